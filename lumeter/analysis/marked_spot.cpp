#include "marked_spot.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace marker_detail {

namespace {

// How far beyond its spot's edge (its cells above half the spot's height)
// a marker may start and still mark it (px).
constexpr double max_marker_offset = 3.0;

// A spot far wider than the marked one but low is what is left of light
// that varies: no object to mask, and the ring's surface follows it.
bool light_bump(const window_spot& s, const window_spot& own) {
    return s.radius > 2 * own.radius && s.height < 0.25 * own.height;
}

}  // namespace

double spot_reach(double core) { return std::min(2.6 * core + 1.0, core + 6.0); }

double spot_reach(const window_spot& s) {
    return s.flat_topped ? std::min(spot_reach(s.radius), s.radius + 4.0) : spot_reach(s.radius);
}

int spot_under(const std::vector<int>& labels, int W, int H, double mx, double my) {
    const long mi = std::lround(my), mj = std::lround(mx);
    if (mi < 0 || mi >= H || mj < 0 || mj >= W) return -1;
    return labels[static_cast<std::size_t>(mi * W + mj)];
}

marked_spot choose_marked_spot(const std::vector<window_spot>& spots, const std::vector<int>& labels, int W, int H,
                               double mx, double my, std::size_t& marked) {
    // A marker on a spot's upper half marks that spot, unless the edge of
    // another lies nearer it: where the skirts of soft spots side by side
    // add up, the cells between them fall to either.
    int under = spot_under(labels, W, H, mx, my);
    // What is left of light that varies (a spot far wider than one near the
    // marker, and low beside it) is no spot to mark while a spot stands out
    // near the marker: its upper half may reach under the skirt of a narrow
    // spot, where the marker lies.
    std::size_t tallest = spots.size();
    for (std::size_t k = 0; k < spots.size(); ++k)
        if (std::hypot(spots[k].x - mx, spots[k].y - my) - spots[k].radius <= max_marker_offset &&
            (tallest == spots.size() || spots[k].height > spots[tallest].height))
            tallest = k;
    auto light = [&](std::size_t k) { return tallest != spots.size() && light_bump(spots[k], spots[tallest]); };
    if (under >= 0 && light(static_cast<std::size_t>(under))) under = -1;
    // Distances from the marker to the spots' edges.
    double nearest = std::numeric_limits<double>::infinity();
    double second = nearest;
    for (std::size_t k = 0; k < spots.size(); ++k) {
        if (light(k)) continue;
        const double e = std::hypot(spots[k].x - mx, spots[k].y - my) - spots[k].radius;
        if (e < nearest) {
            second = nearest;
            nearest = e;
            marked = k;
        } else if (e < second) {
            second = e;
        }
    }
    if (under >= 0) {
        const std::size_t u = static_cast<std::size_t>(under);
        const double e = std::hypot(spots[u].x - mx, spots[u].y - my) - spots[u].radius;
        // Only a spot about as high (a neighbour like it) contests the one
        // under the marker: bumps of light and specks do not.
        if (marked != u && spots[marked].height >= 0.5 * spots[u].height && !(e <= nearest + 1.0))
            return marked_spot::uncertain;
        marked = u;
        return marked_spot::found;
    }
    if (!(nearest <= max_marker_offset)) return marked_spot::none;
    // A marker on a spot, or beside it, marks that spot when every other
    // spot's edge lies a pixel farther, and twice as far when the marker
    // lies outside its spot.
    if (!(second >= nearest + 1.0 + std::max(0.0, nearest))) return marked_spot::uncertain;
    return marked_spot::found;
}

bool window_holds(const window_spot& own, double rim, int W, int H, int& needed) {
    if (own.x - rim >= 0 && own.y - rim >= 0 && own.x + rim <= W - 1 && own.y + rim <= H - 1) return true;
    const double off = std::max(std::fabs(own.x - W / 2), std::fabs(own.y - H / 2));
    needed = 8 * static_cast<int>(std::ceil((2 * (off + rim) + 2) / 8));
    return false;
}

void gather_group(const std::vector<window_spot>& spots, std::size_t marked, double kernel_reach, std::size_t max_group,
                  std::vector<group_spot>& group, std::vector<std::size_t>& wide) {
    const window_spot& own = spots[marked];
    const double own_reach = spot_reach(own);
    // The group: the marked spot first, then the spots whose cells may mix
    // with its own or with those of another spot of the group.
    group.clear();
    auto add = [&](const window_spot& s) {
        group_spot g;
        g.x = s.x;
        g.y = s.y;
        g.reach = spot_reach(s);
        g.core = std::max(1.0, s.radius);
        g.height = s.height;
        group.push_back(std::move(g));
    };
    add(own);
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
            if (d - spots[k].radius - 2 <= own_reach && !light_bump(spots[k], own)) wide.push_back(k);
            continue;
        }
        if (d <= std::min(own_reach + 2 * spot_reach(spots[k]), 2 * own_reach)) add(spots[k]);
    }
}

void other_spots(const std::vector<window_spot>& spots, std::size_t marked,
                 std::vector<std::array<double, 3>>& others) {
    const window_spot& own = spots[marked];
    others.clear();
    for (std::size_t k = 0; k < spots.size(); ++k) {
        if (k == marked || light_bump(spots[k], own)) continue;
        const double r = spots[k].radius > 2 * own.radius ? spots[k].radius + 4 : spot_reach(spots[k]);
        others.push_back({spots[k].x, spots[k].y, r * r});
    }
}

void group_heights(const vek::bitmap<float>& window, const vek::bitmap<unsigned char>& bkgr, double sign,
                   const std::vector<window_spot>& spots, std::size_t marked, const std::vector<group_spot>& group,
                   const std::vector<std::size_t>& wide, const spot_light& light, std::vector<float>& heights) {
    const window_spot& own = spots[marked];
    const int W = window.get_width();
    const int H = window.get_height();
    const double curve_scale = light.scale;
    // The heights over the light, of the cells that the group's centres and
    // skirts are sought in (NaN elsewhere).
    int i_low = H, i_high = -1, j_low = W, j_high = -1;
    for (const group_spot& g : group) {
        const double r = std::max(g.reach + 2 * max_landing + 4, std::hypot(g.x - own.x, g.y - own.y) + 2);
        i_low = std::min(i_low, std::max(0, static_cast<int>(std::floor(g.y - r))));
        i_high = std::max(i_high, std::min(H - 1, static_cast<int>(g.y + r) + 1));
        j_low = std::min(j_low, std::max(0, static_cast<int>(std::floor(g.x - r))));
        j_high = std::max(j_high, std::min(W - 1, static_cast<int>(g.x + r) + 1));
    }
    heights.assign(static_cast<std::size_t>(W) * static_cast<std::size_t>(H), std::numeric_limits<float>::quiet_NaN());
    for (int i = i_low; i <= i_high; ++i) {
        // The surface along the row, a polynomial in u.
        double p[spot_light::max_degree + 1];
        light.along_row(i - own.y, p);
        const float* w_row = window.row(i);
        const unsigned char* b_row = bkgr.row(i);
        float* h_row = &heights[static_cast<std::size_t>(i * W)];
        for (int j = j_low; j <= j_high; ++j) {
            if (b_row[j] != 0) continue;
            const double u = (j - own.x) * curve_scale;
            h_row[j] = static_cast<float>(sign * (w_row[j] - (p[0] + (p[1] + (p[2] + (p[3] + p[4] * u) * u) * u) * u)));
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
}

bool stands_over_light(const height_map& map, const window_spot& own, double noise) {
    double top = 0;
    const int r = static_cast<int>(own.radius) + 1;
    for (int i = static_cast<int>(own.y) - r; i <= static_cast<int>(own.y) + r + 1; ++i)
        for (int j = static_cast<int>(own.x) - r; j <= static_cast<int>(own.x) + r + 1; ++j) {
            const float h = map.at(i, j);
            if (!std::isnan(h)) top = std::max(top, static_cast<double>(h));
        }
    return top >= 0.5 * own.height && top >= 8 * noise;
}

}  // namespace marker_detail
