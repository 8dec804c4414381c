// Marker refinement on scenes drawn from arbitrary bytes: light that slopes
// and bends, dots, rings and ellipses of any size beside each other, noise,
// masked pixels, pixels of any value (±inf, NaN, ±FLT_MAX, subnormals), and
// markers anywhere, also far off the image or at no position at all.
// Whatever the scene, refinement must not crash or stray into undefined
// behaviour; a marker it leaves is left exactly where it was, and one it
// moves lies at a finite position no farther than its widest window
// allows. Refining the markers one after another gives each the answer a
// fresh matcher gives it alone: nothing of one window carries into the
// next.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "image.h"
#include "marker_matcher.h"
#include "vek_errors.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The fuzzer's bytes, read front to back; past the end every read is 0.
class byte_source {
public:
    byte_source(const uint8_t* data, size_t size) : data(data), size(size) {}
    unsigned byte() { return at < size ? data[at++] : 0u; }
    // A value in [0, 1].
    double unit() { return byte() / 255.0; }
    template <class T>
    T raw() {
        T value{};
        unsigned char bytes[sizeof(T)] = {};
        for (unsigned char& b : bytes) b = static_cast<unsigned char>(byte());
        std::memcpy(&value, bytes, sizeof(T));
        return value;
    }
    bool empty() const { return at >= size; }

private:
    const uint8_t* data;
    size_t size;
    size_t at = 0;
};

struct drawn_spot {
    double x, y;      // centre
    double size;      // FWHM of a bell's major axis; a disc's or ring's diameter
    double ratio;     // minor / major
    double angle;     // radians
    double contrast;  // signed
    int kind;         // 0 bell, 1 disc, 2 ring with a lit core
};

double spot_value(const drawn_spot& s, double c, double r) {
    const double dx = c - s.x, dy = r - s.y;
    const double u = dx * std::cos(s.angle) + dy * std::sin(s.angle);
    const double v = (-dx * std::sin(s.angle) + dy * std::cos(s.angle)) / s.ratio;
    const double d = std::hypot(u, v);
    switch (s.kind) {
    case 0: {
        const double sigma = s.size / 2.3548;
        return s.contrast * std::exp(-0.5 * d * d / (sigma * sigma));
    }
    case 1:
        return d <= 0.5 * s.size ? s.contrast : 0.0;
    default:
        if (d <= 0.25 * s.size) return -0.5 * s.contrast;
        return d <= 0.5 * s.size ? s.contrast : 0.0;
    }
}

// The viewer's matcher size for a marker of size s.
int matcher_size(int s) {
    for (int b : {4, 8, 16, 32})
        if (b >= 2 * s) return b;
    return 64;
}

void draw_kernel(marker_matcher& m, int kind, int s) {
    if (kind == 0)
        m.make_disc_kernel(s);
    else if (kind == 1)
        m.make_cone_kernel(s);
    else
        m.make_cross_kernel(s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    byte_source in(data, size);
    const int kernel = static_cast<int>(in.byte() % 3);
    const int s = 1 + static_cast<int>(in.byte() % 20);
    const int w = 1 + static_cast<int>(in.byte() % 96);
    const int h = 1 + static_cast<int>(in.byte() % 96);

    auto img = std::make_unique<vek::image>();
    img->resize(w, h);
    vek::bitmap<float>& field = *img->get_field();
    vek::bitmap<unsigned char>& mask = *img->get_bkgr();

    // Light: a level, a slope and a wave across the image.
    const double level = 1000.0 * in.unit();
    const double gx = 8.0 * (in.unit() - 0.5), gy = 8.0 * (in.unit() - 0.5);
    const double wave = 0.2 * in.unit() * level, period = 4.0 + 40.0 * in.unit();
    const double noise = 0.03 * in.unit() * (level + 1.0);
    const unsigned seed = in.byte();
    std::vector<drawn_spot> spots(in.byte() % 12);
    for (drawn_spot& d : spots) {
        d.x = (w + 10) * in.unit() - 5;
        d.y = (h + 10) * in.unit() - 5;
        d.size = 1.0 + 30.0 * in.unit();
        d.ratio = 0.1 + 0.9 * in.unit();
        d.angle = 3.14159265358979 * in.unit();
        d.contrast = 600.0 * (in.unit() - 0.5);
        d.kind = static_cast<int>(in.byte() % 3);
    }
    unsigned state = seed * 2654435761u + 1u;
    for (int r = 0; r < h; ++r) {
        for (int c = 0; c < w; ++c) {
            double v = level + gx * c + gy * r + wave * std::sin(c / period);
            for (const drawn_spot& d : spots) v += spot_value(d, c, r);
            state = state * 1664525u + 1013904223u;
            v += noise * ((state >> 8) / 16777216.0 - 0.5);
            field.set(c, r, static_cast<float>(v));
        }
    }
    // Pixels of any value, and pixels masked as background.
    for (int k = static_cast<int>(in.byte() % 8); k > 0; --k) {
        const int c = static_cast<int>(in.byte()) % w, r = static_cast<int>(in.byte()) % h;
        field.set(c, r, in.raw<float>());
    }
    for (int k = static_cast<int>(in.byte() % 8); k > 0; --k) {
        const int c = static_cast<int>(in.byte()) % w, r = static_cast<int>(in.byte()) % h;
        const int side = static_cast<int>(in.byte() % 6);
        for (int i = r; i < std::min(h, r + side + 1); ++i)
            for (int j = c; j < std::min(w, c + side + 1); ++j) mask.set(j, i, 1);
    }

    // Markers: near a spot, anywhere on or off the image, or at a position
    // given bit for bit.
    std::vector<vek::marker>& markers = img->markers.markers;
    for (int k = 1 + static_cast<int>(in.byte() % 6); k > 0 && !in.empty(); --k) {
        vek::marker m;
        m.active = in.byte() % 8 != 0;
        const unsigned how = in.byte() % 4;
        if (how == 0 && !spots.empty()) {
            const drawn_spot& d = spots[in.byte() % spots.size()];
            m.x = d.x + 6.0 * (in.unit() - 0.5);
            m.y = d.y + 6.0 * (in.unit() - 0.5);
        } else if (how == 3) {
            m.x = in.raw<double>();
            m.y = in.raw<double>();
        } else {
            m.x = (w + 40) * in.unit() - 20;
            m.y = (h + 40) * in.unit() - 20;
        }
        markers.push_back(m);
    }

    const int b = matcher_size(s);
    marker_matcher matcher(b);
    draw_kernel(matcher, kernel, s);
    const std::vector<vek::marker> before = markers;
    int left = 0;
    try {
        left = matcher.refine_markers(*img);
    } catch (const vek::GenericError&) {
        // A transform that cannot be made is an error of its own; the
        // markers refined so far keep their answers.
        return 0;
    }

    // A window grows to four times the marker's; its centre moves by a
    // quarter of it at most.
    const double reach = 4.0 * 4.0 * b / 4.0 + 1.0;
    int counted = 0;
    for (std::size_t i = 0; i < markers.size(); ++i) {
        const vek::marker& got = markers[i];
        const vek::marker& was = before[i];
        vek::marker alone = was;
        marker_matcher fresh(b);
        draw_kernel(fresh, kernel, s);
        const bool refined = was.active && fresh.refine_marker(*img, alone);
        if (was.active && !refined) ++counted;
        require(same_bits(got.x, alone.x) && same_bits(got.y, alone.y));
        if (!refined) {
            require(same_bits(got.x, was.x) && same_bits(got.y, was.y));
            continue;
        }
        require(std::isfinite(got.x) && std::isfinite(got.y));
        require(std::fabs(got.x - was.x) <= reach && std::fabs(got.y - was.y) <= reach);
    }
    require(left == counted);
    return 0;
}
