// Loading a calibration's images: the order of the images list, the factors,
// where names are read from, every failure, and finding a point's images.
#include "load_images.h"

#include <filesystem>
#include <string>
#include <vector>

#include "image_files.h"
#include "image_fixtures.h"
#include "images_list.h"
#include "plugin_manager.h"
#include "test_support.h"

namespace {

using lumeter_test::temp_dir;

// A 4 x 3 16-bit frame whose pixel i holds base + i.
void write_frame(const std::string& path, float base) {
    vek::raw_image raw;
    raw.width = 4;
    raw.height = 3;
    for (int i = 0; i < 12; ++i) raw.values.push_back(base + static_cast<float>(i));
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    ASSERT_TRUE(vek::get_2dio().write_raw(path, raw, vek::sample_format::u16)) << path;
}

// The image's value at file pixel 0 (the top-left pixel, image row 2).
float first_value(const vek::image* img) { return img->get_field()->get_data()[8]; }

std::vector<std::string> list_names() {
    std::vector<std::string> names;
    vek::imagesList& images = vek::get_images();
    for (int i = 0; i < images.size(); ++i) names.push_back(images.get(i)->get_field()->get_name());
    return names;
}

struct LoadImages : ::testing::Test {
    static void SetUpTestSuite() { vek::register_plugins("*.2dio", LUMETER_TEST_PLUGIN_DIR); }
    void SetUp() override {
        vek::get_images().clear();
        directory = dir.path().string() + "/";
        write_frame(dir.file("dark_r.tif"), 1);
        write_frame(dir.file("dark_s.tif"), 2);
        write_frame(dir.file("s0.tif"), 100);
        write_frame(dir.file("r0.tif"), 200);
        write_frame(dir.file("s1.tif"), 300);
        write_frame(dir.file("r1.tif"), 400);
        table.single = false;
        table.entries = {vek::vek_cal_entry(1000, 20, "s0.tif", 1.0, "r0.tif", 1.0),
                         vek::vek_cal_entry(2000, 20, "s1.tif", 2.0, "r1.tif", 4.0)};
    }
    void TearDown() override { vek::get_images().clear(); }

    // Runs the operation on this thread; returns its last progress text.
    std::string run() {
        load_images_operation op(&directory, &dark_refe, &dark_sens, &table);
        op.run(channel);
        state = op.state();
        return channel.last_text();
    }

    temp_dir dir;
    std::string directory;
    std::string dark_refe;
    std::string dark_sens;
    vek::vek_calibration table;
    message_channel channel;
    int state = vek_operation::state_idle;
};

TEST_F(LoadImages, DarksThenEachPointsSensitiveAndReferenceImage) {
    dark_refe = "dark_r.tif";
    dark_sens = "dark_s.tif";
    vek::get_images().add(lumeter_test::new_named_image("left over"), false);
    run();
    EXPECT_EQ(state, vek_operation::state_done);
    EXPECT_EQ(list_names(), (std::vector<std::string>{"wind_off_dark_refe", "wind_off_dark_sens", "s0.tif",
                                                      "r0.tif", "s1.tif", "r1.tif"}));
    vek::imagesList& images = vek::get_images();
    const float expected[] = {1, 2, 100, 200, 300 / 2.0f, 400 / 4.0f};
    for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(first_value(images.get(i)), expected[i]) << i;
    EXPECT_EQ(images.get(2)->info.get_name(), directory + "s0.tif");
}

TEST_F(LoadImages, WithoutDarksTheListHoldsOnlyThePointImages) {
    run();
    EXPECT_EQ(state, vek_operation::state_done);
    EXPECT_EQ(list_names(), (std::vector<std::string>{"s0.tif", "r0.tif", "s1.tif", "r1.tif"}));
}

TEST_F(LoadImages, SingleChannelTableReadsOnlySensitiveImages) {
    table.single = true;
    table.entries[0].Iref.clear();
    table.entries[1].Iref.clear();
    run();
    EXPECT_EQ(state, vek_operation::state_done);
    EXPECT_EQ(list_names(), (std::vector<std::string>{"s0.tif", "s1.tif"}));
}

TEST_F(LoadImages, NamesAreResolvedAgainstTheCalibrationFolder) {
    temp_dir elsewhere;
    write_frame(elsewhere.file("abs.tif"), 700);
    write_frame(dir.file("sub/rel.tif"), 800);
    write_frame(dir.file("sub/win.tif"), 900);
    table.entries = {vek::vek_cal_entry(1, 2, elsewhere.file("abs.tif"), 1.0, "sub/rel.tif", 1.0),
                     vek::vek_cal_entry(1, 2, "sub\\win.tif", 1.0, "s0.tif", 1.0)};
    run();
    ASSERT_EQ(state, vek_operation::state_done) << channel.last_text();
    vek::imagesList& images = vek::get_images();
    const float expected[] = {700, 800, 900, 100};
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(first_value(images.get(i)), expected[i]) << i;

    EXPECT_EQ(resolve_calibration_file("/c/", "a.tif"), "/c/a.tif");
    EXPECT_EQ(resolve_calibration_file("/c/", "img/a.tif"), "/c/img/a.tif");
    EXPECT_EQ(resolve_calibration_file("/c/", "img\\a.tif"), "/c/img/a.tif");
    EXPECT_EQ(resolve_calibration_file("/c/", "/d/a.tif"), "/d/a.tif");
}

TEST_F(LoadImages, FailuresEndTheRunWithTheirTextAndKeepWhatWasRead) {
    const struct {
        std::string dark_refe;
        std::string isens1;
        std::string text;
        std::vector<std::string> kept;
    } cases[] = {
        {"missing_dark.tif", "s1.tif", "failed loading file:missing_dark.tif", {}},
        {"", "missing.tif", "<b>failed loading file:missing.tif<b>", {"s0.tif", "r0.tif"}},
        {"", "notes.txt", "<b>failed loading file:notes.txt<b>", {"s0.tif", "r0.tif"}},
    };
    lumeter_test::write_file(dir.file("notes.txt"), "not an image");
    for (const auto& c : cases) {
        dark_refe = c.dark_refe;
        table.entries[1].Isens = c.isens1;
        EXPECT_EQ(run(), c.text);
        EXPECT_EQ(state, vek_operation::state_failed) << c.text;
        EXPECT_EQ(list_names(), c.kept) << c.text;
    }
}

TEST_F(LoadImages, APointWithoutAnImageNameIsRefusedBeforeAnythingIsRead) {
    vek::get_images().add(lumeter_test::new_named_image("previous"), false);
    const struct {
        bool single;
        int entry;
        bool sensitive;
        std::string text;
    } cases[] = {
        {false, 1, true, "<b>point 2 names no sensitive image<b>"},
        {false, 0, false, "<b>point 1 names no reference image<b>"},
        {true, 1, true, "<b>point 2 names no sensitive image<b>"},
    };
    for (const auto& c : cases) {
        SetUp();
        vek::get_images().add(lumeter_test::new_named_image("previous"), false);
        table.single = c.single;
        (c.sensitive ? table.entries[c.entry].Isens : table.entries[c.entry].Iref).clear();
        EXPECT_EQ(run(), c.text);
        EXPECT_EQ(state, vek_operation::state_failed);
        EXPECT_EQ(list_names(), std::vector<std::string>{"previous"}) << "the images after it would shift";
    }
    // A single-channel table needs no reference names.
    SetUp();
    table.single = true;
    table.entries[0].Iref.clear();
    run();
    EXPECT_EQ(state, vek_operation::state_done);
}

TEST_F(LoadImages, AnAbortRequestEndsTheRunFailed) {
    worker_thread worker;
    channel.worker = &worker;
    worker.abort_event().set();
    run();
    EXPECT_EQ(state, vek_operation::state_failed);
    EXPECT_TRUE(list_names().empty()) << "stopped at the first check, before any point";
    channel.worker = nullptr;
}

TEST_F(LoadImages, RunsBehindTheWorkerThread) {
    worker_thread worker;
    load_images_operation op(&directory, &dark_refe, &dark_sens, &table);
    worker.run_job(&op);
    ASSERT_TRUE(worker.done_event().wait(10000));
    EXPECT_EQ(op.state(), vek_operation::state_done);
    EXPECT_EQ(vek::get_images().size(), 4);
}

// find_calibration_image over lists built in code.
struct FindCalibrationImage : ::testing::Test {
    vek::imagesList images;
    vek::vek_calibration table;
    void add(const std::string& name) { images.add(lumeter_test::new_named_image(name), false); }
};

TEST_F(FindCalibrationImage, CountsPointImagesWhereverTheDarksStand) {
    table.single = false;
    add("s0");
    add("wind_off_dark_sens");
    add("r0");
    add("s1");
    add("wind_off_dark_refe");
    add("r1");
    const struct {
        int n;
        bool sensitive;
        const char* name;
    } cases[] = {{0, true, "s0"}, {0, false, "r0"}, {1, true, "s1"}, {1, false, "r1"}};
    for (const auto& c : cases) {
        vek::image* img = find_calibration_image(images, table, c.n, c.sensitive);
        ASSERT_NE(img, nullptr) << c.name;
        EXPECT_EQ(img->get_field()->get_name(), c.name);
    }
    EXPECT_EQ(find_calibration_image(images, table, 2, true), nullptr);
    EXPECT_EQ(find_calibration_image(images, table, -1, true), nullptr);
}

TEST_F(FindCalibrationImage, SingleChannelTablesHaveOneImagePerPoint) {
    table.single = true;
    add("wind_off_dark_sens");
    add("s0");
    add("s1");
    EXPECT_EQ(find_calibration_image(images, table, 1, true)->get_field()->get_name(), "s1");
    EXPECT_EQ(find_calibration_image(images, table, 0, false), nullptr) << "not the next point's image";
    vek::imagesList empty;
    EXPECT_EQ(find_calibration_image(empty, table, 0, true), nullptr);
}

TEST_F(FindCalibrationImage, AnImageWithoutValuesRaisesTheAccessorsError) {
    auto* bare = new vek::image();
    images.add(bare, 0, 0, false);
    EXPECT_THROW(find_calibration_image(images, table, 0, true), vek::AlgoError);
}

}  // namespace
