/*
 * Drives the camera-features dialog as a user would: each test builds it over the fixture's camera
 * record, the camera-file name and the project, types into named edits, clicks named buttons, and
 * then checks the record, the name and the texts shown. The dialog writes into the camera and
 * camera_file passed to it, so results are read straight from those fields. The tests use shown as
 * the list of messages the dialog displayed and requests as the file-chooser requests it made.
 * answer_next queues the name the next chooser returns; the tests marked cancelled queue nothing.
 */
#include "dialogs/dlgCameraFeatures.h"

#include <QTimer>

#include <functional>

#include "camera_file.h"
#include "dialog_test_support.h"
#include "dialogs/vux_dialog_base.h"
#include "vux_test_records.h"

namespace {

using lumeter_test::DialogTest;

// Gives each test a fresh sample camera whose flat-field file and camera file lie in the fixture's
// temporary folder, so the dialog can show both relative to the project.
class CameraFeaturesDialog : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        camera = lumeter_test::sample_camera(dir.file("img/flat.tif"));
        // camera_file starts absolute; tests compare it with dir.file results to tell whether the
        // dialog replaced or kept it.
        camera_file = dir.file("front.cam");
    }
    vek::cameraFeatures camera;
    std::string camera_file;
};

// Names are shown relative to the project folder while the record keeps them absolute, giving
// front.cam and img/flat.tif. The file name and length unit are display-only edits, and with the
// read-only argument false the Read button is usable.
TEST_F(CameraFeaturesDialog, ShowsTheCameraWithNamesRelativeToTheProject) {
    dlgCameraFeatures dialog(camera, camera_file, project, false);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "Camera Features");
    // Built without a parent widget, so the dialog is a top-level window.
    EXPECT_EQ(dialog.parentWidget(), nullptr);
    EXPECT_EQ(shown_text(dialog, "file_edit"), "front.cam");
    EXPECT_EQ(shown_text(dialog, "flat_file_edit"), "img/flat.tif");
    EXPECT_EQ(shown_text(dialog, "camera_id_edit"), "CAM-7");
    EXPECT_EQ(shown_text(dialog, "length_unit_edit"), "mm");
    EXPECT_EQ(shown_text(dialog, "dx_edit"), "0.0074");
    EXPECT_EQ(shown_text(dialog, "ncy_edit"), "768");
    EXPECT_EQ(shown_text(dialog, "a2_edit"), "1.5e-07");
    EXPECT_FALSE(edit(dialog, "file_edit")->isEnabled());
    EXPECT_FALSE(edit(dialog, "length_unit_edit")->isEnabled());
    EXPECT_TRUE(button(dialog, "read_button")->isEnabled());
}

// Typed values reach the record through OK. A flat-file name typed relative to the project is
// stored absolute, and the camera-file name, not edited here, stays as given.
TEST_F(CameraFeaturesDialog, OkStoresTheTypedValuesAndTheFlatFileAbsolute) {
    dlgCameraFeatures dialog(camera, camera_file, project, false);
    // exec() blocks in its own event loop, so the typing and the OK click are queued with a
    // zero-delay timer that fires inside that loop; called before exec they would run on a dialog
    // not yet modal, and after it never.
    QTimer::singleShot(0, &dialog, [&] {
        type(dialog, "camera_name_edit", "Rear");
        type(dialog, "focus_edit", "100");
        type(dialog, "nfx_edit", "4096");
        type(dialog, "cy_edit", "0.5");
        // -1e300 is accepted for a4, so no range check applies to that coefficient.
        type(dialog, "a4_edit", "-1e300");
        type(dialog, "flat_file_edit", "img/flat2.tif");
        QTest::mouseClick(button(dialog, "ok_button"), Qt::LeftButton);
    });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_EQ(camera.camera_name, "Rear");
    EXPECT_EQ(camera.focus, 100);
    EXPECT_EQ(camera.nfx, 4096);
    EXPECT_EQ(camera.cy, 0.5);
    EXPECT_EQ(camera.a4, -1e300);
    EXPECT_EQ(camera.flat_file, dir.file("img/flat2.tif"));
    EXPECT_EQ(camera_file, dir.file("front.cam"));
}

// Each row types one out-of-range value and clicks OK: the dialog stays open, shows exactly one
// message and writes nothing. Counts take integers 0 to 4096 (4097 and 1.5 fail), focus and dy
// numbers 0 to 100, cx numbers 0 to 4096, and the camera ID at most 40 characters (41 fail).
TEST_F(CameraFeaturesDialog, ValuesOutsideTheirRangesKeepTheDialogOpen) {
    const std::string long_id(41, 'x');
    struct row {
        const char* edit;
        const char* typed;
        const char* message;
    } rows[] = {
        {"nfx_edit", "4097", "Please enter an integer between 0 and 4096."},
        {"ncy_edit", "1.5", "Please enter an integer between 0 and 4096."},
        {"focus_edit", "101", "Please enter a number between 0 and 100."},
        {"dy_edit", "-0.1", "Please enter a number between 0 and 100."},
        {"cx_edit", "4096.5", "Please enter a number between 0 and 4096."},
        {"camera_id_edit", long_id.c_str(), "Enter no more than 40 characters."},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.edit);
        // Compared after the click to prove that a refused OK leaves every field untouched, not
        // only the one typed.
        const vek::cameraFeatures before = camera;
        dlgCameraFeatures dialog(camera, camera_file, project, false);
        dialog.show();
        type(dialog, r.edit, r.typed);
        // Cleared after typing so only messages raised by the OK click are counted.
        shown.clear();
        QTest::mouseClick(button(dialog, "ok_button"), Qt::LeftButton);
        EXPECT_TRUE(dialog.isVisible());
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0], r.message);
        EXPECT_EQ(camera, before);
    }
}

// Typed numbers follow the files' decimal comma; a comma never groups
// digits, so a count typed with one is no integer.
TEST_F(CameraFeaturesDialog, EveryNumberTakesADecimalCommaAndNeverGroupsDigits) {
    using field_of = std::function<double(const vek::cameraFeatures&)>;
    const struct {
        const char* edit;
        const char* typed;
        field_of field;
        double expected;
    } rows[] = {
        {"focus_edit", "12,5", [](const vek::cameraFeatures& c) { return c.focus; }, 12.5},
        {"a2_edit", "0,001", [](const vek::cameraFeatures& c) { return c.a2; }, 0.001},
        {"a4_edit", "-1,5e-9", [](const vek::cameraFeatures& c) { return c.a4; }, -1.5e-9},
        {"dx_edit", "0,0074", [](const vek::cameraFeatures& c) { return c.dx; }, 0.0074},
        {"dy_edit", "0,0065", [](const vek::cameraFeatures& c) { return c.dy; }, 0.0065},
        {"cx_edit", "1,500", [](const vek::cameraFeatures& c) { return c.cx; }, 1.5},
        {"cy_edit", "383,5", [](const vek::cameraFeatures& c) { return c.cy; }, 383.5},
    };
    // A comma reads as the decimal point even with three digits after it: 1,500 becomes 1.5, never
    // 1500.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.edit);
        // Reset each row because the previous accepted OK wrote its value into the shared camera.
        camera = lumeter_test::sample_camera(dir.file("img/flat.tif"));
        dlgCameraFeatures dialog(camera, camera_file, project, false);
        dialog.show();
        type(dialog, r.edit, r.typed);
        QTest::mouseClick(button(dialog, "ok_button"), Qt::LeftButton);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_TRUE(shown.empty());
        EXPECT_EQ(r.field(camera), r.expected);
    }
    // Each count typed as 2,048 reads as 2.048, which is no integer, so OK is refused with the
    // integer message and the record keeps its values.
    for (const char* count : {"ncx_edit", "ncy_edit", "nfx_edit", "nfy_edit"}) {
        SCOPED_TRACE(count);
        camera = lumeter_test::sample_camera(dir.file("img/flat.tif"));
        const vek::cameraFeatures before = camera;
        dlgCameraFeatures dialog(camera, camera_file, project, false);
        dialog.show();
        type(dialog, count, "2,048");
        shown.clear();
        QTest::mouseClick(button(dialog, "ok_button"), Qt::LeftButton);
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(shown, std::vector<std::string>{"Please enter an integer between 0 and 4096."});
        EXPECT_EQ(camera, before);
    }
}

// Identifiers from a camera file may be longer than the dialog lets the
// user type; OK keeps them as long as they are not edited. What is typed is
// kept as the camera file will give it back.
TEST_F(CameraFeaturesDialog, TextsFromTheFileNeverLockTheDialogAndTypedTextsAreKeptAsTheFileHoldsThem) {
    // The ID is longer than the 40 characters the range test shows as the typing limit, and both
    // file names run to 300 characters.
    camera.camera_ID = std::string(45, 'I');
    camera.camera_name = std::string(60, 'N');
    camera_file = dir.file(std::string(300, 'c') + ".cam");
    camera.flat_file = dir.file(std::string(300, 'f') + ".tif");
    const vek::cameraFeatures before = camera;
    {
        // Only focus is edited, so OK must store 3 and leave the over-long ID, name and file names
        // exactly as loaded.
        dlgCameraFeatures dialog(camera, camera_file, project, false);
        dialog.show();
        type(dialog, "focus_edit", "3");
        QTest::mouseClick(button(dialog, "ok_button"), Qt::LeftButton);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_TRUE(shown.empty());
        vek::cameraFeatures expected = before;
        expected.focus = 3;
        EXPECT_EQ(camera, expected);
    }
    {
        dlgCameraFeatures dialog(camera, camera_file, project, false);
        dialog.show();
        // The padded ID and a name with a semicolon are typed together; only the semicolon is
        // reported, and OK is refused.
        type(dialog, "camera_id_edit", " CAM 7 ");
        type(dialog, "camera_name_edit", "front; left");
        QTest::mouseClick(button(dialog, "ok_button"), Qt::LeftButton);
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(shown, std::vector<std::string>{"Enter a text without \";\"."});
        // With the name corrected OK succeeds, and the spaces around the typed ID are dropped: "
        // CAM 7 " is stored as "CAM 7".
        type(dialog, "camera_name_edit", "front left");
        QTest::mouseClick(button(dialog, "ok_button"), Qt::LeftButton);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(camera.camera_ID, "CAM 7");
        EXPECT_EQ(camera.camera_name, "front left");
    }
}

// A loaded project holds its names relative to its file: Read and Write
// open in the folder of the camera file, not in the current directory.
TEST_F(CameraFeaturesDialog, ReadAndWriteProposeTheCameraFileInTheProjectFolder) {
    // A relative camera-file name with the working folder moved to img: the chooser must propose
    // dir/front.cam, resolved against the project folder, and after the cancel the record keeps
    // the relative text.
    camera_file = "front.cam";
    std::filesystem::current_path(dir.path() / "img");
    for (const char* command : {"read_button", "write_button"}) {
        SCOPED_TRACE(command);
        requests.clear();
        dlgCameraFeatures dialog(camera, camera_file, project, false);
        dialog.show();
        QTest::mouseClick(button(dialog, command), Qt::LeftButton);  // cancelled
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].file_name, dir.file("front.cam"));
        EXPECT_EQ(camera_file, "front.cam");
    }
}

// Read with an empty camera-file name proposes *.cam in the project folder; accepting a file loads
// it into the record and the controls, and file_edit shows the new name relative to the project.
TEST_F(CameraFeaturesDialog, ReadWithoutANameProposesTheProjectFolderAndFillsTheDialog) {
    const vek::cameraFeatures other = lumeter_test::sample_camera(dir.file("img/other_flat.tif"));
    vek::cameraFeatures on_disk = other;
    on_disk.camera_ID = "READ-1";
    on_disk.focus = 50;
    on_disk.nfx = 2048;
    // on_disk differs from the fixture's camera in ID, focus and nfx, so each check shows what
    // came from the file.
    write_camera_file(dir.file("img/read.cam"), on_disk);

    camera_file.clear();
    dlgCameraFeatures dialog(camera, camera_file, project, false);
    dialog.show();
    answer_next({dir.file("img/read.cam")});
    QTest::mouseClick(button(dialog, "read_button"), Qt::LeftButton);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].dialog, file_dialog_request::kind::open);
    EXPECT_EQ(requests[0].file_name, dir.path().string() + "/*.cam");
    EXPECT_EQ(camera_file, dir.file("img/read.cam"));
    EXPECT_EQ(camera.camera_ID, "READ-1");
    EXPECT_EQ(shown_text(dialog, "file_edit"), "img/read.cam");
    EXPECT_EQ(shown_text(dialog, "camera_id_edit"), "READ-1");
    EXPECT_EQ(shown_text(dialog, "nfx_edit"), "2048");

    // Cancel restores the names and texts; the numbers keep what was read.
    QTest::mouseClick(button(dialog, "cancel_button"), Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(camera_file, "");
    EXPECT_EQ(camera.camera_ID, "CAM-7");
    EXPECT_EQ(camera.flat_file, dir.file("img/flat.tif"));
    EXPECT_EQ(camera.focus, 50);
    EXPECT_EQ(camera.nfx, 2048);
}

// The "*.cam" pattern is only the chooser's proposal: after a cancelled
// Read or Write, OK must not leave it as the feature file's name.
TEST_F(CameraFeaturesDialog, CancelledReadOrWriteChangesNothing) {
    // Runs Read and Write, each from an empty name and from an absolute one, cancels the chooser,
    // then clicks OK. The proposal is *.cam in the project folder for the empty name and the name
    // itself otherwise; file_edit, camera_file and the record all stay as they were.
    for (const char* command : {"read_button", "write_button"}) {
        SCOPED_TRACE(command);
        for (const std::string& start : {std::string(), dir.file("front.cam")}) {
            camera_file = start;
            requests.clear();
            const vek::cameraFeatures before = camera;
            dlgCameraFeatures dialog(camera, camera_file, project, false);
            QTimer::singleShot(0, &dialog, [&] {
                QTest::mouseClick(button(dialog, command), Qt::LeftButton);  // cancelled
                EXPECT_EQ(shown_text(dialog, "file_edit"), start.empty() ? "" : "front.cam");
                QTest::mouseClick(button(dialog, "ok_button"), Qt::LeftButton);
            });
            EXPECT_EQ(dialog.exec(), QDialog::Accepted);
            ASSERT_EQ(requests.size(), 1u);
            EXPECT_EQ(requests[0].file_name, start.empty() ? dir.path().string() + "/*.cam" : start);
            EXPECT_EQ(camera_file, start);
            EXPECT_EQ(camera, before);
        }
    }
    // A cancelled Write must not have created a file literally named *.cam.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "*.cam"));
}

// A file that cannot be read or written is reported, and the dialog's
// record does not take its name: a later save would overwrite the file not
// read, and the project would name a file not written.
TEST_F(CameraFeaturesDialog, AFileThatCannotBeReadOrWrittenIsReportedAndTheRecordStays) {
    // One dialog serves both rows: Read of a missing file and Write into a folder that does not
    // exist each raise one message naming the chosen file, and leave the record, the name and
    // file_edit as they were.
    const vek::cameraFeatures before = camera;
    const std::string name_before = camera_file;
    dlgCameraFeatures dialog(camera, camera_file, project, false);
    dialog.show();
    const struct {
        const char* command;
        const char* chosen;
    } rows[] = {{"read_button", "missing.cam"}, {"write_button", "nofolder/new.cam"}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.command);
        shown.clear();
        answer_next({dir.file(r.chosen)});
        QTest::mouseClick(button(dialog, r.command), Qt::LeftButton);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_NE(shown[0].find(r.chosen), std::string::npos);
        EXPECT_EQ(camera, before);
        EXPECT_EQ(camera_file, name_before);
        // The expected text is built with vux_dialogs::shown_name from the name held before the
        // failed command.
        EXPECT_EQ(shown_text(dialog, "file_edit"), vux_dialogs::shown_name(name_before, project));
    }
}

// Write stores the controls into the record, then asks for a save name and writes the record
// there; reading the file back gives the focus 12.5 typed before the click.
TEST_F(CameraFeaturesDialog, WriteStoresTheControlsFirstAndWritesTheChosenFile) {
    dlgCameraFeatures dialog(camera, camera_file, project, false);
    dialog.show();
    type(dialog, "focus_edit", "12.5");
    answer_next({dir.file("written.cam")});
    QTest::mouseClick(button(dialog, "write_button"), Qt::LeftButton);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].dialog, file_dialog_request::kind::save);
    EXPECT_EQ(camera_file, dir.file("written.cam"));
    vek::cameraFeatures back;
    read_camera_file(dir.file("written.cam"), back);
    EXPECT_EQ(back.focus, 12.5);
    EXPECT_EQ(shown_text(dialog, "file_edit"), "written.cam");

    // A value that fails validation writes nothing.
    type(dialog, "focus_edit", "200");
    // Focus 200 lies outside 0 to 100, so validation fails before any chooser opens and requests
    // still holds only the earlier request.
    QTest::mouseClick(button(dialog, "write_button"), Qt::LeftButton);
    EXPECT_EQ(requests.size(), 1u);
}

// With the read-only argument true every line edit and both Read and Write are disabled; OK stays
// usable and leaves the record unchanged.
TEST_F(CameraFeaturesDialog, ReadOnlyDisablesEverythingButOkAndCancel) {
    dlgCameraFeatures dialog(camera, camera_file, project, true);
    dialog.show();
    for (QLineEdit* e : dialog.findChildren<QLineEdit*>()) EXPECT_FALSE(e->isEnabled()) << e->objectName().toStdString();
    EXPECT_FALSE(button(dialog, "read_button")->isEnabled());
    EXPECT_FALSE(button(dialog, "write_button")->isEnabled());
    EXPECT_TRUE(button(dialog, "ok_button")->isEnabled());
    const vek::cameraFeatures before = camera;
    QTest::mouseClick(button(dialog, "ok_button"), Qt::LeftButton);
    EXPECT_EQ(camera, before);
}

// Runs last in this program: the write lock is never cleared.
TEST_F(CameraFeaturesDialog, ZZAfterTheWriteLockEveryLaterDialogDisablesWrite) {
    {
        dlgCameraFeatures before_lock(camera, camera_file, project, false);
        before_lock.show();
        EXPECT_TRUE(button(before_lock, "write_button")->isEnabled());
    }
    // read_only() is static: every dialog built after it in this process has Write disabled, while
    // Read and the edits stay enabled, so this test must come after all others that use Write.
    dlgCameraFeatures::read_only();
    dlgCameraFeatures dialog(camera, camera_file, project, false);
    dialog.show();
    EXPECT_FALSE(button(dialog, "write_button")->isEnabled());
    EXPECT_TRUE(button(dialog, "read_button")->isEnabled());
    EXPECT_TRUE(edit(dialog, "focus_edit")->isEnabled());
}

}  // namespace
