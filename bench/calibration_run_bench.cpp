// A whole calibration run over 40 two-channel points of 1024 x 1024 images
// with both dark images, beside the plain loop that only sums the same value
// bytes, and the same run over a one-pixel region, which leaves everything
// but the statistics: finding the images, the fit and the result images.
#include <benchmark/benchmark.h>

#include <cmath>

#include "calibration_operation.h"
#include "data_set.h"
#include "image.h"
#include "images_list.h"
#include "vekDataTypes.h"
#include "vek_calibration.h"
#include "vek_threads.h"

namespace {

constexpr int size = 1024;
constexpr int n_points = 40;

vek::image* make_image(float value, const char* name = nullptr) {
    auto* img = new vek::image();
    img->resize(size, size);
    float* v = img->get_field()->get_data();
    for (int r = 0; r < size; ++r)
        for (int c = 0; c < size; ++c)
            v[c + static_cast<std::ptrdiff_t>(r) * size] = value + 0.01f * float((c * 7 + r * 3) % 97);
    if (name) img->get_field()->set_name(name);
    return img;
}

// 40 points: 5 temperatures x 8 pressures, loaded as the program loads them.
vek::vek_calibration& calibration() {
    static vek::vek_calibration table = [] {
        vek::vek_calibration t;
        t.single = false;
        t.p_unit = "Pa";
        t.t_unit = "C";
        vek::imagesList& images = vek::get_images();
        images.clear();
        images.add(make_image(40.0f, "wind_off_dark_refe"), false);
        images.add(make_image(50.0f, "wind_off_dark_sens"), false);
        for (int k = 0; k < n_points; ++k) {
            const double T = 10.0 + 10.0 * (k / 8);
            const double P = 20000.0 + 10000.0 * (k % 8);
            t.entries.emplace_back(P, T, "s.tif", 1.0, "r.tif", 1.0);
            // Intensity falls with pressure and temperature, as a paint's does.
            const float I = float(2000.0 / (0.3 + 0.7 * P / 60000.0) * (1.0 - 0.005 * (T - 20.0)));
            images.add(make_image(I + 50.0f), false);
            images.add(make_image(1000.0f + 40.0f), false);
        }
        return t;
    }();
    return table;
}

void set_region(int x1, int x2, int y1, int y2) {
    vek::dataSetInterface& node = vek::vek_db().node("project/sens_paint/");
    vek::set_entry(node, "roi_x1", x1);
    vek::set_entry(node, "roi_x2", x2);
    vek::set_entry(node, "roi_y1", y1);
    vek::set_entry(node, "roi_y2", y2);
    vek::set_entry(node, "normalizing_pressure", 50000.0);
    vek::set_entry(node, "normalizing_temperature", 20.0);
}

void run_calibration(benchmark::State& state) {
    vek::vek_calibration& table = calibration();
    calibration_image measured, fitted;
    message_channel channel;
    for (auto _ : state) {
        vek::vek_calibration copy(table);
        calibration_operation op(&copy, &measured, &fitted);
        op.run(channel);
        if (op.state() != vek_operation::state_done) state.SkipWithError(channel.last_text().c_str());
    }
}

void BM_calibration_run(benchmark::State& state) {
    set_region(0, size, 0, size);
    run_calibration(state);
}

void BM_calibration_run_one_pixel_region(benchmark::State& state) {
    set_region(500, 500, 500, 500);
    run_calibration(state);
}

// The bound: the value bytes the statistics read (each point's two images and
// the two dark images over the same 1023 x 1023 window), summed into doubles.
void BM_plain_sum_of_the_same_values(benchmark::State& state) {
    calibration();
    vek::imagesList& images = vek::get_images();
    const float* dark_refe = images.get(0)->get_field()->get_data();
    const float* dark_sens = images.get(1)->get_field()->get_data();
    for (auto _ : state) {
        double total = 0;
        for (int k = 0; k < n_points; ++k) {
            const float* a = images.get(2 + 2 * k)->get_field()->get_data();
            const float* b = images.get(3 + 2 * k)->get_field()->get_data();
            double sa = 0, sb = 0, sc = 0, sd = 0;
            for (int r = 0; r < size - 1; ++r) {
                const std::ptrdiff_t row = static_cast<std::ptrdiff_t>(r) * size;
                for (int c = 0; c < size - 1; ++c) {
                    sa += a[row + c];
                    sb += b[row + c];
                    sc += dark_sens[row + c];
                    sd += dark_refe[row + c];
                }
            }
            total += sa + sb + sc + sd;
        }
        benchmark::DoNotOptimize(total);
    }
}

}  // namespace

BENCHMARK(BM_calibration_run)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_plain_sum_of_the_same_values)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_calibration_run_one_pixel_region)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
