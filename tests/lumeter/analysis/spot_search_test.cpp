#include "spot_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bitmap_new.h"

namespace {

using namespace marker_detail;

// A dot of a window: a round Gaussian of the given FWHM, or a flat-topped
// disc of that diameter with an edge blurred over about a pixel.
struct dot {
    double x, y, size, height;
    bool flat = false;

    double at(double column, double row) const {
        const double d = std::hypot(column - x, row - y);
        if (flat) return height * 0.5 * std::erfc((d - size / 2) / (0.6 * std::sqrt(2.0)));
        return height * std::exp(-4 * std::log(2.0) * d * d / (size * size));
    }
};

vek::bitmap<float> window_of(int W, int H, const std::vector<dot>& dots, double noise, unsigned seed = 3) {
    vek::bitmap<float> w{vek::size2d(W, H)};
    std::mt19937 random(seed);
    std::normal_distribution<double> n(0.0, 1.0);
    for (int i = 0; i < H; ++i)
        for (int j = 0; j < W; ++j) {
            double v = 0;
            for (const dot& d : dots) v += d.at(j, i);
            if (noise > 0) v += noise * n(random);
            w.row(i)[j] = static_cast<float>(v);
        }
    return w;
}

struct found {
    std::vector<window_spot> spots;
    std::vector<int> labels;
};

found search(const vek::bitmap<float>& w, double sign, double noise) {
    found f;
    find_spots(w, sign, noise, f.labels, f.spots);
    return f;
}

// The spot whose centre is nearest (x, y), or -1.
int nearest_spot(const std::vector<window_spot>& spots, double x, double y) {
    int best = -1;
    double best_d = std::numeric_limits<double>::infinity();
    for (std::size_t k = 0; k < spots.size(); ++k) {
        const double d = std::hypot(spots[k].x - x, spots[k].y - y);
        if (d < best_d) {
            best_d = d;
            best = static_cast<int>(k);
        }
    }
    return best;
}

struct dots_case {
    const char* name;
    std::vector<dot> dots;
    double noise;
    double sign = 1;
    double centre_tolerance = 0.25;  // the skirts of dots side by side lift each other's upper half
};

void PrintTo(const dots_case& c, std::ostream* os) { *os << c.name; }

class FindSpots : public ::testing::TestWithParam<dots_case> {};

// One spot per dot, centred on its dot, as wide as its upper half, as high
// as its peak, from the highest down; the dot's centre cell is labelled as
// its spot's. Any other spot is a speck where a skirt crosses the level
// that spots are taken from (a few cells that the noise lifts above it),
// far lower and narrower than a dot.
TEST_P(FindSpots, FindsOneSpotPerDot) {
    const dots_case& c = GetParam();
    const int W = 64, H = 56;
    std::vector<dot> drawn = c.dots;
    for (dot& d : drawn) d.height *= c.sign;
    const found f = search(window_of(W, H, drawn, c.noise), c.sign, c.noise);
    ASSERT_GE(f.spots.size(), c.dots.size());
    for (std::size_t k = 1; k < f.spots.size(); ++k) EXPECT_GE(f.spots[k - 1].height, f.spots[k].height);
    std::vector<bool> taken(f.spots.size(), false);
    for (const dot& d : c.dots) {
        SCOPED_TRACE("dot at " + std::to_string(d.x) + ", " + std::to_string(d.y));
        const int k = nearest_spot(f.spots, d.x, d.y);
        ASSERT_GE(k, 0);
        EXPECT_FALSE(taken[static_cast<std::size_t>(k)]) << "two dots share a spot";
        taken[static_cast<std::size_t>(k)] = true;
        const window_spot& s = f.spots[static_cast<std::size_t>(k)];
        EXPECT_NEAR(s.x, d.x, c.centre_tolerance);
        EXPECT_NEAR(s.y, d.y, c.centre_tolerance);
        EXPECT_NEAR(s.radius, d.size / 2, 0.2 * d.size / 2 + 0.3);
        EXPECT_NEAR(s.height, d.height, 0.05 * d.height + 4 * c.noise);
        EXPECT_EQ(s.flat_topped, d.flat);
        const int row = static_cast<int>(std::lround(d.y)), column = static_cast<int>(std::lround(d.x));
        EXPECT_EQ(f.labels[static_cast<std::size_t>(row * W + column)], k);
    }
    double lowest = std::numeric_limits<double>::infinity();
    for (const dot& d : c.dots) lowest = std::min(lowest, d.height);
    for (std::size_t k = 0; k < f.spots.size(); ++k)
        if (!taken[k]) {
            EXPECT_LT(f.spots[k].height, 0.3 * lowest) << "a spot at " << f.spots[k].x << ", " << f.spots[k].y;
            EXPECT_LT(f.spots[k].radius, 1.0) << "a spot at " << f.spots[k].x << ", " << f.spots[k].y;
        }
    // A corner far from every dot is no spot's.
    EXPECT_EQ(f.labels[0], -1);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, FindSpots,
    ::testing::Values(dots_case{"one_bell", {{31.3, 27.6, 5, 150}}, 1},
                      dots_case{"one_pit", {{31.3, 27.6, 5, 150}}, 1, -1},
                      dots_case{
                          "bells_of_many_sizes",
                          {{12.2, 12.7, 3, 120}, {40.5, 10.1, 5, 200}, {18.4, 40.3, 8, 90}, {48.6, 38.8, 10, 160}},
                          1.5},
                      dots_case{"flat_topped_dots", {{16.3, 20.5, 12, 100, true}, {44.6, 30.2, 9, 140, true}}, 2},
                      dots_case{"wide_flat_dot_under_noise", {{31.5, 27.5, 20, 60, true}}, 3},
                      dots_case{"wide_bell_under_noise", {{31.5, 27.5, 16, 80}}, 2},
                      dots_case{"soft_dots_side_by_side", {{26.3, 28.1, 5, 150}, {33.1, 28.4, 5, 130}}, 1, 1, 0.5},
                      dots_case{"soft_dots_diagonal", {{27.2, 24.4, 5, 100}, {32.0, 29.6, 5, 100}}, 1, 1, 0.5},
                      dots_case{"pits_side_by_side", {{26.3, 28.1, 5, 150}, {33.1, 28.4, 5, 130}}, 1, -1, 0.5},
                      dots_case{"flat_dots_touching", {{24.0, 28.0, 8, 100, true}, {33.5, 28.0, 8, 100, true}}, 1},
                      dots_case{"low_dot_beside_high", {{26.3, 28.1, 5, 200}, {34.0, 28.1, 5, 60}}, 1}),
    [](const ::testing::TestParamInfo<dots_case>& info) { return std::string(info.param.name); });

// Noise alone holds no spot.
TEST(FindSpotsOfNoise, FindsNone) {
    for (const double noise : {0.5, 1.0, 4.0})
        for (unsigned seed = 1; seed <= 3; ++seed) {
            SCOPED_TRACE(std::to_string(noise) + ", seed " + std::to_string(seed));
            const found f = search(window_of(48, 48, {}, noise, seed), 1, noise);
            EXPECT_TRUE(f.spots.empty());
            EXPECT_TRUE(std::all_of(f.labels.begin(), f.labels.end(), [](int l) { return l == -1; }));
        }
}

// A blank window (no height anywhere, no noise) holds no spot.
TEST(FindSpotsOfNoise, BlankWindowHasNone) {
    vek::bitmap<float> w{vek::size2d(24, 24)};
    w.fill(0.0f);
    for (const double noise : {0.0, 1.0}) {
        const found f = search(w, 1, noise);
        EXPECT_TRUE(f.spots.empty());
        EXPECT_EQ(f.labels.size(), 24u * 24u);
    }
}

// A cell's place holds its row and column in 16 bits each: a window wider
// or taller than that is refused, not searched with cells mistaken for
// others.
TEST(FindSpotsOfAWindow, WiderThanAPlaceHoldsIsRefused) {
    for (const vek::size2d size : {vek::size2d(65536, 2), vek::size2d(2, 65536)}) {
        vek::bitmap<float> w{size};
        w.fill(1.0f);
        std::vector<int> labels;
        std::vector<window_spot> spots;
        EXPECT_THROW(find_spots(w, 1, 0.0, labels, spots), std::length_error);
    }
}

// The bumps of noise on a wide spot's top are that spot's: whatever the
// draw of the noise, one spot.
TEST(FindSpotsOfNoise, BumpsOnAWideTopAreNoSpots) {
    for (unsigned seed = 1; seed <= 8; ++seed) {
        SCOPED_TRACE(seed);
        const found f = search(window_of(48, 48, {{23.5, 24.5, 18, 50, true}}, 2.5, seed), 1, 2.5);
        EXPECT_EQ(f.spots.size(), 1u);
    }
}

// Spots cut by the window's edge are found, and their cells labelled,
// without reading beyond it.
TEST(FindSpotsAtTheEdge, FindsCutSpots) {
    const int W = 32, H = 24;
    const found f = search(window_of(W, H, {{0.4, 11.5, 6, 100}, {31.2, 23.3, 6, 90}}, 1), 1, 1);
    ASSERT_EQ(f.spots.size(), 2u);
    EXPECT_LT(f.spots[0].x, 3.0);
    EXPECT_GT(f.spots[1].x, 29.0);
    EXPECT_GT(f.spots[1].y, 21.0);
    EXPECT_EQ(f.labels[static_cast<std::size_t>(11 * W + 0)], 0);
    EXPECT_EQ(f.labels[static_cast<std::size_t>(23 * W + 31)], 1);
}

// ------------------------------------------------------ find_spots in a box

// A search confined to a box is the whole window's search of the window
// with every cell outside the box 0, to the last bit: the same spots in the
// same order and the same labels; no cell outside is read.
struct box_case {
    const char* name;
    std::vector<dot> dots;
    cell_box box;
    std::size_t spots;  // how many spots the box holds
};

void PrintTo(const box_case& c, std::ostream* os) { *os << c.name; }

class FindSpotsInABox : public ::testing::TestWithParam<box_case> {};

TEST_P(FindSpotsInABox, IsTheSearchOfTheWindowZeroOutside) {
    const box_case& c = GetParam();
    const int W = 64, H = 56;
    const double noise = 1.5;
    vek::bitmap<float> w = window_of(W, H, c.dots, noise);
    vek::bitmap<float> zeroed = window_of(W, H, c.dots, noise);
    for (int i = 0; i < H; ++i)
        for (int j = 0; j < W; ++j)
            if (i < c.box.row0 || i > c.box.row1 || j < c.box.column0 || j > c.box.column1) {
                zeroed.row(i)[j] = 0.0f;
                // Not read: a value that would stand out anywhere.
                w.row(i)[j] = std::numeric_limits<float>::quiet_NaN();
            }
    const found whole = search(zeroed, 1, noise);
    found boxed;
    spot_search_scratch scratch;
    // Labels and scratch of an earlier search of the whole window are no
    // part of this one.
    find_spots(zeroed, 1, noise, boxed.labels, scratch, boxed.spots);
    find_spots(w, 1, noise, boxed.labels, scratch, boxed.spots, c.box);
    ASSERT_EQ(boxed.spots.size(), c.spots);
    ASSERT_EQ(whole.spots.size(), c.spots);
    for (std::size_t k = 0; k < c.spots; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(boxed.spots[k].x, whole.spots[k].x);
        EXPECT_EQ(boxed.spots[k].y, whole.spots[k].y);
        EXPECT_EQ(boxed.spots[k].radius, whole.spots[k].radius);
        EXPECT_EQ(boxed.spots[k].height, whole.spots[k].height);
        EXPECT_EQ(boxed.spots[k].flat_topped, whole.spots[k].flat_topped);
    }
    EXPECT_EQ(boxed.labels, whole.labels);
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, FindSpotsInABox,
    ::testing::Values(
        box_case{"holds_every_dot", {{20.3, 18.6, 6, 150}, {40.5, 34.1, 8, 120, true}}, {4, 50, 6, 58}, 2},
        // A box reaching past the window's sides is cut to it.
        box_case{"reaches_past_the_window", {{2.4, 3.1, 6, 150}, {60.2, 52.8, 6, 100}}, {-9, 70, -12, 80}, 2},
        box_case{"leaves_a_dot_out", {{16.2, 15.4, 6, 150}, {48.7, 40.3, 6, 100}}, {2, 30, 3, 31}, 1},
        // The box's sides cut a dot: its cells beyond them are 0, and the
        // smoothing of the cells at the sides takes 0 beyond them.
        box_case{"cuts_a_dot", {{16.2, 15.4, 8, 150}, {30.5, 28.3, 10, 120}}, {2, 29, 3, 30}, 2},
        // A dot far higher outside the box sets no level: the low dot in it
        // is found as in a window without the high one.
        box_case{"high_dot_outside_sets_no_level", {{48.7, 40.3, 6, 3000}, {16.2, 15.4, 6, 60}}, {2, 30, 3, 31}, 1}),
    [](const ::testing::TestParamInfo<box_case>& info) { return std::string(info.param.name); });

// ----------------------------------------------------------------- find_peak

TEST(FindPeak, IsTheFirstHighestCell) {
    vek::bitmap<float> w{vek::size2d(5, 4)};
    w.fill(0.0f);
    w.row(2)[3] = 7;
    w.row(3)[1] = 7;
    w.row(1)[4] = 6;
    int row = 0, column = 0;
    ASSERT_TRUE(find_peak(w, row, column));
    EXPECT_EQ(row, 2);
    EXPECT_EQ(column, 3);
}

TEST(FindPeak, IsFalseWithoutAValue) {
    int row = 0, column = 0;
    vek::bitmap<float> w{vek::size2d(3, 3)};
    w.fill(-1e20f);
    EXPECT_FALSE(find_peak(w, row, column));
    EXPECT_EQ(row, -1);
    EXPECT_EQ(column, -1);
    w.fill(std::numeric_limits<float>::quiet_NaN());
    EXPECT_FALSE(find_peak(w, row, column));
    const vek::bitmap<float> empty;
    EXPECT_FALSE(find_peak(empty, row, column));
}

}  // namespace
