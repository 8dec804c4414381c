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
#include <cstddef>
#include <vector>

#include "bitmap_new.h"
#include "centre_check.h"
#include "fft_convolver.h"
#include "image.h"
#include "marked_spot.h"
#include "neighbour_bells.h"
#include "spot_centre.h"
#include "spot_search.h"
#include "window_light.h"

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
    int spot_size = 0;  // the marker size the kernel was drawn for
    // The stages' results and scratch, kept from marker to marker.
    std::vector<int> spot_labels;                    // the spot of each window cell, or -1
    marker_detail::spot_search_scratch spot_search;  // scratch of the spot search
    std::vector<marker_detail::window_spot> spots;
    std::vector<marker_detail::group_spot> group;
    std::vector<std::size_t> wide;              // spots far wider and high beside the marked one: masked
    std::vector<std::array<double, 3>> others;  // the discs of the other spots: x, y, radius^2
    std::vector<double> ring;                   // the cells of the ring around the marked spot
    std::vector<unsigned char> standing;        // the cells standing out of the light around a large dot
    std::vector<float> heights;                 // the window over the marked spot's light
    std::vector<float> arc;                     // scratch of the neighbours' skirts
    // The light told under the marked spot by centre_of_marked_spot, for
    // the spots sought again over it: which spot, and the discs of the
    // other spots that reach its ring's box (sorted).
    struct told_light {
        bool valid = false;
        std::size_t spot = 0;
        marker_detail::spot_light light;
        std::vector<std::array<double, 3>> near;
    } marked_light;
    std::vector<std::array<double, 3>> near_scratch;
    marker_detail::bell_fit fit;
    marker_detail::bell_fit_scratch fit_scratch;
    marker_detail::spot_rest rest;
    marker_detail::spot_rest light_rest;  // the rest over the light told around the spot, before a fit's background
    marker_detail::centre_scratch centre_work;
    marker_detail::check_scratch check_work;

private:
    // The centre of the marked spot, from the window itself: see refine_marker.
    // needed: the side of a window that would hold a spot that this one
    // does not hold whole (0 when it does).
    // found_over: the light the spots were sought over.
    enum class spots_over { window_curve, spot_light };
    bool centre_of_marked_spot(std::size_t marked, const marker_detail::background_plane& plane, double noise,
                               spots_over found_over, double& cx, double& cy, int& needed);
    // The spots sought again over the light told from the ring around spot
    // seed, and the centre of the one the marker at (mx, my) then marks.
    bool seek_over_spot_light(std::size_t seed, double mx, double my, const marker_detail::background_plane& plane,
                              double noise, double& cx, double& cy, int& needed);
    // refine_marker in the window of the present size.
    bool refine_in_window(const vek::image& image, vek::marker& marker, int& needed);
    // The window images at side a (the kernel and the correlation keep theirs).
    void make_windows(int a);
    void make_images(int a);
    // The correlation of detrended with the kernel, and its peak refined by
    // Precise_centroid (window cells); false when there is none within W/4.
    bool correlation_peak(double peak[2]);
    // The image around (x0, y0) into window and window_bkgr: cells outside
    // the image, over its background or without a finite value are
    // background (0, bkgr 1).
    void take_window(const vek::image& image, int x0, int y0);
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
