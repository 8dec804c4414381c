// Feeds arbitrary bytes to the calibration list reader; a table that was
// read and can be written must read back as written.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "vek_calibration.h"
#include "vek_errors.h"

namespace {

std::string work_file(const char* what) {
    return "/tmp/calibration_list_fuzz_" + std::to_string(getpid()) + what;
}

void write_bytes(const std::string& name, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(name.c_str(), "wb");
    if (!f) std::abort();
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
}

std::string read_bytes(const std::string& name) {
    std::string out;
    FILE* f = std::fopen(name.c_str(), "rb");
    if (!f) std::abort();
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
    std::fclose(f);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string input = work_file(".in");
    static const std::string output = work_file(".out");
    write_bytes(input, data, size);
    vek::vek_calibration table;
    try {
        table.load_file(input);
    } catch (const vek::FileError&) {
        return 0;
    }
    try {
        table.save_file(output);
    } catch (const vek::FileError&) {
        return 0;  // names the file form cannot carry
    }
    // Writing what was read back must give the same bytes again.
    const std::string first = read_bytes(output);
    vek::vek_calibration back;
    back.load_file(output);
    back.save_file(output);
    if (read_bytes(output) != first) std::abort();
    if (back.entries.size() != table.entries.size() || back.single != table.single) std::abort();
    return 0;
}
