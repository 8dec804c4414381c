/*
 * Tests the readers and writers that move a project's images, marker files and 3D field between
 * disk and memory, and the node normals added to a field mesh. The fixture resets the global
 * project record before and after each test and places the project file p.vux in a fresh proj
 * folder, so relative names resolve there. It also captures messages and replaces the file chooser
 * with a hook that records each proposal and folder. Each test sets names through get_vux(), calls
 * a read or write, then checks the result, the names left behind, the captured messages and the
 * files on disk.
 */
#include "vux_project_data.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "dlgFile.h"
#include "field_files.h"
#include "image_files.h"
#include "image_fixtures.h"
#include "markersImport.h"
#include "messages.h"
#include "plugin_manager.h"
#include "test_support.h"
#include "vuxData.h"

namespace fs = std::filesystem;

namespace {

using strings = std::vector<std::string>;

// Field text with one value column, Cp, and two zones: a 2 x 2 grid of four nodes and an element
// zone of four nodes with two triangles. The tests read it back as exactly two zones of four nodes
// each.
const char* const mixed_mesh =
    "LUMETER-FIELD 1\n"
    "COLUMN Cp\n"
    "ZONE GRID 2 2\n"
    "0 0 0 1\n1 0 0 2\n0 1 0 3\n1 1 0 4\n"
    "ZONE ELEMENTS 4 2 3\n"
    "0 0 0 1\n1 0 0 1\n0 1 0 1\n1 1 0 1\n"
    "1 2 3\n3 2 4\n"
    "END\n";

class ProjectDataTest : public ::testing::Test {
protected:
    // Plug-ins are registered once for the whole suite, before any test reads or writes a .tif
    // image.
    static void SetUpTestSuite() { vek::register_plugins("*.2dio", nullptr); }
    void SetUp() override {
        // Clearing the global project record keeps names set by an earlier test from reaching this
        // one.
        get_vux_data() = vek::vuxData();
        // The canonical form lets expected names such as root + "/proj/a.mrk" match the full names
        // that the code under test produces.
        root = fs::canonical(dir.path()).string();
        fs::create_directory(root + "/proj");
        // Setting the project file gives the relative names used below their folder: "on.tif"
        // means root/proj/on.tif.
        get_vux().file = root + "/proj/p.vux";
        // Messages are collected for the tests to compare, and every question is answered no.
        vek::set_custom_message_fun([this](const std::string& text) { messages.push_back(text); },
                                    [](const std::string&) { return false; });
        // An empty chooser_answer makes the hook report a cancelled chooser; otherwise the hook
        // hands back chooser_answer as the chosen files. The hook it replaces is restored in
        // TearDown.
        previous_hook = set_file_chooser_hook([this](const file_dialog_request& request, strings& chosen) {
            proposals.push_back(request.file_name);
            folders.push_back(request.initial_dir);
            if (chooser_answer.empty()) return false;
            chosen = chooser_answer;
            return true;
        });
        cwd = fs::current_path();
        fs::current_path(root);  // names must not be taken against this folder
    }
    void TearDown() override {
        // The working folder is restored first, so later tests do not run inside the temporary
        // folder that dir owns.
        fs::current_path(cwd);
        vek::set_default_message_fun();
        set_file_chooser_hook(previous_hook);
        get_vux_data() = vek::vuxData();
    }

    lumeter_test::temp_dir dir;
    std::string root;
    fs::path cwd;
    strings messages;
    // The file name proposed by each chooser, in order, so tests can check the last proposal.
    strings proposals;
    strings folders;  // the folder each chooser opened in
    // Left empty, every chooser is cancelled; tests fill it to give the chooser's answer.
    strings chooser_answer;
    file_chooser_hook previous_hook;
};

// With no image names in the project, the read yields nothing and reports it once.
TEST_F(ProjectDataTest, NoImagesIsReported) {
    vek::imagesList images;
    read_vux_images(images, false);
    EXPECT_EQ(images.size(), 0);
    EXPECT_EQ(messages, strings{"Images are absent in project"});
}

// Two project names that point at the same file each give their own image. The current index is 1
// after both are read.
TEST_F(ProjectDataTest, ImagesAreReadAgainstTheProjectFolder) {
    std::unique_ptr<vek::image> img(lumeter_test::new_image(2, 2, {1, 2, 3, 4}));
    ASSERT_TRUE(write_image(img.get(), root + "/proj/on.tif", "", false));
    get_vux().sens.wind_on_file = "on.tif";
    get_vux().sens.wind_on_mark_file = "missing.mrk";  // costs the markers only
    get_vux().Cp_file = "on.tif";
    vek::imagesList images;
    read_vux_images(images, false);
    ASSERT_EQ(images.size(), 2);
    EXPECT_NE(images.get_image("wind_on_sens"), nullptr);
    EXPECT_NE(images.get_image("Cp"), nullptr);
    EXPECT_EQ(images.get_current(), 1);
    EXPECT_TRUE(messages.empty());

    // A folder whose name ends in .tif is not a regular file, so the read that does not skip
    // throws instead of returning fewer images.
    fs::create_directory(root + "/proj/folder.tif");
    get_vux().Cp_file = "folder.tif";
    vek::imagesList more;
    EXPECT_THROW(read_vux_images(more, false), vek::FileError);
}

// A name that is no file (here a folder) is refused naming it, before the
// host's list or field changes; the skipping reading leaves out that name
// only, notes it, and reads everything else.
TEST_F(ProjectDataTest, ANameThatIsNoFileIsNamedAndChangesNothingOrIsSkipped) {
    std::unique_ptr<vek::image> img(lumeter_test::new_image(2, 2, {1, 2, 3, 4}));
    ASSERT_TRUE(write_image(img.get(), root + "/proj/on.tif", "", false));
    lumeter_test::write_file(root + "/proj/m.lmf", mixed_mesh);
    lumeter_test::write_file(root + "/proj/one.lmf", "LUMETER-FIELD 1\nCOLUMN Cp\nZONE GRID 1 1\n0 0 0 1\nEND\n");
    fs::create_directory(root + "/proj/folder");
    const std::string folder = root + "/proj/folder";
    struct row {
        const char* name;
        std::function<void(vek::vuxStr&)> set;
        bool field;           // read by read_vux_field, not read_vux_images
        // For example, "an image" leaves only the Cp image, giving 1, while "a marker file" costs
        // only markers, giving 2.
        int images_or_zones;  // what the skipping reading then holds
    };
    // Each row points exactly one project name at the folder, on top of the good names set at the
    // top of the loop.
    const row rows[] = {
        {"an image", [](vek::vuxStr& s) { s.sens.wind_on_file = "folder"; }, false, 1},
        {"a marker file", [](vek::vuxStr& s) { s.sens.wind_on_mark_file = "folder"; }, false, 2},
        {"a result image", [](vek::vuxStr& s) { s.Cp_file = "folder"; }, false, 1},
        {"the field", [](vek::vuxStr& s) { s.field_3d_file = "folder"; }, true, 2},
        {"the mesh", [](vek::vuxStr& s) { s.mesh_file = "folder"; }, true, 2},
        {"the base mesh", [](vek::vuxStr& s) { s.wind_on_mesh_file = "folder"; }, true, 2},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        vek::vuxStr& s = get_vux();
        s.sens.wind_on_file = "on.tif";
        s.sens.wind_on_mark_file.clear();
        s.Cp_file = "on.tif";
        s.field_3d_file.clear();
        s.mesh_file = "m.lmf";
        s.wind_on_mesh_file.clear();
        // Without a field name the mesh row could not show that a bad mesh name stops a read whose
        // field file is good.
        if (std::string(r.name) == "the mesh") s.field_3d_file = "m.lmf";
        r.set(s);
        messages.clear();

        // A host image and a one-zone field stand in for what the caller already holds, so the
        // refused read is seen to change neither.
        vek::imagesList images;
        images.add(lumeter_test::new_named_image("host"), false);
        vek::field_data<double> field;
        ASSERT_TRUE(read_field(field, root + "/proj/one.lmf"));
        ASSERT_EQ(field.mesh.zone_count(), 1);
        try {
            if (r.field)
                read_vux_field(field, false);
            else
                read_vux_images(images, false);
            // Reaching this line means the read did not throw, which fails the row.
            ADD_FAILURE() << "read";
        } catch (const vek::FileError& e) {
            // The message carries the folder's full name, although the project holds it relative
            // to proj.
            EXPECT_EQ(std::string(e.msg), "Can't read " + folder + ": Not a regular file!");
        }
        EXPECT_EQ(images.size(), 1);
        EXPECT_NE(images.get_image("host"), nullptr);
        EXPECT_EQ(field.mesh.zone_count(), 1);

        // Given a list, the read notes the refusal there instead of throwing, and goes on with the
        // other names.
        strings skipped;
        vek::imagesList fresh;
        vek::field_data<double> fresh_field;
        if (r.field) {
            EXPECT_NO_THROW(read_vux_field(fresh_field, false, skipped));
            EXPECT_EQ(fresh_field.mesh.zone_count(), r.images_or_zones);
        } else {
            EXPECT_NO_THROW(read_vux_images(fresh, false, skipped));
            EXPECT_EQ(fresh.size(), r.images_or_zones);
        }
        EXPECT_EQ(skipped, strings{"Can't read " + folder + ": Not a regular file!"});
    }
}

// The marker name is made from the image name, a.tif becoming the full name of a.mrk in the
// project folder.
TEST_F(ProjectDataTest, MarkersBesideTheImage) {
    std::unique_ptr<vek::image> img(lumeter_test::new_named_image("wind_off_sens"));
    img->markers.markers.push_back(vek::marker{1, 2, 0, 0, true, 1});
    std::string image_file = "a.tif", marker_file;
    write_vux_markers(img.get(), image_file, marker_file, false);
    EXPECT_EQ(marker_file, root + "/proj/a.mrk");
    EXPECT_TRUE(fs::is_regular_file(root + "/proj/a.mrk"));

    // With no image name, no marker name is made.
    std::string none, marks;
    write_vux_markers(img.get(), none, marks, false);
    EXPECT_TRUE(marks.empty());

    vek::imagesList images;
    images.add(img.release(), false);
    // write_all_vux_markers pairs the wind_off_sens image with the project's wind_off_file name,
    // so b.tif gives b.mrk and the name is stored in wind_off_mark_file.
    get_vux().sens.wind_off_file = "b.tif";
    write_all_vux_markers(images, false);
    EXPECT_EQ(get_vux().sens.wind_off_mark_file, root + "/proj/b.mrk");
    EXPECT_TRUE(fs::is_regular_file(root + "/proj/b.mrk"));
}

// The project names a marker file only where the markers are: a name is made
// up only for markers to write, and a name under which nothing can be written
// is reported (false, and the message when asked) and left as the user gave
// it, with the file it names untouched.
TEST_F(ProjectDataTest, MarkersAreNamedOnlyWhereTheyAreWritten) {
    // Contents that no test's markers produce, so a file left untouched is recognised byte for
    // byte.
    const char* const other = "1  2  0  0  1\n";  // markers of someone else's
    const struct {
        const char* case_name;
        bool markers;             // the image has one
        const char* marker_file;  // before the call
        const char* found;        // a file already there under the name used, or null
        bool written;
        const char* named;  // afterwards; "*" the made-up name a.mrk
        const char* kept;   // what the file holds afterwards, null: absent, "*": the markers
    } rows[] = {
        {"no markers, no name", false, "", nullptr, true, "", nullptr},
        {"no markers beside a stranger's file", false, "", "a.mrk", true, "", other},
        {"markers, no name", true, "", nullptr, true, "*", "*"},
        {"no markers, the user's name", false, "b.mrk", nullptr, true, "b.mrk", nullptr},
        {"a form that is not written", true, "b.txt", nullptr, false, "b.txt", nullptr},
        {"a form that is only read", true, "b.inm", "b.inm", false, "b.inm", other},
        {"no name for a form", false, "b", nullptr, false, "b", nullptr},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.case_name);
        // Files left by earlier rows are removed, so each row starts from only the file it places.
        for (const char* name : {"a.mrk", "b.mrk", "b.txt", "b.inm", "b"}) fs::remove(root + "/proj/" + name);
        const std::string found = r.found ? root + "/proj/" + r.found : std::string();
        if (r.found) lumeter_test::write_file(found, other);
        std::unique_ptr<vek::image> img(lumeter_test::new_named_image("wind_off_sens"));
        if (r.markers) img->markers.markers.push_back(vek::marker{1, 2, 0, 0, true, 1});
        std::string image_file = "a.tif", marker_file = r.marker_file;
        messages.clear();
        EXPECT_EQ(write_vux_markers(img.get(), image_file, marker_file, true), r.written);
        EXPECT_EQ(image_file, "a.tif");
        // "*" stands for the full made-up name; any other expected name is compared as given,
        // relative.
        EXPECT_EQ(marker_file, std::string(r.named) == "*" ? root + "/proj/a.mrk" : r.named);
        // The call is asked for messages, so a message appears exactly when the write fails.
        EXPECT_EQ(messages.empty(), r.written);
        if (!r.written && !messages.empty()) {
            EXPECT_EQ(messages[0], "Can't write markers file " + marker_file);
        }
        // The file checked is the one under the name the caller gave, or a.mrk when the caller
        // gave none.
        const std::string used = root + "/proj/" + (*r.marker_file ? r.marker_file : "a.mrk");
        if (!r.kept) {
            EXPECT_FALSE(fs::exists(used));
        } else if (std::string(r.kept) == "*") {
            vek::markerSet back;
            read_markers(used, back, 0);
            EXPECT_EQ(back.count(), 1);
        } else {
            EXPECT_EQ(lumeter_test::read_file(used), r.kept);
        }
    }

    // Through the camera images: not asked, the result tells.
    vek::imagesList images;
    images.add(lumeter_test::new_named_image("wind_off_sens"), false);
    images.add(lumeter_test::new_named_image("wind_on_T"), false);
    images.get_image("wind_on_T")->markers.markers.push_back(vek::marker{1, 2, 0, 0, true, 1});
    get_vux().sens.wind_off_file = "c.tif";
    get_vux().T.wind_on_file = "d.tif";
    // wind_off_sens has no markers, so c.mrk is never made and its name stays empty; wind_on_T has
    // one and gets d.mrk.
    EXPECT_TRUE(write_all_vux_markers(images, false));
    EXPECT_EQ(get_vux().sens.wind_off_mark_file, "");
    EXPECT_FALSE(fs::exists(root + "/proj/c.mrk"));
    EXPECT_EQ(get_vux().T.wind_on_mark_file, root + "/proj/d.mrk");
    get_vux().T.wind_on_mark_file = "d.txt";
    messages.clear();
    // Not asked, the failure shows only in the result, and the name d.txt is kept.
    EXPECT_FALSE(write_all_vux_markers(images, false));
    EXPECT_EQ(get_vux().T.wind_on_mark_file, "d.txt");
    EXPECT_TRUE(messages.empty());
}

// A result image without markers is written without a marker file, and the
// project names none; one whose marker name cannot be written is not saved.
TEST_F(ProjectDataTest, AResultImageNamesMarkersOnlyWhereTheyAreWritten) {
    std::unique_ptr<vek::image> img(lumeter_test::new_named_image("Cp"));
    std::string image_file = "cp.tif", marker_file;
    // Without markers the marker name stays empty and no cp.mrk appears.
    EXPECT_TRUE(write_vux_image(img.get(), image_file, marker_file, false));
    EXPECT_TRUE(fs::is_regular_file(root + "/proj/cp.tif"));
    EXPECT_EQ(marker_file, "");
    EXPECT_FALSE(fs::exists(root + "/proj/cp.mrk"));

    img->markers.markers.push_back(vek::marker{1, 0, 0, 0, true, 1});
    image_file = "cp2.tif";
    marker_file = "cp2.txt";
    // Asked, a marker name that cannot be written fails the whole save with one message and leaves
    // both names unchanged.
    EXPECT_FALSE(write_vux_image(img.get(), image_file, marker_file, true));
    EXPECT_EQ(image_file, "cp2.tif");
    EXPECT_EQ(marker_file, "cp2.txt");
    EXPECT_FALSE(fs::exists(root + "/proj/cp2.txt"));
    EXPECT_EQ(messages.size(), 1u);
}

TEST_F(ProjectDataTest, ResultImageNames) {
    std::unique_ptr<vek::image> img(lumeter_test::new_named_image("Cp"));
    img->markers.markers.push_back(vek::marker{1, 0, 0, 0, true, 1});
    get_vux().dir = root + "/proj/";
    std::string image_file, marker_file;
    // The name before any write, to check that a failed write does not rename the image.
    const std::string unsaved = img->info.get_name();
    // The name without extension has no plug-in to write it: the project
    // does not take a name under which nothing was written.
    EXPECT_FALSE(write_vux_image(img.get(), image_file, marker_file, false));
    EXPECT_EQ(image_file, "");
    EXPECT_EQ(marker_file, "");
    EXPECT_EQ(img->info.get_name(), unsaved);
    // No marker file appears under the name the project would have made for it.
    EXPECT_FALSE(fs::exists(root + "/proj/p_Cp.mrk"));

    // Asked and cancelled: both names emptied, nothing written.
    image_file.clear();
    // A marker name set before a cancelled chooser is emptied too.
    marker_file = "keep.mrk";
    EXPECT_FALSE(write_vux_image(img.get(), image_file, marker_file, true));
    EXPECT_TRUE(image_file.empty());
    EXPECT_TRUE(marker_file.empty());
    // The proposal joins the project's stem p and the image name Cp.
    EXPECT_EQ(proposals.back(), "p_Cp");

    // The chooser's full answer is kept as the image name, and the marker file is made beside it
    // as cp.mrk.
    chooser_answer = {root + "/proj/cp.tif"};
    EXPECT_TRUE(write_vux_image(img.get(), image_file, marker_file, true));
    EXPECT_EQ(image_file, root + "/proj/cp.tif");
    EXPECT_TRUE(fs::is_regular_file(root + "/proj/cp.tif"));
    EXPECT_TRUE(fs::is_regular_file(root + "/proj/cp.mrk"));

    vek::imagesList images;
    images.add(img.release(), false);
    // write_vux_images takes the Cp image's name from Cp_file and stores the full marker name it
    // made, cp2.mrk.
    get_vux().Cp_file = "cp2.tif";
    EXPECT_TRUE(write_vux_images(images, false));
    EXPECT_TRUE(fs::is_regular_file(root + "/proj/cp2.tif"));
    EXPECT_EQ(get_vux().Cp_mark_file, root + "/proj/cp2.mrk");
}

// A write that fails is told (false, and the message when asked) and
// leaves the project's names as they were: the project never names a file
// that was not written. The choosers open in the project's folder.
TEST_F(ProjectDataTest, AFailedWriteKeepsTheNamesItWasGiven) {
    std::unique_ptr<vek::image> img(lumeter_test::new_named_image("Cp"));
    img->markers.markers.push_back(vek::marker{1, 0, 0, 0, true, 1});
    const std::string unsaved = img->info.get_name();
    get_vux().dir = root + "/proj/";
    const struct {
        const char* image_file;  // before the call
        const char* marker_file;
        const char* answer;  // of the chooser, where it is shown
    } rows[] = {
        {"", "", "/proj/nofolder/cp.tif"},  // a folder that does not exist
        {"", "", "/proj/cp.xyz"},           // a format no plug-in writes
        {"", "cp.mrk", "/proj/cp"},         // a bare name
        {"nofolder/cp.tif", "", nullptr},   // the project's own name
    };
    // Each row must fail with one message starting "Can't write image file ", leave both names and
    // the image's own name unchanged, and open the chooser, where one is shown, in the project's
    // folder.
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.image_file) + " " + (r.answer ? r.answer : ""));
        std::string image_file = r.image_file, marker_file = r.marker_file;
        // The last row has a null answer: the project already names the image, so no chooser
        // opens, and folders stays empty.
        chooser_answer = r.answer ? strings{root + r.answer} : strings{};
        folders.clear();
        messages.clear();
        EXPECT_FALSE(write_vux_image(img.get(), image_file, marker_file, true));
        EXPECT_EQ(image_file, r.image_file);
        EXPECT_EQ(marker_file, r.marker_file);
        EXPECT_EQ(img->info.get_name(), unsaved);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].rfind("Can't write image file ", 0), 0u) << messages[0];
        EXPECT_EQ(folders, r.answer ? strings{root + "/proj/"} : strings{});
    }
    // None of the failed saves left a marker file behind.
    EXPECT_FALSE(fs::exists(root + "/proj/cp.mrk"));

    vek::field_data<double> field;
    lumeter_test::write_file(root + "/proj/m.lmf", mixed_mesh);
    ASSERT_TRUE(read_field(field, root + "/proj/m.lmf"));
    for (const std::string answer : {"/proj/nofolder/f.lmf", "/proj/f.xyz"}) {
        SCOPED_TRACE(answer);
        chooser_answer = {root + answer};
        folders.clear();
        messages.clear();
        // Each chooser answer fails to write, and field_3d_file stays empty instead of taking the
        // failed name.
        EXPECT_FALSE(write_vux_field(field, true));
        EXPECT_EQ(get_vux().field_3d_file, "");
        EXPECT_EQ(messages, strings{"Can't write field file " + root + answer});
        EXPECT_EQ(folders, strings{root + "/proj/"});
    }
    get_vux().field_3d_file = "nofolder/f.lmf";
    messages.clear();
    // Not asked, a project name that cannot be written fails without a message and stays as given.
    EXPECT_FALSE(write_vux_field(field, false));
    EXPECT_EQ(get_vux().field_3d_file, "nofolder/f.lmf");
    EXPECT_TRUE(messages.empty());  // not asked: the result tells
}

TEST_F(ProjectDataTest, FieldIsWrittenOnlyWithValues) {
    vek::field_data<double> field;
    lumeter_test::write_file(root + "/proj/m.lmf", mixed_mesh);
    ASSERT_TRUE(read_field(field, root + "/proj/m.lmf"));
    // Columns whose names begin with $_ do not count as values, as the fallback test's count of
    // one data column also shows, so this field has none to write.
    field.mesh.columns[0]->set_name("$_other");
    vek::new_column2(field.mesh)->set_name("$_N");
    EXPECT_FALSE(write_vux_field(field, false));
    EXPECT_TRUE(get_vux().field_3d_file.empty());

    field.mesh.columns[0]->set_name("Cp");
    // Asked, the chooser proposes the project stem p and is cancelled, leaving the name empty.
    EXPECT_FALSE(write_vux_field(field, true));  // chooser cancelled
    EXPECT_TRUE(get_vux().field_3d_file.empty());
    EXPECT_EQ(proposals.back(), "p");

    // Not asked, the field is written as p.lmf beside the project, and its text matches the input
    // exactly.
    EXPECT_TRUE(write_vux_field(field, false));
    EXPECT_EQ(get_vux().field_3d_file, root + "/proj/p.lmf");
    EXPECT_EQ(lumeter_test::read_file(root + "/proj/p.lmf"), mixed_mesh);
}

// broken.lmf stops before any column or END, so the read falls back to the mesh name and keeps the
// relative name m.lmf. The two lines of geo.apm give two geometry markers.
TEST_F(ProjectDataTest, ReadFieldFallsBackToTheMesh) {
    lumeter_test::write_file(root + "/proj/m.lmf", mixed_mesh);
    lumeter_test::write_file(root + "/proj/broken.lmf", "LUMETER-FIELD 1\nZONE GRID 2 2\n");
    lumeter_test::write_file(root + "/proj/geo.apm", "1 2 3\n4 5 6\n");
    get_vux().field_3d_file = "broken.lmf";
    get_vux().mesh_file = "m.lmf";
    get_vux().wind_on_mesh_file = "m.lmf";
    get_vux().mesh_mark_file = "geo.apm";
    get_vux().image_mark_file = "absent.mrk";
    vek::field_data<double> field;
    // Markers held before the read are dropped when the image marker file is absent, leaving the
    // pointer null.
    field.image_markers = new vek::markerSet;
    read_vux_field(field, true);
    EXPECT_EQ(field.file_name, "m.lmf");
    ASSERT_EQ(field.mesh.zone_count(), 2);
    EXPECT_EQ(field.base_mesh.zone_count(), 2);
    ASSERT_NE(field.geometry_markers, nullptr);
    EXPECT_EQ(field.geometry_markers->markers.size(), 2u);
    EXPECT_EQ(field.image_markers, nullptr);
    EXPECT_EQ(field.base_geometry_markers, nullptr);
    EXPECT_EQ(messages, (strings{"Base geometry markers are absent or wrong",
                                 "Standard Image markers are absent or wrong.\nCurrent markers will be used"}));
    EXPECT_EQ(field.styles.at("*Base*").flag, 1);

    // The read adds a byte column $_selection holding zero for each of the four nodes in both
    // zones.
    const int sel = field.mesh.find_column("$_selection");
    ASSERT_GE(sel, 0);
    const auto* selection = dynamic_cast<const vek::byte_column*>(field.mesh.columns[size_t(sel)]);
    ASSERT_NE(selection, nullptr);
    for (int z = 0; z < 2; ++z) {
        ASSERT_EQ(selection->blocks[size_t(z)].count, 4);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(selection->blocks[size_t(z)].data[k], 0);
    }
    // Both zones lie in the plane z = 0, so each node normal is the unit +z vector.
    const int n = field.mesh.find_column("$_N");
    ASSERT_GE(n, 0);
    const auto* normals = dynamic_cast<const vek::vector_column*>(field.mesh.columns[size_t(n)]);
    ASSERT_NE(normals, nullptr);
    for (int z = 0; z < 2; ++z)
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(normals->blocks[size_t(z)].data[k].z, 1.0, 1e-12);
    EXPECT_EQ(field.mesh.count_data_columns(), 1);

    // With neither a field name nor a mesh name, the read reports the missing mesh and clears the
    // geometry markers.
    messages.clear();
    get_vux().field_3d_file.clear();
    get_vux().mesh_file.clear();
    read_vux_field(field, false);
    EXPECT_EQ(messages, strings{"Mesh is absent in project"});
    EXPECT_EQ(field.geometry_markers, nullptr);
}

TEST_F(ProjectDataTest, NodeNormals) {
    vek::field_mesh mesh;
    mesh.set_zone_count(3);
    // A 1 x 1 grid: every corner point the same node.
    mesh.nodes[0].data = new vek::vec3d[1];
    mesh.nodes[0].count = 1;
    mesh.zones[0] = new vek::grid_zone(1, 1);
    // A quadrangle in the plane z = 2, counter-clockwise from +z.
    mesh.nodes[1].data = new vek::vec3d[4]{{0, 0, 2}, {1, 0, 2}, {1, 1, 2}, {0, 1, 2}};
    mesh.nodes[1].count = 4;
    mesh.zones[1] = new vek::element_zone(4, {0, 1, 2, 3});
    // Zone 2 has no topology and gets no normals.
    add_node_normals(mesh);
    const auto* normals = dynamic_cast<const vek::vector_column*>(mesh.columns.at(0));
    ASSERT_NE(normals, nullptr);
    EXPECT_EQ(normals->name(), "$_N");
    // A single-node grid has no area, so its normal has length zero instead of a direction.
    EXPECT_EQ(vek::norm(normals->blocks[0].data[0]), 0.0);
    for (int k = 0; k < 4; ++k) {
        EXPECT_DOUBLE_EQ(normals->blocks[1].data[k].z, 1.0);
        EXPECT_DOUBLE_EQ(normals->blocks[1].data[k].x, 0.0);
    }
    EXPECT_FALSE(normals->has_block(2));

    vek::vec3d n;
    // Asking for a node normal in a zone without topology throws instead of returning a zero
    // vector.
    EXPECT_THROW(node_normal(mesh, 2, 0, n), vek::StateError);
}

}  // namespace
