// The field view's mouse modes: exactly one is current and receives the
// view's mouse and key events. The default mode probes values and drags the
// corners of the region of interest; the zoom modes zoom by a band or a
// click; the graph mode plots the values along a line; the marker modes edit
// the image's markers.
#pragma once

#include <QCursor>
#include <QPoint>
#include <QPointF>
#include <QVector>

#include <vector>

#include "image.h"
#include "marker_matcher.h"

class QKeyEvent;
class QMouseEvent;
class QPainter;
class ProfileGraphExporter;
class VekFieldView;
class VekGraphForm;

class ViewMode {
public:
    // A cursor from two embedded images (the mask the picture itself when
    // none is named); the arrow cursor without a picture.
    explicit ViewMode(VekFieldView* view, const char* picture = nullptr, const char* mask = nullptr);
    virtual ~ViewMode() = default;

    virtual void activate();
    virtual void key_press(QKeyEvent*) {}
    virtual void mouse_press(QMouseEvent* event);
    virtual void mouse_release(QMouseEvent* event) = 0;
    virtual void mouse_move(QMouseEvent* event) = 0;
    virtual void draw_overlay(QPainter* painter, int x, int y, int w, int h) = 0;
    virtual void reset() = 0;
    virtual bool modifies_data() const { return false; }

    const QCursor& get_cursor() const { return cursor; }

protected:
    VekFieldView* view;
    QCursor cursor;
};

class DefaultMode : public ViewMode {
public:
    explicit DefaultMode(VekFieldView* view) : ViewMode(view) {}
    void mouse_press(QMouseEvent* event) override;
    void mouse_release(QMouseEvent* event) override;
    void mouse_move(QMouseEvent* event) override;
    void draw_overlay(QPainter*, int, int, int, int) override {}
    void reset() override {}
    int held_corner() const { return corner; }

private:
    // 0 none, 1 (x1, y2), 2 (x1, y1), 3 (x2, y2), 4 (x2, y1).
    int corner = 0;
};

class ZoomMode : public ViewMode {
public:
    ZoomMode(VekFieldView* view, bool zoom_in);
    void mouse_press(QMouseEvent* event) override;
    void mouse_release(QMouseEvent* event) override;
    void mouse_move(QMouseEvent* event) override;
    void draw_overlay(QPainter* painter, int x, int y, int w, int h) override;
    void reset() override;

private:
    int state = 0;         // 0 idle, 1 drawing a band, 2 clicked to zoom out
    QVector<QPoint> band;  // widget coordinates: none, the start, or the four corners
    bool zoom_in;
};

class GraphMode : public ViewMode {
public:
    explicit GraphMode(VekFieldView* view);
    ~GraphMode() override;
    void mouse_press(QMouseEvent* event) override;
    void mouse_release(QMouseEvent* event) override;
    void mouse_move(QMouseEvent* event) override;
    void draw_overlay(QPainter* painter, int x, int y, int w, int h) override;
    void reset() override;

    VekGraphForm* graph_form() const { return form; }
    const std::vector<vek::profilePoint>& profile() const { return points; }

private:
    double start[2] = {0, 0};
    double end[2] = {0, 0};
    // The line shown before the press: a click that draws no line puts it back.
    double shown_start[2] = {0, 0};
    double shown_end[2] = {0, 0};
    bool shown = false;
    VekGraphForm* form = nullptr;              // child of the view
    ProfileGraphExporter* exporter = nullptr;  // child of the form
    bool drawing = false;
    bool dragging = false;
    std::vector<vek::profilePoint> points;
};

// The bilinear (u, v) of the view's vector grid at grid point (gx, gy).
void bilinear_vector(const VekFieldView& view, double gx, double gy, float& u, float& v);

// The modes that pick a marker with a press and then act on it.
class MarkerMode : public ViewMode {
public:
    using ViewMode::ViewMode;
    void mouse_press(QMouseEvent* event) override;
    void mouse_release(QMouseEvent* event) override;
    void mouse_move(QMouseEvent* event) override;
    void draw_overlay(QPainter*, int, int, int, int) override {}
    void reset() override { picked = -1; }
    bool modifies_data() const override { return true; }

    virtual void act_on_marker() = 0;
    virtual void drag_marker(const double[2]) {}
    virtual void drop_marker(const double[2]) {}

protected:
    // The picked index of the mode and of the view.
    void set_picked(int index);
    // The 40 x 40 contents square around an image position.
    void update_square(double x, double y);
    int picked = -1;

private:
    bool limited_event_point(QMouseEvent* event, double p[2]) const;
};

class MarkerMoveMode : public MarkerMode {
public:
    explicit MarkerMoveMode(VekFieldView* view) : MarkerMode(view, "mark_move_cur.png", "mark_move_cur_mask.png") {}
    void act_on_marker() override;
    void drag_marker(const double p[2]) override;
    void drop_marker(const double p[2]) override;
};

class MarkerDeleteMode : public MarkerMode {
public:
    explicit MarkerDeleteMode(VekFieldView* view) : MarkerMode(view, "mark_del_cur.png", "mark_del_cur_mask.png") {}
    void act_on_marker() override;
};

class MarkerToggleMode : public MarkerMode {
public:
    explicit MarkerToggleMode(VekFieldView* view) : MarkerMode(view, "mark_08_01.png", "mark_08_01_mask.png") {}
    void act_on_marker() override;
};

class MarkerEditMode : public MarkerMode {
public:
    explicit MarkerEditMode(VekFieldView* view) : MarkerMode(view, "mark_edit_cur.png", "mark_edit_cur_mask.png") {}
    void act_on_marker() override;
};

class ReviseMode : public MarkerMode {
public:
    explicit ReviseMode(VekFieldView* view) : MarkerMode(view, "mark_rev_cur.png", "mark_rev_cur_mask.png") {}
    void act_on_marker() override;
    void reset() override;
    // A press changes the markers only when it moves the picked one, which
    // act_on_marker marks itself.
    bool modifies_data() const override { return false; }
    const marker_matcher& get_matcher() const { return matcher; }

private:
    marker_matcher matcher;
};

class MarkerAddMode : public ViewMode {
public:
    explicit MarkerAddMode(VekFieldView* view) : ViewMode(view, "mark_add_cur.png", "mark_add_cur_mask.png") {}
    void mouse_press(QMouseEvent* event) override;
    void mouse_release(QMouseEvent*) override {}
    void mouse_move(QMouseEvent*) override {}
    void draw_overlay(QPainter*, int, int, int, int) override {}
    void reset() override {}
    bool modifies_data() const override { return true; }
};

// The matcher size for a marker size: the first of 8, 16, 32, 64 that is at
// least twice the size, else 128.
int marker_matcher_size(int marker_size);
// The matcher resized for the marker options, with its disc (pit) or cone kernel.
void prepare_matcher(marker_matcher& matcher, int marker_size, bool pit);
