/*
 * Exercises the files-list dialog and the folder-choosing dialog through their widgets, found by
 * object name, as a user would: selecting list entries, clicking buttons, typing in the folder
 * edit, and pressing Return or Escape. Each test builds a fresh folder tree under the fixture's
 * temporary directory, with a data folder holding a subfolder x and a few files. Each test also
 * clears the stored folder in the registry, so no test starts where another left off. Assertions
 * read back the texts of the two lists, the chosen files, the dialog's folder, the process's
 * current directory and the messages collected in shown. Tests that need a user whom missing
 * permissions stop run their steps through run_unprivileged, write failed checks to a report file,
 * and print it on failure.
 */
#include "dialogs/dlgFilesList.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QTimer>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <memory>

#include "dialog_test_support.h"
#include "vek_path.h"
#include "vek_registry_date_edit.h"

namespace {

using lumeter_test::DialogTest;
using strings = std::vector<std::string>;
namespace fs = std::filesystem;

// Copies each row's text in list order, so a comparison checks both which entries are offered and
// the order they come in.
strings entries(const QListWidget* list) {
    strings out;
    for (int i = 0; i < list->count(); ++i) out.push_back(list->item(i)->text().toStdString());
    return out;
}

// Fixture for every test: the suite swaps in its own registry once, and each test gets a data
// folder with subfolder x, files of three extensions in mixed case, and a hidden file that no
// listing in these tests shows.
class FilesListDialog : public DialogTest {
protected:
    static void SetUpTestSuite() { lumeter_test::own_registry::use(); }
    static void TearDownTestSuite() { lumeter_test::own_registry::drop(); }
    void SetUp() override {
        DialogTest::SetUp();
        // The trailing slash matches how the dialogs report folders: get_dir and get_current_dir
        // are compared against data and data + "x/" throughout.
        data = dir.path().string() + "/data/";
        fs::create_directories(data + "x");
        for (const char* name : {"a.bmp", "b.tif", "c.txt", "D.TIF", ".hidden.tif"})
            lumeter_test::write_file(data + name, "");
        // An empty stored folder keeps a dialog opened without set_dir from starting where an
        // earlier test's OK left it.
        set_registry_string("FilesList", "dir", "");
    }
    static QListWidget* list(const QWidget& w, const char* name) { return find<QListWidget>(w, name); }
    // Makes the only entry whose text matches exactly the current item; zero or several matches
    // fail, which matters where shortened names of chosen files could collide.
    static void select(QListWidget* list, const std::string& text) {
        const auto found = list->findItems(QString::fromStdString(text), Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << text;
        list->setCurrentItem(found[0]);
    }
    // A double click on the current entry, as the user makes it.
    static void double_click(QListWidget* list) {
        // Aims at the centre of the current entry's rectangle, which is in viewport coordinates,
        // so the mouse events go to the viewport.
        const QPoint at = list->visualItemRect(list->currentItem()).center();
        // The single click comes first, as a real double click begins with one press and release.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    }
    // Path of the data folder, ending in a slash.
    std::string data;
};

// With tif given before bmp, folders come first in brackets under "[..]", then tif files, then bmp
// files; c.txt and the hidden file are left out, and b.tif precedes D.TIF, so case does not decide
// the order.
TEST_F(FilesListDialog, ListsSubfoldersFirstThenFilesByExtensionOrder) {
    dlgFilesList dialog;
    dialog.add_ext("tif");
    dialog.add_ext("bmp");
    ASSERT_TRUE(dialog.set_dir(data));
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "Files List");
    EXPECT_EQ(entries(list(dialog, "folder_list")), (strings{"[..]", "[x]", "b.tif", "D.TIF", "a.bmp"}));
    // The edit shows the folder without its trailing slash and cannot be edited in this dialog.
    EXPECT_EQ(shown_text(dialog, "folder_edit"), dir.path().string() + "/data");
    EXPECT_FALSE(edit(dialog, "folder_edit")->isEnabled());
    // Setting the folder also makes it the process's current directory.
    EXPECT_EQ(get_current_dir(), data);
    auto* drives = find<QComboBox>(dialog, "drives_combo");
    // The first drives entry stands for the root folder.
    EXPECT_EQ(drives->itemText(0), "[-/-]");
}

// A chosen file leaves the folder list and returns to its extension's place when removed;
// get_files holds full paths while the chosen list shows display_name of each.
TEST_F(FilesListDialog, AddingAndRemovingMovesFilesBetweenTheLists) {
    dlgFilesList dialog;
    dialog.add_ext("tif");
    dialog.add_ext("bmp");
    dialog.set_dir(data);
    dialog.show();
    QListWidget* tree = list(dialog, "folder_list");
    QListWidget* chosen = list(dialog, "files_list");
    select(tree, "b.tif");
    QTest::mouseClick(button(dialog, "add_button"), Qt::LeftButton);
    EXPECT_EQ(entries(tree), (strings{"[..]", "[x]", "D.TIF", "a.bmp"}));
    EXPECT_EQ(dialog.get_files(), strings{data + "b.tif"});
    EXPECT_EQ(entries(chosen), strings{dlgFilesList::display_name(data + "b.tif")});

    select(chosen, dlgFilesList::display_name(data + "b.tif"));
    QTest::mouseClick(button(dialog, "remove_button"), Qt::LeftButton);
    EXPECT_TRUE(dialog.get_files().empty());
    EXPECT_EQ(entries(tree), (strings{"[..]", "[x]", "b.tif", "D.TIF", "a.bmp"}));
    EXPECT_EQ(chosen->count(), 0);

    // The add-all button takes every file entry in listed order, leaving only the two folder
    // entries.
    QTest::mouseClick(button(dialog, "add_all_button"), Qt::LeftButton);
    EXPECT_EQ(entries(tree), (strings{"[..]", "[x]"}));
    EXPECT_EQ(dialog.get_files(), (strings{data + "b.tif", data + "D.TIF", data + "a.bmp"}));

    QTest::mouseClick(button(dialog, "remove_all_button"), Qt::LeftButton);
    EXPECT_TRUE(dialog.get_files().empty());
    EXPECT_EQ(chosen->count(), 0);
    // All three files return: two folder entries plus b.tif, D.TIF and a.bmp give 5.
    EXPECT_EQ(tree->count(), 5);
}

// "[x]" selected and '>' clicked enters the folder instead of choosing anything.
TEST_F(FilesListDialog, AddOnAFolderEntryWalksIntoIt) {
    dlgFilesList dialog;
    dialog.set_dir(data);
    dialog.show();
    QListWidget* tree = list(dialog, "folder_list");
    // Without extensions every file is offered.
    EXPECT_EQ(entries(tree), (strings{"[..]", "[x]", "a.bmp", "b.tif", "c.txt", "D.TIF"}));
    select(tree, "[x]");
    QTest::mouseClick(button(dialog, "add_button"), Qt::LeftButton);
    EXPECT_EQ(dialog.get_dir(), data + "x/");
    // x holds nothing, so only the way up is listed.
    EXPECT_EQ(entries(tree), strings{"[..]"});
    EXPECT_TRUE(dialog.get_files().empty());
    select(tree, "[..]");
    // A double click on "[..]" goes back up to data.
    double_click(tree);
    EXPECT_EQ(dialog.get_dir(), data);
}

TEST_F(FilesListDialog, ChosenFilesAreNotOfferedAgainAndLongNamesAreShortened) {
    // One slash, 40 letters and 4 characters of ".tif" give 45.
    const std::string name45 = "/" + std::string(40, 'n') + ".tif";
    EXPECT_EQ(name45.size(), 45u);
    // Over 40 characters a name becomes "..." and its last 37: substr(8) drops 45 - 37 = 8
    // characters, so the result is 3 + 37 = 40.
    EXPECT_EQ(dlgFilesList::display_name(name45), "..." + name45.substr(8));
    EXPECT_EQ(dlgFilesList::display_name(name45).size(), 40u);
    EXPECT_EQ(dlgFilesList::display_name("/short.tif"), "/short.tif");

    dlgFilesList dialog;
    dialog.add_ext("tif");
    // add_file refuses a file that does not exist; an existing one is accepted, and so is a second
    // add of it, which adds no second entry.
    EXPECT_FALSE(dialog.add_file(data + "missing.tif"));
    EXPECT_TRUE(dialog.add_file(data + "b.tif"));
    EXPECT_TRUE(dialog.add_file(data + "b.tif"));  // already chosen: once in the list
    EXPECT_EQ(dialog.get_files(), strings{data + "b.tif"});
    dialog.set_dir(data);
    dialog.show();
    // The chosen b.tif is held back from the folder list, leaving D.TIF as the only tif offered.
    EXPECT_EQ(entries(list(dialog, "folder_list")), (strings{"[..]", "[x]", "D.TIF"}));
    EXPECT_EQ(entries(list(dialog, "files_list")), strings{dlgFilesList::display_name(data + "b.tif")});
}

// The stored folder is written only after the dialog is accepted, and data + "x" is stored with a
// slash added.
TEST_F(FilesListDialog, OkStoresTheFolderAndTheNextDialogOpensThere) {
    {
        dlgFilesList dialog;
        dialog.set_dir(data + "x");
        // exec runs its own event loop, so the OK click is queued to run once that loop starts.
        QTimer::singleShot(0, &dialog, [&] { QTest::mouseClick(button(dialog, "ok_button"), Qt::LeftButton); });
        EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    }
    EXPECT_EQ(get_registry_string("FilesList", "dir", ""), data + "x/");
    // Moves the current directory away from the stored folder, so the next dialog's folder can
    // only come from the registry.
    fs::current_path(dir.path());
    // No set_dir here: the dialog opens at the stored folder and makes it current.
    dlgFilesList next;
    next.show();
    EXPECT_EQ(next.get_dir(), data + "x/");
    EXPECT_EQ(get_current_dir(), data + "x/");
}

// Cancel puts back the folder the dialog was shown with, even after '>' walked into x, and leaves
// the registry value empty.
TEST_F(FilesListDialog, CancelReturnsToTheStartFolderAndStoresNothing) {
    dlgFilesList dialog;
    dialog.set_dir(data);
    dialog.show();
    select(list(dialog, "folder_list"), "[x]");
    QTest::mouseClick(button(dialog, "add_button"), Qt::LeftButton);
    EXPECT_EQ(dialog.get_dir(), data + "x/");
    QTest::mouseClick(button(dialog, "cancel_button"), Qt::LeftButton);
    EXPECT_EQ(dialog.get_dir(), data);
    EXPECT_EQ(get_registry_string("FilesList", "dir", ""), "");
}

// A stored folder that no longer exists falls back to the current directory; with no extensions
// given, data lists 6 entries: "[..]", "[x]" and four files, the hidden one left out.
TEST_F(FilesListDialog, AStoredFolderThatHasGoneOpensTheCurrentDirectory) {
    set_registry_string("FilesList", "dir", dir.path().string() + "/gone/");
    fs::current_path(data);
    dlgFilesList dialog;
    dialog.show();
    EXPECT_EQ(dialog.get_dir(), data);
    EXPECT_EQ(list(dialog, "folder_list")->count(), 6);
}

TEST_F(FilesListDialog, ADriveThatIsNotThereIsReportedAndTheFolderStays) {
    // Saved so it can be restored at the end, as later tests share the process environment.
    const QByteArray home = qgetenv("HOME");
    qputenv("HOME", QByteArray::fromStdString(dir.path().string() + "/nohome"));
    {
        dlgFilesList dialog;
        dialog.set_dir(data);
        dialog.show();
        auto* drives = find<QComboBox>(dialog, "drives_combo");
        // Two entries: the root, then one built from HOME, which is set to a folder that does not
        // exist.
        ASSERT_EQ(drives->count(), 2);
        const std::string entry = "[-" + dir.path().string() + "/nohome-]";
        EXPECT_EQ(drives->itemText(1).toStdString(), entry);
        drives->setCurrentIndex(1);
        // Setting the index alone is followed by a direct call of the handler.
        dialog.on_sel_change_combo_drive();
        ASSERT_EQ(shown.size(), 1u);
        // A drive that is not available gives one message, keeps the folder and returns the combo
        // to the root entry.
        EXPECT_EQ(shown[0], "Drive  '" + entry + "'  not available");
        EXPECT_EQ(dialog.get_dir(), data);
        EXPECT_EQ(drives->currentIndex(), 0);

        drives->setCurrentIndex(0);
        dialog.on_sel_change_combo_drive();
        // Choosing the root entry moves to "/", whose listing starts with a folder entry but not
        // "[..]".
        EXPECT_EQ(dialog.get_dir(), "/");
        EXPECT_EQ(shown_text(dialog, "folder_edit"), "/");
        EXPECT_EQ(entries(list(dialog, "folder_list"))[0].substr(0, 1), "[");
        EXPECT_NE(entries(list(dialog, "folder_list"))[0], "[..]");
    }
    qputenv("HOME", home);
}

// Choose Folder lists folders only, so data shows "[..]" and "[x]" without its files; a double
// click enters x, and Cancel returns both the dialog and the current directory to data.
TEST_F(FilesListDialog, TheFolderDialogWalksIntoSubfoldersAndCancelGoesBack) {
    fs::current_path(data);
    dlgFolder dialog;
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "Choose Folder");
    QListWidget* tree = list(dialog, "folder_list");
    EXPECT_EQ(entries(tree), (strings{"[..]", "[x]"}));
    EXPECT_EQ(shown_text(dialog, "folder_edit"), dir.path().string() + "/data");
    select(tree, "[x]");
    double_click(tree);
    EXPECT_EQ(dialog.get_dir(), data + "x/");
    EXPECT_EQ(get_current_dir(), data + "x/");
    QTest::mouseClick(button(dialog, "cancel_button"), Qt::LeftButton);
    EXPECT_EQ(dialog.get_dir(), data);
    EXPECT_EQ(get_current_dir(), data);
}

// Leaving the folder edit: an existing folder is entered; one that does not
// exist is made only when the user says yes, else the previous one stays.
TEST_F(FilesListDialog, TheFolderDialogMakesATypedFolderOnlyWhenConfirmed) {
    struct row {
        const char* typed;
        bool exists;
        bool yes;
        const char* folder_after;  // relative to data; "" is data itself
    } rows[] = {
        {"x", true, false, "x/"},
        {"made", false, true, "made/"},
        {"refused", false, false, ""},
    };
    // Each row starts a fresh dialog at data and types a full path into the edit.
    for (const row& r : rows) {
        SCOPED_TRACE(r.typed);
        // Cleared per row, as every row's count of messages is checked.
        shown.clear();
        // answer_yes sets the reply to the question about making a missing folder.
        answer_yes = r.yes;
        dlgFolder dialog;
        ASSERT_TRUE(dialog.set_dir(data));
        dialog.show();
        QLineEdit* e = edit(dialog, "folder_edit");
        e->setText(QString::fromStdString(data + r.typed));
        // Called directly in place of a real loss of focus.
        dialog.on_kill_focus_edit_dir();
        // An existing folder is entered without a question; a missing one asks once, and the
        // question names the full path.
        EXPECT_EQ(shown.size(), r.exists ? 0u : 1u);
        if (!shown.empty()) {
            EXPECT_NE(shown[0].find(data + r.typed), std::string::npos) << shown[0];
        }
        // The folder exists afterwards only if it already did or the user said yes; "refused" is
        // never made.
        EXPECT_EQ(is_directory(data + r.typed), r.exists || r.yes);
        EXPECT_EQ(dialog.get_dir(), data + r.folder_after);
        // The edit shows the folder without its trailing slash, e.g. data + "x" for the row x.
        EXPECT_EQ(shown_text(dialog, "folder_edit"),
                  (data + r.folder_after).substr(0, (data + r.folder_after).size() - 1));
        // OK keeps the folder applied by leaving the edit.
        QTest::mouseClick(button(dialog, "ok_button"), Qt::LeftButton);
        EXPECT_EQ(dialog.get_dir(), data + r.folder_after);
    }
}

// A folder typed without its path lies in the dialog's folder, as the current
// directory is there: it is entered (or made) like one typed in full.
TEST_F(FilesListDialog, TheFolderDialogTakesAFolderTypedRelativeToItsOwn) {
    struct row {
        const char* typed;
        bool exists;
    } rows[] = {{"x", true}, {"made", false}, {" x ", true}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.typed);
        shown.clear();
        answer_yes = true;
        // made is removed before each row so that it is always missing and asked about.
        fs::remove_all(data + "made");
        dlgFolder dialog;
        ASSERT_TRUE(dialog.set_dir(data));
        dialog.show();
        // Only the bare name is typed; it is taken relative to the dialog's folder data.
        edit(dialog, "folder_edit")->setText(r.typed);
        dialog.on_kill_focus_edit_dir();
        // The expected folder trims the typed text, so " x " gives data + "x/".
        const std::string entered = data + QString(r.typed).trimmed().toStdString() + "/";
        EXPECT_EQ(shown.size(), r.exists ? 0u : 1u);
        EXPECT_EQ(dialog.get_dir(), entered);
        EXPECT_EQ(get_current_dir(), entered);
        // The edit's text plus a slash equals the folder, so the edit shows the whole path without
        // the slash.
        EXPECT_EQ(shown_text(dialog, "folder_edit") + "/", entered);
    }
}

// Two chosen files whose shortened names are equal: the one selected goes.
TEST_F(FilesListDialog, RemovingTakesTheSelectedEntryWhenShortNamesAreEqual) {
    // Forty letters before "/f.tif" make a 46-character tail, so the last 37 characters lie inside
    // it and the differing one/ and two/ parts are cut off.
    const std::string tail = std::string(40, 'n') + "/f.tif";
    const std::string one = data + "one/" + tail;
    const std::string two = data + "two/" + tail;
    for (const std::string& f : {one, two}) {
        fs::create_directories(fs::path(f).parent_path());
        lumeter_test::write_file(f, "");
    }
    // The test rests on the two shortened names being equal.
    ASSERT_EQ(dlgFilesList::display_name(one), dlgFilesList::display_name(two));
    // Each pass selects a different one of the two equal entries.
    for (int row = 0; row < 2; ++row) {
        SCOPED_TRACE(row);
        dlgFilesList dialog;
        dialog.add_ext("tif");
        ASSERT_TRUE(dialog.add_file(one));
        ASSERT_TRUE(dialog.add_file(two));
        dialog.set_dir(data);
        dialog.show();
        QListWidget* chosen = list(dialog, "files_list");
        ASSERT_EQ(chosen->count(), 2);
        // The entries list in the order chosen; the selected one is removed.
        chosen->setCurrentRow(row);
        QTest::mouseClick(button(dialog, "remove_button"), Qt::LeftButton);
        // Removing row 0 leaves two and removing row 1 leaves one: the entry's position, not its
        // text, picks the file.
        EXPECT_EQ(dialog.get_files(), strings{row == 0 ? two : one});
        EXPECT_EQ(chosen->count(), 1);
    }
}

// Escape, the close box and Cancel after a folder was typed but not yet
// applied: the start folder and the current directory stay, nothing is asked
// and nothing is made.
TEST_F(FilesListDialog, TheFolderDialogCancelledInAnyWayKeepsTheStartFolder) {
    enum way { escape, close_box, cancel_button };
    struct row {
        way how;
        const char* typed;  // relative to data
    } rows[] = {
        {escape, "x"},      {escape, "new"},      {close_box, "x"},
        {close_box, "new"}, {cancel_button, "x"}, {cancel_button, "new"},
    };
    for (const row& r : rows) {
        // The trace shows the way as its enum number.
        SCOPED_TRACE(std::to_string(r.how) + " " + r.typed);
        shown.clear();
        answer_yes = true;
        // new must be missing at the start, since the final check is that nothing was made.
        fs::remove_all(data + "new");
        fs::current_path(data);
        dlgFolder dialog;
        // Runs inside exec's loop once the dialog is up; the dialog is made active so that the
        // edit can take focus.
        QTimer::singleShot(0, &dialog, [&] {
            QApplication::setActiveWindow(&dialog);
            QLineEdit* e = edit(dialog, "folder_edit");
            e->setFocus();
            EXPECT_TRUE(e->hasFocus());
            // The folder is typed into the edit but not applied before the dialog is closed.
            type(dialog, "folder_edit", QString::fromStdString(data + r.typed));
            switch (r.how) {
                case escape:
                    QTest::keyClick(e, Qt::Key_Escape);
                    break;
                case close_box:
                    dialog.close();
                    break;
                case cancel_button:
                    QTest::mouseClick(button(dialog, "cancel_button"), Qt::LeftButton);
                    break;
            }
        });
        // Every way of closing ends exec with Rejected.
        EXPECT_EQ(dialog.exec(), QDialog::Rejected);
        // Lets events still in the queue run before the checks, so any reaction to them would be
        // seen.
        QCoreApplication::processEvents();
        EXPECT_EQ(dialog.get_dir(), data);
        EXPECT_EQ(get_current_dir(), data);
        // No question was asked, so shown stays empty.
        EXPECT_EQ(shown, strings{});
        EXPECT_FALSE(fs::exists(data + "new"));
    }
}

// Names that differ only in case, and an extension that begins another: each
// file is offered until it is chosen, and chosen once, however it is chosen.
TEST_F(FilesListDialog, EachFileIsOfferedUntilChosenAndChosenOnce) {
    const std::string folder = data + "case/";
    fs::create_directories(folder);
    // c.TIF and C.tif differ only in case; d.tiff and d.tif share the start of the extension.
    for (const char* name : {"c.TIF", "C.tif", "d.tif", "d.tiff"}) lumeter_test::write_file(folder + name, "");
    enum way { add_button, double_click_entry, add_file_before };
    for (way how : {add_button, double_click_entry, add_file_before}) {
        SCOPED_TRACE(how);
        dlgFilesList dialog;
        // tiff is given before tif, so d.tiff is listed ahead of the tif files.
        dialog.add_ext("tiff");
        dialog.add_ext("tif");
        // In this way the host chooses the two files before the dialog opens, so the listing
        // already lacks them.
        if (how == add_file_before) {
            ASSERT_TRUE(dialog.add_file(folder + "c.TIF"));
            ASSERT_TRUE(dialog.add_file(folder + "d.tif"));
        }
        ASSERT_TRUE(dialog.set_dir(folder));
        dialog.show();
        QListWidget* tree = list(dialog, "folder_list");
        if (how != add_file_before) {
            // Names equal but for case in a fixed order.
            EXPECT_EQ(entries(tree), (strings{"[..]", "d.tiff", "C.tif", "c.TIF", "d.tif"}));
            for (const char* name : {"c.TIF", "d.tif"}) {
                select(tree, name);
                if (how == add_button)
                    QTest::mouseClick(button(dialog, "add_button"), Qt::LeftButton);
                else
                    double_click(tree);
            }
        }
        // Whatever the way, only c.TIF and d.tif are taken; their case twin C.tif and d.tiff stay
        // offered.
        EXPECT_EQ(entries(tree), (strings{"[..]", "d.tiff", "C.tif"}));
        EXPECT_EQ(dialog.get_files(), (strings{folder + "c.TIF", folder + "d.tif"}));

        QTest::mouseClick(button(dialog, "add_all_button"), Qt::LeftButton);
        EXPECT_EQ(entries(tree), strings{"[..]"});
        strings chosen = dialog.get_files();
        // Sorted, so only which files are chosen is compared, not the order add_all appended them
        // in.
        std::sort(chosen.begin(), chosen.end());
        // Byte order puts "C.tif" before "c.TIF".
        EXPECT_EQ(chosen, (strings{folder + "C.tif", folder + "c.TIF", folder + "d.tif", folder + "d.tiff"}));
        EXPECT_EQ(list(dialog, "files_list")->count(), 4);
    }
}

// A chosen file is held back from the folder it lies in, by whatever name
// that folder was reached, and only from that folder.
TEST_F(FilesListDialog, AChosenFileIsHeldBackOnlyInItsOwnFolder) {
    // A and a are made as two separate folders, each holding f.tif, and link is a symbolic link to
    // A.
    fs::create_directories(data + "A");
    fs::create_directories(data + "a");
    lumeter_test::write_file(data + "A/f.tif", "");
    lumeter_test::write_file(data + "a/f.tif", "");
    fs::create_directory_symlink(data + "A", data + "link");
    // A file chosen in A is still offered in a, while chosen directly or through link it is held
    // back in A.
    struct row {
        const char* chosen;  // relative to data
        const char* opened;
        strings offered;
    } rows[] = {
        {"A/f.tif", "a", {"[..]", "f.tif"}},
        {"A/f.tif", "A", {"[..]"}},
        {"link/f.tif", "A", {"[..]"}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.chosen) + " in " + r.opened);
        dlgFilesList dialog;
        dialog.add_ext("tif");
        ASSERT_TRUE(dialog.add_file(data + r.chosen));
        ASSERT_TRUE(dialog.set_dir(data + r.opened));
        dialog.show();
        EXPECT_EQ(entries(list(dialog, "folder_list")), r.offered);
        QTest::mouseClick(button(dialog, "add_all_button"), Qt::LeftButton);
        // offered.size() counts "[..]" as one, matching the file chosen before: in a, that file
        // plus the f.tif add_all takes give 2; in A, only the chosen one gives 1.
        EXPECT_EQ(dialog.get_files().size(), r.offered.size());
    }
}

// A folder or file that goes while the dialog is open: the file is refused
// with a message, no name without its folder reaches the host, and "[..]"
// still leads out.
TEST_F(FilesListDialog, AFileThatHasGoneIsRefusedAndTheWayUpStays) {
    struct row {
        const char* removed;  // relative to data
        bool all;             // ">>" rather than ">"
    } rows[] = {{"gone", false}, {"gone", true}, {"gone/g.tif", false}, {"gone/g.tif", true}};
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.removed) + (r.all ? " >>" : " >"));
        shown.clear();
        // gone and its file are made again for every row, since the previous row removed one of
        // them.
        const std::string gone = data + "gone/";
        fs::create_directories(gone);
        lumeter_test::write_file(gone + "g.tif", "");
        dlgFilesList dialog;
        dialog.add_ext("tif");
        ASSERT_TRUE(dialog.set_dir(gone));
        dialog.show();
        QListWidget* tree = list(dialog, "folder_list");
        ASSERT_EQ(entries(tree), (strings{"[..]", "g.tif"}));
        // Removed after the listing was made, so the entry is still there to select.
        fs::remove_all(data + r.removed);
        select(tree, "g.tif");
        QTest::mouseClick(button(dialog, r.all ? "add_all_button" : "add_button"), Qt::LeftButton);
        // Nothing is chosen, one message names the full path, and the stale entry is dropped from
        // the list.
        EXPECT_EQ(dialog.get_files(), strings{});
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_NE(shown[0].find(gone + "g.tif"), std::string::npos) << shown[0];
        EXPECT_EQ(entries(tree), strings{"[..]"});
        select(tree, "[..]");
        // The way up still leads to data even when the folder shown has gone.
        double_click(tree);
        EXPECT_EQ(dialog.get_dir(), data);
        EXPECT_EQ(get_current_dir(), data);
        QTest::mouseClick(button(dialog, "ok_button"), Qt::LeftButton);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        // Moves the current directory back to the temporary folder before the next row makes gone
        // again.
        fs::current_path(dir.path());
    }
}

// Every way of choosing and of reaching OK hands the host the files the
// chosen list shows, whole and each once; a file that went before OK is
// dropped with the dialog left open, and the files before and after it are
// handed over whole at the next OK.
TEST_F(FilesListDialog, EveryWayToOkHandsOverTheChosenFilesWhole) {
    const std::string here = data + "ok/";
    fs::create_directories(here);
    const std::string a = here + "a.tif", b = here + "b.tif", c = here + "c.tif";
    // Fifty letters make a name well over 40 characters, so the chosen list shows it shortened.
    const std::string longer = here + std::string(50, 'l') + ".tif";
    using chooser = std::function<void(dlgFilesList&)>;
    // Builds a chooser that selects each file in the folder list by the part after its last slash
    // and clicks '>'.
    auto pick = [](const strings& names) {
        return [names](dlgFilesList& d) {
            for (const std::string& name : names) {
                select(list(d, "folder_list"), name.substr(name.rfind('/') + 1));
                QTest::mouseClick(button(d, "add_button"), Qt::LeftButton);
            }
        };
    };
    const chooser add_all = [](dlgFilesList& d) { QTest::mouseClick(button(d, "add_all_button"), Qt::LeftButton); };
    // Each row chooses files one way, optionally deletes some before OK, and states what the first
    // OK leaves chosen.
    const struct row {
        const char* what;
        strings by_host;  // add_file before the dialog runs
        chooser by_user;
        strings deleted;  // before the first OK
        strings handed;   // what the first OK leaves chosen
    } rows[] = {
        {"'>' on a short and a long name", {}, pick({b, longer}), {}, {b, longer}},
        {"'>>' with a long name", {}, add_all, {}, {a, b, c, longer}},
        {"chosen by the host", {b, longer}, [](dlgFilesList&) {}, {}, {b, longer}},
        {"one file by the host twice, then '>>'", {b, here + "./b.tif", b}, add_all, {}, {b, a, c, longer}},
        {"one taken back with '<'",
         {},
         [&](dlgFilesList& d) {
             // Chooses all four, then takes b back from the chosen list by its shown name.
             add_all(d);
             select(list(d, "files_list"), dlgFilesList::display_name(b));
             QTest::mouseClick(button(d, "remove_button"), Qt::LeftButton);
         },
         {},
         {a, c, longer}},
        {"the last one chosen deleted", {}, pick({a, b, c}), {c}, {a, b}},
        {"the first one chosen deleted", {}, add_all, {a}, {b, c, longer}},
        {"a middle one deleted", {}, add_all, {b}, {a, c, longer}},
        {"every one deleted", {}, pick({a, longer}), {a, longer}, {}},
    };
    // Each row is run with each of the three ways of reaching OK.
    enum way { ok_button, return_key, accept_call };
    for (way how : {ok_button, return_key, accept_call})
        for (const row& r : rows) {
            SCOPED_TRACE(std::string(r.what) + ", OK by " + std::to_string(how));
            // The four files are written again per row, as earlier rows deleted some.
            for (const std::string& f : {a, b, c, longer}) lumeter_test::write_file(f, "");
            shown.clear();
            dlgFilesList dialog;
            dialog.add_ext("tif");
            for (const std::string& name : r.by_host) ASSERT_TRUE(dialog.add_file(name)) << name;
            ASSERT_TRUE(dialog.set_dir(here));
            dialog.show();
            // Made active so that the Return key reaches the dialog.
            QApplication::setActiveWindow(&dialog);
            r.by_user(dialog);
            // Deletion comes after choosing, so the files exist when chosen and are gone only at
            // OK.
            for (const std::string& f : r.deleted) fs::remove(f);
            auto press_ok = [&] {
                switch (how) {
                    case ok_button:
                        QTest::mouseClick(button(dialog, "ok_button"), Qt::LeftButton);
                        break;
                    case return_key:
                        QTest::keyClick(&dialog, Qt::Key_Return);
                        break;
                    case accept_call:
                        dialog.accept();
                        break;
                }
            };
            // get_files must equal the expected list in order with no empty name, and the chosen
            // list must show display_name of exactly those files, compared sorted.
            auto expect_shown = [&](const strings& files) {
                EXPECT_EQ(dialog.get_files(), files);
                for (const std::string& f : dialog.get_files()) EXPECT_FALSE(f.empty());
                strings names;
                for (const std::string& f : files) names.push_back(dlgFilesList::display_name(f));
                strings listed = entries(list(dialog, "files_list"));
                std::sort(names.begin(), names.end());
                std::sort(listed.begin(), listed.end());
                EXPECT_EQ(listed, names);
            };
            // Where files were deleted, the first OK drops them, shows one message naming every
            // one, and leaves the dialog open; the second OK closes it with the same files.
            press_ok();
            expect_shown(r.handed);
            if (!r.deleted.empty()) {
                EXPECT_TRUE(dialog.isVisible());
                ASSERT_EQ(shown.size(), 1u);
                for (const std::string& f : r.deleted) EXPECT_NE(shown[0].find(f), std::string::npos) << shown[0];
                press_ok();
                expect_shown(r.handed);
            }
            // Every row ends closed and accepted, even one whose files were all deleted.
            EXPECT_FALSE(dialog.isVisible());
            EXPECT_EQ(dialog.result(), QDialog::Accepted);
        }
}

// A chosen file that goes before OK is dropped with a message and the dialog
// stays open; the next OK hands over what is left.
TEST_F(FilesListDialog, OkHandsOverOnlyFilesThatExist) {
    dlgFilesList dialog;
    dialog.add_ext("tif");
    dialog.add_ext("bmp");
    ASSERT_TRUE(dialog.set_dir(data));
    dialog.show();
    QTest::mouseClick(button(dialog, "add_all_button"), Qt::LeftButton);
    // b.tif, D.TIF and a.bmp are all chosen.
    ASSERT_EQ(dialog.get_files().size(), 3u);
    fs::remove(data + "b.tif");
    QTest::mouseClick(button(dialog, "ok_button"), Qt::LeftButton);
    EXPECT_TRUE(dialog.isVisible());
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find(data + "b.tif"), std::string::npos) << shown[0];
    // The two files left keep their order.
    EXPECT_EQ(dialog.get_files(), (strings{data + "D.TIF", data + "a.bmp"}));
    EXPECT_EQ(list(dialog, "files_list")->count(), 2);
    QTest::mouseClick(button(dialog, "ok_button"), Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

// A chosen file that is no longer a file to be read at OK (a folder has
// taken its name, or it has lost its read permission) is dropped with the
// message ">" gives for it, and the dialog stays open.
TEST_F(FilesListDialog, OkHandsOverOnlyFilesThatCanBeRead) {
    const std::string here = data + "ok/";
    fs::create_directories(here);
    // The folders down to here are opened to all users, as one row runs its step as another user.
    lumeter_test::open_folder_to_all(dir.path().string());
    lumeter_test::open_folder_to_all(data);
    lumeter_test::open_folder_to_all(here);
    // The step can only return 0 or 1, so its failed checks are written here and printed on
    // failure.
    const std::string report = dir.file("report.txt");
    struct row {
        const char* name;
        bool unprivileged;  // needs a user whom a missing permission stops
        const char* said;
    } rows[] = {{"folder in its place", false, "does not exist"}, {"no read permission", true, "cannot be read"}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        auto step = [&] {
            std::string failed;
            // Collects failures as text rather than through gtest assertions, so the step's result
            // carries them.
            auto check = [&](bool ok, const std::string& what) {
                if (!ok) failed += what + "\n";
            };
            shown.clear();
            lumeter_test::write_file(here + "a.tif", "");
            lumeter_test::write_file(here + "b.tif", "");
            dlgFilesList dialog;
            dialog.add_ext("tif");
            check(dialog.set_dir(here), "set_dir");
            dialog.show();
            QTest::mouseClick(button(dialog, "add_all_button"), Qt::LeftButton);
            check(dialog.get_files() == strings{here + "a.tif", here + "b.tif"}, "both chosen");
            // One row takes every permission from a.tif with chmod, the other puts a folder where
            // the file was.
            if (r.unprivileged) {
                ::chmod((here + "a.tif").c_str(), 0);
            } else {
                fs::remove(here + "a.tif");
                fs::create_directory(here + "a.tif");
            }
            QTest::mouseClick(button(dialog, "ok_button"), Qt::LeftButton);
            check(dialog.isVisible(), "the dialog stays open");
            check(dialog.get_files() == strings{here + "b.tif"}, "only the file that can be read is kept");
            check(shown.size() == 1, "one message");
            for (const std::string& text : shown) {
                check(text.find(here + "a.tif") != std::string::npos, "the message names the file: " + text);
                check(text.find(r.said) != std::string::npos, std::string(r.said) + ": " + text);
            }
            // remove_all, because a.tif may now be a folder.
            fs::remove_all(here + "a.tif");
            fs::remove(here + "b.tif");
            lumeter_test::write_file(report, failed);
            return failed.empty() ? 0 : 1;
        };
        // The folder row needs no other user and runs in place.
        if (!r.unprivileged) {
            EXPECT_EQ(step(), 0) << lumeter_test::read_file(report);
            continue;
        }
        const int result = lumeter_test::run_unprivileged(step);
        // Skipped when running as root and the root rights cannot be dropped, since root is not
        // stopped by a missing permission.
        if (result == lumeter_test::unprivileged_no_drop) GTEST_SKIP() << "the tests run as root and cannot drop it";
        EXPECT_EQ(result, 0) << lumeter_test::read_file(report);
    }
}

// The folder shown goes, with its parent: "Choose Folder" refuses it on OK,
// and in both dialogs "[..]" leads to the nearest folder that is left.
TEST_F(FilesListDialog, TheWayUpLeadsOutOfFoldersThatHaveGone) {
    for (bool files_list : {false, true}) {
        SCOPED_TRACE(files_list ? "Files List" : "Choose Folder");
        fs::create_directories(data + "p/q");
        // Both dialogs are driven through vux_dialogs::folder_dialog, which both derive from.
        std::unique_ptr<vux_dialogs::folder_dialog> dialog;
        if (files_list)
            dialog = std::make_unique<dlgFilesList>();
        else
            dialog = std::make_unique<dlgFolder>();
        ASSERT_TRUE(dialog->set_dir(data + "p/q"));
        dialog->show();
        QListWidget* tree = list(*dialog, "folder_list");
        ASSERT_EQ(entries(tree), strings{"[..]"});
        // Removes p with q inside, so both the folder shown and its parent are gone.
        fs::remove_all(data + "p");
        if (!files_list) {
            // OK hands over no folder that has gone.
            QTest::mouseClick(button(*dialog, "ok_button"), Qt::LeftButton);
            // OK refuses the missing folder with one message naming it and keeps the dialog open.
            EXPECT_TRUE(dialog->isVisible());
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_NE(shown[0].find(data + "p/q"), std::string::npos) << shown[0];
            EXPECT_EQ(entries(tree), strings{"[..]"});
        }
        // "[..]" passes over the missing p to data, the nearest folder left.
        select(tree, "[..]");
        double_click(tree);
        EXPECT_EQ(dialog->get_dir(), data);
        EXPECT_EQ(get_current_dir(), data);
        const strings now = entries(tree);
        ASSERT_GE(now.size(), 2u);
        // now[0] is "[..]", and with p gone, x is the only subfolder left.
        EXPECT_EQ(now[1], "[x]");
        EXPECT_EQ(shown_text(*dialog, "folder_edit"), dir.path().string() + "/data");
        QTest::mouseClick(button(*dialog, "ok_button"), Qt::LeftButton);
        EXPECT_EQ(dialog->result(), QDialog::Accepted);
        EXPECT_EQ(dialog->get_dir(), data);
        fs::current_path(dir.path());
    }
}

// Long names are shortened to "..." and their last 37 characters, counted as
// characters, not bytes: a name of 40 characters is shown whole, however
// many bytes they take. What the dialog shows of a file follows from its
// full name alone, in whatever folder the tests run.
TEST_F(FilesListDialog, ShortenedNamesKeepWholeCharacters) {
    const std::string ae = "\xC3\xA4", ee = "\xC3\xA9", smile = "\xF0\x9F\x98\x80";  // two, two, four bytes
    // Joins n copies of s.
    auto repeat = [](const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += s;
        return out;
    };
    const struct named {
        std::string full;
        std::string shown;
    } names[] = {
        {"/" + ee + ".tif", "/" + ee + ".tif"},
        {"/" + repeat(ae, 39), "/" + repeat(ae, 39)},                // 40 characters, 79 bytes
        {"/" + repeat(ae, 40), "..." + repeat(ae, 37)},              // 41 characters
        {"/" + repeat(smile, 39), "/" + repeat(smile, 39)},          // 40 characters, 157 bytes
        {"/x" + repeat(smile, 39), "..." + repeat(smile, 37)},       // 41 characters
        {"/" + std::string(39, 'n'), "/" + std::string(39, 'n')},    // 40 characters
        {"/" + std::string(40, 'n'), "..." + std::string(37, 'n')},  // 41 characters
    };
    // The fixed names need no files: display_name works on the string alone.
    for (const named& n : names) {
        SCOPED_TRACE(n.full);
        EXPECT_EQ(dlgFilesList::display_name(n.full), n.shown);
    }

    // These names lie in data, whose path length depends on where the tests run, so the expected
    // display is computed from the full name's characters.
    for (const std::string& name : {repeat(ae, 60) + ".tif", repeat(ee, 20) + smile + ".tif", ee + ".tif"}) {
        SCOPED_TRACE(name);
        const std::string full = data + name;
        lumeter_test::write_file(full, "");
        // toUcs4 gives one element per character, however many bytes each takes.
        const QVector<uint> chars = QString::fromStdString(full).toUcs4();
        const std::string expected =
            chars.size() <= 40 ? full : "..." + QString::fromUcs4(chars.data() + chars.size() - 37, 37).toStdString();
        const std::string display = dlgFilesList::display_name(full);
        EXPECT_EQ(display, expected);
        // The display holds the full name's number of characters, up to 40.
        EXPECT_EQ(QString::fromStdString(display).toUcs4().size(), std::min(chars.size(), 40));

        dlgFilesList dialog;
        dialog.add_ext("tif");
        ASSERT_TRUE(dialog.set_dir(data));
        dialog.show();
        select(list(dialog, "folder_list"), name);
        QTest::mouseClick(button(dialog, "add_button"), Qt::LeftButton);
        EXPECT_EQ(dialog.get_files(), strings{full});
        ASSERT_EQ(list(dialog, "files_list")->count(), 1);
        EXPECT_EQ(list(dialog, "files_list")->item(0)->text().toStdString(), expected);
        // Removed so the next name is the only new file in data.
        fs::remove(full);
    }
}

// A name that is no valid UTF-8 is still a file of the folder: it is
// offered, chosen by its own bytes, and removed again.
TEST_F(FilesListDialog, AFileWhoseNameIsNotUtf8CanBeChosen) {
    // The comment above says this name is not valid UTF-8.
    const std::string raw = "r\xFF.tif";
    lumeter_test::write_file(data + raw, "");
    dlgFilesList dialog;
    dialog.add_ext("tif");
    ASSERT_TRUE(dialog.set_dir(data));
    dialog.show();
    QListWidget* tree = list(dialog, "folder_list");
    QListWidget* chosen = list(dialog, "files_list");
    // 5 entries: "[..]", "[x]", b.tif, D.TIF and this file; a.bmp and c.txt are not tif.
    ASSERT_EQ(tree->count(), 5);
    // Found by its first letter, as its shown text need not equal its bytes.
    const auto found = tree->findItems("r", Qt::MatchStartsWith);
    ASSERT_EQ(found.size(), 1);
    tree->setCurrentItem(found[0]);
    QTest::mouseClick(button(dialog, "add_button"), Qt::LeftButton);
    // get_files holds the name's own bytes, and no message is shown.
    EXPECT_EQ(dialog.get_files(), strings{data + raw});
    EXPECT_EQ(shown, strings{});
    chosen->setCurrentRow(0);
    QTest::mouseClick(button(dialog, "remove_button"), Qt::LeftButton);
    EXPECT_EQ(dialog.get_files(), strings{});
    // Removing it returns it to the folder list, back to 5 entries.
    EXPECT_EQ(tree->count(), 5);
}

// A file whose name is written like a folder entry is a file all the same:
// offered among the files, chosen by ">" and " >>", and never shown as a
// folder to walk into.
TEST_F(FilesListDialog, AFileNamedLikeAFolderEntryIsAFile) {
    // [draft].tif matches the tif extension; [notes] has no extension.
    lumeter_test::write_file(data + "[draft].tif", "");
    lumeter_test::write_file(data + "[notes]", "");
    for (bool all : {false, true}) {
        SCOPED_TRACE(all ? " >>" : ">");
        dlgFilesList dialog;
        dialog.add_ext("tif");
        ASSERT_TRUE(dialog.set_dir(data));
        dialog.show();
        QListWidget* tree = list(dialog, "folder_list");
        // "[draft].tif" is sorted among the files, not listed as a folder.
        EXPECT_EQ(entries(tree), (strings{"[..]", "[x]", "[draft].tif", "b.tif", "D.TIF"}));
        if (all) {
            QTest::mouseClick(button(dialog, "add_all_button"), Qt::LeftButton);
            EXPECT_EQ(dialog.get_files(), (strings{data + "[draft].tif", data + "b.tif", data + "D.TIF"}));
        } else {
            select(tree, "[draft].tif");
            QTest::mouseClick(button(dialog, "add_button"), Qt::LeftButton);
            EXPECT_EQ(dialog.get_files(), strings{data + "[draft].tif"});
        }
        // Choosing it does not change the folder.
        EXPECT_EQ(dialog.get_dir(), data);
        EXPECT_EQ(shown, strings{});
    }
    // Choose Folder, opened at data, lists neither file as a folder.
    fs::current_path(data);
    dlgFolder folders;
    folders.show();
    EXPECT_EQ(entries(list(folders, "folder_list")), (strings{"[..]", "[x]"}));
}

// As an ordinary user, the folder shown loses its permission while the
// dialog is open: a file in it is named as one that cannot be read (not as
// missing), on ">", ">>" and on OK for one chosen before, and "[..]" leads to
// the parent folder by its name, in both dialogs.
TEST_F(FilesListDialog, AFolderThatLosesItsPermissionIsLeftByTheWayUp) {
    // unr stays readable; only deep, made inside it per action, loses its permission.
    const std::string unr = data + "unr/";
    fs::create_directories(unr);
    lumeter_test::open_folder_to_all(dir.path().string());
    lumeter_test::open_folder_to_all(unr);
    const std::string report = dir.file("report.txt");
    // '>', '>>', OK on a file chosen earlier, and the way up in Choose Folder.
    enum action { add, add_all, ok_on_chosen, up_in_folder_dialog };
    for (action a : {add, add_all, ok_on_chosen, up_in_folder_dialog}) {
        SCOPED_TRACE(a);
        // Runs as a user whom a missing permission stops; failed checks go to the report file.
        const int result = lumeter_test::run_unprivileged([&] {
            std::string failed;
            auto check = [&](bool ok, const std::string& what) {
                if (!ok) failed += what + "\n";
            };
            const std::string deep = unr + "deep/";
            fs::create_directories(deep);
            lumeter_test::write_file(deep + "a.tif", "");
            lumeter_test::write_file(deep + "b.tif", "");
            std::unique_ptr<vux_dialogs::folder_dialog> dialog;
            if (a == up_in_folder_dialog)
                dialog = std::make_unique<dlgFolder>();
            else
                dialog = std::make_unique<dlgFilesList>();
            auto* files_list = dynamic_cast<dlgFilesList*>(dialog.get());
            if (files_list) files_list->add_ext("tif");
            check(dialog->set_dir(deep), "set_dir");
            dialog->show();
            QListWidget* tree = list(*dialog, "folder_list");
            if (a == ok_on_chosen) {
                select(tree, "a.tif");
                QTest::mouseClick(button(*dialog, "add_button"), Qt::LeftButton);
                check(files_list->get_files() == strings{deep + "a.tif"}, "chosen before");
            }
            ::chmod(deep.c_str(), 0);
            // Messages are counted from here, after deep's permission is gone.
            shown.clear();
            if (a == add || a == add_all) {
                select(tree, "b.tif");
                QTest::mouseClick(button(*dialog, a == add ? "add_button" : "add_all_button"), Qt::LeftButton);
                check(files_list->get_files().empty(), "nothing chosen");
            } else if (a == ok_on_chosen) {
                QTest::mouseClick(button(*dialog, "ok_button"), Qt::LeftButton);
                check(dialog->isVisible(), "the dialog stays open");
                check(files_list->get_files().empty(), "the file is dropped");
            }
            // Choose Folder has no files to choose, so only the way up is checked for it.
            if (a != up_in_folder_dialog) {
                check(shown.size() == 1, "one message");
                const std::string named = a == ok_on_chosen ? deep + "a.tif" : deep + "b.tif";
                for (const std::string& text : shown) {
                    check(text.find(named) != std::string::npos, "the message names the file: " + text);
                    check(text.find("cannot be read") != std::string::npos, "cannot be read: " + text);
                    // The message must not call the file missing.
                    check(text.find("not exist") == std::string::npos, "not said to be missing: " + text);
                }
            }
            check(entries(tree) == strings{"[..]"}, "only the way up is left");
            select(tree, "[..]");
            double_click(tree);
            // The way up leads to unr by name, though deep itself cannot be read.
            check(dialog->get_dir() == unr, "up to the parent: " + dialog->get_dir());
            check(get_current_dir() == unr, "the current directory follows: " + get_current_dir());
            const strings now = entries(tree);
            check(std::find(now.begin(), now.end(), "[deep]") != now.end(), "the parent is listed");
            ::chmod(deep.c_str(), 0700);
            // The permission was restored just above so that deep can be removed before the next
            // action.
            fs::remove_all(deep);
            lumeter_test::write_file(report, failed);
            return failed.empty() ? 0 : 1;
        });
        if (result == lumeter_test::unprivileged_no_drop) GTEST_SKIP() << "the tests run as root and cannot drop it";
        EXPECT_EQ(result, 0) << lumeter_test::read_file(report);
    }
}

// "Choose Folder" shows a folder whose name is not UTF-8 with U+FFFD in its
// place, in the folder edit and in the list; a folder typed below the shown
// text, or through such a name as the list shows it, is looked for (or made)
// below the real folder.
TEST_F(FilesListDialog, AFolderTypedBelowANameThatIsNotUtf8IsFoundUnderItsRealName) {
    // A folder whose name is not UTF-8, with subfolders in, in/deeper and other.
    const std::string cafe = data + "caf\xe9/";
    fs::create_directories(cafe + "in/deeper");
    fs::create_directories(cafe + "other");
    struct row {
        const char* start;   // relative to cafe
        const char* tail;    // typed after the shown text of cafe (without its trailing slash)
        const char* after;   // the dialog's folder afterwards, relative to cafe
        bool asked;          // the question about a new folder is shown
        bool alone = false;  // the tail is all that is typed (relative to the folder shown)
    } rows[] = {
        {"", "/in", "in/", false},
        {"", "/in/", "in/", false},
        {"", "/in/deeper", "in/deeper/", false},
        {"in/", "/other", "other/", false},
        {"in/deeper/", "/in", "in/", false},
        {"", "/new", "new/", true},
        {"in/", "", "", false},
        {"../", "/in", "in/", false},
        {"", "/../caf\xef\xbf\xbd/other", "other/", false},
        {"../", "caf\xef\xbf\xbd/in/deeper", "in/deeper/", false, true},
        {"in/", "../../caf\xef\xbf\xbd/other", "other/", false, true},
        {"../", "caf\xef\xbf\xbd/new2", "new2/", true, true},
    };
    // Each row starts somewhere under cafe, types into the edit, and checks where the dialog ends
    // up.
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.start) + " + " + r.tail);
        shown.clear();
        answer_yes = true;
        dlgFolder dialog;
        ASSERT_TRUE(dialog.set_dir(cafe + r.start));
        dialog.show();
        // The edit's text for cafe, as QString makes it from the raw bytes, without the trailing
        // slash.
        const QString shown_cafe = QString::fromStdString(cafe.substr(0, cafe.size() - 1));
        // Started from the parent, the edit shows data, whose path lacks this name.
        if (std::string(r.start) != "../") {
            EXPECT_TRUE(shown_text(dialog, "folder_edit").find("caf\xef\xbf\xbd") != std::string::npos);
        }
        QLineEdit* e = edit(dialog, "folder_edit");
        // Rows marked alone type only the tail, relative to the folder shown; the others type it
        // after the shown text of cafe.
        e->setText(r.alone ? QString::fromStdString(r.tail) : shown_cafe + r.tail);
        dialog.on_kill_focus_edit_dir();
        EXPECT_EQ(shown.size(), r.asked ? 1u : 0u);
        // The question about a new folder names its path by the real bytes.
        for (const std::string& text : shown) EXPECT_NE(text.find("caf\xe9/new"), std::string::npos) << text;
        EXPECT_EQ(dialog.get_dir(), cafe + r.after);
        EXPECT_EQ(get_current_dir(), cafe + r.after);
        // No folder is ever made under the shown spelling of the name.
        EXPECT_FALSE(fs::exists(data + "caf\xef\xbf\xbd"));
    }
    // new and new2 were made below the real folder by the two rows that asked.
    EXPECT_TRUE(is_directory(cafe + "new"));
    EXPECT_TRUE(is_directory(cafe + "new2"));
}

}  // namespace

// Return in the folder edit, or a click on OK, applies the typed folder and
// then closes the dialog with it; a folder that is not applied (the user
// would not have it made, or it cannot be made) keeps the dialog open, so the
// host is never handed the folder the user typed over.
TEST_F(FilesListDialog, TheFolderDialogClosesOnlyWithTheTypedFolder) {
    struct row {
        const char* typed;  // relative to data
        bool yes;
        bool accepted;
        const char* folder_after;  // relative to data
        size_t questions;          // messages shown
    } rows[] = {
        {"x", true, true, "x/", 0},
        {"made", true, true, "made/", 1},
        {"refused", false, false, "", 1},
        {"a.bmp/sub", true, false, "", 2},  // below a file: cannot be made
        // White space typed at the end is not taken into the folder's name.
        {"x ", true, true, "x/", 0},
        {"made \t", true, true, "made/", 1},
    };
    // Each row is run once with Return and once with the OK button.
    for (bool by_return : {true, false}) {
        for (const row& r : rows) {
            SCOPED_TRACE(std::string(by_return ? "Return: " : "OK: ") + r.typed);
            shown.clear();
            answer_yes = r.yes;
            // made is removed per row so that the question is asked each time.
            fs::remove_all(data + "made");
            fs::current_path(data);
            dlgFolder dialog;
            // Records whether the dialog stayed open after Return or OK.
            bool still_open = false;
            QTimer::singleShot(0, &dialog, [&] {
                QApplication::setActiveWindow(&dialog);
                QLineEdit* e = edit(dialog, "folder_edit");
                e->setFocus();
                type(dialog, "folder_edit", QString::fromStdString(data + r.typed));
                if (by_return)
                    QTest::keyClick(e, Qt::Key_Return);
                else
                    QTest::mouseClick(button(dialog, "ok_button"), Qt::LeftButton);
                // If still open, Cancel ends exec so that the test cannot hang.
                still_open = dialog.isVisible();
                if (still_open) QTest::mouseClick(button(dialog, "cancel_button"), Qt::LeftButton);
            });
            // Accepted only for a folder that exists or was made; refused or failed ones end
            // through Cancel.
            EXPECT_EQ(dialog.exec(), r.accepted ? QDialog::Accepted : QDialog::Rejected);
            EXPECT_EQ(still_open, !r.accepted);
            EXPECT_EQ(shown.size(), r.questions);
            // With two messages, the second names the path that could not be made below the file
            // a.bmp.
            if (shown.size() == 2) {
                EXPECT_NE(shown[1].find(data + r.typed), std::string::npos) << shown[1];
            }
            EXPECT_EQ(dialog.get_dir(), data + r.folder_after);
            EXPECT_EQ(get_current_dir(), data + r.folder_after);
            // Rows typed with trailing white space must not make a folder whose name keeps it.
            if (std::isspace(static_cast<unsigned char>(std::string(r.typed).back()))) {
                EXPECT_FALSE(fs::exists(data + r.typed));
            }
        }
    }
}

// A file the host adds is chosen once, by one full name, however the host
// spells it.
TEST_F(FilesListDialog, AFileAddedUnderSeveralSpellingsIsChosenOnce) {
    const std::string base = dir.path().string();
    // Each group spells the same file with "./", "x/..", or doubled slashes.
    const strings spellings[] = {
        {data + "b.tif", data + "./b.tif"},
        {data + "x/../b.tif", data + "b.tif"},
        {base + "//data/b.tif", data + "b.tif"},
        {data + "./b.tif", data + "x/../b.tif", base + "/./data//b.tif"},
    };
    for (const strings& names : spellings) {
        SCOPED_TRACE(names.front());
        dlgFilesList dialog;
        dialog.add_ext("tif");
        for (const std::string& name : names) EXPECT_TRUE(dialog.add_file(name)) << name;
        // get_files keeps one entry, in the plain spelling data + "b.tif".
        EXPECT_EQ(dialog.get_files(), strings{data + "b.tif"});
        ASSERT_TRUE(dialog.set_dir(data));
        dialog.show();
        // Shown as the list shows every chosen file, shortened when long.
        EXPECT_EQ(entries(list(dialog, "files_list")), strings{dlgFilesList::display_name(data + "b.tif")});
        // The chosen b.tif is held back from the folder list.
        EXPECT_EQ(entries(list(dialog, "folder_list")), (strings{"[..]", "[x]", "D.TIF"}));
    }
}
