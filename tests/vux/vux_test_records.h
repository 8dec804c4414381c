// Sample feature records shared by the project-file tests, and readable
// failure output for the project records.
#pragma once

#include <ostream>
#include <string>

#include "vuxData.h"

namespace vek {

// Googletest looks up PrintTo overloads in the printed type's namespace by argument-dependent
// lookup, so these overloads in vek replace raw byte dumps in failure messages with each field
// behind a short tag.
inline void PrintTo(const cameraFiles& c, std::ostream* os) {
    *os << "{cam=" << c.camera_file << " off=" << c.wind_off_file << " on=" << c.wind_on_file
        << " doff=" << c.wind_off_dark_file << " don=" << c.wind_on_dark_file << " moff=" << c.wind_off_mark_file
        << " mon=" << c.wind_on_mark_file << "}";
}

// Nested records go through the overloads above, which must be declared before this one; each
// group starts on a new line so a failing comparison of two projects can be read field by field.
inline void PrintTo(const vuxStr& s, std::ostream* os) {
    *os << "\n dir=" << s.dir << "\n file=" << s.file << "\n ids=" << s.test_id << "|" << s.model_id << "|"
        << s.test_point_id << " version=" << s.version << " single=" << s.single << "\n refe=";
    PrintTo(s.refe, os);
    *os << "\n sens=";
    PrintTo(s.sens, os);
    *os << "\n T=";
    PrintTo(s.T, os);
    *os << "\n paint=" << s.paint_file << " T_paint=" << s.T_paint_file << " image_mark=" << s.image_mark_file
        << "\n mesh=" << s.mesh_file << "|" << s.mesh_mark_file << "|" << s.wind_on_mesh_file << "|"
        << s.wind_on_mesh_mark_file << " field3d=" << s.field_3d_file << "\n results=" << s.Irefe_Isens_file << "|"
        << s.Pressure_file << "|" << s.P_Pstat_file << "|" << s.Cp_file << "|" << s.Irefe_IT_file << "|" << s.T_file
        << "\n marks=" << s.Irefe_Isens_mark_file << "|" << s.Pressure_mark_file << "|" << s.P_Pstat_mark_file
        << "|" << s.Cp_mark_file << "|" << s.Irefe_IT_mark_file << "|" << s.T_mark_file
        << "\n reference=" << s.wind_off_sens_reference_file << "\n";
}

// All fields sit inside one pair of braces, with '|' between the three texts and commas inside
// each numeric pair such as dx,dy and ncx,ncy,nfx,nfy.
inline void PrintTo(const cameraFeatures& c, std::ostream* os) {
    *os << "{" << c.camera_ID << "|" << c.camera_name << "|" << c.default_length_unit << " f=" << c.focus
        << " d=" << c.dx << "," << c.dy << " n=" << c.ncx << "," << c.ncy << "," << c.nfx << "," << c.nfy
        << " c=" << c.cx << "," << c.cy << " a=" << c.a2 << "," << c.a4 << " flat=" << c.flat_file << "}";
}

inline void PrintTo(const paintFeatures& p, std::ostream* os) {
    *os << "{gamma=";
    // Every row of gamma is printed in turn into one space-separated run, so row boundaries cannot
    // be seen in the output; only the order of the numbers tells them apart.
    for (const auto& row : p.gamma)
        for (double g : row) *os << g << " ";
    *os << p.default_pressure_unit << " " << p.normalizing_pressure << " " << p.minimal_pressure << " "
        << p.maximal_pressure << " " << p.tolerance_pressure << " " << p.default_temperature_unit << " "
        << p.normalizing_temperature << " " << p.minimal_temperature << " " << p.maximal_temperature << " "
        << p.tolerance_temperature << " test=" << p.test_type << "|" << p.list_file << "|" << p.sens_camera_file
        << "|" << p.refe_camera_file << "|" << p.dark_sens_file << "|" << p.dark_refe_file << "}";
}

// Values are printed in declaration order without tags, so a difference must be located by its
// position: mach, alpha, beta, pressure unit, three pressures, temperature unit, two temperatures.
inline void PrintTo(const flowFeatures& f, std::ostream* os) {
    *os << "{" << f.mach << " " << f.alpha << " " << f.beta << " " << f.p_unit << " " << f.wind_off_p << " "
        << f.static_p << " " << f.dynamic_p << " " << f.t_unit << " " << f.wind_off_t << " " << f.wind_on_t << "}";
}

// Each nested record is printed by the overload for its own type, so this overload must follow all
// the others; active ends the output.
inline void PrintTo(const vuxData& d, std::ostream* os) {
    *os << "{str=";
    PrintTo(d.str, os);
    *os << " sens_cam=";
    PrintTo(d.sens_cam, os);
    *os << "\n refe_cam=";
    PrintTo(d.refe_cam, os);
    *os << "\n T_cam=";
    PrintTo(d.T_cam, os);
    *os << "\n paint=";
    PrintTo(d.paint, os);
    *os << "\n T_paint=";
    PrintTo(d.T_paint, os);
    *os << "\n flow=";
    PrintTo(d.flow, os);
    *os << " active=" << d.active << "}";
}

}  // namespace vek

namespace lumeter_test {

// A camera with every field away from its default.
inline vek::cameraFeatures sample_camera(const std::string& flat) {
    // The flat name is stored as given; read_camera_file turns a relative flat_file into a full
    // name against the camera file, so a comparison after a read-back must expect that form.
    vek::cameraFeatures c;
    c.camera_ID = "CAM-7";
    c.camera_name = "Front left";
    c.default_length_unit = "mm";
    c.focus = 25;
    c.dx = 0.0074;
    c.dy = 0.0074;
    c.ncx = 1024;
    c.ncy = 768;
    c.nfx = 1024;
    c.nfy = 768;
    // The centre is the middle of the sensor count: (1024 - 1) / 2 = 511.5 and (768 - 1) / 2 =
    // 383.5.
    c.cx = 511.5;
    c.cy = 383.5;
    // The distortion terms are small nonzero numbers, one of them negative, so a text round trip
    // must keep both the exponent and the sign.
    c.a2 = 1.5e-7;
    c.a4 = -2e-13;
    c.flat_file = flat;
    return c;
}

// A paint with a two-channel calibration test.
inline vek::paintFeatures sample_paint() {
    // Only five gamma entries are set; all the others keep the values paintFeatures starts with.
    vek::paintFeatures p;
    p.gamma[0][0] = 0.5;
    p.gamma[1][0] = 1;
    p.gamma[0][1] = 0.25;
    p.gamma[1][1] = -1.5e-5;
    p.gamma[2][2] = 3;
    p.default_pressure_unit = "Pa";
    p.normalizing_pressure = 100000;
    p.minimal_pressure = 20000;
    p.maximal_pressure = 150000;
    p.tolerance_pressure = 50;
    p.default_temperature_unit = "C";
    p.normalizing_temperature = 20;
    p.minimal_temperature = 10.5;
    p.maximal_temperature = 40;
    p.tolerance_temperature = 0.5;
    p.test_type = true;
    p.list_file = "cal.cls";
    p.sens_camera_file = "s.cam";
    p.refe_camera_file = "r.cam";
    p.dark_sens_file = "ds.tif";
    p.dark_refe_file = "dr.tif";
    return p;
}

// The test description of sample_paint copied into p.
inline void copy_test_description(vek::paintFeatures& p) {
    // Only the six test-description fields are copied from a fresh sample; p's gamma and its
    // pressure and temperature limits stay as they were.
    const vek::paintFeatures s = sample_paint();
    p.test_type = s.test_type;
    p.list_file = s.list_file;
    p.sens_camera_file = s.sens_camera_file;
    p.refe_camera_file = s.refe_camera_file;
    p.dark_sens_file = s.dark_sens_file;
    p.dark_refe_file = s.dark_refe_file;
}

inline vek::flowFeatures sample_flow() {
    // The units "kPa" and "C" differ from the defaults "Pa" and "K" that read_flow_features falls
    // back to, so a read that lost a unit key would show up in a comparison.
    vek::flowFeatures f;
    f.mach = 0.8;
    f.alpha = 4.5;
    f.beta = -1;
    f.p_unit = "kPa";
    f.wind_off_p = 101.3;
    f.static_p = 80;
    f.dynamic_p = 35.5;
    f.t_unit = "C";
    f.wind_off_t = 20;
    f.wind_on_t = 18.5;
    return f;
}

}  // namespace lumeter_test
