// Painting the field view: a 4096 x 4096 image in a 1920 x 1080 view, a
// first paint (after the picture was dropped), a scroll by 16 pixels, a zoom
// step and a change of the viewing limits, each beside what bounds it: a
// plain loop that maps the same visible floats through a 256-entry colour
// table. And the same paint with 3000 markers on the image, beside the paint
// without them.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "Image_wgt.h"
#include "image.h"

namespace {

constexpr int side = 4096;
constexpr int view_w = 1920;
constexpr int view_h = 1080;

struct view_setup {
    std::unique_ptr<vek::image> image;
    std::unique_ptr<VekFieldView> view;
    QImage target{view_w, view_h, QImage::Format_RGB32};

    view_setup() {
        image = std::make_unique<vek::image>();
        image->init(side, side, true, true, true);
        float* v = image->get_field()->get_data();
        for (int r = 0; r < side; ++r)
            for (int c = 0; c < side; ++c) v[c + std::ptrdiff_t(r) * side] = float((c * 7 + r * 13) % 1000);
        image->get_bkgr()->fill(0);
        image->get_roi()->fill(1);
        image->set_range(0.0, 1000.0);
        view = std::make_unique<VekFieldView>();
        view->setFrameShape(QFrame::NoFrame);
        view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->resize(view_w, view_h);
        view->show();
        view->set_image(image.get());
        view->setContentsPos(1000, 1000);
    }

    // What a paint event of the whole viewport does.
    void paint() {
        QPainter painter(&target);
        const int x = view->contentsX(), y = view->contentsY();
        painter.translate(-x, -y);
        view->drawContents(&painter, x, y, view->visibleWidth(), view->visibleHeight());
    }
};

std::unique_ptr<view_setup> the_setup;  // made on first use, gone before the application

view_setup& setup() {
    if (!the_setup) the_setup = std::make_unique<view_setup>();
    return *the_setup;
}

void BM_first_paint(benchmark::State& state) {
    view_setup& s = setup();
    for (auto _ : state) {
        s.view->refresh();
        s.paint();
    }
}

void BM_scroll_16_pixels(benchmark::State& state) {
    view_setup& s = setup();
    s.paint();
    int step = 16;
    for (auto _ : state) {
        s.view->scrollBy(step, 0);
        step = -step;
        s.paint();
    }
}

void BM_zoom_step(benchmark::State& state) {
    view_setup& s = setup();
    bool in = true;
    for (auto _ : state) {
        if (in) {
            s.view->zoom_in(0);
        } else {
            s.view->zoom_out(0);
        }
        in = !in;
        s.paint();
    }
    s.image->get_fashion()->zoom = 1.0;
    s.view->refresh();
    s.view->setContentsPos(1000, 1000);
}

void BM_limits_change(benchmark::State& state) {
    view_setup& s = setup();
    bool wide = true;
    for (auto _ : state) {
        s.image->set_range(0.0, wide ? 1200.0 : 1000.0);
        wide = !wide;
        s.view->refresh();
        s.paint();
    }
}

// The bound: the visible floats mapped through a colour table.
void BM_plain_colour_table_loop(benchmark::State& state) {
    view_setup& s = setup();
    std::array<QRgb, 256> table;
    for (int k = 0; k < 256; ++k) table[std::size_t(k)] = qRgb(k, 255 - k, k / 2);
    const float* values = s.image->get_field()->get_data();
    const float scale = 255.0f / 1000.0f;
    for (auto _ : state) {
        for (int j = 0; j < view_h; ++j) {
            const float* row = values + std::ptrdiff_t(side - 1 - (1000 + j)) * side + 1000;
            QRgb* line = reinterpret_cast<QRgb*>(s.target.scanLine(j));
            for (int i = 0; i < view_w; ++i) {
                const int k = std::clamp(static_cast<int>(row[i] * scale), 0, 255);
                line[i] = table[std::size_t(k)];
            }
        }
        benchmark::DoNotOptimize(s.target.bits());
    }
}

// A repaint of the same area (the picture kept), with the markers given.
void repaint_with_markers(benchmark::State& state, int count) {
    view_setup& s = setup();
    std::vector<vek::marker>& markers = s.image->markers.markers;
    markers.clear();
    for (int k = 0; k < count; ++k) {
        vek::marker m;
        m.x = (k * 2654435761u) % side;
        m.y = (k * 40503u + 17) % side;
        m.id = k + 1;
        m.active = k % 5 != 0;
        markers.push_back(m);
    }
    s.paint();
    for (auto _ : state) s.paint();
    markers.clear();
}

void BM_paint_without_markers(benchmark::State& state) { repaint_with_markers(state, 0); }
void BM_paint_with_3000_markers(benchmark::State& state) { repaint_with_markers(state, 3000); }

}  // namespace

BENCHMARK(BM_plain_colour_table_loop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_first_paint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_scroll_16_pixels)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_zoom_step)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_limits_change)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_paint_without_markers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_paint_with_3000_markers)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    the_setup.reset();
    return 0;
}
