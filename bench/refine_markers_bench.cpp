// refine_markers over 500 dark markers of a 2048 x 2048 image, each starting
// a pixel or two off its spot; "per_marker" is the time of one refinement.
//
// refine_markers_lit does the same on a lit model: the background under each
// marker slopes by 0, 0.2, 0.5 or 1 count per pixel in a direction of its
// own, once clean and once under noise of 2 % of the spots' contrast. Its
// counters give the largest error of a refined centre for each slope
// ("worst_clean_0.5", "worst_noisy_1", in pixels) and the markers that did
// not move at all ("missed").
//
// refine_markers_neighbours puts the spots side by side, in pairs and rows
// (see make_neighbour_scene).
//
// refine_markers_soft_neighbours, _uneven_light, _large_dots, _blank, _rings
// and _ellipses refine the scenes users meet (see make_user_scene); each
// should take at most 3 times refine_markers_lit's per_marker of the same
// marker size.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "image.h"
#include "marker_matcher.h"

namespace {

constexpr int image_size = 2048;
constexpr int n_markers = 500;
constexpr int cell = 80;  // the markers' spacing

// The illumination of the lit scenes.
struct lighting {
    double slope = 0;    // counts per pixel, towards a random direction for each marker
    bool noisy = false;  // noise of 2 % of the contrast (60)
};

struct scene {
    vek::image image;
    std::vector<vek::marker> start;  // where the markers begin
    std::vector<double> x, y;        // the spots' centres
    int next_start = 0;              // the next of start_offsets, for add_spot_in_turn

    // A spot centred at (spot_x, spot_y) whose marker begins (dx, dy) from it.
    void add_spot(double spot_x, double spot_y, double dx, double dy) {
        vek::marker m;
        m.x = spot_x + dx;
        m.y = spot_y + dy;
        m.active = true;
        start.push_back(m);
        x.push_back(spot_x);
        y.push_back(spot_y);
    }

    // A spot whose marker begins on it or a pixel beside it (right, left, up
    // or down), each in turn.
    void add_spot_in_turn(double spot_x, double spot_y) {
        static constexpr double start_offsets[5][2] = {{0, 0}, {1, 0}, {-1, 0}, {0, 1}, {0, -1}};
        add_spot(spot_x, spot_y, start_offsets[next_start][0], start_offsets[next_start][1]);
        next_start = (next_start + 1) % 5;
    }
};

int matcher_size(int s) {
    for (int b : {8, 16, 32, 64})
        if (b >= 2 * s) return b;
    return 128;
}

// The spacing of the spots of a scene whose markers' windows must hold no
// other spot: the markers' spacing, or twice it where the window of the
// marker size s is wider than that.
int lone_cell(int s) { return 4 * matcher_size(s) <= cell ? cell : 2 * cell; }

// The spots of the image in a grid of cells of side cell_size whose first
// centre lies first px from the image's corner: how many fit along a side.
int cells_along(int cell_size, int first) { return (image_size - 2 * first) / cell_size + 1; }

// 25 x 20 blurred pits of the marker size s and contrast 60 on a 100
// background, 80 pixels apart (cell_size; as many as fit when wider), at
// sub-pixel centres. With a slope, the background of each marker's cell is
// a plane of its own through 100 at the spot's centre.
scene make_scene(int s, const lighting& light = {}, int cell_size = cell) {
    scene sc;
    sc.image.resize(image_size, image_size);
    vek::bitmap<float>& field = *sc.image.get_field();
    field.fill(100.0f);
    std::mt19937 random(static_cast<unsigned>(s));
    std::uniform_real_distribution<double> direction(0.0, 2 * M_PI);
    const int columns = std::min(25, cells_along(cell_size, 60));
    const int markers = std::min(n_markers, columns * cells_along(cell_size, 60));
    for (int i = 0; i < markers; ++i) {
        const double x = 60 + cell_size * (i % columns) + 0.1 * (i % 7);
        const double y = 60 + cell_size * (i / columns) + 0.13 * (i % 5);
        if (light.slope != 0) {
            const double angle = direction(random);
            const double gx = light.slope * std::cos(angle), gy = light.slope * std::sin(angle);
            for (int r = static_cast<int>(y) - cell_size / 2; r < static_cast<int>(y) + cell_size / 2; ++r)
                for (int c = static_cast<int>(x) - cell_size / 2; c < static_cast<int>(x) + cell_size / 2; ++c)
                    if (field.inside(c, r)) field.set(c, r, static_cast<float>(100 + gx * (c - x) + gy * (r - y)));
        }
        for (int r = static_cast<int>(y) - s; r <= static_cast<int>(y) + s; ++r)
            for (int c = static_cast<int>(x) - s; c <= static_cast<int>(x) + s; ++c) {
                const double d = std::hypot(c - x, r - y);
                field.at(c, r) -= static_cast<float>(30.0 * std::erfc((d - s / 2.0) / 1.0));
            }
        sc.add_spot(x, y, 1.5, -1.0);
    }
    if (light.noisy) {
        std::normal_distribution<double> noise(0.0, 0.02 * 60);
        for (int r = 0; r < image_size; ++r)
            for (int c = 0; c < image_size; ++c) field.at(c, r) += static_cast<float>(noise(random));
    }
    return sc;
}

void per_marker_counter(benchmark::State& state, int markers) {
    state.counters["per_marker"] = benchmark::Counter(static_cast<double>(markers) * state.iterations(),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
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
    per_marker_counter(state, n_markers);
}

// Markers of size s; above 8, whose windows would reach the next cells, in
// cells twice as wide.
void refine_markers_lit(benchmark::State& state) {
    const int s = static_cast<int>(state.range(0));
    struct lit_scene {
        std::string name;
        scene sc;
    };
    std::vector<lit_scene> scenes;
    for (bool noisy : {false, true})
        for (double slope : {0.0, 0.2, 0.5, 1.0}) {
            char slope_text[16];
            std::snprintf(slope_text, sizeof slope_text, "%g", slope);
            scenes.push_back({std::string(noisy ? "worst_noisy_" : "worst_clean_") + slope_text,
                              make_scene(s, lighting{slope, noisy}, lone_cell(s))});
        }
    marker_matcher matcher(matcher_size(s));
    matcher.make_disc_kernel(s);
    for (auto _ : state) {
        state.PauseTiming();
        for (lit_scene& l : scenes) l.sc.image.markers.markers = l.sc.start;
        state.ResumeTiming();
        for (lit_scene& l : scenes) matcher.refine_markers(l.sc.image);
    }
    int markers = 0;
    for (const lit_scene& l : scenes) markers += static_cast<int>(l.sc.start.size());
    per_marker_counter(state, markers);
    int missed = 0;
    for (const lit_scene& l : scenes) {
        double worst = 0;
        for (std::size_t i = 0; i < l.sc.start.size(); ++i) {
            const vek::marker& m = l.sc.image.markers.markers[i];
            if (m.x == l.sc.start[i].x && m.y == l.sc.start[i].y) ++missed;
            worst = std::max({worst, std::fabs(m.x - l.sc.x[i]), std::fabs(m.y - l.sc.y[i])});
        }
        state.counters[l.name] = worst;
    }
    state.counters["missed"] = missed;
}

// Spots in pairs and rows of three whose edges are 2, 3 or 4 px apart, one
// group in each 80 x 80 cell, dark (the disc kernel) or bright (the cone),
// clean or under noise of 2 % of the contrast; each spot has a marker on it
// or a pixel beside it (right, left, up or down).
scene make_neighbour_scene(int s, bool bright, bool noisy) {
    scene sc;
    sc.image.resize(image_size, image_size);
    vek::bitmap<float>& field = *sc.image.get_field();
    field.fill(100.0f);
    std::mt19937 random(static_cast<unsigned>(31 * s + (bright ? 7 : 0) + (noisy ? 1 : 0)));
    std::uniform_real_distribution<double> fraction(0.0, 1.0);
    for (int i = 0; i < n_markers; ++i) {
        const int gap = 2 + i % 3;
        const int count = 2 + (i / 3) % 2;
        const bool across = (i / 6) % 2 == 0;
        const double x0 = 40 + cell * (i % 25) - (across ? (count - 1) * (s + gap) / 2.0 : 0) + fraction(random);
        const double y0 = 40 + cell * (i / 25) - (across ? 0 : (count - 1) * (s + gap) / 2.0) + fraction(random);
        for (int k = 0; k < count; ++k) {
            const double x = x0 + (across ? k * (s + gap) : 0);
            const double y = y0 + (across ? 0 : k * (s + gap));
            for (int r = static_cast<int>(y) - s; r <= static_cast<int>(y) + s; ++r)
                for (int c = static_cast<int>(x) - s; c <= static_cast<int>(x) + s; ++c) {
                    const double d = std::hypot(c - x, r - y);
                    field.at(c, r) += static_cast<float>((bright ? 30.0 : -30.0) * std::erfc((d - s / 2.0) / 1.0));
                }
            sc.add_spot_in_turn(x, y);
        }
    }
    if (noisy) {
        std::normal_distribution<double> noise(0.0, 0.02 * 60);
        for (int r = 0; r < image_size; ++r)
            for (int c = 0; c < image_size; ++c) field.at(c, r) += static_cast<float>(noise(random));
    }
    return sc;
}

// Markers of size s on spots beside neighbours. Its counters give the
// largest error of a refined centre ("worst_dark_clean", ... in pixels), the
// markers left where they were ("left") and the markers that ended more than
// 0.1 px off their own spot ("off").
void refine_markers_neighbours(benchmark::State& state) {
    const int s = static_cast<int>(state.range(0));
    struct neighbour_scene {
        std::string name;
        bool bright;
        scene sc;
    };
    std::vector<neighbour_scene> scenes;
    for (bool bright : {false, true})
        for (bool noisy : {false, true})
            scenes.push_back({std::string("worst_") + (bright ? "bright_" : "dark_") + (noisy ? "noisy" : "clean"),
                              bright, make_neighbour_scene(s, bright, noisy)});
    marker_matcher dark(matcher_size(s));
    dark.make_disc_kernel(s);
    marker_matcher bright(matcher_size(s));
    bright.make_cone_kernel(s);
    int markers = 0;
    for (const neighbour_scene& n : scenes) markers += static_cast<int>(n.sc.start.size());
    int left = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (neighbour_scene& n : scenes) n.sc.image.markers.markers = n.sc.start;
        left = 0;
        state.ResumeTiming();
        for (neighbour_scene& n : scenes) left += (n.bright ? bright : dark).refine_markers(n.sc.image);
    }
    per_marker_counter(state, markers);
    int off = 0;
    for (const neighbour_scene& n : scenes) {
        double worst = 0;
        for (std::size_t i = 0; i < n.sc.start.size(); ++i) {
            const vek::marker& m = n.sc.image.markers.markers[i];
            if (m.x == n.sc.start[i].x && m.y == n.sc.start[i].y) continue;
            const double error = std::max(std::fabs(m.x - n.sc.x[i]), std::fabs(m.y - n.sc.y[i]));
            worst = std::max(worst, error);
            off += error > 0.1;
        }
        state.counters[n.name] = worst;
    }
    state.counters["markers"] = markers;
    state.counters["left"] = left;
    state.counters["off"] = off;
}

// The scenes users refine: spots on a 1000 background of size s (the marker
// size), dark; one group or spot in each 80 x 80 cell (160 x 160 where the
// marker's window is wider than 80 px), markers on their spots and a pixel
// beside them. Soft spots are Gaussians of FWHM s, contrast 150; rings a
// dark disc of diameter 2 s, contrast 300, with a core of diameter s lit
// 150 above the background; ellipses Gaussians of major FWHM s, axis ratio
// 0.3-0.7 and an angle of their own, contrast 150. Counters: "worst" and
// "p95" of the refined markers' errors (px), "left" the markers left where
// they were (of "markers"), and per_marker.
enum class user_scene { soft_neighbours, uneven_light, large_dots, blank, rings, ellipses };

scene make_user_scene(user_scene kind, int s) {
    const bool uneven = kind == user_scene::uneven_light || kind == user_scene::ellipses;
    const int cell_size = lone_cell(s);
    const int columns = std::min(25, cells_along(cell_size, 40));
    const int spots = std::min(n_markers / 2, columns * cells_along(cell_size, 40));
    scene sc;
    sc.image.resize(image_size, image_size);
    vek::bitmap<float>& field = *sc.image.get_field();
    for (int r = 0; r < image_size; ++r)
        for (int c = 0; c < image_size; ++c)
            field.set(c, r, static_cast<float>(uneven ? 1000 * (1 + 0.1 * std::sin(c / 15.0)) : 1000));
    std::mt19937 random(static_cast<unsigned>(17 * s + static_cast<int>(kind)));
    std::uniform_real_distribution<double> fraction(0.0, 1.0);
    for (int i = 0; i < spots; ++i) {
        const double x0 = 40 + cell_size * (i % columns) + fraction(random);
        const double y0 = 40 + cell_size * (i / columns) + fraction(random);
        const double angle = kind == user_scene::ellipses ? 2 * M_PI * fraction(random) : 0;
        const double ratio = 0.3 + 0.1 * (i % 5);
        const int count = kind == user_scene::soft_neighbours ? 2 + i % 2 : 1;
        const double gap = 2 + i % 2;
        for (int k = 0; k < count; ++k) {
            const double x = x0 + k * (s + gap), y = y0;
            if (kind != user_scene::blank)
                for (int r = static_cast<int>(y) - 4 * s; r <= static_cast<int>(y) + 4 * s; ++r)
                    for (int c = static_cast<int>(x) - 4 * s; c <= static_cast<int>(x) + 4 * s; ++c) {
                        // Spots of 12 px and more reach past the image's border.
                        if (!field.inside(c, r)) continue;
                        const double d = std::hypot(c - x, r - y);
                        const double edge = 0.7 * std::sqrt(2.0);
                        double v;
                        if (kind == user_scene::large_dots) {
                            v = 0.5 * std::erfc((d - (3 + i % 2) * s / 2.0) / edge);
                        } else if (kind == user_scene::rings) {
                            v = std::erfc((d - s) / edge) - 1.5 * std::erfc((d - s / 2.0) / edge);
                        } else if (kind == user_scene::ellipses) {
                            const double along = (c - x) * std::cos(angle) + (r - y) * std::sin(angle);
                            const double across = (r - y) * std::cos(angle) - (c - x) * std::sin(angle);
                            v = std::exp(-4 * std::log(2.0) * (along * along + across * across / (ratio * ratio)) /
                                         (s * s));
                        } else {
                            v = std::exp(-4 * std::log(2.0) * d * d / (s * s));
                        }
                        field.at(c, r) -= static_cast<float>(150 * v);
                    }
            sc.add_spot_in_turn(x, y);
        }
    }
    std::normal_distribution<double> noise(0.0, 0.02 * 150);
    for (int r = 0; r < image_size; ++r)
        for (int c = 0; c < image_size; ++c) field.at(c, r) += static_cast<float>(noise(random));
    return sc;
}

void refine_markers_user(benchmark::State& state, user_scene kind) {
    const int s = static_cast<int>(state.range(0));
    scene sc = make_user_scene(kind, s);
    marker_matcher matcher(matcher_size(s));
    matcher.make_disc_kernel(s);
    int left = 0;
    for (auto _ : state) {
        state.PauseTiming();
        sc.image.markers.markers = sc.start;
        state.ResumeTiming();
        left = matcher.refine_markers(sc.image);
    }
    const int markers = static_cast<int>(sc.start.size());
    per_marker_counter(state, markers);
    std::vector<double> errors;
    for (int i = 0; i < markers; ++i) {
        const vek::marker& m = sc.image.markers.markers[static_cast<std::size_t>(i)];
        if (m.x == sc.start[static_cast<std::size_t>(i)].x && m.y == sc.start[static_cast<std::size_t>(i)].y) continue;
        // A marker without a spot that moves has no error to speak of: it
        // counts as the whole distance it moved.
        errors.push_back(std::hypot(m.x - sc.x[static_cast<std::size_t>(i)], m.y - sc.y[static_cast<std::size_t>(i)]));
    }
    std::sort(errors.begin(), errors.end());
    state.counters["worst"] = errors.empty() ? 0 : errors.back();
    state.counters["p95"] = errors.empty() ? 0 : errors[static_cast<std::size_t>(0.95 * (errors.size() - 1))];
    state.counters["left"] = left;
    state.counters["markers"] = markers;
}

void refine_markers_soft_neighbours(benchmark::State& state) {
    refine_markers_user(state, user_scene::soft_neighbours);
}
void refine_markers_uneven_light(benchmark::State& state) { refine_markers_user(state, user_scene::uneven_light); }
void refine_markers_large_dots(benchmark::State& state) { refine_markers_user(state, user_scene::large_dots); }
void refine_markers_blank(benchmark::State& state) { refine_markers_user(state, user_scene::blank); }
void refine_markers_rings(benchmark::State& state) { refine_markers_user(state, user_scene::rings); }
void refine_markers_ellipses(benchmark::State& state) { refine_markers_user(state, user_scene::ellipses); }

}  // namespace

BENCHMARK(refine_markers)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(refine_markers_lit)->Arg(4)->Arg(5)->Arg(6)->Arg(8)->Arg(12)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(refine_markers_neighbours)->Arg(3)->Arg(5)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(refine_markers_soft_neighbours)->Arg(4)->Arg(6)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(refine_markers_uneven_light)->Arg(5)->Arg(8)->Arg(12)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(refine_markers_large_dots)->Arg(4)->Arg(6)->Unit(benchmark::kMillisecond);
BENCHMARK(refine_markers_blank)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(refine_markers_rings)->Arg(4)->Arg(6)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(refine_markers_ellipses)->Arg(4)->Arg(6)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
