// A mesh-file module for the tests only: formats with one kind of zone each,
// so that the choosers' filtering by the mesh's zones can be seen. It reads
// and writes nothing.
#include "lumeter_3dio.h"

namespace {

const lumeter_3dio_format formats[] = {
    {1, 0, 1, 1, 1, "grd", "Probe grids"},
    {0, 1, 0, 1, 1, "tri", "Probe elements"},
    {1, 1, 1, 0, 1, "rdo", "Probe read only"},
};

int32_t read_none(const char*, const char*, const lumeter_3dio_host* host) {
    host->report(host->context, LUMETER_3DIO_LOG_WARNING, "the probe reads nothing");
    return 0;
}

int32_t write_none(const char*, const char*, int32_t, const char* const*, int32_t, const lumeter_3dio_zone*,
                   const lumeter_3dio_host* host) {
    host->report(host->context, LUMETER_3DIO_LOG_WARNING, "the probe writes nothing");
    return 0;
}

const lumeter_3dio_module table = {LUMETER_3DIO_ABI_VERSION, "probe_3dio", 3, formats, read_none, write_none};

}  // namespace

extern "C" LUMETER_3DIO_EXPORT int32_t lumeter_3dio_abi_version(void) { return LUMETER_3DIO_ABI_VERSION; }
extern "C" LUMETER_3DIO_EXPORT const lumeter_3dio_module* lumeter_3dio_describe(void) { return &table; }
