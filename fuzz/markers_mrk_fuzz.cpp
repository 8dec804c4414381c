// The XML marker reader on arbitrary bytes: it may refuse a file, never crash.
// What it accepts holds, block by block, the words of the document as
// get_child_values gives them, each read by from_text, to the bit; and it is
// written and read again and must come back the same.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz_files.h"
#include "ioDOM.h"
#include "markers_io.h"
#include "vek_convert.h"
#include "vek_errors.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

double& coordinate(vek::marker& m, int k) { return k == 0 ? m.x : k == 1 ? m.y : k == 2 ? m.z : m.f; }

// The set read agrees with the words of each block of the document.
void require_words_read(const std::string& file, vek::markerSet& set) {
    xmlReader reader;
    xercesc::DOMElement* root = nullptr;
    reader.open(file, "ObjectMarkers", root);
    const auto n = static_cast<std::size_t>(set.count());
    std::vector<std::string> words;
    const char* const ids[] = {"x", "y", "z", "f"};
    const bool flags[] = {set.has_x, set.has_y, set.has_z, set.has_f};
    for (int k = 0; k < 4; ++k) {
        get_child_values(root, "Function", ids[k], words);
        require(flags[k] == (words.size() == n));
        if (!flags[k]) {
            for (std::size_t i = 0; i < n; ++i) require(same_bits(coordinate(set.markers[i], k), 0.0));
            continue;
        }
        for (std::size_t i = 0; i < n; ++i) {
            require(!number_too_large<double>(words[i]));
            require(same_bits(coordinate(set.markers[i], k), from_text<double>(words[i], 0.0)));
        }
    }
    get_child_values(root, "Function", "active", words);
    for (std::size_t i = 0; i < n; ++i)
        require(set.markers[i].active == (words.size() == n ? from_text<bool>(words[i], true) : true));
    get_child_values(root, "Function", "id", words);
    for (std::size_t i = 0; i < n; ++i) {
        const int fallback = static_cast<int>(i + 1);
        require(set.markers[i].id == (words.size() == n ? from_text<int>(words[i], fallback) : fallback));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string in = fuzz_files::work_file("markers_mrk_fuzz", ".mrk");
    static const std::string out = fuzz_files::work_file("markers_mrk_fuzz", "_out.mrk");
    fuzz_files::write_bytes(in, data, size);
    vek::markerSet set;
    try {
        read_mrk_markers(in, set);
    } catch (const vek::GenericError&) {
        return 0;
    }
    require_words_read(in, set);

    // Whatever was read must survive a write and a read.
    std::filesystem::remove(out);
    write_mrk_markers(out, set);
    if (set.count() == 0) return 0;
    vek::markerSet back;
    read_mrk_markers(out, back);
    require(back.count() == set.count());
    require(back.has_x == set.has_x && back.has_y == set.has_y && back.has_z == set.has_z && back.has_f == set.has_f);
    require(back.length_unit == set.length_unit);
    for (int i = 0; i < set.count(); ++i) {
        require(back.at(i).active == set.at(i).active);
        require(back.at(i).id == set.at(i).id);
        if (set.has_x) require(to_text(back.at(i).x, 6) == to_text(set.at(i).x, 6));
        if (set.has_f) require(to_text(back.at(i).f, 6) == to_text(set.at(i).f, 6));
    }
    return 0;
}
