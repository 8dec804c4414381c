#include "window_light.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "small_system.h"

namespace marker_detail {

namespace {

// The background plane's fits at most: a wide spot in a corner of the
// window settles within about ten, and kept cells that alternate between
// two sets would never settle.
constexpr int max_background_fits = 12;

// The widths of the rings of background around a spot through which its
// local background is fitted (px): the narrow one when it holds enough
// cells, else the wide one.
constexpr double narrow_ring = 3.0;
constexpr double wide_ring = 8.0;

// The terms of the light's surfaces under a spot, by degree: a level, a
// plane, and the surfaces of degree 2 to 4.
constexpr int surface_terms_of_degree[] = {1, 3, 6, 10, 15};
constexpr int max_surface_degree = 4;

// A flat-topped spot's top is told this far inside its edge, clear of an
// edge blurred over a pixel or two and of a centre or a radius a pixel
// off; a top of least_flat_top px and less tells the light no better than
// the ring around it.
constexpr double flat_top_inset = 3.0;
constexpr double least_flat_top = 3.0;
static_assert(surface_terms_of_degree[max_surface_degree] == spot_light::max_terms &&
                  max_surface_degree == spot_light::max_degree,
              "the light's largest surface");

}  // namespace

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

int grid_step(const vek::bitmap<unsigned char>& bkgr) {
    const int W = bkgr.get_width();
    const int H = bkgr.get_height();
    const int step = std::max(1, std::max(W, H) / 16);
    int grid_cells = 0;
    for (int i = 0; i < H; i += step)
        for (int j = 0; j < W; j += step) grid_cells += bkgr.row(i)[j] == 0;
    return grid_cells < 64 ? 1 : step;
}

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

void mask_wild_cells(const vek::bitmap<float>& window, vek::bitmap<unsigned char>& bkgr, const background_plane& plane,
                     double spread) {
    const int W = window.get_width();
    const int H = window.get_height();
    const double wild = 1e6 * (std::fabs(plane.level) + spread + 1);
    for (int i = 0; i < H; ++i) {
        const float* w_row = window.row(i);
        unsigned char* b_row = bkgr.row(i);
        for (int j = 0; j < W; ++j)
            if (b_row[j] == 0 && !(std::fabs(w_row[j] - plane.at(j - W / 2, i - H / 2)) <= wild)) b_row[j] = 1;
    }
}

bool detrend(vek::bitmap<float>& window, const vek::bitmap<unsigned char>& bkgr, const background_plane& plane,
             vek::bitmap<float>& detrended) {
    const int W = window.get_width();
    const int H = window.get_height();
    double largest_value = 0;
    double largest_deviation = 0;
    for (int i = 0; i < H; ++i) {
        float* w_row = window.row(i);
        float* d_row = detrended.row(i);
        const unsigned char* b_row = bkgr.row(i);
        const double v_i = i - H / 2;
        for (int j = 0; j < W; ++j) {
            const double background = plane.at(j - W / 2, v_i);
            if (b_row[j] != 0) w_row[j] = static_cast<float>(background);
            d_row[j] = static_cast<float>(w_row[j] - background);
            largest_value = std::max(largest_value, std::fabs(static_cast<double>(w_row[j])));
            largest_deviation = std::max(largest_deviation, std::fabs(static_cast<double>(d_row[j])));
        }
    }
    return largest_deviation > 1e-6 * largest_value;
}

namespace {

// light_under_spot, with the spot's flat top (the cells within
// flat_top_inset of its edge, top_edge px from its centre) told from the
// light by one term more, its depth, when the top is large enough.
// False when the surface that term asks for does not follow the top's cells
// as closely as the ring's, or does not stand at its depth up to its edge:
// the spot's top is not flat (a ring dot's core, a bell). judge_top false
// takes the top as flat. standing: the cells that are no part of the ring.
bool tell_light_under_spot(const vek::bitmap<float>& window, const vek::bitmap<unsigned char>& bkgr, double x,
                           double y, double height, double reach, double top_edge, double skirt,
                           const std::vector<std::array<double, 3>>& others, const background_plane& global,
                           double noise, std::vector<double>& ring, spot_light& light,
                           const std::vector<unsigned char>* standing = nullptr, bool judge_top = true) {
    const int W = window.get_width();
    const int H = window.get_height();
    // standing: the cells (row-major) that stand out of the light, no cells
    // of its ring.
    auto outside_others = [&](int i, int j) {
        if (standing && (*standing)[static_cast<std::size_t>(i * W + j)] != 0) return false;
        for (const auto& o : others)
            if ((j - o[0]) * (j - o[0]) + (i - o[1]) * (i - o[1]) <= o[2]) return false;
        return true;
    };
    background_plane local = global;
    std::size_t ring_cells = 0;
    const double top_radius = top_edge - flat_top_inset >= least_flat_top ? top_edge - flat_top_inset : 0.0;
    // The plane is fitted through the narrow ring when it holds enough
    // cells, else through the wide one; a curve of the light through the
    // wide one, which tells its bends farther out.
    // ring holds the wide ring's cells: column, row, value.
    const double inner = reach + 0.5, outer = inner + wide_ring, narrow_outer = inner + narrow_ring;
    {
        plane_sums narrow_sums, wide_sums;
        ring.clear();
        const int i0 = std::max(0, static_cast<int>(y - outer)), i1 = std::min(H - 1, static_cast<int>(y + outer) + 1);
        const int j0 = std::max(0, static_cast<int>(x - outer)), j1 = std::min(W - 1, static_cast<int>(x + outer) + 1);
        for (int i = i0; i <= i1; ++i)
            for (int j = j0; j <= j1; ++j) {
                const double d2 = (j - x) * (j - x) + (i - y) * (i - y);
                if (d2 < inner * inner || d2 > outer * outer || bkgr.row(i)[j] != 0 || !outside_others(i, j)) continue;
                wide_sums.add(j - W / 2, i - H / 2, window.row(i)[j]);
                if (d2 <= narrow_outer * narrow_outer) narrow_sums.add(j - W / 2, i - H / 2, window.row(i)[j]);
                ring.insert(ring.end(), {static_cast<double>(j), static_cast<double>(i), window.row(i)[j]});
            }
        ring_cells = ring.size() / 3;
        // The spot's flat top, after the ring.
        if (top_radius > 0) {
            const int t0 = std::max(0, static_cast<int>(std::floor(y - top_radius)));
            const int t1 = std::min(H - 1, static_cast<int>(std::ceil(y + top_radius)));
            const int s0 = std::max(0, static_cast<int>(std::floor(x - top_radius)));
            const int s1 = std::min(W - 1, static_cast<int>(std::ceil(x + top_radius)));
            for (int i = t0; i <= t1; ++i)
                for (int j = s0; j <= s1; ++j)
                    if ((j - x) * (j - x) + (i - y) * (i - y) <= top_radius * top_radius && bkgr.row(i)[j] == 0 &&
                        (standing || outside_others(i, j)))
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
    // three terms more, and than the skirt the spot may still stand in the
    // ring on every cell (a bell's, which a surface that bends towards it
    // would take from under the spot; a flat-topped dot leaves none, and
    // under it a surface is held to the noise alone: held to a bell's skirt,
    // the surface under a ring dot stopped at the quadratic, and the tilt of
    // the light's cubic part moved the dot, whose light core and dark rim
    // nearly cancel, by 0.07 px). Each degree more takes the place of the
    // one before when it follows the ring clearly closer again: a cubic
    // follows the light's fall-off on either side of a wide spot (whose odd
    // part a quadratic through the ring leaves as a tilt under the spot),
    // and a quartic follows light that bends across a wide soft spot whose
    // skirt reaches into the ring (FWHM 20 under light that swells and fades
    // by a tenth every 94 px), under which a cubic leaves a tilt of a few
    // counts that moves the centre by a tenth of a pixel. A surface of
    // degree 5 follows the ring closer still, but bends wildly in the hole
    // the spot leaves.
    light = spot_light{};
    light.outer = outer;
    light.scale = 1.0 / outer;
    double* curve = light.curve;
    bool& curved = light.curved;
    const double curve_scale = light.scale;
    // The cells the surfaces are fitted to: the ring's, then the top's.
    const std::size_t all_cells = ring.size() / 3;
    const bool with_top = all_cells > ring_cells;
    // The light is smooth: every stride-th cell of the ring, some 200 of
    // them, tell whether it bends under the spot, and some 400 its curve
    // where it does. The noise the surface takes from the ring falls with
    // the cells: through 200 of the ring of a dot 24-30 px wide under 2 %
    // noise the curve tilted the light under the dot enough to move its
    // centre by 0.05-0.07 px.
    auto cells_of = [all_cells](std::size_t stride) { return (all_cells + stride - 1) / stride; };
    const std::size_t plane_stride = std::max<std::size_t>(1, all_cells / 200);
    const std::size_t curve_stride = std::max<std::size_t>(1, all_cells / 400);
    // The surfaces are fitted to the cells' deviations from the plane, which
    // stay of the size of the light's bends: the sum of their squares is the
    // plane's residual, and that of a surface is what its fit leaves of it.
    // Every term of the normal equations of a surface of degree d is a sum
    // of u^a v^b over the cells (a + b to 2 d), and every one of their right
    // side a sum of the deviations times u^a v^b (a + b to d): those sums
    // are taken once over the cells for the quadratic and once for the
    // largest surface, whose equations hold those of every smaller one.
    constexpr int max_power = 2 * max_surface_degree;
    double power_sums[max_power + 1][max_power + 1];      // [a][b]: the sum of u^a v^b
    double deviation_sums[max_power + 1][max_power + 1];  // [a][b]: the sum of f u^a v^b
    // The same over the top's cells alone: the sums of u^a v^b (a + b to d)
    // and of f.
    double top_sums[max_surface_degree + 1][max_surface_degree + 1];
    double top_deviations = 0;
    double plane_rss = 0;
    int summed = 0;  // the degree of the surface the sums serve
    std::size_t curve_cells = 0;
    auto sum_ring = [&](int degree, std::size_t stride) {
        const int top = 2 * degree;
        for (int p = 0; p <= top; ++p)
            for (int q = 0; q + p <= top; ++q) power_sums[p][q] = deviation_sums[p][q] = 0;
        for (int p = 0; p <= degree; ++p)
            for (int q = 0; q + p <= degree; ++q) top_sums[p][q] = 0;
        top_deviations = 0;
        plane_rss = 0;
        double u_powers[max_power + 1] = {1}, v_powers[max_power + 1] = {1};
        for (std::size_t c = 0; c < all_cells; c += stride) {
            const double f = ring[3 * c + 2] - local.at(ring[3 * c] - W / 2, ring[3 * c + 1] - H / 2);
            const double u = (ring[3 * c] - x) * curve_scale, v = (ring[3 * c + 1] - y) * curve_scale;
            for (int k = 1; k <= top; ++k) {
                u_powers[k] = u_powers[k - 1] * u;
                v_powers[k] = v_powers[k - 1] * v;
            }
            for (int p = 0; p <= top; ++p) {
                double* row = power_sums[p];
                const double up = u_powers[p];
                for (int q = 0; q + p <= top; ++q) row[q] += up * v_powers[q];
            }
            for (int p = 0; p <= degree; ++p) {
                double* row = deviation_sums[p];
                const double fu = f * u_powers[p];
                for (int q = 0; q + p <= degree; ++q) row[q] += fu * v_powers[q];
            }
            plane_rss += f * f;
            if (c < ring_cells) continue;
            for (int p = 0; p <= degree; ++p)
                for (int q = 0; q + p <= degree; ++q) top_sums[p][q] += u_powers[p] * v_powers[q];
            top_deviations += f;
        }
        summed = degree;
        curve_cells = cells_of(stride);
    };
    // The least-squares surface of n terms through the cells summed (less
    // the plane), and the sum of their squared deviations from it (infinite
    // when it is undetermined).
    // With the top, the term after the surface's is the top's depth: 1 on
    // its cells, 0 on the ring's.
    auto fit_ring = [&](int n, double* coefficients) {
        const int m = n + (with_top ? 1 : 0);
        double a[(spot_light::max_terms + 1) * (spot_light::max_terms + 1)];
        const int* up = spot_light::u_power;
        const int* vp = spot_light::v_power;
        for (int p = 0; p < n; ++p) {
            coefficients[p] = deviation_sums[up[p]][vp[p]];
            for (int q = 0; q < n; ++q) a[p * m + q] = power_sums[up[p] + up[q]][vp[p] + vp[q]];
            if (with_top) a[p * m + n] = a[n * m + p] = top_sums[up[p]][vp[p]];
        }
        if (with_top) {
            a[n * m + n] = top_sums[0][0];
            coefficients[n] = top_deviations;
        }
        double rhs[spot_light::max_terms + 1];
        std::copy(coefficients, coefficients + m, rhs);
        if (!solve_small(a, coefficients, m)) return std::numeric_limits<double>::infinity();
        double explained = 0;
        for (int p = 0; p < m; ++p) explained += coefficients[p] * rhs[p];
        return plane_rss - explained;
    };
    const double floor = skirt * height;
    double best_rss = 0;
    // The fit that stands: its terms (the top's depth after the surface's).
    double best[spot_light::max_terms + 1] = {};
    int best_terms = 1;
    for (int degree = 2; degree <= max_surface_degree; ++degree) {
        const int n = surface_terms_of_degree[degree];
        // Five cells of the ring a term at least.
        if (cells_of(degree == 2 ? plane_stride : curve_stride) < static_cast<std::size_t>(5 * n)) break;
        // The quadratic is asked for at every spot, the larger surfaces only
        // where it follows the ring, over more of its cells: the quadratic
        // through those is the one they are held to. With the top, the
        // quadratic is held to the plane under the top's depth.
        if (degree == 2) {
            sum_ring(degree, plane_stride);
            best_rss = plane_rss;
            if (with_top) {
                best_rss = fit_ring(surface_terms_of_degree[1], best);
                if (!std::isfinite(best_rss)) break;
                best_terms = surface_terms_of_degree[1];
            }
        } else if (summed < degree) {
            sum_ring(max_surface_degree, curve_stride);
            // The surface that stands, over these cells: the quadratic, or
            // with the top the plane where the quadratic did not stand.
            const int held = surface_terms_of_degree[curved ? 2 : 1];
            double held_surface[spot_light::max_terms + 1] = {};
            best_rss = fit_ring(held, held_surface);
            if (!std::isfinite(best_rss)) break;
            std::copy(held_surface, held_surface + held + 1, best);
            best_terms = held;
        }
        double surface[spot_light::max_terms + 1] = {};
        const double rss = fit_ring(n, surface);
        const double clearly = std::max(25 * noise * noise, floor * floor * static_cast<double>(curve_cells));
        // Beyond the cubic, the surface must follow the ring closer by more
        // than four times the noise on every cell: a quartic through a
        // noisy ring bends under the spot with the noise.
        // With the top, the surface is fitted across the whole disc, with
        // no hole for it to bend in: a quartic is held to the noise alone.
        const double needed = degree > 3 && !with_top
                                  ? std::max(clearly, 4 * noise * noise * static_cast<double>(curve_cells))
                                  : clearly;
        if (!(best_rss - rss > needed)) {
            // With the top, a surface of one degree less follows the light
            // across the disc where its part of that degree vanishes: where
            // the light turns under the spot a quadratic gains nothing and a
            // cubic does, and at the top of a swell a cubic gains nothing and
            // a quartic does. Every degree is asked for.
            if (with_top) continue;
            break;
        }
        curved = true;
        best_rss = rss;
        std::copy(surface, surface + n + 1, best);
        best_terms = n;
    }
    if (with_top && curved && judge_top) {
        // The top is flat when the fit follows its cells about as closely as
        // the ring's: a ring dot's core, or a spot whose top rises to a peak,
        // leaves its shape in the top's cells, and the surface that took it
        // for light would bend under the spot. Where no surface bends, the
        // plane through the ring serves as it would without the top.
        double top_rss = 0, ring_rss = 0;
        std::size_t top_used = 0, ring_used = 0;
        const std::size_t stride = summed == 2 ? plane_stride : curve_stride;
        for (std::size_t c = 0; c < all_cells; c += stride) {
            const double u = (ring[3 * c] - x) * curve_scale, v = (ring[3 * c + 1] - y) * curve_scale;
            double e = ring[3 * c + 2] - local.at(ring[3 * c] - W / 2, ring[3 * c + 1] - H / 2);
            for (int t = 0; t < best_terms; ++t)
                e -= best[t] * std::pow(u, spot_light::u_power[t]) * std::pow(v, spot_light::v_power[t]);
            if (c >= ring_cells) {
                e -= best[best_terms];
                top_rss += e * e;
                ++top_used;
            } else {
                ring_rss += e * e;
                ++ring_used;
            }
        }
        if (top_used == 0 || ring_used == 0) return false;
        const double ring_mean = ring_rss / static_cast<double>(ring_used);
        if (!(top_rss / static_cast<double>(top_used) <= 4 * ring_mean + noise * noise)) return false;
        // Nor is a top flat whose edge is soft: a surface of degree 4 bends
        // to follow a bell's top and its skirt in the ring as closely as
        // light, but between them, where the fit does not look, the bell
        // falls from its top to the light over many pixels. A flat-topped
        // dot stands at its depth up to a pixel and a half inside its edge
        // (blurred over a pixel or two, and the ring begins 4.5 px beyond
        // the edge, the top 3 px inside it) and at the light from a pixel and
        // a half beyond it.
        const double depth = best[best_terms];
        const double edge = top_edge;
        double band_rss = 0, band_cells = 0;
        const int i0 = std::max(0, static_cast<int>(std::ceil(y - inner)));
        const int i1 = std::min(H - 1, static_cast<int>(std::floor(y + inner)));
        const int j0 = std::max(0, static_cast<int>(std::ceil(x - inner)));
        const int j1 = std::min(W - 1, static_cast<int>(std::floor(x + inner)));
        for (int i = i0; i <= i1; ++i)
            for (int j = j0; j <= j1; ++j) {
                const double d = std::hypot(j - x, i - y);
                if (d <= top_radius || d >= inner || std::fabs(d - edge) < 1.5 || bkgr.row(i)[j] != 0 ||
                    !outside_others(i, j))
                    continue;
                const double u = (j - x) * curve_scale, v = (i - y) * curve_scale;
                double e = window.row(i)[j] - local.at(j - W / 2, i - H / 2) - (d < edge ? depth : 0.0);
                for (int t = 0; t < best_terms; ++t)
                    e -= best[t] * std::pow(u, spot_light::u_power[t]) * std::pow(v, spot_light::v_power[t]);
                band_rss += e * e;
                band_cells += 1;
            }
        if (band_cells > 0 && !(band_rss / band_cells <= 0.01 * depth * depth + 9 * noise * noise)) return false;
    }
    if (curved) std::copy(best, best + best_terms, curve);
    // The plane, under the surface's deviations from it or alone, in the
    // surface's coordinates.
    curve[0] += local.at(x - W / 2, y - H / 2);
    curve[1] += local.slope_u / curve_scale;
    curve[2] += local.slope_v / curve_scale;
    return true;
}

}  // namespace

void light_under_spot(const vek::bitmap<float>& window, const vek::bitmap<unsigned char>& bkgr, double x, double y,
                      double height, double reach, double top, double skirt,
                      const std::vector<std::array<double, 3>>& others, const background_plane& global, double noise,
                      std::vector<double>& ring, spot_light& light) {
    if (top > 0 && tell_light_under_spot(window, bkgr, x, y, height, reach, top, skirt, others, global, noise, ring,
                                         light))
        return;
    tell_light_under_spot(window, bkgr, x, y, height, reach, 0, skirt, others, global, noise, ring, light);
}

bool light_under_flat_spot(const vek::bitmap<float>& window, const vek::bitmap<unsigned char>& bkgr,
                           const vek::bitmap<float>& heights, double sign, double noise,
                           const std::vector<std::array<double, 3>>& others, const background_plane& global,
                           std::vector<double>& ring, std::vector<unsigned char>& standing, flat_spot& spot,
                           spot_light& light) {
    const int W = window.get_width();
    const int H = window.get_height();
    // A flat-topped dot's reach beyond the radius of its upper half.
    constexpr double dot_reach = 4.0;
    // The rounds of the cells and the light told from them: while the ring
    // still crosses a part of the dot that the search saw too low to stand,
    // the centre moves by a pixel or two a round (a dot of 40 px seen as
    // one of 22 px 12 px off its centre settles in seven or eight).
    constexpr int rounds = 12;
    // The least depth of the top told here, of the spot's height in the
    // search (a dot's top stands higher over its own light than over the
    // window's, whose curve lifts a part of it) and of the noise.
    constexpr double min_searched_depth = 0.75, min_depth_to_noise = 10;
    if (!std::isfinite(spot.x) || !std::isfinite(spot.y) || !(spot.depth > 0) || W <= 0 || H <= 0) return false;
    const std::size_t cells = static_cast<std::size_t>(W) * static_cast<std::size_t>(H);
    standing.assign(cells, 0);
    std::vector<unsigned char> joined(cells);
    std::vector<int> pending;
    bool told = false;  // light is told around spot's centre
    const double searched_depth = spot.depth;
    double light_x = spot.x, light_y = spot.y;
    for (int round = 0; round < rounds; ++round) {
        // The cells standing out of the light by half the depth: first over
        // the light heights were told from, then over the light told here.
        const double limit = 0.5 * spot.depth;
        if (!told) {
            for (int i = 0; i < H; ++i) {
                const float* h_row = heights.row(i);
                const unsigned char* b_row = bkgr.row(i);
                unsigned char* s_row = &standing[static_cast<std::size_t>(i * W)];
                for (int j = 0; j < W; ++j) s_row[j] = b_row[j] == 0 && sign * h_row[j] > limit;
            }
        } else {
            // Over the light told, only the cells of its disc stand.
            std::fill(standing.begin(), standing.end(), 0);
            const double outer = light.outer;
            const int i0 = std::max(0, static_cast<int>(std::ceil(light_y - outer)));
            const int i1 = std::min(H - 1, static_cast<int>(std::floor(light_y + outer)));
            for (int i = i0; i <= i1; ++i) {
                const double dv = i - light_y;
                const double half_chord2 = outer * outer - dv * dv;
                if (!(half_chord2 >= 0)) continue;
                const double half_chord = std::sqrt(half_chord2);
                const int first = std::max(0, static_cast<int>(std::ceil(light_x - half_chord)));
                const int last = std::min(W - 1, static_cast<int>(std::floor(light_x + half_chord)));
                const float* w_row = window.row(i);
                const unsigned char* b_row = bkgr.row(i);
                unsigned char* s_row = &standing[static_cast<std::size_t>(i * W)];
                double p[spot_light::max_degree + 1];
                light.along_row(dv, p);
                for (int j = first; j <= last; ++j) {
                    const double u = (j - light_x) * light.scale;
                    const double under = p[0] + (p[1] + (p[2] + (p[3] + p[4] * u) * u) * u) * u;
                    s_row[j] = b_row[j] == 0 && sign * (w_row[j] - under) > limit;
                }
            }
        }
        // The spot: the standing cells joined to its centre's, or to the
        // standing cell nearest its centre within its radius (a search's
        // spot cut lopsided may have its centre off its cells).
        long ci = -1, cj = -1;
        {
            const double r = std::max(1.0, spot.radius);
            double nearest = r * r;
            const int i0 = std::max(0, static_cast<int>(std::ceil(spot.y - r)));
            const int i1 = std::min(H - 1, static_cast<int>(std::floor(spot.y + r)));
            const int j0 = std::max(0, static_cast<int>(std::ceil(spot.x - r)));
            const int j1 = std::min(W - 1, static_cast<int>(std::floor(spot.x + r)));
            for (int i = i0; i <= i1; ++i)
                for (int j = j0; j <= j1; ++j) {
                    const double d2 = (j - spot.x) * (j - spot.x) + (i - spot.y) * (i - spot.y);
                    if (d2 <= nearest && standing[static_cast<std::size_t>(i * W + j)]) {
                        nearest = d2;
                        ci = i;
                        cj = j;
                    }
                }
        }
        if (ci < 0) return false;
        std::fill(joined.begin(), joined.end(), 0);
        pending.assign(1, static_cast<int>(ci * W + cj));
        joined[static_cast<std::size_t>(ci * W + cj)] = 1;
        double n = 0, sx = 0, sy = 0;
        while (!pending.empty()) {
            const int cell = pending.back();
            pending.pop_back();
            const int i = cell / W, j = cell % W;
            n += 1;
            sx += j;
            sy += i;
            static constexpr int steps[4][2] = {{0, 1}, {0, -1}, {1, 0}, {-1, 0}};
            for (const auto& st : steps) {
                const int ni = i + st[0], nj = j + st[1];
                if (ni < 0 || ni >= H || nj < 0 || nj >= W) continue;
                const std::size_t k = static_cast<std::size_t>(ni * W + nj);
                if (joined[k] || !standing[k]) continue;
                joined[k] = 1;
                pending.push_back(ni * W + nj);
            }
        }
        const double radius = std::sqrt(n / 3.14159265358979323846);
        if (radius - flat_top_inset < least_flat_top) return false;
        const double x = sx / n, y = sy / n;
        const bool settled = (told && std::hypot(x - spot.x, y - spot.y) < 0.05 &&
                              std::fabs(radius - spot.radius) < 0.05) ||
                             round + 1 == rounds;
        spot.x = x;
        spot.y = y;
        spot.radius = radius;
        // The light from the ring around the spot, without the cells that
        // stand out of the light (the spot's own edge, where the centre was
        // a few pixels off, and whatever stands beside it), and from its top.
        if (!tell_light_under_spot(window, bkgr, x, y, spot.depth, radius + dot_reach, radius, 0.0, others,
                                   global, noise, ring, light, &standing, settled))
            return false;
        told = true;
        light_x = x;
        light_y = y;
        // The depth of the top over the light told from it.
        const double top = radius - flat_top_inset;
        double depth = 0, top_cells = 0;
        for (int i = std::max(0, static_cast<int>(std::ceil(y - top)));
             i <= std::min(H - 1, static_cast<int>(std::floor(y + top))); ++i)
            for (int j = std::max(0, static_cast<int>(std::ceil(x - top)));
                 j <= std::min(W - 1, static_cast<int>(std::floor(x + top))); ++j)
                if (bkgr.row(i)[j] == 0 && (j - x) * (j - x) + (i - y) * (i - y) <= top * top) {
                    depth += sign * (window.row(i)[j] - light.at(j - x, i - y));
                    top_cells += 1;
                }
        if (!(top_cells > 0) || !(depth > 0)) return false;
        spot.depth = depth / top_cells;
        if (settled) break;
    }
    // A top told far lower than the spot stood in the search is a surface
    // that took the spot's own shape for light (a bell's top, which a quartic
    // through its flanks and its ring follows closely); one that stands
    // within the noise is none.
    if (!(spot.depth >= min_searched_depth * searched_depth) || !(spot.depth >= min_depth_to_noise * noise))
        return false;
    return true;
}

void take_spot_light(const vek::bitmap<float>& window, const vek::bitmap<unsigned char>& bkgr, double x, double y,
                     const spot_light& light, vek::bitmap<float>& values) {
    const int W = window.get_width();
    const int H = window.get_height();
    const double r2 = light.outer * light.outer;
    for (int i = 0; i < H; ++i) {
        float* v_row = values.row(i);
        std::fill_n(v_row, W, 0.0f);
        const double dv = i - y;
        const double half_chord2 = r2 - dv * dv;
        if (!(half_chord2 >= 0)) continue;
        // The cells of the row within the disc.
        const double half_chord = std::sqrt(half_chord2);
        const int first = std::max(0, static_cast<int>(std::ceil(x - half_chord)));
        const int last = std::min(W - 1, static_cast<int>(std::floor(x + half_chord)));
        const float* w_row = window.row(i);
        const unsigned char* b_row = bkgr.row(i);
        // The light along the row, a polynomial in u.
        double p[spot_light::max_degree + 1];
        light.along_row(dv, p);
        for (int j = first; j <= last; ++j) {
            const double du = j - x, u = du * light.scale;
            if (b_row[j] == 0 && du * du + dv * dv <= r2)
                v_row[j] = static_cast<float>(w_row[j] - (p[0] + (p[1] + (p[2] + (p[3] + p[4] * u) * u) * u) * u));
        }
    }
}

double light_left_under(const vek::bitmap<float>& window, const vek::bitmap<unsigned char>& bkgr,
                        const vek::bitmap<float>& taken, double x, double y, double reach, const spot_light& light) {
    const int W = window.get_width();
    const int H = window.get_height();
    if (!(reach >= 0) || !std::isfinite(x) || !std::isfinite(y)) return 0;
    double lowest = 0, highest = 0;
    bool any = false;
    // The bounds are clamped to the window before they become cells: a
    // reach or a centre far beyond it names no cell of it.
    const int row0 = static_cast<int>(std::clamp(std::ceil(y - reach), 0.0, static_cast<double>(H)));
    const int row1 = static_cast<int>(std::clamp(std::floor(y + reach), -1.0, H - 1.0));
    for (int i = row0; i <= row1; ++i) {
        const double dv = i - y;
        const double half_chord2 = reach * reach - dv * dv;
        if (!(half_chord2 >= 0)) continue;
        const double half_chord = std::sqrt(half_chord2);
        const int first = static_cast<int>(std::clamp(std::ceil(x - half_chord), 0.0, static_cast<double>(W)));
        const int last = static_cast<int>(std::clamp(std::floor(x + half_chord), -1.0, W - 1.0));
        const float* w_row = window.row(i);
        const float* t_row = taken.row(i);
        const unsigned char* b_row = bkgr.row(i);
        double p[spot_light::max_degree + 1];
        light.along_row(dv, p);
        for (int j = first; j <= last; ++j) {
            if (b_row[j] != 0) continue;
            const double u = (j - x) * light.scale;
            const double under = p[0] + (p[1] + (p[2] + (p[3] + p[4] * u) * u) * u) * u;
            // The first search's heights less the heights over the spot's
            // own light.
            const double left = static_cast<double>(t_row[j]) - (static_cast<double>(w_row[j]) - under);
            if (!std::isfinite(left)) continue;
            if (!any) lowest = highest = left;
            lowest = std::min(lowest, left);
            highest = std::max(highest, left);
            any = true;
        }
    }
    return highest - lowest;
}

}  // namespace marker_detail
