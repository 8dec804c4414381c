// Statistics, sampling and the line profile of images.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <string>

#include "image.h"
#include "image_fixtures.h"
#include "test_support.h"

namespace {

using vek::image;
using img_ptr = std::unique_ptr<image>;
// Largest finite double, reported as the minimum when no pixel counts; the reference loops start
// from it, so the first counting pixel always replaces it.
constexpr double none_min = 1.7976931348623157e308;
// Its negation, reported as the maximum, and by the tables also as mean and standard deviation,
// when no pixel counts.
constexpr double none_max = -1.7976931348623157e308;

// Wraps the support helper's raw pointer so each test frees its image. The tables treat an empty
// mask or region as one in which every pixel counts.
img_ptr make(int w, int h, const std::vector<float>& v, const std::vector<unsigned char>& mask = {},
             const std::vector<unsigned char>& region = {}) {
    return img_ptr(lumeter_test::new_image(w, h, v, mask, region));
}

// The four figures every statistics check compares, filled by of().
struct stats {
    double min, max, mean, std_dev;
};

// Gathers the four statistics and also checks that the single-value get_min and get_max agree
// exactly with get_min_max, so every caller tests both paths at once.
stats of(const image& img) {
    stats s{};
    vek::get_min_max(img, s.min, s.max);
    s.mean = vek::get_mean(img);
    s.std_dev = vek::get_std_dev(img);
    EXPECT_EQ(vek::get_min(img), s.min);
    EXPECT_EQ(vek::get_max(img), s.max);
    return s;
}

// Each row is a 2 x 2 image in which a pixel counts only when its mask byte is 0 and its region
// byte is not. Example, "background skipped": 1, 2 and 3 count, the mean is 2, and the squared
// deviations 1 + 0 + 1 give 2 / 3 under the root, so the deviation divides by the count, not by
// the count less one.
TEST(ImageStatistics, CountingPixelsTable) {
    struct row {
        const char* name;
        std::vector<float> values;
        std::vector<unsigned char> mask, region;
        stats expected;
    };
    // Bytes such as 9, 200, 255 or 7 must act like 1: in "mask byte other than 1" only 2 and 3
    // count, giving mean 2.5 and deviation 0.5. Rows where nothing counts expect the sentinels,
    // with none_max also for mean and deviation.
    const row rows[] = {
        {"all counting", {1, 2, 3, 6}, {}, {}, {1, 6, 3, std::sqrt(3.5)}},
        {"background skipped", {1, 2, 3, 100}, {0, 0, 0, 1}, {}, {1, 3, 2, std::sqrt(2.0 / 3.0)}},
        {"outside the region skipped", {-50, 2, 4, 6}, {}, {0, 1, 1, 1}, {2, 6, 4, std::sqrt(8.0 / 3.0)}},
        {"mask byte other than 1", {1, 2, 3, 4}, {9, 0, 0, 200}, {}, {2, 3, 2.5, 0.5}},
        {"region byte other than 1", {1, 2, 3, 4}, {}, {0, 0, 255, 7}, {3, 4, 3.5, 0.5}},
        {"all background", {1, 2, 3, 4}, {1, 1, 1, 1}, {}, {none_min, none_max, none_max, none_max}},
        {"nothing inside", {1, 2, 3, 4}, {}, {0, 0, 0, 0}, {none_min, none_max, none_max, none_max}},
        {"one pixel", {7, 2, 3, 4}, {0, 1, 1, 1}, {}, {7, 7, 7, 0}},
    };
    for (const row& t : rows) {
        img_ptr img = make(2, 2, t.values, t.mask, t.region);
        const stats s = of(*img);
        // Extremes must match exactly, since they are values read from pixels; mean and deviation
        // are compared within a relative 1e-15.
        EXPECT_EQ(s.min, t.expected.min) << t.name;
        EXPECT_EQ(s.max, t.expected.max) << t.name;
        EXPECT_REL_NEAR(s.mean, t.expected.mean, 1e-15) << t.name;
        EXPECT_REL_NEAR(s.std_dev, t.expected.std_dev, 1e-15) << t.name;
    }
}

// The whole-image loops walk the masks 16 pixels at a time; they must agree
// with a pixel-by-pixel count for every size and every mask pattern.
TEST(ImageStatistics, BlockWalkAgreesWithPixelByPixel) {
    // One way of marking pixels as background or outside; runs test long stretches of equal bytes,
    // scattered tests isolated changes.
    struct pattern {
        const char* name;
        double background, outside;  // chance of a background pixel, of a pixel outside the region
        bool runs;                   // masks in runs along rows instead of scattered
    };
    const pattern patterns[] = {
        {"all counting", 0, 0, false},       {"scattered", 0.1, 0.2, false},   {"half and half", 0.5, 0.5, false},
        {"nothing valid", 1, 0, false},      {"nothing inside", 0, 1, false},  {"runs", 0.4, 0.4, true},
        {"rare background", 0.03, 0, false}, {"rare outside", 0, 0.03, false},
    };
    // Widths below, at and beyond multiples of 16, with odd tails such as 17 and 37, so both full
    // blocks and the leftover pixels after them are walked.
    const vek::size2d sizes[] = {{37, 23}, {16, 4}, {5, 3}, {64, 2}, {17, 1}, {128, 9}};
    // A fixed seed makes every failing pattern and size reproducible.
    std::mt19937 gen(7);
    std::uniform_real_distribution<float> value(-100, 100);
    std::uniform_int_distribution<int> nonzero(1, 255);  // any set byte, 0x80 and 0xff included
    std::uniform_real_distribution<double> chance(0, 1);
    for (const pattern& p : patterns) {
        for (vek::size2d size : sizes) {
            const int n = size.width * size.height;
            std::vector<float> v(n);
            std::vector<unsigned char> mask(n), region(n);
            // Pixels left in the current run; it starts at 0, so the first pixel draws a run at
            // once.
            int run_left = 0;
            bool run_bg = false, run_out = false;
            for (int i = 0; i < n; ++i) {
                if (p.runs) {
                    if (run_left-- <= 0) {
                        // chance lies in [0, 1), so a run covers 1 to 40 pixels and may cross row
                        // ends.
                        run_left = 1 + int(chance(gen) * 40);
                        run_bg = chance(gen) < p.background;
                        run_out = chance(gen) < p.outside;
                    }
                } else {
                    run_bg = chance(gen) < p.background;
                    run_out = chance(gen) < p.outside;
                }
                // A random non-zero byte, not just 1, so the walk must treat any set byte as
                // background.
                mask[i] = run_bg ? nonzero(gen) : 0;
                region[i] = run_out ? 0 : nonzero(gen);
                // Non-counting pixels may hold anything, also NaN.
                v[i] = (run_bg || run_out) && i % 3 == 0 ? NAN : value(gen);
            }
            // Reference computed pixel by pixel with the same counting rule. NaN sits only on
            // non-counting pixels, so skipping them keeps NaN out of std::min and std::max.
            double sum = 0, lo = none_min, hi = none_max;
            int count = 0;
            for (int i = 0; i < n; ++i) {
                if (mask[i] != 0 || region[i] == 0) continue;
                sum += v[i];
                lo = std::min<double>(lo, v[i]);
                hi = std::max<double>(hi, v[i]);
                ++count;
            }
            // With nothing counting, the reference takes the same sentinel the library is expected
            // to return.
            const double mean = count ? sum / count : none_max;
            // A second pass over deviations from the mean, rather than a sum of squares, gives a
            // reference free of cancellation.
            double squares = 0;
            for (int i = 0; i < n; ++i) {
                if (mask[i] == 0 && region[i] != 0) squares += (v[i] - mean) * (v[i] - mean);
            }
            // Divided by the count, matching the population deviation the table expects.
            const double std_dev = count ? std::sqrt(squares / count) : none_max;

            img_ptr img = make(size.width, size.height, v, mask, region);
            const stats s = of(*img);
            const std::string where =
                std::string(p.name) + " " + std::to_string(size.width) + "x" + std::to_string(size.height);
            EXPECT_EQ(s.min, lo) << where;
            EXPECT_EQ(s.max, hi) << where;
            // Looser than the table's tolerance because up to 1152 pixels are summed, and a
            // different summing order rounds differently.
            EXPECT_REL_NEAR(s.mean, mean, 1e-12) << where;
            EXPECT_REL_NEAR(s.std_dev, std_dev, 1e-12) << where;
        }
    }
}

// One pixel that does not count, at every position of a 16-pixel block, as
// background or outside the region, among pixels marked with any byte.
TEST(ImageStatistics, OneOffPixelAtEveryPositionOfABlock) {
    // The smallest set byte, the byte with only its high bit set, and the byte with all bits set.
    const unsigned char marks[] = {1, 0x80, 0xff};
    // 48 pixels make three 16-pixel blocks, so pos reaches every place in the first, a middle and
    // the last block.
    for (int pos = 0; pos < 48; ++pos) {
        for (unsigned char mark : marks) {
            for (bool as_background : {true, false}) {
                std::vector<float> v(48);
                for (int i = 0; i < 48; ++i) v[i] = float(i + 1);
                // The region holds the mark too, so the counting pixels also carry region bytes
                // other than 1.
                std::vector<unsigned char> mask(48, 0), region(48, mark);
                if (as_background) {
                    mask[pos] = mark;
                } else {
                    region[pos] = 0;
                }
                v[pos] = 1000;  // would show in every statistic
                img_ptr img = make(48, 1, v, mask, region);
                const stats s = of(*img);
                // The sum of 1 to 48 is 1176, less the left-out value pos + 1, over the 47 that
                // remain; for pos 0 that is 1175 / 47 = 25.
                const double expected_mean = (48.0 * 49.0 / 2.0 - (pos + 1)) / 47.0;
                // Removing the last pixel removes 48, leaving 47 as the maximum; removing the
                // first removes 1, leaving 2 as the minimum.
                EXPECT_EQ(s.max, pos == 47 ? 47 : 48) << pos << " " << int(mark) << " " << as_background;
                EXPECT_EQ(s.min, pos == 0 ? 2 : 1) << pos;
                EXPECT_REL_NEAR(s.mean, expected_mean, 1e-14) << pos << " " << int(mark) << " " << as_background;
            }
        }
    }
}

TEST(ImageStatistics, EmptyImageGivesSentinelsWithoutParts) {
    // A default-constructed image has no values, mask or region, yet the statistics return the
    // sentinels instead of throwing.
    image img;
    const stats s = of(img);
    EXPECT_EQ(s.min, none_min);
    EXPECT_EQ(s.max, none_max);
    EXPECT_EQ(s.mean, none_max);
    EXPECT_EQ(s.std_dev, none_max);
}

TEST(ImageStatistics, AllBackgroundNeedsNeitherRegionNorValues) {
    image img;
    // The three flags follow the order values, background, region, as the next test's rows show,
    // so only the mask is made. Filling it with 1 makes every pixel background, so neither region
    // nor values may be read.
    img.init(3, 2, false, true, false);
    img.get_bkgr()->fill(1);
    const stats s = of(img);
    EXPECT_EQ(s.min, none_min);
    EXPECT_EQ(s.max, none_max);
}

// Each row leaves out one part and names the throw site in image.h that the AlgoError must record.
// The last row expects no throw: with the region all 0, nothing is inside, so the absent values
// are never read.
TEST(ImageStatistics, MissingPartsThrowAtTheirAccessorLines) {
    struct row {
        const char* name;
        bool field, bkgr, roi;
        unsigned char region;
        int line;
    };
    const row rows[] = {
        {"no mask", true, false, true, 1, 367},
        {"no region", true, true, false, 1, 375},
        {"no values", false, true, true, 1, 359},
        {"no values, nothing inside", false, true, true, 0, -1},
    };
    for (const row& t : rows) {
        image img;
        img.init(2, 2, t.field, t.bkgr, t.roi);
        // Only parts that were created are filled.
        if (t.bkgr) img.get_bkgr()->fill(0);
        if (t.roi) img.get_roi()->fill(t.region);
        if (t.field) img.get_field()->fill(1);
        try {
            vek::get_mean(img);
            // Reached only when nothing threw, which just the row marked -1 expects.
            EXPECT_EQ(t.line, -1) << t.name;
        } catch (const vek::AlgoError& e) {
            EXPECT_EQ(e.line, t.line) << t.name;
            EXPECT_STREQ(e.file, "image.h") << t.name;
        }
    }
}

// Region or mask resized while the values stay 4 x 4; get_mean, get_min_max and get_value_at must
// each raise DimError instead of reading past the smaller buffer.
TEST(ImageStatistics, MasksOfAnotherSizeAreRefusedNotOverread) {
    img_ptr img = make(4, 4, std::vector<float>(16, 1.0f));
    img->get_roi()->resize(2, 2);
    EXPECT_THROW(vek::get_mean(*img), vek::DimError);
    img_ptr other = make(4, 4, std::vector<float>(16, 1.0f));
    other->get_bkgr()->resize(4, 3);
    double mn, mx;
    EXPECT_THROW(vek::get_min_max(*other, mn, mx), vek::DimError);
    float v;
    bool bg;
    EXPECT_THROW(vek::get_value_at(*other, 3.5, 3.5, v, bg), vek::DimError);
}

TEST(ImageStatistics, MeanAccumulatesInDouble) {
    // In float, 2^24 + 1 rounds back to 2^24: the ones would be lost.
    img_ptr img = make(3, 1, {16777216.0f, 1, 1});
    // The two ones survive only if the sum is kept in double: 16777218 / 3 exactly.
    EXPECT_EQ(vek::get_mean(*img), 16777218.0 / 3.0);
    // With a = 16777215, the deviations are 2a/3, -a/3 and -a/3; squares 6a²/9 over 3 give 2a²/9,
    // and the root is sqrt(2) a / 3.
    EXPECT_REL_NEAR(vek::get_std_dev(*img), std::sqrt(2.0) * 16777215.0 / 3.0, 1e-15);
}

TEST(ImageStatistics, MinMaxIgnoresNaN) {
    // NaN comes first, so it would be the starting candidate if it were taken as one; the expected
    // 2 and 5 show it is skipped.
    img_ptr img = make(3, 1, {NAN, 2, 5});
    double mn, mx;
    vek::get_min_max(*img, mn, mx);
    EXPECT_EQ(mn, 2);
    EXPECT_EQ(mx, 5);
}

// The display range leaves out what no palette can spread: NaN and the
// infinities. The statistics themselves still report an infinite extreme.
TEST(ImageStatistics, FiniteMinMaxLeavesOutInfinities) {
    const float inf = std::numeric_limits<float>::infinity();
    struct row {
        const char* name;
        std::vector<float> values;
        double min, max;
    };
    const row rows[] = {
        {"+inf", {1, inf, 4}, 1, 4},
        {"-inf", {-inf, 2, 3}, 2, 3},
        {"both and NaN", {inf, NAN, -inf, 7}, 7, 7},
        {"nothing finite", {inf, -inf, NAN}, none_min, none_max},
        {"float limits",
         {std::numeric_limits<float>::max(), -std::numeric_limits<float>::max()},
         -std::numeric_limits<float>::max(),
         std::numeric_limits<float>::max()},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        img_ptr img = make(static_cast<int>(r.values.size()), 1, r.values);
        double mn = 0, mx = 0;
        // The finite range skips NaN and both infinities; "nothing finite" gives the sentinels,
        // while ±FLT_MAX counts as finite and is kept.
        vek::get_finite_min_max(*img, mn, mx);
        EXPECT_EQ(mn, r.min);
        EXPECT_EQ(mx, r.max);
        // The automatic display range is the finite one.
        img->drop_fashion();
        EXPECT_EQ(img->get_fashion()->range.min, r.min);
        EXPECT_EQ(img->get_fashion()->range.max, r.max);
    }
    // Blocks of masked and valid pixels: the same walk as the statistics.
    std::vector<float> v(100);
    std::vector<unsigned char> mask(100, 0);
    // 100 pixels are six full blocks of 16 plus a tail of 4. The values cycle 0 to 35, the
    // infinities sit at 10 and 50, and pixel 36 holds 500 as background.
    for (int i = 0; i < 100; ++i) v[i] = static_cast<float>(i % 36);
    v[10] = inf;
    v[50] = -inf;
    v[36] = 500;  // background
    mask[36] = 1;
    img_ptr img = make(100, 1, v, mask);
    double mn = 0, mx = 0;
    vek::get_finite_min_max(*img, mn, mx);
    EXPECT_EQ(mn, 0);
    EXPECT_EQ(mx, 35);
    // Plain get_min_max includes the infinities but still skips the background 500.
    vek::get_min_max(*img, mn, mx);
    EXPECT_EQ(mn, -inf);
    EXPECT_EQ(mx, inf);
}

TEST(ImageStatistics, MinMaxAtReportsFirstPositions) {
    img_ptr img = make(4, 1, {5, 1, 1, 9});
    int min_c = -7, min_r = -7, max_c = -7, max_r = -7;
    double mn, mx;
    // 1 appears at columns 1 and 2; the first one in scan order, column 1, is reported.
    vek::get_min_max_at(*img, min_c, min_r, mn, max_c, max_r, mx);
    EXPECT_EQ(min_c, 1);
    EXPECT_EQ(min_r, 0);
    EXPECT_EQ(mn, 1);
    EXPECT_EQ(max_c, 3);
    EXPECT_EQ(mx, 9);

    // All values are equal and pixel (0, 0) is background, so both extremes report the first
    // counting pixel, column 1 of row 0.
    img_ptr rows = make(2, 2, {3, 3, 3, 3}, {1, 0, 0, 0});
    vek::get_min_max_at(*rows, min_c, min_r, mn, max_c, max_r, mx);
    EXPECT_EQ(min_c, 1);
    EXPECT_EQ(min_r, 0);
    EXPECT_EQ(max_c, 1);
    EXPECT_EQ(max_r, 0);
}

TEST(ImageStatistics, MinMaxAtLeavesPositionsWhenNothingCounts) {
    img_ptr img = make(2, 1, {1, 2}, {1, 1});
    int min_c = -7, min_r = -8, max_c = -9, max_r = -10;
    double mn, mx;
    // With nothing counting, the sentinel positions must come back untouched, and the extremes as
    // the sentinels.
    vek::get_min_max_at(*img, min_c, min_r, mn, max_c, max_r, mx);
    EXPECT_EQ(min_c, -7);
    EXPECT_EQ(max_r, -10);
    EXPECT_EQ(mn, none_min);
    EXPECT_EQ(mx, none_max);
}

TEST(LocalRange, SmallWindowsChangeNothing) {
    img_ptr img = make(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    int col = -1, row = -1;
    double max_range = -1, mean_range = -1;
    // A window size of 2 in either argument leaves all four outputs exactly as they were passed
    // in.
    vek::get_local_range(*img, 2, 3, col, row, max_range, mean_range);
    EXPECT_EQ(col, -1);
    EXPECT_EQ(max_range, -1);
    vek::get_local_range(*img, 3, 2, col, row, max_range, mean_range);
    EXPECT_EQ(mean_range, -1);
}

TEST(LocalRange, ThreeByThreeHasOnlyTheCentre) {
    img_ptr img = make(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 100}, {0, 0, 0, 0, 0, 0, 0, 0, 1});
    int col = -1, row = -1;
    double max_range = -1, mean_range = -1;
    // A 3 x 3 window on a 3 x 3 image has one centre, (1, 1), so the mean range equals the only
    // range.
    vek::get_local_range(*img, 3, 3, col, row, max_range, mean_range);
    EXPECT_EQ(col, 1);
    EXPECT_EQ(row, 1);
    EXPECT_EQ(max_range, 7);  // 8 - 1; the background 100 does not count
    EXPECT_EQ(mean_range, 7);
}

TEST(LocalRange, LargestFirstWindowAndMean) {
    // 5 x 3: centres (1,1), (2,1), (3,1) with ranges 2, 2, 10.
    img_ptr img = make(5, 3, {0, 0, 0, 0, 0, 0, 1, 2, 0, 10, 0, 0, 0, 0, 0});
    int col = -1, row = -1;
    double max_range = -1, mean_range = -1;
    // The windows over columns 0–2, 1–3 and 2–4 hold ranges 2, 2 and 10; the largest is centred at
    // column 3, and the mean is (2 + 2 + 10) / 3.
    vek::get_local_range(*img, 3, 3, col, row, max_range, mean_range);
    EXPECT_EQ(col, 3);
    EXPECT_EQ(row, 1);
    EXPECT_EQ(max_range, 10);
    EXPECT_REL_NEAR(mean_range, 14.0 / 3.0, 1e-15);
}

TEST(LocalRange, FlatImageKeepsPositionAtOrigin) {
    img_ptr img = make(4, 4, std::vector<float>(16, 2.0f));
    int col = -1, row = -1;
    double max_range = -1, mean_range = -1;
    // Every range is 0, and the test requires the reported position to be the origin rather than
    // any window centre.
    vek::get_local_range(*img, 4, 3, col, row, max_range, mean_range);
    EXPECT_EQ(col, 0);
    EXPECT_EQ(row, 0);
    EXPECT_EQ(max_range, 0);
    EXPECT_EQ(mean_range, 0);
}

// Neighbours in the order (c, r), (c + 1, r), (c + 1, r + 1), (c, r + 1):
// 0, 2, 4, 2 on a 2 x 2 image.
img_ptr square(const std::vector<unsigned char>& mask = {}) { return make(2, 2, {0, 2, 2, 4}, mask); }

TEST(ValueAt, Table) {
    struct row {
        const char* name;
        std::vector<unsigned char> mask;
        double x, y;
        bool ok;
        float value;
        bool background;
    };
    const row rows[] = {
        {"centre, all valid", {}, 0.5, 0.5, true, 2.0f, false},
        {"(1,0) background takes 0.33 of the sum", {0, 1, 0, 0}, 0.5, 0.5, true, 1.995f, false},
        {"two valid: half the sum", {0, 1, 0, 1}, 0.5, 0.5, true, 1.0f, false},
        {"one valid: the sum", {1, 1, 1, 0}, 0.25, 0.75, true, 4.0f, false},
        {"all background", {1, 1, 1, 1}, 0.5, 0.5, false, 0.0f, true},
        {"corner", {}, 0, 0, true, 0.0f, false},
        {"x = -0.5 extrapolates from column 0", {}, -0.5, 0, true, -1.0f, false},
        {"x = -1 is outside", {}, -1.0, 0, false, 0.0f, true},
        {"right of the image", {}, 2.0, 0, false, 0.0f, true},
        {"below the image", {}, 0, 2.0, false, 0.0f, true},
        {"not a number", {}, NAN, 0, false, 0.0f, true},
        // The last two columns (rows) carry on to the last one: 0, 2 at x =
        // 1.5 give 3, not the last value 2 again.
        {"last column extends the last pair", {}, 1.5, 0, true, 3.0f, false},
        {"last column at its centre", {}, 1.0, 0, true, 2.0f, false},
        {"last row extends the last pair", {}, 0.5, 1.5, true, 4.0f, false},
        {"last pixel", {}, 1.25, 1.75, true, 6.0f, false},
    };
    for (const row& t : rows) {
        img_ptr img = square(t.mask);
        // Outputs are preset to values the call must overwrite; the failing rows expect value 0
        // and background true.
        float value = -99;
        bool background = !t.background;
        EXPECT_EQ(vek::get_value_at(*img, t.x, t.y, value, background), t.ok) << t.name;
        EXPECT_FLOAT_EQ(value, t.value) << t.name;
        EXPECT_EQ(background, t.background) << t.name;
    }
}

// A row 0, 10, 20: the position in the last column keeps its place on the
// line through the last two columns.
TEST(ValueAt, LastColumnOfAWiderRow) {
    // On the line through 10 and 20, x = 2.5 gives 25 and x = 2.25 gives 22.5, past the last
    // centre.
    img_ptr img = make(3, 1, {0, 10, 20});
    const struct {
        double x;
        float value;
    } rows[] = {{2.5, 25.0f}, {2.0, 20.0f}, {1.5, 15.0f}, {2.25, 22.5f}};
    for (const auto& t : rows) {
        float value = 0;
        bool background = true;
        EXPECT_TRUE(vek::get_value_at(*img, t.x, 0.0, value, background)) << t.x;
        EXPECT_FLOAT_EQ(value, t.value) << t.x;
        EXPECT_FALSE(background);
    }
}

TEST(ValueAt, SinglePixelImage) {
    // With no neighbour to pair with, the single value is returned at any position near it.
    img_ptr img = make(1, 1, {5});
    float value = 0;
    bool background = true;
    EXPECT_TRUE(vek::get_value_at(*img, 0.7, 0.2, value, background));
    EXPECT_EQ(value, 5.0f);
}

TEST(ValueAt, RegionPlaysNoPart) {
    // The region is all 0, yet the value is still read: only the mask decides background here.
    img_ptr img = make(2, 2, {0, 2, 2, 4}, {}, {0, 0, 0, 0});
    float value = 0;
    bool background = true;
    EXPECT_TRUE(vek::get_value_at(*img, 0.5, 0.5, value, background));
    EXPECT_EQ(value, 2.0f);
}

TEST(Bilinear, ReaderDefaultOutside) {
    vek::bitmap<float> b(vek::size2d(2, 2));
    const float values[4] = {0, 2, 2, 4};
    std::copy(values, values + 4, b.get_data());
    const float zero = 0;
    // Reads outside the 2 x 2 bitmap return the zero the reader points at, so a sample at x = 1.5
    // blends 2 with that default.
    const vek::bilinear sample{vek::bitmapReader<float>{&b, &zero}};
    EXPECT_FLOAT_EQ(sample(0.5f, 0.5f), 2.0f);
    EXPECT_FLOAT_EQ(sample(1.5f, 0.0f), 1.0f);   // (2 + 0) / 2 against the default
    EXPECT_FLOAT_EQ(sample(-0.5f, 0.0f), 0.0f);  // between the default and 0
    EXPECT_FLOAT_EQ(sample(-0.5f, 1.0f), 1.0f);
    // A constant reader returns its value at any coordinates, however far out.
    const vek::constReader<unsigned char> one{1};
    EXPECT_EQ(one.get(-100, 5000), 1);
}

TEST(LineProfile, SampleCountsAndPositions) {
    struct row {
        const char* name;
        double from[2], to[2];
        bool result;
        std::size_t samples;
        double first_x, first_y, last_x, last_y;
    };
    const row rows[] = {
        {"horizontal, short: ten per pixel", {2.3, 5.0}, {4.1, 5.0}, true, 31, 2, 5, 5, 5},
        {"one point", {3, 3}, {3, 3}, true, 0, 0, 0, 0, 0},
        {"steep, short", {0, 0}, {1, 4}, false, 41, 0, 0, 1, 4},
        {"long diagonal", {0.5, 0.5}, {11.2, 20.7}, false, 22, 0, 0, 12, 21},
        {"right to left", {15.0, 1.0}, {3.0, 1.0}, true, 13, 15, 1, 3, 1},
        {"not finite", {NAN, 0}, {3.0, 1.0}, false, 0, 0, 0, 0, 0},
    };
    img_ptr img = make(8, 8, std::vector<float>(64, 1.0f));
    for (const row& t : rows) {
        // Three dummy points the call must replace, shown by the exact expected counts.
        std::vector<vek::profilePoint> out(3, vek::profilePoint(9, 9, 9, false));
        EXPECT_EQ(vek::get_line_profile(*img, out, t.from, t.to), t.result) << t.name;
        ASSERT_EQ(out.size(), t.samples) << t.name;
        if (out.empty()) continue;
        EXPECT_DOUBLE_EQ(out.front().x, t.first_x) << t.name;
        EXPECT_DOUBLE_EQ(out.front().y, t.first_y) << t.name;
        EXPECT_DOUBLE_EQ(out.back().x, t.last_x) << t.name;
        EXPECT_DOUBLE_EQ(out.back().y, t.last_y) << t.name;
    }
}

TEST(LineProfile, EvenSpacingAlongTheLine) {
    img_ptr img = make(8, 8, std::vector<float>(64, 1.0f));
    std::vector<vek::profilePoint> out;
    const double from[2] = {2.3, 5.0};
    const double to[2] = {4.1, 5.0};
    // Positions must equal 2.0 + 0.1 i exactly, so each is computed from its index rather than by
    // adding steps.
    vek::get_line_profile(*img, out, from, to);
    for (std::size_t i = 0; i < out.size(); ++i) {
        EXPECT_DOUBLE_EQ(out[i].x, 2.0 + 0.1 * double(i)) << i;
        EXPECT_EQ(out[i].y, 5.0);
    }
}

TEST(LineProfile, ValuesAndBackgroundAlongARow) {
    // One row 0, 10, 20, 30 with pixel 2 background, profile beyond the end.
    img_ptr img = make(4, 1, {0, 10, 20, 30}, {0, 0, 1, 0});
    std::vector<vek::profilePoint> out;
    const double from[2] = {0, 0};
    const double to[2] = {5, 0};
    // From x 0 to 5 at tenths gives 51 samples.
    ASSERT_TRUE(vek::get_line_profile(*img, out, from, to));
    ASSERT_EQ(out.size(), 51u);
    struct row {
        std::size_t i;
        double value;
        bool background;
    };
    // Sample 35 at x = 3.5 blends 30 with the default 0 beyond the image, giving 15; past the last
    // pixel the samples read 0 and are flagged background.
    const row rows[] = {
        {0, 0, false},   {5, 5, false},   {10, 10, false}, {20, 20, true},  // the mask plays no part in values
        {30, 30, false}, {35, 15, false}, {40, 0, true},   {50, 0, true},   // past the end: against 0
    };
    for (const row& t : rows) {
        EXPECT_FLOAT_EQ(float(out[t.i].value), float(t.value)) << t.i;
        EXPECT_EQ(out[t.i].background, t.background) << t.i;
    }
}

// A 30 x 3 image whose pixel in column c holds c, except column 20, which
// holds the value given (an infinity or NaN).
img_ptr column_of(float odd) {
    std::vector<float> v(90);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 30; ++c) v[static_cast<std::size_t>(r * 30 + c)] = c == 20 ? odd : float(c);
    return make(30, 3, v);
}

// A sample enters a pixel only where its weight is not zero: beside a column
// that is not finite, a sample on a finite pixel is that pixel's value.
TEST(LineProfile, SamplesBesideANonFiniteColumn) {
    const float inf = std::numeric_limits<float>::infinity();
    struct row {
        const char* name;
        float odd;
        double from[2], to[2];
        double at_x, at_y;  // the sample checked
        double expected;
    };
    const row rows[] = {
        {"on the pixel left of +inf", inf, {0, 1}, {29, 1}, 19, 1, 19},
        {"on the pixel right of +inf", inf, {0, 1}, {29, 1}, 21, 1, 21},
        {"on the +inf pixel", inf, {0, 1}, {29, 1}, 20, 1, inf},
        {"halfway to +inf", inf, {18, 1}, {20, 1}, 19.5, 1, inf},
        {"tenths before +inf", inf, {18, 1}, {20, 1}, 19, 1, 19},
        {"left of -inf", -inf, {0, 1}, {29, 1}, 19, 1, 19},
        {"halfway to -inf", -inf, {18, 1}, {20, 1}, 19.5, 1, -inf},
        {"left of NaN", NAN, {0, 1}, {29, 1}, 19, 1, 19},
        {"down the column beside +inf", inf, {19, 0}, {19, 2}, 19, 1.5, 19},
        {"from +inf leftwards", inf, {20, 1}, {18, 1}, 19.5, 1, inf},
    };
    for (const row& t : rows) {
        img_ptr img = column_of(t.odd);
        std::vector<vek::profilePoint> out;
        vek::get_line_profile(*img, out, t.from, t.to);
        const auto at = std::find_if(out.begin(), out.end(), [&t](const vek::profilePoint& p) {
            return std::fabs(p.x - t.at_x) < 1e-9 && std::fabs(p.y - t.at_y) < 1e-9;
        });
        ASSERT_NE(at, out.end()) << t.name;
        EXPECT_EQ(at->value, t.expected) << t.name;
        // Every sample whose weights fall on finite pixels only is finite.
        for (const vek::profilePoint& p : out) {
            // Samples at least one pixel away from column 20 put no weight on it.
            if (std::fabs(p.x - 20.0) >= 1.0) {
                EXPECT_TRUE(std::isfinite(p.value)) << t.name << " x " << p.x;
            }
        }
    }
}

TEST(ValueAt, BesideANonFiniteColumn) {
    const float inf = std::numeric_limits<float>::infinity();
    for (const float odd : {inf, -inf, float(NAN)}) {
        img_ptr img = column_of(odd);
        float value = 0;
        bool background = true;
        // Pixel centres on both sides of the odd column return their own values; halfway, NaN
        // yields NaN and an infinity yields itself.
        ASSERT_TRUE(vek::get_value_at(*img, 19.0, 1.0, value, background)) << odd;
        EXPECT_EQ(value, 19.0f) << odd;
        ASSERT_TRUE(vek::get_value_at(*img, 21.0, 0.0, value, background)) << odd;
        EXPECT_EQ(value, 21.0f) << odd;
        ASSERT_TRUE(vek::get_value_at(*img, 19.5, 1.0, value, background)) << odd;
        if (std::isnan(odd)) {
            EXPECT_TRUE(std::isnan(value));
        } else {
            EXPECT_EQ(value, odd);
        }
    }
}

// The last column (row) is read through the pair it forms with the one
// before it; at its own pixel centre the one before has weight 0, so a value
// there that is not finite takes no part either.
TEST(ValueAt, LastColumnAndRowBesideANonFiniteOne) {
    // 4 x 3, value 10 r + c, except the pixel at column 2, row 1.
    const struct {
        double x, y;
        float expected;
    } centres[] = {{3, 1, 13}, {2, 2, 22}, {3, 2, 23}};
    const float inf = std::numeric_limits<float>::infinity();
    for (const float odd : {inf, -inf, float(NAN)}) {
        std::vector<float> v(12);
        // Value 10 r + c, so k / 4 is the row and k % 4 the column; index 6 is column 2 of row 1.
        for (std::size_t k = 0; k < v.size(); ++k) v[k] = float(10 * (k / 4) + k % 4);
        v[1 * 4 + 2] = odd;
        img_ptr img = make(4, 3, v);
        // Each centre is read through a pair that includes the odd pixel with weight 0.
        for (const auto& at : centres) {
            float value = 0;
            bool background = true;
            ASSERT_TRUE(vek::get_value_at(*img, at.x, at.y, value, background));
            EXPECT_EQ(value, at.expected) << odd << " at " << at.x << ", " << at.y;
        }
    }
}

// Images whose neighbouring values lie near the ends of the float range:
// columns alternating +-a, and a step from a to b halfway along the row.
struct huge_row {
    const char* name;
    float left, right;
    bool alternate;  // columns alternate left, right; otherwise a step
};

// FLT_MAX minus -FLT_MAX exceeds the float range, so these rows catch any blend that forms the
// difference of neighbours.
const huge_row huge_rows[] = {
    {"columns alternating +3e38 and -3e38", 3e38f, -3e38f, true},
    {"columns alternating FLT_MAX and -FLT_MAX", FLT_MAX, -FLT_MAX, true},
    {"columns alternating -FLT_MAX and FLT_MAX", -FLT_MAX, FLT_MAX, true},
    {"step from FLT_MAX to -FLT_MAX", FLT_MAX, -FLT_MAX, false},
    {"step from -FLT_MAX to FLT_MAX", -FLT_MAX, FLT_MAX, false},
    {"step from -3e38 to 3e38", -3e38f, 3e38f, false},
};

// Columns alternate by parity, or switch at w / 2; for width 71, columns 0 to 34 hold left.
img_ptr huge_image(const huge_row& t, int w, int h) {
    std::vector<float> v(static_cast<std::size_t>(w * h));
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
            v[static_cast<std::size_t>(r * w + c)] = (t.alternate ? c % 2 == 0 : c < w / 2) ? t.left : t.right;
    return make(w, h, v);
}

// A sample between finite values is finite and lies between them, however
// far apart they are; the lines run along a row, down a slant and backwards.
TEST(LineProfile, SamplesBesideValuesNearTheFloatEndsAreFinite) {
    // Each row holds from x, from y, to x, to y; line and line + 2 pass the two points.
    const double lines[][4] = {{0, 1, 70, 1}, {0, 0, 70, 5}, {70, 4, 0, 1}, {3, 0, 9, 5}, {0, 2, 7, 2}};
    for (const huge_row& t : huge_rows) {
        img_ptr img = huge_image(t, 71, 6);
        const double low = std::min(t.left, t.right);
        const double high = std::max(t.left, t.right);
        for (const auto& line : lines) {
            std::vector<vek::profilePoint> out;
            vek::get_line_profile(*img, out, line, line + 2);
            ASSERT_FALSE(out.empty()) << t.name;
            for (const vek::profilePoint& p : out) {
                if (p.x >= 70 || p.y >= 5) continue;  // reads the default 0 beyond the image
                ASSERT_TRUE(std::isfinite(p.value)) << t.name << " at " << p.x << ", " << p.y;
                // Between finite neighbours a sample must stay within their range, not only be
                // finite.
                EXPECT_GE(p.value, low) << t.name;
                EXPECT_LE(p.value, high) << t.name;
            }
        }
    }
}

// The same for the background-aware value at a position, and the blend of
// two floats itself; an extrapolation beyond the float range stays at its
// end.
TEST(ValueAt, BesideValuesNearTheFloatEndsIsFinite) {
    for (const huge_row& t : huge_rows) {
        img_ptr img = huge_image(t, 8, 3);
        // Steps reach x = 7.5 and y = 2.5, half a pixel past the last centres, where values are
        // extrapolated.
        for (double x = 0; x <= 7.5; x += 0.25)
            for (double y = 0; y <= 2.5; y += 0.5) {
                float value = 0;
                bool background = true;
                ASSERT_TRUE(vek::get_value_at(*img, x, y, value, background)) << t.name;
                ASSERT_TRUE(std::isfinite(value)) << t.name << " at " << x << ", " << y;
            }
    }
    // -3e38 + 0.25 × 6e38 = -1.5e38; at t = 2 the line leaves the float range and the result stays
    // at the end it heads for.
    EXPECT_EQ(vek::blend(FLT_MAX, -FLT_MAX, 0.5f), 0.0f);
    EXPECT_EQ(vek::blend(-3e38f, 3e38f, 0.25f), -1.5e38f);
    EXPECT_EQ(vek::blend(-FLT_MAX, FLT_MAX, 2.0f), FLT_MAX);
    EXPECT_EQ(vek::blend(FLT_MAX, -FLT_MAX, 2.0f), -FLT_MAX);
}

TEST(LineProfile, AbsentMaskThrows) {
    image img;
    // Values and region but no mask; the error must come from the same throw site as the "no mask"
    // row above.
    img.init(4, 4, true, false, true);
    std::vector<vek::profilePoint> out;
    const double from[2] = {0, 0};
    const double to[2] = {2, 2};
    try {
        vek::get_line_profile(img, out, from, to);
        FAIL() << "no error";
    } catch (const vek::AlgoError& e) {
        EXPECT_EQ(e.line, 367);
    }
}

}  // namespace
