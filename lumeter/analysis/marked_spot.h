// The spot a marker marks, among the spots of its window, and its group:
// the spots near enough to share cells with it, and those far wider beside
// it that are masked. Also the heights of the group's cells over the light
// under the marked spot, in which its centre is sought.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "bitmap_new.h"
#include "spot_search.h"
#include "window_light.h"

namespace marker_detail {

// How far a refined centre may lie from the centre of its spot's upper half
// (px).
constexpr double max_landing = 1.5;

// How far a spot stands out of the background, from the radius of its
// upper half: a Gaussian fades to 1 % of its height at 2.6 of those radii,
// while the edge of a wide flat-topped dot spans a few pixels.
double spot_reach(double core);
// A flat-topped dot ends within a blur of its edge.
double spot_reach(const window_spot& s);

enum class marked_spot { found, uncertain, none };

// The spot of the cell on which the marker at (mx, my) of a W x H window
// falls (labels: the spot of each cell, or -1); -1 off the window.
int spot_under(const std::vector<int>& labels, int W, int H, double mx, double my);

// The spot that the marker at (mx, my) of a W x H window marks, among the
// spots found there (labels: the spot of each cell, or -1): the one under
// it, else the one whose edge is nearest, when every other spot's edge
// lies clearly farther; what is left of light that varies (a spot far
// wider and far lower than one near the marker) is none of these. none: no
// spot stands out of the noise near the marker.
marked_spot choose_marked_spot(const std::vector<window_spot>& spots, const std::vector<int>& labels, int W, int H,
                               double mx, double my, std::size_t& marked);

// Whether the W x H window holds spot own whole with rim px around it; when
// it does not, needed becomes the side of a window centred where this one
// is that does, in whole multiples of 8.
bool window_holds(const window_spot& own, double rim, int W, int H, int& needed);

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

// The group of spot marked: itself first, then up to max_group - 1 spots
// whose cells may mix with its own or with those of another of the group;
// wide gets the spots far wider than it beside it (screw heads, pressure
// taps), which are no bells and are masked. kernel_reach is how far the
// kernel reaches from its centre (cells).
void gather_group(const std::vector<window_spot>& spots, std::size_t marked, double kernel_reach, std::size_t max_group,
                  std::vector<group_spot>& group, std::vector<std::size_t>& wide);

// The discs (x, y, radius^2) of the spots other than marked whose cells are
// no background of the marked spot's ring; bumps of light are background.
void other_spots(const std::vector<window_spot>& spots, std::size_t marked, std::vector<std::array<double, 3>>& others);

// heights (W x H): sign x (window less light) over the cells in which the
// group's centres and skirts are sought, NaN elsewhere, over background and
// over the wide spots.
void group_heights(const vek::bitmap<float>& window, const vek::bitmap<unsigned char>& bkgr, double sign,
                   const std::vector<window_spot>& spots, std::size_t marked, const std::vector<group_spot>& group,
                   const std::vector<std::size_t>& wide, const spot_light& light, std::vector<float>& heights);

// Whether the marked spot stands out over the light around it as it did
// over the window's: a bump of light that varies (a marker on blank
// background under uneven light) is no spot once the light around it is
// taken off.
bool stands_over_light(const height_map& map, const window_spot& own, double noise);

}  // namespace marker_detail
