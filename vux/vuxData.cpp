/*
 * Gives the project records their defaults, clearing and field-by-field equality, and owns the
 * single process-wide vuxData that every getter returns by reference. Equality compares std::tie
 * tuples built by one tie_of per record, so a member left out of its tie_of list plays no part in
 * ==. paintFeatures compares its gamma array separately, because a built-in array is not placed in
 * the tuple. clear_vux resets each part in place on the same object the getters hand out.
 */
#include "vuxData.h"

#include <initializer_list>
#include <tuple>

namespace vek {

void cameraFeatures::reset() {
    camera_ID.clear();
    camera_name.clear();
    default_length_unit = "m";
    focus = 0.02;
    dx = 1.9e-5;
    dy = 1.9e-5;
    // (512 − 1) / 2 = 255.5 on the next line is the middle of pixel indices 0 to 511.
    ncx = ncy = nfx = nfy = 512;
    cx = cy = 255.5;
    a2 = a4 = 0;
    flat_file.clear();
}

void paintFeatures::clear() {
    // All nine coefficients are zeroed first, so nothing from an earlier calibration survives
    // beside gamma21.
    for (auto& row : gamma)
        for (double& g : row) g = 0;
    gamma[1][0] = 1.0;  // gamma21: pressure proportional to Inorm/I
    default_pressure_unit = "Pa";
    normalizing_pressure = minimal_pressure = maximal_pressure = 100000;
    tolerance_pressure = 0;
    default_temperature_unit = "K";
    normalizing_temperature = minimal_temperature = maximal_temperature = 293.16;
    tolerance_temperature = 1.0;
}

void flowFeatures::clear() {
    mach = alpha = beta = 0;
    p_unit = "Pa";
    wind_off_p = static_p = dynamic_p = 0;
    t_unit = "K";
    wind_off_t = wind_on_t = 0;
}

void cameraFiles::clear() {
    // Pointers in an initializer list let one loop clear every name; a name added to cameraFiles
    // must also be added here to be cleared.
    for (std::string* name : {&camera_file, &wind_off_file, &wind_on_file, &wind_off_dark_file, &wind_on_dark_file,
                              &wind_off_mark_file, &wind_on_mark_file})
        name->clear();
}

void vuxStr::clear() {
    single = true;
    // dir is not in this list, which is what lets the last directory outlive clear_vux; the three
    // cameraFiles are cleared by their own clear below.
    for (std::string* text : {&file, &test_id, &model_id, &test_point_id, &version, &paint_file, &Irefe_Isens_file,
                              &Pressure_file, &P_Pstat_file, &Cp_file, &Irefe_Isens_mark_file, &Pressure_mark_file,
                              &P_Pstat_mark_file, &Cp_mark_file, &wind_off_sens_reference_file, &T_paint_file,
                              &Irefe_IT_file, &T_file, &Irefe_IT_mark_file, &T_mark_file, &image_mark_file,
                              &mesh_file, &mesh_mark_file, &wind_on_mesh_file, &wind_on_mesh_mark_file,
                              &field_3d_file})
        text->clear();
    refe.clear();
    sens.clear();
    T.clear();
}

namespace {

// std::tie makes a tuple of const references, so comparing two ties compares the members in the
// listed order with their own ==, doubles exactly.
auto tie_of(const cameraFeatures& c) {
    return std::tie(c.camera_ID, c.camera_name, c.default_length_unit, c.focus, c.dx, c.dy, c.ncx, c.ncy, c.nfx,
                    c.nfy, c.cx, c.cy, c.a2, c.a4, c.flat_file);
}

// The calibration-test texts and test_type take part in equality even though clear keeps them;
// gamma is compared in operator== instead.
auto tie_of(const paintFeatures& p) {
    return std::tie(p.default_pressure_unit, p.normalizing_pressure, p.minimal_pressure, p.maximal_pressure,
                    p.tolerance_pressure, p.default_temperature_unit, p.normalizing_temperature,
                    p.minimal_temperature, p.maximal_temperature, p.tolerance_temperature, p.list_file,
                    p.sens_camera_file, p.refe_camera_file, p.dark_sens_file, p.dark_refe_file, p.test_type);
}

auto tie_of(const flowFeatures& f) {
    return std::tie(f.mach, f.alpha, f.beta, f.p_unit, f.wind_off_p, f.static_p, f.dynamic_p, f.t_unit,
                    f.wind_off_t, f.wind_on_t);
}

auto tie_of(const cameraFiles& c) {
    return std::tie(c.camera_file, c.wind_off_file, c.wind_on_file, c.wind_off_dark_file, c.wind_on_dark_file,
                    c.wind_off_mark_file, c.wind_on_mark_file);
}

auto tie_of(const vuxStr& s) {
    // dir is compared even though clear leaves it, so two cleared projects from different
    // directories are unequal.
    return std::tie(s.dir, s.file, s.test_id, s.model_id, s.test_point_id, s.version, s.single, s.refe,
                    s.paint_file, s.sens, s.Irefe_Isens_file, s.Pressure_file, s.P_Pstat_file, s.Cp_file,
                    s.Irefe_Isens_mark_file, s.Pressure_mark_file, s.P_Pstat_mark_file, s.Cp_mark_file,
                    s.wind_off_sens_reference_file, s.T_paint_file, s.T, s.Irefe_IT_file, s.T_file,
                    s.Irefe_IT_mark_file, s.T_mark_file, s.image_mark_file, s.mesh_file, s.mesh_mark_file,
                    s.wind_on_mesh_file, s.wind_on_mesh_mark_file, s.field_3d_file);
}

}  // namespace

bool operator==(const cameraFeatures& a, const cameraFeatures& b) { return tie_of(a) == tie_of(b); }

bool operator==(const paintFeatures& a, const paintFeatures& b) {
    // The first differing coefficient returns false before the tuple is built.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            if (a.gamma[i][j] != b.gamma[i][j]) return false;
    return tie_of(a) == tie_of(b);
}

bool operator==(const flowFeatures& a, const flowFeatures& b) { return tie_of(a) == tie_of(b); }
bool operator==(const cameraFiles& a, const cameraFiles& b) { return tie_of(a) == tie_of(b); }
bool operator==(const vuxStr& a, const vuxStr& b) { return tie_of(a) == tie_of(b); }

bool operator==(const vuxData& a, const vuxData& b) {
    // active is compared as well, so an open property sheet makes two otherwise equal projects
    // differ.
    return a.str == b.str && a.sens_cam == b.sens_cam && a.refe_cam == b.refe_cam && a.T_cam == b.T_cam &&
           a.paint == b.paint && a.T_paint == b.T_paint && a.flow == b.flow && a.active == b.active;
}

}  // namespace vek

namespace {

// Built when the library is loaded (the reference below forces it), so no
// later static can find it unbuilt.
vek::vuxData& the_project() {
    // The function-local static is built on the first call and lives until the library is
    // unloaded.
    static vek::vuxData project;
    return project;
}
[[maybe_unused]] vek::vuxData& built_at_load = the_project();

}  // namespace

// Every getter returns a reference into the same object, so a write through one is seen through
// all the others.
vek::vuxData& get_vux_data() { return the_project(); }
vek::vuxStr& get_vux() { return the_project().str; }
vek::cameraFeatures& get_sens_cam() { return the_project().sens_cam; }
vek::cameraFeatures& get_refe_cam() { return the_project().refe_cam; }
vek::cameraFeatures& get_T_cam() { return the_project().T_cam; }
vek::paintFeatures& get_paint() { return the_project().paint; }
vek::paintFeatures& get_T_paint() { return the_project().T_paint; }
vek::flowFeatures& get_flow() { return the_project().flow; }

bool empty(const vek::cameraFiles& f) {
    return f.camera_file.empty() && f.wind_off_file.empty() && f.wind_on_file.empty() &&
           f.wind_off_dark_file.empty() && f.wind_on_dark_file.empty() && f.wind_off_mark_file.empty() &&
           f.wind_on_mark_file.empty();
}

bool empty_resultant_images() {
    const vek::vuxStr& s = get_vux();
    // Only the image names are checked; a result marker file with a name does not make this false.
    return s.Irefe_Isens_file.empty() && s.Pressure_file.empty() && s.P_Pstat_file.empty() && s.Cp_file.empty() &&
           s.Irefe_IT_file.empty() && s.T_file.empty();
}

// An empty project file name is what marks the project as not open.
bool empty_vux() { return get_vux().file.empty(); }

bool active_vux() { return get_vux_data().active; }

void clear_vux() {
    vek::vuxData& d = get_vux_data();
    d.sens_cam.reset();
    d.refe_cam.reset();
    d.T_cam.reset();
    d.paint.clear();
    d.T_paint.clear();
    d.flow.clear();
    d.str.clear();
    // A default unreadFeatures has every optional empty, so no feature file stays noted as unread.
    d.unread = vek::unreadFeatures();
}
