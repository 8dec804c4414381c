#include "centre_check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace marker_detail;

constexpr int W = 48, H = 48;

// The rest of a spot drawn by f over the whole window, and its cells (those
// at half its peak or more, as the spot search labels them: spot 0).
struct drawn_spot {
    spot_rest rest;
    std::vector<int> labels;
    window_spot own;
    std::vector<window_spot> spots;
};

drawn_spot draw(const std::function<double(double, double)>& f, double noise = 0) {
    drawn_spot d;
    d.rest.b0 = d.rest.a0 = 0;
    d.rest.b1 = W - 1;
    d.rest.a1 = H - 1;
    d.rest.values.resize(W * H);
    std::mt19937 random(7);
    std::normal_distribution<double> n(0.0, noise);
    double peak = 0;
    for (int i = 0; i < H; ++i)
        for (int j = 0; j < W; ++j) {
            const double v = f(j, i) + (noise > 0 ? n(random) : 0.0);
            d.rest.values[static_cast<std::size_t>(i * W + j)] = static_cast<float>(v);
            peak = std::max(peak, v);
        }
    d.labels.assign(W * H, -1);
    double sw = 0, sx = 0, sy = 0;
    int area = 0;
    for (int i = 0; i < H; ++i)
        for (int j = 0; j < W; ++j) {
            const double v = d.rest.values[static_cast<std::size_t>(i * W + j)];
            if (v < 0.5 * peak) continue;
            d.labels[static_cast<std::size_t>(i * W + j)] = 0;
            sw += v;
            sx += v * j;
            sy += v * i;
            ++area;
        }
    d.own.x = sx / sw;
    d.own.y = sy / sw;
    d.own.radius = std::sqrt(area / M_PI);
    d.own.height = peak;
    d.spots = {d.own};
    return d;
}

double gaussian(double x, double y, double fwhm, double cx, double cy) {
    return 150 * std::exp(-4 * std::log(2.0) * ((x - cx) * (x - cx) + (y - cy) * (y - cy)) / (fwhm * fwhm));
}

// A dark ring (as a pit is seen: its depth) with a core lit above the
// background, outer diameter 8 and inner 4.
double ring(double x, double y, double cx, double cy) {
    const double d = std::hypot(x - cx, y - cy);
    return 300 * 0.5 * std::erfc((d - 4) / (0.7 * std::sqrt(2.0))) -
           450 * 0.5 * std::erfc((d - 2) / (0.7 * std::sqrt(2.0)));
}

// A narrow ellipse, major FWHM 4.2, axis ratio 0.35, at 120 degrees.
double ellipse(double x, double y, double cx, double cy) {
    const double a = 120 * M_PI / 180, u = (x - cx) * std::cos(a) + (y - cy) * std::sin(a),
                 v = -(x - cx) * std::sin(a) + (y - cy) * std::cos(a);
    const double su = 4.2, sv = 4.2 * 0.35;
    return 150 * std::exp(-4 * std::log(2.0) * (u * u / (su * su) + v * v / (sv * sv)));
}

// A flat-topped square of side a at angle degrees, its edges blurred over
// about a pixel; a disc of diameter a where angle < 0.
double square(double x, double y, double a, double angle, double cx, double cy) {
    const double t = angle * M_PI / 180, u = (x - cx) * std::cos(t) + (y - cy) * std::sin(t),
                 v = -(x - cx) * std::sin(t) + (y - cy) * std::cos(t);
    auto edge = [](double d) { return 0.5 * std::erfc(d / (0.7 * std::sqrt(2.0))); };
    if (angle < 0) return 150 * edge(std::hypot(u, v) - a / 2);
    return 150 * edge(std::fabs(u) - a / 2) * edge(std::fabs(v) - a / 2);
}

// An ellipse of major FWHM 16 and minor 8, at 35 degrees.
double long_ellipse(double x, double y, double cx, double cy) {
    const double a = 35 * M_PI / 180, u = (x - cx) * std::cos(a) + (y - cy) * std::sin(a),
                 v = -(x - cx) * std::sin(a) + (y - cy) * std::cos(a);
    return 150 * std::exp(-4 * std::log(2.0) * (u * u / 256 + v * v / 64));
}

struct check_case {
    const char* name;
    std::function<double(double, double)> spot;  // centred on (24.3, 23.6)
    double noise;
};

class CentreCheck : public ::testing::TestWithParam<check_case> {};

// The true centre passes; answers half a pixel and more off, in any
// direction, fail; an answer on the background beside the spot is outside
// its cells.
TEST_P(CentreCheck, HoldsForTheCentreOnly) {
    const check_case& c = GetParam();
    const drawn_spot d = draw(c.spot, c.noise);
    check_scratch scratch;
    const double cx = 24.3, cy = 23.6;
    EXPECT_EQ(check_centre(d.rest, d.rest.values, d.labels, W, H, d.spots, 0, cx, cy, scratch), centre_verdict::holds);
    EXPECT_EQ(check_centre(d.rest, d.rest.values, d.labels, W, H, d.spots, 0, cx + 0.07, cy - 0.05, scratch),
              centre_verdict::holds);
    for (const double off : {0.5, 1.0, 2.5})
        for (int k = 0; k < 8; ++k) {
            const double a = k * M_PI / 4;
            SCOPED_TRACE(std::to_string(off) + " px at " + std::to_string(45 * k));
            EXPECT_NE(check_centre(d.rest, d.rest.values, d.labels, W, H, d.spots, 0, cx + off * std::cos(a),
                                   cy + off * std::sin(a), scratch),
                      centre_verdict::holds);
        }
    EXPECT_EQ(check_centre(d.rest, d.rest.values, d.labels, W, H, d.spots, 0, cx + 15, cy, scratch),
              centre_verdict::outside_spot);
    EXPECT_EQ(check_centre(d.rest, d.rest.values, d.labels, W, H, d.spots, 0, std::nan(""), cy, scratch),
              centre_verdict::outside_spot);
    EXPECT_EQ(check_centre(d.rest, d.rest.values, d.labels, W, H, d.spots, 0, 1e30, cy, scratch),
              centre_verdict::outside_spot);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, CentreCheck,
    ::testing::Values(check_case{"gaussian_10", [](double x, double y) { return gaussian(x, y, 10, 24.3, 23.6); }, 0},
                      check_case{"gaussian_4_noisy", [](double x, double y) { return gaussian(x, y, 4, 24.3, 23.6); },
                                 3},
                      check_case{"ring", [](double x, double y) { return ring(x, y, 24.3, 23.6); }, 0},
                      check_case{"ellipse", [](double x, double y) { return ellipse(x, y, 24.3, 23.6); }, 0},
                      check_case{"ellipse_noisy", [](double x, double y) { return ellipse(x, y, 24.3, 23.6); }, 3},
                      check_case{"square_12_at_45", [](double x, double y) { return square(x, y, 12, 45, 24.3, 23.6); },
                                 0},
                      check_case{"square_10_at_20_noisy",
                                 [](double x, double y) { return square(x, y, 10, 20, 24.3, 23.6); }, 3},
                      check_case{"disc_16", [](double x, double y) { return square(x, y, 16, -1, 24.3, 23.6); }, 0},
                      check_case{"ellipse_05_long", [](double x, double y) { return long_ellipse(x, y, 24.3, 23.6); },
                                 0}),
    [](const ::testing::TestParamInfo<check_case>& info) { return std::string(info.param.name); });

// A spot that is one (a bell, an ellipse, a ring, a square, a disc) has
// no dip at its centre, under noise too.
TEST_P(CentreCheck, LiesInNoDipAtTheCentre) {
    const check_case& c = GetParam();
    const drawn_spot d = draw(c.spot, c.noise);
    check_scratch scratch;
    for (const double dx : {-0.1, 0.0, 0.1})
        for (const double dy : {-0.1, 0.0, 0.1}) {
            SCOPED_TRACE(std::to_string(dx) + ", " + std::to_string(dy));
            EXPECT_FALSE(lies_in_a_dip(d.rest, d.rest.values, d.labels, W, H, d.own, 0, 24.3 + dx, 23.6 + dy, scratch));
        }
}

// Single soft ellipses of every ratio from 0.3 to 0.8 and any angle, under
// noise of 2 % of their contrast, have no dip at their centre either.
TEST(CentreCheckOfAnEllipse, LiesInNoDipAtTheCentre) {
    for (const double ratio : {0.3, 0.45, 0.6, 0.8})
        for (const double angle : {0.0, 25.0, 70.0, 135.0}) {
            SCOPED_TRACE("ratio " + std::to_string(ratio) + " at " + std::to_string(angle));
            const double t = angle * M_PI / 180;
            const drawn_spot d = draw(
                [&](double x, double y) {
                    const double u = (x - 24.3) * std::cos(t) + (y - 23.6) * std::sin(t),
                                 v = -(x - 24.3) * std::sin(t) + (y - 23.6) * std::cos(t);
                    const double su = 10, sv = 10 * ratio;
                    return 150 * std::exp(-4 * std::log(2.0) * (u * u / (su * su) + v * v / (sv * sv)));
                },
                3);
            check_scratch scratch;
            EXPECT_FALSE(lies_in_a_dip(d.rest, d.rest.values, d.labels, W, H, d.own, 0, 24.3, 23.6, scratch));
        }
}

// One spot that the spot search cut into two parts (spot 0 and spot 1, with
// a strip of unlabelled cells between them, so they do not even touch),
// its rest the part alone (the other part taken off as a neighbour's bell).
struct cut_case {
    const char* name;
    double ratio, angle;  // of an ellipse, major FWHM 4.2 (or of a bar, when long)
    double major;
};

void PrintTo(const cut_case& c, std::ostream* os) { *os << c.name; }

class CentreCheckOfAPart : public ::testing::TestWithParam<cut_case> {};

// The centre of a part of a spot is none of the spot's, whether or not the
// parts' cells touch, at whatever angle the spot lies across the grid.
TEST_P(CentreCheckOfAPart, FailsOnThePartsCentre) {
    const cut_case& c = GetParam();
    const double cx = 24.3, cy = 23.6, a = c.angle * M_PI / 180;
    std::vector<float> heights(W * H);
    std::vector<double> along(W * H);
    double peak = 0;
    for (int i = 0; i < H; ++i)
        for (int j = 0; j < W; ++j) {
            const double u = (j - cx) * std::cos(a) + (i - cy) * std::sin(a),
                         v = -(j - cx) * std::sin(a) + (i - cy) * std::cos(a);
            const double su = c.major, sv = c.major * c.ratio;
            const double h = 150 * std::exp(-4 * std::log(2.0) * (u * u / (su * su) + v * v / (sv * sv)));
            heights[static_cast<std::size_t>(i * W + j)] = static_cast<float>(h);
            along[static_cast<std::size_t>(i * W + j)] = u;
            peak = std::max(peak, h);
        }
    std::vector<int> labels(W * H, -1);
    spot_rest rest;
    rest.b0 = rest.a0 = 0;
    rest.b1 = W - 1;
    rest.a1 = H - 1;
    rest.values.assign(W * H, 0.0f);
    std::vector<window_spot> spots(2);
    double sw[2] = {0, 0}, sx[2] = {0, 0}, sy[2] = {0, 0};
    int area[2] = {0, 0};
    for (int i = 0; i < H; ++i)
        for (int j = 0; j < W; ++j) {
            const auto k = static_cast<std::size_t>(i * W + j);
            if (heights[k] < 0.3 * peak || std::fabs(along[k]) < 0.6) continue;
            const int part = along[k] > 0 ? 0 : 1;
            labels[k] = part;
            if (part == 0) rest.values[k] = heights[k];
            sw[part] += heights[k];
            sx[part] += heights[k] * j;
            sy[part] += heights[k] * i;
            ++area[part];
        }
    for (int p = 0; p < 2; ++p) {
        ASSERT_GT(area[p], 0);
        spots[static_cast<std::size_t>(p)].x = sx[p] / sw[p];
        spots[static_cast<std::size_t>(p)].y = sy[p] / sw[p];
        spots[static_cast<std::size_t>(p)].radius = std::sqrt(area[p] / M_PI);
        spots[static_cast<std::size_t>(p)].height = peak;
    }
    check_scratch scratch;
    // The part's own centroid, and the points about it, are no centre.
    for (const double dx : {-0.2, 0.0, 0.2})
        for (const double dy : {-0.2, 0.0, 0.2}) {
            SCOPED_TRACE(std::to_string(dx) + ", " + std::to_string(dy));
            EXPECT_NE(check_centre(rest, heights, labels, W, H, spots, 0, spots[0].x + dx, spots[0].y + dy, scratch),
                      centre_verdict::holds)
                << "the part's centre (" << spots[0].x << ", " << spots[0].y << ") passes";
        }
}

INSTANTIATE_TEST_SUITE_P(Shapes, CentreCheckOfAPart,
                         ::testing::Values(cut_case{"ellipse_035_120", 0.35, 120, 4.2},
                                           cut_case{"ellipse_025_45", 0.25, 45, 5},
                                           cut_case{"ellipse_03_0", 0.3, 0, 6},
                                           cut_case{"ellipse_03_73", 0.3, 73, 6},
                                           cut_case{"bar_02_30", 0.2, 30, 10}),
                         [](const ::testing::TestParamInfo<cut_case>& info) { return std::string(info.param.name); });

// Two spots apart, a dip between them (FWHM 6, 8 px apart): the answer at
// either's centre holds, the neighbour's skirt notwithstanding.
TEST(CentreCheckBesideANeighbour, HoldsAtTheCentre) {
    const double cx = 20.3, cy = 23.6, nx = 28.3, ny = 23.6;
    std::vector<float> heights(W * H);
    spot_rest rest;
    rest.b0 = rest.a0 = 0;
    rest.b1 = W - 1;
    rest.a1 = H - 1;
    rest.values.assign(W * H, 0.0f);
    std::vector<int> labels(W * H, -1);
    for (int i = 0; i < H; ++i)
        for (int j = 0; j < W; ++j) {
            const auto k = static_cast<std::size_t>(i * W + j);
            const double own = gaussian(j, i, 6, cx, cy), other = gaussian(j, i, 6, nx, ny);
            heights[k] = static_cast<float>(own + other);
            rest.values[k] = static_cast<float>(own);
            if (own + other >= 30) labels[k] = j < (cx + nx) / 2 ? 0 : 1;
        }
    std::vector<window_spot> spots(2);
    spots[0].x = cx;
    spots[0].y = cy;
    spots[1].x = nx;
    spots[1].y = ny;
    spots[0].radius = spots[1].radius = 3;
    spots[0].height = spots[1].height = 150;
    check_scratch scratch;
    EXPECT_EQ(check_centre(rest, heights, labels, W, H, spots, 0, cx, cy, scratch), centre_verdict::holds);
}

// A ridge narrower than a pixel across: a Gaussian of the given major FWHM
// and axis ratio, at the given angle, centred on (24.3, 23.6).
struct ridge_case {
    const char* name;
    double major, ratio, angle;
    double noise;
};

void PrintTo(const ridge_case& c, std::ostream* os) { *os << c.name; }

double ridge(const ridge_case& c, double x, double y) {
    const double a = c.angle * M_PI / 180, u = (x - 24.3) * std::cos(a) + (y - 23.6) * std::sin(a),
                 v = -(x - 24.3) * std::sin(a) + (y - 23.6) * std::cos(a);
    const double su = c.major, sv = c.major * c.ratio;
    return 150 * std::exp(-4 * std::log(2.0) * (u * u / (su * su) + v * v / (sv * sv)));
}

// The check's verdict on an answer along the ridge from its centre.
centre_verdict verdict_along(const drawn_spot& d, const ridge_case& c, double along) {
    const double a = c.angle * M_PI / 180;
    check_scratch scratch;
    return check_centre(d.rest, d.rest.values, d.labels, W, H, d.spots, 0, 24.3 + along * std::cos(a),
                        23.6 + along * std::sin(a), scratch);
}

class CentreCheckOnANarrowRidge : public ::testing::TestWithParam<ridge_case> {};

// Its upper half is the few cells nearest its middle line: an answer more
// than half a pixel along the ridge from its centre, which those cells and
// their symmetry do not tell from the centre, fails on the ridge's mass;
// the centre holds.
TEST_P(CentreCheckOnANarrowRidge, HoldsForTheCentreAndNotHalfAPixelAlongIt) {
    const ridge_case& c = GetParam();
    const drawn_spot d = draw([&c](double x, double y) { return ridge(c, x, y); }, c.noise);
    EXPECT_EQ(verdict_along(d, c, 0), centre_verdict::holds);
    for (const double along : {-0.6, -0.55, 0.55, 0.6}) {
        SCOPED_TRACE(std::to_string(along) + " px along");
        EXPECT_NE(verdict_along(d, c, along), centre_verdict::holds);
    }
}

INSTANTIATE_TEST_SUITE_P(Ridges, CentreCheckOnANarrowRidge,
                         ::testing::Values(ridge_case{"ratio_02_fwhm_5_at_60", 5, 0.2, 60, 0},
                                           ridge_case{"ratio_02_fwhm_5_at_120_noisy", 5, 0.2, 120, 3},
                                           ridge_case{"ratio_025_fwhm_5_at_45", 5, 0.25, 45, 0},
                                           ridge_case{"ratio_02_fwhm_6_at_150_noisy", 6, 0.2, 150, 3},
                                           ridge_case{"ratio_03_fwhm_4_at_10", 4, 0.3, 10, 0}),
                         [](const ::testing::TestParamInfo<ridge_case>& info) { return std::string(info.param.name); });

class CentreCheckOnATooNarrowRidge : public ::testing::TestWithParam<ridge_case> {};

// Narrower than about four fifths of a pixel at half height and across the
// grid's rows and columns, its samples along it alias: no answer on it is
// used, the true centre and those a little along it included. (Along a row the samples do not alias,
// and its mass spreads across the two rows it lies between.)
TEST_P(CentreCheckOnATooNarrowRidge, UsesNoAnswer) {
    const ridge_case& c = GetParam();
    const drawn_spot d = draw([&c](double x, double y) { return ridge(c, x, y); }, c.noise);
    for (const double along : {0.0, 0.1, -0.1, -0.3, 0.6}) {
        SCOPED_TRACE(std::to_string(along) + " px along");
        EXPECT_NE(verdict_along(d, c, along), centre_verdict::holds);
    }
}

INSTANTIATE_TEST_SUITE_P(Ridges, CentreCheckOnATooNarrowRidge,
                         ::testing::Values(ridge_case{"ratio_02_fwhm_4_at_135", 4, 0.2, 135, 0},
                                           ridge_case{"ratio_02_fwhm_4_at_110_noisy", 4, 0.2, 110, 3},
                                           ridge_case{"ratio_015_fwhm_4_at_27", 4, 0.15, 27, 0},
                                           ridge_case{"ratio_015_fwhm_4_at_45_noisy", 4, 0.15, 45, 3},
                                           ridge_case{"ratio_02_fwhm_3_at_100", 3, 0.2, 100, 0},
                                           ridge_case{"ratio_015_fwhm_5_at_160", 5, 0.15, 160, 0},
                                           ridge_case{"ratio_01_fwhm_6_at_70_noisy", 6, 0.1, 70, 3},
                                           // Noise in the skirts beside the core would widen
                                           // the spread past that of a spot wide enough.
                                           ridge_case{"ratio_02_fwhm_4_at_160_noisy", 4, 0.2, 160, 3},
                                           ridge_case{"ratio_02_fwhm_4_at_160_noisier", 4, 0.2, 160, 10}),
                         [](const ::testing::TestParamInfo<ridge_case>& info) { return std::string(info.param.name); });

// A ridge a third of a pixel or so across at half height, centred between
// pixels at (cx, cy): its spread across looks wide enough, yet along it
// its samples alias, and a centroid of them, its symmetry and its mass all
// agree on a centre half a pixel and more along it from the truth.
struct aliasing_case {
    const char* name;
    double major, ratio, angle;
    double cx, cy;
    double noise;
};

void PrintTo(const aliasing_case& c, std::ostream* os) { *os << c.name; }

class CentreCheckOnAnAliasingRidge : public ::testing::TestWithParam<aliasing_case> {};

// No answer half a pixel and more along it is used.
TEST_P(CentreCheckOnAnAliasingRidge, UsesNoAnswerHalfAPixelAlongIt) {
    const aliasing_case& c = GetParam();
    const double a = c.angle * M_PI / 180;
    const drawn_spot d = draw(
        [&c, a](double x, double y) {
            const double u = (x - c.cx) * std::cos(a) + (y - c.cy) * std::sin(a),
                         v = -(x - c.cx) * std::sin(a) + (y - c.cy) * std::cos(a);
            const double su = c.major, sv = c.major * c.ratio;
            return 150 * std::exp(-4 * std::log(2.0) * (u * u / (su * su) + v * v / (sv * sv)));
        },
        c.noise);
    check_scratch scratch;
    for (const double along : {-0.8, -0.6, -0.5, 0.5, 0.6, 0.8}) {
        SCOPED_TRACE(std::to_string(along) + " px along");
        EXPECT_NE(check_centre(d.rest, d.rest.values, d.labels, W, H, d.spots, 0, c.cx + along * std::cos(a),
                               c.cy + along * std::sin(a), scratch),
                  centre_verdict::holds);
    }
}

INSTANTIATE_TEST_SUITE_P(Ridges, CentreCheckOnAnAliasingRidge,
                         ::testing::Values(aliasing_case{"ratio_02_fwhm_4_at_7", 4, 0.2, 7, 24, 23.3, 0},
                                           aliasing_case{"ratio_02_fwhm_4_at_175", 4, 0.2, 175, 24.5, 23.3, 0},
                                           aliasing_case{"ratio_025_fwhm_4_at_175_noisy", 4, 0.25, 175, 24.25, 23.3, 3},
                                           aliasing_case{"ratio_02_fwhm_5_at_84_noisy", 5, 0.2, 84, 24.25, 23, 3},
                                           aliasing_case{"ratio_015_fwhm_6_at_84_noisy", 6, 0.15, 84, 24.25, 23.3, 3}),
                         [](const ::testing::TestParamInfo<aliasing_case>& info) {
                             return std::string(info.param.name);
                         });

// Two like spots (Gaussians of the given major FWHM and axis ratio, at the
// given angle) side by side along the line at pair_angle, gap px between
// their half-height edges along it, that the spot search joined into one
// spot: the cells at half the peak or more, all spot 0.
struct joined_case {
    const char* name;
    double major, ratio, angle;
    double pair_angle, gap;
    double noise;
};

void PrintTo(const joined_case& c, std::ostream* os) { *os << c.name; }

class CentreCheckOfJoinedSpots : public ::testing::TestWithParam<joined_case> {};

// The pair of a case drawn about (24.3, 23.6), and its first spot drawn alone.
struct joined_scene {
    double mx = 24.3, my = 23.6;
    double centres[2][2] = {};
    drawn_spot both, alone;
};

joined_scene draw_joined(const joined_case& c) {
    joined_scene j;
    const double a = c.angle * M_PI / 180, p = c.pair_angle * M_PI / 180;
    // Along the pair's line the spot's half-height reach.
    const double along = std::cos(p - a), across = std::sin(p - a);
    const double half = 0.5 / std::sqrt(along * along / (c.major * c.major) +
                                        across * across / (c.major * c.ratio * c.major * c.ratio));
    const double spacing = 2 * half + c.gap;
    for (int k = 0; k < 2; ++k) {
        const double s = k == 0 ? -0.5 : 0.5;
        j.centres[k][0] = j.mx + s * spacing * std::cos(p);
        j.centres[k][1] = j.my + s * spacing * std::sin(p);
    }
    auto bell = [&](double x, double y, const double* o) {
        const double u = (x - o[0]) * std::cos(a) + (y - o[1]) * std::sin(a),
                     v = -(x - o[0]) * std::sin(a) + (y - o[1]) * std::cos(a);
        const double su = c.major, sv = c.major * c.ratio;
        return 150 * std::exp(-4 * std::log(2.0) * (u * u / (su * su) + v * v / (sv * sv)));
    };
    j.both = draw([&](double x, double y) { return bell(x, y, j.centres[0]) + bell(x, y, j.centres[1]); }, c.noise);
    j.alone = draw([&](double x, double y) { return bell(x, y, j.centres[0]); }, c.noise);
    return j;
}

// The joined whole is symmetric about the middle between the two, which
// is no spot's centre: it fails there, and about it; each spot's own
// centre, taken as a spot alone, holds.
TEST_P(CentreCheckOfJoinedSpots, FailsBetweenThem) {
    const joined_scene j = draw_joined(GetParam());
    const drawn_spot& d = j.both;
    const double mx = j.mx, my = j.my;
    check_scratch scratch;
    for (const double dx : {-0.15, 0.0, 0.15})
        for (const double dy : {-0.15, 0.0, 0.15}) {
            SCOPED_TRACE(std::to_string(dx) + ", " + std::to_string(dy));
            EXPECT_NE(check_centre(d.rest, d.rest.values, d.labels, W, H, d.spots, 0, mx + dx, my + dy, scratch),
                      centre_verdict::holds);
        }
    const drawn_spot& alone = j.alone;
    EXPECT_EQ(check_centre(alone.rest, alone.rest.values, alone.labels, W, H, alone.spots, 0, j.centres[0][0],
                           j.centres[0][1], scratch),
              centre_verdict::holds);
}

// Over the rest, the point between the two lies in a dip (near it too),
// and each spot's own centre, taken as a spot alone, does not.
TEST_P(CentreCheckOfJoinedSpots, LiesInADipBetweenThem) {
    const joined_scene j = draw_joined(GetParam());
    const drawn_spot& d = j.both;
    const double mx = j.mx, my = j.my;
    check_scratch scratch;
    for (const double dx : {-0.15, 0.0, 0.15})
        for (const double dy : {-0.15, 0.0, 0.15}) {
            SCOPED_TRACE(std::to_string(dx) + ", " + std::to_string(dy));
            EXPECT_TRUE(lies_in_a_dip(d.rest, d.rest.values, d.labels, W, H, d.own, 0, mx + dx, my + dy, scratch));
        }
    const drawn_spot& alone = j.alone;
    EXPECT_FALSE(lies_in_a_dip(alone.rest, alone.rest.values, alone.labels, W, H, alone.own, 0, j.centres[0][0],
                               j.centres[0][1], scratch));
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, CentreCheckOfJoinedSpots,
    ::testing::Values(joined_case{"ellipses_035_end_to_end", 6, 0.35, 30, 30, 0.5, 0},
                      joined_case{"ellipses_03_end_to_end_noisy", 8, 0.3, 115, 115, 1, 3},
                      joined_case{"ellipses_035_askew", 6, 0.35, 70, 50, 1, 0},
                      joined_case{"round_bells_noisy", 5, 1, 0, 140, 0.5, 3},
                      joined_case{"round_bells_10", 10, 1, 0, -21, 0.5, 0},
                      joined_case{"round_bells_12_noisy", 12, 1, 0, 65, 1, 1.5},
                      // Ridges under a pixel across and small bells: smoothed, the rest
                      // between the two hardly dips, yet summed across it does.
                      joined_case{"ellipses_035_fwhm_3_end_to_end", 3, 0.35, 143, 143, 0.5, 0},
                      joined_case{"ellipses_03_fwhm_4_end_to_end_noisy", 4, 0.3, 11, 11, 0.5, 3},
                      joined_case{"ellipses_05_fwhm_3_end_to_end_noisy", 3, 0.5, 66, 66, 0.5, 3},
                      joined_case{"round_bells_fwhm_3_noisy", 3, 1, 11, 11, 0.5, 3},
                      // Round bells half a pixel apart under noise of 2 % of their
                      // contrast: they dip by 13 % of their peak between them.
                      joined_case{"round_bells_7_noisy", 7, 1, 0, 200, 0.5, 3},
                      joined_case{"round_bells_14_noisy", 14, 1, 0, 28, 0.5, 3}),
    [](const ::testing::TestParamInfo<joined_case>& info) { return std::string(info.param.name); });

// Two rings side by side, their blurred outer edges gap px apart, that the
// spot search joined into one spot: the pair is symmetric about the point
// where they touch, and hardly dips there, but that point is no ring's
// centre. Each ring alone holds at its centre.
struct ring_pair_case {
    const char* name;
    double pair_angle, gap, noise;
};

void PrintTo(const ring_pair_case& c, std::ostream* os) { *os << c.name; }

class CentreCheckOfJoinedRings : public ::testing::TestWithParam<ring_pair_case> {};

TEST_P(CentreCheckOfJoinedRings, FailsWhereTheyTouch) {
    const ring_pair_case& c = GetParam();
    const double p = c.pair_angle * M_PI / 180, spacing = 8 + c.gap, mx = 24.3, my = 23.6;
    const double centres[2][2] = {{mx - 0.5 * spacing * std::cos(p), my - 0.5 * spacing * std::sin(p)},
                                  {mx + 0.5 * spacing * std::cos(p), my + 0.5 * spacing * std::sin(p)}};
    const drawn_spot d = draw(
        [&](double x, double y) {
            return ring(x, y, centres[0][0], centres[0][1]) + ring(x, y, centres[1][0], centres[1][1]);
        },
        c.noise);
    check_scratch scratch;
    for (const double dx : {-0.15, 0.0, 0.15})
        for (const double dy : {-0.15, 0.0, 0.15}) {
            SCOPED_TRACE(std::to_string(dx) + ", " + std::to_string(dy));
            EXPECT_NE(check_centre(d.rest, d.rest.values, d.labels, W, H, d.spots, 0, mx + dx, my + dy, scratch),
                      centre_verdict::holds);
        }
    const drawn_spot alone =
        draw([&](double x, double y) { return ring(x, y, centres[0][0], centres[0][1]); }, c.noise);
    EXPECT_EQ(check_centre(alone.rest, alone.rest.values, alone.labels, W, H, alone.spots, 0, centres[0][0],
                           centres[0][1], scratch),
              centre_verdict::holds);
}

INSTANTIATE_TEST_SUITE_P(Pairs, CentreCheckOfJoinedRings,
                         ::testing::Values(ring_pair_case{"touching", 0, 0, 0}, ring_pair_case{"gap_1_askew", 33, 1, 0},
                                           ring_pair_case{"gap_05_noisy", 110, 0.5, 6}),
                         [](const ::testing::TestParamInfo<ring_pair_case>& info) {
                             return std::string(info.param.name);
                         });

// A spot stands out of the window's values along every line through its
// centre; a swell of light running across the window does not, however
// high it stands over light told from a ring around it.
struct stand_case {
    const char* name;
    // The window's values at (column, row), and the spot's centre.
    std::function<double(double, double)> values;
    double x, y, core, reach, height;
    bool stands;
};

void PrintTo(const stand_case& c, std::ostream* os) { *os << c.name; }

class StandsOutAlongEveryLine : public ::testing::TestWithParam<stand_case> {};

TEST_P(StandsOutAlongEveryLine, TellsADotFromASwellOfLight) {
    const stand_case& c = GetParam();
    constexpr int S = 96;
    vek::bitmap<float> window;
    vek::bitmap<unsigned char> bkgr;
    window.resize(S, S);
    bkgr.resize(S, S);
    std::mt19937 random(3);
    std::normal_distribution<double> noise(0.0, 1.5);
    for (int i = 0; i < S; ++i)
        for (int j = 0; j < S; ++j) {
            window.set(j, i, static_cast<float>(c.values(j, i) + noise(random)));
            bkgr.set(j, i, 0);
        }
    const std::vector<int> labels(S * S, -1);
    const background_plane plane{1000, 0, 0};
    EXPECT_EQ(stands_out_along_every_line(window, bkgr, plane, labels, 0, -1, c.x, c.y, c.core, c.reach, c.height, 1.5),
              c.stands);
}

double uneven(double x) { return 1000 * (1 + 0.1 * std::sin(x / 15)); }
double diagonal(double x, double y) { return 1000 * (1 + 0.1 * std::sin((x + y) / 21)); }

INSTANTIATE_TEST_SUITE_P(
    Scenes, StandsOutAlongEveryLine,
    ::testing::Values(
        stand_case{"gaussian_on_flat_light", [](double x, double y) { return 1000 - gaussian(x, y, 10, 48.3, 47.6); },
                   48.3, 47.6, 5, 11, 150, true},
        // A dark dot at the crest of light that bends: the light falls away
        // from it on both sides across the crest.
        stand_case{"dot_36_at_the_crest",
                   [](double x, double y) { return uneven(x) - square(x, y, 36, -1, 15 * M_PI / 2, 47.6); },
                   15 * M_PI / 2, 47.6, 18, 22, 150, true},
        stand_case{"gaussian_16_diagonal",
                   [](double x, double y) { return diagonal(x, y) - gaussian(x, y, 16, 40.2, 51.7); }, 40.2, 51.7, 8,
                   14, 150, true},
        // The trough of the light, told as a dark spot over a ring around it.
        stand_case{"trough_of_uneven_light", [](double x, double) { return uneven(x); }, 15 * 3 * M_PI / 2, 47.6, 20,
                   26, 60, false},
        stand_case{"trough_of_diagonal_light", [](double x, double y) { return diagonal(x, y); },
                   0.5 * 21 * 3 * M_PI / 2 + 10, 0.5 * 21 * 3 * M_PI / 2 - 10, 20, 26, 40, false},
        stand_case{"no_centre", [](double, double) { return 1000.0; }, std::nan(""), 40, 5, 11, 150, false},
        stand_case{"no_core", [](double x, double y) { return 1000 - gaussian(x, y, 10, 48.3, 47.6); }, 48.3, 47.6,
                   std::nan(""), 11, 150, false},
        stand_case{"negative_reach", [](double x, double y) { return 1000 - gaussian(x, y, 10, 48.3, 47.6); }, 48.3,
                   47.6, 5, -11, 150, false},
        // Sizes far beyond the window end, whatever steps they take: no
        // line has ends in the window, so nothing tells against the spot.
        stand_case{"huge_core_and_reach", [](double x, double y) { return 1000 - gaussian(x, y, 10, 48.3, 47.6); },
                   48.3, 47.6, 1e30, 1e300, 150, true}),
    [](const ::testing::TestParamInfo<stand_case>& info) { return std::string(info.param.name); });

}  // namespace
