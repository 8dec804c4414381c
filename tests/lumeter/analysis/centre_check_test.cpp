#include "centre_check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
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
                      check_case{"ellipse", [](double x, double y) { return ellipse(x, y, 24.3, 23.6); }, 0}),
    [](const ::testing::TestParamInfo<check_case>& info) { return std::string(info.param.name); });

}  // namespace
