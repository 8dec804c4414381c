/*
 * Tests the camera file pages dlgPSensFiles, dlgRefeFiles and dlgTSensFiles. These edit a
 * cameraFiles record by reference and open the camera and paint feature dialogs from buttons.
 * Names are shown relative to the project file and stored absolute, but a name never touched goes
 * back exactly as it was. Each "..." button asks for a file through the test support, which logs
 * the request in requests and answers from answer_next. With nothing queued, the chooser counts as
 * cancelled. Modal dialogs are driven through on_modal, called before the click that opens them.
 */
#include "dialogs/dlgVuxFiles.h"

#include <QApplication>
#include <QLabel>
#include <QTimer>

#include <filesystem>

#include "camera_file.h"
#include "dialog_test_support.h"
#include "dialogs/dlgCameraFeatures.h"
#include "dialogs/dlgPaintFeatures.h"
#include "vux_test_records.h"

namespace {

using lumeter_test::DialogTest;

class CameraFilesPage : public DialogTest {
protected:
    // The set names are absolute under the temporary folder, some in img, so the page must show
    // them relative to the project. Names not set here start empty, as the empty wind_off_file
    // edit shows.
    void SetUp() override {
        DialogTest::SetUp();
        files.camera_file = dir.file("cam.cam");
        files.wind_off_dark_file = dir.file("img/a.tif");
        files.wind_on_file = dir.file("on.tif");
        files.wind_on_mark_file = dir.file("img/on.mrk");
        paint = lumeter_test::sample_paint();
        paint_file = dir.file("psp.clb");
    }
    // Runs work on the modal dialog of type T once it is open.
    template <typename T>
    void on_modal(std::function<void(T&)> work) {
        // A modal dialog blocks the click that opens it, so the work is queued on a zero timer
        // beforehand. It then runs from inside the dialog's own event loop on the first visible
        // top-level widget of type T. If there is none, the test fails.
        QTimer::singleShot(0, [work] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* dialog = qobject_cast<T*>(w); dialog && dialog->isVisible()) {
                    work(*dialog);
                    return;
                }
            ADD_FAILURE() << "no modal dialog";
        });
    }

    vek::cameraFiles files;
    vek::cameraFeatures camera;
    vek::paintFeatures paint;
    std::string paint_file;
};

// The hide stores typed names absolute, even one in a missing folder, and an emptied edit as an
// empty name. Names not typed into keep their values.
TEST_F(CameraFilesPage, ShowsNamesRelativeAndStoresWhatIsTypedAbsolute) {
    dlgPSensFiles page(project, files, camera, paint_file, paint, false);
    page.show();
    EXPECT_EQ(page.windowTitle(), "P Sens Files");
    EXPECT_EQ(find<QLabel>(page, "headline")->text(), "Files, concerned with \"Sensitive camera\"");
    EXPECT_EQ(shown_text(page, "wind_off_dark_file_edit"), "img/a.tif");
    EXPECT_EQ(shown_text(page, "wind_on_file_edit"), "on.tif");
    EXPECT_EQ(shown_text(page, "wind_on_mark_file_edit"), "img/on.mrk");
    EXPECT_EQ(shown_text(page, "wind_off_file_edit"), "");

    type(page, "wind_off_file_edit", "img/b.tif");
    type(page, "wind_on_dark_file_edit", "nofolder/b.tif");
    type(page, "wind_on_mark_file_edit", "");
    page.hide();
    EXPECT_EQ(files.wind_off_file, dir.file("img/b.tif"));
    EXPECT_EQ(files.wind_on_dark_file, dir.file("nofolder/b.tif"));  // a missing folder is kept
    EXPECT_EQ(files.wind_on_mark_file, "");
    EXPECT_EQ(files.wind_off_dark_file, dir.file("img/a.tif"));
    EXPECT_EQ(files.camera_file, dir.file("cam.cam"));
}

// A relative name and one in a missing folder show as they are and survive a show and hide
// unchanged. Only the edited name is made absolute.
TEST_F(CameraFilesPage, NamesShownAndStoredUntouchedStayAsTheyWere) {
    files.wind_off_file = dir.file("later/off.tif");  // a folder that does not exist yet
    files.wind_on_file = "img/on.tif";                // relative, as a loaded project holds it
    const vek::cameraFiles before = files;
    dlgRefeFiles page(project, files, camera, paint_file, paint, false);
    page.show();
    EXPECT_EQ(shown_text(page, "wind_off_file_edit"), "later/off.tif");
    EXPECT_EQ(shown_text(page, "wind_on_file_edit"), "img/on.tif");
    page.hide();
    EXPECT_EQ(files, before);
    page.show();
    type(page, "wind_on_file_edit", "img/on2.tif");
    page.hide();
    EXPECT_EQ(files.wind_on_file, dir.file("img/on2.tif"));
    EXPECT_EQ(files.wind_off_file, dir.file("later/off.tif"));
}

TEST_F(CameraFilesPage, ThePagesDifferInCaptionHeadlineAndPaintButton) {
    dlgRefeFiles refe(project, files, camera, paint_file, paint, false);
    dlgTSensFiles temperature(project, files, camera, paint_file, paint, false);
    EXPECT_EQ(refe.windowTitle(), "Refe Files");
    EXPECT_EQ(refe.dialog_id(), 609);
    EXPECT_EQ(find<QLabel>(refe, "headline")->text(), "Files, concerned with \"Reference camera\"");
    // Only the temperature page gets a paint button, while the reference page still has its camera
    // button.
    EXPECT_EQ(refe.findChild<QPushButton*>("paint_button"), nullptr);
    EXPECT_NE(refe.findChild<QPushButton*>("camera_button"), nullptr);
    EXPECT_EQ(temperature.windowTitle(), "T Sens Files");
    EXPECT_EQ(temperature.dialog_id(), 610);
    EXPECT_EQ(find<QLabel>(temperature, "headline")->text(), "Files, concerned with \"Temperature camera\"");
    EXPECT_NE(temperature.findChild<QPushButton*>("paint_button"), nullptr);
}

TEST_F(CameraFilesPage, BrowseStoresTheChosenNameAndKeepsWhatWasTypedElsewhere) {
    dlgRefeFiles page(project, files, camera, paint_file, paint, false);
    page.show();
    type(page, "wind_off_file_edit", "img/typed.tif");
    // The chosen name is written to the record at once, before any hide. The typed wind_off_file
    // text, not yet stored, stays in its edit.
    answer_next({dir.file("img/chosen.tif")});
    QTest::mouseClick(button(page, "wind_on_dark_file_button"), Qt::LeftButton);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].dialog, file_dialog_request::kind::open);
    EXPECT_EQ(files.wind_on_dark_file, dir.file("img/chosen.tif"));
    EXPECT_EQ(shown_text(page, "wind_on_dark_file_edit"), "img/chosen.tif");
    EXPECT_EQ(shown_text(page, "wind_off_file_edit"), "img/typed.tif");

    answer_next({dir.file("m.mpt")});
    QTest::mouseClick(button(page, "wind_off_mark_file_button"), Qt::LeftButton);
    ASSERT_EQ(requests.size(), 2u);
    // The mark file chooser offers a "*.mpt" filter. The chosen name lies directly in the
    // project's folder and is shown bare.
    EXPECT_NE(requests[1].filter.find("*.mpt"), std::string::npos);
    EXPECT_EQ(shown_text(page, "wind_off_mark_file_edit"), "m.mpt");

    // A cancelled chooser changes nothing.
    QTest::mouseClick(button(page, "wind_on_file_button"), Qt::LeftButton);
    EXPECT_EQ(files.wind_on_file, dir.file("on.tif"));
}

// A loaded project holds its names relative to its file: each "..." button
// opens in the folder of the name it proposes, taken against the project
// file, and an empty name opens in the project's folder, whatever the
// current directory.
TEST_F(CameraFilesPage, BrowseOpensInTheFolderOfTheNameTakenAgainstTheProject) {
    // The names are relative, as in a loaded project, and the current directory moves to a sibling
    // folder. A chooser opened against the current directory would then propose the wrong place.
    files.wind_off_file = "img/off.tif";
    files.wind_on_file = "";
    files.wind_off_mark_file = "img/off.mrk";
    std::filesystem::create_directories(dir.path() / "elsewhere");
    std::filesystem::current_path(dir.path() / "elsewhere");
    const struct {
        const char* button;
        std::string file_name;
        std::string initial_dir;
    } rows[] = {
        {"wind_off_file_button", dir.file("img/off.tif"), ""},
        {"wind_off_mark_file_button", dir.file("img/off.mrk"), ""},
        {"wind_on_file_button", "", dir.path().string() + "/"},
    };
    dlgRefeFiles page(project, files, camera, paint_file, paint, false);
    page.show();
    // A proposed name reaches the chooser absolute, with no initial folder. An empty name gives no
    // file name and the project's folder with a trailing slash.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.button);
        requests.clear();
        QTest::mouseClick(button(page, r.button), Qt::LeftButton);  // cancelled
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].file_name, r.file_name);
        EXPECT_EQ(requests[0].initial_dir, r.initial_dir);
    }
    // A cancelled chooser leaves the names as the project holds them.
    EXPECT_EQ(files.wind_off_file, "img/off.tif");
    EXPECT_EQ(files.wind_on_file, "");
    answer_next({dir.file("img/chosen.tif")});
    QTest::mouseClick(button(page, "wind_on_file_button"), Qt::LeftButton);
    EXPECT_EQ(files.wind_on_file, dir.file("img/chosen.tif"));
    EXPECT_EQ(shown_text(page, "wind_on_file_edit"), "img/chosen.tif");
}

// A file whose name begins with a blank is shown so that it reads back, and
// a typed name is trimmed as the project file trims it.
TEST_F(CameraFilesPage, NamesWithEdgeBlanksAreShownAndTypedAsTheProjectFileHoldsThem) {
    // Shown bare, a leading blank would be lost when read back, so the page shows "./ on.tif".
    // Typed " img/b.tif" keeps its blank, and "./ m.mrk" is stored as " m.mrk".
    files.wind_on_file = dir.file(" on.tif");
    dlgRefeFiles page(project, files, camera, paint_file, paint, false);
    page.show();
    EXPECT_EQ(shown_text(page, "wind_on_file_edit"), "./ on.tif");
    // A blank in front belongs to the typed name, as to a name read.
    type(page, "wind_off_file_edit", " img/b.tif");
    type(page, "wind_off_mark_file_edit", "./ m.mrk");
    page.hide();
    EXPECT_EQ(files.wind_on_file, dir.file(" on.tif"));
    EXPECT_EQ(files.wind_off_file, dir.file(" img/b.tif"));
    EXPECT_EQ(files.wind_off_mark_file, dir.file(" m.mrk"));
}

TEST_F(CameraFilesPage, CancelRestoresAllSevenNamesAlsoAfterTheCameraDialogRead) {
    const vek::cameraFiles before = files;
    // This file is what the camera dialog's Read loads, and it carries the sample camera_ID
    // "CAM-7".
    vek::cameraFeatures on_disk = lumeter_test::sample_camera("");
    write_camera_file(dir.file("img/read.cam"), on_disk);

    dlgRefeFiles page(project, files, camera, paint_file, paint, false);
    page.show();
    answer_next({dir.file("img/new.tif")});
    QTest::mouseClick(button(page, "wind_off_file_button"), Qt::LeftButton);
    answer_next({dir.file("img/read.cam")});
    // Inside the camera dialog, Read takes the next chooser answer, img/read.cam, and OK sets
    // camera_file and the camera record.
    on_modal<dlgCameraFeatures>([this](dlgCameraFeatures& dialog) {
        QTest::mouseClick(button(dialog, "read_button"), Qt::LeftButton);
        QTest::mouseClick(button(dialog, "ok_button"), Qt::LeftButton);
    });
    QTest::mouseClick(button(page, "camera_button"), Qt::LeftButton);
    EXPECT_EQ(files.camera_file, dir.file("img/read.cam"));
    EXPECT_EQ(camera.camera_ID, "CAM-7");
    EXPECT_EQ(files.wind_off_file, dir.file("img/new.tif"));

    // Cancel undoes the browsed wind_off_file and the camera_file set by the camera dialog, and
    // clears the edit. The later hide stores nothing stale.
    page.OnCancel();
    EXPECT_EQ(files, before);
    EXPECT_EQ(shown_text(page, "wind_off_file_edit"), "");
    page.hide();
    EXPECT_EQ(files, before);
}

TEST_F(CameraFilesPage, ThePaintButtonEditsThePaintGivenToThePage) {
    vek::paintFeatures T_paint;
    std::string T_paint_file = dir.file("tsp.clb");
    // The paint dialog works on the file and paint given to this page. It shows tsp.clb relative,
    // and its OK writes into T_paint while the fixture's paint stays a sample.
    dlgTSensFiles page(project, files, camera, T_paint_file, T_paint, false);
    page.show();
    on_modal<dlgPaintFeatures>([this](dlgPaintFeatures& dialog) {
        EXPECT_EQ(shown_text(dialog, "file_edit"), "tsp.clb");
        type(dialog, "t_max_edit", "333");
        QTest::mouseClick(button(dialog, "ok_button"), Qt::LeftButton);
    });
    QTest::mouseClick(button(page, "paint_button"), Qt::LeftButton);
    EXPECT_EQ(T_paint.maximal_temperature, 333);
    EXPECT_EQ(paint, lumeter_test::sample_paint());
}

TEST_F(CameraFilesPage, ReadOnlyDisablesTheEditsButBrowseAndTheFeatureDialogsStillWork) {
    // Read-only disables every line edit but leaves every button enabled. A browse still stores
    // its choice and keeps it through the hide. The feature dialogs open with their own edits and
    // Read disabled, and are left by Cancel.
    dlgPSensFiles page(project, files, camera, paint_file, paint, true);
    page.show();
    for (QLineEdit* e : page.findChildren<QLineEdit*>()) EXPECT_FALSE(e->isEnabled()) << e->objectName().toStdString();
    for (QPushButton* b : page.findChildren<QPushButton*>())
        EXPECT_TRUE(b->isEnabled()) << b->objectName().toStdString();

    answer_next({dir.file("img/ro.tif")});
    QTest::mouseClick(button(page, "wind_on_file_button"), Qt::LeftButton);
    EXPECT_EQ(files.wind_on_file, dir.file("img/ro.tif"));
    page.hide();
    EXPECT_EQ(files.wind_on_file, dir.file("img/ro.tif"));

    bool seen = false;
    on_modal<dlgCameraFeatures>([&](dlgCameraFeatures& dialog) {
        seen = true;
        EXPECT_FALSE(edit(dialog, "focus_edit")->isEnabled());
        EXPECT_FALSE(button(dialog, "read_button")->isEnabled());
        QTest::mouseClick(button(dialog, "cancel_button"), Qt::LeftButton);
    });
    page.show();
    QTest::mouseClick(button(page, "camera_button"), Qt::LeftButton);
    EXPECT_TRUE(seen);
    seen = false;
    on_modal<dlgPaintFeatures>([&](dlgPaintFeatures& dialog) {
        seen = true;
        EXPECT_FALSE(edit(dialog, "gamma11_edit")->isEnabled());
        QTest::mouseClick(button(dialog, "cancel_button"), Qt::LeftButton);
    });
    QTest::mouseClick(button(page, "paint_button"), Qt::LeftButton);
    EXPECT_TRUE(seen);
}

}  // namespace
