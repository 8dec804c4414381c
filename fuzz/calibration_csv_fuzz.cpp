// Arbitrary bytes through the calibration CSV reader (and writer).
#include "calibration_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz_calibration_reader("calibration_csv_fuzz", &vek::vek_calibration::load_csv_file,
                                   &vek::vek_calibration::save_csv_file, data, size);
}
