/*
 * Builds the graph windows out of four layers. CurveData holds a copy of profile points and their
 * value range. GraphCurve keeps a full and a shown CurveData and draws the shown one run by run.
 * VekPlot owns named curves with a legend and a colour cycle, and VekGraphForm lays plots out in a
 * row beside a save and a range button. Points enter through VekPlot::add_curve, which makes a
 * curve with new_curve and passes the points to GraphCurve::set_data without clip, so the full and
 * shown data start from the same points. Plots and curves are each found by name in a map and kept
 * in order in a list, and the two are changed together.
 */
#include "vek_graph.h"

#include <QFont>
#include <QHBoxLayout>
#include <QIcon>
#include <QPainter>
#include <QPen>
#include <QSpacerItem>
#include <QToolButton>
#include <QVBoxLayout>

#include <qwt_legend.h>
#include <qwt_plot_grid.h>
#include <qwt_scale_draw.h>
#include <qwt_symbol.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

#include "dlgFile.h"
#include "embedded_images.h"
#include "graph_exporter.h"
#include "messages.h"
#include "vek_errors.h"
#include "vek_graph_range.h"
#include "vek_path.h"

namespace {

// Passed with curve_data_line or curve_style_line to vek::AlgoError when a named curve is missing.
constexpr const char* unit = "vek_graph";
constexpr int curve_data_line = 355;
constexpr int curve_style_line = 417;

// Extent of a set of samples, in the library's convention: an invalid
// rectangle (negative size) when there is no sample.
template <class Points, class Take>
QRectF extent(const Points& points, Take&& take) {
    // take says for each index whether the point counts and fills in its x and y; the first point
    // that counts seeds all four bounds, so no sentinel values are needed.
    bool any = false;
    double x0 = 0.0, x1 = 0.0, y0 = 0.0, y1 = 0.0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        double x = 0.0, y = 0.0;
        if (!take(i, x, y)) continue;
        if (!any) {
            x0 = x1 = x;
            y0 = y1 = y;
            any = true;
            continue;
        }
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
    }
    // Width and height -2 make the rectangle invalid; GraphCurve gets this when every shown point
    // is background or not finite.
    if (!any) return QRectF(1.0, 1.0, -2.0, -2.0);
    // For points (0,5), (2,1) and (4,3): x spans 0 to 4 and y spans 1 to 5, giving QRectF(0, 1, 4,
    // 4).
    return QRectF(x0, y0, x1 - x0, y1 - y0);
}

// A point that can be placed on the plot: valid, with a finite value.
bool drawable(const vek::profilePoint& p) { return !p.background && std::isfinite(p.value); }

// A legend as high as its rows, not as the square minimum of its scroll
// area: the plot above it takes the room.
class plot_legend : public QwtLegend {
public:
    using QwtLegend::QwtLegend;
    QSize minimumSizeHint() const override { return QSize(0, 0); }
};

}  // namespace

// ---------------------------------------------------------------- CurveData

CurveData::CurveData() = default;

void CurveData::set_points(const std::vector<vek::profilePoint>& source, int mode) {
    // The caller's vector is left as it is; background values are zeroed only in this copy.
    points = source;
    for (vek::profilePoint& p : points)
        if (p.background) p.value = 0.0;

    // With no points the range is the zero point; otherwise the first point seeds it, even a
    // background one, whose value was just zeroed.
    const vek::profilePoint zero{0.0, 0.0, 0.0, false};
    range_min = range_max = points.empty() ? zero : points.front();
    // An infinity or NaN has no place on a scale: the range is that of the
    // finite values, whichever comes first.
    if (!std::isfinite(range_min.value)) range_min.value = range_max.value = 0.0;
    // found switches the bounds from the seed to the first drawable point, so a leading background
    // or non-finite point never stays a bound. Values 3, NaN, -1, 7 give range_min -1 and
    // range_max 7; the strict comparisons keep the earlier point on a tie.
    bool found = false;
    for (const vek::profilePoint& p : points) {
        if (!drawable(p)) continue;
        if (!found) {
            range_min = range_max = p;
            found = true;
            continue;
        }
        if (p.value < range_min.value) range_min = p;
        if (p.value > range_max.value) range_max = p;
    }
    // Both pairs start equal; GraphCurve::set_data clips against range_min and range_max only.
    data_min = range_min;
    data_max = range_max;
    x_mode = mode;
}

// Unlike GraphCurve::boundingRect, this counts every point, background points included at value 0.
QRectF CurveData::boundingRect() const {
    return extent(points, [this](std::size_t i, double& px, double& py) {
        px = x(i);
        py = y(i);
        return true;
    });
}

QVector<QPointF> CurveData::samples() const {
    QVector<QPointF> out;
    // QVector sizes are int, so the reservation is capped at INT_MAX; every point is still
    // appended.
    out.reserve(static_cast<int>(std::min<std::size_t>(points.size(), std::numeric_limits<int>::max())));
    for (std::size_t i = 0; i < points.size(); ++i) out.append(QPointF(x(i), y(i)));
    return out;
}

// ---------------------------------------------------------------- GraphCurve

GraphCurve::GraphCurve(VekPlot* owner, const QString& title, const std::string& name)
    : QwtPlotCurve(title), plot(owner), curve_name(name) {
    // show_in_legend decides; a new curve has no legend entry.
    setItemAttribute(QwtPlotItem::Legend, false);
}

GraphCurve::~GraphCurve() = default;

void GraphCurve::set_data(const CurveData& source, bool clip) {
    // source may be this curve's own store.
    const CurveData data = source;
    const std::vector<vek::profilePoint>& all = data.points;

    auto valid = [](const vek::profilePoint& p) { return !p.background; };
    // Leading and trailing background points are dropped; base() of the reverse iterator is one
    // past the last valid point, so [first, last) keeps it. B, 3, B, 5, B becomes 3, B, 5; all
    // background leaves points empty.
    const auto first = std::find_if(all.begin(), all.end(), valid);
    std::vector<vek::profilePoint> points;
    if (first != all.end()) {
        const auto last = std::find_if(all.rbegin(), all.rend(), valid).base();
        points.assign(first, last);
    }
    // Only valid values are clamped: an infinity is pulled to a range end, while NaN fails both
    // comparisons and stays NaN.
    if (clip) {
        for (vek::profilePoint& p : points) {
            if (p.background) continue;
            if (p.value < data.range_min.value)
                p.value = data.range_min.value;
            else if (p.value > data.range_max.value)
                p.value = data.range_max.value;
        }
    }

    // A value that is not finite (one the range did not clip) is a gap in
    // the line like a background point.
    shown_runs.clear();
    // Drawable flags T, T, F, T give the runs (0,1) and (3,3); drawCurve draws the second as a
    // dot.
    for (std::size_t i = 0; i < points.size();) {
        if (!drawable(points[i])) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j + 1 < points.size() && drawable(points[j + 1])) ++j;
        shown_runs.emplace_back(i, j);
        i = j + 1;
    }

    // set_points recomputes shown's range from the trimmed and clipped points.
    shown.set_points(points, data.x_mode);
    // Without clip the full data take all points, untrimmed, so the exporters see every point
    // given; with clip full keeps what it had.
    if (!clip) full.set_points(all, data.x_mode);
    draw_shown();
}

void GraphCurve::draw_shown() {
    // A hidden curve gets no samples, so dataSize() is 0 and nothing is drawn, while shown keeps
    // its points for the next setVisible(true).
    if (isVisible())
        setSamples(shown.samples());
    else
        setSamples(QVector<QPointF>());
}

void GraphCurve::clear() {
    // shown keeps its points; only the library's samples and the runs are dropped.
    setSamples(QVector<QPointF>());
    shown_runs.clear();
}

void GraphCurve::setVisible(bool on) {
    QwtPlotCurve::setVisible(on);
    if (on) {
        // Each showing takes the next colour and moves the cycle on, so hiding and showing a curve
        // can change its colour; set_data then rebuilds the runs that clear() dropped.
        setPen(QPen(plot->next_colour(true)));
        set_data(shown, true);
    } else {
        clear();
    }
}

QRectF GraphCurve::boundingRect() const {
    // A hidden curve has no samples, so it reports an invalid rectangle even though shown holds
    // points.
    if (dataSize() == 0) return QRectF(1.0, 1.0, -2.0, -2.0);
    return extent(shown.points, [this](std::size_t i, double& px, double& py) {
        if (!drawable(shown.points[i])) return false;
        px = shown.x(i);
        py = shown.y(i);
        return true;
    });
}

template <class F>
void GraphCurve::for_each_run(int, int, F&& f) const {
    // Only runs whose last index is below dataSize() are passed on; from and to are not read, so
    // each call covers every run that fits.
    const std::size_t n = dataSize();
    for (const run& r : shown_runs)
        if (r.second < n) f(static_cast<int>(r.first), static_cast<int>(r.second));
}

void GraphCurve::drawCurve(QPainter* painter, int style, const QwtScaleMap& x_map, const QwtScaleMap& y_map,
                           const QRectF& canvas_rect, int from, int to) const {
    for_each_run(from, to, [&](int first, int last) {
        // As Lines or Steps a one-point run would draw nothing, so it becomes a dot; other styles
        // are passed to the library as they are.
        if (first == last && (style == Lines || style == Steps)) {
            draw_dot(painter, x_map, y_map, first);
            return;
        }
        QwtPlotCurve::drawCurve(painter, style, x_map, y_map, canvas_rect, first, last);
    });
}

void GraphCurve::draw_dot(QPainter* painter, const QwtScaleMap& x_map, const QwtScaleMap& y_map, int index) const {
    // A line through one point draws nothing; a lone valid point between
    // background points is shown as a round dot in the curve's pen.
    const QPointF at = sample(index);
    const QPointF centre(x_map.transform(at.x()), y_map.transform(at.y()));
    // Radius at least 3 pixels, or the pen width when it is wider; a cosmetic pen of width 0 gives
    // 3.
    const double radius = std::max(3.0, painter->pen().widthF());
    // save and restore give back the pen and brush the library set, for the runs drawn after this
    // one.
    painter->save();
    const QColor colour = painter->pen().color();
    painter->setPen(Qt::NoPen);
    painter->setBrush(colour);
    painter->drawEllipse(centre, radius, radius);
    painter->restore();
}

void GraphCurve::drawSymbols(QPainter* painter, const QwtSymbol& symbol, const QwtScaleMap& x_map,
                             const QwtScaleMap& y_map, const QRectF& canvas_rect, int from, int to) const {
    // Symbols are drawn per run, so the background points between runs get none.
    for_each_run(from, to, [&](int first, int last) {
        QwtPlotCurve::drawSymbols(painter, symbol, x_map, y_map, canvas_rect, first, last);
    });
}

// ---------------------------------------------------------------- VekPlot

namespace {

// Axis labels in the C form that the lists, the colour bar and the exported
// files use. Left to the user's locale they would group thousands ("50,000"
// in the C and English locales), which reads as a decimal comma in a program
// whose number fields take one, or write "0,5" beside lists that show "0.5".
class plain_scale_draw : public QwtScaleDraw {
public:
    // 'g' with 6 significant digits: 50000 prints as 50000, 0.5 as 0.5, and 1234567 as
    // 1.23457e+06.
    QwtText label(double value) const override { return QString::number(value, 'g', 6); }
};

}  // namespace

VekPlot::VekPlot(QWidget* parent, const char* name, bool mode, bool legend_shown) : QwtPlot(parent), x_mode(mode) {
    if (name) setObjectName(QString::fromUtf8(name));
    setCanvasBackground(Qt::white);

    // Parented to parent rather than the plot, so the form can place it in the plot's column; the
    // destructor deletes it.
    legend = new plot_legend(parent);
    legend->setDefaultItemMode(QwtLegendData::ReadOnly);
    legend->setVisible(legend_shown);
    // Keeps the legend widget's entries in step with the items' legend data.
    connect(this, &QwtPlot::legendDataChanged, legend.data(), &QwtLegend::updateLegend);

    grid = new QwtPlotGrid;
    grid->enableX(false);
    grid->enableY(true);
    grid->setPen(QPen(Qt::darkGray, 0.0, Qt::DotLine));
    grid->attach(this);

    // Each axis gets its own instance.
    for (int axis = 0; axis < QwtPlot::axisCnt; ++axis) setAxisScaleDraw(axis, new plain_scale_draw);
}

VekPlot::~VekPlot() {
    // curves_by_name holds the same pointers as curve_order, so each curve is deleted once,
    // through the list.
    for (GraphCurve* c : curve_order) delete c;
    curve_order.clear();
    curves_by_name.clear();
    delete grid;
    // legend is a QPointer: if the parent has already deleted it, data() is null and the delete
    // does nothing.
    delete legend.data();
}

void VekPlot::set_titles(const char* title, const std::string& x_title, const std::string& y_title) {
    setWindowTitle(QString::fromUtf8(title ? title : ""));
    setAxisTitle(QwtPlot::xBottom, QString::fromStdString(x_title));
    setAxisTitle(QwtPlot::yLeft, QString::fromStdString(y_title));
}

void VekPlot::add_curve(const std::vector<vek::profilePoint>& points, const std::string& name,
                        const std::string& legend_text, bool visible, bool in_legend_) {
    // Replacing a name drops the old curve, its legend entry and its place in the order.
    remove_curve(name);
    const QString title = QString::fromStdString(legend_text);
    GraphCurve* c = new_curve(QString::fromStdString(name), title, visible, QwtPlot::xBottom, QwtPlot::yLeft);
    // Without clip the full data take all points as well; x_mode picks x or y as the abscissa.
    c->set_data(CurveData(points, x_mode ? 1 : 0), false);
    show_in_legend(visible && in_legend_, c);
    if (c->testItemAttribute(QwtPlotItem::Legend)) c->setTitle(title);
    // replot updates the axes from the curves' bounding rectangles, which leave out background
    // points.
    replot();
}

GraphCurve* VekPlot::new_curve(const QString& name, const QString& title, bool visible, int x_axis, int y_axis) {
    const std::string key = name.toStdString();
    remove_curve(key);
    auto* c = new GraphCurve(this, title, key);
    c->setAxes(x_axis, y_axis);
    c->attach(this);
    // setVisible(true) already sets the pen from the colour cycle, so the symbol made below takes
    // that pen; NoSymbol draws nothing until set_curve_style sets another.
    c->setVisible(visible);
    curves_by_name[key] = c;
    curve_order.push_back(c);
    c->setSymbol(new QwtSymbol(QwtSymbol::NoSymbol, c->brush(), c->pen(), QSize(5, 5)));
    return c;
}

void VekPlot::remove_curve(const std::string& name) {
    const auto found = curves_by_name.find(name);
    if (found == curves_by_name.end()) return;
    GraphCurve* c = found->second;
    // The curve leaves the list and the map together, so the two stay in step.
    c->detach();  // takes its legend entry with it
    curve_order.remove(c);
    delete c;
    curves_by_name.erase(found);
}

void VekPlot::clear() {
    // The next curve shown is black again.
    colour = 0;
    while (!curve_order.empty()) remove_curve(curve_order.front()->name());
}

std::vector<vek::profilePoint>& VekPlot::curve_data(const std::string& name) {
    GraphCurve* c = curve(name);
    // A missing name throws here, where curve() would return null.
    if (!c) throw vek::AlgoError(unit, curve_data_line, "Trying to get not existing data!");
    // A reference into the full data: changing it changes what the exporters read, but the shown
    // data are not rebuilt from it.
    return c->full_data().points;
}

void VekPlot::set_curve_style(const std::string& name, const QPen& pen, const QwtSymbol& symbol,
                              QwtPlotCurve::CurveStyle style, bool in_legend_) {
    GraphCurve* c = curve(name);
    if (!c) throw vek::AlgoError(unit, curve_style_line, "Trying to get non existing data!");
    c->setPen(pen);
    c->setStyle(style);
    // The curve gets its own copy of the caller's symbol, made from its style, brush, pen and
    // size.
    c->setSymbol(new QwtSymbol(symbol.style(), symbol.brush(), symbol.pen(), symbol.size()));
    show_in_legend(in_legend_, c);
}

void VekPlot::show_in_legend(bool on, GraphCurve* c) {
    // The request is recorded even when c is null.
    in_legend = on;
    if (!c) return;
    if (!on) {
        c->setItemAttribute(QwtPlotItem::Legend, false);
        // The library tells the legend of items entering it, not leaving it.
        updateLegend(c);
        return;
    }
    // The legend entry shows both the line and the symbol; the legend is resized to its
    // heightForWidth only when the curve first enters it.
    c->setLegendAttribute(QwtPlotCurve::LegendShowLine, true);
    c->setLegendAttribute(QwtPlotCurve::LegendShowSymbol, true);
    if (!c->testItemAttribute(QwtPlotItem::Legend)) {
        c->setItemAttribute(QwtPlotItem::Legend, true);
        if (legend) legend->resize(legend->width(), legend->heightForWidth(legend->width()));
    }
    updateLegend(c);
    // The legend appears from the second entry; nothing here hides it again once shown.
    if (legend && legend_entries() >= 2) legend->show();
}

int VekPlot::legend_entries() const {
    if (!legend) return 0;
    int count = 0;
    for (GraphCurve* c : curve_order) count += legend->legendWidgets(itemToInfo(c)).size();
    return count;
}

QColor VekPlot::next_colour(bool advance) {
    static const Qt::GlobalColor cycle[] = {Qt::black, Qt::red, Qt::blue, Qt::green, Qt::darkMagenta, Qt::darkCyan};
    constexpr int count = sizeof(cycle) / sizeof(cycle[0]);
    // An index outside the cycle starts it again at black.
    if (colour < 0 || colour >= count) colour = 0;
    const QColor c(cycle[colour]);
    // Without advance the same colour comes back on the next call; after dark cyan the index wraps
    // to 0.
    if (advance && ++colour >= count) colour = 0;
    return c;
}

GraphCurve* VekPlot::curve(const std::string& name) const {
    const auto found = curves_by_name.find(name);
    return found == curves_by_name.end() ? nullptr : found->second;
}

void VekPlot::replot() {
    // The axes are updated first, so autoscaled axes follow the curves' current bounding
    // rectangles before drawing.
    updateAxes();
    QwtPlot::replot();
}

// ---------------------------------------------------------------- VekGraphForm

VekGraphForm::VekGraphForm(QWidget* parent, const char* name) : QDialog(parent) {
    setObjectName(name ? QString::fromUtf8(name) : QStringLiteral("VekGraphForm"));
    setModal(false);
    resize(600, 400);

    // Plots go into plot_row, which takes all the stretch; the tool column keeps its own width.
    auto* top = new QHBoxLayout(this);
    top->setObjectName("top_layout");
    plot_row = new QHBoxLayout;
    plot_row->setObjectName("plot_row");
    top->addLayout(plot_row, 1);

    auto* tools = new QVBoxLayout;
    tools->setObjectName("tool_column");
    top->addLayout(tools);

    auto make_button = [this, tools](const char* object_name, const QString& text, const QString& tip) {
        auto* button = new QToolButton(this);
        button->setObjectName(object_name);
        button->setText(text);
        button->setToolTip(tip);
        button->setAutoRaise(true);
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        tools->addWidget(button);
        return button;
    };
    save_button = make_button("save_button", tr("&Save"), tr("Save graph information into file"));
    save_button->setIcon(QIcon(embedded_pixmap("filesave.png")));
    save_button->setIconSize(QSize(22, 22));
    range_button = make_button("range_button", tr("&Data Range"), tr("Set visible data range"));
    // The spacer keeps the buttons at the top of the column.
    tools->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));

    // Both buttons take the larger of their two size hints, so they are the same size.
    const QSize size = save_button->sizeHint().expandedTo(range_button->sizeHint());
    save_button->setFixedSize(size);
    range_button->setFixedSize(size);
    // Saving needs an exporter, which the form's builder supplies.
    save_button->setEnabled(false);

    connect(save_button, &QToolButton::released, this, &VekGraphForm::save);
    connect(range_button, &QToolButton::released, this, &VekGraphForm::set_range);
}

VekPlot* VekGraphForm::plot(const std::string& name, bool x_mode) {
    // Reusing a name empties the existing plot and restarts its colour cycle, while the plot keeps
    // its place and its legend.
    if (VekPlot* existing = find_plot(name)) {
        existing->clear();
        existing->set_x_mode(x_mode);
        return existing;
    }
    auto* column = new QVBoxLayout;
    column->setObjectName(QString::fromStdString(name + "_layout"));
    plot_row->addLayout(column);
    // The legend starts hidden; show_in_legend shows it from the second entry.
    auto* p = new VekPlot(this, name.c_str(), x_mode, false);
    column->addWidget(p, 1);
    // The legend sits under its plot in the plot's own column.
    column->addWidget(p->legend_widget());
    // The legend's rows follow the width it gets.
    QSizePolicy legend_policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    legend_policy.setHeightForWidth(true);
    p->legend_widget()->setSizePolicy(legend_policy);
    p->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    const QFont axis_font("Arial", 7);
    for (int axis = 0; axis < QwtPlot::axisCnt; ++axis) p->setAxisFont(axis, axis_font);
    p->setFont(QFont("Arial", 8));
    p->show();
    // The map and the list are kept in step, as remove_plot expects.
    plots_by_name[name] = p;
    plot_order.push_back(p);
    return p;
}

void VekGraphForm::remove_plot(const std::string& name) {
    const auto found = plots_by_name.find(name);
    if (found == plots_by_name.end()) return;
    VekPlot* p = found->second;
    plots_by_name.erase(found);
    plot_order.remove(p);
    // The plot's own column goes with it.
    for (int i = 0; i < plot_row->count(); ++i) {
        QLayout* column = plot_row->itemAt(i)->layout();
        if (column && column->indexOf(p) >= 0) {
            delete plot_row->takeAt(i);
            break;
        }
    }
    delete p;
    // The window shrinks after the column goes; the layouts' minimum sizes still hold.
    resize(300, 250);
}

VekPlot* VekGraphForm::find_plot(const std::string& name) const {
    const auto found = plots_by_name.find(name);
    return found == plots_by_name.end() ? nullptr : found->second;
}

void VekGraphForm::set_exporter(GraphExporter* e) {
    // The old exporter is deleted unless it is the same object; passing null deletes it and turns
    // saving off.
    if (exporter && exporter != e) delete exporter;
    exporter = e;
    if (e) e->setParent(this);
    save_button->setEnabled(e != nullptr);
}

void VekGraphForm::save() {
    if (!exporter) return;
    // The filter index that run reports follows this order: 0 csv, 1 txt, 2 dat.
    dlgFile dialog(dlgFile::save_as, {"Comma Separated", "TAB Separated", "Techplot"}, {"csv", "txt", "dat"}, window());
    // The dialog adds the selected filter's extension to a bare name, so that
    // it asks before replacing the file that will be written.
    dialog.set_default_extension("csv");
    std::string file = last_file;
    int chosen = -1;
    // A cancelled dialog or an empty name writes nothing.
    if (!dialog.run(file, &chosen) || file.empty()) return;
    // A name ending in a format's own extension, in either case, is written
    // in that format; any other name takes the selected filter's extension and format.
    static const char* const extensions[] = {"csv", "txt", "dat"};
    // A bare name "out" with the Tecplot filter chosen becomes "out.dat" with format 2.
    const std::string extension = to_lower(get_extension(file));
    int format = -1;
    for (int i = 0; i < 3; ++i)
        if (extension == extensions[i]) format = i;
    if (format < 0 && chosen >= 0) {
        format = chosen;
        file += std::string(".") + extensions[format];
    }
    // Stored before writing, so a failed write still proposes this name next time.
    last_file = file;
    try {
        // Formats 0 and 1 write text; any other value writes Tecplot.
        if (format == 0 || format == 1)
            exporter->save_text(file);
        else
            exporter->save_tecplot(file);
    } catch (const vek::GenericError& e) {
        // Each message ends with the file name on its own line.
        vek::message(std::string(e.msg) + "\n" + file);
    } catch (const std::exception& e) {
        vek::message(std::string(e.what()) + "\n" + file);
    }
}

bool VekGraphForm::close() {
    emit closed();
    // closing is set around QDialog::close, which can reach reject() through the close event, so
    // closed() is not emitted twice.
    closing = true;
    const bool done = QDialog::close();
    closing = false;
    return done;
}

void VekGraphForm::reject() {
    // Escape and the window's close button emit closed() here.
    if (!closing) emit closed();
    QDialog::reject();
}

void VekGraphForm::set_range() {
    // Nothing happens when get_range_form returns null.
    if (VekGraphRangeForm* range = get_range_form(this, "range_form")) range->exec();
}
