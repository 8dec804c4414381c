#include "spot_search.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace marker_detail {

namespace {

// Sorts keys whose low 32 bits ascend in their order (the cells, taken in
// row order) by their high 32 bits, then their low ones: a stable radix sort
// of the high bits, 11 at a time, keeps the cells of equal heights in their
// order. A window's many cells under light that bends are sorted in a few
// passes over them, where a comparison sort takes a dozen.
void sort_keys(std::vector<std::uint64_t>& keys, std::vector<std::uint64_t>& sorted) {
    constexpr int digit_bits = 11;
    constexpr std::size_t buckets = std::size_t{1} << digit_bits;
    sorted.resize(keys.size());
    std::size_t start[buckets];
    for (int shift = 32; shift < 64; shift += digit_bits) {
        auto digit = [shift](std::uint64_t key) { return static_cast<std::size_t>(key >> shift) & (buckets - 1); };
        std::fill(start, start + buckets, 0);
        for (std::uint64_t key : keys) ++start[digit(key)];
        // A digit that all keys share orders none of them.
        if (!keys.empty() && start[digit(keys.front())] == keys.size()) continue;
        std::size_t at = 0;
        for (std::size_t& b : start) {
            const std::size_t count = b;
            b = at;
            at += count;
        }
        for (std::uint64_t key : keys) sorted[start[digit(key)]++] = key;
        keys.swap(sorted);
    }
}

// A cell's place in the order of the search: its row above its column, so
// that places ascend as the cells' numbers do, and the row and column are
// read back without a division.
std::uint32_t place_of(int row, int column) {
    return (static_cast<std::uint32_t>(row) << 16) | static_cast<std::uint32_t>(column);
}
int row_of(std::uint32_t place) { return static_cast<int>(place >> 16); }
int column_of(std::uint32_t place) { return static_cast<int>(place & 0xffffu); }

}  // namespace

void find_spots(const vek::bitmap<float>& values, double sign, double noise, std::vector<int>& labels,
                std::vector<window_spot>& spots) {
    spot_search_scratch scratch;
    find_spots(values, sign, noise, labels, scratch, spots);
}

void find_spots(const vek::bitmap<float>& values, double sign, double noise, std::vector<int>& labels,
                spot_search_scratch& scratch, std::vector<window_spot>& spots) {
    find_spots(values, sign, noise, labels, scratch, spots,
               cell_box{0, values.get_height() - 1, 0, values.get_width() - 1});
}

void find_spots(const vek::bitmap<float>& values, double sign, double noise, std::vector<int>& labels,
                spot_search_scratch& scratch, std::vector<window_spot>& spots, const cell_box& box) {
    spots.clear();
    const int W = values.get_width();
    const int H = values.get_height();
    // A cell's place holds its row and column in 16 bits each (a window of
    // a marker is a few hundred cells across).
    if (W > 0xffff || H > 0xffff) throw std::length_error("A window too large to search for spots");
    // The box's part of the window; the cells outside it count as 0.
    const int row0 = std::max(box.row0, 0), row1 = std::min(box.row1, H - 1);
    const int column0 = std::max(box.column0, 0), column1 = std::min(box.column1, W - 1);
    const std::size_t n = static_cast<std::size_t>(W) * static_cast<std::size_t>(H);
    // The heights in one run of cells: a cell's neighbours are then found
    // by its number alone. sign is 1 or -1, so sign x value is the same
    // number in floats as in doubles, and the highest of the heights is the
    // same value either way.
    std::vector<float>& heights = scratch.heights;
    heights.resize(n);
    float highest_height = 0;
    const float sign_f = static_cast<float>(sign);
    // Only the box's cells are read: no other cell stands, and a
    // neighbour's height is read only where it stands.
    for (int i = row0; i <= row1; ++i) {
        const float* row = values.row(i);
        float* h_row = heights.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(W);
        for (int j = column0; j <= column1; ++j) {
            h_row[j] = sign_f * row[j];
            highest_height = std::max(highest_height, h_row[j]);
        }
    }
    auto height = [&](int cell) { return static_cast<double>(heights[static_cast<std::size_t>(cell)]); };
    const double highest = highest_height;
    const double threshold = std::max(8.0 * noise, 0.05 * highest);
    labels.assign(n, -1);
    if (!(threshold > 0)) return;

    // The cells that stand out, from the highest down; a cell joins the
    // spot of a neighbour met before, or starts a spot (a peak).
    // Where a cell joins two spots (a pass between them), the spot with the
    // lower peak stays a spot of its own only when its peak stands clearly
    // above the pass: two spots whose skirts overlap (soft-edged spots side
    // by side) stay two, the bumps of noise on a wide spot's top are that
    // spot's.
    // Sorted by height, and by cell among equal heights: the bits of a
    // positive float order as its value, so the key of a cell is the
    // complement of its height's bits above its number.
    std::vector<std::uint64_t>& standing = scratch.keys;
    standing.clear();
    std::vector<int>& first_standing = scratch.first_standing;
    std::vector<int>& last_standing = scratch.last_standing;
    first_standing.assign(static_cast<std::size_t>(H), W);
    last_standing.assign(static_cast<std::size_t>(H), -1);
    for (int i = row0; i <= row1; ++i) {
        const float* h_row = heights.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(W);
        for (int j = column0; j <= column1; ++j) {
            const float h = h_row[j];
            if (!(h >= threshold)) continue;
            std::uint32_t bits = 0;
            std::memcpy(&bits, &h, sizeof bits);
            standing.push_back((static_cast<std::uint64_t>(~bits) << 32) | place_of(i, j));
            first_standing[static_cast<std::size_t>(i)] = std::min(first_standing[static_cast<std::size_t>(i)], j);
            last_standing[static_cast<std::size_t>(i)] = j;
        }
    }
    sort_keys(standing, scratch.sorted);
    std::vector<std::uint32_t>& places = scratch.places;
    places.clear();
    for (std::uint64_t key : standing) places.push_back(static_cast<std::uint32_t>(key));
    const double prominence_noise = 6.0 * noise;
    // One dot makes one spot, whatever its shape. A ridge about a pixel
    // wide (a ring's, a narrow ellipse's) is sampled unevenly along its
    // length: its cells rise and dip by a quarter of its height and more
    // from one to the next, and each dip looks like a pass between peaks.
    // The heights smoothed over a few pixels (a binomial 5 x 5) do not dip
    // along it by more than a tenth, while the pass between two dots side
    // by side, as wide as the dots are, hardly rises: two spots are one
    // where they meet without a clear pass in the heights or in the
    // smoothed heights. The smoothing keeps 0.27 of the noise (the root of
    // the sum of its weights' squares).
    // The binomial is smoothed along the rows first, then across them; the
    // rows are smoothed only over the columns of the standing cells within
    // two rows, which under light that bends are most of the window and
    // under even light a few spots' worth.
    const double smooth_prominence_noise = 0.27 * prominence_noise;
    static constexpr double binomial[5] = {1, 4, 6, 4, 1};
    std::vector<double>& across = scratch.across;
    across.resize(n);
    for (int a = 0; a < H; ++a) {
        int first = W, last = -1;
        for (int r = std::max(0, a - 2); r <= std::min(H - 1, a + 2); ++r) {
            first = std::min(first, first_standing[static_cast<std::size_t>(r)]);
            last = std::max(last, last_standing[static_cast<std::size_t>(r)]);
        }
        const float* row = values.row(a);
        double* s_row = across.data() + static_cast<std::size_t>(a) * static_cast<std::size_t>(W);
        if (a < row0 || a > row1) {
            // A row of 0s.
            for (int j = first; j <= last; ++j) s_row[j] = 0;
            continue;
        }
        auto along_row = [&](int j) {
            double along = 0;
            for (int b = std::max(column0, j - 2); b <= std::min(column1, j + 2); ++b)
                along += binomial[b - j + 2] * static_cast<double>(row[b]);
            return along;
        };
        // Within two columns of the box's sides, fewer terms (the cells
        // beyond add 0); between them, all five in the same order, which
        // the compiler lays out without the bounds.
        const int inner_first = std::max(first, column0 + 2), inner_last = std::min(last, column1 - 2);
        int j = first;
        for (; j <= last && j < inner_first; ++j) s_row[j] = along_row(j);
        for (; j <= inner_last; ++j) {
            double along = 0;
            along += binomial[0] * static_cast<double>(row[j - 2]);
            along += binomial[1] * static_cast<double>(row[j - 1]);
            along += binomial[2] * static_cast<double>(row[j]);
            along += binomial[3] * static_cast<double>(row[j + 1]);
            along += binomial[4] * static_cast<double>(row[j + 2]);
            s_row[j] = along;
        }
        for (; j <= last; ++j) s_row[j] = along_row(j);
    }
    auto smoothed = [&](int i, int j) {
        const double* column = across.data() + static_cast<std::size_t>(j);
        const std::size_t stride = static_cast<std::size_t>(W);
        if (i >= 2 && i + 2 < H && j >= 2 && j + 2 < W) {
            // All 25 weights: 16 along each row, 256 in all, as the sums
            // below give them.
            double sum = 0;
            sum += binomial[0] * column[static_cast<std::size_t>(i - 2) * stride];
            sum += binomial[1] * column[static_cast<std::size_t>(i - 1) * stride];
            sum += binomial[2] * column[static_cast<std::size_t>(i) * stride];
            sum += binomial[3] * column[static_cast<std::size_t>(i + 1) * stride];
            sum += binomial[4] * column[static_cast<std::size_t>(i + 2) * stride];
            return sign * sum / 256.0;
        }
        double along_weight = 0;
        for (int b = std::max(0, j - 2); b <= std::min(W - 1, j + 2); ++b) along_weight += binomial[b - j + 2];
        double sum = 0, weight = 0;
        for (int a = std::max(0, i - 2); a <= std::min(H - 1, i + 2); ++a) {
            sum += binomial[a - i + 2] * column[static_cast<std::size_t>(a) * stride];
            weight += binomial[a - i + 2] * along_weight;
        }
        return sign * sum / weight;
    };
    // The smoothed height of each standing cell, row by row over the
    // columns its cells stand in: the sums run along the rows of across.
    std::vector<double>& smooth = scratch.smooth;
    smooth.resize(n);
    const std::size_t stride = static_cast<std::size_t>(W);
    for (int i = row0; i <= row1; ++i) {
        const int first = first_standing[static_cast<std::size_t>(i)], last = last_standing[static_cast<std::size_t>(i)];
        double* s_row = smooth.data() + static_cast<std::size_t>(i) * stride;
        if (i < 2 || i + 2 >= H) {
            for (int j = first; j <= last; ++j) s_row[j] = smoothed(i, j);
            continue;
        }
        const int inner_first = std::max(first, 2), inner_last = std::min(last, W - 3);
        int j = first;
        for (; j <= last && j < inner_first; ++j) s_row[j] = smoothed(i, j);
        const double* a0 = across.data() + static_cast<std::size_t>(i - 2) * stride;
        const double* a1 = a0 + stride;
        const double* a2 = a1 + stride;
        const double* a3 = a2 + stride;
        const double* a4 = a3 + stride;
        for (; j <= inner_last; ++j) {
            // The same sums in the same order as smoothed's.
            double sum = 0;
            sum += binomial[0] * a0[j];
            sum += binomial[1] * a1[j];
            sum += binomial[2] * a2[j];
            sum += binomial[3] * a3[j];
            sum += binomial[4] * a4[j];
            s_row[j] = sign * sum / 256.0;
        }
        for (; j <= last; ++j) s_row[j] = smoothed(i, j);
    }
    std::vector<int>& owner = scratch.owner;   // the spot a started spot was merged into (itself while it is one)
    std::vector<double>& peak = scratch.peak;  // the peak height of each started spot
    std::vector<double>& smooth_peak = scratch.smooth_peak;  // the highest smoothed height of its cells
    owner.clear();
    peak.clear();
    smooth_peak.clear();
    auto root = [&](int k) {
        // Each step halves the path to the root for the next search.
        while (owner[static_cast<std::size_t>(k)] != k) {
            owner[static_cast<std::size_t>(k)] = owner[static_cast<std::size_t>(owner[static_cast<std::size_t>(k)])];
            k = owner[static_cast<std::size_t>(k)];
        }
        return k;
    };
    // A cell's eight neighbours, by their numbers' offsets.
    const int offsets[8] = {-W, W, -1, 1, -W - 1, -W + 1, W - 1, W + 1};
    for (const std::uint32_t place : places) {
        const int i = row_of(place), j = column_of(place);
        const int cell = i * W + j;
        const double h = height(cell);
        const double hs = smooth[static_cast<std::size_t>(cell)];
        // Corners join too: a narrow ridge across the grid's rows and
        // columns steps from cell to cell by their corners, and its cells
        // that share a side with two of them lie off the ridge, low.
        int next[8];
        int neighbours = 0;
        // Within a spot, the neighbours placed before the cell mostly carry
        // one label. Whether a neighbour is placed is as likely as not, so
        // it is told without a branch: an unplaced cell's label (-1) is the
        // highest of unsigned numbers, and the lowest label placed is the
        // lowest unsigned one.
        unsigned lowest_label = std::numeric_limits<unsigned>::max();
        int highest_label = -1;
        auto take_label = [&](int nb) {
            const int label = labels[static_cast<std::size_t>(next[nb])];
            lowest_label = std::min(lowest_label, static_cast<unsigned>(label));
            highest_label = std::max(highest_label, label);
        };
        const bool up = i > 0, down = i + 1 < H, left = j > 0, right = j + 1 < W;
        if (up && down && left && right) {
            // Off the window's sides, all eight, in the order below.
            for (int nb = 0; nb < 8; ++nb) {
                next[nb] = cell + offsets[nb];
                take_label(nb);
            }
            neighbours = 8;
        } else {
            if (up) next[neighbours++] = cell - W;
            if (down) next[neighbours++] = cell + W;
            if (left) next[neighbours++] = cell - 1;
            if (right) next[neighbours++] = cell + 1;
            if (up && left) next[neighbours++] = cell - W - 1;
            if (up && right) next[neighbours++] = cell - W + 1;
            if (down && left) next[neighbours++] = cell + W - 1;
            if (down && right) next[neighbours++] = cell + W + 1;
            for (int nb = 0; nb < neighbours; ++nb) take_label(nb);
        }
        // The spot of each neighbour placed before the cell (-1 where none
        // is). Neighbours side by side mostly share a label, whose root does
        // not change until the cell is placed.
        int spot_of[8];
        int first_spot = -1;
        bool one_spot = true;
        if (highest_label >= 0 && lowest_label == static_cast<unsigned>(highest_label)) {
            first_spot = root(highest_label);
        } else {
            int last_label = -1, last_root = -1;
            for (int nb = 0; nb < neighbours; ++nb) {
                const int label = labels[static_cast<std::size_t>(next[nb])];
                if (label < 0) {
                    spot_of[nb] = -1;
                    continue;
                }
                const int r = label == last_label ? last_root : root(label);
                last_label = label;
                last_root = r;
                spot_of[nb] = r;
                // The neighbour's label is its spot's root from now on:
                // after spots merge, the cells of the merged ones come to
                // carry one label again.
                labels[static_cast<std::size_t>(next[nb])] = r;
                if (first_spot < 0)
                    first_spot = r;
                else
                    one_spot = one_spot && r == first_spot;
            }
        }
        // Within a spot, the neighbours placed before the cell are all that
        // spot's: the cell is too, and no spots meet at it.
        if (first_spot >= 0 && one_spot) {
            double& spot_smooth = smooth_peak[static_cast<std::size_t>(first_spot)];
            spot_smooth = std::max(spot_smooth, hs);
            labels[static_cast<std::size_t>(cell)] = first_spot;
            continue;
        }
        // Where spots meet (or none is placed beside the cell), the spots
        // that meet, the one with the highest peak among them (best), and
        // the one the cell is given to: that of its highest neighbour, so
        // that where the upper halves of spots side by side meet, the cells
        // between them fall to the spot whose slope they lie on, not to the
        // higher one.
        int best = -1;
        int steepest = -1;
        double steepest_height = 0;
        int found[8];
        int count = 0;
        for (int nb = 0; nb < neighbours; ++nb) {
            const int r = spot_of[nb];
            if (r < 0) continue;
            const double nh = height(next[nb]);
            if (steepest < 0 || nh > steepest_height) {
                steepest = r;
                steepest_height = nh;
            }
            int q = 0;
            while (q < count && found[q] != r) ++q;
            if (q < count) continue;
            found[count++] = r;
            if (best < 0 || peak[static_cast<std::size_t>(r)] > peak[static_cast<std::size_t>(best)]) best = r;
        }
        if (best < 0) {
            best = static_cast<int>(owner.size());
            owner.push_back(best);
            peak.push_back(h);
            smooth_peak.push_back(hs);
        }
        double& best_smooth = smooth_peak[static_cast<std::size_t>(best)];
        best_smooth = std::max(best_smooth, hs);
        for (int q = 0; q < count; ++q) {
            const int r = found[q];
            if (r == best) continue;
            const auto u = static_cast<std::size_t>(r);
            const double rise = peak[u] - h;
            const double smooth_rise = smooth_peak[u] - hs;
            // The parts of one ridge stand about as high as each other. A dot
            // well under half as high as the one beside it is no such part:
            // smoothed, it sinks into the other's skirt however clear the
            // pass between them is, so only its own heights tell.
            const bool alike = peak[u] >= 0.5 * peak[static_cast<std::size_t>(best)];
            if (rise < std::max(prominence_noise, 0.15 * peak[u]) ||
                (alike && smooth_rise < std::max(smooth_prominence_noise, 0.15 * smooth_peak[u]))) {
                owner[u] = best;
                best_smooth = std::max(best_smooth, smooth_peak[u]);
            }
        }
        labels[static_cast<std::size_t>(cell)] = steepest < 0 ? best : steepest;
    }

    // The spots, from the highest peak down: the centre and area of the
    // cells of each at half its peak's height or more.
    std::vector<int>& order = scratch.order;
    order.clear();
    for (std::size_t k = 0; k < owner.size(); ++k)
        if (owner[k] == static_cast<int>(k)) order.push_back(static_cast<int>(k));
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return peak[static_cast<std::size_t>(a)] > peak[static_cast<std::size_t>(b)];
    });
    std::vector<int>& index = scratch.index;
    index.assign(owner.size(), -1);
    for (std::size_t k = 0; k < order.size(); ++k) index[static_cast<std::size_t>(order[k])] = static_cast<int>(k);
    // Each started spot's place among the spots, through its root: a
    // root's own entry stays as it is.
    for (std::size_t l = 0; l < owner.size(); ++l)
        index[l] = index[static_cast<std::size_t>(root(static_cast<int>(l)))];
    std::vector<double>& weight = scratch.weight;
    std::vector<double>& sum_x = scratch.sum_x;
    std::vector<double>& sum_y = scratch.sum_y;
    std::vector<int>& area = scratch.area;
    std::vector<int>& upper = scratch.upper;
    weight.assign(order.size(), 0.0);
    sum_x.assign(order.size(), 0.0);
    sum_y.assign(order.size(), 0.0);
    area.assign(order.size(), 0);
    upper.assign(order.size(), 0);
    for (const std::uint32_t place : places) {
        const int i = row_of(place), j = column_of(place);
        const int cell = i * W + j;
        const int k = index[static_cast<std::size_t>(labels[static_cast<std::size_t>(cell)])];
        const double h = height(cell);
        if (h < 0.5 * peak[static_cast<std::size_t>(order[static_cast<std::size_t>(k)])]) {
            labels[static_cast<std::size_t>(cell)] = -1;
            continue;
        }
        labels[static_cast<std::size_t>(cell)] = k;
        const std::size_t u = static_cast<std::size_t>(k);
        upper[u] += h >= 0.8 * peak[static_cast<std::size_t>(order[u])];
        weight[u] += h;
        sum_x[u] += h * j;
        sum_y[u] += h * i;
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
