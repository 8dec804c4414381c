/*
 * Defines the mouse modes of the field view. Each ViewMode carries a cursor built from embedded
 * pictures and reacts to press, move and release; every mode's press first emits the view's
 * selected signal. The default mode probes pixel values and drags the region-of-interest corners
 * stored on the view. The zoom mode zooms in on a dragged rectangle or out at a click. The graph
 * mode draws a line and shows its profile, plus U and V sampled from the vector grid. The marker
 * modes pick a marker near the click and move, delete, toggle, edit or refine it through the
 * view's picked_marker, or add one at a found extremum.
 */
#include "view_modes.h"

#include <QBitmap>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <string>

#include "Image_wgt.h"
#include "VekMarkerInfo.h"
#include "embedded_images.h"
#include "graph_exporter.h"
#include "messages.h"
#include "vek_graph.h"

namespace {

// Threshold dithering turns each pixel fully on or off instead of producing a dither pattern in
// the cursor bitmap.
QBitmap one_bit(const QImage& picture) {
    return QBitmap::fromImage(picture.convertToFormat(QImage::Format_Mono, Qt::MonoOnly | Qt::ThresholdDither));
}

// A null or unfound picture gives the arrow cursor; without a usable mask the picture serves as
// its own mask. The hot spot is at (15, 15).
QCursor mode_cursor(const char* picture, const char* mask) {
    if (!picture) return QCursor(Qt::ArrowCursor);
    const QImage p = find_embedded_image(QString::fromLatin1(picture));
    const QImage m = mask ? find_embedded_image(QString::fromLatin1(mask)) : p;
    if (p.isNull()) return QCursor(Qt::ArrowCursor);
    return QCursor(one_bit(p), one_bit(m.isNull() ? p : m), 15, 15);
}

// The image of a view that probing and picking can read.
bool has_values(const VekFieldView* view) { return view->paintable(); }

// p limited to the image's pixels.
QPointF limited(const vek::image& img, QPointF p) {
    // Clamps each coordinate to [0, dim - 1]: with a width of 100, x = 120 becomes 99 and x = -3
    // becomes 0.
    p.setX(std::min(std::max(p.x(), 0.0), img.dim(0) - 1.0));
    p.setY(std::min(std::max(p.y(), 0.0), img.dim(1) - 1.0));
    return p;
}

}  // namespace

ViewMode::ViewMode(VekFieldView* view_, const char* picture, const char* mask)
    : view(view_), cursor(mode_cursor(picture, mask)) {}

void ViewMode::activate() { view->viewport()->setCursor(cursor); }

// Runs for any mouse button, so pressing in any mode marks the view as selected.
void ViewMode::mouse_press(QMouseEvent*) { emit view->selected(); }

// ---------------------------------------------------------------------------
// Default mode: probe and region-of-interest corners

void DefaultMode::mouse_press(QMouseEvent* event) {
    ViewMode::mouse_press(event);
    if (event->button() != Qt::LeftButton || !has_values(view)) return;
    // Probe and corners act on the pixel the picture shows under the pointer.
    const QPointF p = view->event_to_image(event->pos());
    const QPoint pixel = VekFieldView::pixel_at(p.x(), p.y());
    // A press off the image neither probes nor starts a corner drag.
    if (!view->inside_image(pixel)) return;
    const double point[2] = {p.x(), p.y()};
    view->emit_probe(point);
    if (!view->show_roi) return;
    const int x = pixel.x();
    const int y = pixel.y();
    // A corner is caught within 4 pixels in both x and y: 2 is (x1, y1), 1 is (x1, y2), 4 is (x2,
    // y1) and 3 is (x2, y2), matching the switch in mouse_move. When x is near both x1 and x2, x1
    // wins.
    if (std::abs(x - view->x1) <= 4) {
        if (std::abs(y - view->y1) <= 4)
            corner = 2;
        else if (std::abs(y - view->y2) <= 4)
            corner = 1;
    } else if (std::abs(x - view->x2) <= 4) {
        if (std::abs(y - view->y1) <= 4)
            corner = 4;
        else if (std::abs(y - view->y2) <= 4)
            corner = 3;
    }
}

void DefaultMode::mouse_move(QMouseEvent* event) {
    vek::image* img = view->get_image();
    if (!has_values(view)) return;
    const QPointF p = view->event_to_image(event->pos());
    const QPoint pixel = VekFieldView::pixel_at(p.x(), p.y());
    if (view->show_roi && corner != 0) {
        // Clamping keeps the dragged corner on the image even when the pointer leaves it.
        const QPointF at = limited(*img, QPointF(pixel));
        const int x = static_cast<int>(at.x());
        const int y = static_cast<int>(at.y());
        switch (corner) {
            case 1:
                view->x1 = x;
                view->y2 = y;
                break;
            case 2:
                view->x1 = x;
                view->y1 = y;
                break;
            case 3:
                view->x2 = x;
                view->y2 = y;
                break;
            // Corner 4: x2 and y1.
            default:
                view->x2 = x;
                view->y1 = y;
                break;
        }
        // The region is drawn on every paint; the viewport is repainted
        // rather than painted over outside a paint event.
        view->updateContents();
    } else if (view->inside_image(pixel)) {
        const double point[2] = {p.x(), p.y()};
        view->emit_probe(point);
    } else {
        // Off the image, listeners are told there is no value to show.
        emit view->probe_cleared();
    }
}

// Repaints once more with the final region; corner 0 ends the drag.
void DefaultMode::mouse_release(QMouseEvent*) {
    if (corner != 0) {
        view->updateContents();
        corner = 0;
    }
}

// ---------------------------------------------------------------------------
// Zoom modes

ZoomMode::ZoomMode(VekFieldView* view_, bool zoom_in_)
    : ViewMode(view_, zoom_in_ ? "zoom_in.png" : "zoom_out.png", zoom_in_ ? "zoom_in_mask.png" : "zoom_out_mask.png"),
      zoom_in(zoom_in_) {}

// A left press in zoom-in mode starts a band (state 1), one in zoom-out mode zooms out at once
// (state 2), and any other button leaves state 0.
void ZoomMode::mouse_press(QMouseEvent* event) {
    ViewMode::mouse_press(event);
    if (event->button() == Qt::LeftButton)
        state = zoom_in ? 1 : 2;
    else
        state = 0;
    if (state == 1) {
        band.clear();
        // The band holds viewport positions, starting with the press point.
        band.push_back(event->pos());
    } else if (state == 2) {
        const QPointF p = view->event_to_image(event->pos());
        view->zoom_out_at(p.x(), p.y(), VekFieldView::zoom_step);
    }
}

void ZoomMode::mouse_move(QMouseEvent* event) {
    if (state != 1 || band.isEmpty()) return;
    const QPoint s = band.first();
    const QPoint c = event->pos();
    // The band keeps the four corners in order; band[2] is the corner opposite the press point.
    band = {s, QPoint(c.x(), s.y()), c, QPoint(s.x(), c.y())};
    view->updateContents();
}

void ZoomMode::draw_overlay(QPainter* painter, int, int, int, int) {
    if (state != 1 || band.size() < 4) return;
    // Band points are viewport positions; adding the scroll offsets gives contents coordinates for
    // drawing.
    const QPoint s = band[0] + QPoint(view->contentsX(), view->contentsY());
    const QPoint c = band[2] - band[0];
    const QPen pen = painter->pen();
    painter->setPen(QPen(Qt::black, 0, Qt::DashLine));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(s.x(), s.y(), c.x(), c.y());
    painter->setPen(pen);
}

// With no drag, the band has one point and the view zooms by zoom_step at the press point.
void ZoomMode::mouse_release(QMouseEvent*) {
    if (state == 1 && !band.isEmpty()) {
        const QPoint s = band.first();
        int cx, cy;
        float factor = VekFieldView::zoom_step;
        if (band.size() < 4) {
            cx = s.x() + view->contentsX();
            cy = s.y() + view->contentsY();
        } else {
            const int w = band[2].x() - s.x();
            const int h = band[2].y() - s.y();
            // Rectangle centre in contents coordinates: with the start at 10, no scroll and w =
            // 20, cx = (20 + 19) / 2 = 19.
            cx = (2 * (s.x() + view->contentsX()) + w - 1) / 2;
            cy = (2 * (s.y() + view->contentsY()) + h - 1) / 2;
            // The factor uses integer quotients: an 800×600 view and a 200×100 band give min(4, 6)
            // = 4. A band dragged left or up keeps zoom_step.
            if (w > 0 && h > 0)
                factor = static_cast<float>(std::min(view->visibleWidth() / w, view->visibleHeight() / h));
        }
        const QPointF p = view->view_to_image(cx, cy);
        view->zoom_at(p.x(), p.y(), factor);
    }
    // Every release, whatever the button, ends the band.
    band.clear();
    state = 0;
}

void ZoomMode::reset() {
    state = 0;
    band.clear();
}

// ---------------------------------------------------------------------------
// Graph mode

GraphMode::GraphMode(VekFieldView* view_) : ViewMode(view_, "graph_draw_cur.png", "graph_draw_cur_mask.png") {}

// The form is a child of the view and goes with it.
GraphMode::~GraphMode() = default;

// The line runs between the pixels the picture shows under the pointer: the
// profile samples pixel values, from the first pixel to the last.
void GraphMode::mouse_press(QMouseEvent* event) {
    // The line shown so far is kept so a click that does not move can restore it.
    ViewMode::mouse_press(event);
    if (event->button() != Qt::LeftButton) return;
    std::copy(start, start + 2, shown_start);
    std::copy(end, end + 2, shown_end);
    shown = drawing;
    drawing = dragging = true;
    // Both ends snap to pixels.
    const QPoint p = view->event_to_pixel(event->pos());
    start[0] = end[0] = p.x();
    start[1] = end[1] = p.y();
}

void GraphMode::mouse_move(QMouseEvent* event) {
    if (!dragging) return;
    const QPoint p = view->event_to_pixel(event->pos());
    end[0] = p.x();
    end[1] = p.y();
    view->updateContents();
}

void GraphMode::draw_overlay(QPainter* painter, int, int, int, int) {
    if (!drawing) return;
    const float zoom = view->current_zoom();
    painter->drawLine(view->point_to_view(start[0], start[1], zoom), view->point_to_view(end[0], end[1], zoom));
}

// Hides the graph window and removes the line from the view.
void GraphMode::reset() {
    if (form) form->hide();
    drawing = dragging = false;
    view->updateContents();
}

// (i, j) is the grid cell holding the point and fx, fy its fractional position; the four corner
// nodes are blended along x, then along y.
void bilinear_vector(const VekFieldView& view, double gx, double gy, float& u, float& v) {
    const int i = static_cast<int>(std::floor(gx));
    const int j = static_cast<int>(std::floor(gy));
    // In double: the difference of two vectors near the ends of the float
    // range overflows a float, their blend does not.
    const double fx = gx - i;
    const double fy = gy - j;
    float n[4][2];
    view.grid_node(i, j, n[0][0], n[0][1]);
    view.grid_node(i + 1, j, n[1][0], n[1][1]);
    view.grid_node(i, j + 1, n[2][0], n[2][1]);
    view.grid_node(i + 1, j + 1, n[3][0], n[3][1]);
    float out[2];
    for (int k = 0; k < 2; ++k) {
        // The blended double is turned back into a float range value.
        out[k] = vek::to_float_range(
            vek::blend(vek::blend<double>(n[0][k], n[1][k], fx), vek::blend<double>(n[2][k], n[3][k], fx), fy));
    }
    u = out[0];
    v = out[1];
}

void GraphMode::mouse_release(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    if (!dragging) return;
    const QPoint p = view->event_to_pixel(event->pos());
    end[0] = p.x();
    end[1] = p.y();
    dragging = false;
    // A click that stays on its pixel draws no line: the line and the graph
    // shown before it stay.
    if (start[0] == end[0] && start[1] == end[1]) {
        std::copy(shown_start, shown_start + 2, start);
        std::copy(shown_end, shown_end + 2, end);
        drawing = shown;
        view->updateContents();
        return;
    }
    // From here on a real line exists, so the profile is rebuilt.
    vek::image* img = view->get_image();
    if (!has_values(view)) return;
    points.clear();
    // The returned flag selects whether the graph's horizontal axis is titled x or y.
    const bool x_mode = vek::get_line_profile(*img, points, start, end);
    if (points.empty()) return;
    // The graph form and exporter are created on the first line only and reused after that; later
    // lines reset the exporter mode to 0.
    if (!form) {
        form = new VekGraphForm(view, "graph");
        exporter = new ProfileGraphExporter(form, 0);
    } else {
        exporter->set_mode(0);
    }
    form->set_exporter(exporter);
    const bool vectors = view->vectors_shown();
    // The window names the image the line was drawn on.
    const QString name = QString::fromStdString(img->get_field()->get_name());
    form->setWindowTitle(vectors ? name + ", U, V" : name);
    VekPlot* plot = form->plot("data", x_mode);
    plot->set_titles(img->get_field()->get_name().c_str(), x_mode ? "x" : "y", "f");
    plot->add_curve(points, "data", "Field", true, true);
    // Any plot named rec_data is removed on each new line.
    form->remove_plot("rec_data");
    // Only the node the sample lies in is checked for presence and background; a sample where it
    // fails gets value 0 and a true last argument.
    if (vectors) {
        std::vector<vek::profilePoint> us, vs;
        us.reserve(points.size());
        vs.reserve(points.size());
        for (const vek::profilePoint& q : points) {
            const QPointF g = view->image_to_grid(q.x, q.y);
            float u0, v0;
            const int gi = static_cast<int>(g.x());
            const int gj = static_cast<int>(g.y());
            if (view->grid_node(gi, gj, u0, v0) && view->get_vector_grid()->bkgr.get(gi, gj) == 0) {
                float u, v;
                bilinear_vector(*view, g.x(), g.y(), u, v);
                us.emplace_back(q.x, q.y, u, false);
                vs.emplace_back(q.x, q.y, v, false);
            } else {
                us.emplace_back(q.x, q.y, 0.0, true);
                vs.emplace_back(q.x, q.y, 0.0, true);
            }
        }
        plot->add_curve(us, "u_data", "U", true, true);
        plot->add_curve(vs, "v_data", "V", true, true);
    }
    form->show();
}

// ---------------------------------------------------------------------------
// Marker modes

int marker_matcher_size(int marker_size) {
    // Picks the smallest size of at least twice the marker size: marker_size 10 gives 32, since 16
    // < 20; marker_size 40 gives 128.
    for (int b : {8, 16, 32, 64})
        if (b >= 2 * marker_size) return b;
    return 128;
}

void prepare_matcher(marker_matcher& matcher, int marker_size, bool pit) {
    matcher.resize(marker_matcher_size(marker_size));
    // A pit marker uses a disc kernel; otherwise a cone kernel is used.
    if (pit)
        matcher.make_disc_kernel(marker_size);
    else
        matcher.make_cone_kernel(marker_size);
}

// The view gets the same index, so draw_markers highlights the picked marker.
void MarkerMode::set_picked(int index) {
    picked = index;
    view->picked_marker = index;
}

// Repaints a 40×40 square around the marker's view position, enough for its square outline.
void MarkerMode::update_square(double x, double y) {
    const QPoint v = view->image_to_view(x, y);
    view->updateContents(QRect(v.x() - 20, v.y() - 20, 40, 40));
}

void MarkerMode::mouse_press(QMouseEvent* event) {
    ViewMode::mouse_press(event);
    vek::image* img = view->get_image();
    if (event->button() != Qt::LeftButton || !has_values(view)) return;
    const QPointF p = view->event_to_image(event->pos());
    if (!view->inside_image(VekFieldView::pixel_at(p.x(), p.y()))) return;
    int found = -1;
    const vek::markerSet& set = img->markers;
    // The first marker in list order within 4 image units in x and y is taken; a press away from
    // every marker clears the pick.
    for (int i = 0; i < set.count(); ++i) {
        const vek::marker& m = set.markers[static_cast<std::size_t>(i)];
        if (std::fabs(m.x - p.x()) <= 4 && std::fabs(m.y - p.y()) <= 4) {
            found = i;
            break;
        }
    }
    set_picked(found);
    if (found != -1) act_on_marker();
}

bool MarkerMode::limited_event_point(QMouseEvent* event, double p[2]) const {
    vek::image* img = view->get_image();
    // Fails when nothing is picked or the index no longer names a marker.
    if (picked < 0 || !img || picked >= img->markers.count()) return false;
    const QPointF q = limited(*img, view->event_to_image(event->pos()));
    p[0] = q.x();
    p[1] = q.y();
    return true;
}

void MarkerMode::mouse_move(QMouseEvent* event) {
    double p[2];
    if (limited_event_point(event, p)) drag_marker(p);
}

void MarkerMode::mouse_release(QMouseEvent* event) {
    double p[2];
    if (limited_event_point(event, p)) drop_marker(p);
}

void MarkerMoveMode::act_on_marker() {
    const vek::marker& m = view->get_image()->markers.at(picked);
    update_square(m.x, m.y);
}

void MarkerMoveMode::drag_marker(const double p[2]) {
    vek::marker& m = view->get_image()->markers.at(picked);
    // The old square is repainted before the move and the new one after, so no outline is left
    // behind.
    update_square(m.x, m.y);
    m.x = p[0];
    m.y = p[1];
    update_square(m.x, m.y);
}

void MarkerMoveMode::drop_marker(const double p[2]) {
    drag_marker(p);
    // Unpicking ends the drag, so later moves change nothing.
    set_picked(-1);
}

void MarkerDeleteMode::act_on_marker() {
    vek::markerSet& set = view->get_image()->markers;
    // The marker is copied before removal so its position can still be repainted.
    const vek::marker m = set.at(picked);
    set.remove(picked);
    update_square(m.x, m.y);
    set_picked(-1);
}

void MarkerToggleMode::act_on_marker() {
    vek::marker& m = view->get_image()->markers.at(picked);
    m.active = !m.active;
    set_picked(-1);
    update_square(m.x, m.y);
}

void MarkerEditMode::act_on_marker() {
    // The modal dialog edits the set directly at the picked index.
    VekMarkerInfo dialog(view, "Marker info", true);
    dialog.markers = &view->get_image()->markers;
    dialog.current = picked;
    dialog.fill();
    dialog.exec();
    set_picked(-1);
    view->updateContents();
}

void ReviseMode::reset() {
    MarkerMode::reset();
    // Rebuilds the matcher from the view's current marker size and pit option.
    prepare_matcher(matcher, view->marker_size, view->marker_pit);
}

void ReviseMode::act_on_marker() {
    vek::marker& m = view->get_image()->markers.at(picked);
    const double old[2] = {m.x, m.y};
    if (matcher.refine_marker(*view->get_image(), m)) {
        set_picked(-1);
        // Only a marker that actually moved marks the view as modified.
        if (m.x != old[0] || m.y != old[1]) view->set_modified(true);
        update_square(old[0], old[1]);
        update_square(m.x, m.y);
        return;
    }
    // A marker left where it was stays picked, and the user is told why it
    // did not move, as Revise All tells of the markers it leaves.
    vek::message("Marker " + std::to_string(m.id) +
                 " was not revised and stays where it was: no spot of its own was found near it (none, or another "
                 "spot about as near).");
}

void MarkerAddMode::mouse_press(QMouseEvent* event) {
    ViewMode::mouse_press(event);
    vek::image* img = view->get_image();
    if (event->button() != Qt::LeftButton || !has_values(view)) return;
    const QPointF pe = view->event_to_image(event->pos());
    // A marker outside the image could never be picked again.
    if (!view->inside_image(VekFieldView::pixel_at(pe.x(), pe.y()))) return;
    const double p[2] = {pe.x(), pe.y()};
    double q[2];
    // On failure find_extremum sets q to the click point, so Yes adds the marker where the user
    // clicked.
    if (!view->find_extremum(p, q)) {
        const int answer = QMessageBox::question(
            view, VekFieldView::tr("Marker Add"),
            VekFieldView::tr("Local Min or Max not found.\n\nWould You like to mark central point?"),
            QMessageBox::Yes | QMessageBox::Default, QMessageBox::No | QMessageBox::Escape);
        if (answer == QMessageBox::No) return;
    }
    img->markers.add(q[0], q[1], 1, 0);
    // The repainted square is centred on the click in contents coordinates.
    view->updateContents(
        QRect(event->pos().x() + view->contentsX() - 20, event->pos().y() + view->contentsY() - 20, 40, 40));
}
