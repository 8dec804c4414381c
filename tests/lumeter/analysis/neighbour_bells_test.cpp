#include "neighbour_bells.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace marker_detail;

// A spot of the group at (x, y) whose upper half has the given radius.
group_spot spot_at(double x, double y, double core, double height) {
    group_spot g;
    g.x = x;
    g.y = y;
    g.core = core;
    g.reach = spot_reach(core);
    g.height = height;
    return g;
}

// Heights of a W x H window: round Gaussians of FWHM 2 core.
std::vector<float> bells_map(int W, int H, const std::vector<group_spot>& spots) {
    std::vector<float> h(static_cast<std::size_t>(W * H), 0.0f);
    for (int i = 0; i < H; ++i)
        for (int j = 0; j < W; ++j) {
            double v = 0;
            for (const group_spot& g : spots)
                v += g.height *
                     std::exp(-std::log(2.0) * ((j - g.x) * (j - g.x) + (i - g.y) * (i - g.y)) / (g.core * g.core));
            h[static_cast<std::size_t>(i * W + j)] = static_cast<float>(v);
        }
    return h;
}

TEST(NeighbourBells, FitsTheBellsOfAPair) {
    const int W = 64, H = 64;
    const std::vector<group_spot> truth = {spot_at(30.3, 32.6, 4, 150), spot_at(40.1, 32.2, 4, 120)};
    std::vector<float> h = bells_map(W, H, truth);
    const height_map map{h, W, H};
    // The search's guesses are a little off.
    std::vector<group_spot> group = {spot_at(30, 33, 3.5, 140), spot_at(40.5, 32, 4.5, 110)};
    bell_fit fit;
    bell_fit_scratch scratch;
    fit_bells(map, group, fit, scratch);
    ASSERT_TRUE(fit.ok);
    for (std::size_t k = 0; k < truth.size(); ++k) {
        EXPECT_NEAR(fit.bells[k].x, truth[k].x, 0.01);
        EXPECT_NEAR(fit.bells[k].y, truth[k].y, 0.01);
        EXPECT_NEAR(fit.bells[k].a, truth[k].height, 0.5);
    }
}

// One cell of a huge finite value among the fitted cells pulls the fit
// anywhere: a bell whose centre, width or height is not finite or whose
// centre runs off the window is never the fit's answer.
TEST(NeighbourBells, NoBellLeavesTheWindow) {
    const int W = 64, H = 64;
    const std::vector<group_spot> truth = {spot_at(30.3, 32.6, 4, 150), spot_at(40.1, 32.2, 4, 120)};
    for (const float huge : {-1e30f, 1e30f, 3.4e38f, -3.4e38f, 1e15f})
        for (int offset = -12; offset <= 12; offset += 2) {
            SCOPED_TRACE(std::to_string(huge) + " at " + std::to_string(offset));
            std::vector<float> h = bells_map(W, H, truth);
            h[static_cast<std::size_t>((32 + offset / 3) * W + 35 + offset)] = huge;
            const height_map map{h, W, H};
            std::vector<group_spot> group = {spot_at(30, 33, 3.5, 140), spot_at(40.5, 32, 4.5, 110)};
            bell_fit fit;
            bell_fit_scratch scratch;
            fit_bells(map, group, fit, scratch);
            if (!fit.ok) continue;
            for (const bell& b : fit.bells) {
                EXPECT_TRUE(std::isfinite(b.a) && std::isfinite(b.q) && b.q > 0);
                EXPECT_TRUE(b.x >= -W / 2 && b.x <= W - 1 + W / 2 && b.y >= -H / 2 && b.y <= H - 1 + H / 2)
                    << b.x << ", " << b.y;
            }
        }
}

// ------------------------------------------------------------------ fit_bells

// Heights of a W x H window: round Gaussians of FWHM 2 core over a
// background, with Gaussian noise.
std::vector<float> scene(int W, int H, const std::vector<group_spot>& spots,
                         const std::function<double(double, double)>& background, double noise) {
    std::vector<float> h = bells_map(W, H, spots);
    std::mt19937 random(17);
    std::normal_distribution<double> n(0.0, 1.0);
    for (int i = 0; i < H; ++i)
        for (int j = 0; j < W; ++j)
            h[static_cast<std::size_t>(i * W + j)] +=
                static_cast<float>(background(j, i) + (noise > 0 ? noise * n(random) : 0.0));
    return h;
}

struct bells_case {
    const char* name;
    std::vector<group_spot> truth;  // the marked spot first
    std::function<double(double, double)> background;
    double noise;
    double tolerance;  // of the centres (px)
};

void PrintTo(const bells_case& c, std::ostream* os) { *os << c.name; }

class FitBells : public ::testing::TestWithParam<bells_case> {};

// The bells of spots side by side come out where they are, as wide and as
// high as they are, over a background that tilts or bends, from guesses a
// little off.
TEST_P(FitBells, RecoversKnownBells) {
    const bells_case& c = GetParam();
    const int W = 64, H = 64;
    std::vector<float> h = scene(W, H, c.truth, c.background, c.noise);
    const height_map map{h, W, H};
    std::vector<group_spot> group;
    for (std::size_t k = 0; k < c.truth.size(); ++k) {
        const group_spot& t = c.truth[k];
        const double off = k % 2 == 0 ? 0.4 : -0.3;
        group.push_back(spot_at(t.x + off, t.y - off, t.core * (k % 2 == 0 ? 0.85 : 1.15), t.height * 0.9));
    }
    bell_fit fit;
    bell_fit_scratch scratch;
    fit_bells(map, group, fit, scratch);
    ASSERT_TRUE(fit.ok);
    ASSERT_EQ(fit.bells.size(), c.truth.size());
    for (std::size_t k = 0; k < c.truth.size(); ++k) {
        SCOPED_TRACE(k);
        const group_spot& t = c.truth[k];
        EXPECT_NEAR(fit.bells[k].x, t.x, c.tolerance);
        EXPECT_NEAR(fit.bells[k].y, t.y, c.tolerance);
        EXPECT_NEAR(fit.bells[k].a, t.height, 0.03 * t.height);
        // q = 1 / (2 sigma^2), and the FWHM is 2 core.
        EXPECT_NEAR(std::sqrt(std::log(2.0) / fit.bells[k].q), t.core, 0.03 * t.core);
    }
}

double no_background(double, double) { return 0; }

INSTANTIATE_TEST_SUITE_P(
    Groups, FitBells,
    ::testing::Values(
        bells_case{"alone", {spot_at(31.6, 30.2, 3, 150)}, no_background, 0, 0.01},
        bells_case{"pair_apart", {spot_at(28.3, 32.6, 3, 150), spot_at(38.1, 31.2, 3, 120)}, no_background, 0, 0.01},
        bells_case{"pair_touching", {spot_at(30.3, 32.6, 3, 150), spot_at(35.4, 33.1, 3, 140)}, no_background, 0, 0.01},
        bells_case{
            "pair_of_widths", {spot_at(30.3, 32.6, 2, 150), spot_at(37.2, 30.9, 4.5, 90)}, no_background, 0, 0.01},
        bells_case{"trio",
                   {spot_at(31.2, 31.7, 3, 150), spot_at(37.6, 32.1, 3, 120), spot_at(33.9, 25.8, 2.5, 130)},
                   no_background,
                   0,
                   0.01},
        bells_case{"pair_on_a_tilt",
                   {spot_at(30.3, 32.6, 3, 150), spot_at(37.1, 32.2, 3, 120)},
                   [](double x, double y) { return 40 + 2.0 * (x - 32) - 1.0 * (y - 32); },
                   0,
                   0.01},
        bells_case{"pair_on_a_bowl",
                   {spot_at(30.3, 32.6, 3, 150), spot_at(37.1, 32.2, 3, 120)},
                   [](double x, double y) { return 0.05 * ((x - 25) * (x - 25) + (y - 40) * (y - 40)); },
                   0,
                   0.01},
        bells_case{"noisy_pair",
                   {spot_at(30.3, 32.6, 3, 150), spot_at(37.1, 32.2, 3, 120)},
                   [](double x, double) { return 10 + 0.5 * x; },
                   2,
                   0.05}),
    [](const ::testing::TestParamInfo<bells_case>& info) { return std::string(info.param.name); });

// A wide lone bell whose reach cuts its skirt where it still stands a
// seventh of its height, under light that bends with a cubic part: over
// its own cells and a quadratic light, the light's odd part and the skirt
// cannot be told apart and the centre moves; over the ring around it too
// and a cubic light it comes out where it is, and the cells of another
// spot in that ring (named among the others) are left out of it.
struct ring_case {
    const char* name;
    bool neighbour;  // a spot in the ring around the bell, named among the others
};

void PrintTo(const ring_case& c, std::ostream* os) { *os << c.name; }

class FitBellOverItsRing : public ::testing::TestWithParam<ring_case> {};

TEST_P(FitBellOverItsRing, FindsTheCentreUnderCubicLight) {
    const ring_case& c = GetParam();
    const int W = 64, H = 64;
    const group_spot truth = spot_at(31.6, 32.3, 9, 150);
    std::vector<group_spot> drawn = {truth};
    const group_spot other = spot_at(31.6 + truth.reach + 5, 32.3, 1.5, 150);
    if (c.neighbour) drawn.push_back(other);
    const auto light = [](double x, double y) {
        const double u = (x - 20) / 20, v = (y - 36) / 20;
        return 30 * u + 12 * u * u * u - 8 * u * v * v + 5 * v * v * v;
    };
    std::vector<float> h = scene(W, H, drawn, light, 0);
    const height_map map{h, W, H};
    const std::vector<group_spot> group = {spot_at(truth.x + 0.4, truth.y - 0.3, 8.5, 140)};
    const std::vector<std::array<double, 3>> others = {{other.x, other.y, other.reach * other.reach}};
    bell_fit fit;
    bell_fit_scratch scratch;
    fit_bells(map, group, fit, scratch, 10, 6, &others);
    ASSERT_TRUE(fit.ok);
    EXPECT_EQ(fit.terms, 10);
    EXPECT_NEAR(fit.bells[0].x, truth.x, 0.01);
    EXPECT_NEAR(fit.bells[0].y, truth.y, 0.01);
    EXPECT_LT(fit.rms, 0.01 * truth.height);
    // Fitted over its own cells and a quadratic light, the centre is
    // farther off.
    if (!c.neighbour) {
        bell_fit own_cells;
        fit_bells(map, group, own_cells, scratch);
        ASSERT_TRUE(own_cells.ok);
        EXPECT_GT(std::hypot(own_cells.bells[0].x - truth.x, own_cells.bells[0].y - truth.y), 0.05);
    }
}

INSTANTIATE_TEST_SUITE_P(Lights, FitBellOverItsRing,
                         ::testing::Values(ring_case{"alone", false}, ring_case{"beside_a_spot_in_its_ring", true}),
                         [](const ::testing::TestParamInfo<ring_case>& info) { return std::string(info.param.name); });

// Too few cells to tell the bells (none with a value, or the group beyond
// the window), or more spots than a group holds: no fit.
TEST(FitBellsRefused, WithoutEnoughCells) {
    const int W = 32, H = 32;
    std::vector<float> none(static_cast<std::size_t>(W * H), std::numeric_limits<float>::quiet_NaN());
    bell_fit fit;
    bell_fit_scratch scratch;
    fit_bells(height_map{none, W, H}, {spot_at(15.5, 16.2, 3, 100), spot_at(21.5, 16.2, 3, 100)}, fit, scratch);
    EXPECT_FALSE(fit.ok);
    std::vector<float> some = bells_map(W, H, {spot_at(15.5, 16.2, 3, 100)});
    fit_bells(height_map{some, W, H}, {spot_at(-40, -40, 3, 100), spot_at(-46, -40, 3, 100)}, fit, scratch);
    EXPECT_FALSE(fit.ok);
    std::vector<group_spot> crowd;
    for (std::size_t k = 0; k <= max_group; ++k)
        crowd.push_back(spot_at(6 + 2.5 * static_cast<double>(k), 16, 1.5, 100));
    std::vector<float> many = bells_map(W, H, crowd);
    fit_bells(height_map{many, W, H}, crowd, fit, scratch);
    EXPECT_FALSE(fit.ok);
}

// Cells of no finite value (an overflow) among the fitted cells: no bell
// of the fit is not finite or off the window.
TEST(FitBellsRefused, NoBellFromInfiniteCells) {
    const int W = 64, H = 64;
    const std::vector<group_spot> truth = {spot_at(30.3, 32.6, 4, 150), spot_at(40.1, 32.2, 4, 120)};
    const float inf = std::numeric_limits<float>::infinity();
    for (const float wild : {inf, -inf})
        for (const int column : {30, 35, 42}) {
            SCOPED_TRACE(std::to_string(wild) + " at " + std::to_string(column));
            std::vector<float> h = bells_map(W, H, truth);
            h[static_cast<std::size_t>(33 * W + column)] = wild;
            std::vector<group_spot> group = {spot_at(30, 33, 3.5, 140), spot_at(40.5, 32, 4.5, 110)};
            bell_fit fit;
            bell_fit_scratch scratch;
            fit_bells(height_map{h, W, H}, group, fit, scratch);
            if (!fit.ok) continue;
            for (const bell& b : fit.bells) {
                EXPECT_TRUE(std::isfinite(b.a) && std::isfinite(b.q) && b.q > 0);
                EXPECT_TRUE(std::isfinite(b.x) && std::isfinite(b.y) && b.x >= -W / 2 && b.x <= W - 1 + W / 2 &&
                            b.y >= -H / 2 && b.y <= H - 1 + H / 2)
                    << b.x << ", " << b.y;
            }
        }
}

// ------------------------------------------------------------- reaches_marked

// A neighbour whose skirt overlaps the marked spot's reaches it; one far
// beside it, or one whose skirt has faded before it, does not.
TEST(ReachesMarked, OnlyWhenTheSkirtsMeet) {
    const int W = 64, H = 64;
    window_spot own;
    own.x = 24.3;
    own.y = 32.6;
    own.radius = 3;
    own.height = 150;
    struct row {
        double distance;
        bool reaches;
    };
    for (const row r : {row{5.5, true}, row{7.0, true}, row{20.0, false}, row{30.0, false}}) {
        SCOPED_TRACE(r.distance);
        const group_spot neighbour = spot_at(own.x + r.distance, own.y + 0.4, 3, 130);
        std::vector<float> h = bells_map(W, H, {spot_at(own.x, own.y, 3, 150), neighbour});
        std::vector<float> arc;
        EXPECT_EQ(reaches_marked(height_map{h, W, H}, own, neighbour, 1.0, arc), r.reaches);
    }
}

// ---------------------------------------------------------------- share_cells

// With the fit, each neighbour's part is its bell; without it, the heights
// of the cells nearer its edge than the marked spot's, none of the marked
// spot's own.
TEST(ShareCells, GivesEachNeighbourItsPart) {
    const int W = 64, H = 64;
    const std::vector<group_spot> truth = {spot_at(28.3, 32.6, 3, 150), spot_at(35.1, 32.2, 3, 120)};
    std::vector<float> h = bells_map(W, H, truth);
    const height_map map{h, W, H};
    window_spot own;
    own.x = truth[0].x;
    own.y = truth[0].y;
    own.radius = 3;
    own.height = 150;
    std::vector<group_spot> group = truth;
    bell_fit fit;
    bell_fit_scratch scratch;
    fit_bells(map, group, fit, scratch);
    ASSERT_TRUE(fit.ok);
    share_cells(map, own, group, &fit);
    const group_spot& g = group[1];
    // Its part covers its reach.
    EXPECT_LE(g.c0, static_cast<int>(truth[1].x - truth[1].reach));
    EXPECT_GE(g.c1, static_cast<int>(truth[1].x + truth[1].reach));
    for (int i = g.r0; i <= g.r1; ++i)
        for (int j = g.c0; j <= g.c1; ++j) {
            const double expected =
                120 * std::exp(-std::log(2.0) *
                               ((j - truth[1].x) * (j - truth[1].x) + (i - truth[1].y) * (i - truth[1].y)) / 9);
            EXPECT_NEAR(g.share(i, j), expected, 0.5) << "at " << j << ", " << i;
        }
    EXPECT_EQ(g.share(g.r0 - 1, g.c0), 0.0f);

    std::vector<group_spot> unfitted = truth;
    share_cells(map, own, unfitted, nullptr);
    const group_spot& u = unfitted[1];
    EXPECT_EQ(u.share(33, 28), 0.0f);
    EXPECT_EQ(u.share(32, 35), h[static_cast<std::size_t>(32 * W + 35)]);
    EXPECT_EQ(u.share(32, 38), h[static_cast<std::size_t>(32 * W + 38)]);
}

// ---------------------------------------------------- take_fitted_background

// What the fit took as background under the group is taken off the heights
// about the marked spot: the bells are left.
TEST(TakeFittedBackground, LeavesTheBells) {
    const int W = 64, H = 64;
    const std::vector<group_spot> truth = {spot_at(30.3, 32.6, 3, 150), spot_at(37.1, 32.2, 3, 120)};
    auto background = [](double x, double y) { return 0.04 * ((x - 25) * (x - 25) + (y - 40) * (y - 40)) + 12; };
    std::vector<float> h = scene(W, H, truth, background, 0);
    const height_map map{h, W, H};
    std::vector<group_spot> group = truth;
    bell_fit fit;
    bell_fit_scratch scratch;
    fit_bells(map, group, fit, scratch);
    ASSERT_TRUE(fit.ok);
    const std::vector<float> bells = bells_map(W, H, truth);
    std::vector<float> heights = h;
    take_fitted_background(fit, group[0], W, H, heights);
    for (int i = 28; i <= 37; ++i)
        for (int j = 26; j <= 35; ++j)
            EXPECT_NEAR(heights[static_cast<std::size_t>(i * W + j)], bells[static_cast<std::size_t>(i * W + j)], 0.5)
                << "at " << j << ", " << i;
}

}  // namespace
