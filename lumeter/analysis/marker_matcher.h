// Moving markers onto the centres of their spots with sub-pixel precision.
//
// Precise_centroid fits a quadratic surface to the values in a small box
// around a position (Approx_surface) and moves the position to the surface's
// extremum. marker_matcher moves a marker onto the centre of its own spot
// in a window of the image around it (see refine_marker); with the cross
// kernel, which names no kind of spot, it correlates the window with the
// kernel, refines the correlation peak with Precise_centroid and moves the
// marker by the peak's offset.
//
// Failures are results: the functions return false and leave the marker or
// position as it was; Approx_surface and Precise_centroid say why in the log
// (level 4). A transform failure raises vek::SystemError (fft_convolver); an
// image without a field or background mask raises vek::AlgoError.
#pragma once

#include <array>
#include <cmath>
#include <vector>

#include "bitmap_new.h"
#include "fft_convolver.h"
#include "image.h"

namespace marker_detail {
// A spot of a window: the centre of its cells that stand above half its
// height (weighted by their heights), in window cells, and the radius of a
// disc of their area.
struct window_spot {
    double x = 0;  // column
    double y = 0;  // row
    double radius = 0;
    double height = 0;         // of its peak, above the window's background
    bool flat_topped = false;  // most of its upper half stands above 80 % of its peak
};

// A spot of the marker's group (the marked spot and the spots near enough
// to share cells with it) while their centres are sought: its centre in
// window cells, how far from it it stands out of the background, and its
// part of the heights of the cells of a box around it.
struct group_spot {
    double x = 0, y = 0;
    double reach = 0;
    double core = 1;  // the radius of its upper half, the scale of the weights of its centre
    double height = 0;
    int c0 = 0, r0 = 0, c1 = -1, r1 = -1;  // the box, corners included
    std::vector<float> part;

    float share(int row, int column) const {
        if (column < c0 || column > c1 || row < r0 || row > r1) return 0.0f;
        return part[static_cast<std::size_t>((row - r0) * (c1 - c0 + 1) + (column - c0))];
    }
};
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

// The terms 1, u, v, u^2, v^2, u v of a quadratic surface at (u, v).
inline void quadratic_terms(double u, double v, double* t) {
    t[0] = 1;
    t[1] = u;
    t[2] = v;
    t[3] = u * u;
    t[4] = v * v;
    t[5] = u * v;
}

// Bells fitted to the spots of a group, over a background that is a
// quadratic surface in (u, v) = ((column - u0) scale, (row - v0) scale).
struct bell_fit {
    static constexpr int terms = 6;
    std::vector<bell> bells;
    double background[terms] = {};
    double u0 = 0, v0 = 0, scale = 1;
    bool ok = false;
    std::vector<int> cells;  // the window cells fitted

    void terms_at(double column, double row, double* t) const {
        quadratic_terms((column - u0) * scale, (row - v0) * scale, t);
    }
};

struct height_map;
}  // namespace marker_detail

// Marker matching on windows of 4b x 4b pixels (transforms of 8b x 8b); a
// dot too large for its window is sought again in one up to four times as
// wide.
class marker_matcher : public fft_convolver {
public:
    // Unsized: resize must come first.
    marker_matcher();
    explicit marker_matcher(int b);
    // Windows of 4b x 4b; the images are re-created (the kernel must be drawn again).
    void resize(int b);

    // Kernels for a marker of size s, centred on the cell (H/2, W/2) on which
    // the marker's own position falls.
    // A cross of 0.5 with 0.7 borders, bars s/2 cells long each way, on 1.0.
    void make_cross_kernel(int s);
    // A dark pit on 1.0 (pit markers): 0.1 at the centre, lightening as a
    // paraboloid to 1.0 at the radius s/2 + disc_rim.
    void make_disc_kernel(int s);
    static constexpr double disc_rim = 3.0;
    // A bright cone of radius s, (s - d) / s at the cell distance d
    // (truncated), from 1 at the centre, on 0.1.
    void make_cone_kernel(int s);

    // Moves marker onto the centre of its own spot; false (the marker
    // unchanged) when it cannot be found to a fraction of a pixel. The
    // window's background, a plane fitted to it without its spots and then
    // the curve that light varying across the window leaves, is taken off,
    // and the spots that stand out of the noise are found (spots side by
    // side are parted where their skirts meet). The marker marks the spot
    // under it, or the one whose edge is clearly nearest within a few
    // pixels; none (a marker on blank background) or two about as near leave
    // the marker where it was. A spot not whole in the window is sought
    // again in a window that holds it, up to four times as wide.
    //
    // The centre is the centroid of the spot's cells over the light of the
    // ring of background around it (a plane, or where the light bends a
    // quadratic or cubic surface), weighted by a bell about the centre and
    // moved until it is the centroid about itself; a cell counts only when
    // its mirror through the centre lies on the image, and a spot of which
    // much is cut off by the border is left. Neighbours whose skirts still
    // stand out where the spot begins are fitted together with it as bells
    // over a quadratic background, and their bells taken off first (so is a
    // soft spot alone under light that bends); when the spot's own bell does
    // not agree with its centre, the marker is left. Neighbours whose skirts
    // have faded there keep the cells nearer their own edge. The correlation
    // with the kernel is the answer only for the cross kernel, which names
    // no kind of spot.
    bool refine_marker(const vek::image& image, vek::marker& marker);
    // refine_marker for every active marker of the image's set, in order;
    // returns the number of active markers that it left where they were.
    int refine_markers(vek::image& image);

    int matcher_width() const { return side; }
    int matcher_height() const { return side; }
    const vek::bitmap<float>& get_kernel() const { return kernel; }
    const vek::bitmap<float>& get_result() const { return result; }
    const vek::bitmap<float>& get_window() const { return window; }
    const vek::bitmap<float>& get_detrended() const { return detrended; }
    const vek::bitmap<unsigned char>& get_window_bkgr() const { return window_bkgr; }

protected:
    vek::bitmap<float> window;               // the image around the marker
    vek::bitmap<float> kernel;               // the synthetic spot
    vek::bitmap<float> result;               // the centred correlation; (H/2, W/2) is the zero shift
    vek::bitmap<unsigned char> window_bkgr;  // 1 where the window pixel is outside the image or background
    int W = 0;                               // of the window
    int H = 0;
    int side = 0;                   // of the marker's own window, the kernel and the correlation
    vek::bitmap<float> detrended;   // the window less its background plane: what the correlation sees
    std::vector<float> deviations;  // scratch of the background fit, at most one per window pixel
    // What the kernel drawn last looks for: -1 dark spots, +1 bright ones, 0
    // no kernel yet; and how far from its centre it reaches, in cells.
    double spot_sign = 0;
    double kernel_reach = 0;
    int spot_size = 0;             // the marker size the kernel was drawn for
    std::vector<int> spot_labels;  // scratch of the spot search: the spot of each window cell, or -1
    std::vector<int> spot_cells;   // scratch of the spot search
    std::vector<marker_detail::window_spot> spots;
    std::vector<float> heights;  // scratch of the own spot's centre: the window over its local background
    std::vector<marker_detail::group_spot> group;
    marker_detail::bell_fit fit;
    std::vector<std::size_t> wide;              // spots far wider and high beside the marked one: masked
    std::vector<std::array<double, 3>> others;  // the discs of the other spots: x, y, radius^2
    std::vector<float> rest;  // scratch of the own spot's centre: what one spot of the group has of its box
    // The spots of a group at most, and the terms of its bell fit at most.
    static constexpr std::size_t max_group = 8;
    static constexpr int bell_fit_max_terms = marker_detail::bell_fit::terms + 4 * static_cast<int>(max_group);
    // Scratch of the bell fit, kept from marker to marker.
    std::vector<double> cell_terms, cell_heights, fit_normal, fit_grad, fit_a, fit_step;
    std::vector<marker_detail::bell> fit_trial;
    std::vector<double> bell_shapes, trial_bell_shapes;  // each bell's exp at each fitted cell
    std::vector<double> bell_rows, bell_columns;         // each bell's factors along the fitted rows and columns
    // Scratch of the own spot's centre: its bell's factors, and the column
    // each column is mirrored to.
    std::vector<double> row_weights, column_weights;
    std::vector<int> mirrored_columns;

private:
    enum class marked_spot { found, uncertain, none };
    // The spot that the marker at (mx, my) of the window marks, among the
    // spots found in detrended: the one whose edge is nearest, when every
    // other spot's edge lies clearly farther. none: no spot stands out of
    // the noise near the marker.
    marked_spot choose_marked_spot(double mx, double my, std::size_t& marked) const;
    // The centre of the marked spot, from the window itself: see refine_marker.
    // needed: the side of a window that would hold a spot that this one
    // does not hold whole (0 when it does).
    bool centre_of_marked_spot(std::size_t marked, const double global_plane[3], double noise, double& cx, double& cy,
                               int& needed);
    // refine_marker in the window of the present size.
    bool refine_in_window(const vek::image& image, vek::marker& marker, int& needed);
    // The window images at side a (the kernel and the correlation keep theirs).
    void make_windows(int a);
    void make_images(int a);
    // The correlation of detrended with the kernel, and its peak refined by
    // Precise_centroid (window cells); false when there is none within W/4.
    bool correlation_peak(double peak[2]);
    // Fits a bell to each spot of the group together (Levenberg-Marquardt),
    // over the cells within their reach.
    void fit_bells(const marker_detail::height_map& map, marker_detail::bell_fit& fit);
    // Draws value(d) into the kernel cells whose distance d from (H/2, W/2)
    // is at most radius.
    template <class Value>
    void draw_disc(double radius, Value value);
};

// Fits value ~ c0 + c1 x + c2 y + c3 x^2 + c4 y^2 + c5 x y, x the column and
// y the row of the image, to the valid pixels of the box low .. high
// ((column, row), both corners included). The fit itself is made in
// coordinates counted from low, which keep it well conditioned far from the
// image's origin, and its coefficients are then moved to image coordinates.
// Logs the fit's error (level 4); false (and a log record, the coefficients
// all 0) when the box does not determine the surface.
bool Approx_surface(const vek::arrayWithBkgr<float>& image, const int low[2], const int high[2],
                    std::vector<double>& coefficients);

// Replaces position ((x, y) = (column, row)) with the extremum of the
// quadratic surface fitted over the box of half-size size/2 around it (the
// surface of Approx_surface, whose extremum it solves for in the box's own
// coordinates, before they are moved to the image's). False,
// with a log record (level 4) and the position unchanged, when the surface
// has no extremum (a saddle, or flat in some direction) or the extremum lies
// farther than size from the position.
bool Precise_centroid(const vek::arrayWithBkgr<float>& image, double position[2], int size);

namespace marker_detail {
// The first cell, in row order, holding the largest value above -1e10;
// false (row and column -1) when there is none.
bool find_peak(const vek::bitmap<float>& values, int& row, int& column);

// The spots of values (heights sign x value: sign -1 finds pits), from the
// highest peak down. The cells standing more than 8 noise and a twentieth of
// the highest peak above 0 are taken from the highest down; each joins the
// spot of its highest neighbour taken before, or starts a spot. Where a cell
// joins two spots, the lower stays a spot of its own only when its peak
// stands 6 noise and 15 % of its height above that pass: soft-edged spots
// side by side stay two, bumps of noise on a wide spot's top are that
// spot's. A spot's cells (labels) are those at half its peak or more.
// labels and cells are scratch space.
void find_spots(const vek::bitmap<float>& values, double sign, double noise, std::vector<int>& labels,
                std::vector<int>& cells, std::vector<window_spot>& spots);
}  // namespace marker_detail
