#include "spot_centre.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace marker_detail;

constexpr int W = 48, H = 48;
constexpr double cx = 24.3, cy = 23.6;  // the centre of every profile below

using profile = std::function<double(double, double)>;

double gaussian(double x, double y, double fwhm) {
    return 150 * std::exp(-4 * std::log(2.0) * ((x - cx) * (x - cx) + (y - cy) * (y - cy)) / (fwhm * fwhm));
}

// A flat-topped disc, its edge blurred over about a pixel.
double disc(double x, double y, double diameter) {
    return 120 * 0.5 * std::erfc((std::hypot(x - cx, y - cy) - diameter / 2) / (0.6 * std::sqrt(2.0)));
}

// A bright ring about a darker core.
double ring(double x, double y) {
    const double d = std::hypot(x - cx, y - cy);
    return 150 * std::exp(-(d - 3.5) * (d - 3.5) / 2) + 30;
}

// A narrow ellipse, axis ratio 0.4, at 30 degrees.
double ellipse(double x, double y) {
    const double a = M_PI / 6, u = (x - cx) * std::cos(a) + (y - cy) * std::sin(a),
                 v = -(x - cx) * std::sin(a) + (y - cy) * std::cos(a);
    return 150 * std::exp(-4 * std::log(2.0) * (u * u / 36 + v * v / (2.4 * 2.4)));
}

// The rest over the whole window: the profile plus noise, NaN where cut
// says the window has no value.
spot_rest rest_of(const profile& f, double noise, const std::function<bool(int, int)>& cut = nullptr) {
    spot_rest rest;
    rest.b0 = rest.a0 = 0;
    rest.b1 = W - 1;
    rest.a1 = H - 1;
    rest.values.resize(static_cast<std::size_t>(W * H));
    std::mt19937 random(9);
    std::normal_distribution<double> n(0.0, 1.0);
    for (int i = 0; i < H; ++i)
        for (int j = 0; j < W; ++j) {
            const double v = f(j, i) + (noise > 0 ? noise * n(random) : 0.0);
            rest.values[static_cast<std::size_t>(i * W + j)] =
                cut && cut(i, j) ? std::numeric_limits<float>::quiet_NaN() : static_cast<float>(v);
        }
    return rest;
}

struct centre_case {
    const char* name;
    profile f;
    double core;  // the radius of the spot's upper half
    bool flat_topped;
    double noise;
    std::function<bool(int, int)> cut;  // (row, column) without a value
    double tolerance;
    // Weights half as wide as a ring's upper half fall within its dark
    // core, about whose middle the centroid does not settle: a ring is
    // centred alone only.
    bool fitted_too = true;
};

// The spot as the spot search finds it: its centre off the profile's by a
// few tenths of a pixel.
window_spot spot_found_near(double core, double height, bool flat_topped) {
    window_spot own;
    own.x = cx + 0.4;
    own.y = cy - 0.3;
    own.radius = core;
    own.height = height;
    own.flat_topped = flat_topped;
    return own;
}

void PrintTo(const centre_case& c, std::ostream* os) { *os << c.name; }

class CentreOfRest : public ::testing::TestWithParam<centre_case> {};

// From a start a pixel or so off, the centre comes to the profile's centre
// of symmetry, alone or with its neighbours' bells fitted, whole or cut by
// the window's edge or by background; the part of the weights kept says
// whether it was cut.
TEST_P(CentreOfRest, IsTheCentreOfASymmetricProfile) {
    const centre_case& c = GetParam();
    const spot_rest rest = rest_of(c.f, c.noise, c.cut);
    const window_spot own = spot_found_near(c.core, 150, c.flat_topped);
    for (const bool fitted : {false, true})
        for (const double start : {0.0, 0.6, 1.2}) {
            if (fitted && !c.fitted_too) continue;
            SCOPED_TRACE(std::string(fitted ? "fitted" : "alone") + ", start " + std::to_string(start) + " px off");
            group_spot g;
            g.x = cx + start;
            g.y = cy - 0.5 * start;
            g.core = c.core;
            g.reach = spot_reach(own);
            g.height = own.height;
            centre_scratch scratch;
            double kept = -1;
            ASSERT_TRUE(centre_of_rest(rest, own, fitted, g, scratch, kept));
            EXPECT_NEAR(g.x, cx, c.tolerance);
            EXPECT_NEAR(g.y, cy, c.tolerance);
            if (c.cut) {
                EXPECT_LT(kept, 0.95);
                EXPECT_GT(kept, 0.1);
            } else {
                EXPECT_NEAR(kept, 1.0, 1e-9);
            }
        }
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, CentreOfRest,
    ::testing::Values(
        centre_case{"bell", [](double x, double y) { return gaussian(x, y, 6); }, 3, false, 0, nullptr, 0.01},
        // Weights narrower than a pixel centre a bell sampled on pixels a few
        // hundredths of a pixel towards its middle cell.
        centre_case{"narrow_bell", [](double x, double y) { return gaussian(x, y, 2.6); }, 1.3, false, 0, nullptr,
                    0.04},
        centre_case{"noisy_bell", [](double x, double y) { return gaussian(x, y, 6); }, 3, false, 3, nullptr, 0.08},
        centre_case{"flat_disc", [](double x, double y) { return disc(x, y, 10); }, 5, true, 0, nullptr, 0.02},
        centre_case{"ring", ring, 4, false, 0, nullptr, 0.02, false},
        centre_case{"ellipse", ellipse, 2, false, 0, nullptr, 0.02},
        // Cut through its upper half, a spot sampled on pixels keeps its
        // centre to a few hundredths of a pixel, wherever it started.
        centre_case{"bell_cut_by_background", [](double x, double y) { return gaussian(x, y, 6); }, 3, false, 0,
                    [](int, int j) { return j >= 27; }, 0.1},
        centre_case{"disc_cut_by_background", [](double x, double y) { return disc(x, y, 10); }, 5, true, 0,
                    [](int i, int) { return i <= 20; }, 0.1}),
    [](const ::testing::TestParamInfo<centre_case>& info) { return std::string(info.param.name); });

// A spot cut by the window's edge: its box reaches beyond the window, where
// the rest has no value; the centre is the spot's still.
TEST(CentreOfRestAtTheEdge, KeepsTheCentreOfACutSpot) {
    const double x = 1.6, y = 20.4;
    std::vector<float> heights(static_cast<std::size_t>(W * H));
    for (int i = 0; i < H; ++i)
        for (int j = 0; j < W; ++j)
            heights[static_cast<std::size_t>(i * W + j)] =
                static_cast<float>(150 * std::exp(-4 * std::log(2.0) * ((j - x) * (j - x) + (i - y) * (i - y)) / 36));
    std::vector<group_spot> group(1);
    group[0].x = x + 0.5;
    group[0].y = y + 0.3;
    group[0].core = 3;
    group[0].reach = spot_reach(3.0);
    group[0].height = 150;
    spot_rest rest;
    take_rest(group, 0, heights, W, H, rest);
    window_spot own;
    own.x = group[0].x;
    own.y = group[0].y;
    own.radius = 3;
    own.height = 150;
    centre_scratch scratch;
    double kept = -1;
    ASSERT_TRUE(centre_of_rest(rest, own, false, group[0], scratch, kept));
    EXPECT_NEAR(group[0].x, x, 0.05);
    EXPECT_NEAR(group[0].y, y, 0.05);
    EXPECT_LT(kept, 0.9);
}

// No spot to settle on near where the centre started: refused, not moved
// across the window.
TEST(CentreOfRestAway, IsRefusedWithoutASpot) {
    window_spot own;
    own.x = cx;
    own.y = cy;
    own.radius = 3;
    own.height = 150;
    struct row {
        const char* name;
        spot_rest rest;
        double start_x, start_y;
    };
    const row rows[] = {
        {"blank", rest_of([](double, double) { return 0.0; }, 0), cx, cy},
        {"no_values", rest_of([](double, double) { return 1.0; }, 0, [](int, int) { return true; }), cx, cy},
        {"spot_farther_than_a_landing", rest_of([](double x, double y) { return gaussian(x, y, 6); }, 0),
         cx + 2 * max_landing + 1.0, cy},
        {"spot_out_of_reach", rest_of([](double x, double y) { return gaussian(x, y, 6); }, 0), cx + 20, cy - 15}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        group_spot g;
        g.x = r.start_x;
        g.y = r.start_y;
        g.core = 3;
        g.reach = spot_reach(3.0);
        g.height = 150;
        centre_scratch scratch;
        double kept = -1;
        EXPECT_FALSE(centre_of_rest(r.rest, own, false, g, scratch, kept));
    }
}

// ----------------------------------------------------------- half_turn_centre

struct half_turn_case {
    const char* name;
    profile f;
    double core;
    bool flat_topped;
    double noise;
    std::function<bool(int, int)> cut;
    // Whether the centre under a half turn is taken, and how near the
    // profile's centre it lies; and how far off the centroid lies at least.
    bool taken;
    double tolerance;
    double centroid_off;
};

void PrintTo(const half_turn_case& c, std::ostream* os) { *os << c.name; }

class HalfTurnCentre : public ::testing::TestWithParam<half_turn_case> {};

// Light left under a spot (a tilt of a fifth of a count a pixel, or the
// cubic that a surface told from the ring around a large dot leaves under
// light that bends) pulls the centroid towards the brighter side by its
// whole top; the centre about which the spot is the same under a half turn
// rests on its edges, and is pulled by a third to a half less. A centre
// that would move farther than light left under a spot moves it is not
// taken: the centroid stands.
TEST_P(HalfTurnCentre, SettlesOnTheCentreOfSymmetry) {
    const half_turn_case& c = GetParam();
    const spot_rest rest = rest_of(c.f, c.noise, c.cut);
    const window_spot own = spot_found_near(c.core, 120, c.flat_topped);
    group_spot g;
    g.x = cx + 0.6;
    g.y = cy - 0.3;
    g.core = c.core;
    g.reach = spot_reach(own);
    g.height = own.height;
    centre_scratch scratch;
    double kept = -1;
    ASSERT_TRUE(centre_of_rest(rest, own, false, g, scratch, kept));
    const double centroid_x = g.x, centroid_y = g.y;
    EXPECT_GE(std::hypot(centroid_x - cx, centroid_y - cy), c.centroid_off);
    double radius = 0, spread = 0;
    centre_weights(own, false, g, radius, spread);
    double x = g.x, y = g.y;
    EXPECT_EQ(half_turn_centre(rest, radius, spread, x, y, scratch), c.taken);
    if (c.taken) {
        EXPECT_LE(std::hypot(x - cx, y - cy), c.tolerance);
    } else {
        EXPECT_EQ(x, centroid_x);
        EXPECT_EQ(y, centroid_y);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, HalfTurnCentre,
    ::testing::Values(
        half_turn_case{"dot_on_leftover_tilt",
                       [](double x, double y) { return disc(x, y, 24) + 0.2 * (x - cx) - 0.1 * (y - cy); }, 12, true, 0,
                       nullptr, true, 0.11, 0.15},
        half_turn_case{"dot_on_leftover_cubic",
                       [](double x, double y) { return disc(x, y, 24) + 1e-3 * std::pow(x - cx, 3); }, 12, true, 0,
                       nullptr, true, 0.06, 0.075},
        half_turn_case{"noisy_dot_on_leftover_tilt", [](double x, double y) { return disc(x, y, 24) - 0.2 * (y - cy); },
                       12, true, 2.4, nullptr, true, 0.09, 0.13},
        half_turn_case{"bell_on_leftover_tilt", [](double x, double y) { return gaussian(x, y, 10) + 0.1 * (y - cy); },
                       5, false, 0, nullptr, true, 0.035, 0.045},
        half_turn_case{"sharp_disc", [](double x, double y) { return disc(x, y, 12); }, 6, true, 0, nullptr, true, 0.01,
                       0.0},
        // Cut by background beside its edge, the centroid keeps cells of
        // one side only; the half turn compares the cells whose mirror
        // images have values.
        half_turn_case{"dot_cut_by_background", [](double x, double y) { return disc(x, y, 16); }, 8, true, 0,
                       [](int, int j) { return j >= 31; }, true, 0.01, 0.02},
        // Light left under it that moves the centroid by a third of a
        // pixel is no light the centroid is to be corrected for: that spot
        // is not symmetric enough to tell a centre of its own.
        half_turn_case{"dot_on_steep_leftover", [](double x, double y) { return disc(x, y, 24) + 0.8 * (x - cx); }, 12,
                       true, 0, nullptr, false, 0, 0.2},
        half_turn_case{"dot_on_steep_leftover_noisy",
                       [](double x, double y) { return disc(x, y, 24) - 0.8 * (y - cy); }, 12, true, 2.4, nullptr,
                       false, 0, 0.2}),
    [](const ::testing::TestParamInfo<half_turn_case>& info) { return std::string(info.param.name); });

// Without a spot, or without cells that have values, nothing is moved.
TEST(HalfTurnCentreAway, MovesNothingWithoutASpot) {
    struct row {
        const char* name;
        spot_rest rest;
    };
    const row rows[] = {{"blank", rest_of([](double, double) { return 0.0; }, 0)},
                        {"no_values", rest_of([](double, double) { return 1.0; }, 0, [](int, int) { return true; })},
                        {"noise_only", rest_of([](double, double) { return 0.0; }, 3)}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        centre_scratch scratch;
        double x = cx, y = cy;
        const bool taken = half_turn_centre(r.rest, 6, 3, x, y, scratch);
        if (taken) {
            EXPECT_LE(std::hypot(x - cx, y - cy), 0.15);
        } else {
            EXPECT_EQ(x, cx);
            EXPECT_EQ(y, cy);
        }
        if (std::string(r.name) != "noise_only") {
            EXPECT_FALSE(taken);
        }
    }
}

// Weights that are no weights, or a centre that is no position: nothing
// is moved, and no cell is looked for.
TEST(HalfTurnCentreAway, RefusesWeightsOrCentresThatAreNone) {
    const spot_rest rest = rest_of([](double x, double y) { return gaussian(x, y, 6); }, 0);
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    struct row {
        const char* name;
        double radius, spread, x, y;
    };
    const row rows[] = {{"no_radius", 0, 3, cx, cy},        {"nan_radius", nan, 3, cx, cy},
                        {"huge_radius", 1e300, 3, cx, cy},  {"no_spread", 6, 0, cx, cy},
                        {"nan_spread", 6, nan, cx, cy},     {"nan_centre", 6, 3, nan, cy},
                        {"infinite_centre", 6, 3, cx, inf}, {"far_centre", 6, 3, 1e30, cy}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        centre_scratch scratch;
        double x = r.x, y = r.y;
        EXPECT_FALSE(half_turn_centre(rest, r.radius, r.spread, x, y, scratch));
        EXPECT_TRUE(x == r.x || (std::isnan(x) && std::isnan(r.x)));
        EXPECT_EQ(y, r.y);
    }
}

// ------------------------------------------------------------------ take_rest

// The rest of a spot: the heights less its neighbours' parts, over a box
// around it; NaN beyond the window and beyond the box.
TEST(TakeRest, IsTheHeightsLessTheNeighboursParts) {
    const double x0 = 20.3, y0 = 3.6, x1 = 27.1, y1 = 5.2;
    auto own = [&](int i, int j) { return 150 * std::exp(-((j - x0) * (j - x0) + (i - y0) * (i - y0)) / 8); };
    auto other = [&](int i, int j) { return 120 * std::exp(-((j - x1) * (j - x1) + (i - y1) * (i - y1)) / 8); };
    std::vector<float> heights(static_cast<std::size_t>(W * H));
    for (int i = 0; i < H; ++i)
        for (int j = 0; j < W; ++j)
            heights[static_cast<std::size_t>(i * W + j)] = static_cast<float>(own(i, j) + other(i, j));
    std::vector<group_spot> group(2);
    group[0].x = x0;
    group[0].y = y0;
    group[0].reach = spot_reach(2.4);
    group[1].x = x1;
    group[1].y = y1;
    group[1].reach = spot_reach(2.4);
    group_spot& g = group[1];
    g.c0 = 10;
    g.c1 = 40;
    g.r0 = 0;
    g.r1 = 20;
    g.part.resize(static_cast<std::size_t>((g.c1 - g.c0 + 1) * (g.r1 - g.r0 + 1)));
    for (int i = g.r0; i <= g.r1; ++i)
        for (int j = g.c0; j <= g.c1; ++j)
            g.part[static_cast<std::size_t>((i - g.r0) * (g.c1 - g.c0 + 1) + (j - g.c0))] =
                static_cast<float>(other(i, j));
    spot_rest rest;
    take_rest(group, 0, heights, W, H, rest);
    // The box reaches beyond the window's top edge.
    ASSERT_LT(rest.a0, 0);
    ASSERT_LE(rest.b0, static_cast<int>(x0) - 3);
    ASSERT_GE(rest.b1, static_cast<int>(x0) + 3);
    for (int i = rest.a0; i <= rest.a1; ++i)
        for (int j = rest.b0; j <= rest.b1; ++j) {
            const float v = rest.at(i, j);
            if (i < 0 || j < 0 || j >= W)
                EXPECT_TRUE(std::isnan(v)) << "at " << j << ", " << i;
            else
                EXPECT_NEAR(v, own(i, j), 1e-3) << "at " << j << ", " << i;
        }
    EXPECT_TRUE(std::isnan(rest.at(rest.a1 + 1, rest.b0)));
    EXPECT_TRUE(std::isnan(rest.at(rest.a0, rest.b1 + 1)));
}

}  // namespace
