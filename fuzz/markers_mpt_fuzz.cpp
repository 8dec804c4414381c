// The text marker readers (mpt, inm, apm) on arbitrary bytes: the first byte
// picks the form. They may stop early or refuse a text in UTF-16 or UTF-32,
// never crash; what an mpt file gives is written and read again and must come
// back the same.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz_files.h"
#include "markersImport.h"
#include "text_encoding.h"
#include "vek_convert.h"
#include "vek_errors.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const char* const tails[] = {".mpt", ".inm", ".apm"};
    static const std::string out = fuzz_files::work_file("markers_mpt_fuzz", "_out.mpt");
    std::string in = fuzz_files::work_file("markers_mpt_fuzz", tails[data[0] % 3]);
    fuzz_files::write_bytes(in, data + 1, size - 1);
    vek::markerSet set;
    try {
        read_markers(in, set, 480);
    } catch (const vek::GenericError&) {
        // The file is there: only text in an encoding the readers refuse
        // (UTF-16 or UTF-32, by its byte-order mark) fails to read.
        require(!vek::readable_encoding(vek::encoding_of(reinterpret_cast<const char*>(data + 1), size - 1)));
        std::filesystem::remove(in);
        return 0;
    }
    std::filesystem::remove(in);
    if (data[0] % 3 != 0) return 0;

    std::filesystem::remove(out);
    write_markers(out, set);
    vek::markerSet back;
    if (set.count() > 0) read_markers(out, back, 480);
    require(back.count() == set.count());
    for (int i = 0; i < set.count(); ++i) {
        require(back.at(i).active == set.at(i).active);
        require(to_text(back.at(i).x, 6) == to_text(set.at(i).x, 6));
        require(to_text(back.at(i).y, 6) == to_text(set.at(i).y, 6));
    }
    return 0;
}
