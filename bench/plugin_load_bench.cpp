// Loading plug-in modules, as every start of the program and of a host does:
// a module is first loaded in a short-lived child process, so that one that
// dies while it loads takes only that child with it. Side by side: the same
// module loaded and asked for its interface in this process alone, which
// bounds it; and the shipped modules into a fresh manager.
#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <filesystem>
#include <string>

#include "plugin_manager.h"
#include "plugins/lumeter_2dio.h"

namespace {

const std::string shipped_dir = LUMETER_TEST_PLUGIN_DIR;
const std::string probe_dir = (std::filesystem::path(LUMETER_TEST_PLUGIN_DIR).parent_path() / "test-plugins").string();

// One module that no other part of this process holds, so that each load
// is its first: tried in a child, then loaded here. It is unloaded when the
// manager goes.
void BM_LoadOneModuleTriedFirst(benchmark::State& state) {
    for (auto _ : state) {
        vek::plugin_manager m;
        if (m.load("a_probe.2dio", probe_dir) != 1) state.SkipWithError("the probe module did not load");
    }
}
BENCHMARK(BM_LoadOneModuleTriedFirst)->Unit(benchmark::kMillisecond);

// The same module loaded and described in this process only.
void BM_LoadOneModuleHereOnly(benchmark::State& state) {
    const std::string file = probe_dir + "/a_probe.2dio";
    for (auto _ : state) {
        void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            state.SkipWithError("the probe module did not load");
            break;
        }
        auto describe = reinterpret_cast<lumeter_2dio_describe_fn>(dlsym(handle, LUMETER_2DIO_DESCRIBE_SYMBOL));
        benchmark::DoNotOptimize(describe ? describe() : nullptr);
        dlclose(handle);
    }
}
BENCHMARK(BM_LoadOneModuleHereOnly)->Unit(benchmark::kMillisecond);

// The shipped modules into a fresh manager, as at a start (a module that
// stays loaded, as the TIFF module does, is tried once only).
void BM_LoadTheShippedModules(benchmark::State& state) {
    for (auto _ : state) {
        vek::plugin_manager m;
        benchmark::DoNotOptimize(m.load("*.2dio", shipped_dir));
    }
}
BENCHMARK(BM_LoadTheShippedModules)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
