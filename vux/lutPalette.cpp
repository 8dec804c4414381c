#include "lutPalette.h"

#include <cmath>
#include <fstream>
#include <locale>
#include <stdexcept>

#include "log_access.h"
#include "whole_file.h"

namespace {

// Largest colour count a LUT file may announce; tables have a few hundred at
// most, and the count is checked before anything is allocated.
constexpr long max_lut_colours = 1 << 20;

// An 8-bit level as the table stores it: L / 255 with six decimals.
double level(int l) { return std::round(l / 255.0 * 1e6) / 1e6; }

void fill_rainbow(std::vector<lutColour>& out) {
    static const int fall[] = {254, 254, 253, 252, 250, 247, 243, 238, 232, 224, 214,
                               202, 188, 172, 155, 138, 121, 103, 85,  67,  49,  31};
    static const int rise[] = {49, 67, 85, 103, 121, 138, 155, 175, 188, 202,
                               214, 224, 232, 238, 243, 247, 250, 252, 253, 254};
    static const int blue_fall[] = {254, 253, 252, 250, 247, 243, 238, 232, 224, 214, 202,
                                    188, 172, 155, 138, 121, 103, 85,  67,  49,  31};
    static const int green_fall[] = {254, 254, 253, 251, 248, 245, 241, 236, 231, 226, 221, 216, 201, 196, 191,
                                     186, 181, 176, 173, 171, 171, 171, 171, 171, 170, 169, 167, 162, 154, 145,
                                     135, 126, 116, 107, 97,  88,  78,  69,  59,  50,  40,  31,  31};
    out.clear();
    auto add = [&](int r, int g, int b) { out.push_back({level(r), level(g), level(b), 1.0}); };
    for (int r : fall) add(r, 31, 255);
    add(31, 31, 255);
    for (int g : rise) add(31, g, 255);
    for (int b : blue_fall) add(31, 255, b);
    add(31, 255, 31);
    for (int r : rise) add(r, 255, 31);
    for (int g : green_fall) add(255, g, 31);
}

}  // namespace

lutPalette::lutPalette() { reset(); }

void lutPalette::reset() {
    name = "rainbow.lut";
    min = 0.0;
    max = 1.0;
    offset = 1.0;
    scale = 0.0;
    fill_rainbow(colours);
}

void lutPalette::resize(int n) {
    if (n < 0) throw std::length_error("negative colour count");
    colours.resize(size_t(n), lutColour{1.0, 1.0, 1.0, 1.0});
}

void lutPalette::load(const std::string& file) {
    if (file.empty()) return;
    // A pipe or a device would block the reader or never end; a folder reads
    // nothing. Either is a file that cannot be read.
    if (!vek::is_regular_file(file)) {
        reset();
        return;
    }
    std::ifstream in(file);
    in.imbue(std::locale::classic());
    // The same bytes with a UTF-8 mark in front read alike; text in UTF-16
    // or UTF-32 is no table, and the log says why.
    const vek::text_encoding encoding = vek::skip_byte_order_mark(in);
    if (!vek::readable_encoding(encoding)) {
        log_text(log_warning, vek::unreadable_encoding_text(file, encoding));
        reset();
        return;
    }
    std::string token;
    long count = 0;
    if (!in || !(in >> token >> count) || count < 0 || count > max_lut_colours) {
        reset();
        return;
    }
    try {
        resize(int(count));
    } catch (...) {
        reset();
        return;
    }
    // A failed extraction would store 0; components a short file lacks keep
    // the white of the resize instead.
    for (lutColour& c : colours) {
        for (double* component : {&c.red, &c.green, &c.blue}) {
            double v = 0.0;
            if (in >> v) *component = v;
        }
        c.alpha = 1.0;
    }
}

void lutPalette::set_range(double lo, double hi) {
    min = lo;
    max = hi;
    double span = hi - lo;
    if (!(span >= 1e-5)) span = 1e-5;
    scale = double(colours.size()) / span;
    offset = -lo * scale;
}

lutColour lutPalette::colour_at(double value) const {
    if (colours.empty()) return lutColour{};
    double index = value * scale + offset;
    // Not-a-number (from an infinite range) takes the first colour.
    if (!(index >= 0.0)) index = 0.0;
    index = clamp_value(0.0, double(colours.size() - 1), index);
    return colours[size_t(index)];
}

double clamp_value(double lo, double hi, double value) {
    if (lo > hi) return value;
    if (value < lo) return lo;
    if (value > hi) return hi;
    return value;
}
