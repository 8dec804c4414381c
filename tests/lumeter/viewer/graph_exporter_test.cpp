/*
 * Checks the profile exporter, which writes a graph form's curves either as text or as a Tecplot
 * point file. The reference curve "data" is taken from the plot "data", or else from the first
 * plot, and fixes the rows and their X and Y. Every curve adds one column, and a background point
 * or a row past a curve's end writes "na". Files ending in .csv, in any case, get commas, and any
 * other name gets tabs. Numbers use the shortest form that reads back exactly, whatever the global
 * locale. Failures throw `vek::FileError` or `vek::AlgoError` and leave no file behind, and the
 * form owns and deletes its exporter.
 */
#include "graph_exporter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

#include "round_trip_values.h"
#include "test_support.h"
#include "vek_errors.h"
#include "vek_graph.h"

namespace {

using lumeter_test::read_file;
using lumeter_test::temp_dir;
using points_t = std::vector<vek::profilePoint>;

// Background points store 77, so "na" must come from the background flag and not from the value.
constexpr double bg = -999.0;  // marks a background point in the value lists below

// Points at x = 0, 0.5, 1, ... on the row y; a value of bg makes a
// background point.
points_t row_points(const std::vector<double>& values, double y = 0.0) {
    points_t points;
    // x steps by 0.5 per value, so i = 3 gives x = 1.5.
    for (std::size_t i = 0; i < values.size(); ++i)
        points.emplace_back(0.5 * static_cast<double>(i), y, values[i] == bg ? 77.0 : values[i], values[i] == bg);
    return points;
}

// The view's profile graph with vectors: "data" (Field), "u_data" (U) and
// "v_data" (V).
class ProfileExport : public ::testing::Test {
protected:
    void SetUp() override {
        // The window title becomes both the Tecplot TITLE and the zone's T.
        form.setWindowTitle("Iref, U, V");
        form.set_exporter(exporter);
        VekPlot* plot = form.plot("data", true);
        // The third argument heads the text column ("Field"), and the second names the Tecplot
        // variable ("data").
        plot->add_curve(row_points({1.5, 1.0 / 3.0, bg, 1234567.0}), "data", "Field", true, true);
        plot->add_curve(row_points({10, bg, 30, 40}), "u_data", "U", true, true);
        plot->add_curve(row_points({-1, -2, -3, bg}), "v_data", "V", true, true);
    }
    // Each call overwrites the named file and returns what was written.
    std::string text_of(const std::string& name, bool tecplot = false) {
        const std::string file = dir.file(name);
        if (tecplot)
            exporter->save_tecplot(file);
        else
            exporter->save_text(file);
        return read_file(file);
    }

    temp_dir dir;
    VekGraphForm form{nullptr, "graph"};
    // `form` is declared before this member, so it exists when the exporter is given it as parent,
    // and deleting the form frees the exporter.
    ProfileGraphExporter* exporter = new ProfileGraphExporter(&form);
};

TEST_F(ProfileExport, CommaSeparatedTextForCsv) {
    // 1/3 needs 16 digits to read back exactly, and 1234567 is written without an exponent.
    EXPECT_EQ(text_of("profile.csv"),
              "X,Y,Field,U,V\n"
              "0,0,1.5,10,-1\n"
              "0.5,0,0.3333333333333333,na,-2\n"
              "1,0,na,30,-3\n"
              "1.5,0,1234567,40,na\n");
}

TEST_F(ProfileExport, TabSeparatedTextForAnyOtherExtension) {
    const std::string expected =
        "X\tY\tField\tU\tV\n"
        "0\t0\t1.5\t10\t-1\n"
        "0.5\t0\t0.3333333333333333\tna\t-2\n"
        "1\t0\tna\t30\t-3\n"
        "1.5\t0\t1234567\t40\tna\n";
    EXPECT_EQ(text_of("profile.txt"), expected);
    EXPECT_EQ(text_of("profile"), expected);
    // Only a final ".csv" selects commas, so "profile.csv.txt" is tab-separated.
    EXPECT_EQ(text_of("profile.csv.txt"), expected);
}

TEST_F(ProfileExport, CsvInAnyCaseIsCommaSeparated) {
    EXPECT_EQ(text_of("profile.CSV"), text_of("profile.csv"));
    EXPECT_EQ(text_of("profile.Csv"), text_of("profile.csv"));
}

TEST_F(ProfileExport, TecplotPointFile) {
    EXPECT_EQ(text_of("profile.dat", true),
              "TITLE=\"Iref, U, V\"\n"
              "VARIABLES =\"x\" \"y\" \"data\" \"u_data\" \"v_data\" \n"
              "ZONE T=\"Iref, U, V\" I=4,J=1,K=1,F=POINT\n"
              "DT=(DOUBLE DOUBLE DOUBLE DOUBLE DOUBLE )\n"
              "0 0 1.5 10 -1\n"
              "0.5 0 0.3333333333333333 na -2\n"
              "1 0 na 30 -3\n"
              "1.5 0 1234567 40 na\n");
}

TEST_F(ProfileExport, NumbersDoNotFollowTheUserLocale) {
    // German number formatting uses a decimal comma. Constructing this locale throws
    // `std::runtime_error` where it is not installed.
    const std::locale previous = std::locale::global(std::locale("de_DE.utf8"));
    const std::string text = text_of("profile.csv");
    const std::string tecplot = text_of("profile.dat", true);
    // The locale is restored before the checks, so no later test runs under it.
    std::locale::global(previous);
    EXPECT_NE(text.find("0.5,0,0.3333333333333333,na,-2\n"), std::string::npos) << text;
    EXPECT_NE(tecplot.find("0.5 0 0.3333333333333333 na -2\n"), std::string::npos) << tecplot;
}

TEST_F(ProfileExport, CurveShorterThanTheReferenceGetsNa) {
    // A two-point curve adds a column that is "na" in the rows it lacks. The row count stays 4,
    // set by the reference.
    form.find_plot("data")->add_curve(row_points({5, 6}), "short", "Short", true, true);
    EXPECT_EQ(text_of("profile.csv"),
              "X,Y,Field,U,V,Short\n"
              "0,0,1.5,10,-1,5\n"
              "0.5,0,0.3333333333333333,na,-2,6\n"
              "1,0,na,30,-3,na\n"
              "1.5,0,1234567,40,na,na\n");
    const std::string tecplot = text_of("profile.dat", true);
    EXPECT_NE(tecplot.find("I=4,"), std::string::npos);
    EXPECT_NE(tecplot.find("\n1.5 0 1234567 40 na na\n"), std::string::npos) << tecplot;
}

// Every number of the three forms reads back as the very value: positions
// and values over the whole double range.
TEST(GraphExport, EveryNumberWrittenReadsBackExactly) {
    const std::vector<double> values = lumeter_test::round_trip_doubles();
    points_t points;
    // x runs through the values, y through them reversed and the value column through them shifted
    // by one, so each value appears in each column.
    for (std::size_t i = 0; i < values.size(); ++i)
        points.emplace_back(values[i], values[values.size() - 1 - i], values[(i + 1) % values.size()], false);
    temp_dir dir;
    VekGraphForm form{nullptr, "graph"};
    auto* exporter = new ProfileGraphExporter(&form);
    form.set_exporter(exporter);
    form.plot("data", true)->add_curve(points, "data", "Field", true, true);
    for (const char* name : {"p.csv", "p.txt", "p.dat"}) {
        SCOPED_TRACE(name);
        const std::string file = dir.file(name);
        const bool tecplot = std::string(name) == "p.dat";
        if (tecplot)
            exporter->save_tecplot(file);
        else
            exporter->save_text(file);
        std::istringstream in(read_file(file));
        std::string line;
        // Skips the header lines, one for text and four for Tecplot.
        for (int head = tecplot ? 4 : 1; head > 0; --head) std::getline(in, line);
        std::size_t row = 0;
        while (std::getline(in, line)) {
            ASSERT_LT(row, points.size());
            // Turning commas into spaces lets one tokenizer read all three forms.
            std::replace(line.begin(), line.end(), ',', ' ');
            std::istringstream fields(line);
            const double want[3] = {points[row].x, points[row].y, points[row].value};
            for (double w : want) {
                std::string token;
                fields >> token;
                double got = 0;
                // `from_chars` ignores the locale and must consume the whole token.
                const auto result = std::from_chars(token.data(), token.data() + token.size(), got);
                EXPECT_TRUE(result.ec == std::errc() && result.ptr == token.data() + token.size()) << token;
                EXPECT_TRUE(lumeter_test::same_bits(got, w)) << row << ": " << token;
            }
            ++row;
        }
        EXPECT_EQ(row, points.size());
    }
}

TEST_F(ProfileExport, UnwritableFileThrowsFileErrorAndWritesNothing) {
    // The parent directory does not exist, so the file cannot be opened.
    const std::string file = (dir.path() / "missing" / "profile.csv").string();
    const struct {
        bool tecplot;
        int line;
    } cases[] = {{false, 371}, {true, 452}};
    for (const auto& c : cases) {
        try {
            if (c.tecplot)
                exporter->save_tecplot(file);
            else
                exporter->save_text(file);
            FAIL() << "no error";
        } catch (const vek::FileError& e) {
            EXPECT_STREQ(e.msg, "Can't open file for writing!");
            EXPECT_STREQ(e.file, "field_view_ops");
            EXPECT_EQ(e.line, c.line);
            EXPECT_EQ(e.code, 4);
        }
    }
    // A failed open creates no directory.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing"));
}

TEST(GraphExport, TecplotZoneCountsTheRowsWritten) {
    temp_dir dir;
    VekGraphForm form(nullptr, "graph");
    form.setWindowTitle("Iref");
    auto* exporter = new ProfileGraphExporter(&form);
    std::vector<double> values(101);
    // 101 points at x = 0, 0.5, ..., 50 on row y = 3, with values 0 to 100.
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<double>(i);
    VekPlot* plot = form.plot("data", true);
    plot->add_curve(row_points(values, 3.0), "data", "Field", true, true);

    exporter->save_tecplot(dir.file("a.dat"));
    std::istringstream lines(read_file(dir.file("a.dat")));
    std::string line;
    std::vector<std::string> all;
    while (std::getline(lines, line)) all.push_back(line);
    // Four header lines and one line per point.
    ASSERT_EQ(all.size(), 4u + 101u);
    EXPECT_EQ(all[2], "ZONE T=\"Iref\" I=101,J=1,K=1,F=POINT");
    EXPECT_EQ(all[4], "0 3 0");
    EXPECT_EQ(all.back(), "50 3 100");

    // Unevenly spaced points, and points along a column (y as abscissa):
    // I is still the number of rows.
    points_t uneven = {{0, 0, 1, false}, {1, 0, 2, false}, {7, 0, 3, false}};
    // The plot "data" is asked for again and given a new "data" curve, which becomes the
    // reference.
    plot = form.plot("data", false);
    plot->add_curve(uneven, "data", "Field", true, true);
    exporter->save_tecplot(dir.file("b.dat"));
    EXPECT_NE(read_file(dir.file("b.dat")).find("I=3,J=1"), std::string::npos);

    // A single point makes a zone of one.
    plot->add_curve(row_points({4.5}), "data", "Field", true, true);
    // The single-point curve replaces the uneven one as "data".
    exporter->save_tecplot(dir.file("c.dat"));
    EXPECT_EQ(read_file(dir.file("c.dat")),
              "TITLE=\"Iref\"\nVARIABLES =\"x\" \"y\" \"data\" \nZONE T=\"Iref\" I=1,J=1,K=1,F=POINT\n"
              "DT=(DOUBLE DOUBLE DOUBLE )\n0 0 4.5\n");
}

TEST(GraphExport, EmptyProfile) {
    // A click without a drag gives a profile without points.
    temp_dir dir;
    VekGraphForm form(nullptr, "graph");
    auto* exporter = new ProfileGraphExporter(&form);
    // A text export writes only the header, while Tecplot throws before creating its file.
    form.plot("data", true)->add_curve({}, "data", "Field", true, true);
    exporter->save_text(dir.file("a.csv"));
    EXPECT_EQ(read_file(dir.file("a.csv")), "X,Y,Field\n");
    try {
        exporter->save_tecplot(dir.file("a.dat"));
        FAIL() << "no error";
    } catch (const vek::AlgoError& e) {
        EXPECT_STREQ(e.msg, "There are no points to save!");
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("a.dat")));
}

TEST(GraphExport, ReferenceIsThePlotDataOrElseTheFirstPlot) {
    temp_dir dir;
    VekGraphForm form(nullptr, "graph");
    auto* exporter = new ProfileGraphExporter(&form);
    // The plot "other" also holds a curve named "data", yet the plot "data" supplies the
    // reference. Its three rows give Other "na" in the third, and the columns follow the plots'
    // order.
    form.plot("other", true)->add_curve(row_points({1, 2}, 5.0), "data", "Other", true, true);
    form.plot("data", true)->add_curve(row_points({7, 8, 9}), "data", "Field", true, true);
    exporter->save_text(dir.file("a.csv"));
    EXPECT_EQ(read_file(dir.file("a.csv")), "X,Y,Other,Field\n0,0,1,7\n0.5,0,2,8\n1,0,na,9\n");

    form.remove_plot("data");
    exporter->save_text(dir.file("b.csv"));
    // With the plot "data" gone, the first plot's "data" curve sets the rows, on y = 5.
    EXPECT_EQ(read_file(dir.file("b.csv")), "X,Y,Other\n0,5,1\n0.5,5,2\n");
}

TEST(GraphExport, MissingReferenceCurveThrowsAlgoError) {
    temp_dir dir;
    VekGraphForm form(nullptr, "graph");
    auto* exporter = new ProfileGraphExporter(&form);
    // Throws both when there is no plot at all and when the plot lacks a "data" curve, and creates
    // no file in either case.
    auto expect_algo_error = [&](const std::string& name) {
        try {
            exporter->save_text(dir.file(name));
            FAIL() << "no error";
        } catch (const vek::AlgoError& e) {
            EXPECT_STREQ(e.msg, "Trying to get not existing data!");
        }
        EXPECT_FALSE(std::filesystem::exists(dir.file(name)));
    };
    expect_algo_error("no_plot.csv");
    form.plot("data", true)->add_curve(row_points({1}), "u_data", "U", true, true);
    expect_algo_error("no_curve.csv");
}

TEST(GraphExport, ExporterGoesWithItsForm) {
    auto* form = new VekGraphForm(nullptr, "graph");
    // The second argument is the mode. The QPointer becomes null once the form deletes the
    // exporter.
    QPointer<ProfileGraphExporter> exporter = new ProfileGraphExporter(form, 0);
    EXPECT_EQ(exporter->get_form(), form);
    EXPECT_EQ(exporter->get_mode(), 0);
    delete form;
    EXPECT_TRUE(exporter.isNull());
}

}  // namespace
