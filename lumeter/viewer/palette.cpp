#include "palette.h"

#include <cmath>

namespace {

double limit(double x, double lo, double hi) {
    if (x < lo) return lo;
    if (x > hi) return hi;
    return x;
}

}  // namespace

void palette_mapping::set_range(double min_value, double max_value) {
    min = min_value;
    max = max_value;
    update();
}

void palette_mapping::update() {
    const double range = max - min;
    // A flat range would divide by zero; the highlight ramp, with half the
    // colours, is never stretched over less than a range of 1.
    slope = double(palette.hi - palette.lo) / (range > 0.00001 ? range : 0.00001);
    offset = palette.lo - min * slope;
    highlight_slope = double(palette.highlight_hi - palette.highlight_lo) / (range > 1.0 ? range : 1.0);
    highlight_offset = palette.highlight_lo - min * highlight_slope;
}

int palette_mapping::index(float value, bool normal, bool invalid) const {
    const double x = normal ? value * slope + offset : value * highlight_slope + highlight_offset;
    if (invalid || std::isnan(x)) return normal ? palette.extra : palette.highlight_extra;
    if (normal) return int(limit(x, palette.lo, palette.hi));
    return int(limit(x, palette.highlight_lo, palette.highlight_hi));
}
