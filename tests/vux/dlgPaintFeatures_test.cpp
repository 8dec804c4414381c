/*
 * GoogleTest cases drive the paint features dialog through the DialogTest fixture. Each builds the
 * dialog over a sample paint record and a paint file name, types into named line edits, clicks
 * named buttons, and checks the shown text and what the dialog leaves in `paint` and `paint_file`.
 * The fixture's `shown` collects displayed messages, and `requests` records each file chooser
 * request with its proposed name and kind. `answer_next` queues the chooser's next answer;
 * requests without one are treated as cancelled. The cases cover the gamma grid layout, range
 * checks, decimal commas, project-relative file names, cancel after Read, and read-only mode.
 */
#include "dialogs/dlgPaintFeatures.h"

#include <QTimer>

#include <filesystem>
#include <utility>
#include <vector>

#include "dialog_test_support.h"
#include "paint_file.h"
#include "vux_test_records.h"

namespace {

using lumeter_test::DialogTest;

class PaintFeaturesDialog : public DialogTest {
protected:
    // Each test starts from a fresh sample record, with the paint file named as img/psp.clb inside
    // the fixture's folder.
    void SetUp() override {
        DialogTest::SetUp();
        paint = lumeter_test::sample_paint();
        paint_file = dir.file("img/psp.clb");
    }
    vek::paintFeatures paint;
    std::string paint_file;
};

// In a gammaIJ edit, the first digit moves right along a row and the second moves down a column;
// gamma21 sits to the right of gamma11 and gamma12 sits below it.
TEST_F(PaintFeaturesDialog, GammaIJStandsInColumnIAndRowJ) {
    dlgPaintFeatures dialog(paint, paint_file, project, false);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "Paint Features");
    EXPECT_EQ(shown_text(dialog, "file_edit"), "img/psp.clb");
    EXPECT_EQ(shown_text(dialog, "gamma11_edit"), "0.5");
    EXPECT_EQ(shown_text(dialog, "gamma21_edit"), "1");
    EXPECT_EQ(shown_text(dialog, "gamma12_edit"), "0.25");
    EXPECT_EQ(shown_text(dialog, "gamma22_edit"), "-1.5e-05");
    const QRect g11 = edit(dialog, "gamma11_edit")->geometry();
    const QRect g21 = edit(dialog, "gamma21_edit")->geometry();
    const QRect g12 = edit(dialog, "gamma12_edit")->geometry();
    EXPECT_GT(g21.x(), g11.x());
    EXPECT_EQ(g21.y(), g11.y());
    EXPECT_GT(g12.y(), g11.y());
    EXPECT_EQ(g12.x(), g11.x());

    type(dialog, "gamma21_edit", "2");
    type(dialog, "gamma13_edit", "-7");
    // 100000 and 1e9 are the upper bounds of their fields and must be accepted, so both bounds are
    // inclusive.
    type(dialog, "t_tol_edit", "100000");
    type(dialog, "p_max_edit", "1e9");
    QTest::mouseClick(button(dialog, "ok_button"), Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
    // gamma21_edit fills gamma[1][0], so the first digit minus one gives the first index.
    EXPECT_EQ(paint.gamma[1][0], 2);
    EXPECT_EQ(paint.gamma[0][2], -7);
    EXPECT_EQ(paint.tolerance_temperature, 100000);
    EXPECT_EQ(paint.maximal_pressure, 1e9);
    // Fields that were not edited keep their sample values after OK, as the pressure unit shows
    // here.
    EXPECT_EQ(paint.default_pressure_unit, "Pa");
}

// For each row, one bad value is typed and OK must leave the dialog open with exactly one message;
// Cancel must then leave the record unchanged.
TEST_F(PaintFeaturesDialog, ValuesOutsideTheirRangesFail) {
    struct row {
        const char* edit;
        const char* typed;
        const char* message;
    } rows[] = {
        {"t_tol_edit", "100001", "Please enter a number between 0 and 100000."},
        {"p_max_edit", "2e9", "Please enter a number between 0 and 1000000000."},
        {"t_norm_edit", "-1", "Please enter a number between 0 and 1000000."},
        {"gamma33_edit", "x", "Please enter a number."},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.edit);
        const vek::paintFeatures before = paint;
        dlgPaintFeatures dialog(paint, paint_file, project, false);
        // exec() blocks in its own event loop, so the typing and clicks are queued with a zero
        // timer to run inside that loop.
        QTimer::singleShot(0, &dialog, [&] {
            type(dialog, r.edit, r.typed);
            // Earlier messages are dropped so that only the message raised by this OK click is
            // counted.
            shown.clear();
            QTest::mouseClick(button(dialog, "ok_button"), Qt::LeftButton);
            EXPECT_TRUE(dialog.isVisible());
            QTest::mouseClick(button(dialog, "cancel_button"), Qt::LeftButton);
        });
        // The Cancel click ends exec() with Rejected.
        EXPECT_EQ(dialog.exec(), QDialog::Rejected);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0], r.message);
        EXPECT_EQ(paint, before);
    }
}

// Every number of the dialog is read by the paint file's own decimal rule:
// "0,125" is 0.125, never 125.
TEST_F(PaintFeaturesDialog, EveryNumberTakesADecimalComma) {
    struct row {
        std::string edit;
        double* field;
    };
    std::vector<row> rows;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            rows.push_back({"gamma" + std::to_string(i + 1) + std::to_string(j + 1) + "_edit", &paint.gamma[i][j]});
    // Pointers to members let the eight limit edits join the nine gamma edits in one table: 9 + 8
    // gives the 17 asserted below.
    const std::pair<const char*, double vek::paintFeatures::*> limits[] = {
        {"p_norm_edit", &vek::paintFeatures::normalizing_pressure},
        {"p_min_edit", &vek::paintFeatures::minimal_pressure},
        {"p_max_edit", &vek::paintFeatures::maximal_pressure},
        {"p_tol_edit", &vek::paintFeatures::tolerance_pressure},
        {"t_norm_edit", &vek::paintFeatures::normalizing_temperature},
        {"t_min_edit", &vek::paintFeatures::minimal_temperature},
        {"t_max_edit", &vek::paintFeatures::maximal_temperature},
        {"t_tol_edit", &vek::paintFeatures::tolerance_temperature},
    };
    for (const auto& [edit, field] : limits) rows.push_back({edit, &(paint.*field)});
    ASSERT_EQ(rows.size(), 17u);
    for (const row& r : rows) {
        SCOPED_TRACE(r.edit);
        // The record is reset for each row, so only the one typed field differs from the sample.
        paint = lumeter_test::sample_paint();
        dlgPaintFeatures dialog(paint, paint_file, project, false);
        dialog.show();
        type(dialog, r.edit.c_str(), "101,325");
        QTest::mouseClick(button(dialog, "ok_button"), Qt::LeftButton);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_TRUE(shown.empty());
        EXPECT_EQ(*r.field, 101.325);
    }
    // Several comma values are typed into one dialog to check that they are all read together on a
    // single OK.
    paint = lumeter_test::sample_paint();
    dlgPaintFeatures dialog(paint, paint_file, project, false);
    dialog.show();
    type(dialog, "gamma11_edit", "0,125");
    type(dialog, "p_norm_edit", "101,325");
    type(dialog, "t_tol_edit", "0,5");
    QTest::mouseClick(button(dialog, "ok_button"), Qt::LeftButton);
    EXPECT_EQ(paint.gamma[0][0], 0.125);
    EXPECT_EQ(paint.normalizing_pressure, 101.325);
    EXPECT_EQ(paint.tolerance_temperature, 0.5);
}

// A loaded project holds the paint file's name relative to the project
// file: Read and Write open in its folder, not in the current directory.
TEST_F(PaintFeaturesDialog, ReadAndWriteProposeThePaintFileInTheProjectFolder) {
    // The relative name is paired with a current directory of img, so resolving it there would
    // give img/p.clb instead of the project folder's p.clb.
    paint_file = "p.clb";
    std::filesystem::current_path(dir.path() / "img");
    for (const char* command : {"read_button", "write_button"}) {
        SCOPED_TRACE(command);
        requests.clear();
        dlgPaintFeatures dialog(paint, paint_file, project, false);
        dialog.show();
        QTest::mouseClick(button(dialog, command), Qt::LeftButton);  // cancelled
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].file_name, dir.file("p.clb"));
        // A cancelled chooser leaves the stored relative name untouched.
        EXPECT_EQ(paint_file, "p.clb");
    }
}

// Read replaces the record and the controls at once, before OK. Escape must then undo both,
// including the file name.
TEST_F(PaintFeaturesDialog, CancelAfterReadRestoresEveryValueAndTheFileName) {
    vek::paintFeatures on_disk = lumeter_test::sample_paint();
    on_disk.gamma[2][1] = 9;
    on_disk.maximal_pressure = 123456;
    on_disk.default_temperature_unit = "K";
    write_paint_file(dir.file("other.clb"), on_disk);
    const vek::paintFeatures before = paint;

    dlgPaintFeatures dialog(paint, paint_file, project, false);
    dialog.show();
    answer_next({dir.file("other.clb")});
    QTest::mouseClick(button(dialog, "read_button"), Qt::LeftButton);
    ASSERT_EQ(requests.size(), 1u);
    // The chooser is offered the current file as a full path, not the file just read.
    EXPECT_EQ(requests[0].file_name, dir.file("img/psp.clb"));
    EXPECT_EQ(paint_file, dir.file("other.clb"));
    EXPECT_EQ(paint.gamma[2][1], 9);
    EXPECT_EQ(shown_text(dialog, "gamma32_edit"), "9");
    EXPECT_EQ(shown_text(dialog, "p_max_edit"), "123456");
    EXPECT_EQ(shown_text(dialog, "t_unit_edit"), "K");
    // The file edit shows the name relative to the project folder, while `paint_file` holds the
    // full path.
    EXPECT_EQ(shown_text(dialog, "file_edit"), "other.clb");

    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(paint, before);
    EXPECT_EQ(paint_file, dir.file("img/psp.clb"));
}

// With an empty name, both Read and Write offer the project folder with a *.clb pattern.
TEST_F(PaintFeaturesDialog, ReadWithoutANameProposesTheProjectFolderAndWriteWritesTheControls) {
    paint_file.clear();
    dlgPaintFeatures dialog(paint, paint_file, project, false);
    dialog.show();
    QTest::mouseClick(button(dialog, "read_button"), Qt::LeftButton);  // cancelled
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].file_name, dir.path().string() + "/*.clb");
    // The pattern was the chooser's proposal only.
    EXPECT_EQ(paint_file, "");
    EXPECT_EQ(shown_text(dialog, "file_edit"), "");
    QTest::mouseClick(button(dialog, "write_button"), Qt::LeftButton);  // cancelled
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].file_name, dir.path().string() + "/*.clb");
    EXPECT_EQ(paint_file, "");
    requests.clear();

    // Write saves what the controls hold, so a value typed but not confirmed with OK reaches the
    // file; gamma23 lands in gamma[1][2].
    type(dialog, "gamma23_edit", "4.5");
    answer_next({dir.file("img/new.clb")});
    QTest::mouseClick(button(dialog, "write_button"), Qt::LeftButton);
    ASSERT_EQ(requests.size(), 1u);
    // Write uses a save chooser and then stores the chosen full path as the paint file name.
    EXPECT_EQ(requests[0].dialog, file_dialog_request::kind::save);
    EXPECT_EQ(paint_file, dir.file("img/new.clb"));
    vek::paintFeatures back;
    read_paint_file(dir.file("img/new.clb"), back);
    EXPECT_EQ(back.gamma[1][2], 4.5);
    EXPECT_EQ(shown_text(dialog, "file_edit"), "img/new.clb");
}

// In read-only mode every line edit, Read and Write are disabled, and OK closes without changing
// the record.
TEST_F(PaintFeaturesDialog, ReadOnlyAllowsOnlyOkAndCancel) {
    dlgPaintFeatures dialog(paint, paint_file, project, true);
    dialog.show();
    // On failure, the edit's object name is printed to identify which control was left enabled.
    for (QLineEdit* e : dialog.findChildren<QLineEdit*>()) EXPECT_FALSE(e->isEnabled()) << e->objectName().toStdString();
    EXPECT_FALSE(button(dialog, "read_button")->isEnabled());
    EXPECT_FALSE(button(dialog, "write_button")->isEnabled());
    EXPECT_TRUE(button(dialog, "ok_button")->isEnabled());
    EXPECT_TRUE(button(dialog, "cancel_button")->isEnabled());
    const vek::paintFeatures before = paint;
    QTest::mouseClick(button(dialog, "ok_button"), Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(paint, before);
}

}  // namespace
