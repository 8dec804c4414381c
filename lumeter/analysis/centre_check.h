// The last check of a marked spot's centre, by rules that do not rest on
// those that found it: a wrong centre is left, never reported as refined.
#pragma once

#include <cstddef>
#include <vector>

#include "spot_centre.h"
#include "spot_search.h"
#include "window_light.h"

namespace marker_detail {

// The rules of the check, and why an answer failed (for tests).
enum class centre_verdict {
    holds,
    outside_spot,   // the answer does not lie inside the spot's own cells
    off_centroid,   // it disagrees with a plain centroid of those cells
    not_symmetric,  // the spot is clearly more symmetric about a point near it
    no_cells,       // the spot has too few cells with values to tell
    part_of_spot,   // it is a part of one spot with another that its cells touch
    off_whole,      // it disagrees with a plain centroid of the whole that the spot is part of
    off_mass,       // it disagrees with the centroid of the spot's mass, skirts and all
    too_narrow,     // the spot is too narrow across for its pixels to tell its centre
    in_a_dip,       // it lies in a dip between two parts of the spot (two spots joined)
    uncertain,      // its pixels (aliasing) and the noise on them leave its centre uncertain
    at_a_waist,     // it lies where the spot's cells are narrowest across its length (two spots joined)
};

// Scratch of check_centre, kept from marker to marker.
struct check_scratch {
    std::vector<double> cells;  // the cells of the symmetry sums: column, row, value
    std::vector<int> level;     // per window cell: the level set it was last taken into (or per rest cell: taken)
    std::vector<int> queue;     // the cells of a level set still to spread from
    std::vector<double> deviations;  // of the noise, between cells side by side
    std::vector<double> profile, squares;  // a spot's profile along a line, and the squares of its cells' parts
};

// Checks the answer (x, y) for the marked spot (index marked among the
// window's spots; labels: the spot of each of the W x H window's cells, -1
// elsewhere) against heights (the window over the light under the spot, NaN
// where not sought) and its rest (the same, its fitted neighbours taken off):
// - where the spot's cells (its upper half) touch another spot's, the pass
//   between them lies clearly below both: else the spot search cut one
//   spot (a ring, a narrow ellipse) into parts, and a part's centre is none
//   of the spot's;
// - the answer agrees, to 0.35 px, with a plain centroid of the whole the
//   spot stands in: the cells standing above a level (half the spot's peak,
//   raised until no spot apart from it joins, and a step more if one did)
//   joined to the spot's cells through cells above that level, corners
//   included, whichever spot they were given to. The
//   spot search may cut one spot into parts that do not even touch (a
//   narrow ellipse); the light does not dip between them, so they are one
//   whole here, and the centre of a part is none of it;
// - the answer lies inside the spot's own cells: its cell is one of them or
//   is enclosed by them (the lit core of a ring) along the row and the
//   column;
// - it agrees with a plain centroid of the rest over those cells to a
//   quarter of the spot's radius (and a quarter pixel);
// - it agrees, to 0.2 px and a tenth of the spot's radius, with the
//   centroid of the spot's mass: the rest over the cells standing at least
//   15 % of its peak that are joined to its own cells, corners included
//   (the upper half of a ridge narrower than a pixel across is the few
//   cells nearest its middle line, and tells little of where along it the
//   centre lies);
// - the spot is wide enough across its narrowest direction for its pixels
//   to tell its centre: the spread across that direction of its upper half
//   and the skirts beside it (down to 3 % of its peak) is a third of a
//   pixel or more, and so it is over the cells standing three noise
//   deviations above the light (noise in the skirts would widen an aliasing
//   ridge). Along a ridge narrower than about a pixel at half height
//   the samples alias, and no rule over them finds its centre;
// - the centre its cells tell is certain to a tenth of a pixel or so: a
//   centroid of its samples on whole pixels, for a bell of the moments of
//   its mass, strays by at most 0.09 px less half of how far the noise
//   moves the centroid of its mass (the grid aliases along a ridge
//   narrow across any direction it repeats along, and a faint spot holds
//   little light along its length);
// - it does not lie in a dip between two parts of the spot (two spots the
//   spot search joined, symmetric about the middle of the dip): where the
//   spot's mass, or the outline of its own cells, is a quarter longer than
//   wide, the smoothed rest does not rise on both sides of it along the
//   length by 2 % of its peak and two noise deviations while it does not
//   so rise across, nor its profile along the length (the rest summed
//   across it) by 5 % of its highest and three deviations of its noise
//   while the profile across does not rise above the noise; nor does it
//   lie at a waist of its own cells (spots joined through their edges):
//   across the outline's length, the cells' extent through it is more
//   than three quarters of the widest on either side;
// - the rest is symmetric about it under a half turn: the point within a
//   pixel of it about which the rest is most symmetric lies within 0.3 px
//   of it.
centre_verdict check_centre(const spot_rest& rest, const std::vector<float>& heights, const std::vector<int>& labels,
                            int W, int H, const std::vector<window_spot>& spots, std::size_t marked, double x, double y,
                            check_scratch& scratch);

// Whether (x, y) lies in a dip between two parts of the marked spot, by the
// rule check_centre judges it with, over the given rest: where the centre
// was found over a rest that a surface fitted with it has bent (a curved
// background fitted under one bell fills the dip between two spots it
// spans), the rest over the light told around the spot still shows the dip.
bool lies_in_a_dip(const spot_rest& rest, const std::vector<float>& heights, const std::vector<int>& labels, int W,
                   int H, const window_spot& own, std::size_t marked, double x, double y, check_scratch& scratch);

// Whether the spot stands out of the window's own values (window, less the
// window's background plane, sign x; cells where bkgr is not 0 have none)
// along every line through its centre (x, y): along each of
// stand_lines lines, the highest of its values within core of the centre
// stands above the mean of those from reach to reach + 2 px on both sides
// by a part of its height and noise deviations. Cells of the other spots
// (labels) are left out of those ends. The test rests on no light told
// under the spot: a swell of light that bends across the window, which the
// light told from a ring around it leaves standing as a soft spot, runs
// along the swell's length with no end to it, where a dot falls to the
// light on every side. Lines with no end of values on either side are not
// looked at; where no line is, the spot is taken to stand out. False where
// the centre is not finite or the core or reach is no distance (NaN or
// below 0).
bool stands_out_along_every_line(const vek::bitmap<float>& window, const vek::bitmap<unsigned char>& bkgr,
                                 const background_plane& plane, const std::vector<int>& labels, std::size_t marked,
                                 double sign, double x, double y, double core, double reach, double height,
                                 double noise);

}  // namespace marker_detail
