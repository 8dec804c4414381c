/*
 * Checks how `palette_mapping` turns a float into a palette index over its range. The normal ramp
 * runs from 10 to 137 with 127 steps, and the highlight ramp from 139 to 202 with 63 steps. Values
 * beyond the ends clamp to the nearest end, and invalid or NaN values get 138 on the normal ramp
 * or 203 on the highlight ramp.
 */
#include "palette.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(PaletteMapping, ConstructedOverTheRainbowWithAnEmptyRange) {
    palette_mapping m;
    EXPECT_EQ(m.min, 0.0);
    EXPECT_EQ(m.max, 0.0);
    EXPECT_EQ(m.palette.name, "rainbow");
    // Usable before the first set_range: the flat range is widened.
    EXPECT_EQ(m.index(0.0f, true, false), 10);
    // Without `set_range`, 0 maps to the ramp's bottom and 1 to its top.
    EXPECT_EQ(m.index(1.0f, true, false), 137);
}

TEST(PaletteMapping, SlopesOverHalfAUnit) {
    palette_mapping m;
    m.set_range(0.0, 0.5);
    EXPECT_REL_NEAR(m.slope, 127 / 0.5, 1e-15);
    EXPECT_REL_NEAR(m.highlight_slope, 63 / 1.0, 1e-15);
    EXPECT_EQ(m.offset, 10.0);
    EXPECT_EQ(m.highlight_offset, 139.0);
    // The highlight ramp covers only half its colours over this range.
    EXPECT_EQ(m.index(0.5f, false, false), 139 + 31);
}

TEST(PaletteMapping, Indices) {
    struct row {
        float value;
        bool normal;
        bool invalid;
        int index;
    };
    palette_mapping m;
    m.set_range(-1.0, 3.0);
    // For the range -1 to 3, the value 1 gives 10 + 127·2/4 = 73.5, which truncates to 73, and the
    // highlight ramp gives 139 + 63·2/4 = 170.5, which truncates to 170. Infinities clamp like
    // large finite values.
    const row rows[] = {
        {-1.0f, true, false, 10},   {3.0f, true, false, 137},   {2.999f, true, false, 136},
        {-5.0f, true, false, 10},   {1e30f, true, false, 137},  {1.0f, true, false, 73},
        {-1.0f, false, false, 139}, {3.0f, false, false, 202},  {9.0f, false, false, 202},
        {-9.0f, false, false, 139}, {1.0f, false, false, 170},  {1.0f, true, true, 138},
        {1.0f, false, true, 203},   {std::numeric_limits<float>::quiet_NaN(), true, false, 138},
        {std::numeric_limits<float>::quiet_NaN(), false, false, 203},
        {std::numeric_limits<float>::infinity(), true, false, 137},
        {-std::numeric_limits<float>::infinity(), false, false, 139},
    };
    for (const row& r : rows) EXPECT_EQ(m.index(r.value, r.normal, r.invalid), r.index) << r.value << " " << r.normal;
}

TEST(PaletteMapping, FollowsThePalettesIndices) {
    palette_mapping m;
    // `hi` is changed before `set_range`, so the slope is fitted to the shorter ramp.
    m.palette.hi = 136;  // a palette whose ramp ends one colour early
    m.set_range(0.0, 1.0);
    EXPECT_EQ(m.index(1.0f, true, false), 136);
}

}  // namespace
