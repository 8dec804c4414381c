/*
 * Checks the shared list from vek::get_palette_list, one vector that starts with the rainbow and
 * then a black-to-white grey ramp. It also checks get_palette_idx, which returns the index of a
 * matching entry, or -1 if there is none.
 */
#include "palette_list.h"

#include "test_support.h"

#include <gtest/gtest.h>

namespace {

TEST(PaletteList, StartsWithRainbowThenGrey) {
    std::vector<palette_array>& list = vek::get_palette_list();
    ASSERT_GE(list.size(), 2u);
    EXPECT_EQ(list[0].name, "rainbow");
    EXPECT_EQ(list[1].name, "grey");
    EXPECT_EQ(list[1].rgb(10), 0x000000u);
    EXPECT_EQ(list[1].rgb(137), 0xFFFFFFu);
    // The grey ramp's extra slot 138 differs from its white top at 137.
    EXPECT_NE(list[1].rgb(138), list[1].rgb(137));
    EXPECT_EQ(list[1].highlight_extra, 203);
    // A second call returns the same address, so changes such as the push_back below persist into
    // later cases.
    EXPECT_EQ(&list, &vek::get_palette_list());
}

TEST(PaletteList, IndexFindsTheMatchingEntry) {
    std::vector<palette_array>& list = vek::get_palette_list();
    EXPECT_EQ(vek::get_palette_idx(palette_array()), 0);
    palette_array grey(list[1]);
    EXPECT_EQ(vek::get_palette_idx(grey), 1);

    lumeter_test::temp_dir dir;
    lumeter_test::write_file(dir.file("blue.lut"), "b 1\n0 0 1\n");
    palette_array blue(dir.file("blue.lut"));
    EXPECT_EQ(vek::get_palette_idx(blue), -1);
    list.push_back(blue);
    EXPECT_EQ(vek::get_palette_idx(blue), int(list.size()) - 1);
    EXPECT_EQ(vek::get_palette_idx(palette_array()), 0);

    palette_array changed(blue);
    changed.set_rgb(50, 1, 1, 1);
    // Changing a single slot is enough to leave the copy unmatched.
    EXPECT_EQ(vek::get_palette_idx(changed), -1);
}

}  // namespace
