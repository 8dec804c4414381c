/*
 * Tests the paint-features form QVekPaint against a data-set node at "project/sens_paint/". fill
 * copies the node's numbers and units into the edits, and writes defaults for keys the node lacks.
 * read writes the edits back into a node. The fixture owns one root set, the node taken from it
 * and one modal form. Each test fills the form first, may drive it through exec_with with OK
 * (pushButton4) or Cancel (pushButton4_2), and then reads into a node. Other tests check display
 * precision, exact round trips, refusal of letters at OK, layout, buddies and tab order.
 */
#include "QVekPaint.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <set>
#include <string>
#include <vector>

#include "data_set.h"
#include "dialog_driver.h"
#include "messages.h"
#include "vekDataTypes.h"

namespace {

using lumeter_test::exec_with;
using lumeter_test::type_into;

// The nine coefficient keys. Key "gammaIJ" belongs to edit gamma[I-1][J-1]: the edit named
// "gamma_2_1" is gamma[1][0] and writes "gamma21".
const char* const gamma_keys[] = {"gamma11", "gamma12", "gamma13", "gamma21", "gamma22",
                                  "gamma23", "gamma31", "gamma32", "gamma33"};

class QVekPaintTest : public ::testing::Test {
protected:
    // Reads a stored entry of the fixture's node as a double.
    double number(const std::string& key) { return vek::get_value<double>(node.value(key)); }
    std::string text(const std::string& key) { return vek::get_value<std::string>(node.value(key)); }
    // Collects the key names into a std::set, so that tests compare which keys exist regardless of
    // their stored order.
    std::set<std::string> keys(vek::simpleNamedDataSet& set) {
        std::set<std::string> names;
        for (const auto& entry : set.values()) names.insert(entry.first);
        return names;
    }

    vek::simpleNamedDataSet root;
    // A reference into root. It is declared after root, so member initialisation order makes root
    // exist before node() is called on it.
    vek::simpleNamedDataSet& node = root.node("project/sens_paint/");
    // Parent nullptr, object name "Vek Paint", modal true; FormLayoutNamesAndTexts checks the name
    // and the modality.
    QVekPaint form{nullptr, "Vek Paint", true};
};

// Every number the form shows is visible whole, sign and exponent included,
// in the form's own size: fitted coefficients span many decades.
TEST_F(QVekPaintTest, EveryNumberShowsWhole) {
    // The values run from ordinary magnitudes to -1.79769e+308, near the largest double, and
    // 4.94066e-324, the smallest denormal. These give the longest 'g' texts an edit must fit.
    const double values[] = {0.000155637,   3.23358e-10,   -3.23358e-10, -0.000123457, -123456.7,
                             -1.23457e+100, -1.79769e+308, 4.94066e-324, -9.99999e-300};
    std::vector<QLineEdit*> edits = {form.p_norm, form.p_min, form.p_max, form.p_tol,
                                     form.t_norm, form.t_min, form.t_max, form.t_tol};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) edits.push_back(form.gamma[i][j]);
    const char* const keys[] = {"normalizing_pressure",
                                "minimal_pressure",
                                "maximal_pressure",
                                "tolerance_pressure",
                                "normalizing_temperature",
                                "minimal_temperature",
                                "maximal_temperature",
                                "tolerance_temperature",
                                "gamma11",
                                "gamma12",
                                "gamma13",
                                "gamma21",
                                "gamma22",
                                "gamma23",
                                "gamma31",
                                "gamma32",
                                "gamma33"};
    form.show();
    for (double value : values) {
        // Every one of the 17 keys gets the same value, so each edit must show the same text.
        for (const char* key : keys) vek::set_entry(node, key, value);
        form.fill(node);
        QApplication::processEvents();
        // Six significant digits in 'g' form. For example, -1.79769e+308 stays as written, which
        // is the widest text the edit must show.
        const QString full = QString::number(value, 'g', 6);
        for (QLineEdit* edit : edits) {
            EXPECT_EQ(edit->text(), full) << edit->objectName().toStdString();
            // On failure the message prints the text's pixel advance beside the edit's width.
            EXPECT_TRUE(lumeter_test::shows_whole_text(edit))
                << edit->objectName().toStdString() << " " << full.toStdString() << ": "
                << edit->fontMetrics().horizontalAdvance(full) << " in " << edit->width();
        }
    }
}

// No keys are set before fill, so every one of the 19 keys comes from fill's defaults, both in the
// edits and in the node.
TEST_F(QVekPaintTest, FillFromAnEmptyNodeShowsAndCreatesTheDefaults) {
    form.fill(node);

    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_EQ(form.gamma[i][j]->text(), "0") << i << j;
    EXPECT_EQ(form.p_norm->text(), "1");
    EXPECT_EQ(form.t_norm->text(), "1");
    EXPECT_EQ(form.t_max->text(), "400");
    EXPECT_EQ(form.p_min->text(), "0");
    EXPECT_EQ(form.p_max->text(), "0");
    EXPECT_EQ(form.p_tol->text(), "0");
    EXPECT_EQ(form.t_min->text(), "0");
    EXPECT_EQ(form.t_tol->text(), "0");
    EXPECT_EQ(form.p_unit->text(), "Pa");
    EXPECT_EQ(form.t_unit->text(), "K");

    std::set<std::string> expected = {"default_temperature_unit", "default_pressure_unit", "minimal_pressure",
                                      "tolerance_pressure",       "maximal_pressure",      "normalizing_pressure",
                                      "minimal_temperature",      "tolerance_temperature", "maximal_temperature",
                                      "normalizing_temperature"};
    for (const char* key : gamma_keys) expected.insert(key);
    EXPECT_EQ(keys(node), expected);
    EXPECT_EQ(expected.size(), 19u);
    EXPECT_EQ(number("maximal_temperature"), 400.0);
    EXPECT_EQ(number("normalizing_pressure"), 1.0);
    EXPECT_EQ(number("gamma23"), 0.0);
    EXPECT_EQ(text("default_temperature_unit"), "K");
    EXPECT_EQ(text("default_pressure_unit"), "Pa");
}

// Shows the 6-digit rounding: 0.1234567 becomes "0.123457", 101325.75 becomes "101326", and
// -1.5e-9 becomes "-1.5e-09" with a two-digit exponent.
TEST_F(QVekPaintTest, FillShowsStoredValuesWithSixSignificantDigits) {
    vek::set_entry(node, "gamma11", 0.1234567);
    vek::set_entry(node, "gamma32", -1.5e-9);
    vek::set_entry(node, "maximal_pressure", 101325.75);
    vek::set_entry(node, "default_pressure_unit", std::string("bar"));
    form.fill(node);
    EXPECT_EQ(form.gamma[0][0]->text(), "0.123457");
    EXPECT_EQ(form.gamma[2][1]->text(), "-1.5e-09");
    EXPECT_EQ(form.p_max->text(), "101326");
    EXPECT_EQ(form.p_unit->text(), "bar");
}

// Accepting the form as it was filled must leave the fitted calibration
// exactly as it was, not rounded to what the edits show.
TEST_F(QVekPaintTest, AcceptingUnchangedKeepsEveryValueExactly) {
    double value = 0.1234567;
    // Each key gets a distinct value, 0.1234567 times successive powers of 3.3. Most of them have
    // more digits than the six shown.
    for (const char* key : gamma_keys) vek::set_entry(node, key, value *= 3.3);
    vek::set_entry(node, "normalizing_pressure", 101325.123456);
    vek::set_entry(node, "maximal_temperature", 1.0 / 3.0);
    form.fill(node);
    // The snapshot is taken after fill, so it also holds the keys fill added.
    vek::simpleNamedDataSet before;
    before.copy_from(node);

    ASSERT_EQ(exec_with(form, [&] { QTest::mouseClick(form.pushButton4, Qt::LeftButton); }), QDialog::Accepted);
    form.read(node);

    for (const auto& entry : before.values()) {
        // Unit keys hold strings and cannot be compared as numbers.
        if (entry.first.find("unit") != std::string::npos) continue;
        EXPECT_EQ(number(entry.first), vek::get_value<double>(*entry.second)) << entry.first;
    }
    // This shows as "101325" yet must come back with its decimals.
    EXPECT_EQ(number("normalizing_pressure"), 101325.123456);
    EXPECT_EQ(number("maximal_temperature"), 1.0 / 3.0);
}

TEST_F(QVekPaintTest, AnEditedTextIsWrittenAsItsNumber) {
    vek::set_entry(node, "gamma12", 0.1234567);
    vek::set_entry(node, "gamma21", 0.7654321);
    vek::set_entry(node, "tolerance_temperature", 2.2222222);
    form.fill(node);

    ASSERT_EQ(exec_with(form,
                        [&] {
                            // Exponent notation is accepted: "2.5e3" is stored as 2500.
                            type_into(form.gamma[1][0], "2.5e3");
                            type_into(form.p_min, "");  // an empty edit is 0
                            // Typed back to the text it showed: the stored value stays.
                            type_into(form.t_tol, "2.22222");
                            QTest::mouseClick(form.pushButton4, Qt::LeftButton);
                        }),
              QDialog::Accepted);
    form.read(node);

    // Confirms that the edit typed into above is the one named "gamma_2_1".
    EXPECT_EQ(form.findChild<QLineEdit*>("gamma_2_1"), form.gamma[1][0]);
    EXPECT_EQ(number("gamma21"), 2500.0);
    EXPECT_EQ(number("gamma12"), 0.1234567);
    EXPECT_EQ(number("minimal_pressure"), 0.0);
    EXPECT_EQ(number("tolerance_temperature"), 2.2222222);
}

TEST_F(QVekPaintTest, EveryGammaEditWritesItsOwnKey) {
    form.fill(node);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) type_into(form.gamma[i][j], QString("%1%2").arg(i + 1).arg(j + 1));
    form.read(node);
    // substr(5) drops "gamma", leaving for example "23", which stod turns into 23.
    for (const char* key : gamma_keys) EXPECT_EQ(number(key), std::stod(std::string(key).substr(5))) << key;
}

TEST_F(QVekPaintTest, ReadWritesTheNumbersOnlyNeverTheUnits) {
    vek::set_entry(node, "default_pressure_unit", std::string("psi"));
    vek::set_entry(node, "default_temperature_unit", std::string("C"));
    form.fill(node);
    vek::simpleNamedDataSet target;
    // An empty target shows exactly which keys read writes: the 17 numbers and no unit.
    form.read(target);

    std::set<std::string> numeric = {"minimal_pressure",     "tolerance_pressure",     "maximal_pressure",
                                     "normalizing_pressure", "minimal_temperature",    "tolerance_temperature",
                                     "maximal_temperature",  "normalizing_temperature"};
    for (const char* key : gamma_keys) numeric.insert(key);
    EXPECT_EQ(keys(target), numeric);
    form.read(node);
    EXPECT_EQ(text("default_pressure_unit"), "psi");
    EXPECT_EQ(text("default_temperature_unit"), "C");
}

TEST_F(QVekPaintTest, CancelRejects) {
    form.fill(node);
    EXPECT_EQ(exec_with(form,
                        [&] {
                            type_into(form.gamma[0][0], "7");
                            // After Cancel the node is never read into, so gamma11 keeps the 0
                            // that fill wrote.
                            QTest::mouseClick(form.pushButton4_2, Qt::LeftButton);
                        }),
              QDialog::Rejected);
    EXPECT_EQ(number("gamma11"), 0.0);
}

// Letters typed into a number stand as typed, and OK refuses them where they
// stand instead of writing another number.
TEST_F(QVekPaintTest, NumericEditsRefuseLettersAtOkAndUnitsCannotBeEdited) {
    form.fill(node);
    std::vector<std::string> told;
    // Records each message, and answers every question with false, so the refusal can be checked
    // without a real message box.
    vek::set_custom_message_fun([&told](const std::string& text) { told.push_back(text); },
                                [](const std::string&) { return false; });
    // OK must leave the dialog open, showing the text and focusing the offending edit.
    EXPECT_NE(exec_with(form,
                        [&] {
                            type_into(form.gamma[2][2], "x1y.5z");
                            EXPECT_EQ(form.gamma[2][2]->text(), "x1y.5z");
                            QTest::mouseClick(form.pushButton4, Qt::LeftButton);
                            EXPECT_TRUE(form.isVisible());
                            EXPECT_EQ(form.focusWidget(), form.gamma[2][2]);
                        }),
              QDialog::Accepted);
    // Restores the default message handling before any later assertion can return early.
    vek::set_default_message_fun();
    ASSERT_EQ(told.size(), 1u);
    // The single message quotes the typed text.
    EXPECT_NE(told[0].find("x1y.5z"), std::string::npos) << told[0];
    EXPECT_EQ(number("gamma33"), 0.0);
    // A comma is the decimal sign, never a thousands separator: the typed
    // text stands and is written as the number it says.
    type_into(form.p_min, "1,000");
    EXPECT_EQ(form.p_min->text(), "1,000");
    form.read(node);
    EXPECT_EQ(number("minimal_pressure"), 1.0);
    for (QLineEdit* unit : {form.p_unit, form.t_unit}) {
        EXPECT_FALSE(unit->isEnabled());
        EXPECT_TRUE(unit->isReadOnly());
    }
}

TEST_F(QVekPaintTest, FormLayoutNamesAndTexts) {
    EXPECT_EQ(form.objectName(), "Vek Paint");
    EXPECT_TRUE(form.isModal());
    // A default-constructed form takes "QVekPaint" as its object name.
    EXPECT_EQ(QVekPaint().objectName(), "QVekPaint");
    EXPECT_EQ(form.windowTitle(), "Paint Features");
    EXPECT_GE(form.width(), 349);
    EXPECT_GE(form.height(), 314);
    // Only the title bar and system menu hints are set; neither maximize nor minimize.
    EXPECT_FALSE(form.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(form.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(form.windowFlags() & Qt::WindowTitleHint);
    EXPECT_TRUE(form.windowFlags() & Qt::WindowSystemMenuHint);

    // Row j of the gamma grid holds the coefficients of T^j: "11" "21" "31" first.
    auto* grid = form.findChild<QGridLayout*>("layout8");
    ASSERT_NE(grid, nullptr);
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
            auto* label = qobject_cast<QLabel*>(grid->itemAtPosition(j, 2 * i)->widget());
            auto* edit = qobject_cast<QLineEdit*>(grid->itemAtPosition(j, 2 * i + 1)->widget());
            ASSERT_TRUE(label && edit);
            EXPECT_EQ(label->text(), QString("%1%2").arg(i + 1).arg(j + 1));
            EXPECT_EQ(edit->objectName(), QString("gamma_%1_%2").arg(i + 1).arg(j + 1));
        }

    const char* const rows[] = {"Unit", "Norm", "Min", "Max", "Tolerance"};
    const char* const p_names[] = {"p_unit", "p_norm", "p_min", "p_max", "p_tol"};
    const char* const t_names[] = {"t_unit", "t_norm", "t_min", "t_max", "t_tol"};
    // Pressure rows live in layout3 and temperature rows in layout3_2. Each row has its label in
    // column 0 and its edit, the label's buddy, in column 1.
    for (const auto& [grid_name, names] :
         {std::pair<const char*, const char* const*>{"layout3", p_names}, {"layout3_2", t_names}}) {
        auto* block = form.findChild<QGridLayout*>(grid_name);
        ASSERT_NE(block, nullptr);
        for (int r = 0; r < 5; ++r) {
            auto* label = qobject_cast<QLabel*>(block->itemAtPosition(r, 0)->widget());
            auto* edit = qobject_cast<QLineEdit*>(block->itemAtPosition(r, 1)->widget());
            ASSERT_TRUE(label && edit);
            EXPECT_EQ(label->text(), rows[r]);
            EXPECT_EQ(edit->objectName(), names[r]);
            EXPECT_EQ(label->buddy(), edit);
        }
    }
    EXPECT_EQ(form.textLabel2->text(), "<b>Gamma</b>");
    EXPECT_EQ(form.textLabel2->buddy(), form.gamma[0][0]);
    EXPECT_EQ(form.textLabel3->text(), "<b>P</b>");
    EXPECT_EQ(form.textLabel3->buddy(), form.p_norm);
    EXPECT_EQ(form.textLabel3_2->text(), "<b>T</b>");
    EXPECT_EQ(form.textLabel3_2->buddy(), form.t_norm);
    EXPECT_EQ(form.pushButton4->text(), "OK");
    EXPECT_TRUE(form.pushButton4->isDefault());
    EXPECT_EQ(form.pushButton4_2->text(), "Cancel");
    EXPECT_NE(form.findChild<QObject*>("QVekPaintLayout"), nullptr);
    EXPECT_NE(form.findChild<QObject*>("layout9_2"), nullptr);
}

TEST_F(QVekPaintTest, TabOrderRunsRowByRowThenPressureThenTemperature) {
    std::vector<QWidget*> members;
    // The members are every line edit plus both buttons. focus_order follows the tab chain from
    // gamma[0][0] among them. The expected order walks the gamma grid along its rows (gamma_1_1,
    // gamma_2_1, gamma_3_1), then the pressure block, the temperature block, OK and Cancel.
    for (QWidget* w : form.findChildren<QLineEdit*>()) members.push_back(w);
    members.push_back(form.pushButton4);
    members.push_back(form.pushButton4_2);
    const std::vector<QString> expected = {
        "gamma_1_1", "gamma_2_1", "gamma_3_1", "gamma_1_2", "gamma_2_2", "gamma_3_2",   "gamma_1_3",
        "gamma_2_3", "gamma_3_3", "p_unit",    "p_norm",    "p_min",     "p_max",       "p_tol",
        "t_unit",    "t_norm",    "t_min",     "t_max",     "t_tol",     "pushButton4", "pushButton4_2"};
    EXPECT_EQ(lumeter_test::focus_order(form.gamma[0][0], members), expected);
}

}  // namespace
