// A plug-in for the tests of the plug-in manager, built in several variants
// (compile definitions) that each break the interface in one way:
//   PROBE_NO_ABI       exports neither interface function
//   PROBE_VERSION=n    claims interface version n
//   PROBE_NULL_TABLE   returns no interface table
//   PROBE_FORK_AT_LOAD runs a helper process while it is being loaded (as a
//                      library that starts a helper when it is loaded does)
//   PROBE_THROW_VERSION, PROBE_THROW_DESCRIBE
//                      throws from the interface function named
//   PROBE_THROWS_IO    reads and writes files "thr" only, and throws
//                      std::runtime_error from both
//   PROBE_CRASH_AT_LOAD dies of a segmentation fault while it is loaded
//   PROBE_THROW_AT_LOAD throws from a static constructor while it is loaded
//   PROBE_DEPENDENCY   calls a function of the library probe_dependency.c,
//                      found beside the module
// The working variant reads any file as one row of 8-bit values, one per byte,
// and writes the values back as bytes; a first value below zero makes the
// write fail after it has written part of the file. A file whose first byte is
// "!" makes it misbehave towards the host as the second byte says (and still
// claim success): "s" hands over too few rows, "o" too many, "t" announces the
// image twice, "r" hands over rows unannounced, "h" announces a huge image.
#include <cstdio>
#include <string>
#include <vector>

#ifdef PROBE_FORK_AT_LOAD
#include <sys/wait.h>
#include <unistd.h>
#endif
#if defined(PROBE_THROW_VERSION) || defined(PROBE_THROW_DESCRIBE) || defined(PROBE_THROWS_IO) || \
    defined(PROBE_THROW_AT_LOAD)
#include <stdexcept>
#endif
#ifdef PROBE_CRASH_AT_LOAD
#include <csignal>
#endif

#include "lumeter_2dio.h"
#include "sample_convert.h"

#ifndef PROBE_VERSION
#define PROBE_VERSION LUMETER_2DIO_ABI_VERSION
#endif

namespace {

#ifdef PROBE_DEPENDENCY
extern "C" int lumeter_probe_dependency(void);
#endif

int32_t probe_read(const char* path, const char*, const lumeter_2dio_host* host) {
#ifdef PROBE_THROWS_IO
    throw std::runtime_error(std::string("the probe throws reading ") + path);
#endif
#ifdef PROBE_DEPENDENCY
    if (lumeter_probe_dependency() != 42) return 0;
#endif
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
    const std::vector<float> row(bytes.begin(), bytes.end());
    const int32_t width = int32_t(bytes.size());
    if (bytes.size() >= 2 && bytes[0] == '!') {
        switch (bytes[1]) {
            case 's':
                host->begin(host->context, width, 2, LUMETER_2DIO_U8);
                break;
            case 'o':
                host->begin(host->context, width, 1, LUMETER_2DIO_U8);
                host->rows(host->context, row.data(), 1);
                host->rows(host->context, row.data(), 1);
                break;
            case 't':
                host->begin(host->context, width, 1, LUMETER_2DIO_U8);
                host->begin(host->context, width, 1, LUMETER_2DIO_U8);
                host->rows(host->context, row.data(), 1);
                break;
            case 'h':
                host->begin(host->context, 70000, 70000, LUMETER_2DIO_U8);
                break;
            default:
                break;
        }
        host->rows(host->context, row.data(), 1);
        return 1;
    }
    if (!host->begin(host->context, width, 1, LUMETER_2DIO_U8)) return 0;
    return host->rows(host->context, row.data(), 1);
}

int32_t probe_write(const char* path, const char*, const float* values, int32_t width, int32_t height, int32_t,
                    const lumeter_2dio_host* host) {
#ifdef PROBE_THROWS_IO
    throw std::runtime_error(std::string("the probe throws writing ") + path);
#endif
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

#ifdef PROBE_THROWS_IO
const lumeter_2dio_format formats[] = {
    {"Probe throwing", "thr", LUMETER_2DIO_READ | LUMETER_2DIO_WRITE},
};
#else
const lumeter_2dio_format formats[] = {
    {"Probe", "prb", LUMETER_2DIO_READ | LUMETER_2DIO_WRITE},
    {"Probe read-only", "pro", LUMETER_2DIO_READ},
    {"Probe TIFF", "TIF", LUMETER_2DIO_READ},
};
#endif

const lumeter_2dio_module module_table = {
    LUMETER_2DIO_ABI_VERSION, "probe", int32_t(sizeof formats / sizeof formats[0]), formats, probe_read, probe_write,
};

#ifdef PROBE_FORK_AT_LOAD
__attribute__((constructor)) void run_helper() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    if (child > 0) ::waitpid(child, nullptr, 0);
}
#endif

#ifdef PROBE_CRASH_AT_LOAD
__attribute__((constructor)) void crash() { std::raise(SIGSEGV); }
#endif

#ifdef PROBE_THROW_AT_LOAD
struct throws_when_made {
    throws_when_made() { throw std::runtime_error("the probe throws while it is loaded"); }
} made_at_load;
#endif

}  // namespace

#ifndef PROBE_NO_ABI
extern "C" LUMETER_2DIO_EXPORT int32_t lumeter_2dio_abi_version(void) {
#ifdef PROBE_THROW_VERSION
    throw std::runtime_error("the probe throws telling its version");
#endif
    return PROBE_VERSION;
}
extern "C" LUMETER_2DIO_EXPORT const lumeter_2dio_module* lumeter_2dio_describe(void) {
#ifdef PROBE_THROW_DESCRIBE
    throw std::runtime_error("the probe throws describing itself");
#endif
#ifdef PROBE_NULL_TABLE
    return nullptr;
#else
    return &module_table;
#endif
}
#else
extern "C" LUMETER_2DIO_EXPORT int probe_something_else(void) { return module_table.format_count; }
#endif
