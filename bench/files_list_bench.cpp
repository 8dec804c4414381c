// The "Files List" dialog on a large folder: opening it, " >>" (every file
// chosen) and "<" (one chosen file given back, which lists the folder
// again), each beside what bounds it: listing the same folder with the
// dialog's own listing function. Folders of 1 000 and 10 000 files show how
// the cost grows.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QListWidget>
#include <QPushButton>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "dialogs/dlgFilesList.h"

namespace fs = std::filesystem;

namespace {

// A folder of n empty TIFF files, made once per size and removed at exit.
class folders {
public:
    // The check keeps a run that never asked for a folder from touching the filesystem at exit.
    ~folders() {
        std::error_code ec;
        if (!root_.empty()) fs::remove_all(root_, ec);
    }
    // The root folder is made on the first call. Each size then gets its own subfolder
    // "<root>/<n>/", filled once and reused by every later row with that size.
    const std::string& of(int n) {
        if (root_.empty()) {
            char name[] = "/tmp/files_list_bench_XXXXXX";
            if (!::mkdtemp(name)) throw std::runtime_error("no temporary folder");
            root_ = name;
        }
        auto found = made_.find(n);
        if (found != made_.end()) return found->second;
        const std::string dir = root_ + "/" + std::to_string(n) + "/";
        fs::create_directories(dir);
        for (int i = 0; i < n; ++i) {
            char file[32];
            // %05d pads to five digits, so frame_00000.tif to frame_09999.tif all sort in number
            // order for both sizes.
            std::snprintf(file, sizeof file, "frame_%05d.tif", i);
            // The temporary stream creates an empty file and closes it at the end of the
            // statement.
            std::ofstream(dir + file);
        }
        return made_.emplace(n, dir).first->second;
    }

private:
    std::string root_;
    std::map<int, std::string> made_;
};

// A global, so the folders outlive every row and are removed only after main returns.
folders the_folders;

std::unique_ptr<dlgFilesList> open(const std::string& folder) {
    auto dialog = std::make_unique<dlgFilesList>();
    dialog->add_ext("tif");
    dialog->set_dir(folder);
    dialog->show();
    return dialog;
}

// Finds the button by its object name and calls click() on it, as a user's press would.
void click(const dlgFilesList& dialog, const char* name) { dialog.findChild<QPushButton*>(name)->click(); }

void BM_list_folder(benchmark::State& state) {
    const std::string& folder = the_folders.of(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(vux_dialogs::folder_entries(folder, {"tif"}));
}

void BM_open(benchmark::State& state) {
    const std::string& folder = the_folders.of(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto dialog = open(folder);
        // Only building and showing the dialog is timed; its destruction is left out.
        state.PauseTiming();
        dialog.reset();
        state.ResumeTiming();
    }
}

void BM_add_all(benchmark::State& state) {
    const std::string& folder = the_folders.of(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        // Opening stays outside the timing, so this row measures the click alone.
        auto dialog = open(folder);
        state.ResumeTiming();
        click(*dialog, "add_all_button");
        state.PauseTiming();
        // Every one of the n files must end up chosen, otherwise the row is reported as an error.
        if (dialog->get_files().size() != static_cast<size_t>(state.range(0))) state.SkipWithError("not all chosen");
        dialog.reset();
        state.ResumeTiming();
    }
}

void BM_remove_one(benchmark::State& state) {
    const std::string& folder = the_folders.of(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        auto dialog = open(folder);
        click(*dialog, "add_all_button");
        auto* chosen = dialog->findChild<QListWidget*>("files_list");
        // The middle row is chosen, e.g. row 500 of 1 000, and this setup is left out of the
        // timing.
        chosen->setCurrentRow(chosen->count() / 2);
        state.ResumeTiming();
        click(*dialog, "remove_button");
        state.PauseTiming();
        // Exactly one file must have been given back, so the chosen list holds n − 1.
        if (dialog->get_files().size() + 1 != static_cast<size_t>(state.range(0))) state.SkipWithError("not removed");
        dialog.reset();
        state.ResumeTiming();
    }
}

}  // namespace

BENCHMARK(BM_list_folder)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_open)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_add_all)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_remove_one)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // The offscreen platform is set before QApplication is built, so the dialogs can be shown
    // without a display. QApplication must exist before any row creates a widget.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
