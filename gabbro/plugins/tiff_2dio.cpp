// TIFF plug-in: grey images of 8- and 16-bit unsigned and 32-bit float
// samples, in strips or tiles, with any compression libtiff decodes (the
// first image of a file with several); written uncompressed in strips.
//
// A file is taken only when its layout is one of these; anything else (colour,
// extra samples, palette, other bit depths, signed samples, a rotated
// orientation) is refused rather than read into wrong numbers. Sizes in the
// header are checked against the data the file holds before pixel memory is
// asked for, so a short or lying file fails without a large allocation.
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "lumeter_2dio.h"
#include "sample_convert.h"

namespace {

using lumeter_2dio::report;

// How many times a compressed strip or tile may expand: above what any codec
// libtiff offers reaches on real data, far below what a few bytes declaring a
// huge image would need.
constexpr uint64_t max_compression_ratio = 65536;

// libtiff's own memory limit per allocation: the largest image we accept.
constexpr tmsize_t max_single_alloc = tmsize_t(1) << 30;

// The file and host a libtiff message belongs to.
struct session {
    const lumeter_2dio_host* host;
};

std::string format_message(const char* module, const char* fmt, va_list ap) {
    char text[400];
    std::vsnprintf(text, sizeof text, fmt, ap);
    std::string out = "libtiff";
    if (module && *module) out += std::string(" ") + module;
    return out + ": " + text;
}

int on_error(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
    report(static_cast<session*>(user)->host, LUMETER_2DIO_LOG_WARNING, format_message(module, fmt, ap));
    return 1;  // handled: libtiff's own handlers stay silent
}

int on_warning(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
    report(static_cast<session*>(user)->host, LUMETER_2DIO_LOG_INFO, format_message(module, fmt, ap));
    return 1;
}

// Messages libtiff raises without a file handle go to the process-wide
// handlers; while this thread works on a file they join that file's log,
// otherwise they take the path they took before this module was loaded.
thread_local session* current_session = nullptr;
TIFFErrorHandler previous_error = nullptr;
TIFFErrorHandler previous_warning = nullptr;

void global_error(const char* module, const char* fmt, va_list ap) {
    if (current_session) {
        report(current_session->host, LUMETER_2DIO_LOG_WARNING, format_message(module, fmt, ap));
    } else if (previous_error) {
        previous_error(module, fmt, ap);
    }
}

void global_warning(const char* module, const char* fmt, va_list ap) {
    if (current_session) {
        report(current_session->host, LUMETER_2DIO_LOG_INFO, format_message(module, fmt, ap));
    } else if (previous_warning) {
        previous_warning(module, fmt, ap);
    }
}

void install_global_handlers() {
    static std::once_flag once;
    std::call_once(once, [] {
        previous_error = TIFFSetErrorHandler(global_error);
        previous_warning = TIFFSetWarningHandler(global_warning);
    });
}

// An open TIFF whose messages go to the host's log; closes on destruction.
class tiff_file {
public:
    tiff_file(const char* path, const char* mode, const lumeter_2dio_host* host) : session_{host} {
        install_global_handlers();
        current_session = &session_;
        TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
        TIFFOpenOptionsSetErrorHandlerExtR(options, on_error, &session_);
        TIFFOpenOptionsSetWarningHandlerExtR(options, on_warning, &session_);
        TIFFOpenOptionsSetMaxSingleMemAlloc(options, max_single_alloc);
        tif_ = TIFFOpenExt(path, mode, options);
        TIFFOpenOptionsFree(options);
    }
    ~tiff_file() {
        if (tif_) TIFFClose(tif_);
        current_session = nullptr;
    }
    tiff_file(const tiff_file&) = delete;
    tiff_file& operator=(const tiff_file&) = delete;

    TIFF* get() const { return tif_; }

private:
    session session_;
    TIFF* tif_ = nullptr;
};

int bytes_per_sample(int32_t format) { return format == LUMETER_2DIO_U8 ? 1 : format == LUMETER_2DIO_U16 ? 2 : 4; }

// The sample format of a grey layout we read, or -1 (with a report) for any
// other layout.
int32_t grey_format(TIFF* tif, const lumeter_2dio_host* host) {
    uint16_t spp = 1, bps = 1, sample_format = SAMPLEFORMAT_UINT, photometric = PHOTOMETRIC_MINISBLACK;
    uint16_t orientation = ORIENTATION_TOPLEFT, compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &sample_format);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);  // absent: grey

    std::string why;
    if (spp != 1) {
        why = std::to_string(spp) + " samples per pixel";
    } else if (photometric != PHOTOMETRIC_MINISBLACK) {
        why = "photometric interpretation " + std::to_string(photometric);
    } else if (orientation != ORIENTATION_TOPLEFT) {
        why = "orientation " + std::to_string(orientation);
    } else if (!TIFFIsCODECConfigured(compression)) {
        why = "compression " + std::to_string(compression);
    } else if (bps == 8 && sample_format == SAMPLEFORMAT_UINT) {
        return LUMETER_2DIO_U8;
    } else if (bps == 16 && sample_format == SAMPLEFORMAT_UINT) {
        return LUMETER_2DIO_U16;
    } else if (bps == 32 && sample_format == SAMPLEFORMAT_IEEEFP) {
        return LUMETER_2DIO_F32;
    } else {
        why = std::to_string(bps) + "-bit samples of sample format " + std::to_string(sample_format);
    }
    report(host, LUMETER_2DIO_LOG_WARNING, "unsupported layout: " + why);
    return -1;
}

// Whether the strips or tiles the directory lists lie inside the file and can
// hold decoded bytes; reports why not.
bool data_plausible(TIFF* tif, uint64_t decoded_bytes, const lumeter_2dio_host* host) {
    const uint32_t count = TIFFIsTiled(tif) ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    const uint64_t file_size = TIFFGetSizeProc(tif)(TIFFClientdata(tif));
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    uint64_t stored = 0;
    for (uint32_t i = 0; i < count; ++i) {
        int error = 0;
        const uint64_t offset = TIFFGetStrileOffsetWithErr(tif, i, &error);
        const uint64_t size = error ? 0 : TIFFGetStrileByteCountWithErr(tif, i, &error);
        if (error || offset > file_size || size > file_size - offset) {
            report(host, LUMETER_2DIO_LOG_WARNING, "data block " + std::to_string(i) + " lies outside the file");
            return false;
        }
        stored += size;
    }
    const uint64_t ratio = compression == COMPRESSION_NONE ? 1 : max_compression_ratio;
    if (stored == 0 || decoded_bytes / ratio > stored) {
        report(host, LUMETER_2DIO_LOG_WARNING,
               "the file holds " + std::to_string(stored) + " bytes of image data, too few for its size");
        return false;
    }
    return true;
}

// Samples of type T to floats, block samples at a time: a trip count the
// compiler knows, and buffers it knows apart, let it vectorise the loop.
template <typename T, size_t block>
void widen_block(const unsigned char* __restrict src, float* __restrict dst) {
    for (size_t i = 0; i < block; ++i) {
        T v;
        std::memcpy(&v, src + i * sizeof(T), sizeof(T));
        dst[i] = v;
    }
}

constexpr size_t widen_block_size = 2048;

template <typename T>
void widen(const unsigned char* src, float* dst, size_t n) {
    constexpr size_t block = widen_block_size;
    size_t i = 0;
    for (; i + block <= n; i += block) widen_block<T, block>(src + i * sizeof(T), dst + i);
    for (; i < n; ++i) {
        T v;
        std::memcpy(&v, src + i * sizeof(T), sizeof(T));
        dst[i] = v;
    }
}

// Turns n samples of type T at the start of dst's memory, as the file stores
// them, into floats in place. Works backwards in blocks: a block is copied out
// before its floats are written, and the floats of a block never reach the
// samples of the blocks before it.
template <typename T>
void expand_in_place(float* dst, size_t n) {
    constexpr size_t block = widen_block_size;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(dst);
    T samples[block];
    size_t end = n;
    for (; end >= block; end -= block) {
        std::memcpy(samples, bytes + (end - block) * sizeof(T), sizeof samples);
        widen_block<T, block>(reinterpret_cast<const unsigned char*>(samples), dst + end - block);
    }
    std::memcpy(samples, bytes, end * sizeof(T));  // the first n % block samples
    widen<T>(reinterpret_cast<const unsigned char*>(samples), dst, end);
}

void expand_in_place(float* dst, size_t n, int32_t format) {
    if (format == LUMETER_2DIO_U8) expand_in_place<uint8_t>(dst, n);
    if (format == LUMETER_2DIO_U16) expand_in_place<uint16_t>(dst, n);
}

// n samples from src (as the file stores them) into floats.
void convert(const unsigned char* src, float* dst, size_t n, int32_t format) {
    if (format == LUMETER_2DIO_U8) {
        widen<uint8_t>(src, dst, n);
    } else if (format == LUMETER_2DIO_U16) {
        widen<uint16_t>(src, dst, n);
    } else {
        std::memcpy(dst, src, 4 * n);
    }
}

// Decoded strips up to this size go through a buffer.
constexpr tmsize_t small_strip = tmsize_t(1) << 20;

bool read_strips(TIFF* tif, float* dst, uint32_t width, uint32_t height, int32_t format,
                 const lumeter_2dio_host* host) {
    uint32_t rows_per_strip = height;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rows_per_strip);
    rows_per_strip = std::clamp<uint32_t>(rows_per_strip, 1, height);
    const size_t row_bytes = size_t(width) * bytes_per_sample(format);
    const uint32_t strips = TIFFNumberOfStrips(tif);
    // Strips that fit the cache are decoded into a buffer and widened from
    // there; larger ones (a big compressed strip) are widened in place, so
    // memory never holds the image twice.
    const tmsize_t strip_bytes = tmsize_t(rows_per_strip) * tmsize_t(row_bytes);
    std::vector<unsigned char> buffer(strip_bytes <= small_strip ? size_t(strip_bytes) : 0);
    for (uint32_t row = 0, strip = 0; row < height; row += rows_per_strip, ++strip) {
        if (strip >= strips) {
            report(host, LUMETER_2DIO_LOG_WARNING, "fewer strips than rows");
            return false;
        }
        const uint32_t rows = std::min(rows_per_strip, height - row);
        float* out = dst + size_t(row) * width;
        const tmsize_t want = tmsize_t(rows) * tmsize_t(row_bytes);
        void* into = buffer.empty() ? static_cast<void*>(out) : buffer.data();
        if (TIFFReadEncodedStrip(tif, strip, into, want) != want) {
            report(host, LUMETER_2DIO_LOG_WARNING, "strip " + std::to_string(strip) + " is short or unreadable");
            return false;
        }
        if (buffer.empty()) {
            expand_in_place(out, size_t(rows) * width, format);
        } else {
            convert(buffer.data(), out, size_t(rows) * width, format);
        }
    }
    return true;
}

bool read_tiles(TIFF* tif, float* dst, uint32_t width, uint32_t height, int32_t format, const lumeter_2dio_host* host) {
    uint32_t tile_width = 0, tile_height = 0;
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tile_width);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &tile_height);
    const size_t bps = bytes_per_sample(format);
    const tmsize_t tile_bytes = TIFFTileSize(tif);
    if (tile_width == 0 || tile_height == 0 || tile_bytes <= 0 ||
        uint64_t(tile_width) * tile_height > uint64_t(LUMETER_2DIO_MAX_PIXELS) ||
        uint64_t(tile_bytes) != uint64_t(tile_width) * tile_height * bps) {
        report(host, LUMETER_2DIO_LOG_WARNING, "bad tile size");
        return false;
    }
    std::vector<unsigned char> tile(static_cast<size_t>(tile_bytes));
    for (uint64_t y = 0; y < height; y += tile_height) {
        for (uint64_t x = 0; x < width; x += tile_width) {
            const uint32_t index = TIFFComputeTile(tif, uint32_t(x), uint32_t(y), 0, 0);
            if (TIFFReadEncodedTile(tif, index, tile.data(), tile_bytes) != tile_bytes) {
                report(host, LUMETER_2DIO_LOG_WARNING, "tile " + std::to_string(index) + " is short or unreadable");
                return false;
            }
            const uint64_t rows = std::min<uint64_t>(tile_height, height - y);
            const uint64_t cols = std::min<uint64_t>(tile_width, width - x);
            for (uint64_t r = 0; r < rows; ++r)
                convert(tile.data() + r * tile_width * bps, dst + (y + r) * width + x, cols, format);
        }
    }
    return true;
}

int32_t tiff_read(const char* path, const char*, const lumeter_2dio_host* host) {
    tiff_file file(path, "rm", host);
    TIFF* tif = file.get();
    if (!tif) return 0;
    const int32_t format = grey_format(tif, host);
    if (format < 0) return 0;

    uint32_t width = 0, height = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    if (width == 0 || height == 0 || uint64_t(width) * height > uint64_t(LUMETER_2DIO_MAX_PIXELS)) {
        report(host, LUMETER_2DIO_LOG_WARNING,
               "image size " + std::to_string(width) + " x " + std::to_string(height) + " out of range");
        return 0;
    }
    uint64_t decoded;
    if (TIFFIsTiled(tif)) {
        decoded = uint64_t(TIFFNumberOfTiles(tif)) * uint64_t(std::max<tmsize_t>(TIFFTileSize(tif), 0));
    } else {
        decoded = uint64_t(width) * height * bytes_per_sample(format);
    }
    if (!data_plausible(tif, decoded, host)) return 0;

    float* dst = host->allocate(host->context, int32_t(width), int32_t(height), format);
    if (!dst) return 0;
    const bool ok = TIFFIsTiled(tif) ? read_tiles(tif, dst, width, height, format, host)
                                     : read_strips(tif, dst, width, height, format, host);
    return ok ? 1 : 0;
}

int32_t tiff_write(const char* path, const char*, const float* values, int32_t width, int32_t height, int32_t format,
                   const lumeter_2dio_host* host) {
    if (format < LUMETER_2DIO_U8 || format > LUMETER_2DIO_F32) format = LUMETER_2DIO_F32;
    tiff_file file(path, "w", host);
    TIFF* tif = file.get();
    if (!tif) return 0;
    const int bps = bytes_per_sample(format);
    const size_t row_bytes = size_t(width) * bps;
    // Strips of about 64 KiB: small enough to stream, large enough to read fast.
    const uint32_t rows_per_strip = uint32_t(std::clamp<size_t>(65536 / row_bytes, 1, size_t(height)));
    bool ok = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(width)) &&
              TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(height)) &&
              TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1)) &&
              TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(8 * bps)) &&
              TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT,
                           uint16_t(format == LUMETER_2DIO_F32 ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT)) &&
              TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_MINISBLACK)) &&
              TIFFSetField(tif, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG)) &&
              TIFFSetField(tif, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_NONE)) &&
              TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rows_per_strip);
    std::vector<unsigned char> strip(size_t(rows_per_strip) * row_bytes);
    for (uint32_t row = 0, index = 0; ok && row < uint32_t(height); row += rows_per_strip, ++index) {
        const uint32_t rows = std::min(rows_per_strip, uint32_t(height) - row);
        const size_t n = size_t(rows) * size_t(width);
        const float* in = values + size_t(row) * size_t(width);
        if (format == LUMETER_2DIO_U8) {
            for (size_t i = 0; i < n; ++i) strip[i] = lumeter_2dio::to_u8(in[i]);
        } else if (format == LUMETER_2DIO_U16) {
            for (size_t i = 0; i < n; ++i) {
                const uint16_t v = lumeter_2dio::to_u16(in[i]);
                std::memcpy(&strip[2 * i], &v, 2);
            }
        } else {
            std::memcpy(strip.data(), in, 4 * n);
        }
        const tmsize_t bytes = tmsize_t(n * bps);
        ok = TIFFWriteEncodedStrip(tif, index, strip.data(), bytes) == bytes;
    }
    ok = ok && TIFFFlush(tif) == 1;
    if (!ok) report(host, LUMETER_2DIO_LOG_WARNING, "writing the TIFF file failed");
    return ok ? 1 : 0;
}

const lumeter_2dio_format formats[] = {
    {"TIFF", "tif", LUMETER_2DIO_READ | LUMETER_2DIO_WRITE},
    {"TIFF", "tiff", LUMETER_2DIO_READ | LUMETER_2DIO_WRITE},
};

const lumeter_2dio_module module_table = {
    LUMETER_2DIO_ABI_VERSION, "tiff", int32_t(sizeof formats / sizeof formats[0]), formats, tiff_read, tiff_write,
};

}  // namespace

extern "C" LUMETER_2DIO_EXPORT int32_t lumeter_2dio_abi_version(void) { return LUMETER_2DIO_ABI_VERSION; }
extern "C" LUMETER_2DIO_EXPORT const lumeter_2dio_module* lumeter_2dio_describe(void) { return &module_table; }
