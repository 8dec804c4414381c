// Typed numbers in every number field of the program: a decimal comma is the
// decimal sign, and a number a field cannot hold is refused where it was
// typed. Driven through the real dialogs.
#include "number_edit.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "QAdvFashionDlg.h"
#include "QLumeterSettings.h"
#include "QVekMarkerOptions.h"
#include "QVekPaint.h"
#include "VekMarkerInfo.h"
#include "data_set.h"
#include "dialog_driver.h"
#include "typed_numbers.h"
#include "image.h"
#include "markerSet.h"
#include "messages.h"
#include "vekDataTypes.h"
#include "vek_graph.h"
#include "vek_graph_range.h"

namespace {

using lumeter_test::exec_with;
using lumeter_test::type_into;

// Messages to the user, kept for the test.
class told {
public:
    told() {
        vek::set_custom_message_fun([this](const std::string& text) { texts.push_back(text); },
                                    [](const std::string&) { return false; });
    }
    ~told() { vek::set_default_message_fun(); }
    std::vector<std::string> texts;
};

// ---------------------------------------------------------------- one edit

struct typed_case {
    const char* typed;
    const char* shown;  // the edit's text afterwards
    double read;        // read_number (NaN: not checked)
    bool refused;       // check_numbers refuses it
};

void PrintTo(const typed_case& c, std::ostream* os) { *os << '"' << c.typed << '"'; }

class DoubleEdit : public ::testing::TestWithParam<typed_case> {};

TEST_P(DoubleEdit, KeepsWhatIsTypedAndReadsItByTheFilesRule) {
    const typed_case& c = GetParam();
    QWidget form;
    auto* edit = new QLineEdit(&form);
    lumeter_ui::install_double_validator(edit);
    lumeter_ui::show_number(edit, 42.25);
    form.show();
    type_into(edit, QString::fromUtf8(c.typed));
    EXPECT_EQ(edit->text(), QString::fromUtf8(c.shown));
    if (!std::isnan(c.read)) {
        EXPECT_EQ(lumeter_ui::read_number(edit), c.read);
    }
    told messages;
    EXPECT_EQ(lumeter_ui::check_numbers(&form), !c.refused);
    ASSERT_EQ(messages.texts.size(), c.refused ? 1u : 0u);
    if (c.refused) {
        EXPECT_NE(messages.texts.front().find(QString::fromUtf8(c.shown).trimmed().toStdString()), std::string::npos)
            << messages.texts.front();
        EXPECT_EQ(form.focusWidget(), edit);
        EXPECT_EQ(edit->selectedText(), edit->text());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DoubleEdit,
    ::testing::Values(typed_case{"35,5", "35,5", 35.5, false}, typed_case{"70.5", "70.5", 70.5, false},
                      // a comma is never a thousands separator
                      typed_case{"1,500", "1,500", 1.5, false}, typed_case{"-1,25e3", "-1,25e3", -1250, false},
                      typed_case{",5", ",5", 0.5, false}, typed_case{"7,", "7,", 7, false},
                      // every key stands: letters, blanks, hexadecimal and signs are no
                      // number and are refused, never left out
                      typed_case{"x0,125y", "x0,125y", 42.25, true}, typed_case{"1 000", "1 000", 42.25, true},
                      typed_case{"0x10", "0x10", 42.25, true}, typed_case{"1000", "1000", 1000, false},
                      typed_case{"\u22125", "\u22125", -5, false},
                      // a second decimal sign, or one in the exponent, is kept and refused
                      typed_case{"1.5,3", "1.5,3", 42.25, true}, typed_case{"1,5,3", "1,5,3", 42.25, true},
                      typed_case{"1e5,3", "1e5,3", 42.25, true},
                      // numbers beyond a double: the edit keeps its value
                      typed_case{"1e400", "1e400", 42.25, true}, typed_case{"-1e400", "-1e400", 42.25, true},
                      typed_case{"1,5e999", "1,5e999", 42.25, true}, typed_case{"1e-400", "1e-400", 42.25, true},
                      typed_case{"1e", "1e", 42.25, true},
                      // no digit: not a number; an empty edit reads as 0
                      typed_case{"-", "-", 0, true}, typed_case{"", "", 0, false}),
    [](const ::testing::TestParamInfo<typed_case>& info) { return "case_" + std::to_string(info.index); });

TEST(DoubleEdit, RefusalSaysWhatIsWrong) {
    struct row {
        const char* typed;
        const char* says;
    } rows[] = {{"1e400", "too large"}, {"-1e400", "too large"}, {"1e-400", "too small"}, {"1.5,3", "not a number"}};
    for (const row& r : rows) {
        QLineEdit edit;
        lumeter_ui::install_double_validator(&edit);
        edit.setText(r.typed);
        EXPECT_NE(lumeter_ui::refusal(&edit).indexOf(r.says), -1)
            << r.typed << ": " << lumeter_ui::refusal(&edit).toStdString();
    }
}

// A number shown and left as it is reads back as the value shown, to the
// last bit: subnormal, negative zero, the ends of a double, non-finite ones.
TEST(DoubleEdit, AShownNumberLeftAsItIsReadsBackExactly) {
    const double values[] = {1e-310,
                             -0.0,
                             std::numeric_limits<double>::denorm_min(),
                             std::numeric_limits<double>::max(),
                             std::numeric_limits<double>::lowest(),
                             0.1 + 0.2,
                             1.0 / 3.0,
                             -123456789.123456789,
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity()};
    for (const double value : values) {
        QWidget form;
        auto* edit = new QLineEdit(&form);
        lumeter_ui::install_double_validator(edit);
        lumeter_ui::show_number(edit, value);
        told messages;
        EXPECT_TRUE(lumeter_ui::check_numbers(&form)) << value;
        const double read = lumeter_ui::read_number(edit);
        EXPECT_EQ(read, value) << value;
        EXPECT_EQ(std::signbit(read), std::signbit(value)) << value;
    }
}

TEST(IntEdit, ADecimalSignIsKeptAndRefusedNotDropped) {
    struct row {
        const char* typed;
        const char* shown;
        bool refused;
    } rows[] = {
        {"35,5", "35,5", true}, {"35.5", "35.5", true}, {"35", "35", false}, {"-5a", "-5a", true},
        {"-5", "-5", true},     {"1000", "1000", true}, {"1e3", "1e3", true}, {"1e2", "1e2", false},
        {"", "", false}};
    for (const row& r : rows) {
        QWidget form;
        auto* edit = new QLineEdit(&form);
        lumeter_ui::install_int_validator(edit, 0, 640);
        form.show();
        type_into(edit, r.typed);
        EXPECT_EQ(edit->text(), r.shown) << r.typed;
        told messages;
        EXPECT_EQ(lumeter_ui::check_numbers(&form), !r.refused) << r.typed;
        if (r.refused) {
            ASSERT_EQ(messages.texts.size(), 1u);
            EXPECT_NE(messages.texts.front().find("between 0 and 640"), std::string::npos) << messages.texts.front();
        }
    }
}

// ---------------------------------------------------------------- the real dialogs

using lumeter_test::field_rule;
using lumeter_test::whole_numbers;

// A dialog with number fields, run as its owner runs it: filled, executed
// modally with actions inside its loop, stored when accepted. Fields 0 and 1
// take any double.
class number_dialog {
public:
    virtual ~number_dialog() = default;
    virtual int run(const std::function<void()>& actions) = 0;
    // Inside the actions: field k (a line edit or a spin box), the OK
    // button, and the dialog.
    virtual int count() = 0;
    virtual QWidget* field(int k) = 0;
    QLineEdit* edit(int k) { return qobject_cast<QLineEdit*>(field(k)); }
    virtual field_rule rule(int) { return field_rule{}; }
    virtual QPushButton* ok() = 0;
    // The button that stores the fields and leaves the dialog open (Apply, a
    // step to another marker), when the dialog has one.
    virtual bool has_apply() { return false; }
    virtual QPushButton* apply() { return nullptr; }
    virtual QWidget* window() = 0;
    // The value field k stands for, as the dialog's owner finds it.
    virtual double stored(int k) = 0;
};

// A dialog of the paint node whose first two fields are T norm and P norm.
class norm_dialog : public number_dialog {
public:
    norm_dialog() {
        vek::set_entry(node, "default_temperature_unit", std::string("C"));
        vek::set_entry(node, "default_pressure_unit", std::string("kPa"));
        vek::set_entry(node, "normalizing_temperature", 20.0);
        vek::set_entry(node, "normalizing_pressure", 100.0);
    }

protected:
    double number(const char* key) { return vek::get_value<double>(node.value(key)); }
    double integer(const char* key) { return vek::get_value<int>(node.value(key)); }

    vek::simpleNamedDataSet root;
    vek::simpleNamedDataSet& node = root.node("project/sens_paint/");
};

// Calculation Settings: the norms, the region's corners on a 640 x 480
// image, and the orders.
class settings_dialog : public norm_dialog {
public:
    settings_dialog() {
        vek::set_entry(node, "max_x", 640);
        vek::set_entry(node, "max_y", 480);
        // The whole image, so that any corner typed keeps the corners in order.
        vek::set_entry(node, "roi_x1", 0);
        vek::set_entry(node, "roi_x2", 640);
        vek::set_entry(node, "roi_y1", 0);
        vek::set_entry(node, "roi_y2", 480);
    }
    int run(const std::function<void()>& actions) override {
        dialog.store_t_norm(node);
        dialog.load(node);
        const int result = exec_with(dialog, actions);
        if (result == QDialog::Accepted) dialog.store(node);
        return result;
    }
    int count() override { return 8; }
    QWidget* field(int k) override {
        QWidget* const fields[] = {dialog._t_norm_edt, dialog._p_norm_edt, dialog._x1_edt,       dialog._x2_edt,
                                   dialog._y1_edt,     dialog._y2_edt,     dialog._i_order_spin, dialog._t_order_spin};
        return fields[k];
    }
    field_rule rule(int k) override {
        const field_rule rules[] = {field_rule{},
                                    field_rule{},
                                    whole_numbers(0, 640, true),
                                    whole_numbers(0, 640, true),
                                    whole_numbers(0, 480, true),
                                    whole_numbers(0, 480, true),
                                    whole_numbers(1, 2, false),
                                    whole_numbers(0, 2, false)};
        return rules[k];
    }
    QPushButton* ok() override { return dialog.buttonOk; }
    QWidget* window() override { return &dialog; }
    double stored(int k) override {
        const char* const keys[] = {"normalizing_temperature", "normalizing_pressure", "roi_x1",  "roi_x2",
                                    "roi_y1",                  "roi_y2",               "i_order", "t_order"};
        return k < 2 ? number(keys[k]) : integer(keys[k]);
    }

private:
    QLumeterSettings dialog{nullptr, "Lumeter settings", true};
};

// The paint-features form: the norms first, then the other 15 numbers.
class paint_dialog : public norm_dialog {
public:
    int run(const std::function<void()>& actions) override {
        form.fill(node);
        const int result = exec_with(form, actions);
        if (result == QDialog::Accepted) form.read(node);
        return result;
    }
    int count() override { return 17; }
    QWidget* field(int k) override { return fields()[k].first; }
    QPushButton* ok() override { return form.pushButton4; }
    QWidget* window() override { return &form; }
    double stored(int k) override { return number(fields()[k].second.c_str()); }

private:
    std::vector<std::pair<QLineEdit*, std::string>> fields() {
        std::vector<std::pair<QLineEdit*, std::string>> all = {
            {form.t_norm, "normalizing_temperature"}, {form.p_norm, "normalizing_pressure"},
            {form.p_min, "minimal_pressure"},         {form.p_max, "maximal_pressure"},
            {form.p_tol, "tolerance_pressure"},       {form.t_min, "minimal_temperature"},
            {form.t_max, "maximal_temperature"},      {form.t_tol, "tolerance_temperature"}};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                all.emplace_back(form.gamma[i][j], "gamma" + std::to_string(i + 1) + std::to_string(j + 1));
        return all;
    }

    QVekPaint form{nullptr, "Vek Paint", true};
};

// The graph's range form, opened by the graph form's button: min and max of
// a curve.
class range_dialog : public number_dialog {
public:
    range_dialog() {
        VekPlot* plot = form.plot("data", true);
        std::vector<vek::profilePoint> points;
        for (int i = 0; i < 5; ++i) points.emplace_back(i, 0, 10.0 * i, false);
        plot->add_curve(points, "data", "Field", true, true);
        curve = plot->curve("data");
        form.show();
    }
    int run(const std::function<void()>& actions) override {
        int result = -2;
        QTimer::singleShot(0, &form, [this, &actions] {
            range = form.findChild<VekGraphRangeForm*>();
            if (!range) return;
            actions();
            if (range->isVisible()) range->done(-1);
        });
        QTest::mouseClick(form.range_button, Qt::LeftButton);
        if (range) result = range->result();
        return result;
    }
    int count() override { return 2; }
    QWidget* field(int k) override {
        return k == 0 ? range->box("data")->min_edit("data") : range->box("data")->max_edit("data");
    }
    QPushButton* ok() override { return range->ok_button; }
    bool has_apply() override { return true; }
    QPushButton* apply() override { return range->apply_button; }
    QWidget* window() override { return range; }
    double stored(int k) override {
        return k == 0 ? curve->full_data().range_min.value : curve->full_data().range_max.value;
    }

private:
    VekGraphForm form{nullptr, "graph"};
    GraphCurve* curve = nullptr;
    VekGraphRangeForm* range = nullptr;
};

// The viewer's display settings: Paint min, Paint max, and the vector
// settings.
class fashion_dialog : public number_dialog {
public:
    fashion_dialog() : fashion(-1.0, 500.0) {
        fashion.set_paint_range(0.25, 250.0);
        vectors.u_skip = 3;
    }
    int run(const std::function<void()>& actions) override { return exec_with(dialog, actions); }
    int count() override { return 5; }
    QWidget* field(int k) override {
        const char* const names[] = {"Paint min", "Paint max", "Vector scale", "U skip", "V skip"};
        return dialog.findChild<QWidget*>(names[k]);
    }
    field_rule rule(int k) override { return k < 3 ? field_rule{} : whole_numbers(1, 10, false); }
    QPushButton* ok() override { return dialog.findChild<QPushButton*>("Ok"); }
    bool has_apply() override { return true; }
    QPushButton* apply() override { return dialog.findChild<QPushButton*>("Apply"); }
    QWidget* window() override { return &dialog; }
    double stored(int k) override {
        const double values[] = {fashion.range.min, fashion.range.max, vectors.scale, double(vectors.u_skip),
                                 double(vectors.v_skip)};
        return values[k];
    }

private:
    vek::imageFashion fashion;
    palette_array palette;
    vector_display vectors;
    QAdvFashionDlg dialog{&fashion, &palette, &vectors, nullptr, "fashion", true};
};

// The viewer's marker-info dialog: X, Y and F of the marker shown.
class marker_dialog : public number_dialog {
public:
    marker_dialog() {
        set.markers = {{1.5, 2.25, 7, 0.5, true, 11}, {3, 4, 0, 100, true, 12}};
        dialog.markers = &set;
        dialog.fill();
    }
    int run(const std::function<void()>& actions) override { return exec_with(dialog, actions); }
    int count() override { return 3; }
    QWidget* field(int k) override {
        const char* const names[] = {"X", "Y", "F"};
        return dialog.findChild<QLineEdit*>(names[k]);
    }
    QPushButton* ok() override { return dialog.findChild<QPushButton*>("OK"); }
    bool has_apply() override { return true; }
    QPushButton* apply() override { return dialog.findChild<QPushButton*>("Next"); }
    QWidget* window() override { return &dialog; }
    double stored(int k) override {
        const double values[] = {set.markers[0].x, set.markers[0].y, set.markers[0].f};
        return values[k];
    }

private:
    vek::markerSet set;
    VekMarkerInfo dialog{nullptr, "Marker info", true};
};

// The viewer's marker options: the marker size, taken by the view when the
// dialog is accepted.
class marker_options_dialog : public number_dialog {
public:
    marker_options_dialog() { dialog.set_size(9); }
    int run(const std::function<void()>& actions) override {
        const int result = exec_with(dialog, actions);
        if (result == QDialog::Accepted) size = dialog.size();
        return result;
    }
    int count() override { return 1; }
    QWidget* field(int) override { return dialog.findChild<QSpinBox*>("Marker size"); }
    field_rule rule(int) override { return whole_numbers(1, 64, false); }
    QPushButton* ok() override { return dialog.findChild<QPushButton*>("Ok"); }
    QWidget* window() override { return &dialog; }
    double stored(int) override { return size; }

private:
    QVekMarkerOptions dialog{nullptr, "Marker options", true};
    int size = 9;
};

struct dialog_case {
    const char* name;
    std::function<std::unique_ptr<number_dialog>()> make;
};

void PrintTo(const dialog_case& c, std::ostream* os) { *os << c.name; }

template <class D>
dialog_case dialog_row(const char* name) {
    return {name, [] { return std::unique_ptr<number_dialog>(new D); }};
}

class NumberFields : public ::testing::TestWithParam<dialog_case> {};

// Every field of the dialog, every text of the table, entered key by key, by
// paste and as a set text: the field shows the text exactly as entered, and
// OK (and Apply, where the dialog has it) either stores its plain meaning
// without a word or refuses it with a message, the dialog open, the field
// holding the focus and the text, and the value behind it unchanged.
TEST_P(NumberFields, EveryFieldKeepsTheTextAndTakesItsPlainMeaningOrRefusesIt) {
    const std::unique_ptr<number_dialog> shape = GetParam().make();
    for (int k = 0; k < shape->count(); ++k) {
        for (const lumeter_test::typed_number& typed : lumeter_test::typed_numbers()) {
            for (const lumeter_test::entry_way way : lumeter_test::entry_ways) {
                for (const bool by_apply : {false, true}) {
                    if (by_apply && !shape->has_apply()) continue;
                    std::unique_ptr<number_dialog> d = GetParam().make();
                    const QString text = QString::fromUtf8(typed.text);
                    const lumeter_test::outcome want = lumeter_test::expected(typed, d->rule(k));
                    const std::string where = "field " + std::to_string(k) + ", \"" + std::string(typed.text) +
                                              "\" " + lumeter_test::way_name(way) + (by_apply ? ", Apply" : ", OK");
                    told messages;
                    double before = 0.0;
                    const int result = d->run([&] {
                        QWidget* field = d->field(k);
                        before = d->stored(k);
                        lumeter_test::enter(field, text, way);
                        const QString shown = lumeter_test::shown_after(field, text);
                        EXPECT_EQ(lumeter_test::text_of(field)->text(), shown) << where;
                        QTest::mouseClick(by_apply ? d->apply() : d->ok(), Qt::LeftButton);
                        if (!want.refused) {
                            EXPECT_EQ(d->window()->isVisible(), by_apply) << where;
                            return;
                        }
                        EXPECT_TRUE(d->window()->isVisible()) << where;
                        EXPECT_EQ(lumeter_test::text_of(field)->text(), shown) << where;
                        QWidget* focus = d->window()->focusWidget();
                        EXPECT_TRUE(focus == field || focus == lumeter_test::text_of(field)) << where;
                    });
                    if (want.refused) {
                        EXPECT_NE(result, QDialog::Accepted) << where;
                        ASSERT_EQ(messages.texts.size(), 1u) << where;
                        EXPECT_NE(messages.texts.front().find(text.trimmed().toStdString()), std::string::npos)
                            << where << ": " << messages.texts.front();
                        EXPECT_EQ(d->stored(k), before) << where;
                    } else {
                        EXPECT_EQ(result == QDialog::Accepted, !by_apply) << where;
                        EXPECT_EQ(d->stored(k), want.value) << where;
                        EXPECT_TRUE(messages.texts.empty()) << where << ": " << messages.texts.front();
                    }
                }
            }
        }
    }
}

// A number typed with a decimal comma (or a point) is stored as the number
// typed, never with its digits run together.
TEST_P(NumberFields, ADecimalCommaIsTheDecimalSign) {
    if (GetParam().make()->count() < 2) GTEST_SKIP() << "the dialog has no two fields of any double";
    struct row {
        const char* first;
        const char* second;
        double first_value, second_value;
    } rows[] = {
        {"35,5", "70,5", 35.5, 70.5},
        {"0,125", "1,500", 0.125, 1.5},
        {"-1,25e1", "2.5E-1", -12.5, 0.25},
        {",5", "7,", 0.5, 7},
    };
    for (const row& r : rows) {
        std::unique_ptr<number_dialog> d = GetParam().make();
        told messages;
        const int result = d->run([&] {
            type_into(d->edit(0), r.first);
            type_into(d->edit(1), r.second);
            EXPECT_EQ(d->edit(0)->text(), r.first);
            EXPECT_EQ(d->edit(1)->text(), r.second);
            QTest::mouseClick(d->ok(), Qt::LeftButton);
        });
        EXPECT_EQ(result, QDialog::Accepted) << r.first;
        EXPECT_EQ(d->stored(0), r.first_value) << r.first;
        EXPECT_EQ(d->stored(1), r.second_value) << r.second;
        EXPECT_TRUE(messages.texts.empty());
    }
}

// A number the field cannot hold is refused at OK: the user is told, the
// dialog stays open on that field, and the value behind it is kept.
TEST_P(NumberFields, ANumberBeyondADoubleIsRefusedWhereTyped) {
    if (GetParam().make()->count() < 2) GTEST_SKIP() << "the dialog has no two fields of any double";
    for (const char* typed : {"1e400", "-1e400", "1e-400", "1,5e999", "1.5,3"}) {
        std::unique_ptr<number_dialog> d = GetParam().make();
        told messages;
        double before = 0.0;
        bool still_open = false;
        d->run([&] {
            before = d->stored(0);
            type_into(d->edit(0), typed);
            QTest::mouseClick(d->ok(), Qt::LeftButton);
            still_open = d->window()->isVisible();
            EXPECT_EQ(d->edit(0)->text(), typed);
            EXPECT_EQ(d->window()->focusWidget(), d->edit(0)) << typed;
            // Pressing Return in the field is refused the same way.
            QTest::keyClick(d->edit(0), Qt::Key_Return);
            EXPECT_TRUE(d->window()->isVisible()) << typed;
        });
        EXPECT_TRUE(still_open) << typed;
        ASSERT_GE(messages.texts.size(), 1u) << typed;
        EXPECT_NE(messages.texts.front().find(typed), std::string::npos) << messages.texts.front();
        EXPECT_EQ(d->stored(0), before) << typed;
    }
}

INSTANTIATE_TEST_SUITE_P(Dialogs, NumberFields,
                         ::testing::Values(dialog_row<settings_dialog>("settings"), dialog_row<paint_dialog>("paint"),
                                           dialog_row<range_dialog>("range"), dialog_row<fashion_dialog>("fashion"),
                                           dialog_row<marker_dialog>("marker_info"),
                                           dialog_row<marker_options_dialog>("marker_options")),
                         [](const ::testing::TestParamInfo<dialog_case>& info) {
                             return std::string(info.param.name);
                         });

// Apply in the range form and the display settings, and stepping to another
// marker, refuse such a number as OK does.
TEST(NumberFields, ApplyAndSteppingRefuseToo) {
    {
        range_dialog d;
        told messages;
        d.run([&] {
            type_into(d.edit(1), "1e400");
            QPushButton* apply = d.window()->findChild<QPushButton*>("apply_button");
            ASSERT_NE(apply, nullptr);
            QTest::mouseClick(apply, Qt::LeftButton);
        });
        EXPECT_EQ(d.stored(1), 40.0);
        EXPECT_EQ(messages.texts.size(), 1u);
    }
    {
        fashion_dialog d;
        told messages;
        d.run([&] {
            type_into(d.edit(0), "-1e400");
            QTest::mouseClick(d.window()->findChild<QPushButton*>("Apply"), Qt::LeftButton);
            EXPECT_EQ(d.stored(0), 0.25);
        });
        EXPECT_EQ(messages.texts.size(), 1u);
    }
    {
        marker_dialog d;
        told messages;
        d.run([&] {
            type_into(d.edit(0), "1e400");
            QTest::mouseClick(d.window()->findChild<QPushButton*>("Next"), Qt::LeftButton);
            EXPECT_EQ(d.edit(0)->text(), "1e400");  // still on the first marker
            EXPECT_EQ(d.stored(0), 1.5);
        });
        EXPECT_EQ(messages.texts.size(), 1u);
    }
}

// The spin boxes of the dialogs keep every key typed: a number the box cannot
// take is refused at OK (also after the focus left the box, which keeps the
// text), and the box keeps its value.
// The dialogs with spin boxes, each with one box, its OK button and a value
// the box takes.
struct spin_case {
    const char* name;
    std::function<std::unique_ptr<QDialog>()> make;
    const char* box;
    const char* ok;
    const char* valid;
    int valid_value;
};

struct spin_dialogs {
    spin_dialogs() { vectors.u_skip = 3; }
    vector_display vectors;
    vek::imageFashion fashion{0.0, 1.0};
    palette_array palette;
    vek::simpleNamedDataSet root;
    vek::simpleNamedDataSet& node = root.node("project/sens_paint/");
    const spin_case cases[3] = {
        {"marker options",
         [] {
             auto d = std::make_unique<QVekMarkerOptions>(nullptr, "Marker options", true);
             d->set_size(9);
             return std::unique_ptr<QDialog>(std::move(d));
         },
         "Marker size", "Ok", "12", 12},
        {"display settings",
         [this] {
             return std::unique_ptr<QDialog>(new QAdvFashionDlg(&fashion, &palette, &vectors, nullptr, "f", true));
         },
         "U skip", "Ok", "5", 5},
        {"settings",
         [this] {
             auto d = std::make_unique<QLumeterSettings>(nullptr, "Lumeter settings", true);
             d->load(node);
             return std::unique_ptr<QDialog>(std::move(d));
         },
         "_i_order_spin", "buttonOk", "1", 1},
    };
};

TEST(NumberFields, SpinBoxesRefuseWhatTheyCannotTake) {
    spin_dialogs dialogs;
    const auto& cases = dialogs.cases;
    for (const spin_case& c : cases) {
        for (const char* typed : {"1,5", "140", "2.5"}) {
            for (const bool leave_first : {false, true}) {
                std::unique_ptr<QDialog> dialog = c.make();
                auto* box = dialog->findChild<QSpinBox*>(c.box);
                ASSERT_NE(box, nullptr) << c.name;
                const int before = box->value();
                told messages;
                exec_with(*dialog, [&] {
                    box->setFocus();
                    box->selectAll();
                    QTest::keyClicks(box, typed);
                    EXPECT_NE(box->text().indexOf(typed), -1) << c.name << " " << box->text().toStdString();
                    if (leave_first) dialog->findChild<QPushButton*>(c.ok)->setFocus();
                    QTest::mouseClick(dialog->findChild<QPushButton*>(c.ok), Qt::LeftButton);
                    EXPECT_TRUE(dialog->isVisible()) << c.name << " " << typed;
                });
                EXPECT_EQ(box->value(), before) << c.name << " " << typed;
                ASSERT_EQ(messages.texts.size(), 1u) << c.name << " " << typed << " " << leave_first;
                EXPECT_NE(messages.texts.front().find(typed), std::string::npos) << messages.texts.front();
            }
        }
    }
}

// A spin box takes its value when editing ends: a value typed and confirmed
// with Return, keyboard only, is the box's value when the dialog is accepted.
TEST(NumberFields, ASpinBoxValueTypedIsTakenOnReturn) {
    spin_dialogs dialogs;
    for (const spin_case& c : dialogs.cases) {
        std::unique_ptr<QDialog> dialog = c.make();
        auto* box = dialog->findChild<QSpinBox*>(c.box);
        ASSERT_NE(box, nullptr) << c.name;
        told messages;
        const int result = exec_with(*dialog, [&] {
            box->setFocus();
            box->selectAll();
            QTest::keyClicks(box, c.valid);
            QTest::keyClick(box, Qt::Key_Return);
        });
        EXPECT_EQ(result, QDialog::Accepted) << c.name;
        EXPECT_EQ(box->value(), c.valid_value) << c.name;
        EXPECT_TRUE(messages.texts.empty()) << c.name;
    }
    EXPECT_EQ(dialogs.vectors.u_skip, 5);
}

// A step of a spin box (its arrow keys) takes the plain meaning of the text
// typed and steps from there, or refuses the text where it was typed: the
// user is told, and the box keeps the text, the focus and its value.
TEST(NumberFields, AStepTakesTheTypedNumberOrRefusesIt) {
    const std::pair<std::function<std::unique_ptr<number_dialog>()>, std::vector<int>> boxes[] = {
        {[] { return std::unique_ptr<number_dialog>(new settings_dialog); }, {6, 7}},
        {[] { return std::unique_ptr<number_dialog>(new fashion_dialog); }, {3, 4}},
        {[] { return std::unique_ptr<number_dialog>(new marker_options_dialog); }, {0}},
    };
    for (const auto& [make, fields] : boxes) {
        for (const int k : fields) {
            for (const lumeter_test::typed_number& typed : lumeter_test::typed_numbers()) {
                for (const lumeter_test::entry_way way : lumeter_test::entry_ways) {
                    std::unique_ptr<number_dialog> d = make();
                    const field_rule rule = d->rule(k);
                    const lumeter_test::outcome want = lumeter_test::expected(typed, rule);
                    const QString text = QString::fromUtf8(typed.text);
                    const std::string where = d->window()->objectName().toStdString() + " field " +
                                              std::to_string(k) + ", \"" + typed.text + "\" " +
                                              lumeter_test::way_name(way);
                    told messages;
                    int before = 0;
                    const int result = d->run([&] {
                        auto* box = qobject_cast<QSpinBox*>(d->field(k));
                        ASSERT_NE(box, nullptr) << where;
                        before = box->value();
                        lumeter_test::enter(box, text, way);
                        QTest::keyClick(box, Qt::Key_Up);
                        if (want.refused) {
                            EXPECT_EQ(lumeter_test::text_of(box)->text(), lumeter_test::shown_after(box, text))
                                << where;
                            EXPECT_EQ(box->value(), before) << where;
                            QWidget* focus = d->window()->focusWidget();
                            EXPECT_TRUE(focus == box || focus == lumeter_test::text_of(box)) << where;
                            return;
                        }
                        QTest::mouseClick(d->ok(), Qt::LeftButton);
                    });
                    if (want.refused) {
                        ASSERT_EQ(messages.texts.size(), 1u) << where;
                        EXPECT_NE(messages.texts.front().find(text.trimmed().toStdString()), std::string::npos)
                            << where << ": " << messages.texts.front();
                        EXPECT_NE(result, QDialog::Accepted) << where;
                        continue;
                    }
                    EXPECT_TRUE(messages.texts.empty()) << where << ": " << messages.texts.front();
                    EXPECT_EQ(result, QDialog::Accepted) << where;
                    // At the top of its range the box has no step up.
                    EXPECT_EQ(d->stored(k), want.value < rule.top ? want.value + 1 : want.value) << where;
                }
            }
        }
    }
}

// Once a refused text is mended, the box steps from the number typed.
TEST(NumberFields, AStepAfterARefusedNumberIsTaken) {
    spin_dialogs dialogs;
    for (const spin_case& c : dialogs.cases) {
        std::unique_ptr<QDialog> dialog = c.make();
        auto* box = dialog->findChild<QSpinBox*>(c.box);
        ASSERT_NE(box, nullptr) << c.name;
        const int before = box->value();
        told messages;
        const int result = exec_with(*dialog, [&] {
            box->setFocus();
            box->selectAll();
            QTest::keyClicks(box, "1,5");
            QTest::keyClick(box, Qt::Key_Down);  // refused: the text stays
            EXPECT_EQ(box->value(), before) << c.name;
            EXPECT_NE(box->text().indexOf("1,5"), -1) << c.name;
            box->selectAll();
            QTest::keyClicks(box, c.valid);
            QTest::keyClick(box, Qt::Key_Up);  // takes the number typed and steps up by one
            QTest::mouseClick(dialog->findChild<QPushButton*>(c.ok), Qt::LeftButton);
        });
        EXPECT_EQ(result, QDialog::Accepted) << c.name;
        EXPECT_EQ(box->value(), c.valid_value + 1) << c.name;
        ASSERT_EQ(messages.texts.size(), 1u) << c.name;
        EXPECT_NE(messages.texts.front().find("1,5"), std::string::npos) << messages.texts.front();
    }
}

// A number pasted with blanks or a line end at its edges is taken as the
// number, as it is read; blanks inside it make no number. The edit shows
// what was pasted either way.
TEST(NumberEdits, EdgeBlanksOfAPastedNumberAreNoPartOfIt) {
    struct row {
        bool integer;
        const char* pasted;
        bool refused;
        double value;
    } rows[] = {{false, " 35,5 ", false, 35.5}, {false, "-1.25e1\t", false, -12.5}, {false, "\n0,125", false, 0.125},
                {false, "3 5", true, 0},        {true, " 12 ", false, 12},          {true, "7\n", false, 7},
                {true, "1 2", true, 0}};
    for (const row& r : rows) {
        QWidget form;
        auto* edit = new QLineEdit(&form);
        if (r.integer) {
            lumeter_ui::install_int_validator(edit, 0, 640);
            edit->setText("42");
        } else {
            lumeter_ui::install_double_validator(edit);
            lumeter_ui::show_number(edit, 42.25);
        }
        form.show();
        edit->setFocus();
        edit->selectAll();
        QGuiApplication::clipboard()->setText(QString::fromUtf8(r.pasted));
        edit->paste();
        EXPECT_EQ(edit->text(), QString::fromUtf8(r.pasted));
        told messages;
        EXPECT_EQ(lumeter_ui::check_numbers(&form), !r.refused) << r.pasted;
        EXPECT_EQ(messages.texts.size(), r.refused ? 1u : 0u) << r.pasted;
        if (!r.refused) {
            EXPECT_EQ(r.integer ? double(lumeter_ui::read_int(edit)) : lumeter_ui::read_number(edit), r.value)
                << r.pasted;
        }
    }
}

// A fraction typed into a pixel field of the settings is refused, not read
// as the digits run together.
TEST(NumberFields, AFractionInARegionFieldIsRefused) {
    vek::simpleNamedDataSet root;
    vek::simpleNamedDataSet& node = root.node("project/sens_paint/");
    vek::set_entry(node, "max_x", 640);
    vek::set_entry(node, "max_y", 480);
    vek::set_entry(node, "roi_x1", 10);
    QLumeterSettings dialog(nullptr, "Lumeter settings", true);
    dialog.load(node);
    told messages;
    const int result = exec_with(dialog, [&] {
        type_into(dialog._x1_edt, "35,5");
        EXPECT_EQ(dialog._x1_edt->text(), "35,5");
        QTest::mouseClick(dialog.buttonOk, Qt::LeftButton);
        EXPECT_TRUE(dialog.isVisible());
    });
    EXPECT_NE(result, QDialog::Accepted);
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_NE(messages.texts.front().find("35,5"), std::string::npos);
    EXPECT_EQ(vek::get_value<int>(node.value("roi_x1")), 10);
}

}  // namespace
