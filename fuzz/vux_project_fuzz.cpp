// Feeds arbitrary bytes to the text project reader. A project that loads
// must save again and load again; one that does not must leave the project
// in memory as it was.
#include <cstdlib>
#include <string>

#include "fuzz_files.h"
#include "messages.h"
#include "vek_errors.h"
#include "vuxData.h"
#include "vux_project_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string name = fuzz_files::work_file("vux_project_fuzz", ".vux");
    static const std::string saved = fuzz_files::work_file("vux_project_fuzz_saved", ".vux");
    static const bool quiet = (vek::set_custom_message_fun([](const std::string&) {}, nullptr), true);
    (void)quiet;
    fuzz_files::write_bytes(name, data, size);
    get_vux_data() = vek::vuxData();
    get_vux_data().str.test_id = "before";
    const vek::vuxData before = get_vux_data();
    if (!read_vux_data(name, false)) {
        if (get_vux_data() != before) std::abort();
        return 0;
    }
    // The names of the loaded project point at feature files that the save
    // would write; keep the save to the project file itself.
    vek::vuxData& d = get_vux_data();
    for (vek::cameraFiles* c : {&d.str.refe, &d.str.sens, &d.str.T}) c->camera_file.clear();
    d.str.paint_file.clear();
    d.str.T_paint_file.clear();
    try {
        write_vux_data(saved);
    } catch (const vek::FileError&) {
        // A text the file cannot hold is refused; that is reported.
        return 0;
    }
    if (!read_vux_data(saved, false)) std::abort();
    return 0;
}
