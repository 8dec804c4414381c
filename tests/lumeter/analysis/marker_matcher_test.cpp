#include "marker_matcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iostream>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "image.h"
#include "scene_light.h"
#include "test_support.h"
#include "vek_errors.h"

namespace {

// Spots drawn into an image: pixel (c, r) lies at position (c, r).
struct spot {
    enum kind_t { dark_disc, gaussian, flat_disc, bright_disc } kind;
    double x, y;  // centre
    double size;  // disc diameter, or Gaussian sigma
};

// The spot's change of the value at (c, r): discs are anti-aliased by
// supersampling (an optical edge), Gaussians exact.
double spot_value(const spot& s, int c, int r) {
    if (s.kind == spot::flat_disc) {
        // A sharp disc: each pixel darkened by the part of it the disc covers.
        const int n = 8;
        int covered = 0;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                covered += std::hypot(c - 0.5 + (j + 0.5) / n - s.x, r - 0.5 + (i + 0.5) / n - s.y) <= s.size / 2;
        return -60.0 * covered / (n * n);
    }
    if (s.kind == spot::gaussian) {
        const double d2 = (c - s.x) * (c - s.x) + (r - s.y) * (r - s.y);
        return 80.0 * std::exp(-d2 / (2 * s.size * s.size));
    }
    // A disc seen through optics: its edge blurred over about a pixel.
    const double radius = s.size / 2;
    const double d = std::hypot(c - s.x, r - s.y);
    const double edge = 0.7;
    const double depth = s.kind == spot::bright_disc ? 60.0 : -60.0;
    return depth * 0.5 * std::erfc((d - radius) / (edge * std::sqrt(2.0)));
}

// The illumination of a lit model: 100 at (x, y), rising by gx per column
// and gy per row.
struct lighting {
    double gx = 0, gy = 0;
    double x = 0, y = 0;
};

// A w x h image of the spots on the lit background, every pixel valid.
std::unique_ptr<vek::image> spot_image(int w, int h, const std::vector<spot>& spots, const lighting& light = {}) {
    auto img = std::make_unique<vek::image>();
    img->resize(w, h);
    vek::bitmap<float>& field = *img->get_field();
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
            field.set(c, r, static_cast<float>(100.0 + light.gx * (c - light.x) + light.gy * (r - light.y)));
    for (const spot& s : spots) {
        const int reach = static_cast<int>(s.kind == spot::gaussian ? 5 * s.size : s.size) + 2;
        for (int r = static_cast<int>(s.y) - reach; r <= static_cast<int>(s.y) + reach; ++r)
            for (int c = static_cast<int>(s.x) - reach; c <= static_cast<int>(s.x) + reach; ++c)
                if (img->get_field()->inside(c, r))
                    img->get_field()->at(c, r) += static_cast<float>(spot_value(s, c, r));
    }
    return img;
}

// The viewer's matcher size for a marker of size s.
int matcher_size(int s) {
    for (int b : {8, 16, 32, 64})
        if (b >= 2 * s) return b;
    return 128;
}

// The viewer's matcher for pits of size s, its disc kernel drawn.
std::unique_ptr<marker_matcher> pit_matcher(int s) {
    auto m = std::make_unique<marker_matcher>(matcher_size(s));
    m->make_disc_kernel(s);
    return m;
}

// A marker at the given position, active.
vek::marker marker_at(double x, double y, bool active = true) {
    vek::marker m;
    m.x = x;
    m.y = y;
    m.active = active;
    return m;
}

// Values from a function of (column, row), every pixel valid.
template <class F>
vek::arrayWithBkgr<float> surface(int w, int h, F f) {
    vek::arrayWithBkgr<float> a;
    a.resize(w, h);
    a.bkgr.fill(0);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) a.values.set(c, r, static_cast<float>(f(c, r)));
    return a;
}

bool contains(const std::vector<std::string>& texts, const std::string& text) {
    for (const std::string& t : texts)
        if (t == text) return true;
    return false;
}

TEST(MarkerMatcher, SizesAndKernels) {
    marker_matcher m(8);
    EXPECT_EQ(m.matcher_width(), 32);
    EXPECT_EQ(m.matcher_height(), 32);
    EXPECT_EQ(m.get_buffer1().size(), vek::size2d(64, 64));
    EXPECT_EQ(m.get_kernel().size(), vek::size2d(32, 32));
    m.resize(16);
    EXPECT_EQ(m.matcher_width(), 64);
    EXPECT_EQ(m.get_buffer1().size(), vek::size2d(128, 128));
    EXPECT_EQ(m.get_result().size(), vek::size2d(64, 64));
    EXPECT_EQ(m.get_window_bkgr().size(), vek::size2d(64, 64));

    const int W = 64, H = 64;
    const vek::bitmap<float>& k = m.get_kernel();
    // Disc and cone are centred on (H/2, W/2): symmetric about that cell.
    for (int s : {1, 4, 7, 10}) {
        for (int kind = 0; kind < 2; ++kind) {
            SCOPED_TRACE("size " + std::to_string(s) + (kind ? " cone" : " disc"));
            if (kind == 0)
                m.make_disc_kernel(s);
            else
                m.make_cone_kernel(s);
            for (int dr = -s - 1; dr <= s + 1; ++dr)
                for (int dc = -s - 1; dc <= s + 1; ++dc) {
                    ASSERT_EQ(k.get(W / 2 + dc, H / 2 + dr), k.get(W / 2 - dc, H / 2 - dr)) << dr << ", " << dc;
                    ASSERT_EQ(k.get(W / 2 + dc, H / 2 + dr), k.get(W / 2 + dr, H / 2 + dc)) << dr << ", " << dc;
                }
            if (kind == 0) {
                // A dark pit on 1.0: 0.1 at the centre, lightening as the
                // paraboloid 1 - 0.9 (1 - d^2 / R^2) to 1.0 at the radius
                // R = s/2 + disc_rim and beyond.
                const double R = s / 2.0 + marker_matcher::disc_rim;
                EXPECT_FLOAT_EQ(k.get(0, 0), 1.0f);
                EXPECT_FLOAT_EQ(k.get(W / 2, H / 2), 0.1f);
                for (int dr = -s - 6; dr <= s + 6; ++dr)
                    for (int dc = -s - 6; dc <= s + 6; ++dc) {
                        const double d2 = dr * dr + dc * dc;
                        const double expected = d2 <= R * R ? 1.0 - 0.9 * (1.0 - d2 / (R * R)) : 1.0;
                        ASSERT_NEAR(k.get(W / 2 + dc, H / 2 + dr), expected, 1e-6) << dr << ", " << dc;
                    }
                // Exactly quadratic inside: constant second differences.
                for (int d = -static_cast<int>(R) + 1; d + 1 < R; ++d) {
                    const double second =
                        k.get(W / 2 + d - 1, H / 2) - 2.0 * k.get(W / 2 + d, H / 2) + k.get(W / 2 + d + 1, H / 2);
                    ASSERT_NEAR(second, 2 * 0.9 / (R * R), 1e-5) << d;
                }
            } else {
                EXPECT_FLOAT_EQ(k.get(W / 2, H / 2), 1.0f);  // the top
                EXPECT_FLOAT_EQ(k.get(W / 2 + 1, H / 2), float(s - 1) / s);
                EXPECT_FLOAT_EQ(k.get(W / 2 + s, H / 2), 0.0f);
                EXPECT_FLOAT_EQ(k.get(W / 2 + s + 1, H / 2), 0.1f);
                EXPECT_FLOAT_EQ(k.get(0, 0), 0.1f);
            }
        }
    }
    m.make_cross_kernel(6);
    EXPECT_FLOAT_EQ(k.get(0, 0), 1.0f);
    EXPECT_FLOAT_EQ(k.get(W / 2 - 3, H / 2), 0.5f);
    EXPECT_FLOAT_EQ(k.get(W / 2 + 3, H / 2 - 1), 0.7f);
    EXPECT_FLOAT_EQ(k.get(W / 2 + 4, H / 2), 1.0f);
    EXPECT_FLOAT_EQ(k.get(W / 2, H / 2 + 3), 0.5f);
    EXPECT_FLOAT_EQ(k.get(W / 2 + 1, H / 2 - 3), 0.7f);
    // The vertical bar is drawn second.
    EXPECT_FLOAT_EQ(k.get(W / 2 - 1, H / 2), 0.7f);
    EXPECT_FLOAT_EQ(k.get(W / 2, H / 2 - 1), 0.5f);
}

// Spots at sub-pixel positions, dark discs with the disc kernel and bright
// Gaussians with the cone, near the origin and far from it, found from a
// marker a few pixels off.
TEST(MarkerMatcher, RefinesSpotsToSubPixelPositions) {
    struct spot_case {
        spot::kind_t kind;
        int size;       // marker size
        double x, y;    // the spot's centre
        double mx, my;  // where the marker starts
    };
    const spot_case cases[] = {
        {spot::dark_disc, 8, 100.3, 80 - 0.7, 101, 78},    {spot::dark_disc, 8, 1800.3, 1790 - 0.7, 1798, 1792},
        {spot::dark_disc, 6, 60.8, 150.25, 60, 150},       {spot::dark_disc, 12, 1911.15, 1702.6, 1914.5, 1700},
        {spot::dark_disc, 16, 1650.4, 1840.1, 1650, 1845}, {spot::dark_disc, 8, 400.0, 300.0, 404, 297},
        {spot::gaussian, 8, 100.3, 80 - 0.7, 101, 78},     {spot::gaussian, 8, 1800.3, 1790 - 0.7, 1798, 1792},
        {spot::gaussian, 4, 250.5, 40.5, 251, 41},         {spot::gaussian, 12, 1911.15, 1702.6, 1914.5, 1700},
        {spot::gaussian, 6, 1700.9, 1900.35, 1702, 1899},
    };
    std::vector<spot> spots;
    for (const spot_case& c : cases)
        spots.push_back(spot{c.kind, c.x, c.y, c.kind == spot::gaussian ? c.size / 3.0 : double(c.size)});
    // Discs and Gaussians on separate images, so that no spot reaches another's window.
    std::vector<spot> discs, gaussians;
    for (const spot& s : spots) (s.kind == spot::dark_disc ? discs : gaussians).push_back(s);
    const std::unique_ptr<vek::image> disc_image = spot_image(2048, 2048, discs);
    const std::unique_ptr<vek::image> gauss_image = spot_image(2048, 2048, gaussians);

    for (const spot_case& c : cases) {
        SCOPED_TRACE(std::string(c.kind == spot::dark_disc ? "disc" : "gaussian") + " size " + std::to_string(c.size) +
                     " at " + std::to_string(c.x) + ", " + std::to_string(c.y));
        marker_matcher m(matcher_size(c.size));
        if (c.kind == spot::dark_disc)
            m.make_disc_kernel(c.size);
        else
            m.make_cone_kernel(c.size);
        vek::marker mk = marker_at(c.mx, c.my);
        mk.id = 7;
        ASSERT_TRUE(m.refine_marker(c.kind == spot::dark_disc ? *disc_image : *gauss_image, mk));
        EXPECT_NEAR(mk.x, c.x, 0.05);
        EXPECT_NEAR(mk.y, c.y, 0.05);
        EXPECT_EQ(mk.id, 7);
        EXPECT_TRUE(mk.active);
    }
}

// Spots of every marker size from 3 to 16 at random sub-pixel positions, in
// the open and next to an image border that still holds the matcher's
// window, found from a marker up to two pixels off: dark discs (sharp and
// with an optical edge) with the disc kernel, bright Gaussians with the cone.
// Clean spots land within 0.05 px of their centres, spots under noise of 2 %
// of their contrast within 0.1 px.
TEST(MarkerMatcher, RefinedPositionsOfEverySize) {
    std::mt19937 random(20261212);
    std::uniform_real_distribution<double> fraction(0.0, 1.0);
    std::uniform_real_distribution<double> offset(-2.0, 2.0);
    struct kind_case {
        spot::kind_t kind;
        const char* name;
    };
    const kind_case kinds[] = {
        {spot::flat_disc, "sharp disc"}, {spot::dark_disc, "disc"}, {spot::gaussian, "gaussian"}};
    double worst[2][3] = {};  // clean, noisy by kind
    for (int noisy = 0; noisy < 2; ++noisy) {
        for (int kind = 0; kind < 3; ++kind) {
            const kind_case& k = kinds[kind];
            for (int size = 3; size <= 16; ++size) {
                const int W = 4 * matcher_size(size);
                for (int place = 0; place < 4; ++place) {
                    // 0, 1 in the open; 2 next to the left and bottom border,
                    // 3 next to the right and top border of the image.
                    const int w = 3 * W, h = 3 * W;
                    double x = 1.5 * W + fraction(random), y = 1.5 * W + fraction(random);
                    if (place == 2) {
                        x = W / 2 + 3 + fraction(random);
                        y = W / 2 + 3 + fraction(random);
                    } else if (place == 3) {
                        x = w - W / 2 - 4 + fraction(random);
                        y = h - W / 2 - 4 + fraction(random);
                    }
                    const double spot_size = k.kind == spot::gaussian ? size / 3.0 : size;
                    std::unique_ptr<vek::image> img = spot_image(w, h, {spot{k.kind, x, y, spot_size}});
                    if (noisy) {
                        // 2 % of the spot's contrast (60 dark, 80 bright).
                        std::normal_distribution<double> noise(0.0, 0.02 * (k.kind == spot::gaussian ? 80 : 60));
                        vek::bitmap<float>& field = *img->get_field();
                        for (int r = 0; r < h; ++r)
                            for (int c = 0; c < w; ++c) field.at(c, r) += static_cast<float>(noise(random));
                    }
                    marker_matcher m(matcher_size(size));
                    if (k.kind == spot::gaussian)
                        m.make_cone_kernel(size);
                    else
                        m.make_disc_kernel(size);
                    vek::marker mk = marker_at(x + offset(random), y + offset(random));
                    SCOPED_TRACE(std::string(noisy ? "noisy " : "") + k.name + " size " + std::to_string(size) +
                                 " at " + std::to_string(x) + ", " + std::to_string(y));
                    ASSERT_TRUE(m.refine_marker(*img, mk));
                    const double tolerance = noisy ? 0.1 : 0.05;
                    EXPECT_NEAR(mk.x, x, tolerance);
                    EXPECT_NEAR(mk.y, y, tolerance);
                    double& largest = worst[noisy][kind];
                    largest = std::max({largest, std::fabs(mk.x - x), std::fabs(mk.y - y)});
                }
            }
        }
    }
    for (int kind = 0; kind < 3; ++kind)
        std::cout << kinds[kind].name << ": largest error clean " << worst[0][kind] << " px, noisy " << worst[1][kind]
                  << " px\n";
}

// A sharp disc 3 px across darkens about 7 pixels, whose pattern changes
// with the sub-pixel position in steps; of all clean spots its centre is
// the hardest to find. Positions spread over the whole pixel, each found
// within 0.05 px.
TEST(MarkerMatcher, SharpDiscOfThreePixels) {
    std::mt19937 random(3);
    std::uniform_real_distribution<double> fraction(0.0, 1.0);
    double worst = 0;
    for (int i = 0; i < 48; ++i) {
        const double x = 40 + fraction(random), y = 40 + fraction(random);
        std::unique_ptr<vek::image> img = spot_image(96, 96, {spot{spot::flat_disc, x, y, 3}});
        marker_matcher m(matcher_size(3));
        m.make_disc_kernel(3);
        vek::marker mk = marker_at(x + 1, y - 1);
        ASSERT_TRUE(m.refine_marker(*img, mk));
        worst = std::max({worst, std::fabs(mk.x - x), std::fabs(mk.y - y)});
    }
    std::cout << "sharp 3 px discs: largest error " << worst << " px\n";
    EXPECT_LT(worst, 0.05);
}

// Markers on a lit model: the background under a marker slopes, by up to 1
// count per pixel in any direction. Dark discs (sharp, and with an optical
// edge) of contrast 60 and every size from 3 to 16, 40 random positions
// each, are found from a marker up to two pixels off, none missed: within
// 0.05 px (the flat background's tolerance) at every slope, and within
// 0.15 px under noise of 2 % of the contrast.
struct lit_case {
    double slope;      // counts per pixel
    bool noisy;        // 2 % of the contrast
    double tolerance;  // px
};

void PrintTo(const lit_case& c, std::ostream* os) {
    *os << "slope " << c.slope << (c.noisy ? ", noisy" : ", clean") << ", tolerance " << c.tolerance;
}

class MarkersOnALitModel : public ::testing::TestWithParam<lit_case> {};

TEST_P(MarkersOnALitModel, SlopeMovesNoCentre) {
    const lit_case& lc = GetParam();
    std::mt19937 random(static_cast<unsigned>(1000 * lc.slope) + (lc.noisy ? 7 : 0));
    std::uniform_real_distribution<double> fraction(0.0, 1.0);
    std::uniform_real_distribution<double> offset(-2.0, 2.0);
    std::uniform_real_distribution<double> direction(0.0, 2 * M_PI);
    std::normal_distribution<double> noise(0.0, 0.02 * 60);
    double worst = 0;
    for (spot::kind_t kind : {spot::flat_disc, spot::dark_disc}) {
        for (int size = 3; size <= 16; ++size) {
            marker_matcher m(matcher_size(size));
            m.make_disc_kernel(size);
            const int W = m.matcher_width();
            for (int i = 0; i < 40; ++i) {
                const double x = W + fraction(random), y = W + fraction(random);
                const double angle = direction(random);
                const lighting light{lc.slope * std::cos(angle), lc.slope * std::sin(angle), x, y};
                std::unique_ptr<vek::image> img = spot_image(2 * W, 2 * W, {spot{kind, x, y, double(size)}}, light);
                if (lc.noisy) {
                    vek::bitmap<float>& field = *img->get_field();
                    for (int r = 0; r < 2 * W; ++r)
                        for (int c = 0; c < 2 * W; ++c) field.at(c, r) += static_cast<float>(noise(random));
                }
                vek::marker mk = marker_at(x + offset(random), y + offset(random));
                SCOPED_TRACE(std::string(kind == spot::flat_disc ? "sharp" : "optical") + " disc size " +
                             std::to_string(size) + " at " + std::to_string(x) + ", " + std::to_string(y) +
                             " lit towards " + std::to_string(angle) + " rad");
                ASSERT_TRUE(m.refine_marker(*img, mk));
                EXPECT_NEAR(mk.x, x, lc.tolerance);
                EXPECT_NEAR(mk.y, y, lc.tolerance);
                worst = std::max({worst, std::fabs(mk.x - x), std::fabs(mk.y - y)});
            }
        }
    }
    std::cout << "slope " << lc.slope << (lc.noisy ? ", noisy" : ", clean") << ": largest error " << worst << " px\n";
}

INSTANTIATE_TEST_SUITE_P(Slopes, MarkersOnALitModel,
                         ::testing::Values(lit_case{0.0, false, 0.05}, lit_case{0.2, false, 0.05},
                                           lit_case{0.5, false, 0.05}, lit_case{1.0, false, 0.05},
                                           lit_case{0.0, true, 0.15}, lit_case{0.2, true, 0.15},
                                           lit_case{0.5, true, 0.15}, lit_case{1.0, true, 0.15}),
                         [](const ::testing::TestParamInfo<lit_case>& info) {
                             return std::string(info.param.noisy ? "noisy" : "clean") + "_slope_" +
                                    std::to_string(static_cast<int>(std::lround(100 * info.param.slope)));
                         });

// Other markers near the one refined lie on its window's background too;
// the plane under the window is fitted without them, so that they tilt it
// no more than the spot itself does.
TEST(MarkerMatcher, NeighboursLeaveTheBackgroundPlane) {
    const double x = 100.35, y = 90.8;
    const std::vector<spot> spots = {spot{spot::dark_disc, x, y, 8}, spot{spot::dark_disc, x + 24.4, y + 3.1, 5},
                                     spot{spot::dark_disc, x - 4.2, y - 25.5, 6},
                                     spot{spot::flat_disc, x + 21.6, y - 23.3, 5}};
    for (const lighting& light : {lighting{0, 0, x, y}, lighting{0.8, 0.6, x, y}, lighting{-0.3, 0.95, x, y}}) {
        SCOPED_TRACE("slope " + std::to_string(light.gx) + ", " + std::to_string(light.gy));
        const std::unique_ptr<vek::image> img = spot_image(200, 200, spots, light);
        const auto matcher = pit_matcher(8);
        vek::marker mk = marker_at(x + 1.2, y - 1.7);
        ASSERT_TRUE(matcher->refine_marker(*img, mk));
        EXPECT_NEAR(mk.x, x, 0.05);
        EXPECT_NEAR(mk.y, y, 0.05);
        // What the correlation sees away from the spots is flat.
        const int W = matcher->matcher_width();
        for (auto cell : {std::make_pair(2, 2), std::make_pair(W - 3, 4), std::make_pair(5, W - 4)})
            EXPECT_NEAR(matcher->get_detrended().get(cell.first, cell.second), 0.0, 0.05)
                << cell.first << ", " << cell.second;
    }
}

// Spots side by side, as the paint's markers often are: pairs and rows whose
// edges are 2 to 4 px apart, dark spots with the disc kernel and bright ones
// with the cone. A marker placed on its spot, or a pixel beside it in any
// direction (towards a neighbour too), ends within 0.1 px of its own spot's
// centre, or stays exactly where it was and is reported as not refined: a
// neighbour never pulls it off its spot, onto the space between the spots or
// onto the neighbour's. A marker placed on its spot is always refined.
struct neighbour_case {
    spot::kind_t kind;
    const char* name;
    int count;        // spots in the row, 2 a pair
    double dx, dy;    // the row's direction
    bool noisy;       // noise of 2 % of the contrast
    int marker_size;  // of the options; 0: the spots' size
};

void PrintTo(const neighbour_case& c, std::ostream* os) {
    *os << c.name << ", " << c.count << " spots along (" << c.dx << ", " << c.dy << ")"
        << (c.noisy ? ", noisy" : ", clean") << ", marker size " << c.marker_size;
}

class MarkersBesideNeighbours : public ::testing::TestWithParam<neighbour_case> {};

TEST_P(MarkersBesideNeighbours, EachMarkerStaysOnItsOwnSpot) {
    const neighbour_case& nc = GetParam();
    const bool bright = nc.kind == spot::bright_disc || nc.kind == spot::gaussian;
    std::mt19937 random(static_cast<unsigned>(100 * nc.count + 10 * nc.kind + (nc.noisy ? 1 : 0)));
    std::uniform_real_distribution<double> fraction(0.0, 1.0);
    std::normal_distribution<double> noise(0.0, 0.02 * (nc.kind == spot::gaussian ? 80 : 60));
    const double length = std::hypot(nc.dx, nc.dy);
    const double ux = nc.dx / length, uy = nc.dy / length;
    int refined = 0, left = 0;
    double worst = 0;
    for (int size = 3; size <= 8; ++size) {
        const int marker_size = nc.marker_size > 0 ? nc.marker_size : size;
        marker_matcher m(matcher_size(marker_size));
        if (bright)
            m.make_cone_kernel(marker_size);
        else
            m.make_disc_kernel(marker_size);
        const int W = m.matcher_width();
        for (int gap = 2; gap <= 4; ++gap) {
            const double spacing = size + gap;
            const double x = W + fraction(random), y = W + fraction(random);
            std::vector<spot> spots;
            for (int i = 0; i < nc.count; ++i) {
                const double spot_size = nc.kind == spot::gaussian ? size / 3.0 : size;
                spots.push_back(spot{nc.kind, x + i * spacing * ux, y + i * spacing * uy, spot_size});
            }
            const int extent = 2 * W + static_cast<int>(nc.count * spacing);
            std::unique_ptr<vek::image> img = spot_image(extent, extent, spots);
            if (nc.noisy) {
                vek::bitmap<float>& field = *img->get_field();
                for (int r = 0; r < extent; ++r)
                    for (int c = 0; c < extent; ++c) field.at(c, r) += static_cast<float>(noise(random));
            }
            const double starts[5][2] = {{0, 0}, {1, 0}, {-1, 0}, {0, 1}, {0, -1}};
            for (const spot& own : spots) {
                for (const auto& start : starts) {
                    vek::marker mk = marker_at(own.x + start[0], own.y + start[1]);
                    const vek::marker before = mk;
                    SCOPED_TRACE("size " + std::to_string(size) + " gap " + std::to_string(gap) + " spot at " +
                                 std::to_string(own.x) + ", " + std::to_string(own.y) + " marker at " +
                                 std::to_string(before.x) + ", " + std::to_string(before.y));
                    if (m.refine_marker(*img, mk)) {
                        ++refined;
                        EXPECT_NEAR(mk.x, own.x, 0.1);
                        EXPECT_NEAR(mk.y, own.y, 0.1);
                        worst = std::max({worst, std::fabs(mk.x - own.x), std::fabs(mk.y - own.y)});
                    } else {
                        ++left;
                        EXPECT_EQ(mk.x, before.x);
                        EXPECT_EQ(mk.y, before.y);
                        EXPECT_FALSE(start[0] == 0 && start[1] == 0) << "a marker on its spot is refined";
                    }
                }
            }
        }
    }
    std::cout << refined << " refined, largest error " << worst << " px; " << left << " left where they were\n";
}

INSTANTIATE_TEST_SUITE_P(Rows, MarkersBesideNeighbours,
                         ::testing::Values(neighbour_case{spot::dark_disc, "dark", 2, 1, 0, false, 0},
                                           neighbour_case{spot::dark_disc, "dark", 2, 1, 1, true, 0},
                                           neighbour_case{spot::dark_disc, "dark", 4, 0, 1, false, 0},
                                           neighbour_case{spot::dark_disc, "dark", 4, 1, 0, true, 0},
                                           neighbour_case{spot::flat_disc, "sharp", 2, 0, 1, false, 0},
                                           neighbour_case{spot::flat_disc, "sharp", 4, 1, 0, true, 0},
                                           neighbour_case{spot::bright_disc, "bright", 2, 1, 0, false, 0},
                                           neighbour_case{spot::bright_disc, "bright", 2, 1, -1, true, 0},
                                           neighbour_case{spot::bright_disc, "bright", 4, 1, 0, false, 0},
                                           neighbour_case{spot::bright_disc, "bright", 4, 0, 1, true, 0},
                                           neighbour_case{spot::gaussian, "gaussian", 2, 1, 0, false, 0},
                                           neighbour_case{spot::gaussian, "gaussian", 4, 0, 1, true, 0},
                                           neighbour_case{spot::dark_disc, "dark", 2, 1, 0, false, 4},
                                           neighbour_case{spot::dark_disc, "dark", 4, 0, 1, true, 4},
                                           neighbour_case{spot::dark_disc, "dark", 4, 1, 0, false, 8},
                                           neighbour_case{spot::bright_disc, "bright", 2, 0, 1, true, 4},
                                           neighbour_case{spot::bright_disc, "bright", 4, 1, 0, false, 8}),
                         [](const ::testing::TestParamInfo<neighbour_case>& info) {
                             const neighbour_case& c = info.param;
                             return std::string(c.name) + "_" + std::to_string(c.count) +
                                    (c.dx != 0 && c.dy != 0 ? "_diagonal"
                                     : c.dx != 0            ? "_across"
                                                            : "_up") +
                                    (c.noisy ? "_noisy" : "_clean") +
                                    (c.marker_size > 0 ? "_marker_size_" + std::to_string(c.marker_size) : "");
                         });

// Two alike spots close together, each with a marker placed on it: Revise
// All leaves each marker on its own spot (neither between the two nor on the
// other), and reports none as left.
TEST(MarkerMatcher, MarkersOfAPairStayOnTheirSpots) {
    struct pair_case {
        spot::kind_t kind;
        int size;        // the spots' diameter and the marker size
        double spacing;  // between the centres
    };
    const pair_case cases[] = {
        {spot::dark_disc, 4, 6},   {spot::dark_disc, 5, 7},   {spot::dark_disc, 6, 9},    {spot::flat_disc, 4, 6},
        {spot::bright_disc, 5, 8}, {spot::bright_disc, 4, 6}, {spot::bright_disc, 8, 11}, {spot::gaussian, 5, 8},
    };
    for (const pair_case& c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.kind) + " size " + std::to_string(c.size) + " spacing " +
                     std::to_string(c.spacing));
        const double spot_size = c.kind == spot::gaussian ? c.size / 3.0 : c.size;
        const spot a{c.kind, 50.3, 40.2, spot_size}, b{c.kind, 50.3 + c.spacing, 40.2, spot_size};
        const std::unique_ptr<vek::image> img = spot_image(120, 90, {a, b});
        img->markers.add(marker_at(a.x, a.y));
        img->markers.add(marker_at(b.x, b.y));
        marker_matcher m(matcher_size(c.size));
        if (c.kind == spot::bright_disc || c.kind == spot::gaussian)
            m.make_cone_kernel(c.size);
        else
            m.make_disc_kernel(c.size);
        EXPECT_EQ(m.refine_markers(*img), 0);
        EXPECT_NEAR(img->markers.at(0).x, a.x, 0.1);
        EXPECT_NEAR(img->markers.at(0).y, a.y, 0.1);
        EXPECT_NEAR(img->markers.at(1).x, b.x, 0.1);
        EXPECT_NEAR(img->markers.at(1).y, b.y, 0.1);
    }
}

// A marker about as near to two spots marks neither: it stays where it was,
// and Revise All counts it among the markers it left; the markers on the
// spots are refined as ever.
TEST(MarkerMatcher, MarkerBetweenTwoSpotsIsLeft) {
    struct between_case {
        spot::kind_t kind;
        int size;
        double spacing;
        double from_a;  // where the marker lies along the line from spot a to b
    };
    const between_case cases[] = {
        {spot::dark_disc, 4, 6, 3.0},   {spot::dark_disc, 4, 6, 2.7},   {spot::dark_disc, 8, 12, 6.4},
        {spot::bright_disc, 5, 8, 4.0}, {spot::bright_disc, 5, 8, 4.3}, {spot::flat_disc, 3, 5, 2.5},
    };
    for (const between_case& c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.kind) + " size " + std::to_string(c.size) + " marker " +
                     std::to_string(c.from_a) + " px from a");
        const spot a{c.kind, 60.4, 50.7, double(c.size)},
            b{c.kind, 60.4 + 0.6 * c.spacing, 50.7 + 0.8 * c.spacing, double(c.size)};
        const std::unique_ptr<vek::image> img = spot_image(130, 130, {a, b});
        marker_matcher m(matcher_size(c.size));
        if (c.kind == spot::bright_disc)
            m.make_cone_kernel(c.size);
        else
            m.make_disc_kernel(c.size);
        img->markers.add(marker_at(a.x, a.y));
        img->markers.add(marker_at(a.x + 0.6 * c.from_a, a.y + 0.8 * c.from_a));
        img->markers.add(marker_at(b.x + 0.5, b.y - 0.5));
        const vek::marker between = img->markers.at(1);
        EXPECT_EQ(m.refine_markers(*img), 1);
        EXPECT_NEAR(img->markers.at(0).x, a.x, 0.1);
        EXPECT_NEAR(img->markers.at(0).y, a.y, 0.1);
        EXPECT_EQ(img->markers.at(1).x, between.x);
        EXPECT_EQ(img->markers.at(1).y, between.y);
        EXPECT_NEAR(img->markers.at(2).x, b.x, 0.1);
        EXPECT_NEAR(img->markers.at(2).y, b.y, 0.1);
    }
}

// A marker's spot beside a spot three times as wide (a screw head, a pressure
// tap), which fills a corner of the window: the background plane is fitted
// without it, so that the marker's own spot is found and the marker stays
// on it; a plane tilted towards the wide spot hid the marker's spot below
// the noise it seemed to have, and the bright marker went to the wide spot.
TEST(MarkerMatcher, MarkerBesideAWideSpotStaysOnItsOwn) {
    struct wide_case {
        spot::kind_t kind;
        int gap;                  // between the edges
        double wide_depth;        // of the wide spot, as a part of the marker's spot's
        double start_x, start_y;  // the marker, from its spot's centre
    };
    const wide_case cases[] = {
        {spot::bright_disc, 5, 1.0, 1, 0}, {spot::bright_disc, 5, 1.0, 0, 0}, {spot::bright_disc, 4, 0.5, 0, -1},
        {spot::dark_disc, 5, 1.0, 0, 0},   {spot::dark_disc, 5, 0.5, 1, 0},   {spot::dark_disc, 4, 0.5, 0, -1},
    };
    const int size = 4;
    const double wide = 12, angle = 0.7;
    for (const wide_case& c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.kind) + " gap " + std::to_string(c.gap) + " depth " +
                     std::to_string(c.wide_depth) + " start " + std::to_string(c.start_x) + ", " +
                     std::to_string(c.start_y));
        const spot own{c.kind, 60.3, 55.6, double(size)};
        const double spacing = size / 2.0 + wide / 2 + c.gap;
        const spot other{c.kind, own.x + spacing * std::cos(angle), own.y + spacing * std::sin(angle), wide};
        std::unique_ptr<vek::image> img = spot_image(130, 120, {own});
        const std::unique_ptr<vek::image> wide_only = spot_image(130, 120, {other});
        for (int r = 0; r < 120; ++r)
            for (int col = 0; col < 130; ++col)
                img->get_field()->at(col, r) +=
                    static_cast<float>(c.wide_depth * (wide_only->get_field()->get(col, r) - 100.0));
        marker_matcher m(matcher_size(size));
        if (c.kind == spot::bright_disc)
            m.make_cone_kernel(size);
        else
            m.make_disc_kernel(size);
        vek::marker mk = marker_at(own.x + c.start_x, own.y + c.start_y);
        ASSERT_TRUE(m.refine_marker(*img, mk));
        EXPECT_NEAR(mk.x, own.x, 0.1);
        EXPECT_NEAR(mk.y, own.y, 0.1);
    }
}

// Markers on the images users refine: soft-edged (Gaussian) and
// flat-topped spots, alone, in pairs and in rows, on flat, sloped and
// unevenly lit backgrounds (1000 (1 + 0.1 sin(x / 15))), dots several times
// the marker size, spots at the image's border and markers without a spot.
// Each marker starts on its spot or a pixel beside it. A marker ends within
// 0.15 px of its own spot, or stays where it was and is counted as left; it
// never moves without a spot. Each case reports its worst error and the
// markers left.
enum class soft_kind { gaussian, flat_top, blurred_disc };
using lumeter_test::light;
enum class expect { refined, refined_or_left, left };

struct soft_case {
    const char* name;
    soft_kind kind;
    bool bright;
    int marker_size;
    double spot_size;  // FWHM of a Gaussian, diameter of a disc
    double contrast;
    int count;   // spots in the row (0: none, a blank background)
    double gap;  // between the FWHM edges
    light background;
    double noise;  // part of the contrast
    double edge;   // > 0: the row's first spot this far from the left border
    expect outcome;
};

void PrintTo(const soft_case& c, std::ostream* os) { *os << c.name; }

using lumeter_test::background_at;

double soft_value(soft_kind kind, double size, double x, double y, int c, int r) {
    if (kind == soft_kind::gaussian)
        return std::exp(-4 * std::log(2.0) * ((c - x) * (c - x) + (r - y) * (r - y)) / (size * size));
    if (kind == soft_kind::blurred_disc)
        return 0.5 * std::erfc((std::hypot(c - x, r - y) - size / 2) / (0.7 * std::sqrt(2.0)));
    const int n = 8;
    int covered = 0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            covered += std::hypot(c - 0.5 + (j + 0.5) / n - x, r - 0.5 + (i + 0.5) / n - y) <= size / 2;
    return double(covered) / (n * n);
}

class MarkersOnSoftSpots : public ::testing::TestWithParam<soft_case> {};

TEST_P(MarkersOnSoftSpots, EachMarkerEndsOnItsOwnSpotOrIsLeft) {
    const soft_case& sc = GetParam();
    std::mt19937 random(static_cast<unsigned>(std::hash<std::string>()(sc.name)));
    std::uniform_real_distribution<double> fraction(0.0, 1.0);
    std::normal_distribution<double> noise(0.0, sc.noise * sc.contrast);
    const double starts[5][2] = {{0, 0}, {1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    std::vector<double> errors;
    int markers = 0, left = 0;
    double worst = 0;
    for (int scene = 0; scene < 6; ++scene) {
        const int w = 160, h = 120;
        const double spacing = sc.spot_size + sc.gap;
        double x0 = 40 + 12 * scene + fraction(random), y0 = 50 + 4 * scene + fraction(random);
        if (sc.edge > 0) x0 = sc.edge + 0.9 * fraction(random) * (scene % 2);
        std::vector<std::pair<double, double>> centres;
        for (int i = 0; i < sc.count; ++i) centres.emplace_back(x0 + i * spacing, y0);
        auto img = std::make_unique<vek::image>();
        img->resize(w, h);
        vek::bitmap<float>& field = *img->get_field();
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c) {
                double v = background_at(sc.background, c, r) + (sc.noise > 0 ? noise(random) : 0.0);
                for (const auto& centre : centres)
                    v += (sc.bright ? 1 : -1) * sc.contrast *
                         soft_value(sc.kind, sc.spot_size, centre.first, centre.second, c, r);
                field.set(c, r, static_cast<float>(v));
            }
        // Without spots, markers anywhere on the background.
        if (centres.empty())
            for (int i = 0; i < 5; ++i)
                centres.emplace_back(30 + 20 * i + fraction(random), 30 + 12 * i + fraction(random));
        for (const auto& centre : centres)
            for (const auto& start : starts)
                img->markers.add(marker_at(centre.first + start[0], centre.second + start[1]));
        const vek::markerSet before = img->markers;
        marker_matcher m(matcher_size(sc.marker_size));
        if (sc.bright)
            m.make_cone_kernel(sc.marker_size);
        else
            m.make_disc_kernel(sc.marker_size);
        const int reported = m.refine_markers(*img);
        int moved = 0;
        for (int k = 0; k < img->markers.count(); ++k) {
            const vek::marker& mk = img->markers.at(k);
            const vek::marker& was = before.at(k);
            const auto& centre = centres[static_cast<std::size_t>(k / 5)];
            ++markers;
            if (mk.x == was.x && mk.y == was.y) {
                ++left;
                continue;
            }
            ++moved;
            const double error = std::hypot(mk.x - centre.first, mk.y - centre.second);
            errors.push_back(sc.count == 0 ? std::numeric_limits<double>::infinity() : error);
            worst = std::max(worst, errors.back());
        }
        // Every marker not refined is counted in the report.
        EXPECT_EQ(reported, img->markers.count() - moved);
    }
    std::sort(errors.begin(), errors.end());
    const double median = errors.empty() ? 0 : errors[errors.size() / 2];
    std::cout << sc.name << ": " << markers << " markers, " << left << " left, worst error " << worst << " px, median "
              << median << " px\n";
    switch (sc.outcome) {
        case expect::refined:
            EXPECT_LE(left, 0.05 * markers);
            EXPECT_LE(worst, 0.15);
            EXPECT_LE(median, 0.05);
            break;
        case expect::refined_or_left:
            EXPECT_LE(worst, 0.15);
            break;
        case expect::left:
            EXPECT_EQ(left, markers);
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MarkersOnSoftSpots,
    ::testing::Values(
        // Soft-edged neighbours.
        soft_case{"gaussian_pair_dark_6", soft_kind::gaussian, false, 6, 6, 150, 2, 2, light::flat, 0, 0,
                  expect::refined},
        soft_case{"gaussian_pair_bright_6", soft_kind::gaussian, true, 6, 6, 150, 2, 2, light::flat, 0, 0,
                  expect::refined},
        soft_case{"gaussian_pair_dark_5_sloped", soft_kind::gaussian, false, 5, 5, 150, 2, 2, light::sloped, 0.02, 0,
                  expect::refined},
        soft_case{"gaussian_pair_bright_8_sloped", soft_kind::gaussian, true, 8, 8, 150, 2, 2, light::sloped, 0.02, 0,
                  expect::refined},
        soft_case{"gaussian_row_dark_8", soft_kind::gaussian, false, 8, 8, 150, 3, 3, light::flat, 0.01, 0,
                  expect::refined},
        soft_case{"gaussian_row_bright_3", soft_kind::gaussian, true, 3, 3, 150, 3, 2, light::flat, 0.02, 0,
                  expect::refined},
        soft_case{"gaussian_row_dark_6_uneven", soft_kind::gaussian, false, 6, 6, 150, 3, 2, light::uneven, 0.02, 0,
                  expect::refined},
        soft_case{"gaussian_pair_bright_7_uneven", soft_kind::gaussian, true, 7, 7, 150, 2, 2, light::uneven, 0.02, 0,
                  expect::refined},
        soft_case{"gaussian_row_dark_5_uneven_3_percent", soft_kind::gaussian, false, 5, 5, 150, 3, 2, light::uneven,
                  0.03, 0, expect::refined_or_left},
        soft_case{"blurred_row_dark_6_uneven", soft_kind::blurred_disc, false, 6, 6, 400, 3, 2, light::uneven, 0.02, 0,
                  expect::refined},
        soft_case{"flat_pair_bright_4_uneven", soft_kind::flat_top, true, 4, 4, 400, 2, 2, light::uneven, 0.02, 0,
                  expect::refined},
        // Alone under uneven light.
        soft_case{"flat_alone_dark_5_uneven", soft_kind::flat_top, false, 5, 5, 400, 1, 0, light::uneven, 0, 0,
                  expect::refined},
        soft_case{"gaussian_alone_bright_8_uneven", soft_kind::gaussian, true, 8, 8, 150, 1, 0, light::uneven, 0.01, 0,
                  expect::refined},
        soft_case{"gaussian_alone_dark_5_uneven_2_percent", soft_kind::gaussian, false, 5, 5, 150, 1, 0, light::uneven,
                  0.02, 0, expect::refined},
        // Spots apart enough that their skirts have faded, and
        // sharp-edged dots, beside each other.
        soft_case{"gaussian_pair_dark_5_gap_6", soft_kind::gaussian, false, 5, 5, 150, 2, 6, light::sloped, 0.02, 0,
                  expect::refined},
        soft_case{"flat_row_dark_6_uneven", soft_kind::flat_top, false, 6, 6, 400, 3, 2, light::uneven, 0.02, 0,
                  expect::refined},
        // Dots much larger than the marker size.
        soft_case{"dot_3x_size_4", soft_kind::flat_top, false, 4, 12, 400, 1, 0, light::flat, 0.01, 0, expect::refined},
        soft_case{"dot_4x_size_4", soft_kind::blurred_disc, true, 4, 16, 400, 1, 0, light::sloped, 0.01, 0,
                  expect::refined},
        soft_case{"dot_5x_size_4", soft_kind::flat_top, false, 4, 20, 400, 1, 0, light::flat, 0.01, 0, expect::refined},
        soft_case{"dot_4x_size_6", soft_kind::blurred_disc, false, 6, 24, 400, 1, 0, light::flat, 0.01, 0,
                  expect::refined},
        soft_case{"dot_4x_size_4_uneven", soft_kind::blurred_disc, false, 4, 16, 150, 1, 0, light::uneven, 0.02, 0,
                  expect::refined},
        soft_case{"dot_5x_size_3_bright", soft_kind::flat_top, true, 3, 15, 150, 1, 0, light::sloped, 0.02, 0,
                  expect::refined},
        soft_case{"dot_5x_size_6", soft_kind::flat_top, true, 6, 30, 400, 1, 0, light::sloped, 0.01, 0,
                  expect::refined},
        // Spots at the image's border.
        soft_case{"border_gaussian_0", soft_kind::gaussian, false, 6, 6, 300, 1, 0, light::flat, 0.01, 0.01,
                  expect::refined_or_left},
        soft_case{"border_gaussian_2", soft_kind::gaussian, true, 8, 8, 300, 1, 0, light::flat, 0.01, 2,
                  expect::refined_or_left},
        soft_case{"border_flat_1", soft_kind::flat_top, false, 4, 4, 300, 1, 0, light::flat, 0.01, 1,
                  expect::refined_or_left},
        soft_case{"border_blurred_3", soft_kind::blurred_disc, true, 6, 6, 300, 1, 0, light::flat, 0.01, 3,
                  expect::refined_or_left},
        // No spot at all.
        soft_case{"blank_dark_noise_2", soft_kind::gaussian, false, 4, 4, 100, 0, 0, light::flat, 0.02, 0,
                  expect::left},
        soft_case{"blank_bright_noise_20", soft_kind::gaussian, true, 8, 8, 1000, 0, 0, light::sloped, 0.02, 0,
                  expect::left},
        soft_case{"blank_dark_uneven", soft_kind::gaussian, false, 6, 6, 100, 0, 0, light::uneven, 0.02, 0,
                  expect::left}),
    [](const ::testing::TestParamInfo<soft_case>& info) { return std::string(info.param.name); });

// Markers with no spot under them (a dot hidden in shadow, covered, or off
// the model) on every size of marker, dark and bright, under flat, sloped
// and uneven light with faint and strong noise: Revise All leaves each where
// it was and counts it. The bumps that uneven light leaves are no spots, not
// even in a window grown to hold them.
TEST(MarkerMatcher, MarkersWithoutASpotAreAllLeft) {
    std::mt19937 random(5);
    std::uniform_real_distribution<double> fraction(0.0, 1.0);
    // Light that bends swells by a hundred counts over a few tens of pixels:
    // wide enough to look like a large soft spot to a large marker.
    for (int size : {2, 3, 4, 5, 6, 7, 8, 10, 12, 14, 15, 16, 18, 20})
        for (bool bright : {false, true})
            for (light background : {light::flat, light::sloped, light::uneven, light::diagonal})
                for (double noise_counts : {1.5, 3.0, 20.0}) {
                    std::normal_distribution<double> noise(0.0, noise_counts);
                    auto img = std::make_unique<vek::image>();
                    const int w = 240 + 24 * size, h = 180 + 24 * size;
                    img->resize(w, h);
                    vek::bitmap<float>& field = *img->get_field();
                    for (int r = 0; r < h; ++r)
                        for (int c = 0; c < w; ++c)
                            field.set(c, r, static_cast<float>(background_at(background, c, r) + noise(random)));
                    for (int k = 0; k < 8; ++k)
                        img->markers.add(marker_at(40 + (22 + 3 * size) * k + fraction(random),
                                                   50 + (10 + 3 * size) * k + fraction(random)));
                    const vek::markerSet before = img->markers;
                    marker_matcher m(matcher_size(size));
                    if (bright)
                        m.make_cone_kernel(size);
                    else
                        m.make_disc_kernel(size);
                    SCOPED_TRACE("size " + std::to_string(size) + (bright ? " bright" : " dark") + " light " +
                                 std::to_string(static_cast<int>(background)) + " noise " +
                                 std::to_string(noise_counts));
                    EXPECT_EQ(m.refine_markers(*img), img->markers.count());
                    for (int k = 0; k < img->markers.count(); ++k) {
                        EXPECT_EQ(img->markers.at(k).x, before.at(k).x);
                        EXPECT_EQ(img->markers.at(k).y, before.at(k).y);
                    }
                }
}

// Whatever an image holds (dots of any size, up to one far larger than the
// window, pixels without a finite value or of huge values, masked areas, a
// flat field) and wherever a marker lies (on the border, outside the
// image), refinement either leaves the marker exactly where it was or moves
// it to a finite place no farther than its window's side: it never fails
// in another way, whatever window it grows to.
TEST(MarkerMatcher, AnyImageLeavesAMarkerOrMovesItWithinItsWindow) {
    std::mt19937 random(11);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int round = 0; round < 120; ++round) {
        const int w = 40 + static_cast<int>(160 * unit(random)), h = 40 + static_cast<int>(120 * unit(random));
        auto img = std::make_unique<vek::image>();
        img->resize(w, h);
        vek::bitmap<float>& field = *img->get_field();
        vek::bitmap<unsigned char>& mask = *img->get_bkgr();
        const double level = round % 7 == 0 ? 0 : 1000 * unit(random);
        const double noise = round % 5 == 0 ? 0 : 30 * unit(random);
        std::normal_distribution<double> grain(0.0, noise > 0 ? noise : 1e-9);
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c) field.set(c, r, static_cast<float>(level + (noise > 0 ? grain(random) : 0)));
        const int dots = static_cast<int>(6 * unit(random));
        for (int k = 0; k < dots; ++k) {
            const double x = w * unit(random), y = h * unit(random), d = 2 + 60 * unit(random) * unit(random);
            const double contrast = (unit(random) < 0.5 ? -1 : 1) * 500 * unit(random);
            for (int r = 0; r < h; ++r)
                for (int c = 0; c < w; ++c)
                    field.at(c, r) += static_cast<float>(
                        contrast * soft_value(k % 2 ? soft_kind::gaussian : soft_kind::blurred_disc, d, x, y, c, r));
        }
        const int odd = static_cast<int>(20 * unit(random) * unit(random));
        const float odd_values[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                    -std::numeric_limits<float>::infinity(), 1e30f, -1e30f};
        for (int k = 0; k < odd; ++k)
            field.set(static_cast<int>(w * unit(random)), static_cast<int>(h * unit(random)), odd_values[k % 5]);
        if (round % 3 == 0)
            for (int r = 0; r < h / 3; ++r)
                for (int c = 0; c < w / 2; ++c) mask.set(c, r, 1);
        for (int k = 0; k < 6; ++k)
            img->markers.add(marker_at(-5 + (w + 10) * unit(random), -5 + (h + 10) * unit(random)));
        const vek::markerSet before = img->markers;
        const int size = 3 + static_cast<int>(6 * unit(random));
        marker_matcher m(matcher_size(size));
        if (round % 2)
            m.make_cone_kernel(size);
        else
            m.make_disc_kernel(size);
        SCOPED_TRACE("round " + std::to_string(round));
        const int left = m.refine_markers(*img);
        int unmoved = 0;
        for (int k = 0; k < img->markers.count(); ++k) {
            const vek::marker& now = img->markers.at(k);
            const vek::marker& was = before.at(k);
            if (now.x == was.x && now.y == was.y) {
                ++unmoved;
                continue;
            }
            ASSERT_TRUE(std::isfinite(now.x) && std::isfinite(now.y));
            EXPECT_LE(std::hypot(now.x - was.x, now.y - was.y), m.matcher_width());
        }
        EXPECT_EQ(left, unmoved);
        EXPECT_EQ(m.matcher_width(), 4 * matcher_size(size));
    }
}

// Pixels without a finite value beside a spot (dropped out, or NaN from a
// ratio) count as background: the marker is still refined onto its spot,
// or left, never moved onto a NaN.
TEST(MarkerMatcher, PixelsWithoutAFiniteValueAreBackground) {
    for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        SCOPED_TRACE(bad);
        auto img = std::make_unique<vek::image>();
        img->resize(100, 100);
        for (int r = 0; r < 100; ++r)
            for (int c = 0; c < 100; ++c)
                img->get_field()->set(
                    c, r, static_cast<float>(1000 - 150 * soft_value(soft_kind::gaussian, 6, 50.3, 40.6, c, r)));
        for (int r = 30; r < 34; ++r)
            for (int c = 60; c < 64; ++c) img->get_field()->set(c, r, bad);
        marker_matcher m(matcher_size(6));
        m.make_disc_kernel(6);
        vek::marker mk = marker_at(51, 40);
        ASSERT_TRUE(m.refine_marker(*img, mk));
        EXPECT_NEAR(mk.x, 50.3, 0.05);
        EXPECT_NEAR(mk.y, 40.6, 0.05);
    }
}

// One huge finite pixel (a hot pixel, a value stored unscaled) beside spots
// in pairs, dark and bright, each marker of size 8: a bell or a centre fitted
// through it may run far outside the window, and no such value is used.
// Every marker ends on its own spot or is left where it was.
TEST(MarkerMatcher, HugeFinitePixelBesideSpots) {
    for (const float huge : {-1e30f, 3.4e38f, -3.4e38f})
        for (const bool bright : {true, false})
            for (const bool pairs : {true, false}) {
                SCOPED_TRACE(std::to_string(huge) + (bright ? " bright" : " dark") + (pairs ? " pairs" : " alone"));
                // A group in each 60 x 60 cell, the pixel at another offset
                // from its first spot in each: on the spot, on its skirt,
                // between the spots, beyond them.
                const int n = 9, w = 60 * n, h = 60 * n;
                auto img = std::make_unique<vek::image>();
                img->resize(w, h);
                img->get_field()->fill(1000.0f);
                std::vector<std::pair<double, double>> centres;
                for (int k = 0; k < n * n; ++k) {
                    const double x = 25 + 60 * (k % n) + 0.1 * (k % 7), y = 30 + 60 * (k / n) + 0.13 * (k % 5);
                    centres.emplace_back(x, y);
                    if (pairs) centres.emplace_back(x + 10, y);
                }
                for (const auto& centre : centres)
                    for (int r = static_cast<int>(centre.second) - 20; r <= static_cast<int>(centre.second) + 20; ++r)
                        for (int c = static_cast<int>(centre.first) - 20; c <= static_cast<int>(centre.first) + 20;
                             ++c)
                            img->get_field()->at(c, r) += static_cast<float>(
                                (bright ? 150 : -150) *
                                soft_value(soft_kind::gaussian, 8, centre.first, centre.second, c, r));
                for (int k = 0; k < n * n; ++k) {
                    const auto& centre = centres[static_cast<std::size_t>(pairs ? 2 * k : k)];
                    const int dx = 3 * (k % n) - 12, dy = 3 * (k / n) - 12;
                    img->get_field()->set(static_cast<int>(centre.first) + dx, static_cast<int>(centre.second) + dy,
                                          huge);
                }
                for (const auto& centre : centres) img->markers.add(marker_at(centre.first + 0.5, centre.second - 0.5));
                const vek::markerSet before = img->markers;
                marker_matcher m(matcher_size(8));
                if (bright)
                    m.make_cone_kernel(8);
                else
                    m.make_disc_kernel(8);
                const int left = m.refine_markers(*img);
                int moved = 0;
                for (int k = 0; k < img->markers.count(); ++k) {
                    const vek::marker& now = img->markers.at(k);
                    const vek::marker& was = before.at(k);
                    if (now.x == was.x && now.y == was.y) continue;
                    ++moved;
                    const auto& centre = centres[static_cast<std::size_t>(k)];
                    EXPECT_LE(std::hypot(now.x - centre.first, now.y - centre.second), 0.5) << "marker " << k;
                }
                EXPECT_EQ(left, img->markers.count() - moved);
            }
}

// The pair of soft-edged spots a user met: markers exactly on two dark
// Gaussians of FWHM 6 whose FWHM edges are 2 px apart stay on them.
TEST(MarkerMatcher, SoftEdgedPairStaysOnItsSpots) {
    for (bool bright : {false, true}) {
        SCOPED_TRACE(bright ? "bright" : "dark");
        auto img = std::make_unique<vek::image>();
        img->resize(120, 90);
        for (int r = 0; r < 90; ++r)
            for (int c = 0; c < 120; ++c)
                img->get_field()->set(
                    c, r,
                    static_cast<float>(1000 +
                                       (bright ? 150 : -150) * (soft_value(soft_kind::gaussian, 6, 50.3, 40.2, c, r) +
                                                                soft_value(soft_kind::gaussian, 6, 58.3, 40.2, c, r))));
        img->markers.add(marker_at(50.3, 40.2));
        img->markers.add(marker_at(58.3, 40.2));
        marker_matcher m(matcher_size(6));
        if (bright)
            m.make_cone_kernel(6);
        else
            m.make_disc_kernel(6);
        EXPECT_EQ(m.refine_markers(*img), 0);
        EXPECT_NEAR(img->markers.at(0).x, 50.3, 0.05);
        EXPECT_NEAR(img->markers.at(0).y, 40.2, 0.05);
        EXPECT_NEAR(img->markers.at(1).x, 58.3, 0.05);
        EXPECT_NEAR(img->markers.at(1).y, 40.2, 0.05);
    }
}

// The spots of a window: one for each spot however wide and noisy its top,
// two for two spots parted by a gap of 2 px.
TEST(MarkerMatcher, SpotsOfAWindow) {
    struct spots_case {
        const char* name;
        std::vector<spot> spots;
        double sign;
        bool noisy;
    };
    const spots_case cases[] = {
        {"wide sharp pit", {spot{spot::flat_disc, 32.3, 31.6, 16}}, -1, true},
        {"wide gaussian", {spot{spot::gaussian, 32.3, 31.6, 14 / 3.0}}, 1, true},
        {"pits 2 px apart", {spot{spot::dark_disc, 30.2, 31.6, 3}, spot{spot::dark_disc, 35.2, 31.6, 3}}, -1, true},
        {"bright discs 2 px apart",
         {spot{spot::bright_disc, 26.7, 30.1, 8}, spot{spot::bright_disc, 36.7, 30.1, 8}},
         1,
         false},
        {"a pit among bright discs",
         {spot{spot::dark_disc, 30.2, 31.6, 6}, spot{spot::bright_disc, 40, 31.6, 6}},
         -1,
         false},
    };
    std::mt19937 random(9);
    for (const spots_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<vek::image> img = spot_image(64, 64, c.spots);
        vek::bitmap<float>& values = *img->get_field();
        std::normal_distribution<double> noise(0.0, 1.2);
        for (int r = 0; r < 64; ++r)
            for (int col = 0; col < 64; ++col)
                values.at(col, r) = static_cast<float>(values.get(col, r) - 100 + (c.noisy ? noise(random) : 0.0));
        std::vector<int> labels;
        std::vector<marker_detail::window_spot> found;
        marker_detail::find_spots(values, c.sign, c.noisy ? 1.2 : 0.0, labels, found);
        std::vector<spot> expected;
        for (const spot& s : c.spots)
            if ((s.kind == spot::gaussian || s.kind == spot::bright_disc) == (c.sign > 0)) expected.push_back(s);
        ASSERT_EQ(found.size(), expected.size());
        for (std::size_t k = 0; k < expected.size(); ++k) {
            EXPECT_NEAR(found[k].x, expected[k].x, 0.3) << k;
            EXPECT_NEAR(found[k].y, expected[k].y, 0.3) << k;
        }
    }
}

// A dot of any shape is one spot of its window, and two dots side by side
// stay two: rings (a dark annulus about a core lit above the background)
// and ellipses narrower than two pixels across, whose ridges sampled on
// pixels rise and dip from cell to cell, at several centres and angles.
TEST(MarkerMatcher, EachDotIsOneSpotWhateverItsShape) {
    struct dot {
        double x, y;
        double size;        // ring: outer diameter; ellipse: major FWHM
        double inner;       // ring: core diameter; 0 for an ellipse
        double ratio;       // ellipse: minor / major
        double angle;       // ellipse: degrees
        double core = 0.5;  // ring: how far its core is lit above the background, a part of the contrast
    };
    struct dots_case {
        const char* name;
        std::vector<dot> dots;
        double noise;
    };
    const dots_case cases[] = {
        {"blurred ring 8/4", {{30.3, 31.7, 8, 4, 1, 0}}, 0},
        {"blurred ring 8/4 off centre", {{31.8, 30.4, 8, 4, 1, 0}}, 0},
        {"blurred ring 12/6, noisy", {{32.5, 32.2, 12, 6, 1, 0}}, 2},
        {"ring 14/8 with a core as lit as the ring is dark", {{31.1, 32.9, 14, 8, 1, 0, 1}}, 1},
        {"ellipse 0.35 at 120 degrees", {{30.6, 30.05, 4.2, 0, 0.35, 120}}, 0},
        {"ellipse 0.25 at 45 degrees", {{32.2, 31.4, 5, 0, 0.25, 45}}, 0},
        {"ellipse 0.2 at 30 degrees, noisy", {{31.7, 32.6, 8, 0, 0.2, 30}}, 2},
        {"ellipse 0.3 at 0 degrees", {{32.4, 30.8, 6, 0, 0.3, 0}}, 0},
        {"two rings 2 px apart", {{25.3, 31.7, 8, 4, 1, 0}, {35.3, 31.7, 8, 4, 1, 0}}, 1},
        {"two ellipses 2 px apart end to end", {{26.1, 32.3, 6, 0, 0.3, 0}, {34.1, 32.3, 6, 0, 0.3, 0}}, 1},
        {"two ellipses 2 px apart side by side", {{28.4, 30.2, 8, 0, 0.3, 90}, {32.4, 30.2, 8, 0, 0.3, 90}}, 1},
    };
    const double contrast = 300;
    std::mt19937 random(5);
    for (const dots_case& c : cases) {
        SCOPED_TRACE(c.name);
        vek::bitmap<float> values;
        values.create(vek::size2d(64, 64));
        std::normal_distribution<double> noise(0.0, c.noise > 0 ? c.noise : 1.0);
        for (int r = 0; r < 64; ++r)
            for (int col = 0; col < 64; ++col) {
                double v = c.noise > 0 ? noise(random) : 0.0;
                for (const dot& d : c.dots) {
                    if (d.inner > 0) {
                        // A disc seen through optics: its edge blurred over about a pixel.
                        auto disc = [&](double diameter) {
                            return 0.5 *
                                   std::erfc((std::hypot(col - d.x, r - d.y) - diameter / 2) / (0.7 * std::sqrt(2.0)));
                        };
                        v -= contrast * (disc(d.size) - (1 + d.core) * disc(d.inner));
                    } else {
                        const double a = d.angle * M_PI / 180, u = col - d.x, w = r - d.y;
                        const double along = u * std::cos(a) + w * std::sin(a),
                                     across = -u * std::sin(a) + w * std::cos(a);
                        const double minor = d.ratio * d.size;
                        v -= contrast *
                             std::exp(-4 * std::log(2.0) *
                                      (along * along / (d.size * d.size) + across * across / (minor * minor)));
                    }
                }
                values.set(col, r, static_cast<float>(v));
            }
        std::vector<int> labels;
        std::vector<marker_detail::window_spot> found;
        marker_detail::find_spots(values, -1, c.noise, labels, found);
        ASSERT_EQ(found.size(), c.dots.size());
        for (const dot& d : c.dots) {
            double nearest = std::numeric_limits<double>::infinity();
            for (const auto& f : found) nearest = std::min(nearest, std::hypot(f.x - d.x, f.y - d.y));
            // Beside another dot, the upper half of each leans towards it.
            EXPECT_LE(nearest, c.dots.size() == 1 ? 0.3 : 0.6) << "the dot at (" << d.x << ", " << d.y << ")";
        }
    }
}

// What is left of light that varies (a spot far wider and far lower than
// the narrow one beside the marker) is not the marked spot, even where its
// upper half reaches under the marker.
TEST(MarkerMatcher, LeftOfTheLightIsNoMarkedSpot) {
    const int W = 64, H = 64;
    std::vector<marker_detail::window_spot> spots(2);
    spots[0].x = 33.2;
    spots[0].y = 32.8;
    spots[0].radius = 1.6;
    spots[0].height = 145;
    spots[1].x = 19.3;
    spots[1].y = 31.6;
    spots[1].radius = 18.2;
    spots[1].height = 15;
    std::vector<int> labels(static_cast<std::size_t>(W * H), -1);
    for (int i = 0; i < H; ++i)
        for (int j = 0; j < W; ++j) {
            if (std::hypot(j - spots[0].x, i - spots[0].y) <= spots[0].radius)
                labels[static_cast<std::size_t>(i * W + j)] = 0;
            else if (std::hypot(j - spots[1].x, i - spots[1].y) <= spots[1].radius)
                labels[static_cast<std::size_t>(i * W + j)] = 1;
        }
    std::size_t marked = 99;
    // The marker two pixels beside the narrow spot's centre, on a
    // cell of the light's.
    ASSERT_EQ(labels[static_cast<std::size_t>(32 * W + 31)], 1);
    EXPECT_EQ(marker_detail::choose_marked_spot(spots, labels, W, H, 31.4, 32.3, marked),
              marker_detail::marked_spot::found);
    EXPECT_EQ(marked, 0u);
    // Alone, the wide spot is a spot like any other.
    spots.resize(1);
    spots[0] = marker_detail::window_spot{19.3, 31.6, 18.2, 15, false};
    for (int& l : labels) l = l == 1 ? 0 : -1;
    EXPECT_EQ(marker_detail::choose_marked_spot(spots, labels, W, H, 31.4, 32.3, marked),
              marker_detail::marked_spot::found);
    EXPECT_EQ(marked, 0u);
}

TEST(MarkerMatcher, SpotOnWholePixelsIsReached) {
    // A dark spot on (x0 + 2, y0 - 1) moves the marker there.
    const int x0 = 120, y0 = 90;
    const std::unique_ptr<vek::image> img = spot_image(256, 256, {spot{spot::dark_disc, x0 + 2.0, y0 - 1.0, 8}});
    const auto matcher = pit_matcher(8);
    marker_matcher& m = *matcher;
    vek::marker mk = marker_at(x0 + 0.4, y0 + 0.9);
    ASSERT_TRUE(m.refine_marker(*img, mk));
    EXPECT_NEAR(mk.x, x0 + 2, 0.01);
    EXPECT_NEAR(mk.y, y0 - 1, 0.01);
}

// A spot next to the image's corner, on a flat and on a lit background.
TEST(MarkerMatcher, WindowPartlyOutsideTheImage) {
    const lighting lights[] = {{0, 0, 9.3, 140.6}, {0.6, -0.8, 9.3, 140.6}, {-1, 0, 9.3, 140.6}};
    for (const lighting& light : lights) {
        SCOPED_TRACE("slope " + std::to_string(light.gx) + ", " + std::to_string(light.gy));
        const std::unique_ptr<vek::image> img = spot_image(200, 150, {spot{spot::dark_disc, 9.3, 140.6, 8}}, light);
        // The background at window cell (column j, row i) of a marker at (x0, y0).
        const int W = pit_matcher(8)->matcher_width();
        auto background = [&](int x0, int y0, int j, int i) {
            return 100 + light.gx * (x0 + j - W / 2 - light.x) + light.gy * (y0 + i - W / 2 - light.y);
        };
        const auto matcher = pit_matcher(8);
        marker_matcher& m = *matcher;
        vek::marker mk = marker_at(10, 139);
        ASSERT_TRUE(m.refine_marker(*img, mk));
        EXPECT_NEAR(mk.x, 9.3, 0.05);
        EXPECT_NEAR(mk.y, 140.6, 0.05);
        // The window cells outside the image are background, and continue the
        // plane through the valid ones: an edge there (a dark one above all)
        // would draw the pit's kernel. The correlation sees the window less
        // that plane, 0 outside.
        EXPECT_EQ(m.get_window_bkgr().get(0, 0), 1);
        EXPECT_EQ(m.get_window_bkgr().get(W - 1, W - 1), 1);
        EXPECT_EQ(m.get_window_bkgr().get(W / 2, W / 2), 0);
        for (auto cell : {std::make_pair(0, 0), std::make_pair(W - 1, W - 1), std::make_pair(0, W - 1)}) {
            EXPECT_NEAR(m.get_window().get(cell.first, cell.second), background(10, 139, cell.first, cell.second), 0.5)
                << cell.first << ", " << cell.second;
            EXPECT_NEAR(m.get_detrended().get(cell.first, cell.second), 0.0, 1e-4);
        }
        EXPECT_FLOAT_EQ(m.get_window().get(W - 1, 0), img->get_field()->get(10 + W - 1 - W / 2, 139 - W / 2));

        // Background pixels of the image count as outside: inside the spot,
        // the plane's value replaces the dark one.
        const int x0 = static_cast<int>(std::floor(mk.x)), y0 = static_cast<int>(std::floor(mk.y));
        img->get_bkgr()->set(x0 + 2, y0, 1);
        ASSERT_TRUE(m.refine_marker(*img, mk));
        EXPECT_EQ(m.get_window_bkgr().get(W / 2 + 2, W / 2), 1);
        EXPECT_NEAR(m.get_window().get(W / 2 + 2, W / 2), background(x0, y0, W / 2 + 2, W / 2), 0.5);
        EXPECT_NEAR(m.get_detrended().get(W / 2 + 2, W / 2), 0.0, 1e-4);
        EXPECT_NEAR(mk.x, 9.3, 0.1);
        EXPECT_NEAR(mk.y, 140.6, 0.1);
    }
}

TEST(MarkerMatcher, PeakTooFarLeavesTheMarker) {
    // The only spot lies 20 pixels from the marker, beyond W/4 = 16.
    const std::unique_ptr<vek::image> img = spot_image(256, 256, {spot{spot::dark_disc, 150.0, 100.0, 8}});
    const auto matcher = pit_matcher(8);
    marker_matcher& m = *matcher;
    vek::marker mk = marker_at(130.25, 100.5);
    EXPECT_FALSE(m.refine_marker(*img, mk));
    EXPECT_EQ(mk.x, 130.25);
    EXPECT_EQ(mk.y, 100.5);
}

// A window without structure matches nothing: no division by a zero
// deviation, no position from NaN.
TEST(MarkerMatcher, FlatWindowMatchesNothing) {
    const std::unique_ptr<vek::image> img = spot_image(128, 128, {});
    marker_matcher m(8);
    m.make_disc_kernel(6);
    vek::marker mk = marker_at(64.5, 60.5);
    EXPECT_FALSE(m.refine_marker(*img, mk));
    EXPECT_EQ(mk.x, 64.5);
    EXPECT_EQ(mk.y, 60.5);
    // All of the window outside the image.
    mk = marker_at(-500, 40);
    EXPECT_FALSE(m.refine_marker(*img, mk));
    EXPECT_EQ(mk.x, -500);
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e300}) {
        mk = marker_at(bad, 40);
        EXPECT_FALSE(m.refine_marker(*img, mk));
    }
    // Nor does a lit one: a plane is the window's background.
    const std::unique_ptr<vek::image> lit = spot_image(128, 128, {}, lighting{0.7, -0.4, 10, 20});
    mk = marker_at(64.5, 60.5);
    EXPECT_FALSE(m.refine_marker(*lit, mk));
    EXPECT_EQ(mk.x, 64.5);
    EXPECT_EQ(mk.y, 60.5);
    // A kernel without structure as well.
    const std::unique_ptr<vek::image> spotted = spot_image(128, 128, {spot{spot::dark_disc, 64, 64, 6}});
    m.make_disc_kernel(0);
    mk = marker_at(64, 64);
    EXPECT_FALSE(m.refine_marker(*spotted, mk));
}

TEST(MarkerMatcher, RefineMarkersTouchesActiveMarkersOnly) {
    const std::unique_ptr<vek::image> img =
        spot_image(300, 300,
                   {spot{spot::dark_disc, 50.3, 60.6, 8}, spot{spot::dark_disc, 150.7, 160.2, 8},
                    spot{spot::dark_disc, 250.5, 80.5, 8}});
    const auto matcher = pit_matcher(8);
    marker_matcher& m = *matcher;

    img->markers.add(marker_at(51, 59, false));
    img->markers.add(marker_at(51, 59, false));
    const vek::markerSet before = img->markers;
    m.refine_markers(*img);  // no active marker: nothing changes
    for (int i = 0; i < before.count(); ++i) {
        EXPECT_EQ(img->markers.at(i).x, before.at(i).x);
        EXPECT_EQ(img->markers.at(i).y, before.at(i).y);
    }

    img->markers.clear();
    img->markers.add(marker_at(51, 59));           // refined
    img->markers.add(marker_at(140, 160, false));  // inactive
    img->markers.add(marker_at(220, 220));         // fails: nothing to match
    img->markers.add(marker_at(149, 161));         // refined after the failure
    m.refine_markers(*img);
    EXPECT_NEAR(img->markers.at(0).x, 50.3, 0.05);
    EXPECT_NEAR(img->markers.at(0).y, 60.6, 0.05);
    EXPECT_EQ(img->markers.at(1).x, 140);
    EXPECT_EQ(img->markers.at(1).y, 160);
    EXPECT_EQ(img->markers.at(2).x, 220);
    EXPECT_EQ(img->markers.at(2).y, 220);
    EXPECT_NEAR(img->markers.at(3).x, 150.7, 0.05);
    EXPECT_NEAR(img->markers.at(3).y, 160.2, 0.05);
}

TEST(MarkerMatcher, ImageWithoutMaskIsAnError) {
    vek::image img;
    img.init(64, 64, true, false, false);
    marker_matcher m(8);
    m.make_disc_kernel(4);
    vek::marker mk = marker_at(30, 30);
    EXPECT_THROW(m.refine_marker(img, mk), vek::AlgoError);
}

TEST(MarkerMatcher, PeakSearch) {
    vek::bitmap<float> b(vek::size2d(4, 3));
    b.fill(std::numeric_limits<float>::quiet_NaN());
    int row = 5, col = 5;
    EXPECT_FALSE(marker_detail::find_peak(b, row, col));
    EXPECT_EQ(row, -1);
    EXPECT_EQ(col, -1);
    b.fill(-2e10f);
    EXPECT_FALSE(marker_detail::find_peak(b, row, col));
    // Ties go to the first cell in row order.
    b.fill(1.0f);
    b.set(3, 0, 2.0f);
    b.set(1, 2, 2.0f);
    b.set(2, 1, std::numeric_limits<float>::quiet_NaN());
    EXPECT_TRUE(marker_detail::find_peak(b, row, col));
    EXPECT_EQ(row, 0);
    EXPECT_EQ(col, 3);
}

TEST(PreciseCentroid, FindsTheExtremumOfAQuadraticSurface) {
    struct centroid_case {
        double xv, yv;  // the extremum
        double sign;    // +1 a minimum, -1 a maximum
        double px, py;  // the starting position
    };
    const centroid_case cases[] = {
        {10.3, 7.6, 1, 10, 8},
        {1800.3, 1799.3, -1, 1800, 1800},
        {1999.85, 12.2, 1, 2000, 12},
        {4.0, 5.0, -1, 5.5, 4.5},
    };
    for (const centroid_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.xv) + ", " + std::to_string(c.yv));
        const auto img = surface(2048, 2048, [&](int x, int y) {
            const double dx = x - c.xv, dy = y - c.yv;
            return 50 + c.sign * (2 * dx * dx + 3 * dy * dy + dx * dy);
        });
        lumeter_test::log_capture log;
        double pos[2] = {c.px, c.py};
        ASSERT_TRUE(Precise_centroid(img, pos, 4));
        EXPECT_NEAR(pos[0], c.xv, 1e-3);
        EXPECT_NEAR(pos[1], c.yv, 1e-3);
        ASSERT_EQ(log.records().size(), 1u);
        EXPECT_EQ(log.records()[0].level, 4);
        EXPECT_EQ(log.texts()[0].rfind("Approx_surface:Gauss approximation: error=", 0), 0u) << log.texts()[0];
        EXPECT_NE(log.texts()[0].find(" maximum at:"), std::string::npos);
    }
}

// Each failure leaves the position alone and says why, at level 4.
TEST(PreciseCentroid, Failures) {
    struct failure_case {
        std::string name;
        std::function<double(int, int)> f;
        double x, y;
        std::string text;
    };
    const std::string cant_solve = "Precise_centroid:Can't solve the equation";
    const std::string saddle = "Precise_centroid: no extremal point";
    const failure_case cases[] = {
        {"flat", [](int, int) { return 7.25; }, 20.3, 30.6, cant_solve},
        {"flat far out", [](int, int) { return 1234.5; }, 1800.5, 1790.2, cant_solve},
        {"plane", [](int x, int y) { return 3.0 + 0.5 * x - 0.25 * y; }, 1500, 1500, cant_solve},
        {"valley", [](int x, int) { return (x - 20.0) * (x - 20.0); }, 20, 20, cant_solve},
        {"saddle", [](int x, int y) { return (x - 20.0) * (x - 20.0) - (y - 20.0) * (y - 20.0); }, 20, 20, saddle},
        {"diagonal saddle", [](int x, int y) { return (x - 20.0) * (y - 20.0); }, 20, 20, saddle},
        {"twisted bowl",
         [](int x, int y) {
             const double dx = x - 20.0, dy = y - 20.0;
             return dx * dx + dy * dy + 3 * dx * dy;
         },
         20, 20, saddle},
        {"far extremum", [](int x, int y) { return (x - 30.0) * (x - 30.0) + (y - 20.0) * (y - 20.0); }, 20, 20,
         "Precise_centroid:extreem is beyound scope"},
    };
    for (const failure_case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto img = surface(2048, 2048, c.f);
        lumeter_test::log_capture log;
        double pos[2] = {c.x, c.y};
        EXPECT_FALSE(Precise_centroid(img, pos, 4));
        EXPECT_EQ(pos[0], c.x);
        EXPECT_EQ(pos[1], c.y);
        const auto records = log.records();
        ASSERT_FALSE(records.empty());
        EXPECT_EQ(records.back().text, c.text);
        EXPECT_EQ(records.back().level, 4);
    }
}

TEST(PreciseCentroid, BoxWithoutValidPixels) {
    auto img = surface(40, 40, [](int x, int y) { return (x - 20.0) * (x - 20.0) + (y - 20.0) * (y - 20.0); });
    const std::string no_fit = "Approx_surface:Can't find LSQ fit";
    for (int r = 15; r <= 25; ++r)
        for (int c = 15; c <= 25; ++c) img.bkgr.set(c, r, 1);
    for (auto xy : {std::make_pair(20.0, 20.0), std::make_pair(-10.0, 5.0), std::make_pair(60.0, 60.0),
                    std::make_pair(std::numeric_limits<double>::quiet_NaN(), 5.0)}) {
        lumeter_test::log_capture log;
        double pos[2] = {xy.first, xy.second};
        EXPECT_FALSE(Precise_centroid(img, pos, 4));
        EXPECT_TRUE(contains(log.texts(), no_fit));
        ASSERT_EQ(log.records().size(), 1u);
        EXPECT_EQ(log.records()[0].level, 4);
    }
    std::vector<double> c;
    const int low[2] = {16, 16}, high[2] = {20, 20};
    lumeter_test::log_capture log;
    EXPECT_FALSE(Approx_surface(img, low, high, c));
    EXPECT_EQ(c, std::vector<double>(6, 0.0));
    EXPECT_EQ(log.texts(), std::vector<std::string>{no_fit});
}

// A box partly outside the image or over background fits the pixels that are left.
TEST(PreciseCentroid, BoxPartlyOutsideOrMasked) {
    auto img = surface(40, 40, [](int x, int y) { return 9 - (x - 1.2) * (x - 1.2) - 2 * (y - 0.7) * (y - 0.7); });
    double pos[2] = {1, 1};
    ASSERT_TRUE(Precise_centroid(img, pos, 4));
    EXPECT_NEAR(pos[0], 1.2, 1e-4);
    EXPECT_NEAR(pos[1], 0.7, 1e-4);
    img.bkgr.set(2, 2, 1);
    img.values.set(2, 2, 1e9f);
    pos[0] = pos[1] = 1;
    ASSERT_TRUE(Precise_centroid(img, pos, 4));
    EXPECT_NEAR(pos[0], 1.2, 1e-4);
}

// The coefficients describe the surface in image coordinates (x the column,
// y the row), near the image's origin and far from it.
TEST(ApproxSurface, CoefficientsInImageCoordinates) {
    struct surface_case {
        double xc, yc;  // where the surface's terms are centred
        int low[2], high[2];
    };
    const surface_case cases[] = {
        {0, 0, {30, 40}, {35, 44}},
        {30, 40, {30, 40}, {35, 44}},
        {1790.5, 1805.25, {1788, 1801}, {1792, 1805}},
        {2000, 12, {1998, 10}, {2002, 14}},
    };
    for (const surface_case& sc : cases) {
        SCOPED_TRACE(std::to_string(sc.low[0]) + ", " + std::to_string(sc.low[1]));
        // 1 + 2 u + 3 v + 0.5 u^2 + 0.25 v^2 + 0.125 u v with u = x - xc, v = y - yc.
        const double b[6] = {1, 2, 3, 0.5, 0.25, 0.125};
        const auto img = surface(2048, 2048, [&](int x, int y) {
            const double u = x - sc.xc, v = y - sc.yc;
            return b[0] + b[1] * u + b[2] * v + b[3] * u * u + b[4] * v * v + b[5] * u * v;
        });
        const double x0 = sc.xc, y0 = sc.yc;
        const double expected[6] = {b[0] - b[1] * x0 - b[2] * y0 + b[3] * x0 * x0 + b[4] * y0 * y0 + b[5] * x0 * y0,
                                    b[1] - 2 * b[3] * x0 - b[5] * y0,
                                    b[2] - 2 * b[4] * y0 - b[5] * x0,
                                    b[3],
                                    b[4],
                                    b[5]};
        std::vector<double> c;
        ASSERT_TRUE(Approx_surface(img, sc.low, sc.high, c));
        ASSERT_EQ(c.size(), 6u);
        // The image holds the values as floats: each carries a rounding of
        // its own size, which the coefficients of image coordinates multiply
        // by the box's distance from the origin.
        for (int k = 0; k < 6; ++k) EXPECT_NEAR(c[k], expected[k], 1e-4 * (1 + std::fabs(expected[k]))) << k;
        // The surface itself is the image's.
        for (int y = sc.low[1]; y <= sc.high[1]; ++y)
            for (int x = sc.low[0]; x <= sc.high[0]; ++x)
                ASSERT_NEAR(c[0] + c[1] * x + c[2] * y + c[3] * x * x + c[4] * y * y + c[5] * x * y,
                            img.values.get(x, y), 1e-3 * (1 + std::fabs(img.values.get(x, y))))
                    << x << ", " << y;
    }
}

// Precise_centroid's centre is the extremum of Approx_surface's surface over
// the same box: for quadratic surfaces and for spots that are not, near the
// image's origin and far from it.
TEST(PreciseCentroid, CentreOfTheSurfaceOfApproxSurface) {
    struct centre_case {
        const char* name;
        std::function<double(int, int)> f;
        double x, y;  // the starting position
        int size;
    };
    auto gaussian = [](double xc, double yc, double sigma) {
        return [=](int x, int y) {
            return 100 - 60 * std::exp(-((x - xc) * (x - xc) + (y - yc) * (y - yc)) / (2 * sigma * sigma));
        };
    };
    const centre_case cases[] = {
        {"bowl", [](int x, int y) { return 50 + 2 * (x - 10.3) * (x - 10.3) + 3 * (y - 7.6) * (y - 7.6); }, 10, 8, 4},
        {"dome far out",
         [](int x, int y) {
             const double dx = x - 1800.3, dy = y - 1799.3;
             return 500 - (2 * dx * dx + 3 * dy * dy + dx * dy);
         },
         1800, 1800, 4},
        {"gaussian pit", gaussian(40.4, 33.7, 2.0), 40, 34, 4},
        {"gaussian pit far out", gaussian(1911.15, 2002.6, 1.5), 1911, 2003, 4},
        {"wide gaussian pit far out", gaussian(1530.8, 1620.35, 4.0), 1531.5, 1620, 6},
    };
    for (const centre_case& cc : cases) {
        SCOPED_TRACE(cc.name);
        const auto img = surface(2048, 2048, cc.f);
        double pos[2] = {cc.x, cc.y};
        ASSERT_TRUE(Precise_centroid(img, pos, cc.size));

        const int s = cc.size / 2;
        const int low[2] = {static_cast<int>(cc.x - s), static_cast<int>(cc.y - s)};
        const int high[2] = {static_cast<int>(cc.x + s), static_cast<int>(cc.y + s)};
        std::vector<double> c;
        ASSERT_TRUE(Approx_surface(img, low, high, c));
        // The extremum: [[2 c3, c5], [c5, 2 c4]] (x, y) = (-c1, -c2).
        const double det = 4 * c[3] * c[4] - c[5] * c[5];
        const double x = (-c[1] * 2 * c[4] + c[2] * c[5]) / det;
        const double y = (-c[2] * 2 * c[3] + c[1] * c[5]) / det;
        EXPECT_NEAR(pos[0], x, 1e-6);
        EXPECT_NEAR(pos[1], y, 1e-6);
    }
}

}  // namespace
