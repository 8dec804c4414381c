/*
 * Copies a project's names and feature records between a vuxData and a node of the data set, key
 * by key. Reading goes through get, which takes the stored value or stores a default and takes it,
 * so gabbro2vux also completes the node; writing goes through set_entry. Camera names are handled
 * per camera through the camera_keys from keys_of, and all other names through the
 * project_name_keys table of section, key and vuxStr member pointer. gabbro2vux fills a copy and
 * assigns it to the project only at the end, so a throw from any read leaves the project as it
 * was. fixMarkersGabbro works on the node alone.
 */
#include "vux_gabbro.h"

#include "project_keys.h"
#include "vekDataTypes.h"
#include "vek_path.h"
#include "vek_registry_date_edit.h"

namespace {

// field := the stored value, or the field's own value stored as default.
template <class T>
void get(vek::dataSetInterface& node, const std::string& key, T& field) {
    // The field's current value serves as the default, so a record read from a node without the
    // key keeps its value and writes it into the node. For example, focus 25 with no "focus" key
    // stores 25 and reads 25.
    field = vek::get_or_init(node, key, field);
}

// field := the stored value, or default_value stored and taken.
template <class T>
void get(vek::dataSetInterface& node, const std::string& key, T& field, T default_value) {
    // Unlike the overload above, the field's old value plays no part: an absent key always yields
    // default_value.
    field = vek::get_or_init(node, key, default_value);
}

// Wrapping the literal in std::string lets T deduce as std::string from both field and default;
// passing "" directly would give conflicting deductions.
void get_text(vek::dataSetInterface& node, const std::string& key, std::string& field, const char* default_value) {
    get(node, key, field, std::string(default_value));
}

// Flags are stored as int, not bool; any nonzero stored value reads as true, so 2 reads the same
// as 1.
void get_flag(vek::dataSetInterface& node, const std::string& key, bool& field, int default_value) {
    int value = 0;
    get(node, key, value, default_value);
    field = value != 0;
}

// Writes exactly 1 or 0, the form get_flag reads back.
void put_flag(vek::dataSetInterface& node, const std::string& key, bool value) {
    vek::set_entry(node, key, value ? 1 : 0);
}

// Row i, column j holds the key of p.gamma[i][j], so "gamma23" is gamma[1][2].
const char* const gamma_keys[3][3] = {{"gamma11", "gamma12", "gamma13"},
                                      {"gamma21", "gamma22", "gamma23"},
                                      {"gamma31", "gamma32", "gamma33"}};

// The coefficients in key order: gamma11, gamma21, gamma31, gamma12, ...
template <class Fn>
void for_each_gamma(Fn fn) {
    // The callback gets the indices that match its key, so read and write reach the same cell
    // whatever order the loops take.
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) fn(i, j, gamma_keys[i][j]);
}

// Builds the node paths of names: test("model_id") is "test/model_id", and path_of joins a table
// entry's section and key the same way.
std::string test(const std::string& key) { return "test/" + key; }
std::string test_point(const std::string& key) { return "test_point/" + key; }
std::string path_of(const vek::project_name_key& k) { return std::string(k.section) + "/" + k.key; }

// Sub-nodes of the project node.
const char* const refe_cam_node = "refe_cam/";
const char* const sens_cam_node = "sens_cam/";
const char* const T_cam_node = "t_cam/";
// The paint record goes under sens_paint/ and T_paint under refe_paint/, so these node names do
// not follow the record names.
const char* const paint_node = "sens_paint/";
const char* const T_paint_node = "refe_paint/";
const char* const flow_node = "flow/";

void write_camera_names(vek::dataSetInterface& node, const vek::project_camera& camera, const vek::vuxStr& s) {
    // The member pointer in camera selects which of the project's cameraFiles this call writes.
    const vek::cameraFiles& f = s.*camera.files;
    const vek::camera_keys k = vek::keys_of(camera);
    vek::set_entry(node, test(k.camera), f.camera_file);
    // Only the T camera can use the common dark key, and only when both darks name the same file;
    // with off and on darks both "d.tif", test/<dark> gets "d.tif". The refe and sens cameras
    // always take the separate keys.
    const bool common_dark = camera.files == vek::T_camera.files && f.wind_off_dark_file == f.wind_on_dark_file;
    if (common_dark) {
        vek::set_entry(node, test(k.dark), f.wind_off_dark_file);
        // The separate keys, when an earlier project left them, would win
        // over the common one when the node is read back.
        for (const std::string& key : {k.off_dark, k.on_dark})
            if (node.has_key(test_point(key))) vek::set_entry(node, test_point(key), f.wind_off_dark_file);
    } else {
        // Here the test/<dark> key is not touched; on reading, the separate keys hold values, so
        // they take precedence over any old common value.
        vek::set_entry(node, test_point(k.off_dark), f.wind_off_dark_file);
        vek::set_entry(node, test_point(k.on_dark), f.wind_on_dark_file);
    }
    vek::set_entry(node, test_point(k.off), f.wind_off_file);
    vek::set_entry(node, test_point(k.on), f.wind_on_file);
    vek::set_entry(node, test_point(k.off_mark), f.wind_off_mark_file);
    vek::set_entry(node, test_point(k.on_mark), f.wind_on_mark_file);
}

void read_camera_names(vek::dataSetInterface& node, const vek::project_camera& camera, vek::vuxStr& s) {
    vek::cameraFiles& f = s.*camera.files;
    const vek::camera_keys k = vek::keys_of(camera);
    // Camera names default to empty, not to the record's value, so a node without a camera's keys
    // blanks its names.
    get_text(node, test(k.camera), f.camera_file, "");
    std::string dark;
    // The common dark, empty and stored empty when absent, becomes the default of both separate
    // darks below, so a node holding only the common key gives both darks that name.
    get_text(node, test(k.dark), dark, "");
    get(node, test_point(k.off_dark), f.wind_off_dark_file, dark);
    get(node, test_point(k.on_dark), f.wind_on_dark_file, dark);
    get_text(node, test_point(k.off), f.wind_off_file, "");
    get_text(node, test_point(k.on), f.wind_on_file, "");
    get_text(node, test_point(k.off_mark), f.wind_off_mark_file, "");
    get_text(node, test_point(k.on_mark), f.wind_on_mark_file, "");
}

}  // namespace

namespace vek {

void read(dataSetInterface& node, cameraFeatures& c) {
    get(node, "camera_ID", c.camera_ID);
    get(node, "camera_name", c.camera_name);
    get(node, "default_length_unit", c.default_length_unit);
    get(node, "focus", c.focus);
    get(node, "dx", c.dx);
    get(node, "dy", c.dy);
    get(node, "ncx", c.ncx);
    get(node, "ncy", c.ncy);
    get(node, "nfx", c.nfx);
    get(node, "nfy", c.nfy);
    get(node, "cx", c.cx);
    get(node, "cy", c.cy);
    get(node, "a2", c.a2);
    get(node, "a4", c.a4);
    // Unlike the other keys, an absent flat_file reads as empty whatever the record held.
    get_text(node, "flat_file", c.flat_file, "");
}

// Every key is set unconditionally, so after the call the node matches the record.
void write(dataSetInterface& node, const cameraFeatures& c) {
    set_entry(node, "camera_ID", c.camera_ID);
    set_entry(node, "camera_name", c.camera_name);
    set_entry(node, "default_length_unit", c.default_length_unit);
    set_entry(node, "focus", c.focus);
    set_entry(node, "dx", c.dx);
    set_entry(node, "dy", c.dy);
    set_entry(node, "ncx", c.ncx);
    set_entry(node, "ncy", c.ncy);
    set_entry(node, "nfx", c.nfx);
    set_entry(node, "nfy", c.nfy);
    set_entry(node, "cx", c.cx);
    set_entry(node, "cy", c.cy);
    set_entry(node, "a2", c.a2);
    set_entry(node, "a4", c.a4);
    set_entry(node, "flat_file", c.flat_file);
}

void read(dataSetInterface& node, paintFeatures& p) {
    for_each_gamma([&](int i, int j, const char* key) { get(node, key, p.gamma[i][j]); });
    get_text(node, "default_pressure_unit", p.default_pressure_unit, "Pa");
    get(node, "normalizing_pressure", p.normalizing_pressure);
    get(node, "minimal_pressure", p.minimal_pressure);
    get(node, "maximal_pressure", p.maximal_pressure);
    get(node, "tolerance_pressure", p.tolerance_pressure);
    get_text(node, "default_temperature_unit", p.default_temperature_unit, "K");
    get(node, "normalizing_temperature", p.normalizing_temperature);
    get(node, "minimal_temperature", p.minimal_temperature);
    get(node, "maximal_temperature", p.maximal_temperature);
    get(node, "tolerance_temperature", p.tolerance_temperature);
    // Without a list_file key the test part is neither read nor created in the node, and those
    // fields keep their earlier values.
    if (!node.has_key("list_file")) return;
    // The default 1 applies only when list_file exists but test_type does not.
    get_flag(node, "test_type", p.test_type, 1);
    get_text(node, "list_file", p.list_file, "");
    get_text(node, "sens_camera_file", p.sens_camera_file, "");
    get_text(node, "refe_camera_file", p.refe_camera_file, "");
    get_text(node, "dark_sens_file", p.dark_sens_file, "");
    get_text(node, "dark_refe_file", p.dark_refe_file, "");
}

void write(dataSetInterface& node, const paintFeatures& p) {
    for_each_gamma([&](int i, int j, const char* key) { set_entry(node, key, p.gamma[i][j]); });
    set_entry(node, "default_pressure_unit", p.default_pressure_unit);
    set_entry(node, "normalizing_pressure", p.normalizing_pressure);
    set_entry(node, "minimal_pressure", p.minimal_pressure);
    set_entry(node, "maximal_pressure", p.maximal_pressure);
    set_entry(node, "tolerance_pressure", p.tolerance_pressure);
    set_entry(node, "default_temperature_unit", p.default_temperature_unit);
    set_entry(node, "normalizing_temperature", p.normalizing_temperature);
    set_entry(node, "minimal_temperature", p.minimal_temperature);
    set_entry(node, "maximal_temperature", p.maximal_temperature);
    set_entry(node, "tolerance_temperature", p.tolerance_temperature);
    // The counterpart of the check in read: an empty list_file writes no test part, and test keys
    // already in the node are left as they are.
    if (p.list_file.empty()) return;
    put_flag(node, "test_type", p.test_type);
    set_entry(node, "list_file", p.list_file);
    set_entry(node, "sens_camera_file", p.sens_camera_file);
    set_entry(node, "refe_camera_file", p.refe_camera_file);
    set_entry(node, "dark_sens_file", p.dark_sens_file);
    set_entry(node, "dark_refe_file", p.dark_refe_file);
}

void read(dataSetInterface& node, flowFeatures& f) {
    // The defaults here are fixed units and zeros, not the record's values, so an empty node
    // resets the flow record.
    get_text(node, "t_unit", f.t_unit, "K");
    get_text(node, "p_unit", f.p_unit, "Pa");
    get(node, "alpha", f.alpha, 0.0);
    get(node, "beta", f.beta, 0.0);
    get(node, "dynamic_p", f.dynamic_p, 0.0);
    get(node, "mach", f.mach, 0.0);
    get(node, "static_p", f.static_p, 0.0);
    get(node, "wind_off_p", f.wind_off_p, 0.0);
    get(node, "wind_off_t", f.wind_off_t, 0.0);
    get(node, "wind_on_t", f.wind_on_t, 0.0);
}

// All ten keys are set, including the units, so read finds every key present afterwards.
void write(dataSetInterface& node, const flowFeatures& f) {
    set_entry(node, "t_unit", f.t_unit);
    set_entry(node, "p_unit", f.p_unit);
    set_entry(node, "alpha", f.alpha);
    set_entry(node, "beta", f.beta);
    set_entry(node, "dynamic_p", f.dynamic_p);
    set_entry(node, "mach", f.mach);
    set_entry(node, "static_p", f.static_p);
    set_entry(node, "wind_off_p", f.wind_off_p);
    set_entry(node, "wind_off_t", f.wind_off_t);
    set_entry(node, "wind_on_t", f.wind_on_t);
}

}  // namespace vek

void vux2gabbro(vek::dataSetInterface& node, const vek::vuxData& project) {
    const vek::vuxStr& s = project.str;
    vek::set_entry(node, "head/file", s.file);
    // head/dir is written for other readers of the node; gabbro2vux does not read it back.
    vek::set_entry(node, "head/dir", s.dir);
    vek::set_entry(node, "head/version", s.version);
    // The date comes from get_date_text at each call, not from the record, and gabbro2vux never
    // reads it back.
    vek::set_entry(node, "head/last_modification", get_date_text());
    vek::set_entry(node, "test/test_id", s.test_id);
    put_flag(node, "test/single", s.single);
    vek::set_entry(node, "test_point/test_point_id", s.test_point_id);
    vek::set_entry(node, "test/model_id", s.model_id);
    for (const vek::project_camera* camera : {&vek::refe_camera, &vek::sens_camera, &vek::T_camera})
        write_camera_names(node, *camera, s);
    // The same table drives gabbro2vux, so a name added to project_name_keys is covered in both
    // directions.
    for (const vek::project_name_key& k : vek::project_name_keys()) vek::set_entry(node, path_of(k), s.*k.field);

    // Records are written after the names, each into its own sub-node.
    vek::write(node.node(refe_cam_node, true), project.refe_cam);
    vek::write(node.node(sens_cam_node, true), project.sens_cam);
    vek::write(node.node(T_cam_node, true), project.T_cam);
    vek::write(node.node(paint_node, true), project.paint);
    vek::write(node.node(T_paint_node, true), project.T_paint);
    vek::write(node.node(flow_node, true), project.flow);
}

void gabbro2vux(vek::dataSetInterface& node, vek::vuxData& project) {
    // All reading goes into this copy; the project itself changes only on the assignment at the
    // end.
    vek::vuxData read = project;
    vek::vuxStr& s = read.str;
    get(node, "head/file", s.file);
    // A node without a version reads as the 2.51 form.
    get_text(node, "head/version", s.version, "2.51");
    get_text(node, "test/test_id", s.test_id, "");
    get_text(node, "test_point/test_point_id", s.test_point_id, "");
    get_text(node, "test/model_id", s.model_id, "");
    // An absent test/single stores 1 and reads as true.
    get_flag(node, "test/single", s.single, 1);
    for (const vek::project_camera* camera : {&vek::sens_camera, &vek::refe_camera, &vek::T_camera})
        read_camera_names(node, *camera, s);
    for (const vek::project_name_key& k : vek::project_name_keys()) get_text(node, path_of(k), s.*k.field, "");

    vek::read(node.node(refe_cam_node, true), read.refe_cam);
    vek::read(node.node(sens_cam_node, true), read.sens_cam);
    vek::read(node.node(T_cam_node, true), read.T_cam);
    vek::read(node.node(paint_node, true), read.paint);
    vek::read(node.node(T_paint_node, true), read.T_paint);
    vek::read(node.node(flow_node, true), read.flow);
    // Reached only when every read above returned, so a failed read leaves project untouched.
    project = read;
}

void vux2gabbro(vek::dataSetInterface& node) { vux2gabbro(node, get_vux_data()); }
void gabbro2vux(vek::dataSetInterface& node) { gabbro2vux(node, get_vux_data()); }

void fixMarkersGabbro(vek::dataSetInterface& node, vek::imagesList& images) {
    std::vector<std::string> names{"wind_off_sens", "wind_on_sens"};
    int single = 1;
    get(node, "test/single", single, 1);
    // The refe images are looked at only when test/single is stored as 0; an absent key stores 1
    // and keeps the list at the two sens images.
    if (single == 0) names.insert(names.end(), {"wind_off_refe", "wind_on_refe"});
    for (const std::string& name : names) {
        vek::image* img = images.get_image(name);
        // Images that are not loaded or hold no markers need no marker file.
        if (!img || img->markers.count() < 1) continue;
        std::string mark;
        get_text(node, test_point(name + "_mark_file"), mark, "");
        // A marker file the node already names is kept.
        if (!mark.empty()) continue;
        std::string file;
        get_text(node, test_point(name + "_file"), file, "");
        // The image's file name with its extension replaced, e.g. "run/img01.tif" gives
        // "run/img01.mrk".
        vek::set_entry(node, test_point(name + "_mark_file"), strip_extension(file) + ".mrk");
    }
}
