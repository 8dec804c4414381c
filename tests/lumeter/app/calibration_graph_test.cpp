/*
 * Checks how the calibration graph is drawn, labelled and exported, and how the main window's
 * action drives it. The CalibrationExport fixture puts loaded and calculated curve pairs on the
 * form's "data" plot and saves them through a CalibrationGraphExporter as comma-separated text.
 * The drawing tests build measured and fitted result images with fill_results, pass them to
 * draw_calibration_graph, and check the curve names, titles, points and background flags. The
 * temperature_labels table checks how labels are chosen so that they tell temperatures apart. The
 * GraphAction fixture fills the shared images returned by calibration_measured() and
 * calibration_fitted() and sets QLumeter's calculated flag before triggering its actions.
 */
#include "calibration_graph.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QTest>
#include <QToolButton>

#include <qwt_legend.h>
#include <qwt_symbol.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "QLumeter.h"
#include "dlgFile.h"
#include "messages.h"
#include "test_support.h"
#include "vek_errors.h"
#include "vek_graph.h"

namespace {

using lumeter_test::read_file;
using lumeter_test::temp_dir;
using points_t = std::vector<vek::profilePoint>;

// (P, Inorm/I) pairs at the temperature t.
points_t curve_points(double t, const std::vector<std::pair<double, double>>& pv) {
    points_t points;
    // Every point gets the same temperature t as its y, with P as x and Inorm/I as value, the
    // layout the drawing tests check on draw_calibration_graph's points.
    for (const auto& p : pv) points.emplace_back(p.first, t, p.second, false);
    return points;
}

// Only the units are set; p_unit is what the exported column headers show as "P(unit)".
vek::vek_calibration table_in(const std::string& p_unit) {
    vek::vek_calibration table;
    table.p_unit = p_unit;
    table.t_unit = "C";
    return table;
}

// Four curves in two loaded/calc pairs, each pair sharing its legend title, so the export shows
// one column pair per curve in the order the curves were added.
class CalibrationExport : public ::testing::Test {
protected:
    void SetUp() override {
        form.set_exporter(exporter);
        VekPlot* plot = form.plot("data", true);
        // 1/3 must come out as 0.3333333333333333 and the 123456789 on the third curve as written,
        // so the export keeps full precision rather than a short or exponent form.
        plot->add_curve(curve_points(20.4, {{1000, 1.5}, {2000, 1.0 / 3.0}, {3000, 0.25}}), "loaded_t21", "T = 21(C)",
                        true, false);
        plot->add_curve(curve_points(20.4, {{1010, 1.4}, {2020, 0.3}, {3030, 0.2}}), "calc_t21", "T = 21(C)", true,
                        true);
        plot->add_curve(curve_points(30, {{1500, 2}, {2500, 1}, {123456789, 0.5}}), "loaded_t30", "T = 30(C)", true,
                        false);
        plot->add_curve(curve_points(30, {{1600, 1.9}, {2600, 0.9}, {3600, 0.4}}), "calc_t30", "T = 30(C)", true, true);
    }

    temp_dir dir;
    VekGraphForm form{nullptr, nullptr};
    // Created here and handed to the form with set_exporter in SetUp; the tests call it directly.
    CalibrationGraphExporter* exporter = new CalibrationGraphExporter(&form, table_in("Pa"));
};

// One title row, one column-name row, then one row per point index; every row, the headers
// included, ends with a trailing comma.
const char* const expected_csv =
    "T = 21(C),T = 21(C),T = 30(C),T = 30(C),\n"
    "P(Pa),Inorm/I,P(Pa),Inorm/I,P(Pa),Inorm/I,P(Pa),Inorm/I,\n"
    "1000,1.5,1010,1.4,1500,2,1600,1.9,\n"
    "2000,0.3333333333333333,2020,0.3,2500,1,2600,0.9,\n"
    "3000,0.25,3030,0.2,123456789,0.5,3600,0.4,\n";

TEST_F(CalibrationExport, CommaSeparatedWhateverTheExtension) {
    // Each name is saved and read back in turn; the .txt and extensionless names must give the
    // same comma-separated text as .csv.
    for (const char* name : {"graph.csv", "graph.txt", "graph"}) {
        exporter->save_text(dir.file(name));
        EXPECT_EQ(read_file(dir.file(name)), expected_csv) << name;
    }
}

TEST_F(CalibrationExport, EmptyNameWritesNothing) {
    // An empty name returns quietly: nothing is thrown and the temporary directory stays empty.
    exporter->save_text("");
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST_F(CalibrationExport, UnwritableFileThrowsAlgoError) {
    try {
        // The "missing" subdirectory does not exist, so opening the file fails and each field of
        // the AlgoError is compared verbatim.
        exporter->save_text(dir.file("missing/graph.csv"));
        FAIL() << "no error";
    } catch (const vek::AlgoError& e) {
        EXPECT_STREQ(e.msg, "Cannot open CSV file for writing");
        EXPECT_STREQ(e.file, "vek_calibration.ui");
        EXPECT_EQ(e.line, 56);
        EXPECT_EQ(e.code, 6);
    }
}

TEST_F(CalibrationExport, CurveShorterThanTheFirstAndPointsWithoutValueGetNa) {
    VekPlot* plot = form.find_plot("data");
    points_t measured = curve_points(40.2, {{100, 3}, {200, 2}});
    // Marking the second point as background makes the exporter write its P but "na" for its
    // value, giving "200,na".
    measured[1].background = true;
    // This fifth curve has two points against the first curve's three, so its third row is filled
    // with "na,na".
    plot->add_curve(measured, "loaded_t41", "T = 41(C)", true, false);
    exporter->save_text(dir.file("graph.csv"));
    const std::string text = read_file(dir.file("graph.csv"));
    EXPECT_NE(text.find("1600,1.9,100,3,\n"), std::string::npos) << text;
    EXPECT_NE(text.find("2600,0.9,200,na,\n"), std::string::npos) << text;
    EXPECT_NE(text.find("3600,0.4,na,na,\n"), std::string::npos) << text;
}

TEST_F(CalibrationExport, ColumnsNameTheTablesPressureUnit) {
    // Swapping the table after SetUp shows that the headers follow the exporter's current table,
    // not the one it was built with.
    exporter->set_calibration(table_in("bar"));
    exporter->save_text(dir.file("graph.csv"));
    EXPECT_NE(read_file(dir.file("graph.csv")).find("\nP(bar),Inorm/I,P(bar),"), std::string::npos);
}

// A graph without curves (no plot, or one emptied) has nothing to save: the
// file named is neither created nor replaced.
TEST_F(CalibrationExport, NoCurvesAreRefusedAndNothingIsWritten) {
    const std::string file = dir.file("graph.csv");
    // The first pass removes the plot; the second asks for it again with true, which gives an
    // empty "data" plot, since the first pass removed the old one with its curves.
    for (bool with_plot : {false, true}) {
        if (with_plot)
            form.plot("data", true);
        else
            form.remove_plot("data");
        // Deleting the file first means the exists check reflects only this refused save.
        std::filesystem::remove(file);
        try {
            exporter->save_text(file);
            ADD_FAILURE() << "saved";
        } catch (const vek::AlgoError& e) {
            EXPECT_STREQ(e.msg, "The graph shows no calibration to save!");
        }
        EXPECT_FALSE(std::filesystem::exists(file));
        // A file already in place must survive a refused save unchanged.
        lumeter_test::write_file(file, "kept");
        EXPECT_THROW(exporter->save_text(file), vek::AlgoError);
        EXPECT_EQ(read_file(file), "kept");
    }
}

TEST_F(CalibrationExport, TecplotChoiceIsRefusedThroughTheSaveButton) {
    std::vector<std::string> messages;
    // Collects messages instead of showing them, so the refusal text can be compared.
    vek::set_custom_message_fun([&messages](const std::string& text) { messages.push_back(text); }, nullptr);
    const std::string file = dir.file("graph.dat");
    const file_chooser_hook previous =
        set_file_chooser_hook([&file](const file_dialog_request&, std::vector<std::string>& chosen) {
            // The hook answers the save dialog with a .dat name, as if the user had picked that
            // format.
            chosen.assign(1, file);
            return true;
        });
    QTest::mouseClick(form.save_button, Qt::LeftButton);
    // The hook and message function are restored before any ASSERT, so an early return cannot
    // leave them installed for later tests.
    set_file_chooser_hook(previous);
    vek::set_default_message_fun();
    EXPECT_FALSE(std::filesystem::exists(file));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "The calibration graph is saved as comma-separated text only!\n" + file);
}

// ---------------------------------------------------------------- drawing

// Result images of one column per temperature, 101 rows: the fitted curve
// P = 1000 (1 + x) + t at x = r / 100, the measured points 1 Pa beside it.
void fill_results(calibration_image& measured, calibration_image& fitted, const std::vector<double>& temperatures) {
    // Worked example: column t = 30, row r = 50 gives x = 0.5, fitted P = 1000 * 1.5 + 30 = 1530
    // and measured P = 1531, as checked in OneCurvePairPerTemperatureGroup.
    const int rows = 101;
    measured.resize(static_cast<int>(temperatures.size()), rows);
    fitted.resize(static_cast<int>(temperatures.size()), rows);
    for (int c = 0; c < static_cast<int>(temperatures.size()); ++c) {
        const double t = temperatures[c];
        for (int r = 0; r < rows; ++r) {
            const double x = r / 100.0;
            // Each element is the triple {P, temperature, Inorm/I}; bkgr 0 leaves every element
            // unmasked.
            fitted.values.set(c, r, {1000 * (1 + x) + t, t, x});
            fitted.bkgr.set(c, r, 0);
            measured.values.set(c, r, {1000 * (1 + x) + t + 1, t, x});
            measured.bkgr.set(c, r, 0);
        }
    }
}

std::vector<std::string> curve_names(const VekPlot& plot) {
    std::vector<std::string> names;
    for (const GraphCurve* c : plot.curves()) names.push_back(c->name());
    return names;
}

std::vector<std::string> curve_titles(const VekPlot& plot) {
    std::vector<std::string> titles;
    for (const GraphCurve* c : plot.curves()) titles.push_back(c->title().text().toStdString());
    return titles;
}

TEST(CalibrationGraph, OneCurvePairPerTemperatureGroup) {
    calibration_image measured, fitted;
    fill_results(measured, fitted, {20.4, 30, 40.2});
    VekGraphForm form(nullptr, nullptr);
    // Shown so that the legend widget's visibility can be checked.
    form.show();
    VekPlot* plot = draw_calibration_graph(form, measured, fitted, "Pa", "C");
    ASSERT_EQ(plot, form.find_plot("data"));
    EXPECT_EQ(curve_names(*plot),
              (std::vector<std::string>{"loaded_t21", "calc_t21", "loaded_t30", "calc_t30", "loaded_t41", "calc_t41"}));
    EXPECT_EQ(plot->windowTitle(), "Calibration");
    // The pressure axis names its unit.
    EXPECT_EQ(plot->axisTitle(QwtPlot::xBottom).text(), "P(Pa)");
    EXPECT_EQ(plot->axisTitle(QwtPlot::yLeft).text(), "Inorm/I");
    EXPECT_TRUE(plot->get_x_mode());
    // Six curves but three legend entries: one per temperature, shared by each pair.
    EXPECT_EQ(plot->legend_entries(), 3);
    EXPECT_TRUE(plot->legend_widget()->isVisible());

    const GraphCurve* loaded = plot->curve("loaded_t30");
    const GraphCurve* calc = plot->curve("calc_t30");
    EXPECT_EQ(loaded->title().text(), "T = 30(C)");
    EXPECT_EQ(calc->title().text(), "T = 30(C)");
    EXPECT_EQ(loaded->style(), QwtPlotCurve::Dots);
    EXPECT_EQ(loaded->symbol()->style(), QwtSymbol::Diamond);
    EXPECT_EQ(loaded->symbol()->size(), QSize(5, 5));
    EXPECT_EQ(calc->style(), QwtPlotCurve::Lines);
    // Points: x = P, y = T, value = Inorm/I.
    const vek::profilePoint& p = calc->full_data().points[50];
    EXPECT_EQ(p.x, 1530.0);
    EXPECT_EQ(p.y, 30.0);
    EXPECT_EQ(p.value, 0.5);
    EXPECT_EQ(loaded->full_data().points[50].x, 1531.0);
    EXPECT_EQ(calc->full_data().size(), 101u);
}

// Every column is a group the run kept apart, however close its temperature
// to its neighbour's: it keeps its own curve pair of 101 points.
TEST(CalibrationGraph, NeighbouringColumnsCloseInTemperatureKeepTheirOwnCurvePairs) {
    calibration_image measured, fitted;
    // Rounded up these are 20, 21 and 25, all distinct, so whole degrees suffice, while calc_t21's
    // points keep y = 20.4.
    fill_results(measured, fitted, {20.0, 20.4, 25.0});
    VekGraphForm form(nullptr, nullptr);
    VekPlot* plot = draw_calibration_graph(form, measured, fitted, "Pa", "K");
    EXPECT_EQ(curve_names(*plot),
              (std::vector<std::string>{"loaded_t20", "calc_t20", "loaded_t21", "calc_t21", "loaded_t25", "calc_t25"}));
    EXPECT_EQ(plot->curve("calc_t21")->full_data().size(), 101u);
    EXPECT_EQ(plot->curve("calc_t21")->full_data().points[0].y, 20.4);
    EXPECT_EQ(plot->curve("calc_t25")->title().text(), "T = 25(K)");
}

// Columns drifting in steps within the tolerance are not chained into one
// curve: each column is a curve pair, and its legend tells its temperature
// from its neighbours'.
TEST(CalibrationGraph, ColumnsDriftingInSmallStepsAreNotChainedIntoOneCurve) {
    const struct {
        std::vector<double> temperatures;
        std::vector<std::string> labels;
    } rows[] = {
        {{20.0, 20.4, 20.8, 21.2}, {"20.0", "20.4", "20.8", "21.2"}},
        {{20.0, 20.3, 20.5, 20.8}, {"20.0", "20.3", "20.5", "20.8"}},
        {{20.5, 21.0}, {"20.5", "21.0"}},
        {{20.0, 20.5, 21.0, 21.5, 22.0}, {"20.0", "20.5", "21.0", "21.5", "22.0"}},
    };
    for (const auto& r : rows) {
        calibration_image measured, fitted;
        fill_results(measured, fitted, r.temperatures);
        VekGraphForm form(nullptr, nullptr);
        VekPlot* plot = draw_calibration_graph(form, measured, fitted, "kPa", "C");
        std::vector<std::string> names, titles;
        for (const std::string& label : r.labels) {
            names.insert(names.end(), {"loaded_t" + label, "calc_t" + label});
            // Both curves of a pair carry the same title, hence two copies per label.
            titles.insert(titles.end(), 2, "T = " + label + "(C)");
        }
        EXPECT_EQ(curve_names(*plot), names) << r.temperatures.size();
        EXPECT_EQ(curve_titles(*plot), titles) << r.temperatures.size();
        EXPECT_EQ(plot->axisTitle(QwtPlot::xBottom).text(), "P(kPa)");
    }
}

TEST(CalibrationGraph, GroupsRoundingToTheSameWholeDegreeShowTheirTemperatures) {
    // 20.4 and 21.0 are separate groups that both round up to 21.
    calibration_image measured, fitted;
    fill_results(measured, fitted, {20.4, 21.0});
    VekGraphForm form(nullptr, nullptr);
    VekPlot* plot = draw_calibration_graph(form, measured, fitted, "Pa", "C");
    EXPECT_EQ(curve_names(*plot),
              (std::vector<std::string>{"loaded_t20.4", "calc_t20.4", "loaded_t21.0", "calc_t21.0"}));
    EXPECT_EQ(plot->curve("calc_t20.4")->full_data().points[0].y, 20.4);
    EXPECT_EQ(plot->curve("calc_t21.0")->full_data().points[0].y, 21.0);
    EXPECT_EQ(plot->curve("calc_t20.4")->title().text(), "T = 20.4(C)");
    EXPECT_EQ(plot->curve("calc_t21.0")->title().text(), "T = 21.0(C)");
}

// Groups at one temperature (points of a shuffled campaign) share their
// legend, and each keeps its curve pair under a name of its own.
TEST(CalibrationGraph, GroupsAtOneTemperatureShareTheirLegend) {
    calibration_image measured, fitted;
    // Rounded up these give 21, 42, 21, 42; equal temperatures may share a label, and a repeated
    // name gets the suffix "_2".
    fill_results(measured, fitted, {20.2, 41.9, 20.2, 41.9});
    VekGraphForm form(nullptr, nullptr);
    VekPlot* plot = draw_calibration_graph(form, measured, fitted, "Pa", "C");
    EXPECT_EQ(curve_names(*plot),
              (std::vector<std::string>{"loaded_t21", "calc_t21", "loaded_t42", "calc_t42", "loaded_t21_2",
                                        "calc_t21_2", "loaded_t42_2", "calc_t42_2"}));
    EXPECT_EQ(curve_titles(*plot), (std::vector<std::string>{"T = 21(C)", "T = 21(C)", "T = 42(C)", "T = 42(C)",
                                                             "T = 21(C)", "T = 21(C)", "T = 42(C)", "T = 42(C)"}));
}

// The labels: whole degrees rounded up while they tell the temperatures
// apart, else the fewest decimals that do, for every label alike.
TEST(TemperatureLabels, TellTheTemperaturesApartWithTheFewestDecimals) {
    const struct {
        std::vector<double> temperatures;
        std::vector<std::string> labels;
    } rows[] = {
        {{20.4, 30, 40.2}, {"21", "30", "41"}},
        {{}, {}},
        {{20.2, 20.2, 30}, {"21", "21", "30"}},
        {{41.2, 41.9, 20.2, 41.2}, {"41.2", "41.9", "20.2", "41.2"}},
        {{20.02, 20.07, 30}, {"20.0", "20.1", "30.0"}},
        {{20.02, 20.04, 30}, {"20.02", "20.04", "30.00"}},
        {{293.12, 293.16}, {"293.1", "293.2"}},
        {{-5.2, -5.6}, {"-5.2", "-5.6"}},
        {{20.5, 20.5 + 1e-9}, {"20.500000000", "20.500000001"}},
    };
    for (const auto& r : rows) EXPECT_EQ(temperature_labels(r.temperatures), r.labels) << r.temperatures.size();
}

TEST(CalibrationGraph, MaskedElementsAreBackgroundPoints) {
    calibration_image measured, fitted;
    fill_results(measured, fitted, {20});
    // Masks column 0, row 7 in the measured image only.
    measured.bkgr.set(0, 7, 1);
    VekGraphForm form(nullptr, nullptr);
    VekPlot* plot = draw_calibration_graph(form, measured, fitted, "Pa", "C");
    EXPECT_TRUE(plot->curve("loaded_t20")->full_data().points[7].background);
    EXPECT_FALSE(plot->curve("calc_t20")->full_data().points[7].background);
    // The loaded curve reports two runs, lying on either side of the masked row 7.
    EXPECT_EQ(plot->curve("loaded_t20")->runs().size(), 2u);
}

TEST(CalibrationGraph, ImagesWithoutElementsDrawNothing) {
    calibration_image measured, fitted;
    VekGraphForm form(nullptr, nullptr);
    // With no elements a plot is still returned, only without curves.
    VekPlot* plot = draw_calibration_graph(form, measured, fitted, "Pa", "C");
    EXPECT_TRUE(plot->curves().empty());
}

TEST(CalibrationGraph, SavedFileOfThreeGroups) {
    temp_dir dir;
    calibration_image measured, fitted;
    fill_results(measured, fitted, {20.4, 30, 40.2});
    VekGraphForm form(nullptr, nullptr);
    // The exporter is installed before drawing and reads whatever draw_calibration_graph puts on
    // the same form.
    auto* exporter = new CalibrationGraphExporter(&form, table_in("Pa"));
    form.set_exporter(exporter);
    draw_calibration_graph(form, measured, fitted, "Pa", "C");
    exporter->save_text(dir.file("graph.csv"));

    std::istringstream text(read_file(dir.file("graph.csv")));
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    // Two header lines plus one line per row of the 101-row images.
    ASSERT_EQ(lines.size(), 2u + 101u);
    EXPECT_EQ(lines[0], "T = 21(C),T = 21(C),T = 30(C),T = 30(C),T = 41(C),T = 41(C),");
    EXPECT_EQ(lines[1], "P(Pa),Inorm/I,P(Pa),Inorm/I,P(Pa),Inorm/I,P(Pa),Inorm/I,P(Pa),Inorm/I,P(Pa),Inorm/I,");
    // Row 0 has x = 0: fitted P = 1000 + t and measured one more, so 20.4 gives 1021.4 loaded and
    // 1020.4 calc, value 0.
    EXPECT_EQ(lines[2], "1021.4,0,1020.4,0,1031,0,1030,0,1041.2,0,1040.2,0,");
    // Row 100 has x = 1, so P doubles the 1000 base: 2021.4 loaded, value 1.
    EXPECT_EQ(lines.back(), "2021.4,1,2020.4,1,2031,1,2030,1,2041.2,1,2040.2,1,");
    for (const std::string& line : lines) EXPECT_EQ(line.back(), ',');
}

// ---------------------------------------------------------------- the main window's action

class GraphAction : public ::testing::Test {
protected:
    void SetUp() override {
        // These images are shared across tests, so each test starts and ends with them empty.
        calibration_measured().resize(0, 0);
        calibration_fitted().resize(0, 0);
        window.calibration = table_in("Pa");
    }
    void TearDown() override {
        calibration_measured().resize(0, 0);
        calibration_fitted().resize(0, 0);
    }
    void calculate(const std::vector<double>& temperatures) {
        fill_results(calibration_measured(), calibration_fitted(), temperatures);
        // calculated marks new results for the graph action to draw.
        window.calculated = true;
    }

    QLumeter window;
};

TEST_F(GraphAction, DoesNothingBeforeAnyCalculation) {
    // Set without results: with empty images no form is created and the flag stays set.
    window.calculated = true;
    window.graphShowAction->trigger();
    EXPECT_EQ(window.graph_form, nullptr);
    EXPECT_TRUE(window.calculated);
}

TEST_F(GraphAction, DrawsOnceAfterACalculationAndOnlyShowsAfterwards) {
    calculate({20.4, 30, 40.2});
    window.graphShowAction->trigger();
    ASSERT_NE(window.graph_form, nullptr);
    EXPECT_EQ(window.graph_form->parent(), &window);
    EXPECT_TRUE(window.graph_form->isVisible());
    // Drawing clears calculated, so a later trigger without a new calculation only shows the form.
    EXPECT_FALSE(window.calculated);
    VekPlot* plot = window.graph_form->find_plot("data");
    ASSERT_NE(plot, nullptr);
    const GraphCurve* first = plot->curve("calc_t30");
    ASSERT_NE(first, nullptr);
    EXPECT_NE(qobject_cast<CalibrationGraphExporter*>(window.graph_form->get_exporter()), nullptr);

    window.graph_form->close();
    // New data without setting calculated must not be drawn.
    fill_results(calibration_measured(), calibration_fitted(), {50});  // not calculated: not drawn
    window.viewShow_GraphAction->trigger();
    EXPECT_TRUE(window.graph_form->isVisible());
    // The same curve object proves the graph was shown again, not redrawn.
    EXPECT_EQ(plot->curve("calc_t30"), first);
    EXPECT_EQ(plot->curve("calc_t50"), nullptr);
}

TEST_F(GraphAction, RedrawsAfterTheNextCalculationWithTheTablesUnits) {
    calculate({20});
    window.graphShowAction->trigger();
    VekGraphForm* form = window.graph_form;
    window.calibration = table_in("bar");
    calculate({25, 35});
    window.graphShowAction->trigger();
    // A new calculation reuses the existing form rather than creating another.
    EXPECT_EQ(window.graph_form, form);
    EXPECT_EQ(curve_names(*form->find_plot("data")),
              (std::vector<std::string>{"loaded_t25", "calc_t25", "loaded_t35", "calc_t35"}));
    // Redrawing replaces the old curves and keeps a single plot.
    EXPECT_EQ(form->plots().size(), 1u);
    auto* exporter = qobject_cast<CalibrationGraphExporter*>(form->get_exporter());
    ASSERT_NE(exporter, nullptr);
    // The exporter takes the table current at redraw time, so its unit changes from Pa to bar.
    EXPECT_EQ(exporter->get_calibration().p_unit, "bar");
}

}  // namespace
