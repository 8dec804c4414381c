#include "marker_matcher.h"

#include <algorithm>
#include <cmath>

#include <jama/jama_qr.h>
#include <tnt/tnt_array2d.h>

#include "approximation.h"
#include "log_access.h"

namespace {

// Surface-fit and centroid diagnostics go to the log at level 4.
void log_diagnostic(const char* text) { log_text(log_info, text); }

// Positions beyond this are not pixel positions of any image.
constexpr double max_position = 1e9;

}  // namespace

marker_matcher::marker_matcher() = default;

marker_matcher::marker_matcher(int b) : fft_convolver(4 * b, 4 * b) { make_images(4 * b); }

void marker_matcher::resize(int b) {
    fft_convolver::resize(4 * b, 4 * b);
    make_images(4 * b);
}

void marker_matcher::make_images(int a) {
    W = H = a;
    for (vek::bitmap<float>* image : {&window, &kernel, &result}) {
        image->release();
        image->create(vek::size2d(a, a));
        image->fill(0.0f);
    }
    window_bkgr.release();
    window_bkgr.create(vek::size2d(a, a));
    window_bkgr.fill(1);
}

void marker_matcher::make_cross_kernel(int s) {
    kernel.fill(1.0f);
    const int a = s / 2;
    auto put = [&](int r, int c, float v) {
        if (kernel.inside(c, r)) kernel.set(c, r, v);
    };
    for (int c = W / 2 - a; c <= W / 2 + a; ++c) {
        put(H / 2, c, 0.5f);
        put(H / 2 - 1, c, 0.7f);
        put(H / 2 + 1, c, 0.7f);
    }
    for (int r = H / 2 - a; r <= H / 2 + a; ++r) {
        put(r, W / 2, 0.5f);
        put(r, W / 2 - 1, 0.7f);
        put(r, W / 2 + 1, 0.7f);
    }
}

template <class Value>
void marker_matcher::draw_disc(double radius, Value value) {
    const int reach = static_cast<int>(radius);
    for (int dr = -reach; dr <= reach; ++dr) {
        for (int dc = -reach; dc <= reach; ++dc) {
            const double d = std::sqrt(static_cast<double>(dr * dr + dc * dc));
            const int r = H / 2 + dr;
            const int c = W / 2 + dc;
            if (d > radius || !kernel.inside(c, r)) continue;
            kernel.set(c, r, value(d));
        }
    }
}

void marker_matcher::make_disc_kernel(int s) {
    kernel.fill(1.0f);
    if (s <= 0) return;
    // Precise_centroid fits a quadratic to the 5 x 5 correlation cells
    // around the peak. A pit that darkens as a paraboloid correlates with any
    // spot lying inside it into an exactly quadratic surface, whose extremum
    // is the spot's centroid: the fit adds no bias. A flat disc gives a
    // cone, a blurred one a bell, which the fit pulls toward the nearest
    // whole pixel (by 0.05 px for a 3 px spot and a blur of 1.5). The rim beyond
    // the marker's radius keeps the spot, moved by the fit box's 2 cells,
    // inside the paraboloid.
    const double radius = 0.5 * s + disc_rim;
    draw_disc(radius, [radius](double d) { return static_cast<float>(1.0 - 0.9 * (1.0 - d * d / (radius * radius))); });
}

void marker_matcher::make_cone_kernel(int s) {
    kernel.fill(0.1f);
    if (s <= 0) return;
    // The cone's slope reaches 0 at radius s: a whole cone correlates with a
    // bright spot into a smooth peak, which the quadratic fit of
    // Precise_centroid locates without the bias of a truncated one.
    draw_disc(s, [s](double d) { return static_cast<float>(static_cast<double>(s - static_cast<int>(d)) / s); });
}

bool marker_matcher::refine_marker(const vek::image& image, vek::marker& marker) {
    const vek::bitmap<float>& field = *image.get_field();
    const vek::bitmap<unsigned char>& mask = *image.get_bkgr();
    if (W == 0 || !std::isfinite(marker.x) || !std::isfinite(marker.y) || std::fabs(marker.x) > max_position ||
        std::fabs(marker.y) > max_position) {
        return false;
    }
    const int x0 = static_cast<int>(std::floor(marker.x));
    const int y0 = static_cast<int>(std::floor(marker.y));

    double sum = 0;
    long long valid = 0;
    const bool same_size = field.size() == mask.size();
    for (int i = 0; i < H; ++i) {
        float* w_row = window.row(i);
        unsigned char* b_row = window_bkgr.row(i);
        std::fill_n(w_row, W, 0.0f);
        std::fill_n(b_row, W, static_cast<unsigned char>(1));
        const int r = y0 + i - H / 2;
        if (r < 0 || r >= mask.get_height()) continue;
        // The columns of this row that lie on the mask.
        const int c_first = x0 - W / 2;
        const int j_begin = std::max(0, -c_first);
        const int j_end = std::min(W, mask.get_width() - c_first);
        const unsigned char* m_row = mask.row(r);
        const float* f_row = same_size ? field.row(r) : nullptr;
        double row_sum = 0;
        for (int j = j_begin; j < j_end; ++j) {
            const int c = c_first + j;
            if (m_row[c] != 0) continue;
            const float v = same_size ? f_row[c] : (field.inside(c, r) ? field.get(c, r) : 0.0f);
            w_row[j] = v;
            b_row[j] = 0;
            row_sum += v;
            ++valid;
        }
        sum += row_sum;
    }
    // Cells outside the image or over background take the mean of the valid
    // ones: as 0 they would form a dark area with a sharp edge, onto which
    // the kernel of a pit near the image's border would be matched.
    if (valid == 0) return false;
    const float mean = static_cast<float>(sum / valid);
    for (int64_t k = 0; k < window.get_count(); ++k) {
        if (window_bkgr.get_data()[k] != 0) window.get_data()[k] = mean;
    }

    // A flat window (or kernel) matches nothing.
    if (!correlation(result, window, kernel, true, true)) return false;

    int ip = -1;
    int jp = -1;
    if (!marker_detail::find_peak(result, ip, jp)) return false;

    const vek::arrayWithBkgr<float> peak_area(static_cast<const vek::bitmap<float>&>(result),
                                              static_cast<const vek::bitmap<unsigned char>&>(window_bkgr));
    double peak[2] = {static_cast<double>(jp), static_cast<double>(ip)};
    if (!Precise_centroid(peak_area, peak, 4)) return false;

    const double m = peak[0] - W / 2;
    const double l = peak[1] - H / 2;
    if (std::fabs(m) > W / 4 || std::fabs(l) > H / 4) return false;
    marker.x = x0 - m;
    marker.y = y0 - l;
    return true;
}

void marker_matcher::refine_markers(vek::image& image) {
    for (vek::marker& m : image.markers.markers) {
        if (m.active) refine_marker(image, m);
    }
}

namespace marker_detail {

bool find_peak(const vek::bitmap<float>& values, int& row, int& column) {
    row = column = -1;
    float best = -1e10f;
    for (int i = 0; i < values.get_height(); ++i) {
        const float* v = values.row(i);
        for (int j = 0; j < values.get_width(); ++j) {
            if (v[j] > best) {
                best = v[j];
                row = i;
                column = j;
            }
        }
    }
    return row >= 0;
}

}  // namespace marker_detail

bool Approx_surface(const vek::arrayWithBkgr<float>& image, const int low[2], const int high[2],
                    std::vector<double>& coefficients) {
    image.check_mask(__LINE__);
    std::vector<fit_point> points;
    std::vector<double> values;
    // Only the part of the box inside the image can hold valid pixels.
    const int r_first = std::max(low[1], 0);
    const int r_last = std::min(high[1], image.values.get_height() - 1);
    const int c_first = std::max(low[0], 0);
    const int c_last = std::min(high[0], image.values.get_width() - 1);
    for (int r = r_first; r <= r_last; ++r) {
        for (int c = c_first; c <= c_last; ++c) {
            if (!image.is_valid(c, r)) continue;
            values.push_back(image.values.get(c, r));
            points.push_back(fit_point{static_cast<double>(c - low[0]), static_cast<double>(r - low[1])});
        }
    }
    surface_approximation surface(6, quadratic_term);
    if (!surface.fit(points, values, coefficients)) {
        log_diagnostic("Approx_surface:Can't find LSQ fit");
        return false;
    }
    int worst = -1;
    const double error = surface.residual(points, values, coefficients, worst);
    log_access log = get_log();
    log.set_level(log_info);
    log.put("Approx_surface:Gauss approximation: error=");
    log.put(error);
    log.put(" maximum at:");
    log.put(worst);
    return true;
}

bool Precise_centroid(const vek::arrayWithBkgr<float>& image, double position[2], int size) {
    const double x = position[0];
    const double y = position[1];
    const int s = size / 2;
    // A position that is no pixel position gives a box without pixels.
    int low[2] = {0, 0};
    int high[2] = {-1, -1};
    if (std::isfinite(x) && std::isfinite(y) && std::fabs(x) < max_position && std::fabs(y) < max_position) {
        low[0] = static_cast<int>(x - s);
        low[1] = static_cast<int>(y - s);
        high[0] = static_cast<int>(x + s);
        high[1] = static_cast<int>(y + s);
    }
    std::vector<double> c(6, 0.0);
    if (!Approx_surface(image, low, high, c)) return false;

    // Curvatures within the rounding of the fit are none: a plane or a flat
    // box has no extremum, whatever sign its rounding gives them.
    const double extent = std::max({1, high[0] - low[0], high[1] - low[1]});
    const double curvature = (std::fabs(c[3]) + std::fabs(c[4]) + std::fabs(c[5])) * extent * extent;
    const double level = std::fabs(c[0]) + (std::fabs(c[1]) + std::fabs(c[2])) * extent;
    if (curvature <= 1e-10 * level) c[3] = c[4] = c[5] = 0.0;

    // The Hessian [[2 c3, c5], [c5, 2 c4]] is indefinite at a saddle, also
    // one along the diagonals (c3 c4 >= 0 but c5^2 larger); a determinant
    // within rounding of 0 leaves the extremum undetermined.
    const double det = 4.0 * c[3] * c[4] - c[5] * c[5];
    const double scale = std::max({2.0 * std::fabs(c[3]), 2.0 * std::fabs(c[4]), std::fabs(c[5])});
    const double negligible = 1e-12 * scale * scale;
    if (det < -negligible) {
        log_diagnostic("Precise_centroid: no extremal point");
        return false;
    }
    TNT::Array2D<double> hessian(2, 2);
    hessian[0][0] = 2.0 * c[3];
    hessian[0][1] = c[5];
    hessian[1][0] = c[5];
    hessian[1][1] = 2.0 * c[4];
    TNT::Array2D<double> right(2, 1);
    right[0][0] = -c[1];
    right[1][0] = -c[2];
    JAMA::QR<double> qr(hessian);
    if (!qr.isFullRank() || !(std::fabs(det) > negligible)) {
        log_diagnostic("Precise_centroid:Can't solve the equation");
        return false;
    }
    const TNT::Array2D<double> solution = qr.solve(right);
    const double xs = low[0] + solution[0][0];
    const double ys = low[1] + solution[1][0];
    const double dx = xs - x;
    const double dy = ys - y;
    if (!(dx * dx + dy * dy <= static_cast<double>(size) * size)) {
        log_diagnostic("Precise_centroid:extreem is beyound scope");
        return false;
    }
    position[0] = xs;
    position[1] = ys;
    return true;
}
