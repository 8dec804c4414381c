// Arbitrary bytes through the calibration list reader (and writer).
#include "calibration_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz_calibration_reader("calibration_list_fuzz", &vek::vek_calibration::load_file,
                                   &vek::vek_calibration::save_file, data, size);
}
