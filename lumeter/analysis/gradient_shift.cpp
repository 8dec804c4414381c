#include "gradient_shift.h"

#include <algorithm>
#include <cmath>

#include "fft_convolver.h"

namespace {

// Gradient components of this magnitude or less are not tested for outliers.
constexpr double gradient_epsilon = 1.1920928955078125e-6;

// What a window cell holds.
constexpr unsigned char cell_invalid = 0;    // a background pixel, or none of its image
constexpr unsigned char cell_valid = 1;      // a pixel of its image
constexpr unsigned char cell_uncovered = 2;  // the last column (row) of an odd size

// Every cell becomes (v - mean) / deviation, the zeros of invalid cells included.
void normalise(vek::bitmap<float>& window, const window_moments& m) {
    const float mean = static_cast<float>(m.mean);
    const float inv = static_cast<float>(1.0 / m.deviation);
    float* v = window.get_data();
    for (int64_t k = 0; k < window.get_count(); ++k) v[k] = (v[k] - mean) * inv;
}

}  // namespace

gradient_shift::gradient_shift() = default;

gradient_shift::gradient_shift(int w_, int h_) { resize(w_, h_); }

void gradient_shift::resize(int w_, int h_) {
    const int interior = std::max(w_ - 2, 0) * std::max(h_ - 2, 0);
    first.release();
    second.release();
    first.create(vek::size2d(w_, h_));
    second.create(vek::size2d(w_, h_));
    first.fill(0.0f);
    second.fill(0.0f);
    w = w_;
    h = h_;
    values.reserve(static_cast<std::size_t>(interior));
    points.reserve(static_cast<std::size_t>(interior));
    coefficients.resize(3, 0.0);
    const std::size_t cells = static_cast<std::size_t>(std::max(w_, 0)) * static_cast<std::size_t>(std::max(h_, 0));
    valid_first.assign(cells, cell_valid);
    valid_second.assign(cells, cell_valid);
}

bool gradient_shift::load_windows(const vek::arrayWithBkgr<float>& a, const vek::arrayWithBkgr<float>& b, int x,
                                  int y, int dx, int dy) {
    if (x < w / 2 || x >= a.values.get_width() - w / 2 || y < h / 2 || y >= a.values.get_height() - h / 2) {
        return false;
    }
    // Cleared first, so that the column and row an odd size leaves out do not
    // keep an earlier window's values; those cells are marked uncovered.
    first.fill(0.0f);
    second.fill(0.0f);
    auto cell = [this](int r, int c) { return static_cast<std::size_t>(r * w + c); };
    std::fill(valid_first.begin(), valid_first.end(), cell_uncovered);
    for (int r = 0; r < 2 * (h / 2); ++r)
        for (int c = 0; c < 2 * (w / 2); ++c) valid_first[cell(r, c)] = cell_invalid;
    valid_second = valid_first;
    const window_moments ma = read_local_window(a, x, y, w, h, [&](int r, int c, float v) {
        first.set(c, r, v);
        valid_first[cell(r, c)] = cell_valid;
    });
    const window_moments mb = read_local_window(b, x + dx, y + dy, w, h, [&](int r, int c, float v) {
        second.set(c, r, v);
        valid_second[cell(r, c)] = cell_valid;
    });
    if (ma.flat || mb.flat) return false;
    // Both windows are scaled by the moments of the same pixels: moments of
    // different pixel sets would scale them apart, and the fit would read
    // that as a shift. With the same valid cells these are ma and mb.
    window_moments ja = ma, jb = mb;
    if (valid_first != valid_second) {
        double sa = 0, qa = 0, sb = 0, qb = 0, shift_a = 0, shift_b = 0;
        long long n = 0;
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c) {
                if (valid_first[cell(r, c)] != cell_valid || valid_second[cell(r, c)] != cell_valid) continue;
                const float va = first.get(c, r);
                const float vb = second.get(c, r);
                if (n == 0) {
                    shift_a = va;
                    shift_b = vb;
                }
                const double da = va - shift_a;
                const double db = vb - shift_b;
                sa += da;
                qa += da * da;
                sb += db;
                qb += db * db;
                ++n;
            }
        ja = make_moments(sa, qa, n, shift_a);
        jb = make_moments(sb, qb, n, shift_b);
        if (ja.flat || jb.flat) return false;
    }
    normalise(first, ja);
    normalise(second, jb);
    return true;
}

bool gradient_shift::estimate(float shift[2]) {
    values.clear();
    points.clear();
    coefficients.assign(3, 0.0);
    shift[0] = shift[1] = 0.0f;
    auto f = [this](int i, int j) { return static_cast<double>(first.get(j, i)); };
    // What the cells a pixel's difference and gradients read hold, one bit
    // per kind of cell: the 3 x 3 around it in first, the pixel itself in
    // second.
    auto kinds_read = [this](int i, int j) {
        unsigned kinds = 1u << valid_second[static_cast<std::size_t>(i * w + j)];
        for (int r = i - 1; r <= i + 1; ++r)
            for (int c = j - 1; c <= j + 1; ++c) kinds |= 1u << valid_first[static_cast<std::size_t>(r * w + c)];
        return kinds;
    };
    for (int i = 1; i < h - 1; ++i) {
        for (int j = 1; j < w - 1; ++j) {
            const unsigned kinds = kinds_read(i, j);
            // Pixels that read a cell an odd size leaves uncovered are simply
            // not part of the window.
            if (kinds & (1u << cell_uncovered)) continue;
            // A pixel that reads an invalid one has no sound difference or
            // gradient, and a fit over the rest is biased by the part left
            // out beyond the estimator's accuracy: such windows give no shift.
            if (kinds & (1u << cell_invalid)) {
                values.clear();
                points.clear();
                return false;
            }
            const double diff = static_cast<double>(second.get(j, i)) - f(i, j);
            const double gx = (f(i - 1, j + 1) + f(i, j + 1) + f(i + 1, j + 1) - f(i - 1, j - 1) - f(i, j - 1) -
                               f(i + 1, j - 1)) /
                              6.0;
            const double gy = (f(i + 1, j - 1) + f(i + 1, j) + f(i + 1, j + 1) - f(i - 1, j - 1) - f(i - 1, j) -
                               f(i - 1, j + 1)) /
                              6.0;
            const bool outlier = (std::fabs(gx) > gradient_epsilon && std::fabs(diff / gx) >= 2.0) ||
                                 (std::fabs(gy) > gradient_epsilon && std::fabs(diff / gy) >= 2.0);
            if (outlier) continue;
            points.push_back(fit_point{gx, gy});
            values.push_back(diff);
        }
    }
    if (points.size() < 4) return false;
    const linear_basis basis;
    lsq_approximation<linear_basis> fit(3, &basis);
    if (!fit.fit(points, values, coefficients)) return false;
    shift[0] = static_cast<float>(coefficients[1]);
    shift[1] = static_cast<float>(coefficients[2]);
    return true;
}
