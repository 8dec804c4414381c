#include "markersImport.h"

#include <charconv>
#include <filesystem>
#include <locale>
#include <sstream>

#include "large_buffer.h"
#include "markers_io.h"
#include "vek_convert.h"
#include "vek_errors.h"
#include "vek_path.h"
#include "whole_file.h"

namespace {

const char* const unit = markersImport_unit;

std::string lower_extension(const std::string& file) { return to_lower(get_extension(file)); }

// The text of a marker file after its byte-order mark, or a vek::FileError at
// line. Only regular files are read: a folder would read as a file without
// markers, and a pipe would block the reader. Behind a mark the first number
// would not read, and the file would seem to hold no markers.
std::string marker_text(const std::string& file, int line) {
    std::string text;
    vek::text_encoding encoding = vek::text_encoding::plain;
    if (!vek::is_regular_file(file) || vek::read_text_file(file, text, encoding) != vek::read_result::ok)
        throw vek::FileError(unit, line, "File error!");
    if (!vek::readable_encoding(encoding))
        throw vek::FileError(unit, line, vek::lasting_text(vek::unreadable_encoding_text(file, encoding)));
    return text;
}

// The white space of the classic locale.
bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Room for the markers of text, as many as it has words for when every field
// is a word of its own (as files are written), taken at once: growing the
// markers step by step takes their memory several times over.
void reserve_markers(std::vector<vek::marker>& markers, const std::string& text, std::size_t fields) {
    std::size_t words = 0;
    bool in_word = false;
    for (const char c : text) {
        const bool word_char = !is_space(c);
        words += word_char && !in_word;
        in_word = word_char;
    }
    markers.reserve(words / fields);
    vek::advise_large_buffer(markers.data(), markers.capacity() * sizeof(vek::marker));
}

// Reads numbers from a text in memory exactly as a stream in the classic
// locale extracts them with >> (white space skipped, the longest text that
// can begin a number taken, failure on a text that is no number or does not
// fit), without a stream: a stream takes microseconds a number, and a file
// may hold millions. Plain numbers are converted here; any other text is
// handed to a stream of its own, so that every case a stream fails on fails
// here too.
class number_scanner {
public:
    number_scanner(const char* begin, const char* end) : p_(begin), end_(end) {}

    bool read(double& value) {
        skip_space();
        const char* start = p_;
        const char* q = p_;
        if (q < end_ && (*q == '+' || *q == '-')) ++q;
        // As the stream gathers a floating number: digits, one point before
        // any exponent, and an exponent (with its sign) after a digit.
        bool digits = false, point = false, exponent = false;
        for (; q < end_; ++q) {
            const char c = *q;
            if (is_digit(c)) {
                digits = true;
            } else if (c == '.' && !point && !exponent) {
                point = true;
            } else if ((c == 'e' || c == 'E') && !exponent && digits) {
                exponent = true;
                if (q + 1 < end_ && (q[1] == '+' || q[1] == '-')) ++q;
            } else {
                break;
            }
        }
        p_ = q;
        return convert(start, q, value);
    }

    bool read(int& value) {
        skip_space();
        const char* start = p_;
        const char* q = p_;
        if (q < end_ && (*q == '+' || *q == '-')) ++q;
        while (q < end_ && is_digit(*q)) ++q;
        p_ = q;
        return convert(start, q, value);
    }

private:
    static bool is_digit(char c) { return c >= '0' && c <= '9'; }

    void skip_space() {
        while (p_ < end_ && is_space(*p_)) ++p_;
    }

    // [begin, end), as the stream gathered it, as a number. from_chars reads
    // what it reads to the end exactly as the stream's conversion does
    // (correctly rounded); a sign "+", a text without digits, an incomplete
    // exponent or a number out of range go to the stream.
    template <class T>
    static bool convert(const char* begin, const char* end, T& value) {
        if (begin == end) return false;  // the stream found nothing to read
        T read{};
        const auto result = std::from_chars(begin, end, read);
        if (result.ec == std::errc() && result.ptr == end) {
            value = read;
            return true;
        }
        std::istringstream in(std::string(begin, end));
        in.imbue(std::locale::classic());
        if (!(in >> read)) return false;
        value = read;
        return true;
    }

    const char* p_;
    const char* end_;
};

// The set takes the markers read from a text file: no f name or unit, and
// only the coordinates the format carries.
void take_text_markers(vek::markerSet& set, std::vector<vek::marker>&& markers, bool has_z) {
    set.clear();
    // Room taken for words that did not read is given back.
    if (markers.capacity() / 2 > markers.size()) markers.shrink_to_fit();
    set.markers = std::move(markers);
    set.has_x = set.has_y = true;
    set.has_z = has_z;
}

}  // namespace

void write_mpt_markers(const std::string& file, const vek::markerSet& set) {
    // An empty set creates no file; a file that is there gets the empty set,
    // so that markers the user removed do not come back on the next read.
    std::error_code ec;
    if (set.count() == 0 && !std::filesystem::exists(to_backslashes(file), ec)) return;
    const std::string refused = unwritable_markers_text(set, true);
    if (!refused.empty()) throw vek::FileError(unit, __LINE__, vek::lasting_text(refused));
    std::string text;
    for (const vek::marker& m : set.markers)
        text += to_text(m.x) + "  " + to_text(m.y) + "  0  0  " + (m.active ? "1" : "0") + "\n";
    write_marker_text(to_backslashes(file), text, unit, markersImport_mpt_create_failed_line);
}

void read_mpt_markers(const std::string& file, vek::markerSet& set, int height) {
    const std::string text = marker_text(to_backslashes(file), markersImport_mpt_open_failed_line);
    // An inm file counts its rows from the other edge of the image.
    bool flipped = lower_extension(file) == "inm";
    std::vector<vek::marker> markers;
    reserve_markers(markers, text, 5);
    number_scanner in(text.data(), text.data() + text.size());
    double x, y;
    int zero1, zero2, active;
    while (in.read(x) && in.read(y) && in.read(zero1) && in.read(zero2) && in.read(active)) {
        if (flipped) y = height - y - 1;
        markers.push_back(vek::marker{x, y, 0, 0, active != 0, static_cast<int32_t>(markers.size() + 1)});
    }
    take_text_markers(set, std::move(markers), false);
}

void read_apm_markers(const std::string& file, vek::markerSet& set) {
    const std::string text = marker_text(to_backslashes(file), markersImport_apm_open_failed_line);
    std::vector<vek::marker> markers;
    reserve_markers(markers, text, 3);
    number_scanner in(text.data(), text.data() + text.size());
    double x, y, z;
    while (in.read(x) && in.read(y) && in.read(z))
        markers.push_back(vek::marker{x, y, z, 0, true, static_cast<int32_t>(markers.size() + 1)});
    take_text_markers(set, std::move(markers), true);
}

void read_markers(const std::string& file, vek::markerSet& set, int height) {
    if (file.empty()) return;
    try {
        std::string name = marker_file_name(file);
        std::string ext = lower_extension(name);
        if (ext == "mpt" || ext == "inm")
            read_mpt_markers(name, set, height);
        else if (ext == "apm")
            read_apm_markers(name, set);
        else if (ext == "mrk")
            read_mrk_markers(name, set);
    } catch (...) {
        throw vek::FileError(unit, markersImport_read_failed_line, "File error!");
    }
}

bool write_markers(const std::string& file, const vek::markerSet& set) {
    if (file.empty()) return false;
    try {
        std::string name = marker_file_name(file);
        std::string ext = lower_extension(name);
        if (ext == "mpt")
            write_mpt_markers(name, set);
        else if (ext == "mrk")
            write_mrk_markers(name, set);
        else
            return false;
        return true;
    } catch (...) {
        throw vek::FileError(unit, markersImport_write_failed_line, "File error!");
    }
}
