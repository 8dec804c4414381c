/*
 * Tests the graph module at four levels. CurveData stores a curve's points and finds its data and
 * range extremes. GraphCurve splits its shown data into runs at background and non-finite points
 * and clips values to the edited range. VekPlot holds named curves with their colours, legend and
 * axes. VekGraphForm holds named plots and saves through an exporter after a file dialog. Helpers
 * build points from a pattern string, read back a store's x and y, and count red pixels around a
 * plot point in a grabbed or rendered picture, so drawing is checked pixel by pixel. Save tests
 * swap in a file chooser hook and a message function in SetUp and put the previous ones back in
 * TearDown.
 */
#include "vek_graph.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <qwt_interval.h>
#include <qwt_legend.h>
#include <qwt_legend_label.h>
#include <qwt_scale_draw.h>
#include <qwt_scale_map.h>
#include <qwt_symbol.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "dlgFile.h"
#include "graph_exporter.h"
#include "messages.h"
#include "test_support.h"
#include "vek_errors.h"

namespace {

using points_t = std::vector<vek::profilePoint>;

// Points at x = 0, 1, 2, ... and y = 10 x from a pattern: 'v' a valid point
// whose value is the next of values, 'b' a background point.
points_t pattern_points(const std::string& pattern, const std::vector<double>& values = {}) {
    // Any character other than 'b' counts as a valid point.
    points_t points;
    std::size_t next = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const double x = static_cast<double>(i);
        if (pattern[i] == 'b') {
            // A background point is stored with value 99; the tests then show it read back as 0,
            // so the stored value never reaches the plot.
            points.emplace_back(x, 10 * x, 99.0, true);
        } else {
            // Valid points take the values in order and fall back to x + 1 once they run out;
            // "bvvv" with {5, 2, 7} gives 99, 5, 2, 7 at x 0 to 3.
            const double v = next < values.size() ? values[next] : x + 1.0;
            ++next;
            points.emplace_back(x, 10 * x, v, false);
        }
    }
    return points;
}

// x(i) depends on the store's x mode: mode 1 gives the point's x and mode 0 its y, as the x-mode
// test shows with 0, 1, 2 against 0, 10, 20.
std::vector<double> xs(const CurveData& data) {
    std::vector<double> out;
    for (std::size_t i = 0; i < data.size(); ++i) out.push_back(data.x(i));
    return out;
}

std::vector<double> values(const CurveData& data) {
    std::vector<double> out;
    for (std::size_t i = 0; i < data.size(); ++i) out.push_back(data.y(i));
    return out;
}

// ---------------------------------------------------------------- CurveData

TEST(CurveData, NewStoreIsEmptyWithZeroRanges) {
    const CurveData data;
    EXPECT_EQ(data.size(), 0u);
    EXPECT_EQ(data.x_mode, 1);
    for (const vek::profilePoint& p : {data.range_min, data.range_max, data.data_min, data.data_max}) {
        EXPECT_EQ(p.x, 0.0);
        EXPECT_EQ(p.value, 0.0);
        EXPECT_FALSE(p.background);
    }
    // A negative width marks the bounding rectangle of an empty store.
    EXPECT_LT(data.boundingRect().width(), 0.0);
}

struct range_case {
    const char* name;
    std::string pattern;
    std::vector<double> values;
    // These are the x and value of the least and greatest valid finite points, compared exactly.
    double min_x, min_value, max_x, max_value;  // the points range min and max must be
};

class CurveDataRange : public ::testing::TestWithParam<range_case> {};

TEST_P(CurveDataRange, FindsLeastAndGreatestValidPoints) {
    const range_case& c = GetParam();
    CurveData data;
    data.set_points(pattern_points(c.pattern, c.values), 0);
    EXPECT_EQ(data.range_min.x, c.min_x);
    EXPECT_EQ(data.range_min.value, c.min_value);
    EXPECT_EQ(data.range_max.x, c.max_x);
    EXPECT_EQ(data.range_max.value, c.max_value);
    // After set_points the data extremes equal the range extremes, which start out as the data
    // range.
    EXPECT_EQ(data.data_min.x, data.range_min.x);
    EXPECT_EQ(data.data_max.value, data.range_max.value);
    // set_points takes the x mode given with the points.
    EXPECT_EQ(data.x_mode, 0);
}

// In "ties", {3, 1, 1, 3} gives a minimum at x 1 and a maximum at x 0, the earlier point of each
// tie. In "nan_first", {NaN, 3, 1} skips the NaN, giving a minimum of 1 at x 2 and a maximum of 3
// at x 1.
INSTANTIATE_TEST_SUITE_P(Cases, CurveDataRange,
                         ::testing::Values(range_case{"empty", "", {}, 0, 0, 0, 0},
                                           // no valid point: the first point, kept with value 0
                                           range_case{"all_background", "bbb", {}, 0, 0, 0, 0},
                                           range_case{"leading_background", "bvvv", {5, 2, 7}, 2, 2, 3, 7},
                                           // ties keep the earlier point
                                           range_case{"ties", "vvvv", {3, 1, 1, 3}, 1, 1, 0, 3},
                                           range_case{"single", "bbvb", {4}, 2, 4, 2, 4},
                                           range_case{"background_not_counted", "vbv", {5, 6}, 0, 5, 2, 6},
                                           // the least and greatest finite values, whatever comes first
                                           range_case{"nan_first", "vvv", {NAN, 3, 1}, 2, 1, 1, 3},
                                           range_case{"inf_first", "vvvv", {INFINITY, 1, 2, 5}, 1, 1, 3, 5},
                                           range_case{"minus_inf_first", "vvvv", {-INFINITY, 1, 2, 5}, 1, 1, 3, 5},
                                           range_case{"inf_inside", "vvvbv", {2, INFINITY, -INFINITY, 7}, 0, 2, 4, 7},
                                           // no finite value: the first point, with value 0
                                           range_case{"only_infinite", "vv", {INFINITY, -INFINITY}, 0, 0, 0, 0}),
                         [](const ::testing::TestParamInfo<range_case>& info) { return std::string(info.param.name); });

TEST(CurveData, BackgroundPointsKeepValueZeroAndXModeChoosesAbscissa) {
    CurveData by_x(pattern_points("vbv", {5, 6}), 1);
    // The background point reads 0, although pattern_points stored 99.
    EXPECT_EQ(values(by_x), (std::vector<double>{5, 0, 6}));
    EXPECT_EQ(xs(by_x), (std::vector<double>{0, 1, 2}));
    CurveData by_y(pattern_points("vbv", {5, 6}), 0);
    EXPECT_EQ(xs(by_y), (std::vector<double>{0, 10, 20}));
}

// ---------------------------------------------------------------- GraphCurve runs

struct run_case {
    const char* name;
    std::string pattern;
    // Each run is an inclusive pair of first and last indices into the shown data.
    std::vector<GraphCurve::run> runs;
    std::size_t shown;           // points of the shown data
    std::vector<double> values;  // of the valid points; x + 1 when not given
};

class GraphCurveRuns : public ::testing::TestWithParam<run_case> {};

TEST_P(GraphCurveRuns, SplitAtBackgroundPoints) {
    const run_case& c = GetParam();
    VekPlot plot(nullptr, "p", true, false);
    plot.add_curve(pattern_points(c.pattern, c.values), "data", "Field", true, true);
    GraphCurve* curve = plot.curve("data");
    ASSERT_NE(curve, nullptr);
    // "trimmed_ends", "bbvvbvb", shows four points (x 2 to 5) with runs {0, 1} and {3, 3}.
    // "minus_inf_first" keeps its leading -inf among the shown points but leaves it out of every
    // run.
    EXPECT_EQ(curve->runs(), c.runs);
    EXPECT_EQ(curve->shown_data().size(), c.shown);
    // dataSize matches the shown data for a visible curve; for a hidden one it is 0, as tested
    // below.
    EXPECT_EQ(curve->dataSize(), c.shown);
    // The full data always holds every point handed to the curve.
    EXPECT_EQ(curve->full_data().size(), c.pattern.size());
    // Drawing an empty or broken curve must not fail.
    plot.resize(200, 150);
    // Replotting and grabbing an empty or all-background curve exercises drawing with no run at
    // all.
    plot.replot();
    EXPECT_FALSE(plot.grab().isNull());
}

INSTANTIATE_TEST_SUITE_P(Cases, GraphCurveRuns,
                         ::testing::Values(run_case{"empty", "", {}, 0, {}},
                                           run_case{"all_background", "bbbb", {}, 0, {}},
                                           run_case{"single_point", "v", {{0, 0}}, 1, {}},
                                           run_case{"two_pieces_first_single", "vbbvv", {{0, 0}, {3, 4}}, 5, {}},
                                           run_case{"trimmed_ends", "bbvvbvb", {{0, 1}, {3, 3}}, 4, {}},
                                           run_case{"all_valid", "vvv", {{0, 2}}, 3, {}},
                                           // a value that is not finite is a gap like a background point
                                           run_case{"infinite_gap", "vvvv", {{0, 0}, {2, 3}}, 4, {1, INFINITY, 2, 5}},
                                           run_case{"nan_gap", "vvv", {{0, 0}, {2, 2}}, 3, {1, NAN, 2}},
                                           run_case{"minus_inf_first", "vvv", {{1, 2}}, 3, {-INFINITY, 1, 2}}),
                         [](const ::testing::TestParamInfo<run_case>& info) { return std::string(info.param.name); });

TEST(GraphCurve, LeadingAndTrailingBackgroundAreNotShown) {
    VekPlot plot(nullptr, "p", true, false);
    plot.add_curve(pattern_points("bbvbvbb", {4, 6}), "data", "Field", true, true);
    const CurveData& shown = plot.curve("data")->shown_data();
    // The leading and trailing background points are dropped; the inner one stays as a gap with
    // value 0.
    EXPECT_EQ(xs(shown), (std::vector<double>{2, 3, 4}));
    EXPECT_EQ(values(shown), (std::vector<double>{4, 0, 6}));
}

TEST(GraphCurve, ClipLimitsShownValuesAndKeepsFullData) {
    VekPlot plot(nullptr, "p", true, false);
    plot.add_curve(pattern_points("vvvv", {1, 5, 9, 3}), "data", "Field", true, true);
    GraphCurve* curve = plot.curve("data");
    CurveData& full = curve->full_data();
    full.range_min.value = 2;
    full.range_max.value = 6;
    // The edited range is handed back with the full data. Shown values clamp 1 to 2 and 9 to 6,
    // while the full data keep their own values and data_min.
    curve->set_data(full, true);
    EXPECT_EQ(values(curve->shown_data()), (std::vector<double>{2, 5, 6, 3}));
    EXPECT_EQ(values(curve->full_data()), (std::vector<double>{1, 5, 9, 3}));
    EXPECT_EQ(curve->full_data().range_min.value, 2);  // the edited range stays
    EXPECT_EQ(curve->full_data().data_min.value, 1);
}

TEST(GraphCurve, HiddenCurveDrawsNothingAndShowsItsDataAgainWhenVisible) {
    VekPlot plot(nullptr, "p", true, false);
    plot.add_curve(pattern_points("vbvv"), "data", "Field", false, true);
    GraphCurve* curve = plot.curve("data");
    EXPECT_FALSE(curve->isVisible());
    // A hidden curve reports no drawable points and no runs, yet its shown data are still
    // prepared, so making it visible shows them at once.
    EXPECT_EQ(curve->dataSize(), 0u);
    EXPECT_EQ(curve->shown_data().size(), 4u);
    curve->setVisible(true);
    EXPECT_EQ(curve->dataSize(), 4u);
    EXPECT_EQ(curve->runs(), (std::vector<GraphCurve::run>{{0, 0}, {2, 3}}));
    curve->setVisible(false);
    EXPECT_EQ(curve->dataSize(), 0u);
    EXPECT_TRUE(curve->runs().empty());
}

// ---------------------------------------------------------------- VekPlot

TEST(VekPlot, SixColourCycleThenBlackAgain) {
    VekPlot plot(nullptr, "p", true, false);
    const std::vector<QColor> expected = {Qt::black,       Qt::red,      Qt::blue, Qt::green,
                                          Qt::darkMagenta, Qt::darkCyan, Qt::black};
    for (std::size_t i = 0; i < expected.size(); ++i)
        plot.add_curve(pattern_points("vv"), "c" + std::to_string(i), "C", true, false);
    std::size_t i = 0;
    // Seven curves use the six colours of the cycle and then start again at black.
    for (const GraphCurve* c : plot.curves()) EXPECT_EQ(c->pen().color(), expected[i++]) << "curve " << i;
    // Without advance the colour stays; clear() restarts the cycle.
    EXPECT_EQ(plot.next_colour(false), QColor(Qt::red));
    EXPECT_EQ(plot.next_colour(false), QColor(Qt::red));
    plot.clear();
    EXPECT_TRUE(plot.curves().empty());
    plot.add_curve(pattern_points("vv"), "again", "A", true, false);
    EXPECT_EQ(plot.curve("again")->pen().color(), QColor(Qt::black));
}

// The axes label their ticks in the C form, whatever the user's locale:
// never a thousands separator that reads as a decimal comma, never a comma
// for the decimal point.
TEST(VekPlot, AxisLabelsAreInTheCFormInAnyLocale) {
    // The default locale is saved here and restored after the loop, because setDefault changes it
    // for the whole process.
    const QLocale before;
    for (const QLocale& locale : {QLocale(QLocale::C), QLocale(QLocale::English, QLocale::UnitedStates),
                                  QLocale(QLocale::German, QLocale::Germany)}) {
        SCOPED_TRACE(locale.name().toStdString());
        QLocale::setDefault(locale);
        VekPlot plot(nullptr, "p", true, false);
        for (const int axis : {QwtPlot::xBottom, QwtPlot::yLeft, QwtPlot::yRight, QwtPlot::xTop}) {
            const QwtScaleDraw* draw = plot.axisScaleDraw(axis);
            ASSERT_NE(draw, nullptr);
            // In the US and German locales, 50000 and 0.5 must not pick up a group separator or a
            // decimal comma.
            EXPECT_EQ(draw->label(50000).text(), QString("50000"));
            EXPECT_EQ(draw->label(125000).text(), QString("125000"));
            EXPECT_EQ(draw->label(0.5).text(), QString("0.5"));
            EXPECT_EQ(draw->label(-1.25).text(), QString("-1.25"));
        }
    }
    QLocale::setDefault(before);
}

TEST(VekPlot, CurveAddedAgainMovesToTheEnd) {
    VekPlot plot(nullptr, "p", true, false);
    for (const char* name : {"a", "b", "c"}) plot.add_curve(pattern_points("v"), name, name, true, false);
    // Adding a name already present replaces its data and title and moves the curve to the end of
    // the order.
    plot.add_curve(pattern_points("vv"), "a", "A2", true, false);
    std::vector<std::string> order;
    for (const GraphCurve* c : plot.curves()) order.push_back(c->name());
    EXPECT_EQ(order, (std::vector<std::string>{"b", "c", "a"}));
    EXPECT_EQ(plot.curve_data("a").size(), 2u);
    EXPECT_EQ(plot.curve("a")->title().text(), "A2");
    plot.remove_curve("b");
    // Removing a name that is not there leaves the curves unchanged.
    plot.remove_curve("not there");
    EXPECT_EQ(plot.curves().size(), 2u);
    EXPECT_EQ(plot.curve("b"), nullptr);
}

TEST(VekPlot, UnknownCurveThrowsAlgoErrorAndChangesNothing) {
    VekPlot plot(nullptr, "p", true, false);
    plot.add_curve(pattern_points("v"), "data", "Field", true, true);
    // A lookup of an unknown curve name throws vek::AlgoError with its message, file tag and code.
    // The single curve survives both failed calls.
    try {
        plot.curve_data("nope");
        FAIL() << "no error";
    } catch (const vek::AlgoError& e) {
        EXPECT_STREQ(e.msg, "Trying to get not existing data!");
        EXPECT_STREQ(e.file, "vek_graph");
        EXPECT_EQ(e.line, 355);
        EXPECT_EQ(e.code, 6);
    }
    try {
        plot.set_curve_style("nope", QPen(Qt::red), QwtSymbol(QwtSymbol::Diamond), QwtPlotCurve::Dots, true);
        FAIL() << "no error";
    } catch (const vek::AlgoError& e) {
        EXPECT_STREQ(e.msg, "Trying to get non existing data!");
        EXPECT_STREQ(e.file, "vek_graph");
        EXPECT_EQ(e.line, 417);
    }
    EXPECT_EQ(plot.curves().size(), 1u);
}

TEST(VekPlot, SetCurveStyleTakesPenStyleAndACopyOfTheSymbol) {
    VekPlot plot(nullptr, "p", true, false);
    plot.add_curve(pattern_points("vv"), "data", "Field", true, true);
    {
        const QwtSymbol diamond(QwtSymbol::Diamond, QBrush(Qt::yellow), QPen(Qt::blue), QSize(7, 7));
        plot.set_curve_style("data", QPen(Qt::red), diamond, QwtPlotCurve::Dots, false);
    }
    const GraphCurve* c = plot.curve("data");
    EXPECT_EQ(c->pen().color(), QColor(Qt::red));
    EXPECT_EQ(c->style(), QwtPlotCurve::Dots);
    ASSERT_NE(c->symbol(), nullptr);
    EXPECT_EQ(c->symbol()->style(), QwtSymbol::Diamond);
    EXPECT_EQ(c->symbol()->size(), QSize(7, 7));
    EXPECT_EQ(c->symbol()->brush().color(), QColor(Qt::yellow));
    // With false as the last argument, set_curve_style takes the curve out of the legend.
    EXPECT_EQ(plot.legend_entries(), 0);
}

TEST(VekPlot, NewCurveHasAnEmptySymbolInItsColour) {
    VekPlot plot(nullptr, "p", true, false);
    plot.add_curve(pattern_points("vv"), "a", "A", true, false);
    plot.add_curve(pattern_points("vv"), "b", "B", true, false);
    const QwtSymbol* symbol = plot.curve("b")->symbol();
    ASSERT_NE(symbol, nullptr);
    EXPECT_EQ(symbol->style(), QwtSymbol::NoSymbol);
    EXPECT_EQ(symbol->size(), QSize(5, 5));
    // The symbol's pen takes the curve's cycle colour, red for the second curve.
    EXPECT_EQ(symbol->pen().color(), QColor(Qt::red));
}

// ---------------------------------------------------------------- legends

QStringList legend_texts(const VekPlot& plot) {
    QStringList texts;
    for (const QwtLegendLabel* label : plot.legend_widget()->findChildren<QwtLegendLabel*>())
        if (!label->isHidden()) texts << label->text().text();
    texts.sort();
    return texts;
}

TEST(VekPlot, LegendListsCurvesInLegendAndShowsFromTheSecondEntry) {
    VekGraphForm form(nullptr, "graph");
    VekPlot* plot = form.plot("data", true);
    form.show();
    plot->add_curve(pattern_points("vv"), "data", "Field", true, true);
    plot->add_curve(pattern_points("vv"), "hidden", "Hidden", false, true);
    plot->add_curve(pattern_points("vv"), "quiet", "Quiet", true, false);
    // Only curves that are both visible and in the legend count: "hidden" and "quiet" are left
    // out.
    EXPECT_EQ(plot->legend_entries(), 1);
    // With a single entry the legend widget stays hidden; it appears from the second entry on.
    EXPECT_FALSE(plot->legend_widget()->isVisible());

    plot->add_curve(pattern_points("vv"), "u_data", "U", true, true);
    EXPECT_EQ(plot->legend_entries(), 2);
    EXPECT_TRUE(plot->legend_widget()->isVisible());
    EXPECT_EQ(legend_texts(*plot), (QStringList{"Field", "U"}));

    // Taking a curve out of the legend removes its entry.
    plot->show_in_legend(false, plot->curve("u_data"));
    EXPECT_EQ(legend_texts(*plot), (QStringList{"Field"}));
    plot->remove_curve("data");
    // After "u_data" left the legend and "data" was removed, no entry remains.
    EXPECT_EQ(plot->legend_entries(), 0);
}

TEST(VekPlot, LegendItemShowsLineAndSymbol) {
    VekPlot plot(nullptr, "p", true, false);
    plot.add_curve(pattern_points("vv"), "data", "Field", true, true);
    const GraphCurve* c = plot.curve("data");
    EXPECT_TRUE(c->testLegendAttribute(QwtPlotCurve::LegendShowLine));
    EXPECT_TRUE(c->testLegendAttribute(QwtPlotCurve::LegendShowSymbol));
}

// ---------------------------------------------------------------- drawing

// Counts the pixels of a colour in a square around a plot point.
int pixels_near(const QImage& image, const VekPlot& plot, double x, double y, QColor colour, int half = 3) {
    // Plot coordinates are mapped to canvas pixels through the bottom and left axis maps.
    const int cx = static_cast<int>(plot.canvasMap(QwtPlot::xBottom).transform(x));
    const int cy = static_cast<int>(plot.canvasMap(QwtPlot::yLeft).transform(y));
    int count = 0;
    // The square is 2 * half + 1 pixels wide, 7 by default. Exact colour matches are counted, and
    // pixels outside the image are skipped.
    for (int i = cx - half; i <= cx + half; ++i)
        for (int j = cy - half; j <= cy + half; ++j)
            if (image.valid(i, j) && QColor(image.pixel(i, j)) == colour) ++count;
    return count;
}

TEST(VekPlot, BackgroundPointsBreakLinesAndGetNoSymbol) {
    VekGraphForm form(nullptr, "graph");
    VekPlot* plot = form.plot("data", true);
    form.resize(500, 400);
    form.show();
    points_t points = {
        {0, 0, 3.3, false}, {1, 0, 3.3, false}, {2, 0, 99, true}, {3, 0, 3.3, false}, {4, 0, 3.3, false}};
    plot->add_curve(points, "data", "Field", true, true);
    // The red square symbol would also mark the background point if it got one.
    plot->set_curve_style("data", QPen(Qt::red, 2), QwtSymbol(QwtSymbol::Rect, QBrush(Qt::red), QPen(Qt::red), {5, 5}),
                          QwtPlotCurve::Lines, true);
    plot->setAxisScale(QwtPlot::xBottom, 0, 4);
    plot->setAxisScale(QwtPlot::yLeft, -10, 10);
    plot->replot();
    const QImage image = plot->canvas()->grab().toImage();
    ASSERT_FALSE(image.isNull());
    // 0.5 lies halfway along the run of x 0 and 1, and 3.5 halfway along x 3 and 4.
    EXPECT_GT(pixels_near(image, *plot, 0.5, 3.3, Qt::red), 0);  // line within a run
    EXPECT_GT(pixels_near(image, *plot, 3.5, 3.3, Qt::red), 0);
    // Nothing joins the runs, neither straight nor through the background
    // point's stored value 0.
    EXPECT_EQ(pixels_near(image, *plot, 2.0, 3.3, Qt::red), 0);
    // 1.65 is halfway between 3.3 and 0, where a line to the background point's stored value would
    // pass.
    EXPECT_EQ(pixels_near(image, *plot, 1.5, 1.65, Qt::red), 0);
    EXPECT_EQ(pixels_near(image, *plot, 2.0, 0.0, Qt::red), 0);  // no symbol for the background point
}

// A plot of the curves given, as the graph form shows it, with a red line
// of width 2 and no symbols; returns the canvas as a picture.
struct drawn_plot {
    VekGraphForm form{nullptr, "graph"};
    // Initialised after form because members are built in declaration order.
    VekPlot* plot = form.plot("data", true);

    QImage draw(const points_t& points) {
        form.resize(500, 400);
        form.show();
        plot->add_curve(points, "data", "Field", true, true);
        // A default QwtSymbol draws no symbol, so any red pixel comes from a line or from the dot
        // of a lone point.
        plot->set_curve_style("data", QPen(Qt::red, 2), QwtSymbol(), QwtPlotCurve::Lines, true);
        plot->replot();
        return plot->canvas()->grab().toImage();
    }
    // The same plot rendered into a picture, as an export renders it.
    QImage render() const {
        QImage image(plot->canvas()->size(), QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        const QRectF area(QPointF(0, 0), QSizeF(image.size()));
        QwtScaleMap x_map = plot->canvasMap(QwtPlot::xBottom), y_map = plot->canvasMap(QwtPlot::yLeft);
        for (QwtPlotItem* item : plot->itemList()) item->draw(&painter, x_map, y_map, area);
        return image;
    }
    double y_pixel(double value) const { return plot->canvasMap(QwtPlot::yLeft).transform(value); }
};

// One infinite value does not flatten the plot: the scale comes from the
// finite values, which spread over the plot's height, and the infinite one
// leaves a gap.
TEST(VekPlot, InfiniteValuesLeaveTheScaleToTheFiniteOnes) {
    const std::vector<std::vector<double>> cases = {
        {1, INFINITY, 2, 5}, {-INFINITY, 1, 2, 5}, {1, 2, 5, -INFINITY}, {1, NAN, 2, 5}, {INFINITY, 1, NAN, 5}};
    for (const std::vector<double>& values : cases) {
        drawn_plot d;
        points_t points;
        // Every point is added as valid, so the non-finite values reach the curve as such.
        for (std::size_t i = 0; i < values.size(); ++i) points.emplace_back(double(i), 0.0, values[i], false);
        const QImage image = d.draw(points);
        ASSERT_FALSE(image.isNull());
        const QwtInterval y = d.plot->axisInterval(QwtPlot::yLeft);
        EXPECT_LE(y.minValue(), 1.0) << values[0];
        EXPECT_GE(y.maxValue(), 5.0) << values[0];
        // The axis must cover 1 to 5 without being stretched, here kept under a width of 20.
        EXPECT_LT(y.width(), 20.0) << values[0];
        // The finite points lie at least half the canvas apart in height.
        EXPECT_GT(std::fabs(d.y_pixel(1.0) - d.y_pixel(5.0)), image.height() / 2.0) << values[0];
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (!std::isfinite(values[i])) continue;
            EXPECT_GT(pixels_near(image, *d.plot, double(i), values[i], Qt::red), 0) << values[0] << " point " << i;
        }
    }
}

// A valid point between background points, or alone, is drawn as a dot, on
// screen and in a rendered picture; nothing joins it to its neighbours.
TEST(VekPlot, ALoneValidPointIsDrawn) {
    struct lone_case {
        const char* name;
        std::string pattern;
        std::vector<double> values;
        std::vector<std::size_t> lone;  // indices of lone valid points
    };
    // In "between background", "vvbvbvv" with {2, 3, 5, 7, 8}, index 3 holds 5 and has background
    // on both sides.
    const lone_case cases[] = {
        {"one point", "v", {4}, {0}},
        {"first of two pieces", "vbbvv", {4, 6, 8}, {0}},
        {"between background", "vvbvbvv", {2, 3, 5, 7, 8}, {3}},
        {"beside an infinite value", "vvvv", {2, INFINITY, 5, 6}, {0}},
    };
    for (const lone_case& c : cases) {
        drawn_plot d;
        const QImage screen = d.draw(pattern_points(c.pattern, c.values));
        const QImage picture = d.render();
        ASSERT_FALSE(screen.isNull());
        for (std::size_t i : c.lone) {
            const double value = d.plot->curve("data")->full_data().points[i].value;
            EXPECT_GT(pixels_near(screen, *d.plot, double(i), value, Qt::red, 2), 0) << c.name;
            EXPECT_GT(pixels_near(picture, *d.plot, double(i), value, Qt::red, 2), 0) << c.name << " (picture)";
            // Nothing drawn halfway to the next point.
            if (i + 1 < c.pattern.size()) {
                const double next = d.plot->curve("data")->full_data().points[i + 1].value;  // 0 when background
                if (std::isfinite(next)) {
                    // A 3 by 3 square at the midpoint catches any line joining the lone point to
                    // its next neighbour.
                    EXPECT_EQ(pixels_near(screen, *d.plot, double(i) + 0.5, (value + next) / 2, Qt::red, 1), 0)
                        << c.name;
                }
            }
        }
    }
}

// A curve of no finite value draws nothing and leaves the axes finite; with
// NaN and infinities mixed in, and at the edges of the plot, every finite
// point is drawn, a lone one as a dot.
TEST(VekPlot, NonFiniteMixesAndLonePointsAtTheEdges) {
    struct probe {
        const char* name;
        std::string pattern;
        std::vector<double> values;
        std::vector<std::size_t> drawn;  // indices of points that must show red
    };
    const probe cases[] = {
        {"all infinite", "vvv", {INFINITY, -INFINITY, INFINITY}, {}},
        {"all nan", "vv", {NAN, NAN}, {}},
        {"mixed", "vvvvvvv", {NAN, INFINITY, 3, -INFINITY, NAN, 4, INFINITY}, {2, 5}},
        {"lone at both x edges", "vbbbbv", {2, 7}, {0, 5}},
        {"lone beside infinities", "vvvvv", {INFINITY, 2, -INFINITY, 7, NAN}, {1, 3}},
        {"one finite among background and infinite", "bvvb", {INFINITY, 5}, {2}},
    };
    for (const probe& c : cases) {
        drawn_plot d;
        const QImage screen = d.draw(pattern_points(c.pattern, c.values));
        const QImage picture = d.render();
        const QwtInterval y = d.plot->axisInterval(QwtPlot::yLeft);
        // A curve with no finite value must not drive the axis bounds to infinity or NaN.
        EXPECT_TRUE(std::isfinite(y.minValue()) && std::isfinite(y.maxValue())) << c.name;
        for (std::size_t i : c.drawn) {
            const double value = d.plot->curve("data")->full_data().points[i].value;
            EXPECT_GT(pixels_near(screen, *d.plot, double(i), value, Qt::red, 2), 0) << c.name << " " << i;
            EXPECT_GT(pixels_near(picture, *d.plot, double(i), value, Qt::red, 2), 0) << c.name << " " << i;
        }
        // When no point may be drawn, the whole screen grab is scanned and must hold no red pixel.
        if (c.drawn.empty()) {
            int red = 0;
            for (int i = 0; i < screen.width(); ++i)
                for (int j = 0; j < screen.height(); ++j) red += QColor(screen.pixel(i, j)) == Qt::red;
            EXPECT_EQ(red, 0) << c.name;
        }
    }
}

TEST(VekPlot, AxesFollowValidPointsOnly) {
    VekGraphForm form(nullptr, "graph");
    VekPlot* plot = form.plot("data", true);
    points_t points = {{0, 0, 100, false}, {1, 0, 0, true}, {2, 0, 110, false}};
    plot->add_curve(points, "data", "Field", true, true);
    // The background point's value 0 is not taken into the scale, so its lower end stays near 100.
    EXPECT_GE(plot->axisInterval(QwtPlot::yLeft).minValue(), 90.0);
    // An all-background curve does not widen the axes either.
    plot->add_curve(pattern_points("bbb"), "empty", "Empty", true, true);
    plot->replot();
    EXPECT_GE(plot->axisInterval(QwtPlot::yLeft).minValue(), 90.0);
}

// ---------------------------------------------------------------- VekGraphForm

TEST(VekGraphForm, IsATopLevelModelessDialogWithTwoToolButtons) {
    QWidget owner;
    VekGraphForm form(&owner, "graph");
    EXPECT_TRUE(form.isWindow());
    EXPECT_FALSE(form.isModal());
    EXPECT_EQ(form.objectName(), "graph");
    EXPECT_EQ(form.save_button->text(), "&Save");
    EXPECT_EQ(form.save_button->toolTip(), "Save graph information into file");
    EXPECT_FALSE(form.save_button->icon().isNull());
    EXPECT_EQ(form.range_button->text(), "&Data Range");
    EXPECT_EQ(form.range_button->toolTip(), "Set visible data range");
    EXPECT_TRUE(form.save_button->autoRaise());
    EXPECT_EQ(form.save_button->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    // Saving is offered once there is an exporter.
    EXPECT_FALSE(form.save_button->isEnabled());
    form.set_exporter(new ProfileGraphExporter(&form));
    EXPECT_TRUE(form.save_button->isEnabled());
    EXPECT_EQ(form.get_exporter()->parent(), &form);
}

TEST(VekGraphForm, PlotAskedTwiceIsTheSamePlotEmptiedWithNewXMode) {
    VekGraphForm form(nullptr, "graph");
    VekPlot* first = form.plot("data", true);
    first->add_curve(pattern_points("vv"), "data", "Field", true, true);
    first->add_curve(pattern_points("vv"), "u_data", "U", true, true);
    // Asking again for the same name returns the same plot emptied of its curves and switched to
    // the new x mode; the colour cycle restarts at black for the next curve.
    VekPlot* again = form.plot("data", false);
    EXPECT_EQ(again, first);
    EXPECT_TRUE(again->curves().empty());
    EXPECT_FALSE(again->get_x_mode());
    again->add_curve(pattern_points("vv"), "data", "Field", true, true);
    EXPECT_EQ(again->curve("data")->pen().color(), QColor(Qt::black));
    EXPECT_EQ(again->curve("data")->full_data().x_mode, 0);
    EXPECT_EQ(form.plots().size(), 1u);
    EXPECT_EQ(first->parentWidget(), &form);
    EXPECT_EQ(first->legend_widget()->parentWidget(), &form);
    EXPECT_EQ(first->axisFont(QwtPlot::yRight).pointSize(), 7);
    EXPECT_EQ(first->font().pointSize(), 8);
}

TEST(VekGraphForm, RemovePlotDeletesItWithItsLegend) {
    VekGraphForm form(nullptr, "graph");
    form.resize(640, 480);
    form.plot("data", true);
    QPointer<VekPlot> rec = form.plot("rec_data", true);
    QPointer<QwtLegend> legend = rec->legend_widget();
    // Removing an unknown plot changes nothing, not even the form's size.
    form.remove_plot("unknown");
    EXPECT_EQ(form.size(), QSize(640, 480));
    form.remove_plot("rec_data");
    EXPECT_TRUE(rec.isNull());
    EXPECT_TRUE(legend.isNull());
    // Removing a plot deletes it together with its legend, and the form is resized to 300 by 250.
    EXPECT_EQ(form.size(), QSize(300, 250));
    EXPECT_EQ(form.find_plot("rec_data"), nullptr);
    EXPECT_EQ(form.plots().size(), 1u);
}

TEST(VekGraphForm, CloseEmitsClosedAndOnlyHides) {
    VekGraphForm form(nullptr, "graph");
    QPointer<VekGraphForm> alive(&form);
    QSignalSpy closed(&form, &VekGraphForm::closed);
    form.show();
    // Closing only hides the form and emits closed; the object stays alive and can be shown again,
    // and Escape acts the same.
    form.close();
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(form.isVisible());
    EXPECT_FALSE(alive.isNull());
    form.show();
    QTest::keyClick(&form, Qt::Key_Escape);
    EXPECT_EQ(closed.count(), 2);
    EXPECT_FALSE(form.isVisible());
}

// An exporter that records what the form asked of it.
class recording_exporter : public GraphExporter {
public:
    using GraphExporter::GraphExporter;
    void save_text(const std::string& file) override { calls.push_back("text " + file); }
    void save_tecplot(const std::string& file) override { calls.push_back("tecplot " + file); }
    std::vector<std::string> calls;
};

class VekGraphFormSave : public ::testing::Test {
protected:
    void SetUp() override {
        exporter = new recording_exporter(&form);
        form.set_exporter(exporter);
        // Each request is recorded. An empty answer plays a cancelled dialog and returns false;
        // otherwise the answer becomes the single chosen file and filter is reported as the
        // selected entry.
        previous = set_file_chooser_hook([this](const file_dialog_request& r, std::vector<std::string>& chosen) {
            requests.push_back(r);
            if (answer.empty()) return false;
            chosen.assign(1, answer);
            r.chosen_filter = filter;
            return true;
        });
        vek::set_custom_message_fun([this](const std::string& text) { messages.push_back(text); }, nullptr);
    }
    void TearDown() override {
        // Restores the hook and the message function so the next test sees the defaults.
        set_file_chooser_hook(previous);
        vek::set_default_message_fun();
    }
    void click_save() { QTest::mouseClick(form.save_button, Qt::LeftButton); }

    VekGraphForm form{nullptr, "graph"};
    recording_exporter* exporter = nullptr;
    file_chooser_hook previous;
    std::vector<file_dialog_request> requests;
    std::vector<std::string> messages;
    std::string answer;
    int filter = 0;  // the filter entry the user leaves selected; 0: the dialog does not tell
};

TEST_F(VekGraphFormSave, ExtensionChoosesTheWriter) {
    const struct {
        std::string file, call;
    } cases[] = {
        {"/t/a.csv", "text /t/a.csv"},    {"/t/a.txt", "text /t/a.txt"}, {"/t/a.dat", "tecplot /t/a.dat"},
        {"/t/a.CSV", "text /t/a.CSV"},    {"/t/a.TXT", "text /t/a.TXT"}, {"/t/a.Dat", "tecplot /t/a.Dat"},
        {"/t/noext", "tecplot /t/noext"},
    };
    for (const auto& c : cases) {
        exporter->calls.clear();
        answer = c.file;
        click_save();
        EXPECT_EQ(exporter->calls, std::vector<std::string>{c.call}) << c.file;
    }
    ASSERT_FALSE(requests.empty());
    const file_dialog_request& r = requests.front();
    EXPECT_EQ(r.dialog, file_dialog_request::kind::save);
    EXPECT_EQ(r.mode, static_cast<int>(dlgFile::save_as));
    EXPECT_EQ(r.title, "Save As");
    EXPECT_EQ(r.filter,
              "Comma Separated Files (*.csv)|*.csv|TAB Separated Files (*.txt)|*.txt|Techplot Files (*.dat)|*.dat||");
    EXPECT_EQ(r.owner, &form);
    // A bare name gets the selected filter's extension from the dialog.
    EXPECT_EQ(r.default_extension, "csv");
    // The last name is proposed again.
    EXPECT_EQ(requests.back().file_name, "a");
    // The last request proposes again the name and folder of the previous save, "a" in "/t/".
    EXPECT_EQ(requests.back().initial_dir, "/t/");
}

// The selected filter decides the extension added to a name without one of
// the formats' own, and the format written; a name ending in a format's own
// extension follows that format whatever filter was selected.
TEST_F(VekGraphFormSave, SelectedFilterDecidesExtensionAndFormat) {
    const struct {
        std::string file;
        int filter;  // 1 Comma Separated, 2 TAB Separated, 3 Techplot
        std::string call;
    } cases[] = {
        {"/t/profile", 1, "text /t/profile.csv"},
        {"/t/profile", 2, "text /t/profile.txt"},
        {"/t/profile", 3, "tecplot /t/profile.dat"},
        {"/t/a.txt", 1, "text /t/a.txt"},
        {"/t/a.dat", 1, "tecplot /t/a.dat"},
        {"/t/a.csv", 3, "text /t/a.csv"},
        {"/t/a.CSV", 1, "text /t/a.CSV"},
        {"/t/a.out", 3, "tecplot /t/a.out.dat"},
        {"/t/UP.CSV", 3, "text /t/UP.CSV"},
        {"/t/UP.DAT", 1, "tecplot /t/UP.DAT"},
    };
    for (const auto& c : cases) {
        exporter->calls.clear();
        answer = c.file;
        filter = c.filter;
        click_save();
        EXPECT_EQ(exporter->calls, std::vector<std::string>{c.call}) << c.file << " filter " << c.filter;
    }
}

// End to end: "Comma Separated" and a bare name give a comma-separated file
// with the extension csv.
TEST_F(VekGraphFormSave, CommaSeparatedWithoutExtensionWritesCsv) {
    lumeter_test::temp_dir dir;
    VekPlot* plot = form.plot("data", true);
    plot->add_curve(pattern_points("vv"), "data", "Field", true, true);
    // A real exporter replaces the recording one for this end-to-end write.
    form.set_exporter(new ProfileGraphExporter(&form));
    answer = dir.file("profile");
    filter = 1;
    click_save();
    EXPECT_TRUE(messages.empty());
    EXPECT_FALSE(std::filesystem::exists(dir.file("profile")));
    ASSERT_TRUE(std::filesystem::exists(dir.file("profile.csv")));
    const std::string text = lumeter_test::read_file(dir.file("profile.csv"));
    EXPECT_EQ(text.rfind("X,Y,Field", 0), 0u) << text;
    // The first point has x 0, y 0 and value 1, since pattern_points gives a valid point the value
    // x + 1.
    EXPECT_NE(text.find("0,0,1"), std::string::npos) << text;
}

TEST_F(VekGraphFormSave, CancelWritesNothing) {
    answer.clear();
    click_save();
    // A cancelled dialog asks once and then writes nothing and shows no message.
    EXPECT_EQ(requests.size(), 1u);
    EXPECT_TRUE(exporter->calls.empty());
    EXPECT_TRUE(messages.empty());
}

TEST_F(VekGraphFormSave, WriterFailureIsShownAndTheFormStaysUsable) {
    // A real exporter on a folder that does not exist.
    VekPlot* plot = form.plot("data", true);
    plot->add_curve(pattern_points("vv"), "data", "Field", true, true);
    form.set_exporter(new ProfileGraphExporter(&form));
    answer = "/nonexistent-folder/graph.csv";
    click_save();
    ASSERT_EQ(messages.size(), 1u);
    // The failure is shown through the message function as one text naming the path.
    EXPECT_EQ(messages[0], "Can't open file for writing!\n/nonexistent-folder/graph.csv");
    EXPECT_TRUE(form.save_button->isEnabled());
    answer.clear();
    click_save();
    // The second click opens the dialog again, so the failure left the form usable.
    EXPECT_EQ(requests.size(), 2u);
}

}  // namespace
