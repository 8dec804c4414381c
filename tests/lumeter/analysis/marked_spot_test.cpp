#include "marked_spot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "bitmap_new.h"

namespace {

using namespace marker_detail;

constexpr int W = 48, H = 40;

// The largest group of the refinement.
constexpr std::size_t max_group_of_test = 8;

window_spot spot(double x, double y, double radius, double height) {
    window_spot s;
    s.x = x;
    s.y = y;
    s.radius = radius;
    s.height = height;
    return s;
}

// The labels of round spots: each cell within a spot's radius is its,
// the nearer spot's where two overlap.
std::vector<int> labels_of(const std::vector<window_spot>& spots) {
    std::vector<int> labels(static_cast<std::size_t>(W * H), -1);
    for (int i = 0; i < H; ++i)
        for (int j = 0; j < W; ++j) {
            double best = std::numeric_limits<double>::infinity();
            for (std::size_t k = 0; k < spots.size(); ++k) {
                const double d = std::hypot(j - spots[k].x, i - spots[k].y);
                if (d <= spots[k].radius && d < best) {
                    best = d;
                    labels[static_cast<std::size_t>(i * W + j)] = static_cast<int>(k);
                }
            }
        }
    return labels;
}

// ------------------------------------------------------- choose_marked_spot

struct choice_case {
    const char* name;
    std::vector<window_spot> spots;
    double mx, my;
    marked_spot answer;
    std::size_t marked;  // when found
};

void PrintTo(const choice_case& c, std::ostream* os) { *os << c.name; }

class ChooseMarkedSpot : public ::testing::TestWithParam<choice_case> {};

// The spot under the marker, or the one beside it when every other spot's
// edge lies clearly farther; uncertain between two alike as near; none far
// from every spot, on blank, or for a marker that is no number.

TEST_P(ChooseMarkedSpot, IsTheSpotUnderTheMarker) {
    const choice_case& c = GetParam();
    const std::vector<int> labels = labels_of(c.spots);
    std::size_t marked = 99;
    EXPECT_EQ(choose_marked_spot(c.spots, labels, W, H, c.mx, c.my, marked), c.answer);
    if (c.answer == marked_spot::found) {
        EXPECT_EQ(marked, c.marked);
    }
}

const window_spot left = spot(16.3, 20.4, 3, 150), right = spot(31.7, 20.4, 3, 150);
// Two alike, their edges 2 px apart.
const window_spot near_left = spot(20.0, 20.4, 3, 150), near_right = spot(28.0, 20.4, 3, 140);

INSTANTIATE_TEST_SUITE_P(
    Windows, ChooseMarkedSpot,
    ::testing::Values(
        choice_case{"on_the_centre", {left, right}, 16.3, 20.4, marked_spot::found, 0},
        choice_case{"on_the_other", {left, right}, 31.2, 21.0, marked_spot::found, 1},
        choice_case{"on_its_edge", {left, right}, 18.8, 21.4, marked_spot::found, 0},
        choice_case{"just_beside_it", {left, right}, 20.6, 20.4, marked_spot::found, 0},
        choice_case{"beside_the_only_spot", {right}, 27.0, 22.1, marked_spot::found, 0},
        choice_case{"beside_a_lone_spot_at_the_edge", {spot(1.0, 20.0, 2.5, 100)}, -1.2, 20.0, marked_spot::found, 0},
        choice_case{"between_two_alike", {near_left, near_right}, 24.0, 20.4, marked_spot::uncertain, 0},
        choice_case{"between_two_alike_off_the_line", {near_left, near_right}, 24.0, 22.4, marked_spot::uncertain, 0},
        choice_case{"nearer_one_of_two", {near_left, near_right}, 22.6, 20.4, marked_spot::found, 0},
        choice_case{"far_from_every_spot", {left, right}, 24.0, 35.0, marked_spot::none, 0},
        choice_case{"far_from_the_only_spot", {left}, 40.0, 6.0, marked_spot::none, 0},
        choice_case{"on_blank", {}, 24.0, 20.0, marked_spot::none, 0},
        choice_case{"outside_the_window_on_blank", {}, -30.0, 200.0, marked_spot::none, 0},
        choice_case{"nan_marker", {left, right}, std::nan(""), 20.4, marked_spot::none, 0}),
    [](const ::testing::TestParamInfo<choice_case>& info) { return std::string(info.param.name); });

// ------------------------------------------------------------- window_holds

// A window either holds the spot and its rim, or names a side (a multiple of
// 8) of a window centred where it is that does.
TEST(SpotUnder, IsTheSpotOfTheNearestCellOnTheWindowOnly) {
    const std::vector<window_spot> spots = {spot(5, 5, 3, 10), spot(W - 4, H - 4, 3, 10)};
    const std::vector<int> labels = labels_of(spots);
    struct probe {
        double x, y;
        int spot;
    };
    // Positions round to the nearest cell; a position that rounds off the
    // window, by a row or a column or by far, falls on no spot.
    for (const probe& p : {probe{5.4, 4.6, 0}, probe{W - 4.5, H - 3.6, 1}, probe{20, 20, -1}, probe{-0.5, 5, -1},
                           probe{-0.6, 5, -1}, probe{5, -0.6, -1}, probe{W - 0.5, H - 4, -1}, probe{W - 4, H - 0.5, -1},
                           probe{-1e9, 5, -1}, probe{5, 1e9, -1}}) {
        SCOPED_TRACE(std::to_string(p.x) + ", " + std::to_string(p.y));
        EXPECT_EQ(spot_under(labels, W, H, p.x, p.y), p.spot);
    }
}

TEST(WindowHolds, HoldsTheSpotOrNamesAWindowThatDoes) {
    struct row {
        double x, y, rim;
        int side;
    };
    for (const row& r : {row{16, 16, 6, 32}, row{3.5, 16, 6, 32}, row{16, 29.2, 6, 32}, row{30.5, 1.0, 9, 32},
                         row{12.3, 20.1, 11.5, 24}, row{-4, 40, 8, 40}}) {
        SCOPED_TRACE(std::to_string(r.x) + ", " + std::to_string(r.y) + " rim " + std::to_string(r.rim));
        const window_spot s = spot(r.x, r.y, 3, 100);
        const bool inside =
            r.x - r.rim >= 0 && r.y - r.rim >= 0 && r.x + r.rim <= r.side - 1 && r.y + r.rim <= r.side - 1;
        int needed = -1;
        ASSERT_EQ(window_holds(s, r.rim, r.side, r.side, needed), inside);
        if (inside) continue;
        EXPECT_GT(needed, r.side);
        EXPECT_EQ(needed % 8, 0);
        // The same spot in the wider window, centred where the first was.
        const window_spot moved = spot(r.x - r.side / 2 + needed / 2, r.y - r.side / 2 + needed / 2, 3, 100);
        int again = -1;
        EXPECT_TRUE(window_holds(moved, r.rim, needed, needed, again));
    }
}

// ------------------------------------------------------------- gather_group

// The group: the marked spot first, its neighbours near enough to share
// cells, not far spots nor specks; a spot far wider and as high beside it
// is masked, not a bell of the group.
TEST(GatherGroup, TakesTheNeighboursThatMixWithTheSpot) {
    const std::vector<window_spot> spots = {
        spot(20.2, 20.1, 3, 150),   // the marked spot
        spot(26.4, 20.5, 3, 130),   // a neighbour whose skirt meets it
        spot(20.0, 14.2, 2.5, 90),  // another
        spot(45.0, 38.0, 3, 160),   // far
        spot(16.0, 24.0, 0.6, 9),   // a speck of noise
        spot(8.0, 30.0, 7, 150),    // a screw head beside it
    };
    std::vector<group_spot> group;
    std::vector<std::size_t> wide;
    gather_group(spots, 0, 8, max_group_of_test, group, wide);
    ASSERT_GE(group.size(), 3u);
    EXPECT_DOUBLE_EQ(group[0].x, spots[0].x);
    EXPECT_DOUBLE_EQ(group[0].y, spots[0].y);
    auto in_group = [&group](const window_spot& s) {
        return std::any_of(group.begin(), group.end(), [&s](const group_spot& g) { return g.x == s.x && g.y == s.y; });
    };
    EXPECT_TRUE(in_group(spots[1]));
    EXPECT_TRUE(in_group(spots[2]));
    EXPECT_FALSE(in_group(spots[3]));
    EXPECT_FALSE(in_group(spots[4]));
    EXPECT_FALSE(in_group(spots[5]));
    EXPECT_EQ(wide, std::vector<std::size_t>{5});
    for (const group_spot& g : group) {
        EXPECT_GT(g.reach, 0);
        EXPECT_GT(g.core, 0);
    }
}

// However many neighbours crowd round, the group holds at most max_group.
TEST(GatherGroup, HoldsAtMostTheLargestGroup) {
    std::vector<window_spot> spots = {spot(24, 20, 3, 150)};
    for (int k = 0; k < 12; ++k) {
        const double a = k * M_PI / 6;
        spots.push_back(spot(24 + 6.5 * std::cos(a), 20 + 6.5 * std::sin(a), 2.5, 120));
    }
    for (const std::size_t largest : {std::size_t{1}, std::size_t{4}, std::size_t{8}}) {
        std::vector<group_spot> group;
        std::vector<std::size_t> wide;
        gather_group(spots, 0, 8, largest, group, wide);
        EXPECT_EQ(group.size(), largest);
        EXPECT_DOUBLE_EQ(group[0].x, 24);
    }
}

// ------------------------------------------------------------- other_spots

// The discs of the other spots cover each of them, and leave the marked
// spot out.
TEST(OtherSpots, CoverEveryOtherSpot) {
    const std::vector<window_spot> spots = {spot(20, 20, 3, 150), spot(27, 21, 3, 120), spot(9, 30, 6, 160),
                                            spot(40, 8, 2, 60)};
    for (std::size_t marked = 0; marked < spots.size(); ++marked) {
        std::vector<std::array<double, 3>> others;
        other_spots(spots, marked, others);
        ASSERT_EQ(others.size(), spots.size() - 1) << marked;
        for (std::size_t k = 0; k < spots.size(); ++k) {
            const auto disc = std::find_if(others.begin(), others.end(), [&](const std::array<double, 3>& o) {
                return o[0] == spots[k].x && o[1] == spots[k].y;
            });
            EXPECT_EQ(disc != others.end(), k != marked) << k << " of " << marked;
            if (disc != others.end()) {
                EXPECT_GE((*disc)[2], spots[k].radius * spots[k].radius);
            }
        }
    }
}

// ------------------------------------------------------------ group_heights

// The heights over the light under the spot (sign x the window less it) near
// the group; NaN over background, over the wide spots and far from the
// group.
TEST(GroupHeights, AreTheWindowOverTheLight) {
    const int w = 48, h = 40;
    const double x = 20.3, y = 19.6;
    for (const double sign : {1.0, -1.0}) {
        SCOPED_TRACE(sign);
        // The light: 100 + 1.5 (column - x) - 0.5 (row - y).
        auto light_at = [&](double column, double row) { return 100 + 1.5 * (column - x) - 0.5 * (row - y); };
        auto spot_at = [&](double column, double row) {
            return sign * 80 * std::exp(-((column - x) * (column - x) + (row - y) * (row - y)) / 8);
        };
        vek::bitmap<float> window{vek::size2d(w, h)};
        vek::bitmap<unsigned char> bkgr{vek::size2d(w, h)};
        bkgr.fill(0);
        for (int i = 0; i < h; ++i)
            for (int j = 0; j < w; ++j) window.row(i)[j] = static_cast<float>(light_at(j, i) + spot_at(j, i));
        bkgr.row(21)[17] = 1;
        spot_light light;
        light.outer = 12;
        light.scale = 1.0 / 12;
        light.curve[0] = 100;
        light.curve[1] = 1.5 * 12;
        light.curve[2] = -0.5 * 12;
        const std::vector<window_spot> spots = {spot(x, y, 2.5, 80), spot(x + 9, y, 6, 100)};
        std::vector<group_spot> group(1);
        group[0].x = x;
        group[0].y = y;
        group[0].reach = spot_reach(2.5);
        group[0].core = 2.5;
        group[0].height = 80;
        const std::vector<std::size_t> wide = {1};
        std::vector<float> heights;
        group_heights(window, bkgr, sign, spots, 0, group, wide, light, heights);
        ASSERT_EQ(heights.size(), static_cast<std::size_t>(w * h));
        auto at = [&](int i, int j) { return heights[static_cast<std::size_t>(i * w + j)]; };
        for (int i = 14; i <= 25; ++i)
            for (int j = 14; j <= 24; ++j) {
                if (i == 21 && j == 17) continue;
                if (std::hypot(j - spots[1].x, i - spots[1].y) <= spots[1].radius + 2) continue;
                EXPECT_NEAR(at(i, j), sign * spot_at(j, i), 1e-3) << "at " << j << ", " << i;
            }
        EXPECT_TRUE(std::isnan(at(21, 17)));
        EXPECT_TRUE(std::isnan(at(static_cast<int>(y), static_cast<int>(x + 9))));
        EXPECT_TRUE(std::isnan(at(0, w - 1)));
        EXPECT_TRUE(std::isnan(at(h - 1, 0)));
    }
}

// -------------------------------------------------------- stands_over_light

TEST(StandsOverLight, OnlyASpotThatStandsOutOfTheLightAroundIt) {
    const int w = 32, h = 32;
    const window_spot own = spot(15.6, 16.2, 2.5, 100);
    std::vector<float> heights(static_cast<std::size_t>(w * h));
    for (const double top : {100.0, 95.0, 10.0, 3.0}) {
        SCOPED_TRACE(top);
        for (int i = 0; i < h; ++i)
            for (int j = 0; j < w; ++j)
                heights[static_cast<std::size_t>(i * w + j)] =
                    static_cast<float>(top * std::exp(-((j - own.x) * (j - own.x) + (i - own.y) * (i - own.y)) / 9));
        const height_map map{heights, w, h};
        EXPECT_EQ(stands_over_light(map, own, 1.0), top >= 95);
    }
    // Nothing over the light at all.
    std::fill(heights.begin(), heights.end(), std::numeric_limits<float>::quiet_NaN());
    EXPECT_FALSE(stands_over_light(height_map{heights, w, h}, own, 1.0));
    // As high as it was, but within the noise.
    std::fill(heights.begin(), heights.end(), 0.0f);
    heights[static_cast<std::size_t>(16 * w + 16)] = 100;
    EXPECT_FALSE(stands_over_light(height_map{heights, w, h}, own, 40.0));
}

}  // namespace
