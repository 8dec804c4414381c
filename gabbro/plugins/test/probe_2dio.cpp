// A plug-in for the tests of the plug-in manager, built in several variants
// (compile definitions) that each break the interface in one way:
//   PROBE_NO_ABI       exports neither interface function
//   PROBE_VERSION=n    claims interface version n
//   PROBE_NULL_TABLE   returns no interface table
// The working variant reads any file as one row of 8-bit values, one per byte,
// and writes the values back as bytes; a first value below zero makes the
// write fail after it has written part of the file.
#include <cstdio>
#include <string>
#include <vector>

#include "lumeter_2dio.h"
#include "sample_convert.h"

#ifndef PROBE_VERSION
#define PROBE_VERSION LUMETER_2DIO_ABI_VERSION
#endif

namespace {

int32_t probe_read(const char* path, const char*, const lumeter_2dio_host* host) {
    std::FILE* f = std::fopen(path, "rb");
    if (!f) {
        lumeter_2dio::report(host, LUMETER_2DIO_LOG_WARNING, "cannot open");
        return 0;
    }
    std::vector<unsigned char> bytes;
    for (int c; (c = std::fgetc(f)) != EOF;) bytes.push_back(static_cast<unsigned char>(c));
    std::fclose(f);
    if (bytes.empty()) {
        lumeter_2dio::report(host, LUMETER_2DIO_LOG_WARNING, "empty file");
        return 0;
    }
    float* dst = host->allocate(host->context, int32_t(bytes.size()), 1, LUMETER_2DIO_U8);
    if (!dst) return 0;
    for (size_t i = 0; i < bytes.size(); ++i) dst[i] = bytes[i];
    return 1;
}

int32_t probe_write(const char* path, const char*, const float* values, int32_t width, int32_t height, int32_t,
                    const lumeter_2dio_host* host) {
    std::FILE* f = std::fopen(path, "wb");
    if (!f) return 0;
    const size_t n = size_t(width) * size_t(height);
    bool ok = true;
    for (size_t i = 0; i < n && ok; ++i) {
        ok = std::fputc(lumeter_2dio::to_u8(values[i]), f) != EOF;
        if (values[0] < 0) ok = false;
    }
    ok = std::fclose(f) == 0 && ok;
    if (!ok) lumeter_2dio::report(host, LUMETER_2DIO_LOG_WARNING, "probe write refused");
    return ok ? 1 : 0;
}

const lumeter_2dio_format formats[] = {
    {"Probe", "prb", LUMETER_2DIO_READ | LUMETER_2DIO_WRITE},
    {"Probe read-only", "pro", LUMETER_2DIO_READ},
    {"Probe TIFF", "TIF", LUMETER_2DIO_READ},
};

const lumeter_2dio_module module_table = {
    LUMETER_2DIO_ABI_VERSION, "probe", int32_t(sizeof formats / sizeof formats[0]), formats, probe_read, probe_write,
};

}  // namespace

#ifndef PROBE_NO_ABI
extern "C" LUMETER_2DIO_EXPORT int32_t lumeter_2dio_abi_version(void) { return PROBE_VERSION; }
extern "C" LUMETER_2DIO_EXPORT const lumeter_2dio_module* lumeter_2dio_describe(void) {
#ifdef PROBE_NULL_TABLE
    return nullptr;
#else
    return &module_table;
#endif
}
#else
extern "C" LUMETER_2DIO_EXPORT int probe_something_else(void) { return module_table.format_count; }
#endif
