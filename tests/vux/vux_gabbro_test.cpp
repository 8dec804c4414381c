/*
 * Checks how the camera, paint and flow records and the whole project move to and from a named
 * data set. vek::write and vux2gabbro put each field under a key of a fixed type. vek::read and
 * gabbro2vux take the fields back, fill absent keys with defaults and also store those defaults
 * into the node. A key holding the wrong type makes the read throw vek::BadCast. The sample
 * builders give every field a distinct value so that a round trip compares whole records, and
 * keys_of flattens a node into "path/key:type" strings so that a whole layout is checked in one
 * expectation.
 */
#include "vux_gabbro.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "image_fixtures.h"
#include "images_list.h"
#include "vekDataTypes.h"
#include "vek_registry_date_edit.h"

namespace {

// Reads the value under key as T; key may be a path through child nodes, such as "head/file" or
// "sens_cam/ncx".
template <class T>
T value_of(vek::simpleNamedDataSet& node, const std::string& key) {
    return vek::get_value<T>(node.value(key, true));
}

// Every key of a node with its type, "path/key:type", sorted.
void list_keys(const vek::simpleNamedDataSet& node, const std::string& prefix, std::vector<std::string>& out) {
    // Direct values are listed first, then each child node recursively with its name and a slash
    // as prefix; for example, key mach of child flow gives "flow/mach:" followed by the double
    // type name.
    for (const auto& [name, value] : node.values()) {
        // An empty value has no entry to ask for a type, so it is listed with the type "empty".
        const char* type = value->is_empty() ? "empty" : value->entry()->type()->type_name();
        out.push_back(prefix + name + ":" + type);
    }
    for (const auto& [name, child] : node.nodes()) list_keys(*child, prefix + name + "/", out);
}

std::vector<std::string> keys_of(const vek::simpleNamedDataSet& node) {
    std::vector<std::string> out;
    list_keys(node, "", out);
    return out;
}

// Maps the short names used in the expected tables to the data set's own type names, so the
// expectations follow however the library spells them; any name other than int or double means
// string.
std::string type_name(const char* t) {
    if (std::string(t) == "int") return vek::int_type()->type_name();
    if (std::string(t) == "double") return vek::double_type()->type_name();
    return vek::string_type()->type_name();
}

// Every field differs from a default camera, so a test can tell a kept value from a reset one.
vek::cameraFeatures sample_camera() {
    vek::cameraFeatures c;
    c.camera_ID = "C1";
    c.camera_name = "left";
    c.default_length_unit = "mm";
    c.focus = 25;
    c.dx = c.dy = 0.0074;
    c.ncx = 1024;
    c.ncy = 768;
    c.nfx = 1000;
    c.nfy = 700;
    c.cx = 511.5;
    c.cy = 383.5;
    c.a2 = 1e-7;
    c.a4 = -2e-13;
    c.flat_file = "/p/flat.tif";
    return c;
}

vek::paintFeatures sample_paint() {
    vek::paintFeatures p;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) p.gamma[i][j] = 10 * (i + 1) + (j + 1);
    p.default_pressure_unit = "kPa";
    p.normalizing_pressure = 101;
    p.minimal_pressure = 20;
    p.maximal_pressure = 150;
    p.tolerance_pressure = 0.5;
    p.default_temperature_unit = "C";
    p.normalizing_temperature = 20;
    p.minimal_temperature = 10;
    p.maximal_temperature = 40;
    p.tolerance_temperature = 0.25;
    p.test_type = false;
    p.list_file = "cal.cls";
    p.sens_camera_file = "s.cam";
    p.refe_camera_file = "r.cam";
    p.dark_sens_file = "ds.tif";
    p.dark_refe_file = "dr.tif";
    return p;
}

// Every field differs from a default flowFeatures, including units kPa and C against the defaults
// Pa and K.
vek::flowFeatures sample_flow() {
    vek::flowFeatures f;
    f.mach = 0.8;
    f.alpha = 4;
    f.beta = -1;
    f.p_unit = "kPa";
    f.wind_off_p = 101;
    f.static_p = 80;
    f.dynamic_p = 35;
    f.t_unit = "C";
    f.wind_off_t = 20;
    f.wind_on_t = 18;
    return f;
}

// The expected list is given in sorted key order, the order keys_of returns. focus, dx, dy, cx,
// cy, a2 and a4 are doubles, while ncx, ncy, nfx and nfy are ints.
TEST(RecordsDataSet, CameraKeysTypesAndRoundTrip) {
    vek::simpleNamedDataSet node;
    vek::write(node, sample_camera());
    std::vector<std::string> expected;
    for (auto [key, type] : std::vector<std::pair<const char*, const char*>>{
             {"a2", "double"}, {"a4", "double"}, {"camera_ID", "string"}, {"camera_name", "string"},
             {"cx", "double"}, {"cy", "double"}, {"default_length_unit", "string"}, {"dx", "double"},
             {"dy", "double"}, {"flat_file", "string"}, {"focus", "double"}, {"ncx", "int"}, {"ncy", "int"},
             {"nfx", "int"}, {"nfy", "int"}})
        expected.push_back(std::string(key) + ":" + type_name(type));
    EXPECT_EQ(keys_of(node), expected);
    vek::cameraFeatures back;
    vek::read(node, back);
    EXPECT_EQ(back, sample_camera());
}

TEST(RecordsDataSet, CameraReadDefaults) {
    vek::simpleNamedDataSet node;
    vek::set_entry(node, "ncx", 2048);
    vek::cameraFeatures c = sample_camera();
    // The node holds only ncx, so every other field goes through the absent-key path of read.
    vek::read(node, c);
    // Absent keys keep the record's values and are stored; flat_file is the
    // exception and becomes empty.
    EXPECT_EQ(c.ncx, 2048);
    EXPECT_EQ(c.focus, 25);
    // The value written into the node is the record's own 25, not a fixed default.
    EXPECT_EQ(value_of<double>(node, "focus"), 25);
    EXPECT_EQ(c.camera_name, "left");
    EXPECT_EQ(c.flat_file, "");
    EXPECT_TRUE(node.has_key("flat_file"));
    EXPECT_EQ(value_of<std::string>(node, "flat_file"), "");
}

TEST(RecordsDataSet, PaintKeysFollowTheProjectNodeTable) {
    // The keys and types of "project/sens_paint/" that the paint record owns.
    vek::simpleNamedDataSet node;
    vek::write(node, sample_paint());
    std::vector<std::string> expected;
    for (const char* key : {"dark_refe_file", "dark_sens_file", "default_pressure_unit", "default_temperature_unit"})
        expected.push_back(std::string(key) + ":" + type_name("string"));
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j)
            expected.push_back("gamma" + std::to_string(i) + std::to_string(j) + ":" + type_name("double"));
    expected.push_back(std::string("list_file:") + type_name("string"));
    for (const char* key : {"maximal_pressure", "maximal_temperature", "minimal_pressure", "minimal_temperature",
                            "normalizing_pressure", "normalizing_temperature"})
        expected.push_back(std::string(key) + ":" + type_name("double"));
    expected.push_back(std::string("refe_camera_file:") + type_name("string"));
    expected.push_back(std::string("sens_camera_file:") + type_name("string"));
    expected.push_back(std::string("test_type:") + type_name("int"));
    expected.push_back(std::string("tolerance_pressure:") + type_name("double"));
    expected.push_back(std::string("tolerance_temperature:") + type_name("double"));
    // Sorting places gamma11 to gamma33 between default_temperature_unit and list_file, which the
    // hand-built list does not do by itself.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(keys_of(node), expected);
    // The boolean test_type false is stored as the int 0, and gamma23 holds 20+3 from
    // sample_paint.
    EXPECT_EQ(value_of<int>(node, "test_type"), 0);
    EXPECT_EQ(value_of<double>(node, "gamma23"), 23);

    vek::paintFeatures back;
    vek::read(node, back);
    EXPECT_EQ(back, sample_paint());
}

// With list_file empty, write leaves out every key of the test part, list_file included, as the
// loop below checks for all six.
TEST(RecordsDataSet, PaintTestPartNeedsAListFile) {
    vek::paintFeatures p = sample_paint();
    p.list_file.clear();
    vek::simpleNamedDataSet node;
    vek::write(node, p);
    for (const char* key : {"test_type", "list_file", "sens_camera_file", "refe_camera_file", "dark_sens_file",
                            "dark_refe_file"})
        EXPECT_FALSE(node.has_key(key)) << key;

    // Read without "list_file": the test part keeps its values and no key of
    // it is created.
    vek::paintFeatures r = sample_paint();
    // test_type is set true so that a reset to false would be seen.
    r.test_type = true;
    vek::read(node, r);
    EXPECT_EQ(r.list_file, "cal.cls");
    EXPECT_EQ(r.sens_camera_file, "s.cam");
    EXPECT_TRUE(r.test_type);
    EXPECT_FALSE(node.has_key("test_type"));
    EXPECT_FALSE(node.has_key("dark_sens_file"));

    // With "list_file" alone: test_type 1 and empty names are the defaults.
    vek::set_entry(node, "list_file", std::string("x.cls"));
    vek::read(node, r);
    EXPECT_TRUE(r.test_type);
    // The default of 1 is written into the node as well as kept in the record.
    EXPECT_EQ(value_of<int>(node, "test_type"), 1);
    EXPECT_EQ(r.sens_camera_file, "");
    EXPECT_EQ(r.list_file, "x.cls");
}

// On an empty node the units fall back to "Pa" and "K" even though the record held kPa and C. The
// numeric fields keep the record's values, and both kinds are written into the node.
TEST(RecordsDataSet, PaintReadDefaultsOnAnEmptyNode) {
    vek::simpleNamedDataSet node;
    vek::paintFeatures p = sample_paint();
    vek::read(node, p);
    EXPECT_EQ(p.default_pressure_unit, "Pa");
    EXPECT_EQ(p.default_temperature_unit, "K");
    EXPECT_EQ(p.gamma[1][2], 23);
    EXPECT_EQ(p.normalizing_pressure, 101);
    EXPECT_EQ(value_of<double>(node, "normalizing_pressure"), 101);
    EXPECT_EQ(value_of<std::string>(node, "default_pressure_unit"), "Pa");
}

// Unlike camera and paint, every flow field takes a fixed default: an empty node turns sample_flow
// into a default flowFeatures.
TEST(RecordsDataSet, FlowDefaultsDoNotDependOnTheRecord) {
    vek::simpleNamedDataSet node;
    vek::flowFeatures f = sample_flow();
    vek::read(node, f);
    EXPECT_EQ(f, vek::flowFeatures());
    EXPECT_EQ(f.t_unit, "K");
    EXPECT_EQ(f.p_unit, "Pa");

    vek::write(node, sample_flow());
    // Ten values: mach, alpha, beta, the two units, three pressures and two temperatures.
    EXPECT_EQ(node.values().size(), 10u);
    vek::read(node, f);
    EXPECT_EQ(f, sample_flow());
}

// A string under the int key ncx makes read throw, and the node keeps that string rather than
// being overwritten with a default.
TEST(RecordsDataSet, WrongTypeRaisesBadCast) {
    vek::simpleNamedDataSet node;
    vek::set_entry(node, "ncx", std::string("many"));
    vek::cameraFeatures c;
    EXPECT_THROW(vek::read(node, c), vek::BadCast);
    EXPECT_EQ(value_of<std::string>(node, "ncx"), "many");
}

// File names carry a tag, r, s or t, for the reference, sensitive and T file sets, so a key mapped
// to the wrong set shows up. refe_cam, T_cam and T_paint each differ from their defaults in one
// field.
vek::vuxData sample_project() {
    vek::vuxData d;
    vek::vuxStr& s = d.str;
    s.dir = "/p/";
    s.file = "/p/a.vux";
    s.version = "2.5";
    s.test_id = "T1";
    s.model_id = "M1";
    s.test_point_id = "P1";
    s.single = false;
    for (auto [files, tag] : {std::pair<vek::cameraFiles*, std::string>{&s.refe, "r"}, {&s.sens, "s"}, {&s.T, "t"}}) {
        files->camera_file = tag + ".cam";
        files->wind_off_file = tag + "_off.tif";
        files->wind_on_file = tag + "_on.tif";
        files->wind_off_dark_file = tag + "_doff.tif";
        files->wind_on_dark_file = tag + "_don.tif";
        files->wind_off_mark_file = tag + "_off.mrk";
        files->wind_on_mark_file = tag + "_on.mrk";
    }
    s.paint_file = "psp.clb";
    s.T_paint_file = "tsp.clb";
    s.image_mark_file = "std.mrk";
    s.mesh_file = "m.apt";
    s.mesh_mark_file = "m.mrk";
    s.wind_on_mesh_file = "w.apt";
    s.wind_on_mesh_mark_file = "w.mrk";
    s.field_3d_file = "f.plt";
    s.Irefe_Isens_file = "ri.tif";
    s.Pressure_file = "p.tif";
    s.P_Pstat_file = "pp.tif";
    s.Cp_file = "cp.tif";
    s.Irefe_IT_file = "rt.tif";
    s.T_file = "t.tif";
    s.Irefe_Isens_mark_file = "ri.mrk";
    s.Pressure_mark_file = "p.mrk";
    s.P_Pstat_mark_file = "pp.mrk";
    s.Cp_mark_file = "cp.mrk";
    s.Irefe_IT_mark_file = "rt.mrk";
    s.T_mark_file = "t.mrk";
    s.wind_off_sens_reference_file = "ref.tif";
    d.sens_cam = sample_camera();
    d.refe_cam.ncx = 640;
    d.T_cam.camera_name = "thermal";
    d.paint = sample_paint();
    d.T_paint.gamma[0][0] = 7;
    d.flow = sample_flow();
    return d;
}

// The T_paint record goes under refe_paint, as its gamma11 of 7 shows, and T_cam goes under t_cam.
TEST(ProjectDataSet, WritesEveryKeyAndReadsTheSameProjectBack) {
    vek::simpleNamedDataSet node;
    vux2gabbro(node, sample_project());
    EXPECT_EQ(value_of<std::string>(node, "head/file"), "/p/a.vux");
    EXPECT_EQ(value_of<std::string>(node, "head/dir"), "/p/");
    EXPECT_EQ(value_of<std::string>(node, "head/version"), "2.5");
    // last_modification is stamped with the date text at write time rather than taken from the
    // project.
    EXPECT_EQ(value_of<std::string>(node, "head/last_modification"), get_date_text());
    EXPECT_EQ(value_of<int>(node, "test/single"), 0);
    EXPECT_EQ(value_of<std::string>(node, "test/sens_camera_file"), "s.cam");
    EXPECT_EQ(value_of<std::string>(node, "test/T_camera_file"), "t.cam");
    EXPECT_EQ(value_of<std::string>(node, "test_point/wind_off_refe_dark_file"), "r_doff.tif");
    EXPECT_EQ(value_of<std::string>(node, "test_point/wind_on_T_dark_file"), "t_don.tif");
    EXPECT_EQ(value_of<std::string>(node, "test_point/wind_on_sens_mark_file"), "s_on.mrk");
    EXPECT_EQ(value_of<std::string>(node, "test/paint_file"), "psp.clb");
    EXPECT_EQ(value_of<std::string>(node, "test_point/wind_on_mesh_mark_file"), "w.mrk");
    EXPECT_EQ(value_of<std::string>(node, "test_point/T_mark_file"), "t.mrk");
    EXPECT_EQ(value_of<int>(node, "refe_cam/ncx"), 640);
    EXPECT_EQ(value_of<std::string>(node, "t_cam/camera_name"), "thermal");
    EXPECT_EQ(value_of<double>(node, "sens_paint/gamma32"), 32);
    EXPECT_EQ(value_of<double>(node, "refe_paint/gamma11"), 7);
    EXPECT_EQ(value_of<double>(node, "flow/mach"), 0.8);
    // The T darks t_doff.tif and t_don.tif differ, so no common dark_T_file key is written.
    EXPECT_FALSE(node.has_key("test/dark_T_file"));

    vek::vuxData back;
    // back starts with another dir to show that head/dir is never read into the project.
    back.str.dir = "/elsewhere/";
    gabbro2vux(node, back);
    vek::vuxData expected = sample_project();
    expected.str.dir = "/elsewhere/";  // not read
    EXPECT_EQ(back, expected);
}

TEST(ProjectDataSet, DarkKeys) {
    vek::vuxData d = sample_project();
    // When the wind-off and wind-on T darks are equal, they are written once under
    // test/dark_T_file and the separate keys are left out. Equal reference darks are not merged.
    d.str.T.wind_off_dark_file = d.str.T.wind_on_dark_file = "t_dark.tif";
    d.str.refe.wind_off_dark_file = d.str.refe.wind_on_dark_file = "r_dark.tif";
    vek::simpleNamedDataSet node;
    vux2gabbro(node, d);
    EXPECT_EQ(value_of<std::string>(node, "test/dark_T_file"), "t_dark.tif");
    EXPECT_FALSE(node.has_key("test_point/wind_off_T_dark_file"));
    EXPECT_FALSE(node.has_key("test_point/wind_on_T_dark_file"));
    // Reference and sensitive darks always go to the separate keys.
    EXPECT_EQ(value_of<std::string>(node, "test_point/wind_off_refe_dark_file"), "r_dark.tif");
    EXPECT_EQ(value_of<std::string>(node, "test_point/wind_on_refe_dark_file"), "r_dark.tif");
    EXPECT_FALSE(node.has_key("test/dark_refe_file"));

    // A node that still holds separate temperature darks reads back the new
    // common one.
    vek::simpleNamedDataSet old;
    vek::set_entry(old, "test_point/wind_off_T_dark_file", std::string("old_off.tif"));
    vek::set_entry(old, "test_point/wind_on_T_dark_file", std::string("old_on.tif"));
    // The write goes onto a node that already holds the stale separate keys, so the read has to
    // choose between them and the common key.
    vux2gabbro(old, d);
    vek::vuxData back;
    gabbro2vux(old, back);
    EXPECT_EQ(back.str.T.wind_off_dark_file, "t_dark.tif");
    EXPECT_EQ(back.str.T.wind_on_dark_file, "t_dark.tif");

    // Only the common key: both darks take it.
    vek::simpleNamedDataSet common;
    // test/dark_refe_file is only read: write never produces it, as checked above, but a node
    // holding it sets both reference darks.
    vek::set_entry(common, "test/dark_refe_file", std::string("d.tif"));
    gabbro2vux(common, back);
    EXPECT_EQ(back.str.refe.wind_off_dark_file, "d.tif");
    EXPECT_EQ(back.str.refe.wind_on_dark_file, "d.tif");
}

TEST(ProjectDataSet, EmptyNodeReadsDefaultsAndIsCompleted) {
    vek::simpleNamedDataSet node;
    vek::vuxData d = sample_project();
    gabbro2vux(node, d);
    // On an empty node, version defaults to 2.51, single to true, and names and flow to their
    // defaults. The node is then completed with these values, apart from head/dir.
    EXPECT_EQ(d.str.version, "2.51");
    EXPECT_EQ(d.str.file, "/p/a.vux");  // the current file is the default
    EXPECT_TRUE(d.str.single);
    EXPECT_EQ(d.str.test_id, "");
    EXPECT_EQ(d.str.sens.wind_on_file, "");
    EXPECT_EQ(d.str.Cp_file, "");
    EXPECT_EQ(d.flow, vek::flowFeatures());
    EXPECT_EQ(value_of<int>(node, "test/single"), 1);
    EXPECT_EQ(value_of<std::string>(node, "head/version"), "2.51");
    EXPECT_TRUE(node.has_key("test_point/wind_off_sens_reference_file"));
    EXPECT_TRUE(node.has_node("flow"));
    // head/dir is neither read nor written back when the node is completed.
    EXPECT_FALSE(node.has_key("head/dir"));
}

// After a BadCast anywhere in the node, d must still equal a default project, so a failed read
// leaves no partially filled result.
TEST(ProjectDataSet, WrongTypeLeavesTheProjectUnchanged) {
    vek::simpleNamedDataSet node;
    vux2gabbro(node, sample_project());
    vek::set_entry(node, "flow/mach", 1.5);
    // The int value is cleared before a string is set under the same key.
    node.value("sens_cam/ncx", true).clear();
    vek::set_entry(node, "sens_cam/ncx", std::string("wide"));
    vek::vuxData d;
    EXPECT_THROW(gabbro2vux(node, d), vek::BadCast);
    EXPECT_EQ(d, vek::vuxData());
}

// The overloads without a project act on get_vux_data(). The test saves that global and restores
// it at the end so other tests see it unchanged. The expected dir is empty because head/dir is not
// read back.
TEST(ProjectDataSet, GlobalProjectOverloads) {
    vek::vuxData saved = get_vux_data();
    get_vux_data() = sample_project();
    vek::simpleNamedDataSet node;
    vux2gabbro(node);
    get_vux_data() = vek::vuxData();
    gabbro2vux(node);
    vek::vuxData expected = sample_project();
    expected.str.dir.clear();
    EXPECT_EQ(get_vux_data(), expected);
    get_vux_data() = saved;
}

// Builds a named image carrying the given number of markers, one added per index.
vek::image* image_with_markers(const std::string& name, int markers) {
    vek::image* img = lumeter_test::new_named_image(name);
    for (int i = 0; i < markers; ++i) img->markers.add(i, i, 1, 0);
    return img;
}

TEST(FixMarkers, NamesMissingMarkerFilesOfImagesWithMarkers) {
    vek::imagesList images;
    images.add(image_with_markers("wind_off_sens", 2), false);
    images.add(image_with_markers("wind_on_sens", 0), false);
    images.add(image_with_markers("wind_off_refe", 1), false);
    images.add(image_with_markers("wind_on_refe", 1), false);

    // Each case gives the single flag, the preset wind-off sensitive mark name and the names
    // expected afterwards. With single 1 only the sensitive images get names; with 0 the reference
    // images do too. A new name is the image file with its extension replaced by .mrk, or with
    // .mrk appended when there is none ("on_r" gives "on_r.mrk"). A preset name is kept.
    struct fix_case {
        int single;
        const char* off_sens_mark;  // before
        const char* expect_off_sens;
        const char* expect_off_refe;
        const char* expect_on_refe;
    } cases[] = {
        {1, "", "img/off_s.mrk", "", ""},
        {1, "kept.mrk", "kept.mrk", "", ""},
        {0, "", "img/off_s.mrk", "img/off_r.mrk", "on_r.mrk"},
    };
    for (const fix_case& c : cases) {
        vek::simpleNamedDataSet node;
        vek::set_entry(node, "test/single", c.single);
        vek::set_entry(node, "test_point/wind_off_sens_file", std::string("img/off_s.tif"));
        vek::set_entry(node, "test_point/wind_on_sens_file", std::string("img/on_s.tif"));
        vek::set_entry(node, "test_point/wind_off_refe_file", std::string("img/off_r.tif"));
        vek::set_entry(node, "test_point/wind_on_refe_file", std::string("on_r"));
        vek::set_entry(node, "test_point/wind_off_sens_mark_file", std::string(c.off_sens_mark));
        fixMarkersGabbro(node, images);
        EXPECT_EQ(value_of<std::string>(node, "test_point/wind_off_sens_mark_file"), c.expect_off_sens);
        // No markers on the wind-on image: nothing named.
        EXPECT_FALSE(node.has_key("test_point/wind_on_sens_mark_file"));
        auto mark = [&](const char* key) {
            return node.has_key(key) ? value_of<std::string>(node, key) : std::string();
        };
        EXPECT_EQ(mark("test_point/wind_off_refe_mark_file"), c.expect_off_refe) << c.single;
        EXPECT_EQ(mark("test_point/wind_on_refe_mark_file"), c.expect_on_refe) << c.single;
    }

    // Images that are not loaded are skipped.
    vek::imagesList none;
    vek::simpleNamedDataSet node;
    // An empty image list over an empty node names nothing and creates no key.
    fixMarkersGabbro(node, none);
    EXPECT_FALSE(node.has_key("test_point/wind_off_sens_mark_file"));
}

}  // namespace
