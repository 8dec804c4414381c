// Masked image statistics and arithmetic against the plain loops that bound
// them. A 2048 x 2048 float image whose background is everything outside a
// disc (the model's outline) and whose region of interest is a centred square
// covering half the image. Each masked operation is listed next to a plain
// loop over the same arrays without any mask. The "scattered" variants add
// 5 % background pixels at random positions (dead or saturated pixels): the
// worst case for the block walk of the statistics, whose blocks then mostly
// need a pixel-by-pixel test.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <memory>
#include <random>

#include "image.h"

namespace {

constexpr int side = 2048;

std::unique_ptr<vek::image> make_image(unsigned seed, double scattered = 0) {
    auto img = std::make_unique<vek::image>();
    img->resize(side, side);
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> value(0.0f, 1000.0f);
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    const double centre = side / 2.0;
    const double radius = 0.45 * side;
    const int half = static_cast<int>(side / std::sqrt(2.0));  // square of half the area
    const int lo = (side - half) / 2;
    const int hi = lo + half;
    for (int r = 0; r < side; ++r) {
        for (int c = 0; c < side; ++c) {
            img->get_field()->set(c, r, value(gen));
            const bool off_model = std::hypot(c - centre, r - centre) > radius || chance(gen) < scattered;
            img->get_bkgr()->set(c, r, off_model ? 1 : 0);
            img->get_roi()->set(c, r, (c >= lo && c < hi && r >= lo && r < hi) ? 1 : 0);
        }
    }
    return img;
}

// The shared image, or its variant with scattered background pixels.
const vek::image& shared_image(bool scattered = false) {
    static const std::unique_ptr<vek::image> disc = make_image(1);
    static const std::unique_ptr<vek::image> noisy = make_image(1, 0.05);
    return scattered ? *noisy : *disc;
}

const float* plain_values() { return shared_image().get_field()->get_data(); }
constexpr std::size_t pixels = std::size_t(side) * side;

void BM_get_mean(benchmark::State& state, bool scattered) {
    const vek::image& img = shared_image(scattered);
    for (auto _ : state) benchmark::DoNotOptimize(vek::get_mean(img));
}

void BM_plain_sum(benchmark::State& state) {
    const float* v = plain_values();
    for (auto _ : state) {
        double sum = 0;
        for (std::size_t i = 0; i < pixels; ++i) sum += v[i];
        benchmark::DoNotOptimize(sum);
    }
}

void range_walk(benchmark::State& state, bool scattered, void (*range)(const vek::image&, double&, double&)) {
    const vek::image& img = shared_image(scattered);
    for (auto _ : state) {
        double mn, mx;
        range(img, mn, mx);
        benchmark::DoNotOptimize(mn);
        benchmark::DoNotOptimize(mx);
    }
}

void BM_get_min_max(benchmark::State& state, bool scattered) { range_walk(state, scattered, vek::get_min_max); }

// The automatic display range: the same walk, infinities left out.
void BM_get_finite_min_max(benchmark::State& state, bool scattered) {
    range_walk(state, scattered, vek::get_finite_min_max);
}

void BM_plain_min_max(benchmark::State& state) {
    const float* v = plain_values();
    for (auto _ : state) {
        float mn = v[0];
        float mx = v[0];
        for (std::size_t i = 0; i < pixels; ++i) {
            mn = v[i] < mn ? v[i] : mn;
            mx = v[i] > mx ? v[i] : mx;
        }
        benchmark::DoNotOptimize(mn);
        benchmark::DoNotOptimize(mx);
    }
}

void BM_get_std_dev(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(vek::get_std_dev(shared_image()));
}

// Two passes, as the standard deviation takes: the mean, then the squares.
void BM_plain_std_dev(benchmark::State& state) {
    const float* v = plain_values();
    for (auto _ : state) {
        double sum = 0;
        for (std::size_t i = 0; i < pixels; ++i) sum += v[i];
        const double m = sum / double(pixels);
        double squares = 0;
        for (std::size_t i = 0; i < pixels; ++i) {
            const double d = v[i] - m;
            squares += d * d;
        }
        benchmark::DoNotOptimize(std::sqrt(squares / double(pixels)));
    }
}

void BM_image_plus_image(benchmark::State& state, bool scattered) {
    std::unique_ptr<vek::image> a = make_image(2, scattered ? 0.05 : 0);
    std::unique_ptr<vek::image> b = make_image(3, scattered ? 0.05 : 0);
    for (auto _ : state) {
        *a += *b;
        benchmark::ClobberMemory();
    }
}

void BM_plain_add(benchmark::State& state) {
    std::unique_ptr<vek::image> a = make_image(2);
    std::unique_ptr<vek::image> b = make_image(3);
    float* av = a->get_field()->get_data();
    const float* bv = b->get_field()->get_data();
    for (auto _ : state) {
        for (std::size_t i = 0; i < pixels; ++i) av[i] += bv[i];
        benchmark::ClobberMemory();
    }
}

}  // namespace

BENCHMARK_CAPTURE(BM_get_mean, disc, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_get_mean, scattered, true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_plain_sum)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_get_min_max, disc, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_get_min_max, scattered, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_get_finite_min_max, disc, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_get_finite_min_max, scattered, true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_plain_min_max)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_get_std_dev)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_plain_std_dev)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_image_plus_image, disc, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_image_plus_image, scattered, true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_plain_add)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
