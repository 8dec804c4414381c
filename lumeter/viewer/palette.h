// The field view's value-to-colour mapping: a value range painted across a
// palette's 128 ordinary colours, and across its 64 highlight colours for
// pixels painted in the highlight style (outside the region of interest).
#pragma once

#include "palette_array.h"

class palette_mapping {
public:
    double min = 0;  // value painted in the palette's first colour
    double max = 0;  // value painted in its last colour
    palette_array palette;
    double slope = 0, offset = 0;                      // ordinary index = value * slope + offset
    double highlight_slope = 0, highlight_offset = 0;  // the same for the highlight colours

    // Range 0 to 0 over the rainbow.
    palette_mapping() { update(); }

    // Stores the range and recomputes the maps.
    void set_range(double min_value, double max_value);
    // Recomputes the maps from the range and the palette's indices.
    void update();
    // The palette index of a value: the extra colour for an invalid pixel (or
    // a value that is not a number), else the value's place on the ordinary
    // ramp (normal) or on the highlight ramp, limited to the ramp's ends.
    int index(float value, bool normal, bool invalid) const;
};
