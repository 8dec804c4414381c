// The calibration graph of the example calibration (examples/): Calculate
// from the main window, then the graph window's save button, headless, with
// the modal dialogs answered as a user would.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "QBusyBox.h"
#include "QLumeter.h"
#include "QLumeterSettings.h"
#include "QVekPaint.h"
#include "calibration_graph.h"
#include "calibration_operation.h"
#include "data_set.h"
#include "dlgFile.h"
#include "images_list.h"
#include "messages.h"
#include "plugin_manager.h"
#include "test_support.h"
#include "vek_graph.h"

namespace {

namespace fs = std::filesystem;

// The example's law (examples/README.md), with x = Inorm/I normalised at
// 100000 Pa and 20 C: x = 0.2 + 0.004 (T - 20) + 0.8 P / 100000, that is
// P = -15000 + 125000 x - 500 T.
double law_x(double P, double T) { return 0.2 + 0.004 * (T - 20.0) + 0.8 * P / 100000.0; }
double law_p(double x, double T) { return -15000.0 + 125000.0 * x - 500.0 * T; }

std::vector<std::string> split_fields(const std::string& line) {
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, ',')) fields.push_back(field);
    return fields;
}

double number(const std::string& text) {
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    double value = 0.0;
    in >> value;
    EXPECT_TRUE(in && in.eof()) << text;
    return value;
}

class CalibrationGraphExample : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vek::register_plugins("*.2dio", LUMETER_TEST_PLUGIN_DIR); }

    void SetUp() override {
        fs::copy(fs::path(LUMETER_SOURCE_DIR) / "examples" / "calibration", dir.path(), fs::copy_options::recursive);
        vek::get_images().clear();
        vek::vek_db().clear();
        vek::set_custom_message_fun([this](const std::string& text) { messages.push_back(text); }, nullptr);
        previous_hook = set_file_chooser_hook([this](const file_dialog_request&, std::vector<std::string>& chosen) {
            chosen = {dir.file("graph.csv")};
            return true;
        });
        // First order in x and T (the example's law); the result box and the
        // paint form are dismissed.
        driver.setInterval(5);
        QObject::connect(&driver, &QTimer::timeout, [] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* settings = qobject_cast<QLumeterSettings*>(modal)) {
                settings->_i_order_spin->setValue(1);
                settings->_t_order_spin->setValue(1);
                settings->buttonOk->click();
            } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                box->button(QMessageBox::Ok)->click();
            } else if (auto* form = qobject_cast<QVekPaint*>(modal)) {
                form->pushButton4_2->click();
            } else if (auto* busy = qobject_cast<QBusyBox*>(modal)) {
                if (busy->abort_btn->text() == "There are errors!") busy->abort_btn->click();
            }
        });
        driver.start();
    }

    void TearDown() override {
        driver.stop();
        set_file_chooser_hook(previous_hook);
        vek::set_default_message_fun();
        vek::get_images().clear();
        vek::vek_db().clear();
        calibration_measured().resize(0, 0);
        calibration_fitted().resize(0, 0);
    }

    lumeter_test::temp_dir dir;
    std::vector<std::string> messages;
    file_chooser_hook previous_hook;
    QTimer driver;
    QLumeter w;
};

TEST_F(CalibrationGraphExample, CalculateShowsTheGraphAndSaveWritesItsCsv) {
    w.open_calibration(dir.file("calibration.clb"));
    w.calibrationCalculateAction->trigger();

    ASSERT_NE(w.graph_form, nullptr);
    EXPECT_TRUE(w.graph_form->isVisible());
    VekPlot* plot = w.graph_form->find_plot("data");
    ASSERT_NE(plot, nullptr);
    std::vector<std::string> names;
    for (const GraphCurve* c : plot->curves()) names.push_back(c->name());
    EXPECT_EQ(names, (std::vector<std::string>{"loaded_t20", "calc_t20", "loaded_t30", "calc_t30"}));
    EXPECT_EQ(plot->legend_entries(), 2);

    QTest::mouseClick(w.graph_form->save_button, Qt::LeftButton);
    EXPECT_TRUE(messages.empty());
    std::istringstream text(lumeter_test::read_file(dir.file("graph.csv")));
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 2u + 101u);
    EXPECT_EQ(lines[0], "T = 20(C),T = 20(C),T = 30(C),T = 30(C),");
    EXPECT_EQ(lines[1], "P(Pa),Inorm/I,P(Pa),Inorm/I,P(Pa),Inorm/I,P(Pa),Inorm/I,");

    const double temperatures[2] = {20.0, 30.0};
    for (int r = 0; r < 101; ++r) {
        const std::string& line = lines[2 + r];
        ASSERT_EQ(line.back(), ',') << line;
        const std::vector<std::string> f = split_fields(line);
        ASSERT_EQ(f.size(), 8u) << line;
        for (int g = 0; g < 2; ++g) {
            const double T = temperatures[g];
            // The measured points: each of the group's four pressures over
            // its share of the rows, at the ratio the law gives (the frames'
            // noise moves it by about 1e-4).
            const double P = 60000.0 + 20000.0 * group_point_of_row(r, 4);
            EXPECT_EQ(number(f[4 * g]), P) << "row " << r;
            EXPECT_NEAR(number(f[4 * g + 1]), law_x(P, T), 5e-4) << "row " << r;
            // The fitted curve: the law's pressure at its ratio, which runs
            // evenly from the least to the greatest measured ratio.
            const double x = number(f[4 * g + 3]);
            EXPECT_NEAR(x, law_x(60000.0, 20.0) + r * (law_x(120000.0, 30.0) - law_x(60000.0, 20.0)) / 100.0, 5e-4);
            EXPECT_NEAR(number(f[4 * g + 2]), law_p(x, T), 60.0) << "row " << r;
        }
    }
}

}  // namespace
