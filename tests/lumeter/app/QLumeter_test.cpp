// The main window driven headless: its actions, menus and list, and opening,
// saving and replacing files of the example calibration (examples/) through
// the file-dialog hook, with the wait dialog running the real loader.
#include "QLumeter.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QToolBar>
#include <QTreeWidget>

#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "QBusyBox.h"
#include "QVekLiteAbout.h"
#include "QVekPaint.h"
#include "data_set.h"
#include "dlgFile.h"
#include "example_calibration.h"
#include "image_files.h"
#include "images_list.h"
#include "load_images.h"
#include "messages.h"
#include "paint_file.h"
#include "plugin_manager.h"
#include "test_support.h"
#include "vekDataTypes.h"
#include "vek_path.h"
#include "vek_threads.h"

namespace {

namespace fs = std::filesystem;
using lumeter_test::temp_dir;

const std::vector<std::string> example_point_images = {
    "s_20C_060kPa.tif", "r_20C_060kPa.tif", "s_20C_080kPa.tif", "r_20C_080kPa.tif", "s_20C_100kPa.tif",
    "r_20C_100kPa.tif", "s_20C_120kPa.tif", "r_20C_120kPa.tif", "s_30C_060kPa.tif", "r_30C_060kPa.tif",
    "s_30C_080kPa.tif", "r_30C_080kPa.tif", "s_30C_100kPa.tif", "r_30C_100kPa.tif", "s_30C_120kPa.tif",
    "r_30C_120kPa.tif"};

// Walks the global image list from vek::get_images() by position and collects each image's field
// name. The result reflects whatever the last successful load left there, not any one window, so
// windows created later in a test read the same list.
std::vector<std::string> list_names() {
    std::vector<std::string> names;
    vek::imagesList& images = vek::get_images();
    for (int i = 0; i < images.size(); ++i) names.push_back(images.get(i)->get_field()->get_name());
    return names;
}

// The texts of every row of the calibration list.
std::vector<std::vector<std::string>> rows(const QLumeter& w) {
    // Row texts come from the widget, not from w.calibration, so they show what the user sees;
    // fileNew empties the table but leaves these rows in place.
    std::vector<std::vector<std::string>> out;
    for (int i = 0; i < w._cal_list->topLevelItemCount(); ++i) {
        std::vector<std::string> texts;
        // Always six columns, in header order; a single-channel table gives empty strings in
        // columns 4 and 5.
        for (int c = 0; c < 6; ++c) texts.push_back(w._cal_list->topLevelItem(i)->text(c).toStdString());
        out.push_back(texts);
    }
    return out;
}

// An absolute name without "." and ".." components.
std::string full_path(const fs::path& path) { return fs::absolute(path).lexically_normal().string(); }

// Reads key from QLumeter's static paint node and converts the value to text with get_value; the
// window writes names such as list_file and dark_sens_file there as it opens files.
std::string node_text(const std::string& key) {
    return vek::get_value<std::string>(QLumeter::paint_node().value(key, true));
}

// Every point, in table order, as the window holds it.
bool same_tables(const vek::vek_calibration& a, const vek::vek_calibration& b) {
    // Sizes, channel mode and both units are compared first, so tables of different length never
    // reach the per-entry loop.
    if (a.entries.size() != b.entries.size() || a.single != b.single || a.p_unit != b.p_unit ||
        a.t_unit != b.t_unit)
        return false;
    for (std::size_t i = 0; i < a.entries.size(); ++i) {
        const auto& x = a.entries[i];
        const auto& y = b.entries[i];
        // Floating values are compared exactly: a table that went through a save and a reopen must
        // come back bit for bit.
        if (x.P != y.P || x.T != y.T || x.Isens != y.Isens || x.Iref != y.Iref || x.Lsens != y.Lsens ||
            x.Lref != y.Lref)
            return false;
    }
    return true;
}

// Each test gets a fresh window w and paths to the example project (clb) and list (cls) in the
// base fixture's dir. File dialogs are answered from the answers queue and every request is
// recorded. A timer closes the wait dialog when it reports errors and answers the "Save changes?"
// box, so modal loops end without a user.
class QLumeterTest : public lumeter_test::example_calibration_test {
protected:
    void SetUp() override {
        // The base SetUp runs first because clb and cls are built from its dir.
        example_calibration_test::SetUp();
        clb = dir.file("calibration.clb");
        cls = dir.file("calibration.cls");
        // The previous hook is kept so that TearDown can restore it. With the queue empty the hook
        // returns false, which the window treats as a cancelled dialog (see
        // ACancelledOrFailedSaveAsKeepsTheFileName); otherwise it hands over the front answer and
        // drops it from the queue.
        previous_hook = set_file_chooser_hook([this](const file_dialog_request& request, std::vector<std::string>& chosen) {
            requests.push_back(request);
            if (answers.empty()) return false;
            chosen = {answers.front()};
            answers.pop_front();
            return true;
        });
        // A failed operation keeps the wait dialog open with its report until
        // the user closes it: the tests close it once the report shows.
        report_closer.setInterval(10);
        QObject::connect(&report_closer, &QTimer::timeout, [this] {
            // Only the error state is handled: the abort button then reads "There are errors!".
            // The headline is copied before the click closes the dialog, so tests can check it
            // afterwards.
            if (w.busy_box && w.busy_box->isVisible() && w.busy_box->abort_btn->text() == "There are errors!") {
                headline = w.busy_box->animation->text();
                w.busy_box->abort_btn->click();
            }
            // The question before unsaved changes are given up.
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // Boxes are matched by their text, so any other modal box is left alone. If
            // question_answer names a button the box lacks, nothing is clicked and the box stays
            // open.
            if (box && box->text() == "Save changes?") {
                // Recorded as "caption: text", for example "Lumeter: Save changes?".
                questions.push_back(box->windowTitle().toStdString() + ": " + box->text().toStdString());
                QAbstractButton* button = box->button(question_answer);
                if (button) button->click();
            }
        });
        // The timer is started here, so it also serves windows that a test creates itself, as long
        // as their boxes become the active modal widget.
        report_closer.start();
    }

    void TearDown() override {
        // The hook is restored before the base teardown. report_closer is declared after w, so it
        // is destroyed first and cannot fire on a destroyed window.
        set_file_chooser_hook(previous_hook);
        example_calibration_test::TearDown();
    }

    // Opens through the File menu's action, answering the dialog with file.
    void open_through_menu(const std::string& file) {
        // The answer is queued before the trigger because the hook is called synchronously inside
        // it. If the window asks nothing, for example when Cancel is given at the Save question,
        // the answer stays queued; the caller must clear it.
        answers.push_back(file);
        w.fileOpenAction->trigger();
    }

    // What a failed open must leave alone.
    struct snapshot {
        std::vector<std::vector<std::string>> rows;
        std::vector<std::string> images;
        std::string file_name;
        std::string directory;
        QString caption;
        std::string list_file;
        vek::vek_calibration table;
    };
    // A copy of everything a failed or aborted open must not touch, including the calibration
    // table itself.
    snapshot take() {
        return {rows(w), list_names(), w.file_name, w.directory, w.windowTitle(), node_text("list_file"),
                w.calibration};
    }
    // Tables are compared through same_tables, field by field; every other part is compared with
    // EXPECT_EQ.
    void expect_unchanged(const snapshot& before) {
        const snapshot now = take();
        EXPECT_EQ(now.rows, before.rows);
        EXPECT_EQ(now.images, before.images);
        EXPECT_EQ(now.file_name, before.file_name);
        EXPECT_EQ(now.directory, before.directory);
        EXPECT_EQ(now.caption, before.caption);
        EXPECT_EQ(now.list_file, before.list_file);
        EXPECT_TRUE(same_tables(now.table, before.table));
    }

    std::string clb;
    std::string cls;
    QString headline;  // the wait dialog's headline when it reported errors
    std::vector<std::string> questions;  // "Save changes?" as asked, with its caption
    // Defaults to Cancel, so a question a test did not expect never saves and never discards
    // anything.
    QMessageBox::StandardButton question_answer = QMessageBox::Cancel;
    // Every dialog the window asked for, in order, answered or not.
    std::vector<file_dialog_request> requests;
    // Consumed front first, one answer per dialog.
    std::deque<std::string> answers;
    file_chooser_hook previous_hook;
    // Constructed before report_closer, whose timeout lambda reads w.busy_box.
    QLumeter w;
    QTimer report_closer;
};

// ---------------------------------------------------------------------------
// The window as built

TEST_F(QLumeterTest, WindowIsNamedCaptionedAndAtLeastItsMinimumSize) {
    EXPECT_EQ(w.objectName(), "QLumeter");
    EXPECT_EQ(w.windowTitle(), "Lumeter");
    // At least, not equal: the window may open larger than its minimum of 610 by 636.
    EXPECT_GE(w.width(), 610);
    EXPECT_GE(w.height(), 636);
    EXPECT_FALSE(w.windowIcon().isNull());
    EXPECT_EQ(w.centralWidget()->objectName(), "qt_central_widget");
    // No row is current, nothing is calculated, and there is no wait dialog until the first
    // operation creates one.
    EXPECT_EQ(w.current_entry, -1);
    EXPECT_FALSE(w.calculated);
    EXPECT_EQ(w.busy_box, nullptr);
    // The second constructor argument becomes the object name.
    QLumeter named(nullptr, "Lumeter");
    EXPECT_EQ(named.objectName(), "Lumeter");
}

TEST_F(QLumeterTest, ActionsCarryTheirTextsIconsAndKeys) {
    // One row per action. icon_text is the tool-bar text: the window drops the ellipsis and
    // sometimes the ampersand, as "&Save" becomes "Save". key "" means no shortcut, since
    // shortcut().toString() is empty then.
    const struct {
        QAction* action;
        const char* name;
        const char* text;       // menu text
        const char* icon_text;  // tool-bar text
        bool icon;
        const char* key;
    } table[] = {
        {w.fileOpenAction, "fileOpenAction", "&Open Calibration...", "&Open Calibration...", true, "Ctrl+O"},
        {w.fileSaveAction, "fileSaveAction", "&Save", "Save", true, "Ctrl+S"},
        {w.fileSaveAsAction, "fileSaveAsAction", "Save &As...", "Save As", true, ""},
        {w.fileExitAction, "fileExitAction", "E&xit", "Exit", true, ""},
        {w.calibrationCalculateAction, "calibrationCalculateAction", "C&alculate", "C&alculate", true, ""},
        {w.helpAboutAction, "helpAboutAction", "&About", "&About", true, ""},
        {w.calibrationView_ResultsAction, "calibrationView_ResultsAction", "&View Results", "&View Results", false,
         ""},
        {w.view_Sensitive_ChannelAction, "view_Sensitive_ChannelAction", "&Sensitive Channel", "&Sensitive Channel",
         true, ""},
        {w.view_Reference_ChannelAction, "view_Reference_ChannelAction", "&Reference Channel", "&Reference Channel",
         true, ""},
        {w.view_Sensitive_BackgroundAction, "view_Sensitive_BackgroundAction", "Sensitive &Background",
         "Sensitive &Background", false, ""},
        {w.view_Reference_BackgroundAction, "view_Reference_BackgroundAction", "Reference B&ackground",
         "Reference B&ackground", false, ""},
        {w.helpHelpAction, "helpHelpAction", "&Contents", "&Contents", true, "F1"},
        {w.fileOpen_Reference_DarkAction, "fileOpen_Reference_DarkAction", "Open &Reference Background",
         "Open &Reference Background", true, ""},
        {w.fileOpen_Sensitive_DarkAction, "fileOpen_Sensitive_DarkAction", "Open Sensitive &Background",
         "Open Sensitive &Background", true, ""},
        {w.graphShowAction, "graphShowAction", "&Show Graph", "Show Graph", false, ""},
        {w.viewShow_GraphAction, "viewShow_GraphAction", "Show Graph", "Show Graph", false, ""},
    };
    for (const auto& row : table) {
        // ASSERT, so a missing action ends the test before it is dereferenced below.
        ASSERT_NE(row.action, nullptr) << row.name;
        EXPECT_EQ(row.action->objectName(), row.name);
        EXPECT_EQ(row.action->text(), row.text) << row.name;
        EXPECT_EQ(row.action->iconText(), row.icon_text) << row.name;
        // Only the presence of an icon is checked, not which icon it is.
        EXPECT_EQ(!row.action->icon().isNull(), row.icon) << row.name;
        EXPECT_EQ(row.action->shortcut().toString(), row.key) << row.name;
    }
    EXPECT_EQ(w.view_Sensitive_ChannelAction->toolTip(), "Sensitive Channel");
    EXPECT_EQ(w.view_Reference_ChannelAction->toolTip(), "Reference Channel");
    EXPECT_EQ(w.helpHelpAction->toolTip(), "Display Help Contents");
}

TEST_F(QLumeterTest, MenusToolBarAndListColumnsAreLaidOut) {
    // Turns an action list into object names, with "-" for each separator, so that both the order
    // and the separators are checked.
    auto names = [](const QList<QAction*>& actions) {
        std::vector<std::string> out;
        for (QAction* a : actions) out.push_back(a->isSeparator() ? "-" : a->objectName().toStdString());
        return out;
    };
    EXPECT_EQ(w.MenuBar->objectName(), "MenuBar");
    std::vector<std::string> titles;
    // Menus are named by their texts; the "-" between View and Help is a separator on the bar
    // itself.
    for (QAction* a : w.MenuBar->actions())
        titles.push_back(a->isSeparator() ? "-" : a->text().toStdString());
    EXPECT_EQ(titles, (std::vector<std::string>{"&File", "Calibration", "&View", "-", "Help"}));
    EXPECT_EQ(names(w.fileMenu->actions()),
              (std::vector<std::string>{"fileOpenAction", "-", "fileSaveAction", "fileSaveAsAction", "-",
                                        "fileOpen_Sensitive_DarkAction", "fileOpen_Reference_DarkAction", "-",
                                        "fileExitAction"}));
    EXPECT_EQ(names(w.calibrationMenu->actions()),
              (std::vector<std::string>{"calibrationCalculateAction", "calibrationView_ResultsAction"}));
    EXPECT_EQ(names(w.viewMenu->actions()),
              (std::vector<std::string>{"view_Sensitive_ChannelAction", "view_Reference_ChannelAction", "-",
                                        "view_Sensitive_BackgroundAction", "view_Reference_BackgroundAction",
                                        "viewShow_GraphAction"}));
    EXPECT_EQ(names(w.helpMenu->actions()), (std::vector<std::string>{"helpHelpAction", "-", "helpAboutAction"}));
    EXPECT_EQ(names(w.toolBar->actions()),
              (std::vector<std::string>{"fileOpenAction", "fileSaveAction", "-", "view_Sensitive_ChannelAction",
                                        "view_Reference_ChannelAction"}));
    EXPECT_EQ(w.toolBar->windowTitle(), "Tools");

    QTreeWidgetItem* header = w._cal_list->headerItem();
    ASSERT_EQ(w._cal_list->columnCount(), 6);
    const char* columns[] = {"P", "T", "I Sens", "L Sens", "I Ref", "L Ref"};
    for (int c = 0; c < 6; ++c) {
        EXPECT_EQ(header->text(c), columns[c]);
        // P, T and the two L columns are numbers and are right-aligned; the image-name columns 2
        // and 4 are not.
        const bool right = c == 0 || c == 1 || c == 3 || c == 5;
        EXPECT_EQ((header->textAlignment(c) & Qt::AlignRight) != 0, right) << c;
    }
    EXPECT_FALSE(w._cal_list->rootIsDecorated());
    EXPECT_EQ(w._cal_list->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_TRUE(w._cal_list->allColumnsShowFocus());
}

// ---------------------------------------------------------------------------
// Opening

TEST_F(QLumeterTest, OpeningTheExampleProjectListsEveryPointAndLoadsItsImages) {
    // Opened through the menu so that the dialog's title and filter are recorded through the hook.
    open_through_menu(clb);
    // The message is streamed only when the assertion fails, which is when messages holds
    // something, so front() is valid.
    ASSERT_TRUE(messages.empty()) << messages.front();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].title, "Open Calibration");
    // Pairs of description and pattern joined by "|", ending with "||"; the first pair offers all
    // three forms at once.
    EXPECT_EQ(requests[0].filter,
              "Available Files (*.clb;*.cls;*.csv)|*.clb;*.cls;*.csv|Calibration Project Files (*.clb)|*.clb|"
              "Calibration List Files (*.cls)|*.cls|Calibration CSV Files (*.csv)|*.csv||");

    EXPECT_EQ(w.windowTitle(), QString::fromStdString("Lumeter [" + clb + "]"));
    EXPECT_EQ(w.file_name, clb);
    // The folder is kept with a trailing slash.
    EXPECT_EQ(w.directory, dir.path().string() + "/");
    EXPECT_FALSE(w.calibration.single);

    // Pressures are in Pa, as 060kPa is listed as 60000. The factors are as the list holds them:
    // 0.5 for the reference image at 20 °C and 120 kPa, and 2 for the sensitive image at 30 °C and
    // 80 kPa.
    const std::vector<std::vector<std::string>> expected = {
        {"60000", "20", "images/s_20C_060kPa.tif", "1", "images/r_20C_060kPa.tif", "1"},
        {"80000", "20", "images/s_20C_080kPa.tif", "1", "images/r_20C_080kPa.tif", "1"},
        {"100000", "20", "images/s_20C_100kPa.tif", "1", "images/r_20C_100kPa.tif", "1"},
        {"120000", "20", "images/s_20C_120kPa.tif", "1", "images/r_20C_120kPa.tif", "0.5"},
        {"60000", "30", "images/s_30C_060kPa.tif", "1", "images/r_30C_060kPa.tif", "1"},
        {"80000", "30", "images/s_30C_080kPa.tif", "2", "images/r_30C_080kPa.tif", "1"},
        {"100000", "30", "images/s_30C_100kPa.tif", "1", "images/r_30C_100kPa.tif", "1"},
        {"120000", "30", "images/s_30C_120kPa.tif", "1", "images/r_30C_120kPa.tif", "1"},
    };
    EXPECT_EQ(rows(w), expected);
    for (int i = 0; i < w._cal_list->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = w._cal_list->topLevelItem(i);
        // Every row is a CalibrationListItem whose entry is its own row index, so row i maps to
        // table entry i.
        ASSERT_EQ(item->type(), CalibrationListItem::item_type);
        EXPECT_EQ(static_cast<CalibrationListItem*>(item)->entry, i);
        EXPECT_EQ(static_cast<CalibrationListItem*>(item)->rtti(), 1001);
        // Pressure is right-aligned and the sensitive image name in column 2 is not, matching the
        // header.
        EXPECT_NE(item->textAlignment(0) & Qt::AlignRight, 0);
        EXPECT_EQ(item->textAlignment(2) & Qt::AlignRight, 0);
    }

    // The dark images come first, reference before sensitive, then the sixteen point images: 2 +
    // 16 = 18, the size the other tests expect.
    std::vector<std::string> order = {"wind_off_dark_refe", "wind_off_dark_sens"};
    order.insert(order.end(), example_point_images.begin(), example_point_images.end());
    EXPECT_EQ(list_names(), order);

    // Factors: each loaded image is its file divided by the list's factor.
    const struct {
        int position;
        const char* file;
        float factor;
    } factored[] = {{9, "images/r_20C_120kPa.tif", 0.5f}, {12, "images/s_30C_080kPa.tif", 2.0f},
                    {2, "images/s_20C_060kPa.tif", 1.0f}};
    for (const auto& f : factored) {
        const auto raw = vek::get_2dio().read_raw(dir.file(f.file));
        ASSERT_NE(raw, nullptr);
        const vek::image* img = vek::get_images().get(f.position);
        // The file's first row is the image's last.
        const float* top_row = img->get_field()->get_data() + 47 * 64;
        // A factor of 0.5 doubles each raw value and a factor of 2 halves it; the point with
        // factor 1 checks that the plain case is read unchanged.
        for (int c = 0; c < 64; ++c) ASSERT_FLOAT_EQ(top_row[c], raw->values[c] / f.factor) << f.file << " " << c;
    }

    // list_file stays as the project names it, relative to the project's folder.
    EXPECT_EQ(node_text("list_file"), "calibration.cls");
    EXPECT_EQ(node_text("dark_sens_file"), "images/dark_sens.tif");
    EXPECT_EQ(vek::get_value<double>(QLumeter::paint_node().value("normalizing_pressure")), 100000.0);
    EXPECT_EQ(node_text("default_temperature_unit"), "C");
    EXPECT_TRUE(w.view_Sensitive_BackgroundAction->isEnabled());
    EXPECT_TRUE(w.view_Reference_BackgroundAction->isEnabled());
    EXPECT_TRUE(w.fileOpen_Reference_DarkAction->isEnabled());
    EXPECT_TRUE(w.view_Reference_ChannelAction->isEnabled());
}

TEST_F(QLumeterTest, OpeningTheListAloneLoadsNoDarkImagesOfThePreviousCalibration) {
    // A project is opened first, so dark images, settings and the names of the previous
    // calibration exist to be dropped.
    w.open_calibration(clb);
    ASSERT_EQ(vek::get_images().size(), 18);
    // Settings and results of the previous calibration, as the computation leaves them.
    vek::set_entry(QLumeter::paint_node(), "roi_x2", 4000);
    vek::set_entry(QLumeter::paint_node(), "error", 12.5);
    // The list alone: it names no dark images, so none of the project's may remain.
    w.open_calibration(cls);
    ASSERT_TRUE(messages.empty()) << messages.front();
    // Sixteen names without any wind_off_dark entry, so the old dark images were removed, not
    // kept.
    EXPECT_EQ(list_names(), example_point_images);
    EXPECT_EQ(rows(w).size(), 8u);
    EXPECT_TRUE(w.paint.dark_sens_file.empty());
    EXPECT_TRUE(w.paint.dark_refe_file.empty());
    EXPECT_EQ(node_text("dark_sens_file"), "");
    EXPECT_EQ(node_text("list_file"), "calibration.cls");
    // A region that does not fit the new images becomes the whole image.
    for (const auto& [key, value] : {std::pair<const char*, int>{"roi_x1", 0}, {"roi_y1", 0}, {"roi_x2", 64}, {"roi_y2", 48}})
        EXPECT_EQ(vek::get_value<int>(QLumeter::paint_node().value(key, true)), value) << key;
    // The error result is removed from the node, not just reset.
    EXPECT_FALSE(QLumeter::paint_node().has_key("error")) << "results of the previous calibration";
    EXPECT_EQ(w.paint.default_pressure_unit, "Pa");
    EXPECT_EQ(w.paint.default_temperature_unit, "C");
    EXPECT_FALSE(w.view_Sensitive_BackgroundAction->isEnabled());
    EXPECT_FALSE(w.view_Reference_BackgroundAction->isEnabled());
}

// Settings that no calibration file holds stay as the user set them when a
// calibration is opened, the same file again included.
TEST_F(QLumeterTest, OpeningKeepsTheOrdersAndAFittingRegionButNotTheCsvDump) {
    w.open_calibration(clb);
    vek::simpleNamedDataSet& node = QLumeter::paint_node();
    // These are set after the first open, so each reopen below has to keep them.
    vek::set_entry(node, "i_order", 1);
    vek::set_entry(node, "t_order", 0);
    vek::set_entry(node, "csv_file", dir.file("dump.csv"));
    const int roi[4] = {5, 6, 40, 30};
    const char* keys[4] = {"roi_x1", "roi_y1", "roi_x2", "roi_y2"};
    for (int i = 0; i < 4; ++i) vek::set_entry(node, keys[i], roi[i]);
    vek::set_entry(node, "gamma21", 3.0);  // an unsaved result: the file's value comes back
    // The same project again first, then the list; both must keep the user's orders and region.
    for (const std::string& file : {clb, cls}) {
        SCOPED_TRACE(file);
        w.open_calibration(file);
        ASSERT_TRUE(messages.empty()) << messages.front();
        EXPECT_EQ(vek::get_value<int>(node.value("i_order")), 1);
        EXPECT_EQ(vek::get_value<int>(node.value("t_order")), 0);
        // The dump named an output of the calibration open before.
        EXPECT_FALSE(node.has_key("csv_file") && !node_text("csv_file").empty());
        for (int i = 0; i < 4; ++i) EXPECT_EQ(vek::get_value<int>(node.value(keys[i])), roi[i]) << keys[i];
        // The dump is set again, so the second pass checks the list as well.
        vek::set_entry(node, "csv_file", dir.file("dump.csv"));
    }
    // fileNew clears the dump too, and resets gamma21 to 1.0, unlike the reopens above.
    w.fileNew();
    EXPECT_FALSE(node.has_key("csv_file") && !node_text("csv_file").empty());
    EXPECT_EQ(vek::get_value<double>(node.value("gamma21")), 1.0) << "the list's fresh paint features";
}

// A project in another folder than its list: the list is found from the
// project's folder, the point images from the list's, the dark images from
// the project's.
TEST_F(QLumeterTest, PointImagesAreReadFromTheListsFolder) {
    // The sensitive dark image is copied into projects/darks, where the project names it relative
    // to its own folder.
    fs::create_directories(dir.path() / "projects" / "darks");
    fs::copy_file(dir.file("images/dark_sens.tif"), dir.file("projects/darks/sens.tif"));
    // The project names only the sensitive dark image, so the image list starts with
    // wind_off_dark_sens alone.
    lumeter_test::write_file(dir.file("projects/elsewhere.clb"),
                             "[head]\nversion=2.51\n[test]\ntype=double\nlist_file=../calibration.cls\n"
                             "dark_sens_file=darks/sens.tif\n");
    w.open_calibration(dir.file("projects/elsewhere.clb"));
    ASSERT_TRUE(messages.empty()) << messages.front();
    std::vector<std::string> order = {"wind_off_dark_sens"};
    order.insert(order.end(), example_point_images.begin(), example_point_images.end());
    EXPECT_EQ(list_names(), order);
    // The dark image is resolved to an absolute name from the project's folder, not from the
    // current directory.
    EXPECT_EQ(vek::get_images().get(0)->info.get_name(), dir.file("projects/darks/sens.tif"));
    EXPECT_EQ(rows(w).size(), 8u);
}

TEST_F(QLumeterTest, ImagesAreReadFromTheCalibrationsFolderWhateverTheCurrentDirectory) {
    // The current directory is moved to an empty temporary folder during the open, then put back
    // before anything is asserted.
    const fs::path before = fs::current_path();
    temp_dir elsewhere;
    fs::current_path(elsewhere.path());
    w.open_calibration(clb);
    fs::current_path(before);
    EXPECT_TRUE(messages.empty());
    // 18 images: both dark images and all sixteen points were found from the calibration's own
    // folder.
    EXPECT_EQ(vek::get_images().size(), 18);
}

TEST_F(QLumeterTest, AMalformedListShowsTheFileErrorAndChangesNothing) {
    w.open_calibration(clb);
    // A good open first; each failed case below must leave exactly this state.
    ASSERT_EQ(vek::get_images().size(), 18);
    const snapshot before = take();

    lumeter_test::write_file(dir.file("bad.cls"), "n252\nP,Pa T,C Isens Lsens\n1 2 a.tif 1\n");
    lumeter_test::write_file(dir.file("fields.cls"), "n251\nP,Pa Isens Lsens\n1 a.tif 1\n");
    // A project whose list is malformed reports the list's error, not a project error.
    lumeter_test::write_file(dir.file("bad_list.clb"), "[head]\nversion=2.51\n[test]\nlist_file=bad.cls\n");
    lumeter_test::write_file(dir.file("no_list.clb"), "[head]\nversion=2.51\n[paint]\ngamma11=3\n");
    // A missing list is reported under the list's name, lost.cls, not under the project's.
    lumeter_test::write_file(dir.file("lost_list.clb"), "[head]\nversion=2.51\n[test]\nlist_file=lost.cls\n");
    // The example's list with a word for the third point's pressure, alone
    // and named by a project file.
    std::string word_list = lumeter_test::read_file(dir.file("calibration.cls"));
    // Overwrites the six characters "100000" of the third point's pressure with "abc".
    word_list.replace(word_list.find("100000 20 "), 6, "abc");
    lumeter_test::write_file(dir.file("word.cls"), word_list);
    lumeter_test::write_file(dir.file("word.clb"), "[head]\nversion=2.51\n[test]\ntype=double\nlist_file=word.cls\n");
    // The same message comes whether the list is opened alone or through word.clb, with the list's
    // absolute, normalised name.
    const std::string word_message =
        "Wrong calibration value in line 5, column 1: P is not a number!\n" + full_path(dir.file("word.cls"));
    // The first point has values for P, T, Lsens and Lref only; no image names.
    lumeter_test::write_file(dir.file("unnamed.cls"),
                             "n251\nP,Pa T,C Lsens Lref Iref Isens\n1 2 1 1\n3 4 1 1 b.tif a.tif\n");
    const struct {
        std::string file;
        std::string message;
    } cases[] = {
        {dir.file("bad.cls"), "Wrong calibration file format, no signature!"},
        {dir.file("fields.cls"), "Wrong calibration file format, check field definitions!"},
        {dir.file("missing.cls"), "Error opening file for reading!\n" + dir.file("missing.cls")},
        {dir.file("lost_list.clb"), "Error opening file for reading!\n" + dir.file("lost.cls")},
        {dir.file("missing.clb"), "File not found!\n" + dir.file("missing.clb")},
        {dir.file("bad_list.clb"), "Wrong calibration file format, no signature!"},
        {dir.file("no_list.clb"), "Calibration file doesn't define initial calibration data!"},
        {dir.file("unnamed.cls"), "Calibration point 1 names no sensitive image!"},
        {dir.file("word.cls"), word_message},
        {dir.file("word.clb"), word_message},
    };
    // Each case starts from empty messages and must add exactly one, and must leave the snapshot
    // taken above.
    for (const auto& c : cases) {
        messages.clear();
        open_through_menu(c.file);
        ASSERT_EQ(messages.size(), 1u) << c.file;
        EXPECT_EQ(messages[0], c.message) << c.file;
        expect_unchanged(before);
    }

    // Save still writes the file that was opened, not one that failed.
    const std::string failed_text = lumeter_test::read_file(dir.file("no_list.clb"));
    // After the failed opens, file_name is still clb, so Save does not write no_list.clb, the last
    // project that was refused.
    w.fileSaveAction->trigger();
    EXPECT_EQ(lumeter_test::read_file(dir.file("no_list.clb")), failed_text);
}

// An extension names a file's form in either case: a project and its list
// named in capitals open as a project and a list, and Save writes the
// project back in place without asking for a name.
TEST_F(QLumeterTest, ExtensionsInCapitalsNameTheirForm) {
    // Only names change case; the contents are the example's.
    fs::copy_file(cls, dir.file("LIST.CLS"));
    std::string project = lumeter_test::read_file(clb);
    const std::string list_line = "list_file=calibration.cls";
    ASSERT_NE(project.find(list_line), std::string::npos);
    // The project is made to name the upper-case list, so opening it goes through both upper-case
    // extensions.
    project.replace(project.find(list_line), list_line.size(), "list_file=LIST.CLS");
    lumeter_test::write_file(dir.file("CAL.CLB"), project);
    // A CSV table with units in brackets in the header and a single point.
    lumeter_test::write_file(dir.file("Table.Csv"),
                             "P[Pa],T[C],Isens,Lsens,Iref,Lref\n"
                             "100000,20,images/s_20C_100kPa.tif,1,images/r_20C_100kPa.tif,1\n");
    const struct {
        std::string file;
        std::size_t rows;
    } cases[] = {{dir.file("CAL.CLB"), 8}, {dir.file("LIST.CLS"), 8}, {dir.file("Table.Csv"), 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        open_through_menu(c.file);
        ASSERT_TRUE(messages.empty()) << messages.front();
        EXPECT_EQ(w.file_name, c.file);
        EXPECT_EQ(rows(w).size(), c.rows);
    }

    // Reopened directly, so Save below applies to the upper-case project.
    w.open_calibration(dir.file("CAL.CLB"));
    EXPECT_FALSE(w.calibration.single) << "the project's test type was read";
    vek::set_entry(QLumeter::paint_node(), "gamma21", 125000.0);
    requests.clear();
    w.fileSaveAction->trigger();
    EXPECT_TRUE(requests.empty()) << "a project file is written in place";
    vek::paintFeatures back;
    read_paint_file(dir.file("CAL.CLB"), back);
    // gamma21 is stored as gamma[1][0], each digit less one; later tests map gamma12 to
    // gamma[0][1] the same way.
    EXPECT_EQ(back.gamma[1][0], 125000.0);
    EXPECT_EQ(back.list_file, "LIST.CLS");
    // Save As proposes the project's own name, not one with another extension.
    w.fileSaveAsAction->trigger();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].file_name, dir.file("CAL.CLB"));
}

// Images of a list that cannot all be read: one missing, one that is no
// image. The window keeps the calibration that was open, with its images,
// and Save still writes that calibration's file.
TEST_F(QLumeterTest, AFailedImageLoadLeavesThePreviousCalibrationInPlace) {
    // i_order is set after the open, so the snapshot and the checks below prove that a failed load
    // keeps the user's setting.
    w.open_calibration(clb);
    ASSERT_EQ(vek::get_images().size(), 18);
    vek::set_entry(QLumeter::paint_node(), "i_order", 1);
    const snapshot before = take();
    // The image object itself is kept, to prove below that the list holds the same objects after
    // the failed load.
    const vek::image* first_image = vek::get_images().get(2);

    // A file with a .tif name whose bytes are no image.
    lumeter_test::write_file(dir.file("images/garbage.tif"), "not an image at all");
    const struct {
        std::string name;
        std::string message;  // what follows the wait dialog's report
    } cases[] = {
        {"images/absent.tif", "Error opening file for reading!\n" + dir.file("images/absent.tif")},
        {"images/garbage.tif", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        headline.clear();
        // The second point names the bad image; the first is a good pair of images.
        lumeter_test::write_file(dir.file("gap.cls"), "n251\nP,Pa T,C Isens Lsens Iref Lref\n"
                                                      "1 20 images/s_20C_060kPa.tif 1 images/r_20C_060kPa.tif 1\n"
                                                      "2 20 " + c.name + " 1 images/r_20C_080kPa.tif 1\n");
        open_through_menu(dir.file("gap.cls"));
        // The wait dialog still exists after the load, because the timer closes it only by its
        // abort button.
        ASSERT_NE(w.busy_box, nullptr);
        EXPECT_TRUE(w.busy_box->message->toPlainText().contains(QString::fromStdString("failed loading file:" + c.name)));
        // Set by the fixture's timer from the animation label just before it closed the dialog.
        EXPECT_EQ(headline, "<b>Failed</b>") << "the headline says the load failed";
        if (c.message.empty())
            EXPECT_TRUE(messages.empty());
        else
            EXPECT_EQ(messages, std::vector<std::string>{c.message});
        expect_unchanged(before);
        // Pointer identity: the loader did not rebuild the list from copies.
        EXPECT_EQ(vek::get_images().get(2), first_image) << "the same images, not copies";
        EXPECT_EQ(vek::get_value<int>(QLumeter::paint_node().value("i_order")), 1);
        // Save stays on because the previous calibration is still open.
        EXPECT_TRUE(w.fileSaveAction->isEnabled());
    }

    vek::set_entry(QLumeter::paint_node(), "gamma21", 777.0);
    requests.clear();
    w.fileSaveAction->trigger();
    EXPECT_TRUE(requests.empty());
    vek::paintFeatures back;
    // Save wrote the project that was open before the failed loads.
    read_paint_file(clb, back);
    EXPECT_EQ(back.gamma[1][0], 777.0);
}

// A window whose operations, once abort is set, run at once on the GUI thread
// with the abort already requested, as after a press of Abort before their
// first poll.
class aborting_window : public QLumeter {
public:
    // Off until the test has loaded the example, so the first open runs normally.
    bool abort = false;
    bool run_operation(vek_operation* op) override {
        if (!abort) return QLumeter::run_operation(op);
        // A worker is made only for its channel; abort is set before the operation's first poll,
        // and the operation then runs synchronously on the GUI thread.
        worker_thread worker;
        worker.abort();
        op->run(worker.channel());
        // Reported as not completed, as after a user's abort.
        return false;
    }
};

TEST_F(QLumeterTest, AnAbortedLoadLeavesThePreviousCalibrationInPlace) {
    // A separate window, so its run_operation override is used for every load.
    aborting_window a;
    a.open_calibration(clb);
    ASSERT_EQ(vek::get_images().size(), 18);
    const std::vector<std::string> images = list_names();
    const vek::vek_calibration table = a.calibration;
    const QString caption = a.windowTitle();
    const auto shown_rows = rows(a);

    // An abort before a missing image is no failure to open that image.
    lumeter_test::write_file(dir.file("with_absent.cls"), "n251\nP,Pa T,C Isens Lsens Iref Lref\n"
                                                          "1 20 images/s_20C_060kPa.tif 1 images/r_20C_060kPa.tif 1\n"
                                                          "2 20 images/absent.tif 1 images/r_20C_080kPa.tif 1\n");
    a.abort = true;
    // The list, the project and a list with a missing image: each must be dropped whole.
    for (const std::string& file : {cls, clb, dir.file("with_absent.cls")}) {
        SCOPED_TRACE(file);
        a.open_calibration(file);
        // Not even the missing image is reported, because the abort comes before that image is
        // read.
        EXPECT_TRUE(messages.empty());
        EXPECT_EQ(list_names(), images);
        EXPECT_EQ(a.file_name, clb);
        EXPECT_EQ(a.windowTitle(), caption);
        EXPECT_EQ(rows(a), shown_rows);
        EXPECT_TRUE(same_tables(a.calibration, table));
        EXPECT_EQ(node_text("list_file"), "calibration.cls");
        EXPECT_EQ(node_text("dark_sens_file"), "images/dark_sens.tif");
    }
}

TEST_F(QLumeterTest, SingleChannelTableFillsFourColumnsAndDisablesTheReferenceActions) {
    // Two points with only sensitive columns make a single-channel table.
    lumeter_test::write_file(dir.file("single.cls"),
                             "n251\nP,Pa T,C Isens Lsens\n"
                             "60000 20 images/s_20C_060kPa.tif 1\n"
                             "80000 20 images/s_20C_080kPa.tif 2\n");
    w.open_calibration(dir.file("single.cls"));
    ASSERT_TRUE(messages.empty()) << messages.front();
    EXPECT_TRUE(w.calibration.single);
    // The reference columns stay empty in single-channel mode.
    EXPECT_EQ(rows(w), (std::vector<std::vector<std::string>>{{"60000", "20", "images/s_20C_060kPa.tif", "1", "", ""},
                                                               {"80000", "20", "images/s_20C_080kPa.tif", "2", "", ""}}));
    // The header is not renamed in single-channel mode.
    EXPECT_EQ(w._cal_list->headerItem()->text(5), "L Ref");
    EXPECT_FALSE(w.fileOpen_Reference_DarkAction->isEnabled());
    EXPECT_FALSE(w.view_Reference_ChannelAction->isEnabled());
    EXPECT_FALSE(w.view_Reference_BackgroundAction->isEnabled());
    // No dark images; each image is named by its bare file name.
    EXPECT_EQ(list_names(), (std::vector<std::string>{"s_20C_060kPa.tif", "s_20C_080kPa.tif"}));
    // test_type 0 for a single-channel table; a two-channel project reads back as true (see
    // SaveWritesACalibrationProjectThatOpensAgainEqual).
    EXPECT_EQ(vek::get_value<int>(QLumeter::paint_node().value("test_type")), 0);

    // Current rows: the reference channel stays off for this table.
    w._cal_list->setCurrentItem(w._cal_list->topLevelItem(1));
    EXPECT_EQ(w.current_entry, 1);
    EXPECT_TRUE(w.view_Sensitive_ChannelAction->isEnabled());
    EXPECT_FALSE(w.view_Reference_ChannelAction->isEnabled());
}

TEST_F(QLumeterTest, TheCurrentRowDecidesTheChannelActions) {
    w.open_calibration(clb);
    // setCurrentItem goes through the list's current-item signal to the window's slot.
    w._cal_list->setCurrentItem(w._cal_list->topLevelItem(3));
    EXPECT_EQ(w.current_entry, 3);
    EXPECT_TRUE(w.view_Sensitive_ChannelAction->isEnabled());
    EXPECT_TRUE(w.view_Reference_ChannelAction->isEnabled());

    // An item of the default type, not a CalibrationListItem, so it names no entry.
    QTreeWidgetItem other(QStringList{"not a point"});
    // Called directly with an item that is not in the list; the window then turns both channel
    // actions off.
    w._cal_list_currentChanged(&other);
    EXPECT_EQ(w.current_entry, -1);
    EXPECT_FALSE(w.view_Sensitive_ChannelAction->isEnabled());
    EXPECT_FALSE(w.view_Reference_ChannelAction->isEnabled());

    w._cal_list_currentChanged(w._cal_list->topLevelItem(0));
    EXPECT_EQ(w.current_entry, 0);
    // No current row gives -1, as an item of another type does.
    w._cal_list->setCurrentItem(nullptr);
    EXPECT_EQ(w.current_entry, -1);
    EXPECT_FALSE(w.view_Sensitive_ChannelAction->isEnabled());
}

TEST_F(QLumeterTest, PrintAndItemSlotsChangeNothingNewEmptiesTheTable) {
    w.open_calibration(clb);
    const snapshot before = take();
    // Neither slot may change the rows, images, names, caption or table.
    w.filePrint();
    w._cal_list_onItem(w._cal_list->topLevelItem(0));
    expect_unchanged(before);
    // Nothing was edited, so no question is asked before the table is emptied.
    w.fileNew();
    EXPECT_TRUE(w.calibration.entries.empty());
    EXPECT_EQ(rows(w).size(), 8u) << "the list is not refreshed";
}

// ---------------------------------------------------------------------------
// Saving

TEST_F(QLumeterTest, SaveWritesACalibrationProjectThatOpensAgainEqual) {
    w.open_calibration(clb);
    // normalizing_temperature is set to a value that differs from the project's, to prove it is
    // saved and read back.
    vek::set_entry(QLumeter::paint_node(), "gamma12", -500.0);  // as a computation would
    vek::set_entry(QLumeter::paint_node(), "normalizing_temperature", 20.5);
    // The answer is queued before Save As, which asks through the hook.
    answers.push_back(dir.file("copy.clb"));
    w.fileSaveAsAction->trigger();
    ASSERT_TRUE(messages.empty()) << messages.front();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].title, "Save Calibration");
    // The dialog proposes the current project's name.
    EXPECT_EQ(requests[0].file_name, clb);
    EXPECT_EQ(requests[0].default_extension, "clb");
    EXPECT_EQ(requests[0].filter, "Calibration Project Files (*.clb)|*.clb||");
    EXPECT_EQ(w.file_name, dir.file("copy.clb"));
    EXPECT_EQ(w.windowTitle(), QString::fromStdString("Lumeter [" + dir.file("copy.clb") + "]"));

    const vek::vek_calibration table = w.calibration;
    const std::vector<std::string> images = list_names();
    // A second window reads the copy; because the image list is global, list_names() afterwards
    // shows what this second load put there.
    QLumeter again;
    again.open_calibration(dir.file("copy.clb"));
    ASSERT_TRUE(messages.empty()) << messages.front();
    EXPECT_TRUE(same_tables(again.calibration, table));
    EXPECT_EQ(list_names(), images);
    EXPECT_EQ(rows(again), rows(w));
    EXPECT_EQ(again.paint.gamma[0][1], -500.0);
    EXPECT_EQ(again.paint.normalizing_temperature, 20.5);
    EXPECT_EQ(again.paint.list_file, "calibration.cls");
    EXPECT_EQ(again.paint.dark_refe_file, "images/dark_refe.tif");
    // test_type true for the two-channel example.
    EXPECT_TRUE(again.paint.test_type);
}

// Saved into another folder, the project names its list and dark images
// from there; the list file is not touched and the images are the same.
TEST_F(QLumeterTest, SaveAsIntoAnotherFolderOpensAgainFromThere) {
    temp_dir other;
    const std::string list_text = lumeter_test::read_file(cls);
    // Saved from a project and from a list; only the project brings dark image names.
    for (const std::string& opened : {clb, cls}) {
        SCOPED_TRACE(opened);
        w.open_calibration(opened);
        ASSERT_TRUE(messages.empty()) << messages.front();
        vek::set_entry(QLumeter::paint_node(), "gamma12", -500.0);
        // The copy is named after the opened file's extension, so the two passes write different
        // files.
        const std::string moved = other.file(get_extension(opened) + ".clb");
        answers.push_back(moved);
        w.fileSaveAsAction->trigger();
        ASSERT_TRUE(messages.empty()) << messages.front();
        EXPECT_EQ(w.file_name, moved);
        // Save As writes only the project; the list keeps its text.
        EXPECT_EQ(lumeter_test::read_file(cls), list_text);

        vek::paintFeatures saved;
        read_paint_file(moved, saved);
        // The saved list name, resolved from the new folder, leads back to the original list.
        EXPECT_EQ(full_path(other.path() / saved.list_file), cls) << saved.list_file;
        if (opened == clb) {
            EXPECT_EQ(full_path(other.path() / saved.dark_sens_file), dir.file("images/dark_sens.tif"));
            EXPECT_EQ(full_path(other.path() / saved.dark_refe_file), dir.file("images/dark_refe.tif"));
        }

        const vek::vek_calibration table = w.calibration;
        const std::vector<std::string> images = list_names();
        QLumeter again;
        again.open_calibration(moved);
        ASSERT_TRUE(messages.empty()) << messages.front();
        EXPECT_TRUE(same_tables(again.calibration, table));
        EXPECT_EQ(list_names(), images);
        EXPECT_EQ(again.paint.gamma[0][1], -500.0);

        // Saved again in its new folder, the names stay as they are.
        again.fileSaveAction->trigger();
        // A save in place does not rewrite the names as absolute paths or relative to another
        // folder.
        vek::paintFeatures resaved;
        read_paint_file(moved, resaved);
        EXPECT_EQ(resaved.list_file, saved.list_file);
        EXPECT_EQ(resaved.dark_sens_file, saved.dark_sens_file);
    }
}

TEST_F(QLumeterTest, SaveOverwritesTheOpenedProjectWithoutAsking) {
    w.open_calibration(clb);
    vek::set_entry(QLumeter::paint_node(), "gamma21", 125000.0);
    w.fileSaveAction->trigger();
    // No dialog: the opened file is a project, so it is written in place.
    EXPECT_TRUE(requests.empty());
    vek::paintFeatures back;
    read_paint_file(clb, back);
    EXPECT_EQ(back.gamma[1][0], 125000.0);
    // list_file is written back in its relative form.
    EXPECT_EQ(back.list_file, "calibration.cls");
}

TEST_F(QLumeterTest, SaveKeepsTheListAfterAnOlderFormWasRead) {
    w.open_calibration(clb);
    // A paint-features file of form 2.5 has no test section: it is refused,
    // but it was read.
    lumeter_test::write_file(dir.file("old.clb"), "[Head]\nVersion=2.5\n[Ravazi]\nGamma11=1\n");
    // The failed open still reads the file's form, as the next assertion shows.
    w.open_calibration(dir.file("old.clb"));
    ASSERT_EQ(messages, std::vector<std::string>{"Calibration file doesn't define initial calibration data!"});
    ASSERT_EQ(paint_version_last_read(), "2.5");
    // file_name is still clb, since the failed open changed nothing; this save must not lose the
    // list name although the last file read had none.
    w.fileSaveAction->trigger();
    // The save itself adds no message.
    ASSERT_EQ(messages.size(), 1u);
    QLumeter again;
    again.open_calibration(clb);
    // A project without list_file would add the "doesn't define" message here.
    EXPECT_EQ(messages.size(), 1u) << "the saved project still names its list";
    EXPECT_TRUE(same_tables(again.calibration, w.calibration));
}

TEST_F(QLumeterTest, SaveAfterOpeningAListProposesAProjectFileBesideIt) {
    w.open_calibration(cls);
    const std::string list_text = lumeter_test::read_file(cls);
    // Saving from a list has no project to write, so a name is asked for; the project file is
    // proposed beside the list.
    answers.push_back(dir.file("calibration.clb"));
    w.fileSaveAction->trigger();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].file_name, dir.file("calibration.clb")) << "never the list file";
    // The list file is never overwritten by the project.
    EXPECT_EQ(lumeter_test::read_file(cls), list_text);

    // The project names the list, so it opens again with the same points.
    QLumeter again;
    again.open_calibration(dir.file("calibration.clb"));
    ASSERT_TRUE(messages.empty()) << messages.front();
    EXPECT_TRUE(same_tables(again.calibration, w.calibration));
    EXPECT_EQ(list_names(), example_point_images);
}

TEST_F(QLumeterTest, ACancelledOrFailedSaveAsKeepsTheFileName) {
    w.open_calibration(clb);
    // No answer is queued, so the hook returns false.
    w.fileSaveAsAction->trigger();  // no answer: cancelled
    EXPECT_EQ(w.file_name, clb);
    // A folder that does not exist, so the write fails after a name was chosen.
    answers.push_back(dir.file("no/such/folder/x.clb"));
    w.fileSaveAsAction->trigger();
    EXPECT_EQ(w.file_name, clb);
    ASSERT_EQ(messages.size(), 1u) << "the failed write is reported";
}

// ---------------------------------------------------------------------------
// Dark images

TEST_F(QLumeterTest, OpeningADarkImageReplacesItInPlaceOnceRead) {
    w.open_calibration(clb);
    // The sensitive dark image sits at 1, after the reference one at 0.
    ASSERT_EQ(vek::get_images().find("wind_off_dark_sens"), 1);
    // A point image stands in as the new dark file; any readable image serves.
    answers.push_back(dir.file("images/s_20C_060kPa.tif"));
    w.fileOpen_Sensitive_DarkAction->trigger();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].file_name, dir.file("images/dark_sens.tif")) << "the current dark image is proposed";
    // Still 18 images: the dark image is replaced at its own position, not appended.
    EXPECT_EQ(vek::get_images().size(), 18);
    const vek::image* dark = vek::get_images().get(1);
    EXPECT_EQ(dark->get_field()->get_name(), "wind_off_dark_sens");
    EXPECT_EQ(dark->info.get_name(), dir.file("images/s_20C_060kPa.tif"));
    // The node takes the new absolute name while w.paint keeps the old relative name.
    EXPECT_EQ(node_text("dark_sens_file"), dir.file("images/s_20C_060kPa.tif"));
    EXPECT_EQ(w.paint.dark_sens_file, "images/dark_sens.tif") << "the paint features are not changed";

    // A file that cannot be read leaves the dark image and its name.
    w.open_dark_image(false, dir.file("calibration.cls"));
    ASSERT_EQ(messages.size(), 1u);
    // The reference dark image at 0 keeps its file.
    EXPECT_EQ(vek::get_images().get(0)->info.get_name(), dir.file("images/dark_refe.tif"));
    EXPECT_EQ(node_text("dark_refe_file"), "images/dark_refe.tif");
}

// A list brings no coefficients: a dark image opened for it is saved without
// a question, named relative to the project file as the list is.
TEST_F(QLumeterTest, ADarkImageIsSavedRelativeToTheProjectFile) {
    w.open_calibration(dir.file("calibration.cls"));
    // true chooses the sensitive channel.
    w.open_dark_image(true, dir.file("images/dark_sens.tif"));
    // A list brings no results, so a new dark image leaves none out of date.
    EXPECT_FALSE(w.results_out_of_date());
    const std::string saved = dir.file("saved.clb");
    // save_calibration reports success with true and needs no dialog.
    ASSERT_TRUE(w.save_calibration(saved));
    EXPECT_TRUE(messages.empty()) << messages.front();
    vek::paintFeatures paint;
    read_paint_file(saved, paint);
    // The absolute name given above is saved relative to the project's folder.
    EXPECT_EQ(paint.dark_sens_file, "images/dark_sens.tif");
    EXPECT_EQ(paint.list_file, "calibration.cls");
    EXPECT_FALSE(w.modified);
}

TEST_F(QLumeterTest, ADarkImageEnablesItsViewAction) {
    EXPECT_FALSE(w.view_Sensitive_BackgroundAction->isEnabled());
    // On an empty window, the dark image is the only image in the list.
    w.open_dark_image(true, dir.file("images/dark_sens.tif"));
    EXPECT_TRUE(w.view_Sensitive_BackgroundAction->isEnabled());
    EXPECT_EQ(list_names(), std::vector<std::string>{"wind_off_dark_sens"});
}

// ---------------------------------------------------------------------------
// Help, results, exit

TEST_F(QLumeterTest, HelpWithoutItsFileSaysSo) {
    const std::string missing = dir.file("HELPLUMETER.html");
    // The file in the fixture's folder does not exist.
    open_help_file(missing);
    ASSERT_EQ(messages.size(), 1u);
    // Only the part with the path is checked; the message may say more around it.
    EXPECT_NE(messages[0].find(missing + " is not installed"), std::string::npos);
}

// Catches what the window hands to the desktop, so that no viewer starts.
class url_catcher : public QObject {
    Q_OBJECT
public:
    // Every URL handed over, in order.
    std::vector<QUrl> urls;
public slots:
    // Registered by name through QDesktopServices::setUrlHandler, so it must stay a slot.
    void open(const QUrl& url) { urls.push_back(url); }
};

TEST_F(QLumeterTest, TheGuideIsBesideTheProgramAndF1OpensIt) {
    const std::string guide = help_file_path();
    // The guide's folder must equal the parent of get_module_dir taken as a path.
    EXPECT_EQ(fs::path(guide).parent_path(), fs::path(get_module_dir()).parent_path());
    ASSERT_TRUE(fs::is_regular_file(guide)) << guide;
    const std::string text = lumeter_test::read_file(guide);
    // Topics that the guide must mention, each searched as plain text.
    for (const char* topic : {"Open Calibration", "Calculation Settings", "Calculate", "Show Graph", "Save",
                              "n251", "field viewer", "Revise All Markers", "does not do"})
        EXPECT_NE(text.find(topic), std::string::npos) << topic;

    url_catcher catcher;
    // Every file URL now goes to catcher.open instead of a viewer.
    QDesktopServices::setUrlHandler("file", &catcher, "open");
    w.show();
    w.activateWindow();
    // The F1 shortcut reaches the action only while the window is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    // Two opens, one by key and one by action, give the two URLs checked below.
    QTest::keyClick(&w, Qt::Key_F1);
    w.helpHelpAction->trigger();
    // Unset before the assertions so that later tests open file URLs normally.
    QDesktopServices::unsetUrlHandler("file");

    EXPECT_TRUE(messages.empty()) << messages.front();
    ASSERT_EQ(catcher.urls.size(), 2u);
    for (const QUrl& url : catcher.urls) EXPECT_EQ(url.toLocalFile().toStdString(), guide);
}

TEST_F(QLumeterTest, AboutShowsTheModalAboutBox) {
    QString name;
    // A zero-delay timer runs inside the modal dialog's event loop, after the dialog is shown.
    QTimer::singleShot(0, [&name] {
        auto* about = qobject_cast<QVekLiteAbout*>(QApplication::activeModalWidget());
        if (!about) return;
        name = about->objectName();
        // accept ends the dialog's exec, so trigger returns.
        about->accept();
    });
    w.helpAboutAction->trigger();
    EXPECT_EQ(name, "Lumeter About");
}

TEST_F(QLumeterTest, ViewResultsShowsTheNodeAndReadsItBackWhenAccepted) {
    w.open_calibration(clb);
    // Set through the node so the form's display of it can be checked.
    vek::set_entry(QLumeter::paint_node(), "gamma21", 125000.0);
    QString shown;
    QTimer::singleShot(0, [&shown] {
        auto* form = qobject_cast<QVekPaint*>(QApplication::activeModalWidget());
        if (!form) return;
        shown = form->gamma[1][0]->text();
        // The form's fields hold text; the window must turn "-500" back into a number.
        form->gamma[0][1]->setText("-500");
        form->accept();
    });
    w.calibrationView_ResultsAction->trigger();
    EXPECT_EQ(shown, "125000");
    EXPECT_EQ(vek::get_value<double>(QLumeter::paint_node().value("gamma12")), -500.0);
    // Accepting the form updates the node only; nothing is written.
    EXPECT_TRUE(requests.empty()) << "nothing is saved";

    // A rejected form must leave the node as the accepted edit left it.
    QTimer::singleShot(0, [] {
        auto* form = qobject_cast<QVekPaint*>(QApplication::activeModalWidget());
        if (!form) return;
        form->gamma[0][1]->setText("7");
        form->reject();
    });
    w.calibrationView_ResultsAction->trigger();
    EXPECT_EQ(vek::get_value<double>(QLumeter::paint_node().value("gamma12")), -500.0);
}

TEST_F(QLumeterTest, ExitClosesTheWindow) {
    w.show();
    ASSERT_TRUE(w.isVisible());
    // Nothing was opened or edited, so no question comes before the close.
    w.fileExitAction->trigger();
    EXPECT_FALSE(w.isVisible());
}

// ---------------------------------------------------------------------------
// Unsaved changes and actions without a calibration

TEST_F(QLumeterTest, ActionsThatNeedACalibrationAreOffWhileNoneIsOpen) {
    // Each of these needs an open calibration; the sensitive channel also needs a current row.
    QAction* const needing[] = {w.fileSaveAction, w.fileSaveAsAction, w.calibrationView_ResultsAction,
                                w.calibrationCalculateAction, w.view_Sensitive_ChannelAction,
                                w.view_Reference_ChannelAction};
    for (QAction* a : needing) EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
    EXPECT_TRUE(w.fileOpenAction->isEnabled());
    EXPECT_TRUE(w.fileExitAction->isEnabled());

    // A failed open leaves them off.
    open_through_menu(dir.file("missing.clb"));
    for (QAction* a : needing) EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();

    w.open_calibration(clb);
    // view_Sensitive_ChannelAction is missing from this list because it waits for a current row.
    for (QAction* a : {w.fileSaveAction, w.fileSaveAsAction, w.calibrationView_ResultsAction,
                       w.calibrationCalculateAction, w.view_Reference_ChannelAction})
        EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
    // With a current row, the sensitive channel comes on.
    w._cal_list->setCurrentItem(w._cal_list->topLevelItem(0));
    EXPECT_TRUE(w.view_Sensitive_ChannelAction->isEnabled());
}

// Edits a gamma through View Results, as the user would.
void edit_gamma(QLumeter& w, const QString& text) {
    // Queued before the trigger, because the trigger blocks in the form's modal exec until the
    // form is accepted.
    QTimer::singleShot(0, [text] {
        auto* form = qobject_cast<QVekPaint*>(QApplication::activeModalWidget());
        if (!form) return;
        form->gamma[1][0]->setText(text);
        form->accept();
    });
    w.calibrationView_ResultsAction->trigger();
}

TEST_F(QLumeterTest, EditedResultsMarkTheCaptionUntilSaved) {
    w.open_calibration(clb);
    const QString caption = QString::fromStdString("Lumeter [" + clb + "]");
    edit_gamma(w, "1");  // the value it has: nothing changed
    // gamma21 is 1 in the example project, so accepting the same value marks nothing.
    EXPECT_FALSE(w.modified);
    EXPECT_EQ(w.windowTitle(), caption);
    edit_gamma(w, "2");
    EXPECT_TRUE(w.modified);
    EXPECT_EQ(w.windowTitle(), caption + " *");
    w.fileSaveAction->trigger();
    // Saving clears the mark and the asterisk.
    EXPECT_FALSE(w.modified);
    EXPECT_EQ(w.windowTitle(), caption);
    // A new dark image is an edit of the project as well.
    w.open_dark_image(true, dir.file("images/s_20C_060kPa.tif"));
    EXPECT_TRUE(w.modified);
}

// Closing (Exit or the window's close button) with unsaved changes asks
// first; each answer does what it says.
TEST_F(QLumeterTest, ClosingWithUnsavedChangesAsksFirst) {
    // Cancel is tried both with Exit and with the close button; No and Yes each close the window,
    // and only Yes writes 2.0.
    const struct {
        QMessageBox::StandardButton answer;
        bool use_exit;  // else the window's close button
        bool closed;
        double saved_gamma21;  // what the project file then holds
    } cases[] = {
        {QMessageBox::Cancel, true, false, 1.0},
        {QMessageBox::Cancel, false, false, 1.0},
        {QMessageBox::No, true, true, 1.0},
        {QMessageBox::Yes, false, true, 2.0},
    };
    const std::string original = lumeter_test::read_file(clb);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.answer) + (c.use_exit ? " exit" : " close"));
        // The project is restored each round, since the Yes case overwrites it.
        lumeter_test::write_file(clb, original);
        // A fresh window each round, because the No and Yes cases close theirs.
        QLumeter window;
        window.open_calibration(clb);
        window.show();
        // The fixture's timer answers questions put by w's children only
        // through the active modal widget, so it serves this window as well.
        edit_gamma(window, "2");
        ASSERT_TRUE(window.modified);
        questions.clear();
        // Read by the fixture's timer when the question appears.
        question_answer = c.answer;
        if (c.use_exit)
            window.fileExitAction->trigger();
        else
            window.close();
        // The question is asked exactly once with either way of closing.
        EXPECT_EQ(questions, std::vector<std::string>{"Lumeter: Save changes?"});
        EXPECT_EQ(!window.isVisible(), c.closed);
        EXPECT_EQ(window.modified, c.answer != QMessageBox::Yes) << "only Yes saves";
        vek::paintFeatures back;
        read_paint_file(clb, back);
        EXPECT_EQ(back.gamma[1][0], c.saved_gamma21);
    }

    // Without changes nothing is asked.
    questions.clear();
    QLumeter window;
    window.open_calibration(clb);
    window.show();
    window.close();
    // Unedited, the window closes at once without the question.
    EXPECT_TRUE(questions.empty());
    EXPECT_FALSE(window.isVisible());
}

// Yes without a project file goes through Save As; a cancelled Save As keeps
// the window and its changes.
TEST_F(QLumeterTest, SavingOnCloseWithoutAProjectFileAsksForOne) {
    QLumeter window;
    // Opened from a list, so there is no project file to save into.
    window.open_calibration(cls);
    window.show();
    edit_gamma(window, "2");
    question_answer = QMessageBox::Yes;
    requests.clear();
    // Yes leads to Save As; the queue is empty, so the dialog is cancelled and the close is
    // abandoned.
    window.close();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].title, "Save Calibration");
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.modified);

    // The second close asks again; this time Save As gets a name, saves, and closes the window.
    answers.push_back(dir.file("named.clb"));
    window.close();
    EXPECT_FALSE(window.isVisible());
    vek::paintFeatures back;
    read_paint_file(dir.file("named.clb"), back);
    // The edit made through View Results reached the new project.
    EXPECT_EQ(back.gamma[1][0], 2.0);
}

// Opening another calibration asks as well: Cancel keeps everything and asks
// for no file; No opens the other one.
TEST_F(QLumeterTest, OpeningAnotherCalibrationWithUnsavedChangesAsksFirst) {
    w.open_calibration(clb);
    edit_gamma(w, "2");
    question_answer = QMessageBox::Cancel;
    requests.clear();
    // With Cancel, the file dialog never opens, so the queued answer is left unused.
    open_through_menu(cls);
    // The unused answer is dropped, so it cannot answer a later dialog.
    answers.clear();
    EXPECT_EQ(questions.size(), 1u);
    EXPECT_TRUE(requests.empty());
    EXPECT_EQ(w.file_name, clb);
    // The unsaved edit survives the cancelled open.
    EXPECT_EQ(vek::get_value<double>(QLumeter::paint_node().value("gamma21")), 2.0);

    question_answer = QMessageBox::No;
    // No: the question is answered, then the queued cls answers the file dialog.
    open_through_menu(cls);
    EXPECT_EQ(questions.size(), 2u);
    EXPECT_EQ(w.file_name, cls);
    // The newly opened list starts unmodified; the old edit is given up.
    EXPECT_FALSE(w.modified);

    // New asks too.
    edit_gamma(w, "3");
    question_answer = QMessageBox::Cancel;
    // Cancel at the question leaves all eight entries in the table.
    w.fileNew();
    EXPECT_EQ(questions.size(), 3u);
    EXPECT_EQ(w.calibration.entries.size(), 8u);
}

TEST_F(QLumeterTest, RunOperationUsesOneWaitDialog) {
    struct done_op : vek_operation {
        // Finishes at once, so run_operation returns true without any wait.
        void run(message_channel&) override { set_done(); }
    } op;
    EXPECT_TRUE(w.run_operation(&op));
    QBusyBox* box = w.busy_box;
    ASSERT_NE(box, nullptr);
    // The wait dialog is a child of the window, so it is destroyed with it.
    EXPECT_EQ(box->parent(), &w);
    // The dialog is not left open as a modal box blocking the window.
    EXPECT_FALSE(box->isModal() && box->isVisible());
    done_op second;
    EXPECT_TRUE(w.run_operation(&second));
    // The second run reuses the first dialog instead of creating another.
    EXPECT_EQ(w.busy_box, box);
}

}  // namespace

#include "QLumeter_test.moc"
