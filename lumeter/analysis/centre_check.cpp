#include "centre_check.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

namespace marker_detail {

namespace {

// How far the point of best symmetry may lie from the answer (px): a right
// centre lies within a tenth of a pixel of it, under noise of a
// tenth of the spot's contrast within a fifth.
constexpr double max_asymmetry = 0.3;

// How high the pass between two spots whose upper halves touch may stand,
// as a part of the lower one's height: soft spots side by side dip to
// about half between them, the parts of one spot (of a ring, of a narrow
// ellipse) that the spot search cut apart hardly at all.
constexpr double max_pass = 0.85;

// How far the answer may lie from a plain centroid of the whole the spot
// stands in (px): a right centre lies within a tenth or two of it, a part's
// centre half a pixel and more.
constexpr double max_off_whole = 0.35;

// The levels, as parts of the spot's peak, at which the whole the spot
// stands in is taken, lowest first: the lowest at which no spot apart from
// it joins.
constexpr double whole_levels[] = {0.5, 0.6, 0.7, 0.8, max_pass};

// The mass of the spot: the cells of its rest standing at least this part
// of its peak, joined to its own cells (corners included).
constexpr double mass_level = 0.15;

// The spread across its narrowest direction (px) below which a spot is too
// narrow for its pixels to tell its centre, and the mass it is taken over:
// the cells standing at least spread_level of the peak that lie beside one
// standing at least spread_core of it (its upper half and the skirts along
// it; a lower part alone lets noise join). Sampled on pixels, the mass of a
// ridge a pixel wide at half height spreads 0.36-0.5 px across it, one two
// thirds of a pixel wide mostly 0.2 px or less (its cells nearly a single
// line): along such a ridge the samples alias, and every centroid-like rule
// agrees on a centre half a pixel and more from the truth. Taken down to
// the skirts, the spread varies less with where the ridge lies between
// pixel centres.
constexpr double spread_level = 0.03;
constexpr double spread_core = 0.5;
constexpr double min_spread = 0.33;

// Under noise, the skirts beside a narrow spot's core take in the noise
// standing above spread_level, and that widens its spread past
// min_spread: a ridge that aliases looks wide enough. Where the spread is
// below twice min_spread (wider spots stay wide over any level noise
// leaves them), it is taken again over the cells standing this many noise
// deviations above the light as well, where noise alone hardly reaches.
constexpr double spread_noises = 3;
constexpr double narrow_spread = 2 * min_spread;

// How uncertain the centre a spot's cells tell may be (px) for them to
// tell it: how far a centroid of them may stray for the pixels alone (at
// most), and half of how far the noise on them moves it (one deviation).
// Its samples on whole pixels alias where the spot is narrow across a
// direction the grid repeats along (not only the rows and the columns),
// and a spot faint for its length holds little light along it: every rule
// that weighs its cells (centroids, symmetry) strays the same way. Ridges
// a third of a pixel across whose centres these rules put half a pixel
// off stray by 0.1 px and more, and the right ones mostly by less than
// 0.05 px.
constexpr double max_uncertainty = 0.09;
// The frequencies of the grid summed: up to this many cycles a pixel
// along the rows and the columns; beyond, a spot a third of a pixel
// across leaves nothing.
constexpr int aliasing_cycles = 4;

// How far the rest must rise above it on both sides of the answer, along
// a line through it, for the answer to lie in a dip between two parts of
// one spot (a part of the spot's peak, and noise deviations over it): two
// spots side by side that the spot search joined dip a seventh of their
// peak and more between them, and the joined whole is symmetric about the
// middle of the dip. Its mass is longer along the line between them than
// across by min_elongation and more (round bells half a pixel apart at
// half height 1.6 times); a round spot, a ring's lit core among them, is
// not looked at. Under noise, and where the light told under the pair
// takes part of the dip, the rest dips by as little as 5 % of its peak:
// the bounds keep below that, while along a spot that is one, smoothed,
// the rest rises by no more than a noise deviation or so.
constexpr double min_dip = 0.02;
constexpr double dip_noises = 2;
constexpr double min_elongation = 1.25;
// The lines looked along: the mass's longest direction and dip_lines more
// on either side of it, dip_turn apart (radians); and the steps along them
// (px).
constexpr int dip_lines = 2;
constexpr double dip_turn = 3.14159265358979323846 / 16;
constexpr double dip_step = 0.5;
// How far apart the points are over which the rest is smoothed along them
// (px): along a ridge narrower than a pixel the cells' values rise and
// fall with how near their centres lie to its middle line, and such bumps
// are no dip.
constexpr double dip_smooth = 0.6;
// Along a ridge narrower than a pixel, the rest between cells (bilinear)
// rises and falls with where the ridge crosses them, and smoothing it
// hides a dip as deep as a fifth of the peak. The spot's profile along
// the line (its rest summed across it, over the cells standing at least
// mass_level of its peak) does not: it shows the dip between two spots
// joined end to end wherever the ridge crosses the rows. The answer lies
// in a dip when the profile along the length rises on both sides of it by
// profile_dip of its highest and profile_noises deviations of the noise
// on it more, while the profile across rises above its value at the
// answer by no more than profile_noises deviations of the noise (the lit
// core of a ring dips both ways). Each cell is spread along the line by a bell of profile_blur px
// (its centre's place among the pixels tells nothing finer), and the
// profile is taken every profile_step px.
constexpr double profile_dip = 0.05;
constexpr double profile_noises = 3;
constexpr double profile_blur = 0.5;
constexpr double profile_step = 0.25;

// A waist: the spot's own cells across its length at the answer at most
// max_waist as wide as somewhere on each side, where they are min_waist_sides
// cells wide or more (across fewer cells, a cell more or less is sampling).
constexpr double max_waist = 0.75;
constexpr double min_waist_sides = 5;

// How far the answer may lie from the centroid of the spot's mass (px, and
// a part of the spot's radius).
constexpr double max_off_mass = 0.2;
constexpr double max_off_mass_per_radius = 0.1;

// The cells of the symmetry sums at most: more add nothing but time.
constexpr std::size_t max_symmetry_cells = 800;

// The mean squared difference of the cells from their mirrors through
// (cx, cy), each mirror bilinear between the rest's four cells around it
// (NaN, and left out, when one of them has no value); infinite when no cell
// has a mirror with a value. The cells lie on whole pixels: every mirror
// lies at the same fraction of a pixel from its four cells.
double asymmetry(const std::vector<double>& cells, double cx, double cy, const spot_rest& rest) {
    const double mx = 2 * cx, my = 2 * cy;
    const double fx = std::floor(mx), fy = std::floor(my);
    const double u = mx - fx, v = my - fy;
    const double w00 = (1 - v) * (1 - u), w01 = (1 - v) * u, w10 = v * (1 - u), w11 = v * u;
    const int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
    const int bw = rest.b1 - rest.b0 + 1;
    const float* values = rest.values.data();
    double sum = 0;
    int n = 0;
    for (std::size_t k = 0; k < cells.size(); k += 3) {
        // The cell at or below the mirror, and the one beyond it.
        const int j = ix - static_cast<int>(cells[k]), i = iy - static_cast<int>(cells[k + 1]);
        if (j < rest.b0 || j >= rest.b1 || i < rest.a0 || i >= rest.a1) continue;
        const float* p = values + static_cast<std::ptrdiff_t>(i - rest.a0) * bw + (j - rest.b0);
        const double mirrored = w00 * p[0] + w01 * p[1] + w10 * p[bw] + w11 * p[bw + 1];
        if (std::isnan(mirrored)) continue;
        const double d = cells[k + 2] - mirrored;
        sum += d * d;
        ++n;
    }
    return n == 0 ? std::numeric_limits<double>::infinity() : sum / n;
}

// The robust deviation of the noise on the window's heights: from the
// second differences of three cells side by side along every other row,
// none of them any spot's (the light left under them is smooth, and it
// may slope by several counts a pixel: a second difference takes both its
// level and its slope off). deviations is scratch space.
double noise_of(const std::vector<float>& heights, const std::vector<int>& labels, int W, int H,
                std::vector<double>& deviations) {
    deviations.clear();
    for (int i = 0; i < H; i += 2)
        for (int j = 1; j + 1 < W; ++j) {
            const auto c = static_cast<std::size_t>(i * W + j);
            if (labels[c - 1] >= 0 || labels[c] >= 0 || labels[c + 1] >= 0) continue;
            const double d = static_cast<double>(heights[c - 1]) - 2.0 * heights[c] + heights[c + 1];
            if (!std::isnan(d)) deviations.push_back(std::fabs(d));
        }
    if (deviations.empty()) return 0;
    const auto middle = deviations.begin() + static_cast<std::ptrdiff_t>(deviations.size() / 2);
    std::nth_element(deviations.begin(), middle, deviations.end());
    // A second difference deviates by the root of six noise deviations,
    // and half its sizes lie within 0.6745 of that.
    return 1.4826 * *middle / std::sqrt(6.0);
}

// The rest at (x, y), bilinear between its four cells around; NaN where
// one of them has none.
double rest_at(const spot_rest& rest, double x, double y) {
    const double fx = std::floor(x), fy = std::floor(y);
    const double u = x - fx, v = y - fy;
    const int j = static_cast<int>(fx), i = static_cast<int>(fy);
    return (1 - v) * ((1 - u) * rest.at(i, j) + u * rest.at(i, j + 1)) +
           v * ((1 - u) * rest.at(i + 1, j) + u * rest.at(i + 1, j + 1));
}

// The rest at (x, y) smoothed: the mean of it at nine points dip_smooth
// apart around it.
double smooth_rest_at(const spot_rest& rest, double x, double y) {
    double sum = 0;
    for (int a = -1; a <= 1; ++a)
        for (int b = -1; b <= 1; ++b) sum += rest_at(rest, x + b * dip_smooth, y + a * dip_smooth);
    return sum / 9;
}

// How far the smoothed rest rises above its value (at) at (x, y) on both
// sides along the line through it at angle a, within reach: the lower
// side's rise. Sides with no value rise by nothing.
double rise_along(const spot_rest& rest, double x, double y, double at, double a, double reach) {
    const double dx = std::cos(a), dy = std::sin(a);
    double side[2] = {0, 0};
    for (int s = 0; s < 2; ++s) {
        const double sign = s == 0 ? 1 : -1;
        for (double d = dip_step; d <= reach; d += dip_step) {
            const double v = smooth_rest_at(rest, x + sign * d * dx, y + sign * d * dy);
            if (!std::isnan(v)) side[s] = std::max(side[s], v - at);
        }
    }
    return std::min(side[0], side[1]);
}

// How far the spot's profile along the line through (x, y) at angle a
// rises above its value at (x, y) on both sides within reach (the lower
// side's rise), and the deviation of the noise on its value there, both
// as parts of its highest; the profile is the rest summed across the line
// over the cells standing at least level, blurred along it by a bell.
struct profile_rise {
    double rise = 0, noise = 0;
};

profile_rise rise_of_profile(const spot_rest& rest, double x, double y, double a, double reach, double level,
                             double noise, std::vector<double>& profile, std::vector<double>& squares) {
    const double ux = std::cos(a), uy = std::sin(a);
    const int steps = static_cast<int>(reach / profile_step);
    const int bins = 2 * steps + 1;
    // The cells' values and the squares of their parts binned along the
    // line (each split between the two bins around it) in the first half,
    // blurred by the bell in the second.
    profile.assign(2 * static_cast<std::size_t>(bins), 0.0);
    squares.assign(profile.size(), 0.0);
    const int i0 = static_cast<int>(std::floor(y - reach)), i1 = static_cast<int>(std::ceil(y + reach));
    const int j0 = static_cast<int>(std::floor(x - reach)), j1 = static_cast<int>(std::ceil(x + reach));
    for (int i = i0; i <= i1; ++i)
        for (int j = j0; j <= j1; ++j) {
            const double v = rest.at(i, j);
            if (!(v >= level)) continue;
            const double t = ((j - x) * ux + (i - y) * uy) / profile_step + steps;
            if (!(t >= 0 && t < bins - 1)) continue;
            const auto b = static_cast<std::size_t>(t);
            const double f = t - static_cast<double>(b);
            profile[b] += (1 - f) * v;
            profile[b + 1] += f * v;
            squares[b] += (1 - f) * (1 - f);
            squares[b + 1] += f * f;
        }
    constexpr int taps = static_cast<int>(3 * profile_blur / profile_step);
    double kernel[taps + 1];
    for (int k = 0; k <= taps; ++k) {
        const double d = k * profile_step / profile_blur;
        kernel[k] = std::exp(-0.5 * d * d);
    }
    double* blurred = profile.data() + bins;
    double* blurred_squares = squares.data() + bins;
    for (int t = 0; t < bins; ++t) {
        double p = 0, q = 0;
        for (int k = std::max(-taps, -t); k <= std::min(taps, bins - 1 - t); ++k) {
            const double w = kernel[std::abs(k)];
            p += w * profile[static_cast<std::size_t>(t + k)];
            q += w * w * squares[static_cast<std::size_t>(t + k)];
        }
        blurred[t] = p;
        blurred_squares[t] = q;
    }
    const double at = blurred[steps];
    double highest = 0, side[2] = {0, 0};
    for (int t = 0; t < bins; ++t) {
        highest = std::max(highest, blurred[t]);
        if (t != steps) side[t < steps ? 0 : 1] = std::max(side[t < steps ? 0 : 1], blurred[t] - at);
    }
    profile_rise r;
    if (!(highest > 0)) return r;
    r.rise = std::min(side[0], side[1]) / highest;
    r.noise = noise * std::sqrt(blurred_squares[steps]) / highest;
    return r;
}

// Whether the window cell (i, j) belongs to spot marked.
bool own_cell(const std::vector<int>& labels, int W, int H, std::size_t marked, int i, int j) {
    return i >= 0 && i < H && j >= 0 && j < W &&
           labels[static_cast<std::size_t>(i * W + j)] == static_cast<int>(marked);
}

// A level set of heights: the cells standing at least level above the light
// that are joined to the marked spot's such cells through such cells, in the
// whole window, whichever spot they were given to.
struct level_set {
    double weight = 0, x = 0, y = 0;  // sums of the heights above the level, and their moments
    std::vector<int> others;          // the other spots some of its cells were given to
};

// Each cell weighs its height above the level: the heights, not the rest,
// for the bell fitted to a part of a spot is no neighbour's.
level_set take_level_set(const std::vector<float>& heights, const std::vector<int>& labels, int W, int H,
                         std::size_t marked, double level, int stamp, check_scratch& scratch) {
    level_set set;
    std::vector<int>& seen = scratch.level;
    std::vector<int>& queue = scratch.queue;
    queue.clear();
    auto above = [&](std::size_t c) {
        const float h = heights[c];
        return !std::isnan(h) && h >= level;
    };
    for (std::size_t c = 0; c < labels.size(); ++c)
        if (labels[c] == static_cast<int>(marked) && above(c)) {
            seen[c] = stamp;
            queue.push_back(static_cast<int>(c));
        }
    for (std::size_t q = 0; q < queue.size(); ++q) {
        const int c = queue[q];
        const int i = c / W, j = c % W;
        const int label = labels[static_cast<std::size_t>(c)];
        const double v = heights[static_cast<std::size_t>(c)] - level;
        set.weight += v;
        set.x += v * j;
        set.y += v * i;
        if (label >= 0 && label != static_cast<int>(marked) &&
            std::find(set.others.begin(), set.others.end(), label) == set.others.end())
            set.others.push_back(label);
        // Corners join too: a narrow ridge across the grid's rows and
        // columns steps from cell to cell by their corners.
        const int next[8][2] = {{i - 1, j}, {i + 1, j}, {i, j - 1}, {i, j + 1},
                                {i - 1, j - 1}, {i - 1, j + 1}, {i + 1, j - 1}, {i + 1, j + 1}};
        for (const auto& n : next) {
            if (n[0] < 0 || n[0] >= H || n[1] < 0 || n[1] >= W) continue;
            const auto d = static_cast<std::size_t>(n[0] * W + n[1]);
            if (seen[d] == stamp || !above(d)) continue;
            seen[d] = stamp;
            queue.push_back(static_cast<int>(d));
        }
    }
    return set;
}

// Whether the answer (x, y) agrees with a plain centroid of the whole the
// spot stands in. Its peak's upper part (above max_pass of it) is one
// whole, whatever parts the spot search cut it into; below, the level is
// the lowest at which no spot apart from it joins.
bool agrees_with_whole(const std::vector<float>& heights, const std::vector<int>& labels, int W, int H,
                       std::size_t marked, double x, double y, check_scratch& scratch) {
    double peak = 0;
    for (std::size_t c = 0; c < labels.size(); ++c)
        if (labels[c] == static_cast<int>(marked) && heights[c] > peak) peak = heights[c];
    if (!(peak > 0) || !std::isfinite(peak)) return true;  // nothing to tell: the other rules judge
    scratch.level.assign(labels.size(), 0);
    int stamp = 0;
    const level_set top = take_level_set(heights, labels, W, H, marked, max_pass * peak, ++stamp, scratch);
    // Where a spot apart from it joined, the level is raised a step more:
    // near the pass, the neighbour's skirt leans the centroid its way.
    bool refused = false;
    for (const double part : whole_levels) {
        const level_set set = take_level_set(heights, labels, W, H, marked, part * peak, ++stamp, scratch);
        const bool apart = std::any_of(set.others.begin(), set.others.end(), [&](int o) {
            return std::find(top.others.begin(), top.others.end(), o) == top.others.end();
        });
        if (apart) {
            refused = true;
            continue;
        }
        if (refused && part != max_pass) {
            refused = false;
            continue;
        }
        if (!(set.weight > 0)) return true;
        return std::hypot(set.x / set.weight - x, set.y / set.weight - y) <= max_off_whole;
    }
    return true;
}

// The spot's mass: its rest over the cells standing at least part of its
// peak (the highest of the rest over its own cells) that are joined to its
// own cells, corners included, each weighed by its value; the sums of the
// weights, their moments and second moments. With near_part > 0, only the
// cells standing at least near_part of the peak and those beside them,
// corners included: the skirts along the spot, not the noise that a low
// part lets join them.
struct spot_mass {
    double weight = 0, x = 0, y = 0, xx = 0, xy = 0, yy = 0;
    // The cells unweighted: their number, the sums of their places and of
    // their products.
    double cells = 0, cx = 0, cy = 0, cxx = 0, cxy = 0, cyy = 0;

    // A cell of height v at (u, w), to the weighted sums.
    void add(double v, double u, double w) {
        weight += v;
        x += v * u;
        y += v * w;
        xx += v * u * u;
        xy += v * u * w;
        yy += v * w * w;
    }
    // A cell at (u, w), to the unweighted sums.
    void add_cell(double u, double w) {
        cells += 1;
        cx += u;
        cy += w;
        cxx += u * u;
        cxy += u * w;
        cyy += w * w;
    }
};

spot_mass take_mass(const spot_rest& rest, const std::vector<int>& labels, int W, int H, std::size_t marked,
                    double peak, double part, double near_part, check_scratch& scratch) {
    spot_mass mass;
    if (!(peak > 0) || !std::isfinite(peak)) return mass;
    const double level = part * peak;
    // The box in which the mass is taken: the rest's own, which holds the
    // cells the spot's centre is sought in.
    const int b0 = rest.b0, a0 = rest.a0, bw = rest.b1 - rest.b0 + 1, bh = rest.a1 - rest.a0 + 1;
    if (bw <= 0 || bh <= 0) return mass;
    std::vector<int>& seen = scratch.level;
    std::vector<int>& queue = scratch.queue;
    seen.assign(static_cast<std::size_t>(bw) * static_cast<std::size_t>(bh), 0);
    queue.clear();
    const double near = near_part * peak;
    auto standing = [&](int i, int j) {
        const float v = rest.at(i, j);
        if (std::isnan(v) || v < level) return false;
        if (near <= 0 || v >= near) return true;
        for (int di = -1; di <= 1; ++di)
            for (int dj = -1; dj <= 1; ++dj) {
                const int ni = i + di, nj = j + dj;
                if (ni < a0 || ni > rest.a1 || nj < b0 || nj > rest.b1) continue;
                if (rest.at(ni, nj) >= near) return true;
            }
        return false;
    };
    for (int i = std::max(0, a0); i <= std::min(H - 1, rest.a1); ++i)
        for (int j = std::max(0, b0); j <= std::min(W - 1, rest.b1); ++j)
            if (own_cell(labels, W, H, marked, i, j) && standing(i, j)) {
                const int c = (i - a0) * bw + (j - b0);
                seen[static_cast<std::size_t>(c)] = 1;
                queue.push_back(c);
            }
    // Moments about the box's corner: the window's coordinates reach a few
    // hundred, whose squares would swamp a width of a pixel.
    for (std::size_t q = 0; q < queue.size(); ++q) {
        const int i = a0 + queue[q] / bw, j = b0 + queue[q] % bw;
        const double v = rest.at(i, j), u = j - b0, w = i - a0;
        mass.add(v, u, w);
        mass.add_cell(u, w);
        for (int di = -1; di <= 1; ++di)
            for (int dj = -1; dj <= 1; ++dj) {
                const int ni = i + di, nj = j + dj;
                if (ni < a0 || ni > rest.a1 || nj < b0 || nj > rest.b1) continue;
                const auto c = static_cast<std::size_t>((ni - a0) * bw + (nj - b0));
                if (seen[c] != 0 || !standing(ni, nj)) continue;
                seen[c] = 1;
                queue.push_back(static_cast<int>(c));
            }
    }
    return mass;
}

// Whether the answer (x, y) agrees with the centroid of the spot's mass.
// The upper half of a spot narrower than a pixel across (a narrow
// ellipse's ridge) holds the few cells nearest its middle line, and where
// along the ridge those lie tells little of where its centre lies; the
// ridge's mass, skirts and all, tells it.
bool agrees_with_mass(const spot_mass& mass, const spot_rest& rest, double radius, double x, double y) {
    if (!(mass.weight > 0)) return true;  // nothing to tell: the other rules judge
    return std::hypot(rest.b0 + mass.x / mass.weight - x, rest.a0 + mass.y / mass.weight - y) <=
           max_off_mass + max_off_mass_per_radius * radius;
}

// The spread of the spot's mass across its narrowest direction (px): the
// root of the smaller eigenvalue of its covariance.
double narrowest_spread(const spot_mass& mass) {
    if (!(mass.weight > 0)) return std::numeric_limits<double>::infinity();
    const double mx = mass.x / mass.weight, my = mass.y / mass.weight;
    const double cxx = mass.xx / mass.weight - mx * mx, cyy = mass.yy / mass.weight - my * my,
                 cxy = mass.xy / mass.weight - mx * my;
    const double half_sum = 0.5 * (cxx + cyy), half_diff = 0.5 * (cxx - cyy);
    const double smaller = half_sum - std::hypot(half_diff, cxy);
    return std::sqrt(std::max(0.0, smaller));
}

// How far the noise (its deviation on one cell) moves the centroid of the
// spot's mass along the direction it moves it most (px, one deviation):
// each cell's noise moves it by the noise times the cell's offset from the
// cells' middle over the mass's weight.
double noise_wander(const spot_mass& mass, double noise) {
    if (!(mass.weight > 0) || !(mass.cells > 0)) return 0;
    const double mx = mass.cx / mass.cells, my = mass.cy / mass.cells;
    const double sxx = mass.cxx - mass.cells * mx * mx, syy = mass.cyy - mass.cells * my * my,
                 sxy = mass.cxy - mass.cells * mx * my;
    const double most = 0.5 * (sxx + syy) + std::hypot(0.5 * (sxx - syy), sxy);
    return noise * std::sqrt(std::max(0.0, most)) / mass.weight;
}

// How far a centroid of the spot's samples on whole pixels may stray from
// its centre (px), at most, for a spot whose mass has the moments of
// mass: a bell of the same moments (covariance S), sampled on the grid,
// has a centroid off its centre by the sum over the grid's frequencies k
// (2 pi times whole cycles a pixel, but none) of S k exp(-k'S k / 2)
// sin(k.c), c where its centre lies among the pixels. Not knowing where
// that is, the sum of the sizes bounds it.
double aliasing_bound(const spot_mass& mass) {
    if (!(mass.weight > 0)) return 0;
    const double mx = mass.x / mass.weight, my = mass.y / mass.weight;
    const double cxx = mass.xx / mass.weight - mx * mx, cyy = mass.yy / mass.weight - my * my,
                 cxy = mass.xy / mass.weight - mx * my;
    const double cycle = 2 * 3.14159265358979323846;
    double sum = 0;
    // Half of the frequencies: k and -k stray alike.
    for (int m = 0; m <= aliasing_cycles; ++m)
        for (int n = -aliasing_cycles; n <= aliasing_cycles; ++n) {
            if (m == 0 && n <= 0) continue;
            const double kx = cycle * m, ky = cycle * n;
            const double sx = cxx * kx + cxy * ky, sy = cxy * kx + cyy * ky;
            sum += 2 * std::hypot(sx, sy) * std::exp(-0.5 * (kx * sx + ky * sy));
        }
    return sum;
}

// The direction (radians) along which the mass is longest, where it is
// longer than across by min_elongation or more.
bool longest_direction(const spot_mass& mass, double& direction) {
    if (!(mass.weight > 0)) return false;
    const double mx = mass.x / mass.weight, my = mass.y / mass.weight;
    const double cxx = mass.xx / mass.weight - mx * mx, cyy = mass.yy / mass.weight - my * my,
                 cxy = mass.xy / mass.weight - mx * my;
    const double half_sum = 0.5 * (cxx + cyy), half_diff = std::hypot(0.5 * (cxx - cyy), cxy);
    const double longest = half_sum + half_diff, shortest = std::max(0.0, half_sum - half_diff);
    if (!(longest > min_elongation * min_elongation * shortest)) return false;
    direction = 0.5 * std::atan2(2 * cxy, cxx - cyy);
    return true;
}

// Whether (x, y) lies at a waist of the marked spot's own cells within the
// rows r0..r1 and columns c0..c1: across the line through it at angle
// length, the cells' extent there is clearly narrower than somewhere on
// each side of it along that line.
bool at_a_waist(const std::vector<int>& labels, int W, int H, std::size_t marked, int r0, int r1, int c0, int c1,
                double x, double y, double length) {
    const double ca = std::cos(length), sa = std::sin(length);
    // The extent across, per step of a pixel along the line, of the cells
    // nearest each step: lowest and highest.
    const int half = std::max(r1 - r0, c1 - c0) + 1;
    const int steps = 2 * half + 1;
    std::vector<double> low(static_cast<std::size_t>(steps), std::numeric_limits<double>::infinity());
    std::vector<double> high(static_cast<std::size_t>(steps), -std::numeric_limits<double>::infinity());
    for (int i = r0; i <= r1; ++i)
        for (int j = c0; j <= c1; ++j) {
            if (!own_cell(labels, W, H, marked, i, j)) continue;
            const double u = j - x, v = i - y;
            const long step = std::lround(u * ca + v * sa);
            if (step < -half || step > half) continue;
            const auto k = static_cast<std::size_t>(step + half);
            const double across = -u * sa + v * ca;
            low[k] = std::min(low[k], across);
            high[k] = std::max(high[k], across);
        }
    auto width = [&](int step) {
        const auto k = static_cast<std::size_t>(step + half);
        return high[k] >= low[k] ? high[k] - low[k] + 1 : 0.0;
    };
    double widest[2] = {0, 0};
    for (int step = 1; step <= half; ++step) {
        widest[0] = std::max(widest[0], width(step));
        widest[1] = std::max(widest[1], width(-step));
    }
    const double sides = std::min(widest[0], widest[1]);
    return sides >= min_waist_sides && width(0) <= max_waist * sides;
}

// The box around a spot's own cells that the check takes them from.
cell_box box_of_own_cells(const window_spot& own, int W, int H) {
    cell_box box;
    box.row0 = std::max(0, static_cast<int>(own.y - 2 * own.radius) - 3);
    box.row1 = std::min(H - 1, static_cast<int>(own.y + 2 * own.radius) + 3);
    box.column0 = std::max(0, static_cast<int>(own.x - 2 * own.radius) - 3);
    box.column1 = std::min(W - 1, static_cast<int>(own.x + 2 * own.radius) + 3);
    return box;
}

// The deviation of the noise on the window's heights, told once, when a
// rule first needs it.
struct noise_once {
    const std::vector<float>& heights;
    const std::vector<int>& labels;
    int W, H;
    check_scratch& scratch;
    double noise = -1;

    double operator()() {
        if (noise < 0) noise = noise_of(heights, labels, W, H, scratch.deviations);
        return noise;
    }
};

// Whether (x, y) lies in a dip between two parts of a spot (two spots
// the spot search joined): see check_centre. The spot is long along its
// mass or along the outline of its own cells, and along that length the
// rest rises clearly on both sides of (x, y), its profile (summed across)
// or the rest smoothed, while across it does not. peak is the highest of
// the rest over the spot's own cells, radius the spot's; noise() tells the
// deviation of the noise on a cell when a rule needs it.
template <class Noise>
bool in_a_dip(const spot_rest& rest, const spot_mass& mass, const spot_mass& outline, double peak, double radius,
              double x, double y, Noise&& noise, check_scratch& scratch) {
    const double at = smooth_rest_at(rest, x, y);
    const double reach = 2 * radius + 2;
    for (const spot_mass* m : {&mass, &outline}) {
        double length = 0;
        if (!longest_direction(*m, length)) continue;
        const profile_rise along =
            rise_of_profile(rest, x, y, length, reach, mass_level * peak, noise(), scratch.profile, scratch.squares);
        if (along.rise > profile_dip + profile_noises * along.noise) {
            const profile_rise across = rise_of_profile(rest, x, y, length + 0.5 * 3.14159265358979323846, reach,
                                                        mass_level * peak, noise(), scratch.profile, scratch.squares);
            if (across.rise <= profile_noises * across.noise) return true;
        }
        if (std::isnan(at)) continue;
        double most = 0;
        for (int k = -dip_lines; k <= dip_lines; ++k)
            most = std::max(most, rise_along(rest, x, y, at, length + k * dip_turn, reach));
        if (most > min_dip * peak) {
            const double clear = min_dip * peak + dip_noises * noise();
            if (most > clear && rise_along(rest, x, y, at, length + 0.5 * 3.14159265358979323846, reach) < clear)
                return true;
        }
    }
    return false;
}

}  // namespace

centre_verdict check_centre(const spot_rest& rest, const std::vector<float>& heights, const std::vector<int>& labels,
                            int W, int H, const std::vector<window_spot>& spots, std::size_t marked, double x, double y,
                            check_scratch& scratch) {
    const window_spot& own = spots[marked];
    if (!(std::isfinite(x) && std::isfinite(y) && x >= 0 && x <= W - 1 && y >= 0 && y <= H - 1))
        return centre_verdict::outside_spot;
    // Inside the spot's own cells, or enclosed by them along the row and the
    // column (the bright centre of a ring).
    const int ci = static_cast<int>(std::lround(y)), cj = static_cast<int>(std::lround(x));
    if (!own_cell(labels, W, H, marked, ci, cj)) {
        const int reach = static_cast<int>(2 * own.radius) + 2;
        const int directions[4][2] = {{0, 1}, {0, -1}, {1, 0}, {-1, 0}};
        for (const auto& d : directions) {
            bool met = false;
            for (int s = 1; s <= reach && !met; ++s) met = own_cell(labels, W, H, marked, ci + s * d[0], cj + s * d[1]);
            if (!met) return centre_verdict::outside_spot;
        }
    }

    // A plain centroid of the spot's cells, weighted by what they have of it.
    // The spot's upper half must be a whole: where it touches another
    // spot's, the spot search has cut one spot (a ring, a narrow ellipse)
    // into parts, and the centre of a part is none of the spot's.
    const cell_box box = box_of_own_cells(own, W, H);
    const int r0 = box.row0, r1 = box.row1, c0 = box.column0, c1 = box.column1;
    // The pass between the spot and another whose cells its own touch: the
    // highest of the lower of two touching cells.
    double pass = 0;
    std::size_t other = marked;
    auto touch = [&](int i, int j, float h) {
        if (i < 0 || i >= H || j < 0 || j >= W) return;
        const int label = labels[static_cast<std::size_t>(i * W + j)];
        if (label < 0 || label == static_cast<int>(marked)) return;
        const double low = std::min(h, heights[static_cast<std::size_t>(i * W + j)]);
        if (low > pass) {
            pass = low;
            other = static_cast<std::size_t>(label);
        }
    };
    double sw = 0, sx = 0, sy = 0, peak = 0;
    // The own cells' outline, each cell counted once (moments about the
    // box's corner).
    spot_mass outline;
    for (int i = r0; i <= r1; ++i)
        for (int j = c0; j <= c1; ++j) {
            if (!own_cell(labels, W, H, marked, i, j)) continue;
            outline.add(1, j - c0, i - r0);
            const float h = heights[static_cast<std::size_t>(i * W + j)];
            if (!std::isnan(h)) {
                touch(i - 1, j, h);
                touch(i + 1, j, h);
                touch(i, j - 1, h);
                touch(i, j + 1, h);
            }
            const double v = rest.at(i, j);
            if (!(v > 0)) continue;
            peak = std::max(peak, v);
            sw += v;
            sx += v * j;
            sy += v * i;
        }
    // Spots side by side stand apart by more than the radii of their upper
    // halves; parts of one spot overlap, or dip hardly at all between them.
    if (other != marked &&
        (pass >= max_pass * std::min(own.height, spots[other].height) ||
         std::hypot(spots[other].x - own.x, spots[other].y - own.y) < own.radius + spots[other].radius))
        return centre_verdict::part_of_spot;
    if (!(sw > 0)) return centre_verdict::no_cells;
    if (!agrees_with_whole(heights, labels, W, H, marked, x, y, scratch)) return centre_verdict::off_whole;
    if (std::hypot(sx / sw - x, sy / sw - y) > 0.25 * own.radius + 0.25) return centre_verdict::off_centroid;
    const spot_mass mass = take_mass(rest, labels, W, H, marked, peak, mass_level, 0, scratch);
    if (!agrees_with_mass(mass, rest, own.radius, x, y)) return centre_verdict::off_mass;
    // However the centre was found and whatever the spot's shape, a spot
    // narrower across than its pixels can sample leaves nothing in them that
    // tells where along it the centre lies.
    noise_once noise_here{heights, labels, W, H, scratch};
    const spot_mass skirts = take_mass(rest, labels, W, H, marked, peak, spread_level, spread_core, scratch);
    const double spread = narrowest_spread(skirts);
    if (spread < min_spread) return centre_verdict::too_narrow;
    // (A spot wider across than narrow_spread hardly aliases.)
    double aliasing = 0;
    if (spread < narrow_spread) {
        aliasing = aliasing_bound(skirts);
        // (The spot search takes no cell standing less than 8 noise
        // deviations up, so the level stays below its core's.)
        const double above_noise = std::min(spread_core, spread_noises * noise_here() / peak);
        if (above_noise > spread_level) {
            const spot_mass clear = take_mass(rest, labels, W, H, marked, peak, above_noise, spread_core, scratch);
            if (narrowest_spread(clear) < min_spread) return centre_verdict::too_narrow;
            aliasing = std::max(aliasing, aliasing_bound(clear));
        }
    }
    // A spot the search found stands 8 noise deviations and more above the
    // light: where even a noise of a quarter of its height would leave its
    // centre certain, the noise need not be told.
    if (aliasing + 0.5 * noise_wander(skirts, 0.25 * std::max(peak, own.height)) > max_uncertainty &&
        aliasing + 0.5 * noise_wander(skirts, noise_here()) > max_uncertainty)
        return centre_verdict::uncertain;

    // Two spots the spot search joined into one stand symmetric about the
    // dip between them, and no rule above tells that from one spot: the
    // answer lies in a dip when the spot is long, and the rest rises
    // clearly on both sides of it along its length yet not across it. The
    // length is looked for along the mass and along the outline of the
    // spot's own cells: where the light told under a joined pair is bent by
    // its skirts, the rest around it leans and its mass with it, while the
    // cells of its upper half still lie along the pair.
    if (in_a_dip(rest, mass, outline, peak, own.radius, x, y, noise_here, scratch)) return centre_verdict::in_a_dip;

    // Two spots joined through their edges (rings side by side, whose
    // outer edges touch) need not dip in a way the rest shows, and a pair
    // of them is symmetric about the point where they touch. A spot that
    // is one (a disc, a ring, an ellipse, a square) is widest across its
    // length through its centre; joined spots are narrowest there, at the
    // waist between them. The width is the extent of the own cells across
    // the length (a ring's hole counts within it).
    double length = 0;
    if (longest_direction(outline, length) && at_a_waist(labels, W, H, marked, r0, r1, c0, c1, x, y, length))
        return centre_verdict::at_a_waist;

    // The symmetry of the rest under a half turn about the answer, against
    // that about the points within a pixel of it: the cells within the
    // spot's radius and a rim of it (its edge, where a centre off by a
    // fraction of a pixel leaves the largest differences).
    std::vector<double>& cells = scratch.cells;
    cells.clear();
    const double radius = own.radius + 1.5;
    const int i0 = static_cast<int>(std::floor(y - radius)), i1 = static_cast<int>(std::ceil(y + radius));
    const int j0 = static_cast<int>(std::floor(x - radius)), j1 = static_cast<int>(std::ceil(x + radius));
    for (int i = i0; i <= i1; ++i)
        for (int j = j0; j <= j1; ++j) {
            if ((j - x) * (j - x) + (i - y) * (i - y) > radius * radius) continue;
            const double v = rest.at(i, j);
            if (!std::isnan(v)) cells.insert(cells.end(), {static_cast<double>(j), static_cast<double>(i), v});
        }
    if (cells.size() / 3 < 5) return centre_verdict::no_cells;
    if (cells.size() / 3 > max_symmetry_cells) {
        // Every k-th cell: the sums tell the same point.
        const std::size_t k = (cells.size() / 3 + max_symmetry_cells - 1) / max_symmetry_cells;
        std::size_t m = 0;
        for (std::size_t c = 0; c < cells.size() / 3; c += k, ++m)
            std::copy_n(cells.begin() + static_cast<std::ptrdiff_t>(3 * c), 3,
                        cells.begin() + static_cast<std::ptrdiff_t>(3 * m));
        cells.resize(3 * m);
    }
    double best_x = x, best_y = y, best = asymmetry(cells, x, y, rest);
    for (const double step : {0.5, 0.125}) {
        const double around_x = best_x, around_y = best_y;
        for (int a = -2; a <= 2; ++a)
            for (int b = -2; b <= 2; ++b) {
                if (a == 0 && b == 0) continue;
                const double px = around_x + b * step, py = around_y + a * step;
                const double r = asymmetry(cells, px, py, rest);
                if (r < best) {
                    best = r;
                    best_x = px;
                    best_y = py;
                }
            }
    }
    if (std::hypot(best_x - x, best_y - y) > max_asymmetry) return centre_verdict::not_symmetric;
    return centre_verdict::holds;
}

bool lies_in_a_dip(const spot_rest& rest, const std::vector<float>& heights, const std::vector<int>& labels, int W,
                   int H, const window_spot& own, std::size_t marked, double x, double y, check_scratch& scratch) {
    if (!(std::isfinite(x) && std::isfinite(y))) return false;
    const cell_box box = box_of_own_cells(own, W, H);
    const int r0 = box.row0, r1 = box.row1, c0 = box.column0, c1 = box.column1;
    spot_mass outline;
    double peak = 0;
    for (int i = r0; i <= r1; ++i)
        for (int j = c0; j <= c1; ++j) {
            if (!own_cell(labels, W, H, marked, i, j)) continue;
            outline.add(1, j - c0, i - r0);
            const double v = rest.at(i, j);
            if (v > peak) peak = v;
        }
    if (!(peak > 0) || !std::isfinite(peak)) return false;
    const spot_mass mass = take_mass(rest, labels, W, H, marked, peak, mass_level, 0, scratch);
    noise_once noise_here{heights, labels, W, H, scratch};
    return in_a_dip(rest, mass, outline, peak, own.radius, x, y, noise_here, scratch);
}

namespace {

// The lines through a spot's centre that it must stand out along, and how
// far apart the values along them are taken (px).
constexpr int stand_lines = 16;
constexpr double stand_step = 0.5;
// How far the spot's ends lie beyond its reach (px).
constexpr double stand_end = 2;
// How high above its ends a spot stands along every line at least: a part
// of its height and noise deviations. A dot under light that bends across
// it stands a fifth of its height and more along the line across the
// swell's crest (where the light falls away on both sides); along a swell
// of light, which has no ends, the values stand about level with the
// centre's.
constexpr double min_stand = 0.1;
constexpr double stand_noises = 3;

}  // namespace

bool stands_out_along_every_line(const vek::bitmap<float>& window, const vek::bitmap<unsigned char>& bkgr,
                                 const background_plane& plane, const std::vector<int>& labels, std::size_t marked,
                                 double sign, double x, double y, double core, double reach, double height,
                                 double noise) {
    const int W = window.get_width(), H = window.get_height();
    if (!(std::isfinite(x) && std::isfinite(y) && core >= 0 && reach >= 0)) return false;
    // Beyond the window's diagonal every step lies outside it (and a step
    // of half a pixel added to a huge distance adds nothing).
    const double diagonal = std::hypot(W, H);
    core = std::min(core, diagonal);
    reach = std::min(reach, diagonal);
    // The value at the cell nearest (u, v), NaN where there is none or it
    // is another spot's.
    auto value_at = [&](double u, double v, bool ends) {
        const double i = std::round(v), j = std::round(u);
        if (!(i >= 0 && i < H && j >= 0 && j < W)) return std::numeric_limits<double>::quiet_NaN();
        const int ii = static_cast<int>(i), jj = static_cast<int>(j);
        if (bkgr.get(jj, ii) != 0) return std::numeric_limits<double>::quiet_NaN();
        if (ends) {
            const int label = labels[static_cast<std::size_t>(ii * W + jj)];
            if (label >= 0 && label != static_cast<int>(marked)) return std::numeric_limits<double>::quiet_NaN();
        }
        return sign * (window.get(jj, ii) - plane.at(jj - W / 2, ii - H / 2));
    };
    const double least = min_stand * height + stand_noises * noise;
    const double pi = 3.14159265358979323846;
    for (int k = 0; k < stand_lines; ++k) {
        const double a = k * pi / stand_lines, dx = std::cos(a), dy = std::sin(a);
        // The highest mean of three values side by side within the core.
        double top = -std::numeric_limits<double>::infinity();
        double run[3] = {0, 0, 0};
        int in_run = 0;
        for (double d = -core; d <= core; d += stand_step) {
            const double v = value_at(x + d * dx, y + d * dy, false);
            if (std::isnan(v)) {
                in_run = 0;
                continue;
            }
            run[in_run % 3] = v;
            ++in_run;
            if (in_run >= 3) top = std::max(top, (run[0] + run[1] + run[2]) / 3);
        }
        if (!std::isfinite(top)) continue;
        double end[2] = {0, 0};
        bool has_end[2] = {false, false};
        for (int side = 0; side < 2; ++side) {
            const double s = side == 0 ? 1 : -1;
            double sum = 0;
            int n = 0;
            for (double d = reach; d <= reach + stand_end; d += stand_step) {
                const double v = value_at(x + s * d * dx, y + s * d * dy, true);
                if (std::isnan(v)) continue;
                sum += v;
                ++n;
            }
            if (n > 0) {
                end[side] = sum / n;
                has_end[side] = true;
            }
        }
        if (!has_end[0] || !has_end[1]) continue;
        if (!(top - 0.5 * (end[0] + end[1]) >= least)) return false;
    }
    return true;
}

}  // namespace marker_detail
