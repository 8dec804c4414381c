#include "gradient_shift.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

// A smooth pattern: a few waves of 11 to 23 pixels and a blob.
double pattern(double x, double y) {
    return 100 + 20 * std::sin(0.41 * x + 0.13 * y) + 15 * std::cos(0.27 * y - 0.09 * x + 1.0) +
           10 * std::sin(0.33 * (x + y)) + 30 * std::exp(-((x - 40) * (x - 40) + (y - 35) * (y - 35)) / 60.0);
}

// f(c + dx, r + dy) at every pixel (c, r): the pattern moved by (-dx, -dy).
template <class F>
vek::arrayWithBkgr<float> image_of(int w, int h, F f, double dx = 0, double dy = 0) {
    vek::arrayWithBkgr<float> a;
    a.resize(w, h);
    a.bkgr.fill(0);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) a.values.set(c, r, static_cast<float>(f(c + dx, r + dy)));
    return a;
}

void set_window(vek::bitmap<float>& b, const std::vector<float>& values) {
    ASSERT_EQ(static_cast<int64_t>(values.size()), b.get_count());
    std::copy(values.begin(), values.end(), b.get_data());
}

TEST(GradientShift, EstimatesSubPixelShifts) {
    struct shift_case {
        double dx, dy;
        int w, h;
        int x, y;
    };
    const shift_case cases[] = {
        {0.3, -0.7, 32, 32, 40, 40},  {-0.45, 0.2, 32, 24, 50, 30},   {0.0, 0.55, 24, 32, 35, 45},
        {0.8, 0.0, 32, 32, 60, 60},   {-0.25, -0.35, 20, 20, 30, 38}, {0.15, 0.9, 40, 40, 45, 45},
    };
    for (const shift_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.dx) + ", " + std::to_string(c.dy) + " in " + std::to_string(c.w) + " x " +
                     std::to_string(c.h));
        const auto a = image_of(100, 100, pattern);
        // second(p) = first(p + d) plus a brightness offset, which c0 absorbs.
        const auto b = image_of(100, 100, [](double x, double y) { return pattern(x, y) + 5; }, c.dx, c.dy);
        gradient_shift g(c.w, c.h);
        ASSERT_TRUE(g.load_windows(a, b, c.x, c.y, 0, 0));
        float shift[2] = {9, 9};
        ASSERT_TRUE(g.estimate(shift));
        EXPECT_NEAR(shift[0], c.dx, 0.05);
        EXPECT_NEAR(shift[1], c.dy, 0.05);
        // The displaced window of b: the same content 3 pixels on, shifted alike.
        const auto b3 = image_of(100, 100, pattern, c.dx - 3, c.dy + 2);
        ASSERT_TRUE(g.load_windows(a, b3, c.x, c.y, 3, -2));
        ASSERT_TRUE(g.estimate(shift));
        EXPECT_NEAR(shift[0], c.dx, 0.05);
        EXPECT_NEAR(shift[1], c.dy, 0.05);
    }
}

TEST(GradientShift, IdenticalWindowsGiveNoShift) {
    const auto a = image_of(64, 64, pattern);
    gradient_shift g(16, 12);
    ASSERT_TRUE(g.load_windows(a, a, 30, 30, 0, 0));
    float shift[2] = {9, 9};
    ASSERT_TRUE(g.estimate(shift));
    EXPECT_EQ(shift[0], 0.0f);
    EXPECT_EQ(shift[1], 0.0f);
    EXPECT_EQ(g.fit_coefficients(), std::vector<double>(3, 0.0));
    EXPECT_EQ(g.accepted_differences().size(), 14u * 10u);
    // estimate may run again on the same windows.
    ASSERT_TRUE(g.estimate(shift));
    EXPECT_EQ(g.accepted_differences().size(), 14u * 10u);
}

TEST(GradientShift, TooFewPixels) {
    const auto a = image_of(64, 64, pattern);
    const auto b = image_of(64, 64, pattern, 0.3, 0.1);
    float shift[2] = {9, 9};
    // 3 x 3 has one interior pixel.
    gradient_shift g(3, 3);
    g.first_window().fill(0.0f);
    g.second_window().fill(0.0f);
    g.first_window().set(2, 1, 1.0f);
    g.second_window().set(1, 1, 0.1f);
    EXPECT_FALSE(g.estimate(shift));
    EXPECT_EQ(shift[0], 0.0f);
    EXPECT_EQ(shift[1], 0.0f);
    // Unsized: nothing to load, nothing to estimate.
    gradient_shift unsized;
    EXPECT_FALSE(unsized.load_windows(a, b, 30, 30, 0, 0));
    shift[0] = shift[1] = 9;
    EXPECT_FALSE(unsized.estimate(shift));
    EXPECT_EQ(shift[0], 0.0f);
    // Gradients that do not determine the fit: all along x, none along y.
    gradient_shift ramp(6, 6);
    std::vector<float> first, second;
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 6; ++c) {
            first.push_back(static_cast<float>(c));
            second.push_back(static_cast<float>(c) + 0.25f);
        }
    set_window(ramp.first_window(), first);
    set_window(ramp.second_window(), second);
    shift[0] = shift[1] = 9;
    EXPECT_FALSE(ramp.estimate(shift));
    EXPECT_EQ(shift[0], 0.0f);
    EXPECT_EQ(shift[1], 0.0f);
}

// The outlier test at its limits: |diff / g| = 2 rejects, and a gradient
// component of magnitude epsilon is not tested.
TEST(GradientShift, OutlierLimits) {
    const float half_eps_sum = 3.5762786865234375e-6f;  // 3 x 1.1920928955078125e-6, exact in float
    struct limit_case {
        std::string name;
        float right;  // first(0, 2): the only non-zero value, in the column right of the pixel
        float diff;   // second(1, 1) - first(1, 1)
        bool accepted;
    };
    const limit_case cases[] = {
        {"ratio 2", 3.0f, 1.0f, false},
        {"ratio just below 2", 3.0f, 0.999f, true},
        {"gx epsilon", half_eps_sum, 100.0f, true},
        {"gx above epsilon", 2 * half_eps_sum, 100.0f, false},
    };
    for (const limit_case& c : cases) {
        SCOPED_TRACE(c.name);
        gradient_shift g(3, 3);
        // gx = 3 / 6 = 0.5 with the three cells right of the pixel (row 0..2, column 2).
        std::vector<float> first(9, 0.0f);
        if (c.right == 3.0f) {
            first[2] = first[5] = first[8] = 1.0f;
        } else {
            first[2] = c.right;  // row 0, column 2: gx = 2 right / 6, gy = 0
            first[8] = c.right;  // row 2, column 2
        }
        std::vector<float> second = first;
        second[4] = first[4] + c.diff;
        set_window(g.first_window(), first);
        set_window(g.second_window(), second);
        float shift[2];
        g.estimate(shift);
        EXPECT_EQ(g.accepted_differences().size(), c.accepted ? 1u : 0u);
    }
}

TEST(GradientShift, WindowPlacement) {
    const int w = 10, h = 8;
    const auto a = image_of(60, 40, pattern);
    gradient_shift g(w, h);
    EXPECT_TRUE(g.load_windows(a, a, w / 2, h / 2, 0, 0));
    EXPECT_FALSE(g.load_windows(a, a, w / 2 - 1, h / 2, 0, 0));
    EXPECT_FALSE(g.load_windows(a, a, w / 2, h / 2 - 1, 0, 0));
    EXPECT_TRUE(g.load_windows(a, a, 60 - w / 2 - 1, 40 - h / 2 - 1, 0, 0));
    EXPECT_FALSE(g.load_windows(a, a, 60 - w / 2, 20, 0, 0));
    EXPECT_FALSE(g.load_windows(a, a, 30, 40 - h / 2, 0, 0));
    // The second window may reach beyond b: the pixels outside count as invalid.
    EXPECT_TRUE(g.load_windows(a, a, 30, 20, 27, 0));
    EXPECT_FALSE(g.load_windows(a, a, 30, 20, 100, 0));

    // Window contents: pixel (x - w/2 + c, y - h/2 + r) at (c, r), normalised.
    ASSERT_TRUE(g.load_windows(a, a, 25, 18, 0, 0));
    double mean = 0, sq = 0;
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            const double v = a.values.get(25 - w / 2 + c, 18 - h / 2 + r);
            mean += v;
            sq += v * v;
        }
    mean /= w * h;
    const double sigma = std::sqrt(sq / (w * h) - mean * mean);
    EXPECT_NEAR(g.first_window().get(0, 0), (a.values.get(20, 14) - mean) / sigma, 1e-4);
    EXPECT_NEAR(g.second_window().get(w - 1, h - 1), (a.values.get(29, 21) - mean) / sigma, 1e-4);
}

TEST(GradientShift, UnusableWindows) {
    const auto a = image_of(60, 40, pattern);
    gradient_shift g(10, 8);
    // No valid pixel in the second window.
    auto b = image_of(60, 40, pattern);
    b.bkgr.fill(1);
    EXPECT_FALSE(g.load_windows(a, b, 30, 20, 0, 0));
    // Flat windows, also valid pixels that are all equal in a masked window.
    const auto flat = image_of(60, 40, [](double, double) { return 42.0; });
    EXPECT_FALSE(g.load_windows(a, flat, 30, 20, 0, 0));
    EXPECT_FALSE(g.load_windows(flat, a, 30, 20, 0, 0));
    // Invalid pixels take the window's normalised 0 and the rest still loads.
    b.bkgr.fill(0);
    for (int c = 25; c < 35; ++c) b.bkgr.set(c, 18, 1);
    EXPECT_TRUE(g.load_windows(a, b, 30, 20, 0, 0));
    const float invalid = g.second_window().get(0, 2);
    for (int c = 1; c < 10; ++c) EXPECT_EQ(g.second_window().get(c, 2), invalid);
}

// With an odd size the uncovered last column and row are cleared before
// each load, not left from the previous windows.
TEST(GradientShift, OddSizesDoNotKeepEarlierWindows) {
    const auto a = image_of(60, 40, pattern);
    const auto big = image_of(60, 40, [](double x, double y) { return 1e4 * pattern(x, y); });
    gradient_shift g(7, 5);
    ASSERT_TRUE(g.load_windows(big, big, 30, 20, 0, 0));
    ASSERT_TRUE(g.load_windows(a, a, 30, 20, 0, 0));
    gradient_shift fresh(7, 5);
    ASSERT_TRUE(fresh.load_windows(a, a, 30, 20, 0, 0));
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 7; ++c) EXPECT_EQ(g.first_window().get(c, r), fresh.first_window().get(c, r));
    // The uncovered cells hold the normalised 0, like an invalid pixel.
    EXPECT_EQ(g.first_window().get(6, 0), g.first_window().get(0, 4));
}

}  // namespace

namespace {

// The shift a window of w x h gives at (40, 40) of the pattern and its copy
// moved by (0.3, -0.2); the masks in the strip's rectangle (columns c0 .. c1 - 1,
// rows r0 .. r1 - 1) of a and/or b are set when asked.
struct window_shift {
    bool found;
    float shift[2];
};

window_shift shift_of(int w, int h, bool mask_a = false, bool mask_b = false, int c0 = 0, int c1 = 0, int r0 = 0,
                      int r1 = 0) {
    auto a = image_of(100, 100, pattern);
    auto b = image_of(
        100, 100, [](double x, double y) { return pattern(x, y) + 5; }, 0.3, -0.2);
    for (int r = r0; r < r1; ++r)
        for (int c = c0; c < c1; ++c) {
            if (mask_a) a.bkgr.set(c, r, 1);
            if (mask_b) b.bkgr.set(c, r, 1);
        }
    gradient_shift g(w, h);
    window_shift out{false, {9, 9}};
    if (!g.load_windows(a, b, 40, 40, 0, 0)) return out;
    out.found = g.estimate(out.shift);
    return out;
}

}  // namespace

// An odd size reads one row or column fewer than it holds; that cell takes
// no part in the fit, so the shift is the one of the even window that covers
// the same pixels.
TEST(GradientShift, OddAndMixedSizesMatchTheEvenWindow) {
    struct size_case {
        int w, h;
    };
    const size_case cases[] = {{15, 11}, {17, 17}, {33, 33}, {15, 12}, {16, 11}, {9, 21}, {7, 5}};
    for (const size_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        const window_shift even = shift_of(c.w / 2 * 2, c.h / 2 * 2);
        ASSERT_TRUE(even.found);
        const window_shift odd = shift_of(c.w, c.h);
        ASSERT_TRUE(odd.found);
        EXPECT_NEAR(odd.shift[0], even.shift[0], 0.01);
        EXPECT_NEAR(odd.shift[1], even.shift[1], 0.01);
    }
}

// Invalid pixels are no edges: a masked strip inside the window, in either
// image or both, leaves the shift of the unmasked window (or no shift at all).
TEST(GradientShift, MaskedPixelsTakeNoPartInTheFit) {
    const window_shift whole = shift_of(16, 16);
    ASSERT_TRUE(whole.found);
    EXPECT_NEAR(whole.shift[0], 0.3, 0.02);
    EXPECT_NEAR(whole.shift[1], -0.2, 0.02);
    struct mask_case {
        const char* name;
        bool a, b;
        int c0, c1, r0, r1;
        bool found;  // must give a shift; else it may
    };
    const mask_case cases[] = {
        {"3 x 8 strip in a", true, false, 37, 40, 35, 43, false},
        {"3 x 8 strip in b", false, true, 37, 40, 35, 43, false},
        {"3 x 8 strip in both", true, true, 37, 40, 35, 43, false},
        {"8 x 3 strip in both", true, true, 34, 42, 41, 44, false},
        {"one pixel in a", true, false, 40, 41, 40, 41, false},
        {"2 x 2 in a at the window's corner", true, false, 32, 34, 32, 34, false},
        // The second window's edge row is read by no difference: only its
        // moments change, and both windows are scaled alike.
        {"the window's edge row in b", false, true, 32, 48, 32, 33, true},
        {"outside the window", true, true, 20, 30, 20, 30, true},
    };
    for (const mask_case& c : cases) {
        SCOPED_TRACE(c.name);
        const window_shift masked = shift_of(16, 16, c.a, c.b, c.c0, c.c1, c.r0, c.r1);
        EXPECT_TRUE(masked.found || !c.found);
        if (!masked.found) {
            EXPECT_EQ(masked.shift[0], 0.0f);
            EXPECT_EQ(masked.shift[1], 0.0f);
            continue;
        }
        EXPECT_NEAR(masked.shift[0], whole.shift[0], 0.01);
        EXPECT_NEAR(masked.shift[1], whole.shift[1], 0.01);
    }
}
