// The centre of the marked spot: its rest (its cells less the parts of its
// neighbours) and the centroid of that rest about itself.
#pragma once

#include <cstddef>
#include <limits>
#include <vector>

#include "marked_spot.h"
#include "spot_search.h"

namespace marker_detail {

// What one spot of a group has of the cells of a box around it: their
// heights less the parts of the other spots (NaN where the window has no
// value, and outside the box).
struct spot_rest {
    int b0 = 0, b1 = -1, a0 = 0, a1 = -1;  // the box's columns and rows, corners included
    std::vector<float> values;

    float at(int i, int j) const {
        return i < a0 || i > a1 || j < b0 || j > b1
                   ? std::numeric_limits<float>::quiet_NaN()
                   : values[static_cast<std::size_t>((i - a0) * (b1 - b0 + 1) + (j - b0))];
    }
};

// The rest of group[k] in heights (W x H).
void take_rest(const std::vector<group_spot>& group, std::size_t k, const std::vector<float>& heights, int W, int H,
               spot_rest& rest);

// A cell's offset from a centre, and its weight.
struct offset_weight {
    int dx = 0, dy = 0;
    double weight = 0;
};

// Scratch of centre_of_rest: its bell's factors, and the first of the two
// columns each column is mirrored between.
struct centre_scratch {
    std::vector<double> row_weights, column_weights;
    std::vector<int> mirrored_columns;
    // Of half_turn_centre: the rest blurred along the rows, and across them,
    // and the pairs of cells mirrored through the centre.
    std::vector<double> along, value;
    std::vector<offset_weight> pairs;
};

// Moves g (the marked spot own, as a spot of its group) onto the centre of
// its rest: the centroid of the cells about it, weighted by a bell as wide
// as the spot's upper half (half as wide when fitted, its neighbours' bells
// taken off: that keeps what is left of them and of the noise far from the
// centre of little weight), moved until it is the centroid about
// itself. A cell counts only in the part of the cell mirrored through the
// centre that has values (of the cells that it falls between), so that a
// spot cut by the image's border or by background keeps its centre; kept is
// the part of the weights that counted. False when the centre does not
// settle within 2 max_landing of where it started.
bool centre_of_rest(const spot_rest& rest, const window_spot& own, bool fitted, group_spot& g, centre_scratch& scratch,
                    double& kept);

// The radius of the cells about the centre that weigh in its centre, and
// the spread of the bell that weighs them (centre_of_rest).
void centre_weights(const window_spot& own, bool fitted, const group_spot& g, double& radius, double& spread);

// Moves (x, y), the centroid of the rest about itself, onto the centre
// about which the rest within radius (weighted by a bell of the given
// spread) is most nearly the same under a half turn. False, (x, y) as it
// was, when that centre does not settle within max_half_turn_move of it.
bool half_turn_centre(const spot_rest& rest, double radius, double spread, double& x, double& y,
                      centre_scratch& scratch);

}  // namespace marker_detail
