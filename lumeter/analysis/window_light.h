// The light of a marker's window: the background plane under the whole
// window, the curve that light varying across it leaves, and the light under
// one spot told from the ring of background around it. Spots are told from
// the light by how they stand out of it.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "bitmap_new.h"

namespace marker_detail {

// The median of values, from some 128 of them, every k-th, when they are
// more: the scale of noise is known as well from those. values keeps those
// it was taken from, reordered.
float median_of(std::vector<float>& values);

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

    // The cells of a row at cv, given by their sums: count, of cu, of cu^2,
    // of the values and of cu times the values.
    void add_row(double cv, double count, double su, double suu, double sf, double suf) {
        n += count;
        u += su;
        v += cv * count;
        uu += suu;
        vv += cv * cv * count;
        uv += cv * su;
        f += sf;
        uf += suf;
        vf += cv * sf;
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

// The step of the grid of about 16 x 16 cells over which a window's
// background is fitted; 1 (every cell) when fewer than 64 of its cells are
// valid.
int grid_step(const vek::bitmap<unsigned char>& bkgr);

// The plane under the valid cells of a window (bkgr 0), fitted without the
// spots on it: a plain least-squares plane leans towards a spot off the
// window's centre (by several counts when the image's border cuts the
// window down to the spot's neighbourhood). The first fit keeps the cells
// within 3 robust deviations (1.4826 median absolute deviations) of the
// median level, each fit after it those within 3 robust deviations of the
// one before, which leaves out every spot that stands out of the noise and
// keeps about half of the cells or more. The fits go on until the plane
// stays within a hundredth of the noise of the one before (at most
// max_background_fits): a spot wider than the marker's in a corner of the
// window tilts a plane so far that three fits still leave a slope of counts
// per pixel, and a deviation that hides the marker's own spot in seeming
// noise. spread is that robust deviation.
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
                    std::vector<float>& deviations, background_plane& plane, double& noise, double& spread);

// Takes from values (the window less its background plane) the curve that
// light varying across the window leaves in it: a quadratic surface fitted
// to the valid cells of the grid of fit_background, the first fit without
// the cells beyond first_limit of the plane, each after it without the cells
// beyond 3 robust deviations of the one before (the spots). Spots are then
// told from the light by how they stand out of their surroundings, not of a
// plane across the whole window.
void take_curve(vek::bitmap<float>& values, const vek::bitmap<unsigned char>& bkgr, std::vector<float>& deviations,
                double first_limit);

// Cells of window whose values stand a million times the light's level
// (and its spread, and a count) off its plane become background (bkgr 1):
// a hot pixel, or a value stored unscaled, is no part of any spot, and it
// would hide every spot beside it.
void mask_wild_cells(const vek::bitmap<float>& window, vek::bitmap<unsigned char>& bkgr, const background_plane& plane,
                     double spread);

// The window less its background plane into detrended. Cells outside the
// image or over background (bkgr 1) continue the plane in window: as 0, or
// as any other constant, they would form an area with a sharp edge, onto
// which the kernel of a pit near the image's border would be matched. False
// when the window is its background (a flat one or a plane, whose float
// values deviate from it by rounding only).
bool detrend(vek::bitmap<float>& window, const vek::bitmap<unsigned char>& bkgr, const background_plane& plane,
             vek::bitmap<float>& detrended);

// The light under one spot, as a surface of up to 15 terms (every power
// u^a v^b with a + b <= 4: 1, u, v, u^2, v^2, u v, u^3, v^3, u^2 v, u v^2,
// u^4, v^4, u^3 v, u^2 v^2, u v^3) in (u, v) = ((column - x) scale,
// (row - y) scale) about the spot's centre (x, y).
struct spot_light {
    static constexpr int max_terms = 15;
    static constexpr int max_degree = 4;
    // The powers of u and of v in each term.
    static constexpr int u_power[max_terms] = {0, 1, 0, 2, 0, 1, 3, 0, 2, 1, 4, 0, 3, 2, 1};
    static constexpr int v_power[max_terms] = {0, 0, 1, 0, 2, 1, 0, 3, 1, 2, 0, 4, 1, 2, 3};
    double curve[max_terms] = {};
    bool curved = false;  // a surface of degree 2 and more rather than a plane
    double scale = 1;     // 1 / outer
    double outer = 0;     // the outer radius of the ring it was told from (px)

    // The surface along the row dv px from the spot's centre, as a
    // polynomial in u: the sum of row[a] u^a (a to max_degree).
    void along_row(double dv, double* row) const {
        const double v = dv * scale;
        double v_powers[max_degree + 1] = {1};
        for (int k = 1; k <= max_degree; ++k) v_powers[k] = v_powers[k - 1] * v;
        for (int a = 0; a <= max_degree; ++a) row[a] = 0;
        for (int t = 0; t < max_terms; ++t) row[u_power[t]] += curve[t] * v_powers[v_power[t]];
    }

    // The surface at (du, dv) px from the spot's centre.
    double at(double du, double dv) const {
        double row[max_degree + 1];
        along_row(dv, row);
        const double u = du * scale;
        return row[0] + (row[1] + (row[2] + (row[3] + row[4] * u) * u) * u) * u;
    }
};

// The part of a soft spot's height that its skirt may still stand at its
// reach (spot_reach), where the ring its light is told from begins: a bell
// whose reach is 2.6 times its half-height radius and a pixel has faded to
// a hundredth there. A flat-topped dot's reach lies pixels beyond its blur:
// it leaves nothing in the ring.
constexpr double soft_spot_skirt = 0.01;

// The light under the spot at (x, y), height above the window's light, that
// reaches reach px: a plane through the ring of cells around it that no
// other spot reaches (others: discs x, y, radius^2 of the other spots),
// the narrow ring when it holds enough cells, else the wide one; where the
// light bends, a surface of degree 2 to 4 through the wide ring. A spot far
// wider than the ring leaves a hole in it across which no surface told
// from the ring alone follows light that swells and fades: top > 0 names
// the radius within which the spot's top is flat, and the surface is then
// fitted to the top's cells too, less one depth for all of them. Where that
// surface does not follow the top's cells as closely as the ring's (the top
// is not flat), the ring alone tells the light. skirt is
// the part of height that the spot's own skirt may still stand in the ring
// (soft_spot_skirt, or 0): a surface that follows the ring closer by no more
// than that is taken for the skirt, not for the light. global is the
// window's plane (cells counted from its centre), the plane when the ring
// has too few cells. ring is scratch space (the ring's cells, then the
// top's).
void light_under_spot(const vek::bitmap<float>& window, const vek::bitmap<unsigned char>& bkgr, double x, double y,
                      double height, double reach, double top, double skirt,
                      const std::vector<std::array<double, 3>>& others, const background_plane& global, double noise,
                      std::vector<double>& ring, spot_light& light);

// A flat-topped spot: its centre, the radius of the cells that stand out of
// the light by half its depth and more, and that depth (sign x value).
struct flat_spot {
    double x = 0, y = 0;
    double radius = 0;
    double depth = 0;
};

// Light that bends across a spot several times the marker's size leaves it
// lopsided over a surface told from the window or from a ring around a
// centre a few pixels off its own: a search finds a smaller spot off its
// centre, or pieces of it and bumps of light beside it. Here the spot
// (sign: +1 bright, -1 dark) is told by its own cells instead: those that
// stand out of the light by half its depth and more (first of heights, the
// window less the light a search saw; then of the light told here), joined
// to the cell of its centre, give its centre and radius, and the light is
// told again around them from its flat top and from the ring around it less
// the cells that stand (light_under_spot, the top 3 px inside its radius,
// the ring from 4 px beyond), until they settle. spot names the spot a
// search found (its depth: its height) and becomes the one told here.
// False, with spot and light as they may have become, where the spot is
// too small for its top to tell the light, or its top is not flat (a soft
// spot, a ring dot): the ring alone serves it. standing is scratch space.
bool light_under_flat_spot(const vek::bitmap<float>& window, const vek::bitmap<unsigned char>& bkgr,
                           const vek::bitmap<float>& heights, double sign, double noise,
                           const std::vector<std::array<double, 3>>& others, const background_plane& global,
                           std::vector<double>& ring, std::vector<unsigned char>& standing, flat_spot& spot,
                           spot_light& light);

// The window less the light under the spot at (x, y) into values, over the
// disc within which the light was told (light.outer); 0 (the light's level)
// beyond it and over background. Spots are then told from the light around
// the spot, where the window's curve does not follow the light.
void take_spot_light(const vek::bitmap<float>& window, const vek::bitmap<unsigned char>& bkgr, double x, double y,
                     const spot_light& light, vek::bitmap<float>& values);

// How far the light taken from the window before its spots were sought
// (window less taken: its plane and curve) strays from the light under the
// spot at (x, y) over the spot's cells (valid ones within reach px): the
// highest less the lowest of their differences. 0 when no cell is valid.
double light_left_under(const vek::bitmap<float>& window, const vek::bitmap<unsigned char>& bkgr,
                        const vek::bitmap<float>& taken, double x, double y, double reach, const spot_light& light);

// The heights of a window (NaN where the window has no value).
struct height_map {
    const std::vector<float>& h;
    int W, H;

    float at(int i, int j) const {
        return i < 0 || i >= H || j < 0 || j >= W ? std::numeric_limits<float>::quiet_NaN()
                                                  : h[static_cast<std::size_t>(i * W + j)];
    }
};

}  // namespace marker_detail
