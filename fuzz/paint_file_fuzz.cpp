// Feeds arbitrary bytes to the paint-features reader. The reader refuses the
// file, or the record it read is written and read back unchanged: a record the
// writer refuses must never have been read. Its test description only counts
// when it names a list file (otherwise it is not written).
#include <cstdlib>
#include <string>

#include "fuzz_files.h"
#include "paint_file.h"
#include "vek_errors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string name = fuzz_files::work_file("paint_file_fuzz", ".clb");
    static const std::string saved = fuzz_files::work_file("paint_file_fuzz_saved", ".clb");
    fuzz_files::write_bytes(name, data, size);
    vek::paintFeatures paint;
    try {
        read_paint_file(name, paint);
    } catch (const vek::FileError&) {
        return 0;
    }
    std::remove(saved.c_str());
    vek::paintFeatures back = paint;
    try {
        write_paint_file(saved, paint);
        read_paint_file(saved, back);
    } catch (const vek::GenericError&) {
        std::abort();
    }
    if (paint.list_file.empty()) {
        back.test_type = paint.test_type;
        back.sens_camera_file = paint.sens_camera_file;
        back.refe_camera_file = paint.refe_camera_file;
        back.dark_sens_file = paint.dark_sens_file;
        back.dark_refe_file = paint.dark_refe_file;
    }
    if (back != paint) std::abort();
    return 0;
}
