#include "spot_centre.h"

#include <algorithm>
#include <cmath>

namespace marker_detail {

namespace {

// The weight of a cell at distance d within a disc of the given radius:
// cells on the rim count in part, so that the disc's weights move smoothly
// with its centre.
double disc_weight(double d, double radius) { return std::clamp(radius + 0.5 - d, 0.0, 1.0); }

// How far the centre about which the rest is most nearly the same under a
// half turn may lie from the centroid about itself (px) for it to be taken.
constexpr double max_half_turn_move = 0.15;

// The bell that the rest is blurred by before it is compared with itself
// under a half turn, the binomial one of five cells (a spread of 1 px): a
// sharp edge sampled on pixels, taken between them by straight lines, moved
// the centre of a flat-topped dot by some 0.03 px; blurred, its edge is
// smooth over the cells. A bell of any width keeps a centre of symmetry.
constexpr int half_turn_taps = 2;
constexpr double half_turn_kernel[2 * half_turn_taps + 1] = {1.0 / 16, 4.0 / 16, 6.0 / 16, 4.0 / 16, 1.0 / 16};

}  // namespace

void centre_weights(const window_spot& own, bool fitted, const group_spot& g, double& radius, double& spread) {
    // Alone, the spot's whole upper half weighs in: the centre of a
    // sharp spot sampled on pixels comes out closer.
    spread = fitted ? 0.5 * g.core : g.core;
    // Beyond 4 spreads the weights are below a thousandth.
    // A flat-topped dot has faded within a few pixels of its edge; cells
    // beyond add noise only.
    radius = std::min({g.reach, 4 * spread, own.flat_topped ? own.radius + 3 : g.reach});
}

bool half_turn_centre(const spot_rest& rest, double radius, double spread, double& x, double& y,
                      centre_scratch& scratch) {
    // Weights of no width, or reaching farther than any window, and a
    // centre that is no position, weigh no cells.
    if (!(radius > 0) || !(radius < 1e4) || !(spread > 0) || !std::isfinite(x) || !std::isfinite(y) ||
        !(std::fabs(x) < 1e9) || !(std::fabs(y) < 1e9))
        return false;
    const double start_x = x, start_y = y;
    const double falloff = 0.5 / (spread * spread);
    const int reach = static_cast<int>(std::ceil(radius + 0.5));
    // The blurred rest over the cells that the points within reach of any
    // centre within max_half_turn_move fall between. A bell keeps the
    // rest's centre of symmetry; a cell whose bell reaches a cell without a
    // value has none.
    constexpr int taps = half_turn_taps;
    const double* kernel = half_turn_kernel;
    const int margin = reach + 2;
    const int j0 = static_cast<int>(std::floor(x)) - margin, i0 = static_cast<int>(std::floor(y)) - margin;
    const int n = 2 * margin + 2;
    std::vector<double>& across = scratch.along;
    std::vector<double>& blurred = scratch.value;
    across.assign(static_cast<std::size_t>(n * (n + 2 * taps)), 0.0);
    blurred.assign(static_cast<std::size_t>(n * n), 0.0);
    for (int r = 0; r < n + 2 * taps; ++r)
        for (int c = 0; c < n; ++c) {
            double v = 0;
            for (int k = -taps; k <= taps; ++k) v += kernel[k + taps] * rest.at(i0 - taps + r, j0 + c + k);
            across[static_cast<std::size_t>(r * n + c)] = v;
        }
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) {
            double v = 0;
            for (int k = 0; k <= 2 * taps; ++k) v += kernel[k] * across[static_cast<std::size_t>((r + k) * n + c)];
            blurred[static_cast<std::size_t>(r * n + c)] = v;
        }
    // Each pair of points mirrored through the centre once: (dx, dy) on
    // the upper half plane and half of its middle row, with its weight.
    std::vector<offset_weight>& pairs = scratch.pairs;
    pairs.clear();
    for (int dy = 0; dy <= reach; ++dy)
        for (int dx = dy == 0 ? 1 : -reach; dx <= reach; ++dx) {
            const double d2 = static_cast<double>(dx * dx + dy * dy);
            const double w = disc_weight(std::sqrt(d2), radius);
            if (w > 0) pairs.push_back({dx, dy, w * std::exp(-falloff * d2)});
        }
    double cx = x, cy = y;
    for (int pass = 0; pass < 12; ++pass) {
        // Every point (cx + dx, cy + dy) lies the same fraction (u, v) of a
        // cell past the cell (j + dx, i + dy) of the blurred rest: it is
        // taken between that cell and the three beyond it by straight
        // lines, as is its slope.
        const double fj = std::floor(cx), fi = std::floor(cy);
        const double u = cx - fj, v = cy - fi;
        const int j = static_cast<int>(fj) - j0, i = static_cast<int>(fi) - i0;
        const double w00 = (1 - u) * (1 - v), w01 = u * (1 - v), w10 = (1 - u) * v, w11 = u * v;
        // The cells (i + dy, j + dx) and (i - dy, j - dx) and the three
        // beyond each lie in the box while the centre lies within
        // max_half_turn_move of where it started.
        if (i - reach < 0 || j - reach < 0 || i + reach + 1 >= n || j + reach + 1 >= n) return false;
        const double* base = &blurred[static_cast<std::size_t>(i * n + j)];
        auto between = [&](int dx, int dy, double& value, double& slope_x, double& slope_y) {
            const double* top = base + dy * n + dx;
            const double a = top[0], b = top[1], c = top[n], d = top[n + 1];
            value = w00 * a + w01 * b + w10 * c + w11 * d;
            slope_x = (1 - v) * (b - a) + v * (d - c);
            slope_y = (1 - u) * (c - a) + u * (d - b);
            return !std::isnan(value);
        };
        double h11 = 0, h12 = 0, h22 = 0, b1 = 0, b2 = 0;
        for (const offset_weight& p : pairs) {
            const double w = p.weight;
            double v1, gx1, gy1, v2, gx2, gy2;
            if (!between(p.dx, p.dy, v1, gx1, gy1) || !between(-p.dx, -p.dy, v2, gx2, gy2)) continue;
            // The difference across the centre, and how it moves with it.
            const double e = v1 - v2, jx = gx1 - gx2, jy = gy1 - gy2;
            h11 += w * jx * jx;
            h12 += w * jx * jy;
            h22 += w * jy * jy;
            b1 += w * jx * e;
            b2 += w * jy * e;
        }
        const double det = h11 * h22 - h12 * h12;
        if (!(h11 > 0) || !(det > 1e-12 * h11 * h22)) return false;
        const double step_x = -(h22 * b1 - h12 * b2) / det, step_y = -(h11 * b2 - h12 * b1) / det;
        cx += step_x;
        cy += step_y;
        if (!(std::hypot(cx - start_x, cy - start_y) <= max_half_turn_move)) return false;
        if (std::hypot(step_x, step_y) < 1e-3) {
            x = cx;
            y = cy;
            return true;
        }
    }
    return false;
}

void take_rest(const std::vector<group_spot>& group, std::size_t k, const std::vector<float>& heights, int W, int H,
               spot_rest& rest) {
    int& b0 = rest.b0;
    int& b1 = rest.b1;
    int& a0 = rest.a0;
    int& a1 = rest.a1;
    const group_spot& g = group[k];
    const int reach = static_cast<int>(g.reach + 2 * max_landing) + 2;
    b0 = static_cast<int>(g.x) - reach;
    b1 = static_cast<int>(g.x) + reach;
    a0 = static_cast<int>(g.y) - reach;
    a1 = static_cast<int>(g.y) + reach;
    const int bw = b1 - b0 + 1;
    rest.values.assign(static_cast<std::size_t>(bw * (a1 - a0 + 1)), std::numeric_limits<float>::quiet_NaN());
    for (int i = std::max(a0, 0); i <= std::min(a1, H - 1); ++i)
        for (int j = std::max(b0, 0); j <= std::min(b1, W - 1); ++j) {
            float v = heights[static_cast<std::size_t>(i * W + j)];
            for (std::size_t n = 0; n < group.size(); ++n)
                if (n != k) v -= group[n].share(i, j);
            rest.values[static_cast<std::size_t>((i - a0) * bw + (j - b0))] = v;
        }
}

bool centre_of_rest(const spot_rest& rest, const window_spot& own, bool fitted, group_spot& g, centre_scratch& scratch,
                    double& kept) {
    std::vector<double>& row_weights = scratch.row_weights;
    std::vector<double>& column_weights = scratch.column_weights;
    std::vector<int>& mirrored_columns = scratch.mirrored_columns;
    auto rest_of = [&rest](int i, int j) { return rest.at(i, j); };
    const double start_x = g.x, start_y = g.y;
    double r = 0, spread = 0;
    centre_weights(own, fitted, g, r, spread);
    const double falloff = 0.5 / (spread * spread);
    // Steps that grow are taken at once as well (see below). Where they
    // only grew for a pass or two (a spot cut by background, whose counted
    // cells change as the centre moves), that leap can carry the centre
    // off: it is sought again from the start, the steps taken one by one.
    for (const bool leap_growing : {true, false}) {
        g.x = start_x;
        g.y = start_y;
        double last_u = 0, last_v = 0;
        bool jumped = false;
        bool leapt_growing = false;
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
            // A cell mirrored through the centre falls between four cells, at
            // the same fractions for every cell: (2 x - j, 2 y - i) lies
            // (mirror_u, mirror_v) past the cell (first_column - j,
            // first_row - i).
            const double first_column = std::floor(2 * g.x), first_row = std::floor(2 * g.y);
            const double mirror_u = 2 * g.x - first_column, mirror_v = 2 * g.y - first_row;
            mirrored_columns.resize(column_weights.size());
            for (int j = j0; j <= j1; ++j) {
                column_weights[static_cast<std::size_t>(j - j0)] = std::exp(-falloff * (j - g.x) * (j - g.x));
                mirrored_columns[static_cast<std::size_t>(j - j0)] = static_cast<int>(first_column) - j;
            }
            // The part of a mirrored cell that has values: its share of each of
            // the four cells it falls between that has one. Counting a cell
            // only when the cell nearest its mirror has a value would make the
            // cells that count symmetric about the nearest half pixel rather
            // than about the centre, and the centre of a spot cut by background
            // would settle up to half a pixel off.
            auto mirror_share = [&rest_of, mirror_u, mirror_v](int row, int column) {
                auto has = [&rest_of](int i, int j) { return std::isnan(rest_of(i, j)) ? 0.0 : 1.0; };
                return (1 - mirror_v) * ((1 - mirror_u) * has(row, column) + mirror_u * has(row, column + 1)) +
                       mirror_v * ((1 - mirror_u) * has(row + 1, column) + mirror_u * has(row + 1, column + 1));
            };
            for (int i = i0; i <= i1; ++i) {
                const int mirrored_row = static_cast<int>(first_row) - i;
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
                    if (std::isnan(v)) continue;
                    w *= mirror_share(mirrored_row, mirrored_columns[static_cast<std::size_t>(j - j0)]);
                    if (w == 0) continue;
                    counted += w;
                    sw += w * v;
                    su += w * v * (j - g.x);
                    sv += w * v * (i - g.y);
                }
            }
            if (!(sw > 0)) break;
            kept = counted / all;
            const double du = su / sw, dv = sv / sw;
            g.x += du;
            g.y += dv;
            // The rest holds the cells this far from where the centre started.
            if (!(std::hypot(g.x - start_x, g.y - start_y) <= 2 * max_landing)) break;
            if (std::hypot(du, dv) < 1e-4) return true;
            // The steps shrink by about the same factor each pass (the
            // narrower the weights, the nearer 1): after two plain steps,
            // the rest of their series is taken at once. The passes go on
            // until a step is below 1e-4 px, so the centre is the same.
            // Where the spot's cells hold heights of both signs (a ring whose
            // core is lighter than the light around it, a pit's core brighter),
            // the steps grow by about the same factor instead, away from the
            // centre: the same sum taken backwards lands on it.
            const double previous2 = last_u * last_u + last_v * last_v;
            const double ratio = previous2 > 0 ? (du * last_u + dv * last_v) / previous2 : 0;
            const bool growing = leap_growing && ratio > 1.05 && ratio < 4;
            if (!jumped && ((ratio > 0.2 && ratio < 0.95) || growing)) {
                g.x += du * ratio / (1 - ratio);
                g.y += dv * ratio / (1 - ratio);
                jumped = true;
                leapt_growing = leapt_growing || growing;
            } else {
                jumped = false;
            }
            last_u = du;
            last_v = dv;
        }
        if (!leapt_growing) break;
    }
    g.x = start_x;
    g.y = start_y;
    return false;
}

}  // namespace marker_detail
