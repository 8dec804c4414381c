#include "neighbour_bells.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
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

}  // namespace
