#include "palette_array.h"

#include "vek_errors.h"
#include "whole_file.h"

#include <cmath>
#include <fstream>
#include <locale>
#include <utility>
#include <vector>

namespace {

const char* const unit = "palette";
// Lines the callers know the LUT failures by.
constexpr int line_open = 133;
constexpr int line_count = 137;
constexpr int line_colour = 143;
constexpr int max_lut_colours = 256;

using run = std::pair<uint8_t, int>;  // a value and how many times it stands

std::vector<uint8_t> expand(std::initializer_list<run> runs) {
    std::vector<uint8_t> out;
    for (const run& r : runs) out.insert(out.end(), size_t(r.second), r.first);
    return out;
}

struct rainbow_ramp {
    std::vector<uint8_t> red, green, blue;
    rainbow_ramp()
        : red(expand({{254, 2}, {253, 1}, {252, 1}, {250, 1}, {247, 1}, {243, 1}, {238, 1}, {232, 1}, {224, 1},
                      {214, 1}, {202, 1}, {188, 1}, {172, 1}, {155, 1}, {138, 1}, {121, 1}, {103, 1}, {85, 1},
                      {67, 1},  {49, 1},  {31, 44}, {49, 1},  {67, 1},  {85, 1},  {103, 1}, {121, 1}, {138, 1},
                      {155, 1}, {175, 1}, {188, 1}, {202, 1}, {214, 1}, {224, 1}, {232, 1}, {238, 1}, {243, 1},
                      {247, 1}, {250, 1}, {252, 1}, {253, 1}, {254, 1}, {255, 43}})),
          green(expand({{31, 23},  {49, 1},   {67, 1},   {85, 1},   {103, 1},  {121, 1},  {138, 1},  {155, 1},
                        {175, 1},  {188, 1},  {202, 1},  {214, 1},  {224, 1},  {232, 1},  {238, 1},  {243, 1},
                        {247, 1},  {250, 1},  {252, 1},  {253, 1},  {254, 1},  {255, 42}, {254, 2},  {253, 1},
                        {251, 1},  {248, 1},  {245, 1},  {241, 1},  {236, 1},  {231, 1},  {226, 1},  {221, 1},
                        {216, 1},  {201, 1},  {196, 1},  {191, 1},  {186, 1},  {181, 1},  {176, 1},  {173, 1},
                        {171, 5},  {170, 1},  {169, 1},  {167, 1},  {162, 1},  {154, 1},  {145, 1},  {135, 1},
                        {126, 1},  {116, 1},  {107, 1},  {97, 1},   {88, 1},   {78, 1},   {69, 1},   {59, 1},
                        {50, 1},   {40, 1},   {31, 2}})),
          blue(expand({{255, 43}, {254, 1}, {253, 1}, {252, 1}, {250, 1}, {247, 1}, {243, 1}, {238, 1},
                       {232, 1},  {224, 1}, {214, 1}, {202, 1}, {188, 1}, {172, 1}, {155, 1}, {138, 1},
                       {121, 1},  {103, 1}, {85, 1},  {67, 1},  {49, 1},  {31, 65}})) {}
};

const rainbow_ramp& ramp() {
    static const rainbow_ramp r;
    return r;
}

uint8_t lighten(uint8_t c) { return uint8_t(c + 2 * ((255 - c) / 3)); }

// A LUT number from 0 to 1 as a byte: times 255, truncated toward zero, the
// low 8 bits kept (so values outside 0 to 1 wrap, as in the files' origin),
// computed without an integer overflow for any finite number.
uint8_t lut_byte(double v) {
    double m = std::fmod(std::trunc(v * 255.0), 256.0);
    if (m < 0) m += 256.0;
    return uint8_t(int(m));
}

std::string base_name(const std::string& path) {
    std::string::size_type sep = path.find_last_of("/\\");
    std::string::size_type start = sep == std::string::npos ? 0 : sep + 1;
    std::string::size_type dot = path.rfind('.');
    std::string::size_type end = dot == std::string::npos || dot < start ? path.size() : dot;
    return path.substr(start, end - start);
}

}  // namespace

palette_array::palette_array() { reset(); }

palette_array::palette_array(const std::string& file_name) {
    reset();
    load(file_name);
}

palette_array::palette_array(const palette_array& other) { assign(other); }

palette_array& palette_array::operator=(const palette_array& other) {
    assign(other);
    return *this;
}

void palette_array::reset() {
    file = "rainbow.lut";
    name = "rainbow";
    lo = 10;
    hi = 137;
    const rainbow_ramp& r = ramp();
    for (int k = 0; k < 128; ++k) set_rgb(lo + k, r.red[size_t(k)], r.green[size_t(k)], r.blue[size_t(k)]);
    extra = uint8_t(hi + 1);
    set_rgb(extra, 255, 255, 255);
    make_highlight();
}

bool palette_array::assign(const palette_array& other) {
    if (this != &other) {
        file = other.file;
        name = other.name;
        lo = other.lo;
        hi = other.hi;
        extra = other.extra;
        for (int i = lo; i <= hi + 1 && i < 256; ++i)
            for (int b = 0; b < 4; ++b) colours[i][b] = other.colours[i][b];
    }
    return make_highlight();
}

bool palette_array::make_highlight() {
    if (hi - lo != 127) return false;
    highlight_lo = uint8_t(hi + 2);
    highlight_hi = uint8_t(highlight_lo + 63);
    highlight_extra = uint8_t(highlight_hi + 1);
    auto lighten_into = [this](int to, int from) {
        for (int b = 0; b < 3; ++b) colours[to][b] = lighten(colours[from][b]);
        colours[to][fourth_byte] = colours[from][fourth_byte];
    };
    for (int k = 0; k < 64; ++k) lighten_into(highlight_lo + k, 10 + 2 * k);
    lighten_into(highlight_extra, extra);
    return true;
}

bool palette_array::load(const std::string& file_name) {
    palette_array copy(*this);
    // Only a regular file: a pipe or a device would block the reader.
    if (!vek::is_regular_file(file_name)) throw vek::FileError(unit, line_open, "File error!");
    std::ifstream in(file_name);
    if (!in) throw vek::FileError(unit, line_open, "File error!");
    in.imbue(std::locale::classic());
    // Text in UTF-16 or UTF-32 would read as a table without colours.
    const vek::text_encoding encoding = vek::skip_byte_order_mark(in);
    if (!vek::readable_encoding(encoding))
        throw vek::FileError(unit, line_open, vek::lasting_text(vek::unreadable_encoding_text(file_name, encoding)));
    std::string token;
    int count = 0;
    // A table holds at most as many colours as the record has entries; a
    // count of none or of more is no table this reader can take.
    if (!(in >> token >> count) || count < 1 || count > max_lut_colours)
        throw vek::FileError(unit, line_count, "File error!");
    // Colours beyond the ordinary ones and the extra colour are read (and
    // must be valid) but not kept.
    for (int k = 0; k < count; ++k) {
        double red, green, blue;
        if (!(in >> red >> green >> blue)) throw vek::FileError(unit, line_colour, "File error!");
        const int i = copy.lo + k;
        if (i <= copy.extra) copy.set_rgb(i, lut_byte(red), lut_byte(green), lut_byte(blue));
    }
    copy.file = file_name;
    copy.name = base_name(file_name);
    copy.lo = 10;
    copy.hi = 137;
    copy.extra = 138;
    assign(copy);
    return true;
}
