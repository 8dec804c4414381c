// Conversions shared by the image-file plug-ins: float values to the integer
// sample formats a file holds, and the helpers every module needs to report
// through the host.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>

#include "lumeter_2dio.h"

namespace lumeter_2dio {

// Rounds to nearest and clamps to 0..max; not-a-number gives 0.
inline uint32_t to_unsigned(float value, uint32_t max) {
    if (!(value > 0.0f)) return 0;  // also catches NaN
    if (value >= static_cast<float>(max)) return max;
    return static_cast<uint32_t>(std::lround(value));
}

inline uint8_t to_u8(float value) { return static_cast<uint8_t>(to_unsigned(value, 255u)); }
inline uint16_t to_u16(float value) { return static_cast<uint16_t>(to_unsigned(value, 65535u)); }

inline void report(const lumeter_2dio_host* host, int32_t level, const std::string& text) {
    if (host && host->report) host->report(host->context, level, text.c_str());
}

}  // namespace lumeter_2dio
