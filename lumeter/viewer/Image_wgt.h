// The field view: a scrolling widget that paints one image in false colours
// through a palette, zooms it, overlays its markers, its region of interest
// and its vector field, reports the value under the mouse and hands mouse and
// key events to the current mouse mode (view_modes.h).
//
// Coordinates: image coordinates are doubles in pixels, x along the columns,
// y along the rows with row 0 at the bottom (y grows upward). Contents
// coordinates are the scroll area's, in screen pixels, y downward:
// view x = zoom * x, view y = zoom * (height - y).
#pragma once

#include <QAbstractScrollArea>
#include <QImage>
#include <QPixmap>
#include <QPoint>
#include <QRect>

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "bitmap_new.h"
#include "palette.h"
#include "vector_display.h"

class QPainter;
class VekFieldView;
class VekFunctionBar;
class ViewMode;
namespace vek {
class image;
struct marker;
}  // namespace vek

// The rendered visible area, kept between paints: rendered again when the
// zoom or the size of the area changed or after invalidate; a scroll moves
// the kept pixels and renders only the strips that came into view (unless
// vectors are drawn, whose arrows cross the strips' edges).
class PixmapCache {
public:
    explicit PixmapCache(VekFieldView* view) : view(view) {}

    // The picture of rect (contents coordinates, inclusive corners) at zoom.
    const QImage& get(const QRect& rect, float zoom);
    void render();
    // The next get renders again.
    void invalidate() { valid = false; }

private:
    // Renders the picture's pixels [i0, i1) x [j0, j1) (picture coordinates).
    void render_area(int i0, int j0, int i1, int j1);
    // Moves the kept pixels to where they stand after the area moved by
    // (dx, dy); the pixels that came into view are left for render_area.
    void move_pixels(int dx, int dy);

    VekFieldView* view;
    int x1 = 0, y1 = 0, x2 = -1, y2 = -1;
    float zoom = 0;
    bool valid = false;  // the picture shows the area above
    QImage picture;
    std::array<QRgb, 256> colours{};  // the palette's colours, taken at the last full render
    std::vector<int> columns;         // image column of each picture column being rendered
    std::vector<QRgb> run;            // the colours of one row's image pixels
};

class VekFieldView : public QAbstractScrollArea {
    Q_OBJECT
    friend class PixmapCache;

public:
    // The zoom factor of the keys and the zoom modes.
    static const float zoom_step;
    // The modes in the order the view creates them.
    enum mode_index {
        default_mode,
        zoom_in_index,
        zoom_out_index,
        marker_add_index,
        marker_move_index,
        marker_del_index,
        marker_toggle_index,
        marker_edit_index,
        graph_index,
        marker_revise_index,
        mode_count
    };

    VekFieldView(QWidget* parent = nullptr, const char* name = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~VekFieldView() override;

    void set_image(vek::image* image);
    vek::image* get_image() const { return image; }
    // An image with values and both masks: what drawing, probing and the
    // marker searches read.
    bool paintable() const;
    void set_vector_grid(vek::arrayWithBkgr<double>* grid, int step);
    vek::arrayWithBkgr<double>* get_vector_grid() const { return vector_grid; }
    int get_grid_step() const { return grid_step; }
    // Vectors are drawn: the display shows them and there is a grid.
    bool vectors_shown() const { return display.shown && vector_grid != nullptr; }
    // The (u, v) of grid node (i, j); false (and 0, 0) outside the grid.
    bool grid_node(int i, int j, float& u, float& v) const;

    QPoint image_to_view(double x, double y) const { return image_to_view(x, y, current_zoom()); }
    QPoint image_to_view(double x, double y, float zoom) const;
    // The contents pixel amid those that show the pixel of an image point
    // measured from pixel centres (a marker's position, a graph line's end):
    // at any zoom of 1 and above it shows that pixel.
    QPoint point_to_view(double x, double y, float zoom) const;
    QPointF view_to_image(int x, int y) const { return view_to_image(x, y, current_zoom()); }
    QPointF view_to_image(int x, int y, float zoom) const;
    // The pointer's image point, measured from pixel centres: the pointer
    // over the middle of pixel (c, r) gives (c, r).
    QPointF event_to_image(const QPoint& widget_position) const;
    // The pixel an image point measured from pixel centres lies in: pixel
    // (c, r) covers the points from (c - 0.5, r - 0.5) up to (c + 0.5,
    // r + 0.5), the area the picture shows it in.
    static QPoint pixel_at(double x, double y) {
        return QPoint(static_cast<int>(std::floor(x + 0.5)), static_cast<int>(std::floor(y + 0.5)));
    }
    // The image pixel the picture shows under the pointer.
    QPoint event_to_pixel(const QPoint& widget_position) const;
    bool inside_image(const QPoint& pixel) const;
    QPointF image_to_grid(double x, double y) const;

    void zoom_in(float factor);
    void zoom_out(float factor);
    void zoom_at(double x, double y, float factor);
    void zoom_out_at(double x, double y, float factor);
    // The image's zoom; 1 without an image.
    float current_zoom() const;

    // The probe of the pixel an image point (measured from pixel centres,
    // as event_to_image gives it) lies in.
    void emit_probe(const double point[2]);
    void draw_roi(QPainter* painter);
    void draw_vectors(QPainter* painter, const QRect& rect, float zoom);
    void draw_arrow(QPainter* painter, double x, double y, double dx, double dy, float zoom);
    void draw_markers(QPainter* painter, int x, int y, int w, int h, bool show_ids, float zoom);
    void draw_marker(QPainter* painter, const vek::marker& m, bool show_id, bool highlight, float zoom, int half_size);
    // A marker's spot near p (measured from pixel centres): the extremum of
    // the (2n+1)^2 window around the pixel p lies in, refined to sub-pixel
    // precision; false (and q = p) when it lies more than n / 2 pixels from
    // that pixel.
    bool find_extremum(const double p[2], double q[2]) const;

    void export_tecplot(const std::string& file);
    void export_png(const QString& file, VekFunctionBar* bar);

    void apply_mode();
    ViewMode* mode(mode_index i) const { return modes[static_cast<std::size_t>(i)].get(); }
    ViewMode* current_mode() const { return current; }

    // Scroll-area helpers in the terms of the contents.
    int contentsX() const;
    int contentsY() const;
    int visibleWidth() const;
    int visibleHeight() const;
    QSize contents_size() const { return contents; }
    void setContentsPos(int x, int y);
    void scrollBy(int dx, int dy);
    // Repaint of the contents rectangle (contents coordinates) / of all.
    void updateContents(const QRect& rect);
    void updateContents();
    // The drawing of an exposed contents rectangle.
    void drawContents(QPainter* painter, int cx, int cy, int cw, int ch);
    const QImage& cached_picture(const QRect& rect, float zoom) { return cache->get(rect, zoom); }
    // The markers' unsaved state, set and announced.
    void set_modified(bool on) {
        modified = on;
        emit modifiedChanged(on);
    }

    palette_mapping mapping;
    vector_display display;
    int picked_marker = -1;
    bool show_roi = false;
    bool modified = false;
    bool mesh_drawing = true;
    double gradient_threshold = 0;
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // the region of interest in image pixels
    int marker_size = 4;
    bool marker_pit = true;

public slots:
    void resetRoi();
    void refresh();
    void scale(float zoom);
    void shift(int, int);
    void clear_markers();
    void load_markers();
    void save_markers();
    void save_markers_as();
    void revise_all_markers();
    void zoom_one_to_one();
    void fashion();
    void abjust_markers_options();
    void set_def_mode();
    void show_graph_mode();
    void zoom_in_mode();
    void zoom_out_mode();
    void marker_add_mode();
    void marker_move_mode();
    void marker_del_mode();
    void marker_toggle_mode();
    void marker_edit_mode();
    void marker_revise_mode();
    void probe_mode();
    void reset();
    void vector_draw_enable(bool on);
    void mesh_draw_enable(bool on);
    void set_gradient_threshold(double t);
    void set_gradient_threshold(int n);

signals:
    void probe(int x, int y, float v, bool bkgr, bool roi, bool vec, float u_vec, float v_vec);
    void updated();
    void grid_present(bool present);
    void selected();
    void modifiedChanged(bool modified);
    // The value last probed no longer lies under the pointer: the pointer
    // left the image, or the image changed.
    void probe_cleared();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    void switch_mode(mode_index target);
    void resizeContents(int w, int h);
    void update_scroll_bars();
    void save_markers_routine(bool as);
    // modified set and announced, the contents refreshed.
    void markers_changed();
    // For each marker of the image, how many stand on its spot; found again
    // only when the markers moved, came or went.
    const std::vector<int>& marker_spots();

    vek::image* image = nullptr;                        // shown, not owned
    vek::arrayWithBkgr<double>* vector_grid = nullptr;  // the image's, not owned
    int grid_step = 1;
    std::unique_ptr<PixmapCache> cache;
    std::array<std::unique_ptr<ViewMode>, mode_count> modes;
    ViewMode* current = nullptr;
    bool pan = false;
    QPoint pan_position;
    bool recentre = false;
    double recentre_point[2] = {0, 0};
    QSize contents{0, 0};
    std::vector<int> spots;                        // marker_spots' answer
    std::vector<std::array<double, 2>> spots_of;  // the marker positions it was found for
    const vek::image* spots_image = nullptr;       // and their image
};
