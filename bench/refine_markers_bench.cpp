// refine_markers over 500 dark markers of a 2048 x 2048 image, each starting
// a pixel or two off its spot; "per_marker" is the time of one refinement.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "image.h"
#include "marker_matcher.h"

namespace {

constexpr int image_size = 2048;
constexpr int n_markers = 500;

struct scene {
    vek::image image;
    std::vector<vek::marker> start;  // where the markers begin
};

// 25 x 20 blurred pits of the marker size s on a 100 background, 80 pixels
// apart, at sub-pixel centres.
scene make_scene(int s) {
    scene sc;
    sc.image.resize(image_size, image_size);
    vek::bitmap<float>& field = *sc.image.get_field();
    field.fill(100.0f);
    for (int i = 0; i < n_markers; ++i) {
        const double x = 60 + 80 * (i % 25) + 0.1 * (i % 7);
        const double y = 60 + 80 * (i / 25) + 0.13 * (i % 5);
        for (int r = static_cast<int>(y) - s; r <= static_cast<int>(y) + s; ++r)
            for (int c = static_cast<int>(x) - s; c <= static_cast<int>(x) + s; ++c) {
                const double d = std::hypot(c - x, r - y);
                field.at(c, r) -= static_cast<float>(30.0 * std::erfc((d - s / 2.0) / 1.0));
            }
        vek::marker m;
        m.x = x + 1.5;
        m.y = y - 1.0;
        m.active = true;
        sc.start.push_back(m);
    }
    return sc;
}

int matcher_size(int s) {
    for (int b : {8, 16, 32, 64})
        if (b >= 2 * s) return b;
    return 128;
}

void refine_markers(benchmark::State& state) {
    const int s = static_cast<int>(state.range(0));
    scene sc = make_scene(s);
    marker_matcher matcher(matcher_size(s));
    matcher.make_disc_kernel(s);
    for (auto _ : state) {
        state.PauseTiming();
        sc.image.markers.markers = sc.start;
        state.ResumeTiming();
        matcher.refine_markers(sc.image);
    }
    state.counters["per_marker"] =
        benchmark::Counter(static_cast<double>(n_markers) * state.iterations(),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(refine_markers)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
