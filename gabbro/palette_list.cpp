#include "palette_list.h"

#include <cstring>

namespace {

// 128 steps from black to white; pixels without a value in dark blue, which
// no step of the ramp resembles.
palette_array grey_palette() {
    palette_array p;
    p.file = "grey.lut";
    p.name = "grey";
    for (int k = 0; k <= p.hi - p.lo; ++k) {
        uint8_t v = uint8_t(k * 255 / 127);
        p.set_rgb(p.lo + k, v, v, v);
    }
    p.set_rgb(p.extra, 0, 0, 160);
    p.make_highlight();
    return p;
}

bool same_palette(const palette_array& a, const palette_array& b) {
    if (a.file != b.file || a.name != b.name || a.lo != b.lo || a.hi != b.hi || a.extra != b.extra) return false;
    return std::memcmp(a.colours[a.lo], b.colours[b.lo], size_t(a.extra - a.lo + 1) * sizeof a.colours[0]) == 0;
}

}  // namespace

namespace vek {

std::vector<palette_array>& get_palette_list() {
    static std::vector<palette_array> list{palette_array(), grey_palette()};
    return list;
}

int get_palette_idx(const palette_array& palette) {
    const std::vector<palette_array>& list = get_palette_list();
    for (size_t i = 0; i < list.size(); ++i)
        if (same_palette(list[i], palette)) return int(i);
    return -1;
}

}  // namespace vek
