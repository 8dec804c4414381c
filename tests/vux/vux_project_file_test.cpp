#include "vux_project_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>
#include "vux_test_records.h"

#include <sys/stat.h>

#include "camera_file.h"
#include "data_set_xml.h"
#include "messages.h"
#include "paint_file.h"
#include "test_support.h"
#include "vekDataTypes.h"
#include "vek_errors.h"
#include "vek_registry_date_edit.h"
#include "vuxStr.h"
#include "vux_gabbro.h"

namespace fs = std::filesystem;
using lumeter_test::read_file;
using lumeter_test::write_file;

namespace {

vek::simpleNamedDataSet& project_node() { return vek::vek_db().node("project/", true); }

class ProjectFile : public ::testing::Test {
protected:
    void SetUp() override {
        set_flow_version_last_read("");
        set_paint_version_last_read("");
        vek::vux_field_texts() = vek::field_texts();
        get_vux_data() = vek::vuxData();
        project_node().clear();
        vek::set_custom_message_fun([this](const std::string& text) { messages.push_back(text); },
                                    [this](const std::string& text) {
                                        questions.push_back(text);
                                        return answer_yes;
                                    });
        root = fs::canonical(dir.path()).string();
        for (const char* folder : {"proj", "proj/cams", "proj/paint", "shared", "other", "xml"})
            fs::create_directory(root + "/" + folder);
        project = root + "/proj/p.vux";
    }
    void TearDown() override {
        vek::set_default_message_fun();
        get_vux_data() = vek::vuxData();
        project_node().clear();
        set_flow_version_last_read("");
        set_paint_version_last_read("");
    }

    std::string in(const std::string& name) const { return root + "/proj/" + name; }

    // A project held with full names, as the dialogs leave it.
    vek::vuxData sample() const {
        vek::vuxData d;
        vek::vuxStr& s = d.str;
        s.file = project;
        s.version = "2.51";
        s.test_id = "T1";
        s.model_id = "M1";
        s.test_point_id = "P1";
        s.single = false;
        s.refe.camera_file = in("cams/refe.cam");
        s.refe.wind_off_dark_file = s.refe.wind_on_dark_file = in("img/dark_r.tif");
        s.refe.wind_off_file = in("img/off_r.tif");
        s.sens.camera_file = in("cams/sens.cam");
        s.sens.wind_off_dark_file = in("img/ds_off.tif");
        s.sens.wind_on_dark_file = in("img/ds_on.tif");
        s.sens.wind_on_file = in("img/on_s.tif");
        s.sens.wind_on_mark_file = in("img/on_s.mrk");
        s.paint_file = in("paint/psp.clb");
        s.T_paint_file = root + "/shared/tsp.clb";
        s.mesh_file = s.wind_on_mesh_file = in("geo/m.apt");
        s.Cp_file = in("res/cp.tif");
        d.sens_cam.camera_ID = "CAM-7";
        d.sens_cam.focus = 25;
        d.sens_cam.dx = d.sens_cam.dy = 0.0074;
        d.sens_cam.flat_file = in("cams/flat.tif");
        d.refe_cam.ncx = 640;
        d.paint.gamma[0][1] = 0.25;
        d.paint.default_pressure_unit = "kPa";
        d.paint.tolerance_pressure = 0.5;
        d.paint.list_file = "cal.cls";
        d.paint.test_type = true;
        d.T_paint.gamma[0][0] = 7;
        d.T_paint.list_file = "tcal.cls";
        d.T_paint.test_type = false;
        d.flow = lumeter_test::sample_flow();
        return d;
    }

    // sample() as a load leaves it: names relative to the project file.
    vek::vuxData loaded(const std::string& file) const {
        vek::vuxData d = sample();
        d.str.file = file;
        vek::alt_path(d.str);
        return d;
    }

    // Writes sample() and makes it the loaded project.
    void save_and_load_sample() {
        get_vux_data() = sample();
        write_vux_data(project);
        get_vux_data() = vek::vuxData();
        ASSERT_TRUE(read_vux_data(project, false));
    }

    lumeter_test::temp_dir dir;
    std::string root;
    std::string project;
    std::vector<std::string> messages;
    std::vector<std::string> questions;  // asked, answered with answer_yes
    bool answer_yes = false;
};

std::string project_text() {
    return "[head]\n"
           "version=2.51\n"
           "last_modification=" +
           get_date_text() +
           "\n"
           "[test]\n"
           "test_id=T1\n"
           "model_id=M1\n"
           "type=double\n"
           "refe_camera_file=cams/refe.cam\n"
           "dark_refe_file=img/dark_r.tif\n"
           "sens_camera_file=cams/sens.cam\n"
           "paint_file=paint/psp.clb\n"
           "T_paint_file=../shared/tsp.clb\n"
           "mesh_file=geo/m.apt\n"
           "[test_point]\n"
           "test_point_id=P1\n"
           "wind_off_refe_file=img/off_r.tif\n"
           "wind_off_sens_dark_file=img/ds_off.tif\n"
           "wind_on_sens_dark_file=img/ds_on.tif\n"
           "wind_on_sens_file=img/on_s.tif\n"
           "wind_on_sens_mark_file=img/on_s.mrk\n"
           "wind_on_mesh_file=geo/m.apt\n"
           "Cp_file=res/cp.tif\n"
           "mach=0,8\n"
           "alpha=4,5\n"
           "beta=-1\n"
           "default_pressure_unit=kPa\n"
           "wind_off_pressure=101,3\n"
           "static_pressure=80\n"
           "dynamic_pressure=35,5\n"
           "default_temperature_unit=C\n"
           "wind_off_temperature=20\n"
           "wind_on_temperature=18,5\n";
}

TEST_F(ProjectFile, TextProjectWithItsFeatureFilesRoundTrips) {
    get_vux_data() = sample();
    write_vux_data(project);
    EXPECT_EQ(get_vux_data(), sample());
    EXPECT_EQ(read_file(project), project_text());
    for (const char* written : {"cams/refe.cam", "cams/sens.cam", "paint/psp.clb"})
        EXPECT_TRUE(fs::is_regular_file(in(written))) << written;
    EXPECT_TRUE(fs::is_regular_file(root + "/shared/tsp.clb"));

    get_vux_data() = vek::vuxData();
    vek::set_entry(project_node(), "sens_paint/roi_x1", 5);
    ASSERT_TRUE(read_vux_data(project, false));
    EXPECT_TRUE(messages.empty());
    const vek::vuxData expected = loaded(project);
    EXPECT_EQ(get_vux_data(), expected);
    EXPECT_EQ(get_vux().dir, root + "/proj/");
    EXPECT_EQ(get_vux().paint_file, "paint/psp.clb");

    // The node mirrors the project, and nothing of the previous node stays.
    EXPECT_EQ(vek::get_value<std::string>(project_node().value("test/paint_file")), "paint/psp.clb");
    EXPECT_FALSE(project_node().has_key("sens_paint/roi_x1"));
    vek::vuxData from_node;
    from_node.str.dir = expected.str.dir;
    gabbro2vux(project_node(), from_node);
    EXPECT_EQ(from_node, expected);
}

TEST_F(ProjectFile, XmlRouteReadsBackTheSameProject) {
    save_and_load_sample();
    const vek::vuxData text_loaded = get_vux_data();

    // Beside the text file: the same names.
    const std::string xml = in("p.xml");
    write_vux_data(xml);
    EXPECT_EQ(get_vux_data(), text_loaded);
    EXPECT_EQ(read_file(xml).compare(0, 5, "<?xml"), 0);
    EXPECT_EQ(vek::get_value<std::string>(project_node().value("head/file")), project);

    get_vux_data() = vek::vuxData();
    get_vux_data().str.dir = text_loaded.str.dir;
    ASSERT_TRUE(read_vux_data(xml, false));
    vek::vuxData expected = text_loaded;
    expected.str.file = xml;
    EXPECT_EQ(get_vux_data(), expected);
    // The name loaded, whatever the file carried.
    EXPECT_EQ(vek::get_value<std::string>(project_node().value("head/file")), xml);

    // In another folder: other relative names, the same files.
    const std::string moved = root + "/xml/q.xml";
    write_vux_data(moved);
    ASSERT_TRUE(read_vux_data(moved, false));
    EXPECT_EQ(get_vux().file, moved);
    EXPECT_EQ(get_vux().paint_file, "../proj/paint/psp.clb");
    EXPECT_EQ(vek::vux_full_name(get_vux(), get_vux().sens.wind_on_file), in("img/on_s.tif"));
    EXPECT_EQ(get_sens_cam(), text_loaded.sens_cam);
    EXPECT_EQ(get_flow(), text_loaded.flow);
}

// Every file under folder, by its name relative to folder, with its bytes.
std::map<std::string, std::string> files_under(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file()) files[fs::relative(e.path(), folder).string()] = read_file(e.path().string());
    return files;
}

TEST_F(ProjectFile, SaveAsIntoAnotherFolderTakesTheFeatureFilesAlong) {
    save_and_load_sample();
    const vek::vuxData before = get_vux_data();
    const std::map<std::string, std::string> original = files_under(root + "/proj");
    ASSERT_EQ(original.count("cams/sens.cam"), 1u);
    ASSERT_EQ(original.count("paint/psp.clb"), 1u);
    // The project's values differ from what its files hold: Save As must not
    // carry them into the original folder.
    get_sens_cam().focus = 50;
    get_paint().gamma[0][1] = 0.75;
    const vek::vuxData edited = get_vux_data();

    const std::string other = root + "/other/q.vux";
    write_vux_data(other);
    // The project in memory does not move.
    EXPECT_EQ(get_vux_data(), edited);
    EXPECT_EQ(files_under(root + "/proj"), original);
    for (const char* written : {"q.vux", "cams/refe.cam", "cams/sens.cam", "paint/psp.clb"})
        EXPECT_TRUE(fs::is_regular_file(root + "/other/" + written)) << written;

    const std::string text = read_file(other);
    for (const char* line :
         {"sens_camera_file=cams/sens.cam\n", "paint_file=paint/psp.clb\n", "wind_on_sens_file=../proj/img/on_s.tif\n",
          "mesh_file=../proj/geo/m.apt\n", "Cp_file=../proj/res/cp.tif\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << text;
    EXPECT_EQ(text.find("../proj/cams"), std::string::npos) << text;
    EXPECT_EQ(text.find("../proj/paint"), std::string::npos) << text;

    ASSERT_TRUE(read_vux_data(other, false));
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(get_vux().paint_file, "paint/psp.clb");
    EXPECT_EQ(vek::vux_full_name(get_vux(), get_vux().sens.wind_on_file), in("img/on_s.tif"));
    EXPECT_EQ(vek::vux_full_name(get_vux(), get_vux().Cp_file), in("res/cp.tif"));
    EXPECT_EQ(get_sens_cam(), edited.sens_cam);
    EXPECT_EQ(get_refe_cam(), edited.refe_cam);
    EXPECT_EQ(get_paint(), edited.paint);
    EXPECT_EQ(get_T_paint(), edited.T_paint);
    EXPECT_EQ(get_flow(), before.flow);
}

TEST_F(ProjectFile, SaveInPlaceWritesTheFeatureFilesItNames) {
    save_and_load_sample();
    get_sens_cam().focus = 50;
    write_vux_data(project);
    EXPECT_EQ(std::distance(fs::directory_iterator(root + "/other"), fs::directory_iterator()), 0);
    vek::cameraFeatures camera;
    read_camera_file(in("cams/sens.cam"), camera);
    EXPECT_EQ(camera.focus, 50);
}

TEST_F(ProjectFile, SaveAsStopsBeforeWritingWhenAFeatureFolderCannotBeMade) {
    save_and_load_sample();
    write_file(root + "/other/cams", "a file where the folder would go");
    EXPECT_THROW(write_vux_data(root + "/other/q.vux"), vek::FileError);
    EXPECT_FALSE(fs::exists(root + "/other/q.vux"));
    EXPECT_FALSE(fs::exists(root + "/other/paint"));
}

TEST_F(ProjectFile, SaveAsReplacesWhatTheOtherFileHeld) {
    save_and_load_sample();
    const std::string other = root + "/other/q.vux";
    write_file(other, "[head]\nversion=2.0\n[test]\nT_camera_file=stale.cam\n");
    write_vux_data(other);
    EXPECT_EQ(read_file(other).find("stale"), std::string::npos);
}

std::string replaced_version(std::string text, const std::string& version) {
    text.replace(text.find("version=2.51"), 12, "version=" + version);
    return text;
}

TEST_F(ProjectFile, FailedLoadKeepsThePreviousProject) {
    save_and_load_sample();
    const vek::vuxData before = get_vux_data();
    const std::string node_before = vek::data_set_to_xml(project_node());
    const std::string full = project_text();

    struct bad_case {
        const char* name;
        std::string text;
        const char* message;
    } cases[] = {
        {"unknown.vux", replaced_version(full, "2.6"), "Unknown file version"},
        {"empty.vux", "", "empty"},
        {"blank.vux", " \n\n", "empty"},
        {"zeros.vux", full.substr(0, 40) + std::string(64, '\0'), "damaged"},
        {"cut.xml", "<?xml version=\"1.0\"?><data_set version=\"1\"><node key=\"head\">", "File error!"},
        {"absent.vux", "", "File not found!"},
    };
    for (const bad_case& c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        const std::string file = root + "/other/" + c.name;
        if (std::string(c.name) != "absent.vux") write_file(file, c.text);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(read_vux_data(file, false));
        testing::internal::GetCapturedStderr();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(messages[0].find(c.message), std::string::npos) << messages[0];
        EXPECT_NE(messages[0].find(file), std::string::npos) << messages[0];
        EXPECT_EQ(get_vux_data(), before);
        EXPECT_EQ(vek::data_set_to_xml(project_node()), node_before);
        EXPECT_EQ(flow_version_last_read(), "2.51");
    }
    EXPECT_FALSE(fs::exists(root + "/other/absent.vux"));
}

// A project file opens whatever keys it lacks: absent keys are defaults.
TEST_F(ProjectFile, ProjectFilesWithoutFlowKeysOpen) {
    vek::vuxStr written;
    written.version = "2.51";
    written.test_id = "W";
    written.sens.wind_on_file = "img/on.tif";
    // The feature files that the cut file names.
    get_vux_data() = sample();
    write_vux_data(project);
    write_file(in("strings.vux"), "");
    vek::write_vux_strings(in("strings.vux"), written);
    write_file(in("p.clb"), "");  // the 2.0 file's paint file

    const std::string full = project_text();
    struct good_case {
        const char* name;
        std::string text;  // empty: the file write_vux_strings wrote
        const char* version;
        const char* test_id;
        const char* wind_off_sens;
    } cases[] = {
        {"min251.vux", "[head]\nversion=2.51\n[test]\ntest_id=MIN\n", "2.51", "MIN", ""},
        {"min20.vux", "[Calibration]\nClb=p.clb\n[Image]\nReference=img/off.tif\n", "2.0", "", "img/off.tif"},
        {"old25.vux", "[Head]\nVersion=2.5\n[Image]\nWind Off Sensitive=a.tif\n", "2.5", "", "a.tif"},
        {"half.vux", full.substr(0, full.find("[test_point]")), "2.51", "T1", ""},
        {"strings.vux", "", "2.51", "W", ""},
    };
    for (const good_case& c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        get_vux_data() = sample();
        get_flow().mach = 0.9;
        const std::string file = in(c.name);
        if (!c.text.empty()) write_file(file, c.text);
        ASSERT_TRUE(read_vux_data(file, false)) << (messages.empty() ? "" : messages[0]);
        EXPECT_TRUE(messages.empty()) << messages[0];
        EXPECT_EQ(get_vux().file, file);
        EXPECT_EQ(get_vux().version, c.version);
        EXPECT_EQ(get_vux().test_id, c.test_id);
        EXPECT_EQ(get_vux().sens.wind_off_file, c.wind_off_sens);
        // Nothing of the previous project stays; absent flow keys are defaults.
        EXPECT_EQ(get_flow(), vek::flowFeatures());
    }
    EXPECT_EQ(get_vux().sens.wind_on_file, "img/on.tif");
}

TEST_F(ProjectFile, UnknownXmlVersionIsRefused) {
    save_and_load_sample();
    const vek::vuxData before = get_vux_data();
    vek::simpleNamedDataSet node;
    vux2gabbro(node, before);
    vek::set_entry(node, "head/version", std::string("4.0"));
    const std::string xml = root + "/other/v.xml";
    vek::save_xml(node, xml);
    EXPECT_FALSE(read_vux_data(xml, false));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("Unknown file version"), std::string::npos);
    EXPECT_EQ(get_vux_data(), before);
}

TEST_F(ProjectFile, CapitalXmlExtensionTakesTheTextRoute) {
    save_and_load_sample();
    const std::string upper = in("P.XML");
    write_vux_data(upper);
    EXPECT_EQ(read_file(upper).compare(0, 6, "[head]"), 0);
    ASSERT_TRUE(read_vux_data(upper, false));
    EXPECT_EQ(get_vux().file, upper);
}

TEST_F(ProjectFile, MissingFeatureFileIsReportedAndTheProjectStillOpens) {
    get_vux_data() = sample();
    write_vux_data(project);
    fs::remove(in("cams/sens.cam"));
    get_vux_data() = sample();  // features of a previous project must not leak in
    get_vux_data().sens_cam.focus = 99;
    ASSERT_TRUE(read_vux_data(project, false));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find(in("cams/sens.cam") + ": File not found!"), std::string::npos) << messages[0];
    EXPECT_EQ(get_sens_cam(), vek::cameraFeatures());
    EXPECT_EQ(get_refe_cam().ncx, 640);
    EXPECT_FALSE(fs::exists(in("cams/sens.cam")));
}

TEST_F(ProjectFile, NamesThatAreNoRegularFilesAreRefusedBeforeWriting) {
    get_vux_data() = sample();
    fs::create_directory(in("paint/psp.clb.d"));
    get_vux_data().str.paint_file = in("paint/psp.clb.d");
    EXPECT_THROW(write_vux_data(project), vek::FileError);
    EXPECT_FALSE(fs::exists(project));
    EXPECT_FALSE(fs::exists(in("cams/sens.cam")));

    get_vux_data() = sample();
    EXPECT_THROW(write_vux_data(root + "/proj"), vek::FileError);
    EXPECT_THROW(write_vux_data(root + "/no/such/p.vux"), vek::FileError);
    EXPECT_THROW(write_vux_data(root + "/no/such/p.xml"), vek::FileError);
    EXPECT_THROW(write_vux_data(""), vek::FileError);
    EXPECT_FALSE(read_vux_data(root + "/proj", false));
}

TEST_F(ProjectFile, ProjectWithoutFeatureNamesWritesOnlyTheProjectFile) {
    vek::vuxData d;
    d.str.file = root + "/other/bare.vux";
    d.str.version = "2.51";
    get_vux_data() = d;
    write_vux_data(d.str.file);
    EXPECT_EQ(std::distance(fs::directory_iterator(root + "/other"), fs::directory_iterator()), 1);
    ASSERT_TRUE(read_vux_data(d.str.file, false));
}

// A text that one of the files cannot hold stops the save before any file
// changes, with a text naming the value.
TEST_F(ProjectFile, ATextNoFileCanHoldStopsTheSaveBeforeAnyFileChanges) {
    save_and_load_sample();
    const vek::vuxData held = get_vux_data();
    const std::map<std::string, std::string> before = files_under(root);
    const struct {
        std::string value;
        std::function<void(vek::vuxData&, const std::string&)> set;
        std::string shown = {};  // the value as the message names it, when not as it is
    } rows[] = {
        {"wing; flap 20", [](vek::vuxData& d, const std::string& v) { d.str.test_id = v; }},
        {"run;2/on_s.tif", [](vek::vuxData& d, const std::string& v) { d.str.sens.wind_on_file = v; }},
        {"cal;1.cls", [](vek::vuxData& d, const std::string& v) { d.paint.list_file = v; }},
        {"tcal;1.cls", [](vek::vuxData& d, const std::string& v) { d.T_paint.list_file = v; }},
        {"CAM;7", [](vek::vuxData& d, const std::string& v) { d.sens_cam.camera_ID = v; }},
        {"T1 ", [](vek::vuxData& d, const std::string& v) { d.str.test_point_id = v; }},
        {std::string("T\0001", 3), [](vek::vuxData& d, const std::string& v) { d.str.test_id = v; }, "T\\01"},
    };
    for (const auto& r : rows) {
        get_vux_data() = held;
        r.set(get_vux_data(), r.value);
        try {
            write_vux_data(project);
            ADD_FAILURE() << "saved " << r.value;
        } catch (const vek::FileError& e) {
            const std::string& shown = r.shown.empty() ? r.value : r.shown;
            EXPECT_NE(std::string(e.msg).find("\"" + shown + "\""), std::string::npos) << e.msg;
        }
        EXPECT_EQ(files_under(root), before) << r.value;
    }
}

// The temperature paint of an older form beside a current sensitive paint:
// a save in place writes each in its own form, so nothing of the current one
// is lost.
TEST_F(ProjectFile, EachPaintFileIsSavedInTheFormItWasReadIn) {
    save_and_load_sample();
    const std::string tsp = root + "/shared/tsp.clb";
    const std::string ravazi = "[Head]\nVersion=2.5\n[Ravazi]\nGamma11=7\n";
    write_file(tsp, ravazi);
    get_vux_data() = vek::vuxData();
    ASSERT_TRUE(read_vux_data(project, false));
    ASSERT_TRUE(messages.empty());
    const vek::paintFeatures paint = get_paint();
    ASSERT_EQ(paint.tolerance_pressure, 0.5);
    ASSERT_EQ(paint.list_file, "cal.cls");

    write_vux_data(project);
    EXPECT_EQ(read_file(tsp).compare(0, ravazi.size(), ravazi), 0) << read_file(tsp);
    EXPECT_EQ(read_file(tsp).find("[paint]"), std::string::npos) << read_file(tsp);
    get_vux_data() = vek::vuxData();
    ASSERT_TRUE(read_vux_data(project, false));
    EXPECT_EQ(get_paint(), paint);
    EXPECT_EQ(get_T_paint().gamma[0][0], 7);
}

TEST_F(ProjectFile, FlowSectionsFollowTheProjectFormWhenTheFormsDisagree) {
    // The last project read was of form 2.0; a new 2.51 project must still
    // read back with its flow features.
    set_flow_version_last_read("2.0");
    get_vux_data() = sample();
    write_vux_data(project);
    EXPECT_EQ(read_file(project).find("Flow Features"), std::string::npos);
    get_vux_data() = vek::vuxData();
    ASSERT_TRUE(read_vux_data(project, false));
    EXPECT_EQ(get_flow(), sample().flow);

    // Forms that agree keep the version rule: a 2.0 project is written in
    // form 2.0, flow included.
    const std::string old = root + "/other/old.vux";
    write_file(old, "[Image]\nReference=off.tif\n[Flow Features]\nMach=0,3\nStatic Temperature=280\n");
    ASSERT_TRUE(read_vux_data(old, false));
    EXPECT_EQ(get_vux().version, "2.0");
    EXPECT_EQ(get_flow().mach, 0.3);
    get_flow().mach = 0.4;
    write_vux_data(old);
    const std::string text = read_file(old);
    EXPECT_NE(text.find("Mach=0,4\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("version"), std::string::npos) << text;
    ASSERT_TRUE(read_vux_data(old, false));
    EXPECT_EQ(get_flow().mach, 0.4);
    EXPECT_EQ(get_vux().sens.wind_off_file, "off.tif");
}

// The files of sample() as a load finds them when three of them cannot be
// read: a camera file with one bad value among precious ones, a paint file
// of an unknown version, and a temperature paint file that is gone.
struct unreadable_features {
    std::string sens_cam, paint, T_paint;
};

// A load whose paint file of an unknown version is also reported on
// standard error.
bool read_quietly(const std::string& file) {
    testing::internal::CaptureStderr();
    const bool read = read_vux_data(file, false);
    testing::internal::GetCapturedStderr();
    return read;
}

unreadable_features spoil_features(const std::string& root) {
    unreadable_features f{root + "/proj/cams/sens.cam", root + "/proj/paint/psp.clb", root + "/shared/tsp.clb"};
    write_file(f.sens_cam, "[head]\nversion=2.51\n[camera]\ncamera_ID=PRECIOUS\nfocus=0,05\nncx=-1\nncy=2048\n");
    write_file(f.paint, "[head]\nversion=2.52\n[paint]\ngamma11=3\n");
    fs::remove(f.T_paint);
    return f;
}

// Values never read must not replace a file the user keeps: a save leaves a
// feature file that could not be read (or was missing) as it was, and says
// so, until the user gives its record values of his own.
TEST_F(ProjectFile, FeatureFilesThatCouldNotBeReadAreLeftUntilTheirValuesAreEdited) {
    get_vux_data() = sample();
    write_vux_data(project);
    const unreadable_features f = spoil_features(root);
    std::map<std::string, std::string> before = files_under(root);
    ASSERT_TRUE(read_quietly(project));
    ASSERT_EQ(messages.size(), 1u);
    messages.clear();

    get_vux().test_id = "EDITED";
    write_vux_data(project);
    std::map<std::string, std::string> after = files_under(root);
    EXPECT_NE(after["proj/p.vux"], before["proj/p.vux"]);
    after.erase("proj/p.vux");
    before.erase("proj/p.vux");
    EXPECT_EQ(after, before);
    ASSERT_EQ(messages.size(), 1u);
    for (const std::string& name : {f.sens_cam, f.paint, f.T_paint})
        EXPECT_NE(messages[0].find(name), std::string::npos) << name << "\n" << messages[0];
    EXPECT_EQ(messages[0].find("refe.cam"), std::string::npos) << messages[0];

    // The next open still warns: the files were not made readable behind
    // the user's back.
    messages.clear();
    ASSERT_TRUE(read_quietly(project));
    EXPECT_EQ(get_vux().test_id, "EDITED");
    ASSERT_EQ(messages.size(), 1u);
    for (const std::string& name : {f.sens_cam, f.paint, f.T_paint})
        EXPECT_NE(messages[0].find(name), std::string::npos) << name << "\n" << messages[0];
}

// Several parts naming one file that could not be read: the save names the
// file once among those it left.
TEST_F(ProjectFile, AFileLeftForSeveralPartsIsNamedOnce) {
    write_file(project,
               "[head]\nversion=2.51\n[test]\ntest_id=OLD\nsens_camera_file=cams/c.cam\nrefe_camera_file=cams/c.cam\n"
               "T_camera_file=cams/c.cam\npaint_file=paint/p.clb\nT_paint_file=paint/p.clb\n");
    const std::string camera = in("cams/c.cam"), paint = in("paint/p.clb");
    write_file(camera, "[head]\nversion=2.51\n[camera]\ncamera_ID=PRECIOUS\nncx=-1\n");
    write_file(paint, "[head]\nversion=2.52\n[paint]\ngamma11=3\n");
    ASSERT_TRUE(read_quietly(project));
    messages.clear();
    get_vux().test_id = "NEW";
    write_vux_data(project);
    ASSERT_EQ(messages.size(), 1u);
    for (const std::string& name : {camera, paint}) {
        const std::size_t first = messages[0].find(name);
        EXPECT_NE(first, std::string::npos) << name << "\n" << messages[0];
        EXPECT_EQ(messages[0].find(name, first + 1), std::string::npos) << name << "\n" << messages[0];
    }
}

// Parts sharing a file that could not be read: once one of them is edited
// the file is written with it, and the save no longer names it as left.
TEST_F(ProjectFile, AFileWrittenForOnePartIsNotNamedAsLeftForAnother) {
    write_file(project,
               "[head]\nversion=2.51\n[test]\ntest_id=OLD\nsens_camera_file=cams/c.cam\nrefe_camera_file=cams/c.cam\n"
               "paint_file=paint/p.clb\n");
    const std::string camera = in("cams/c.cam"), paint = in("paint/p.clb");
    write_file(camera, "[head]\nversion=2.51\n[camera]\ncamera_ID=PRECIOUS\nncx=-1\n");
    write_file(paint, "[head]\nversion=2.52\n[paint]\ngamma11=3\n");
    ASSERT_TRUE(read_quietly(project));
    messages.clear();
    get_sens_cam().camera_ID = "EDITED";
    write_vux_data(project);
    vek::cameraFeatures back;
    read_camera_file(camera, back);
    EXPECT_EQ(back.camera_ID, "EDITED");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].find(camera), std::string::npos) << messages[0];
    EXPECT_NE(messages[0].find(paint), std::string::npos) << messages[0];
}

TEST_F(ProjectFile, AnUnreadFeatureFileIsWrittenOnceItsValuesAreEdited) {
    get_vux_data() = sample();
    write_vux_data(project);
    // A paint record as its file now reads it, against the one held.
    const auto paint_reads_back = [](const std::string& file, const vek::paintFeatures& held) {
        vek::paintFeatures p = held;
        p.clear();
        read_paint_file(file, p);
        // Without a calibration list the file holds no test description.
        p.test_type = held.test_type;
        return p == held;
    };
    const struct row {
        const char* what;
        std::string unreadable_features::*file;
        std::function<void(vek::vuxData&)> edit;
        std::function<void(vek::vuxData&, const vek::vuxData&)> undo;
        // The record as the file now reads it, and as the project holds it.
        std::function<bool(const std::string&, const vek::vuxData&)> reads_back;
    } rows[] = {
        {"sensitive camera", &unreadable_features::sens_cam, [](vek::vuxData& d) { d.sens_cam.focus = 0.03; },
         [](vek::vuxData& d, const vek::vuxData& was) { d.sens_cam = was.sens_cam; },
         [](const std::string& file, const vek::vuxData& d) {
             vek::cameraFeatures c;
             read_camera_file(file, c);
             return c == d.sens_cam;
         }},
        {"paint", &unreadable_features::paint, [](vek::vuxData& d) { d.paint.gamma[0][0] = 2; },
         [](vek::vuxData& d, const vek::vuxData& was) { d.paint = was.paint; },
         [paint_reads_back](const std::string& file, const vek::vuxData& d) {
             return paint_reads_back(file, d.paint);
         }},
        {"temperature paint", &unreadable_features::T_paint,
         [](vek::vuxData& d) { d.T_paint.maximal_temperature = 310; },
         [](vek::vuxData& d, const vek::vuxData& was) { d.T_paint = was.T_paint; },
         [paint_reads_back](const std::string& file, const vek::vuxData& d) {
             return paint_reads_back(file, d.T_paint);
         }},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const unreadable_features f = spoil_features(root);
        ASSERT_TRUE(read_quietly(project));
        const vek::vuxData as_loaded = get_vux_data();
        messages.clear();
        r.edit(get_vux_data());
        write_vux_data(project);
        EXPECT_TRUE(r.reads_back(f.*r.file, get_vux_data()));
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].find(f.*r.file), std::string::npos) << messages[0];

        // Written once, the file is the project's: going back to the values
        // of the open writes them too.
        r.undo(get_vux_data(), as_loaded);
        write_vux_data(project);
        EXPECT_TRUE(r.reads_back(f.*r.file, get_vux_data()));
    }
}

// A feature name that is a folder could not be read: a save that leaves it
// goes on; one that would write it is refused before anything changes.
TEST_F(ProjectFile, AFeatureNameThatIsNoFileStopsOnlyASaveThatWouldWriteIt) {
    get_vux_data() = sample();
    write_vux_data(project);
    fs::remove(in("paint/psp.clb"));
    fs::create_directory(in("paint/psp.clb"));
    ASSERT_TRUE(read_vux_data(project, false));
    ASSERT_EQ(messages.size(), 1u);
    get_vux().test_id = "EDITED";
    write_vux_data(project);
    EXPECT_TRUE(fs::is_directory(in("paint/psp.clb")));

    get_paint().gamma[0][0] = 2;
    const std::map<std::string, std::string> before = files_under(root);
    EXPECT_THROW(write_vux_data(project), vek::FileError);
    EXPECT_EQ(files_under(root), before);
    get_vux_data() = vek::vuxData();
    ASSERT_TRUE(read_vux_data(project, false));
    EXPECT_EQ(get_vux().test_id, "EDITED");
}

// A save writes several files; one that cannot be replaced (a folder the
// user may not write) must leave every other as it was, the project file
// first among them, or the files would disagree about what was saved.
TEST_F(ProjectFile, AFileThatCannotBeReplacedLeavesEveryFileOfTheSaveAsItWas) {
    const struct row {
        const char* folder;  // under root, closed to the user (a folder or a file)
        const char* what;
    } rows[] = {
        {"proj/cams", "the camera files"},
        {"proj/paint", "the paint file"},
        {"shared", "the temperature paint file, written last"},
        {"proj/cams/sens.cam", "a read-only camera file"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        get_vux_data() = sample();
        write_vux_data(project);
        // Everything open to the user but the one folder.
        for (const auto& entry : fs::recursive_directory_iterator(root))
            fs::permissions(entry.path(), entry.is_directory() ? fs::perms::all : fs::perms(0666));
        lumeter_test::open_folder_to_all(root);
        const std::string closed = root + "/" + r.folder;
        ::chmod(closed.c_str(), 0555);
        const std::map<std::string, std::string> before = files_under(root);
        // 0: refused with every file as it was, naming the file; 1: refused,
        // files changed; 2: saved; 3: refused naming another file.
        const int code = lumeter_test::run_unprivileged([&] {
            get_vux().test_id = "EDITED";
            get_sens_cam().focus = 99;
            get_paint().gamma[0][0] = 5;
            get_T_paint().gamma[0][0] = 6;
            try {
                write_vux_data(project);
            } catch (const vek::FileError& e) {
                if (files_under(root) != before) return 1;
                const std::string text = e.msg;
                return text.find(closed) != std::string::npos && text.find(project) == std::string::npos ? 0 : 3;
            }
            return 2;
        });
        ::chmod(closed.c_str(), 0755);
        if (code == lumeter_test::unprivileged_no_drop) GTEST_SKIP() << "the tests cannot drop root here";
        EXPECT_EQ(code, 0);
        EXPECT_EQ(files_under(root), before);
    }
}

// A feature file that could not be read for a NUL byte in a line no writer
// touches: edited values saved into it would never read back, so the save
// is refused with every file as it was, the project file first among them.
TEST_F(ProjectFile, EditedValuesForAFileDamagedByANulByteRefuseTheSave) {
    using namespace std::string_literals;
    save_and_load_sample();
    write_file(in("cams/sens.cam"), "; from the bench\0\n[head]\nversion=2.51\n[camera]\nfocus=0,05\n"s);
    get_vux_data() = vek::vuxData();
    ASSERT_TRUE(read_vux_data(project, false));
    ASSERT_EQ(messages.size(), 1u);
    messages.clear();
    get_vux().test_id = "EDITED";
    get_sens_cam().focus = 0.07;
    const std::map<std::string, std::string> before = files_under(root);
    try {
        write_vux_data(project);
        ADD_FAILURE() << "saved";
    } catch (const vek::FileError& e) {
        EXPECT_NE(std::string(e.msg).find(in("cams/sens.cam")), std::string::npos) << e.msg;
    }
    EXPECT_EQ(files_under(root), before);
}

// A project file that also serves as its paint file: one file, one writer,
// so the project's edits and the paint's both read back.
TEST_F(ProjectFile, AFeatureFileThatIsTheProjectFileItselfKeepsEveryEdit) {
    write_file(project,
               "[head]\nversion=2.51\n[test]\ntest_id=OLD\ntype=single\npaint_file=p.vux\n"
               "[test_point]\nmach=0,5\n[paint]\ngamma11=1\n");
    ASSERT_TRUE(read_vux_data(project, false));
    ASSERT_TRUE(messages.empty()) << messages[0];
    ASSERT_EQ(get_paint().gamma[0][0], 1);
    get_vux().test_id = "NEW";
    get_flow().mach = 0.7;
    get_paint().gamma[0][0] = 4;
    write_vux_data(project);
    EXPECT_TRUE(messages.empty()) << messages[0];

    get_vux_data() = vek::vuxData();
    ASSERT_TRUE(read_vux_data(project, false));
    EXPECT_EQ(get_vux().test_id, "NEW");
    EXPECT_EQ(get_flow().mach, 0.7);
    EXPECT_EQ(get_paint().gamma[0][0], 4);

    // An older project form naming itself as its camera file.
    write_file(project, "[Head]\nVersion=2.5\n[Camera]\nCamera=p.vux\nfocus=0,05\n[Image]\nWind On Sensitive=on.tif\n");
    get_vux_data() = vek::vuxData();
    ASSERT_TRUE(read_vux_data(project, false));
    ASSERT_EQ(get_sens_cam().focus, 0.05);
    get_sens_cam().focus = get_refe_cam().focus = 0.07;
    get_vux().sens.wind_off_file = in("off.tif");
    write_vux_data(project);
    get_vux_data() = vek::vuxData();
    ASSERT_TRUE(read_vux_data(project, false));
    EXPECT_TRUE(messages.empty()) << messages[0];
    EXPECT_EQ(get_vux().sens.wind_on_file, "on.tif");
    EXPECT_EQ(get_vux().sens.wind_off_file, "off.tif");
    EXPECT_EQ(get_vux().sens.camera_file, "p.vux");
    EXPECT_EQ(get_sens_cam().focus, 0.07);
    EXPECT_EQ(get_refe_cam().focus, 0.07);
}

// Records that one file cannot hold together: the save is refused with a
// message naming the file, and no file changes.
TEST_F(ProjectFile, RecordsThatWouldOverwriteEachOtherInOneFileRefuseTheSave) {
    const struct row {
        const char* what;
        std::function<void(vek::vuxData&, const std::string&)> set;
        std::string shared;  // the file named twice, under root
    } rows[] = {
        // The paint's test description and the project's own test keys.
        {"paint with a calibration list in the project file",
         [](vek::vuxData& d, const std::string& root) {
             d.str.paint_file = root + "/proj/p.vux";
             d.paint.list_file = "cal.cls";
         },
         "/proj/p.vux"},
        {"two cameras with different features in one file",
         [](vek::vuxData& d, const std::string& root) {
             d.str.refe.camera_file = d.str.sens.camera_file = root + "/proj/cams/both.cam";
             d.refe_cam.focus = 0.03;
         },
         "/proj/cams/both.cam"},
        {"two paints with different values in one file",
         [](vek::vuxData& d, const std::string& root) {
             d.str.T_paint_file = d.str.paint_file = root + "/proj/paint/both.clb";
         },
         "/proj/paint/both.clb"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        save_and_load_sample();
        r.set(get_vux_data(), root);
        const vek::vuxData held = get_vux_data();
        const std::map<std::string, std::string> before = files_under(root);
        try {
            write_vux_data(project);
            ADD_FAILURE() << "saved";
        } catch (const vek::FileError& e) {
            EXPECT_NE(std::string(e.msg).find(root + r.shared), std::string::npos) << e.msg;
        }
        EXPECT_EQ(files_under(root), before);
        EXPECT_EQ(get_vux_data(), held);
    }

    // Equal records in one file read back, whichever wrote it last.
    save_and_load_sample();
    get_vux().refe.camera_file = get_vux().sens.camera_file = in("cams/both.cam");
    get_refe_cam() = get_sens_cam();
    write_vux_data(project);
    get_vux_data() = vek::vuxData();
    ASSERT_TRUE(read_vux_data(project, false));
    EXPECT_EQ(get_refe_cam(), sample().sens_cam);
    EXPECT_EQ(get_sens_cam(), sample().sens_cam);
}

// A project of an older form, written by this program and loaded again.
std::string old_form_project(const std::string& file, const std::string& version) {
    vek::vuxData d;
    d.str.file = file;
    d.str.version = version;
    d.str.sens.wind_off_file = "img/off_s.tif";
    d.str.sens.wind_on_file = "img/on_s.tif";
    d.str.sens.wind_on_mark_file = "img/on_s.mrk";
    d.str.mesh_file = d.str.wind_on_mesh_file = "geo/m.apt";
    if (version == "2.5") d.str.refe.wind_on_file = "img/on_r.tif";
    d.flow.mach = 0.5;
    d.flow.static_p = 80;
    get_vux_data() = d;
    write_vux_data(file);
    return read_file(file);
}

// What an older form cannot hold makes the save take the current form;
// what it holds keeps it, and an unchanged project keeps its bytes.
TEST_F(ProjectFile, AnOlderProjectFormTakesTheCurrentFormOnlyForWhatItCannotHold) {
    const struct row {
        const char* version;
        const char* what;
        std::function<void(vek::vuxStr&, const std::string&)> edit;  // nullptr: nothing edited
        const char* version_after;
    } rows[] = {
        {"2.5", "nothing", nullptr, "2.5"},
        {"2.0", "nothing", nullptr, "2.0"},
        {"2.5", "a wind-on image of the sensitive camera",
         [](vek::vuxStr& s, const std::string& dir) { s.sens.wind_on_file = dir + "img/on2.tif"; }, "2.5"},
        {"2.0", "the mesh",
         [](vek::vuxStr& s, const std::string& dir) { s.mesh_file = s.wind_on_mesh_file = dir + "m2.apt"; }, "2.0"},
        {"2.5", "test id", [](vek::vuxStr& s, const std::string&) { s.test_id = "T9"; }, "2.51"},
        {"2.5", "model id", [](vek::vuxStr& s, const std::string&) { s.model_id = "M9"; }, "2.51"},
        {"2.5", "test point id", [](vek::vuxStr& s, const std::string&) { s.test_point_id = "P9"; }, "2.51"},
        {"2.5", "wind-on image of the T camera",
         [](vek::vuxStr& s, const std::string& dir) { s.T.wind_on_file = dir + "img/on_t.tif"; }, "2.51"},
        {"2.5", "pressure result", [](vek::vuxStr& s, const std::string& dir) { s.Pressure_file = dir + "res/p.tif"; },
         "2.51"},
        {"2.5", "double channel", [](vek::vuxStr& s, const std::string&) { s.single = false; }, "2.51"},
        {"2.5", "T paint file", [](vek::vuxStr& s, const std::string& dir) { s.T_paint_file = dir + "t.clb"; }, "2.51"},
        {"2.5", "3D field", [](vek::vuxStr& s, const std::string& dir) { s.field_3d_file = dir + "f.plt"; }, "2.51"},
        {"2.5", "a reference camera file apart from the sensitive one",
         [](vek::vuxStr& s, const std::string& dir) { s.refe.camera_file = dir + "r.cam"; }, "2.51"},
        {"2.5", "different wind-on mesh",
         [](vek::vuxStr& s, const std::string& dir) { s.wind_on_mesh_file = dir + "geo/on.apt"; }, "2.51"},
        {"2.0", "a wind-off image of the reference camera",
         [](vek::vuxStr& s, const std::string& dir) { s.refe.wind_off_file = dir + "img/off_r.tif"; }, "2.51"},
        {"2.0", "test id", [](vek::vuxStr& s, const std::string&) { s.test_id = "T9"; }, "2.51"},
    };
    const std::string file = in("old.vux");
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.version) + ": " + r.what);
        fs::remove(file);
        const std::string text = old_form_project(file, r.version);
        get_vux_data() = vek::vuxData();
        ASSERT_TRUE(read_vux_data(file, false));
        ASSERT_EQ(get_vux().version, r.version);
        if (r.edit) r.edit(get_vux(), root + "/proj/");
        vek::vuxData expected = get_vux_data();
        vek::full_path(expected.str);
        write_vux_data(file);
        if (!r.edit) {
            EXPECT_EQ(read_file(file), text);
        }

        get_vux_data() = vek::vuxData();
        ASSERT_TRUE(read_vux_data(file, false));
        EXPECT_TRUE(messages.empty()) << messages[0];
        EXPECT_EQ(get_vux().version, r.version_after);
        vek::vuxData back = get_vux_data();
        vek::full_path(back.str);
        expected.str.version = r.version_after;
        EXPECT_EQ(back.str, expected.str);
        EXPECT_EQ(back.flow, expected.flow);
    }
}

// A project beside its feature files, as a user keeps one: a camera file with
// one bad value among precious ones, a paint file of an unknown version, and
// a temperature camera and paint that are gone.
struct unread_project {
    std::string file, camera, paint;
    std::string camera_bytes = "[head]\nversion=2.51\n[camera]\ncamera_ID=PRECIOUS\nfocus=0,05\nncx=-1\nncy=1536\n";
    std::string paint_bytes = "[head]\nversion=2.52\n[paint]\ngamma11=3\n";
    // The four feature names, as the project file holds them.
    std::vector<std::string> names{"cam.cam", "p.clb", "tcam.cam", "tp.clb"};

    explicit unread_project(const std::string& root)
        : file(root + "/proj/u.vux"), camera(root + "/proj/cam.cam"), paint(root + "/proj/p.clb") {
        write_file(file,
                   "[head]\nversion=2.51\n[test]\ntest_id=U\nsens_camera_file=cam.cam\nT_camera_file=tcam.cam\n"
                   "paint_file=p.clb\nT_paint_file=tp.clb\n[test_point]\nwind_on_sens_file=img/on.tif\n");
        write_file(camera, camera_bytes);
        write_file(paint, paint_bytes);
    }
};

const std::string other_tests_camera = "[head]\nversion=2.51\n[camera]\ncamera_ID=OTHER TEST\nfocus=0,03\n";

// A Save As elsewhere carries every feature file to where the new project
// names it: a file that could not be read is copied byte for byte (so the
// new project warns as the old one did), a missing one stays missing and is
// named so, and a file already there is never taken over unasked.
TEST_F(ProjectFile, SaveAsCarriesEveryFeatureFileToWhereTheNewProjectNamesIt) {
    const struct row {
        const char* what;
        std::map<std::string, std::string> there;  // in the target folder before
        bool yes;
        bool saved;
        const char* named;  // the file there that the question or the refusal names
    } rows[] = {
        {"an empty folder", {}, false, true, nullptr},
        {"another test's camera file, kept", {{"cam.cam", other_tests_camera}}, false, false, "cam.cam"},
        {"another test's camera file, replaced", {{"cam.cam", other_tests_camera}}, true, true, "cam.cam"},
        {"another test's T camera file, the project's missing",
         {{"tcam.cam", other_tests_camera}},
         true,
         false,
         "tcam.cam"},
    };
    const struct route {
        const char* what;
        std::function<void(const std::string&)> save;
    } routes[] = {{"write_vux_data", write_vux_data}, {"save_vux_project_as", save_vux_project_as}};
    for (const route& how : routes)
        for (const row& r : rows) {
            SCOPED_TRACE(std::string(how.what) + ": " + r.what);
            const unread_project u(root);
            const std::string b = root + "/b/";
            fs::remove_all(b);
            fs::create_directory(b);
            for (const auto& f : r.there) write_file(b + f.first, f.second);
            ASSERT_TRUE(read_quietly(u.file));
            messages.clear();
            questions.clear();
            answer_yes = r.yes;
            const std::map<std::string, std::string> originals = files_under(root + "/proj");
            const vek::vuxData held = get_vux_data();
            const std::string target = b + "proj.vux";
            std::string error;
            try {
                how.save(target);
            } catch (const vek::FileError& e) {
                error = e.msg;
            }
            EXPECT_EQ(files_under(root + "/proj"), originals);
            if (!r.saved) {
                EXPECT_NE(error.find(b + r.named), std::string::npos) << error;
                EXPECT_EQ(files_under(b), r.there);
                EXPECT_EQ(get_vux_data(), held);
                continue;
            }
            ASSERT_TRUE(error.empty()) << error;
            EXPECT_EQ(read_file(b + "cam.cam"), u.camera_bytes);
            EXPECT_EQ(read_file(b + "p.clb"), u.paint_bytes);
            EXPECT_FALSE(fs::exists(b + "tcam.cam"));
            EXPECT_FALSE(fs::exists(b + "tp.clb"));
            if (r.named) {
                ASSERT_EQ(questions.size(), 1u);
                EXPECT_NE(questions[0].find(b + r.named), std::string::npos) << questions[0];
            } else {
                EXPECT_TRUE(questions.empty()) << questions[0];
            }
            // The copies are named as copied, the missing ones as missing,
            // and nothing of the original folder.
            ASSERT_EQ(messages.size(), 1u);
            const std::string& said = messages[0];
            const std::size_t missing = said.find("missing");
            ASSERT_NE(missing, std::string::npos) << said;
            for (const char* copied : {"cam.cam", "p.clb"}) EXPECT_LT(said.find(b + copied), missing) << said;
            for (const char* absent : {"tcam.cam", "tp.clb"}) {
                const std::size_t at = said.find(b + absent);
                EXPECT_NE(at, std::string::npos) << said;
                EXPECT_GT(at, missing) << said;
            }
            EXPECT_EQ(said.find(root + "/proj/"), std::string::npos) << said;

            // Opened, the new project warns of its own four files, and takes
            // nothing of another test's.
            messages.clear();
            ASSERT_TRUE(read_quietly(target));
            ASSERT_EQ(messages.size(), 1u);
            for (const std::string& name : u.names)
                EXPECT_NE(messages[0].find(b + name), std::string::npos) << name << "\n" << messages[0];
            EXPECT_EQ(get_sens_cam(), vek::cameraFeatures());
            EXPECT_EQ(vek::vux_full_name(get_vux(), get_vux().sens.wind_on_file), root + "/proj/img/on.tif");
        }
}

// The project that Save As made its own still holds the copies as files
// that could not be read: a save in place leaves them as they are.
TEST_F(ProjectFile, SaveAsMakesTheProjectTheNewFileWithItsFeatureFilesStillUnread) {
    const unread_project u(root);
    ASSERT_TRUE(read_quietly(u.file));
    const std::string target = root + "/other/proj.vux";
    save_vux_project_as(target);
    EXPECT_EQ(get_vux().file, target);
    EXPECT_EQ(get_vux().dir, root + "/other/");
    EXPECT_EQ(get_vux().sens.camera_file, "cam.cam");
    EXPECT_EQ(get_vux().sens.wind_on_file, "../proj/img/on.tif");
    messages.clear();
    get_vux().test_id = "EDITED";
    write_vux_data(target);
    EXPECT_EQ(read_file(root + "/other/cam.cam"), u.camera_bytes);
    EXPECT_EQ(read_file(root + "/other/p.clb"), u.paint_bytes);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("left as they were"), std::string::npos) << messages[0];
}

// An XML file holds values, not feature files: the defaults that stood in
// for files that could not be read are written as the project's values only
// when the user says so, and the question names those files.
TEST_F(ProjectFile, SaveAsXmlAsksBeforeTakingStandInDefaultsForTheProjectsValues) {
    const struct row {
        const char* what;
        bool edit;  // every feature record given values of the user's
        bool yes;
        bool saved;
    } rows[] = {
        {"refused", false, false, false},
        {"agreed", false, true, true},
        {"all edited", true, false, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const unread_project u(root);
        ASSERT_TRUE(read_quietly(u.file));
        if (r.edit) {
            get_sens_cam().camera_ID = "EDITED";
            get_T_cam().ncy = 1024;
            get_paint().gamma[0][0] = 2;
            get_T_paint().gamma[0][0] = 4;
        }
        const vek::vuxData held = get_vux_data();
        questions.clear();
        answer_yes = r.yes;
        const std::string xml = root + "/xml/proj.xml";
        fs::remove(xml);
        std::string error;
        try {
            write_vux_data(xml);
        } catch (const vek::FileError& e) {
            error = e.msg;
        }
        if (r.edit) {
            EXPECT_TRUE(questions.empty()) << questions[0];
        } else {
            ASSERT_EQ(questions.size(), 1u);
            for (const std::string& name : u.names)
                EXPECT_NE(questions[0].find(root + "/proj/" + name), std::string::npos) << questions[0];
        }
        EXPECT_EQ(fs::exists(xml), r.saved);
        if (!r.saved) {
            EXPECT_NE(error.find(root + "/proj/cam.cam"), std::string::npos) << error;
            continue;
        }
        ASSERT_TRUE(error.empty()) << error;
        ASSERT_TRUE(read_vux_data(xml));
        EXPECT_EQ(get_sens_cam(), held.sens_cam);
        EXPECT_EQ(get_T_cam(), held.T_cam);
        EXPECT_EQ(get_paint(), held.paint);
        EXPECT_EQ(get_T_paint(), held.T_paint);
    }
}

// A save whose later file cannot be written (the disk fills) names that file
// and leaves every file as it was, the project file first among them.
TEST_F(ProjectFile, ASaveThatFailsHalfWayNamesTheFileAndLeavesEveryFileAsItWas) {
    const struct row {
        const char* what;
        std::string file;  // under proj/, made too large to be written
    } rows[] = {
        {"the sensitive camera file", "cams/sens.cam"},
        {"the paint file", "paint/psp.clb"},
        {"the reference camera file", "cams/refe.cam"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        for (const row& other : rows) fs::remove(in(other.file));
        save_and_load_sample();
        std::string notes;  // kept by a save in place, so the file grows beyond the limit
        for (int i = 0; i < 80; ++i) notes += "; " + std::string(100, 'x') + "\n";
        write_file(in(r.file), read_file(in(r.file)) + notes);
        get_vux_data() = vek::vuxData();
        ASSERT_TRUE(read_vux_data(project, false));
        get_vux().test_id = "EDITED";
        get_sens_cam().focus = 99;
        get_refe_cam().focus = 98;
        get_paint().gamma[0][0] = 5;
        const std::map<std::string, std::string> before = files_under(root);
        std::string error;
        {
            lumeter_test::file_size_limit limit(4096);
            try {
                write_vux_data(project);
            } catch (const vek::FileError& e) {
                error = e.msg;
            }
        }
        EXPECT_NE(error.find(in(r.file)), std::string::npos) << error;
        EXPECT_NE(error.find("No file was changed"), std::string::npos) << error;
        EXPECT_EQ(error.find(project), std::string::npos) << error;
        EXPECT_EQ(files_under(root), before);
    }
}

// A record read from an older form and saved in the current form says the
// form its file now has: an XML file saved later carries that form.
TEST_F(ProjectFile, AProjectSavedInTheCurrentFormSaysSo) {
    const std::string file = in("old.vux");
    old_form_project(file, "2.5");
    get_vux_data() = vek::vuxData();
    ASSERT_TRUE(read_vux_data(file, false));
    ASSERT_EQ(get_vux().version, "2.5");
    get_vux().test_id = "T9";  // which form 2.5 cannot hold
    write_vux_data(file);
    EXPECT_EQ(get_vux().version, "2.51");
    const std::string xml = root + "/xml/old.xml";
    write_vux_data(xml);
    ASSERT_TRUE(read_vux_data(xml, false));
    EXPECT_EQ(get_vux().version, "2.51");
}

// A feature file shared by two parts that cannot be read is named once in
// the open's warning.
TEST_F(ProjectFile, TheOpenNamesAFileSharedByTwoPartsOnce) {
    write_file(project,
               "[head]\nversion=2.51\n[test]\nsens_camera_file=cams/c.cam\nrefe_camera_file=cams/c.cam\n"
               "paint_file=paint/p.clb\nT_paint_file=paint/p.clb\n");
    write_file(in("cams/c.cam"), "[head]\nversion=2.51\n[camera]\ncamera_ID=PRECIOUS\nncx=-1\n");
    ASSERT_TRUE(read_vux_data(project, false));
    ASSERT_EQ(messages.size(), 1u);
    for (const std::string& name : {in("cams/c.cam"), in("paint/p.clb")}) {
        const std::size_t first = messages[0].find(name);
        EXPECT_NE(first, std::string::npos) << name << "\n" << messages[0];
        EXPECT_EQ(messages[0].find(name, first + 1), std::string::npos) << name << "\n" << messages[0];
    }
}

// A Save As whose camera or paint file would go where another test's file
// is: the user is asked, naming it; on yes the file takes the project's
// record, carried with the lines of the project's own file, and nothing of
// the other test's stays.
TEST_F(ProjectFile, SaveAsAsksBeforeWritingOverAnotherTestsFeatureFile) {
    const struct row {
        const char* what;
        bool yes;
    } rows[] = {{"kept", false}, {"replaced", true}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        save_and_load_sample();
        write_file(in("cams/sens.cam"), "; bench 3\n" + read_file(in("cams/sens.cam")));
        get_sens_cam().focus = 40;
        const std::string b = root + "/b/";
        fs::remove_all(b);
        fs::create_directories(b + "cams");
        const std::string other = "[head]\nversion=2.51\n[camera]\ncamera_ID=OTHER TEST\nextra=1\n";
        write_file(b + "cams/sens.cam", other);
        const std::map<std::string, std::string> before = files_under(root);
        questions.clear();
        answer_yes = r.yes;
        std::string error;
        try {
            write_vux_data(b + "q.vux");
        } catch (const vek::FileError& e) {
            error = e.msg;
        }
        ASSERT_EQ(questions.size(), 1u);
        EXPECT_NE(questions[0].find(b + "cams/sens.cam"), std::string::npos) << questions[0];
        EXPECT_EQ(questions[0].find(b + "cams/refe.cam"), std::string::npos) << questions[0];
        if (!r.yes) {
            EXPECT_NE(error.find(b + "cams/sens.cam"), std::string::npos) << error;
            EXPECT_EQ(files_under(root), before);
            continue;
        }
        ASSERT_TRUE(error.empty()) << error;
        const std::string carried = read_file(b + "cams/sens.cam");
        EXPECT_EQ(carried.compare(0, 10, "; bench 3\n"), 0) << carried;
        EXPECT_EQ(carried.find("OTHER TEST"), std::string::npos) << carried;
        EXPECT_EQ(carried.find("extra"), std::string::npos) << carried;
        vek::cameraFeatures camera;
        read_camera_file(b + "cams/sens.cam", camera);
        EXPECT_EQ(camera, get_sens_cam());
    }
}

// A feature file the user may not read cannot be copied by a Save As: the
// save goes on and says so, naming where the copy would have been; the new
// project warns of it when opened.
TEST_F(ProjectFile, SaveAsNamesAFeatureFileItCouldNotCopy) {
    const unread_project u(root);
    for (const auto& entry : fs::recursive_directory_iterator(root))
        fs::permissions(entry.path(), entry.is_directory() ? fs::perms::all : fs::perms(0666));
    lumeter_test::open_folder_to_all(root);
    ::chmod(u.camera.c_str(), 0);
    const std::string target = root + "/other/proj.vux";
    // 0: saved and said; 1: not saved; 2: the copy made; 3: not said.
    const int code = lumeter_test::run_unprivileged([&] {
        if (!read_quietly(u.file)) return 1;
        messages.clear();
        try {
            save_vux_project_as(target);
        } catch (const vek::FileError&) {
            return 1;
        }
        if (fs::exists(root + "/other/cam.cam") || read_file(root + "/other/p.clb") != u.paint_bytes) return 2;
        if (messages.size() != 1) return 3;
        const std::string& said = messages[0];
        const std::size_t not_copied = said.find("could not be copied");
        return not_copied != std::string::npos && said.find(root + "/other/cam.cam", not_copied) != std::string::npos
                   ? 0
                   : 3;
    });
    ::chmod(u.camera.c_str(), 0644);
    if (code == lumeter_test::unprivileged_no_drop) GTEST_SKIP() << "the tests cannot drop root here";
    EXPECT_EQ(code, 0);
}

// A text project, and the feature files it names, beginning with a
// byte-order mark: behind a UTF-8 mark each reads as without one and is
// written back with its mark; UTF-16 is refused with a message naming the
// encoding, and nothing is written over it.
class ProjectFileEncoding : public ProjectFile, public ::testing::WithParamInterface<vek::text_encoding> {
protected:
    void encode(const std::string& file) { write_file(file, lumeter_test::in_encoding(read_file(file), GetParam())); }
    bool named_in_messages(const std::string& what) const {
        for (const std::string& m : messages)
            if (m.find(what) != std::string::npos && m.find(vek::encoding_name(GetParam())) != std::string::npos)
                return true;
        return false;
    }
};

TEST_P(ProjectFileEncoding, ProjectReadsAsWithoutAMarkOrIsRefused) {
    get_vux_data() = sample();
    write_vux_data(project);
    encode(project);
    const std::string bytes = read_file(project);
    get_vux_data() = vek::vuxData();
    get_vux_data().str.test_id = "previous";
    if (!vek::readable_encoding(GetParam())) {
        EXPECT_FALSE(read_vux_data(project, false));
        EXPECT_TRUE(named_in_messages(project)) << ::testing::PrintToString(messages);
        EXPECT_EQ(get_vux_data().str.test_id, "previous");
        EXPECT_EQ(read_file(project), bytes);
        return;
    }
    ASSERT_TRUE(read_vux_data(project, false));
    EXPECT_TRUE(messages.empty()) << ::testing::PrintToString(messages);
    EXPECT_EQ(get_vux_data(), loaded(project));
    write_vux_data(project);
    EXPECT_EQ(read_file(project), bytes);
}

TEST_P(ProjectFileEncoding, FeatureFilesReadAsWithoutAMarkOrAreNamed) {
    get_vux_data() = sample();
    write_vux_data(project);
    const std::string camera = in("cams/sens.cam"), paint = in("paint/psp.clb");
    encode(camera);
    encode(paint);
    const std::string camera_bytes = read_file(camera), paint_bytes = read_file(paint);
    get_vux_data() = vek::vuxData();
    ASSERT_TRUE(read_vux_data(project, false));
    if (!vek::readable_encoding(GetParam())) {
        EXPECT_TRUE(named_in_messages(camera)) << ::testing::PrintToString(messages);
        EXPECT_TRUE(named_in_messages(paint)) << ::testing::PrintToString(messages);
        EXPECT_TRUE(get_vux_data().unread.sens_cam.has_value());
        EXPECT_TRUE(get_vux_data().unread.paint.has_value());
        // Saved in place, the files that could not be read stay as they are.
        write_vux_data(project);
        EXPECT_EQ(read_file(camera), camera_bytes);
        EXPECT_EQ(read_file(paint), paint_bytes);
        return;
    }
    EXPECT_TRUE(messages.empty()) << ::testing::PrintToString(messages);
    EXPECT_EQ(get_vux_data(), loaded(project));
    write_vux_data(project);
    EXPECT_EQ(read_file(camera), camera_bytes);
    EXPECT_EQ(read_file(paint), paint_bytes);
}

INSTANTIATE_TEST_SUITE_P(Encodings, ProjectFileEncoding, ::testing::ValuesIn(lumeter_test::text_file_encodings),
                         lumeter_test::encoding_test_name);

}  // namespace

namespace {

// Two parts of a project that name different files, where a Save As would
// name one file for both: the camera and paint names the project file holds
// are taken against the new folder, while a full name keeps its file.
struct merging_row {
    const char* what;
    std::string project_keys;                  // the [test] keys of proj/p.vux; %O is root + "/other"
    std::map<std::string, std::string> files;  // relative to root, before the open
    bool refused_outright;                     // no question: a file that cannot be carried
    std::vector<std::string> named;            // relative to root: what the refusal or question names
};

const std::string good_camera = "[head]\nversion=2.51\n[camera]\ncamera_ID=SENS\nfocus=0,05\n";
const std::string bad_camera = "[head]\nversion=2.51\n[camera]\ncamera_ID=PRECIOUS\nncx=-1\n";
const std::string good_paint = "[head]\nversion=2.51\n[paint]\ngamma11=3\n";
const std::string bad_paint = "[head]\nversion=2.52\n[paint]\ngamma11=4\n";

std::string with_other(std::string text, const std::string& root) {
    for (std::string::size_type at; (at = text.find("%O")) != std::string::npos;) text.replace(at, 2, root + "/other");
    return text;
}

}  // namespace

// The reference camera names cam.cam beside the project, which cannot be
// read; the sensitive camera names the full path of other/cam.cam. Saved as
// other/q.vux, both names would mean other/cam.cam: the reference camera
// would read the sensitive camera's values, and its own file would never be
// carried. Such a save is refused naming the file that cannot be carried;
// where both files were read, the user is asked before the two parts share
// one file. Either way nothing is written unasked.
TEST_F(ProjectFile, SaveAsNeverMakesTwoPartsShareOneFileSilently) {
    const merging_row rows[] = {
        {"a reference camera file that cannot be read",
         "sens_camera_file=%O/cam.cam\nrefe_camera_file=cam.cam\n",
         {{"other/cam.cam", good_camera}, {"proj/cam.cam", bad_camera}},
         true,
         {"proj/cam.cam", "other/cam.cam"}},
        {"a reference camera file that is missing",
         "sens_camera_file=%O/cam.cam\nrefe_camera_file=cam.cam\n",
         {{"other/cam.cam", good_camera}},
         true,
         {"proj/cam.cam", "other/cam.cam"}},
        {"a sensitive camera file that cannot be read",
         "refe_camera_file=%O/cam.cam\nsens_camera_file=cam.cam\n",
         {{"other/cam.cam", good_camera}, {"proj/cam.cam", bad_camera}},
         true,
         {"proj/cam.cam", "other/cam.cam"}},
        {"two camera files that cannot be read",
         "sens_camera_file=%O/cam.cam\nrefe_camera_file=cam.cam\n",
         {{"other/cam.cam", bad_camera}, {"proj/cam.cam", bad_camera + "; own\n"}},
         true,
         {"proj/cam.cam", "other/cam.cam"}},
        {"a paint file that cannot be read",
         "T_paint_file=%O/p.clb\npaint_file=p.clb\n",
         {{"other/p.clb", good_paint}, {"proj/p.clb", bad_paint}},
         true,
         {"proj/p.clb", "other/p.clb"}},
        {"a camera file that cannot be read, where a paint file goes",
         "paint_file=%O/cam.cam\nT_camera_file=cam.cam\n",
         {{"other/cam.cam", good_paint}, {"proj/cam.cam", bad_camera}},
         true,
         {"proj/cam.cam", "other/cam.cam"}},
        {"two camera files that were read, alike",
         "sens_camera_file=%O/cam.cam\nrefe_camera_file=cam.cam\n",
         {{"other/cam.cam", good_camera}, {"proj/cam.cam", good_camera}},
         false,
         {"proj/cam.cam", "other/cam.cam"}},
    };
    for (bool yes : {false, true})
        for (const merging_row& r : rows) {
            SCOPED_TRACE(std::string(r.what) + (yes ? ", yes" : ", no"));
            fs::remove_all(root + "/proj");
            fs::remove_all(root + "/other");
            fs::create_directory(root + "/proj");
            fs::create_directory(root + "/other");
            write_file(project, "[head]\nversion=2.51\n[test]\ntest_id=A\n" + with_other(r.project_keys, root));
            for (const auto& f : r.files) write_file(root + "/" + f.first, f.second);
            get_vux_data() = vek::vuxData();
            ASSERT_TRUE(read_quietly(project));
            messages.clear();
            questions.clear();
            answer_yes = yes;
            const std::map<std::string, std::string> before = files_under(root);
            const vek::vuxData held = get_vux_data();
            const std::string target = root + "/other/q.vux";
            std::string error;
            try {
                save_vux_project_as(target);
            } catch (const vek::FileError& e) {
                error = e.msg;
            }
            if (r.refused_outright) {
                EXPECT_TRUE(questions.empty()) << questions[0];
            } else {
                ASSERT_EQ(questions.size(), 1u);
                for (const std::string& name : r.named)
                    EXPECT_NE(questions[0].find(root + "/" + name), std::string::npos) << name << "\n" << questions[0];
            }
            if (r.refused_outright || !yes) {
                for (const std::string& name : r.named)
                    EXPECT_NE(error.find(root + "/" + name), std::string::npos) << name << "\n" << error;
                EXPECT_NE(error.find("Nothing was saved"), std::string::npos) << error;
                EXPECT_EQ(files_under(root), before);
                EXPECT_EQ(get_vux_data(), held);
                continue;
            }
            // Agreed: the two parts share the file, and read it alike.
            ASSERT_TRUE(error.empty()) << error;
            messages.clear();
            get_vux_data() = vek::vuxData();
            ASSERT_TRUE(read_quietly(target));
            EXPECT_TRUE(messages.empty()) << messages[0];
            EXPECT_EQ(get_sens_cam().camera_ID, "SENS");
            EXPECT_EQ(get_refe_cam(), get_sens_cam());
        }
}
