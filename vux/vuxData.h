// The project: one wind-tunnel test point photographed by up to three cameras
// (sensitive, reference, temperature), with the features of each camera, of
// the two paints and of the flow, and the names of every file involved.
//
// The records are plain values with public members; the feature files, the
// project files, the named data set and the dialogs move values in and out of
// them. vux holds one process-wide project, reached through the getters
// below; it has no lock and is used from the GUI thread only.
#pragma once

#include <optional>
#include <string>

namespace vek {

// One camera's optical parameters. focus, dx and dy are lengths in
// default_length_unit.
struct cameraFeatures {
    std::string camera_ID;
    std::string camera_name;
    std::string default_length_unit;
    double focus;  // focal length
    double dx;     // pixel pitch
    double dy;
    int ncx;  // sensor columns and rows
    int ncy;
    int nfx;  // frame columns and rows
    int nfy;
    double cx;  // principal point, pixels
    double cy;
    double a2;  // radial distortion coefficients
    double a4;
    std::string flat_file;  // flat-field image

    cameraFeatures() { reset(); }
    // "m", 0.02, 1.9e-5 (both pitches), 512 (all four sizes), 255.5 (both
    // centre coordinates), no distortion, empty texts.
    void reset();
};

// A paint's calibration and limits, and the calibration test it came from.
struct paintFeatures {
    // gamma[I-1][J-1] is gammaIJ, the coefficient of (Inorm/I)^(I-1) T^(J-1).
    double gamma[3][3];
    std::string default_pressure_unit;
    double normalizing_pressure;
    double minimal_pressure;
    double maximal_pressure;
    double tolerance_pressure;
    std::string default_temperature_unit;
    double normalizing_temperature;
    double minimal_temperature;
    double maximal_temperature;
    double tolerance_temperature;
    // The calibration test: its list file and the camera and dark files of
    // its two channels. clear() keeps these and test_type.
    std::string list_file;
    std::string sens_camera_file;
    std::string refe_camera_file;
    std::string dark_sens_file;
    std::string dark_refe_file;
    bool test_type = false;  // true: two-channel ("double") test

    paintFeatures() { clear(); }
    // gamma21 = 1, other coefficients 0; "Pa", 1e5 for the three pressures,
    // no pressure tolerance; "K", 293.16 for the three temperatures, a
    // temperature tolerance of 1.
    void clear();
};

// Flow conditions of the test point.
struct flowFeatures {
    double mach;
    double alpha;  // angle of attack
    double beta;   // angle of side slip
    std::string p_unit;
    double wind_off_p;
    double static_p;
    double dynamic_p;
    std::string t_unit;
    double wind_off_t;
    double wind_on_t;

    flowFeatures() { clear(); }
    // Zeros, "Pa" and "K".
    void clear();
};

// The file names of one camera.
struct cameraFiles {
    std::string camera_file;  // its camera-features file
    std::string wind_off_file;
    std::string wind_on_file;
    std::string wind_off_dark_file;
    std::string wind_on_dark_file;
    std::string wind_off_mark_file;
    std::string wind_on_mark_file;

    cameraFiles() { clear(); }
    void clear();
};

// Identifiers and file names of a project. After a project is loaded the
// names are relative to `file`; the dialogs store full names. Either way a
// name is always resolved against the folder of `file` (vux_full_name).
struct vuxStr {
    std::string dir;      // the project directory (last directory used)
    std::string file;     // the project file
    std::string test_id;
    std::string model_id;
    std::string test_point_id;
    std::string version;  // of the project file that was read
    bool single = true;   // single-channel test: no reference camera
    cameraFiles refe;     // reference camera
    std::string paint_file;  // pressure-sensitive paint features
    cameraFiles sens;        // sensitive camera
    std::string Irefe_Isens_file;  // result images ...
    std::string Pressure_file;
    std::string P_Pstat_file;
    std::string Cp_file;
    std::string Irefe_Isens_mark_file;  // ... and their marker files
    std::string Pressure_mark_file;
    std::string P_Pstat_mark_file;
    std::string Cp_mark_file;
    std::string wind_off_sens_reference_file;
    std::string T_paint_file;  // temperature-sensitive paint features
    cameraFiles T;             // temperature camera
    std::string Irefe_IT_file;  // temperature result images and markers
    std::string T_file;
    std::string Irefe_IT_mark_file;
    std::string T_mark_file;
    std::string image_mark_file;  // standard image markers
    std::string mesh_file;        // model geometry
    std::string mesh_mark_file;
    std::string wind_on_mesh_file;
    std::string wind_on_mesh_mark_file;
    std::string field_3d_file;

    vuxStr() { clear(); }
    // single := true; every text but dir emptied.
    void clear();
};

// The feature files of a loaded project that could not be read (or were
// missing), each with the values its record took instead. Values never read
// must not replace what such a file holds: a save leaves it as it was while
// its record still holds just these values.
struct unreadFeatures {
    std::optional<cameraFeatures> sens_cam;
    std::optional<cameraFeatures> refe_cam;
    std::optional<cameraFeatures> T_cam;
    std::optional<paintFeatures> paint;
    std::optional<paintFeatures> T_paint;
};

// The whole project.
struct vuxData {
    vuxStr str;
    cameraFeatures sens_cam;
    cameraFeatures refe_cam;
    cameraFeatures T_cam;
    paintFeatures paint;    // pressure-sensitive paint
    paintFeatures T_paint;  // temperature-sensitive paint
    flowFeatures flow;
    bool active = false;  // the project property sheet is open
    // How the records stand to their files; no part of the project's values
    // (equality leaves it out).
    unreadFeatures unread;
};

// Field by field equality (doubles compared exactly).
bool operator==(const cameraFeatures& a, const cameraFeatures& b);
bool operator==(const paintFeatures& a, const paintFeatures& b);
bool operator==(const flowFeatures& a, const flowFeatures& b);
bool operator==(const cameraFiles& a, const cameraFiles& b);
bool operator==(const vuxStr& a, const vuxStr& b);
bool operator==(const vuxData& a, const vuxData& b);
inline bool operator!=(const cameraFeatures& a, const cameraFeatures& b) { return !(a == b); }
inline bool operator!=(const paintFeatures& a, const paintFeatures& b) { return !(a == b); }
inline bool operator!=(const flowFeatures& a, const flowFeatures& b) { return !(a == b); }
inline bool operator!=(const cameraFiles& a, const cameraFiles& b) { return !(a == b); }
inline bool operator!=(const vuxStr& a, const vuxStr& b) { return !(a == b); }
inline bool operator!=(const vuxData& a, const vuxData& b) { return !(a == b); }

}  // namespace vek

// The global project and its parts.
vek::vuxData& get_vux_data();
vek::vuxStr& get_vux();
vek::cameraFeatures& get_sens_cam();
vek::cameraFeatures& get_refe_cam();
vek::cameraFeatures& get_T_cam();
vek::paintFeatures& get_paint();
vek::paintFeatures& get_T_paint();
vek::flowFeatures& get_flow();

// All seven names of the record are empty.
bool empty(const vek::cameraFiles& files);
// The six result images of the global project are unnamed.
bool empty_resultant_images();
// No project is open (the global project has no file name).
bool empty_vux();
// The project property sheet is open.
bool active_vux();
// Closes the global project's data: camera features reset, paints and flow
// cleared (the paints keep their test description), names cleared and no
// feature file noted as unread; `dir` and `active` stay.
void clear_vux();
