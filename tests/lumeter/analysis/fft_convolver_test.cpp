#include "fft_convolver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"
#include "vek_errors.h"
#include "vek_system_error.h"

namespace {

using cell = fft_convolver::cell;
using cd = std::complex<double>;
constexpr double pi = 3.14159265358979323846;

// A w x h float bitmap of uniform noise in [lo, hi).
vek::bitmap<float> noise(int w, int h, unsigned seed, float lo = 0.0f, float hi = 1.0f) {
    vek::bitmap<float> b(vek::size2d(w, h));
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> d(lo, hi);
    for (int64_t k = 0; k < b.get_count(); ++k) b.get_data()[k] = d(gen);
    return b;
}

vek::bitmap<float> constant(int w, int h, float v) {
    vek::bitmap<float> b(vek::size2d(w, h));
    b.fill(v);
    return b;
}

// The w x h window of source at (x0, y0) as a bitmap of its own.
vek::bitmap<float> crop(const vek::bitmap<float>& source, int x0, int y0, int w, int h) {
    vek::bitmap<float> b(vek::size2d(w, h));
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) b.set(c, r, source.get(x0 + c, y0 + r));
    return b;
}

// A w x h masked array of one value, every pixel's mask byte as given.
vek::arrayWithBkgr<float> masked(int w, int h, float value, unsigned char mask) {
    vek::arrayWithBkgr<float> a;
    a.resize(w, h);
    a.values.fill(value);
    a.bkgr.fill(mask);
    return a;
}

// (row, column) of the first largest value of the top-left w x h cells.
std::pair<int, int> argmax(const vek::bitmap<float>& b, int w, int h) {
    std::pair<int, int> best{-1, -1};
    float v = -std::numeric_limits<float>::infinity();
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
            if (b.get(c, r) > v) {
                v = b.get(c, r);
                best = {r, c};
            }
    return best;
}

// Two-dimensional DFT by definition (separable), sign -1 forward, +1 backward.
std::vector<cd> dft2(const std::vector<cd>& in, int W, int H, int sign) {
    std::vector<cd> rows(in.size()), out(in.size());
    for (int r = 0; r < H; ++r)
        for (int v = 0; v < W; ++v) {
            cd s = 0;
            for (int c = 0; c < W; ++c) s += in[r * W + c] * std::polar(1.0, sign * 2 * pi * v * c / W);
            rows[r * W + v] = s;
        }
    for (int v = 0; v < W; ++v)
        for (int u = 0; u < H; ++u) {
            cd s = 0;
            for (int r = 0; r < H; ++r) s += rows[r * W + v] * std::polar(1.0, sign * 2 * pi * u * r / H);
            out[u * W + v] = s;
        }
    return out;
}

std::vector<cd> cells_of(const fft_convolver::cell_bitmap& b) {
    std::vector<cd> v;
    for (int64_t k = 0; k < b.get_count(); ++k) v.emplace_back(b.get_data()[k].real(), b.get_data()[k].imag());
    return v;
}

// What the correlation of two buffers must give, computed in double by definition.
std::vector<cd> reference_correlation(const std::vector<cd>& a, const std::vector<cd>& b, int W, int H, int cut,
                                      bool phase) {
    const std::vector<cd> A = dft2(a, W, H, -1);
    const std::vector<cd> B = dft2(b, W, H, -1);
    std::vector<cd> p(A.size());
    for (int i = 0; i < H; ++i)
        for (int j = 0; j < W; ++j) {
            const int k = i * W + j;
            if ((i <= cut && j <= cut) || (i >= H - cut && j >= W - cut)) continue;
            p[k] = std::conj(A[k]) * B[k] / double(W * H);
            if (phase) p[k] = std::abs(p[k]) > 1e-10 ? p[k] / std::abs(p[k]) : cd(0);
        }
    return dft2(p, W, H, +1);
}

double max_abs(const std::vector<cd>& v) {
    double m = 0;
    for (const cd& x : v) m = std::max(m, std::abs(x));
    return m;
}

TEST(FftConvolver, SizesAndState) {
    fft_convolver unplanned;
    EXPECT_FALSE(unplanned.is_planned());
    EXPECT_TRUE(unplanned.get_buffer1().is_empty());

    fft_convolver c(8, 6);
    EXPECT_TRUE(c.is_planned());
    EXPECT_EQ(c.get_buffer1().size(), vek::size2d(16, 12));
    EXPECT_EQ(c.get_buffer2().size(), vek::size2d(16, 12));
    c.resize(4, 10);
    EXPECT_TRUE(c.is_planned());
    EXPECT_EQ(c.window_width(), 4);
    EXPECT_EQ(c.window_height(), 10);
    EXPECT_EQ(c.get_buffer1().size(), vek::size2d(8, 20));
    c.release_descriptor();
    EXPECT_FALSE(c.is_planned());
}

// The transform step against the correlation by definition: real windows
// (both forward transforms in one) and complex ones, every cut, with and
// without phase normalisation, on a padded size that is not square.
TEST(FftConvolver, TransformsMatchTheDefinition) {
    const int w = 5, h = 3, W = 10, H = 6;
    fft_convolver conv(w, h);
    const vek::bitmap<float> a = noise(w, h, 1, -1.0f, 3.0f);
    const vek::bitmap<float> b = noise(w, h, 2, 100.0f, 140.0f);  // far from a's scale
    for (bool complex_cells : {false, true}) {
        for (int cut : {-1, 0, 1, 2}) {
            for (bool phase : {false, true}) {
                SCOPED_TRACE("complex " + std::to_string(complex_cells) + " cut " + std::to_string(cut) +
                             " phase " + std::to_string(phase));
                conv.fill_window(conv.get_buffer1(), a, 0, 0, false);
                conv.fill_window(conv.get_buffer2(), b, 0, 0, false);
                if (complex_cells) {
                    conv.get_buffer1().at(1, 2) = cell(0.5f, -1.5f);
                    conv.get_buffer2().at(7, 5) = cell(-2.0f, 4.0f);
                }
                const std::vector<cd> expected = reference_correlation(cells_of(conv.get_buffer1()),
                                                                       cells_of(conv.get_buffer2()), W, H, cut, phase);
                EXPECT_TRUE(conv.correlate(cut, phase));
                const std::vector<cd> got = cells_of(conv.get_buffer1());
                const double tol = 2e-5 * max_abs(expected);
                for (std::size_t k = 0; k < got.size(); ++k) {
                    ASSERT_NEAR(got[k].real(), expected[k].real(), tol) << "cell " << k;
                    ASSERT_NEAR(got[k].imag(), expected[k].imag(), tol) << "cell " << k;
                }
            }
        }
    }
}

// The complete operations against the correlation by definition, centred as
// copy_centred centres it: every cut with and without phase normalisation,
// windows far apart in scale, and window heights whose centred rows do not
// pair up evenly.
TEST(FftConvolver, CompleteOperationsMatchTheDefinition) {
    struct size_case {
        int w, h;
    };
    for (size_case s : {size_case{5, 3}, size_case{4, 6}, size_case{8, 8}, size_case{6, 1}, size_case{7, 5}}) {
        const int W = 2 * s.w, H = 2 * s.h;
        fft_convolver conv(s.w, s.h);
        const vek::bitmap<float> a = noise(s.w, s.h, 5, -1.0f, 3.0f);
        const vek::bitmap<float> b = noise(s.w, s.h, 6, 100.0f, 140.0f);
        std::vector<cd> pa(W * H), pb(W * H);
        for (int r = 0; r < s.h; ++r)
            for (int c = 0; c < s.w; ++c) {
                pa[r * W + c] = a.get(c, r);
                pb[r * W + c] = b.get(c, r);
            }
        for (int cut : {-1, 0, 1, 2, 3}) {
            for (bool phase : {false, true}) {
                if (!phase && cut != 0 && cut != 2) continue;  // correlation offers cuts 0 and 2
                SCOPED_TRACE(std::to_string(s.w) + " x " + std::to_string(s.h) + " cut " + std::to_string(cut) +
                             " phase " + std::to_string(phase));
                const std::vector<cd> expected = reference_correlation(pa, pb, W, H, cut, phase);
                vek::bitmap<float> out(vek::size2d(s.w, s.h));
                out.fill(-99.0f);
                if (phase) {
                    conv.phase_correlation_cut(out, a, b, cut);
                } else {
                    EXPECT_TRUE(conv.correlation(out, a, b, cut == 2, false));
                }
                const double tol = 2e-5 * max_abs(expected);
                for (int i = 0; i < s.h; ++i)
                    for (int j = 0; j < s.w; ++j) {
                        const int r = (H / 2 + H / 4 + i) % H, c = (W / 2 + W / 4 + j) % W;
                        ASSERT_NEAR(out.get(j, i), expected[r * W + c].real(), tol) << i << ", " << j;
                    }
            }
        }
    }
}

TEST(FftConvolver, SelfCorrelationPeaksAtTheCentre) {
    struct size_case {
        int w, h;
    };
    for (size_case s : {size_case{8, 8}, size_case{16, 6}, size_case{32, 32}, size_case{6, 12}}) {
        SCOPED_TRACE(std::to_string(s.w) + " x " + std::to_string(s.h));
        fft_convolver conv(s.w, s.h);
        const vek::bitmap<float> a = noise(s.w, s.h, 7);
        vek::bitmap<float> out(vek::size2d(s.w, s.h));
        for (bool normalise : {false, true}) {
            conv.correlation(out, a, a, false, normalise);
            EXPECT_EQ(argmax(out, s.w, s.h), std::make_pair(s.h / 2, s.w / 2));
        }
        conv.phase_correlation(out, a, a, false);
        EXPECT_EQ(argmax(out, s.w, s.h), std::make_pair(s.h / 2, s.w / 2));
    }
}

// The second window holds the first's content moved by (dx, dy): every kind of
// correlation puts its maximum at (h/2 + dy, w/2 + dx).
TEST(FftConvolver, WholePixelShiftsAreFoundExactly) {
    const int w = 32, h = 24;
    const vek::bitmap<float> scene = noise(100, 100, 11, 10.0f, 50.0f);
    const vek::bitmap<float> zero_mean = noise(100, 100, 12, -1.0f, 1.0f);
    const int x0 = 40, y0 = 40;
    const vek::bitmap<float> a = crop(scene, x0, y0, w, h);
    struct shift_case {
        int dx, dy;
    };
    fft_convolver conv(w, h);
    vek::bitmap<float> out(vek::size2d(w, h));
    for (shift_case s : {shift_case{3, 1}, shift_case{-5, 2}, shift_case{0, -7}, shift_case{11, -9}}) {
        SCOPED_TRACE(std::to_string(s.dx) + ", " + std::to_string(s.dy));
        const vek::bitmap<float> b = crop(scene, x0 - s.dx, y0 - s.dy, w, h);
        const std::pair<int, int> expected{h / 2 + s.dy, w / 2 + s.dx};
        for (bool low_cut : {false, true}) {
            EXPECT_TRUE(conv.correlation(out, a, b, low_cut, true));
            EXPECT_EQ(argmax(out, w, h), expected);
            conv.phase_correlation(out, a, b, low_cut);
            EXPECT_EQ(argmax(out, w, h), expected);
        }
        // Raw windows of positive values correlate most where they overlap
        // most; zero-mean content needs no normalisation.
        const vek::bitmap<float> za = crop(zero_mean, x0, y0, w, h);
        const vek::bitmap<float> zb = crop(zero_mean, x0 - s.dx, y0 - s.dy, w, h);
        EXPECT_TRUE(conv.correlation(out, za, zb, false, false));
        EXPECT_EQ(argmax(out, w, h), expected);
        conv.phase_correlation_cut(out, a, b, 4);
        EXPECT_EQ(argmax(out, w, h), expected);
    }
}

TEST(FftConvolver, CutZeroRemovesTheMean) {
    const int w = 16, h = 8;
    fft_convolver conv(w, h);
    const vek::bitmap<float> a = noise(w, h, 3, 5.0f, 9.0f);
    const vek::bitmap<float> b = noise(w, h, 4, 1.0f, 2.0f);
    ASSERT_TRUE(conv.correlate_images(a, b, 0, false, false));
    double sum = 0, scale = 0;
    for (const cd& v : cells_of(conv.get_buffer1())) {
        sum += v.real();
        scale += std::abs(v.real());
    }
    EXPECT_NEAR(sum, 0.0, 1e-6 * scale);
}

TEST(FftConvolver, CopyCentredMapsShiftsToCells) {
    const int w = 4, h = 6, W = 8, H = 12;
    fft_convolver conv(w, h);
    fft_convolver::cell_bitmap& buffer = conv.get_buffer1();
    // Shift (tx, ty) lives at cell (ty mod H, tx mod W).
    for (int r = 0; r < H; ++r)
        for (int c = 0; c < W; ++c) buffer.set(c, r, cell(float(100 * r + c), 7.0f));
    vek::bitmap<float> out(vek::size2d(w, h));
    conv.copy_centred(out, buffer);
    for (int i = 0; i < h; ++i)
        for (int j = 0; j < w; ++j) {
            const int tx = j - w / 2, ty = i - h / 2;
            const int r = (ty + H) % H, c = (tx + W) % W;
            EXPECT_EQ(out.get(j, i), float(100 * r + c)) << i << ", " << j;
        }
    vek::bitmap<float> small(vek::size2d(w - 1, h));
    EXPECT_THROW(conv.copy_centred(small, buffer), vek::IndexError);
}

TEST(FftConvolver, FillWindowNormalisesAndZeroesTheRest) {
    const int w = 4, h = 3;
    fft_convolver conv(w, h);
    const vek::bitmap<float> src = noise(10, 10, 5, 0.0f, 10.0f);
    conv.get_buffer1().fill(cell(9.0f, 9.0f));
    ASSERT_TRUE(conv.fill_window(conv.get_buffer1(), src, 3, 2, true));
    double sum = 0, sum_sq = 0;
    for (int r = 0; r < 2 * h; ++r)
        for (int c = 0; c < 2 * w; ++c) {
            const cell v = conv.get_buffer1().get(c, r);
            EXPECT_EQ(v.imag(), 0.0f);
            if (r >= h || c >= w) {
                EXPECT_EQ(v.real(), 0.0f);
            } else {
                sum += v.real();
                sum_sq += double(v.real()) * v.real();
            }
        }
    EXPECT_NEAR(sum / (w * h), 0.0, 1e-6);
    EXPECT_NEAR(sum_sq / (w * h), 1.0, 1e-5);

    ASSERT_TRUE(conv.fill_window(conv.get_buffer1(), src, 3, 2, false));
    EXPECT_EQ(conv.get_buffer1().get(1, 2).real(), src.get(4, 4));
    // The window must lie inside its source.
    EXPECT_THROW(conv.fill_window(conv.get_buffer1(), src, 7, 0, false), vek::IndexError);
    EXPECT_THROW(conv.fill_window(conv.get_buffer1(), src, 0, -1, false), vek::IndexError);
}

// Normalising a window of equal pixels would divide by a deviation of 0: such
// a window matches nothing instead of filling the result with NaN.
TEST(FftConvolver, FlatWindowMatchesNothing) {
    const int w = 8, h = 8;
    fft_convolver conv(w, h);
    const vek::bitmap<float> flat = constant(w, h, 1000.1f);
    const vek::bitmap<float> a = noise(w, h, 9);
    EXPECT_FALSE(conv.fill_window(conv.get_buffer1(), flat, 0, 0, true));
    for (const cd& v : cells_of(conv.get_buffer1())) EXPECT_EQ(v, cd(0));

    vek::bitmap<float> out(vek::size2d(w, h));
    out.fill(5.0f);
    EXPECT_FALSE(conv.correlation(out, a, flat, true, true));
    EXPECT_FALSE(conv.correlation(out, flat, a, false, true));
    for (int64_t k = 0; k < out.get_count(); ++k) EXPECT_EQ(out.get_data()[k], 0.0f);
    // Without normalisation a flat window is a plain window.
    EXPECT_TRUE(conv.correlation(out, a, flat, false, false));
    const vek::bitmap<float> with_nan = [&] {
        vek::bitmap<float> b = noise(w, h, 10);
        b.set(2, 3, std::numeric_limits<float>::quiet_NaN());
        return b;
    }();
    EXPECT_FALSE(conv.correlation(out, a, with_nan, false, true));
}

TEST(FftConvolver, MaskedWindowsIgnoreBackground) {
    const int w = 16, h = 16;
    const vek::bitmap<float> scene = noise(64, 64, 21, 0.0f, 1.0f);
    // a: the scene with a block of garbage marked as background; b: the scene
    // moved by (2, -3), with garbage of its own elsewhere.
    vek::arrayWithBkgr<float> a = masked(64, 64, 0.0f, 0), b = masked(64, 64, 0.0f, 0);
    const int dx = 2, dy = -3;
    for (int r = 0; r < 64; ++r)
        for (int c = 0; c < 64; ++c) {
            a.values.set(c, r, scene.get(c, r));
            const int sc = c - dx, sr = r - dy;
            b.values.set(c, r, scene.inside(sc, sr) ? scene.get(sc, sr) : 0.0f);
        }
    for (int r = 20; r < 26; ++r)
        for (int c = 20; c < 30; ++c) {
            a.values.set(c, r, 1e6f);
            a.bkgr.set(c, r, 1);
        }
    for (int r = 28; r < 31; ++r)
        for (int c = 18; c < 22; ++c) {
            b.values.set(c, r, -5e5f);
            b.bkgr.set(c, r, 1);
        }

    fft_convolver conv(w, h);
    ASSERT_TRUE(conv.correlate_masked(a, b, 18, 18, 0, false, true));
    vek::bitmap<float> out(vek::size2d(w, h));
    conv.copy_centred(out, conv.get_buffer1());
    EXPECT_EQ(argmax(out, w, h), std::make_pair(h / 2 + dy, w / 2 + dx));
    ASSERT_TRUE(conv.correlate_masked(a, b, 18, 18, 2, true, false));
    conv.copy_centred(out, conv.get_buffer1());
    EXPECT_EQ(argmax(out, w, h), std::make_pair(h / 2 + dy, w / 2 + dx));

    // Masked cells stay 0; the garbage under the mask changes nothing.
    ASSERT_TRUE(conv.fill_window_masked(conv.get_buffer1(), a.values, a.bkgr, 18, 18, true));
    const std::vector<cd> first = cells_of(conv.get_buffer1());
    EXPECT_EQ(first[(22 - 18) * 2 * w + (24 - 18)], cd(0));
    for (int r = 20; r < 26; ++r)
        for (int c = 20; c < 30; ++c) a.values.set(c, r, -3.0f);
    ASSERT_TRUE(conv.fill_window_masked(conv.get_buffer1(), a.values, a.bkgr, 18, 18, true));
    EXPECT_EQ(cells_of(conv.get_buffer1()), first);
}

TEST(FftConvolver, UnusableMaskedWindows) {
    const int w = 8, h = 8;
    fft_convolver conv(w, h);
    vek::arrayWithBkgr<float> a = masked(20, 20, 3.0f, 1);
    conv.get_buffer1().fill(cell(4.0f, 4.0f));
    EXPECT_FALSE(conv.fill_window_masked(conv.get_buffer1(), a.values, a.bkgr, 2, 2, true));
    for (const cd& v : cells_of(conv.get_buffer1())) EXPECT_EQ(v, cd(0));
    // Without normalisation the (empty) window is usable.
    EXPECT_TRUE(conv.fill_window_masked(conv.get_buffer1(), a.values, a.bkgr, 2, 2, false));
    // Valid pixels that are all equal: flat.
    a.bkgr.fill(0);
    EXPECT_FALSE(conv.fill_window_masked(conv.get_buffer1(), a.values, a.bkgr, 2, 2, true));
    for (const cd& v : cells_of(conv.get_buffer1())) EXPECT_EQ(v, cd(0));
    vek::arrayWithBkgr<float> b;
    b.assign(a);
    EXPECT_FALSE(conv.correlate_masked(a, b, 2, 2, 0, false, true));

    vek::bitmap<unsigned char> wrong(vek::size2d(19, 20));
    wrong.fill(0);
    EXPECT_THROW(conv.fill_window_masked(conv.get_buffer1(), a.values, wrong, 0, 0, false), vek::DimError);
}

TEST(FftConvolver, LocalWindows) {
    const int w = 8, h = 6;
    fft_convolver conv(w, h);
    vek::arrayWithBkgr<float> a = masked(40, 30, 0.0f, 0);
    const vek::bitmap<float> scene = noise(40, 30, 31);
    std::copy_n(scene.get_data(), scene.get_count(), a.values.get_data());

    // Too close to a's edge: false, the buffers untouched.
    conv.get_buffer1().fill(cell(7.0f, 7.0f));
    conv.get_buffer2().fill(cell(7.0f, 7.0f));
    for (auto xy : {std::make_pair(w / 2 - 1, 10), std::make_pair(40 - w / 2, 10), std::make_pair(10, h / 2 - 1),
                    std::make_pair(10, 30 - h / 2)}) {
        EXPECT_FALSE(conv.load_local_windows(a, a, xy.first, xy.second, 0, 0));
        EXPECT_EQ(conv.get_buffer1().get(0, 0), cell(7.0f, 7.0f));
        EXPECT_EQ(conv.get_buffer2().get(5, 5), cell(7.0f, 7.0f));
    }
    ASSERT_TRUE(conv.load_local_windows(a, a, w / 2, h / 2, 0, 0));
    ASSERT_TRUE(conv.load_local_windows(a, a, 40 - w / 2 - 1, 30 - h / 2 - 1, 0, 0));

    // The window of b at the displaced point holds a's window: the
    // correlation peaks at zero shift.
    ASSERT_TRUE(conv.load_local_windows(a, a, 15, 12, 0, 0));
    const std::vector<cd> same = cells_of(conv.get_buffer1());
    EXPECT_EQ(cells_of(conv.get_buffer2()), same);
    // Top-left cell of the window is pixel (x - w/2, y - h/2), normalised.
    double mean = 0, sq = 0;
    for (int r = 12 - h / 2; r < 12 + h / 2; ++r)
        for (int c = 15 - w / 2; c < 15 + w / 2; ++c) {
            mean += scene.get(c, r);
            sq += double(scene.get(c, r)) * scene.get(c, r);
        }
    mean /= w * h;
    const double sigma = std::sqrt(sq / (w * h) - mean * mean);
    EXPECT_NEAR(same[0].real(), (scene.get(15 - w / 2, 12 - h / 2) - mean) / sigma, 1e-5);

    // A window without valid pixels, or a flat one, is unusable.
    vek::arrayWithBkgr<float> b;
    b.assign(a);
    b.bkgr.fill(1);
    EXPECT_FALSE(conv.load_local_windows(a, b, 15, 12, 0, 0));
    b.bkgr.fill(0);
    b.values.fill(2.0f);
    EXPECT_FALSE(conv.load_local_windows(a, b, 15, 12, 0, 0));
    // The second window may reach outside b: the outside counts as invalid.
    EXPECT_TRUE(conv.load_local_windows(a, a, 15, 12, 24, 0));
}

TEST(FftConvolver, Smooth5x5) {
    // A constant stays constant.
    vek::bitmap<float> c = constant(9, 7, 2.5f);
    vek::bitmap<float> out;
    fft_convolver::smooth5x5(c, out, 0.7);
    ASSERT_EQ(out.size(), c.size());
    for (int64_t k = 0; k < out.get_count(); ++k) EXPECT_FLOAT_EQ(out.get_data()[k], 2.5f);

    // An impulse spreads with the weights exp(-k (u^2 + v^2)) / their sum;
    // the two rows and columns along the edges are copied.
    const double k = 0.5;
    vek::bitmap<float> impulse = constant(11, 11, 0.0f);
    impulse.set(5, 5, 1.0f);
    impulse.set(0, 0, 3.0f);
    impulse.set(9, 10, 4.0f);
    fft_convolver::smooth5x5(impulse, out, k);
    double total = 0;
    for (int u = -2; u <= 2; ++u)
        for (int v = -2; v <= 2; ++v) total += std::exp(-k * (u * u + v * v));
    for (int u = -2; u <= 2; ++u)
        for (int v = -2; v <= 2; ++v)
            EXPECT_NEAR(out.get(5 + v, 5 + u), std::exp(-k * (u * u + v * v)) / total, 1e-7) << u << ", " << v;
    EXPECT_EQ(out.get(0, 0), 3.0f);
    EXPECT_EQ(out.get(9, 10), 4.0f);
    EXPECT_EQ(out.get(1, 5), 0.0f);
    EXPECT_EQ(out.get(5, 9), 0.0f);
    EXPECT_EQ(out.get(2, 5), 0.0f);  // beyond the impulse's reach

    // In place gives the same as into another bitmap.
    fft_convolver::smooth5x5(impulse, impulse, k);
    for (int64_t i = 0; i < out.get_count(); ++i) EXPECT_EQ(impulse.get_data()[i], out.get_data()[i]);
}

TEST(FftConvolver, FailuresRaiseSystemErrors) {
    struct bad_case {
        int w, h;
    };
    for (bad_case s : {bad_case{0, 4}, bad_case{4, -1}, bad_case{1 << 20, 1 << 20}}) {
        lumeter_test::log_capture log;
        fft_convolver conv;
        try {
            conv.resize(s.w, s.h);
            FAIL() << "no error for " << s.w << " x " << s.h;
        } catch (const vek::SystemError& e) {
            EXPECT_STREQ(e.msg, "FFT error!");
            EXPECT_STREQ(e.file, "fft_convolver");
            EXPECT_EQ(e.line, 70);
            EXPECT_EQ(e.code, fft_bad_length);
        }
        EXPECT_FALSE(conv.is_planned());
        const auto records = log.records();
        ASSERT_GE(records.size(), 1u);
        EXPECT_EQ(records[0].level, 1);
        EXPECT_EQ(records[0].text, "FFT error message =Inconsistent transform length");
    }
    {
        lumeter_test::log_capture log;
        EXPECT_THROW(fft_convolver::check_dfti_status(12345), vek::SystemError);
        ASSERT_FALSE(log.texts().empty());
        EXPECT_EQ(log.texts()[0], "FFT Error Status is not a member of Predefined Error Class");
        lumeter_test::log_capture quiet;
        EXPECT_NO_THROW(fft_convolver::check_dfti_status(0));
        EXPECT_TRUE(quiet.texts().empty());
    }
    // A transform before any size is an error, not a crash.
    fft_convolver unplanned;
    try {
        unplanned.cross_correlate(0);
        FAIL() << "no error";
    } catch (const vek::GenericError& e) {
        EXPECT_EQ(e.code, fft_not_planned);
    }
    vek::bitmap<float> out(vek::size2d(4, 4));
    const vek::bitmap<float> a = noise(4, 4, 1);
    EXPECT_THROW(unplanned.correlation(out, a, a, false, true), vek::SystemError);
    fft_convolver conv(8, 8);
    EXPECT_THROW(conv.correlation(out, a, a, false, true), vek::IndexError);
}

// Convolvers on several threads at once, of shared and of their own sizes,
// created and destroyed while the others run, give the single-threaded result.
TEST(FftConvolver, ConcurrentConvolvers) {
    const int sizes[] = {16, 24, 16, 32};
    std::vector<std::vector<float>> expected;
    for (int n : sizes) {
        fft_convolver conv(n, n);
        vek::bitmap<float> out(vek::size2d(n, n));
        conv.correlation(out, noise(n, n, n), noise(n, n, n + 1), true, true);
        expected.emplace_back(out.get_data(), out.get_data() + out.get_count());
    }
    std::vector<int> mismatches(std::size(sizes), 0);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < std::size(sizes); ++t) {
        threads.emplace_back([&, t] {
            const int n = sizes[t];
            const vek::bitmap<float> a = noise(n, n, n), b = noise(n, n, n + 1);
            for (int rep = 0; rep < 20; ++rep) {
                fft_convolver conv(n, n);
                vek::bitmap<float> out(vek::size2d(n, n));
                conv.correlation(out, a, b, true, true);
                for (int64_t k = 0; k < out.get_count(); ++k)
                    if (std::fabs(out.get_data()[k] - expected[t][k]) > 1e-3f) ++mismatches[t];
            }
        });
    }
    for (std::thread& th : threads) th.join();
    for (int m : mismatches) EXPECT_EQ(m, 0);
}

}  // namespace
