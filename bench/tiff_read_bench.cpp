// Reading a 2048 x 2048 16-bit TIFF through the plug-in into a float image
// (a raw_image, and memory of the caller's), side by side with what bounds it: libtiff reading the same strips into a
// buffer of the file's own samples. The argument is the rows per strip: 2
// (libtiff's default 8 KiB strips), 16 (the plug-in writer's 64 KiB strips)
// and 2048 (one strip).
#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "plugin_manager.h"

namespace {

constexpr uint32_t side = 2048;

// The fixture file for a strip height, written once per process.
const std::string& fixture(uint32_t rows_per_strip) {
    static std::map<uint32_t, std::string> files;
    auto it = files.find(rows_per_strip);
    if (it != files.end()) return it->second;
    const std::string path =
        (std::filesystem::temp_directory_path() / ("lumeter-bench-" + std::to_string(rows_per_strip) + ".tif"))
            .string();
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, side);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, side);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rows_per_strip);
    std::vector<uint16_t> strip(size_t(rows_per_strip) * side);
    for (uint32_t row = 0, s = 0; row < side; row += rows_per_strip, ++s) {
        for (size_t i = 0; i < strip.size(); ++i) strip[i] = uint16_t((row * side + i) * 2654435761u >> 16);
        TIFFWriteEncodedStrip(tif, s, strip.data(), tmsize_t(strip.size() * 2));
    }
    TIFFClose(tif);
    return files[rows_per_strip] = path;
}

vek::Plug2DIO& registry() {
    static vek::plugin_manager manager;
    static vek::Plug2DIO* r = [] {
        manager.load("tiff.2dio", LUMETER_TEST_PLUGIN_DIR);
        return new vek::Plug2DIO(manager);
    }();
    return *r;
}

void BM_plugin_read(benchmark::State& state) {
    const std::string& file = fixture(uint32_t(state.range(0)));
    for (auto _ : state) {
        std::unique_ptr<vek::raw_image> raw = registry().read_raw(file);
        if (!raw) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(raw->values.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * side * side * 2);
}

// The same into memory the caller owns and does not clear (as an image's own
// value array would be).
void BM_plugin_read_into(benchmark::State& state) {
    const std::string& file = fixture(uint32_t(state.range(0)));
    for (auto _ : state) {
        std::unique_ptr<float[]> pixels;
        const bool ok = registry().read_into(file, [&](int width, int height, vek::sample_format) {
            pixels.reset(new float[size_t(width) * size_t(height)]);
            return pixels.get();
        });
        if (!ok) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(pixels.get());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * side * side * 2);
}

void BM_libtiff_strips(benchmark::State& state) {
    const std::string& file = fixture(uint32_t(state.range(0)));
    for (auto _ : state) {
        TIFF* tif = TIFFOpen(file.c_str(), "r");
        std::vector<uint16_t> buffer(size_t(side) * side);
        const tstrip_t strips = TIFFNumberOfStrips(tif);
        const tmsize_t strip_size = TIFFStripSize(tif);
        char* out = reinterpret_cast<char*>(buffer.data());
        for (tstrip_t s = 0; s < strips; ++s) out += TIFFReadEncodedStrip(tif, s, out, strip_size);
        TIFFClose(tif);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * side * side * 2);
}

BENCHMARK(BM_plugin_read)->Arg(2)->Arg(16)->Arg(2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_plugin_read_into)->Arg(2)->Arg(16)->Arg(2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_libtiff_strips)->Arg(2)->Arg(16)->Arg(2048)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
