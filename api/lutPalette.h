// The project library's colour table: a list of colours with a value range
// that maps a field value to a colour by linear scaling and clamping. Every
// display style of a field carries one (field.h). The header lives beside the
// field header so that the data-services layer, which reads and writes field
// records, sees the complete type; the members are the project library's.
#pragma once

#include <string>
#include <vector>

// One colour of the table: components from 0 to 1.
struct lutColour {
    double red = 1.0;
    double green = 1.0;
    double blue = 1.0;
    double alpha = 1.0;
};

class lutPalette {
public:
    std::vector<lutColour> colours;
    std::string name;   // "rainbow.lut" after a reset
    double min = 0.0;   // the value range last set
    double max = 1.0;
    double offset = 1.0;  // colour index = value * scale + offset
    double scale = 0.0;

    lutPalette();
    lutPalette(const lutPalette&) = default;
    lutPalette& operator=(const lutPalette&) = default;

    // The built-in rainbow table of 128 colours, range [0, 1], scale 0 and
    // offset 1 (every value maps to colour 1 until set_range is called).
    void reset();
    // n colours: the existing ones up to n stay, new ones white; a negative n
    // throws std::length_error.
    void resize(int n);
    // Reads a LUT text file: a name token (not used), the count N, then N
    // colours of red, green and blue from 0 to 1. A file that cannot be opened
    // or whose head cannot be read (or a negative or absurd count) restores the
    // built-in table; colours a short file lacks stay white. An empty name does
    // nothing. Name, range and mapping are kept.
    void load(const std::string& file);
    // Stores the range; min maps to index 0 and max to index N (clamped to
    // N - 1 by colour_at). Spans under 1e-5 count as 1e-5.
    void set_range(double min, double max);
    // The colour of a value (index clamped to the table, then truncated). An
    // empty table gives white.
    lutColour colour_at(double value) const;
};

// value limited to [lo, hi]; unchanged when lo > hi.
double clamp_value(double lo, double hi, double value);
