// The XML marker reader on arbitrary bytes: it may refuse a file, never crash.
// What it accepts is written and read again and must come back the same.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz_files.h"
#include "markers_io.h"
#include "vek_convert.h"
#include "vek_errors.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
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
