// The Calculate action driven headless from the main window on the example
// calibration (examples/): the settings dialog, the computation behind the
// wait dialog, the result box, the paint-features form and saving.
#include "QLumeter.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <filesystem>
#include <functional>
#include <locale>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "QBusyBox.h"
#include "QLumeterSettings.h"
#include "QVekPaint.h"
#include "calibration_graph.h"
#include "calibration_operation.h"
#include "data_set.h"
#include "dialog_driver.h"
#include "dlgFile.h"
#include "example_calibration.h"
#include "image_files.h"
#include "image_fixtures.h"
#include "images_list.h"
#include "messages.h"
#include "paint_file.h"
#include "plugin_manager.h"
#include "test_support.h"
#include "vekDataTypes.h"
#include "vek_calibration.h"
#include "vek_graph.h"
#include "vuxData.h"

namespace {

double node_double(const char* key) { return vek::get_value<double>(QLumeter::paint_node().value(key, true)); }

using gamma_set = std::array<double, 9>;

gamma_set node_gammas() {
    gamma_set g{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            g[3 * i + j] = node_double(("gamma" + std::to_string(i + 1) + std::to_string(j + 1)).c_str());
    return g;
}

gamma_set file_gammas(const vek::paintFeatures& paint) {
    gamma_set g{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) g[3 * i + j] = paint.gamma[i][j];
    return g;
}

// Each coefficient within tol of the other, relative (zeros exactly).
void expect_same_gammas(const gamma_set& actual, const gamma_set& expected, double tol) {
    for (int k = 0; k < 9; ++k)
        EXPECT_NEAR(actual[k], expected[k], tol * std::fabs(expected[k])) << "gamma" << k / 3 + 1 << k % 3 + 1;
}

// text with every from replaced by to; from must occur.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    for (; at != std::string::npos; at = text.find(from, at + to.size())) text.replace(at, from.size(), to);
    return text;
}

// The example's list with its temperatures in kelvin: 20 and 30 C are 293.16
// and 303.16 K on the program's scale.
std::string kelvin_list(const std::string& celsius) {
    std::string text = replaced(celsius, "T,C", "T,K");
    text = replaced(text, " 20 images", " 293.16 images");
    return replaced(text, " 30 images", " 303.16 images");
}

// The example's project file with its paint in kelvin, naming list.
std::string kelvin_project(const std::string& celsius, const std::string& list) {
    const std::string text = replaced(celsius,
                                      "default_temperature_unit=C\nnormalizing_temperature=20\nminimal_temperature=20\n"
                                      "maximal_temperature=30",
                                      "default_temperature_unit=K\nnormalizing_temperature=293,16\n"
                                      "minimal_temperature=293,16\nmaximal_temperature=303,16");
    return replaced(text, "list_file=calibration.cls", "list_file=" + list);
}

// The example's law (examples/README.md): P = -15000 + 125000 x - 500 T, in
// Pa and degrees Celsius, x = Inorm/I normalised at 100000 Pa and 20 C.
constexpr double law_g11 = -15000.0, law_g21 = 125000.0, law_g12 = -500.0;

class CalculateAction : public lumeter_test::example_calibration_test {
protected:
    void SetUp() override {
        example_calibration_test::SetUp();
        previous_hook =
            set_file_chooser_hook([this](const file_dialog_request&, std::vector<std::string>& chosen) {
                ++save_requests;
                if (save_answers.empty()) return false;
                chosen = {save_answers.front()};
                save_answers.pop_front();
                return true;
            });
        // Answers whichever modal dialog is up, as the user would.
        driver.setInterval(5);
        QObject::connect(&driver, &QTimer::timeout, [this] { answer(QApplication::activeModalWidget()); });
        driver.start();
    }

    void TearDown() override {
        driver.stop();
        set_file_chooser_hook(previous_hook);
        calibration_measured().resize(0, 0);
        calibration_fitted().resize(0, 0);
        example_calibration_test::TearDown();
    }

    void answer(QWidget* modal) {
        if (auto* settings = qobject_cast<QLumeterSettings*>(modal)) {
            shown.push_back("settings");
            on_settings(*settings);
        } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            if (box->text() == "Save changes?") {
                shown.push_back("question");
                box->button(QMessageBox::No)->click();
                return;
            }
            shown.push_back("result box");
            box_title = box->windowTitle();
            box_text = box->text();
            box->button(QMessageBox::Ok)->click();
        } else if (auto* form = qobject_cast<QVekPaint*>(modal)) {
            shown.push_back("paint form");
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) {
                    form_gamma[i][j] = form->gamma[i][j]->text();
                    form_gamma_whole[i][j] = lumeter_test::shows_whole_text(form->gamma[i][j]);
                }
            (accept_form ? form->pushButton4 : form->pushButton4_2)->click();
        } else if (auto* busy = qobject_cast<QBusyBox*>(modal)) {
            // A failed run keeps its report up until the button.
            if (busy->abort_btn->text() == "There are errors!") {
                shown.push_back("failure report");
                failure_headline = busy->animation->text();
                failure_text = busy->message->toPlainText();
                busy->abort_btn->click();
            }
        }
    }

    void open_example() {
        w.open_calibration(dir.file("calibration.clb"));
        ASSERT_EQ(vek::get_images().size(), 18);
    }

    // The settings the tests choose: first order in x and T (the example's law).
    // The ways the results are given up: another calibration opened, the
    // table emptied (New).
    std::vector<std::pair<const char*, std::function<void()>>> result_drops() {
        return {{"open", [this] { w.open_calibration(dir.file("calibration.cls")); }},
                {"new", [this] { w.fileNew(); }}};
    }

    // Settings accepted with these orders and nothing else changed.
    static std::function<void(QLumeterSettings&)> with_orders(int i_order, int t_order) {
        return [i_order, t_order](QLumeterSettings& s) {
            s._i_order_spin->setValue(i_order);
            s._t_order_spin->setValue(t_order);
            s.buttonOk->click();
        };
    }
    std::function<void(QLumeterSettings&)> on_settings = with_orders(1, 1);
    bool accept_form = false;

    std::vector<std::string> shown;  // the modal dialogs in the order they came up
    QString box_title, box_text;
    QString failure_headline, failure_text;  // the wait dialog's report of a failed run
    QString settings_t_norm, settings_t_unit;  // as the settings dialog showed them
    QString form_gamma[3][3];
    bool form_gamma_whole[3][3] = {};  // each gamma's text visible whole in its field
    int save_requests = 0;
    std::deque<std::string> save_answers;
    file_chooser_hook previous_hook;
    QTimer driver;
    QLumeter w;
};

TEST_F(CalculateAction, ExampleRecoversItsPaintLaw) {
    open_example();
    w.calibrationCalculateAction->trigger();

    EXPECT_EQ(shown, (std::vector<std::string>{"settings", "result box", "paint form"}));
    // The deviation reported is the node's, in the node's pressure unit.
    const double error = node_double("error");
    EXPECT_EQ(box_title, "Approximation results");
    EXPECT_EQ(box_text, QString("Approximation finished, deviation(P)=%1 Pa").arg(error, 0, 'g'));
    EXPECT_TRUE(box_text.startsWith("Approximation finished, deviation(P)="));

    // The frames carry 0.1 % signal noise per pixel (20 counts in 20000),
    // averaged over the region's 21 x 15 pixels: each point's ratio scatters
    // by about 1e-4, some 12 Pa, and the deviation of the fit is of that size.
    EXPECT_GT(error, 3.0);
    EXPECT_LT(error, 40.0);
    // Coefficients within a few times what that scatter allows for eight
    // points spanning 0.5 in x and 10 degrees.
    EXPECT_NEAR(node_double("gamma11"), law_g11, 600.0);
    EXPECT_NEAR(node_double("gamma21"), law_g21, 600.0);
    EXPECT_NEAR(node_double("gamma12"), law_g12, 20.0);
    EXPECT_NEAR(node_double("gamma22"), 0.0, 20.0);
    for (const char* key : {"gamma13", "gamma23", "gamma31", "gamma32", "gamma33"}) EXPECT_EQ(node_double(key), 0.0);
    // Over the calibrated range the fitted surface is the law within 40 Pa
    // (0.04 % of the normalising pressure).
    for (double T = 20.0; T <= 30.0; T += 2.5) {
        for (double x = 0.68; x <= 1.16; x += 0.04) {
            const double fitted = node_double("gamma11") + node_double("gamma21") * x + node_double("gamma12") * T +
                                  node_double("gamma22") * x * T;
            EXPECT_NEAR(fitted, law_g11 + law_g21 * x + law_g12 * T, 40.0) << "x " << x << ", T " << T;
        }
    }
    EXPECT_EQ(node_double("normalizing_pressure"), 100000.0);
    EXPECT_EQ(node_double("normalizing_temperature"), 20.0);
    EXPECT_EQ(node_double("minimal_pressure"), 60000.0);
    EXPECT_EQ(node_double("maximal_pressure"), 120000.0);
    EXPECT_EQ(node_double("minimal_temperature"), 20.0);
    EXPECT_EQ(node_double("maximal_temperature"), 30.0);

    // The paint form showed the node's coefficients.
    EXPECT_REL_NEAR(form_gamma[1][0].toDouble(), node_double("gamma21"), 1e-5);
    EXPECT_EQ(save_requests, 0);  // the form was cancelled: nothing saved

    // The graph at the end of the action drew the results and took the flag.
    EXPECT_FALSE(w.calculated);
    EXPECT_EQ(calibration_measured().values.size(), vek::size2d(2, 101));
    EXPECT_EQ(calibration_fitted().values.size(), vek::size2d(2, 101));
    EXPECT_EQ(w._cal_list->topLevelItemCount(), 8);
}

// Accepting the paint form saves the calibration with its new coefficients.
TEST_F(CalculateAction, AcceptedPaintFormSavesTheCalculatedCalibration) {
    open_example();
    const std::string saved = dir.file("calculated.clb");
    save_answers.push_back(saved);
    accept_form = true;
    w.calibrationCalculateAction->trigger();

    EXPECT_EQ(shown, (std::vector<std::string>{"settings", "result box", "paint form"}));
    EXPECT_EQ(save_requests, 1);
    EXPECT_EQ(w.file_name, saved);
    vek::paintFeatures paint;
    read_paint_file(saved, paint);
    EXPECT_NEAR(paint.gamma[1][0], law_g21, 300.0);
    EXPECT_NEAR(paint.gamma[0][0], law_g11, 300.0);
    EXPECT_NEAR(paint.gamma[0][1], law_g12, 10.0);
}

// The dialog's normalising pressure matches no point: the run normalises by
// the nearest one, and that is what stays beside the coefficients.
TEST_F(CalculateAction, TheNormalisingPointUsedStaysBesideTheCoefficients) {
    open_example();
    on_settings = [](QLumeterSettings& s) {
        s._i_order_spin->setValue(1);
        s._t_order_spin->setValue(1);
        lumeter_test::type_into(s._p_norm_edt, "101325");
        s.buttonOk->click();
    };
    w.calibrationCalculateAction->trigger();
    ASSERT_EQ(shown, (std::vector<std::string>{"settings", "result box", "paint form"}));
    EXPECT_EQ(node_double("normalizing_pressure"), 100000.0);
    EXPECT_EQ(node_double("normalizing_temperature"), 20.0);
    EXPECT_REL_NEAR(form_gamma[1][0].toDouble(), node_double("gamma21"), 1e-5);
    // The dialog's other choices are kept.
    EXPECT_EQ(vek::get_value<int>(QLumeter::paint_node().value("i_order", true)), 1);
}

// Second order in both on eight points: nine terms cannot be fitted. No
// result box, no form; the list is refreshed and the graph finds no results.
TEST_F(CalculateAction, AnUnsolvableFitShowsItsFailureOnly) {
    open_example();
    on_settings = with_orders(2, 2);
    w.calibrationCalculateAction->trigger();
    EXPECT_EQ(shown, (std::vector<std::string>{"settings", "failure report"}));
    EXPECT_EQ(failure_headline, "<b>Failed</b>");
    // The refusal names both causes: too few points, too few temperatures.
    EXPECT_TRUE(
        failure_text.contains("Can't solve system, decrease approximation order! 8 points for 9 terms; 2 "
                              "temperature level(s) for T order 2."))
        << failure_text.toStdString();
    EXPECT_TRUE(w.calculated);
    EXPECT_EQ(calibration_fitted().values.size(), vek::size2d(0, 0));
    EXPECT_EQ(calibration_measured().values.size(), vek::size2d(0, 0));
    EXPECT_EQ(node_double("gamma21"), 1.0);  // as the example file has it
    EXPECT_EQ(w._cal_list->topLevelItemCount(), 8);
}

TEST_F(CalculateAction, RejectedSettingsComputeNothing) {
    open_example();
    on_settings = [](QLumeterSettings& s) { s.buttonCancel->click(); };
    w.calibrationCalculateAction->trigger();
    EXPECT_EQ(shown, (std::vector<std::string>{"settings"}));
    EXPECT_FALSE(w.calculated);
    EXPECT_EQ(vek::get_value<int>(QLumeter::paint_node().value("max_x", true)), 64);
    EXPECT_EQ(vek::get_value<int>(QLumeter::paint_node().value("max_y", true)), 48);
    EXPECT_EQ(node_double("normalizing_temperature"), 20.0);  // not wiped by the empty edit
    EXPECT_FALSE(QLumeter::paint_node().has_key("error"));
}

TEST_F(CalculateAction, FewerThanTwoImagesOpenNoDialog) {
    vek::get_images().add(lumeter_test::new_named_image("only"), false);
    w.calibrationCalculateAction->trigger();
    EXPECT_TRUE(shown.empty());
    EXPECT_FALSE(w.calculated);
}

// The graph at the end of the action, saved through its window's button: per
// temperature the measured points and the fitted curve, Inorm/I against P.
TEST_F(CalculateAction, ExampleGraphAndItsCsvFile) {
    open_example();
    w.calibrationCalculateAction->trigger();
    ASSERT_NE(w.graph_form, nullptr);
    EXPECT_TRUE(w.graph_form->isVisible());
    const VekPlot* plot = w.graph_form->find_plot("data");
    ASSERT_NE(plot, nullptr);
    std::vector<std::string> names;
    for (const GraphCurve* c : plot->curves()) names.push_back(c->name());
    EXPECT_EQ(names, (std::vector<std::string>{"loaded_t20", "calc_t20", "loaded_t30", "calc_t30"}));
    EXPECT_EQ(plot->legend_entries(), 2);

    const std::string file = dir.file("graph.csv");
    save_answers.push_back(file);
    QTest::mouseClick(w.graph_form->save_button, Qt::LeftButton);
    EXPECT_TRUE(messages.empty());
    std::istringstream text(lumeter_test::read_file(file));
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 2u + 101u);
    EXPECT_EQ(lines[0], "T = 20(C),T = 20(C),T = 30(C),T = 30(C),");
    EXPECT_EQ(lines[1], "P(Pa),Inorm/I,P(Pa),Inorm/I,P(Pa),Inorm/I,P(Pa),Inorm/I,");

    // The law solved for the ratio: x = 0.2 + 0.004 (T - 20) + 0.8 P / 100000.
    auto law_x = [](double P, double T) { return 0.2 + 0.004 * (T - 20.0) + 0.8 * P / 100000.0; };
    auto number = [](const std::string& field) {
        std::istringstream in(field);
        in.imbue(std::locale::classic());
        double value = 0.0;
        in >> value;
        EXPECT_TRUE(in && in.eof()) << field;
        return value;
    };
    const double temperatures[2] = {20.0, 30.0};
    for (int r = 0; r < 101; ++r) {
        const std::string& line = lines[2 + r];
        ASSERT_EQ(line.back(), ',') << line;
        std::vector<std::string> f;
        std::istringstream fields(line);
        for (std::string field; std::getline(fields, field, ',');) f.push_back(field);
        ASSERT_EQ(f.size(), 8u) << line;
        for (int g = 0; g < 2; ++g) {
            const double T = temperatures[g];
            // The measured points: each of the group's four pressures over
            // its share of the rows, at the ratio the law gives within the
            // frames' noise.
            const double P = 60000.0 + 20000.0 * group_point_of_row(r, 4);
            EXPECT_EQ(number(f[4 * g]), P) << "row " << r;
            EXPECT_NEAR(number(f[4 * g + 1]), law_x(P, T), 5e-4) << "row " << r;
            // The fitted curve: the law's pressure at ratios running evenly
            // from the least to the greatest measured one.
            const double x = number(f[4 * g + 3]);
            EXPECT_NEAR(x, law_x(60000.0, 20.0) + r * (law_x(120000.0, 30.0) - law_x(60000.0, 20.0)) / 100.0, 5e-4);
            EXPECT_NEAR(number(f[4 * g + 2]), law_g11 + law_g21 * x + law_g12 * T, 60.0) << "row " << r;
        }
    }
}

// After a failed run an open graph shows no curves of the run before.
TEST_F(CalculateAction, AFailedRunLeavesTheGraphEmpty) {
    open_example();
    w.calibrationCalculateAction->trigger();
    ASSERT_NE(w.graph_form, nullptr);
    const VekPlot* plot = w.graph_form->find_plot("data");
    ASSERT_NE(plot, nullptr);
    ASSERT_EQ(plot->curves().size(), 4u);

    on_settings = with_orders(2, 2);
    shown.clear();
    w.calibrationCalculateAction->trigger();
    ASSERT_EQ(shown, (std::vector<std::string>{"settings", "failure report"}));
    plot = w.graph_form->find_plot("data");
    ASSERT_NE(plot, nullptr);
    EXPECT_TRUE(plot->curves().empty());
    EXPECT_TRUE(w.graph_form->isVisible());
}

// Results that are given up leave no curves behind in a graph window already
// open: another calibration opened, or the table emptied (New).
TEST_F(CalculateAction, DroppedResultsLeaveNoCurvesInTheOpenGraph) {
    for (const auto& [name, drop] : result_drops()) {
        SCOPED_TRACE(name);
        open_example();
        w.calibrationCalculateAction->trigger();
        ASSERT_NE(w.graph_form, nullptr);
        ASSERT_EQ(w.graph_form->find_plot("data")->curves().size(), 4u);
        ASSERT_TRUE(w.viewShow_GraphAction->isEnabled());
        drop();
        EXPECT_TRUE(w.graph_form->find_plot("data")->curves().empty());
        EXPECT_FALSE(w.viewShow_GraphAction->isEnabled());
        EXPECT_FALSE(w.graphShowAction->isEnabled());
        w.graphShowAction_activated();
        EXPECT_TRUE(w.graph_form->find_plot("data")->curves().empty());
    }
}

// A calibration without points: said as such, no dialog.
TEST_F(CalculateAction, NoPointsSayThereAreNoImages) {
    lumeter_test::write_file(dir.file("empty.cls"), "n251\nP,Pa T,C Isens Lsens Iref Lref\n");
    w.open_calibration(dir.file("empty.cls"));
    ASSERT_TRUE(messages.empty()) << messages.front();
    ASSERT_TRUE(w.calibrationCalculateAction->isEnabled());
    w.calibrationCalculateAction->trigger();
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(messages, std::vector<std::string>{"No images for calibration!"});
    EXPECT_FALSE(w.calculated);
}

// The run itself refuses a table without points in the same words.
TEST_F(CalculateAction, TheRunRefusesATableWithoutPoints) {
    vek::get_images().add(lumeter_test::new_named_image("a"), false);
    vek::get_images().add(lumeter_test::new_named_image("b"), false);
    vek::vek_calibration empty;
    calibration_operation op(&empty, &calibration_measured(), &calibration_fitted());
    w.run_operation(&op);
    EXPECT_EQ(op.state(), vek_operation::state_failed);
    EXPECT_TRUE(failure_text.contains("No images for calibration!")) << failure_text.toStdString();
}

// The list opened alone: its table is in degrees Celsius, and the paint
// features' normalising point and limits come with it (293.16 K is 20 C), so
// the run normalises at 100000 Pa and 20 C as the project file does.
TEST_F(CalculateAction, TheListAloneGivesTheExamplesCalibration) {
    w.open_calibration(dir.file("calibration.cls"));
    ASSERT_EQ(vek::get_images().size(), 16);
    EXPECT_EQ(w.paint.default_temperature_unit, "C");
    EXPECT_NEAR(w.paint.normalizing_temperature, 20.0, 1e-9);
    EXPECT_NEAR(w.paint.minimal_temperature, 20.0, 1e-9);
    EXPECT_NEAR(w.paint.maximal_temperature, 20.0, 1e-9);
    EXPECT_NEAR(w.paint.tolerance_temperature, 1.0, 1e-9) << "a difference: no offset";
    EXPECT_EQ(w.paint.normalizing_pressure, 100000.0);
    on_settings = [this](QLumeterSettings& s) {
        settings_t_norm = s._t_norm_edt->text();
        settings_t_unit = s._t_units_edt->text();
        s._i_order_spin->setValue(1);
        s._t_order_spin->setValue(1);
        s.buttonOk->click();
    };
    w.calibrationCalculateAction->trigger();
    ASSERT_EQ(shown, (std::vector<std::string>{"settings", "result box", "paint form"}));
    EXPECT_EQ(settings_t_norm, "20");
    EXPECT_EQ(settings_t_unit, "C");
    EXPECT_EQ(node_double("normalizing_temperature"), 20.0);
    // The list names no dark images, so none is subtracted: the ratios carry
    // the frames' dark level, and the law comes back within about 1 %.
    EXPECT_REL_NEAR(node_double("gamma21"), law_g21, 0.02);
    EXPECT_FALSE(box_text.contains("No calibration point")) << box_text.toStdString();
}

// Normalising values that no point matches: the result box names the point used.
TEST_F(CalculateAction, TheResultBoxNamesTheNormalisingPointUsedWhenNoneWasNear) {
    open_example();
    on_settings = [](QLumeterSettings& s) {
        s._i_order_spin->setValue(1);
        s._t_order_spin->setValue(1);
        lumeter_test::type_into(s._p_norm_edt, "101325");
        lumeter_test::type_into(s._t_norm_edt, "25");
        s.buttonOk->click();
    };
    w.calibrationCalculateAction->trigger();
    ASSERT_EQ(shown, (std::vector<std::string>{"settings", "result box", "paint form"}));
    EXPECT_TRUE(box_text.startsWith("Approximation finished, deviation(P)="));
    EXPECT_TRUE(box_text.contains("No calibration point lies near the normalising P=101325 T=25; normalised at the "
                                  "point P=100000 T=20."))
        << box_text.toStdString();
}

// The whole road: open, calculate, save into another folder from the paint
// form, open that file again from there: the same points, images and gammas.
TEST_F(CalculateAction, ACalculatedCalibrationSavedElsewhereOpensAgain) {
    open_example();
    lumeter_test::temp_dir other;
    const std::string saved = other.file("moved.clb");
    save_answers.push_back(saved);
    accept_form = true;
    w.calibrationCalculateAction->trigger();
    ASSERT_EQ(shown, (std::vector<std::string>{"settings", "result box", "paint form"}));
    ASSERT_EQ(w.file_name, saved);
    EXPECT_FALSE(w.modified);
    ASSERT_TRUE(messages.empty()) << messages.front();

    const vek::vek_calibration table = w.calibration;
    std::vector<std::string> images;
    for (int i = 0; i < vek::get_images().size(); ++i) images.push_back(vek::get_images().get(i)->info.get_name());
    double gamma[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            gamma[i][j] = node_double(("gamma" + std::to_string(i + 1) + std::to_string(j + 1)).c_str());

    QLumeter again;
    again.open_calibration(saved);
    ASSERT_TRUE(messages.empty()) << messages.front();
    ASSERT_EQ(again.calibration.entries.size(), table.entries.size());
    for (std::size_t i = 0; i < table.entries.size(); ++i) {
        EXPECT_EQ(again.calibration.entries[i].Isens, table.entries[i].Isens);
        EXPECT_EQ(again.calibration.entries[i].Iref, table.entries[i].Iref);
    }
    std::vector<std::string> reopened;
    for (int i = 0; i < vek::get_images().size(); ++i) reopened.push_back(vek::get_images().get(i)->info.get_name());
    EXPECT_EQ(reopened, images);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_REL_NEAR(again.paint.gamma[i][j], gamma[i][j], 1e-5) << i << j;
}

// A finished run leaves unsaved results: the caption says so.
TEST_F(CalculateAction, ResultsOfARunAreUnsavedUntilSaved) {
    open_example();
    w.calibrationCalculateAction->trigger();
    ASSERT_EQ(shown, (std::vector<std::string>{"settings", "result box", "paint form"}));
    EXPECT_TRUE(w.modified);
    EXPECT_TRUE(w.windowTitle().endsWith(" *"));
}

// ---------------------------------------------------------------------------
// Units, the CSV dump, dark images changed after a Calculate, Show Graph

// The settings the tests choose, with what the dialog showed beside them.
struct shown_settings {
    QString t_norm, t_unit, p_norm, p_unit;
};

// One calibration in degrees Celsius and the same in kelvin.
struct kelvin_case {
    const char* what;
    const char* celsius;  // a file of the example
    const char* kelvin;   // written by the test: kelvin.cls, kelvin.clb or kelvin_list.clb
};

void PrintTo(const kelvin_case& c, std::ostream* os) { *os << c.what; }

class KelvinCalculate : public CalculateAction, public ::testing::WithParamInterface<kelvin_case> {
protected:
    void SetUp() override {
        CalculateAction::SetUp();
        const std::string list = lumeter_test::read_file(dir.file("calibration.cls"));
        const std::string project = lumeter_test::read_file(dir.file("calibration.clb"));
        lumeter_test::write_file(dir.file("kelvin.cls"), kelvin_list(list));
        lumeter_test::write_file(dir.file("kelvin.clb"), kelvin_project(project, "calibration.cls"));
        lumeter_test::write_file(dir.file("kelvin_list.clb"), kelvin_project(project, "kelvin.cls"));
        on_settings = [this](QLumeterSettings& s) {
            seen = {s._t_norm_edt->text(), s._t_units_edt->text(), s._p_norm_edt->text(), s._p_units_edt->text()};
            s._i_order_spin->setValue(1);
            s._t_order_spin->setValue(1);
            s.buttonOk->click();
        };
    }
    // Opens file and calculates with the settings shown, orders 1 and 1.
    void calculate(const std::string& file) {
        shown.clear();
        w.open_calibration(dir.file(file));
        ASSERT_TRUE(messages.empty()) << messages.front();
        w.calibrationCalculateAction->trigger();
        ASSERT_EQ(shown, (std::vector<std::string>{"settings", "result box", "paint form"})) << file;
    }
    shown_settings seen;
};

// Accepting the dialog as shown, a paint in kelvin normalises at the same
// point as in degrees Celsius and gives the same coefficients (T in C).
TEST_P(KelvinCalculate, GivesTheGammasOfTheSameDataInCelsius) {
    calculate(GetParam().celsius);
    const gamma_set celsius = node_gammas();
    calculate(GetParam().kelvin);
    EXPECT_EQ(seen.t_norm, "20");
    EXPECT_EQ(seen.t_unit, "C");
    EXPECT_EQ(seen.p_norm, "100000");
    EXPECT_NEAR(node_double("normalizing_temperature"), 20.0, 1e-9);
    EXPECT_EQ(vek::get_value<std::string>(QLumeter::paint_node().value("default_temperature_unit")), "C");
    expect_same_gammas(node_gammas(), celsius, 1e-6);
    EXPECT_FALSE(box_text.contains("No calibration point")) << box_text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Files, KelvinCalculate,
                         ::testing::Values(kelvin_case{"list", "calibration.cls", "kelvin.cls"},
                                           kelvin_case{"project", "calibration.clb", "kelvin.clb"},
                                           kelvin_case{"project_and_list", "calibration.clb", "kelvin_list.clb"}));

// A project in kelvin saved after a Calculate, finished or failed: the file
// names degrees Celsius and holds its temperatures in them, and opens again
// with them.
TEST_F(CalculateAction, KelvinProjectSavedAfterACalculateKeepsItsTemperatures) {
    const std::string project = lumeter_test::read_file(dir.file("calibration.clb"));
    for (const int order : {1, 2}) {  // 2: nine terms on eight points, the run fails
        SCOPED_TRACE(order);
        const std::string file = dir.file("kelvin" + std::to_string(order) + ".clb");
        lumeter_test::write_file(file, kelvin_project(project, "calibration.cls"));
        w.open_calibration(file);
        on_settings = with_orders(order, order);
        shown.clear();
        w.calibrationCalculateAction->trigger();
        ASSERT_EQ(shown.size(), order == 1 ? 3u : 2u);
        EXPECT_TRUE(w.modified);
        ASSERT_TRUE(w.save_calibration(file));

        vek::paintFeatures saved;
        read_paint_file(file, saved);
        EXPECT_EQ(saved.default_temperature_unit, "C");
        EXPECT_NEAR(saved.normalizing_temperature, 20.0, 1e-9);
        EXPECT_NEAR(saved.minimal_temperature, 20.0, 1e-9);
        EXPECT_NEAR(saved.maximal_temperature, 30.0, 1e-9);
        if (order == 2) {
            EXPECT_EQ(saved.gamma[1][0], 1.0);  // not calculated: as the example has it
        }

        QLumeter again;
        again.open_calibration(file);
        EXPECT_EQ(again.paint.default_temperature_unit, "C");
        EXPECT_NEAR(again.paint.normalizing_temperature, 20.0, 1e-9);
        EXPECT_NEAR(again.paint.minimal_temperature, 20.0, 1e-9);
        EXPECT_NEAR(again.paint.maximal_temperature, 30.0, 1e-9);
    }
}

// The same list in kilopascals: the normalising pressure is shown in them,
// and the fitted pressures are those of pascals, converted.
TEST_F(CalculateAction, KiloPascalListGivesThePressuresOfPascals) {
    shown_settings seen;
    on_settings = [&seen](QLumeterSettings& s) {
        seen = {s._t_norm_edt->text(), s._t_units_edt->text(), s._p_norm_edt->text(), s._p_units_edt->text()};
        s._i_order_spin->setValue(1);
        s._t_order_spin->setValue(1);
        s.buttonOk->click();
    };
    w.open_calibration(dir.file("calibration.cls"));
    w.calibrationCalculateAction->trigger();
    ASSERT_EQ(shown, (std::vector<std::string>{"settings", "result box", "paint form"}));
    const calibration_image& fitted = calibration_fitted();
    std::vector<calibration_value> pascals;
    for (int c = 0; c < fitted.values.get_width(); ++c)
        for (int r = 0; r < fitted.values.get_height(); ++r) pascals.push_back(fitted.values.get(c, r));
    const gamma_set pascal_gammas = node_gammas();

    std::string list = replaced(lumeter_test::read_file(dir.file("calibration.cls")), "P,Pa", "P,kPa");
    for (const char* p : {"60", "80", "100", "120"})
        list = replaced(list, std::string("\n") + p + "000 ", std::string("\n") + p + " ");
    lumeter_test::write_file(dir.file("kpa.cls"), list);
    w.open_calibration(dir.file("kpa.cls"));
    shown.clear();
    w.calibrationCalculateAction->trigger();
    ASSERT_EQ(shown, (std::vector<std::string>{"settings", "result box", "paint form"}));
    EXPECT_EQ(seen.p_norm, "100");
    EXPECT_EQ(seen.p_unit, "kPa");
    EXPECT_TRUE(box_text.startsWith("Approximation finished, deviation(P)=")) << box_text.toStdString();
    EXPECT_TRUE(box_text.endsWith(" kPa")) << box_text.toStdString();

    ASSERT_EQ(fitted.values.size(), vek::size2d(2, 101));
    for (int c = 0, k = 0; c < 2; ++c)
        for (int r = 0; r < 101; ++r, ++k) {
            EXPECT_REL_NEAR(fitted.values.get(c, r).P * 1000.0, pascals[k].P, 1e-6) << c << "," << r;
            EXPECT_REL_NEAR(fitted.values.get(c, r).ratio, pascals[k].ratio, 1e-9);
        }
    gamma_set scaled = node_gammas();
    for (double& g : scaled) g *= 1000.0;
    expect_same_gammas(scaled, pascal_gammas, 1e-6);
}

// A CSV dump that cannot be written: the result box names it; the
// calibration itself is there.
TEST_F(CalculateAction, ACsvFileThatCannotBeWrittenIsNamedInTheResultBox) {
    open_example();
    const std::string csv = dir.file("no/such/folder/dump.csv");
    on_settings = [&csv](QLumeterSettings& s) {
        s._i_order_spin->setValue(1);
        s._t_order_spin->setValue(1);
        s._csv_file_edt->setText(QString::fromStdString(csv));
        s.buttonOk->click();
    };
    w.calibrationCalculateAction->trigger();
    ASSERT_EQ(shown, (std::vector<std::string>{"settings", "result box", "paint form"}));
    EXPECT_TRUE(box_text.startsWith("Approximation finished, deviation(P)=")) << box_text.toStdString();
    EXPECT_TRUE(box_text.contains(QString::fromStdString("The CSV file " + csv + " could not be written.")))
        << box_text.toStdString();
    EXPECT_NEAR(node_double("gamma21"), law_g21, 600.0);

    // Written, it is not mentioned.
    const std::string written = dir.file("dump.csv");
    on_settings = [&written](QLumeterSettings& s) {
        s._csv_file_edt->setText(QString::fromStdString(written));
        s.buttonOk->click();
    };
    w.calibrationCalculateAction->trigger();
    EXPECT_FALSE(box_text.contains("CSV")) << box_text.toStdString();
    EXPECT_FALSE(lumeter_test::read_file(written).empty());
}

// A dark image replaced after a Calculate: the results are marked out of
// date, and no saved file pairs coefficients with dark images a Calculate on
// it would not reproduce them from.
TEST_F(CalculateAction, SaveAfterChangingADarkNeverPairsTheCoefficientsWithIt) {
    bool keep_old_darks = false;  // the answer to the question at Save
    vek::set_custom_message_fun([this](const std::string& text) { messages.push_back(text); },
                                [&](const std::string& text) {
                                    messages.push_back(text);
                                    return keep_old_darks;
                                });
    open_example();
    w.calibrationCalculateAction->trigger();
    ASSERT_EQ(shown, (std::vector<std::string>{"settings", "result box", "paint form"}));
    const gamma_set old_darks = node_gammas();
    EXPECT_FALSE(w.results_out_of_date());

    std::filesystem::create_directories(dir.file("other"));
    const std::string new_dark = dir.file("other/dark.tif");
    std::filesystem::copy_file(dir.file("images/dark_refe.tif"), new_dark);
    w.open_dark_image(true, new_dark);
    EXPECT_TRUE(w.results_out_of_date());
    EXPECT_TRUE(w.windowTitle().endsWith("(results out of date)")) << w.windowTitle().toStdString();

    // No: nothing is saved.
    const std::string clb = dir.file("calibration.clb");
    const std::string untouched = lumeter_test::read_file(clb);
    messages.clear();
    EXPECT_FALSE(w.save_calibration(clb));
    EXPECT_EQ(lumeter_test::read_file(clb), untouched);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind("The coefficients were calculated with other background images:", 0), 0u)
        << messages[0];

    // Yes: the coefficients go beside the dark images they came from; the
    // window keeps the new one, unsaved.
    keep_old_darks = true;
    ASSERT_TRUE(w.save_calibration(clb));
    vek::paintFeatures saved;
    read_paint_file(clb, saved);
    EXPECT_EQ(saved.dark_sens_file, "images/dark_sens.tif");
    EXPECT_EQ(saved.dark_refe_file, "images/dark_refe.tif");
    expect_same_gammas(file_gammas(saved), old_darks, 1e-5);
    EXPECT_TRUE(w.modified);
    EXPECT_TRUE(w.results_out_of_date());

    // A Calculate on that file gives its coefficients.
    w.open_calibration(clb);
    shown.clear();
    w.calibrationCalculateAction->trigger();
    ASSERT_EQ(shown, (std::vector<std::string>{"settings", "result box", "paint form"}));
    expect_same_gammas(node_gammas(), file_gammas(saved), 1e-5);

    // Calculated with the new dark image, the file names it, relative to the
    // file as the list is, beside the new coefficients.
    w.open_dark_image(true, new_dark);
    shown.clear();
    w.calibrationCalculateAction->trigger();
    ASSERT_EQ(shown, (std::vector<std::string>{"settings", "result box", "paint form"}));
    const gamma_set new_darks = node_gammas();
    EXPECT_GT(std::fabs(new_darks[3] - old_darks[3]), 1e-4 * std::fabs(old_darks[3]));
    EXPECT_FALSE(w.results_out_of_date());
    messages.clear();
    ASSERT_TRUE(w.save_calibration(clb));
    EXPECT_TRUE(messages.empty()) << messages.front();
    read_paint_file(clb, saved);
    EXPECT_EQ(saved.dark_sens_file, "other/dark.tif");
    EXPECT_EQ(saved.list_file, "calibration.cls");
    expect_same_gammas(file_gammas(saved), new_darks, 1e-5);
    EXPECT_FALSE(w.modified);

    w.open_calibration(clb);
    shown.clear();
    w.calibrationCalculateAction->trigger();
    expect_same_gammas(node_gammas(), file_gammas(saved), 1e-5);
}

// Show Graph has something to show only after a finished Calculate of the
// open calibration.
TEST_F(CalculateAction, ShowGraphIsEnabledOnlyWithResults) {
    auto enabled = [this] { return w.graphShowAction->isEnabled() && w.viewShow_GraphAction->isEnabled(); };
    auto disabled = [this] { return !w.graphShowAction->isEnabled() && !w.viewShow_GraphAction->isEnabled(); };
    EXPECT_TRUE(disabled());
    open_example();
    EXPECT_TRUE(disabled());
    w.calibrationCalculateAction->trigger();
    EXPECT_TRUE(enabled());

    on_settings = with_orders(2, 2);
    w.calibrationCalculateAction->trigger();
    EXPECT_TRUE(disabled());

    on_settings = with_orders(1, 1);
    w.calibrationCalculateAction->trigger();
    ASSERT_TRUE(enabled());
    open_example();  // another calibration: the results were not its own
    EXPECT_TRUE(disabled());
    EXPECT_EQ(calibration_fitted().values.size(), vek::size2d(0, 0));
}

}  // namespace

// The example's four points at 20 C taken twice, at temperatures scattered
// between 19.9 and 20.1 C: one temperature, however many points, carries no
// power of the temperature, and the run says so instead of reporting
// coefficients of millions that cancel only at the points. The example's own
// points still fit at the orders its two temperatures carry.
TEST_F(CalculateAction, OrdersTheTemperaturesCannotCarryAreRefused) {
    std::string scattered = "n251\nP,Pa T,C Isens Lsens Iref Lref\n";
    const char* const temperatures[8] = {"19.9", "20.05", "20.1", "19.95", "20", "19.92", "20.08", "20.02"};
    const char* const pressures[4] = {"060", "080", "100", "120"};
    for (int i = 0; i < 8; ++i) {
        const std::string kpa = pressures[i % 4];
        scattered += std::to_string((i % 4 + 3) * 20000) + " " + temperatures[i] + " images/s_20C_" + kpa +
                     "kPa.tif 1 images/r_20C_" + kpa + "kPa.tif " + (i % 4 == 3 ? "0.5" : "1") + "\n";
    }
    lumeter_test::write_file(dir.file("scattered.cls"), scattered);

    const struct {
        const char* name;
        const char* list;
        int i_order, t_order;
        bool fits;
        const char* cause;  // what the refusal adds to the request for a lower order
    } rows[] = {
        {"scattered, orders 1/2", "scattered.cls", 1, 2, false, " 1 temperature level(s) for T order 2."},
        {"scattered, orders 1/1", "scattered.cls", 1, 1, false, " 1 temperature level(s) for T order 1."},
        {"scattered, orders 1/0", "scattered.cls", 1, 0, true, ""},
        {"example, orders 1/0", "calibration.clb", 1, 0, true, ""},
        {"example, orders 1/1", "calibration.clb", 1, 1, true, ""},
        {"example, orders 2/1", "calibration.clb", 2, 1, true, ""},
        {"example, orders 1/2", "calibration.clb", 1, 2, false, " 2 temperature level(s) for T order 2."},
        {"example, orders 2/2", "calibration.clb", 2, 2, false,
         " 8 points for 9 terms; 2 temperature level(s) for T order 2."},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        w.open_calibration(dir.file(r.list));
        ASSERT_TRUE(messages.empty()) << messages.front();
        on_settings = [&r](QLumeterSettings& s) {
            s._i_order_spin->setValue(r.i_order);
            s._t_order_spin->setValue(r.t_order);
            s.buttonOk->click();
        };
        shown.clear();
        failure_text.clear();
        w.calibrationCalculateAction->trigger();
        if (!r.fits) {
            EXPECT_EQ(shown, (std::vector<std::string>{"settings", "failure report"}));
            EXPECT_TRUE(failure_text.contains(QString("Can't solve system, decrease approximation order!") + r.cause))
                << failure_text.toStdString();
            EXPECT_EQ(calibration_fitted().values.size(), vek::size2d(0, 0));
            continue;
        }
        ASSERT_EQ(shown, (std::vector<std::string>{"settings", "result box", "paint form"}));
        // At 20 C the law is P = -25000 + 125000 x (the list alone brings no
        // dark images: a few per cent off). The example's two temperatures
        // fitted without a temperature power deviate by the law's 2500 Pa
        // either side.
        const bool one_temperature = std::string(r.list) == "scattered.cls";
        if (one_temperature || r.t_order > 0) {
            EXPECT_NEAR(node_double("gamma21"), law_g21, one_temperature ? 4000.0 : 2000.0);
            EXPECT_NEAR(node_double("gamma11") + 20.0 * node_double("gamma12"), law_g11 + 20.0 * law_g12,
                        one_temperature ? 4000.0 : 1500.0);
            EXPECT_LT(node_double("error"), 200.0);
        } else {
            EXPECT_NEAR(node_double("error"), 2500.0 * std::sqrt(8.0 / 5.0), 300.0);
        }
    }
}

// Results given up (another calibration, New) leave the open graph window
// showing no curve at once, not after its next repaint, and there is nothing
// to save from it.
TEST_F(CalculateAction, AnEmptiedGraphIsRepaintedAndNotSaved) {
    for (const auto& [name, drop] : result_drops()) {
        SCOPED_TRACE(name);
        open_example();
        w.calibrationCalculateAction->trigger();
        ASSERT_NE(w.graph_form, nullptr);
        VekPlot* plot = w.graph_form->find_plot("data");
        ASSERT_NE(plot, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.graph_form));
        const QImage with_curves = plot->canvas()->grab().toImage();
        EXPECT_TRUE(w.graph_form->save_button->isEnabled());

        drop();
        const QImage shown_after = plot->canvas()->grab().toImage();
        plot->replot();
        const QImage repainted = plot->canvas()->grab().toImage();
        EXPECT_TRUE(shown_after != with_curves) << "the curves are still shown";
        EXPECT_TRUE(shown_after == repainted) << "the canvas shows what it no longer holds";

        EXPECT_FALSE(w.graph_form->save_button->isEnabled());
        // Asked all the same, saving names why nothing is written.
        const std::string file = dir.file(std::string("empty_") + name + ".csv");
        save_answers.push_back(file);
        messages.clear();
        w.graph_form->save();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0], "The graph shows no calibration to save!\n" + file);
        EXPECT_FALSE(std::filesystem::exists(file));
    }
}

// The CSV dump named in the settings belongs to the calibration it was named
// for: another calibration (or New) starts without one, and its Calculate
// leaves the first one's dump as it was.
TEST_F(CalculateAction, TheCsvDumpIsNotCarriedToAnotherCalibration) {
    const std::string dump = dir.file("dump.csv");
    const std::pair<const char*, std::function<void()>> changes[] = {
        {"open", [this] { w.open_calibration(dir.file("calibration.cls")); }},
        {"new",
         [this] {
             w.fileNew();
             w.open_calibration(dir.file("calibration.cls"));
         }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        std::filesystem::remove(dump);
        open_example();
        on_settings = [&dump](QLumeterSettings& s) {
            s._i_order_spin->setValue(1);
            s._t_order_spin->setValue(1);
            s._csv_file_edt->setText(QString::fromStdString(dump));
            s.buttonOk->click();
        };
        w.calibrationCalculateAction->trigger();
        const std::string first = lumeter_test::read_file(dump);
        ASSERT_FALSE(first.empty());

        change();
        QString csv_shown = "unset";
        on_settings = [&csv_shown](QLumeterSettings& s) {
            csv_shown = s._csv_file_edt->text();
            s.buttonOk->click();
        };
        w.calibrationCalculateAction->trigger();
        EXPECT_EQ(csv_shown, "");
        EXPECT_EQ(lumeter_test::read_file(dump), first);
    }
}

namespace {

// A calibration of our own beside the example: two channels with darks,
// pressures in kPa, temperatures in degrees Celsius, frames of 12 x 9 pixels
// written as float TIFFs. Every frame is even: the sensitive one holds the
// signal plus the dark level 200, the reference one 16384 plus 180, so that
// a point's ratio over any region is signal / 16384 exactly.
struct generated_point {
    double P;
    double T;
    double signal;  // whole counts, dark subtracted
};

constexpr float generated_dark_sens = 200.0f, generated_dark_refe = 180.0f, generated_reference = 16384.0f;

// The example's paint law with P in kPa: Iref / I = A(T) + B P / 100,
// A(T) = 0.2 + 0.004 (T - 20), B = 0.8, I = 20000 at 100 kPa and 20 C;
// the signal rounded to whole counts, which the fit then has to average.
double law_signal(double P, double T) { return std::round(20000.0 / (0.2 + 0.004 * (T - 20.0) + 0.8 * P / 100.0)); }

void write_even_image(const std::string& file, float value) {
    std::unique_ptr<vek::image> image(lumeter_test::new_image(12, 9, std::vector<float>(12 * 9, value)));
    ASSERT_TRUE(write_image(image.get(), file, "", false)) << file;
}

// Writes name.clb, name.cls and the frames into folder; the paint normalises
// at 100 kPa and 20 C.
void write_generated(const lumeter_test::temp_dir& dir, const std::string& name,
                     const std::vector<generated_point>& points) {
    std::filesystem::create_directories(dir.file(name));
    write_even_image(dir.file(name + "/dark_s.tif"), generated_dark_sens);
    write_even_image(dir.file(name + "/dark_r.tif"), generated_dark_refe);
    std::ostringstream list;
    list.imbue(std::locale::classic());
    list.precision(17);
    list << "n251\nP,kPa T,C Isens Lsens Iref Lref\n";
    for (std::size_t i = 0; i < points.size(); ++i) {
        const std::string s = name + "/s" + std::to_string(i) + ".tif", r = name + "/r" + std::to_string(i) + ".tif";
        write_even_image(dir.file(s), static_cast<float>(points[i].signal) + generated_dark_sens);
        write_even_image(dir.file(r), generated_reference + generated_dark_refe);
        list << points[i].P << ' ' << points[i].T << ' ' << s << " 1 " << r << " 1\n";
    }
    lumeter_test::write_file(dir.file(name + ".cls"), list.str());
    lumeter_test::write_file(dir.file(name + ".clb"),
                             "[head]\nversion=2.51\n[paint]\ngamma11=0\ngamma21=1\ngamma31=0\ngamma12=0\ngamma22=0\n"
                             "gamma32=0\ngamma13=0\ngamma23=0\ngamma33=0\ndefault_pressure_unit=kPa\n"
                             "normalizing_pressure=100\nminimal_pressure=0\nmaximal_pressure=0\n"
                             "tolerance_pressure=0\ndefault_temperature_unit=C\nnormalizing_temperature=20\n"
                             "minimal_temperature=0\nmaximal_temperature=0\ntolerance_temperature=0\n[test]\n"
                             "type=double\nlist_file=" +
                                 name + ".cls\nsens_camera_file=\nrefe_camera_file=\ndark_sens_file=" + name +
                                 "/dark_s.tif\ndark_refe_file=" + name + "/dark_r.tif\n");
}

// Points at 40, 70, 100 and 130 kPa at each temperature, on the law.
std::vector<generated_point> law_grid(const std::vector<double>& temperatures) {
    std::vector<generated_point> points;
    for (double T : temperatures)
        for (double P : {40.0, 70.0, 100.0, 130.0}) points.push_back({P, T, law_signal(P, T)});
    return points;
}

// The least-squares fit of P by 1, x, T, x T (the program's gamma11, gamma21,
// gamma12, gamma22), solved here by modified Gram-Schmidt in long double,
// with the standard error sqrt(S / (m - 5)).
struct independent_fit {
    std::array<double, 4> c{};
    double error = 0;
};

independent_fit fit_first_orders(const std::vector<double>& x, const std::vector<double>& T,
                                 const std::vector<double>& P) {
    const std::size_t m = P.size();
    std::vector<std::vector<long double>> q(4);
    for (std::size_t i = 0; i < m; ++i) {
        q[0].push_back(1.0L);
        q[1].push_back(x[i]);
        q[2].push_back(T[i]);
        q[3].push_back(static_cast<long double>(x[i]) * T[i]);
    }
    const std::vector<long double> c = lumeter_test::least_squares(std::move(q), P);
    independent_fit fit;
    for (std::size_t k = 0; k < 4; ++k) fit.c[k] = static_cast<double>(c[k]);
    long double sum = 0;
    for (std::size_t i = 0; i < m; ++i) {
        const long double d = c[0] + c[1] * x[i] + c[2] * T[i] + c[3] * static_cast<long double>(x[i]) * T[i] - P[i];
        sum += d * d;
    }
    fit.error = static_cast<double>(std::sqrt(sum / static_cast<long double>(m - 5)));
    return fit;
}

}  // namespace

// Temperatures that drift in small steps are several temperatures: 24 points
// at 20.0, 20.4, ... 22.0 C (or in steps of 0.5) fit at orders 1/1, and the
// coefficients and the deviation are those of an independent least-squares
// fit of the same points. Near-equal temperatures still carry no power of
// the temperature, and the refusal names why.
TEST_F(CalculateAction, TemperaturesDriftingInSmallStepsFitAsAnIndependentSolverFitsThem) {
    const struct {
        const char* name;
        std::vector<double> temperatures;
        bool fits;
    } rows[] = {
        {"steps of 0.4", {20.0, 20.4, 20.8, 21.2, 21.6, 22.0}, true},
        {"steps of 0.5", {20.0, 20.5, 21.0, 21.5, 22.0, 22.5}, true},
        {"steps of 0.4, out of order", {21.2, 20.0, 22.0, 20.4, 21.6, 20.8}, true},
        {"20.00 and 20.01", {20.0, 20.01, 20.0, 20.01, 20.0, 20.01}, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const std::vector<generated_point> points = law_grid(r.temperatures);
        const std::string name = "drift" + std::to_string(&r - rows);
        write_generated(dir, name, points);
        w.open_calibration(dir.file(name + ".clb"));
        ASSERT_TRUE(messages.empty()) << messages.front();
        ASSERT_EQ(w.calibration.entries.size(), 24u);
        shown.clear();
        failure_text.clear();
        w.calibrationCalculateAction->trigger();
        if (!r.fits) {
            EXPECT_EQ(shown, (std::vector<std::string>{"settings", "failure report"}));
            EXPECT_TRUE(failure_text.contains(
                "Can't solve system, decrease approximation order! 1 temperature level(s) for T order 1."))
                << failure_text.toStdString();
            EXPECT_EQ(calibration_fitted().values.size(), vek::size2d(0, 0));
            continue;
        }
        ASSERT_EQ(shown, (std::vector<std::string>{"settings", "result box", "paint form"}))
            << failure_text.toStdString();

        // The points as the program holds them, the ratio of each as its
        // frames give it, normalised by the point at 100 kPa and 20 C.
        std::vector<double> x, T, P;
        double norm = 0;
        for (const generated_point& p : points)
            if (p.P == 100.0 && p.T == 20.0) norm = p.signal / double(generated_reference);
        ASSERT_NE(norm, 0.0);
        for (std::size_t i = 0; i < points.size(); ++i) {
            x.push_back(norm / (points[i].signal / double(generated_reference)));
            T.push_back(w.calibration.entries[i].T);
            P.push_back(w.calibration.entries[i].P);
        }
        const independent_fit fit = fit_first_orders(x, T, P);
        EXPECT_REL_NEAR(node_double("gamma11"), fit.c[0], 1e-6);
        EXPECT_REL_NEAR(node_double("gamma21"), fit.c[1], 1e-6);
        EXPECT_REL_NEAR(node_double("gamma12"), fit.c[2], 1e-6);
        EXPECT_REL_NEAR(node_double("gamma22"), fit.c[3], 1e-6);
        EXPECT_REL_NEAR(node_double("error"), fit.error, 1e-6);
        // The law holds to the rounding of the counts: a few pascals.
        EXPECT_LT(fit.error, 0.02);
        EXPECT_GT(fit.error, 0.0);
        // The form showed each gamma whole.
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                const std::string key = "gamma" + std::to_string(i + 1) + std::to_string(j + 1);
                EXPECT_EQ(form_gamma[i][j], QString::number(node_double(key.c_str()), 'g', 6)) << key;
                EXPECT_TRUE(form_gamma_whole[i][j]) << key << " " << form_gamma[i][j].toStdString();
            }
    }
}

// Data that cannot tell how the pressure depends on the intensity ratio are
// refused, and the refusal names the cause: every point at one pressure
// (the ratios then differ by the temperature alone), or ratios that differ
// by no more than noise. Pressures a little apart still fit.
TEST_F(CalculateAction, DataThatCannotTellThePressureFromTheRatioAreRefused) {
    std::vector<generated_point> one_pressure, noise, near_pressures;
    for (double T : {15.0, 25.0, 35.0})
        for (int k = 0; k < 3; ++k) one_pressure.push_back({100.0, T, law_signal(100.0, T) + k});
    for (double T : {20.0, 30.0})
        for (int k = 0; k < 4; ++k) noise.push_back({40.0 + 30.0 * k, T, 20000.0 + 3.0 * k});
    for (double T : {20.0, 30.0})
        for (double P : {99.0, 100.0, 101.0, 102.0}) near_pressures.push_back({P, T, law_signal(P, T)});
    const struct {
        const char* name;
        std::vector<generated_point> points;
        const char* refusal;  // null: fits
    } rows[] = {
        {"one pressure", one_pressure,
         "Can't tell P from the ratio: the points lie at 1 pressure level(s), too few for Iref/I order 1!"},
        {"ratios within noise", noise,
         "Can't tell P from the ratio: the ratios differ by noise at most, 1 level(s) for Iref/I order 1!"},
        {"pressures 1 kPa apart", near_pressures, nullptr},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string name = "flat" + std::to_string(&r - rows);
        write_generated(dir, name, r.points);
        w.open_calibration(dir.file(name + ".clb"));
        ASSERT_TRUE(messages.empty()) << messages.front();
        vek::set_entry(QLumeter::paint_node(), "gamma21", 1.0);
        shown.clear();
        failure_text.clear();
        w.calibrationCalculateAction->trigger();
        if (!r.refusal) {
            EXPECT_EQ(shown, (std::vector<std::string>{"settings", "result box", "paint form"}))
                << failure_text.toStdString();
            EXPECT_LT(node_double("error"), 0.02);
            continue;
        }
        EXPECT_EQ(shown, (std::vector<std::string>{"settings", "failure report"}));
        EXPECT_EQ(failure_headline, "<b>Failed</b>");
        EXPECT_TRUE(failure_text.contains(r.refusal)) << failure_text.toStdString();
        // Nothing reported as done, no coefficients of the refused data.
        EXPECT_EQ(calibration_fitted().values.size(), vek::size2d(0, 0));
        EXPECT_FALSE(QLumeter::paint_node().has_key("error"));
        EXPECT_EQ(node_double("gamma21"), 1.0);
    }
}

// A point whose frame was barely exposed (Inorm/I near 296, the others
// between 0.5 and 1.3) leaves the square of the ratio to that one point: the
// fit is refused, and the refusal gives its condition number and the limit.
TEST_F(CalculateAction, ABarelyExposedFrameIsRefusedWithTheFitsCondition) {
    std::vector<generated_point> points;
    for (double T : {20.0, 30.0, 40.0})
        for (double P : {40.0, 60.0, 80.0, 100.0, 120.0, 140.0}) points.push_back({P, T, law_signal(P, T)});
    points.push_back({60.0, 30.0, std::round(20000.0 / 296.0)});
    write_generated(dir, "dim", points);
    for (int t_order : {1, 2}) {
        SCOPED_TRACE(t_order);
        w.open_calibration(dir.file("dim.clb"));
        ASSERT_TRUE(messages.empty()) << messages.front();
        on_settings = with_orders(2, t_order);
        shown.clear();
        failure_text.clear();
        w.calibrationCalculateAction->trigger();
        ASSERT_EQ(shown, (std::vector<std::string>{"settings", "failure report"}));
        const QString head = "Can't solve system, decrease approximation order! The fit's condition number ";
        const int at = failure_text.indexOf(head);
        ASSERT_GE(at, 0) << failure_text.toStdString();
        const QString rest = failure_text.mid(at + head.size());
        const int end = rest.indexOf(" exceeds its limit 1e+06.");
        ASSERT_GT(end, 0) << failure_text.toStdString();
        EXPECT_GT(rest.left(end).toDouble(), max_fit_condition) << failure_text.toStdString();
        EXPECT_EQ(calibration_fitted().values.size(), vek::size2d(0, 0));
        EXPECT_FALSE(QLumeter::paint_node().has_key("error"));
    }
}

// A campaign of 120 points taken in shuffled order: consecutive points of
// one temperature form the groups, so many groups share a temperature
// level, their temperatures a few tenths apart. The graph's legends, and the
// titles of its CSV file, show each group's temperature with as many
// decimals as tell the groups apart, and never an index.
TEST_F(CalculateAction, LegendsOfAShuffledCampaignShowTemperaturesThatTellTheGroupsApart) {
    std::vector<generated_point> points;
    const double levels[] = {20.2, 30.0, 41.2, 50.0};
    for (int repeat = 0; repeat < 5; ++repeat)
        for (double base : levels)
            for (double P : {40.0, 60.0, 80.0, 100.0, 120.0, 140.0}) {
                const double T = base + 0.1 * repeat;
                points.push_back({P, T, law_signal(P, T)});
            }
    std::mt19937 random(46);
    std::shuffle(points.begin(), points.end(), random);
    ASSERT_EQ(points.size(), 120u);
    write_generated(dir, "shuffled", points);
    w.open_calibration(dir.file("shuffled.clb"));
    ASSERT_TRUE(messages.empty()) << messages.front();
    on_settings = with_orders(2, 2);
    w.calibrationCalculateAction->trigger();
    ASSERT_EQ(shown, (std::vector<std::string>{"settings", "result box", "paint form"})) << failure_text.toStdString();
    ASSERT_NE(w.graph_form, nullptr);
    auto* exporter = qobject_cast<CalibrationGraphExporter*>(w.graph_form->get_exporter());
    ASSERT_NE(exporter, nullptr);
    const std::string file = dir.file("graph.csv");
    exporter->save_text(file);
    std::istringstream text(lumeter_test::read_file(file));
    std::string titles_line;
    std::getline(text, titles_line);
    std::vector<std::string> titles;
    std::istringstream fields(titles_line);
    for (std::string field; std::getline(fields, field, ',');) titles.push_back(field);

    const calibration_image& fitted = calibration_fitted();
    const int groups = fitted.values.get_width();
    ASSERT_GT(groups, 8);  // far more groups than temperature levels
    ASSERT_EQ(titles.size(), 2u * static_cast<std::size_t>(groups));
    std::map<double, std::string> title_of;
    std::map<std::string, double> temperature_of;
    for (int g = 0; g < groups; ++g) {
        const double T = fitted.values.get(g, 0).T;
        const std::string& title = titles[2 * static_cast<std::size_t>(g)];
        SCOPED_TRACE(title);
        EXPECT_EQ(titles[2 * static_cast<std::size_t>(g) + 1], title);
        ASSERT_EQ(title.rfind("T = ", 0), 0u);
        ASSERT_EQ(title.substr(title.size() - 3), "(C)");
        const std::string number = title.substr(4, title.size() - 7);
        EXPECT_EQ(number.find_first_not_of("-0123456789."), std::string::npos) << "not a temperature";
        // The temperature to the decimals shown.
        const std::size_t point = number.find('.');
        const int decimals = point == std::string::npos ? 0 : static_cast<int>(number.size() - point - 1);
        EXPECT_GT(decimals, 0) << "groups a few tenths apart need a decimal";
        EXPECT_NEAR(std::stod(number), T, 0.5 * std::pow(10.0, -decimals) + 1e-9);
        // One title per temperature, one temperature per title.
        const auto [by_t, new_t] = title_of.emplace(T, title);
        EXPECT_EQ(by_t->second, title);
        const auto [by_title, new_title] = temperature_of.emplace(title, T);
        EXPECT_EQ(by_title->second, T);
    }
    EXPECT_GT(title_of.size(), 4u);
}

// The graph draws the groups the run formed: temperatures rising in steps
// of 0.1 from 20.0 to 21.0 C make two groups whose temperatures (20.5 and
// 21.0) lie within half a degree of each other, and each keeps a curve pair
// of its own, every curve one group's 101 rows.
TEST_F(CalculateAction, TheGraphDrawsEachGroupOfTheRunAsItsOwnCurvePair) {
    std::vector<double> temperatures;
    for (int k = 0; k <= 10; ++k) temperatures.push_back(20.0 + 0.1 * k);
    write_generated(dir, "rising", law_grid(temperatures));
    w.open_calibration(dir.file("rising.clb"));
    ASSERT_TRUE(messages.empty()) << messages.front();
    w.calibrationCalculateAction->trigger();
    ASSERT_EQ(shown, (std::vector<std::string>{"settings", "result box", "paint form"})) << failure_text.toStdString();
    const int groups = calibration_fitted().values.get_width();
    ASSERT_EQ(groups, 2);
    ASSERT_NE(w.graph_form, nullptr);
    const VekPlot* plot = w.graph_form->find_plot("data");
    ASSERT_NE(plot, nullptr);
    ASSERT_EQ(plot->curves().size(), 2u * static_cast<std::size_t>(groups));
    int k = 0;
    for (const GraphCurve* curve : plot->curves()) {
        EXPECT_EQ(curve->full_data().size(), 101u) << curve->name();
        EXPECT_EQ(curve->full_data().points.front().y, calibration_fitted().values.get(k / 2, 0).T) << curve->name();
        ++k;
    }
}

// The list names the unit of its numbers, before and after a Calculate that
// converts the table to the paint's units; so does the graph's pressure
// axis.
TEST_P(KelvinCalculate, TheListNamesTheUnitsOfItsNumbers) {
    w.open_calibration(dir.file(GetParam().kelvin));
    ASSERT_TRUE(messages.empty()) << messages.front();
    QTreeWidgetItem* header = w._cal_list->headerItem();
    const std::string t_unit = w.calibration.t_unit;
    EXPECT_EQ(header->text(0), "P(Pa)");
    EXPECT_EQ(header->text(1), QString::fromStdString("T(" + t_unit + ")"));
    // The example's 20 C, in the list's unit.
    EXPECT_EQ(w._cal_list->topLevelItem(0)->text(1), t_unit == "K" ? "293.16" : "20");

    w.calibrationCalculateAction->trigger();
    ASSERT_EQ(shown, (std::vector<std::string>{"settings", "result box", "paint form"}));
    EXPECT_EQ(header->text(0), "P(Pa)");
    EXPECT_EQ(header->text(1), "T(C)");
    EXPECT_EQ(w._cal_list->topLevelItem(0)->text(1), "20");
    EXPECT_EQ(w._cal_list->topLevelItem(0)->text(0), "60000");
    ASSERT_NE(w.graph_form, nullptr);
    EXPECT_EQ(w.graph_form->find_plot("data")->axisTitle(QwtPlot::xBottom).text(), "P(Pa)");
}

// A run refused after it converted the table leaves the list naming the
// units it now shows; opening the file again names the file's units.
TEST_P(KelvinCalculate, TheListNamesTheUnitsAfterARefusedRunAndAfterOpeningAgain) {
    w.open_calibration(dir.file(GetParam().kelvin));
    ASSERT_TRUE(messages.empty()) << messages.front();
    const std::string t_unit = w.calibration.t_unit;
    on_settings = with_orders(1, 2);
    w.calibrationCalculateAction->trigger();
    ASSERT_EQ(shown, (std::vector<std::string>{"settings", "failure report"}));
    QTreeWidgetItem* header = w._cal_list->headerItem();
    EXPECT_EQ(header->text(1), QString::fromStdString("T(" + w.calibration.t_unit + ")"));
    EXPECT_EQ(w._cal_list->topLevelItem(0)->text(1), w.calibration.t_unit == "K" ? "293.16" : "20");

    w.open_calibration(dir.file(GetParam().kelvin));
    EXPECT_EQ(header->text(1), QString::fromStdString("T(" + t_unit + ")"));
    EXPECT_EQ(w._cal_list->topLevelItem(0)->text(1), t_unit == "K" ? "293.16" : "20");
}
