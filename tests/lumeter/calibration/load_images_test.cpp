// Loading a calibration's images: the order of the images list, the factors,
// where names are read from, every failure, and finding a point's images.
#include "load_images.h"

#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <limits>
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
    // Twelve values fill the 4 x 3 frame in file order, top row first, so pixel i holds base + i
    // and the base alone identifies which file an image came from.
    for (int i = 0; i < 12; ++i) raw.values.push_back(base + static_cast<float>(i));
    // Creating the parent folders lets callers write into subfolders such as "sub/rel.tif" without
    // making them first.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // An ASSERT inside a void helper only returns from this helper, so a failed write is reported
    // here while the calling test keeps running.
    ASSERT_TRUE(vek::get_2dio().write_raw(path, raw, vek::sample_format::u16)) << path;
}

// The image's value at file pixel 0 (the top-left pixel, image row 2).
float first_value(const vek::image* img) { return img->get_field()->get_data()[8]; }

// Collects the field name of each image in list order; the tests compare this whole vector, so
// order, extra images and missing images all show up.
std::vector<std::string> list_names() {
    std::vector<std::string> names;
    vek::imagesList& images = vek::get_images();
    for (int i = 0; i < images.size(); ++i) names.push_back(images.get(i)->get_field()->get_name());
    return names;
}

struct LoadImages : ::testing::Test {
    // The plug-ins matching "*.2dio" are registered once for the whole suite rather than before
    // each test.
    static void SetUpTestSuite() { vek::register_plugins("*.2dio", LUMETER_TEST_PLUGIN_DIR); }
    void SetUp() override {
        // The image list is global, so it is emptied first to keep images from earlier tests from
        // shifting the positions the tests check.
        vek::get_images().clear();
        // The trailing slash is needed because the expected full paths are built as directory +
        // name.
        directory = dir.path().string() + "/";
        // The dark bases are 1 and 2 and the point bases are 100 to 400, so the first value of
        // each loaded image shows which file it came from.
        write_frame(dir.file("dark_r.tif"), 1);
        write_frame(dir.file("dark_s.tif"), 2);
        write_frame(dir.file("s0.tif"), 100);
        write_frame(dir.file("r0.tif"), 200);
        write_frame(dir.file("s1.tif"), 300);
        write_frame(dir.file("r1.tif"), 400);
        // Two points on a two-channel table; the second point's factors are 2.0 and 4.0, so its
        // images are expected at 300 / 2 and 400 / 4.
        table.single = false;
        table.entries = {vek::vek_cal_entry(1000, 20, "s0.tif", 1.0, "r0.tif", 1.0),
                         vek::vek_cal_entry(2000, 20, "s1.tif", 2.0, "r1.tif", 4.0)};
    }
    void TearDown() override { vek::get_images().clear(); }

    // Runs the operation on this thread; returns its last progress text.
    std::string run() {
        // The operation is given pointers to the fixture's fields, so a test edits those fields
        // before calling run and the operation reads the edited values.
        load_images_operation op(&directory, &dark_refe, &dark_sens, &table);
        op.run(channel);
        // The state and failed file are copied out because the operation is destroyed when run
        // returns.
        state = op.state();
        failed_file = op.failed_file;
        return channel.last_text();
    }

    temp_dir dir;
    std::string directory;
    // An empty dark name loads no dark image, as the test without darks shows.
    std::string dark_refe;
    std::string dark_sens;
    vek::vek_calibration table;
    message_channel channel;
    // Starts as idle so a test that never calls run cannot pass a check for done or failed.
    int state = vek_operation::state_idle;
    std::string failed_file;
};

TEST_F(LoadImages, DarksThenEachPointsSensitiveAndReferenceImage) {
    dark_refe = "dark_r.tif";
    dark_sens = "dark_s.tif";
    // The left-over image is missing from the expected list, so loading replaces the list's
    // contents instead of appending to them.
    vek::get_images().add(lumeter_test::new_named_image("left over"), false);
    run();
    EXPECT_EQ(state, vek_operation::state_done);
    EXPECT_EQ(list_names(), (std::vector<std::string>{"wind_off_dark_refe", "wind_off_dark_sens", "s0.tif", "r0.tif",
                                                      "s1.tif", "r1.tif"}));
    vek::imagesList& images = vek::get_images();
    // Darks 1 and 2 and point 0 (factors 1.0) are undivided; point 1 gives 300 / 2 = 150 and 400 /
    // 4 = 100.
    const float expected[] = {1, 2, 100, 200, 300 / 2.0f, 400 / 4.0f};
    for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(first_value(images.get(i)), expected[i]) << i;
    // The field name is the table's entry, while info holds the full path the image was read from.
    EXPECT_EQ(images.get(2)->info.get_name(), directory + "s0.tif");
}

TEST_F(LoadImages, WithoutDarksTheListHoldsOnlyThePointImages) {
    run();
    EXPECT_EQ(state, vek_operation::state_done);
    EXPECT_EQ(list_names(), (std::vector<std::string>{"s0.tif", "r0.tif", "s1.tif", "r1.tif"}));
}

TEST_F(LoadImages, SingleChannelTableReadsOnlySensitiveImages) {
    table.single = true;
    // A single-channel table has empty reference names here, and the list below shows that none
    // are read.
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
    // The first point uses an absolute path and a relative subfolder path; the second uses a
    // backslash separator and s0.tif, giving first values 700, 800, 900 and 100.
    table.entries = {vek::vek_cal_entry(1, 2, elsewhere.file("abs.tif"), 1.0, "sub/rel.tif", 1.0),
                     vek::vek_cal_entry(1, 2, "sub\\win.tif", 1.0, "s0.tif", 1.0)};
    run();
    ASSERT_EQ(state, vek_operation::state_done) << channel.last_text();
    vek::imagesList& images = vek::get_images();
    const float expected[] = {700, 800, 900, 100};
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(first_value(images.get(i)), expected[i]) << i;

    EXPECT_EQ(resolve_calibration_file("/c/", "a.tif"), "/c/a.tif");
    EXPECT_EQ(resolve_calibration_file("/c/", "img/a.tif"), "/c/img/a.tif");
    // Backslashes become forward slashes, and an absolute name ignores the folder.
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
        // Neither holds the worker up: both are refused before a plug-in opens them.
        {"pipe.tif", "s1.tif", "failed loading file:pipe.tif", {}},
        {"", "pipe.png", "<b>failed loading file:pipe.png<b>", {"s0.tif", "r0.tif"}},
        {"", "folder.tif", "<b>failed loading file:folder.tif<b>", {"s0.tif", "r0.tif"}},
    };
    lumeter_test::write_file(dir.file("notes.txt"), "not an image");
    // Opening a FIFO for reading with no writer would block, so these cases show the loader
    // refuses such files before opening them.
    ASSERT_EQ(::mkfifo(dir.file("pipe.tif").c_str(), 0600), 0);  // never written to
    ASSERT_EQ(::mkfifo(dir.file("pipe.png").c_str(), 0600), 0);
    // A folder named like an image must fail just as a missing file does.
    ASSERT_TRUE(std::filesystem::create_directory(dir.file("folder.tif")));
    for (const auto& c : cases) {
        dark_refe = c.dark_refe;
        table.entries[1].Isens = c.isens1;
        EXPECT_EQ(run(), c.text);
        EXPECT_EQ(state, vek_operation::state_failed) << c.text;
        EXPECT_EQ(list_names(), c.kept) << c.text;
        // When the dark name is set, the dark is what fails; otherwise it is point 1's sensitive
        // image.
        const std::string& failed = c.dark_refe.empty() ? c.isens1 : c.dark_refe;
        EXPECT_EQ(failed_file, dir.file(failed)) << "the failed file as the loader opened it";
    }
}

// However many files are read at once, the list holds the images in the
// table's order, each with its own values, and a failure keeps exactly the
// images before it.
TEST_F(LoadImages, ReadersAtOnceKeepTheOrderAndTheFailures) {
    std::vector<vek::vek_cal_entry> entries;
    std::vector<std::string> names;
    for (int k = 0; k < 12; ++k) {
        const std::string s = "ps" + std::to_string(k) + ".tif", r = "pr" + std::to_string(k) + ".tif";
        write_frame(dir.file(s), 1000.0f + 10 * k);
        write_frame(dir.file(r), 2000.0f + 10 * k);
        // Every third point (k = 0, 3, 6, 9) divides its sensitive image by 2.0.
        entries.emplace_back(k, 20, s, k % 3 == 0 ? 2.0 : 1.0, r, 1.0);
        names.push_back(s);
        names.push_back(r);
    }
    dark_sens = "dark_s.tif";
    // Sixteen readers are fewer than the 25 files, so each count below 25 runs readers
    // concurrently over a shared queue of files.
    for (unsigned readers : {1u, 2u, 5u, 16u}) {
        SCOPED_TRACE("readers " + std::to_string(readers));
        // Restores the entries, since the failing run below changed entry 7's reference name.
        table.entries = entries;
        load_images_operation op(&directory, &dark_refe, &dark_sens, &table);
        op.threads = readers;
        op.run(channel);
        ASSERT_EQ(op.state(), vek_operation::state_done) << channel.last_text();
        std::vector<std::string> expected{"wind_off_dark_sens"};
        expected.insert(expected.end(), names.begin(), names.end());
        EXPECT_EQ(list_names(), expected);
        for (int k = 0; k < 12; ++k) {
            // Index 0 holds the sensitive dark, so point k's sensitive image sits at 1 + 2k and
            // its reference at 2 + 2k; for k = 3 the value is 1030 / 2 = 515.
            EXPECT_FLOAT_EQ(first_value(vek::get_images().get(1 + 2 * k)), (1000.0f + 10 * k) / (k % 3 == 0 ? 2 : 1));
            EXPECT_FLOAT_EQ(first_value(vek::get_images().get(2 + 2 * k)), 2000.0f + 10 * k);
        }

        table.entries[7].Iref = "gone.tif";
        load_images_operation failing(&directory, &dark_refe, &dark_sens, &table);
        failing.threads = readers;
        failing.run(channel);
        EXPECT_EQ(failing.state(), vek_operation::state_failed);
        EXPECT_EQ(channel.last_text(), "<b>failed loading file:gone.tif<b>");
        // Kept: the dark, points 0 to 6 (14 images), and point 7's sensitive image, read before
        // its reference: 1 + 14 + 1 = 16.
        expected.resize(1 + 2 * 7 + 1);
        EXPECT_EQ(list_names(), expected);
    }
}

// Images large enough to live in the image memory's blocks and slots (a
// 700 x 500 image: 1.4 MB of values, masks of 350 kB), read by 1, 2 and many
// readers at once, and read again into the memory the previous load gave
// back: every image equal to the one a single reader reads, value for value
// and byte for byte in both masks.
TEST_F(LoadImages, OneTwoAndManyReadersReadIdenticalImages) {
    // 700 x 500 = 350,000 pixels, or 1.4 MB of 4-byte floats.
    const int w = 700, h = 500;
    std::vector<vek::vek_cal_entry> entries;
    for (int k = 0; k < 6; ++k) {
        vek::raw_image raw;
        raw.width = w;
        raw.height = h;
        // Reducing modulo 65521 keeps every value within the 16-bit file range.
        for (int i = 0; i < w * h; ++i) raw.values.push_back(static_cast<float>((i * 7919u + 131u * k) % 65521u));
        const std::string s = "big_s" + std::to_string(k) + ".tif", r = "big_r" + std::to_string(k) + ".tif";
        ASSERT_TRUE(vek::get_2dio().write_raw(dir.file(s), raw, vek::sample_format::u16));
        // The reference image is the sensitive one's complement, 65535 - v, so the two channels
        // differ everywhere.
        for (float& v : raw.values) v = 65535.0f - v;
        ASSERT_TRUE(vek::get_2dio().write_raw(dir.file(r), raw, vek::sample_format::u16));
        // Point 2 has a sensitive divisor of 0.0; the others use 1 + k.
        entries.emplace_back(k, 20, s, k == 2 ? 0.0 : 1.0 + k, r, 1.0);
    }
    table.entries = entries;
    // With the reference dark set, the list holds 1 + 6 x 2 = 13 images.
    dark_refe = "dark_r.tif";

    struct image_bytes {
        std::string name;
        std::vector<float> values;
        std::vector<unsigned char> bkgr, roi;
        bool operator==(const image_bytes& o) const {
            return name == o.name && values == o.values && bkgr == o.bkgr && roi == o.roi;
        }
    };
    // Runs one load with the given reader count and snapshots every image's name, values and both
    // masks for exact comparison.
    const auto load = [&](unsigned readers) {
        load_images_operation op(&directory, &dark_refe, &dark_sens, &table);
        op.threads = readers;
        op.run(channel);
        EXPECT_EQ(op.state(), vek_operation::state_done) << channel.last_text();
        std::vector<image_bytes> images;
        for (int i = 0; i < vek::get_images().size(); ++i) {
            const vek::image* img = vek::get_images().get(i);
            images.push_back({img->get_field()->get_name(), lumeter_test::elements(*img->get_field()),
                              lumeter_test::elements(*img->get_bkgr()), lumeter_test::elements(*img->get_roi())});
        }
        return images;
    };
    const std::vector<image_bytes> one = load(1);
    ASSERT_EQ(one.size(), 13u);
    // Element 0 is image row 0, which is the file's bottom row, so it holds file pixel w * (h - 1)
    // = 349,300; point 0's divisor is 1, leaving (349300 x 7919) mod 65521.
    EXPECT_EQ(one[1].values[0], static_cast<float>((w * (h - 1) * 7919u) % 65521u));
    // The list ends with 1 again, so a single reader also reads into the memory the many-reader
    // loads gave back.
    for (unsigned readers : {2u, 3u, 8u, 16u, 1u}) {
        SCOPED_TRACE("readers " + std::to_string(readers));
        EXPECT_TRUE(load(readers) == one);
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
        // SetUp is called again to restore the table and the list, because each case clears a
        // different name.
        SetUp();
        vek::get_images().add(lumeter_test::new_named_image("previous"), false);
        table.single = c.single;
        (c.sensitive ? table.entries[c.entry].Isens : table.entries[c.entry].Iref).clear();
        EXPECT_EQ(run(), c.text);
        EXPECT_EQ(state, vek_operation::state_failed);
        // The list still holds only "previous", so the check runs before the list is cleared or
        // any file is read.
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
    // The abort event is set before run, and the channel's worker pointer is how the operation
    // sees it.
    worker.abort_event().set();
    run();
    EXPECT_EQ(state, vek_operation::state_failed);
    EXPECT_TRUE(list_names().empty()) << "stopped at the first check, before any point";
    EXPECT_EQ(failed_file, "") << "an abort is no failure to read a file";
    // The worker is a local that dies at the end of the test, so the fixture's channel must not
    // keep pointing to it.
    channel.worker = nullptr;
}

TEST_F(LoadImages, RunsBehindTheWorkerThread) {
    worker_thread worker;
    load_images_operation op(&directory, &dark_refe, &dark_sens, &table);
    worker.run_job(&op);
    // run_job runs the operation on the worker's thread; the test waits on done_event before
    // reading its state.
    ASSERT_TRUE(worker.done_event().wait(10000));
    EXPECT_EQ(op.state(), vek_operation::state_done);
    // Two points of two channels with no darks give 4 images.
    EXPECT_EQ(vek::get_images().size(), 4);
}

// Reading with a divisor, in one pass, gives what reading and then dividing
// gives (values, masks) and the range vek::get_min_max finds: integer and
// float files (with values that are not finite), each kind of divisor, the
// whole image and a region.
TEST_F(LoadImages, ReadingWithADivisorEqualsReadingThenDividing) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const int w = 4, h = 3;
    const struct {
        const char* file;
        vek::sample_format format;
        std::vector<float> values;  // file order, top row first
    } files[] = {
        {"u16.tif", vek::sample_format::u16, {0, 7, 65535, 3, 12, 40000, 5, 6, 1, 2, 300, 9}},
        {"f32.tif", vek::sample_format::f32, {1.5f, nan, -2.25f, inf, 3, 0, -inf, 8, 1e-3f, 4, 5, -7}},
    };
    // The default rectangle is the whole image, and the second entry is the region.
    const vek::vekRect regions[] = {vek::vekRect(), vek::vekRect(1, 1, 3, 9)};
    for (const auto& f : files) {
        vek::raw_image raw;
        raw.width = w;
        raw.height = h;
        raw.values = f.values;
        const std::string file = dir.file(f.file);
        ASSERT_TRUE(vek::get_2dio().write_raw(file, raw, f.format));
        for (const vek::vekRect& region : regions) {
            // Covers the identity, a fraction, zero and a negative divisor; zero on finite values
            // and the f32 infinities all produce infinities or NaNs.
            for (float divisor : {1.0f, 2.5f, 0.0f, -4.0f}) {
                SCOPED_TRACE(std::string(f.file) + " divisor " + std::to_string(divisor) + " region " +
                             std::to_string(region.x1));
                // read_image adds the image to the global list and returns a pointer to it; the
                // list keeps ownership.
                vek::image* expected = read_image(vek::get_images(), file, "", "", region, false);
                ASSERT_NE(expected, nullptr);
                // A divisor of 1.0 skips the division, matching a read with no division.
                if (divisor != 1.0f) *expected /= divisor;
                double lo = 0, hi = 0;
                vek::get_min_max(*expected, lo, hi);

                vek::valueRange range;
                const std::unique_ptr<vek::image> got = read_image_file(file, "", region, divisor, &range);
                ASSERT_NE(got, nullptr);
                const std::vector<float> a = lumeter_test::elements(*got->get_field()),
                                         b = lumeter_test::elements(*expected->get_field());
                ASSERT_EQ(a.size(), b.size());
                for (std::size_t i = 0; i < a.size(); ++i) {
                    // NaN never compares equal, so a NaN in the expected values only requires a
                    // NaN in the result.
                    if (std::isnan(b[i])) {
                        EXPECT_TRUE(std::isnan(a[i])) << i;
                    } else {
                        EXPECT_EQ(a[i], b[i]) << i;
                    }
                }
                EXPECT_EQ(lumeter_test::elements(*got->get_bkgr()), lumeter_test::elements(*expected->get_bkgr()));
                EXPECT_EQ(lumeter_test::elements(*got->get_roi()), lumeter_test::elements(*expected->get_roi()));
                // The range read_image_file reports must equal what get_min_max finds on the
                // divided image, including with NaN and infinite values.
                EXPECT_EQ(range.min, lo);
                EXPECT_EQ(range.max, hi);
                EXPECT_EQ(got->get_field()->get_name(), f.file);
                EXPECT_EQ(got->info.get_name(), file);
            }
        }
    }
}

// find_calibration_image over lists built in code.
struct FindCalibrationImage : ::testing::Test {
    // A local list, so these tests neither touch nor depend on the global one.
    vek::imagesList images;
    vek::vek_calibration table;
    void add(const std::string& name) { images.add(lumeter_test::new_named_image(name), false); }
};

// The darks stand between point images, so finding point n must skip them rather than count by
// position.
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
    // Both a point past the last one and a negative point give nullptr.
    EXPECT_EQ(find_calibration_image(images, table, -1, true), nullptr);
}

TEST_F(FindCalibrationImage, SingleChannelTablesHaveOneImagePerPoint) {
    table.single = true;
    add("wind_off_dark_sens");
    add("s0");
    add("s1");
    EXPECT_EQ(find_calibration_image(images, table, 1, true)->get_field()->get_name(), "s1");
    // A single-channel table has no reference images, so asking for one finds nothing rather than
    // returning the following sensitive image.
    EXPECT_EQ(find_calibration_image(images, table, 0, false), nullptr) << "not the next point's image";
    vek::imagesList empty;
    EXPECT_EQ(find_calibration_image(empty, table, 0, true), nullptr);
}

TEST_F(FindCalibrationImage, AnImageWithoutValuesRaisesTheAccessorsError) {
    auto* bare = new vek::image();
    // The bare image has no values, so reading its name inside find_calibration_image throws
    // instead of returning nullptr.
    images.add(bare, 0, 0, false);
    EXPECT_THROW(find_calibration_image(images, table, 0, true), vek::AlgoError);
}

}  // namespace
