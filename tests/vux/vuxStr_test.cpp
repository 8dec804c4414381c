/*
 * Checks project file reading and writing through vuxStr. read_vux_strings parses a sectioned
 * key=value file in form 2.0, 2.5 or 2.51 and turns names into full paths based on the project
 * file's folder. alt_path makes the names relative to that folder, and write_vux_strings writes
 * them in the form the version selects. full_path, vux_full_name and set_vux_file convert back, or
 * rebase names when the project moves. Each test gets a fresh temporary folder with a proj
 * subfolder. The global field texts are reset around each test, because reading a field function
 * changes where older forms put their field image.
 */
#include "vuxStr.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include "vux_test_records.h"

#include "test_support.h"
#include "vek_errors.h"
#include "vek_registry_date_edit.h"

namespace fs = std::filesystem;
using lumeter_test::read_file;
using lumeter_test::write_file;

namespace {

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    // When from is absent, a failure is recorded and the text comes back unchanged, so a wrong
    // expected line shows up rather than passing quietly.
    size_t pos = text.find(from);
    EXPECT_NE(pos, std::string::npos) << from;
    if (pos != std::string::npos) text.replace(pos, from.size(), to);
    return text;
}

class VuxStr : public ::testing::Test {
protected:
    void SetUp() override {
        // vux_field_texts is global and reading field_function changes it. It is reset before and
        // after each test, so no test steers how another reads older forms.
        vek::vux_field_texts() = vek::field_texts();
        // The resolved folder is used so that names built from root compare equal to the paths the
        // reader produces.
        root = fs::canonical(dir.path()).string();
        fs::create_directory(root + "/proj");
        project = root + "/proj/p.vux";
    }
    void TearDown() override { vek::vux_field_texts() = vek::field_texts(); }
    // A name in the project's folder.
    std::string in(const std::string& name) const { return root + "/proj/" + name; }

    lumeter_test::temp_dir dir;
    std::string root;     // the temporary folder with links resolved
    std::string project;  // root/proj/p.vux
};

// This text uses CRLF line ends, a backslash, the older geometry_file keys, a field_file chosen by
// field_function=Cp, an empty mark key, and a common sensitive dark beside separate sensitive
// darks.
const char* const form_2_51 =
    "[head]\r\n"
    "version=2.51\r\n"
    "last_modification=01/02/24\r\n"
    "[test]\r\n"
    "test_id=T-100\r\n"
    "model_id=M7\r\n"
    "type=double\r\n"
    "refe_camera_file=cams/refe.cam\r\n"
    "sens_camera_file=cams\\sens.cam\r\n"
    "dark_refe_file=img/dark_r.tif\r\n"
    "dark_sens_file=img/dark_s_common.tif\r\n"
    "paint_file=psp.clb\r\n"
    "T_paint_file=../shared/tsp.clb\r\n"
    "image_mark_file=img/std.mrk\r\n"
    "geometry_file=geo/model.apt\r\n"
    "geometry_mark_file=geo/model.mrk\r\n"
    "[test_point]\r\n"
    "test_point_id=P-3\r\n"
    "wind_off_sens_dark_file=img/dark_s_off.tif\r\n"
    "wind_on_sens_dark_file=img/dark_s_on.tif\r\n"
    "wind_off_refe_file=img/off_r.tif\r\n"
    "wind_on_refe_file=img/on_r.tif\r\n"
    "wind_off_refe_mark_file=img/off_r.mrk\r\n"
    "wind_on_refe_mark_file=img/on_r.mrk\r\n"
    "wind_off_sens_file=img/off_s.tif\r\n"
    "wind_on_sens_file=img/on_s.tif\r\n"
    "wind_off_sens_mark_file=\r\n"
    "wind_on_sens_mark_file=img/on_s.mrk\r\n"
    "wind_on_mesh_file=geo/base.apt\r\n"
    "field_3d_file=res/field.plt\r\n"
    "Pressure_file=res/p.tif\r\n"
    "wind_off_sens_reference_file=img/ref.tif\r\n"
    "field_function=Cp\r\n"
    "field_file=res/cp.tif\r\n"
    "field_mark_file=res/cp_field.mrk\r\n";

// form_2_51 written back: names relative, the common darks where they are
// equal, the geometry under its current keys.
std::string written_2_51() {
    // The writer emits LF line ends, forward slashes, today's date and its own key order. The
    // field goes under Cp_file, the geometry under mesh_file, and the wind-on mesh mark is filled
    // from the mesh mark. dark_sens_file is not written because the two sensitive darks differ.
    return "[head]\n"
           "version=2.51\n"
           "last_modification=" +
           get_date_text() +
           "\n"
           "[test]\n"
           "test_id=T-100\n"
           "model_id=M7\n"
           "type=double\n"
           "refe_camera_file=cams/refe.cam\n"
           "dark_refe_file=img/dark_r.tif\n"
           "sens_camera_file=cams/sens.cam\n"
           "paint_file=psp.clb\n"
           "T_paint_file=../shared/tsp.clb\n"
           "image_mark_file=img/std.mrk\n"
           "mesh_file=geo/model.apt\n"
           "mesh_mark_file=geo/model.mrk\n"
           "[test_point]\n"
           "test_point_id=P-3\n"
           "wind_off_refe_file=img/off_r.tif\n"
           "wind_on_refe_file=img/on_r.tif\n"
           "wind_off_refe_mark_file=img/off_r.mrk\n"
           "wind_on_refe_mark_file=img/on_r.mrk\n"
           "wind_off_sens_dark_file=img/dark_s_off.tif\n"
           "wind_on_sens_dark_file=img/dark_s_on.tif\n"
           "wind_off_sens_file=img/off_s.tif\n"
           "wind_on_sens_file=img/on_s.tif\n"
           "wind_on_sens_mark_file=img/on_s.mrk\n"
           "wind_on_mesh_file=geo/base.apt\n"
           "wind_on_mesh_mark_file=geo/model.mrk\n"
           "field_3d_file=res/field.plt\n"
           "Pressure_file=res/p.tif\n"
           "Cp_file=res/cp.tif\n"
           "Cp_mark_file=res/cp_field.mrk\n"
           "wind_off_sens_reference_file=img/ref.tif\n";
}

TEST_F(VuxStr, Form251ReadsFullNamesAndWritesThemBackRelative) {
    write_file(project, form_2_51);
    vek::vuxStr s;
    s.dir = "/kept/";
    // Reading sets file but leaves dir as it was, which the expected record repeats with "/kept/".
    vek::read_vux_strings(project, s);

    vek::vuxStr e;
    e.dir = "/kept/";
    e.file = project;
    e.version = "2.51";
    e.test_id = "T-100";
    e.model_id = "M7";
    e.test_point_id = "P-3";
    e.single = false;
    e.refe = {};
    e.refe.camera_file = in("cams/refe.cam");
    // The common dark_refe_file fills both reference darks.
    e.refe.wind_off_dark_file = e.refe.wind_on_dark_file = in("img/dark_r.tif");
    e.refe.wind_off_file = in("img/off_r.tif");
    e.refe.wind_on_file = in("img/on_r.tif");
    e.refe.wind_off_mark_file = in("img/off_r.mrk");
    e.refe.wind_on_mark_file = in("img/on_r.mrk");
    e.sens.camera_file = in("cams/sens.cam");
    // For the sensitive camera the separate dark keys win over the common dark_sens_file.
    e.sens.wind_off_dark_file = in("img/dark_s_off.tif");
    e.sens.wind_on_dark_file = in("img/dark_s_on.tif");
    e.sens.wind_off_file = in("img/off_s.tif");
    e.sens.wind_on_file = in("img/on_s.tif");
    e.sens.wind_on_mark_file = in("img/on_s.mrk");
    e.paint_file = in("psp.clb");
    // "../shared/tsp.clb" leaves the project folder, and the read name is root/shared/tsp.clb with
    // the ".." folded away.
    e.T_paint_file = root + "/shared/tsp.clb";
    e.image_mark_file = in("img/std.mrk");
    e.mesh_file = in("geo/model.apt");
    e.mesh_mark_file = in("geo/model.mrk");
    e.wind_on_mesh_file = in("geo/base.apt");
    // wind_on_mesh_mark_file is not in the file, so it takes the mesh mark name.
    e.wind_on_mesh_mark_file = in("geo/model.mrk");
    e.field_3d_file = in("res/field.plt");
    e.Pressure_file = in("res/p.tif");
    // Because field_function is Cp, field_file and field_mark_file land in Cp_file and
    // Cp_mark_file.
    e.Cp_file = in("res/cp.tif");
    e.Cp_mark_file = in("res/cp_field.mrk");
    e.wind_off_sens_reference_file = in("img/ref.tif");
    EXPECT_EQ(s, e);
    EXPECT_EQ(vek::vux_field_texts().function, "Cp");

    vek::vuxStr rel = s;
    rel.file = in("copy.vux");
    // alt_path sets dir to the project's folder with a trailing slash and makes the names relative
    // to it.
    vek::alt_path(rel);
    EXPECT_EQ(rel.dir, root + "/proj/");
    vek::write_vux_strings(rel.file, rel);
    EXPECT_EQ(read_file(rel.file), written_2_51());

    vek::vuxStr back;
    vek::read_vux_strings(rel.file, back);
    // A fresh record read from the file has no dir, which is the only other change from the first
    // read.
    e.dir.clear();
    e.file = rel.file;
    EXPECT_EQ(back, e);
}

TEST_F(VuxStr, OlderFormsReadAndWriteBackInTheirOwnForm) {
    // The comma in "0,5" and the flow section itself are not changed by reading and writing: the
    // expected output is the input with only date and version lines replaced.
    const std::string flow = "[Flow Features]\nMach=0,5\n";
    struct form_case {
        const char* name;
        std::string text;
        const char* version;
        bool two_cameras;
        std::string date_line;  // replaced by today's date when written
        std::string version_line;
        std::string version_written;
    } cases[] = {
        {"2.5",
         "; old project\n[Head]\nVersion=2.5\nLast Modification=01/01/20\n[Ravazi]\nRavazi=psp.clb\n"
         "[Camera]\nCamera=cams/cam.cam\n[Image]\nDark Sensitive=img/dark_s.tif\nDark Reference=img/dark_r.tif\n"
         "Wind Off Sensitive=img/off_s.tif\nWind On Sensitive=img/on_s.tif\nWind Off Reference=img/off_r.tif\n"
         "Wind On Reference=img/on_r.tif\nWind Off Sensitive Markers=img/off_s.mrk\n"
         "Wind On Sensitive Markers=img/on_s.mrk\nWind Off Reference Markers=img/off_r.mrk\n"
         "Wind On Reference Markers=img/on_r.mrk\nField=res/cp.tif\nField Markers=res/cp.mrk\n"
         "[3D Image]\nGeometry=geo/m.apt\nGeometry Markers=geo/m.mrk\n" +
             flow,
         "2.5", true, "Last Modification=01/01/20", "Version=2.5", "version=2.5"},
        {"2.0",
         "[Head]\nLast Modification=01/01/99\n[Calibration]\nClb=psp.clb\n[Camera]\nCam=cams/cam.cam\n"
         "[Image]\nDark=img/dark_s.tif\nReference=img/off_s.tif\nIntensity=img/on_s.tif\n"
         "Reference Markers=img/off_s.mrk\nIntensity Markers=img/on_s.mrk\nField=res/cp.tif\n"
         "Field Markers=res/cp.mrk\n[Geometry]\nApt=geo/m.apt\nMarkers=geo/m.mrk\n" +
             flow,
         "2.0", false, "Last Modification=01/01/99", "", ""},
    };
    for (const form_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Resetting here too keeps a field function from one case out of the next.
        vek::vux_field_texts() = vek::field_texts();
        write_file(project, c.text);
        vek::vuxStr s;
        // Neither older form has a test_id key, so reading keeps the value already in the record.
        s.test_id = "kept";
        vek::read_vux_strings(project, s);

        vek::vuxStr e;
        e.file = project;
        e.version = c.version;
        e.test_id = "kept";
        e.paint_file = in("psp.clb");
        e.sens.camera_file = in("cams/cam.cam");
        // One dark key fills both sensitive darks. In form 2.0, Reference is the wind-off image
        // and Intensity the wind-on image of the one camera.
        e.sens.wind_off_dark_file = e.sens.wind_on_dark_file = in("img/dark_s.tif");
        e.sens.wind_off_file = in("img/off_s.tif");
        e.sens.wind_on_file = in("img/on_s.tif");
        e.sens.wind_off_mark_file = in("img/off_s.mrk");
        e.sens.wind_on_mark_file = in("img/on_s.mrk");
        // Only form 2.5 names a second, reference camera. Both cameras read the same Camera key.
        if (c.two_cameras) {
            e.refe.camera_file = in("cams/cam.cam");
            e.refe.wind_off_dark_file = e.refe.wind_on_dark_file = in("img/dark_r.tif");
            e.refe.wind_off_file = in("img/off_r.tif");
            e.refe.wind_on_file = in("img/on_r.tif");
            e.refe.wind_off_mark_file = in("img/off_r.mrk");
            e.refe.wind_on_mark_file = in("img/on_r.mrk");
        }
        // A single geometry key fills both the mesh and the wind-on mesh, and likewise for the
        // markers.
        e.mesh_file = e.wind_on_mesh_file = in("geo/m.apt");
        e.mesh_mark_file = e.wind_on_mesh_mark_file = in("geo/m.mrk");
        // No field function was read: the field goes where these forms
        // write it from.
        e.Cp_file = in("res/cp.tif");
        e.Cp_mark_file = in("res/cp.mrk");
        EXPECT_EQ(s, e);

        vek::alt_path(s);
        vek::write_vux_strings(project, s);
        // The file is rewritten in its own form, with its comment line kept. Only the date
        // changes, and for 2.5 the "Version=2.5" line becomes "version=2.5". Form 2.0 has no
        // version line and gets none.
        std::string expected = replaced(c.text, c.date_line, "Last Modification=" + get_date_text());
        if (!c.version_line.empty()) expected = replaced(expected, c.version_line, c.version_written);
        EXPECT_EQ(read_file(project), expected);
    }
}

TEST_F(VuxStr, OlderFormFieldFollowsTheLastReadFieldFunction) {
    write_file(project, "[head]\nversion=2.51\n[test_point]\nfield_function=Pressure\n");
    vek::vuxStr s;
    // Reading this 2.51 file sets the global field function to Pressure.
    vek::read_vux_strings(project, s);
    const std::string old_project = in("old.vux");
    write_file(old_project, "[Image]\nField=res/p.tif\nField Markers=res/p.mrk\n");
    vek::vuxStr old;
    vek::read_vux_strings(old_project, old);
    // The older form's Field now goes to Pressure_file instead of Cp_file.
    EXPECT_EQ(old.Pressure_file, in("res/p.tif"));
    EXPECT_EQ(old.Pressure_mark_file, in("res/p.mrk"));
    EXPECT_EQ(old.Cp_file, "");
    // A result image that is already named is not replaced.
    vek::vuxStr named;
    named.Pressure_file = "/x/p.tif";
    vek::read_vux_strings(old_project, named);
    EXPECT_EQ(named.Pressure_file, "/x/p.tif");
    // The mark is left empty too when the image name is kept.
    EXPECT_EQ(named.Pressure_mark_file, "");
}

TEST_F(VuxStr, EqualDarksUseTheCommonKeyAndReadBackEvenOverOldSeparateKeys) {
    // The file still holds separate darks from an earlier save.
    write_file(project,
               "[head]\nversion=2.51\n[test_point]\nwind_off_refe_dark_file=old_off.tif\n"
               "wind_on_refe_dark_file=old_on.tif\n");
    vek::vuxStr s;
    s.file = project;
    s.version = "2.51";
    s.refe.wind_off_dark_file = s.refe.wind_on_dark_file = in("img/dark.tif");
    vek::alt_path(s);
    // Equal reference darks are written once, as dark_refe_file under [test].
    vek::write_vux_strings(project, s);
    const std::string text = read_file(project);
    EXPECT_NE(text.find("[test]\n"), std::string::npos);
    EXPECT_NE(text.find("dark_refe_file=img/dark.tif\n"), std::string::npos);
    vek::vuxStr back;
    vek::read_vux_strings(project, back);
    // Both darks read as the common name although the file held separate keys from before.
    EXPECT_EQ(back.refe.wind_off_dark_file, in("img/dark.tif"));
    EXPECT_EQ(back.refe.wind_on_dark_file, in("img/dark.tif"));

    // Different again: the common key must not stand in for an empty one.
    s.refe.wind_on_dark_file.clear();
    vek::write_vux_strings(project, s);
    vek::read_vux_strings(project, back);
    EXPECT_EQ(back.refe.wind_off_dark_file, in("img/dark.tif"));
    // After the wind-on dark is emptied, it reads back empty and is not filled from the common
    // dark.
    EXPECT_EQ(back.refe.wind_on_dark_file, "");
}

TEST_F(VuxStr, GeometryKeysAndTheirFallbacks) {
    struct geometry_case {
        const char* test_section;
        const char* test_point_section;
        const char* mesh;
        const char* wind_on_mesh;
        const char* mesh_mark;
        const char* wind_on_mesh_mark;
    } cases[] = {
        {"geometry_file=g.apt\n", "", "g.apt", "g.apt", "", ""},
        {"geometry_file=g.apt\nmesh_file=m.apt\ngeometry_mark_file=g.mrk\n", "", "m.apt", "m.apt", "g.mrk", "g.mrk"},
        {"mesh_file=m.apt\n", "wind_on_mesh_file=w.apt\nwind_on_mesh_mark_file=w.mrk\n", "m.apt", "w.apt", "",
         "w.mrk"},
        {"", "", "", "", "", ""},
    };
    // An empty expected name stays empty instead of becoming the folder path.
    auto full = [&](const char* name) { return *name ? in(name) : std::string(); };
    for (const geometry_case& c : cases) {
        write_file(project, std::string("[head]\nversion=2.51\n[test]\n") + c.test_section + "[test_point]\n" +
                                c.test_point_section);
        vek::vuxStr s;
        vek::read_vux_strings(project, s);
        EXPECT_EQ(s.mesh_file, full(c.mesh)) << c.test_section;
        EXPECT_EQ(s.wind_on_mesh_file, full(c.wind_on_mesh)) << c.test_section;
        EXPECT_EQ(s.mesh_mark_file, full(c.mesh_mark)) << c.test_section;
        EXPECT_EQ(s.wind_on_mesh_mark_file, full(c.wind_on_mesh_mark)) << c.test_section;
    }
    // An emptied mesh is not brought back by its older key.
    write_file(project, "[head]\nversion=2.51\n[test]\ngeometry_file=g.apt\n");
    vek::vuxStr s;
    vek::read_vux_strings(project, s);
    s.mesh_file.clear();
    s.wind_on_mesh_file.clear();
    vek::write_vux_strings(project, s);
    vek::read_vux_strings(project, s);
    // After an emptied mesh is written, the geometry_file key that was in the file does not
    // restore it on the next read.
    EXPECT_EQ(s.mesh_file, "");
}

TEST_F(VuxStr, TypeKey) {
    write_file(project, "[head]\nversion=2.51\n[test]\ntest_id=x\n");
    vek::vuxStr s;
    s.single = false;
    vek::read_vux_strings(project, s);
    // A 2.51 file without a type key reads as single, overriding the false set before.
    EXPECT_TRUE(s.single);

    s.single = false;
    vek::write_vux_strings(project, s);
    EXPECT_NE(read_file(project).find("type=double\n"), std::string::npos);
    s.single = true;
    vek::write_vux_strings(project, s);
    EXPECT_NE(read_file(project).find("type=single\n"), std::string::npos);
}

TEST_F(VuxStr, EmptyNameAddsNoKeyButBlanksAnOldOne) {
    vek::vuxStr s;
    s.version = "2.51";
    s.paint_file = "psp.clb";
    vek::write_vux_strings(project, s);
    // An empty name adds no key to a file that lacks it.
    EXPECT_EQ(read_file(project).find("T_paint_file"), std::string::npos);

    write_file(project, "[test]\nT_paint_file=old.clb ; temperature paint\n");
    vek::write_vux_strings(project, s);
    // An existing key is blanked rather than removed, and the comment after its value stays.
    EXPECT_NE(read_file(project).find("T_paint_file=; temperature paint\n"), std::string::npos);
}

TEST_F(VuxStr, WriteVuxKeyRule) {
    struct key_case {
        const char* before;
        const char* value;
        const char* after;
    } cases[] = {
        {"", "", ""},
        {"", "a.tif", "[s]\nk=a.tif\n"},
        {"[s]\nk=old.tif\n", "", "[s]\nk=\n"},
        {"[s]\nk=\n", "", "[s]\nk=\n"},
        {"[s]\nk=old.tif\n", "new.tif", "[s]\nk=new.tif\n"},
    };
    for (const key_case& c : cases) {
        const std::string file = in("k.ini");
        // Removing the file first keeps one case's output out of the next.
        fs::remove(file);
        if (*c.before) write_file(file, c.before);
        write_vux_key(file, "s", "k", c.value);
        EXPECT_EQ(read_file(file), c.after) << c.before << "|" << c.value;
    }
}

TEST_F(VuxStr, VersionChoosesTheWrittenForm) {
    vek::vuxStr s;
    s.sens.wind_off_file = "off.tif";
    s.Cp_file = "cp.tif";
    s.test_id = "T";
    struct version_case {
        const char* version;
        const char* must_hold;
        const char* must_not_hold;
    } cases[] = {
        {"2.0", "[Image]\nReference=off.tif\n", "version"},
        {"2.5", "version=2.5\n", "test_id"},
        {"2.51", "version=2.51\n", "Reference"},
        {"", "test_id=T\n", "version"},
        {"7.1", "version=2.51\n", "7.1"},
    };
    for (const version_case& c : cases) {
        // Each version writes its own file, so no earlier case leaves keys behind.
        const std::string file = in(std::string("v") + c.version + ".vux");
        s.version = c.version;
        vek::write_vux_strings(file, s);
        const std::string text = read_file(file);
        EXPECT_NE(text.find(c.must_hold), std::string::npos) << c.version << "\n" << text;
        EXPECT_EQ(text.find(c.must_not_hold), std::string::npos) << c.version << "\n" << text;
    }
}

TEST_F(VuxStr, UnknownVersionLeavesTheRecordAsItWas) {
    write_file(project, "[head]\nversion=2.6\n[test]\npaint_file=psp.clb\n");
    vek::vuxStr s;
    s.file = "/other/q.vux";
    s.version = "2.51";
    s.paint_file = "/other/a.clb";
    const vek::vuxStr before = s;
    try {
        vek::read_vux_strings(project, s);
        ADD_FAILURE();
    } catch (const vek::FileError& e) {
        EXPECT_STREQ(e.msg, "Unknown file version");
        EXPECT_STREQ(e.file, "vuxStr");
    }
    // An unknown version throws a FileError with that message and source before any field changes,
    // so the record still equals its copy.
    EXPECT_EQ(s, before);
}

TEST_F(VuxStr, MissingOrNonRegularFileIsRefused) {
    vek::vuxStr s;
    EXPECT_THROW(vek::read_vux_strings(in("absent.vux"), s), vek::FileError);
    // Reading a missing file throws and does not create it.
    EXPECT_FALSE(fs::exists(in("absent.vux")));
    EXPECT_THROW(vek::read_vux_strings(root, s), vek::FileError);
    // A folder is refused for both reading and writing, and the record stays default.
    EXPECT_THROW(vek::write_vux_strings(root, s), vek::FileError);
    EXPECT_EQ(s, vek::vuxStr());
}

TEST_F(VuxStr, AltPathThenFullPathGivesTheFullNamesBack) {
    vek::vuxStr s;
    s.file = project;
    s.refe.camera_file = in("cams/r.cam");
    s.T.wind_on_mark_file = root + "/elsewhere/deep/t.mrk";
    s.field_3d_file = "/f.plt";  // only the root in common: stays full
    s.wind_off_sens_reference_file = in("ref.tif");
    const vek::vuxStr full = s;
    // Names inside the project folder lose it. Names elsewhere under root get "../", and one
    // sharing only the root stays full.
    vek::alt_path(s);
    EXPECT_EQ(s.refe.camera_file, "cams/r.cam");
    // root/elsewhere/deep/t.mrk relative to root/proj/ climbs one level: ../elsewhere/deep/t.mrk.
    EXPECT_EQ(s.T.wind_on_mark_file, "../elsewhere/deep/t.mrk");
    EXPECT_EQ(s.field_3d_file, "/f.plt");
    EXPECT_EQ(s.wind_off_sens_reference_file, "ref.tif");
    EXPECT_EQ(s.dir, root + "/proj/");
    EXPECT_EQ(s.file, project);
    vek::full_path(s);
    vek::vuxStr expected = full;
    expected.dir = root + "/proj/";
    // full_path restores every name. dir keeps the folder that alt_path set.
    EXPECT_EQ(s, expected);
}

// The project file trims what it reads: a name beginning with a blank is
// written with "./" in front, so that it reads back as the same file.
TEST_F(VuxStr, NamesBeginningWithABlankAreWrittenSoThatTheyReadBack) {
    vek::vuxStr s;
    s.file = project;
    s.version = "2.51";
    s.sens.wind_on_file = in(" on.tif");
    s.refe.wind_off_file = in(" img/off.tif");
    s.paint_file = in("\tp.clb");
    s.Cp_file = in("res/ cp.tif");
    vek::vuxStr held = s;  // relative, as the project writer holds them
    vek::alt_path(held);
    vek::write_vux_strings(project, held);
    const std::string text = read_file(project);
    // Names beginning with a space or tab get "./". "res/ cp.tif" begins with "r", so it is
    // written unchanged.
    for (const char* line : {"wind_on_sens_file=./ on.tif\n", "wind_off_refe_file=./ img/off.tif\n",
                             "paint_file=./\tp.clb\n", "Cp_file=res/ cp.tif\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    vek::vuxStr back;
    vek::read_vux_strings(project, back);
    EXPECT_EQ(back.sens.wind_on_file, s.sens.wind_on_file);
    EXPECT_EQ(back.refe.wind_off_file, s.refe.wind_off_file);
    EXPECT_EQ(back.paint_file, s.paint_file);
    EXPECT_EQ(back.Cp_file, s.Cp_file);
}

TEST_F(VuxStr, NamesResolveAgainstTheProjectNotTheCurrentDirectory) {
    vek::vuxStr s;
    s.file = project;
    s.paint_file = "psp.clb";
    const fs::path old = fs::current_path();
    // The current folder is moved to root, so a name resolved against it would miss the proj
    // folder.
    fs::current_path(root);
    EXPECT_EQ(vek::vux_full_name(s, s.paint_file), in("psp.clb"));
    vek::full_path(s);
    fs::current_path(old);
    EXPECT_EQ(s.paint_file, in("psp.clb"));

    // Without a file, the project directory serves.
    vek::vuxStr d;
    d.dir = root + "/proj/";
    // vux_full_name uses dir when no file is set.
    EXPECT_EQ(vek::vux_full_name(d, "a.tif"), in("a.tif"));
}

TEST_F(VuxStr, MovingTheProjectKeepsItsNamesPointingAtTheSameFiles) {
    fs::create_directory(root + "/moved");
    vek::vuxStr s;
    s.file = project;
    s.paint_file = "psp.clb";
    s.sens.wind_on_file = in("img/on.tif");
    // set_vux_file rebases names onto the new folder. For example, "psp.clb" in root/proj/ becomes
    // "../proj/psp.clb" from root/moved/, and the full wind-on name is made relative too.
    vek::set_vux_file(s, root + "/moved/m.vux");
    EXPECT_EQ(s.file, root + "/moved/m.vux");
    EXPECT_EQ(s.dir, root + "/moved/");
    EXPECT_EQ(s.paint_file, "../proj/psp.clb");
    EXPECT_EQ(s.sens.wind_on_file, "../proj/img/on.tif");
    EXPECT_EQ(vek::vux_full_name(s, s.paint_file), in("psp.clb"));
}

}  // namespace
