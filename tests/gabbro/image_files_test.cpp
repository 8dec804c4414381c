// Image files into and out of the images list through the plug-ins: exact
// round trips, rows in picture order, names, regions, replacement, failures
// and the marker-file functions.
#include "image_files.h"

#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "image_fixtures.h"
#include "messages.h"
#include "plugin_manager.h"
#include "test_support.h"

namespace {

using lumeter_test::log_capture;
using lumeter_test::temp_dir;

// The plug-ins are registered once for the whole suite. TearDown removes any marker-file functions
// and custom message function a test installed, so the next test starts with none. Each test gets
// a new empty list and temporary folder. The rectangle `whole` is default-built, and with it every
// pixel is in the region, as the round-trip test checks.
struct ImageFiles : ::testing::Test {
    static void SetUpTestSuite() { vek::register_plugins("*.2dio", LUMETER_TEST_PLUGIN_DIR); }
    void TearDown() override {
        vek::set_marker_file_functions(nullptr, nullptr);
        vek::set_default_message_fun();
    }

    vek::imagesList list;
    temp_dir dir;
    const vek::vekRect whole;
};

// The image's field values in element order, row 0 first.
std::vector<float> values_of(const vek::image& img) { return lumeter_test::elements(*img.get_field()); }

// 4 x 3 with distinct values, 10 * row + column.
std::unique_ptr<vek::image> sample_image() {
    // Row r, column c holds 10 * r + c + 0.25. For example, row 2, column 1 holds 21.25.
    std::vector<float> v;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) v.push_back(10.0f * r + c + 0.25f);
    return std::unique_ptr<vek::image>(lumeter_test::new_image(4, 3, v));
}

// A module whose read and write throw, in the process's registry (in a child
// process, whose registry it joins alone): read_image and write_image fail
// with a record naming the file, nothing thrown leaves, and the list and the
// file are left as they were.
TEST_F(ImageFiles, AModuleThatThrowsFailsTheReadAndTheWriteWithARecord) {
    const std::string file = dir.file("x.thr");
    lumeter_test::write_file(file, "old");
    // The folder of broken plug-ins lies beside the regular plug-in folder.
    const std::string broken = std::string(LUMETER_TEST_PLUGIN_DIR) + "/../test-plugins/broken";
    const auto source = sample_image();
    const std::string outcome = lumeter_test::run_bounded(
        [&] {
            // The plug-in is registered only in the child, so this process's registry stays as it
            // was. Exactly one module must be found. Return codes 1 to 6 tell which step failed.
            if (vek::register_plugins("throws_io.2dio", broken.c_str()) != 1) return 1;
            log_capture log;
            try {
                // The read must give null and add nothing. The write must give false. Anything
                // thrown out of either call ends as 4.
                if (read_image(list, file, "", "wind_off_sens", whole, false) != nullptr || list.size() != 0) return 2;
                if (write_image(source.get(), file, "", false)) return 3;
            } catch (...) {
                return 4;
            }
            if (lumeter_test::read_file(file) != "old") return 5;
            int named = 0;
            for (const std::string& text : log.texts())
                if (text.find(file) != std::string::npos && text.find("the probe throws") != std::string::npos) ++named;
            return named == 2 ? 0 : 6;
        },
        20);
    EXPECT_EQ(outcome, "ok");
}

TEST_F(ImageFiles, TiffRoundTripThroughTheListKeepsEveryValueInPlace) {
    const auto source = sample_image();
    const std::string file = dir.file("round.tif");
    ASSERT_TRUE(write_image(source.get(), file, "", false));

    // replace is false, so the image is appended. The name given becomes the field's name, while
    // info keeps the file path.
    vek::image* back = read_image(list, file, "", "wind_off_sens", whole, false);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list.get(0), back);
    EXPECT_EQ(back->size(), vek::size2d(4, 3));
    EXPECT_EQ(values_of(*back), values_of(*source));
    EXPECT_EQ(back->get_field()->get_name(), "wind_off_sens");
    EXPECT_EQ(back->info.get_name(), file);
    EXPECT_EQ(list.get_image("wind_off_sens"), back);
    // Every value is finite, so no pixel is background. The default rectangle puts every pixel in
    // the region.
    for (unsigned char b : lumeter_test::elements(*back->get_bkgr())) EXPECT_EQ(b, 0);
    for (unsigned char r : lumeter_test::elements(*back->get_roi())) EXPECT_EQ(r, 1);
}

TEST_F(ImageFiles, TheFilesTopRowIsTheImagesLastRow) {
    // Row 0 of an image is the bottom of the picture.
    const auto source = sample_image();
    const std::string file = dir.file("rows.tif");
    ASSERT_TRUE(write_image(source.get(), file, "", false));
    // read_raw gives the file's rows top to bottom without turning them round. Its first four
    // values are image row 2 (20.25 to 23.25), the last row of sample_image.
    const auto raw = vek::get_2dio().read_raw(file);
    ASSERT_NE(raw, nullptr);
    const std::vector<float> first_file_row(raw->values.begin(), raw->values.begin() + 4);
    EXPECT_EQ(first_file_row, (std::vector<float>{20.25f, 21.25f, 22.25f, 23.25f}));
}

TEST_F(ImageFiles, SixteenBitFileReadsItsIntegerValues) {
    vek::raw_image raw;
    raw.width = 3;
    raw.height = 2;
    // The values are in file order: the top row is 0, 1, 65535 and the next row is 1000, 2000,
    // 3000. Reading turns the rows round, so image row 0 is 1000, 2000, 3000. 65535, the largest
    // 16-bit value, comes back unchanged.
    raw.values = {0, 1, 65535, 1000, 2000, 3000};
    const std::string file = dir.file("frame.tiff");
    ASSERT_TRUE(vek::get_2dio().write_raw(file, raw, vek::sample_format::u16));
    vek::image* img = read_image(list, file, "", "", whole, true);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(values_of(*img), (std::vector<float>{1000, 2000, 3000, 0, 1, 65535}));
}

TEST_F(ImageFiles, MissingFileGivesNullAndALogRecordAndLeavesTheList) {
    list.add(lumeter_test::new_named_image("kept"), false);
    log_capture log;
    const std::string file = dir.file("absent.tif");
    EXPECT_EQ(read_image(list, file, "", "x", whole, true), nullptr);
    EXPECT_EQ(list.size(), 1);
    bool named = false;
    for (const auto& r : log.records()) named = named || r.text.find(file) != std::string::npos;
    EXPECT_TRUE(named) << "a log record names the file";
}

TEST_F(ImageFiles, FilesThatCannotBeReadGiveNull) {
    lumeter_test::write_file(dir.file("broken.tif"), "II*\0 not a tiff");
    lumeter_test::write_file(dir.file("notes.txt"), "text");
    const struct {
        std::string file;
    } cases[] = {{dir.file("broken.tif")}, {dir.file("notes.txt")}, {""}, {dir.path().string()}};
    for (const auto& c : cases) {
        EXPECT_EQ(read_image(list, c.file, "", "x", whole, false), nullptr) << c.file;
    }
    EXPECT_EQ(list.size(), 0);
    EXPECT_FALSE(image_is_present(list));
}

TEST_F(ImageFiles, NamesThatAreNoRegularFileAreRefusedBeforeAPlugInOpensThem) {
    // A pipe nobody writes to would hold a plug-in's open forever; a folder
    // is no image. Every plug-in's extension, through both ways of reading.
    list.add(lumeter_test::new_named_image("kept"), false);
    for (const char* ext : {"tif", "tiff", "png", "bmp"}) {
        const std::string pipe = dir.file(std::string("pipe.") + ext);
        const std::string folder = dir.file(std::string("folder.") + ext);
        // Both the pipe and the folder carry an image extension, so only the check for a regular
        // file can turn them away.
        ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0) << pipe;
        ASSERT_TRUE(std::filesystem::create_directory(folder)) << folder;
        for (const std::string& file : {pipe, folder}) {
            log_capture log;
            EXPECT_EQ(read_image(list, file, "", "x", whole, true), nullptr) << file;
            EXPECT_EQ(vek::get_2dio().read_raw(file), nullptr) << file;
            ASSERT_FALSE(log.records().empty()) << file;
            // The first record must be exactly this text for every extension and for both ways of
            // reading, which shows the name was refused before any plug-in opened it.
            EXPECT_EQ(log.records().front().text, "image file " + file + ": not a readable file");
            ASSERT_EQ(list.size(), 1) << file;
            EXPECT_EQ(list.get(0)->get_field()->get_name(), "kept");
        }
    }
}

TEST_F(ImageFiles, ANameThatIsNotValidUtf8ReadsAlikeInEveryPlugIn) {
    // The name goes to a plug-in as the bytes the system gave.
    const auto source = sample_image();
    for (const char* ext : {"tif", "png", "bmp"}) {
        // \xe9 and \xff\xfe are not valid UTF-8. The same bytes must reach the file system when
        // writing and when reading.
        const std::string file = dir.file(std::string("caf\xe9_\xff\xfe.") + ext);
        vek::raw_image raw;
        raw.width = 4;
        raw.height = 3;
        raw.values = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
        ASSERT_TRUE(vek::get_2dio().write_raw(file, raw, vek::sample_format::u8)) << ext;
        ASSERT_TRUE(std::filesystem::is_regular_file(file)) << ext;
        vek::image* img = read_image(list, file, "", ext, whole, false);
        ASSERT_NE(img, nullptr) << ext;
        // The values 1 to 12 were written in rows of 4, top row first. They come back with the
        // rows reversed: the file's bottom row 9 to 12 becomes image row 0.
        EXPECT_EQ(values_of(*img), (std::vector<float>{9, 10, 11, 12, 5, 6, 7, 8, 1, 2, 3, 4})) << ext;
        EXPECT_EQ(img->info.get_name(), file) << ext;
    }
}

TEST_F(ImageFiles, AnImageWithoutANameIsNamedAfterItsFile) {
    const auto source = sample_image();
    const std::string file = dir.file("p1_sens.tif");
    ASSERT_TRUE(write_image(source.get(), file, "", false));
    vek::image* img = read_image(list, file, "", "", whole, false);
    ASSERT_NE(img, nullptr);
    // The field takes the file's name without its folder, while info holds the full path, as the
    // round-trip test shows.
    EXPECT_EQ(img->get_field()->get_name(), "p1_sens.tif");
}

TEST_F(ImageFiles, ReplaceKeepsOneImageOfANameInItsPlace) {
    const auto source = sample_image();
    const std::string file = dir.file("a.tif");
    ASSERT_TRUE(write_image(source.get(), file, "", false));
    list.add(lumeter_test::new_named_image("first"), false);
    // The list is [first]. No image named "dark" exists yet, so a is appended: [first, a]. "last"
    // is then added: [first, a, last]. The second read with replace puts b at index 1: [first, b,
    // last], which keeps the size at 3.
    vek::image* a = read_image(list, file, "", "dark", whole, true);
    list.add(lumeter_test::new_named_image("last"), false);
    vek::image* b = read_image(list, file, "", "dark", whole, true);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(list.size(), 3);
    EXPECT_EQ(list.find("dark"), 1);
    EXPECT_EQ(list.get(1), b);

    // Without replace a second image of the name is appended.
    vek::image* c = read_image(list, file, "", "dark", whole, false);
    EXPECT_EQ(list.size(), 4);
    EXPECT_EQ(list.get(3), c);
}

TEST_F(ImageFiles, RegionMarksOnlyItsPixelsInside) {
    const auto source = sample_image();
    const std::string file = dir.file("r.tif");
    ASSERT_TRUE(write_image(source.get(), file, "", false));
    // Columns run from 1 up to 3 and rows from 1 up to 9, ends excluded. Rows stop at 3, the
    // height. So rows 1 and 2 each read 0, 1, 1, 0, and row 0 is all zeros.
    vek::image* img = read_image(list, file, "", "r", vek::vekRect(1, 1, 3, 9), false);
    ASSERT_NE(img, nullptr);
    // Columns 1, 2 of rows 1 and 2 (the rectangle is cut at the image's edge).
    EXPECT_EQ(lumeter_test::elements(*img->get_roi()),
              (std::vector<unsigned char>{0, 0, 0, 0, 0, 1, 1, 0, 0, 1, 1, 0}));
}

TEST_F(ImageFiles, ValuesThatAreNotFiniteBecomeBackground) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    std::unique_ptr<vek::image> source(lumeter_test::new_image(3, 1, {1.0f, nan, inf}));
    const std::string file = dir.file("nan.tif");
    ASSERT_TRUE(write_image(source.get(), file, "", false));
    vek::image* img = read_image(list, file, "", "n", whole, false);
    ASSERT_NE(img, nullptr);
    // A background mask value of 1 marks the pixel. NaN and infinity become 1, and the finite 1.0
    // stays 0.
    EXPECT_EQ(lumeter_test::elements(*img->get_bkgr()), (std::vector<unsigned char>{0, 1, 1}));
}

TEST_F(ImageFiles, FailedWriteIsReportedAndShownWhenAsked) {
    std::vector<std::string> shown;
    // Shown messages are collected here instead of going to the default message function.
    vek::set_custom_message_fun([&](const std::string& t) { shown.push_back(t); }, nullptr);
    const auto source = sample_image();
    const std::string file = dir.file("no/such/folder/x.tif");
    // With the last argument false, the failure only gives false and shows nothing. With true,
    // exactly one message is shown, and it names the file.
    EXPECT_FALSE(write_image(source.get(), file, "", false));
    EXPECT_TRUE(shown.empty());
    EXPECT_FALSE(write_image(source.get(), file, "", true));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find(file), std::string::npos);

    // A null image and a default-built image both fail, and no file is created for the latter.
    EXPECT_FALSE(write_image(nullptr, dir.file("y.tif"), "", false));
    vek::image empty;
    EXPECT_FALSE(write_image(&empty, dir.file("z.tif"), "", false));
    EXPECT_FALSE(std::filesystem::exists(dir.file("z.tif")));
}

TEST_F(ImageFiles, MarkerFilesGoThroughTheInstalledFunctions) {
    const auto source = sample_image();
    source->markers.markers.push_back(vek::marker{1.5, 2.5, 0, 0, true, 1});
    const std::string file = dir.file("m.tif");
    std::vector<std::string> written;
    vek::set_marker_file_functions(
        [](const std::string& f, vek::image& img) {
            img.markers.set_name(f);
            img.markers.markers.push_back(vek::marker{3, 4, 0, 0, true, 7});
            return true;
        },
        [&](const std::string& f, const vek::image& img) {
            written.push_back(f + ":" + std::to_string(img.markers.markers.size()));
            return true;
        });
    ASSERT_TRUE(write_image(source.get(), file, dir.file("m.mrk"), false));
    // The writer is called once, with the marker file name and the image's single marker.
    EXPECT_EQ(written, std::vector<std::string>{dir.file("m.mrk") + ":1"});

    vek::image* img = read_image(list, file, dir.file("m.mrk"), "m", whole, false);
    ASSERT_NE(img, nullptr);
    ASSERT_EQ(img->markers.markers.size(), 1u);
    EXPECT_EQ(img->markers.markers[0].id, 7);

    // Without the functions the image is still read; the markers file is logged.
    vek::set_marker_file_functions(nullptr, nullptr);
    log_capture log;
    // The image is still read without a marker reader, but a record is logged. Writing with a
    // marker file name and no writer gives false.
    EXPECT_NE(read_image(list, file, dir.file("m.mrk"), "m2", whole, false), nullptr);
    EXPECT_FALSE(log.records().empty());
    EXPECT_FALSE(write_image(source.get(), file, dir.file("m.mrk"), false));
}

// A host forks while another of its threads installs marker-file functions:
// every child installs its own and reads an image with its markers through
// them, and ends.
TEST_F(ImageFiles, AChildForkedWhileAnotherThreadSetsMarkerFunctionsCanUseThem) {
    const auto source = sample_image();
    const std::string file = dir.file("f.tif");
    ASSERT_TRUE(write_image(source.get(), file, "", false));
    const auto reader = [](const std::string&, vek::image&) { return true; };
    const auto writer = [](const std::string&, const vek::image&) { return true; };
    // The first function is the work of the busy thread, and the second runs in each of 16
    // children, each giving one outcome.
    const std::vector<std::string> outcomes = lumeter_test::fork_while_busy(
        [&] { vek::set_marker_file_functions(reader, writer); },
        [&] {
            int read = 0;
            // The child installs its own reader and no writer; it only reads.
            vek::set_marker_file_functions(
                [&](const std::string&, vek::image& img) {
                    ++read;
                    img.markers.markers.push_back(vek::marker{1, 2, 0, 0, true, 3});
                    return true;
                },
                nullptr);
            vek::imagesList own;
            const vek::image* img = read_image(own, file, dir.file("f.mrk"), "f", whole, false);
            // read must be exactly 1. This shows the child's own reader was used, not the one the
            // parent's thread kept installing.
            return img && read == 1 && img->markers.markers.size() == 1 ? 0 : 1;
        },
        16);
    EXPECT_EQ(outcomes, std::vector<std::string>(16, "ok"));
}

TEST_F(ImageFiles, ImageIsPresentNeedsAnImageWithValues) {
    EXPECT_FALSE(image_is_present(list));
    auto* bare = new vek::image();
    // free_parts leaves the image without values. image_is_present must still be false with this
    // image in the list.
    bare->free_parts();
    list.add(bare, 0, 0, false);
    EXPECT_FALSE(image_is_present(list));
    list.add(lumeter_test::new_named_image("v"), false);
    EXPECT_TRUE(image_is_present(list));
}

}  // namespace
