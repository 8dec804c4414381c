#include "marker_matcher.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include <jama/jama_qr.h>
#include <tnt/tnt_array2d.h>

#include "approximation.h"
#include "log_access.h"

namespace {

// Surface-fit and centroid diagnostics go to the log at level 4.
void log_diagnostic(const char* text) { log_text(log_info, text); }

// Positions beyond this are not pixel positions of any image.
constexpr double max_position = 1e9;

// How many times the side of the marker's own window a window may grow to
// hold a dot far larger than the marker.
constexpr int max_growth = 4;

// The part of a spot's centre weights that must lie on the image.
constexpr double min_kept = 0.9;

// How far the bell fitted to a spot among neighbours may lie from the
// centre of its rest (px).
constexpr double max_disagreement = 0.15;

// The radius of the largest dot a marker names, in marker sizes.
constexpr double max_dot_radius = 3.25;

// How many times the spots are sought over the light around the marked
// spot, each time around the spot found the time before.
constexpr int max_light_rounds = 2;

// The part of the marked spot's height by which the light taken before the
// first search may stray across the spot from the light told around it
// before the spots are sought again over the latter.
constexpr double max_light_left = 0.3;

// How far beyond the edge of its spot's upper half a marker may start (px).
constexpr double max_start_off = 3.5;

// The part of its height at which a lone bell's skirt, cut by its own
// cells, is fitted over the ring around them too (ring_reach px more, over
// a light of cubic_light_terms terms); and the part of its height by which
// what that fit leaves of the cells may exceed the noise.
constexpr double min_cut_skirt = 0.12;
constexpr double ring_reach = 6.0;
constexpr int cubic_light_terms = 10;
constexpr double max_ring_misfit = 0.04;

// The discs of others that may hold a cell within outer of (x, y), sorted:
// light_under_spot tells the light from the same ring wherever these are
// the same.
void discs_near(const std::vector<std::array<double, 3>>& others, double x, double y, double outer,
                std::vector<std::array<double, 3>>& near) {
    near.clear();
    for (const auto& o : others) {
        const double reach = outer + std::sqrt(o[2]) + 1.0;
        if ((o[0] - x) * (o[0] - x) + (o[1] - y) * (o[1] - y) <= reach * reach) near.push_back(o);
    }
    std::sort(near.begin(), near.end());
}

// The part of a spot's height that its own skirt may still stand in the
// ring around its reach.
double skirt_of(const marker_detail::window_spot& s) { return s.flat_topped ? 0.0 : marker_detail::soft_spot_skirt; }

// The radius of a flat-topped spot's edge, within which light_under_spot
// may tell the light by its top too; 0 for a soft spot, and for a dot
// narrower than twice the marker (size): the ring around such a dot
// leaves no hole that the ring's surface does not span, and its top adds
// nothing but time.
double top_of(const marker_detail::window_spot& s, int size) {
    return s.flat_topped && s.radius >= size ? s.radius : 0.0;
}

}  // namespace

using namespace marker_detail;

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
    marked_light.valid = false;
    const int x0 = static_cast<int>(std::floor(marker.x));
    const int y0 = static_cast<int>(std::floor(marker.y));
    take_window(image, x0, y0);
    background_plane plane;
    double noise = 0, spread = 0;
    if (!fit_background(window, window_bkgr, deviations, plane, noise, spread)) return false;
    mask_wild_cells(window, window_bkgr, plane, spread);
    // The correlation sees the window without its background: a sloping
    // background (the illumination across a lit model) would otherwise add
    // a ramp to the correlation that moves its peak, at a slope of 1 count
    // per pixel as far as the window's corner. A window that is its
    // background, or a flat kernel, matches nothing.
    if (!detrend(window, window_bkgr, plane, detrended)) return false;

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
    find_spots(detrended, spot_sign, noise, spot_labels, spot_search, spots);
    const double mx = marker.x - x0 + W / 2, my = marker.y - y0 + H / 2;
    std::size_t marked = 0;
    const marked_spot kind = choose_marked_spot(spots, spot_labels, W, H, mx, my, marked);
    if (kind == marked_spot::none) {
        // Light that bends more than the window's curve follows can lift
        // the marker's own spot into a swell of it, where no spot is found
        // under the marker: the light is told from the ring around a dot of
        // the marker's size where the marker lies, and spots sought over it.
        window_spot guess;
        guess.x = mx;
        guess.y = my;
        guess.radius = 0.5 * spot_size;
        guess.flat_topped = true;
        spots.push_back(guess);
        marked = spots.size() - 1;
    }
    double cx = 0, cy = 0;
    bool found =
        kind == marked_spot::found && centre_of_marked_spot(marked, plane, noise, spots_over::window_curve, cx, cy, needed);
    // Light that bends more than the window's curve follows leaves bumps
    // of light as high as the spots, which the spot search takes for spots
    // or joins to the marked one. The spots are then sought again over the
    // light told from the ring around the spot under the marker.
    if (!found && needed == 0) {
        // Among spots about as near, the light is told around the one under
        // the marker, whatever the first search took it for.
        if (kind == marked_spot::uncertain) {
            const int under = spot_under(spot_labels, W, H, mx, my);
            if (under >= 0) marked = static_cast<std::size_t>(under);
        }
        found = seek_over_spot_light(marked, mx, my, plane, noise, cx, cy, needed);
    }
    if (!found) return false;
    const double m = W / 2 - cx;
    const double l = H / 2 - cy;
    if (std::fabs(m) > W / 4 || std::fabs(l) > H / 4) return false;
    marker.x = x0 - m;
    marker.y = y0 - l;
    return true;
}

void marker_matcher::take_window(const vek::image& image, int x0, int y0) {
    const vek::bitmap<float>& field = *image.get_field();
    const vek::bitmap<unsigned char>& mask = *image.get_bkgr();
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
}

bool marker_matcher::correlation_peak(double peak[2]) {
    if (!correlation(result, detrended, kernel, true, true)) return false;
    int ip = -1;
    int jp = -1;
    if (!find_peak(result, ip, jp)) return false;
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

bool marker_matcher::seek_over_spot_light(std::size_t seed, double mx, double my, const background_plane& plane,
                                          double noise, double& cx, double& cy, int& needed) {
    for (int round = 0; round < max_light_rounds; ++round) {
        window_spot s = spots[seed];
        // Areas far wider than the marker's spot are light, as the group
        // takes them: the ring goes through them.
        others.clear();
        for (std::size_t k = 0; k < spots.size(); ++k) {
            if (k == seed || spots[k].radius > 2 * std::max(kernel_reach, s.radius)) continue;
            const double r = spot_reach(spots[k]);
            others.push_back({spots[k].x, spots[k].y, r * r});
        }
        spot_light light;
        // Light that bends across a large flat-topped dot leaves it
        // lopsided to the search, smaller and off its centre: it is told by
        // its own cells, and its light by its top and the ring around them.
        // A spot the search saw narrower than twice the marker leaves no
        // hole in its ring that the ring's surface does not span.
        flat_spot dot{s.x, s.y, s.radius, s.height};
        bool told = s.radius >= spot_size && light_under_flat_spot(window, window_bkgr, detrended, spot_sign, noise,
                                                                   others, plane, ring, standing, dot, light);
        if (told) {
            s.x = dot.x;
            s.y = dot.y;
            s.radius = dot.radius;
            s.height = dot.depth;
            s.flat_topped = true;
        }
        // The first time round, around the spot the marker marked, the light
        // may be the one its centre was sought over: told from the same
        // ring, where the same spots reach into it, it is the same light.
        if (!told && round == 0 && marked_light.valid && marked_light.spot == seed) {
            discs_near(others, s.x, s.y, marked_light.light.outer, near_scratch);
            told = near_scratch == marked_light.near;
            if (told) light = marked_light.light;
        }
        if (!told)
            light_under_spot(window, window_bkgr, s.x, s.y, s.height, spot_reach(s), top_of(s, spot_size), skirt_of(s),
                             others, plane, noise, ring, light);
        if (!light.curved) return false;
        take_spot_light(window, window_bkgr, s.x, s.y, light, detrended);
        // Only the disc the light was told in stands out of 0: the spots of
        // its box are the window's.
        const cell_box disc{
            static_cast<int>(std::floor(s.y - light.outer)), static_cast<int>(std::ceil(s.y + light.outer)),
            static_cast<int>(std::floor(s.x - light.outer)), static_cast<int>(std::ceil(s.x + light.outer))};
        find_spots(detrended, spot_sign, noise, spot_labels, spot_search, spots, disc);
        std::size_t marked = 0;
        const marked_spot kind = choose_marked_spot(spots, spot_labels, W, H, mx, my, marked);
        if (kind != marked_spot::found) return false;
        // The spot told over its own light lies elsewhere than the one the
        // light was told around: its ring lies elsewhere too.
        if (round + 1 < max_light_rounds && std::hypot(spots[marked].x - s.x, spots[marked].y - s.y) > 1.0) {
            seed = marked;
            continue;
        }
        // Where the light told around the marker's spot took that spot in,
        // the spot left nearest the marker may be a neighbour: a spot whose
        // upper half lies clearly apart from the marker is none it marks.
        if (std::hypot(spots[marked].x - mx, spots[marked].y - my) > spots[marked].radius + max_start_off) return false;
        return centre_of_marked_spot(marked, plane, noise, spots_over::spot_light, cx, cy, needed);
    }
    return false;
}

bool marker_matcher::centre_of_marked_spot(std::size_t marked, const background_plane& plane, double noise,
                                           spots_over found_over, double& cx, double& cy, int& needed) {
    const window_spot& own = spots[marked];
    // A spot seven times as wide as the marker and more is no marker's dot:
    // light that varies across the model, a shadow. The limit lies midway
    // between a dot six times as wide, which a marker names, and one seven
    // times as wide: the radius of a dot's upper half, told from whole
    // pixels, may come out a fraction of a pixel either side of its own.
    if (own.radius > max_dot_radius * spot_size) return false;
    // The spot must lie whole in the window, with a pixel of background
    // around it.
    const double own_reach = spot_reach(own);
    if (!window_holds(own, own_reach + 1.5, W, H, needed)) return false;
    gather_group(spots, marked, kernel_reach, max_group, group, wide);

    // The light under the spot, from the ring of cells around it that no
    // other spot reaches. A curve told from a ring that the window cuts is
    // no curve to trust under the spot: the spot is sought again in a window
    // that holds it.
    other_spots(spots, marked, others);
    spot_light light;
    light_under_spot(window, window_bkgr, own.x, own.y, own.height, own_reach, top_of(own, spot_size), skirt_of(own),
                     others, plane, noise, ring, light);
    marked_light.valid = true;
    marked_light.spot = marked;
    marked_light.light = light;
    discs_near(others, own.x, own.y, light.outer, marked_light.near);
    if (light.curved && !window_holds(own, light.outer, W, H, needed)) return false;
    // Where the window's curve strays far from the light under the spot, the
    // first search saw the spot (its cells, its centre, its neighbours)
    // through that light: it is sought again over its own light (needed
    // stays 0), where it looks as it is. Where the window's curve follows the
    // light across the spot, as it does across the small spots of small
    // markers, the first search's spot serves.
    if (found_over == spots_over::window_curve && light.curved &&
        light_left_under(window, window_bkgr, detrended, own.x, own.y, own_reach, light) >
            max_light_left * own.height)
        return false;
    group_heights(window, window_bkgr, spot_sign, spots, marked, group, wide, light, heights);
    const height_map map{heights, W, H};
    if (!stands_over_light(map, own, noise)) return false;

    // Under light that bends, a soft spot is fitted too: the fit's
    // background follows the light under it where the ring's surface does
    // not. A flat-topped dot is no bell: the ring's surface serves it.
    bool reached = false;
    for (std::size_t k = 1; k < group.size() && !reached; ++k) reached = reaches_marked(map, own, group[k], noise, arc);
    // Under light that bends, a spot the first search found beside the
    // marked one may be a bump of the light the window's curve left: the
    // spots are sought again over the light told around the marked spot,
    // where only what stands out of that light is a neighbour whose bell is
    // taken from the marked spot's cells.
    if (found_over == spots_over::window_curve && light.curved && reached) return false;
    // A bell fitted for the light alone (no neighbour's skirt reaches the
    // spot) that does not agree with the centre of the rest took a spot
    // that is no bell (a ring dot whose top is not flat, a narrow ellipse):
    // the ring's surface serves it as it serves a flat-topped dot, and the
    // last check judges that centre as any other.
    const bool for_light = light.curved && !own.flat_topped && !reached;
    const group_spot start = group[0];
    bool fitted = false;
    for (const bool try_fit : {true, false}) {
        if (!try_fit) {
            if (!for_light) return false;
            group[0] = start;
            group_heights(window, window_bkgr, spot_sign, spots, marked, group, wide, light, heights);
        }
        fitted = try_fit && (for_light || reached);
        // The spots beside the marked one: a bell (a Gaussian) fitted to
        // each, together with the marked spot's own, over the cells they
        // reach; each neighbour's part of a cell is its bell there.
        // Soft-edged spots side by side share their skirts, which a bell of
        // each parts as they were made. Neighbours whose skirts have faded
        // before they meet the marked spot (sharp-edged dots, or spots far
        // enough apart) need no bells: each has the cells nearer its own
        // edge than the marked spot's, whole.
        if (fitted) {
            // Without a fit, the bells are no parts of any cells.
            // A lone bell whose own cells cut its skirt where it still
            // stands min_cut_skirt of its height and more (a spot far wider
            // than a few pixels, whose reach the light's ring hems in)
            // leaves its width, its height and the light under it hard to
            // tell apart: the noise of the ring's surface then moves the
            // centre. The bell is fitted over the ring around it too, over
            // a cubic light, unless it does not follow the cells there
            // within the noise (a spot that is no bell, two spots the search
            // took for one): then over its own cells, as any other.
            const group_spot& g = group[0];
            const bool cut = for_light && group.size() == 1 &&
                             std::exp(-std::log(2.0) * (g.reach / g.core) * (g.reach / g.core)) >= min_cut_skirt;
            if (cut) {
                fit_bells(map, group, fit, fit_scratch, cubic_light_terms, ring_reach, &others);
                if (!fit.ok ||
                    fit.rms * fit.rms - noise * noise > max_ring_misfit * max_ring_misfit * own.height * own.height)
                    fit_bells(map, group, fit, fit_scratch);
            } else {
                fit_bells(map, group, fit, fit_scratch);
            }
            if (!fit.ok) return false;
        }
        share_cells(map, own, group, fitted ? &fit : nullptr);
        // The rest over the light told around the spot, kept where the
        // bell is fitted for the light alone: the fit's curved background
        // may fill a dip in it.
        if (fitted && for_light) take_rest(group, 0, heights, W, H, light_rest);
        if (fitted) take_fitted_background(fit, group[0], W, H, heights);

        take_rest(group, 0, heights, W, H, rest);
        double kept = 0;
        if (!centre_of_rest(rest, own, fitted, group[0], centre_work, kept)) return false;
        const group_spot& g = group[0];
        // On the marked spot's upper half, and all of it but a trace on the
        // image: a spot cut by the border is found from fewer cells, and
        // from those of one side only where its cells are cut unevenly.
        if (std::hypot(g.x - own.x, g.y - own.y) > max_landing || kept < min_kept) return false;
        // Beside neighbours, the bell fitted to the marked spot and the
        // centre of its rest tell the same centre, unless the fit took
        // noise or light for a spot.
        if (!fitted || (fit.ok && std::hypot(g.x - fit.bells[0].x, g.y - fit.bells[0].y) <= max_disagreement)) break;
    }
    // A spot alone is a spot symmetric under a half turn about its centre:
    // the centre about which it is most nearly so rests on its edges, where
    // the centroid rests on all of its heights, and so on the light left
    // under its top and on the noise there. Under light that bends across a
    // large dot, or around a ring whose core and rim nearly cancel, the
    // centroid is thrown off by a few hundredths of a pixel. Beside
    // neighbours, what is left of their parts is not symmetric about it.
    const group_spot centroid = group[0];
    // One bell with a curved background, fitted to two spots side by side
    // that the spot search joined, takes the dip between them into the
    // background: over the light told around them the dip still shows, and
    // the point between them is no centre of either.
    if (fitted && for_light &&
        lies_in_a_dip(light_rest, heights, spot_labels, W, H, own, marked, centroid.x, centroid.y, check_work))
        return false;
    bool turned = false;
    if (group.size() == 1) {
        double radius = 0, spread = 0;
        centre_weights(own, fitted, group[0], radius, spread);
        turned = half_turn_centre(rest, radius, spread, group[0].x, group[0].y, centre_work);
    }
    // Whatever found it, the centre must pass a check of its own; where it
    // refuses the centre under a half turn, the centroid it started from is
    // judged in its stead.
    for (const bool polished : {true, false}) {
        if (polished && !turned) continue;
        if (!polished) group[0] = centroid;
        const group_spot& g = group[0];
        if (check_centre(rest, heights, spot_labels, W, H, spots, marked, g.x, g.y, check_work) ==
                centre_verdict::holds &&
            stands_out_along_every_line(window, window_bkgr, plane, spot_labels, marked, spot_sign, g.x, g.y,
                                        own.radius, own_reach, own.height, noise)) {
            cx = g.x;
            cy = g.y;
            return true;
        }
    }
    return false;
}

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
