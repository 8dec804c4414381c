/*
 * Builds the key tables that feature_keys.h declares. Each table is a function-local static
 * vector, built on the first call and returned by reference, so every caller shares the same
 * entries. The camera entries come from three small helpers that set exactly one member pointer,
 * the one matching the field's type; visit then dispatches on that pointer. Gamma keys are looked
 * up in two fixed 3×3 text tables, indexed [i][j].
 */
#include "feature_keys.h"

namespace vek {

namespace {

using camera = cameraFeatures;
using paint = paintFeatures;

// Each helper fills only the pointer slot for its field type and leaves the other two null, which
// keeps feature_key's one-of-three rule.
feature_key<camera> text(const char* key, std::string camera::*field) { return {key, field, nullptr, nullptr}; }
feature_key<camera> number(const char* key, double camera::*field) { return {key, nullptr, field, nullptr}; }
feature_key<camera> count(const char* key, int camera::*field) { return {key, nullptr, nullptr, field}; }

// Row i, column j holds "gamma" followed by i+1 and j+1, so gamma_key(1, 0) gives "gamma21".
const char* const gamma_keys[3][3] = {{"gamma11", "gamma12", "gamma13"},
                                      {"gamma21", "gamma22", "gamma23"},
                                      {"gamma31", "gamma32", "gamma33"}};
const char* const old_gamma_keys[3][3] = {{"Gamma11", "Gamma12", "Gamma13"},
                                          {"Gamma21", "Gamma22", "Gamma23"},
                                          {"Gamma31", "Gamma32", "Gamma33"}};

}  // namespace

const std::vector<feature_key<camera>>& camera_feature_keys() {
    // The static is built once, on the first call, and C++11 makes that first initialisation
    // thread-safe; the entries keep this order.
    static const std::vector<feature_key<camera>> keys = {
        text("camera_ID", &camera::camera_ID),
        text("camera_name", &camera::camera_name),
        text("default_length_unit", &camera::default_length_unit),
        number("focus", &camera::focus),
        number("dx", &camera::dx),
        number("dy", &camera::dy),
        count("ncx", &camera::ncx),
        count("ncy", &camera::ncy),
        count("nfx", &camera::nfx),
        count("nfy", &camera::nfy),
        number("cx", &camera::cx),
        number("cy", &camera::cy),
        number("a2", &camera::a2),
        number("a4", &camera::a4),
    };
    return keys;
}

const std::vector<paint_key>& paint_limit_keys() {
    // Each entry gives key, old_key, unit, unit_default and number. A unit sets unit and its
    // default, a limit sets only number, and the tolerances have a null old_key.
    static const std::vector<paint_key> keys = {
        {"default_pressure_unit", "Pressure Unit", &paint::default_pressure_unit, "Pa", nullptr},
        {"normalizing_pressure", "Normalizing Pressure", nullptr, nullptr, &paint::normalizing_pressure},
        {"minimal_pressure", "Minimal Pressure", nullptr, nullptr, &paint::minimal_pressure},
        {"maximal_pressure", "Maximal Pressure", nullptr, nullptr, &paint::maximal_pressure},
        {"tolerance_pressure", nullptr, nullptr, nullptr, &paint::tolerance_pressure},
        {"default_temperature_unit", "Temperature Unit", &paint::default_temperature_unit, "K", nullptr},
        {"normalizing_temperature", "Normalizing Temperature", nullptr, nullptr, &paint::normalizing_temperature},
        {"minimal_temperature", "Minimal Temperature", nullptr, nullptr, &paint::minimal_temperature},
        {"maximal_temperature", "Maximal Temperature", nullptr, nullptr, &paint::maximal_temperature},
        {"tolerance_temperature", nullptr, nullptr, nullptr, &paint::tolerance_temperature},
    };
    return keys;
}

const std::vector<feature_key<paint>>& paint_test_name_keys() {
    // Only the text pointer is set, since all five fields are names.
    static const std::vector<feature_key<paint>> keys = {
        {"list_file", &paint::list_file, nullptr, nullptr},
        {"sens_camera_file", &paint::sens_camera_file, nullptr, nullptr},
        {"refe_camera_file", &paint::refe_camera_file, nullptr, nullptr},
        {"dark_sens_file", &paint::dark_sens_file, nullptr, nullptr},
        {"dark_refe_file", &paint::dark_refe_file, nullptr, nullptr},
    };
    return keys;
}

// There is no range check: i and j must each lie from 0 to 2, as for_each_gamma gives them.
const char* gamma_key(int i, int j) { return gamma_keys[i][j]; }
const char* old_gamma_key(int i, int j) { return old_gamma_keys[i][j]; }

}  // namespace vek
