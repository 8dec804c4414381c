// The correlation of two w x w windows (transforms of 2w x 2w cells) beside
// the FFTW forward + backward pair of the same size that bounds it.
#include <benchmark/benchmark.h>

#include <fftw3.h>

#include <random>

#include "fft_convolver.h"

namespace {

vek::bitmap<float> noise(int n, unsigned seed) {
    vek::bitmap<float> b(vek::size2d(n, n));
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> d(0.0f, 1.0f);
    for (int64_t k = 0; k < b.get_count(); ++k) b.get_data()[k] = d(gen);
    return b;
}

void correlation(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    fft_convolver conv(n, n);
    const vek::bitmap<float> a = noise(n, 1), b = noise(n, 2);
    vek::bitmap<float> out(vek::size2d(n, n));
    for (auto _ : state) {
        conv.correlation(out, a, b, true, true);
        benchmark::DoNotOptimize(out.get_data());
    }
}

// One forward and one backward transform of 2n x 2n cells, planned as the
// convolver plans them.
void bare_fftw_pair(benchmark::State& state) {
    const int n = 2 * static_cast<int>(state.range(0));
    fftwf_complex* in = fftwf_alloc_complex(static_cast<std::size_t>(n) * n);
    fftwf_complex* spectrum = fftwf_alloc_complex(static_cast<std::size_t>(n) * n);
    fftwf_plan forward = fftwf_plan_dft_2d(n, n, in, spectrum, FFTW_FORWARD, FFTW_MEASURE);
    fftwf_plan backward = fftwf_plan_dft_2d(n, n, spectrum, in, FFTW_BACKWARD, FFTW_MEASURE);
    std::mt19937 gen(3);
    std::uniform_real_distribution<float> d(0.0f, 1.0f);
    for (int k = 0; k < n * n; ++k) {
        in[k][0] = d(gen);
        in[k][1] = 0.0f;
    }
    for (auto _ : state) {
        fftwf_execute(forward);
        fftwf_execute(backward);
        benchmark::DoNotOptimize(in);
    }
    fftwf_destroy_plan(forward);
    fftwf_destroy_plan(backward);
    fftwf_free(in);
    fftwf_free(spectrum);
}

}  // namespace

BENCHMARK(correlation)->Arg(32)->Arg(64);
BENCHMARK(bare_fftw_pair)->Arg(32)->Arg(64);
BENCHMARK_MAIN();
