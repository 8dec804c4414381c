// Graph windows: a free-floating form showing one or more named plots side by
// side, each holding named curves of line-profile points, with buttons to save
// the curves through the form's exporter and to limit the visible value range
// of each curve.
//
// A background point carries no value: it is never drawn, it breaks a curve
// into separate runs, and the exporters write "na" for it. A valid value that
// is not finite is a gap in the line as well and takes no part in the scale
// or the range; a run of one point is drawn as a dot. Each curve keeps
// every point it was given (its full data, which the exporters read and whose
// range the range form edits) beside what it draws (its shown data, the
// points from the first to the last valid one, limited to the full data's
// range).
//
// VekPlot::curve_data and VekPlot::set_curve_style throw vek::AlgoError for a
// curve the plot does not hold. Everything here runs in the GUI thread.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QVector>

#include <qwt_legend.h>
#include <qwt_plot.h>
#include <qwt_plot_curve.h>

#include <list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "image.h"

class QHBoxLayout;
class QToolButton;
class QwtPlotGrid;
class QwtSymbol;
class GraphExporter;
class VekPlot;

// The point store of one curve.
class CurveData {
public:
    CurveData();
    CurveData(const std::vector<vek::profilePoint>& points, int x_mode) { set_points(points, x_mode); }

    // Copies the points (a background point is kept with value 0), finds the
    // valid points of least and greatest finite value as the range (earlier
    // point on a tie; the first point, with value 0 unless finite, when none
    // is; zero points when there is none) and makes that range the data range
    // as well.
    void set_points(const std::vector<vek::profilePoint>& points, int x_mode);

    std::size_t size() const { return points.size(); }
    // The abscissa of point i: its x when the x mode is set, its y otherwise.
    double x(std::size_t i) const { return x_mode ? points[i].x : points[i].y; }
    // The ordinate of point i: its value.
    double y(std::size_t i) const { return points[i].value; }
    // The rectangle spanned by all points (an invalid rectangle when empty).
    QRectF boundingRect() const;
    // The points as (x(i), y(i)) samples.
    QVector<QPointF> samples() const;

    std::vector<vek::profilePoint> points;
    int x_mode = 1;                                     // nonzero: abscissa is x, else y
    vek::profilePoint range_min{0.0, 0.0, 0.0, false};  // shown values are limited to
    vek::profilePoint range_max{0.0, 0.0, 0.0, false};  // [range_min.value, range_max.value]
    vek::profilePoint data_min{0.0, 0.0, 0.0, false};   // the data's own range, as set_points
    vek::profilePoint data_max{0.0, 0.0, 0.0, false};   // found it
};

// A curve drawn as runs of consecutive valid points.
class GraphCurve : public QwtPlotCurve {
public:
    using run = std::pair<std::size_t, std::size_t>;  // first and last index into the shown data

    GraphCurve(VekPlot* plot, const QString& title, const std::string& name);
    ~GraphCurve() override;

    // Makes data the curve's: the shown data are its points from the first to
    // the last valid one, with clip limited to data's range; without clip the
    // full data become all of data's points as well. A hidden curve keeps
    // the shown data but draws nothing.
    void set_data(const CurveData& data, bool clip);
    // Draws nothing until the next set_data or setVisible(true).
    void clear();

    // On: the next colour of the plot's cycle, and the shown data drawn
    // again; off: clear().
    void setVisible(bool on) override;

    // The valid points only, so that background points never widen the axes.
    QRectF boundingRect() const override;

    const std::string& name() const { return curve_name; }
    CurveData& full_data() { return full; }
    const CurveData& full_data() const { return full; }
    const CurveData& shown_data() const { return shown; }
    const std::vector<run>& runs() const { return shown_runs; }

protected:
    // Each run on its own, so background points break the line.
    void drawCurve(QPainter* painter, int style, const QwtScaleMap& x_map, const QwtScaleMap& y_map,
                   const QRectF& canvas_rect, int from, int to) const override;
    // Symbols only on valid points.
    void drawSymbols(QPainter* painter, const QwtSymbol& symbol, const QwtScaleMap& x_map, const QwtScaleMap& y_map,
                     const QRectF& canvas_rect, int from, int to) const override;

private:
    // The sample at index as a round dot in the pen's colour.
    void draw_dot(QPainter* painter, const QwtScaleMap& x_map, const QwtScaleMap& y_map, int index) const;
    // The shown data handed to the plotting library with their runs.
    void draw_shown();
    // The runs that fit the samples the library holds.
    template <class F>
    void for_each_run(int from, int to, F&& f) const;

    VekPlot* plot;  // the owning plot
    std::vector<run> shown_runs;
    std::string curve_name;
    CurveData full;
    CurveData shown;
};

class VekPlot : public QwtPlot {
    Q_OBJECT

public:
    // The legend is a child of parent, shown from the second legend entry on
    // (or from the start with legend_shown).
    VekPlot(QWidget* parent, const char* name, bool x_mode, bool legend_shown);
    ~VekPlot() override;

    // Caption, bottom axis title and left axis title.
    void set_titles(const char* title, const std::string& x_title, const std::string& y_title);

    // Replaces the curve called name by a new one (at the end of the curve
    // order) holding points, with the legend text as its title.
    void add_curve(const std::vector<vek::profilePoint>& points, const std::string& name, const std::string& legend,
                   bool visible, bool in_legend);
    virtual GraphCurve* new_curve(const QString& name, const QString& title, bool visible, int x_axis, int y_axis);
    // Nothing for a name the plot does not hold.
    void remove_curve(const std::string& name);
    // Removes every curve and restarts the colour cycle.
    void clear();

    // The points of the named curve's full data.
    std::vector<vek::profilePoint>& curve_data(const std::string& name);
    void set_curve_style(const std::string& name, const QPen& pen, const QwtSymbol& symbol,
                         QwtPlotCurve::CurveStyle style, bool in_legend);
    void show_in_legend(bool in_legend, GraphCurve* curve);

    // Black, red, blue, green, dark magenta, dark cyan, then black again;
    // with advance the cycle moves on.
    QColor next_colour(bool advance);

    // Null for a name the plot does not hold.
    GraphCurve* curve(const std::string& name) const;
    const std::list<GraphCurve*>& curves() const { return curve_order; }
    QwtLegend* legend_widget() const { return legend; }
    // The legend entries of the curves: one per curve shown in the legend.
    int legend_entries() const;
    bool get_x_mode() const { return x_mode; }
    void set_x_mode(bool mode) { x_mode = mode; }

public slots:
    // Updates the axes, then replots.
    void replot() override;

private:
    std::map<std::string, GraphCurve*> curves_by_name;
    std::list<GraphCurve*> curve_order;
    QwtPlotGrid* grid = nullptr;
    QPointer<QwtLegend> legend;  // a child of the plot's parent, deleted with the plot
    int colour = 0;
    bool in_legend = false;
    bool x_mode = true;
};

class VekGraphForm : public QDialog {
    Q_OBJECT

public:
    // A top-level window that is not modal.
    explicit VekGraphForm(QWidget* parent = nullptr, const char* name = nullptr);

    // The plot called name: an existing one emptied and given the x mode, or
    // a new one appended to the plot row.
    VekPlot* plot(const std::string& name, bool x_mode);
    // Deletes the plot with its legend; nothing for a name the form does not
    // hold.
    void remove_plot(const std::string& name);

    // Makes exporter (which becomes a child of the form) the one save() uses;
    // the button offers saving only once there is one.
    void set_exporter(GraphExporter* exporter);
    GraphExporter* get_exporter() const { return exporter; }

    // Null for a name the form does not hold.
    VekPlot* find_plot(const std::string& name) const;
    const std::list<VekPlot*>& plots() const { return plot_order; }

    QToolButton* save_button = nullptr;
    QToolButton* range_button = nullptr;

public slots:
    // Asks for a file name and writes the curves through the exporter: column
    // text for "csv" and "txt", a Tecplot file otherwise. A failure is shown
    // to the user; the form stays as it was.
    void save();
    // Emits closed() and hides the form.
    bool close();
    // Runs the form's range form modally.
    void set_range();

signals:
    void closed();

protected:
    // Escape and the window's close button end here as well.
    void reject() override;

private:
    GraphExporter* exporter = nullptr;
    std::map<std::string, VekPlot*> plots_by_name;
    std::list<VekPlot*> plot_order;
    QHBoxLayout* plot_row = nullptr;
    std::string last_file;  // proposed by the next save
    bool closing = false;   // close() has emitted closed() already
};
