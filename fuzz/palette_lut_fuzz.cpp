// Arbitrary bytes through the viewer palette's LUT reader: a file that reads
// leaves a palette of 128 colours with rebuilt highlight colours; one that
// does not raises vek::FileError and leaves the palette as it was.
#include <cstring>
#include <string>

#include "fuzz_files.h"
#include "palette_array.h"
#include "vek_errors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string name = fuzz_files::work_file("palette_lut_fuzz", ".lut");
    fuzz_files::write_bytes(name, data, size);
    palette_array palette;
    palette.set_rgb(10, 1, 2, 3);
    palette.make_highlight();
    const palette_array before(palette);
    try {
        palette.load(name);
        if (palette.lo != 10 || palette.hi != 137 || palette.extra != 138 || palette.highlight_extra != 203)
            std::abort();
        palette_array again(palette);
        if (std::memcmp(again.colours[139], palette.colours[139], 65 * 4) != 0) std::abort();
    } catch (const vek::FileError&) {
        if (std::memcmp(before.colours[10], palette.colours[10], 194 * 4) != 0 || before.file != palette.file)
            std::abort();
    }
    return 0;
}
