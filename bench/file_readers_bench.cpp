// Every text reader on a file of 50 MB, each beside what bounds it: reading
// the same file whole into memory (BM_read_whole_file). Two shapes of file
// for each reader: one line of 50 MB (a value, a row or a block of numbers)
// in an otherwise ordinary file, and 50 MB of short lines. A reader is meant
// to read or refuse either within 2 s on one core.
//
// The files are made once, before the first row runs, in a temporary folder
// removed at exit. The numbers are wall-clock times of one read each.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>

#include "feature_ini.h"
#include "markersImport.h"
#include "markers_io.h"
#include "messages.h"
#include "paint_file.h"
#include "palette_array.h"
#include "lutPalette.h"
#include "vek_calibration.h"
#include "vek_errors.h"
#include "vek_ini_file.h"
#include "vux_project_file.h"
#include "whole_file.h"

namespace fs = std::filesystem;

namespace {

// 50u << 20 is 50 × 1 048 576 = 52 428 800 bytes; every builder below stops as soon as it reaches
// or passes this size, so a file ends at or a little over it.
constexpr std::size_t file_size = 50u << 20;

// count copies of unit, cut to about file_size bytes.
std::string repeated(const std::string& unit, std::size_t bytes = file_size) {
    // Whole units are appended until the size reaches bytes, so the result can pass bytes by less
    // than one unit. The 16-byte and 8-byte units land exactly on 52 428 800; the 19-byte row
    // units of the .cls and .csv files overshoot.
    std::string out;
    // The extra unit.size() covers the last append that overshoots, so the string is allocated
    // only once.
    out.reserve(bytes + unit.size());
    while (out.size() < bytes) out += unit;
    return out;
}

// Short key lines numbered from 0, about file_size bytes.
std::string key_lines() {
    std::string out;
    out.reserve(file_size + 32);
    // Each line is "key<i>=<i % 97>\n", e.g. i = 100 gives "key100=3\n". Keys keep growing while
    // values stay below 97, and lines are added until the size reaches file_size.
    for (long i = 0; out.size() < file_size; ++i) out += "key" + std::to_string(i) + "=" + std::to_string(i % 97) + "\n";
    return out;
}

// The long value or the short key lines are placed right after this head, so they fall inside the
// [paint] section, before paint_tail.
const char* const paint_head =
    "[head]\nversion=2.51\n[paint]\ngamma11=0\ngamma21=1\ndefault_pressure_unit=Pa\n"
    "normalizing_pressure=100000\nminimal_pressure=60000\nmaximal_pressure=120000\n";
// Closes the file with a [test] section after the bulk, so a reader must get past the long part to
// reach it.
const char* const paint_tail = "[test]\ntype=double\nlist_file=calibration.cls\n";

// Ends in the [test_point] section, so the bulk of a .vux fixture sits there, followed by beta=-1
// as the last key.
const char* const project_head =
    "[head]\nversion=2.51\n[test]\ntest_id=T1\nmodel_id=M1\ntype=double\n"
    "[test_point]\ntest_point_id=P1\nmach=0,8\nalpha=4,5\n";

// The files of every row, by name, made on first use.
class fixtures {
public:
    // Built on the first call, which run makes before its timing loop, and destroyed at exit,
    // which removes the folder and every file in it.
    static fixtures& get() {
        static fixtures f;
        return f;
    }
    ~fixtures() {
        std::error_code ec;
        // The error_code form keeps a failed removal from throwing out of the destructor.
        fs::remove_all(dir_, ec);
    }
    // The first call for a name writes the file and stores its path; later calls return the same
    // stored string. That reference stays valid because std::map never moves its nodes.
    const std::string& file(const std::string& name) {
        auto found = files_.find(name);
        if (found != files_.end()) return found->second;
        const std::string path = (dir_ / name).string();
        // The temporary stream is flushed and closed at the end of this statement, so the whole
        // file is on disk before its path is returned.
        std::ofstream(path, std::ios::binary) << make(name);
        return files_[name] = path;
    }

private:
    // mkdtemp fills in the XXXXXX in place and creates the folder; if that fails, the throw leaves
    // get() and the first row that asked for a file.
    fixtures() {
        char pattern[] = "/tmp/lumeter-readers-bench-XXXXXX";
        if (!::mkdtemp(pattern)) throw std::runtime_error("cannot make a temporary folder");
        dir_ = pattern;
    }
    static std::string make(const std::string& name) {
        // This 50 MB value is built on every call, whichever name is asked for.
        const std::string long_value = repeated("0123456789abcdef");
        if (name == "long.vux") return project_head + ("note=" + long_value + "\n") + "beta=-1\n";
        if (name == "short.vux") return project_head + key_lines() + "beta=-1\n";
        if (name == "long.clb") return paint_head + ("note=" + long_value + "\n") + paint_tail;
        if (name == "short.clb") return paint_head + key_lines() + paint_tail;
        if (name == "long.ini") return "[s]\nk=" + long_value + "\nj=2\n";
        if (name == "short.ini") return "[s]\n" + key_lines();
        if (name == "long.mrk") {
            // One block of 50 MB: as many x coordinates as the count says.
            const std::string x = repeated("    12.5", file_size);
            // The 8-byte unit divides 52 428 800 exactly, so n = 6 553 600, and the count matches
            // the number of values in the block.
            const std::size_t n = x.size() / 8;
            return "<?xml version=\"1.0\"?>\n<ObjectMarkers>\n<NodesNumber>" + std::to_string(n) +
                   "</NodesNumber>\n<Function id=\"x\">" + x + "</Function>\n</ObjectMarkers>";
        }
        // The count says 3 while the block holds 6 553 600 values, so the reader faces a count
        // that does not match.
        if (name == "long_count.mrk") {
            // A block of 50 MB that the count does not match.
            return "<?xml version=\"1.0\"?>\n<ObjectMarkers>\n<NodesNumber>3</NodesNumber>\n<Function id=\"x\">" +
                   repeated("    12.5", file_size) + "</Function>\n</ObjectMarkers>";
        }
        if (name == "written.mrk") {
            // 50 MB as the writer writes markers: x, y, active and id blocks.
            const std::size_t n = file_size / 38;
            std::string x, y, active, id;
            for (std::size_t i = 0; i < n; ++i) {
                x += "    " + std::to_string(i % 4096) + ".5";
                y += "    " + std::to_string(i % 3000) + ".25";
                // Only markers whose index is a multiple of 7 are written as inactive, starting
                // with marker 0.
                active += i % 7 ? "    1" : "    0";
                id += "    " + std::to_string(i + 1);
            }
            return "<?xml version=\"1.0\"?>\n<ObjectMarkers>\n    <NodesNumber>" + std::to_string(n) +
                   "</NodesNumber>\n    <Function id=\"x\">\n    " + x + "\n    </Function>\n    <Function id=\"y\">\n    " +
                   y + "\n    </Function>\n    <Function id=\"active\">\n    " + active +
                   "\n    </Function>\n    <Function id=\"id\">\n    " + id + "\n    </Function>\n</ObjectMarkers>";
        }
        // After the "n251" line and the column names, one row whose third field is the 50 MB
        // value.
        if (name == "long.cls") return "n251\nP,Pa T,K Isens Lsens\n1 2 " + long_value + " 3\n";
        // Rows of 19 bytes each, repeated to about 50 MB.
        if (name == "short.cls") return "n251\nP,Pa T,K Isens Lsens\n" + repeated("100000 293 a.tif 1\n");
        if (name == "long.csv") return "P[Pa],T[K],Isens,Lsens\n1,2," + long_value + ",3\n";
        if (name == "short.csv") return "P[Pa],T[K],Isens,Lsens\n" + repeated("100000,293,a.tif,1\n");
        // The same five numbers, separated by spaces only, so the whole file is one line;
        // short.mpt ends each group of five with a newline.
        if (name == "long.mpt") return repeated("1.5  2.5  0  0  1  ");
        if (name == "short.mpt") return repeated("1.5  2.5  0  0  1\n");
        if (name == "long.apm") return repeated("1.5 2.5 3.5 ");
        if (name == "short.apm") return repeated("1.5 2.5 3.5\n");
        // After the "table 256" line, triples of numbers either on one line or one triple per
        // line; palette_array reads these same files.
        if (name == "long.lut") return "table 256\n" + repeated("0.5 0.25 1 ");
        if (name == "short.lut") return "table 256\n" + repeated("0.5 0.25 1\n");
        // Only vek::GenericError is caught in run, so this runtime_error for an unknown name ends
        // the benchmark run.
        throw std::runtime_error("no fixture " + name);
    }

    fs::path dir_;
    std::map<std::string, std::string> files_;
};

// Runs read once per iteration on the fixture; a refusal counts as a read.
void run(benchmark::State& state, const std::string& name, const std::function<void(const std::string&)>& read) {
    // Asked for before the loop, so making a file is never part of the timed reads.
    const std::string& file = fixtures::get().file(name);
    for (auto _ : state) {
        // Only vek::GenericError is swallowed, so a reader that refuses a file is timed like one
        // that reads it; any other exception leaves the row.
        try {
            read(file);
        } catch (const vek::GenericError&) {
        }
    }
    // Iterations × the size on disk, so the report shows throughput, about 50 MB for each read.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(fs::file_size(file)));
}

void BM_read_whole_file(benchmark::State& state, const char* name) {
    run(state, name, [](const std::string& file) {
        std::string bytes;
        vek::read_whole_file(file, bytes);
        benchmark::DoNotOptimize(bytes.data());
    });
}

void BM_text_project(benchmark::State& state, const char* name) {
    // While these rows run, message output goes to functions that drop the text, and the second
    // function always returns false. The defaults are put back after the loop.
    vek::set_custom_message_fun([](const std::string&) {}, [](const std::string&) { return false; });
    run(state, name, [](const std::string& file) { benchmark::DoNotOptimize(read_vux_data(file, false)); });
    vek::set_default_message_fun();
}

void BM_paint_file(benchmark::State& state, const char* name) {
    run(state, name, [](const std::string& file) {
        vek::paintFeatures paint;
        read_paint_file(file, paint);
        benchmark::DoNotOptimize(paint.gamma[1][0]);
    });
}

void BM_ini_profile_string(benchmark::State& state, const char* name) {
    // In long.ini the key j comes after the 50 MB line, so the reader must pass it. short.ini has
    // no j, so that row ends on the default "".
    run(state, name, [](const std::string& file) { benchmark::DoNotOptimize(get_profile_string(file, "s", "j", "")); });
}

// A hundred look-ups in one loaded file, as a project's reading makes.
void BM_ini_lookups(benchmark::State& state, const char* name) {
    run(state, name, [](const std::string& file) {
        vek_ini_file ini;
        ini.open(file, true);
        // The keys run from key0 to key783981 (99 × 7919). All of them are in short.ini, well
        // within its first 50 MB of lines; long.ini holds only k and j, so every look-up there
        // misses.
        for (int i = 0; i < 100; ++i)
            benchmark::DoNotOptimize(ini.get_value("s", "key" + std::to_string(i * 7919), "d"));
    });
}

void BM_mrk_markers(benchmark::State& state, const char* name) {
    run(state, name, [](const std::string& file) {
        vek::markerSet set;
        read_mrk_markers(file, set);
        benchmark::DoNotOptimize(set.count());
    });
}

void BM_calibration_list(benchmark::State& state, const char* name) {
    run(state, name, [](const std::string& file) {
        vek::vek_calibration table;
        table.load_file(file);
        benchmark::DoNotOptimize(table.entries.size());
    });
}

void BM_calibration_csv(benchmark::State& state, const char* name) {
    run(state, name, [](const std::string& file) {
        vek::vek_calibration table;
        table.load_csv_file(file);
        benchmark::DoNotOptimize(table.entries.size());
    });
}

void BM_mpt_markers(benchmark::State& state, const char* name) {
    run(state, name, [](const std::string& file) {
        vek::markerSet set;
        read_mpt_markers(file, set, 0);
        benchmark::DoNotOptimize(set.count());
    });
}

void BM_apm_markers(benchmark::State& state, const char* name) {
    run(state, name, [](const std::string& file) {
        vek::markerSet set;
        read_apm_markers(file, set);
        benchmark::DoNotOptimize(set.count());
    });
}

void BM_lut_palette(benchmark::State& state, const char* name) {
    run(state, name, [](const std::string& file) {
        lutPalette palette;
        palette.load(file);
        benchmark::DoNotOptimize(palette.colours.size());
    });
}

void BM_palette_array(benchmark::State& state, const char* name) {
    run(state, name, [](const std::string& file) {
        palette_array palette;
        benchmark::DoNotOptimize(palette.load(file));
    });
}

// Registers two rows for a reader, one per file shape. UseRealTime reports wall-clock time, as the
// header says.
#define READER_ROWS(bench, long_file, short_file)                                                     \
    BENCHMARK_CAPTURE(bench, long_line, long_file)->Unit(benchmark::kMillisecond)->UseRealTime();    \
    BENCHMARK_CAPTURE(bench, short_lines, short_file)->Unit(benchmark::kMillisecond)->UseRealTime()

READER_ROWS(BM_read_whole_file, "long.vux", "short.vux");
READER_ROWS(BM_text_project, "long.vux", "short.vux");
READER_ROWS(BM_paint_file, "long.clb", "short.clb");
READER_ROWS(BM_ini_profile_string, "long.ini", "short.ini");
READER_ROWS(BM_ini_lookups, "long.ini", "short.ini");
// The marker-block reader gets three rows of its own (matching count, wrong count, written layout)
// instead of the long/short pair.
BENCHMARK_CAPTURE(BM_mrk_markers, long_block, "long.mrk")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_mrk_markers, long_block_other_count, "long_count.mrk")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_mrk_markers, written, "written.mrk")->Unit(benchmark::kMillisecond)->UseRealTime();
READER_ROWS(BM_calibration_list, "long.cls", "short.cls");
READER_ROWS(BM_calibration_csv, "long.csv", "short.csv");
READER_ROWS(BM_mpt_markers, "long.mpt", "short.mpt");
READER_ROWS(BM_apm_markers, "long.apm", "short.apm");
READER_ROWS(BM_lut_palette, "long.lut", "short.lut");
READER_ROWS(BM_palette_array, "long.lut", "short.lut");

}  // namespace

BENCHMARK_MAIN();
