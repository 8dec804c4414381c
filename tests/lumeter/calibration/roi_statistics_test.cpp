#include "roi_statistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "image.h"
#include "test_support.h"
#include "vek_errors.h"

namespace {

using image_ptr = std::unique_ptr<vek::image>;

// A w x h image, every pixel valid, value f(c, r).
image_ptr make_image(int w, int h, const std::function<float(int, int)>& f) {
    image_ptr img = std::make_unique<vek::image>();
    img->resize(w, h);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) img->get_field()->set(c, r, f(c, r));
    return img;
}

image_ptr constant_image(int w, int h, float v) {
    return make_image(w, h, [v](int, int) { return v; });
}

// Everything roi_statistics returns.
struct roi_result {
    double value;
    double sens_grad[2];
    double ref_grad[2];
    double mean_sens;
    double mean_ref;
};

roi_result statistics(const vek::image* sens, const vek::image* ref, int x1, int x2, int y1, int y2,
                      const vek::image* dark_sens = nullptr, const vek::image* dark_ref = nullptr) {
    // Outputs start as garbage: the function must write every one.
    roi_result out{0, {-7, -7}, {-7, -7}, -7, -7};
    out.value = roi_statistics(sens, ref, x1, x2, y1, y2, out.sens_grad, out.ref_grad, out.mean_sens, out.mean_ref,
                               dark_sens, dark_ref);
    return out;
}

void expect_all_zero(const roi_result& r) {
    EXPECT_EQ(r.value, 0.0);
    EXPECT_EQ(r.sens_grad[0], 0.0);
    EXPECT_EQ(r.sens_grad[1], 0.0);
    EXPECT_EQ(r.ref_grad[0], 0.0);
    EXPECT_EQ(r.ref_grad[1], 0.0);
    EXPECT_EQ(r.mean_sens, 0.0);
    EXPECT_EQ(r.mean_ref, 0.0);
}

// ------------------------------------------------------------------ window

// One row of the window table: the corners along one axis and the pixels
// the window must cover (first > last: none).
struct window_case {
    int a1, a2;
    int first, last;
};

class RoiWindow : public ::testing::TestWithParam<window_case> {};

// Along the axis under test the sensitive image holds the coordinate a and
// the reference a * a; outside the expected window both hold NaN, which would
// poison every sum. mean_sens then gives the window's centre and mean_ref its
// half width h (mean of a^2 over centre +- h is centre^2 + h (h + 1) / 3).
void check_window(const window_case& k, bool along_x) {
    const int n = 140;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    auto coord = [along_x](int c, int r) { return along_x ? c : r; };
    auto across = [along_x](int c, int r) { return along_x ? r : c; };
    auto in = [&](int c, int r) { return coord(c, r) >= k.first && coord(c, r) <= k.last && across(c, r) == 5; };
    image_ptr sens = make_image(n, n, [&](int c, int r) { return in(c, r) ? float(coord(c, r)) : nan; });
    image_ptr ref = make_image(n, n, [&](int c, int r) { return in(c, r) ? float(coord(c, r) * coord(c, r)) : nan; });
    const roi_result r = along_x ? statistics(sens.get(), ref.get(), k.a1, k.a2, 5, 5)
                                 : statistics(sens.get(), ref.get(), 5, 5, k.a1, k.a2);
    if (k.first > k.last) {
        expect_all_zero(r);
        return;
    }
    const double centre = (k.first + k.last) / 2.0;
    const double half = (k.last - k.first) / 2.0;
    EXPECT_DOUBLE_EQ(r.mean_sens, centre);
    EXPECT_DOUBLE_EQ(r.mean_ref, centre * centre + half * (half + 1) / 3.0);
    double inverse = 0;  // the ratio a / a^2
    for (int a = k.first; a <= k.last; ++a) inverse += 1.0 / a;
    EXPECT_DOUBLE_EQ(r.value, inverse / (k.last - k.first + 1));
}

TEST_P(RoiWindow, ColumnsOfTheWindow) { check_window(GetParam(), true); }
TEST_P(RoiWindow, RowsOfTheWindow) { check_window(GetParam(), false); }

INSTANTIATE_TEST_SUITE_P(Corners, RoiWindow,
                         ::testing::Values(window_case{100, 110, 100, 108},  // 10 wide: 9 pixels, centre 104
                                           window_case{100, 111, 100, 110},  // 11 wide: 11 pixels, centre 105
                                           window_case{100, 100, 100, 100},  // x2 = x1: one column
                                           window_case{100, 101, 100, 100},  // 1 wide
                                           window_case{100, 102, 100, 100},  // 2 wide: even, one pixel
                                           window_case{100, 103, 100, 102},  // 3 wide
                                           window_case{100, 99, 100, 100},   // -1: still one pixel
                                           window_case{100, 98, 1, 0},       // -2: none
                                           window_case{100, 50, 1, 0}));     // far below: none

TEST(RoiStatistics, WindowOutsideAnImageReadsNothingAndGivesNaN) {
    image_ptr big = constant_image(20, 10, 4.0f);
    image_ptr small = constant_image(10, 10, 2.0f);
    const struct {
        const char* what;
        const vek::image* ref;
        const vek::image* dark;
        int x1, x2, y1, y2;
    } cases[] = {
        {"left of the image", nullptr, nullptr, -2, 4, 0, 5},
        {"above the image", nullptr, nullptr, 0, 5, -1, 3},
        {"right of the image", nullptr, nullptr, 15, 25, 0, 5},
        {"below the image", nullptr, nullptr, 0, 5, 8, 12},
        {"beyond the reference", small.get(), nullptr, 12, 15, 0, 5},
        {"beyond the dark image", nullptr, small.get(), 12, 15, 0, 5},
        {"corners near the int limits", nullptr, nullptr, 2147483600, 2147483647, 0, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const roi_result r = statistics(big.get(), c.ref, c.x1, c.x2, c.y1, c.y2, c.dark);
        EXPECT_TRUE(std::isnan(r.value));
        EXPECT_EQ(r.mean_sens, 0.0);
        EXPECT_EQ(r.mean_ref, 0.0);
    }
    // Inside every image it reads, the window is fine even if a dark image is smaller.
    EXPECT_DOUBLE_EQ(statistics(big.get(), nullptr, 0, 9, 0, 9, small.get()).value, 4.0 - 2.0);
}

// ------------------------------------------------------------------ masks and slopes

// A 3 x 3 window (x1 = 0, x2 = 3: columns 0..2, centre 1; rows alike) over
// v = 10 + c. All valid: sum dx^2 = 6, sum dx v = 6, slope 1; sum dy v = 0.
TEST(RoiStatistics, MaskedPixelCountsAsZeroInTheSlopesNegativeOneIsLeftOut) {
    auto plane = [](int c, int) { return 10.0f + c; };
    {
        image_ptr s = make_image(3, 3, plane);
        const roi_result r = statistics(s.get(), nullptr, 0, 3, 0, 3);
        EXPECT_DOUBLE_EQ(r.value, 11.0);
        EXPECT_DOUBLE_EQ(r.mean_sens, 11.0);
        EXPECT_DOUBLE_EQ(r.sens_grad[0], 1.0);
        EXPECT_DOUBLE_EQ(r.sens_grad[1], 0.0);
        EXPECT_EQ(r.mean_ref, 0.0);
        EXPECT_EQ(r.ref_grad[0], 0.0);
    }
    {
        // Pixel (2, 0) masked: it keeps its dx^2 = 1 and dy^2 = 1 but adds v = 0:
        // sum dx v = 6 - 12 = -6 over 6, sum dy v = 0 - (-1)(12) = 12 over 6.
        image_ptr s = make_image(3, 3, plane);
        s->get_bkgr()->set(2, 0, 1);
        const roi_result r = statistics(s.get(), nullptr, 0, 3, 0, 3);
        EXPECT_DOUBLE_EQ(r.value, (99.0 - 12.0) / 8.0);
        EXPECT_DOUBLE_EQ(r.sens_grad[0], -1.0);
        EXPECT_DOUBLE_EQ(r.sens_grad[1], 2.0);
    }
    {
        // Pixel (2, 0) negative: left out of every sum, dx^2 = 5 and dy^2 = 5.
        image_ptr s = make_image(3, 3, plane);
        s->get_field()->set(2, 0, -5.0f);
        const roi_result r = statistics(s.get(), nullptr, 0, 3, 0, 3);
        EXPECT_DOUBLE_EQ(r.value, (99.0 - 12.0) / 8.0);
        EXPECT_DOUBLE_EQ(r.sens_grad[0], -6.0 / 5.0);
        EXPECT_DOUBLE_EQ(r.sens_grad[1], 12.0 / 5.0);
    }
}

// With a reference, a pixel masked in either image counts as v = 0 in the
// sensitive slopes and is left out of the reference slopes and of the means.
TEST(RoiStatistics, MaskInEitherChannelWithAReference) {
    for (const bool in_ref : {false, true}) {
        SCOPED_TRACE(in_ref ? "masked in the reference" : "masked in the sensitive image");
        image_ptr s = make_image(3, 3, [](int c, int) { return 10.0f + c; });
        image_ptr ref = make_image(3, 3, [](int, int r) { return 4.0f + r; });
        (in_ref ? ref : s)->get_bkgr()->set(2, 0, 1);
        const roi_result r = statistics(s.get(), ref.get(), 0, 3, 0, 3);
        // Eight pixels count; the reference at row 0 holds 4.
        double ratio = 0;
        for (int row = 0; row < 3; ++row)
            for (int c = 0; c < 3; ++c)
                if (!(c == 2 && row == 0)) ratio += (10.0 + c) / (4.0 + row);
        EXPECT_DOUBLE_EQ(r.value, ratio / 8.0);
        EXPECT_DOUBLE_EQ(r.mean_sens, 87.0 / 8.0);
        EXPECT_DOUBLE_EQ(r.mean_ref, (3 * 4.0 + 3 * 5.0 + 3 * 6.0 - 4.0) / 8.0);
        EXPECT_DOUBLE_EQ(r.sens_grad[0], -1.0);
        EXPECT_DOUBLE_EQ(r.sens_grad[1], 2.0);
        // Reference slopes over the eight: sum dx vr = -(4+5+6) + (5+6) = -4, sum dx^2 = 5;
        // sum dy vr = -(4+4) + (6+6+6) = 10, sum dy^2 = 5.
        EXPECT_DOUBLE_EQ(r.ref_grad[0], -4.0 / 5.0);
        EXPECT_DOUBLE_EQ(r.ref_grad[1], 10.0 / 5.0);
    }
}

// Linear planes are recovered exactly by the slopes, darks subtracted.
TEST(RoiStatistics, SlopesOfPlanesWithDarkImages) {
    image_ptr s = make_image(64, 48, [](int c, int r) { return 500.0f + 3.0f * c - 2.0f * r; });
    image_ptr ref = make_image(64, 48, [](int c, int r) { return 300.0f - 1.0f * c + 0.5f * r; });
    image_ptr ds = make_image(64, 48, [](int c, int) { return 20.0f + 1.0f * c; });
    image_ptr dr = make_image(64, 48, [](int, int r) { return 10.0f + 0.25f * r; });
    const roi_result r = statistics(s.get(), ref.get(), 10, 50, 5, 40, ds.get(), dr.get());
    EXPECT_DOUBLE_EQ(r.sens_grad[0], 2.0);
    EXPECT_DOUBLE_EQ(r.sens_grad[1], -2.0);
    EXPECT_DOUBLE_EQ(r.ref_grad[0], -1.0);
    EXPECT_DOUBLE_EQ(r.ref_grad[1], 0.25);
    // Window columns 10..48 (centre 29), rows 5..39 (centre 22): the means are
    // the planes at the centre.
    EXPECT_DOUBLE_EQ(r.mean_sens, 500.0 + 3 * 29 - 2 * 22 - (20.0 + 29));
    EXPECT_DOUBLE_EQ(r.mean_ref, 300.0 - 29 + 0.5 * 22 - (10.0 + 0.25 * 22));
}

// Scattered masked, negative and zero-reference pixels over windows of odd and
// even widths at odd and even offsets: the statistics agree with their
// definition, pixel by pixel, whichever way the pixels are grouped.
TEST(RoiStatistics, ScatteredExceptionsAgreeWithTheDefinition) {
    const int w = 41, h = 23;
    unsigned seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % 1000;
    };
    image_ptr s = make_image(w, h, [&](int, int) { return 50.0f + float(next()); });
    image_ptr ref = make_image(w, h, [&](int, int) { return 30.0f + float(next()); });
    image_ptr ds = make_image(w, h, [&](int, int) { return float(next() % 120); });
    image_ptr dr = make_image(w, h, [&](int, int) { return float(next() % 60); });
    for (int k = 0; k < 60; ++k) s->get_bkgr()->set(int(next() % w), int(next() % h), 1);
    for (int k = 0; k < 60; ++k) ref->get_bkgr()->set(int(next() % w), int(next() % h), 1);
    for (int k = 0; k < 40; ++k) s->get_field()->set(int(next() % w), int(next() % h), 10.0f);   // below its dark
    for (int k = 0; k < 40; ++k) ref->get_field()->set(int(next() % w), int(next() % h), 0.0f);  // at or below

    const struct {
        int x1, x2, y1, y2;
    } windows[] = {{0, 41, 0, 23}, {1, 40, 2, 20}, {3, 12, 0, 5}, {2, 9, 4, 16}, {7, 8, 1, 22}};
    for (const bool with_ref : {false, true}) {
        for (const auto& win : windows) {
            SCOPED_TRACE(testing::Message() << (with_ref ? "ratio" : "single") << " window " << win.x1 << ".."
                                            << win.x2 << " x " << win.y1 << ".." << win.y2);
            // The definition: odd window centred in the region, darks subtracted.
            auto span = [](int a1, int a2, int& first, int& last, int& centre) {
                int d = a2 - a1;
                if (d % 2 == 0) d -= 1;
                first = a1;
                centre = a1 + d / 2;
                last = a1 + 2 * (d / 2);
            };
            int c1, c2, xc, r1, r2, yc;
            span(win.x1, win.x2, c1, c2, xc);
            span(win.y1, win.y2, r1, r2, yc);
            double n = 0, sum = 0, ms = 0, mr = 0, sxv = 0, syv = 0, sx2 = 0, sy2 = 0, rxv = 0, ryv = 0, rx2 = 0,
                   ry2 = 0;
            for (int r = r1; r <= r2; ++r) {
                for (int c = c1; c <= c2; ++c) {
                    const double dx = c - xc, dy = r - yc;
                    const bool masked = s->get_bkgr()->get(c, r) || (with_ref && ref->get_bkgr()->get(c, r));
                    double v = 0;
                    if (!masked) {
                        v = double(s->get_field()->get(c, r)) - ds->get_field()->get(c, r);
                        const double vr = double(ref->get_field()->get(c, r)) - dr->get_field()->get(c, r);
                        if (v < 0 || (with_ref && vr <= 0)) continue;
                        ++n;
                        sum += with_ref ? v / vr : v;
                        ms += v;
                        if (with_ref) {
                            mr += vr;
                            rxv += dx * vr;
                            ryv += dy * vr;
                            rx2 += dx * dx;
                            ry2 += dy * dy;
                        }
                    }
                    sxv += dx * v;
                    syv += dy * v;
                    sx2 += dx * dx;
                    sy2 += dy * dy;
                }
            }
            const roi_result got =
                statistics(s.get(), with_ref ? ref.get() : nullptr, win.x1, win.x2, win.y1, win.y2, ds.get(), dr.get());
            ASSERT_GT(n, 0);
            EXPECT_REL_NEAR(got.value, sum / n, 1e-13);
            EXPECT_REL_NEAR(got.mean_sens, ms / n, 1e-13);
            EXPECT_EQ(got.mean_ref, mr / n);
            if (sx2 != 0 && sy2 != 0) {
                EXPECT_NEAR(got.sens_grad[0], sxv / sx2, 1e-10 * (1 + std::fabs(sxv / sx2)));
                EXPECT_NEAR(got.sens_grad[1], syv / sy2, 1e-10 * (1 + std::fabs(syv / sy2)));
            }
            if (with_ref && rx2 != 0 && ry2 != 0) {
                EXPECT_NEAR(got.ref_grad[0], rxv / rx2, 1e-10 * (1 + std::fabs(rxv / rx2)));
                EXPECT_NEAR(got.ref_grad[1], ryv / ry2, 1e-10 * (1 + std::fabs(ryv / ry2)));
            }
        }
    }
}

// ------------------------------------------------------------------ dark images

TEST(RoiStatistics, DarkImageRules) {
    image_ptr s = constant_image(8, 8, 12.0f);
    image_ptr ref = constant_image(8, 8, 5.0f);
    image_ptr ds = constant_image(8, 8, 2.0f);
    image_ptr dr = constant_image(8, 8, 1.0f);
    const struct {
        const char* what;
        const vek::image* dark_sens;
        const vek::image* dark_ref;
        double ratio, sens, refe;
    } cases[] = {
        {"both darks", ds.get(), dr.get(), 10.0 / 4.0, 10.0, 4.0},
        {"only the sensitive dark: subtracted from both", ds.get(), nullptr, 10.0 / 3.0, 10.0, 3.0},
        {"only the reference dark: none subtracted", nullptr, dr.get(), 12.0 / 5.0, 12.0, 5.0},
        {"no dark", nullptr, nullptr, 12.0 / 5.0, 12.0, 5.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const roi_result r = statistics(s.get(), ref.get(), 0, 8, 0, 8, c.dark_sens, c.dark_ref);
        EXPECT_REL_NEAR(r.value, c.ratio, 1e-14);
        EXPECT_REL_NEAR(r.mean_sens, c.sens, 1e-14);
        EXPECT_REL_NEAR(r.mean_ref, c.refe, 1e-14);
    }
    // Single channel: the sensitive dark only.
    EXPECT_DOUBLE_EQ(statistics(s.get(), nullptr, 0, 8, 0, 8, ds.get()).value, 10.0);
    EXPECT_DOUBLE_EQ(statistics(s.get(), nullptr, 0, 8, 0, 8, nullptr, dr.get()).value, 12.0);
}

// A reference equal to its dark (vr = 0) or a sensitive value below its dark
// (v < 0) leaves the pixel out of everything.
TEST(RoiStatistics, PixelsAtOrBelowTheirDarkAreSkipped) {
    image_ptr s = make_image(3, 3, [](int c, int) { return c == 0 ? 1.0f : 9.0f; });       // column 0 below its dark
    image_ptr ref = make_image(3, 3, [](int c, int) { return c == 2 ? 2.0f : 6.0f; });     // column 2 at its dark
    image_ptr dark = constant_image(3, 3, 2.0f);
    const roi_result r = statistics(s.get(), ref.get(), 0, 3, 0, 3, dark.get());
    EXPECT_DOUBLE_EQ(r.value, 7.0 / 4.0);  // only column 1 counts
    EXPECT_DOUBLE_EQ(r.mean_sens, 7.0);
    EXPECT_DOUBLE_EQ(r.mean_ref, 4.0);
    // Column 1 is the centre: dx = 0 everywhere, so sum dx^2 = 0 and the slopes stay 0.
    EXPECT_EQ(r.sens_grad[0], 0.0);
    EXPECT_EQ(r.ref_grad[0], 0.0);
}

// ------------------------------------------------------------------ edge cases

TEST(RoiStatistics, NullSensitiveImageLogsAndGivesZero) {
    lumeter_test::log_capture log;
    image_ptr ref = constant_image(4, 4, 1.0f);
    expect_all_zero(statistics(nullptr, ref.get(), 0, 4, 0, 4));
    const auto records = log.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, 1);
    EXPECT_EQ(records[0].text, "No image provided!");
}

TEST(RoiStatistics, NoCountingPixelGivesZeroNotNaN) {
    image_ptr s = constant_image(4, 4, 3.0f);
    s->get_bkgr()->fill(1);
    expect_all_zero(statistics(s.get(), nullptr, 0, 4, 0, 4));
    image_ptr negative = constant_image(4, 4, -3.0f);
    expect_all_zero(statistics(negative.get(), nullptr, 0, 4, 0, 4));
}

TEST(RoiStatistics, NaNPixelMakesTheMeanNaN) {
    image_ptr s = constant_image(4, 4, 3.0f);
    s->get_field()->set(1, 1, std::numeric_limits<float>::quiet_NaN());
    EXPECT_TRUE(std::isnan(statistics(s.get(), nullptr, 0, 4, 0, 4).value));
}

TEST(RoiStatistics, ImageWithoutMaskOrValuesRaisesAlgoError) {
    vek::image no_mask;
    no_mask.init(4, 4, true, false, false);
    no_mask.get_field()->fill(1.0f);
    EXPECT_THROW(statistics(&no_mask, nullptr, 0, 4, 0, 4), vek::AlgoError);
    image_ptr s = constant_image(4, 4, 1.0f);
    vek::image no_values;
    no_values.init(4, 4, false, true, false);
    EXPECT_THROW(statistics(s.get(), nullptr, 0, 4, 0, 4, &no_values), vek::AlgoError);
    EXPECT_THROW(statistics(s.get(), &no_values, 0, 4, 0, 4), vek::AlgoError);
}

// Two thousand by two thousand values that a float sum would lose: the
// means stay exact to double precision.
TEST(RoiStatistics, LargeRegionsAreSummedInDoublePrecision) {
    const int n = 2001;
    image_ptr s = constant_image(n, n, 1.1f);
    image_ptr ref = constant_image(n, n, 0.7f);
    const roi_result r = statistics(s.get(), ref.get(), 0, n, 0, n);
    EXPECT_REL_NEAR(r.mean_sens, double(1.1f), 1e-12);
    EXPECT_REL_NEAR(r.mean_ref, double(0.7f), 1e-12);
    EXPECT_REL_NEAR(r.value, double(1.1f) / double(0.7f), 1e-12);
}

}  // namespace
