/*
 * Shows an image's float values as a scrollable, zoomable colour picture with its masks, markers,
 * a region rectangle and optional vector arrows, and passes mouse and key input to the active
 * ViewMode. Image y runs upward and view rows run downward, so the coordinate helpers flip y
 * around the image height and scale by the zoom, which is stored in the image's fashion.
 * PixmapCache keeps the picture of the visible contents: a full render on any change of zoom or
 * size, and on a scroll it moves the kept pixels and renders only the strips that came into view.
 * refresh() is the one place that turns zoom and range changes into a new contents size, colour
 * range and caption, and it invalidates the cache.
 */
#include "Image_wgt.h"

#include <QIcon>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "QAdvFashionDlg.h"
#include "embedded_images.h"
#include "image.h"
#include "view_modes.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

// Two steps double or halve the zoom, since sqrt 2 * sqrt 2 = 2.
const float VekFieldView::zoom_step = std::sqrt(2.0f);

namespace {

// The limits are tested before a step; zoom_at also clamps to zoom_max, while the other steps can
// end past a limit, e.g. 0.3 / sqrt 2 ≈ 0.21.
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

// Builds one mode object for each index, then starts in the default mode; the view's own mouse
// tracking is needed so pointer moves without a button reach mouseMoveEvent and the probe.
VekFieldView::VekFieldView(QWidget* parent, const char* name, Qt::WindowFlags flags)
    : QAbstractScrollArea(parent), cache(std::make_unique<PixmapCache>(this)) {
    if (flags) setWindowFlags(flags);
    if (name) setObjectName(QString::fromUtf8(name));
    // The paint code covers every pixel it is asked for, either with the picture or with the
    // hatch, so Qt need not clear the background first.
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

// render_area and emit_probe dereference the values and both masks, so all of them must be present
// before anything is drawn.
bool VekFieldView::paintable() const { return image && image->has_field() && image->has_bkgr() && image->has_roi(); }

// The zoom belongs to the image's fashion, so each image keeps its own; without an image the view
// works at zoom 1.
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

// Example: z 2, h 100, pixel (10, 30) fills columns 20..21 and rows 139..140; the column is
// ceil(20.5) = 21 and the row floor(139.5) = 139.
QPoint VekFieldView::point_to_view(double x, double y, float zoom) const {
    if (!image) return image_to_view(x + 0.5, y + 0.5, zoom);
    // Pixel (c, r) fills the columns z c <= X < z (c + 1) and the rows
    // z (h - r - 1) < Y <= z (h - r) (see PixmapCache::render_area); the
    // middle ones are taken.
    const double z = zoom;
    const double h = image->dim(1);
    // An image less than one screen row high shows in its contents' one row.
    const int row = z * h < 1 ? 0 : static_cast<int>(std::floor(z * (h - y - 0.5) + 0.5));
    return QPoint(static_cast<int>(std::ceil(z * (x + 0.5) - 0.5)), row);
}

// Inverse of image_to_view, with fractions kept: zoom 2, height 100, view (20, 140) gives (10,
// 30).
QPointF VekFieldView::view_to_image(int x, int y, float zoom) const {
    if (!image) return QPointF(x, y);
    const double h = image->dim(1);
    // An image less than one screen row high would fall between the rows:
    // the one row of its contents shows its middle row, and the pointer
    // there names that row.
    if (y == 0 && h > 0 && zoom * h < 1) return QPointF(x / static_cast<double>(zoom), std::floor(h / 2) + 0.5);
    return QPointF(x / static_cast<double>(zoom), h - y / static_cast<double>(zoom));
}

// Scroll offsets turn the viewport position into a contents position; the half-pixel shift is
// applied in both axes before pixel_at.
QPointF VekFieldView::event_to_image(const QPoint& p) const {
    const QPointF q = view_to_image(contentsX() + p.x(), contentsY() + p.y());
    return QPointF(q.x() - 0.5, q.y() - 0.5);
}

QPoint VekFieldView::event_to_pixel(const QPoint& p) const {
    const QPointF q = event_to_image(p);
    return pixel_at(q.x(), q.y());
}

bool VekFieldView::inside_image(const QPoint& pixel) const {
    return image && pixel.x() >= 0 && pixel.y() >= 0 && pixel.x() < image->dim(0) && pixel.y() < image->dim(1);
}

// Node i is drawn at s (i + 0.5) (draw_vectors), so node centres fall on whole numbers: step 8, x
// 20 gives 2.0, node 2; emit_probe truncates.
QPointF VekFieldView::image_to_grid(double x, double y) const {
    const double s = grid_step;
    return QPointF(x / s - 0.5, y / s - 0.5);
}

// A missing grid or a node outside it leaves u and v at 0 and answers false.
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

// Only stores the size; the scroll ranges follow from it and the viewport in update_scroll_bars.
void VekFieldView::resizeContents(int w, int h) {
    contents = QSize(w, h);
    update_scroll_bars();
}

// The range stops at contents minus viewport so the largest value shows the contents' far edge;
// page steps stay at least 1 for an empty viewport.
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

// The rectangle is in contents coordinates and is moved into the viewport's.
void VekFieldView::updateContents(const QRect& rect) {
    viewport()->update(rect.translated(-contentsX(), -contentsY()));
}

void VekFieldView::updateContents() { viewport()->update(); }

void VekFieldView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    update_scroll_bars();
}

// The whole viewport is repainted instead of scrolled; PixmapCache::get moves the kept pixels
// itself.
void VekFieldView::scrollContentsBy(int, int) { viewport()->update(); }

// The painter is translated so drawContents draws in contents coordinates, and the exposed
// rectangle is moved to match.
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
    // The hatch stands in for the picture whenever the values or any mask is missing.
    if (!paintable()) {
        // An image without its masks would make the picture throw out of
        // the paint event: it shows as no image.
        painter->fillRect(QRect(cx, cy, cw, ch), QBrush(Qt::white, Qt::BDiagPattern));
        return;
    }
    const int x0 = contentsX();
    const int y0 = contentsY();
    // The cache is keyed on this rectangle: picture pixel (0, 0) is contents position (x0, y0),
    // hence the source offsets cx - x0 and cy - y0 below.
    const QRect visible(QPoint(x0, y0), QPoint(x0 + viewport()->width() - 1, y0 + viewport()->height() - 1));
    const QImage& picture = cache->get(visible, current_zoom());
    painter->drawImage(cx, cy, picture, cx - x0, cy - y0, cw, ch);
    // Overlays go on top of the picture in a fixed order: markers, the mode's own overlay, then
    // the region rectangle.
    draw_markers(painter, cx, cy, cw, ch, true, 0);
    current->draw_overlay(painter, cx, cy, cw, ch);
    if (show_roi) draw_roi(painter);
}

// Same rectangle and zoom as the last call return the cached picture untouched.
const QImage& PixmapCache::get(const QRect& rect, float zoom_) {
    if (valid && rect.left() == x1 && rect.top() == y1 && rect.right() == x2 && rect.bottom() == y2 && zoom_ == zoom) {
        return picture;
    }
    const int w = x2 - x1 + 1;
    const int h = y2 - y1 + 1;
    const int dx = rect.left() - x1;
    const int dy = rect.top() - y1;
    // A partial update is used only when the new rectangle overlaps the old one at the same size
    // and zoom; arrows are drawn over the whole picture only in render, so with vectors shown
    // every change renders anew.
    const bool scrolled = valid && zoom_ == zoom && rect.width() == w && rect.height() == h && std::abs(dx) < w &&
                          std::abs(dy) < h && !view->vectors_shown();
    x1 = rect.left();
    y1 = rect.top();
    x2 = rect.right();
    y2 = rect.bottom();
    zoom = zoom_;
    // Marked invalid before the paintable test, so an early return leaves a picture that the next
    // call renders whole.
    valid = false;
    if (!view->paintable()) return picture;
    if (!scrolled) {
        render();
        return picture;
    }
    // Only the strips that came into view: rows first, then the columns
    // beside them in the rows that were kept.
    move_pixels(dx, dy);
    if (dy > 0) render_area(0, h - dy, w, h);
    if (dy < 0) render_area(0, 0, w, -dy);
    const int kept_top = dy < 0 ? -dy : 0;
    const int kept_bottom = dy > 0 ? h - dy : h;
    if (dx > 0) render_area(w - dx, kept_top, w, kept_bottom);
    if (dx < 0) render_area(0, kept_top, -dx, kept_bottom);
    valid = true;
    return picture;
}

// Picture pixel (i, j) takes old pixel (i + dx, j + dy); get only calls this with |dx| < w and
// |dy| < h, so n is positive and every source row exists.
void PixmapCache::move_pixels(int dx, int dy) {
    const int w = picture.width();
    const int h = picture.height();
    const int n = w - std::abs(dx);
    const int from_column = dx > 0 ? dx : 0;
    const int to_column = dx > 0 ? 0 : -dx;
    // Row j takes row j + dy: walked so that no row is overwritten before it
    // is moved.
    auto move_row = [&](int j) {
        const QRgb* from = reinterpret_cast<const QRgb*>(picture.constScanLine(j + dy)) + from_column;
        QRgb* to = reinterpret_cast<QRgb*>(picture.scanLine(j)) + to_column;
        std::memmove(to, from, static_cast<std::size_t>(n) * sizeof(QRgb));
    };
    // For dy >= 0 the source row lies below the destination, so rows go top down; for dy < 0
    // bottom up. memmove covers the overlap of a row with itself when dy is 0.
    if (dy >= 0) {
        for (int j = 0; j + dy < h; ++j) move_row(j);
    } else {
        for (int j = h - 1; j + dy >= 0; --j) move_row(j);
    }
}

// Renders the whole rectangle; an empty one gives a null image that counts as valid.
void PixmapCache::render() {
    const int w = x2 - x1 + 1;
    const int h = y2 - y1 + 1;
    if (w <= 0 || h <= 0) {
        picture = QImage();
        valid = true;
        return;
    }
    // The buffer is reused when the size is unchanged.
    if (picture.width() != w || picture.height() != h) picture = QImage(w, h, QImage::Format_RGB32);
    // The colour table is rebuilt from the palette on each full render, so palette edits show once
    // refresh has invalidated the cache.
    const auto& palette = view->mapping.palette.colours;
    for (std::size_t k = 0; k < colours.size(); ++k) {
        colours[k] = qRgb(palette[k][palette_array::red_byte], palette[k][palette_array::green_byte],
                          palette[k][palette_array::blue_byte]);
    }
    render_area(0, 0, w, h);
    valid = true;
    if (view->vectors_shown()) {
        QPainter painter(&picture);
        // Translated so draw_vectors can work in contents coordinates on a picture that starts at
        // (x1, y1).
        painter.translate(-x1, -y1);
        view->draw_vectors(&painter, QRect(QPoint(x1, y1), QPoint(x2, y2)), zoom);
    }
}

// Colours the half-open block [i0, i1) x [j0, j1) of picture coordinates; an empty block does
// nothing.
void PixmapCache::render_area(int i0, int j0, int i1, int j1) {
    if (i0 >= i1 || j0 >= j1) return;
    const vek::image& img = *view->image;
    const vek::bitmap<float>& field = *img.get_field();
    const vek::bitmap<unsigned char>& bkgr = *img.get_bkgr();
    const vek::bitmap<unsigned char>& roi = *img.get_roi();
    const palette_mapping& m = view->mapping;
    const palette_array& p = m.palette;
    // Per pixel, as palette_mapping::index: ramp[0] the highlight ramp
    // (outside the region), ramp[1] the ordinary one.
    struct ramp_t {
        double slope, offset, lo, hi;
        QRgb invalid;
    };
    const std::array<QRgb, 256>& table = colours;
    // ramp[region != 0]: a pixel outside the region uses the highlight ramp. Example: slope 2,
    // offset 10, lo 1, hi 254: value 50 gives 110 and colour table[110]; value 200 gives 410,
    // clamped to 254.
    const ramp_t ramp[2] = {
        {m.highlight_slope, m.highlight_offset, double(p.highlight_lo), double(p.highlight_hi), table[p.highlight_extra]},
        {m.slope, m.offset, double(p.lo), double(p.hi), table[p.extra]}};
    const QRgb outside = ramp[0].invalid;
    auto colour = [&](float value, unsigned char background, unsigned char region) {
        const ramp_t& t = ramp[region != 0];
        const double x = value * t.slope + t.offset;
        // A background pixel or a NaN result takes the ramp's invalid colour.
        if (background != 0 || std::isnan(x)) return t.invalid;
        return table[static_cast<std::size_t>(x < t.lo ? t.lo : x > t.hi ? t.hi : x)];
    };
    // This slow path costs one view_to_image call and three bounds tests per pixel.
    if (field.size() != bkgr.size() || field.size() != roi.size()) {
        // Masks of another size than the values: each read on its own.
        const sampler<unsigned char> b{&bkgr, 1};
        const sampler<unsigned char> q{&roi, 0};
        const sampler<float> v{&field, 0.0f};
        for (int j = j0; j < j1; ++j) {
            QRgb* line = reinterpret_cast<QRgb*>(picture.scanLine(j));
            for (int i = i0; i < i1; ++i) {
                const QPointF at = view->view_to_image(x1 + i, y1 + j, zoom);
                const int c = static_cast<int>(std::floor(at.x()));
                const int r = static_cast<int>(std::floor(at.y()));
                line[i] = table[static_cast<std::size_t>(m.index(v(c, r), q(c, r) != 0, b(c, r) != 0))];
            }
        }
        return;
    }
    // Pixels outside the image read as value 0, background, outside the region.
    const int width = field.get_width();
    const int height = field.get_height();

    // The image column of each picture column, as view_to_image finds it;
    // they grow with the column, so those inside the image form one run.
    const double z = static_cast<double>(zoom);
    // floor((x1 + i) / z) grows with i for any positive zoom, so the columns inside the image are
    // one run [inside_from, inside_to); the start values mean no column is inside.
    columns.resize(static_cast<std::size_t>(i1 - i0));
    int inside_from = i1, inside_to = i0;
    for (int i = i0; i < i1; ++i) {
        const int c = static_cast<int>(std::floor((x1 + i) / z));
        columns[static_cast<std::size_t>(i - i0)] = c;
        if (c >= 0 && c < width) {
            inside_from = std::min(inside_from, i);
            inside_to = i + 1;
        }
    }
    // Offset so column[i] is indexed by picture column i directly.
    const int* column = columns.data() - i0;
    // One image column to each picture column, side by side (zoom 1).
    const bool one_to_one =
        inside_from < inside_to && column[inside_to - 1] - column[inside_from] == inside_to - 1 - inside_from;
    // The colours of n pixels side by side.
    auto colour_run = [&](const float* v, const unsigned char* b, const unsigned char* q, QRgb* out, int n) {
        int i = 0;
#ifdef __SSE2__
        // Sixteen valid pixels inside the region at a time, the same double
        // arithmetic lane by lane; any other group goes pixel by pixel.
        const __m128d slope = _mm_set1_pd(ramp[1].slope), offset = _mm_set1_pd(ramp[1].offset);
        const __m128d lo = _mm_set1_pd(ramp[1].lo), hi = _mm_set1_pd(ramp[1].hi);
        const __m128i zero = _mm_setzero_si128();
        for (; i + 16 <= n; i += 16) {
            const __m128i b16 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
            const __m128i q16 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + i));
            const bool plain = _mm_movemask_epi8(_mm_cmpeq_epi8(b16, zero)) == 0xFFFF &&
                               _mm_movemask_epi8(_mm_cmpeq_epi8(q16, zero)) == 0;
            for (int g = i; g < i + 16; g += 4) {
                const __m128 f = _mm_loadu_ps(v + g);
                const __m128d x0 = _mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(f), slope), offset);
                const __m128d x1 = _mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(f, f)), slope), offset);
                const int nan =
                    _mm_movemask_pd(_mm_cmpunord_pd(x0, x0)) | _mm_movemask_pd(_mm_cmpunord_pd(x1, x1));
                if (!plain || nan) {
                    for (int k = g; k < g + 4; ++k) out[k] = colour(v[k], b[k], q[k]);
                    continue;
                }
                // x < lo ? lo : x > hi ? hi : x, for numbers.
                const __m128i k0 = _mm_cvttpd_epi32(_mm_max_pd(_mm_min_pd(x0, hi), lo));
                const __m128i k1 = _mm_cvttpd_epi32(_mm_max_pd(_mm_min_pd(x1, hi), lo));
                alignas(16) int32_t k[4];
                // Joins the two pairs of 32-bit results into the four indices in column order.
                _mm_store_si128(reinterpret_cast<__m128i*>(k), _mm_unpacklo_epi64(k0, k1));
                out[g] = table[static_cast<std::size_t>(k[0])];
                out[g + 1] = table[static_cast<std::size_t>(k[1])];
                out[g + 2] = table[static_cast<std::size_t>(k[2])];
                out[g + 3] = table[static_cast<std::size_t>(k[3])];
            }
        }
#endif
        for (; i < n; ++i) out[i] = colour(v[i], b[i], q[i]);
    };
    // Picture rows that show the same image row reuse the line just coloured.
    int previous_row = -1;
    const QRgb* previous_line = nullptr;
    for (int j = j0; j < j1; ++j) {
        QRgb* line = reinterpret_cast<QRgb*>(picture.scanLine(j));
        // Floored, as the pointer's pixel (VekFieldView::pixel_at): a
        // position below the image shows no row. The row as view_to_image
        // finds it, which gives an image less than a row high its row.
        const int r = static_cast<int>(std::floor(view->view_to_image(0, y1 + j, zoom).y()));
        // A row off the image, or a row with no column inside it, is filled entirely with the
        // highlight ramp's invalid colour.
        if (r < 0 || r >= height || inside_from >= inside_to) {
            std::fill(line + i0, line + i1, outside);
            continue;
        }
        if (r == previous_row) {
            // A zoom above 1 shows one image row in several picture rows.
            std::memcpy(line + i0, previous_line + i0, static_cast<std::size_t>(i1 - i0) * sizeof(QRgb));
            continue;
        }
        previous_row = r;
        previous_line = line;
        // Margins left and right of the image run take the outside colour.
        std::fill(line + i0, line + inside_from, outside);
        std::fill(line + inside_to, line + i1, outside);
        const float* values = field.row(r);
        const unsigned char* background = bkgr.row(r);
        const unsigned char* region = roi.row(r);
        if (one_to_one) {
            // In the one-to-one case column[i] = i + shift over the whole run, so a plain slice of
            // the row is coloured straight into the line.
            const int shift = column[inside_from] - inside_from;
            colour_run(values + shift + inside_from, background + shift + inside_from, region + shift + inside_from,
                       line + inside_from, inside_to - inside_from);
            continue;
        }
        // Not one-to-one at zoom 1 or more: the covered image columns are coloured once into run,
        // then each picture column copies the colour of its image column.
        if (zoom >= 1.0f) {
            // Each image pixel of the row once, then spread over the picture
            // columns that show it.
            const int first = column[inside_from];
            const int n = column[inside_to - 1] - first + 1;
            run.resize(static_cast<std::size_t>(n));
            colour_run(values + first, background + first, region + first, run.data(), n);
            const QRgb* by_column = run.data() - first;
            for (int i = inside_from; i < inside_to; ++i) line[i] = by_column[column[i]];
            continue;
        }
        // Below zoom 1 each picture column samples its own image column through colour().
        int last = -1;
        QRgb last_colour = 0;
        for (int i = inside_from; i < inside_to; ++i) {
            const int c = column[i];
            // A zoom above 1 shows one image pixel in several picture columns.
            if (c != last) {
                last = c;
                last_colour = colour(values[c], background[c], region[c]);
            }
            line[i] = last_colour;
        }
    }
}

// A zoom of 0 means the view's current zoom; the rectangle is in contents coordinates.
void VekFieldView::draw_vectors(QPainter* painter, const QRect& rect, float zoom) {
    if (!vectors_shown()) return;
    if (zoom == 0) zoom = current_zoom();
    painter->save();
    painter->setBrush(Qt::black);
    painter->setPen(Qt::black);
    // y is flipped, so the rectangle's bottom-left gives the smallest image position and its
    // top-right the largest.
    const QPointF a = view_to_image(rect.left(), rect.bottom(), zoom);
    const QPointF b = view_to_image(rect.right(), rect.top(), zoom);
    const double s = grid_step;
    const double W = vector_grid->values.get_width();
    const double H = vector_grid->values.get_height();
    // Node ranges are clamped to the grid size; example: step 8, a.x 20 gives i0 2.5, so the loop
    // starts at node 2. Skips below 1 are raised to 1 so the loops advance.
    const double i0 = std::min(a.x() / s, W);
    const double j0 = std::min(a.y() / s, H);
    const double i1 = std::min((b.x() + s - 1) / s, W);
    const double j1 = std::min((b.y() + s - 1) / s, H);
    const int us = std::max(1, display.u_skip);
    const int vs = std::max(1, display.v_skip);
    for (int j = static_cast<int>(j0); j < j1; j += vs) {
        for (int i = static_cast<int>(i0); i < i1; i += us) {
            if (i < 0 || j < 0 || i >= W || j >= H) continue;
            // Nodes masked in the grid's background get no arrow.
            if (vector_grid->bkgr.get(i, j) != 0) continue;
            float u, v;
            grid_node(i, j, u, v);
            draw_arrow(painter, s * (i + 0.5), s * (j + 0.5), display.scale * u, display.scale * v, zoom);
        }
    }
    painter->restore();
}

// The arrow's length is measured in view pixels after zoom: a squared length below 2 (e.g. ddx 1,
// ddy 0) draws a small cross instead of a line.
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

// XOR with white inverts what lies below, so the rectangle and its 10-pixel corner squares stay
// visible on any palette colour.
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
    // Unsaved means the markers of the image shown: another image starts
    // saved, so that Save Markers never writes its markers as the earlier
    // image's. Whoever drops unsaved markers asks first (maybe_save_markers).
    const bool other = image_ != image;
    image = image_;
    if (other && modified) set_modified(false);
    vector_grid = nullptr;
    reset();
    emit probe_cleared();
    if (!image) {
        setWindowTitle(QString());
        cache->invalidate();
        resizeContents(0, 0);
        viewport()->update();
        return;
    }
    setWindowTitle(QString::fromStdString(image->info.get_name()));
    // Without values nothing more is set up; recentre is cleared so refresh does not scroll to a
    // point of an earlier image.
    if (!image->has_field()) return;
    recentre = false;
    bool vectors_present = false;
    if (image->has_vectors()) {
        vek::vectorField* field = image->get_vectors();
        // The arrows come from the vector field's component3 with the first grid step.
        set_vector_grid(&field->component3, static_cast<int>(field->grid_step[0]));
        vectors_present = true;
    }
    emit grid_present(vectors_present);
    refresh();
    emit updated();
}

// A step of 0 or less becomes 1, since grid positions are divided by grid_step; attaching a grid
// turns the arrows on.
void VekFieldView::set_vector_grid(vek::arrayWithBkgr<double>* grid, int step) {
    vector_grid = grid;
    grid_step = step > 0 ? step : 1;
    display.shown = true;
    refresh();
}

// Updates are switched off while the contents size and scroll position change, so the viewport
// repaints once at the end.
void VekFieldView::refresh() {
    setUpdatesEnabled(false);
    if (image) {
        const float z = current_zoom();
        // One pixel is added after truncation: width 640 at zoom sqrt 2 gives 905 + 1 = 906.
        const int w = static_cast<int>(image->dim(0) * z) + 1;
        const int h = static_cast<int>(image->dim(1) * z) + 1;
        // The file name whole, however long, then the zoom in percent.
        const QString caption = QString::fromLocal8Bit(image->info.get_name().c_str()) +
                                QString::asprintf(" %3.0f%%", static_cast<double>(z) * 100.0);
        const vek::imageFashion* f = image->get_fashion();
        // The colour range follows the fashion's range; the cache is invalidated because zoom,
        // range or palette may have changed.
        mapping.set_range(f->range.min, f->range.max);
        cache->invalidate();
        resizeContents(w, h);
        // The remembered image point is brought to the middle of the viewport; the scroll bars
        // clamp values outside their range.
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

// The image point at the viewport's middle is remembered so the view stays centred on it after the
// zoom changes.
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

// The given image point is centred afterwards; the zoom is clamped to zoom_max, and a refused step
// still repaints.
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

// Needs an image with values and both masks, which it reads without tests; the vector node is the
// truncated grid position of p.
void VekFieldView::emit_probe(const double p[2]) {
    bool vec = false;
    float u = 0, v = 0;
    if (vectors_shown()) {
        vec = true;
        const QPointF g = image_to_grid(p[0], p[1]);
        grid_node(static_cast<int>(g.x()), static_cast<int>(g.y()), u, v);
    }
    const QPoint pixel = pixel_at(p[0], p[1]);
    const int c = pixel.x();
    const int r = pixel.y();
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

// The fashion's limits are set from the finite minimum and maximum before the dialog opens; the
// dialog with arrow settings is used only when a vector grid is shown.
void VekFieldView::fashion() {
    if (!image) return;
    vek::imageFashion* f = image->get_fashion();
    double min, max;
    vek::get_finite_min_max(*image, min, max);
    f->set_limits(min, max);
    std::unique_ptr<QAdvFashionDlg> dialog;
    if (vector_grid)
        dialog = std::make_unique<QAdvFashionDlg>(f, &mapping.palette, &display, this, nullptr, true);
    else
        dialog = std::make_unique<QAdvFashionDlg>(f, &mapping.palette, this, nullptr, true);
    // Each preview from the dialog refreshes the view at once; acceptance refreshes again and
    // reports the update.
    connect(dialog.get(), &QAdvFashionDlg::preview_changes, this, &VekFieldView::refresh);
    if (dialog->exec() == QDialog::Accepted) {
        refresh();
        emit updated();
    }
}

// The old mode is reset before the switch, and apply_mode resets and activates the target, so
// choosing the active mode again restarts it.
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

// Leaves any mode for the default one, reset and activated, with no marker picked.
void VekFieldView::reset() {
    current->reset();
    current = mode(default_mode);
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

// The threshold is kept squared; both overloads square their argument.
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
    set_modified(modified || current->modifies_data());
    if (event->button() == Qt::MiddleButton) {
        pan = true;
        viewport()->setCursor(Qt::PointingHandCursor);
        pan_position = event->pos();
    } else {
        pan = false;
    }
    QAbstractScrollArea::mousePressEvent(event);
}

bool VekFieldView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::Leave) emit probe_cleared();
    return QAbstractScrollArea::viewportEvent(event);
}

void VekFieldView::mouseMoveEvent(QMouseEvent* event) {
    current->mouse_move(event);
    if (pan) {
        // The contents scroll by the pointer's movement in the other direction, so the picture
        // follows the pointer.
        scrollBy(pan_position.x() - event->pos().x(), pan_position.y() - event->pos().y());
        pan_position = event->pos();
    }
    QAbstractScrollArea::mouseMoveEvent(event);
}

// Ending a pan re-activates the current mode, which also resets it and drops the picked marker.
void VekFieldView::mouseReleaseEvent(QMouseEvent* event) {
    current->mouse_release(event);
    if (event->button() == Qt::MiddleButton && pan) {
        pan = false;
        apply_mode();
    }
    QAbstractScrollArea::mouseReleaseEvent(event);
}

// Keys go to the mode first; '+', '-' and '1' are matched by the typed text, and every other key
// goes to the scroll area.
void VekFieldView::keyPressEvent(QKeyEvent* event) {
    current->key_press(event);
    set_modified(modified || current->modifies_data());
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

// The mode is reset before the widget closes.
void VekFieldView::closeEvent(QCloseEvent* event) {
    current->reset();
    QAbstractScrollArea::closeEvent(event);
}
