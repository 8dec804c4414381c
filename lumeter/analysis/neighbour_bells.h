// The neighbours of a marked spot: whether their skirts reach it, bells
// (round Gaussians) fitted to the group together over a quadratic
// background, and each neighbour's part of the cells it shares with the
// marked spot.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

#include "marked_spot.h"
#include "small_system.h"
#include "spot_search.h"
#include "window_light.h"

namespace marker_detail {

// A bell (a round Gaussian) of height a centred on (x, y), q = 1 / (2 sigma^2).
// Beyond exp(-fade) of its height (a ten-thousandth) it is taken as 0.
struct bell {
    static constexpr double fade = 9;
    double a = 0, x = 0, y = 0, q = 0;

    double at(double column, double row) const {
        const double e = q * ((column - x) * (column - x) + (row - y) * (row - y));
        return e > fade ? 0.0 : a * std::exp(-e);
    }
};

// Bells fitted to the spots of a group, over a background that is a
// quadratic surface (terms 6: 1, u, v, u^2, v^2, u v) or a cubic one (terms
// 10: those and u^3, v^3, u^2 v, u v^2) in (u, v) = ((column - u0) scale,
// (row - v0) scale).
struct bell_fit {
    static constexpr int max_terms = 10;
    int terms = 6;
    std::vector<bell> bells;
    double background[max_terms] = {};
    double u0 = 0, v0 = 0, scale = 1;
    bool ok = false;
    double rms = 0;          // the root mean square of what the fit leaves of the cells' heights
    std::vector<int> cells;  // the window cells fitted

    void terms_at(double column, double row, double* t) const {
        const double u = (column - u0) * scale, v = (row - v0) * scale;
        quadratic_terms(u, v, t);
        if (terms <= 6) return;
        t[6] = t[3] * u;
        t[7] = t[4] * v;
        t[8] = t[3] * v;
        t[9] = t[4] * u;
    }
};

// The spots of a group whose bells are fitted at most.
constexpr std::size_t max_group = 8;

// Scratch of fit_bells, kept from marker to marker.
struct bell_fit_scratch {
    static constexpr int max_terms = bell_fit::max_terms + 4 * static_cast<int>(max_group);
    std::vector<double> cell_terms, cell_heights, normal, grad, a, step;
    std::vector<bell> trial;
    std::vector<double> shapes, trial_shapes;  // each bell's exp at each fitted cell
    std::vector<double> rows, columns;         // each bell's factors along the fitted rows and columns
};

// Whether neighbour g and the marked spot own share cells of map: the skirt
// of either still stands out of the noise where the other's upper half
// begins. arc is scratch space.
bool reaches_marked(const height_map& map, const window_spot& own, const group_spot& g, double noise,
                    std::vector<float>& arc);

// Fits a bell to each spot of the group together (Levenberg-Marquardt),
// over the cells of map within their reach. Every bell of the fit is finite,
// of positive width and centred on the window or within half its side of
// it (a step beyond is refused). fit.ok false when there are too few cells, a
// cell's height is not finite or the system is singular. terms: those of the
// background (6 or 10); extra: how far beyond a spot's reach its cells are
// fitted too (px), leaving out there the cells within the discs of others
// (x, y, radius^2).
void fit_bells(const height_map& map, const std::vector<group_spot>& group, bell_fit& fit, bell_fit_scratch& s,
               int terms = 6, double extra = 0, const std::vector<std::array<double, 3>>* others = nullptr);

// Each neighbour's part (group[1..]) of the cells of a box around it: its
// bell when fit is given, else the heights of map nearer its own edge than
// the marked spot's.
void share_cells(const height_map& map, const window_spot& own, std::vector<group_spot>& group, const bell_fit* fit);

// Takes the fit's background from heights (W x H) near the marked spot
// (group[0]): what is left of the light's variation under the group.
void take_fitted_background(const bell_fit& fit, const group_spot& marked, int W, int H, std::vector<float>& heights);

}  // namespace marker_detail
