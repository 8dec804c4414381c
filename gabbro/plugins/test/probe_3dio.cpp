// A mesh-file module for the tests only: formats with one kind of zone each,
// so that the choosers' filtering by the mesh's zones can be seen. It reads
// and writes nothing. Variants (compile definitions) that break it:
//   PROBE_THROW_DESCRIBE throws from its describe function
//   PROBE_THROWS_IO      offers "thr" only, and throws std::runtime_error
//                        from its read and its write
#include <stdexcept>
#include <string>

#include "lumeter_3dio.h"

namespace {

#ifdef PROBE_THROWS_IO
const lumeter_3dio_format formats[] = {
    {1, 1, 1, 1, 1, "thr", "Probe throwing"},
};
#else
const lumeter_3dio_format formats[] = {
    {1, 0, 1, 1, 1, "grd", "Probe grids"},
    {0, 1, 0, 1, 1, "tri", "Probe elements"},
    {1, 1, 1, 0, 1, "rdo", "Probe read only"},
};
#endif

int32_t read_none(const char* path, const char*, const lumeter_3dio_host* host) {
#ifdef PROBE_THROWS_IO
    throw std::runtime_error(std::string("the probe throws reading ") + path);
#endif
    (void)path;
    host->report(host->context, LUMETER_3DIO_LOG_WARNING, "the probe reads nothing");
    return 0;
}

int32_t write_none(const char* path, const char*, int32_t, const char* const*, int32_t, const lumeter_3dio_zone*,
                   const lumeter_3dio_host* host) {
#ifdef PROBE_THROWS_IO
    throw std::runtime_error(std::string("the probe throws writing ") + path);
#endif
    (void)path;
    host->report(host->context, LUMETER_3DIO_LOG_WARNING, "the probe writes nothing");
    return 0;
}

constexpr int32_t format_count = int32_t(sizeof formats / sizeof formats[0]);
const lumeter_3dio_module table = {
    LUMETER_3DIO_ABI_VERSION, "probe_3dio", format_count, formats, read_none, write_none};

}  // namespace

extern "C" LUMETER_3DIO_EXPORT int32_t lumeter_3dio_abi_version(void) { return LUMETER_3DIO_ABI_VERSION; }
extern "C" LUMETER_3DIO_EXPORT const lumeter_3dio_module* lumeter_3dio_describe(void) {
#ifdef PROBE_THROW_DESCRIBE
    throw std::runtime_error("the probe throws describing itself");
#endif
    return &table;
}
