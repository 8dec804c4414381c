// roi_statistics of a two-channel point with both dark images over a
// 1024 x 1024 region of 2048 x 2048 float images, beside the plain loop that
// only sums the same four value arrays over the same window. The statistics
// read the two masks as well and divide once per pixel; the goal is to stay
// within twice the plain loop's time.
#include <benchmark/benchmark.h>

#include <memory>

#include "image.h"
#include "roi_statistics.h"

namespace {

constexpr int size = 2048;
constexpr int x1 = 512, x2 = 1536, y1 = 512, y2 = 1536;

std::unique_ptr<vek::image> make_image(float base, float slope) {
    auto img = std::make_unique<vek::image>();
    img->resize(size, size);
    float* v = img->get_field()->get_data();
    for (int r = 0; r < size; ++r)
        for (int c = 0; c < size; ++c) v[c + static_cast<std::ptrdiff_t>(r) * size] = base + slope * ((c * 7 + r * 3) % 97);
    return img;
}

struct point_images {
    std::unique_ptr<vek::image> sens = make_image(1000.0f, 2.0f);
    std::unique_ptr<vek::image> ref = make_image(800.0f, 1.0f);
    std::unique_ptr<vek::image> dark_sens = make_image(50.0f, 0.1f);
    std::unique_ptr<vek::image> dark_ref = make_image(40.0f, 0.1f);
};

point_images& images() {
    static point_images p;
    return p;
}

void set_pixel_counters(benchmark::State& state) {
    const double pixels = double(x2 - x1 - 1) * double(y2 - y1 - 1);  // the odd window, 1023 x 1023
    state.counters["pixels/s"] = benchmark::Counter(pixels * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_roi_statistics(benchmark::State& state) {
    point_images& p = images();
    for (auto _ : state) {
        double sens_grad[2], ref_grad[2], mean_sens, mean_ref;
        double v = roi_statistics(p.sens.get(), p.ref.get(), x1, x2, y1, y2, sens_grad, ref_grad, mean_sens, mean_ref,
                                  p.dark_sens.get(), p.dark_ref.get());
        benchmark::DoNotOptimize(v);
        benchmark::DoNotOptimize(sens_grad);
        benchmark::DoNotOptimize(ref_grad);
    }
    set_pixel_counters(state);
}

// The bound: the same window of the four value arrays, summed into doubles.
void BM_plain_sum_of_four_arrays(benchmark::State& state) {
    point_images& p = images();
    const float* a = p.sens->get_field()->get_data();
    const float* b = p.ref->get_field()->get_data();
    const float* c = p.dark_sens->get_field()->get_data();
    const float* d = p.dark_ref->get_field()->get_data();
    for (auto _ : state) {
        double sa = 0, sb = 0, sc = 0, sd = 0;
        for (int r = y1; r <= y2 - 2; ++r) {
            const std::ptrdiff_t row = static_cast<std::ptrdiff_t>(r) * size;
            for (int col = x1; col <= x2 - 2; ++col) {
                sa += a[row + col];
                sb += b[row + col];
                sc += c[row + col];
                sd += d[row + col];
            }
        }
        benchmark::DoNotOptimize(sa);
        benchmark::DoNotOptimize(sb);
        benchmark::DoNotOptimize(sc);
        benchmark::DoNotOptimize(sd);
    }
    set_pixel_counters(state);
}

}  // namespace

BENCHMARK(BM_roi_statistics)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_plain_sum_of_four_arrays)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
