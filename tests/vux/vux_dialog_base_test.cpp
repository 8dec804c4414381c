// Typed numbers in every number field of the project dialogs: an edit takes
// every key as it comes, and the one reader at OK either stores the text's
// plain meaning or refuses it with a message, keeping the text and the
// record. Driven through the real dialogs.
#include "dialogs/vux_dialog_base.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "dialog_test_support.h"
#include "dialogs/dlgCameraFeatures.h"
#include "dialogs/dlgPaintFeatures.h"
#include "dialogs/dlgTestFeatures.h"
#include "typed_numbers.h"
#include "vux_test_records.h"

namespace {

using lumeter_test::DialogTest;
using lumeter_test::field_rule;

// A field that takes any number from bottom to top, or an integer; an empty
// field holds no number.
field_rule numbers(double bottom, double top) { return {false, bottom, top, false}; }
field_rule any_number() {
    return numbers(-std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity());
}
field_rule integers(double bottom, double top) { return lumeter_test::whole_numbers(bottom, top, false); }

class ProjectNumberFields : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        reset();
    }
    // The records as every run starts from them.
    void reset() {
        camera = lumeter_test::sample_camera(dir.file("img/flat.tif"));
        paint = lumeter_test::sample_paint();
        flow = lumeter_test::sample_flow();
        str.file = project;
        camera_file = dir.file("front.cam");
        paint_file = dir.file("img/psp.clb");
    }

    // A field of a project dialog, the rule it follows, and the value of the
    // record behind it.
    struct field {
        const char* name;
        field_rule rule;
        std::function<double(const ProjectNumberFields&)> value;
    };

    // One of the dialogs, shown, with its fields; accept() is its OK and
    // tells whether the values were stored.
    struct dialog_kind {
        const char* name;
        std::function<std::unique_ptr<QWidget>(ProjectNumberFields&)> make;
        std::function<bool(QWidget&)> accept;
        std::vector<field> fields;
    };

    static bool click_ok(QWidget& dialog) {
        QTest::mouseClick(dialog.findChild<QPushButton*>("ok_button"), Qt::LeftButton);
        return !dialog.isVisible();
    }

    static std::vector<dialog_kind> kinds() {
        std::vector<field> paint_fields;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                static const char* const names[3][3] = {{"gamma11_edit", "gamma12_edit", "gamma13_edit"},
                                                        {"gamma21_edit", "gamma22_edit", "gamma23_edit"},
                                                        {"gamma31_edit", "gamma32_edit", "gamma33_edit"}};
                paint_fields.push_back(
                    {names[i][j], any_number(), [i, j](const ProjectNumberFields& t) { return t.paint.gamma[i][j]; }});
            }
        const std::vector<field> sides = {
            {"p_norm_edit", numbers(0, 1e9), [](const ProjectNumberFields& t) { return t.paint.normalizing_pressure; }},
            {"p_min_edit", numbers(0, 1e9), [](const ProjectNumberFields& t) { return t.paint.minimal_pressure; }},
            {"p_max_edit", numbers(0, 1e9), [](const ProjectNumberFields& t) { return t.paint.maximal_pressure; }},
            {"p_tol_edit", numbers(0, 1e9), [](const ProjectNumberFields& t) { return t.paint.tolerance_pressure; }},
            {"t_norm_edit", numbers(0, 1e6),
             [](const ProjectNumberFields& t) { return t.paint.normalizing_temperature; }},
            {"t_min_edit", numbers(0, 1e6), [](const ProjectNumberFields& t) { return t.paint.minimal_temperature; }},
            {"t_max_edit", numbers(0, 1e6), [](const ProjectNumberFields& t) { return t.paint.maximal_temperature; }},
            {"t_tol_edit", numbers(0, 1e5), [](const ProjectNumberFields& t) { return t.paint.tolerance_temperature; }},
        };
        paint_fields.insert(paint_fields.end(), sides.begin(), sides.end());
        return {
            {"camera features",
             [](ProjectNumberFields& t) {
                 return std::unique_ptr<QWidget>(new dlgCameraFeatures(t.camera, t.camera_file, t.project, false));
             },
             click_ok,
             {
                 {"focus_edit", numbers(0, 100), [](const ProjectNumberFields& t) { return t.camera.focus; }},
                 {"a2_edit", any_number(), [](const ProjectNumberFields& t) { return t.camera.a2; }},
                 {"a4_edit", any_number(), [](const ProjectNumberFields& t) { return t.camera.a4; }},
                 {"dx_edit", numbers(0, 100), [](const ProjectNumberFields& t) { return t.camera.dx; }},
                 {"dy_edit", numbers(0, 100), [](const ProjectNumberFields& t) { return t.camera.dy; }},
                 {"ncx_edit", integers(0, 4096), [](const ProjectNumberFields& t) { return double(t.camera.ncx); }},
                 {"ncy_edit", integers(0, 4096), [](const ProjectNumberFields& t) { return double(t.camera.ncy); }},
                 {"nfx_edit", integers(0, 4096), [](const ProjectNumberFields& t) { return double(t.camera.nfx); }},
                 {"nfy_edit", integers(0, 4096), [](const ProjectNumberFields& t) { return double(t.camera.nfy); }},
                 {"cx_edit", numbers(0, 4096), [](const ProjectNumberFields& t) { return t.camera.cx; }},
                 {"cy_edit", numbers(0, 4096), [](const ProjectNumberFields& t) { return t.camera.cy; }},
             }},
            {"paint features",
             [](ProjectNumberFields& t) {
                 return std::unique_ptr<QWidget>(new dlgPaintFeatures(t.paint, t.paint_file, t.project, false));
             },
             click_ok, paint_fields},
            // A page stores its values when the sheet leaves it or closes.
            {"test features",
             [](ProjectNumberFields& t) { return std::unique_ptr<QWidget>(new dlgTestFeatures(t.flow, t.str, false)); },
             [](QWidget& page) { return static_cast<dlgTestFeatures&>(page).UpdateData(1) != 0; },
             {
                 {"mach_edit", numbers(0, 12), [](const ProjectNumberFields& t) { return t.flow.mach; }},
                 {"alpha_edit", numbers(-90, 90), [](const ProjectNumberFields& t) { return t.flow.alpha; }},
                 {"beta_edit", numbers(-90, 90), [](const ProjectNumberFields& t) { return t.flow.beta; }},
                 {"wind_off_p_edit", numbers(0, 1e9), [](const ProjectNumberFields& t) { return t.flow.wind_off_p; }},
                 {"static_p_edit", numbers(0, 1e9), [](const ProjectNumberFields& t) { return t.flow.static_p; }},
                 {"dynamic_p_edit", numbers(0, 1e9), [](const ProjectNumberFields& t) { return t.flow.dynamic_p; }},
                 {"wind_off_t_edit", numbers(0, 1e6), [](const ProjectNumberFields& t) { return t.flow.wind_off_t; }},
                 {"wind_on_t_edit", numbers(0, 1e6), [](const ProjectNumberFields& t) { return t.flow.wind_on_t; }},
             }},
        };
    }

    vek::cameraFeatures camera;
    vek::paintFeatures paint;
    vek::flowFeatures flow;
    vek::vuxStr str;
    std::string camera_file;
    std::string paint_file;
};

// Every number field of the project dialogs, every text of the table,
// entered key by key, by paste and as a set text (that an input tool marks
// as edited): the edit shows the text exactly, and OK stores its plain
// meaning, or refuses it with a message, the field keeping the focus and the
// text and the record its value.
TEST_F(ProjectNumberFields, EveryFieldKeepsTheTextAndTakesItsPlainMeaningOrRefusesIt) {
    for (const dialog_kind& kind : kinds()) {
        for (const field& f : kind.fields) {
            for (const lumeter_test::typed_number& typed : lumeter_test::typed_numbers()) {
                for (const lumeter_test::entry_way way : lumeter_test::entry_ways) {
                    const std::string where = std::string(kind.name) + " " + f.name + ", \"" + typed.text + "\" " +
                                              lumeter_test::way_name(way);
                    reset();
                    const double before = f.value(*this);
                    std::unique_ptr<QWidget> dialog = kind.make(*this);
                    dialog->show();
                    QLineEdit* edit = DialogTest::edit(*dialog, f.name);
                    const QString text = QString::fromUtf8(typed.text);
                    lumeter_test::enter(edit, text, way);
                    if (way == lumeter_test::entry_way::set_text) edit->setModified(true);
                    EXPECT_EQ(edit->text(), text) << where;
                    shown.clear();
                    const bool stored = kind.accept(*dialog);
                    const lumeter_test::outcome want = lumeter_test::expected(typed, f.rule);
                    if (want.refused) {
                        EXPECT_FALSE(stored) << where;
                        EXPECT_TRUE(dialog->isVisible()) << where;
                        EXPECT_EQ(shown.size(), 1u) << where;
                        EXPECT_EQ(edit->text(), text) << where;
                        EXPECT_EQ(dialog->focusWidget(), edit) << where;
                        EXPECT_EQ(f.value(*this), before) << where;
                    } else {
                        EXPECT_TRUE(stored) << where;
                        EXPECT_TRUE(shown.empty()) << where << ": " << shown.front();
                        EXPECT_EQ(f.value(*this), want.value) << where;
                    }
                }
            }
        }
    }
}

}  // namespace
