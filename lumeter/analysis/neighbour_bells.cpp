#include "neighbour_bells.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace marker_detail {

namespace {

// Whether the skirt of the spot at (x, y) still stands out of the noise
// at the given distance from its centre, on the side away from the
// spot at (ax, ay): the median of the cells of that arc, which the spot
// at (ax, ay) does not reach and other spots beside it only reach in
// part.
double skirt_at(const height_map& map, std::vector<float>& arc, double x, double y, double ax, double ay,
                double along) {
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
}

}  // namespace

bool reaches_marked(const height_map& map, const window_spot& own, const group_spot& g, double noise,
                    std::vector<float>& arc) {
    const double d = std::hypot(g.x - own.x, g.y - own.y);
    const double faded = 0.01 * own.height + 0.75 * noise;
    return !(skirt_at(map, arc, g.x, g.y, own.x, own.y, d - own.radius) <= faded &&
             skirt_at(map, arc, own.x, own.y, g.x, g.y, d - g.core) <= faded);
}

namespace {

// fit_bells over a background of terms terms: a count known when compiled
// keeps the sums over the cells, run at every step of the fit, unrolled.
template <int terms>
void fit_bells_over(const height_map& map, const std::vector<group_spot>& group, bell_fit& fit,
                    bell_fit_scratch& scratch, double extra_reach, const std::vector<std::array<double, 3>>* others) {
    const int W = map.W, H = map.H;
    const double margin = 0.5 * std::max(W, H);
    const std::size_t K = group.size();
    fit.terms = terms;
    const int n = static_cast<int>(4 * K) + terms;
    if (K > max_group || n > bell_fit_scratch::max_terms) return;
    fit.bells.assign(K, bell{});
    for (std::size_t k = 0; k < K; ++k) {
        bell& b = fit.bells[k];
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
    const double extra = std::max(0.0, extra_reach);
    for (const group_spot& g : group) {
        const double R = g.reach + extra;
        i0 = std::min(i0, std::max(0, static_cast<int>(std::floor(g.y - R))));
        i1 = std::max(i1, std::min(H - 1, static_cast<int>(g.y + R) + 1));
        j0 = std::min(j0, std::max(0, static_cast<int>(std::floor(g.x - R))));
        j1 = std::max(j1, std::min(W - 1, static_cast<int>(g.x + R) + 1));
    }
    // Bells far wider than a pixel are told as well from every other cell,
    // in a checkerboard, at half the cost.
    double narrowest = group[0].core;
    for (const group_spot& g : group) narrowest = std::min(narrowest, g.core);
    const bool checkerboard = narrowest >= 2.5;
    for (int i = i0; i <= i1; ++i)
        for (int j = j0; j <= j1; ++j) {
            if ((checkerboard && (i + j) % 2 != 0) || std::isnan(map.at(i, j))) continue;
            // Far from the marked spot, the light is a surface of its own.
            const double ox = j - group[0].x, oy = i - group[0].y;
            if (ox * ox + oy * oy > 4 * (group[0].reach + extra) * (group[0].reach + extra)) continue;
            for (const group_spot& g : group) {
                const double d2 = (j - g.x) * (j - g.x) + (i - g.y) * (i - g.y);
                if (d2 > (g.reach + extra) * (g.reach + extra)) continue;
                // Beyond the reach, the cells of other spots are no light.
                bool other = false;
                if (d2 > g.reach * g.reach && others)
                    for (const auto& o : *others)
                        if ((j - o[0]) * (j - o[0]) + (i - o[1]) * (i - o[1]) <= o[2]) {
                            other = true;
                            break;
                        }
                if (!other) fit.cells.push_back(i * W + j);
                break;
            }
        }
    if (fit.cells.size() < static_cast<std::size_t>(2 * n)) return;

    // The background's terms and the height of each cell stay as they are
    // through the fit; only the bells move.
    const std::size_t n_cells = fit.cells.size();
    scratch.cell_terms.resize(n_cells * terms);
    scratch.cell_heights.resize(n_cells);
    for (std::size_t c = 0; c < n_cells; ++c) {
        const int i = fit.cells[c] / W, j = fit.cells[c] % W;
        fit.terms_at(j, i, &scratch.cell_terms[c * terms]);
        scratch.cell_heights[c] = map.at(i, j);
    }
    // The cost of bells over a background; values gets each bell's shape
    // (exp) at each cell, 0 where it is too far to count, for the next
    // iteration's derivatives when the bells are taken.
    // A bell's shape is the product of one along the row and one along the
    // column: an exp per row and per column of the cells, not per cell.
    const std::size_t rows = static_cast<std::size_t>(i1 - i0 + 1), columns = static_cast<std::size_t>(j1 - j0 + 1);
    auto cost_of = [&](const std::vector<bell>& bells, const double* background, std::vector<double>& values) {
        values.resize(n_cells * K);
        scratch.rows.resize(K * rows);
        scratch.columns.resize(K * columns);
        for (std::size_t k = 0; k < K; ++k) {
            const bell& b = bells[k];
            for (std::size_t r = 0; r < rows; ++r) {
                const double dy = i0 + static_cast<int>(r) - b.y;
                scratch.rows[k * rows + r] = std::exp(-b.q * dy * dy);
            }
            for (std::size_t r = 0; r < columns; ++r) {
                const double dx = j0 + static_cast<int>(r) - b.x;
                scratch.columns[k * columns + r] = std::exp(-b.q * dx * dx);
            }
        }
        double c = 0;
        for (std::size_t q = 0; q < n_cells; ++q) {
            const int i = fit.cells[q] / W, j = fit.cells[q] % W;
            const double* t = &scratch.cell_terms[q * terms];
            double m = 0;
            for (int u = 0; u < terms; ++u) m += background[u] * t[u];
            for (std::size_t k = 0; k < K; ++k) {
                const bell& b = bells[k];
                const double dx = j - b.x, dy = i - b.y, r2 = dx * dx + dy * dy;
                const double e = b.q * r2;
                const double v = e > bell::fade ? 0.0
                                                : scratch.rows[k * rows + static_cast<std::size_t>(i - i0)] *
                                                      scratch.columns[k * columns + static_cast<std::size_t>(j - j0)];
                values[q * K + k] = v;
                m += b.a * v;
            }
            const double r = scratch.cell_heights[q] - m;
            c += r * r;
        }
        return c;
    };
    std::vector<double>& shapes = scratch.shapes;
    std::vector<double>& trial_shapes = scratch.trial_shapes;
    double cost = cost_of(fit.bells, fit.background, shapes);
    // A cell of no finite height (an overflow) leaves no cost to lower:
    // every trial would seem as good, bells of NaN among them.
    if (!std::isfinite(cost)) return;
    double lambda = 1e-3;
    std::vector<double>& normal = scratch.normal;
    std::vector<double>& grad = scratch.grad;
    normal.resize(static_cast<std::size_t>(n * n));
    grad.resize(static_cast<std::size_t>(n));
    // The derivatives of a cell's model that are not 0 (active, ascending)
    // and their values (d), side by side.
    int active[bell_fit_scratch::max_terms];
    double d[bell_fit_scratch::max_terms];
    std::vector<bell>& trial = scratch.trial;
    std::vector<double>& a = scratch.a;
    std::vector<double>& step = scratch.step;
    // The background's own block of the normal matrix (its upper half)
    // stays as it is through the fit.
    double background_block[terms * terms] = {};
    for (std::size_t q = 0; q < n_cells; ++q) {
        const double* t = &scratch.cell_terms[q * terms];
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
            const double* t = &scratch.cell_terms[q * terms];
            int count = 0;
            double m = 0;
            for (int u = 0; u < terms; ++u) {
                m += fit.background[u] * t[u];
                d[count] = t[u];
                active[count++] = u;
            }
            for (std::size_t k = 0; k < K; ++k) {
                const bell& b = fit.bells[k];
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
            const double r = scratch.cell_heights[q] - m;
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
                bell& b = trial[k];
                const std::size_t base = terms + 4 * k;
                b.a += step[base];
                b.x += step[base + 1];
                b.y += step[base + 2];
                b.q += step[base + 3];
                // A cell of a huge value pulls a bell anywhere: one that is
                // not finite or runs off the window is no fit of a spot (a
                // neighbour cut by the window's edge is centred a little
                // beyond it).
                valid = valid && std::isfinite(b.a) && b.q > 0 && std::isfinite(b.q) && b.x >= -margin &&
                        b.x <= W - 1 + margin && b.y >= -margin && b.y <= H - 1 + margin;
                largest = std::max({largest, std::fabs(step[base + 1]), std::fabs(step[base + 2])});
            }
            double background[terms];
            for (int u = 0; u < terms; ++u) {
                background[u] = fit.background[u] + step[static_cast<std::size_t>(u)];
                valid = valid && std::isfinite(background[u]);
            }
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
                    fit.rms = std::sqrt(cost / static_cast<double>(n_cells));
                    return;
                }
            } else {
                lambda *= 4;
            }
        }
        if (!improved) break;
    }
    fit.ok = true;
    fit.rms = std::sqrt(cost / static_cast<double>(n_cells));
}

}  // namespace

void fit_bells(const height_map& map, const std::vector<group_spot>& group, bell_fit& fit, bell_fit_scratch& scratch,
               int terms, double extra, const std::vector<std::array<double, 3>>* others) {
    fit.ok = false;
    if (terms == 6)
        fit_bells_over<6>(map, group, fit, scratch, extra, others);
    else if (terms == bell_fit::max_terms)
        fit_bells_over<bell_fit::max_terms>(map, group, fit, scratch, extra, others);
}

void share_cells(const height_map& map, const window_spot& own, std::vector<group_spot>& group, const bell_fit* fit) {
    for (std::size_t k = 1; k < group.size(); ++k) {
        group_spot& g = group[k];
        const bell* b = fit ? &fit->bells[k] : nullptr;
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
}

void take_fitted_background(const bell_fit& fit, const group_spot& marked, int W, int H, std::vector<float>& heights) {
    const group_spot& g = marked;
    const int reach = static_cast<int>(g.reach + 2 * max_landing) + 3;
    const double* c = fit.background;
    if (fit.terms > 6) {
        double t[bell_fit::max_terms];
        for (int i = std::max(0, static_cast<int>(g.y) - reach); i <= std::min(H - 1, static_cast<int>(g.y) + reach);
             ++i)
            for (int j = std::max(0, static_cast<int>(g.x) - reach);
                 j <= std::min(W - 1, static_cast<int>(g.x) + reach); ++j) {
                fit.terms_at(j, i, t);
                double level = 0;
                for (int u = 0; u < fit.terms; ++u) level += c[u] * t[u];
                heights[static_cast<std::size_t>(i * W + j)] -= static_cast<float>(level);
            }
        return;
    }
    for (int i = std::max(0, static_cast<int>(g.y) - reach); i <= std::min(H - 1, static_cast<int>(g.y) + reach); ++i) {
        // Along the row: c0 + c2 v + c4 v^2 + (c1 + c5 v) u + c3 u^2.
        const double v = (i - fit.v0) * fit.scale;
        const double level = c[0] + (c[2] + c[4] * v) * v, slope = c[1] + c[5] * v;
        for (int j = std::max(0, static_cast<int>(g.x) - reach); j <= std::min(W - 1, static_cast<int>(g.x) + reach);
             ++j) {
            const double u = (j - fit.u0) * fit.scale;
            heights[static_cast<std::size_t>(i * W + j)] -= static_cast<float>(level + (slope + c[3] * u) * u);
        }
    }
}

}  // namespace marker_detail
