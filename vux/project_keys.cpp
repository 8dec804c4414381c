/*
 * Builds the key tables that name a project's files. A fixed list ties each section and key pair
 * to a member of vuxStr. Three cameras each carry a tag from which keys_of forms eight key names.
 */
#include "project_keys.h"

namespace vek {

const std::vector<project_name_key>& project_name_keys() {
    // The list is built once, on the first call, and every later call returns that same vector, so
    // references to it stay valid.
    static const std::vector<project_name_key> keys = {
        {"test", "paint_file", &vuxStr::paint_file},
        {"test", "T_paint_file", &vuxStr::T_paint_file},
        {"test", "image_mark_file", &vuxStr::image_mark_file},
        {"test", "mesh_file", &vuxStr::mesh_file},
        {"test", "mesh_mark_file", &vuxStr::mesh_mark_file},
        {"test_point", "wind_on_mesh_file", &vuxStr::wind_on_mesh_file},
        {"test_point", "wind_on_mesh_mark_file", &vuxStr::wind_on_mesh_mark_file},
        {"test_point", "field_3d_file", &vuxStr::field_3d_file},
        {"test_point", "Irefe_Isens_file", &vuxStr::Irefe_Isens_file},
        {"test_point", "Pressure_file", &vuxStr::Pressure_file},
        {"test_point", "P_Pstat_file", &vuxStr::P_Pstat_file},
        {"test_point", "Cp_file", &vuxStr::Cp_file},
        {"test_point", "Irefe_IT_file", &vuxStr::Irefe_IT_file},
        {"test_point", "T_file", &vuxStr::T_file},
        {"test_point", "Irefe_Isens_mark_file", &vuxStr::Irefe_Isens_mark_file},
        {"test_point", "Pressure_mark_file", &vuxStr::Pressure_mark_file},
        {"test_point", "P_Pstat_mark_file", &vuxStr::P_Pstat_mark_file},
        {"test_point", "Cp_mark_file", &vuxStr::Cp_mark_file},
        {"test_point", "Irefe_IT_mark_file", &vuxStr::Irefe_IT_mark_file},
        {"test_point", "T_mark_file", &vuxStr::T_mark_file},
        {"test_point", "wind_off_sens_reference_file", &vuxStr::wind_off_sens_reference_file},
    };
    return keys;
}

const project_camera refe_camera{"refe", &vuxStr::refe};
const project_camera sens_camera{"sens", &vuxStr::sens};
const project_camera T_camera{"T", &vuxStr::T};

// The keys are formed from the camera's tag and given to camera_keys in this order. For
// sens_camera that is "sens_camera_file", "dark_sens_file", "wind_off_sens_dark_file", and so on
// up to "wind_on_sens_mark_file".
camera_keys keys_of(const project_camera& camera) {
    // The tag is made a std::string so that each key below is built by string concatenation around
    // it.
    const std::string tag = camera.tag;
    return {tag + "_camera_file",     "dark_" + tag + "_file",       "wind_off_" + tag + "_dark_file",
            "wind_on_" + tag + "_dark_file", "wind_off_" + tag + "_file",    "wind_on_" + tag + "_file",
            "wind_off_" + tag + "_mark_file", "wind_on_" + tag + "_mark_file"};
}

}  // namespace vek
