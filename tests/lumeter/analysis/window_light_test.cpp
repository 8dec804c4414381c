#include "window_light.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "bitmap_new.h"

namespace {

using namespace marker_detail;

using field = std::function<double(double, double)>;  // value at (column, row)

// A round Gaussian spot of the given FWHM.
field gaussian(double cx, double cy, double fwhm, double height) {
    return [=](double x, double y) {
        return height * std::exp(-4 * std::log(2.0) * ((x - cx) * (x - cx) + (y - cy) * (y - cy)) / (fwhm * fwhm));
    };
}

// A plane, in the window's own coordinates (cells counted from its centre).
field plane_of(const background_plane& p, int W, int H) {
    return [=](double x, double y) { return p.at(x - W / 2, y - H / 2); };
}

struct window_scene {
    vek::bitmap<float> values;
    vek::bitmap<unsigned char> bkgr;
};

// light + spots + Gaussian noise over a W x H window, every cell valid.
window_scene make_window(int W, int H, const field& light, const std::vector<field>& spots, double noise,
                         unsigned seed = 5) {
    window_scene s{vek::bitmap<float>(vek::size2d(W, H)), vek::bitmap<unsigned char>(vek::size2d(W, H))};
    s.bkgr.fill(0);
    std::mt19937 random(seed);
    std::normal_distribution<double> n(0.0, 1.0);
    for (int i = 0; i < H; ++i)
        for (int j = 0; j < W; ++j) {
            double v = light(j, i);
            for (const field& f : spots) v += f(j, i);
            if (noise > 0) v += noise * n(random);
            s.values.row(i)[j] = static_cast<float>(v);
        }
    return s;
}

// ---------------------------------------------------------------- median_of

TEST(MedianOf, IsTheMiddleValue) {
    std::vector<float> v = {5, -1, 3, 9, 7};
    EXPECT_EQ(median_of(v), 5.0f);
    v = {2};
    EXPECT_EQ(median_of(v), 2.0f);
    // Of many values, it is taken from a sample: near the middle of their
    // range, whatever their order.
    std::vector<float> many(10000);
    for (std::size_t k = 0; k < many.size(); ++k) many[k] = static_cast<float>((k * 7919) % many.size());
    EXPECT_NEAR(median_of(many), 5000.0f, 250.0f);
}

// ------------------------------------------------------ plane_sums::solve

TEST(PlaneSums, RecoversAPlaneExactly) {
    const background_plane truth{12.5, -0.75, 2.25};
    plane_sums sums;
    for (int v = -3; v <= 4; ++v)
        for (int u = -5; u <= 2; ++u) sums.add(u, v, truth.at(u, v));
    const background_plane p = sums.solve();
    EXPECT_NEAR(p.level, truth.level, 1e-9);
    EXPECT_NEAR(p.slope_u, truth.slope_u, 1e-9);
    EXPECT_NEAR(p.slope_v, truth.slope_v, 1e-9);
    // The same cells added row by row by their sums.
    plane_sums rows;
    for (int v = -3; v <= 4; ++v) {
        double count = 0, su = 0, suu = 0, sf = 0, suf = 0;
        for (int u = -5; u <= 2; ++u) {
            const double f = truth.at(u, v);
            count += 1;
            su += u;
            suu += u * u;
            sf += f;
            suf += u * f;
        }
        rows.add_row(v, count, su, suu, sf, suf);
    }
    const background_plane q = rows.solve();
    EXPECT_NEAR(q.level, truth.level, 1e-9);
    EXPECT_NEAR(q.slope_u, truth.slope_u, 1e-9);
    EXPECT_NEAR(q.slope_v, truth.slope_v, 1e-9);
}

// Cells on one line tell no slope across it: the plane is their mean level,
// finite, never a division by zero.
TEST(PlaneSums, CellsOnALineGiveTheirMeanLevel) {
    for (const int direction : {0, 1, 2}) {
        SCOPED_TRACE(direction);
        plane_sums sums;
        double total = 0;
        for (int k = 0; k < 6; ++k) {
            const double u = direction == 1 ? 0 : k, v = direction == 0 ? 2 : k, f = 3.0 * k + 1;
            sums.add(u, v, f);
            total += f;
        }
        const background_plane p = sums.solve();
        EXPECT_NEAR(p.level, total / 6, 1e-9);
        EXPECT_EQ(p.slope_u, 0);
        EXPECT_EQ(p.slope_v, 0);
    }
    plane_sums one;
    one.add(4, -2, 7);
    const background_plane p = one.solve();
    EXPECT_EQ(p.level, 7);
    EXPECT_EQ(p.slope_u, 0);
    EXPECT_EQ(p.slope_v, 0);
}

// ----------------------------------------------------------- fit_background

struct background_case {
    const char* name;
    background_plane truth;
    std::vector<field> spots;
    double noise;
    std::vector<std::array<double, 3>> wild;  // column, row, value
    int cut_columns;                          // columns on the left outside the image (bkgr 1)
};

void PrintTo(const background_case& c, std::ostream* os) { *os << c.name; }

class FitBackground : public ::testing::TestWithParam<background_case> {};

// The plane under the window, the spots and the wild cells left out of it,
// and the noise about it.
TEST_P(FitBackground, RecoversTheKnownPlane) {
    const background_case& c = GetParam();
    const int W = 48, H = 48;
    window_scene s = make_window(W, H, plane_of(c.truth, W, H), c.spots, c.noise);
    for (const auto& w : c.wild)
        s.values.row(static_cast<int>(w[1]))[static_cast<int>(w[0])] = static_cast<float>(w[2]);
    for (int i = 0; i < H; ++i)
        for (int j = 0; j < c.cut_columns; ++j) {
            s.bkgr.row(i)[j] = 1;
            s.values.row(i)[j] = 0;
        }
    std::vector<float> deviations;
    background_plane plane;
    double noise = -1, spread = -1;
    ASSERT_TRUE(fit_background(s.values, s.bkgr, deviations, plane, noise, spread));
    // Everywhere in the window within the noise (and a hundredth of a count
    // when noiseless); its slopes within a twentieth of a count per pixel,
    // which moves a centre by about a hundredth of a pixel at most (a slope
    // of 1 moves it by about a quarter).
    const double tolerance = std::max(c.noise, 0.01);
    for (const double u : {-24.0, 23.0})
        for (const double v : {-24.0, 23.0})
            EXPECT_NEAR(plane.at(u, v), c.truth.at(u, v), tolerance) << "at " << u << ", " << v;
    EXPECT_NEAR(plane.slope_u, c.truth.slope_u, 0.05);
    EXPECT_NEAR(plane.slope_v, c.truth.slope_v, 0.05);
    if (c.noise > 0) {
        EXPECT_NEAR(noise, c.noise, 0.3 * c.noise);
        // The spots' skirts within the noise widen the spread a little.
        EXPECT_NEAR(spread, c.noise, 0.5 * c.noise);
    } else {
        EXPECT_LE(noise, 0.01);
    }
}

const background_plane tilted{100, 0.8, -0.5};

INSTANTIATE_TEST_SUITE_P(
    Windows, FitBackground,
    ::testing::Values(
        background_case{"flat", {100, 0, 0}, {}, 2, {}, 0}, background_case{"tilted", tilted, {}, 2, {}, 0},
        background_case{"noiseless_tilted", tilted, {}, 0, {}, 0},
        background_case{"negative_level", {-40, -0.3, 1.2}, {}, 1, {}, 0},
        background_case{"spot_at_centre", tilted, {gaussian(24.3, 23.6, 6, 200)}, 2, {}, 0},
        background_case{"pit_off_centre", tilted, {gaussian(33.2, 14.7, 5, -150)}, 2, {}, 0},
        background_case{"wide_spot_in_corner", tilted, {gaussian(7.5, 8.5, 12, 300)}, 2, {}, 0},
        background_case{"three_spots",
                        tilted,
                        {gaussian(12, 12, 6, 200), gaussian(36, 30, 6, 180), gaussian(20, 38, 6, 220)},
                        2,
                        {},
                        0},
        background_case{"hot_pixels",
                        tilted,
                        {gaussian(24.3, 23.6, 6, 200)},
                        2,
                        {{0, 0, 1e6}, {9, 3, 3e7}, {30, 40, -1e9}, {45, 12, 3.4e38}, {6, 30, -3.4e38}, {18, 18, 1e30}},
                        0},
        background_case{"cut_by_the_border", tilted, {gaussian(30.4, 23.6, 6, 200)}, 2, {}, 18}),
    [](const ::testing::TestParamInfo<background_case>& info) { return std::string(info.param.name); });

// Cells that are no numbers at all (a missing value, an overflow) are no
// part of the plane either.
TEST(FitBackgroundOfWildCells, IgnoresNonFiniteCells) {
    const int W = 48, H = 48;
    window_scene s = make_window(W, H, plane_of(tilted, W, H), {gaussian(24.3, 23.6, 6, 200)}, 2);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    s.values.row(0)[0] = nan;
    s.values.row(6)[9] = inf;
    s.values.row(33)[15] = -inf;
    s.values.row(40)[40] = nan;
    std::vector<float> deviations;
    background_plane plane;
    double noise = -1, spread = -1;
    ASSERT_TRUE(fit_background(s.values, s.bkgr, deviations, plane, noise, spread));
    for (const double u : {-24.0, 23.0})
        for (const double v : {-24.0, 23.0}) EXPECT_NEAR(plane.at(u, v), tilted.at(u, v), 1.0);
    EXPECT_NEAR(noise, 2, 0.6);
}

TEST(FitBackgroundOfNoCells, IsFalse) {
    window_scene s = make_window(
        16, 16, [](double, double) { return 10.0; }, {}, 0);
    s.bkgr.fill(1);
    std::vector<float> deviations;
    background_plane plane;
    double noise = 0, spread = 0;
    EXPECT_FALSE(fit_background(s.values, s.bkgr, deviations, plane, noise, spread));
}

// ----------------------------------------------------------- mask_wild_cells

// Values a million times off the light (and infinities and NaN) become
// background; the spot's cells, however high, and the light's stay.
TEST(MaskWildCells, MasksOnlyTheWildCells) {
    const int W = 40, H = 32;
    const background_plane truth{1000, 2, -1};
    window_scene s = make_window(W, H, plane_of(truth, W, H), {gaussian(20.2, 16.3, 5, 60000)}, 3);
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<std::array<float, 3>> wild = {{0, 0, 3e10f},
                                                    {5, 7, -3e10f},
                                                    {39, 31, inf},
                                                    {12, 25, -inf},
                                                    {30, 3, std::numeric_limits<float>::quiet_NaN()},
                                                    {8, 20, 3.4e38f}};
    for (const auto& w : wild) s.values.row(static_cast<int>(w[1]))[static_cast<int>(w[0])] = w[2];
    mask_wild_cells(s.values, s.bkgr, truth, 3);
    for (int i = 0; i < H; ++i)
        for (int j = 0; j < W; ++j) {
            bool is_wild = false;
            for (const auto& w : wild)
                is_wild = is_wild || (static_cast<int>(w[0]) == j && static_cast<int>(w[1]) == i);
            EXPECT_EQ(s.bkgr.row(i)[j], is_wild ? 1 : 0) << "at " << j << ", " << i;
        }
}

// -------------------------------------------------------------------- detrend

// The window less its plane; background cells continue the plane in the
// window and are 0 in the result.
TEST(Detrend, TakesThePlaneOffAndFillsTheBackground) {
    const int W = 32, H = 24;
    const background_plane truth{50, 0.5, -0.25};
    window_scene s = make_window(W, H, plane_of(truth, W, H), {gaussian(15.5, 12.2, 4, 80)}, 0);
    s.bkgr.row(2)[3] = 1;
    s.values.row(2)[3] = 1e9f;
    vek::bitmap<float> detrended(vek::size2d(W, H));
    ASSERT_TRUE(detrend(s.values, s.bkgr, truth, detrended));
    for (int i = 0; i < H; ++i)
        for (int j = 0; j < W; ++j)
            EXPECT_NEAR(detrended.row(i)[j], gaussian(15.5, 12.2, 4, 80)(j, i), 1e-3) << "at " << j << ", " << i;
    EXPECT_NEAR(s.values.row(2)[3], truth.at(3 - W / 2, 2 - H / 2), 1e-3);
}

// A window that is its plane holds no spot.
TEST(Detrend, IsFalseForAPlainWindow) {
    const int W = 32, H = 24;
    for (const background_plane truth : {background_plane{50, 0, 0}, background_plane{3000, 1.5, -2.5}}) {
        window_scene s = make_window(W, H, plane_of(truth, W, H), {}, 0);
        vek::bitmap<float> detrended(vek::size2d(W, H));
        EXPECT_FALSE(detrend(s.values, s.bkgr, truth, detrended)) << truth.level;
    }
}

// ----------------------------------------------------------------- take_curve

struct curve_case {
    const char* name;
    field light;  // besides the plane
};

void PrintTo(const curve_case& c, std::ostream* os) { *os << c.name; }

class TakeCurve : public ::testing::TestWithParam<curve_case> {};

// Light that bends across the window is taken off the window less its plane
// (what is left of it lies within the noise), the spot on it is not: the
// spot keeps its height over its surroundings. Under flat light nothing
// is taken.
TEST_P(TakeCurve, LeavesTheSpotsOverFlatSurroundings) {
    const curve_case& c = GetParam();
    const int W = 64, H = 64;
    const double noise = 1, height = 150, cx = 30.4, cy = 33.7;
    const field spot = gaussian(cx, cy, 5, height);
    const field light = [&c, W, H](double x, double y) { return 200 + 0.3 * (x - W / 2) + c.light(x, y); };
    window_scene s = make_window(W, H, light, {spot}, noise);
    std::vector<float> deviations;
    background_plane plane;
    double fitted_noise = 0, spread = 0;
    ASSERT_TRUE(fit_background(s.values, s.bkgr, deviations, plane, fitted_noise, spread));
    vek::bitmap<float> detrended(vek::size2d(W, H));
    ASSERT_TRUE(detrend(s.values, s.bkgr, plane, detrended));
    take_curve(detrended, s.bkgr, deviations, std::max(3.0 * spread, 1e-6 * (1.0 + std::fabs(plane.level))));
    // What is left: the spot and the noise (its own draws, to compare).
    window_scene bare = make_window(
        W, H, [](double, double) { return 0.0; }, {spot}, noise);
    double worst = 0;
    for (int i = 0; i < H; ++i)
        for (int j = 0; j < W; ++j)
            worst = std::max(worst, std::fabs(static_cast<double>(detrended.row(i)[j]) - bare.values.row(i)[j]));
    EXPECT_LE(worst, 2 * noise);
}

INSTANTIATE_TEST_SUITE_P(
    Light, TakeCurve,
    ::testing::Values(curve_case{"flat", [](double, double) { return 0.0; }},
                      curve_case{"bowl",
                                 [](double x, double y) { return 0.04 * ((x - 20) * (x - 20) + (y - 40) * (y - 40)); }},
                      curve_case{"ridge", [](double x, double y) { return -0.05 * (x - y) * (x - y) + 0.01 * x * y; }},
                      curve_case{"saddle", [](double x, double y) { return 0.03 * (x - 32) * (y - 30); }}),
    [](const ::testing::TestParamInfo<curve_case>& info) { return std::string(info.param.name); });

// ----------------------------------------------------------- light_under_spot

// The light under the scene's spot at (x, y), told as the refinement tells
// it: over the window's background plane, from the ring beyond reach.
bool light_of(const window_scene& s, double x, double y, double height, double reach, double skirt,
              const std::vector<std::array<double, 3>>& others, spot_light& light) {
    std::vector<float> deviations;
    background_plane plane;
    double noise = 0, spread = 0;
    if (!fit_background(s.values, s.bkgr, deviations, plane, noise, spread)) return false;
    std::vector<double> ring;
    light_under_spot(s.values, s.bkgr, x, y, height, reach, 0, skirt, others, plane, noise, ring, light);
    return true;
}

// The light's surface at (column, row), as the header describes it.
double light_at(const spot_light& l, double x, double y, double column, double row) {
    const double u = (column - x) * l.scale, v = (row - y) * l.scale;
    double s = 0;
    for (int p = 0; p < spot_light::max_terms; ++p)
        s += l.curve[p] * std::pow(u, spot_light::u_power[p]) * std::pow(v, spot_light::v_power[p]);
    return s;
}

struct light_case {
    const char* name;
    field light;
    bool bends;
    double tolerance;                           // of the surface under the spot
    std::vector<std::array<double, 4>> others;  // neighbours: x, y, FWHM, height
};

void PrintTo(const light_case& c, std::ostream* os) { *os << c.name; }

class LightUnderSpot : public ::testing::TestWithParam<light_case> {};

// The surface under the spot follows the light there, whether it is flat,
// tilted or bends, and is curved only where the light bends; neighbours in
// the ring that are named as others do not lift it.
TEST_P(LightUnderSpot, FollowsTheLight) {
    const light_case& c = GetParam();
    const int W = 64, H = 64;
    const double x = 31.4, y = 32.7, fwhm = 6, height = 200, noise = 1;
    std::vector<field> spots = {gaussian(x, y, fwhm, height)};
    std::vector<std::array<double, 3>> others;
    for (const auto& o : c.others) {
        spots.push_back(gaussian(o[0], o[1], o[2], o[3]));
        const double reach = 2.6 * o[2] / 2 + 1;
        others.push_back({o[0], o[1], reach * reach});
    }
    const window_scene s = make_window(W, H, c.light, spots, noise);
    spot_light light;
    const double reach = 2.6 * fwhm / 2 + 1;
    ASSERT_TRUE(light_of(s, x, y, height, reach, soft_spot_skirt, others, light));
    EXPECT_EQ(light.curved, c.bends);
    double worst = 0;
    for (int i = 0; i < H; ++i)
        for (int j = 0; j < W; ++j)
            if (std::hypot(j - x, i - y) <= fwhm)
                worst = std::max(worst, std::fabs(light_at(light, x, y, j, i) - c.light(j, i)));
    EXPECT_LE(worst, c.tolerance);
}

INSTANTIATE_TEST_SUITE_P(
    Light, LightUnderSpot,
    ::testing::Values(
        light_case{"flat", [](double, double) { return 100.0; }, false, 1.0, {}},
        light_case{"tilted", [](double x, double y) { return 100 + 1.5 * x - 0.7 * y; }, false, 1.0, {}},
        light_case{"bowl",
                   [](double x, double y) { return 100 + 0.1 * ((x - 28) * (x - 28) + (y - 36) * (y - 36)); },
                   true,
                   1.5,
                   {}},
        light_case{"ridge", [](double x, double y) { return 300 - 0.15 * (x - y) * (x - y); }, true, 1.5, {}},
        light_case{
            "lamp_fall_off",
            [](double x, double y) { return 100 + 400 * std::exp(-((x - 10) * (x - 10) + (y - 8) * (y - 8)) / 800); },
            true,
            3.0,
            {}},
        // Light whose fall-off is odd about the spot: a cubic, which a
        // quadratic through the ring would leave as a tilt under the spot.
        // The bell's skirt in the ring (a hundredth of its height) lifts
        // the surface by about as much.
        light_case{"cubic_fall_off",
                   [](double x, double y) { return 400 + 0.003 * (x - 10) * (x - 10) * (x - 10) - 0.2 * y; },
                   true,
                   2.5,
                   {}},
        light_case{"tilted_with_neighbours",
                   [](double x, double y) { return 100 + 1.5 * x - 0.7 * y; },
                   false,
                   1.0,
                   {{43.4, 32.7, 6, 250}, {31.4, 20.2, 6, 180}}}),
    [](const ::testing::TestParamInfo<light_case>& info) { return std::string(info.param.name); });

// A flat-topped dot of the given diameter, sharp-edged, with a core of the
// given diameter at core times its height (a ring dot: a core lighter than
// the light, core < 0).
field flat_dot(double cx, double cy, double diameter, double height, double inner = 0, double core = 1) {
    return [=](double x, double y) {
        const double d = std::hypot(x - cx, y - cy);
        return d > diameter / 2 ? 0.0 : d > inner / 2 ? height : core * height;
    };
}

struct flat_dot_case {
    const char* name;
    field light;
    double diameter, inner, core;
};

void PrintTo(const flat_dot_case& c, std::ostream* os) { *os << c.name; }

class LightUnderFlatDot : public ::testing::TestWithParam<flat_dot_case> {};

// A flat-topped dot leaves no skirt in the ring around its reach: the
// surface under it follows light that bends as closely as the ring tells,
// and leaves no tilt under the dot. A surface held to a soft spot's skirt
// stops at the quadratic under light that bends like this, and leaves a
// tilt of a third of a count per pixel (its cubic part), which moves the
// centre of a ring dot 300 counts deep, whose light core and dark rim
// nearly cancel, by some 0.07 px.
TEST_P(LightUnderFlatDot, LeavesNoTiltUnderIt) {
    const flat_dot_case& c = GetParam();
    const int W = 64, H = 64;
    const double x = 31.4, y = 32.7, height = 300;
    const window_scene s = make_window(W, H, c.light, {flat_dot(x, y, c.diameter, height, c.inner, c.core)}, 0);
    spot_light light;
    // A flat-topped dot's reach: 4 px beyond its edge.
    const double reach = c.diameter / 2 + 4;
    ASSERT_TRUE(light_of(s, x, y, height, reach, 0.0, {}, light));
    // The tilt of the surface less the light over the dot, by least squares.
    double su = 0, sv = 0, suu = 0, svv = 0;
    for (int i = 0; i < H; ++i)
        for (int j = 0; j < W; ++j)
            if (std::hypot(j - x, i - y) <= c.diameter / 2) {
                const double e = light_at(light, x, y, j, i) - c.light(j, i);
                su += e * (j - x);
                sv += e * (i - y);
                suu += (j - x) * (j - x);
                svv += (i - y) * (i - y);
            }
    EXPECT_LE(std::hypot(su / suu, sv / svv), 0.05) << "tilt of (" << su / suu << ", " << sv / svv << ") counts/px";
}

INSTANTIATE_TEST_SUITE_P(
    Light, LightUnderFlatDot,
    ::testing::Values(
        // The light of a lit model that swells and fades by a tenth every
        // 94 px, steepest under the dot.
        flat_dot_case{"ring_8_4_uneven", [](double x, double) { return 1000 * (1 + 0.1 * std::sin((x - 31) / 15)); }, 8,
                      4, -0.5},
        flat_dot_case{"ring_12_6_diagonal",
                      [](double x, double y) { return 1000 * (1 + 0.1 * std::sin((x + y - 60) / 21)); }, 12, 6, -0.5},
        flat_dot_case{"disc_10_uneven", [](double x, double) { return 1000 * (1 + 0.1 * std::sin((x - 25) / 15)); }, 10,
                      0, 1},
        flat_dot_case{
            "disc_6_lamp_fall_off",
            [](double x, double y) { return 100 + 400 * std::exp(-((x - 10) * (x - 10) + (y - 8) * (y - 8)) / 800); },
            6, 0, 1}),
    [](const ::testing::TestParamInfo<flat_dot_case>& info) { return std::string(info.param.name); });

// A flat-topped dot whose edge is blurred over about a pixel, as optics
// draw it.
field blurred_dot(double cx, double cy, double diameter, double height) {
    return [=](double x, double y) {
        return height * 0.5 * std::erfc((std::hypot(x - cx, y - cy) - diameter / 2) / (0.7 * std::sqrt(2.0)));
    };
}

struct large_dot_case {
    const char* name;
    field light;
    double diameter, height;
};

void PrintTo(const large_dot_case& c, std::ostream* os) { *os << c.name; }

// The light of a lit model that swells and fades by a tenth every 94 px,
// along x or along a diagonal, in its phase at column (and row) zero.
field uneven_light(double phase) {
    return [=](double x, double) { return 1000 * (1 + 0.1 * std::sin((x - phase) / 15)); };
}
field diagonal_light(double phase) {
    return [=](double x, double y) { return 1000 * (1 + 0.1 * std::sin((x + y - phase) / 21)); };
}

// A dot five or six times the marker's size: the ring around it spans most
// of a swell of the light, and the hole it leaves is some 40 px across. A
// surface told from the ring alone bends away from the light in the hole by
// several counts, enough to lift bumps of light beside the dot and to cut
// its cells apart; told from the dot's flat top too, it follows the light
// under the dot within about the noise.
class LightUnderLargeDot : public ::testing::TestWithParam<large_dot_case> {};

TEST_P(LightUnderLargeDot, FollowsTheLightAcrossTheDot) {
    const large_dot_case& c = GetParam();
    const int W = 80, H = 80;
    const double x = 39.6, y = 40.3, noise = 1.5;
    const window_scene s = make_window(W, H, c.light, {blurred_dot(x, y, c.diameter, c.height)}, noise);
    std::vector<float> deviations;
    background_plane plane;
    double window_noise = 0, spread = 0;
    ASSERT_TRUE(fit_background(s.values, s.bkgr, deviations, plane, window_noise, spread));
    std::vector<double> ring;
    spot_light light;
    const double radius = c.diameter / 2;
    light_under_spot(s.values, s.bkgr, x, y, std::fabs(c.height), radius + 4, radius, 0.0, {}, plane, window_noise,
                     ring, light);
    EXPECT_TRUE(light.curved);
    double worst = 0;
    for (int i = 0; i < H; ++i)
        for (int j = 0; j < W; ++j)
            if (std::hypot(j - x, i - y) <= radius + 1)
                worst = std::max(worst, std::fabs(light_at(light, x, y, j, i) - c.light(j, i)));
    EXPECT_LE(worst, 2.5);
}

INSTANTIATE_TEST_SUITE_P(
    Light, LightUnderLargeDot,
    ::testing::Values(large_dot_case{"dark_36_diagonal", diagonal_light(10), 36, -150},
                      large_dot_case{"dark_36_uneven_at_its_swell", uneven_light(16), 36, -150},
                      // The light turns under the dot: a quadratic gains
                      // nothing over the plane there, the cubic does.
                      large_dot_case{"dark_30_uneven_where_it_turns", uneven_light(40), 30, -150},
                      large_dot_case{"bright_32_diagonal", diagonal_light(40), 32, 150},
                      large_dot_case{"bright_24_uneven", uneven_light(0), 24, 150}),
    [](const ::testing::TestParamInfo<large_dot_case>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------- light_under_flat_spot

struct flat_spot_case {
    const char* name;
    field light;
    field spot;      // at (39.6, 40.3)
    double sign;     // +1 a bright spot
    bool told;       // a flat-topped dot large enough to be told by its top
};

void PrintTo(const flat_spot_case& c, std::ostream* os) { *os << c.name; }

class LightUnderFlatSpot : public ::testing::TestWithParam<flat_spot_case> {};

// Seen over the window's plane and a quadratic curve, as the first search
// sees it, a dot of 36 px under light that bends is lopsided: a smaller spot
// a few pixels off its centre. Started from such a spot, the dot is told by
// its own cells: its centre and radius come out as drawn, and the light under
// it within about the noise. A spot whose top is not flat (a bell, a ring
// dot) or that is too small is not told so.
TEST_P(LightUnderFlatSpot, TellsTheDotByItsOwnCells) {
    const flat_spot_case& c = GetParam();
    const int W = 80, H = 80;
    const double x = 39.6, y = 40.3, noise = 1.5;
    window_scene s = make_window(W, H, c.light, {c.spot}, noise);
    std::vector<float> deviations;
    background_plane plane;
    double window_noise = 0, spread = 0;
    ASSERT_TRUE(fit_background(s.values, s.bkgr, deviations, plane, window_noise, spread));
    vek::bitmap<float> heights{vek::size2d(W, H)};
    ASSERT_TRUE(detrend(s.values, s.bkgr, plane, heights));
    take_curve(heights, s.bkgr, deviations, 3 * spread);
    // The spot as a search over those heights finds it: 5 px off, two
    // thirds of its size and height.
    flat_spot dot{x - 3, y + 4, 12, 100};
    spot_light light;
    std::vector<double> ring;
    std::vector<unsigned char> standing;
    const bool told =
        light_under_flat_spot(s.values, s.bkgr, heights, c.sign, window_noise, {}, plane, ring, standing, dot, light);
    ASSERT_EQ(told, c.told);
    if (!told) return;
    EXPECT_LE(std::hypot(dot.x - x, dot.y - y), 0.1) << "(" << dot.x << ", " << dot.y << ")";
    EXPECT_NEAR(dot.radius, 18, 0.5);
    EXPECT_NEAR(dot.depth, 150, 3);
    double worst = 0;
    for (int i = 0; i < H; ++i)
        for (int j = 0; j < W; ++j)
            if (std::hypot(j - dot.x, i - dot.y) <= 19)
                worst = std::max(worst, std::fabs(light_at(light, dot.x, dot.y, j, i) - c.light(j, i)));
    EXPECT_LE(worst, 2.5);
}

INSTANTIATE_TEST_SUITE_P(
    Spots, LightUnderFlatSpot,
    ::testing::Values(
        flat_spot_case{"dark_dot_diagonal", diagonal_light(10), blurred_dot(39.6, 40.3, 36, -150), -1, true},
        flat_spot_case{"bright_dot_uneven", uneven_light(16), blurred_dot(39.6, 40.3, 36, 150), 1, true},
        flat_spot_case{"dark_dot_flat_light", [](double, double) { return 1000.0; },
                       blurred_dot(39.6, 40.3, 36, -150), -1, true},
        flat_spot_case{"bell_diagonal", diagonal_light(10), gaussian(39.6, 40.3, 30, -150), -1, false},
        // A quartic through a bell's flanks and its ring follows its top
        // closely: the top it leaves stands at a third of the bell's height.
        flat_spot_case{"bell_16_uneven", uneven_light(16), gaussian(39.6, 40.3, 16, -150), -1, false},
        // Noise alone, where the search's spot was: nothing stands.
        flat_spot_case{"no_spot_diagonal", diagonal_light(10), [](double, double) { return 0.0; }, -1, false},
        flat_spot_case{"ring_dot_diagonal", diagonal_light(10), flat_dot(39.6, 40.3, 36, -150, 18, -0.5), -1, false},
        flat_spot_case{"small_dot_diagonal", diagonal_light(10), blurred_dot(39.6, 40.3, 10, -150), -1, false}),
    [](const ::testing::TestParamInfo<flat_spot_case>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------- light_left_under

struct left_case {
    const char* name;
    field stray;          // the light taken before the search less the spot's own light
    bool masked_east;     // the cells east of the spot are background, with wild values
    double low, high;     // bounds of the spread over the spot's cells
};

void PrintTo(const left_case& c, std::ostream* os) { *os << c.name; }

class LightLeftUnder : public ::testing::TestWithParam<left_case> {};

// The spread over the spot's valid cells (within its reach) of what the
// light taken before the search leaves beside the spot's own light: an
// offset leaves none, a tilt or a bowl across the spot leaves its rise
// from one side to the other, and cells beyond the reach or over
// background count for nothing.
TEST_P(LightLeftUnder, IsTheSpreadOfTheStrayLightOverTheSpot) {
    const left_case& c = GetParam();
    const int W = 48, H = 48;
    const double x = 23.4, y = 24.6, reach = 8;
    spot_light light;
    light.outer = 16;
    light.scale = 1 / light.outer;
    light.curved = true;
    light.curve[0] = 1000;
    light.curve[1] = 30;   // u
    light.curve[3] = -60;  // u^2
    light.curve[8] = 12;   // u^2 v
    const field own = [&](double column, double row) {
        double s = 0;
        const double u = (column - x) * light.scale, v = (row - y) * light.scale;
        for (int t = 0; t < spot_light::max_terms; ++t)
            s += light.curve[t] * std::pow(u, spot_light::u_power[t]) * std::pow(v, spot_light::v_power[t]);
        return s;
    };
    window_scene s = make_window(W, H, own, {gaussian(x, y, 6, -150)}, 0);
    vek::bitmap<float> taken{vek::size2d(W, H)};
    for (int i = 0; i < H; ++i)
        for (int j = 0; j < W; ++j) {
            taken.row(i)[j] = static_cast<float>(s.values.row(i)[j] - (own(j, i) + c.stray(j, i)));
            if (c.masked_east && j > x) {
                s.bkgr.row(i)[j] = 1;
                taken.row(i)[j] = 1e30f;
            }
        }
    const double left = light_left_under(s.values, s.bkgr, taken, x, y, reach, light);
    EXPECT_GE(left, c.low);
    EXPECT_LE(left, c.high);
}

INSTANTIATE_TEST_SUITE_P(
    Stray, LightLeftUnder,
    ::testing::Values(
        left_case{"none", [](double, double) { return 0.0; }, false, 0, 1e-3},
        left_case{"offset", [](double, double) { return 25.0; }, false, 0, 1e-3},
        // 3 counts/px from one side of the reach to the other: 2 x 3 x 8
        // at most, less the part of a pixel the cells fall short of it.
        left_case{"tilt", [](double column, double) { return 3 * (column - 23.4); }, false, 42, 48},
        left_case{"bowl", [](double column, double row) { return 0.5 * (std::pow(column - 23.4, 2) + std::pow(row - 24.6, 2)); },
                  false, 28, 32},
        // A narrow bump of light 14 px away, beyond the spot's reach.
        left_case{"beyond_reach", gaussian(37.4, 24.6, 2, 500), false, 0, 1e-3},
        left_case{"east_masked", [](double column, double) { return 3 * (column - 23.4); }, true, 21, 25}),
    [](const ::testing::TestParamInfo<left_case>& info) { return std::string(info.param.name); });

// A spot with no valid cell within its reach leaves nothing to tell.
TEST(LightLeftUnderNoCells, IsNothing) {
    window_scene s = make_window(16, 16, [](double, double) { return 100.0; }, {}, 0);
    s.bkgr.fill(1);
    spot_light light;
    light.curve[0] = 100;
    EXPECT_EQ(light_left_under(s.values, s.bkgr, s.values, 8, 8, 5, light), 0.0);
    const window_scene valid = make_window(16, 16, [](double, double) { return 100.0; }, {}, 0);
    EXPECT_EQ(light_left_under(valid.values, valid.bkgr, valid.values, std::nan(""), 8, 5, light), 0.0);
    // A centre or a reach far beyond the window names none of its cells,
    // or all of them: no bound leaves the window.
    EXPECT_EQ(light_left_under(valid.values, valid.bkgr, valid.values, 1e300, -1e300, 5, light), 0.0);
    EXPECT_TRUE(std::isfinite(light_left_under(valid.values, valid.bkgr, valid.values, 8, 8, 1e200, light)));
    EXPECT_EQ(light_left_under(valid.values, valid.bkgr, valid.values, 8, 8, std::numeric_limits<double>::infinity(), light), 0.0);
}

}  // namespace
