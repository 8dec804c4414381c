// The light that the marker tests draw their spots on.
#pragma once

#include <cmath>

namespace lumeter_test {

enum class light {
    flat,      // 1000
    sloped,    // 1000 + 1.5 x - 0.8 y
    uneven,    // 1000 (1 + 0.1 sin(x / 15)): up to about 6 counts per pixel, bending
    diagonal,  // 1000 (1 + 0.1 sin((x + y) / 21)): the same along a diagonal
};

inline double background_at(light l, int c, int r) {
    switch (l) {
        case light::flat:
            return 1000;
        case light::sloped:
            return 1000 + 1.5 * c - 0.8 * r;
        case light::uneven:
            return 1000 * (1 + 0.1 * std::sin(c / 15.0));
        case light::diagonal:
            return 1000 * (1 + 0.1 * std::sin((c + r) / 21.0));
    }
    return 0;
}

}  // namespace lumeter_test
