// Loading a calibration's images: 18 two-channel points of 1024 x 1024
// 16-bit TIFF files and two dark images (38 files, libtiff's default strips),
// side by side with what bounds it: a plain loop that reads the same files
// with libtiff, one after the other, into buffers of the images' layout
// (floats, rows turned over, two byte masks) or into 16-bit buffers.
//
// What a user pays:
// - first load: each timed run in a child process forked for it, whose
//   memory for images and buffers is fresh, so its page faults are counted;
//   the plain loop likewise, into fresh buffers (BM_first_*);
// - reload: the same calibration loaded again in one process, into the
//   memory the previous load gave back; the plain loop into buffers it
//   reuses (BM_reload*, BM_plain_layout_reused).
// The load runs with 1, 2, 4 and 8 readers. BM_reopen_resident gives the
// resident size after the first open and after closing the calibration and
// opening it again (counters in MiB, and their ratio).
//
// The older rows stay for comparison: the plain 16-bit reads (through a
// memory map of the file, argument 0, or read calls, 1), one image beside
// one plain read, and open plus Calculate; they run in this process with
// whatever memory it holds.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "calibration_operation.h"
#include "data_set.h"
#include "image_files.h"
#include "image_memory.h"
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

// Loads the calibration; false (with the reason) when it fails.
bool load(unsigned readers, std::string* why = nullptr) {
    calibration_files& f = files();
    message_channel channel;
    load_images_operation op(&f.directory, &f.dark_refe, &f.dark_sens, &f.table);
    op.threads = readers;
    op.run(channel);
    if (op.state() == vek_operation::state_done) return true;
    if (why) *why = channel.last_text();
    return false;
}

void load(unsigned readers, benchmark::State& state) {
    std::string why;
    if (!load(readers, &why)) state.SkipWithError(why.c_str());
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs work in a child process forked for it and returns the numbers it
// gives (empty when the child failed). The parent hands its free heap
// memory back first, so that the child starts on fresh pages.
std::vector<double> in_fresh_process(const std::function<std::vector<double>()>& work, std::size_t n) {
    malloc_trim(0);
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return {};
    const pid_t child = fork();
    if (child < 0) return {};
    if (child == 0) {
        close(pipe_ends[0]);
        const std::vector<double> out = work();
        const bool ok =
            out.size() == n && write(pipe_ends[1], out.data(), n * sizeof(double)) == ssize_t(n * sizeof(double));
        _exit(ok ? 0 : 1);
    }
    close(pipe_ends[1]);
    std::vector<double> out(n);
    const ssize_t got = read(pipe_ends[0], out.data(), n * sizeof(double));
    close(pipe_ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (got != ssize_t(n * sizeof(double)) || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    return out;
}

// Each iteration: what timed() returns (in seconds, negative on failure),
// run in a fresh child process.
void time_in_fresh_processes(benchmark::State& state, const std::function<double()>& timed) {
    files();
    for (auto _ : state) {
        const std::vector<double> t = in_fresh_process([&] { return std::vector<double>{timed()}; }, 1);
        if (t.empty() || t[0] < 0) {
            state.SkipWithError("the child process failed");
            break;
        }
        state.SetIterationTime(t[0]);
    }
}

// ---------------------------------------------------------------------------
// The plain loop: libtiff into buffers of the images' layout.

// One image as the program lays it out: values row 0 at the bottom, a
// background mask (all valid) and a region mask (all inside).
struct layout_buffers {
    std::unique_ptr<float[]> values{new float[size_t(side) * side]};
    std::unique_ptr<unsigned char[]> bkgr{new unsigned char[size_t(side) * side]};
    std::unique_ptr<unsigned char[]> roi{new unsigned char[size_t(side) * side]};
};

void plain_layout_read(const std::string& path, layout_buffers& into, std::vector<uint16_t>& strip) {
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    uint32_t rows_per_strip = side;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rows_per_strip);
    strip.resize(size_t(rows_per_strip) * side);
    const tstrip_t strips = TIFFNumberOfStrips(tif);
    uint32_t row = 0;
    for (tstrip_t s = 0; s < strips && row < side; ++s) {
        const tmsize_t got = TIFFReadEncodedStrip(tif, s, strip.data(), -1);
        const uint32_t rows = uint32_t(got / tmsize_t(2 * side));
        for (uint32_t r = 0; r < rows && row < side; ++r, ++row) {
            const size_t at = size_t(side - 1 - row) * side;
            const uint16_t* in = strip.data() + size_t(r) * side;
            float* out = into.values.get() + at;
            for (uint32_t c = 0; c < side; ++c) out[c] = float(in[c]);
            std::memset(into.bkgr.get() + at, 0, side);
            std::memset(into.roi.get() + at, 1, side);
        }
    }
    TIFFClose(tif);
}

// The plain 16-bit read: each file into a buffer of its own samples.
std::vector<uint16_t> plain_read(const std::string& path, bool mapped) {
    TIFF* tif = TIFFOpen(path.c_str(), mapped ? "r" : "rm");
    std::vector<uint16_t> buffer(size_t(side) * side);
    char* out = reinterpret_cast<char*>(buffer.data());
    const tstrip_t strips = TIFFNumberOfStrips(tif);
    for (tstrip_t s = 0; s < strips; ++s) out += TIFFReadEncodedStrip(tif, s, out, -1);
    TIFFClose(tif);
    return buffer;
}

// ---------------------------------------------------------------------------
// First load in fresh memory

void BM_first_load(benchmark::State& state) {
    const unsigned readers = unsigned(state.range(0));
    time_in_fresh_processes(state, [readers] {
        const auto start = std::chrono::steady_clock::now();
        return load(readers) ? seconds_since(start) : -1.0;
    });
    note_context(state, readers);
}

void BM_first_plain_layout(benchmark::State& state) {
    time_in_fresh_processes(state, [] {
        const auto start = std::chrono::steady_clock::now();
        std::vector<layout_buffers> images;
        std::vector<uint16_t> strip;
        for (const std::string& path : files().paths) {
            images.emplace_back();
            plain_layout_read(path, images.back(), strip);
        }
        benchmark::DoNotOptimize(images.data());
        return seconds_since(start);
    });
}

void BM_first_plain_16bit(benchmark::State& state) {
    time_in_fresh_processes(state, [] {
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::vector<uint16_t>> images;
        for (const std::string& path : files().paths) images.push_back(plain_read(path, true));
        benchmark::DoNotOptimize(images.data());
        return seconds_since(start);
    });
}

// ---------------------------------------------------------------------------
// Reload into the memory of the previous load

void BM_reload(benchmark::State& state) {
    const unsigned readers = unsigned(state.range(0));
    load(readers, state);
    for (auto _ : state) load(readers, state);
    vek::get_images().clear();
    vek::image_memory::hand_back();
    note_context(state, readers);
}

void BM_plain_layout_reused(benchmark::State& state) {
    calibration_files& f = files();
    std::vector<layout_buffers> images(f.paths.size());
    std::vector<uint16_t> strip;
    for (std::size_t i = 0; i < f.paths.size(); ++i) plain_layout_read(f.paths[i], images[i], strip);
    for (auto _ : state) {
        for (std::size_t i = 0; i < f.paths.size(); ++i) plain_layout_read(f.paths[i], images[i], strip);
        benchmark::DoNotOptimize(images.data());
    }
}

// ---------------------------------------------------------------------------
// Resident size after the first open and after closing and opening again

double resident_mib() {
    std::ifstream statm("/proc/self/statm");
    double pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * double(sysconf(_SC_PAGESIZE)) / double(1 << 20);
}

// The part of the resident memory that lies in transparent huge pages.
double huge_pages_mib() {
    std::ifstream rollup("/proc/self/smaps_rollup");
    std::string word;
    while (rollup >> word) {
        if (word == "AnonHugePages:") {
            double kib = 0;
            rollup >> kib;
            return kib / 1024;
        }
    }
    return 0;
}

void BM_reopen_resident(benchmark::State& state) {
    const unsigned readers = unsigned(state.range(0));
    files();
    std::vector<double> rss;
    for (auto _ : state) {
        rss = in_fresh_process(
            [readers] {
                const double before = resident_mib();
                if (!load(readers)) return std::vector<double>{};
                const double first = resident_mib();
                vek::get_images().clear();  // closing the calibration
                if (!load(readers)) return std::vector<double>{};
                const double huge = huge_pages_mib();
                return std::vector<double>{before, first, resident_mib(), huge};
            },
            4);
        if (rss.empty()) {
            state.SkipWithError("the child process failed");
            break;
        }
    }
    if (rss.size() == 4) {
        state.counters["rss_before_MiB"] = rss[0];
        state.counters["rss_first_MiB"] = rss[1];
        state.counters["rss_reopen_MiB"] = rss[2];
        state.counters["reopen_over_first"] = rss[2] / rss[1];
        state.counters["huge_pages_MiB"] = rss[3];
    }
    note_context(state, readers);
}

// ---------------------------------------------------------------------------
// The older rows, in this process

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
    vek::image_memory::hand_back();
    note_context(state, readers);
}

}  // namespace

// The rows in fresh processes come first, while this process holds no image.
BENCHMARK(BM_first_plain_layout)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_first_plain_16bit)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_first_load)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_reopen_resident)->Arg(1)->Arg(8)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_plain_layout_reused)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_reload)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_plain_libtiff_all_files)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_load_and_calculate)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_plain_libtiff_one_file)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_read_image_one_file)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    files();  // written before anything is timed
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
