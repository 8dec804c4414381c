// The project library's load-time objects: the process-wide "Plugins" holder.
#include <gtest/gtest.h>

#include <filesystem>

#include "test_support.h"

#include "image_files.h"
#include "plugin_manager.h"
#include "typed_shared_object.h"
#include "vek_path.h"

namespace {

TEST(VuxLibrary, LoadingPublishesOnePluginManagerThatLaterModulesShare) {
    // Something of the library is used, so it is loaded into this program.
    ASSERT_EQ(get_extension("a.tif"), "tif");

    shared_object<vek::plugin_manager> later("Plugins", true);
    EXPECT_FALSE(later.created()) << "the library published the name first";
    ASSERT_NE(later.get(), nullptr);
    ASSERT_NE(later.get_holder(), nullptr);
    EXPECT_EQ(later.get_holder()->count(), 2) << "the library's holder and this one";
    {
        shared_object<vek::plugin_manager> another("Plugins", true);
        EXPECT_EQ(another.get(), later.get()) << "no second manager";
        EXPECT_EQ(later.get_holder()->count(), 3);
    }
    EXPECT_EQ(later.get_holder()->count(), 2);
}

}  // namespace

namespace {

// Loading the library installs its marker files as the markers of image files.
TEST(VuxLibrary, ImageFilesCarryTheirMarkersThroughTheLibrarysMarkerFiles) {
    vek::register_plugins("*.2dio", LUMETER_TEST_PLUGIN_DIR);
    lumeter_test::temp_dir dir;
    vek::image source;
    source.resize(8, 6);
    source.markers.has_x = source.markers.has_y = true;
    source.markers.markers.push_back(vek::marker{1.5, 2.25, 0, 0, true, 1});
    source.markers.markers.push_back(vek::marker{6, 4, 0, 0, false, 2});
    ASSERT_TRUE(write_image(&source, dir.file("a.tif"), dir.file("a.mrk"), false));
    ASSERT_TRUE(std::filesystem::exists(dir.file("a.mrk")));

    vek::imagesList list;
    vek::image* img = read_image(list, dir.file("a.tif"), dir.file("a.mrk"), "a", vek::vekRect(), false);
    ASSERT_NE(img, nullptr);
    ASSERT_EQ(img->markers.markers.size(), 2u);
    EXPECT_EQ(img->markers.markers[0].x, 1.5);
    EXPECT_EQ(img->markers.markers[0].y, 2.25);
    EXPECT_TRUE(img->markers.markers[0].active);
    EXPECT_FALSE(img->markers.markers[1].active);
    EXPECT_EQ(img->markers.markers[1].id, 2);

    // A marker file that cannot be read leaves the image readable.
    lumeter_test::write_file(dir.file("bad.mrk"), "<ObjectMarkers><NodesNumber>");
    EXPECT_NE(read_image(list, dir.file("a.tif"), dir.file("bad.mrk"), "b", vek::vekRect(), false), nullptr);
}

}  // namespace
