// The spots of a marker's window (its heights over the light): a watershed
// from the highest cells down that keeps soft-edged spots side by side
// apart and joins the bumps of noise on a wide spot's top to that spot.
#pragma once

#include <cstdint>
#include <vector>

#include "bitmap_new.h"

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

// The first cell, in row order, holding the largest value above -1e10;
// false (row and column -1) when there is none.
bool find_peak(const vek::bitmap<float>& values, int& row, int& column);

// The spots of values (heights sign x value: sign -1 finds pits), from the
// highest peak down. The cells standing more than 8 noise and a twentieth of
// the highest peak above 0 are taken from the highest down; each joins the
// spot of its highest neighbour (of eight) taken before, or starts a spot.
// Where a cell joins two spots, the lower stays a spot of its own only when
// its peak stands 6 noise and 15 % of its height above that pass, both in
// the heights and in the heights smoothed over a few pixels: soft-edged
// spots side by side stay two; bumps of noise on a wide spot's top, and the
// pieces of a ring's or a narrow ellipse's ridge that sampling on pixels
// parts, are one spot. A spot's cells (labels) are those at half its peak
// or more, labelled with its place among the spots; every other cell is
// labelled -1.
void find_spots(const vek::bitmap<float>& values, double sign, double noise, std::vector<int>& labels,
                std::vector<window_spot>& spots);

// The working space of the spot search, kept by a caller that searches many
// windows: a window under light that bends has thousands of cells standing,
// and its buffers are then allocated (and their pages touched) once.
struct spot_search_scratch {
    std::vector<std::uint32_t> places;               // the standing cells, from the highest down
    std::vector<float> heights;                      // sign x value of each cell
    std::vector<double> across;                      // each row's values smoothed along it
    std::vector<double> smooth;                      // the standing cells' heights smoothed
    std::vector<int> first_standing, last_standing;  // the columns of each row's cells that stand
    std::vector<std::uint64_t> keys, sorted;
    std::vector<int> owner, order, index, area, upper;
    std::vector<double> peak, smooth_peak, weight, sum_x, sum_y;
};

void find_spots(const vek::bitmap<float>& values, double sign, double noise, std::vector<int>& labels,
                spot_search_scratch& scratch, std::vector<window_spot>& spots);

// A box of window cells, rows row0 .. row1 and columns column0 .. column1
// (both corners included).
struct cell_box {
    int row0 = 0, row1 = -1, column0 = 0, column1 = -1;
};

// find_spots of values as though every cell outside box were 0: only the
// box's cells are read, the cells outside it stand for no spot (label -1),
// and the smoothing takes 0 beyond the box's sides. Where values are 0 outside
// the box (a window less the light of a disc, over the disc's box), the
// spots are exactly the whole window's, found without going over the rest.
void find_spots(const vek::bitmap<float>& values, double sign, double noise, std::vector<int>& labels,
                spot_search_scratch& scratch, std::vector<window_spot>& spots, const cell_box& box);

}  // namespace marker_detail
