/*
 * Tests for the interaction modes of VekFieldView: dragging region corners, zooming by click or
 * band, drawing profile lines into a graph window, mapping the pointer to pixels, panning, and
 * tracking the modified flag. The ViewModes fixture puts a 400×300 image at zoom 2 in a 600×400
 * view. PointerPixel repeats the pointer checks over several zooms and scroll offsets. Each test
 * drives the view through press, move and release helpers. It then checks the view's corner
 * fields, the stored zoom, the graph mode's profile and window, or a grab of the viewport.
 */
#include "view_modes.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>

#include <cmath>
#include <limits>
#include <tuple>

#include "vek_graph.h"
#include "vek_graph_range.h"
#include "view_fixture.h"

using namespace view_test;

namespace {

// One zoom-in click multiplies the zoom by this factor and one zoom-out click divides by it, so
// zoom 2 becomes 2·√2 or √2.
const double root2 = std::sqrt(2.0);

struct ViewModes : ::testing::Test {
    std::unique_ptr<vek::image> img = make_image(400, 300);
    VekFieldView view;
    // Zoom 2, scrolled to the bottom left, where the rows below 100 show.
    void SetUp() override {
        // Set before set_image; tests that change the zoom later call refresh so the view takes up
        // the new value.
        img->get_fashion()->zoom = 2;
        fix_view(view, 600, 400);
        view.set_image(img.get());
        view.setContentsPos(0, 100000);
    }
    // Read back from the image's fashion, which is where the modes store the zoom they pick.
    double zoom() const { return img->get_fashion()->zoom; }
};

// A corner is picked only when the press lies within four pixels of it on both axes. For example,
// (12, 8) is 2 from x1 and 2 from y1, so (x1, y1) follows the pointer to (30, 20). Being near only
// one coordinate, as (13, 20) or (40, 10), moves nothing.
TEST_F(ViewModes, RoiCornerIsPickedWithinFourPixels) {
    struct Case {
        double x, y;
        int x1, y1, x2, y2;  // after dragging the picked corner to (30, 20)
    };
    // Region (10, 10)-(20, 30).
    const Case cases[] = {
        {12, 8, 30, 20, 20, 30},   // (x1, y1)
        {9, 29, 30, 10, 20, 20},   // (x1, y2)
        {21, 13, 10, 20, 30, 30},  // (x2, y1)
        {18, 27, 10, 10, 30, 20},  // (x2, y2)
        {13, 20, 10, 10, 20, 30},  // near x1 only: nothing
        {40, 10, 10, 10, 20, 30},  // near y1 only: nothing
    };
    for (const Case& c : cases) {
        // Reset on each pass because the previous case moved a corner.
        view.x1 = 10, view.y1 = 10, view.x2 = 20, view.y2 = 30;
        view.show_roi = true;
        press(view, at_pixel(view, c.x, c.y));
        move(view, at_pixel(view, 30, 20));
        release(view, at_pixel(view, 30, 20));
        EXPECT_EQ(std::vector<int>({view.x1, view.y1, view.x2, view.y2}), std::vector<int>({c.x1, c.y1, c.x2, c.y2}))
            << c.x << "," << c.y;
    }
}

// At x 12 the press is 2 from both x1 and x2, but y 20 is 10 from both y1 and y2. So no corner
// qualifies and the region stays put.
TEST_F(ViewModes, NearXOneButNeitherYDragsNothingEvenNearXTwo) {
    view.x1 = 10, view.y1 = 10, view.x2 = 14, view.y2 = 30;
    view.show_roi = true;
    press(view, at_pixel(view, 12, 20));
    move(view, at_pixel(view, 40, 5));
    release(view, at_pixel(view, 40, 5));
    EXPECT_EQ(std::vector<int>({view.x1, view.y1, view.x2, view.y2}), std::vector<int>({10, 10, 14, 30}));
}

// Corners are not reordered when they cross: x2 may end left of x1. Rows grow upward on screen, so
// the viewport's top-right corner after scrolling to the top right lies past column 399 and row
// 299. There the dragged corner stops at width−1 and height−1.
TEST_F(ViewModes, CornersMayCrossAndStopAtTheEdge) {
    view.x1 = 10, view.y1 = 10, view.x2 = 20, view.y2 = 30;
    view.show_roi = true;
    press(view, at_pixel(view, 20, 30));
    move(view, at_pixel(view, 5, 30));
    EXPECT_EQ(view.x2, 5);
    view.setContentsPos(100000, 0);
    move(view, QPoint(599, 0));  // beyond the image's right and top edges
    release(view, QPoint(599, 0));
    EXPECT_EQ(view.x2, 399);
    EXPECT_EQ(view.y2, 299);
}

// Eight screen pixels above the (10, 10) corner lies the region's left edge, drawn by inverting
// RGB (xor 0x00ffffff leaves alpha). Eight pixels further right is inside the region, off its
// border, and stays unchanged.
TEST_F(ViewModes, RoiIsDrawnByXor) {
    view.x1 = 10, view.y1 = 10, view.x2 = 20, view.y2 = 30;
    const QImage plain = view.viewport()->grab().toImage();
    view.show_roi = true;
    const QImage shown = view.viewport()->grab().toImage();
    // image_to_view gives contents coordinates; subtracting the scroll offset converts them to
    // viewport coordinates of the grab.
    const QPoint a = view.image_to_view(10, 10) - QPoint(view.contentsX(), view.contentsY());
    EXPECT_EQ(shown.pixel(a.x(), a.y() - 8), plain.pixel(a.x(), a.y() - 8) ^ 0x00ffffff);
    EXPECT_EQ(shown.pixel(a.x() + 8, a.y() - 8), plain.pixel(a.x() + 8, a.y() - 8));
}

// With a 600×400 viewport, centring the clicked pixel's middle (200.5, 150.5) puts it near (300,
// 200), within 2 pixels of rounding.
TEST_F(ViewModes, ZoomInClickZoomsByRootTwoAroundThePoint) {
    view.zoom_in_mode();
    const QPoint p = at_pixel(view, 200, 150);
    press(view, p);
    release(view, p);
    EXPECT_NEAR(zoom(), 2 * root2, 1e-5);
    // The clicked point is in the middle of the visible area.
    const QPoint v = view.image_to_view(200.5, 150.5);
    EXPECT_NEAR(v.x() - view.contentsX(), 300, 2);
    EXPECT_NEAR(v.y() - view.contentsY(), 200, 2);
}

// At zoom 1 the band spans 100×50 pixels. It fits the 600×400 viewport at min(600/100, 400/50) =
// min(6, 8) = 6.
TEST_F(ViewModes, ZoomInBandZoomsByTheBandsFit) {
    img->get_fashion()->zoom = 1;
    view.refresh();
    view.zoom_in_mode();
    press(view, QPoint(10, 10));
    move(view, QPoint(110, 60));
    release(view, QPoint(110, 60));
    EXPECT_NEAR(zoom(), 6, 1e-6);
}

// A band dragged up and to the left is handled like a plain click: one √2 step.
TEST_F(ViewModes, ZoomInBandDraggedBackwardZoomsByRootTwo) {
    view.zoom_in_mode();
    press(view, QPoint(110, 60));
    move(view, QPoint(10, 10));
    release(view, QPoint(10, 10));
    EXPECT_NEAR(zoom(), 2 * root2, 1e-5);
}

// 14·√2 ≈ 19.8 exceeds the upper limit, so the zoom is held at 15.
TEST_F(ViewModes, ZoomInClickIsCappedAtFifteen) {
    img->get_fashion()->zoom = 14;
    view.refresh();
    view.zoom_in_mode();
    press(view, QPoint(10, 10));
    release(view, QPoint(10, 10));
    EXPECT_EQ(zoom(), 15);
}

// From 2 one click gives √2. At the lower limit of 0.25 a further press leaves the zoom at 0.25.
TEST_F(ViewModes, ZoomOutClickStopsAtAQuarter) {
    view.zoom_out_mode();
    press(view, at_pixel(view, 10, 10));
    release(view, at_pixel(view, 10, 10));
    EXPECT_NEAR(zoom(), 2 / root2, 1e-5);
    img->get_fashion()->zoom = 0.25;
    view.refresh();
    press(view, QPoint(5, 5));
    EXPECT_EQ(zoom(), 0.25);
}

// A drag along row 10 from column 5 to 25 on an image without vectors yields one curve, "data".
// The window is titled with the field's name.
TEST_F(ViewModes, GraphLineWithoutVectorsPlotsOneCurve) {
    view.show_graph_mode();
    press(view, at_pixel(view, 5, 10));
    move(view, at_pixel(view, 25, 10));
    release(view, at_pixel(view, 25, 10));
    // The slot at graph_index holds a GraphMode, which exposes the profile and the graph window.
    auto* mode = static_cast<GraphMode*>(view.mode(VekFieldView::graph_index));
    ASSERT_NE(mode->graph_form(), nullptr);
    EXPECT_EQ(mode->graph_form()->windowTitle(), "Iref");
    EXPECT_TRUE(mode->graph_form()->isVisible());
    VekPlot* plot = mode->graph_form()->find_plot("data");
    ASSERT_NE(plot, nullptr);
    ASSERT_EQ(plot->curves().size(), 1u);
    EXPECT_EQ(plot->curves().front()->name(), "data");
    ASSERT_FALSE(mode->profile().empty());
    EXPECT_DOUBLE_EQ(mode->profile().front().value, 105);  // 5 + 10 * 10
    // Selecting the mode again resets it: the window hides.
    view.show_graph_mode();
    EXPECT_FALSE(mode->graph_form()->isVisible());
}

// A profile that starts beside a column of infinite pixels starts with the
// finite pixel's value, and the range form offers the range of the finite
// values: the edits, the defaults and Restore Default.
TEST_F(ViewModes, ProfileBesideAnInfiniteColumnKeepsAFiniteRange) {
    // Column 20 becomes +∞ in every row, so the profile from (19, 10) crosses it at its second
    // sample.
    for (int r = 0; r < img->dim(1); ++r) img->get_field()->at(20, r) = std::numeric_limits<float>::infinity();
    view.show_graph_mode();
    press(view, at_pixel(view, 19, 10));
    move(view, at_pixel(view, 25, 10), Qt::LeftButton);
    release(view, at_pixel(view, 25, 10));
    auto* mode = static_cast<GraphMode*>(view.mode(VekFieldView::graph_index));
    ASSERT_NE(mode->graph_form(), nullptr);
    ASSERT_FALSE(mode->profile().empty());
    EXPECT_EQ(mode->profile().front().x, 19.0);
    EXPECT_EQ(mode->profile().front().value, 119.0);  // 19 + 10 * 10
    GraphCurve* curve = mode->graph_form()->find_plot("data")->curve("data");
    ASSERT_NE(curve, nullptr);
    // The curve's data limits skip the infinite samples: 119 at x 19 and 125 at x 25.
    EXPECT_EQ(curve->full_data().data_min.value, 119.0);
    EXPECT_EQ(curve->full_data().data_max.value, 125.0);

    bool opened = false;
    // The range button opens a dialog whose event loop blocks the click. This zero-delay timer
    // runs inside that loop, checks the form, then rejects it so the click returns and opened can
    // be tested.
    QTimer::singleShot(0, mode->graph_form(), [&] {
        auto* range = mode->graph_form()->findChild<VekGraphRangeForm*>();
        ASSERT_NE(range, nullptr);
        opened = true;
        RangeGroupBox* box = range->box("data");
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->min_edit("data")->text(), "119");
        EXPECT_EQ(box->max_edit("data")->text(), "125");
        const QLabel* defaults = box->findChild<QLabel*>("data_default");
        ASSERT_NE(defaults, nullptr);
        EXPECT_EQ(defaults->text(), "(default: 119, 125)");
        // Restore Default sets the displayed range to the finite limits, not to infinity.
        QTest::mouseClick(range->default_button, Qt::LeftButton);
        EXPECT_EQ(curve->full_data().range_min.value, 119.0);
        EXPECT_EQ(curve->full_data().range_max.value, 125.0);
        range->done(QDialog::Rejected);
    });
    QTest::mouseClick(mode->graph_form()->range_button, Qt::LeftButton);
    EXPECT_TRUE(opened);
    // Limited to that range, the infinite samples are drawn at its top.
    for (std::size_t i = 0; i < curve->shown_data().size(); ++i)
        EXPECT_TRUE(std::isfinite(curve->shown_data().y(i))) << i;
}

// Marking grid node (5, 5) as background should split the U and V curves at every profile sample
// whose grid cell starts at that node. All other samples must equal the bilinear interpolation at
// their grid position.
TEST_F(ViewModes, GraphLineWithVectorsAddsUAndVWithBreaksOverMaskedNodes) {
    add_grid(*img, 30, 20, 2);
    img->get_vectors()->component3.bkgr.at(5, 5) = 1;
    // Set again so the view picks up the vectors added after SetUp.
    view.set_image(img.get());
    view.show_graph_mode();
    press(view, at_pixel(view, 2, 11));
    release(view, at_pixel(view, 30, 11));
    auto* mode = static_cast<GraphMode*>(view.mode(VekFieldView::graph_index));
    ASSERT_NE(mode->graph_form(), nullptr);
    EXPECT_EQ(mode->graph_form()->windowTitle(), "Iref, U, V");
    VekPlot* plot = mode->graph_form()->find_plot("data");
    ASSERT_NE(plot, nullptr);
    std::vector<std::string> names;
    for (const GraphCurve* c : plot->curves()) names.push_back(c->name());
    EXPECT_EQ(names, std::vector<std::string>({"data", "u_data", "v_data"}));
    // Both U and V must have one sample per profile point, so the same index walks all three.
    const std::vector<vek::profilePoint>& u = plot->curve_data("u_data");
    const std::vector<vek::profilePoint>& v = plot->curve_data("v_data");
    ASSERT_EQ(u.size(), mode->profile().size());
    int masked = 0;
    for (std::size_t i = 0; i < u.size(); ++i) {
        const QPointF g = view.image_to_grid(u[i].x, u[i].y);
        // Truncating the grid coordinates names the cell's lower-left node. Only samples in the
        // cell anchored at (5, 5) count as masked.
        const bool on_masked = static_cast<int>(g.x()) == 5 && static_cast<int>(g.y()) == 5;
        EXPECT_EQ(u[i].background, on_masked) << i;
        if (on_masked) {
            ++masked;
            continue;
        }
        float eu, ev;
        bilinear_vector(view, g.x(), g.y(), eu, ev);
        EXPECT_FLOAT_EQ(static_cast<float>(u[i].value), eu);
        EXPECT_FLOAT_EQ(static_cast<float>(v[i].value), ev);
    }
    // Guards against a line that misses the masked cell, where the loop would prove nothing.
    EXPECT_GT(masked, 0);
}

// The profile window carries the name of the image the line was drawn on,
// not always the reference image's.
TEST_F(ViewModes, GraphWindowIsNamedAfterTheImage) {
    // The title comes from the field's own name, and ", U, V" is added once vectors exist.
    img->get_field()->set_name("Isens");
    view.show_graph_mode();
    press(view, at_pixel(view, 5, 10));
    release(view, at_pixel(view, 25, 10));
    auto* mode = static_cast<GraphMode*>(view.mode(VekFieldView::graph_index));
    ASSERT_NE(mode->graph_form(), nullptr);
    EXPECT_EQ(mode->graph_form()->windowTitle(), "Isens");
    add_grid(*img, 30, 20, 2);
    // set_image and selecting the graph mode again are both needed before the second line reflects
    // the new grid.
    view.set_image(img.get());
    view.show_graph_mode();
    press(view, at_pixel(view, 5, 10));
    release(view, at_pixel(view, 25, 10));
    EXPECT_EQ(mode->graph_form()->windowTitle(), "Isens, U, V");
}

// The pointer at every zoom and scroll position: what it reports and acts on
// is the pixel the picture shows under it.
struct PointerPixel : ::testing::TestWithParam<std::tuple<float, int>> {
    // The image is small enough that a 300×200 viewport can centre any pixel at all the tested
    // zooms.
    std::unique_ptr<vek::image> img = make_image(200, 150);
    VekFieldView view;
    // Value 0 everywhere but 100 at the target; its right neighbour is
    // background.
    const QPoint target{60, 71};
    const QPoint background{61, 71};
    void SetUp() override {
        img->get_field()->fill(0);
        img->get_field()->at(target.x(), target.y()) = 100;
        img->get_bkgr()->at(background.x(), background.y()) = 1;
        img->get_fashion()->zoom = std::get<0>(GetParam());
        fix_view(view, 300, 200);
        view.set_image(img.get());
        // With one pixel at 100 and the rest 0, the colour mapping spans 0..100, so the target is
        // painted distinctly.
        ASSERT_EQ(view.mapping.max, 100);
        // The target near the middle, shifted by the scroll offset.
        const int shift = std::get<1>(GetParam());
        const QPoint v = view.image_to_view(target.x(), target.y());
        // Centres the target in the 300×200 viewport and then offsets the scroll by (shift,
        // 2·shift). This lets pixel borders fall off the zoom grid.
        view.setContentsPos(v.x() - 150 + shift, v.y() - 100 + 2 * shift);
    }
};

TEST_P(PointerPixel, ProbeReportsThePixelThePictureShows) {
    const QImage shot = view.viewport()->grab().toImage();
    const QRgb hot = shot.pixel(screen_area(view, target.x(), target.y()).center());
    const QRgb masked = shot.pixel(screen_area(view, background.x(), background.y()).center());
    // Both comparisons below depend on the target and the background neighbour being painted in
    // different colours.
    ASSERT_NE(hot, masked);
    QSignalSpy spy(&view, &VekFieldView::probe);
    // reach covers one zoomed pixel plus margin. The scan extends twice as far to the right so it
    // also covers the background neighbour. At zoom 4, reach is 6.
    const int reach = static_cast<int>(std::ceil(view.current_zoom())) + 2;
    const QRect scan = screen_area(view, target.x(), target.y()).adjusted(-reach, -reach, 2 * reach, reach);
    int shown = 0, reported = 0;
    for (int y = scan.top(); y <= scan.bottom(); ++y) {
        for (int x = scan.left(); x <= scan.right(); ++x) {
            spy.clear();
            move(view, QPoint(x, y));
            // Each pointer move must emit exactly one probe, carrying x, y, value and the
            // background flag in that order.
            ASSERT_EQ(spy.size(), 1) << x << "," << y;
            const QList<QVariant> a = spy.last();
            const QPoint pixel(a[0].toInt(), a[1].toInt());
            const bool on_target = pixel == target;
            const bool painted_hot = shot.pixel(x, y) == hot;
            EXPECT_EQ(on_target, painted_hot) << "at " << x << "," << y << " reports " << pixel.x() << "," << pixel.y();
            EXPECT_EQ(a[3].toBool(), shot.pixel(x, y) == masked) << "at " << x << "," << y;
            if (on_target) {
                EXPECT_FLOAT_EQ(a[2].toFloat(), 100.0f);
            }
            shown += painted_hot;
            reported += on_target;
        }
    }
    EXPECT_EQ(shown, reported);
    const float z = view.current_zoom();
    if (z == std::floor(z)) {
        // At an integer zoom z, a pixel covers exactly z·z screen points; at zoom 2 that is 4. For
        // √2 the count varies, so it is not checked.
        EXPECT_EQ(reported, static_cast<int>(z * z));
    }
}

TEST_P(PointerPixel, RoiCornerGoesToThePixelUnderThePointer) {
    view.show_roi = true;
    // The press at the top-left of (51, 61)'s area is one pixel from (x1, y1), which picks that
    // corner. Every spot inside (91, 83)'s screen area must land the corner exactly there.
    for (const QPoint& at : area_spots(view, 91, 83)) {
        view.x1 = 50;
        view.y1 = 60;
        view.x2 = 70;
        view.y2 = 80;
        press(view, screen_area(view, 51, 61).topLeft());  // near (x1, y1)
        move(view, at, Qt::LeftButton);
        release(view, at);
        EXPECT_EQ(QPoint(view.x1, view.y1), QPoint(91, 83)) << at.x() << "," << at.y();
    }
    // A press on each pixel of the corner's own area picks it.
    for (const QPoint& at : area_spots(view, 50, 60)) {
        // Only x1 and y1 need resetting; the first loop never moves x2 or y2.
        view.x1 = 50;
        view.y1 = 60;
        press(view, at);
        move(view, screen_area(view, 55, 65).center(), Qt::LeftButton);
        release(view, screen_area(view, 55, 65).center());
        EXPECT_EQ(QPoint(view.x1, view.y1), QPoint(55, 65)) << at.x() << "," << at.y();
    }
}

TEST_P(PointerPixel, GraphLineRunsBetweenThePixelsUnderThePointer) {
    view.show_graph_mode();
    auto* mode = static_cast<GraphMode*>(view.mode(VekFieldView::graph_index));
    // Spots are paired by index, so both areas must yield the same number of spots at every zoom.
    const std::vector<QPoint> from = area_spots(view, 52, 65), to = area_spots(view, 71, 76);
    for (std::size_t i = 0; i < from.size(); ++i) {
        press(view, from[i]);
        move(view, to[i], Qt::LeftButton);
        release(view, to[i]);
        ASSERT_FALSE(mode->profile().empty());
        const vek::profilePoint& first = mode->profile().front();
        const vek::profilePoint& last = mode->profile().back();
        EXPECT_EQ(QPointF(first.x, first.y), QPointF(52, 65)) << i;
        EXPECT_EQ(QPointF(last.x, last.y), QPointF(71, 76)) << i;
    }
}

// A click that does not move keeps the line and the graph drawn before it.
TEST_P(PointerPixel, GraphClickWithoutADragKeepsTheGraph) {
    view.show_graph_mode();
    auto* mode = static_cast<GraphMode*>(view.mode(VekFieldView::graph_index));
    press(view, screen_area(view, 52, 65).center());
    move(view, screen_area(view, 71, 71).center(), Qt::LeftButton);
    release(view, screen_area(view, 71, 71).center());
    ASSERT_NE(mode->graph_form(), nullptr);
    // Copied by value so later clicks cannot change what it is compared against.
    const std::vector<vek::profilePoint> drawn = mode->profile();
    const std::size_t curve_points = mode->graph_form()->find_plot("data")->curve_data("data").size();
    ASSERT_GT(drawn.size(), 10u);
    for (const QPoint& at : area_spots(view, 60, 71)) {
        press(view, at);
        release(view, at);
        ASSERT_EQ(mode->profile().size(), drawn.size()) << at.x() << "," << at.y();
        EXPECT_EQ(mode->profile().front().x, drawn.front().x);
        EXPECT_EQ(mode->profile().back().x, drawn.back().x);
        EXPECT_EQ(mode->graph_form()->find_plot("data")->curve_data("data").size(), curve_points);
        EXPECT_TRUE(mode->graph_form()->isVisible());
    }
}

// Four zooms times two scroll shifts give eight runs of each PointerPixel test. √2 adds a zoom
// where pixels do not cover whole screen points.
INSTANTIATE_TEST_SUITE_P(ZoomAndScroll, PointerPixel,
                         ::testing::Combine(::testing::Values(1.0f, 2.0f, 4.0f, static_cast<float>(std::sqrt(2.0))),
                                            ::testing::Values(0, 3)));

// Without a drag there is no line, so no graph window is created and the profile stays empty.
TEST_F(ViewModes, GraphClickWithoutALineShowsNoGraph) {
    view.show_graph_mode();
    press(view, at_pixel(view, 5, 10));
    release(view, at_pixel(view, 5, 10));
    auto* mode = static_cast<GraphMode*>(view.mode(VekFieldView::graph_index));
    EXPECT_EQ(mode->graph_form(), nullptr);
    EXPECT_TRUE(mode->profile().empty());
}

TEST(BilinearVector, InterpolatesAndTakesZeroOutsideTheGrid) {
    auto img = make_image(20, 20);
    // With u equal to the node's i and v equal to its j, interpolation inside the grid returns the
    // position itself.
    add_grid(*img, 2, 2, 10);  // (u, v) = (i, j)
    VekFieldView view;
    view.set_image(img.get());
    float u, v;
    bilinear_vector(view, 0.25, 0.5, u, v);
    EXPECT_FLOAT_EQ(u, 0.25f);
    EXPECT_FLOAT_EQ(v, 0.5f);
    // Nodes past the grid count as zero. Halfway between node 1 (u = 1) and node 2 (u = 0) gives
    // 0.5·1 + 0.5·0 = 0.5.
    bilinear_vector(view, 1.5, 0, u, v);  // halfway to the outside node (2, 0)
    EXPECT_FLOAT_EQ(u, 0.5f);
}

TEST_F(ViewModes, PressesAndKeysAnnounceTheModifiedFlag) {
    QSignalSpy spy(&view, &VekFieldView::modifiedChanged);
    press(view, QPoint(5, 5));
    QTest::keyClick(&view, 'x');
    // In the default mode the press and the key each announce the flag once, both as false.
    ASSERT_EQ(spy.count(), 2);
    EXPECT_FALSE(spy.at(0).at(0).toBool());
    view.marker_move_mode();
    press(view, QPoint(5, 5));
    // A press in marker-move mode sets the flag. Returning to the default mode and typing does not
    // clear it.
    EXPECT_TRUE(spy.last().at(0).toBool());
    view.set_def_mode();
    QTest::keyClick(&view, 'x');
    EXPECT_TRUE(spy.last().at(0).toBool());  // stays until the markers are saved
}

TEST_F(ViewModes, MiddleButtonPansTheContents) {
    img->get_fashion()->zoom = 15;
    view.refresh();
    view.setContentsPos(100, 100);
    // At zoom 15 the contents are large enough to scroll. Dragging the pointer by (−50, −30) moves
    // the contents position the opposite way, from (100, 100) to (150, 130).
    press(view, QPoint(200, 200), Qt::MiddleButton);
    move(view, QPoint(150, 170));
    release(view, QPoint(150, 170), Qt::MiddleButton);
    EXPECT_EQ(view.contentsX(), 150);
    EXPECT_EQ(view.contentsY(), 130);
}

TEST_F(ViewModes, SetImageAndResetReturnToTheDefaultMode) {
    view.marker_add_mode();
    EXPECT_EQ(view.current_mode(), view.mode(VekFieldView::marker_add_index));
    view.reset();
    EXPECT_EQ(view.current_mode(), view.mode(VekFieldView::default_mode));
    view.zoom_in_mode();
    view.set_image(img.get());
    EXPECT_EQ(view.current_mode(), view.mode(VekFieldView::default_mode));
    // The marker-edit mode reports that it changes data; the graph mode does not.
    EXPECT_TRUE(view.mode(VekFieldView::marker_edit_index)->modifies_data());
    EXPECT_FALSE(view.mode(VekFieldView::graph_index)->modifies_data());
}

}  // namespace
