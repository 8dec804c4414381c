// The paint features in other units: the limits, the normalising point and
// the coefficients keep meaning the same pressures and temperatures.
#include "paint_units.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "data_set.h"
#include "test_support.h"
#include "vekDataTypes.h"
#include "vux/vux_test_records.h"
#include "vek_calibration.h"
#include "vuxData.h"

namespace {

// The library's sample paint, every coefficient set, in the given units.
vek::paintFeatures sample_paint(const char* p_unit, const char* t_unit) {
    vek::paintFeatures p = lumeter_test::sample_paint();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            if (p.gamma[i][j] == 0.0) p.gamma[i][j] = 0.125 * (i + 1) - 0.0625 * j;
    p.default_pressure_unit = p_unit;
    p.default_temperature_unit = t_unit;
    return p;
}

double pressure_of(const vek::paintFeatures& p, double x, double T) {
    double sum = 0.0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) sum += p.gamma[i][j] * std::pow(x, i) * std::pow(T, j);
    return sum;
}

struct unit_change {
    const char *p_from, *t_from, *p_to, *t_to;
};

void PrintTo(const unit_change& c, std::ostream* os) {
    *os << c.p_from << "," << c.t_from << " -> " << c.p_to << "," << c.t_to;
}

class PaintUnits : public ::testing::TestWithParam<unit_change> {};

// The polynomial gives the same pressure at the same temperature, and every
// limit names the same pressure or temperature, in the new units.
TEST_P(PaintUnits, EveryValueKeepsItsMeaning) {
    const unit_change& c = GetParam();
    const vek::paintFeatures before = sample_paint(c.p_from, c.t_from);
    vek::paintFeatures after = before;
    convert_paint_units(after, c.p_to, c.t_to);
    EXPECT_EQ(after.default_pressure_unit, c.p_to);
    EXPECT_EQ(after.default_temperature_unit, c.t_to);

    auto P = [&](double p) { return convert_pressure(p, c.p_from, c.p_to); };
    auto T = [&](double t) { return convert_temperature(t, c.t_from, c.t_to); };
    EXPECT_REL_NEAR(after.normalizing_pressure, P(before.normalizing_pressure), 1e-14);
    EXPECT_REL_NEAR(after.minimal_pressure, P(before.minimal_pressure), 1e-14);
    EXPECT_REL_NEAR(after.maximal_pressure, P(before.maximal_pressure), 1e-14);
    EXPECT_REL_NEAR(after.tolerance_pressure, P(before.tolerance_pressure), 1e-14);
    EXPECT_REL_NEAR(after.normalizing_temperature, T(before.normalizing_temperature), 1e-14);
    EXPECT_REL_NEAR(after.minimal_temperature, T(before.minimal_temperature), 1e-14);
    EXPECT_REL_NEAR(after.maximal_temperature, T(before.maximal_temperature), 1e-14);
    // A difference: the offsets of the scales cancel.
    EXPECT_REL_NEAR(after.tolerance_temperature, T(before.tolerance_temperature) - T(0.0), 1e-12);

    for (double t = before.minimal_temperature; t <= before.maximal_temperature; t += 7.5)
        for (double x = 0.6; x <= 1.2; x += 0.1)
            EXPECT_REL_NEAR(pressure_of(after, x, T(t)), P(pressure_of(before, x, t)), 1e-9)
                << "x " << x << ", T " << t;
}

INSTANTIATE_TEST_SUITE_P(Changes, PaintUnits,
                         ::testing::Values(unit_change{"Pa", "K", "Pa", "C"}, unit_change{"Pa", "K", "kPa", "C"},
                                           unit_change{"bar", "C", "Pa", "F"}, unit_change{"psi", "R", "Pa", "K"},
                                           unit_change{"kPa", "C", "bar", "C"}));

// The same units, however spelt, change no digit; the names take the new spelling.
TEST(PaintUnitsSame, ValuesStayToTheLastDigit) {
    const vek::paintFeatures before = sample_paint("pa", "c");
    vek::paintFeatures after = before;
    convert_paint_units(after, "Pa", "C");
    vek::paintFeatures expected = before;
    expected.default_pressure_unit = "Pa";
    expected.default_temperature_unit = "C";
    EXPECT_TRUE(after == expected);
    EXPECT_EQ(convert_paint_temperature(20.1, "c", "C"), 20.1);
}

// On the node only the values it holds change; a node naming no unit holds
// the computation's ("Pa", "C").
TEST(PaintNodeUnits, ConvertsTheValuesTheNodeHolds) {
    vek::simpleNamedDataSet node;
    vek::set_entry(node, "default_temperature_unit", std::string("K"));
    vek::set_entry(node, "normalizing_temperature", 293.16);
    vek::set_entry(node, "maximal_temperature", 303.16);
    vek::set_entry(node, "normalizing_pressure", 100000.0);
    vek::set_entry(node, "gamma11", -15000.0);
    vek::set_entry(node, "gamma12", -500.0);
    EXPECT_EQ(node_pressure_unit(node), "Pa");
    EXPECT_EQ(node_temperature_unit(node), "K");

    convert_paint_node_units(node, "kPa", "C");
    auto number = [&](const char* key) { return vek::get_value<double>(node.value(key)); };
    EXPECT_NEAR(number("normalizing_temperature"), 20.0, 1e-12);
    EXPECT_NEAR(number("maximal_temperature"), 30.0, 1e-12);
    EXPECT_REL_NEAR(number("normalizing_pressure"), 100.0, 1e-15);
    // P = -15000 - 500 T(K) Pa = -15 - 0.5 (T(C) + 273.16) kPa.
    EXPECT_REL_NEAR(number("gamma11"), -15.0 - 0.5 * 273.16, 1e-12);
    EXPECT_REL_NEAR(number("gamma12"), -0.5, 1e-15);
    EXPECT_EQ(vek::get_value<std::string>(node.value("default_pressure_unit")), "kPa");
    EXPECT_EQ(vek::get_value<std::string>(node.value("default_temperature_unit")), "C");
    for (const char* absent : {"minimal_temperature", "tolerance_temperature", "minimal_pressure", "gamma21"})
        EXPECT_FALSE(node.has_key(absent)) << absent;

    vek::simpleNamedDataSet bare;
    vek::set_entry(bare, "normalizing_temperature", 20.0);
    convert_paint_node_units(bare, "Pa", "K");
    EXPECT_NEAR(vek::get_value<double>(bare.value("normalizing_temperature")), 293.16, 1e-12);
}

}  // namespace
