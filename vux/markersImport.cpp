#include "markersImport.h"

#include <filesystem>
#include <fstream>
#include <locale>

#include "markers_io.h"
#include "vek_convert.h"
#include "vek_errors.h"
#include "vek_path.h"
#include "whole_file.h"

namespace {

const char* const unit = markersImport_unit;

std::string lower_extension(const std::string& file) { return to_lower(get_extension(file)); }

// A marker file opened for reading with numbers in the classic form, or a
// vek::FileError at line. Only regular files are opened: a folder opens like
// an empty file on this platform and would read as a file without markers,
// and a pipe would block the reader.
std::ifstream open_markers(const std::string& file, int line) {
    if (!vek::is_regular_file(file)) throw vek::FileError(unit, line, "File error!");
    std::ifstream in(file);
    if (!in) throw vek::FileError(unit, line, "File error!");
    in.imbue(std::locale::classic());
    // Behind a mark the first number would not read, and the file would seem
    // to hold no markers.
    const vek::text_encoding encoding = vek::skip_byte_order_mark(in);
    if (!vek::readable_encoding(encoding))
        throw vek::FileError(unit, line, vek::lasting_text(vek::unreadable_encoding_text(file, encoding)));
    return in;
}

// The set takes the markers read from a text file: no f name or unit, and
// only the coordinates the format carries.
void take_text_markers(vek::markerSet& set, std::vector<vek::marker>&& markers, bool has_z) {
    set.clear();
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
    std::ifstream in = open_markers(to_backslashes(file), markersImport_mpt_open_failed_line);
    // An inm file counts its rows from the other edge of the image.
    bool flipped = lower_extension(file) == "inm";
    std::vector<vek::marker> markers;
    double x, y;
    int zero1, zero2, active;
    while (in >> x >> y >> zero1 >> zero2 >> active) {
        if (flipped) y = height - y - 1;
        markers.push_back(vek::marker{x, y, 0, 0, active != 0, static_cast<int32_t>(markers.size() + 1)});
    }
    take_text_markers(set, std::move(markers), false);
}

void read_apm_markers(const std::string& file, vek::markerSet& set) {
    std::ifstream in = open_markers(to_backslashes(file), markersImport_apm_open_failed_line);
    std::vector<vek::marker> markers;
    double x, y, z;
    while (in >> x >> y >> z)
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
