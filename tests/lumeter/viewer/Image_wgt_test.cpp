/*
 * Tests the field view widget, which shows an image's field values through a palette mapping, with
 * zoom, scrolling, a region and background mask, vectors and a probe signal for the pixel under
 * the pointer. Each test builds an image with the fixture's helpers, sets it on a view of fixed
 * size and then checks sizes, transforms or signals, or grabs the viewport and compares its pixels
 * against the palette entry the mapping's index gives. The pixel tests expect image row zero at
 * the bottom of the view and image pixel (c, r) to hold the value c + 10 r: pixel (2, 1) probes as
 * 12.
 */
#include "Image_wgt.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>

#include <cmath>
#include <limits>
#include <set>

#include "view_fixture.h"
#include "view_modes.h"

using namespace view_test;

namespace {

// An opaque colour from palette entry i's three bytes, to compare with grabbed pixels.
QRgb palette_rgb(const palette_array& p, int i) {
    return qRgb(p.colours[i][palette_array::red_byte], p.colours[i][palette_array::green_byte],
                p.colours[i][palette_array::blue_byte]);
}

TEST(VekFieldView, ContentsSizeAndCaptionFollowTheZoom) {
    auto img = make_image(100, 50, "wind_on.tif");
    img->get_fashion()->zoom = 1.5;
    VekFieldView view(nullptr, "Field View");
    view.set_image(img.get());
    // The contents are the zoomed size plus one pixel each way: 100 × 1.5 + 1 = 151, 50 × 1.5 + 1
    // = 76.
    EXPECT_EQ(view.contents_size(), QSize(151, 76));
    EXPECT_EQ(view.windowTitle(), "wind_on.tif 150%");
    EXPECT_STREQ(view.metaObject()->className(), "VekFieldView");
}

// However long the file name, the caption ends with the zoom.
TEST(VekFieldView, CaptionHoldsALongFileNameWhole) {
    const std::string name = std::string(1100, 'a') + ".tif";
    auto img = make_image(10, 5, name);
    VekFieldView view;
    view.set_image(img.get());
    EXPECT_EQ(view.windowTitle().toStdString(), name + " 100%");
}

TEST(VekFieldView, CoordinateTransformsPutRowZeroAtTheBottom) {
    auto img = make_image(10, 20);
    img->get_fashion()->zoom = 2;
    VekFieldView view;
    view.set_image(img.get());
    // At zoom 2 in a 20-row image, x = 3 × 2 = 6 and y = (20 − 5) × 2 = 30, so row zero lands at
    // the bottom.
    EXPECT_EQ(view.image_to_view(3, 5), QPoint(6, 30));
    // (0.4, 19.9) gives x = 0.8 and y = (20 − 19.9) × 2 = 0.2, both truncated to 0.
    EXPECT_EQ(view.image_to_view(0.4, 19.9), QPoint(0, 0));  // truncated toward zero
    EXPECT_EQ(view.view_to_image(6, 30), QPointF(3, 5));
    view.set_vector_grid(&img->get_vectors()->component3, 4);
    // With step 4, (6, 10) gives (1, 2): the expected values fit nodes half a step in, (6 − 2) / 4
    // and (10 − 2) / 4.
    EXPECT_EQ(view.image_to_grid(6, 10), QPointF(1.0, 2.0));
}

TEST(VekFieldView, KeysZoomWithinTheLimits) {
    auto img = make_image(40, 30);
    VekFieldView view;
    fix_view(view, 300, 200);
    view.set_image(img.get());
    img->get_fashion()->zoom = 14;
    // '+' multiplies by √2: 14 becomes about 19.8, and the next step, to about 28, is refused, so
    // the upper limit lies between them.
    QTest::keyClick(&view, '+');
    EXPECT_NEAR(img->get_fashion()->zoom, 14 * std::sqrt(2.0), 1e-4);
    QTest::keyClick(&view, '+');
    EXPECT_NEAR(img->get_fashion()->zoom, 14 * std::sqrt(2.0), 1e-4);
    img->get_fashion()->zoom = 0.3;
    // '-' divides by √2: 0.3 becomes about 0.212, and 0.15 is refused.
    QTest::keyClick(&view, '-');
    EXPECT_NEAR(img->get_fashion()->zoom, 0.3 / std::sqrt(2.0), 1e-5);
    QTest::keyClick(&view, '-');
    EXPECT_NEAR(img->get_fashion()->zoom, 0.3 / std::sqrt(2.0), 1e-5);
    QTest::keyClick(&view, '1');
    EXPECT_EQ(img->get_fashion()->zoom, 1.0);
}

TEST(VekFieldView, OneToOneKeepsTheScrollPositionClamped) {
    auto img = make_image(200, 200);
    img->get_fashion()->zoom = 4;
    VekFieldView view;
    fix_view(view, 300, 200);
    view.set_image(img.get());
    view.setContentsPos(250, 100);
    // From zoom 4 at position (250, 100), zoom 1 gives 201 × 201 contents; the 300-wide view
    // leaves no horizontal scroll and the 200-high view at most 1.
    view.zoom_one_to_one();
    EXPECT_EQ(view.contents_size(), QSize(201, 201));
    EXPECT_EQ(view.contentsX(), 201 - 300 < 0 ? 0 : 201 - 300);
    EXPECT_EQ(view.contentsY(), 1);  // 201 - 200: the largest position left
}

TEST(VekFieldView, ResetRoiCoversTheImage) {
    auto img = make_image(640, 480);
    VekFieldView view;
    view.set_image(img.get());
    // The region runs from (0, 0) to the image's width and height.
    view.resetRoi();
    EXPECT_EQ(std::vector<int>({view.x1, view.y1, view.x2, view.y2}), std::vector<int>({0, 0, 640, 480}));
}

TEST(VekFieldView, PaintsPixelsThroughThePaletteWithRowZeroAtTheBottom) {
    auto img = make_image(4, 3);
    img->get_bkgr()->at(1, 0) = 1;  // background
    img->get_roi()->at(2, 2) = 0;   // outside the region
    img->get_fashion()->zoom = 2;
    // The values 0 to 23 span the whole palette range, so the end pixels take its end colours.
    img->set_range(0, 23);
    VekFieldView view;
    fix_view(view, 200, 200);
    view.set_image(img.get());
    const QImage shot = view.viewport()->grab().toImage();
    const palette_mapping& m = view.mapping;
    auto expect_pixel = [&](int c, int r, int index) {
        // View pixel (2c + 1, 2(h - r) - 1) lies inside image pixel (c, r).
        EXPECT_EQ(shot.pixel(2 * c + 1, 2 * (3 - r) - 1), palette_rgb(m.palette, index)) << c << "," << r;
    };
    // The index takes the value, whether the pixel is inside the region, and whether it is
    // background: (1, 0) is background, (2, 2) lies outside the region.
    expect_pixel(0, 0, m.index(0, true, false));
    expect_pixel(3, 2, m.index(23, true, false));
    expect_pixel(1, 0, m.index(1, true, true));
    expect_pixel(2, 2, m.index(22, false, false));
    // The topmost contents row maps to row 3, beyond the image: background
    // outside the region.
    EXPECT_EQ(shot.pixel(0, 0), palette_rgb(m.palette, m.palette.highlight_extra));
    // Guards against a mapping that paints every value alike, which would let the checks above
    // pass.
    EXPECT_NE(palette_rgb(m.palette, m.index(0, true, false)), palette_rgb(m.palette, m.index(23, true, false)));
}

// A scroll renders only the strips that came into view: the picture is the
// one a full render gives, for moves in every direction, by a few pixels or
// by nearly the whole view, over the image's edges, at a zoom that is not
// whole, with background pixels and a region.
TEST(VekFieldView, ScrolledPictureEqualsAFullRender) {
    auto img = make_image(300, 200);
    for (int r = 0; r < 200; ++r)
        for (int c = 0; c < 300; ++c) {
            // Background scattered across the image, and a region that leaves out the right part
            // (c > 150) and the bottom rows (r < 40).
            if ((c * 7 + r * 3) % 11 == 0) img->get_bkgr()->at(c, r) = 1;
            if (c > 150 || r < 40) img->get_roi()->at(c, r) = 0;
        }
    // A NaN pixel inside the view's path, so its colour is compared too.
    img->get_field()->at(10, 150) = std::nanf("");
    img->set_range(0.0, 2000.0);
    for (double zoom : {1.4142, 1.0, 0.5}) {
        SCOPED_TRACE("zoom " + std::to_string(zoom));
        img->get_fashion()->zoom = zoom;
        VekFieldView view;
        fix_view(view, 120, 90);
        view.set_image(img.get());
        const float z = view.current_zoom();
        auto visible = [&] {
            return QRect(QPoint(view.contentsX(), view.contentsY()), QPoint(view.contentsX() + view.visibleWidth() - 1,
                                                                            view.contentsY() + view.visibleHeight() - 1));
        };
        // The first picture is rendered in full; each later call renders only what a scroll brings
        // in.
        view.setContentsPos(40, 30);
        view.cached_picture(visible(), z);
        // The view is 120 × 90, so −119 and −89 move by nearly the whole view, and (200, 100) runs
        // past the image's edges.
        const QPoint moves[] = {{16, 0}, {0, 16}, {-5, 7}, {30, -20}, {-119, 0}, {0, -89}, {3, 3}, {200, 100}, {-7, -2}};
        for (const QPoint& d : moves) {
            SCOPED_TRACE(std::to_string(d.x()) + ", " + std::to_string(d.y()));
            view.scrollBy(d.x(), d.y());
            // Copied so that the refresh that follows can't change the picture compared.
            const QImage scrolled = view.cached_picture(visible(), z).copy();
            view.refresh();
            EXPECT_EQ(scrolled, view.cached_picture(visible(), z));
        }
        // Every pixel as the palette mapping gives it for the image pixel
        // under it (outside the image: value 0, background, outside the region).
        const QRect area = visible();
        const QImage& picture = view.cached_picture(area, z);
        int wrong = 0;
        for (int j = 0; j < picture.height(); ++j)
            for (int i = 0; i < picture.width(); ++i) {
                // Each expected colour is computed on its own from the image, not from any render.
                const QPointF p = view.view_to_image(area.left() + i, area.top() + j, z);
                const int c = static_cast<int>(p.x()), r = static_cast<int>(p.y());
                const bool in = c >= 0 && r >= 0 && c < 300 && r < 200;
                const int k = view.mapping.index(in ? img->get_field()->get(c, r) : 0.0f,
                                                 in && img->get_roi()->get(c, r) != 0,
                                                 !in || img->get_bkgr()->get(c, r) != 0);
                if (picture.pixel(i, j) != palette_rgb(view.mapping.palette, k)) ++wrong;
            }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(VekFieldView, WithoutAnImageRefreshOnlyAnnounces) {
    VekFieldView view;
    fix_view(view, 200, 200);
    QSignalSpy updated(&view, &VekFieldView::updated);
    // Without an image, refresh still emits updated once and the contents stay empty.
    view.refresh();
    EXPECT_EQ(updated.count(), 1);
    EXPECT_EQ(view.contents_size(), QSize(0, 0));
    const QImage shot = view.viewport()->grab().toImage();
    bool white = false;
    // Some white in the first 20 columns of row 10 shows the hatch drawn for no image.
    for (int x = 0; x < 20; ++x) white = white || shot.pixel(x, 10) == qRgb(255, 255, 255);
    EXPECT_TRUE(white);  // the hatch
}

TEST(VekFieldView, ImageWithoutMasksShowsAsNoImageAndIgnoresTheMouse) {
    auto img = std::make_unique<vek::image>();
    // An image initialised without the masks the view reads: the paint must not throw, and mouse,
    // marker and probe actions must do nothing.
    img->init(20, 10, true, false, false);
    img->get_field()->fill(1.0f);
    img->set_range(0, 1);
    VekFieldView view;
    fix_view(view, 200, 200);
    view.set_image(img.get());
    QSignalSpy probe(&view, &VekFieldView::probe);
    const QImage shot = view.viewport()->grab().toImage();  // would throw from the paint
    EXPECT_FALSE(shot.isNull());
    press(view, QPoint(5, 5));
    move(view, QPoint(6, 6));
    view.marker_add_mode();
    press(view, QPoint(5, 5));
    view.revise_all_markers();
    // Neither the pointer moves nor the marker press may emit a probe or add a marker.
    EXPECT_EQ(probe.count(), 0);
    EXPECT_EQ(img->markers.count(), 0);
}

TEST(VekFieldView, FashionTakesTheLimitsOfTheRegionAndRunsTheDialog) {
    auto img = make_image(5, 4);
    // Only pixels (1, 1) and (3, 2), with values 11 and 23, stay in the region, so the limits come
    // from them alone.
    img->get_roi()->fill(0);
    img->get_roi()->at(1, 1) = 1;
    img->get_roi()->at(3, 2) = 1;
    VekFieldView view;
    view.set_image(img.get());
    QString dialog_class;
    // Queued before fashion opens its modal dialog, so it runs in that dialog's event loop,
    // records its class and cancels it.
    QTimer::singleShot(0, [&dialog_class] {
        QWidget* w = QApplication::activeModalWidget();
        if (!w) return;
        dialog_class = w->metaObject()->className();
        static_cast<QDialog*>(w)->reject();
    });
    view.fashion();
    EXPECT_EQ(dialog_class, "QAdvFashionDlg");
    EXPECT_EQ(img->get_fashion()->limits.min, 11);
    EXPECT_EQ(img->get_fashion()->limits.max, 23);
}

// An infinite pixel is no reason to squeeze the picture into its end
// colours: the range is that of the finite values, the infinities show in
// the end colours, and the display dialog's limits (which Cancel restores)
// are finite too.
TEST(VekFieldView, InfinitePixelsShowInTheEndColoursOfTheFiniteRange) {
    const float inf = std::numeric_limits<float>::infinity();
    struct inf_case {
        const char* name;
        float top_right, bottom_left;  // pixels (19, 9) and (0, 0)
        double min, max;
    };
    const inf_case cases[] = {
        {"+inf", inf, 0, 0, 108},
        {"-inf", 19 + 90, -inf, 1, 109},
        {"both", inf, -inf, 1, 108},
    };
    for (const inf_case& c : cases) {
        SCOPED_TRACE(c.name);
        auto img = make_image(20, 10);
        img->get_field()->at(19, 9) = c.top_right;
        img->get_field()->at(0, 0) = c.bottom_left;
        img->get_fashion()->zoom = 2;
        VekFieldView view;
        fix_view(view, 100, 60);
        view.set_image(img.get());
        EXPECT_EQ(view.mapping.min, c.min);
        EXPECT_EQ(view.mapping.max, c.max);
        const QImage shot = view.viewport()->grab().toImage();
        const palette_array& p = view.mapping.palette;
        auto shown = [&](int col, int row) { return shot.pixel(2 * col + 1, 2 * (10 - row) - 1); };
        if (c.top_right == inf) {
            EXPECT_EQ(shown(19, 9), palette_rgb(p, p.hi));
        }
        if (c.bottom_left == -inf) {
            EXPECT_EQ(shown(0, 0), palette_rgb(p, p.lo));
        }
        // The finite values keep their own colours: many of them along a row.
        std::set<QRgb> colours;
        // Nineteen pixels of row 5 must give at least ten colours, so the finite values aren't
        // pressed into a few.
        for (int col = 0; col < 19; ++col) colours.insert(shown(col, 5));
        EXPECT_GE(colours.size(), 10u);
        QTimer::singleShot(0, [] {
            if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) d->reject();
        });
        view.fashion();
        // Cancel restores the limits, which must be the finite range, not infinite.
        EXPECT_EQ(img->get_fashion()->limits.min, c.min);
        EXPECT_EQ(img->get_fashion()->limits.max, c.max);
    }
}

// However small the zoom, an image covers at least one screen pixel each
// way: that pixel shows a pixel of the image, and the pointer there names
// the pixel whose colour it shows.
TEST(VekFieldView, TinyImagesStayVisibleAtEveryZoom) {
    struct tiny_case {
        int w, h;
        float zoom;
    };
    // At zoom 0.25 a 1 × 1 image would be a quarter of a pixel; each case must still get contents
    // of at least one pixel each way.
    const tiny_case cases[] = {{1, 1, 0.25f}, {5, 1, 0.25f},   {1, 1, 0.5f},   {1, 1, 0.7071f},
                               {3, 2, 0.25f}, {1, 3, 0.25f},   {2, 3, 0.3f},   {4, 1, 1.0f},
                               {3, 5, 0.25f}, {2, 1, 1.4142f}, {7, 1, 0.3535f}};
    for (const tiny_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h) + " at " + std::to_string(c.zoom));
        auto img = make_image(c.w, c.h);
        img->set_range(0, 10 * c.h + c.w);
        img->get_fashion()->zoom = c.zoom;
        VekFieldView view;
        fix_view(view, 60, 40);
        view.set_image(img.get());
        const QSize contents = view.contents_size();
        ASSERT_GE(contents.width(), 1);
        ASSERT_GE(contents.height(), 1);
        const QImage shot = view.viewport()->grab().toImage();
        const palette_array& p = view.mapping.palette;
        QSignalSpy probe(&view, &VekFieldView::probe);
        std::set<int> rows_named, columns_named;
        for (int y = 0; y < contents.height(); ++y)
            for (int x = 0; x < contents.width(); ++x) {
                probe.clear();
                move(view, QPoint(x, y));
                // No probe means the pointer is over nothing of the image, so that pixel must show
                // the highlight_extra entry.
                if (probe.isEmpty()) {
                    // Nothing named: nothing of the image drawn there.
                    EXPECT_EQ(shot.pixel(x, y), palette_rgb(p, p.highlight_extra)) << x << "," << y;
                    continue;
                }
                const QList<QVariant> a = probe.takeFirst();
                const int col = a.at(0).toInt(), row = a.at(1).toInt();
                ASSERT_TRUE(col >= 0 && col < c.w && row >= 0 && row < c.h) << col << "," << row;
                // The probe must name a pixel inside the image and give its value, col + 10 row,
                // and the screen pixel must show that value's colour.
                EXPECT_EQ(a.at(2).toFloat(), static_cast<float>(col + 10 * row));
                EXPECT_EQ(shot.pixel(x, y), palette_rgb(p, view.mapping.index(col + 10 * row, true, false)))
                    << x << "," << y;
                rows_named.insert(y);
                columns_named.insert(x);
            }
        EXPECT_FALSE(rows_named.empty());
        EXPECT_FALSE(columns_named.empty());
    }
}

TEST(VekFieldView, GradientThresholdIsStoredSquared) {
    VekFieldView view;
    // Stored squared: 3 gives 9, 0.5 gives 0.25.
    view.set_gradient_threshold(3);
    EXPECT_EQ(view.gradient_threshold, 9);
    view.set_gradient_threshold(0.5);
    EXPECT_EQ(view.gradient_threshold, 0.25);
}

TEST(VekFieldView, VectorsDrawCrossesArrowsAndNothingForMaskedNodes) {
    auto img = make_image(30, 10);
    add_grid(*img, 3, 1, 10);
    vek::vectorField* f = img->get_vectors();
    // A zero vector is drawn as a cross, a 4-pixel vector to the right as a line, and a masked
    // node not at all.
    f->component3.values.at(0, 0) = vek::pack_uv(0, 0);  // a cross
    f->component3.values.at(1, 0) = vek::pack_uv(4, 0);  // an arrow 4 pixels right
    f->component3.bkgr.at(2, 0) = 1;                     // nothing
    VekFieldView view;
    QSignalSpy grid(&view, &VekFieldView::grid_present);
    view.set_image(img.get());
    ASSERT_EQ(grid.count(), 1);
    EXPECT_TRUE(grid.at(0).at(0).toBool());
    // Nodes 10 pixels apart sit half a step in, at x = 5, 15 and 25, all on row 5 at zoom 1.
    EXPECT_EQ(view.get_grid_step(), 10);
    QImage picture(31, 11, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    view.draw_vectors(&painter, QRect(0, 0, 31, 11), 1.0f);
    painter.end();
    const QRgb black = qRgb(0, 0, 0);
    // Node (0, 0) at (5, 5): a cross, its centre and corners set, its sides not.
    EXPECT_EQ(picture.pixel(5, 5), black);
    EXPECT_EQ(picture.pixel(4, 4), black);
    EXPECT_EQ(picture.pixel(6, 4), black);
    // Set corners and a clear side tell a diagonal cross from a plus.
    EXPECT_NE(picture.pixel(5, 4), black);
    // Node (1, 0) at (15, 5): a line to (19, 5).
    EXPECT_EQ(picture.pixel(18, 5), black);
    // Node (2, 0) is masked.
    for (int x = 22; x < 30; ++x)
        for (int y = 0; y < 11; ++y) EXPECT_NE(picture.pixel(x, y), black) << x << "," << y;
    view.vector_draw_enable(false);
    EXPECT_FALSE(view.vectors_shown());
}

TEST(VekFieldView, ProbeReportsThePixelUnderTheMouse) {
    auto img = make_image(6, 4);
    img->get_bkgr()->at(4, 1) = 1;
    img->get_fashion()->zoom = 2;
    add_grid(*img, 3, 2, 2);
    VekFieldView view;
    fix_view(view, 200, 200);
    view.set_image(img.get());
    QSignalSpy probe(&view, &VekFieldView::probe);
    // At zoom 2, image pixel (2, 1) holds 12 and is not background.
    move(view, at_pixel(view, 2, 1));
    ASSERT_EQ(probe.count(), 1);
    QList<QVariant> a = probe.takeFirst();
    EXPECT_EQ(a.at(0).toInt(), 2);
    EXPECT_EQ(a.at(1).toInt(), 1);
    EXPECT_EQ(a.at(2).toFloat(), 12.0f);
    EXPECT_FALSE(a.at(3).toBool());
    EXPECT_TRUE(a.at(4).toBool());
    EXPECT_TRUE(a.at(5).toBool());
    // image_to_grid(2, 1) = (0.5, 0): node (0, 0)
    EXPECT_EQ(a.at(6).toFloat(), 0.0f);
    // A press also reports the pixel, here the background one, with its node column 1.
    press(view, at_pixel(view, 4, 1));
    ASSERT_EQ(probe.count(), 1);
    a = probe.takeFirst();
    EXPECT_TRUE(a.at(3).toBool());
    EXPECT_EQ(a.at(6).toFloat(), 1.0f);  // grid (1.5, 0): node (1, 0)
}

}  // namespace
