/*
 * Tests the range dialog of a graph form. It covers how the dialog is opened from the form's range
 * button and the box and rows it builds for each plot and visible curve. It also covers how Apply,
 * Ok, Cancel and Restore Default change the range points stored in each curve's full data, and
 * with them the clipped values the curve shows. The RangeForm fixture builds one form with a
 * "data" plot of three curves (one hidden, one holding a background point) and a plot with no
 * curves. open_range schedules the test's actions on a zero-delay timer before clicking the
 * button, so they run inside the dialog's own modal loop.
 */
#include "vek_graph_range.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QValidator>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dialog_driver.h"
#include "messages.h"
#include "vek_graph.h"

namespace {

using lumeter_test::type_into;
using points_t = std::vector<vek::profilePoint>;

// Points lie at x = 0, 1, 2, ... with y 0; a missing background flag counts as false, so
// value_points({10, 0, 30}, {false, true, false}) makes only the middle point background.
points_t value_points(const std::vector<double>& values, const std::vector<bool>& background = {}) {
    points_t points;
    for (std::size_t i = 0; i < values.size(); ++i)
        points.emplace_back(static_cast<double>(i), 0.0, values[i], i < background.size() && background[i]);
    return points;
}

// Reads the curve's shown data, which holds values already clipped to the range in force, so tests
// compare it with the clamped values they expect.
std::vector<double> shown_values(const GraphCurve& curve) {
    std::vector<double> out;
    for (std::size_t i = 0; i < curve.shown_data().size(); ++i) out.push_back(curve.shown_data().y(i));
    return out;
}

// Opens a graph form's range form with its button and runs actions inside
// its modal loop; returns the dialog's result (-1 when the actions left it
// open).
int open_range(VekGraphForm& form, const std::function<void(VekGraphRangeForm&)>& actions) {
    // Stays -2 when no range form is found after the click, which tells that case apart from -1,
    // the result for a dialog the actions left open.
    int result = -2;
    // With a zero delay the lambda fires once an event loop runs; the click below opens the modal
    // dialog, so the lambda runs inside that loop while the dialog is up. The form is the context
    // object, so the timer is dropped if the form goes away first.
    QTimer::singleShot(0, &form, [&form, &actions, &result] {
        auto* range = form.findChild<VekGraphRangeForm*>();
        if (!range) return;
        actions(*range);
        // Without this the modal loop would never end and the click below would never return,
        // hanging the test.
        if (range->isVisible()) range->done(-1);
    });
    QTest::mouseClick(form.range_button, Qt::LeftButton);
    // The range form outlives its closing as the graph form's child, so its result can still be
    // read here.
    if (auto* range = form.findChild<VekGraphRangeForm*>()) result = range->result();
    return result;
}

void click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

class RangeForm : public ::testing::Test {
protected:
    void SetUp() override {
        // The second argument is the plot's x mode; the titles set the box title "Iref" that the
        // first test checks.
        plot = form.plot("data", true);
        plot->set_titles("Iref", "x", "f");
        // Values 1, 5, 9, 3 give the default range 1 to 9; the "hidden" curve is added invisible
        // and so gets no row.
        plot->add_curve(value_points({1, 5, 9, 3}), "data", "Field", true, true);
        plot->add_curve(value_points({2, 4}), "hidden", "Hidden", false, true);
        // The background point's stored 0 is not counted, so this curve's data range is 10 to 30,
        // as the "(default: 10, 30)" label shows.
        plot->add_curve(value_points({10, 0, 30}, {false, true, false}), "u_data", "U", true, true);
        form.plot("empty", true);
        form.show();
    }
    GraphCurve& field() { return *plot->curve("data"); }
    CurveData& field_data() { return field().full_data(); }
    // Boxes are looked up by plot name and edits by curve name; both helpers assume they exist,
    // since the results are dereferenced or used directly.
    static RangeGroupBox& data_box(VekGraphRangeForm& range) { return *range.box("data"); }
    static QLineEdit* min_edit(VekGraphRangeForm& range) { return data_box(range).min_edit("data"); }
    static QLineEdit* max_edit(VekGraphRangeForm& range) { return data_box(range).max_edit("data"); }
    // Types into the "data" row and presses a button.
    static void type_and(VekGraphRangeForm& range, const QString& min, const QString& max, QPushButton* button) {
        type_into(min_edit(range), min);
        type_into(max_edit(range), max);
        click(button);
    }

    // Declared before plot, so the form exists when SetUp asks it for a plot.
    VekGraphForm form{nullptr, "graph"};
    VekPlot* plot = nullptr;
};

TEST_F(RangeForm, OneBoxPerPlotAndOneRowPerVisibleCurve) {
    open_range(form, [](VekGraphRangeForm& range) {
        EXPECT_EQ(range.objectName(), "range_form");
        EXPECT_TRUE(range.isModal());
        RangeGroupBox* data = range.box("data");
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->title(), "Iref");
        EXPECT_EQ(data->row_count(), 2);
        EXPECT_TRUE(data->has_row("data"));
        EXPECT_TRUE(data->has_row("u_data"));
        EXPECT_FALSE(data->has_row("hidden"));
        // A plot without visible curves still gets its (empty) box.
        ASSERT_NE(range.box("empty"), nullptr);
        EXPECT_EQ(range.box("empty")->row_count(), 0);

        // The edits open on the data range of the "data" curve, 1 and 9.
        EXPECT_EQ(min_edit(range)->text(), "1");
        EXPECT_EQ(max_edit(range)->text(), "9");
        EXPECT_EQ(min_edit(range)->validator()->objectName(), "min_ledit_validator");
        EXPECT_EQ(max_edit(range)->validator()->objectName(), "max_ledit_validator");
        QStringList labels;
        for (const QLabel* label : data->findChildren<QLabel*>()) labels << label->text();
        EXPECT_TRUE(labels.contains("Field:"));
        EXPECT_TRUE(labels.contains("U:"));
        EXPECT_TRUE(labels.contains("min:"));
        EXPECT_TRUE(labels.contains("max:"));
        EXPECT_TRUE(labels.contains("(default: 1, 9)"));
        EXPECT_TRUE(labels.contains("(default: 10, 30)"));
        EXPECT_EQ(range.apply_button->text(), "&Apply");
        EXPECT_EQ(range.default_button->text(), "&Restore Default");
        EXPECT_EQ(range.ok_button->text(), "&Ok");
        EXPECT_EQ(range.cancel_button->text(), "&Cancel");
    });
}

TEST_F(RangeForm, ApplyLimitsTheShownValuesAndOkCloses) {
    const int result = open_range(form, [this](VekGraphRangeForm& range) {
        type_and(range, "2", "6", range.apply_button);
        EXPECT_TRUE(range.isVisible());
        // Apply leaves the dialog open and writes the typed values straight into the curve's range
        // points.
        EXPECT_EQ(field_data().range_min.value, 2);
        EXPECT_EQ(field_data().range_max.value, 6);
        // Only the value is replaced: the point keeps the x of the data's own minimum, value 1 at
        // x 0.
        EXPECT_EQ(field_data().range_min.x, 0);  // the point is the data's own, with the typed value
        // Clamping 1, 5, 9, 3 to [2, 6] gives 2, 5, 6, 3.
        EXPECT_EQ(shown_values(field()), (std::vector<double>{2, 5, 6, 3}));
        type_and(range, "3", "4", range.ok_button);
    });
    // Ok applies 3 and 4 before closing: 1 becomes 3, 5 and 9 become 4, and 3 stays.
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(shown_values(field()), (std::vector<double>{3, 4, 4, 3}));
    // The data themselves are never changed.
    EXPECT_EQ(field_data().points[2].value, 9);
    EXPECT_EQ(field_data().data_max.value, 9);
}

TEST_F(RangeForm, CancelRightAfterOpeningKeepsTheRangesInForce) {
    open_range(form, [](VekGraphRangeForm& range) { type_and(range, "2", "6", range.ok_button); });
    const int result = open_range(form, [](VekGraphRangeForm& range) {
        // The second opening shows the ranges the first one left in force.
        EXPECT_EQ(min_edit(range)->text(), "2");
        EXPECT_EQ(max_edit(range)->text(), "6");
        click(range.cancel_button);
    });
    EXPECT_EQ(result, QDialog::Rejected);
    EXPECT_EQ(field_data().range_min.value, 2);
    EXPECT_EQ(field_data().range_max.value, 6);
    EXPECT_EQ(shown_values(field()), (std::vector<double>{2, 5, 6, 3}));
    // On a first opening the ranges in force are the data ranges.
    GraphCurve& u = *plot->curve("u_data");
    EXPECT_EQ(u.full_data().range_min.value, 10);
    EXPECT_EQ(u.full_data().range_max.value, 30);
}

TEST_F(RangeForm, CancelAfterFurtherTypingReturnsToTheLastAppliedValues) {
    open_range(form, [this](VekGraphRangeForm& range) {
        type_and(range, "2", "6", range.apply_button);
        // Cancel throws away the typed 4 and 5 and returns to 2 and 6, the values last applied,
        // then closes the dialog.
        type_and(range, "4", "5", range.cancel_button);
        EXPECT_FALSE(range.isVisible());
        EXPECT_EQ(field_data().range_min.value, 2);
        EXPECT_EQ(field_data().range_max.value, 6);
    });
    EXPECT_EQ(shown_values(field()), (std::vector<double>{2, 5, 6, 3}));
}

TEST_F(RangeForm, RestoreDefaultGivesTheDataRange) {
    open_range(form, [this](VekGraphRangeForm& range) {
        type_and(range, "2", "6", range.apply_button);
        // Restore Default sets both the range points and the edits back to the data range 1 to 9,
        // without closing.
        click(range.default_button);
        EXPECT_TRUE(range.isVisible());
        EXPECT_EQ(field_data().range_min.value, 1);
        EXPECT_EQ(field_data().range_max.value, 9);
        EXPECT_EQ(min_edit(range)->text(), "1");
        EXPECT_EQ(max_edit(range)->text(), "9");
        EXPECT_EQ(shown_values(field()), (std::vector<double>{1, 5, 9, 3}));
    });
}

TEST_F(RangeForm, MinAboveMaxIsAppliedAsTyped) {
    open_range(form, [this](VekGraphRangeForm& range) {
        type_and(range, "7", "4", range.apply_button);
        EXPECT_EQ(field_data().range_min.value, 7);
        EXPECT_EQ(field_data().range_max.value, 4);
        EXPECT_EQ(max_edit(range)->text(), "7");
        // The minimum is tested first: 1, 5 and 3 fall below 7 and become 7, and 9 is above 4 and
        // becomes 4.
        EXPECT_EQ(shown_values(field()), (std::vector<double>{7, 7, 4, 7}));
    });
}

// An empty edit applies 0; a text that is no number is refused where it
// stands, with a message, and applies nothing.
TEST_F(RangeForm, AnEmptyEditAppliesZeroAndTextThatIsNoNumberIsRefused) {
    std::vector<std::string> told;
    // Messages are collected in told instead of being shown; the second function always answers
    // false.
    vek::set_custom_message_fun([&told](const std::string& text) { told.push_back(text); },
                                [](const std::string&) { return false; });
    open_range(form, [this](VekGraphRangeForm& range) {
        min_edit(range)->setText("");
        max_edit(range)->setText("");
        click(range.apply_button);
        EXPECT_EQ(field_data().range_min.value, 0);
        EXPECT_EQ(field_data().range_max.value, 0);
        min_edit(range)->setText("abc");
        max_edit(range)->setText("5");
        // "abc" is refused, so nothing is applied, not even the valid "5" in the other edit; both
        // ranges stay at the 0 from the empty edits.
        click(range.apply_button);
        EXPECT_EQ(field_data().range_min.value, 0);
        EXPECT_EQ(field_data().range_max.value, 0);
        EXPECT_EQ(min_edit(range)->text(), "abc");
        EXPECT_TRUE(range.isVisible());
    });
    // Put back before the assertion below, so a failing ASSERT that returns early cannot leave the
    // custom function in place.
    vek::set_default_message_fun();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find("abc"), std::string::npos) << told[0];
}

TEST_F(RangeForm, UntouchedEditsKeepTheExactRange) {
    field_data().range_min.value = 1.0 / 7.0;
    field_data().range_max.value = 8.0 / 3.0;
    open_range(form, [](VekGraphRangeForm& range) {
        // The edits show six significant digits; pressing Ok without touching them keeps the exact
        // doubles rather than the rounded text.
        EXPECT_EQ(min_edit(range)->text(), "0.142857");
        EXPECT_EQ(max_edit(range)->text(), "2.66667");
        click(range.ok_button);
    });
    EXPECT_EQ(field_data().range_min.value, 1.0 / 7.0);
    EXPECT_EQ(field_data().range_max.value, 8.0 / 3.0);
}

TEST_F(RangeForm, HiddenCurvesKeepTheirRange) {
    // The hidden curve has no row, so neither Restore Default nor Ok touches its range: -5 stays
    // although its data range is 2 to 4.
    CurveData& hidden = plot->curve("hidden")->full_data();
    hidden.range_min.value = -5;
    open_range(form, [](VekGraphRangeForm& range) {
        click(range.default_button);
        click(range.ok_button);
    });
    EXPECT_EQ(hidden.range_min.value, -5);
}

TEST_F(RangeForm, EachOpeningRebuildsTheSameFormsBoxes) {
    VekGraphRangeForm* first = nullptr;
    open_range(form, [&first](VekGraphRangeForm& range) { first = &range; });
    plot->add_curve(value_points({1, 2}), "v_data", "V", true, true);
    // The second opening reuses the same dialog object but rebuilds its boxes: still two boxes
    // (data and empty), and the data box now has three rows because of v_data.
    open_range(form, [first](VekGraphRangeForm& range) {
        EXPECT_EQ(&range, first);
        EXPECT_EQ(range.findChildren<RangeGroupBox*>().size(), 2);
        EXPECT_EQ(data_box(range).row_count(), 3);
    });
    EXPECT_EQ(form.findChildren<VekGraphRangeForm*>().size(), 1);
}

TEST(RangeFormOwnership, EachGraphFormHasItsOwn) {
    auto first = std::make_unique<VekGraphForm>(nullptr, "graph");
    VekGraphForm second(nullptr, "calibration");
    first->plot("data", true)->add_curve(value_points({1, 2}), "data", "Field", true, true);
    VekPlot* plot = second.plot("data", true);
    plot->set_titles("Calibration", "P", "Inorm/I");
    plot->add_curve(value_points({3, 4}), "calc_t20", "T = 20(C)", true, true);

    open_range(*first, [](VekGraphRangeForm& range) { click(range.ok_button); });
    // Destroying the first form also destroys its range form, so the next opening must build one
    // for the second form from that form's own plot.
    first.reset();  // the first form goes with its range form
    open_range(second, [&second](VekGraphRangeForm& range) {
        EXPECT_EQ(range.get_form(), &second);
        ASSERT_NE(range.box("data"), nullptr);
        EXPECT_EQ(range.box("data")->title(), "Calibration");
        EXPECT_TRUE(range.box("data")->has_row("calc_t20"));
        click(range.ok_button);
    });
    QWidget other;
    // Looking up a range form on a widget that has none, or on null, gives nullptr.
    EXPECT_EQ(get_range_form(&other, "range_form"), nullptr);
    EXPECT_EQ(get_range_form(nullptr, "range_form"), nullptr);
}

}  // namespace
