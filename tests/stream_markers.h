// What a stream in the classic locale reads from the text of a marker file,
// field by field as the text forms define them: x y and three integers (mpt;
// inm counts its rows from the other edge of an image of the given height),
// or x y z (apm). The readers must read every number as it does.
#pragma once

#include <cstdint>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

#include "markerSet.h"

namespace lumeter_test {

inline std::vector<vek::marker> stream_markers(const std::string& text, bool triples, bool flipped = false,
                                               int height = 0) {
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    std::vector<vek::marker> markers;
    double x, y, z;
    int zero1, zero2, active;
    const auto id = [&] { return static_cast<int32_t>(markers.size() + 1); };
    if (triples) {
        while (in >> x >> y >> z) markers.push_back(vek::marker{x, y, z, 0, true, id()});
    } else {
        while (in >> x >> y >> zero1 >> zero2 >> active) {
            if (flipped) y = height - y - 1;
            markers.push_back(vek::marker{x, y, 0, 0, active != 0, id()});
        }
    }
    return markers;
}

}  // namespace lumeter_test
