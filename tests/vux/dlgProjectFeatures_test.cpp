/*
 * Drives the project features sheet through its public entry points and menu commands, then checks
 * what reaches the shared project data, the project file on disk and the messages put to the user.
 * Each test runs in the ProjectSheet fixture, which resets the global project state before and
 * after it, while own_registry use and drop bracket the whole suite. A typical test opens the
 * sheet with vux_property_sheet or an api_ function, finds it among Qt's top-level widgets, types
 * into named edits of a page and triggers a command action by its id. It then compares get_vux(),
 * get_vux_data() and file bytes with copies taken beforehand. Table-driven tests loop over rows
 * under SCOPED_TRACE and reset state in each row, because the same sheet object is reused after it
 * closes.
 */
#include "dialogs/dlgProjectFeatures.h"

#include <QAction>
#include <QApplication>
#include <QMenuBar>
#include <QTabBar>
#include <QTabWidget>

#include "camera_file.h"
#include "dialog_test_support.h"
#include "dialogs/dlgCameraFeatures.h"
#include "dialogs/dlgFilesList.h"
#include "dialogs/dlgPaintFeatures.h"
#include "dialogs/dlgVuxFiles.h"
#include "dialogs/vux_dialog_base.h"
#include "image_files.h"
#include "image_fixtures.h"
#include "paint_file.h"
#include "plugin_manager.h"
#include "vek_path.h"
#include "vek_registry_date_edit.h"
#include "vuxStr.h"
#include "vux_project_data.h"
#include "vux_project_file.h"
#include "vux_project_state.h"

#include <QPointer>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>

namespace {

using lumeter_test::DialogTest;
using strings = std::vector<std::string>;

// What closing the sheet asks after the reason a typed value cannot be stored.
const std::string lost_question =
    "\n\nWhat was typed on this page and cannot be stored will be lost.\n\nWould you continue?";

// Fixture for every test here: each starts with no sheet marked active and an empty project named
// by the fixture's project path at version "2.51", and ends with any sheet closed and the project
// emptied again.
class ProjectSheet : public DialogTest {
protected:
    static void SetUpTestSuite() { lumeter_test::own_registry::use(); }
    static void TearDownTestSuite() { lumeter_test::own_registry::drop(); }
    void SetUp() override {
        DialogTest::SetUp();
        // The active flag is cleared first so a flag left by an earlier test cannot make
        // vux_property_sheet refuse the next request. clear_vux then empties the project, and the
        // file and version are set after it so they survive that clearing.
        get_vux_data().active = false;
        clear_vux();
        get_vux().file = project;
        get_vux().version = "2.51";
    }
    void TearDown() override {
        // Closes a sheet the test left open through the same close path a user takes, so its pages
        // are handled as they would be on a real close.
        if (dlgProjectFeatures* s = sheet()) {
            s->close();
            // A page left failing validation keeps the sheet open.
            if (s->isVisible()) s->DestroyWindow();
        }
        // Reset only after the sheet is gone, because closing can itself store values into the
        // project (Exit keeps what was typed).
        get_vux_data().active = false;
        clear_vux();
        DialogTest::TearDown();
    }
    // Looks the sheet up among the top-level widgets instead of keeping a pointer, since the api_
    // functions create it themselves. Returns the first dlgProjectFeatures found, or nullptr when
    // none exists.
    static dlgProjectFeatures* sheet() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* s = qobject_cast<dlgProjectFeatures*>(w)) return s;
        return nullptr;
    }
    // Command actions are found by object name "command_<id>", e.g. id 3 gives "command_3". The
    // result is nullptr when the sheet made no action with that id, as in the read-only sheet,
    // whose menu holds Exit only.
    static QAction* command(dlgProjectFeatures& s, int id) {
        return s.findChild<QAction*>(QString("command_%1").arg(id));
    }
    // Texts of the command actions in findChildren order. Tests compare whole lists, so both the
    // set of commands and their order count.
    static strings menu_texts(dlgProjectFeatures& s) {
        strings out;
        for (QAction* a : s.findChildren<QAction*>())
            if (a->objectName().startsWith("command_")) out.push_back(a->text().toStdString());
        return out;
    }
    // Tab captions in tab order, read from the sheet's tab widget.
    static strings captions(dlgProjectFeatures& s) {
        strings out;
        for (int i = 0; i < s.tabs()->count(); ++i) out.push_back(s.tabs()->tabText(i).toStdString());
        return out;
    }
};

TEST_F(ProjectSheet, ViewOpensAllPagesReadOnlyWithExitOnly) {
    // Returns nothing, so the test finds the sheet afterwards and checks that it is shown and
    // marked active.
    api_view_vux_project();
    dlgProjectFeatures* s = sheet();
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->isVisible());
    EXPECT_EQ(s->windowTitle(), "Project Features");
    EXPECT_TRUE(active_vux());
    // Six pages in this fixed order. The last caption really does begin with a blank.
    EXPECT_EQ(captions(*s), (strings{"Test Features", "Refe Files", "P Sens Files", "T Sens Files", "Mesh Files",
                                     " Resultant Files"}));
    EXPECT_EQ(s->tabs()->currentIndex(), 0);
    EXPECT_EQ(menu_texts(*s), strings{"Exit"});
    // Every line edit on every one of the six pages must be disabled in view mode. The streamed
    // page index and object name show which control failed.
    for (int i = 0; i < 6; ++i) {
        s->SetActivePage(i);
        for (QLineEdit* e : s->GetPage(i)->findChildren<QLineEdit*>())
            EXPECT_FALSE(e->isEnabled()) << i << e->objectName().toStdString();
    }
    // Buttons follow their own rules: the mesh file button is off, while the Cp file and wind-on
    // file buttons stay enabled even read-only.
    EXPECT_FALSE(button(*s->GetPage(4), "mesh_file_button")->isEnabled());
    EXPECT_TRUE(button(*s->GetPage(5), "Cp_file_button")->isEnabled());
    EXPECT_TRUE(button(*s->GetPage(2), "wind_on_file_button")->isEnabled());

    // Exit hides the sheet, clears the active flag and deletes every page, so GetPageCount drops
    // to 0.
    command(*s, dlgProjectFeatures::exit_command)->trigger();
    EXPECT_FALSE(s->isVisible());
    EXPECT_FALSE(active_vux());
    EXPECT_EQ(s->GetPageCount(), 0);
}

TEST_F(ProjectSheet, ASinglePageSheetSavesThatPagesControls) {
    // Page 3 with true as the second argument opens that page alone, so the caption list holds one
    // entry and the full File menu (New through Check File Names) is present.
    ASSERT_TRUE(api_edit_vux_project(3, true, false));
    dlgProjectFeatures* s = sheet();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(captions(*s), strings{"T Sens Files"});
    EXPECT_EQ(menu_texts(*s), (strings{"New", "Open...", "Save", "Save As...", "Exit", "Check File Names"}));
    auto* page = qobject_cast<dlgVuxFiles*>(s->GetActivePage());
    ASSERT_NE(page, nullptr);
    // The single page is the files dialog with id 610.
    EXPECT_EQ(page->dialog_id(), 610);
    type(*page, "wind_on_file_edit", "img/t_on.tif");
    // Save stores the typed relative name as a full name under the test folder and writes the
    // project file. That file holds the relative text "img/t_on.tif".
    command(*s, dlgProjectFeatures::save_command)->trigger();
    EXPECT_EQ(get_vux().T.wind_on_file, dir.file("img/t_on.tif"));
    ASSERT_TRUE(is_file(project));
    EXPECT_NE(lumeter_test::read_file(project).find("img/t_on.tif"), std::string::npos);
    // After saving, the page still shows the name relative to the project, not the full name
    // stored.
    EXPECT_EQ(shown_text(*page, "wind_on_file_edit"), "img/t_on.tif");
}

TEST_F(ProjectSheet, ASecondRequestWhileOpenIsRefusedAndExitAllowsANewSheet) {
    // All pages are opened with page 1 current.
    ASSERT_TRUE(vux_property_sheet(1, false, false));
    dlgProjectFeatures* s = sheet();
    EXPECT_EQ(s->tabs()->currentIndex(), 1);
    // A second request while a sheet is active returns false. It changes neither the sheet's
    // visibility nor its current page.
    EXPECT_FALSE(vux_property_sheet(0, false, false));
    EXPECT_TRUE(s->isVisible());
    EXPECT_EQ(s->tabs()->currentIndex(), 1);
    // QPointer turns null when the page is deleted, which lets the test see that Exit destroys the
    // pages.
    QPointer<QWidget> old_page = s->GetPage(0);

    type(*s->GetPage(1), "wind_off_file_edit", "img/r.tif");
    command(*s, dlgProjectFeatures::exit_command)->trigger();
    EXPECT_FALSE(active_vux());
    EXPECT_TRUE(old_page.isNull());
    EXPECT_EQ(get_vux().refe.wind_off_file, dir.file("img/r.tif"));  // Exit keeps what was typed

    // Reopening after Exit succeeds and reuses the same sheet object with all six pages rebuilt.
    ASSERT_TRUE(vux_property_sheet(0, false, false));
    EXPECT_EQ(sheet(), s);
    EXPECT_EQ(s->GetPageCount(), 6);
    EXPECT_NE(s->GetPage(0), nullptr);
    s->SetActivePage(1);
    // The rebuilt page shows what Exit stored into the project, read back from the project data.
    EXPECT_EQ(shown_text(*s->GetPage(1), "wind_off_file_edit"), "img/r.tif");
}

// A page whose values fail validation keeps the user on it, with what was
// typed, when the user turns the page, and when the user closes the sheet
// but answers "no" to losing those values; the message is shown once for
// each try. Once the value is mended, leaving stores every edit.
TEST_F(ProjectSheet, APageThatFailsValidationKeepsTheUserOnItWithWhatWasTyped) {
    // Typing 13 breaks mach_edit's 0..12 range. Turning the page shows only this message, while
    // closing shows it followed by lost_question.
    const std::string range = "Please enter a number between 0 and 12.";
    const std::string lost = range + lost_question;
    // Clicks the centre of the third tab (index 2), so the change goes through the tab bar as a
    // user's click does rather than through SetActivePage.
    auto turn_by_click = [](dlgProjectFeatures& s) {
        QTabBar* bar = s.tabs()->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(2).center());
    };
    auto turn_by_call = [](dlgProjectFeatures& s) { s.SetActivePage(3); };
    auto exit = [](dlgProjectFeatures& s) { command(s, dlgProjectFeatures::exit_command)->trigger(); };
    auto close_box = [](dlgProjectFeatures& s) { s.close(); };
    auto escape = [](dlgProjectFeatures& s) { QTest::keyClick(&s, Qt::Key_Escape); };
    // closes tells whether the way of leaving ends the sheet once the value is valid; the page
    // turns keep it open.
    const struct {
        const char* way;
        std::function<void(dlgProjectFeatures&)> leave;
        bool closes;  // once the value is mended
    } rows[] = {
        {"tab", turn_by_click, false}, {"SetActivePage", turn_by_call, false},
        {"Exit", exit, true},          {"close box", close_box, true},
        {"Escape", escape, true},
    };
    // Every "Would you continue?" is answered no, so each closing way keeps the sheet open while
    // the value is bad.
    answer_yes = false;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.way);
        // Each row starts from an emptied project; the previous row's sheet was closed at the end
        // of that row.
        clear_vux();
        get_vux().file = project;
        // The flow values are copied so the test can show that none of the three edits reached
        // them.
        const vek::flowFeatures flow_before = get_vux_data().flow;
        ASSERT_TRUE(vux_property_sheet(0, false, false));
        dlgProjectFeatures* s = sheet();
        ASSERT_NE(s, nullptr);
        QWidget& page = *s->GetPage(0);
        // One invalid edit and two valid ones. None of them may be stored, because a page that
        // fails stores nothing at all.
        type(page, "mach_edit", "13");
        type(page, "wind_off_p_edit", "5000");
        type(page, "test_id_edit", "T1");
        shown.clear();
        r.leave(*s);
        // Exactly one message each time, never a repeat or a second box.
        EXPECT_EQ(shown, strings{r.closes ? lost : range});
        EXPECT_TRUE(s->isVisible());
        EXPECT_TRUE(active_vux());
        EXPECT_EQ(s->tabs()->currentIndex(), 0);
        EXPECT_EQ(shown_text(page, "mach_edit"), "13");
        EXPECT_EQ(shown_text(page, "wind_off_p_edit"), "5000");
        EXPECT_EQ(shown_text(page, "test_id_edit"), "T1");
        // Focus goes back to the edit that failed, so the user can correct it at once.
        EXPECT_EQ(s->focusWidget(), edit(page, "mach_edit"));
        EXPECT_EQ(get_vux_data().flow, flow_before);
        EXPECT_EQ(get_vux().test_id, "");

        // A second try asks again, once.
        shown.clear();
        // A second try behaves as the first: one message and the typed text still shown.
        r.leave(*s);
        EXPECT_EQ(shown, strings{r.closes ? lost : range});
        EXPECT_EQ(shown_text(page, "mach_edit"), "13");

        // 1.5 lies within 0..12, so the next leave passes validation and stores all three values
        // in one go.
        type(page, "mach_edit", "1.5");
        shown.clear();
        r.leave(*s);
        EXPECT_TRUE(shown.empty());
        EXPECT_EQ(s->isVisible(), !r.closes);
        EXPECT_EQ(active_vux(), !r.closes);
        // Page-turning rows land on another tab (2 by click, 3 by call), so the current index is
        // no longer 0.
        if (!r.closes) {
            EXPECT_NE(s->tabs()->currentIndex(), 0);
        }
        EXPECT_EQ(get_vux_data().flow.mach, 1.5);
        EXPECT_EQ(get_vux_data().flow.wind_off_p, 5000);
        EXPECT_EQ(get_vux().test_id, "T1");
        // Ends the row. For page-turning rows this is the close that clears the active flag; for
        // closing rows the sheet is already gone.
        s->close();
        EXPECT_FALSE(active_vux());
    }
}

// Exit always closes the sheet: typed values that cannot be stored are
// dropped once the user agrees, and the project keeps what it held.
TEST_F(ProjectSheet, ClosingWithValuesThatCannotBeStoredAsksAndThenCloses) {
    auto exit = [](dlgProjectFeatures& s) { command(s, dlgProjectFeatures::exit_command)->trigger(); };
    auto close_box = [](dlgProjectFeatures& s) { s.close(); };
    auto escape = [](dlgProjectFeatures& s) { QTest::keyClick(&s, Qt::Key_Escape); };
    const struct {
        const char* way;
        std::function<void(dlgProjectFeatures&)> leave;
    } rows[] = {{"Exit", exit}, {"close box", close_box}, {"Escape", escape}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.way);
        clear_vux();
        get_vux().file = project;
        // A value already in the project, to prove it survives the dropped edit of the same field.
        get_vux().test_id = "KEPT";
        const vek::vuxData before = get_vux_data();
        ASSERT_TRUE(vux_property_sheet(0, false, false));
        dlgProjectFeatures* s = sheet();
        QWidget& page = *s->GetPage(0);
        type(page, "test_id_edit", "TYPED");
        // 91 lies outside -90..90, so storing page 0 fails on alpha even though test_id_edit is
        // valid.
        type(page, "alpha_edit", "91");
        shown.clear();
        r.leave(*s);
        // One question, the range message followed by lost_question. The sheet then closes and
        // deletes its pages.
        EXPECT_EQ(shown, strings{"Please enter a number between -90 and 90." + lost_question});
        EXPECT_FALSE(s->isVisible());
        EXPECT_FALSE(active_vux());
        EXPECT_EQ(s->GetPageCount(), 0);
        vek::vuxData after = get_vux_data();
        // active is copied across so that only the project's content is compared. Everything else
        // must equal the copy taken before the sheet opened, including test_id "KEPT".
        after.active = before.active;
        EXPECT_EQ(after, before);
    }
}

// Closing on "yes" drops the whole failed store: a value typed before the one
// that fails does not reach the project either.
TEST_F(ProjectSheet, ClosingOnYesKeepsNoPartOfAFailedStore) {
    clear_vux();
    get_vux().file = project;
    const vek::vuxData before = get_vux_data();
    ASSERT_TRUE(vux_property_sheet(0, false, false));
    dlgProjectFeatures* s = sheet();
    QWidget& page = *s->GetPage(0);
    // mach is valid and is typed before alpha, which fails. With yes, the close must still leave
    // 1.5 out of the project.
    type(page, "mach_edit", "1.5");
    type(page, "alpha_edit", "91");
    // Yes lets the close go ahead; the store that failed is dropped as a whole.
    answer_yes = true;
    shown.clear();
    s->close();
    EXPECT_EQ(shown, strings{"Please enter a number between -90 and 90." + lost_question});
    EXPECT_FALSE(active_vux());
    vek::vuxData after = get_vux_data();
    after.active = before.active;
    EXPECT_EQ(after, before);
}

// Texts from the project file longer than the pages let the user type are
// kept as they are: they never keep the user on a page, nor from saving or
// closing, and the project's data stays as it was.
TEST_F(ProjectSheet, ALongTextFromTheFileNeverLocksTheSheet) {
    // A full name of over 300 characters under the test folder, longer than the page edits let a
    // user type.
    const std::string long_image =
        dir.file("img/" + std::string(100, 'a') + "/" + std::string(100, 'b') + "/" + std::string(100, 'c') + ".tif");
    // 25 characters for the identifier, also beyond what the page accepts from typing.
    get_vux().test_id = std::string(25, 'T');
    get_vux().sens.wind_on_file = long_image;
    get_vux().Cp_file = long_image;
    // Written and read back, so these values come from the project file as they would in use.
    write_vux_data(project);
    ASSERT_TRUE(read_vux_data(project));
    const vek::vuxStr before = get_vux();
    ASSERT_TRUE(vux_property_sheet(0, false, false));
    dlgProjectFeatures* s = sheet();
    // Turning to each page runs validation of the one being left. A true result and the new index
    // show that no long text held the user back.
    for (int page = 1; page < 6; ++page) {
        EXPECT_TRUE(s->SetActivePage(page)) << page;
        EXPECT_EQ(s->tabs()->currentIndex(), page);
    }
    // The page shows the name relative to the project, built by vux_dialogs::shown_name, and does
    // not cut it short.
    EXPECT_EQ(shown_text(*s->GetPage(2), "wind_on_file_edit"), vux_dialogs::shown_name(long_image, project));
    command(*s, dlgProjectFeatures::save_command)->trigger();
    // No answer is queued, so Save As's chooser is cancelled. Its request is then the only one,
    // which shows that Save asked for no file name.
    command(*s, dlgProjectFeatures::save_as_command)->trigger();  // cancelled
    EXPECT_EQ(requests.size(), 1u);
    command(*s, dlgProjectFeatures::exit_command)->trigger();
    // No message at any step; shown.front() is streamed only to name the first unexpected text.
    EXPECT_TRUE(shown.empty()) << shown.front();
    EXPECT_FALSE(s->isVisible());
    EXPECT_FALSE(active_vux());
    // Save, the cancelled Save As and Exit leave the project data equal to what was read from the
    // file.
    EXPECT_EQ(get_vux(), before);
    ASSERT_TRUE(read_vux_data(project));
    EXPECT_EQ(get_vux().test_id, std::string(25, 'T'));
    // vux_full_name rebuilds the full name from the stored form, which the file may keep relative
    // to the project.
    EXPECT_EQ(vek::vux_full_name(get_vux(), get_vux().sens.wind_on_file), long_image);
}

// A name the project file cannot hold as it stands (a blank in front) is
// written so that it reads back; a typed identifier is trimmed as the file
// trims it, so what the page took is what the save writes.
TEST_F(ProjectSheet, NamesAndIdentifiersWithEdgeBlanksSaveAndReadBack) {
    // An empty file whose name begins with a blank, so a stored name pointing at it can be
    // followed back.
    lumeter_test::write_file(dir.file(" on.tif"), "");
    get_vux().sens.wind_on_file = dir.file(" on.tif");
    ASSERT_TRUE(vux_property_sheet(0, false, false));
    dlgProjectFeatures* s = sheet();
    // The trailing blank is typed on purpose: the identifier must be trimmed on the page just as
    // the file trims it on reading.
    type(*s->GetPage(0), "test_id_edit", "RUN 7 ");
    command(*s, dlgProjectFeatures::save_command)->trigger();
    EXPECT_TRUE(shown.empty()) << shown.front();
    // The name is written relative to the project as "./ on.tif", which keeps the leading blank
    // from being lost on read-back.
    EXPECT_NE(lumeter_test::read_file(project).find("=./ on.tif\n"), std::string::npos);
    s->close();
    clear_vux();
    ASSERT_TRUE(read_vux_data(project));
    // The identifier reads back trimmed, equal to what the page already stored.
    EXPECT_EQ(get_vux().test_id, "RUN 7");
    EXPECT_EQ(vek::vux_full_name(get_vux(), get_vux().sens.wind_on_file), dir.file(" on.tif"));
}

TEST_F(ProjectSheet, CheckFileNamesReportsAllIsWellOrLogsTheAbsentName) {
    // With no project file name, the check has nothing to report and says all is well.
    get_vux().file.clear();
    ASSERT_TRUE(vux_property_sheet(0, false, false));
    dlgProjectFeatures* s = sheet();
    command(*s, dlgProjectFeatures::check_command)->trigger();
    EXPECT_EQ(shown, strings{"All Files are OK"});

    shown.clear();
    get_vux().file = project;
    // An empty project file now exists on disk, so a check that looks for the project file finds
    // it.
    lumeter_test::write_file(project, "");
    get_vux().sens.wind_on_file = dir.file("img/absent.tif");
    // T_file names a missing file too, but the check must not report it: no log line may contain
    // "not_tested".
    get_vux().T_file = dir.file("img/not_tested.tif");
    lumeter_test::log_capture log;
    command(*s, dlgProjectFeatures::check_command)->trigger();
    // A missing image gives no message box; it is reported only in the log, as "File <name> not
    // exists".
    EXPECT_TRUE(shown.empty());
    const strings lines = log.texts();
    const std::string expected = "File " + dir.file("img/absent.tif") + " not exists";
    EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end());
    for (const std::string& line : lines) EXPECT_EQ(line.find("not_tested"), std::string::npos) << line;
}

TEST_F(ProjectSheet, NewClearsTheProjectAndTheShownPage) {
    get_vux().test_id = "T-1";
    ASSERT_TRUE(vux_property_sheet(0, false, false));
    dlgProjectFeatures* s = sheet();
    EXPECT_EQ(shown_text(*s->GetPage(0), "test_id_edit"), "T-1");
    // With no edits on the page, New clears the project without asking. The page shows the empty
    // identifier and the sheet stays active.
    command(*s, dlgProjectFeatures::new_command)->trigger();
    EXPECT_EQ(get_vux().test_id, "");
    EXPECT_EQ(shown_text(*s->GetPage(0), "test_id_edit"), "");
    EXPECT_TRUE(active_vux());
}

TEST_F(ProjectSheet, SaveAsMovesTheProjectAndOpenReadsItBack) {
    get_vux().test_id = "SAVED";
    get_vux().sens.wind_off_file = dir.file("img/s.tif");
    ASSERT_TRUE(vux_property_sheet(0, false, false));
    dlgProjectFeatures* s = sheet();
    std::filesystem::create_directories(dir.path() / "other");
    // Queues the name the next file chooser will return.
    answer_next({dir.file("other/q.vux")});
    command(*s, dlgProjectFeatures::save_as_command)->trigger();
    ASSERT_EQ(requests.size(), 1u);
    // The chooser is a save dialog that starts from the current project file name.
    EXPECT_EQ(requests[0].dialog, file_dialog_request::kind::save);
    EXPECT_EQ(requests[0].file_name, project);
    EXPECT_EQ(get_vux().file, dir.file("other/q.vux"));
    // The project folder follows the new file, with a trailing slash.
    EXPECT_EQ(get_vux().dir, dir.file("other/"));
    // Image names still lead to the same file, though the project moved to another folder.
    EXPECT_EQ(vek::vux_full_name(get_vux(), get_vux().sens.wind_off_file), dir.file("img/s.tif"));
    ASSERT_TRUE(is_file(dir.file("other/q.vux")));

    type(*s->GetPage(0), "test_id_edit", "CHANGED");
    // Turning the page stores the typed identifier into the project without writing the file.
    s->SetActivePage(1);
    EXPECT_EQ(get_vux().test_id, "CHANGED");
    answer_next({dir.file("other/q.vux")});
    // Open rereads other/q.vux, replacing the stored "CHANGED" with the saved "SAVED", and page 0
    // shows it once made active again.
    command(*s, dlgProjectFeatures::open_command)->trigger();
    EXPECT_EQ(get_vux().test_id, "SAVED");
    s->SetActivePage(0);
    EXPECT_EQ(shown_text(*s->GetPage(0), "test_id_edit"), "SAVED");
}

// New and Open replace the project: edits still on a page are not dropped
// without the user's word.
TEST_F(ProjectSheet, NewAndOpenAskBeforeDroppingPageEdits) {
    const std::string question = "The project has changes that are not saved.\n\nWould you continue?";
    const int new_id = dlgProjectFeatures::new_command;
    const int open_id = dlgProjectFeatures::open_command;
    // typed set to nullptr leaves the page unedited. yes is the answer given to the question, and
    // test_id_after is what both the project and page 0 hold afterwards. For example, row {new,
    // "EDITED", false, "EDITED"} is refused, so New does nothing and the edit remains.
    struct row {
        int command;
        const char* typed;  // nullptr: no edit
        bool yes;
        const char* test_id_after;
    } rows[] = {
        {new_id, nullptr, false, ""},         {open_id, nullptr, false, "SAVED"}, {new_id, "EDITED", false, "EDITED"},
        {open_id, "EDITED", false, "EDITED"}, {new_id, "EDITED", true, ""},       {open_id, "EDITED", true, "SAVED"},
    };
    get_vux().test_id = "SAVED";
    // The file holds "SAVED", so an Open that goes on restores it.
    write_vux_data(project);
    for (const row& r : rows) {
        SCOPED_TRACE(std::to_string(r.command) + (r.typed ? " edited" : "") + (r.yes ? " yes" : " no"));
        get_vux().test_id = "SAVED";
        ASSERT_TRUE(vux_property_sheet(0, false, false));
        dlgProjectFeatures* s = sheet();
        if (r.typed) type(*s->GetPage(0), "test_id_edit", r.typed);
        answer_yes = r.yes;
        shown.clear();
        requests.clear();
        answers.clear();
        // An answer is queued in every row. Only an Open that goes on uses it; New and the refused
        // rows leave it unused.
        answer_next({project});
        command(*s, r.command)->trigger();
        // The question is asked only when the page holds an edit; an untouched page is replaced
        // without asking.
        EXPECT_EQ(shown, r.typed ? strings{question} : strings{});
        const bool went_on = !r.typed || r.yes;
        // A file is asked for only when the command goes on (no edit, or an edit answered yes) and
        // the command is Open.
        EXPECT_EQ(requests.size(), went_on && r.command == open_id ? 1u : 0u);
        EXPECT_EQ(get_vux().test_id, r.test_id_after);
        EXPECT_EQ(shown_text(*s->GetPage(0), "test_id_edit"), r.test_id_after);
        s->close();
    }
}

// Save As from the sheet: the project moves with its camera and paint files;
// those of the original folder stay as they were.
TEST_F(ProjectSheet, SaveAsTakesTheFeatureFilesAlongAndLeavesTheOriginal) {
    get_vux().paint_file = dir.file("p.clb");
    get_vux().sens.camera_file = dir.file("s.cam");
    get_vux().sens.wind_on_file = dir.file("img/on.tif");
    // Values on disk: gamma 1 and focus 10.
    get_paint().gamma[0][0] = 1;
    get_sens_cam().focus = 10;
    write_vux_data(project);
    // Byte copies of the project, paint and camera files, to prove Save As leaves the originals
    // untouched.
    const std::vector<std::string> originals{project, dir.file("p.clb"), dir.file("s.cam")};
    std::vector<std::string> bytes;
    for (const std::string& f : originals) bytes.push_back(lumeter_test::read_file(f));

    ASSERT_TRUE(vux_property_sheet(0, false, false));
    dlgProjectFeatures* s = sheet();
    // Changed in memory after the sheet opened. Save As must write 2 and 20 to the new folder
    // rather than copy the old files.
    get_paint().gamma[0][0] = 2;
    get_sens_cam().focus = 20;
    std::filesystem::create_directories(dir.path() / "other");
    answer_next({dir.file("other/q.vux")});
    command(*s, dlgProjectFeatures::save_as_command)->trigger();
    for (size_t i = 0; i < originals.size(); ++i)
        EXPECT_EQ(lumeter_test::read_file(originals[i]), bytes[i]) << originals[i];
    // The paint file is now named "p.clb", relative to the new project folder, while the camera
    // resolves to other/s.cam.
    EXPECT_EQ(get_vux().paint_file, "p.clb");
    EXPECT_EQ(vek::vux_full_name(get_vux(), get_vux().sens.camera_file), dir.file("other/s.cam"));
    // The image is not carried along; it still resolves to the original folder.
    EXPECT_EQ(vek::vux_full_name(get_vux(), get_vux().sens.wind_on_file), dir.file("img/on.tif"));
    vek::paintFeatures paint;
    read_paint_file(dir.file("other/p.clb"), paint);
    EXPECT_EQ(paint.gamma[0][0], 2);
    vek::cameraFeatures camera;
    read_camera_file(dir.file("other/s.cam"), camera);
    EXPECT_EQ(camera.focus, 20);
}

// A Save As that fails leaves the project named as it was: its file, its
// folder and the names of its feature files.
TEST_F(ProjectSheet, AFailedSaveAsLeavesEveryNameAsItWas) {
    get_vux().paint_file = dir.file("p.clb");
    get_vux().sens.camera_file = dir.file("s.cam");
    get_vux().sens.wind_on_file = dir.file("img/on.tif");
    write_vux_data(project);
    vek::alt_path(get_vux());
    std::filesystem::create_directories(dir.path() / "other");
    // A folder named taken.vux, so the chosen project name is a folder.
    std::filesystem::create_directories(dir.path() / "taken.vux");
    // blocked/s.cam is a folder, so a project saved in blocked/ cannot take its camera file along
    // by that name.
    std::filesystem::create_directories(dir.path() / "blocked" / "s.cam");
    const struct row {
        const char* why;
        std::string chosen;
    } rows[] = {
        {"a folder that does not exist", dir.file("no/such/q.vux")},
        {"a folder in place of the file", dir.file("taken.vux")},
        {"a feature file name that is a folder", dir.file("blocked/q.vux")},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.why);
        ASSERT_TRUE(vux_property_sheet(0, false, false));
        dlgProjectFeatures* s = sheet();
        // Copied per row after the sheet opens, so each failed Save As is compared with the state
        // just before it.
        const vek::vuxData before = get_vux_data();
        shown.clear();
        answer_next({r.chosen});
        command(*s, dlgProjectFeatures::save_as_command)->trigger();
        ASSERT_EQ(shown.size(), 1u);
        // The single message names the file the user chose.
        EXPECT_NE(shown[0].find(r.chosen), std::string::npos) << shown[0];
        EXPECT_EQ(get_vux_data(), before);
        s->SetActivePage(2);
        // The page still shows the image name relative to the original project folder.
        EXPECT_EQ(shown_text(*s->GetPage(2), "wind_on_file_edit"), "img/on.tif");
        // No project file is left behind at the chosen name.
        EXPECT_FALSE(is_file(r.chosen));
        s->close();
    }
}

TEST_F(ProjectSheet, NewProjectAsksBeforeReplacingAnOpenOne) {
    get_vux().test_id = "KEEP";
    answer_yes = false;
    // Answering no returns false and leaves the open project, its file name and no sheet shown.
    EXPECT_FALSE(api_new_vux_project(0));
    EXPECT_EQ(shown, strings{"All previous data will be removed.\n\nWould you continue?"});
    EXPECT_EQ(get_vux().test_id, "KEEP");
    EXPECT_EQ(get_vux().file, project);
    EXPECT_EQ(sheet() ? sheet()->isVisible() : false, false);

    shown.clear();
    answer_yes = true;
    // The stored folder decides where the new project is named: img/untitled.vux.
    set_registry_string("vux", "dir", dir.file("img/"));
    ASSERT_TRUE(api_new_vux_project(2));
    // Asked again and answered yes this time. The project is emptied but keeps version "2.51", and
    // the sheet opens on page 2.
    EXPECT_EQ(shown.size(), 1u);
    EXPECT_EQ(get_vux().test_id, "");
    EXPECT_EQ(get_vux().file, dir.file("img/untitled.vux"));
    EXPECT_EQ(get_vux().version, "2.51");
    EXPECT_EQ(get_registry_string("vux", "dir", ""), dir.file("img/"));
    ASSERT_NE(sheet(), nullptr);
    EXPECT_EQ(sheet()->tabs()->currentIndex(), 2);

    // While the sheet is open nothing replaces the project under it.
    get_vux().test_id = "EDITED";
    shown.clear();
    EXPECT_FALSE(api_new_vux_project(0));
    EXPECT_FALSE(api_open_vux_project(0));
    EXPECT_TRUE(shown.empty());
    EXPECT_TRUE(requests.empty());
    EXPECT_EQ(get_vux().test_id, "EDITED");
}

TEST_F(ProjectSheet, OpenProjectReadsTheChosenFileAndOpensTheSheet) {
    get_vux().test_id = "ON DISK";
    write_vux_data(project);
    clear_vux();
    set_registry_string("vux", "dir", dir.file("img/"));
    // No answer is queued, so the chooser is cancelled and Open returns false. Its single request
    // shows the title, the stored folder with *.vux, and a filter that offers XML files.
    EXPECT_FALSE(api_open_vux_project(0));  // cancelled
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].title, "VEK Project");
    EXPECT_EQ(requests[0].file_name, dir.file("img/*.vux"));
    EXPECT_NE(requests[0].filter.find("|VEK 3.1  XML Files (*.xml)|"), std::string::npos);

    answer_next({project});
    // The queued answer opens the project file and the sheet on page 4.
    ASSERT_TRUE(api_open_vux_project(4));
    EXPECT_EQ(get_vux().test_id, "ON DISK");
    EXPECT_TRUE(shown.empty());  // no project was open: nothing to ask
    ASSERT_NE(sheet(), nullptr);
    EXPECT_EQ(sheet()->tabs()->currentIndex(), 4);
    // The folder of the chosen file is stored in the registry with a trailing slash, replacing
    // img/.
    EXPECT_EQ(get_registry_string("vux", "dir", ""), dir.path().string() + "/");
}

TEST_F(ProjectSheet, OpenDataLoadsWithoutTheSheetAndLeavesTheProjectUnavailable) {
    get_vux().test_id = "DATA";
    write_vux_data(project);
    clear_vux();
    // Marked available before the call; the call is expected to leave the project unavailable.
    make_available_vux_project(true);
    set_registry_string("vux", "dir", dir.file("img/"));
    vek::imagesList images;
    vek::field_data<double> field;
    answer_next({project});
    // Reads the project and its images into images and field without showing the sheet. With no
    // image names, one of the messages is "Images are absent in project".
    api_open_vux_data(images, field);
    EXPECT_EQ(get_vux().test_id, "DATA");
    EXPECT_EQ(sheet() ? sheet()->isVisible() : false, false);
    EXPECT_FALSE(active_vux());
    EXPECT_FALSE(vux_project_is_available());
    EXPECT_EQ(images.size(), 0);
    EXPECT_NE(std::find(shown.begin(), shown.end(), "Images are absent in project"), shown.end());
    EXPECT_EQ(get_registry_string("vux", "dir", ""), dir.file("img/"));  // -1 keeps the stored folder
    // Restores availability for later tests, since the fixture's SetUp does not.
    make_available_vux_project(true);
}

// A host opening a project with its data gets everything that can be read:
// a name that is no file is left out and named (once, though the base mesh
// takes the mesh's name), and nothing is thrown at it.
TEST_F(ProjectSheet, OpenDataSkipsANameThatIsNoFileAndNamesIt) {
    // Image plugins are registered before any image is written or read in this test.
    vek::register_plugins("*.2dio", nullptr);
    // A 2x2 image with four distinct values, written as on.tif beside the project.
    std::unique_ptr<vek::image> img(lumeter_test::new_image(2, 2, {1, 2, 3, 4}));
    ASSERT_TRUE(write_image(img.get(), dir.file("on.tif"), "", false));
    std::filesystem::create_directory(dir.file("cp_folder"));
    std::filesystem::create_directory(dir.file("mesh_folder"));
    get_vux().sens.wind_on_file = "on.tif";
    // Cp and mesh names point at folders, which exist but are no regular files.
    get_vux().Cp_file = "cp_folder";
    get_vux().mesh_file = "mesh_folder";
    write_vux_data(project);
    clear_vux();
    make_available_vux_project(true);
    vek::imagesList images;
    vek::field_data<double> field;
    answer_next({project});
    // Unreadable names must not throw out of the call into the host.
    EXPECT_NO_THROW(api_open_vux_data(images, field));
    // The Cp name stays in the project as it was, though its data could not be read.
    EXPECT_EQ(get_vux().Cp_file, "cp_folder");
    // Only the wind-on image is loaded, under the name "wind_on_sens".
    EXPECT_EQ(images.size(), 1);
    EXPECT_NE(images.get_image("wind_on_sens"), nullptr);
    // One message names both folders, each once, joined by a newline. The base mesh uses the
    // mesh's name but does not add a third line.
    const std::string refused = "Can't read " + dir.file("cp_folder") + ": Not a regular file!\nCan't read " +
                                dir.file("mesh_folder") + ": Not a regular file!";
    std::string all;
    // All messages joined with " | " so a failure prints every text that was shown.
    for (const std::string& text : shown) all += text + " | ";
    EXPECT_NE(std::find(shown.begin(), shown.end(), refused), shown.end()) << all;
    EXPECT_FALSE(vux_project_is_available());
    make_available_vux_project(true);
}

// Save As from the sheet into another folder: a feature file that could not
// be read is carried there as it is, a missing one is named as missing, and
// the sheet then edits the new project.
TEST_F(ProjectSheet, SaveAsCarriesTheFeatureFilesThatCouldNotBeRead) {
    // The camera file's exact bytes are kept so the copy in b/ can be compared byte for byte.
    const std::string camera = "[head]\nversion=2.51\n[camera]\ncamera_ID=PRECIOUS\nfocus=0,05\nncx=-1\n";
    lumeter_test::write_file(project,
                             "[head]\nversion=2.51\n[test]\nsens_camera_file=cam.cam\nT_camera_file=tcam.cam\n");
    lumeter_test::write_file(dir.file("cam.cam"), camera);
    clear_vux();
    ASSERT_TRUE(read_vux_data(project));
    // Reading the project reports one problem, the camera file that could not be read.
    ASSERT_EQ(shown.size(), 1u);
    ASSERT_TRUE(vux_property_sheet(0, false, false));
    dlgProjectFeatures* s = sheet();
    std::filesystem::create_directories(dir.path() / "b");
    shown.clear();
    answer_next({dir.file("b/proj.vux")});
    command(*s, dlgProjectFeatures::save_as_command)->trigger();
    EXPECT_EQ(get_vux().file, dir.file("b/proj.vux"));
    // The unread camera file reaches b/ unchanged, and nothing is created for the missing one.
    EXPECT_EQ(lumeter_test::read_file(dir.file("b/cam.cam")), camera);
    EXPECT_FALSE(is_file(dir.file("b/tcam.cam")));
    ASSERT_EQ(shown.size(), 1u);
    // One message reports both the copied file and the missing one, without naming the source path
    // of cam.cam.
    EXPECT_NE(shown[0].find("copied"), std::string::npos) << shown[0];
    EXPECT_NE(shown[0].find("missing"), std::string::npos) << shown[0];
    EXPECT_EQ(shown[0].find(dir.file("cam.cam")), std::string::npos) << shown[0];
}

// File > Open reads an XML project as the reader does, its flow units
// included; a save without edits leaves its values as they were.
TEST_F(ProjectSheet, OpenAndSaveKeepTheFlowUnitsOfAnXmlProject) {
    const std::string xml = dir.file("units.xml");
    get_vux().test_id = "XML";
    vek::flowFeatures& flow = get_flow();
    flow.p_unit = "bar";
    // Six decimals, checked later against the edit's shown text "0.650005".
    flow.wind_off_p = 0.650005;
    flow.static_p = 0.5;
    flow.t_unit = "\u00b0C";
    flow.wind_off_t = 12.5;
    flow.wind_on_t = -5.25;
    write_vux_data(xml);
    // Copy of what was written, compared with the flow after Open and again after a save without
    // edits.
    const vek::vuxData written = get_vux_data();
    clear_vux();
    get_vux().file = project;
    ASSERT_TRUE(vux_property_sheet(0, false, false));
    dlgProjectFeatures* s = sheet();
    answer_next({xml});
    // Open reads the XML file in place of the project the sheet was showing.
    command(*s, dlgProjectFeatures::open_command)->trigger();
    EXPECT_TRUE(shown.empty()) << shown.front();
    EXPECT_EQ(get_flow(), written.flow);
    EXPECT_EQ(shown_text(*s->GetPage(0), "p_unit_edit"), "bar");
    EXPECT_EQ(shown_text(*s->GetPage(0), "t_unit_edit"), "\u00b0C");
    EXPECT_EQ(shown_text(*s->GetPage(0), "wind_off_p_edit"), "0.650005");

    // Save without page edits must leave every flow value, units included, as the XML held it.
    command(*s, dlgProjectFeatures::save_command)->trigger();
    EXPECT_TRUE(shown.empty()) << shown.front();
    s->close();
    clear_vux();
    ASSERT_TRUE(read_vux_data(xml));
    EXPECT_EQ(get_flow(), written.flow);
    EXPECT_EQ(get_vux().test_id, "XML");
}

// A save whose second file cannot be written (the disk fills): the message
// names that file, not the project file, and every file stays as it was.
TEST_F(ProjectSheet, ASaveThatFailsNamesTheFileItCouldNotWrite) {
    get_vux().sens.camera_file = dir.file("s.cam");
    get_sens_cam().focus = 10;
    write_vux_data(project);
    std::string notes;  // kept by the save, so the camera file grows beyond the limit
    // Each note line is 2 + 100 + 1 = 103 bytes, so 80 lines add 8240 bytes and the camera file
    // outgrows the 4096-byte limit below.
    for (int i = 0; i < 80; ++i) notes += "; " + std::string(100, 'x') + "\n";
    lumeter_test::write_file(dir.file("s.cam"), lumeter_test::read_file(dir.file("s.cam")) + notes);
    const std::string project_bytes = lumeter_test::read_file(project);
    const std::string camera_bytes = lumeter_test::read_file(dir.file("s.cam"));
    ASSERT_TRUE(vux_property_sheet(0, false, false));
    dlgProjectFeatures* s = sheet();
    type(*s->GetPage(0), "test_id_edit", "EDITED");
    // Changed in memory so that Save has a camera file to rewrite.
    get_sens_cam().focus = 20;
    {
        // The size limit holds only inside this block, around Save.
        lumeter_test::file_size_limit limit(4096);
        command(*s, dlgProjectFeatures::save_command)->trigger();
    }
    ASSERT_EQ(shown.size(), 1u);
    // The message names the camera file that failed, not the project file.
    EXPECT_NE(shown[0].find("Can't write file " + dir.file("s.cam")), std::string::npos) << shown[0];
    EXPECT_NE(shown[0].find("No file was changed"), std::string::npos) << shown[0];
    // No partial write: the project and camera files keep their bytes exactly.
    EXPECT_EQ(lumeter_test::read_file(project), project_bytes);
    EXPECT_EQ(lumeter_test::read_file(dir.file("s.cam")), camera_bytes);
}

// A typed file name is kept as typed, a blank in front included, or refused
// with a message; it never becomes another file's name.
TEST_F(ProjectSheet, ATypedFileNameIsKeptAsTypedOrRefused) {
    lumeter_test::write_file(dir.file(" on.tif"), "");
    lumeter_test::write_file(dir.file("on.tif"), "");
    const struct row {
        const char* typed;
        // An empty stored string marks a row whose typed name is refused.
        std::string stored;  // empty: refused
    } rows[] = {
        {" on.tif", dir.file(" on.tif")},
        {"  img/ b.tif", dir.file("  img/ b.tif")},
        {"on.tif ", ""},
        {"on.tif", dir.file("on.tif")},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string("\"") + r.typed + "\"");
        get_vux().sens.wind_on_file = dir.file("img/was.tif");
        write_vux_data(project);
        // Opens on page 2, where wind_on_file_edit lives.
        ASSERT_TRUE(vux_property_sheet(2, false, false));
        dlgProjectFeatures* s = sheet();
        shown.clear();
        // Example row "on.tif " with a trailing blank is refused: one message mentioning "blank",
        // and the project keeps img/was.tif.
        type(*s->GetPage(2), "wind_on_file_edit", r.typed);
        command(*s, dlgProjectFeatures::save_command)->trigger();
        if (r.stored.empty()) {
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_NE(shown[0].find("blank"), std::string::npos) << shown[0];
            EXPECT_EQ(get_vux().sens.wind_on_file, dir.file("img/was.tif"));
        } else {
            EXPECT_TRUE(shown.empty()) << shown.front();
            EXPECT_EQ(get_vux().sens.wind_on_file, r.stored);
            // The accepted name must also survive writing and reading the file.
            clear_vux();
            ASSERT_TRUE(read_vux_data(project));
            EXPECT_EQ(vek::vux_full_name(get_vux(), get_vux().sens.wind_on_file), r.stored);
            // Restores the file name that clear_vux removed, so the next row writes the same
            // project.
            get_vux().file = project;
        }
        // Yes lets a refused row's sheet close. If it still shows, it is destroyed, and the active
        // flag is cleared so the next row can open a sheet.
        answer_yes = true;
        s->close();
        if (sheet() && sheet()->isVisible()) sheet()->DestroyWindow();
        get_vux_data().active = false;
    }
}

// Check File Names: an image or the mesh that names a folder is no file the
// data can be read from; it is logged, and all is not said to be well.
TEST_F(ProjectSheet, CheckFileNamesReportsANameThatIsAFolder) {
    lumeter_test::write_file(project, "");
    std::filesystem::create_directory(dir.file("folder.tif"));
    std::filesystem::create_directory(dir.file("folder.apt"));
    const struct row {
        const char* what;
        // Member pointers let one row set a project field and another a camera field; the unused
        // one is nullptr.
        std::string vek::vuxStr::*field;
        std::string vek::cameraFiles::*camera_field;
        std::string name;
    } rows[] = {
        {"wind-on image", nullptr, &vek::cameraFiles::wind_on_file, dir.file("folder.tif")},
        {"mesh", &vek::vuxStr::mesh_file, nullptr, dir.file("folder.apt")},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        clear_vux();
        get_vux().file = project;
        // Exactly one of the two assignments applies in each row.
        if (r.field) get_vux().*r.field = r.name;
        if (r.camera_field) get_vux().sens.*r.camera_field = r.name;
        ASSERT_TRUE(vux_property_sheet(0, false, false));
        dlgProjectFeatures* s = sheet();
        shown.clear();
        lumeter_test::log_capture log;
        command(*s, dlgProjectFeatures::check_command)->trigger();
        // A folder name gives no message box, so "All Files are OK" is not shown either.
        EXPECT_TRUE(shown.empty()) << shown.front();
        const strings lines = log.texts();
        // Some log line must name the folder.
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                                [&](const std::string& l) { return l.find(r.name) != std::string::npos; }));
        s->close();
    }
}

// Save As from the sheet into the folder of the sensitive camera's file,
// where the reference camera, named beside the project, would be carried
// onto that file: the user is told, naming the reference camera's file, and
// nothing is saved, though every question is answered yes; the project and
// its files stay as they were.
TEST_F(ProjectSheet, SaveAsRefusesToGiveTheReferenceCameraAnotherCamerasFile) {
    namespace fs = std::filesystem;
    const struct row {
        const char* what;
        // A full or relative name, so both ways of naming the sensitive camera are covered.
        std::string sens;       // the sensitive camera's name in the project file
        std::string reference;  // what the reference camera's file holds
    } rows[] = {
        {"a reference camera that cannot be read, the sensitive camera named in full", dir.file("other/cam.cam"),
         "ncx=-1\n"},
        {"a reference camera that cannot be read, the sensitive camera named relatively", "other/cam.cam", "ncx=-1\n"},
        {"a reference camera that was read, the sensitive camera named relatively", "other/cam.cam", "ncx=640\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const std::string other = dir.file("other/");
        // The folder is emptied per row so no file from an earlier row remains in it.
        fs::remove_all(other);
        fs::create_directories(other);
        lumeter_test::write_file(other + "cam.cam", "[head]\nversion=2.51\n[camera]\ncamera_ID=SENS\nfocus=0,05\n");
        // The reference camera sits beside the project as cam.cam. Saving into other/ would carry
        // it onto other/cam.cam, the sensitive camera's file.
        lumeter_test::write_file(dir.file("cam.cam"), "[head]\nversion=2.51\n[camera]\ncamera_ID=REFE\n" + r.reference);
        lumeter_test::write_file(project, "[head]\nversion=2.51\n[test]\ntest_id=A\nsens_camera_file=" + r.sens +
                                              "\nrefe_camera_file=cam.cam\n");
        clear_vux();
        shown.clear();
        ASSERT_TRUE(read_vux_data(project));
        ASSERT_TRUE(vux_property_sheet(0, false, false));
        dlgProjectFeatures* s = sheet();
        const vek::vuxData before = get_vux_data();
        const std::string camera_before = lumeter_test::read_file(other + "cam.cam");
        shown.clear();
        // Every question is answered yes, so only the refusal itself can stop the save.
        answer_yes = true;
        answer_next({other + "q.vux"});
        command(*s, dlgProjectFeatures::save_as_command)->trigger();
        ASSERT_EQ(shown.size(), 1u) << shown[0] << "\n----\n" << shown[1];
        // The one message names the reference camera's file and says that nothing was saved.
        EXPECT_NE(shown[0].find(dir.file("cam.cam")), std::string::npos) << shown[0];
        EXPECT_NE(shown[0].find("reference camera"), std::string::npos) << shown[0];
        EXPECT_NE(shown[0].find("Nothing was saved"), std::string::npos) << shown[0];
        // The project data, the new project name and the sensitive camera's bytes all stay as they
        // were.
        EXPECT_EQ(get_vux_data(), before);
        EXPECT_FALSE(fs::exists(other + "q.vux"));
        // No nested folder is made either.
        EXPECT_FALSE(fs::exists(other + "other"));
        EXPECT_EQ(lumeter_test::read_file(other + "cam.cam"), camera_before);
        s->close();
    }
}

// Whether a log record since log was made says that windows were refused
// outside the GUI thread.
bool refusal_logged(const lumeter_test::log_capture& log) {
    // Both phrases must appear in the same record; two records holding one each do not count.
    const strings lines = log.texts();
    return std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("was refused") != std::string::npos && l.find("GUI thread") != std::string::npos;
    });
}

// A host that calls a function that makes windows from a thread of its own
// is refused at once with a log record, as a second sheet is: no window is
// made, nothing is asked or chosen, and the project stays as it was.
TEST_F(ProjectSheet, FunctionsThatMakeWindowsRefuseAnotherThread) {
    get_vux().test_id = "KEPT";
    write_vux_data(project);
    vek::imagesList images;
    vek::field_data<double> field;
    // A sheet made directly, so its own show is checked as well as the api_ functions.
    auto own_sheet = std::make_unique<dlgProjectFeatures>();
    const struct row {
        const char* what;
        std::function<bool()> call;
    } rows[] = {
        {"api_edit_vux_project", [] { return api_edit_vux_project(0, false, false); }},
        {"api_edit_vux_project on one page", [] { return api_edit_vux_project(3, true, false); }},
        {"api_view_vux_project",
         [] {
             // This call returns nothing, so the row reports whether it left a sheet active.
             api_view_vux_project();
             return active_vux();
         }},
        {"vux_property_sheet", [] { return vux_property_sheet(1, false, true); }},
        {"api_new_vux_project", [] { return api_new_vux_project(0); }},
        {"api_open_vux_project", [] { return api_open_vux_project(0); }},
        {"api_open_vux_project without the sheet", [] { return api_open_vux_project(-1); }},
        {"api_open_vux_data",
         [&] {
             api_open_vux_data(images, field);
             // Reports whether availability was lost, which the refusal must not cause.
             return !vux_project_is_available();
         }},
        {"a sheet's show", [&] { return own_sheet->show(get_vux_data(), 0, false, false); }},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        make_available_vux_project(true);
        shown.clear();
        requests.clear();
        answers.clear();
        // A file answer and yes are ready, so a call that went on anyway would have what it needs;
        // the checks below show it did not.
        answer_next({project});
        answer_yes = true;
        const vek::vuxData before = get_vux_data();
        lumeter_test::log_capture log;
        bool result = true;
        // The call runs on another thread and the ASSERT expects that thread to finish, so a
        // refused call has to return at once rather than wait.
        ASSERT_TRUE(lumeter_test::ends_off_gui_thread([&] { result = r.call(); }));
        EXPECT_FALSE(result);
        EXPECT_TRUE(refusal_logged(log));
        // No window may be shown, whether from the api_ functions or from own_sheet.
        EXPECT_EQ(sheet() ? sheet()->isVisible() : false, false);
        EXPECT_FALSE(own_sheet->isVisible());
        EXPECT_FALSE(active_vux());
        // The project data stays equal to its copy, and availability stays as set at the start of
        // the row.
        EXPECT_EQ(get_vux_data(), before);
        EXPECT_TRUE(vux_project_is_available());
        EXPECT_TRUE(shown.empty()) << shown.front();
        EXPECT_TRUE(requests.empty());
    }
    make_available_vux_project(true);
    // Destroyed first, so sheet() below can only find the sheet the call opens.
    own_sheet.reset();
    // Back in the GUI thread the same calls work.
    EXPECT_TRUE(api_edit_vux_project(0, false, false));
    ASSERT_NE(sheet(), nullptr);
    EXPECT_TRUE(sheet()->isVisible());
}

// The dialogs a host makes in its GUI thread and hands to another thread
// are not shown there: exec gives Rejected and show shows nothing, each
// with a log record, instead of waiting for good.
TEST_F(ProjectSheet, DialogsShownFromAnotherThreadAreRefused) {
    vek::cameraFeatures camera;
    vek::paintFeatures paint;
    std::string camera_file, paint_file;
    dlgCameraFeatures camera_dialog(camera, camera_file, project, false);
    dlgPaintFeatures paint_dialog(paint, paint_file, project, false);
    dlgFilesList files_dialog;
    dlgFolder folder_dialog;
    // The property sheet is made with the title "Pages".
    CDuzePropertySheet property_sheet("Pages");
    QDialog* const dialogs[] = {&camera_dialog, &paint_dialog, &files_dialog, &folder_dialog, &property_sheet};
    for (QDialog* d : dialogs) {
        // Each dialog is tried both modally with exec and modelessly with show.
        for (bool modal : {true, false}) {
            SCOPED_TRACE(d->windowTitle().toStdString() + (modal ? " exec" : " show"));
            lumeter_test::log_capture log;
            int result = -1;
            ASSERT_TRUE(lumeter_test::ends_off_gui_thread([&] {
                if (modal) {
                    result = d->exec();
                } else {
                    d->show();
                    // show returns nothing, so result is set to Rejected here and one check covers
                    // both ways.
                    result = QDialog::Rejected;
                }
            }));
            EXPECT_EQ(result, QDialog::Rejected);
            // Neither way may leave the dialog visible, and each must log the refusal.
            EXPECT_FALSE(d->isVisible());
            EXPECT_TRUE(refusal_logged(log));
        }
    }
    // Shown by the GUI thread, they open.
    files_dialog.show();
    EXPECT_TRUE(files_dialog.isVisible());
}

// A file chooser asked for by another thread, with no answer hook, shows no
// dialog: it gives "cancelled" with a log record.
TEST_F(ProjectSheet, AFileChooserAskedForByAnotherThreadIsCancelled) {
    // With no hook to answer it, the chooser would have to show a real dialog.
    set_file_chooser_hook(nullptr);
    for (bool folder : {false, true}) {
        SCOPED_TRACE(folder ? "folder" : "file");
        lumeter_test::log_capture log;
        std::string name = project;
        bool chosen = true;
        ASSERT_TRUE(lumeter_test::ends_off_gui_thread([&] {
            // Both the file chooser and the folder chooser are tried.
            chosen = folder ? choose_folder("Folder", name) : choose_file(true, "Flow Features", "vux", name, "");
        }));
        EXPECT_FALSE(chosen);
        // A cancelled chooser leaves the name as it was passed in.
        EXPECT_EQ(name, project);
        EXPECT_TRUE(refusal_logged(log));
    }
}

}  // namespace
