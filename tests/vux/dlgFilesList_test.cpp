#include "dialogs/dlgFilesList.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QTimer>

#include <filesystem>

#include "dialog_test_support.h"
#include "vek_path.h"
#include "vek_registry_date_edit.h"

namespace {

using lumeter_test::DialogTest;
using strings = std::vector<std::string>;
namespace fs = std::filesystem;

strings entries(const QListWidget* list) {
    strings out;
    for (int i = 0; i < list->count(); ++i) out.push_back(list->item(i)->text().toStdString());
    return out;
}

class FilesListDialog : public DialogTest {
protected:
    static void SetUpTestSuite() { lumeter_test::own_registry::use(); }
    static void TearDownTestSuite() { lumeter_test::own_registry::drop(); }
    void SetUp() override {
        DialogTest::SetUp();
        data = dir.path().string() + "/data/";
        fs::create_directories(data + "x");
        for (const char* name : {"a.bmp", "b.tif", "c.txt", "D.TIF", ".hidden.tif"}) lumeter_test::write_file(data + name, "");
        set_registry_string("FilesList", "dir", "");
    }
    static QListWidget* list(const QWidget& w, const char* name) { return find<QListWidget>(w, name); }
    static void select(QListWidget* list, const std::string& text) {
        const auto found = list->findItems(QString::fromStdString(text), Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << text;
        list->setCurrentItem(found[0]);
    }
    // A double click on the current entry, as the user makes it.
    static void double_click(QListWidget* list) {
        const QPoint at = list->visualItemRect(list->currentItem()).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    }
    std::string data;
};

TEST_F(FilesListDialog, ListsSubfoldersFirstThenFilesByExtensionOrder) {
    dlgFilesList dialog;
    dialog.add_ext("tif");
    dialog.add_ext("bmp");
    ASSERT_TRUE(dialog.set_dir(data));
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "Files List");
    EXPECT_EQ(entries(list(dialog, "folder_list")), (strings{"[..]", "[x]", "b.tif", "D.TIF", "a.bmp"}));
    EXPECT_EQ(shown_text(dialog, "folder_edit"), dir.path().string() + "/data");
    EXPECT_FALSE(edit(dialog, "folder_edit")->isEnabled());
    EXPECT_EQ(get_current_dir(), data);
    auto* drives = find<QComboBox>(dialog, "drives_combo");
    EXPECT_EQ(drives->itemText(0), "[-/-]");
}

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

    QTest::mouseClick(button(dialog, "add_all_button"), Qt::LeftButton);
    EXPECT_EQ(entries(tree), (strings{"[..]", "[x]"}));
    EXPECT_EQ(dialog.get_files(), (strings{data + "b.tif", data + "D.TIF", data + "a.bmp"}));

    QTest::mouseClick(button(dialog, "remove_all_button"), Qt::LeftButton);
    EXPECT_TRUE(dialog.get_files().empty());
    EXPECT_EQ(chosen->count(), 0);
    EXPECT_EQ(tree->count(), 5);
}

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
    EXPECT_EQ(entries(tree), strings{"[..]"});
    EXPECT_TRUE(dialog.get_files().empty());
    select(tree, "[..]");
    double_click(tree);
    EXPECT_EQ(dialog.get_dir(), data);
}

TEST_F(FilesListDialog, ChosenFilesAreNotOfferedAgainAndLongNamesAreShortened) {
    const std::string name45 = "/" + std::string(40, 'n') + ".tif";
    EXPECT_EQ(name45.size(), 45u);
    EXPECT_EQ(dlgFilesList::display_name(name45), "..." + name45.substr(8));
    EXPECT_EQ(dlgFilesList::display_name(name45).size(), 40u);
    EXPECT_EQ(dlgFilesList::display_name("/short.tif"), "/short.tif");

    dlgFilesList dialog;
    dialog.add_ext("tif");
    EXPECT_FALSE(dialog.add_file(data + "missing.tif"));
    EXPECT_TRUE(dialog.add_file(data + "b.tif"));
    EXPECT_TRUE(dialog.add_file(data + "b.tif"));  // already chosen: once in the list
    EXPECT_EQ(dialog.get_files(), strings{data + "b.tif"});
    dialog.set_dir(data);
    dialog.show();
    EXPECT_EQ(entries(list(dialog, "folder_list")), (strings{"[..]", "[x]", "D.TIF"}));
    EXPECT_EQ(entries(list(dialog, "files_list")), strings{dlgFilesList::display_name(data + "b.tif")});
}

TEST_F(FilesListDialog, OkStoresTheFolderAndTheNextDialogOpensThere) {
    {
        dlgFilesList dialog;
        dialog.set_dir(data + "x");
        QTimer::singleShot(0, &dialog, [&] { QTest::mouseClick(button(dialog, "ok_button"), Qt::LeftButton); });
        EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    }
    EXPECT_EQ(get_registry_string("FilesList", "dir", ""), data + "x/");
    fs::current_path(dir.path());
    dlgFilesList next;
    next.show();
    EXPECT_EQ(next.get_dir(), data + "x/");
    EXPECT_EQ(get_current_dir(), data + "x/");
}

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

TEST_F(FilesListDialog, AStoredFolderThatHasGoneOpensTheCurrentDirectory) {
    set_registry_string("FilesList", "dir", dir.path().string() + "/gone/");
    fs::current_path(data);
    dlgFilesList dialog;
    dialog.show();
    EXPECT_EQ(dialog.get_dir(), data);
    EXPECT_EQ(list(dialog, "folder_list")->count(), 6);
}

TEST_F(FilesListDialog, ADriveThatIsNotThereIsReportedAndTheFolderStays) {
    const QByteArray home = qgetenv("HOME");
    qputenv("HOME", QByteArray::fromStdString(dir.path().string() + "/nohome"));
    {
        dlgFilesList dialog;
        dialog.set_dir(data);
        dialog.show();
        auto* drives = find<QComboBox>(dialog, "drives_combo");
        ASSERT_EQ(drives->count(), 2);
        const std::string entry = "[-" + dir.path().string() + "/nohome-]";
        EXPECT_EQ(drives->itemText(1).toStdString(), entry);
        drives->setCurrentIndex(1);
        dialog.on_sel_change_combo_drive();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0], "Drive  '" + entry + "'  not available");
        EXPECT_EQ(dialog.get_dir(), data);
        EXPECT_EQ(drives->currentIndex(), 0);

        drives->setCurrentIndex(0);
        dialog.on_sel_change_combo_drive();
        EXPECT_EQ(dialog.get_dir(), "/");
        EXPECT_EQ(shown_text(dialog, "folder_edit"), "/");
        EXPECT_EQ(entries(list(dialog, "folder_list"))[0].substr(0, 1), "[");
        EXPECT_NE(entries(list(dialog, "folder_list"))[0], "[..]");
    }
    qputenv("HOME", home);
}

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
    for (const row& r : rows) {
        SCOPED_TRACE(r.typed);
        shown.clear();
        answer_yes = r.yes;
        dlgFolder dialog;
        ASSERT_TRUE(dialog.set_dir(data));
        dialog.show();
        QLineEdit* e = edit(dialog, "folder_edit");
        e->setText(QString::fromStdString(data + r.typed));
        dialog.on_kill_focus_edit_dir();
        EXPECT_EQ(shown.size(), r.exists ? 0u : 1u);
        if (!shown.empty()) {
            EXPECT_NE(shown[0].find(data + r.typed), std::string::npos) << shown[0];
        }
        EXPECT_EQ(is_directory(data + r.typed), r.exists || r.yes);
        EXPECT_EQ(dialog.get_dir(), data + r.folder_after);
        EXPECT_EQ(shown_text(dialog, "folder_edit"), (data + r.folder_after).substr(0, (data + r.folder_after).size() - 1));
        QTest::mouseClick(button(dialog, "ok_button"), Qt::LeftButton);
        EXPECT_EQ(dialog.get_dir(), data + r.folder_after);
    }
}

// Two chosen files whose shortened names are equal: the one selected goes.
TEST_F(FilesListDialog, RemovingTakesTheSelectedEntryWhenShortNamesAreEqual) {
    const std::string tail = std::string(40, 'n') + "/f.tif";
    const std::string one = data + "one/" + tail;
    const std::string two = data + "two/" + tail;
    for (const std::string& f : {one, two}) {
        fs::create_directories(fs::path(f).parent_path());
        lumeter_test::write_file(f, "");
    }
    ASSERT_EQ(dlgFilesList::display_name(one), dlgFilesList::display_name(two));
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
        EXPECT_EQ(dialog.get_files(), strings{row == 0 ? two : one});
        EXPECT_EQ(chosen->count(), 1);
    }
}

}  // namespace
