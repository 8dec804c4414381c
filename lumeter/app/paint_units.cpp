/*
 * Converts the paint features from the units they name into new pressure and temperature units, on
 * a vek::paintFeatures struct or on a data-set node. Temperatures and pressures are converted
 * directly, the temperature tolerance as a difference, and the gamma coefficients by substituting
 * the temperature change into their polynomial. The node variant loads whichever keys the node
 * holds into a struct, runs it through convert_paint_units, then writes back only those keys plus
 * both unit names.
 */
#include "paint_units.h"

#include <cstddef>
#include <string>

#include "data_set.h"
#include "vekDataTypes.h"
#include "vek_calibration.h"
#include "vek_path.h"
#include "vuxData.h"

namespace {

// The units the computation takes when the node names none.
const char* const computation_p_unit = "Pa";
const char* const computation_t_unit = "C";

// The paint's single values with their node keys.
struct value_key {
    const char* key;
    // A pointer to member, so that one table drives both the reading and the writing back of these
    // values in convert_paint_node_units.
    double vek::paintFeatures::*field;
};
const value_key value_keys[] = {
    {"normalizing_pressure", &vek::paintFeatures::normalizing_pressure},
    {"minimal_pressure", &vek::paintFeatures::minimal_pressure},
    {"maximal_pressure", &vek::paintFeatures::maximal_pressure},
    {"tolerance_pressure", &vek::paintFeatures::tolerance_pressure},
    {"normalizing_temperature", &vek::paintFeatures::normalizing_temperature},
    {"minimal_temperature", &vek::paintFeatures::minimal_temperature},
    {"maximal_temperature", &vek::paintFeatures::maximal_temperature},
    {"tolerance_temperature", &vek::paintFeatures::tolerance_temperature},
};

// Zero-based indices to node keys: i = 0, j = 2 gives "gamma13".
std::string gamma_key(int i, int j) { return "gamma" + std::to_string(i + 1) + std::to_string(j + 1); }

std::string node_unit(vek::dataSetInterface& node, const char* key, const char* fallback) {
    std::string unit = fallback;
    // When the key is absent, unit keeps the fallback.
    vek::get_if_held(node, key, unit);
    return unit;
}

}  // namespace

std::string node_pressure_unit(vek::dataSetInterface& node) {
    return node_unit(node, "default_pressure_unit", computation_p_unit);
}

std::string node_temperature_unit(vek::dataSetInterface& node) {
    return node_unit(node, "default_temperature_unit", computation_t_unit);
}

double convert_paint_temperature(double t, const std::string& unit, const std::string& new_unit) {
    // Skipping the conversion when the names match returns t bit for bit, with no round-trip
    // rounding.
    return equal_no_case(unit, new_unit) ? t : convert_temperature(t, unit, new_unit);
}

void convert_paint_units(vek::paintFeatures& paint, const std::string& p_unit, const std::string& t_unit) {
    // The old names are copied because they are still needed after the struct's names are
    // overwritten below.
    const std::string p_from = paint.default_pressure_unit;
    const std::string t_from = paint.default_temperature_unit;
    paint.default_pressure_unit = p_unit;
    paint.default_temperature_unit = t_unit;
    const bool p_same = equal_no_case(p_from, p_unit);
    const bool t_same = equal_no_case(t_from, t_unit);
    if (p_same && t_same) return;

    if (!p_same) {
        for (double* p :
             {&paint.normalizing_pressure, &paint.minimal_pressure, &paint.maximal_pressure, &paint.tolerance_pressure})
            *p = convert_pressure(*p, p_from, p_unit);
    }
    // T_old = a T_new + b; a tolerance is a difference of temperatures, in
    // which the scales' offsets cancel.
    const double b = t_same ? 0.0 : convert_temperature(0.0, t_unit, t_from);
    // a is the size of one new degree in old degrees and b is the old value of the new zero. For
    // example, a = 0.5 means one new degree is half an old one.
    const double a = t_same ? 1.0 : convert_temperature(1.0, t_unit, t_from) - b;
    if (!t_same) {
        for (double* t : {&paint.normalizing_temperature, &paint.minimal_temperature, &paint.maximal_temperature})
            *t = convert_temperature(*t, t_from, t_unit);
        // Since ΔT_old = a ΔT_new, a tolerance of 2 old degrees with a = 0.5 becomes 4.
        paint.tolerance_temperature /= a;
    }

    // P_new = k sum g[i][j] x^i T_old^j with T_old^j = (a T_new + b)^j
    // expanded: the new coefficient of T_new^m takes C(j, m) a^m b^(j-m) of
    // every old one of T_old^j, j >= m.
    const double k = p_same ? 1.0 : convert_pressure(1.0, p_from, p_unit);
    // binomial[j][m] is C(j, m) for j, m up to 2.
    static const double binomial[3][3] = {{1, 0, 0}, {1, 1, 0}, {1, 2, 1}};
    for (auto& row : paint.gamma) {
        double converted[3] = {0.0, 0.0, 0.0};
        for (int m = 0; m < 3; ++m) {
            double a_m = 1.0;
            for (int e = 0; e < m; ++e) a_m *= a;
            for (int j = m; j < 3; ++j) {
                double b_jm = 1.0;
                for (int e = 0; e < j - m; ++e) b_jm *= b;
                // Traced for m = 1: the new coefficient is g1·a + g2·2ab, from (aT + b)² = a²T² +
                // 2abT + b².
                converted[m] += row[j] * binomial[j][m] * a_m * b_jm;
            }
        }
        // k is one old pressure unit expressed in the new unit. The pressure is linear in the
        // coefficients, so every one of them scales by k.
        for (int m = 0; m < 3; ++m) row[m] = k * converted[m];
    }
}

void convert_paint_node_units(vek::dataSetInterface& node, const std::string& p_unit, const std::string& t_unit) {
    vek::paintFeatures paint;
    paint.default_pressure_unit = node_pressure_unit(node);
    paint.default_temperature_unit = node_temperature_unit(node);
    // These flags record which keys the node holds, so keys that are absent are not created on
    // write-back. Values converted from the struct's defaults are discarded.
    bool held[std::size(value_keys)] = {};
    bool gamma_held[3][3] = {};
    for (std::size_t n = 0; n < std::size(value_keys); ++n)
        held[n] = vek::get_if_held(node, value_keys[n].key, paint.*value_keys[n].field);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) gamma_held[i][j] = vek::get_if_held(node, gamma_key(i, j), paint.gamma[i][j]);

    convert_paint_units(paint, p_unit, t_unit);

    for (std::size_t n = 0; n < std::size(value_keys); ++n)
        if (held[n]) vek::set_entry(node, value_keys[n].key, paint.*value_keys[n].field);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            if (gamma_held[i][j]) vek::set_entry(node, gamma_key(i, j), paint.gamma[i][j]);
    // The unit names are always written, so afterwards the node names its units even if it named
    // none before.
    vek::set_entry(node, "default_pressure_unit", paint.default_pressure_unit);
    vek::set_entry(node, "default_temperature_unit", paint.default_temperature_unit);
}
