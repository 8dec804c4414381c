// Fuzz target of the TIFF plug-in's reader: every input is written to a file
// and read through the registry, as the program reads an image file. When the
// corpus folder is empty it is first seeded with small valid files of every
// layout the reader takes (made here with libtiff), so mutations start from
// real directories instead of having to find the TIFF structure by chance.
#include <tiffio.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "plugin_manager.h"

namespace {

// Set once in LLVMFuzzerInitialize; it points at a static object and stays valid for the whole
// run.
vek::Plug2DIO* registry = nullptr;
std::string input_file;

struct seed {
    const char* name;
    uint16_t bits;
    uint16_t sample_format;
    uint16_t compression;
    uint32_t tile;  // 0: strips
};

void write_seed(const std::string& path, const seed& s) {
    // At 20 by 13 pixels neither 4-row strips nor 16-pixel tiles divide the image, so partial last
    // strips and tiles get exercised.
    const uint32_t width = 20, height = 13;
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif) return;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, s.bits);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, s.sample_format);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, s.compression);
    // Only the compressed layouts get a predictor: 3, floating-point, for IEEE samples and 2,
    // horizontal differencing, for integers.
    if (s.compression != COMPRESSION_NONE && s.compression != COMPRESSION_PACKBITS)
        TIFFSetField(tif, TIFFTAG_PREDICTOR, s.sample_format == SAMPLEFORMAT_IEEEFP ? 3 : 2);
    const size_t bytes = s.bits / 8;
    std::vector<unsigned char> pixels(size_t(width) * height * bytes);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<unsigned char>(i * 7 / 3);
    if (s.tile) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, s.tile);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, s.tile);
        std::vector<unsigned char> tile(size_t(s.tile) * s.tile * bytes);
        // Tiles are written by their top-left corners; with 16-pixel tiles x takes 0 and 16 and y
        // only 0, so both tiles overhang the image.
        for (uint32_t y = 0; y < height; y += s.tile)
            for (uint32_t x = 0; x < width; x += s.tile) TIFFWriteTile(tif, tile.data(), x, y, 0, 0);
    } else {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 4);
        // Strip numbers count up with every 4 rows; for 13 rows they are 0 to 3, and the last
        // holds a single row (rows = min(4, 1)).
        for (uint32_t row = 0, strip = 0; row < height; row += 4, ++strip) {
            const uint32_t rows = std::min<uint32_t>(4, height - row);
            TIFFWriteEncodedStrip(tif, strip, &pixels[row * width * bytes], tmsize_t(rows * width * bytes));
        }
    }
    TIFFClose(tif);
}

void seed_corpus(const std::string& folder) {
    std::error_code ec;
    // Seeds only go into an existing, empty folder, so a corpus the fuzzer has already grown is
    // never overwritten.
    if (!std::filesystem::is_directory(folder, ec) || !std::filesystem::is_empty(folder, ec)) return;
    const seed seeds[] = {
        {"u8_strips", 8, SAMPLEFORMAT_UINT, COMPRESSION_NONE, 0},
        {"u16_strips_lzw", 16, SAMPLEFORMAT_UINT, COMPRESSION_LZW, 0},
        {"f32_strips_deflate", 32, SAMPLEFORMAT_IEEEFP, COMPRESSION_ADOBE_DEFLATE, 0},
        {"u8_strips_packbits", 8, SAMPLEFORMAT_UINT, COMPRESSION_PACKBITS, 0},
        {"u16_tiles", 16, SAMPLEFORMAT_UINT, COMPRESSION_NONE, 16},
        {"f32_tiles_lzw", 32, SAMPLEFORMAT_IEEEFP, COMPRESSION_LZW, 16},
    };
    for (const seed& s : seeds)
        write_seed((std::filesystem::path(folder) / (std::string(s.name) + ".tif")).string(), s);
}

void remove_input_file() { std::remove(input_file.c_str()); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static vek::plugin_manager manager;
    // Any load result other than 1 ends the run before the first input is tried.
    if (manager.load("tiff.2dio", LUMETER_TEST_PLUGIN_DIR) != 1) {
        std::fprintf(stderr, "the TIFF plug-in is not in %s\n", LUMETER_TEST_PLUGIN_DIR);
        std::abort();
    }
    static vek::Plug2DIO tiff(manager);
    registry = &tiff;
    input_file =
        (std::filesystem::temp_directory_path() / ("tiff_2dio_fuzz-" + std::to_string(getpid()) + ".tif")).string();
    std::atexit(remove_input_file);
    for (int i = 1; i < *argc; ++i)
        if ((*argv)[i][0] != '-') {
            seed_corpus((*argv)[i]);
            break;
        }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        // trunc drops the tail of a longer earlier input; the block closes the stream so every
        // byte is on file before the reader opens it.
        std::ofstream out(input_file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    std::unique_ptr<vek::raw_image> raw = registry->read_raw(input_file);
    // A null result is a rejected input and passes; an image whose values do not number width
    // times height aborts, which the fuzzer reports as a crash.
    if (raw && raw->values.size() != size_t(raw->width) * size_t(raw->height)) std::abort();
    return 0;
}
