// The field viewer's colour table: 256 entries, of which 128 ordinary
// colours (lo to hi), the colour of pixels without a valid value (extra), and
// a lighter copy of every second ordinary colour with its own extra colour,
// for pixels painted in the highlight style.
//
// The process-wide palette list (palette_list.h) holds these records, so the
// record lives in this library; the viewer's value-to-index mapping is built
// on it in the main program.
//
// load() reads a LUT text file: a name token, a count N from 1 to 256, then N
// colours of three numbers (red, green, blue) from 0 to 1, separated by any
// white space; the first 128 colours make the ramp, the 129th the extra one.
// A file that cannot be opened or read throws vek::FileError "File error!"
// and leaves the palette as it was.
#pragma once

#include <cstdint>
#include <string>

struct palette_array {
    // Byte order of one colour entry; read as a little-endian word an entry
    // is 0x00RRGGBB.
    enum { blue_byte = 0, green_byte = 1, red_byte = 2, fourth_byte = 3 };

    std::string file;  // the LUT file the colours came from ("rainbow.lut" when built in)
    std::string name;  // shown in lists: "rainbow", or the LUT file's base name
    uint8_t colours[256][4] = {};
    uint8_t lo = 10;                // first ordinary colour
    uint8_t hi = 137;               // last ordinary colour
    uint8_t extra = 138;            // pixels without a valid value
    uint8_t highlight_lo = 139;     // first highlight colour
    uint8_t highlight_hi = 202;     // last highlight colour
    uint8_t highlight_extra = 203;  // highlighted pixels without a valid value

    // The built-in rainbow.
    palette_array();
    // The rainbow with the file's colours over it; throws when the file
    // cannot be read.
    explicit palette_array(const std::string& file);
    palette_array(const palette_array& other);
    palette_array& operator=(const palette_array& other);

    // The built-in rainbow ramp with a white extra colour.
    void reset();
    // Takes file, name, lo, hi and the colours lo to extra from other, then
    // rebuilds the highlight colours; the result of make_highlight.
    bool assign(const palette_array& other);
    // Rebuilds the highlight colours from the ordinary ones; false (and
    // nothing changed) unless the palette has exactly 128 ordinary colours.
    bool make_highlight();
    // Reads a LUT file over the palette (see above); true when it returns.
    bool load(const std::string& file);

    // Colour i as 0x00RRGGBB.
    uint32_t rgb(int i) const {
        return uint32_t(colours[i][red_byte]) << 16 | uint32_t(colours[i][green_byte]) << 8 | colours[i][blue_byte];
    }
    void set_rgb(int i, uint8_t red, uint8_t green, uint8_t blue) {
        colours[i][red_byte] = red;
        colours[i][green_byte] = green;
        colours[i][blue_byte] = blue;
        colours[i][fourth_byte] = 0;
    }
};
