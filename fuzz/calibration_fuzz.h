// The body shared by the calibration readers' fuzz targets: a table that was
// read and can be written must read back to the same bytes and points.
#pragma once

#include "fuzz_files.h"
#include "vek_calibration.h"
#include "vek_errors.h"

using calibration_load = void (vek::vek_calibration::*)(const std::string);
using calibration_save = void (vek::vek_calibration::*)(const std::string) const;

inline int fuzz_calibration_reader(const char* target, calibration_load load, calibration_save save,
                                   const uint8_t* data, size_t size) {
    const std::string input = fuzz_files::work_file(target, ".in");
    const std::string output = fuzz_files::work_file(target, ".out");
    fuzz_files::write_bytes(input, data, size);
    vek::vek_calibration table;
    try {
        (table.*load)(input);
    } catch (const vek::FileError&) {
        return 0;
    }
    try {
        (table.*save)(output);
    } catch (const vek::FileError&) {
        return 0;  // names the file form cannot carry
    }
    const std::string first = fuzz_files::read_bytes(output);
    vek::vek_calibration back;
    (back.*load)(output);
    (back.*save)(output);
    if (fuzz_files::read_bytes(output) != first) std::abort();
    if (back.entries.size() != table.entries.size() || back.single != table.single) std::abort();
    return 0;
}
