#include "Image_wgt.h"

#include <QIcon>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <cmath>

#include "QAdvFashionDlg.h"
#include "embedded_images.h"
#include "image.h"
#include "view_modes.h"

const float VekFieldView::zoom_step = std::sqrt(2.0f);

namespace {

constexpr float zoom_max = 15.0f;
constexpr float zoom_min = 0.25f;

// A bitmap read with a value for positions outside it.
template <class T>
struct sampler {
    const vek::bitmap<T>* bitmap;
    T outside;
    T operator()(int c, int r) const {
        if (c < 0 || r < 0 || c >= bitmap->get_width() || r >= bitmap->get_height()) return outside;
        return bitmap->get(c, r);
    }
};

}  // namespace

VekFieldView::VekFieldView(QWidget* parent, const char* name, Qt::WindowFlags flags)
    : QAbstractScrollArea(parent), cache(std::make_unique<PixmapCache>(this)) {
    if (flags) setWindowFlags(flags);
    if (name) setObjectName(QString::fromUtf8(name));
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(200, 200);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setFocusPolicy(Qt::ClickFocus);
    setWindowIcon(QIcon(embedded_pixmap("fn.png")));
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    modes[default_mode] = std::make_unique<DefaultMode>(this);
    modes[zoom_in_index] = std::make_unique<ZoomMode>(this, true);
    modes[zoom_out_index] = std::make_unique<ZoomMode>(this, false);
    modes[marker_add_index] = std::make_unique<MarkerAddMode>(this);
    modes[marker_move_index] = std::make_unique<MarkerMoveMode>(this);
    modes[marker_del_index] = std::make_unique<MarkerDeleteMode>(this);
    modes[marker_toggle_index] = std::make_unique<MarkerToggleMode>(this);
    modes[marker_edit_index] = std::make_unique<MarkerEditMode>(this);
    modes[graph_index] = std::make_unique<GraphMode>(this);
    modes[marker_revise_index] = std::make_unique<ReviseMode>(this);
    current = mode(default_mode);
    current->activate();
}

VekFieldView::~VekFieldView() = default;

bool VekFieldView::paintable() const { return image && image->has_field() && image->has_bkgr() && image->has_roi(); }

float VekFieldView::current_zoom() const {
    if (!image) return 1.0f;
    return static_cast<float>(image->get_fashion()->zoom);
}

// ---------------------------------------------------------------------------
// Coordinates

QPoint VekFieldView::image_to_view(double x, double y, float zoom) const {
    if (!image) return QPoint(static_cast<int>(x), static_cast<int>(y));
    const double h = image->dim(1);
    return QPoint(static_cast<int>(zoom * x), static_cast<int>(zoom * (h - y)));
}

QPointF VekFieldView::view_to_image(int x, int y, float zoom) const {
    if (!image) return QPointF(x, y);
    const double h = image->dim(1);
    return QPointF(x / static_cast<double>(zoom), h - y / static_cast<double>(zoom));
}

QPointF VekFieldView::event_to_image(const QPoint& p) const {
    const QPointF q = view_to_image(contentsX() + p.x(), contentsY() + p.y());
    return QPointF(q.x() - 0.5, q.y() - 0.5);
}

QPointF VekFieldView::image_to_grid(double x, double y) const {
    const double s = grid_step;
    return QPointF(x / s - 0.5, y / s - 0.5);
}

bool VekFieldView::grid_node(int i, int j, float& u, float& v) const {
    u = v = 0;
    if (!vector_grid || i < 0 || j < 0 || i >= vector_grid->values.get_width() || j >= vector_grid->values.get_height())
        return false;
    vek::unpack_uv(vector_grid->values.get(i, j), u, v);
    return true;
}

// ---------------------------------------------------------------------------
// Scroll area in the terms of the contents

int VekFieldView::contentsX() const { return horizontalScrollBar()->value(); }
int VekFieldView::contentsY() const { return verticalScrollBar()->value(); }
int VekFieldView::visibleWidth() const { return viewport()->width(); }
int VekFieldView::visibleHeight() const { return viewport()->height(); }

void VekFieldView::resizeContents(int w, int h) {
    contents = QSize(w, h);
    update_scroll_bars();
}

void VekFieldView::update_scroll_bars() {
    QScrollBar* hb = horizontalScrollBar();
    QScrollBar* vb = verticalScrollBar();
    hb->setRange(0, std::max(0, contents.width() - visibleWidth()));
    hb->setPageStep(std::max(1, visibleWidth()));
    hb->setSingleStep(16);
    vb->setRange(0, std::max(0, contents.height() - visibleHeight()));
    vb->setPageStep(std::max(1, visibleHeight()));
    vb->setSingleStep(16);
}

void VekFieldView::setContentsPos(int x, int y) {
    horizontalScrollBar()->setValue(x);
    verticalScrollBar()->setValue(y);
}

void VekFieldView::scrollBy(int dx, int dy) { setContentsPos(contentsX() + dx, contentsY() + dy); }

void VekFieldView::updateContents(const QRect& rect) {
    viewport()->update(rect.translated(-contentsX(), -contentsY()));
}

void VekFieldView::updateContents() { viewport()->update(); }

void VekFieldView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    update_scroll_bars();
}

void VekFieldView::scrollContentsBy(int, int) { viewport()->update(); }

void VekFieldView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    const int cx = contentsX();
    const int cy = contentsY();
    painter.translate(-cx, -cy);
    const QRect r = event->rect().translated(cx, cy);
    drawContents(&painter, r.x(), r.y(), r.width(), r.height());
}

// ---------------------------------------------------------------------------
// Drawing

void VekFieldView::drawContents(QPainter* painter, int cx, int cy, int cw, int ch) {
    if (!paintable()) {
        // An image without its masks would make the picture throw out of
        // the paint event: it shows as no image.
        painter->fillRect(QRect(cx, cy, cw, ch), QBrush(Qt::white, Qt::BDiagPattern));
        return;
    }
    const int x0 = contentsX();
    const int y0 = contentsY();
    const QRect visible(QPoint(x0, y0), QPoint(x0 + viewport()->width() - 1, y0 + viewport()->height() - 1));
    const QPixmap& picture = cache->get(visible, current_zoom());
    painter->drawPixmap(cx, cy, picture, cx - x0, cy - y0, cw, ch);
    draw_markers(painter, cx, cy, cw, ch, true, 0);
    current->draw_overlay(painter, cx, cy, cw, ch);
    if (show_roi) draw_roi(painter);
}

const QPixmap& PixmapCache::get(const QRect& rect, float zoom_) {
    if (rect.left() != x1 || rect.top() != y1 || rect.right() != x2 || rect.bottom() != y2 || zoom_ != zoom) {
        x1 = rect.left();
        y1 = rect.top();
        x2 = rect.right();
        y2 = rect.bottom();
        zoom = zoom_;
        if (view->paintable()) render();
    }
    return picture;
}

void PixmapCache::render() {
    const int w = x2 - x1 + 1;
    const int h = y2 - y1 + 1;
    if (w <= 0 || h <= 0) {
        picture = QPixmap();
        return;
    }
    if (work.width() != w || work.height() != h) work = QImage(w, h, QImage::Format_RGB32);
    const vek::image& img = *view->image;
    const sampler<unsigned char> bkgr{img.get_bkgr(), 1};
    const sampler<unsigned char> roi{img.get_roi(), 0};
    const sampler<float> field{img.get_field(), 0.0f};
    const palette_mapping& mapping = view->mapping;
    const auto& colours = mapping.palette.colours;
    for (int j = 0; j < h; ++j) {
        QRgb* line = reinterpret_cast<QRgb*>(work.scanLine(j));
        for (int i = 0; i < w; ++i) {
            const QPointF p = view->view_to_image(x1 + i, y1 + j, zoom);
            const int c = static_cast<int>(p.x());
            const int r = static_cast<int>(p.y());
            const int k = mapping.index(field(c, r), roi(c, r) != 0, bkgr(c, r) != 0);
            line[i] = qRgb(colours[k][palette_array::red_byte], colours[k][palette_array::green_byte],
                           colours[k][palette_array::blue_byte]);
        }
    }
    picture = QPixmap::fromImage(work);
    QPainter painter(&picture);
    painter.translate(-x1, -y1);
    view->draw_vectors(&painter, QRect(QPoint(x1, y1), QPoint(x2, y2)), zoom);
}

void VekFieldView::draw_vectors(QPainter* painter, const QRect& rect, float zoom) {
    if (!vectors_shown()) return;
    if (zoom == 0) zoom = current_zoom();
    painter->save();
    painter->setBrush(Qt::black);
    painter->setPen(Qt::black);
    const QPointF a = view_to_image(rect.left(), rect.bottom(), zoom);
    const QPointF b = view_to_image(rect.right(), rect.top(), zoom);
    const double s = grid_step;
    const double W = vector_grid->values.get_width();
    const double H = vector_grid->values.get_height();
    const double i0 = std::min(a.x() / s, W);
    const double j0 = std::min(a.y() / s, H);
    const double i1 = std::min((b.x() + s - 1) / s, W);
    const double j1 = std::min((b.y() + s - 1) / s, H);
    const int us = std::max(1, display.u_skip);
    const int vs = std::max(1, display.v_skip);
    for (int j = static_cast<int>(j0); j < j1; j += vs) {
        for (int i = static_cast<int>(i0); i < i1; i += us) {
            if (i < 0 || j < 0 || i >= W || j >= H) continue;
            if (vector_grid->bkgr.get(i, j) != 0) continue;
            float u, v;
            grid_node(i, j, u, v);
            draw_arrow(painter, s * (i + 0.5), s * (j + 0.5), display.scale * u, display.scale * v, zoom);
        }
    }
    painter->restore();
}

void VekFieldView::draw_arrow(QPainter* painter, double x, double y, double dx, double dy, float zoom) {
    const QPoint a = image_to_view(x, y, zoom);
    const QPoint b = image_to_view(x + dx, y + dy, zoom);
    const int ddx = b.x() - a.x();
    const int ddy = b.y() - a.y();
    if (ddx * ddx + ddy * ddy < 2) {
        painter->drawLine(a.x() - 1, a.y() - 1, a.x() + 1, a.y() + 1);
        painter->drawLine(a.x() - 1, a.y() + 1, a.x() + 1, a.y() - 1);
    } else {
        painter->drawRect(a.x() - 1, a.y() - 1, 2, 2);
        painter->drawLine(a, b);
    }
}

void VekFieldView::draw_roi(QPainter* painter) {
    painter->save();
    painter->setBrush(Qt::NoBrush);
    painter->setPen(Qt::white);
    painter->setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    const QPoint a = image_to_view(x1, y1);
    const QPoint b = image_to_view(x2, y2);
    painter->drawRect(a.x(), a.y(), b.x() - a.x(), b.y() - a.y());
    for (const QPoint& c : {QPoint(a.x(), a.y()), QPoint(a.x(), b.y()), QPoint(b.x(), a.y()), QPoint(b.x(), b.y())})
        painter->drawRect(c.x() - 5, c.y() - 5, 10, 10);
    painter->restore();
}

// ---------------------------------------------------------------------------
// Image, refresh and zoom

void VekFieldView::set_image(vek::image* image_) {
    image = image_;
    vector_grid = nullptr;
    reset();
    if (!image) {
        setWindowTitle(QString());
        cache->invalidate();
        resizeContents(0, 0);
        viewport()->update();
        return;
    }
    setWindowTitle(QString::fromStdString(image->info.get_name()));
    if (!image->has_field()) return;
    recentre = false;
    bool vectors_present = false;
    if (image->has_vectors()) {
        vek::vectorField* field = image->get_vectors();
        set_vector_grid(&field->component3, static_cast<int>(field->grid_step[0]));
        vectors_present = true;
    }
    emit grid_present(vectors_present);
    refresh();
    emit updated();
}

void VekFieldView::set_vector_grid(vek::arrayWithBkgr<double>* grid, int step) {
    vector_grid = grid;
    grid_step = step > 0 ? step : 1;
    display.shown = true;
    refresh();
}

void VekFieldView::refresh() {
    setUpdatesEnabled(false);
    if (image) {
        const float z = current_zoom();
        const int w = static_cast<int>(image->dim(0) * z) + 1;
        const int h = static_cast<int>(image->dim(1) * z) + 1;
        // The file name whole, however long, then the zoom in percent.
        const QString caption = QString::fromLocal8Bit(image->info.get_name().c_str()) +
                                QString::asprintf(" %3.0f%%", static_cast<double>(z) * 100.0);
        const vek::imageFashion* f = image->get_fashion();
        mapping.set_range(f->range.min, f->range.max);
        cache->invalidate();
        resizeContents(w, h);
        if (recentre) {
            const QPoint v = image_to_view(recentre_point[0], recentre_point[1]);
            setContentsPos(v.x() - visibleWidth() / 2, v.y() - visibleHeight() / 2);
            recentre = false;
        }
        setWindowTitle(caption);
    }
    setUpdatesEnabled(true);
    viewport()->update();
    emit updated();
}

void VekFieldView::zoom_in(float factor) {
    if (factor == 0) factor = zoom_step;
    if (!image || current_zoom() >= zoom_max) return;
    const QPointF c = view_to_image(contentsX() + visibleWidth() / 2, contentsY() + visibleHeight() / 2);
    recentre_point[0] = c.x();
    recentre_point[1] = c.y();
    recentre = true;
    image->get_fashion()->zoom = current_zoom() * factor;
    refresh();
}

void VekFieldView::zoom_out(float factor) {
    if (factor == 0) factor = zoom_step;
    if (!image || current_zoom() <= zoom_min) return;
    const QPointF c = view_to_image(contentsX() + visibleWidth() / 2, contentsY() + visibleHeight() / 2);
    recentre_point[0] = c.x();
    recentre_point[1] = c.y();
    recentre = true;
    image->get_fashion()->zoom = current_zoom() / factor;
    refresh();
}

void VekFieldView::zoom_at(double x, double y, float factor) {
    if (factor == 0) factor = zoom_step;
    if (!image || current_zoom() >= zoom_max) {
        viewport()->update();
        return;
    }
    recentre_point[0] = x;
    recentre_point[1] = y;
    recentre = true;
    float z = current_zoom() * factor;
    if (z > zoom_max) z = zoom_max;
    image->get_fashion()->zoom = z;
    refresh();
}

void VekFieldView::zoom_out_at(double x, double y, float factor) {
    if (factor == 0) factor = zoom_step;
    if (!image || current_zoom() <= zoom_min) return;
    recentre_point[0] = x;
    recentre_point[1] = y;
    recentre = true;
    image->get_fashion()->zoom = current_zoom() / factor;
    refresh();
}

void VekFieldView::emit_probe(const double p[2]) {
    bool vec = false;
    float u = 0, v = 0;
    if (vectors_shown()) {
        vec = true;
        const QPointF g = image_to_grid(p[0], p[1]);
        grid_node(static_cast<int>(g.x()), static_cast<int>(g.y()), u, v);
    }
    const int c = static_cast<int>(p[0]);
    const int r = static_cast<int>(p[1]);
    const bool bkgr = image->get_bkgr()->get(c, r) != 0;
    const bool roi = image->get_roi()->get(c, r) != 0;
    const float value = image->get_field()->get(c, r);
    emit probe(c, r, value, bkgr, roi, vec, u, v);
}

// ---------------------------------------------------------------------------
// Slots

void VekFieldView::resetRoi() {
    if (!image) return;
    x1 = 0;
    y1 = 0;
    x2 = image->dim(0);
    y2 = image->dim(1);
    updateContents();
}

void VekFieldView::scale(float zoom) {
    if (!image) return;
    image->get_fashion()->zoom = zoom;
    refresh();
}

void VekFieldView::shift(int, int) {}

void VekFieldView::zoom_one_to_one() {
    if (!image) return;
    image->get_fashion()->zoom = 1.0;
    refresh();
}

void VekFieldView::fashion() {
    if (!image) return;
    vek::imageFashion* f = image->get_fashion();
    double min, max;
    vek::get_min_max(*image, min, max);
    f->set_limits(min, max);
    std::unique_ptr<QAdvFashionDlg> dialog;
    if (vector_grid)
        dialog = std::make_unique<QAdvFashionDlg>(f, &mapping.palette, &display, this, nullptr, true);
    else
        dialog = std::make_unique<QAdvFashionDlg>(f, &mapping.palette, this, nullptr, true);
    connect(dialog.get(), &QAdvFashionDlg::preview_changes, this, &VekFieldView::refresh);
    if (dialog->exec() == QDialog::Accepted) {
        refresh();
        emit updated();
    }
}

void VekFieldView::switch_mode(mode_index target) {
    ViewMode* t = mode(target);
    if (t != current) {
        current->reset();
        current = t;
    }
    apply_mode();
}

void VekFieldView::apply_mode() {
    current->reset();
    current->activate();
    picked_marker = -1;
}

void VekFieldView::reset() {
    current->reset();
    if (current != mode(default_mode)) {
        current->reset();
        current = mode(default_mode);
    }
    apply_mode();
}

void VekFieldView::set_def_mode() { switch_mode(default_mode); }
void VekFieldView::probe_mode() { switch_mode(default_mode); }
void VekFieldView::show_graph_mode() { switch_mode(graph_index); }
void VekFieldView::zoom_in_mode() { switch_mode(zoom_in_index); }
void VekFieldView::zoom_out_mode() { switch_mode(zoom_out_index); }
void VekFieldView::marker_add_mode() { switch_mode(marker_add_index); }
void VekFieldView::marker_move_mode() { switch_mode(marker_move_index); }
void VekFieldView::marker_del_mode() { switch_mode(marker_del_index); }
void VekFieldView::marker_toggle_mode() { switch_mode(marker_toggle_index); }
void VekFieldView::marker_edit_mode() { switch_mode(marker_edit_index); }
void VekFieldView::marker_revise_mode() { switch_mode(marker_revise_index); }

void VekFieldView::vector_draw_enable(bool on) {
    display.shown = on;
    refresh();
}

void VekFieldView::mesh_draw_enable(bool on) {
    mesh_drawing = on;
    refresh();
}

void VekFieldView::set_gradient_threshold(double t) {
    gradient_threshold = t * t;
    refresh();
}

void VekFieldView::set_gradient_threshold(int n) {
    gradient_threshold = n * n;
    refresh();
}

// ---------------------------------------------------------------------------
// Events

void VekFieldView::mousePressEvent(QMouseEvent* event) {
    current->mouse_press(event);
    modified = modified || current->modifies_data();
    emit modifiedChanged(modified);
    if (event->button() == Qt::MiddleButton) {
        pan = true;
        viewport()->setCursor(Qt::PointingHandCursor);
        pan_position = event->pos();
    } else {
        pan = false;
    }
    QAbstractScrollArea::mousePressEvent(event);
}

void VekFieldView::mouseMoveEvent(QMouseEvent* event) {
    current->mouse_move(event);
    if (pan) {
        scrollBy(pan_position.x() - event->pos().x(), pan_position.y() - event->pos().y());
        pan_position = event->pos();
    }
    QAbstractScrollArea::mouseMoveEvent(event);
}

void VekFieldView::mouseReleaseEvent(QMouseEvent* event) {
    current->mouse_release(event);
    if (event->button() == Qt::MiddleButton && pan) {
        pan = false;
        apply_mode();
    }
    QAbstractScrollArea::mouseReleaseEvent(event);
}

void VekFieldView::keyPressEvent(QKeyEvent* event) {
    current->key_press(event);
    modified = modified || current->modifies_data();
    emit modifiedChanged(modified);
    const QString text = event->text();
    const QChar key = text.isEmpty() ? QChar() : text.at(0);
    if (key == '+') {
        zoom_in(zoom_step);
    } else if (key == '-') {
        zoom_out(zoom_step);
    } else if (key == '1') {
        zoom_one_to_one();
    } else {
        QAbstractScrollArea::keyPressEvent(event);
    }
}

void VekFieldView::closeEvent(QCloseEvent* event) {
    current->reset();
    QAbstractScrollArea::closeEvent(event);
}
