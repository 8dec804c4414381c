// The text marker readers (mpt, inm, apm) on arbitrary bytes: the first byte
// picks the form. They may stop early or refuse a text in UTF-16 or UTF-32,
// never crash; they read what a stream in the classic locale reads, to the
// bit; what an mpt file gives is written and read again and must come back
// the same.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

#include "../tests/stream_markers.h"
#include "fuzz_files.h"
#include "markersImport.h"
#include "text_encoding.h"
#include "vek_convert.h"
#include "vek_errors.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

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
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    text.erase(0, vek::byte_order_mark_size(vek::encoding_of(text)));
    const std::vector<vek::marker> expected = lumeter_test::stream_markers(text, data[0] % 3 == 2, data[0] % 3 == 1, 480);
    require(set.count() == static_cast<int>(expected.size()));
    for (int i = 0; i < set.count(); ++i) {
        const vek::marker& got = set.at(i);
        const vek::marker& want = expected[static_cast<std::size_t>(i)];
        require(same_bits(got.x, want.x) && same_bits(got.y, want.y) && same_bits(got.z, want.z));
        require(got.active == want.active && got.id == want.id);
    }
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
