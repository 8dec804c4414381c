#include "marker_matcher.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include <jama/jama_qr.h>
#include <tnt/tnt_array2d.h>

#include "approximation.h"
#include "log_access.h"

namespace {

// Surface-fit and centroid diagnostics go to the log at level 4.
void log_diagnostic(const char* text) { log_text(log_info, text); }

// Positions beyond this are not pixel positions of any image.
constexpr double max_position = 1e9;

// The background plane's fits at most: a wide spot in a corner of the
// window settles within about ten, and kept cells that alternate between
// two sets would never settle.
constexpr int max_background_fits = 12;

// How far a refined centre may lie from the centre of its spot's upper half
// (px).
constexpr double max_landing = 1.5;

// How far beyond its spot's edge (its cells above half the spot's height)
// a marker may start and still mark it (px).
constexpr double max_marker_offset = 3.0;

// The widths of the rings of background around a spot through which its
// local background is fitted (px): the narrow one when it holds enough
// cells, else the wide one.
constexpr double narrow_ring = 3.0;
constexpr double wide_ring = 8.0;

// How many times the side of the marker's own window a window may grow to
// hold a dot far larger than the marker.
constexpr int max_growth = 4;

// The part of a spot's centre weights that must lie on the image.
constexpr double min_kept = 0.9;

// How far the bell fitted to a spot among neighbours may lie from the
// centre of its rest (px).
constexpr double max_disagreement = 0.15;

// Solves a x = b for a small dense system (n x n, row-major) by Gaussian
// elimination with partial pivoting; false when it is singular.
bool solve_small(double* a, double* b, int n) {
    for (int c = 0; c < n; ++c) {
        int pivot = c;
        for (int r = c + 1; r < n; ++r)
            if (std::fabs(a[r * n + c]) > std::fabs(a[pivot * n + c])) pivot = r;
        const double p = a[pivot * n + c];
        if (!(std::fabs(p) > 0)) return false;
        if (pivot != c) {
            for (int k = 0; k < n; ++k) std::swap(a[pivot * n + k], a[c * n + k]);
            std::swap(b[pivot], b[c]);
        }
        for (int r = c + 1; r < n; ++r) {
            const double f = a[r * n + c] / p;
            if (f == 0) continue;
            for (int k = c; k < n; ++k) a[r * n + k] -= f * a[c * n + k];
            b[r] -= f * b[c];
        }
    }
    for (int r = n - 1; r >= 0; --r) {
        double v = b[r];
        for (int k = r + 1; k < n; ++k) v -= a[r * n + k] * b[k];
        b[r] = v / a[r * n + r];
    }
    return true;
}

// The median of values, from some 128 of them, every k-th, when they are
// more: the scale of noise is known as well from those. values keeps those
// it was taken from, reordered.
float median_of(std::vector<float>& values) {
    if (values.size() > 192) {
        const std::size_t k = values.size() / 128;
        std::size_t m = 0;
        for (std::size_t i = 0; i < values.size(); i += k) values[m++] = values[i];
        values.resize(m);
    }
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// The background of a window, value ~ level + slope_u u + slope_v v in
// cells (u, v) counted from the window's centre.
struct background_plane {
    double level = 0, slope_u = 0, slope_v = 0;

    double at(double u, double v) const { return level + slope_u * u + slope_v * v; }
};

// Least-squares sums of a plane over chosen cells.
struct plane_sums {
    double n = 0, u = 0, v = 0, uu = 0, vv = 0, uv = 0, f = 0, uf = 0, vf = 0;

    void add(double cu, double cv, double value) {
        n += 1;
        u += cu;
        v += cv;
        uu += cu * cu;
        vv += cv * cv;
        uv += cu * cv;
        f += value;
        uf += cu * value;
        vf += cv * value;
    }

    // The cells of a row at cv, given by their sums: count, of cu, of cu^2,
    // of the values and of cu times the values.
    void add_row(double cv, double count, double su, double suu, double sf, double suf) {
        n += count;
        u += su;
        v += cv * count;
        uu += suu;
        vv += cv * cv * count;
        uv += cv * su;
        f += sf;
        uf += suf;
        vf += cv * sf;
    }

    // Cells on one line (or a single cell) do not determine a slope: the
    // plane is then their mean level.
    background_plane solve() const {
        background_plane plane;
        plane.level = f / n;
        // The normal equations of the coordinates centred on the cells' mean.
        const double cuu = uu - u * u / n, cvv = vv - v * v / n, cuv = uv - u * v / n;
        const double cuf = uf - u * f / n, cvf = vf - v * f / n;
        const double det = cuu * cvv - cuv * cuv;
        if (!(cuu > 0) || !(cvv > 0) || !(det > 1e-9 * cuu * cvv)) return plane;
        plane.slope_u = (cuf * cvv - cvf * cuv) / det;
        plane.slope_v = (cvf * cuu - cuf * cuv) / det;
        plane.level -= (plane.slope_u * u + plane.slope_v * v) / n;
        return plane;
    }
};

// The step of the grid of about 16 x 16 cells over which a window's
// background is fitted; 1 (every cell) when fewer than 64 of its cells are
// valid.
int grid_step(const vek::bitmap<unsigned char>& bkgr) {
    const int W = bkgr.get_width();
    const int H = bkgr.get_height();
    const int step = std::max(1, std::max(W, H) / 16);
    int grid_cells = 0;
    for (int i = 0; i < H; i += step)
        for (int j = 0; j < W; j += step) grid_cells += bkgr.row(i)[j] == 0;
    return grid_cells < 64 ? 1 : step;
}

// The plane under the valid cells of a window (bkgr 0), fitted without the
// spots on it: a plain least-squares plane leans towards a spot off the
// window's centre (by several counts when the image's border cuts the
// window down to the spot's neighbourhood). The first fit keeps the cells
// within 3 robust deviations (1.4826 median absolute deviations) of the
// median level, each fit after it those within 3 robust deviations of the
// one before, which leaves out every spot that stands out of the noise and
// keeps about half of the cells or more. The fits go on until the plane
// stays within a hundredth of the noise of the one before (at most
// max_background_fits): a spot wider than the marker's in a corner of the
// window tilts a plane so far that three fits still leave a slope of counts
// per pixel, and a deviation that hides the marker's own spot in seeming
// noise. spread is that robust deviation.
//
// The fits take every step-th cell of every step-th row, a grid of about
// 16 x 16 cells. The slope of a plane through some 250 cells is known to a
// few thousandths of a count per pixel under noise of a count, far below
// the slopes that move a centre (a slope of 1 left in the window moved it by
// a quarter pixel), and the fit costs little beside the correlation even
// for the largest windows. A window cut down to fewer valid cells of the
// grid (by the image's border or its background) is fitted over all of its
// cells. deviations is scratch space; noise becomes the robust deviation of
// the cells from the plane. False when the window has no valid cell.
bool fit_background(const vek::bitmap<float>& window, const vek::bitmap<unsigned char>& bkgr,
                    std::vector<float>& deviations, background_plane& plane, double& noise, double& spread) {
    const int W = window.get_width();
    const int H = window.get_height();
    const int step = grid_step(bkgr);

    // The first plane is the median level, with the cells within 3 robust
    // deviations of it: a least-squares start leans so far towards a spot
    // that covers a fifth of the window (a dot far larger than the marker)
    // that its spot's cells seem noise and are kept in every fit after it.
    deviations.clear();
    for (int i = 0; i < H; i += step) {
        const float* w_row = window.row(i);
        const unsigned char* b_row = bkgr.row(i);
        for (int j = 0; j < W; j += step)
            if (b_row[j] == 0) deviations.push_back(w_row[j]);
    }
    if (deviations.empty()) return false;
    plane = background_plane{median_of(deviations), 0, 0};
    for (float& d : deviations) d = static_cast<float>(std::fabs(d - plane.level));
    double limit = std::max(3.0 * 1.4826 * median_of(deviations), 1e-6 * (1.0 + std::fabs(plane.level)));
    for (int pass = 0; pass < max_background_fits; ++pass) {
        const background_plane previous = plane;
        plane_sums sums;
        for (int i = 0; i < H; i += step) {
            const float* w_row = window.row(i);
            const unsigned char* b_row = bkgr.row(i);
            const double v = i - H / 2;
            double count = 0, su = 0, suu = 0, sf = 0, suf = 0;
            for (int j = 0; j < W; j += step) {
                if (b_row[j] != 0) continue;
                const double u = j - W / 2;
                if (!(std::fabs(w_row[j] - plane.at(u, v)) <= limit)) continue;
                count += 1;
                su += u;
                suu += u * u;
                sf += w_row[j];
                suf += u * w_row[j];
            }
            if (count > 0) sums.add_row(v, count, su, suu, sf, suf);
        }
        if (sums.n == 0) return false;
        plane = sums.solve();
        // A plane that moves by a hundredth of the noise (of the plane
        // before) nowhere in the window stays as it was: the cells at the
        // limit would swap in and out for many fits more.
        const double moved =
            std::fabs(plane.level - previous.level) +
            0.5 * std::max(W, H) *
                (std::fabs(plane.slope_u - previous.slope_u) + std::fabs(plane.slope_v - previous.slope_v));
        if (pass > 1 && moved <= 0.01 * noise) break;
        const bool settled = pass > 0 && moved == 0;

        deviations.clear();
        for (int i = 0; i < H; i += step) {
            const float* w_row = window.row(i);
            const unsigned char* b_row = bkgr.row(i);
            for (int j = 0; j < W; j += step)
                if (b_row[j] == 0)
                    deviations.push_back(static_cast<float>(std::fabs(w_row[j] - plane.at(j - W / 2, i - H / 2))));
        }
        // A noiseless plane deviates from its fit by rounding only.
        noise = 1.4826 * median_of(deviations);
        limit = std::max(3.0 * noise, 1e-6 * (1.0 + std::fabs(plane.level)));
        if (settled) break;
    }
    spread = noise;
    // Light that varies across the window far from a plane (a lamp's
    // fall-off) leaves its curve in the deviations from the plane, which
    // would seem noise that hides the spots; the second differences of
    // neighbouring cells hold the noise alone.
    deviations.clear();
    for (int i = 0; i < H; i += step) {
        const float* w_row = window.row(i);
        const unsigned char* b_row = bkgr.row(i);
        for (int j = 1; j + 1 < W; j += step)
            if (b_row[j - 1] == 0 && b_row[j] == 0 && b_row[j + 1] == 0)
                deviations.push_back(static_cast<float>(std::fabs(w_row[j - 1] - 2.0 * w_row[j] + w_row[j + 1])));
    }
    if (deviations.size() >= 16) noise = std::min(noise, 1.4826 * median_of(deviations) / std::sqrt(6.0));
    return true;
}

// Takes from values (the window less its background plane) the curve that
// light varying across the window leaves in it: a quadratic surface fitted
// to the valid cells of the grid of fit_background, the first fit without
// the cells beyond first_limit of the plane, each after it without the cells
// beyond 3 robust deviations of the one before (the spots). Spots are then told from the light by how they stand out of
// their surroundings, not of a plane across the whole window.
void take_curve(vek::bitmap<float>& values, const vek::bitmap<unsigned char>& bkgr, std::vector<float>& deviations,
                double first_limit) {
    const int W = values.get_width();
    const int H = values.get_height();
    const int step = grid_step(bkgr);
    const double scale = 2.0 / std::max(W, H);
    // The powers of u and of v in each term of quadratic_terms.
    static constexpr int u_power[6] = {0, 1, 0, 2, 0, 1}, v_power[6] = {0, 0, 1, 0, 2, 1};
    double a[36], b[6];
    double c[6] = {};
    // The curve along row i, as level + (slope + c3 u) u: it is taken at
    // every cell of the window.
    struct along_row {
        double level, slope, bend;
        double at(double u) const { return level + (slope + bend * u) * u; }
    };
    auto row_curve = [&c, H, scale](int i) {
        const double v = (i - H / 2) * scale;
        return along_row{c[0] + (c[2] + c[4] * v) * v, c[1] + c[5] * v, c[3]};
    };
    double limit = first_limit;
    // The cells a fit took, told by their count and the sum of their
    // numbers: the same cells give the same curve again.
    long long taken = -1;
    constexpr int passes = 4;
    for (int pass = 0; pass < passes; ++pass) {
        std::fill(a, a + 36, 0.0);
        std::fill(b, b + 6, 0.0);
        int used = 0;
        long long sum = 0;
        for (int i = 0; i < H; i += step) {
            // Along a row v stays: the sums of u^k (k to 4) and of the
            // value times u^k (k to 2) over its cells make its part of the
            // normal equations.
            double u_sums[5] = {}, value_sums[3] = {};
            const along_row row = row_curve(i);
            for (int j = 0; j < W; j += step) {
                if (bkgr.row(i)[j] != 0) continue;
                const double value = values.row(i)[j];
                const double u = (j - W / 2) * scale, u2 = u * u;
                if (!(std::fabs(value - row.at(u)) <= limit)) continue;
                u_sums[0] += 1;
                u_sums[1] += u;
                u_sums[2] += u2;
                u_sums[3] += u2 * u;
                u_sums[4] += u2 * u2;
                value_sums[0] += value;
                value_sums[1] += value * u;
                value_sums[2] += value * u2;
                ++used;
                sum += i * W + j;
            }
            if (u_sums[0] == 0) continue;
            const double v = (i - H / 2) * scale;
            const double v_powers[5] = {1, v, v * v, v * v * v, v * v * v * v};
            for (int p = 0; p < 6; ++p) {
                b[p] += v_powers[v_power[p]] * value_sums[u_power[p]];
                for (int q = p; q < 6; ++q)
                    a[p * 6 + q] += v_powers[v_power[p] + v_power[q]] * u_sums[u_power[p] + u_power[q]];
            }
        }
        const long long now_taken = sum * (W * H + 1) + used;
        if (now_taken == taken) break;
        taken = now_taken;
        for (int p = 0; p < 6; ++p)
            for (int q = p + 1; q < 6; ++q) a[q * 6 + p] = a[p * 6 + q];
        if (used < 24 || !solve_small(a, b, 6)) return;
        std::copy(b, b + 6, c);
        if (pass == passes - 1) break;
        deviations.clear();
        for (int i = 0; i < H; i += step) {
            const along_row row = row_curve(i);
            for (int j = 0; j < W; j += step)
                if (bkgr.row(i)[j] == 0)
                    deviations.push_back(static_cast<float>(std::fabs(values.row(i)[j] - row.at((j - W / 2) * scale))));
        }
        limit = std::max(3.0 * 1.4826 * median_of(deviations), 1e-6);
    }
    for (int i = 0; i < H; ++i) {
        float* v_row = values.row(i);
        const unsigned char* b_row = bkgr.row(i);
        const along_row row = row_curve(i);
        for (int j = 0; j < W; ++j)
            if (b_row[j] == 0) v_row[j] -= static_cast<float>(row.at((j - W / 2) * scale));
    }
}

}  // namespace

marker_matcher::marker_matcher() = default;

marker_matcher::marker_matcher(int b) : fft_convolver(4 * b, 4 * b) { make_images(4 * b); }

void marker_matcher::resize(int b) {
    fft_convolver::resize(4 * b, 4 * b);
    make_images(4 * b);
}

void marker_matcher::make_images(int a) {
    side = a;
    // The kernel is drawn again after a resize.
    spot_sign = 0;
    kernel_reach = 0;
    for (vek::bitmap<float>* image : {&kernel, &result}) {
        image->release();
        image->create(vek::size2d(a, a));
        image->fill(0.0f);
    }
    make_windows(a);
}

void marker_matcher::make_windows(int a) {
    W = H = a;
    for (vek::bitmap<float>* image : {&window, &detrended}) {
        image->release();
        image->create(vek::size2d(a, a));
        image->fill(0.0f);
    }
    window_bkgr.release();
    window_bkgr.create(vek::size2d(a, a));
    window_bkgr.fill(1);
    deviations.clear();
    deviations.reserve(static_cast<std::size_t>(a) * static_cast<std::size_t>(a));
}

void marker_matcher::make_cross_kernel(int s) {
    kernel.fill(1.0f);
    const int a = s / 2;
    spot_sign = -1;
    kernel_reach = a + 1;
    spot_size = s;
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
    spot_sign = 0;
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
    spot_sign = -1;
    kernel_reach = radius;
    spot_size = s;
    draw_disc(radius, [radius](double d) { return static_cast<float>(1.0 - 0.9 * (1.0 - d * d / (radius * radius))); });
}

void marker_matcher::make_cone_kernel(int s) {
    kernel.fill(0.1f);
    spot_sign = 0;
    if (s <= 0) return;
    spot_sign = 1;
    kernel_reach = s;
    spot_size = s;
    // The cone's slope reaches 0 at radius s: a whole cone correlates with a
    // bright spot into a smooth peak, which the quadratic fit of
    // Precise_centroid locates without the bias of a truncated one.
    draw_disc(s, [s](double d) { return static_cast<float>(static_cast<double>(s - static_cast<int>(d)) / s); });
}

bool marker_matcher::refine_marker(const vek::image& image, vek::marker& marker) {
    if (side == 0 || !std::isfinite(marker.x) || !std::isfinite(marker.y) || std::fabs(marker.x) > max_position ||
        std::fabs(marker.y) > max_position) {
        return false;
    }
    // A dot far larger than the marker (a dot of a dozen pixels and more
    // under a marker of the default size) does not lie whole in the window
    // of the marker's size: it is sought again in a window that holds it
    // with a rim of background around it (and, under light that bends, the
    // ring the light's curve is told from).
    int needed = 0, grown = side;
    bool refined = refine_in_window(image, marker, needed);
    try {
        while (!refined && needed > grown && needed <= max_growth * side) {
            grown = needed;
            make_windows(grown);
            refined = refine_in_window(image, marker, needed);
        }
    } catch (...) {
        // The window keeps the size the kernel and the correlation have.
        make_windows(side);
        throw;
    }
    if (grown != side) make_windows(side);
    return refined;
}

bool marker_matcher::refine_in_window(const vek::image& image, vek::marker& marker, int& needed) {
    needed = 0;
    const vek::bitmap<float>& field = *image.get_field();
    const vek::bitmap<unsigned char>& mask = *image.get_bkgr();
    const int x0 = static_cast<int>(std::floor(marker.x));
    const int y0 = static_cast<int>(std::floor(marker.y));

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
        for (int j = j_begin; j < j_end; ++j) {
            const int c = c_first + j;
            if (m_row[c] != 0) continue;
            const float value = same_size ? f_row[c] : (field.inside(c, r) ? field.get(c, r) : 0.0f);
            // A pixel without a finite value (a dropped-out one) counts as
            // background: it has no place in a fit nor in a centroid.
            if (!std::isfinite(value)) continue;
            w_row[j] = value;
            b_row[j] = 0;
        }
    }
    background_plane plane;
    double noise = 0, spread = 0;
    if (!fit_background(window, window_bkgr, deviations, plane, noise, spread)) return false;

    // The correlation sees the window without its background: a sloping
    // background (the illumination across a lit model) would otherwise add
    // a ramp to the correlation that moves its peak, at a slope of 1 count
    // per pixel as far as the window's corner. Cells outside the image or
    // over background continue the plane: as 0, or as any other constant,
    // they would form an area with a sharp edge, onto which the kernel of a
    // pit near the image's border would be matched.
    double largest_value = 0;
    double largest_deviation = 0;
    for (int i = 0; i < H; ++i) {
        float* w_row = window.row(i);
        float* d_row = detrended.row(i);
        const unsigned char* b_row = window_bkgr.row(i);
        const double v_i = i - H / 2;
        for (int j = 0; j < W; ++j) {
            const double background = plane.at(j - W / 2, v_i);
            if (b_row[j] != 0) w_row[j] = static_cast<float>(background);
            d_row[j] = static_cast<float>(w_row[j] - background);
            largest_value = std::max(largest_value, std::fabs(static_cast<double>(w_row[j])));
            largest_deviation = std::max(largest_deviation, std::fabs(static_cast<double>(d_row[j])));
        }
    }

    // A window that is its background (a flat one or a plane, whose float
    // values deviate from it by rounding only), or a flat kernel, matches
    // nothing.
    if (!(largest_deviation > 1e-6 * largest_value)) return false;

    // Without a kind of spot to look for (the cross), the correlation's
    // peak is the answer.
    if (spot_sign == 0) {
        double peak[2];
        if (!correlation_peak(peak)) return false;
        marker.x = x0 - (peak[0] - W / 2);
        marker.y = y0 - (peak[1] - H / 2);
        return true;
    }
    take_curve(detrended, window_bkgr, deviations, std::max(3.0 * spread, 1e-6 * (1.0 + std::fabs(plane.level))));
    marker_detail::find_spots(detrended, spot_sign, noise, spot_labels, spot_cells, spots);
    std::size_t marked = 0;
    const marked_spot kind = choose_marked_spot(marker.x - x0 + W / 2, marker.y - y0 + H / 2, marked);
    if (kind == marked_spot::none || kind == marked_spot::uncertain) return false;
    const double global_plane[3] = {plane.level, plane.slope_u, plane.slope_v};
    double cx = 0, cy = 0;
    if (!centre_of_marked_spot(marked, global_plane, noise, cx, cy, needed)) return false;
    const double m = W / 2 - cx;
    const double l = H / 2 - cy;
    if (std::fabs(m) > W / 4 || std::fabs(l) > H / 4) return false;
    marker.x = x0 - m;
    marker.y = y0 - l;
    return true;
}

bool marker_matcher::correlation_peak(double peak[2]) {
    if (!correlation(result, detrended, kernel, true, true)) return false;
    int ip = -1;
    int jp = -1;
    if (!marker_detail::find_peak(result, ip, jp)) return false;
    const vek::arrayWithBkgr<float> peak_area(static_cast<const vek::bitmap<float>&>(result),
                                              static_cast<const vek::bitmap<unsigned char>&>(window_bkgr));
    peak[0] = jp;
    peak[1] = ip;
    if (!Precise_centroid(peak_area, peak, 4)) return false;
    return std::fabs(peak[0] - W / 2) <= W / 4 && std::fabs(peak[1] - H / 2) <= H / 4;
}

int marker_matcher::refine_markers(vek::image& image) {
    int left = 0;
    for (vek::marker& m : image.markers.markers) {
        if (m.active && !refine_marker(image, m)) ++left;
    }
    return left;
}

marker_matcher::marked_spot marker_matcher::choose_marked_spot(double mx, double my, std::size_t& marked) const {
    // A marker on a spot's upper half marks that spot.
    const int mi = static_cast<int>(std::lround(my)), mj = static_cast<int>(std::lround(mx));
    if (mi >= 0 && mi < H && mj >= 0 && mj < W) {
        const int label = spot_labels[static_cast<std::size_t>(mi * W + mj)];
        if (label >= 0) {
            marked = static_cast<std::size_t>(label);
            return marked_spot::found;
        }
    }
    // Distances from the marker to the spots' edges.
    double nearest = std::numeric_limits<double>::infinity();
    double second = nearest;
    for (std::size_t k = 0; k < spots.size(); ++k) {
        const double e = std::hypot(spots[k].x - mx, spots[k].y - my) - spots[k].radius;
        if (e < nearest) {
            second = nearest;
            nearest = e;
            marked = k;
        } else if (e < second) {
            second = e;
        }
    }
    if (!(nearest <= max_marker_offset)) return marked_spot::none;
    // A marker on a spot, or beside it, marks that spot when every other
    // spot's edge lies a pixel farther, and twice as far when the marker
    // lies outside its spot.
    if (!(second >= nearest + 1.0 + std::max(0.0, nearest))) return marked_spot::uncertain;
    return marked_spot::found;
}

namespace {

// How far a spot stands out of the background, from the radius of its
// upper half: a Gaussian fades to 1 % of its height at 2.6 of those radii,
// while the edge of a wide flat-topped dot spans a few pixels.
double spot_reach(double core) { return std::min(2.6 * core + 1.0, core + 6.0); }

constexpr int quadratic_terms = 6;
constexpr int cubic_terms = 10;

// The first n (6 or 10) terms of a cubic surface at (u, v): 1, u, v, u^2,
// v^2, u v, u^3, v^3, u^2 v, u v^2.
void surface_terms(double u, double v, int n, double* t) {
    marker_detail::quadratic_terms(u, v, t);
    if (n <= quadratic_terms) return;
    t[6] = u * u * u;
    t[7] = v * v * v;
    t[8] = u * u * v;
    t[9] = u * v * v;
}

// A flat-topped dot ends within a blur of its edge.
double spot_reach(const marker_detail::window_spot& s) {
    return s.flat_topped ? std::min(spot_reach(s.radius), s.radius + 4.0) : spot_reach(s.radius);
}

}  // namespace

namespace marker_detail {
// The heights of a window (NaN where the window has no value).
struct height_map {
    const std::vector<float>& h;
    int W, H;

    float at(int i, int j) const {
        return i < 0 || i >= H || j < 0 || j >= W ? std::numeric_limits<float>::quiet_NaN()
                                                  : h[static_cast<std::size_t>(i * W + j)];
    }
    // Whether the four cells around (x, y) = (column, row) have values.
    bool has(double x, double y) const {
        const int j = static_cast<int>(std::floor(x)), i = static_cast<int>(std::floor(y));
        return !std::isnan(at(i, j)) && !std::isnan(at(i, j + 1)) && !std::isnan(at(i + 1, j)) &&
               !std::isnan(at(i + 1, j + 1));
    }
};

}  // namespace marker_detail

namespace {

// The weight of a cell at distance d within a disc of the given radius:
// cells on the rim count in part, so that the disc's weights move smoothly
// with its centre.
double disc_weight(double d, double radius) { return std::clamp(radius + 0.5 - d, 0.0, 1.0); }

}  // namespace

void marker_matcher::fit_bells(const marker_detail::height_map& map, marker_detail::bell_fit& fit) {
    const std::size_t K = group.size();
    constexpr int terms = marker_detail::bell_fit::terms;
    const int n = static_cast<int>(4 * K) + terms;
    fit.ok = false;
    if (n > bell_fit_max_terms) return;
    fit.bells.assign(K, marker_detail::bell{});
    for (std::size_t k = 0; k < K; ++k) {
        marker_detail::bell& b = fit.bells[k];
        b.a = group[k].height;
        b.x = group[k].x;
        b.y = group[k].y;
        b.q = std::log(2.0) / (group[k].core * group[k].core);
    }
    // The background's terms are counted from the marked spot, in units of
    // its reach, which keeps them of the bells' size.
    fit.u0 = group[0].x;
    fit.v0 = group[0].y;
    fit.scale = 1.0 / std::max(1.0, group[0].reach);
    std::fill(std::begin(fit.background), std::end(fit.background), 0.0);
    // The cells: those within reach of a spot of the group.
    fit.cells.clear();
    int i0 = H, i1 = -1, j0 = W, j1 = -1;
    for (const marker_detail::group_spot& g : group) {
        i0 = std::min(i0, std::max(0, static_cast<int>(std::floor(g.y - g.reach))));
        i1 = std::max(i1, std::min(H - 1, static_cast<int>(g.y + g.reach) + 1));
        j0 = std::min(j0, std::max(0, static_cast<int>(std::floor(g.x - g.reach))));
        j1 = std::max(j1, std::min(W - 1, static_cast<int>(g.x + g.reach) + 1));
    }
    // Bells far wider than a pixel are told as well from every other cell,
    // in a checkerboard, at half the cost.
    double narrowest = group[0].core;
    for (const marker_detail::group_spot& g : group) narrowest = std::min(narrowest, g.core);
    const bool checkerboard = narrowest >= 2.5;
    for (int i = i0; i <= i1; ++i)
        for (int j = j0; j <= j1; ++j) {
            if ((checkerboard && (i + j) % 2 != 0) || std::isnan(map.at(i, j))) continue;
            // Far from the marked spot, the light is a surface of its own.
            const double ox = j - group[0].x, oy = i - group[0].y;
            if (ox * ox + oy * oy > 4 * group[0].reach * group[0].reach) continue;
            for (const marker_detail::group_spot& g : group)
                if ((j - g.x) * (j - g.x) + (i - g.y) * (i - g.y) <= g.reach * g.reach) {
                    fit.cells.push_back(i * W + j);
                    break;
                }
        }
    if (fit.cells.size() < static_cast<std::size_t>(2 * n)) return;

    // The background's terms and the height of each cell stay as they are
    // through the fit; only the bells move.
    const std::size_t n_cells = fit.cells.size();
    cell_terms.resize(n_cells * terms);
    cell_heights.resize(n_cells);
    for (std::size_t c = 0; c < n_cells; ++c) {
        const int i = fit.cells[c] / W, j = fit.cells[c] % W;
        fit.terms_at(j, i, &cell_terms[c * terms]);
        cell_heights[c] = map.at(i, j);
    }
    // The cost of bells over a background; values gets each bell's shape
    // (exp) at each cell, 0 where it is too far to count, for the next
    // iteration's derivatives when the bells are taken.
    // A bell's shape is the product of one along the row and one along the
    // column: an exp per row and per column of the cells, not per cell.
    const std::size_t rows = static_cast<std::size_t>(i1 - i0 + 1), columns = static_cast<std::size_t>(j1 - j0 + 1);
    auto cost_of = [&](const std::vector<marker_detail::bell>& bells, const double* background,
                       std::vector<double>& values) {
        values.resize(n_cells * K);
        bell_rows.resize(K * rows);
        bell_columns.resize(K * columns);
        for (std::size_t k = 0; k < K; ++k) {
            const marker_detail::bell& b = bells[k];
            for (std::size_t r = 0; r < rows; ++r) {
                const double dy = i0 + static_cast<int>(r) - b.y;
                bell_rows[k * rows + r] = std::exp(-b.q * dy * dy);
            }
            for (std::size_t r = 0; r < columns; ++r) {
                const double dx = j0 + static_cast<int>(r) - b.x;
                bell_columns[k * columns + r] = std::exp(-b.q * dx * dx);
            }
        }
        double c = 0;
        for (std::size_t q = 0; q < n_cells; ++q) {
            const int i = fit.cells[q] / W, j = fit.cells[q] % W;
            const double* t = &cell_terms[q * terms];
            double m = 0;
            for (int u = 0; u < terms; ++u) m += background[u] * t[u];
            for (std::size_t k = 0; k < K; ++k) {
                const marker_detail::bell& b = bells[k];
                const double dx = j - b.x, dy = i - b.y, r2 = dx * dx + dy * dy;
                const double e = b.q * r2;
                const double v = e > marker_detail::bell::fade
                                     ? 0.0
                                     : bell_rows[k * rows + static_cast<std::size_t>(i - i0)] *
                                           bell_columns[k * columns + static_cast<std::size_t>(j - j0)];
                values[q * K + k] = v;
                m += b.a * v;
            }
            const double r = cell_heights[q] - m;
            c += r * r;
        }
        return c;
    };
    std::vector<double>& shapes = bell_shapes;
    std::vector<double>& trial_shapes = trial_bell_shapes;
    double cost = cost_of(fit.bells, fit.background, shapes);
    double lambda = 1e-3;
    std::vector<double>& normal = fit_normal;
    std::vector<double>& grad = fit_grad;
    normal.resize(static_cast<std::size_t>(n * n));
    grad.resize(static_cast<std::size_t>(n));
    // The derivatives of a cell's model that are not 0 (active, ascending)
    // and their values (d), side by side.
    int active[bell_fit_max_terms];
    double d[bell_fit_max_terms];
    std::vector<marker_detail::bell>& trial = fit_trial;
    std::vector<double>& a = fit_a;
    std::vector<double>& step = fit_step;
    // The background's own block of the normal matrix (its upper half)
    // stays as it is through the fit.
    double background_block[terms * terms] = {};
    for (std::size_t q = 0; q < n_cells; ++q) {
        const double* t = &cell_terms[q * terms];
        for (int p = 0; p < terms; ++p)
            for (int o = p; o < terms; ++o) background_block[p * terms + o] += t[p] * t[o];
    }
    for (int iteration = 0; iteration < 30; ++iteration) {
        std::fill(normal.begin(), normal.end(), 0.0);
        std::fill(grad.begin(), grad.end(), 0.0);
        for (int p = 0; p < terms; ++p)
            for (int o = p; o < terms; ++o)
                normal[static_cast<std::size_t>(p * n + o)] = background_block[p * terms + o];
        for (std::size_t q = 0; q < n_cells; ++q) {
            const int i = fit.cells[q] / W, j = fit.cells[q] % W;
            const double* t = &cell_terms[q * terms];
            int count = 0;
            double m = 0;
            for (int u = 0; u < terms; ++u) {
                m += fit.background[u] * t[u];
                d[count] = t[u];
                active[count++] = u;
            }
            for (std::size_t k = 0; k < K; ++k) {
                const marker_detail::bell& b = fit.bells[k];
                const double dx = j - b.x, dy = i - b.y, r2 = dx * dx + dy * dy;
                const double v = shapes[q * K + k];
                if (v == 0) continue;
                m += b.a * v;
                const int base = terms + static_cast<int>(4 * k);
                d[count] = v;
                d[count + 1] = 2 * b.a * b.q * v * dx;
                d[count + 2] = 2 * b.a * b.q * v * dy;
                d[count + 3] = -b.a * v * r2;
                for (int p = 0; p < 4; ++p) active[count++] = base + p;
            }
            const double r = cell_heights[q] - m;
            // The normal matrix is symmetric: its upper half is summed here,
            // the lower half copied from it after the last cell.
            // Where every bell reaches the cell (nearly everywhere), the
            // derivatives lie in the order of the terms, and the rows are
            // summed without an index.
            if (count == n) {
                for (int p = 0; p < n; ++p) {
                    const double du = d[p];
                    grad[static_cast<std::size_t>(p)] += du * r;
                    double* row = &normal[static_cast<std::size_t>(p * n)];
                    for (int o = p < terms ? terms : p; o < n; ++o) row[o] += du * d[o];
                }
                continue;
            }
            // Elsewhere the derivatives come in blocks (the background's
            // terms, then four of each bell that reaches the cell), each on
            // consecutive columns.
            for (int p = 0; p < count; ++p) {
                const double du = d[p];
                grad[static_cast<std::size_t>(active[p])] += du * r;
                double* row = &normal[static_cast<std::size_t>(active[p] * n)];
                int o = p < terms ? terms : p;
                while (o < count) {
                    const int block_end = o < terms ? terms : terms + 4 * ((o - terms) / 4 + 1);
                    double* to = row + (active[o] - o);
                    for (; o < block_end; ++o) to[o] += du * d[o];
                }
            }
        }
        for (int u = 0; u < n; ++u)
            for (int v = u + 1; v < n; ++v)
                normal[static_cast<std::size_t>(v * n + u)] = normal[static_cast<std::size_t>(u * n + v)];
        bool improved = false;
        for (int attempt = 0; attempt < 8 && !improved; ++attempt) {
            a = normal;
            step = grad;
            for (int u = 0; u < n; ++u) {
                double& diagonal = a[static_cast<std::size_t>(u * n + u)];
                diagonal = diagonal == 0 ? 1 : diagonal * (1 + lambda);
            }
            if (!solve_small(a.data(), step.data(), n)) return;
            trial = fit.bells;
            bool valid = true;
            double largest = 0;
            for (std::size_t k = 0; k < K; ++k) {
                marker_detail::bell& b = trial[k];
                const std::size_t base = terms + 4 * k;
                b.a += step[base];
                b.x += step[base + 1];
                b.y += step[base + 2];
                b.q += step[base + 3];
                valid = valid && b.q > 0 && std::isfinite(b.x) && std::isfinite(b.y);
                largest = std::max({largest, std::fabs(step[base + 1]), std::fabs(step[base + 2])});
            }
            double background[terms];
            for (int u = 0; u < terms; ++u) background[u] = fit.background[u] + step[static_cast<std::size_t>(u)];
            const double trial_cost =
                valid ? cost_of(trial, background, trial_shapes) : std::numeric_limits<double>::infinity();
            if (trial_cost <= cost) {
                fit.bells = trial;
                shapes.swap(trial_shapes);
                std::copy(background, background + terms, fit.background);
                // Steps of a few thousandths of a pixel move no centre
                // that the bells are asked for.
                const bool settled = largest < 5e-3 || cost - trial_cost <= 1e-7 * cost;
                cost = trial_cost;
                lambda = std::max(lambda / 3, 1e-7);
                improved = true;
                if (settled) {
                    fit.ok = true;
                    return;
                }
            } else {
                lambda *= 4;
            }
        }
        if (!improved) break;
    }
    fit.ok = true;
}

bool marker_matcher::centre_of_marked_spot(std::size_t marked, const double global_plane[3], double noise, double& cx,
                                           double& cy, int& needed) {
    const marker_detail::window_spot& own = spots[marked];
    // A spot six times as wide as the marker and more is no marker's dot:
    // light that varies across the model, a shadow.
    if (own.radius > 3.0 * spot_size) return false;
    const double own_reach = spot_reach(own);
    // The spot must lie whole in the window, with a pixel of background
    // around it; needed is then the side of a window centred where this one
    // is that holds it with rim pixels around it, in whole multiples of 8.
    auto holds = [&](double rim) {
        if (own.x - rim >= 0 && own.y - rim >= 0 && own.x + rim <= W - 1 && own.y + rim <= H - 1) return true;
        const double off = std::max(std::fabs(own.x - W / 2), std::fabs(own.y - H / 2));
        needed = 8 * static_cast<int>(std::ceil((2 * (off + rim) + 2) / 8));
        return false;
    };
    if (!holds(own_reach + 1.5)) return false;

    // The group: the marked spot first, then the spots whose cells may mix
    // with its own or with those of another spot of the group.
    group.clear();
    auto add = [&](const marker_detail::window_spot& s) {
        marker_detail::group_spot g;
        g.x = s.x;
        g.y = s.y;
        g.reach = spot_reach(s);
        g.core = std::max(1.0, s.radius);
        g.height = s.height;
        group.push_back(std::move(g));
    };
    add(own);
    // A spot far wider than the marked one but low is what is left of light
    // that varies: no object to mask, and the ring's surface follows it.
    auto light_bump = [&](const marker_detail::window_spot& s) {
        return s.radius > 2 * own.radius && s.height < 0.25 * own.height;
    };
    wide.clear();
    for (std::size_t k = 0; k < spots.size() && group.size() < max_group; ++k) {
        // An area far wider than a marker's spot (light that varies, a
        // shadow) is part of the background.
        if (k == marked || spots[k].radius > 2 * std::max(kernel_reach, own.radius)) continue;
        // Nor is a speck a tenth as high as the marked spot, or a bump of
        // noise on what is left of the light: a few cells, far narrower and
        // lower than the marked spot.
        if (spots[k].height < 0.1 * own.height ||
            (spots[k].radius < 0.5 * own.radius && spots[k].height < 0.5 * own.height))
            continue;
        const double d = std::hypot(spots[k].x - own.x, spots[k].y - own.y);
        // A spot far wider than the marked one (a screw head, a pressure
        // tap) is no bell: its cells are no part of the marked spot's.
        if (spots[k].radius > 2 * own.radius) {
            if (d - spots[k].radius - 2 <= own_reach && !light_bump(spots[k])) wide.push_back(k);
            continue;
        }
        if (d <= std::min(own_reach + 2 * spot_reach(spots[k]), 2 * own_reach)) add(spots[k]);
    }

    // The background under the spot: a plane through the ring of cells
    // around it that no other spot reaches (the group's, and those farther
    // out that the ring passes), but for bumps of light. Across the window
    // the light may vary far from a plane (a lamp's fall-off); near the
    // spot it does not.
    others.clear();
    for (std::size_t k = 0; k < spots.size(); ++k) {
        if (k == marked || light_bump(spots[k])) continue;
        const double r = spots[k].radius > 2 * own.radius ? spots[k].radius + 4 : spot_reach(spots[k]);
        others.push_back({spots[k].x, spots[k].y, r * r});
    }
    auto outside_others = [&](int i, int j) {
        for (const auto& o : others)
            if ((j - o[0]) * (j - o[0]) + (i - o[1]) * (i - o[1]) <= o[2]) return false;
        return true;
    };
    background_plane local{global_plane[0], global_plane[1], global_plane[2]};
    // The plane is fitted through the narrow ring when it holds enough
    // cells, else through the wide one; a curve of the light through the
    // wide one, which tells its bends farther out.
    std::vector<double>& ring = cell_heights;  // the wide ring's cells: column, row, value
    const double inner = own_reach + 0.5, outer = inner + wide_ring, narrow_outer = inner + narrow_ring;
    {
        plane_sums narrow_sums, wide_sums;
        ring.clear();
        const int i0 = std::max(0, static_cast<int>(own.y - outer)),
                  i1 = std::min(H - 1, static_cast<int>(own.y + outer) + 1);
        const int j0 = std::max(0, static_cast<int>(own.x - outer)),
                  j1 = std::min(W - 1, static_cast<int>(own.x + outer) + 1);
        for (int i = i0; i <= i1; ++i)
            for (int j = j0; j <= j1; ++j) {
                const double d2 = (j - own.x) * (j - own.x) + (i - own.y) * (i - own.y);
                if (d2 < inner * inner || d2 > outer * outer || window_bkgr.row(i)[j] != 0 || !outside_others(i, j))
                    continue;
                wide_sums.add(j - W / 2, i - H / 2, window.row(i)[j]);
                if (d2 <= narrow_outer * narrow_outer) narrow_sums.add(j - W / 2, i - H / 2, window.row(i)[j]);
                ring.insert(ring.end(), {static_cast<double>(j), static_cast<double>(i), window.row(i)[j]});
            }
        if (narrow_sums.n >= 12)
            local = narrow_sums.solve();
        else if (wide_sums.n >= 12)
            local = wide_sums.solve();
    }
    // Light that bends under the spot (a lamp's fall-off, uneven light)
    // leaves a bowl or a ridge that a plane does not follow; a quadratic
    // surface through the ring does, and takes its place when it follows
    // the ring clearly closer than the plane: by more than the noise of its
    // three terms more, and than a hundredth of the spot's height on every
    // cell. A cubic follows the light's fall-off on either side of a wide spot
    // (whose odd part a quadratic through the ring leaves as a tilt under
    // the spot), when it follows the ring clearly closer again.
    double curve[cubic_terms] = {};
    bool curved = false;
    const double curve_scale = 1.0 / outer;
    const std::size_t ring_cells = ring.size() / 3;
    // The light is smooth: every stride-th cell of the ring, some 200 of
    // them, tells its curve.
    const std::size_t stride = std::max<std::size_t>(1, ring_cells / 200);
    const std::size_t curve_cells = (ring_cells + stride - 1) / stride;
    // The least-squares surface of n terms through those cells of the ring,
    // and the sum of their squared deviations from it (infinite when it is
    // undetermined).
    auto fit_ring = [&](int n, double* coefficients) {
        double a[cubic_terms * cubic_terms] = {};
        double t[cubic_terms];
        for (int p = 0; p < n; ++p) coefficients[p] = 0;
        for (std::size_t c = 0; c < ring_cells; c += stride) {
            surface_terms((ring[3 * c] - own.x) * curve_scale, (ring[3 * c + 1] - own.y) * curve_scale, n, t);
            for (int p = 0; p < n; ++p) {
                coefficients[p] += t[p] * ring[3 * c + 2];
                for (int q = p; q < n; ++q) a[p * n + q] += t[p] * t[q];
            }
        }
        for (int p = 0; p < n; ++p)
            for (int q = p + 1; q < n; ++q) a[q * n + p] = a[p * n + q];
        if (!solve_small(a, coefficients, n)) return std::numeric_limits<double>::infinity();
        double rss = 0;
        for (std::size_t c = 0; c < ring_cells; c += stride) {
            surface_terms((ring[3 * c] - own.x) * curve_scale, (ring[3 * c + 1] - own.y) * curve_scale, n, t);
            double r = ring[3 * c + 2];
            for (int p = 0; p < n; ++p) r -= coefficients[p] * t[p];
            rss += r * r;
        }
        return rss;
    };
    const double floor = 0.01 * own.height;
    const double clearly = std::max(25 * noise * noise, floor * floor * static_cast<double>(curve_cells));
    if (curve_cells >= 30) {
        double plane_rss = 0;
        for (std::size_t c = 0; c < ring_cells; c += stride) {
            const double r = ring[3 * c + 2] - local.at(ring[3 * c] - W / 2, ring[3 * c + 1] - H / 2);
            plane_rss += r * r;
        }
        double quadratic[cubic_terms] = {}, cubic[cubic_terms] = {};
        const double quadratic_rss = fit_ring(quadratic_terms, quadratic);
        if (plane_rss - quadratic_rss > clearly) {
            curved = true;
            std::copy(quadratic, quadratic + quadratic_terms, curve);
            if (curve_cells >= 50 && quadratic_rss - fit_ring(cubic_terms, cubic) > clearly)
                std::copy(cubic, cubic + cubic_terms, curve);
        }
    }
    // A curve told from a ring that the window cuts is no curve to trust
    // under the spot: the spot is sought again in a window that holds it.
    if (curved && !holds(outer)) return false;
    if (!curved) {
        // The plane as a surface of the same coordinates.
        curve[0] = local.at(own.x - W / 2, own.y - H / 2);
        curve[1] = local.slope_u / curve_scale;
        curve[2] = local.slope_v / curve_scale;
    }

    // The heights over the light, of the cells that the group's centres and
    // skirts are sought in (NaN elsewhere).
    int i_low = H, i_high = -1, j_low = W, j_high = -1;
    for (const marker_detail::group_spot& g : group) {
        const double r = std::max(g.reach + 2 * max_landing + 4, std::hypot(g.x - own.x, g.y - own.y) + 2);
        i_low = std::min(i_low, std::max(0, static_cast<int>(std::floor(g.y - r))));
        i_high = std::max(i_high, std::min(H - 1, static_cast<int>(g.y + r) + 1));
        j_low = std::min(j_low, std::max(0, static_cast<int>(std::floor(g.x - r))));
        j_high = std::max(j_high, std::min(W - 1, static_cast<int>(g.x + r) + 1));
    }
    heights.assign(static_cast<std::size_t>(W) * static_cast<std::size_t>(H), std::numeric_limits<float>::quiet_NaN());
    for (int i = i_low; i <= i_high; ++i) {
        // The surface along the row: c + (b + (a + d u) u) u.
        const double v = (i - own.y) * curve_scale;
        const double c = curve[0] + (curve[2] + (curve[4] + curve[7] * v) * v) * v;
        const double b = curve[1] + (curve[5] + curve[9] * v) * v, a = curve[3] + curve[8] * v, d = curve[6];
        const float* w_row = window.row(i);
        const unsigned char* b_row = window_bkgr.row(i);
        float* h_row = &heights[static_cast<std::size_t>(i * W)];
        for (int j = j_low; j <= j_high; ++j) {
            if (b_row[j] != 0) continue;
            const double u = (j - own.x) * curve_scale;
            h_row[j] = static_cast<float>(spot_sign * (w_row[j] - (c + (b + (a + d * u) * u) * u)));
        }
    }
    for (std::size_t k : wide) {
        const double r = spots[k].radius + 2;
        for (int i = std::max(i_low, static_cast<int>(spots[k].y - r));
             i <= std::min(i_high, static_cast<int>(spots[k].y + r) + 1); ++i)
            for (int j = std::max(j_low, static_cast<int>(spots[k].x - r));
                 j <= std::min(j_high, static_cast<int>(spots[k].x + r) + 1); ++j)
                if ((j - spots[k].x) * (j - spots[k].x) + (i - spots[k].y) * (i - spots[k].y) <= r * r)
                    heights[static_cast<std::size_t>(i * W + j)] = std::numeric_limits<float>::quiet_NaN();
    }
    const marker_detail::height_map map{heights, W, H};
    // Over the light around it, the spot still stands out as it did over the
    // window's: a bump of light that varies (a marker on blank background
    // under uneven light) is no spot once the light around it is taken off.
    {
        double top = 0;
        const int r = static_cast<int>(own.radius) + 1;
        for (int i = static_cast<int>(own.y) - r; i <= static_cast<int>(own.y) + r + 1; ++i)
            for (int j = static_cast<int>(own.x) - r; j <= static_cast<int>(own.x) + r + 1; ++j) {
                const float h = map.at(i, j);
                if (!std::isnan(h)) top = std::max(top, static_cast<double>(h));
            }
        if (!(top >= 0.5 * own.height && top >= 8 * noise)) return false;
    }
    // Whether the skirt of the spot at (x, y) still stands out of the noise
    // at the given distance from its centre, on the side away from the
    // spot at (ax, ay): the median of the cells of that arc, which the spot
    // at (ax, ay) does not reach and other spots beside it only reach in
    // part.
    std::vector<float>& arc = deviations;
    auto skirt_at = [&](double x, double y, double ax, double ay, double along) {
        const double towards = std::atan2(ay - y, ax - x);
        arc.clear();
        const int reach = static_cast<int>(along) + 2;
        for (int i = static_cast<int>(y) - reach; i <= static_cast<int>(y) + reach; ++i)
            for (int j = static_cast<int>(x) - reach; j <= static_cast<int>(x) + reach; ++j) {
                const double d = std::hypot(j - x, i - y);
                if (std::fabs(d - along) > 0.5) continue;
                // 67.5 degrees and more from the other spot's direction.
                const double turn = std::remainder(std::atan2(i - y, j - x) - towards, 2 * M_PI);
                if (std::fabs(turn) < 0.375 * M_PI) continue;
                const float h = map.at(i, j);
                if (!std::isnan(h)) arc.push_back(h);
            }
        if (arc.size() < 5) return std::numeric_limits<double>::infinity();
        const auto middle = arc.begin() + static_cast<std::ptrdiff_t>(arc.size() / 2);
        std::nth_element(arc.begin(), middle, arc.end());
        return static_cast<double>(*middle);
    };
    // Whether neighbour g and the marked spot share cells: the skirt of
    // either still stands out where the other's upper half begins.
    auto reaches_marked = [&](const marker_detail::group_spot& g) {
        const double d = std::hypot(g.x - own.x, g.y - own.y);
        const double faded = 0.01 * own.height + 0.75 * noise;
        return !(skirt_at(g.x, g.y, own.x, own.y, d - own.radius) <= faded &&
                 skirt_at(own.x, own.y, g.x, g.y, d - g.core) <= faded);
    };
    // Under light that bends, a soft spot is fitted too: the fit's
    // background follows the light under it where the ring's surface does
    // not. A flat-topped dot is no bell: the ring's surface serves it.
    bool fitted = curved && !own.flat_topped;
    for (std::size_t k = 1; k < group.size() && !fitted; ++k) fitted = reaches_marked(group[k]);

    // What spot k has of the cells of a box around it: their heights less
    // the parts of the other spots (NaN where the window has no value, and
    // outside the box).
    int b0 = 0, b1 = -1, a0 = 0, a1 = -1;  // the box's columns and rows
    auto take_rest = [&](std::size_t k) {
        const marker_detail::group_spot& g = group[k];
        const int reach = static_cast<int>(g.reach + 2 * max_landing) + 2;
        b0 = static_cast<int>(g.x) - reach;
        b1 = static_cast<int>(g.x) + reach;
        a0 = static_cast<int>(g.y) - reach;
        a1 = static_cast<int>(g.y) + reach;
        const int bw = b1 - b0 + 1;
        rest.assign(static_cast<std::size_t>(bw * (a1 - a0 + 1)), std::numeric_limits<float>::quiet_NaN());
        for (int i = std::max(a0, 0); i <= std::min(a1, H - 1); ++i)
            for (int j = std::max(b0, 0); j <= std::min(b1, W - 1); ++j) {
                float v = heights[static_cast<std::size_t>(i * W + j)];
                for (std::size_t n = 0; n < group.size(); ++n)
                    if (n != k) v -= group[n].share(i, j);
                rest[static_cast<std::size_t>((i - a0) * bw + (j - b0))] = v;
            }
    };
    auto rest_of = [&](int i, int j) {
        return i < a0 || i > a1 || j < b0 || j > b1
                   ? std::numeric_limits<float>::quiet_NaN()
                   : rest[static_cast<std::size_t>((i - a0) * (b1 - b0 + 1) + (j - b0))];
    };
    // The centre of the marked spot's rest: the centroid of the cells about
    // it, weighted by a bell half as wide as the spot's upper half (which
    // keeps what is left of the neighbours and of the noise far from the
    // centre of little weight), moved until it is the centroid about
    // itself. A cell counts only when the cell mirrored through the centre
    // has a value as well, so that a spot cut by the image's border or by
    // background keeps its centre; kept is the part of the weights of the
    // cells that counted.
    double kept = 0;
    auto centre = [&]() {
        marker_detail::group_spot& g = group[0];
        const double start_x = g.x, start_y = g.y;
        // Alone, the spot's whole upper half weighs in: the centre of a
        // sharp spot sampled on pixels comes out closer.
        const double spread = fitted ? 0.5 * g.core : g.core;
        // Beyond 4 spreads the weights are below a thousandth.
        // A flat-topped dot has faded within a few pixels of its edge; cells
        // beyond add noise only.
        const double r = std::min({g.reach, 4 * spread, own.flat_topped ? own.radius + 3 : g.reach});
        const double falloff = 0.5 / (spread * spread);
        double last_u = 0, last_v = 0;
        bool jumped = false;
        for (int pass = 0; pass < 40; ++pass) {
            double sw = 0, su = 0, sv = 0, all = 0, counted = 0;
            // The bell's weight is the product of one along the row and one
            // along the column: an exp per row and per column, not per cell.
            const int i0 = static_cast<int>(std::floor(g.y - r - 1)), i1 = static_cast<int>(g.y + r + 1);
            const int j0 = static_cast<int>(std::floor(g.x - r - 1)), j1 = static_cast<int>(g.x + r + 1);
            row_weights.resize(static_cast<std::size_t>(std::max(0, i1 - i0 + 1)));
            column_weights.resize(static_cast<std::size_t>(std::max(0, j1 - j0 + 1)));
            for (int i = i0; i <= i1; ++i)
                row_weights[static_cast<std::size_t>(i - i0)] = std::exp(-falloff * (i - g.y) * (i - g.y));
            mirrored_columns.resize(column_weights.size());
            for (int j = j0; j <= j1; ++j) {
                column_weights[static_cast<std::size_t>(j - j0)] = std::exp(-falloff * (j - g.x) * (j - g.x));
                mirrored_columns[static_cast<std::size_t>(j - j0)] = static_cast<int>(std::lround(2 * g.x - j));
            }
            for (int i = i0; i <= i1; ++i) {
                const int mirrored_row = static_cast<int>(std::lround(2 * g.y - i));
                // The cells of the row within the disc's weights.
                const double half_chord2 = (r + 0.5) * (r + 0.5) - (i - g.y) * (i - g.y);
                if (!(half_chord2 > 0)) continue;
                const double half_chord = std::sqrt(half_chord2);
                const int first = std::max(j0, static_cast<int>(std::floor(g.x - half_chord)));
                const int last = std::min(j1, static_cast<int>(std::ceil(g.x + half_chord)));
                for (int j = first; j <= last; ++j) {
                    const double d = std::sqrt((j - g.x) * (j - g.x) + (i - g.y) * (i - g.y));
                    double w = disc_weight(d, r);
                    if (w == 0) continue;
                    w *= row_weights[static_cast<std::size_t>(i - i0)] *
                         column_weights[static_cast<std::size_t>(j - j0)];
                    all += w;
                    const float v = rest_of(i, j);
                    if (std::isnan(v) ||
                        std::isnan(rest_of(mirrored_row, mirrored_columns[static_cast<std::size_t>(j - j0)])))
                        continue;
                    counted += w;
                    sw += w * v;
                    su += w * v * (j - g.x);
                    sv += w * v * (i - g.y);
                }
            }
            if (!(sw > 0)) return false;
            kept = counted / all;
            const double du = su / sw, dv = sv / sw;
            g.x += du;
            g.y += dv;
            // The rest holds the cells this far from where the centre started.
            if (!(std::hypot(g.x - start_x, g.y - start_y) <= 2 * max_landing)) return false;
            if (std::hypot(du, dv) < 1e-4) return true;
            // The steps shrink by about the same factor each pass (the
            // narrower the weights, the nearer 1): after two plain steps,
            // the rest of their series is taken at once. The passes go on
            // until a step is below 1e-4 px, so the centre is the same.
            const double previous2 = last_u * last_u + last_v * last_v;
            const double ratio = previous2 > 0 ? (du * last_u + dv * last_v) / previous2 : 0;
            if (!jumped && ratio > 0.2 && ratio < 0.95) {
                g.x += du * ratio / (1 - ratio);
                g.y += dv * ratio / (1 - ratio);
                jumped = true;
            } else {
                jumped = false;
            }
            last_u = du;
            last_v = dv;
        }
        return false;
    };
    // The spots beside the marked one: a bell (a Gaussian) fitted to each,
    // together with the marked spot's own, over the cells they reach; each
    // neighbour's part of a cell is its bell there. Soft-edged spots side by
    // side share their skirts, which a bell of each parts as they were made.
    // Neighbours whose skirts have faded before they meet the marked spot
    // (sharp-edged dots, or spots far enough apart) need no bells: each has
    // the cells nearer its own edge than the marked spot's, whole.
    if (fitted) fit_bells(map, fit);
    for (std::size_t k = 1; k < group.size(); ++k) {
        marker_detail::group_spot& g = group[k];
        const marker_detail::bell* b = fitted ? &fit.bells[k] : nullptr;
        const double x = b ? b->x : g.x, y = b ? b->y : g.y;
        g.c0 = static_cast<int>(std::floor(x - g.reach - 1));
        g.c1 = static_cast<int>(x + g.reach + 1);
        g.r0 = static_cast<int>(std::floor(y - g.reach - 1));
        g.r1 = static_cast<int>(y + g.reach + 1);
        g.part.assign(static_cast<std::size_t>((g.c1 - g.c0 + 1) * (g.r1 - g.r0 + 1)), 0.0f);
        for (int i = g.r0; i <= g.r1; ++i)
            for (int j = g.c0; j <= g.c1; ++j) {
                float part = 0;
                if (b) {
                    part = static_cast<float>(b->at(j, i));
                } else {
                    const float h = map.at(i, j);
                    if (!std::isnan(h) &&
                        std::hypot(j - g.x, i - g.y) - g.core < std::hypot(j - own.x, i - own.y) - own.radius)
                        part = h;
                }
                g.part[static_cast<std::size_t>((i - g.r0) * (g.c1 - g.c0 + 1) + (j - g.c0))] = part;
            }
    }
    if (fitted) {
        // What is left of the light's variation under the group, near the
        // marked spot.
        const marker_detail::group_spot& g = group[0];
        const int reach = static_cast<int>(g.reach + 2 * max_landing) + 3;
        const double* c = fit.background;
        for (int i = std::max(0, static_cast<int>(g.y) - reach); i <= std::min(H - 1, static_cast<int>(g.y) + reach);
             ++i) {
            // Along the row: c0 + c2 v + c4 v^2 + (c1 + c5 v) u + c3 u^2.
            const double v = (i - fit.v0) * fit.scale;
            const double level = c[0] + (c[2] + c[4] * v) * v, slope = c[1] + c[5] * v;
            for (int j = std::max(0, static_cast<int>(g.x) - reach);
                 j <= std::min(W - 1, static_cast<int>(g.x) + reach); ++j) {
                const double u = (j - fit.u0) * fit.scale;
                heights[static_cast<std::size_t>(i * W + j)] -= static_cast<float>(level + (slope + c[3] * u) * u);
            }
        }
    }
    take_rest(0);
    if (!centre()) return false;
    const marker_detail::group_spot& g = group[0];
    // On the marked spot's upper half, and all of it but a trace on the
    // image: a spot cut by the border is found from fewer cells, and from
    // those of one side only where its cells are cut unevenly.
    if (std::hypot(g.x - own.x, g.y - own.y) > max_landing || kept < min_kept) return false;
    // Beside neighbours, the bell fitted to the marked spot and the centre
    // of its rest tell the same centre, unless the fit took noise or light
    // for a spot.
    if (fitted && !(fit.ok && std::hypot(g.x - fit.bells[0].x, g.y - fit.bells[0].y) <= max_disagreement)) return false;
    cx = g.x;
    cy = g.y;
    return true;
}

namespace marker_detail {

void find_spots(const vek::bitmap<float>& values, double sign, double noise, std::vector<int>& labels,
                std::vector<int>& cells, std::vector<window_spot>& spots) {
    spots.clear();
    const int W = values.get_width();
    const int H = values.get_height();
    const std::size_t n = static_cast<std::size_t>(W) * static_cast<std::size_t>(H);
    auto height = [&](int cell) { return sign * static_cast<double>(values.row(cell / W)[cell % W]); };
    double highest = 0;
    for (int i = 0; i < H; ++i) {
        const float* row = values.row(i);
        for (int j = 0; j < W; ++j) highest = std::max(highest, sign * static_cast<double>(row[j]));
    }
    const double threshold = std::max(8.0 * noise, 0.05 * highest);
    labels.assign(n, -1);
    if (!(threshold > 0)) return;

    // The cells that stand out, from the highest down; a cell joins the
    // spot of its highest neighbour met before, or starts a spot (a peak).
    // Where a cell joins two spots (a pass between them), the spot with the
    // lower peak stays a spot of its own only when its peak stands clearly
    // above the pass: two spots whose skirts overlap (soft-edged spots side
    // by side) stay two, the bumps of noise on a wide spot's top are that
    // spot's.
    // Sorted by height, and by cell among equal heights: the bits of a
    // positive float order as its value, so the key of a cell is the
    // complement of its height's bits above its number.
    std::vector<std::uint64_t> standing;
    for (int i = 0; i < H; ++i) {
        const float* row = values.row(i);
        for (int j = 0; j < W; ++j) {
            const float h = static_cast<float>(sign) * row[j];
            if (!(h >= threshold)) continue;
            std::uint32_t bits = 0;
            std::memcpy(&bits, &h, sizeof bits);
            standing.push_back((static_cast<std::uint64_t>(~bits) << 32) | static_cast<std::uint32_t>(i * W + j));
        }
    }
    std::sort(standing.begin(), standing.end());
    cells.clear();
    for (std::uint64_t key : standing) cells.push_back(static_cast<int>(key & 0xffffffffu));
    const double prominence_noise = 6.0 * noise;
    std::vector<int> owner;    // the spot a started spot was merged into (itself while it is one)
    std::vector<double> peak;  // the peak height of each started spot
    std::vector<int> peak_cell;
    auto root = [&](int k) {
        // Each step halves the path to the root for the next search.
        while (owner[static_cast<std::size_t>(k)] != k) {
            owner[static_cast<std::size_t>(k)] = owner[static_cast<std::size_t>(owner[static_cast<std::size_t>(k)])];
            k = owner[static_cast<std::size_t>(k)];
        }
        return k;
    };
    for (int cell : cells) {
        const int i = cell / W, j = cell % W;
        const double h = height(cell);
        int best = -1;
        int found[4];
        int count = 0;
        const int next[4][2] = {{i - 1, j}, {i + 1, j}, {i, j - 1}, {i, j + 1}};
        for (const auto& nb : next) {
            if (nb[0] < 0 || nb[0] >= H || nb[1] < 0 || nb[1] >= W) continue;
            const int label = labels[static_cast<std::size_t>(nb[0] * W + nb[1])];
            if (label < 0) continue;
            const int r = root(label);
            bool seen = false;
            for (int q = 0; q < count; ++q) seen = seen || found[q] == r;
            if (seen) continue;
            found[count++] = r;
            if (best < 0 || peak[static_cast<std::size_t>(r)] > peak[static_cast<std::size_t>(best)]) best = r;
        }
        if (best < 0) {
            best = static_cast<int>(owner.size());
            owner.push_back(best);
            peak.push_back(h);
            peak_cell.push_back(cell);
        }
        for (int q = 0; q < count; ++q) {
            const int r = found[q];
            if (r == best) continue;
            const double rise = peak[static_cast<std::size_t>(r)] - h;
            if (rise < std::max(prominence_noise, 0.15 * peak[static_cast<std::size_t>(r)]))
                owner[static_cast<std::size_t>(r)] = best;
        }
        labels[static_cast<std::size_t>(cell)] = best;
    }

    // The spots, from the highest peak down: the centre and area of the
    // cells of each at half its peak's height or more.
    std::vector<int> order;
    for (std::size_t k = 0; k < owner.size(); ++k)
        if (owner[k] == static_cast<int>(k)) order.push_back(static_cast<int>(k));
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return peak[static_cast<std::size_t>(a)] > peak[static_cast<std::size_t>(b)];
    });
    std::vector<int> index(owner.size(), -1);
    for (std::size_t k = 0; k < order.size(); ++k) index[static_cast<std::size_t>(order[k])] = static_cast<int>(k);
    std::vector<double> weight(order.size(), 0.0), sum_x(order.size(), 0.0), sum_y(order.size(), 0.0);
    std::vector<int> area(order.size(), 0), upper(order.size(), 0);
    for (int cell : cells) {
        const int k = index[static_cast<std::size_t>(root(labels[static_cast<std::size_t>(cell)]))];
        const double h = height(cell);
        if (h < 0.5 * peak[static_cast<std::size_t>(order[static_cast<std::size_t>(k)])]) {
            labels[static_cast<std::size_t>(cell)] = -1;
            continue;
        }
        labels[static_cast<std::size_t>(cell)] = k;
        const std::size_t u = static_cast<std::size_t>(k);
        upper[u] += h >= 0.8 * peak[static_cast<std::size_t>(order[u])];
        weight[u] += h;
        sum_x[u] += h * (cell % W);
        sum_y[u] += h * (cell / W);
        ++area[u];
    }
    for (std::size_t k = 0; k < order.size(); ++k) {
        window_spot spot;
        spot.x = sum_x[k] / weight[k];
        spot.y = sum_y[k] / weight[k];
        spot.radius = std::sqrt(area[k] / M_PI);
        spot.height = peak[static_cast<std::size_t>(order[k])];
        // A bell's cells above 80 % of its peak are a third of those above
        // half of it; a flat-topped dot's, nearly all.
        spot.flat_topped = upper[k] >= 0.6 * area[k];
        spots.push_back(spot);
    }
    (void)peak_cell;
}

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

namespace {

// Approx_surface with x and y counted from the box's low corner, where the
// terms stay of the box's size: in image coordinates, x^2 beside 1 at a
// column of 2000 spreads them over seven orders of magnitude, and an
// extremum comes out of the difference of large coefficients.
bool fit_surface_in_box(const vek::arrayWithBkgr<float>& image, const int low[2], const int high[2],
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

}  // namespace

bool Approx_surface(const vek::arrayWithBkgr<float>& image, const int low[2], const int high[2],
                    std::vector<double>& coefficients) {
    if (!fit_surface_in_box(image, low, high, coefficients)) return false;
    // a0 + a1 u + a2 v + a3 u^2 + a4 v^2 + a5 u v with u = x - x0, v = y - y0,
    // multiplied out.
    const double x0 = low[0], y0 = low[1];
    const std::vector<double> a = coefficients;
    coefficients[0] = a[0] - a[1] * x0 - a[2] * y0 + a[3] * x0 * x0 + a[4] * y0 * y0 + a[5] * x0 * y0;
    coefficients[1] = a[1] - 2.0 * a[3] * x0 - a[5] * y0;
    coefficients[2] = a[2] - 2.0 * a[4] * y0 - a[5] * x0;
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
    if (!fit_surface_in_box(image, low, high, c)) return false;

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
