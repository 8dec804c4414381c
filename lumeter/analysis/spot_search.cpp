#include "spot_search.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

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

}  // namespace

void find_spots(const vek::bitmap<float>& values, double sign, double noise, std::vector<int>& labels,
                std::vector<int>& cells, std::vector<window_spot>& spots) {
    spots.clear();
    const int W = values.get_width();
    const int H = values.get_height();
    const std::size_t n = static_cast<std::size_t>(W) * static_cast<std::size_t>(H);
    auto height = [&](int cell) { return sign * static_cast<double>(values.row(cell / W)[cell % W]); };
    // In floats: sign is 1 or -1, and the highest of the heights is the
    // same value either way.
    float highest_height = 0;
    const float sign_f = static_cast<float>(sign);
    for (int i = 0; i < H; ++i) {
        const float* row = values.row(i);
        for (int j = 0; j < W; ++j) highest_height = std::max(highest_height, sign_f * row[j]);
    }
    const double highest = highest_height;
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
    std::vector<std::uint64_t> standing, sorted;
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
    sort_keys(standing, sorted);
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
        // The neighbours above, below, left and right that lie in the window.
        int next[4];
        int neighbours = 0;
        if (i > 0) next[neighbours++] = cell - W;
        if (i + 1 < H) next[neighbours++] = cell + W;
        if (j > 0) next[neighbours++] = cell - 1;
        if (j + 1 < W) next[neighbours++] = cell + 1;
        for (int nb = 0; nb < neighbours; ++nb) {
            const int label = labels[static_cast<std::size_t>(next[nb])];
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
