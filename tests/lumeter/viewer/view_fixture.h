// Images and helpers for the field-view tests: images with known values,
// masks and vector grids, clicks on image pixels and modal boxes answered
// from a timer.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Image_wgt.h"
#include "image.h"
#include "markersImport.h"

namespace view_test {

// width x height, value of (c, r) = c + 10 r, valid, inside the region.
inline std::unique_ptr<vek::image> make_image(int w, int h, const std::string& file = "frame.tif") {
    auto img = std::make_unique<vek::image>();
    img->init(w, h, true, true, true);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) img->get_field()->at(c, r) = static_cast<float>(c + 10 * r);
    img->get_bkgr()->fill(0);
    img->get_roi()->fill(1);
    img->get_field()->set_name("Iref");
    img->info.set_name(file);
    return img;
}

// A vector grid of w x h nodes and the given step, every node valid with
// (u, v) = (i, j) unless set otherwise.
inline void add_grid(vek::image& img, int w, int h, float step) {
    vek::vectorField* f = img.get_vectors();
    f->component3.resize(w, h);
    f->component3.bkgr.fill(0);
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i)
            f->component3.values.at(i, j) = vek::pack_uv(static_cast<float>(i), static_cast<float>(j));
    f->grid_step[0] = f->grid_step[1] = step;
}

// A view of a fixed visible area: no frame, no scroll bars taking room.
inline void fix_view(VekFieldView& view, int w, int h) {
    view.setFrameShape(QFrame::NoFrame);
    view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.resize(w, h);
    view.show();
    (void)QTest::qWaitForWindowExposed(&view);
}

// The widget position whose image point is (x, y) at zoom 2 (exact there).
inline QPoint at_pixel(const VekFieldView& view, double x, double y) {
    const QPoint v = view.image_to_view(x + 0.5, y + 0.5);
    return QPoint(v.x() - view.contentsX(), v.y() - view.contentsY());
}

// The widget pixels that show image pixel (c, r) in the picture: columns X
// with floor(X / z) = c, rows Y with floor(h - Y / z) = r, z the zoom and h
// the image's height (contents coordinates, less the scroll position).
inline QRect screen_area(const VekFieldView& view, int c, int r) {
    const double z = view.current_zoom();
    const double h = view.get_image()->dim(1);
    const int left = static_cast<int>(std::ceil(c * z));
    const int right = static_cast<int>(std::ceil((c + 1) * z)) - 1;
    const int top = static_cast<int>(std::floor(z * (h - r - 1))) + 1;
    const int bottom = static_cast<int>(std::floor(z * (h - r)));
    return QRect(QPoint(left, top), QPoint(right, bottom)).translated(-view.contentsX(), -view.contentsY());
}

// Widget positions at the corners and the middle of pixel (c, r)'s area.
inline std::vector<QPoint> area_spots(const VekFieldView& view, int c, int r) {
    const QRect a = screen_area(view, c, r);
    return {a.topLeft(), a.topRight(), a.bottomLeft(), a.bottomRight(), a.center()};
}

// good: a marker file of n markers (the first at (12, 13), then one each
// 2 pixels right of it); broken: a file no marker reader can read.
inline void write_good_and_broken(const std::string& good, const std::string& broken, int n) {
    vek::markerSet set;
    for (int i = 0; i < n; ++i) set.add(12 + 2 * i, 13, 1, 0);
    write_markers(good, set);
    std::ofstream(broken) << "<not a marker file";
}

inline void press(VekFieldView& view, QPoint p, Qt::MouseButton b = Qt::LeftButton) {
    QTest::mousePress(view.viewport(), b, Qt::NoModifier, p);
}
inline void release(VekFieldView& view, QPoint p, Qt::MouseButton b = Qt::LeftButton) {
    QTest::mouseRelease(view.viewport(), b, Qt::NoModifier, p);
}
// Sent straight to the viewport: the test library's moves go through the
// platform cursor, which the headless platform does not track reliably.
inline void move(VekFieldView& view, QPoint p, Qt::MouseButtons buttons = Qt::NoButton) {
    QMouseEvent event(QEvent::MouseMove, p, view.viewport()->mapToGlobal(p), Qt::NoButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &event);
}

// Answers the next message box with the button, remembering its text.
inline void answer_box(QMessageBox::StandardButton button, QString* text = nullptr, QString* caption = nullptr) {
    QTimer::singleShot(0, [button, text, caption] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        if (text) *text = box->text();
        if (caption) *caption = box->windowTitle();
        box->button(button)->click();
    });
}

}  // namespace view_test
