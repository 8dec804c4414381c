/*
 * Tests the exporter that writes a calibration graph's curves to a file as comma-separated text.
 * The fixture fills the "data" plot of a graph form with four curves at two temperatures, each
 * measured curve followed by its calculated one, and gives the form an exporter built on a table
 * in Pa. Each test then calls save_text directly, or clicks the form's save button with the file
 * chooser and message hooks replaced, and compares the file it gets. Each curve gives two columns,
 * pressure then ratio, and each row holds one point index across all curves.
 */
#include "calibration_graph.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QToolButton>

#include <filesystem>
#include <string>
#include <vector>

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
    // Every point starts with its last constructor argument false, unlike the point the
    // short-curve test marks as background to get "na".
    for (const auto& p : pv) points.emplace_back(p.first, t, p.second, false);
    return points;
}

// Only the units are set: p_unit becomes the "P(unit)" column headers, as the bar test shows.
vek::vek_calibration table_in(const std::string& p_unit) {
    vek::vek_calibration table;
    table.p_unit = p_unit;
    table.t_unit = "C";
    return table;
}

class CalibrationExport : public ::testing::Test {
protected:
    void SetUp() override {
        form.set_exporter(exporter);
        VekPlot* plot = form.plot("data", true);
        // The curve is at 20.4 but titled "T = 21(C)", and the header shows 21: the export takes
        // the title as given, not the temperature.
        plot->add_curve(curve_points(20.4, {{1000, 1.5}, {2000, 1.0 / 3.0}, {3000, 0.25}}), "loaded_t21",
                        "T = 21(C)", true, false);
        plot->add_curve(curve_points(20.4, {{1010, 1.4}, {2020, 0.3}, {3030, 0.2}}), "calc_t21", "T = 21(C)", true,
                        true);
        // 123456789 comes out as "1.23457e+08", and 1/3 as "0.333333": six significant digits.
        plot->add_curve(curve_points(30, {{1500, 2}, {2500, 1}, {123456789, 0.5}}), "loaded_t30", "T = 30(C)", true,
                        false);
        plot->add_curve(curve_points(30, {{1600, 1.9}, {2600, 0.9}, {3600, 0.4}}), "calc_t30", "T = 30(C)", true,
                        true);
    }

    temp_dir dir;
    VekGraphForm form{nullptr, nullptr};
    // Members are built in declaration order, so the form exists before the exporter takes its
    // address.
    CalibrationGraphExporter* exporter = new CalibrationGraphExporter(&form, table_in("Pa"));
};

// One title per curve on the first line, two column names per curve on the second, and every
// field, the last included, ends with a comma.
const char* const expected_csv =
    "T = 21(C),T = 21(C),T = 30(C),T = 30(C),\n"
    "P(Pa),Inorm/I,P(Pa),Inorm/I,P(Pa),Inorm/I,P(Pa),Inorm/I,\n"
    "1000,1.5,1010,1.4,1500,2,1600,1.9,\n"
    "2000,0.333333,2020,0.3,2500,1,2600,0.9,\n"
    "3000,0.25,3030,0.2,1.23457e+08,0.5,3600,0.4,\n";

TEST_F(CalibrationExport, CommaSeparatedWhateverTheExtension) {
    for (const char* name : {"graph.csv", "graph.txt", "graph"}) {
        exporter->save_text(dir.file(name));
        EXPECT_EQ(read_file(dir.file(name)), expected_csv) << name;
    }
}

// An empty name neither creates a file nor throws.
TEST_F(CalibrationExport, EmptyNameWritesNothing) {
    exporter->save_text("");
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// The folder "missing" doesn't exist, so opening fails; reaching FAIL means nothing was thrown.
TEST_F(CalibrationExport, UnwritableFileThrowsAlgoError) {
    try {
        exporter->save_text(dir.file("missing/graph.csv"));
        FAIL() << "no error";
    } catch (const vek::AlgoError& e) {
        EXPECT_STREQ(e.msg, "Cannot open CSV file for writing");
        EXPECT_STREQ(e.file, "vek_calibration.ui");
        EXPECT_EQ(e.line, 56);
        EXPECT_EQ(e.code, 6);
    }
}

// The added curve has two points where the first curve has three: rows still run to the first
// curve's length, a point the curve lacks gives "na,na", and its background point keeps its
// pressure but gives "na" for the ratio.
TEST_F(CalibrationExport, CurveShorterThanTheFirstAndPointsWithoutValueGetNa) {
    VekPlot* plot = form.find_plot("data");
    points_t measured = curve_points(40.2, {{100, 3}, {200, 2}});
    measured[1].background = true;
    plot->add_curve(measured, "loaded_t41", "T = 41(C)", true, false);
    exporter->save_text(dir.file("graph.csv"));
    const std::string text = read_file(dir.file("graph.csv"));
    EXPECT_NE(text.find("1600,1.9,100,3,\n"), std::string::npos) << text;
    EXPECT_NE(text.find("2600,0.9,200,na,\n"), std::string::npos) << text;
    EXPECT_NE(text.find("3600,0.4,na,na,\n"), std::string::npos) << text;
}

TEST_F(CalibrationExport, ColumnsNameTheTablesPressureUnit) {
    exporter->set_calibration(table_in("bar"));
    exporter->save_text(dir.file("graph.csv"));
    EXPECT_NE(read_file(dir.file("graph.csv")).find("\nP(bar),Inorm/I,P(bar),"), std::string::npos);
}

// Asking for the plot again with true leaves it without curves, as the output of two empty header
// lines shows.
TEST_F(CalibrationExport, NoCurvesGiveTheTwoHeaderLinesOnly) {
    form.plot("data", true);
    exporter->save_text(dir.file("graph.csv"));
    EXPECT_EQ(read_file(dir.file("graph.csv")), "\n\n");
}

TEST_F(CalibrationExport, TecplotChoiceIsRefusedThroughTheSaveButton) {
    std::vector<std::string> messages;
    vek::set_custom_message_fun([&messages](const std::string& text) { messages.push_back(text); }, nullptr);
    const std::string file = dir.file("graph.dat");
    const file_chooser_hook previous = set_file_chooser_hook([&file](const file_dialog_request&, std::vector<std::string>& chosen) {
        chosen.assign(1, file);
        return true;
    });
    QTest::mouseClick(form.save_button, Qt::LeftButton);
    // Both hooks are restored before the ASSERT below, which would return early and leave them
    // installed for later tests.
    set_file_chooser_hook(previous);
    vek::set_default_message_fun();
    EXPECT_FALSE(std::filesystem::exists(file));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "The calibration graph is saved as comma-separated text only!\n" + file);
}

}  // namespace
