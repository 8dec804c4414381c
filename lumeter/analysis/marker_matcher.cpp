#include "marker_matcher.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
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
// (px), and how far beyond the kernel's reach a neighbour's tail is sought.
constexpr double max_landing = 1.5;
constexpr double near_margin = 5.0;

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

// The plane under the valid cells of a window (bkgr 0), fitted without the
// spots on it: a plain least-squares plane leans towards a spot off the
// window's centre (by several counts when the image's border cuts the
// window down to the spot's neighbourhood). Each fit after the first keeps
// the cells within 3 robust deviations (1.4826 median absolute deviations)
// of the one before, which leaves out every spot that stands out of the
// noise and keeps about half of the cells or more. The fits go on until the
// plane stays as it was (at most max_background_fits): a spot wider than
// the marker's in a corner of the window tilts the first plane so far that
// three fits still leave a slope of counts per pixel, and a deviation that
// hides the marker's own spot in seeming noise.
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
                    std::vector<float>& deviations, background_plane& plane, double& noise) {
    const int W = window.get_width();
    const int H = window.get_height();
    int step = std::max(1, std::max(W, H) / 16);
    int grid_cells = 0;
    for (int i = 0; i < H; i += step)
        for (int j = 0; j < W; j += step) grid_cells += bkgr.row(i)[j] == 0;
    if (grid_cells < 64) step = 1;

    double limit = std::numeric_limits<double>::infinity();
    for (int pass = 0; pass < max_background_fits; ++pass) {
        const background_plane previous = plane;
        plane_sums sums;
        for (int i = 0; i < H; i += step) {
            const float* w_row = window.row(i);
            const unsigned char* b_row = bkgr.row(i);
            const double v = i - H / 2;
            for (int j = 0; j < W; j += step) {
                if (b_row[j] != 0) continue;
                const double u = j - W / 2;
                if (std::fabs(w_row[j] - plane.at(u, v)) <= limit) sums.add(u, v, w_row[j]);
            }
        }
        if (sums.n == 0) return false;
        plane = sums.solve();
        const bool settled = pass > 0 && plane.level == previous.level && plane.slope_u == previous.slope_u &&
                             plane.slope_v == previous.slope_v;

        deviations.clear();
        for (int i = 0; i < H; i += step) {
            const float* w_row = window.row(i);
            const unsigned char* b_row = bkgr.row(i);
            for (int j = 0; j < W; j += step)
                if (b_row[j] == 0)
                    deviations.push_back(static_cast<float>(std::fabs(w_row[j] - plane.at(j - W / 2, i - H / 2))));
        }
        const auto median = deviations.begin() + static_cast<std::ptrdiff_t>(deviations.size() / 2);
        std::nth_element(deviations.begin(), median, deviations.end());
        // A noiseless plane deviates from its fit by rounding only.
        noise = 1.4826 * *median;
        limit = std::max(3.0 * noise, 1e-6 * (1.0 + std::fabs(plane.level)));
        if (settled) break;
    }
    return true;
}

}  // namespace

marker_matcher::marker_matcher() = default;

marker_matcher::marker_matcher(int b) : fft_convolver(4 * b, 4 * b) { make_images(4 * b); }

void marker_matcher::resize(int b) {
    fft_convolver::resize(4 * b, 4 * b);
    make_images(4 * b);
}

void marker_matcher::make_images(int a) {
    W = H = a;
    // The kernel is drawn again after a resize.
    spot_sign = 0;
    kernel_reach = 0;
    for (vek::bitmap<float>* image : {&window, &detrended, &kernel, &result}) {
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
    draw_disc(radius, [radius](double d) { return static_cast<float>(1.0 - 0.9 * (1.0 - d * d / (radius * radius))); });
}

void marker_matcher::make_cone_kernel(int s) {
    kernel.fill(0.1f);
    spot_sign = 0;
    if (s <= 0) return;
    spot_sign = 1;
    kernel_reach = s;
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
            w_row[j] = same_size ? f_row[c] : (field.inside(c, r) ? field.get(c, r) : 0.0f);
            b_row[j] = 0;
        }
    }
    background_plane plane;
    double noise = 0;
    if (!fit_background(window, window_bkgr, deviations, plane, noise)) return false;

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

    marker_detail::window_spot own;
    const marked_spot marked = separate_marked_spot(marker.x - x0 + W / 2, marker.y - y0 + H / 2, noise, own);
    if (marked == marked_spot::uncertain) return false;
    if (!correlation(result, detrended, kernel, true, true)) return false;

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
    // The centre of the spot's upper half is known to a fraction of a pixel;
    // a peak beside it found another structure, or the spot's remains.
    if (marked == marked_spot::separated && std::hypot(W / 2 - m - own.x, H / 2 - l - own.y) > max_landing)
        return false;
    marker.x = x0 - m;
    marker.y = y0 - l;
    return true;
}

int marker_matcher::refine_markers(vek::image& image) {
    int left = 0;
    for (vek::marker& m : image.markers.markers) {
        if (m.active && !refine_marker(image, m)) ++left;
    }
    return left;
}

marker_matcher::marked_spot marker_matcher::separate_marked_spot(double mx, double my, double noise,
                                                                 marker_detail::window_spot& own) {
    if (spot_sign == 0) return marked_spot::alone;
    marker_detail::find_spots(detrended, spot_sign, noise, spot_labels, spot_cells, spots);
    // An area far wider than the kernel (a shadow, the model's edge) is no
    // marker's spot, and its centre and radius say little about its shape:
    // the correlation sees it as it always did.
    auto is_spot = [&](std::size_t k) { return spots[k].radius <= 2 * kernel_reach; };
    std::size_t count = 0;
    for (std::size_t k = 0; k < spots.size(); ++k) count += is_spot(k);
    if (count < 2) return marked_spot::alone;

    // Distances from the marker to the spots' edges.
    std::size_t marked = 0;
    double nearest = std::numeric_limits<double>::infinity();
    double second = nearest;
    for (std::size_t k = 0; k < spots.size(); ++k) {
        if (!is_spot(k)) continue;
        const double e = std::hypot(spots[k].x - mx, spots[k].y - my) - spots[k].radius;
        if (e < nearest) {
            second = nearest;
            nearest = e;
            marked = k;
        } else if (e < second) {
            second = e;
        }
    }
    // A marker on a spot, or beside it, marks that spot when every other
    // spot's edge lies a pixel farther, and twice as far when the marker
    // lies outside its spot.
    if (!(second >= nearest + 1.0 + std::max(0.0, nearest))) return marked_spot::uncertain;
    own = spots[marked];

    // Spots within the kernel's reach of the marked one (with their tails,
    // taken as far as their radius again) share cells with it: each cell goes
    // to the spot whose edge is nearest, so that of two alike spots each
    // keeps its half of the gap. Farther spots are cleared where they stand
    // above half their height, which keeps the correlation's peak off them.
    std::vector<std::size_t> near;
    for (std::size_t k = 0; k < spots.size(); ++k) {
        if (k == marked || !is_spot(k)) continue;
        if (std::hypot(spots[k].x - own.x, spots[k].y - own.y) - 2 * spots[k].radius <= kernel_reach + near_margin)
            near.push_back(k);
    }
    for (int i = 0; i < H; ++i) {
        float* d_row = detrended.row(i);
        for (int j = 0; j < W; ++j) {
            const int label = spot_labels[static_cast<std::size_t>(i * W + j)];
            if (label >= 0 && label != static_cast<int>(marked) && is_spot(static_cast<std::size_t>(label))) {
                d_row[j] = 0.0f;
                continue;
            }
            if (near.empty()) continue;
            const double own_edge = std::hypot(j - own.x, i - own.y) - own.radius;
            double share = 1.0;
            for (std::size_t k : near) {
                const double nearer = std::hypot(j - spots[k].x, i - spots[k].y) - spots[k].radius - own_edge;
                share = std::min(share, std::clamp(0.5 + 0.5 * nearer, 0.0, 1.0));
            }
            d_row[j] = static_cast<float>(share * d_row[j]);
        }
    }
    return marked_spot::separated;
}

namespace marker_detail {

void find_spots(const vek::bitmap<float>& values, double sign, double noise, std::vector<int>& labels,
                std::vector<int>& cells, std::vector<window_spot>& spots) {
    spots.clear();
    const int W = values.get_width();
    const int H = values.get_height();
    auto height = [&](int i, int j) { return sign * static_cast<double>(values.row(i)[j]); };
    double highest = 0;
    for (int i = 0; i < H; ++i)
        for (int j = 0; j < W; ++j) highest = std::max(highest, height(i, j));
    const double threshold = std::max(8.0 * noise, 0.05 * highest);
    if (!(threshold > 0)) return;

    struct peak {
        double height;
        int cell;
    };
    std::vector<peak> peaks;
    for (int i = 0; i < H; ++i) {
        for (int j = 0; j < W; ++j) {
            const double h = height(i, j);
            if (!(h >= threshold)) continue;
            bool top = true;
            for (int di = -1; di <= 1 && top; ++di)
                for (int dj = -1; dj <= 1 && top; ++dj) {
                    const int r = i + di, c = j + dj;
                    if (r >= 0 && r < H && c >= 0 && c < W && height(r, c) > h) top = false;
                }
            if (top) peaks.push_back(peak{h, i * W + j});
        }
    }
    std::stable_sort(peaks.begin(), peaks.end(), [](const peak& a, const peak& b) { return a.height > b.height; });

    labels.assign(static_cast<std::size_t>(W) * static_cast<std::size_t>(H), -1);
    for (const peak& p : peaks) {
        if (labels[static_cast<std::size_t>(p.cell)] >= 0) continue;
        const int id = static_cast<int>(spots.size());
        const double level = 0.5 * p.height;
        double weight = 0, sum_x = 0, sum_y = 0;
        // A peak joined at half its height or more to a spot found before
        // (whose peak is higher) is a bump on that spot's flank (noise on a
        // wide spot), and its cells are that spot's.
        int joined = -1;
        cells.clear();
        cells.push_back(p.cell);
        labels[static_cast<std::size_t>(p.cell)] = id;
        for (std::size_t next_cell = 0; next_cell < cells.size(); ++next_cell) {
            const int cell = cells[next_cell];
            const int i = cell / W, j = cell % W;
            const double h = height(i, j);
            weight += h;
            sum_x += h * j;
            sum_y += h * i;
            const int next[4][2] = {{i - 1, j}, {i + 1, j}, {i, j - 1}, {i, j + 1}};
            for (const auto& n : next) {
                if (n[0] < 0 || n[0] >= H || n[1] < 0 || n[1] >= W) continue;
                const std::size_t k = static_cast<std::size_t>(n[0] * W + n[1]);
                const bool above = height(n[0], n[1]) >= level;
                if (labels[k] >= 0) {
                    if (labels[k] != id && joined < 0 && above) joined = labels[k];
                    continue;
                }
                if (!above) continue;
                labels[k] = id;
                cells.push_back(n[0] * W + n[1]);
            }
        }
        if (joined >= 0) {
            for (int cell : cells) labels[static_cast<std::size_t>(cell)] = joined;
            continue;
        }
        const int count = static_cast<int>(cells.size());
        window_spot spot;
        spot.x = sum_x / weight;
        spot.y = sum_y / weight;
        spot.radius = std::sqrt(count / M_PI);
        spots.push_back(spot);
    }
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
