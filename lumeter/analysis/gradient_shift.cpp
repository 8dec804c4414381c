#include "gradient_shift.h"

#include <algorithm>
#include <cmath>

#include "fft_convolver.h"

namespace {

// Gradient components of this magnitude or less are not tested for outliers.
constexpr double gradient_epsilon = 1.1920928955078125e-6;

// Every pixel becomes (v - mean) / deviation, the zeros of invalid pixels included.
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
}

bool gradient_shift::load_windows(const vek::arrayWithBkgr<float>& a, const vek::arrayWithBkgr<float>& b, int x,
                                  int y, int dx, int dy) {
    if (x < w / 2 || x >= a.values.get_width() - w / 2 || y < h / 2 || y >= a.values.get_height() - h / 2) {
        return false;
    }
    // Cleared first, so that the column and row an odd size leaves out do not
    // keep an earlier window's values.
    first.fill(0.0f);
    second.fill(0.0f);
    const window_moments ma = read_local_window(a, x, y, w, h, [&](int r, int c, float v) { first.set(c, r, v); });
    const window_moments mb =
        read_local_window(b, x + dx, y + dy, w, h, [&](int r, int c, float v) { second.set(c, r, v); });
    if (ma.flat || mb.flat) return false;
    normalise(first, ma);
    normalise(second, mb);
    return true;
}

bool gradient_shift::estimate(float shift[2]) {
    values.clear();
    points.clear();
    coefficients.assign(3, 0.0);
    shift[0] = shift[1] = 0.0f;
    auto f = [this](int i, int j) { return static_cast<double>(first.get(j, i)); };
    for (int i = 1; i < h - 1; ++i) {
        for (int j = 1; j < w - 1; ++j) {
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
