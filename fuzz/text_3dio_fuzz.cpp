// Fuzz target of the mesh and field text plug-in's reader: every input is
// written to a file and read through the registry into a field record, as the
// project reads its mesh; what reads is written and must read back.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "field_files.h"
#include "fuzz_files.h"
#include "plugin3d_manager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string input = fuzz_files::work_file("text_3dio_fuzz", ".lmf");
    static const std::string output = fuzz_files::work_file("text_3dio_fuzz", "_out.lmf");
    static const bool loaded = [] {
        vek::get_3dio().load("*.3dio", LUMETER_TEST_PLUGIN_DIR);
        return true;
    }();
    (void)loaded;
    fuzz_files::write_bytes(input, data, size);
    vek::field_data<double> field;
    if (!read_field(field, input)) return 0;
    if (!write_field(field, output)) std::abort();
    vek::field_data<double> again;
    if (!read_field(again, output) || again.mesh.zone_count() != field.mesh.zone_count()) std::abort();
    return 0;
}
