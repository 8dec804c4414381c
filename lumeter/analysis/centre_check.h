// The last check of a marked spot's centre, by rules that do not rest on
// those that found it: a wrong centre is left, never reported as refined.
#pragma once

#include <cstddef>
#include <vector>

#include "spot_centre.h"
#include "spot_search.h"

namespace marker_detail {

// The rules of the check, and why an answer failed (for tests).
enum class centre_verdict {
    holds,
    outside_spot,   // the answer does not lie inside the spot's own cells
    off_centroid,   // it disagrees with a plain centroid of those cells
    not_symmetric,  // the spot is clearly more symmetric about a point near it
    no_cells,       // the spot has too few cells with values to tell
};

// Scratch of check_centre, kept from marker to marker.
struct check_scratch {
    std::vector<double> cells;  // the cells of the symmetry sums: column, row, value
};

// Checks the answer (x, y) for the marked spot own (index marked among the
// window's spots; labels: the spot of each of the W x H window's cells, -1
// elsewhere) against its rest (its heights with the light and its fitted
// neighbours taken off):
// - the answer lies inside the spot's own cells: its cell is one of them or
//   is enclosed by them (the bright centre of a ring) along the row and the
//   column;
// - it agrees with a plain centroid of the rest over those cells to a
//   quarter of the spot's radius (and a quarter pixel);
// - the rest is symmetric about it under a half turn: the point within a
//   pixel of it about which the rest is most symmetric lies within 0.3 px
//   of it.
centre_verdict check_centre(const spot_rest& rest, const std::vector<int>& labels, int W, int H, std::size_t marked,
                            const window_spot& own, double x, double y, check_scratch& scratch);

}  // namespace marker_detail
