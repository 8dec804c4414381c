/*
 * Tests the vux project layer: the predicates that say whether a project is available, opened or
 * holds data, closing with a confirmation question, image memory returned on close, the project
 * folder kept in the registry, and saving the project and its data. The fixture resets the global
 * vux data before and after each test. It sends messages and questions to vectors, with `answer`
 * as the reply to every question. It also puts back the working directory, which the directory and
 * save calls change.
 */
#include "vux_project_state.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <filesystem>

#include "dlgFile.h"
#include "field_files.h"
#include "image_fixtures.h"
#include "image_memory.h"
#include "messages.h"
#include "plugin_manager.h"
#include "test_support.h"
#include "vek_registry_date_edit.h"
#include "vuxData.h"

namespace fs = std::filesystem;

namespace {

class ProjectStateTest : public ::testing::Test {
protected:
    // Plugins are registered once for the whole suite, not once per test.
    static void SetUpTestSuite() { vek::register_plugins("*.2dio", nullptr); }
    void SetUp() override {
        // Reset here and again in TearDown, so an active flag or file name left by one test never
        // reaches the next.
        get_vux_data() = vek::vuxData();
        make_available_vux_project(true);
        // Canonical, so paths built from root compare equal to fs::current_path(), which the
        // directory tests check after the directory calls change it.
        root = fs::canonical(dir.path()).string();
        // The callbacks capture this, so TearDown must restore the default functions before the
        // fixture is destroyed.
        vek::set_custom_message_fun([this](const std::string& text) { messages.push_back(text); },
                                    [this](const std::string& text) {
                                        questions.push_back(text);
                                        return answer;
                                    });
        cwd = fs::current_path();
    }
    void TearDown() override {
        fs::current_path(cwd);
        vek::set_default_message_fun();
        get_vux_data() = vek::vuxData();
        make_available_vux_project(true);
    }
    // The tests treat a project as opened once its file name is set; nothing is read from disk.
    void open_project() { get_vux().file = root + "/p.vux"; }
    void add_mesh() {
        // A minimal field with one Cp column and one grid zone, so zone_count() is 1 after
        // reading. An ASSERT failure here ends only this helper, not the calling test.
        lumeter_test::write_file(root + "/m.lmf", "LUMETER-FIELD 1\nCOLUMN Cp\nZONE GRID 1 1\n0 0 0 1\nEND\n");
        ASSERT_TRUE(read_field(field, root + "/m.lmf"));
    }

    lumeter_test::temp_dir dir;
    std::string root;
    fs::path cwd;
    std::vector<std::string> messages, questions;
    bool answer = false;
    vek::imagesList images;
    vek::field_data<double> field;
};

TEST_F(ProjectStateTest, StateTests) {
    EXPECT_TRUE(vux_project_is_available());
    EXPECT_FALSE(vux_project_is_opened());
    EXPECT_FALSE(vux_project_is_available_and_opened());
    add_mesh();
    images.add(lumeter_test::new_named_image("a"), false);
    // Even with an image and a mesh loaded, every has_ predicate is false until a project is
    // opened.
    EXPECT_FALSE(vux_project_has_mesh(field));  // closed: the presence tests are not asked
    open_project();
    EXPECT_TRUE(vux_project_is_available_and_opened());
    EXPECT_TRUE(vux_project_has_image(images));
    EXPECT_TRUE(vux_project_has_mesh(field));
    EXPECT_TRUE(vux_project_has_field(field));
    EXPECT_TRUE(vux_project_has_image_and_mesh(images, field));
    // The image and mesh are present, but this predicate also requires field.active.
    EXPECT_FALSE(vux_project_has_active_image_and_mesh(images, field));
    field.active = true;
    EXPECT_TRUE(vux_project_has_active_image_and_mesh(images, field));

    // An active property sheet makes the project unavailable, so every presence test fails while
    // is_opened stays true.
    get_vux_data().active = true;  // the property sheet is open
    EXPECT_TRUE(vux_project_is_opened());
    EXPECT_FALSE(vux_project_is_available());
    EXPECT_FALSE(vux_project_is_not_active());
    EXPECT_FALSE(vux_project_is_available_and_opened());
    EXPECT_FALSE(vux_project_has_image(images));
    EXPECT_FALSE(vux_project_has_mesh(field));
    EXPECT_FALSE(vux_project_has_field(field));
    EXPECT_FALSE(vux_project_has_image_and_mesh(images, field));
    EXPECT_FALSE(vux_project_has_active_image_and_mesh(images, field));

    get_vux_data().active = false;
    // is_not_active depends only on the active flag, so it holds here although the project is
    // unavailable.
    make_available_vux_project(false);
    EXPECT_FALSE(vux_project_is_available());
    EXPECT_TRUE(vux_project_is_not_active());
}

// With nothing loaded, close asks no question. The file name stays, so the project still counts as
// opened, and close makes it available again.
TEST_F(ProjectStateTest, CloseWithoutImages) {
    open_project();
    make_available_vux_project(false);
    api_close_vux_data(images, field);
    EXPECT_TRUE(vux_project_is_available());
    EXPECT_TRUE(vux_project_is_opened());
    EXPECT_TRUE(questions.empty());
}

TEST_F(ProjectStateTest, CloseAsksFirst) {
    open_project();
    add_mesh();
    images.add(lumeter_test::new_named_image("a"), false);
    make_available_vux_project(false);
    // A declined question leaves the image, the mesh, the file name and the unavailable state as
    // they were.
    answer = false;
    api_close_vux_data(images, field);
    EXPECT_EQ(questions, std::vector<std::string>{"All data will be removed.\n\nWould you continue?"});
    EXPECT_TRUE(vux_project_is_opened());
    EXPECT_EQ(images.size(), 1);
    EXPECT_EQ(field.mesh.zone_count(), 1);
    make_available_vux_project(true);
    EXPECT_TRUE(vux_project_is_available());
    make_available_vux_project(false);

    // Once the question is accepted, close empties the images and the mesh, clears the file and
    // makes the project available.
    answer = true;
    api_close_vux_data(images, field);
    EXPECT_FALSE(vux_project_is_opened());
    EXPECT_EQ(images.size(), 0);
    EXPECT_EQ(field.mesh.zone_count(), 0);
    EXPECT_TRUE(vux_project_is_available());
}

TEST_F(ProjectStateTest, ClosedDataGivesItsImageMemoryBackAtOnce) {
    open_project();
    vek::image* big = lumeter_test::new_named_image("big");
    // 1024 by 1024 is large enough for the image's buffers to be taken from the image_memory pool.
    big->resize(1024, 1024);  // values and masks of a megabyte and more live in the pool
    images.add(big, false);
    make_available_vux_project(false);
    answer = true;
    api_close_vux_data(images, field);
    ASSERT_EQ(images.size(), 0);
    // `kept` counts pool memory held back for a later idle hand-back. Closing must release it at
    // once, so it must be zero here.
    const vek::image_memory::usage after = vek::image_memory::current_usage();
    EXPECT_EQ(after.kept, 0u) << "closing the project kept its images' memory for the idle hand-back";
}

TEST_F(ProjectStateTest, DirectoryIsKeptBetweenRuns) {
    fs::create_directory(root + "/D");
    get_vux().file = root + "/D/p.vux";
    // write_vux_dir derives the folder from the file name, with a trailing slash, stores it under
    // "vux"/"dir" in the registry and changes into it.
    write_vux_dir();
    EXPECT_EQ(get_vux().dir, root + "/D/");
    EXPECT_EQ(get_registry_string("vux", "dir", ""), root + "/D/");
    EXPECT_EQ(fs::current_path(), fs::path(root + "/D"));

    // With dir cleared and the working directory moved, set_vux_dir must restore both from the
    // registry alone.
    fs::current_path(root);
    get_vux().dir.clear();
    set_vux_dir();
    EXPECT_EQ(get_vux().dir, root + "/D/");
    EXPECT_EQ(fs::current_path(), fs::path(root + "/D"));

    fs::current_path(root);
    // Once the stored folder no longer exists, set_vux_dir leaves dir empty.
    fs::remove(root + "/D");
    set_vux_dir();
    EXPECT_TRUE(get_vux().dir.empty());
}

// A folder whose name is not UTF-8 (Latin-1 here) is kept byte for byte.
TEST_F(ProjectStateTest, DirectoryNamedInLatin1IsKeptBetweenRuns) {
    // The raw byte must survive the registry round trip and the change of working directory
    // unchanged.
    const std::string folder = root + "/caf\xe9/";
    fs::create_directory(folder);
    get_vux().file = folder + "p.vux";
    write_vux_dir();
    EXPECT_EQ(get_vux().dir, folder);
    EXPECT_EQ(get_registry_string("vux", "dir", ""), folder);

    fs::current_path(root);
    get_vux().dir.clear();
    set_vux_dir();
    EXPECT_EQ(get_vux().dir, folder);
    // current_path() has no trailing slash, so one is appended before comparing with the stored
    // folder.
    EXPECT_EQ(fs::current_path().string() + "/", folder);
}

TEST_F(ProjectStateTest, SaveProject) {
    fs::create_directory(root + "/S");
    get_vux().file = root + "/S/p.vux";
    // A successful save also updates dir to the project's folder.
    EXPECT_TRUE(api_save_vux_project(0));
    EXPECT_TRUE(fs::is_regular_file(root + "/S/p.vux"));
    EXPECT_EQ(get_vux().dir, root + "/S/");

    // A host calls the saves outside any event loop: a failure is told and
    // returned, never thrown at it.
    fs::create_directory(root + "/S/folder.vux");
    get_vux().file = root + "/S/folder.vux";
    for (const bool with_data : {false, true}) {
        SCOPED_TRACE(with_data);
        messages.clear();
        bool saved = true;
        // saved starts true, so EXPECT_FALSE shows that the call itself returned false.
        EXPECT_NO_THROW(saved = with_data ? api_save_vux_data(images, field) : api_save_vux_project(0));
        EXPECT_FALSE(saved);
        ASSERT_EQ(messages.size(), 1u);
        // rfind at position 0 is a prefix test, because the reason after the colon depends on the
        // platform.
        EXPECT_EQ(messages[0].rfind("Can't save project " + root + "/S/folder.vux: ", 0), 0u) << messages[0];
        EXPECT_TRUE(fs::is_directory(root + "/S/folder.vux"));
    }
}

TEST_F(ProjectStateTest, SaveData) {
    fs::create_directory(root + "/S");
    get_vux().file = root + "/S/p.vux";
    add_mesh();
    std::vector<std::string> proposals;
    const file_chooser_hook previous =
        set_file_chooser_hook([&](const file_dialog_request& request, std::vector<std::string>& chosen) {
            proposals.push_back(request.file_name);
            chosen = {root + "/S/f.lmf"};
            return true;
        });
    EXPECT_TRUE(api_save_vux_data(images, field));
    set_file_chooser_hook(previous);
    EXPECT_EQ(proposals, std::vector<std::string>{"p"});
    EXPECT_TRUE(fs::is_regular_file(root + "/S/f.lmf"));
    EXPECT_EQ(get_vux().field_3d_file, root + "/S/f.lmf");
    EXPECT_TRUE(fs::is_regular_file(root + "/S/p.vux"));
    // No override cursor may be left pushed after the save.
    EXPECT_FALSE(QApplication::overrideCursor());
}

// An image or the field that cannot be written under the chosen name: the
// host is told, and the project file saved names neither.
TEST_F(ProjectStateTest, SaveDataReportsAFailedWriteAndTheProjectNamesNoFileNotWritten) {
    fs::create_directory(root + "/S");
    get_vux().file = root + "/S/p.vux";
    add_mesh();
    images.add(lumeter_test::new_named_image("Cp"), false);
    // Rows two and three point one of the files into a folder that does not exist. The last row
    // gives both files the .xyz extension. Every failing row expects false and a message.
    const struct {
        const char* image;  // chooser answers
        const char* field;
        bool saved;
    } rows[] = {
        {"/S/cp.tif", "/S/f.lmf", true},
        {"/S/nofolder/cp.tif", "/S/f.lmf", false},
        {"/S/cp.tif", "/S/nofolder/f.lmf", false},
        {"/S/cp.xyz", "/S/f.xyz", false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.image) + " " + r.field);
        // The names are cleared so that each row asks the chooser again instead of reusing the
        // previous row's files.
        get_vux().Cp_file.clear();
        get_vux().Cp_mark_file.clear();
        get_vux().field_3d_file.clear();
        const file_chooser_hook previous =
            set_file_chooser_hook([&](const file_dialog_request& request, std::vector<std::string>& chosen) {
                // The field chooser is told apart from the image chooser by its filter.
                const bool field_chooser = request.filter.find("*.lmf") != std::string::npos;
                chosen = {root + (field_chooser ? r.field : r.image)};
                return true;
            });
        messages.clear();
        const bool saved = api_save_vux_data(images, field);
        set_file_chooser_hook(previous);
        EXPECT_EQ(saved, r.saved);
        const std::string project = lumeter_test::read_file(root + "/S/p.vux");
        for (const char* name : {r.image, r.field}) {
            const std::string file = root + name;
            const bool written = fs::is_regular_file(file);
            // The project must name a file exactly when that file exists on disk.
            EXPECT_EQ(project.find(fs::path(file).filename().string()) != std::string::npos, written) << file;
        }
        EXPECT_EQ(messages.empty(), r.saved) << (messages.empty() ? "" : messages[0]);
        // The files are removed so the next row starts with an empty folder. A marker file may be
        // written next to the tif.
        fs::remove(root + "/S/cp.tif");
        fs::remove(root + "/S/cp.mrk");
        fs::remove(root + "/S/f.lmf");
    }
}

// Markers of a camera image under a name no marker form is written in: the
// host is told, the name stays as the user gave it; a camera image without
// markers gets no marker name.
TEST_F(ProjectStateTest, SaveDataReportsMarkersThatCannotBeWritten) {
    fs::create_directory(root + "/S");
    get_vux().file = root + "/S/p.vux";
    images.add(lumeter_test::new_named_image("wind_off_refe"), false);
    images.add(lumeter_test::new_named_image("wind_on_refe"), false);
    get_vux().refe.wind_off_file = root + "/S/off.tif";
    get_vux().refe.wind_on_file = root + "/S/on.tif";
    // These images have no markers, so no marker file name is set and the project mentions no
    // .mrk.
    EXPECT_TRUE(api_save_vux_data(images, field));
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(get_vux().refe.wind_off_mark_file, "");
    EXPECT_EQ(lumeter_test::read_file(root + "/S/p.vux").find(".mrk"), std::string::npos);

    // One marker, together with a marker name ending in .txt, makes the save fail. The name the
    // user gave is kept and no file is written.
    images.get_image("wind_on_refe")->markers.markers.push_back(vek::marker{1, 0, 0, 0, true, 1});
    get_vux().refe.wind_on_mark_file = root + "/S/on.txt";
    EXPECT_FALSE(api_save_vux_data(images, field));
    EXPECT_EQ(messages, std::vector<std::string>{"Can't write markers file " + root + "/S/on.txt"});
    EXPECT_EQ(get_vux().refe.wind_on_mark_file, root + "/S/on.txt");
    EXPECT_FALSE(fs::exists(root + "/S/on.txt"));
}

}  // namespace
