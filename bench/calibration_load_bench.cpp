// Loading a calibration's images: 18 two-channel points of 1024 x 1024
// 16-bit TIFF files and two dark images (38 files, libtiff's default strips),
// side by side with what bounds it: plain libtiff reading the same files one
// after the other into 16-bit buffers. The load runs with one reader per
// processor (argument 0) and with a single reader (1); one image read alone
// stands beside one plain libtiff read; the whole calibration (load and
// Calculate) stands beside the plain read of all files.
//
// Plain libtiff reads either through a memory map of the file (its default,
// argument 0) or with read calls (1). Memory: freed memory stays with the
// process (mallopt below), so that every iteration measures the reading and
// not the system's price of handing out fresh pages, which on some virtual
// machines exceeds the reading itself; run with --fresh_pages to keep the
// allocator's defaults.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <tiffio.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "calibration_operation.h"
#include "data_set.h"
#include "image_files.h"
#include "images_list.h"
#include "load_images.h"
#include "plugin_manager.h"
#include "vekDataTypes.h"
#include "vek_calibration.h"
#include "vek_threads.h"

namespace {

constexpr uint32_t side = 1024;
constexpr int n_points = 18;

void write_tiff(const std::string& path, float level) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, side);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, side);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
    std::vector<uint16_t> row(side);
    for (uint32_t r = 0; r < side; ++r) {
        for (uint32_t c = 0; c < side; ++c) row[c] = uint16_t(level + float((c * 7 + r * 3) % 97));
        TIFFWriteScanline(tif, row.data(), r, 0);
    }
    TIFFClose(tif);
}

// The files, the table naming them and the folder, written once per process.
struct calibration_files {
    std::string directory;
    std::string dark_refe = "dark_r.tif";
    std::string dark_sens = "dark_s.tif";
    vek::vek_calibration table;
    std::vector<std::string> paths;  // every file, in load order

    calibration_files() {
        const std::filesystem::path dir = std::filesystem::temp_directory_path() / "lumeter-load-bench";
        std::filesystem::create_directories(dir);
        directory = dir.string() + "/";
        table.single = false;
        table.p_unit = "Pa";
        table.t_unit = "C";
        add(dark_refe, 40.0f);
        add(dark_sens, 50.0f);
        for (int k = 0; k < n_points; ++k) {
            const double T = 10.0 + 10.0 * (k / 6);
            const double P = 20000.0 + 10000.0 * (k % 6);
            const float I = float(2000.0 / (0.3 + 0.7 * P / 60000.0) * (1.0 - 0.005 * (T - 20.0)));
            const std::string s = "p" + std::to_string(k) + "_s.tif";
            const std::string r = "p" + std::to_string(k) + "_r.tif";
            add(s, I + 50.0f);
            add(r, 1040.0f);
            table.entries.emplace_back(P, T, s, 1.0, r, 1.0);
        }
        vek::register_plugins("*.2dio", LUMETER_TEST_PLUGIN_DIR);
    }
    void add(const std::string& name, float level) {
        paths.push_back(directory + name);
        if (!std::filesystem::exists(paths.back())) write_tiff(paths.back(), level);
    }
};

calibration_files& files() {
    static calibration_files f;
    return f;
}

void note_context(benchmark::State& state, unsigned readers) {
    state.counters["readers"] = readers ? readers : std::max(1u, std::thread::hardware_concurrency());
}

void load(unsigned readers, benchmark::State& state) {
    calibration_files& f = files();
    message_channel channel;
    load_images_operation op(&f.directory, &f.dark_refe, &f.dark_sens, &f.table);
    op.threads = readers;
    op.run(channel);
    if (op.state() != vek_operation::state_done) state.SkipWithError(channel.last_text().c_str());
}

void BM_load_operation(benchmark::State& state) {
    const unsigned readers = unsigned(state.range(0));
    for (auto _ : state) load(readers, state);
    vek::get_images().clear();
    note_context(state, readers);
}

// The bound: each file read with libtiff into a 16-bit buffer of its own,
// one after the other; the buffers are kept until all are read, as the
// images are.
std::vector<uint16_t> plain_read(const std::string& path, bool mapped) {
    TIFF* tif = TIFFOpen(path.c_str(), mapped ? "r" : "rm");
    std::vector<uint16_t> buffer(size_t(side) * side);
    char* out = reinterpret_cast<char*>(buffer.data());
    const tstrip_t strips = TIFFNumberOfStrips(tif);
    for (tstrip_t s = 0; s < strips; ++s) out += TIFFReadEncodedStrip(tif, s, out, -1);
    TIFFClose(tif);
    return buffer;
}

void BM_plain_libtiff_all_files(benchmark::State& state) {
    calibration_files& f = files();
    for (auto _ : state) {
        std::vector<std::vector<uint16_t>> images;
        for (const std::string& path : f.paths) images.push_back(plain_read(path, state.range(0) == 0));
        benchmark::DoNotOptimize(images.data());
    }
}

void BM_read_image_one_file(benchmark::State& state) {
    calibration_files& f = files();
    for (auto _ : state) {
        std::unique_ptr<vek::image> img = read_image_file(f.paths[2], "", vek::vekRect(), 1.0f);
        if (!img) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(img.get());
    }
}

void BM_plain_libtiff_one_file(benchmark::State& state) {
    calibration_files& f = files();
    for (auto _ : state) {
        std::vector<uint16_t> buffer = plain_read(f.paths[2], state.range(0) == 0);
        benchmark::DoNotOptimize(buffer.data());
    }
}

// Open (load) and Calculate over the whole image.
void BM_load_and_calculate(benchmark::State& state) {
    calibration_files& f = files();
    vek::dataSetInterface& node = vek::vek_db().node("project/sens_paint/");
    vek::set_entry(node, "roi_x1", 0);
    vek::set_entry(node, "roi_x2", int(side));
    vek::set_entry(node, "roi_y1", 0);
    vek::set_entry(node, "roi_y2", int(side));
    vek::set_entry(node, "normalizing_pressure", 50000.0);
    vek::set_entry(node, "normalizing_temperature", 20.0);
    const unsigned readers = unsigned(state.range(0));
    calibration_image measured, fitted;
    message_channel channel;
    for (auto _ : state) {
        load(readers, state);
        vek::vek_calibration copy(f.table);
        calibration_operation op(&copy, &measured, &fitted);
        op.run(channel);
        if (op.state() != vek_operation::state_done) state.SkipWithError(channel.last_text().c_str());
    }
    vek::get_images().clear();
    note_context(state, readers);
}

}  // namespace

BENCHMARK(BM_plain_libtiff_all_files)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_load_operation)->Arg(0)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_load_and_calculate)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_plain_libtiff_one_file)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_read_image_one_file)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    bool fresh_pages = false;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--fresh_pages") {
            fresh_pages = true;
            for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
            --argc;
            break;
        }
    }
    if (!fresh_pages) {
        mallopt(M_MMAP_THRESHOLD, 64 << 20);
        mallopt(M_TRIM_THRESHOLD, 1 << 30);
    }
    files();  // written before anything is timed
    if (!fresh_pages) {
        // Pages for every image, once, before anything is timed.
        calibration_files& f = files();
        for (unsigned readers : {0u, 1u}) {
            message_channel channel;
            load_images_operation op(&f.directory, &f.dark_refe, &f.dark_sens, &f.table);
            op.threads = readers;
            op.run(channel);
        }
        vek::get_images().clear();
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
