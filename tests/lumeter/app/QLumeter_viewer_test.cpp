// Calibration images in the field viewer, driven from the main window on the
// example calibration (examples/): the view actions, the region of interest
// kept in the paint node, hiding before an operation and the region the
// Calculate action takes.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Image_wgt.h"
#include "QBusyBox.h"
#include "QLumeter.h"
#include "QLumeterSettings.h"
#include "QVekPaint.h"
#include "VekFieldViewer.h"
#include "calibration_graph.h"
#include "calibration_operation.h"
#include "data_set.h"
#include "dlgFile.h"
#include "example_calibration.h"
#include "images_list.h"
#include "load_images.h"
#include "messages.h"
#include "plugin_manager.h"
#include "test_support.h"
#include "vekDataTypes.h"
#include "vek_convert.h"
#include "vek_graph.h"
#include "vek_path.h"

namespace {

int node_int(const char* key) { return vek::get_value<int>(QLumeter::paint_node().value(key, true)); }

std::vector<int> node_roi() { return {node_int("roi_x1"), node_int("roi_y1"), node_int("roi_x2"), node_int("roi_y2")}; }

std::vector<int> viewer_roi(const VekFieldViewer& v) { return {v.roi_x1(), v.roi_y1(), v.roi_x2(), v.roi_y2()}; }

class ViewerInWindow : public lumeter_test::example_calibration_test {
protected:
    void SetUp() override {
        example_calibration_test::SetUp();
        // Settings dialogs are cancelled (or accepted with orders 1/1); a
        // failure report is closed, the paint-features form cancelled.
        driver.setInterval(5);
        QObject::connect(&driver, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* settings = qobject_cast<QLumeterSettings*>(modal)) {
                settings_shown = true;
                roi_at_settings = node_roi();
                roi_edits_at_settings = {settings->_x1_edt->text(), settings->_x2_edt->text(),
                                         settings->_y1_edt->text(), settings->_y2_edt->text()};
                if (accept_settings) {
                    settings->_i_order_spin->setValue(1);
                    settings->_t_order_spin->setValue(1);
                    if (!typed_roi.empty()) {
                        QLineEdit* edits[] = {settings->_x1_edt, settings->_x2_edt, settings->_y1_edt,
                                              settings->_y2_edt};
                        for (int i = 0; i < 4; ++i) edits[i]->setText(typed_roi[static_cast<std::size_t>(i)]);
                    }
                    settings->buttonOk->click();
                } else {
                    settings->buttonCancel->click();
                }
            } else if (auto* form = qobject_cast<QVekPaint*>(modal)) {
                form->reject();
            } else if (auto* busy = qobject_cast<QBusyBox*>(modal)) {
                if (busy->abort_btn->text() == "There are errors!") busy->abort_btn->click();
            } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                // "Save changes?" as the test answers it; a marker is placed
                // where clicked.
                const bool save_question = box->text() == "Save changes?";
                if (save_question) questions.push_back(box->windowTitle().toStdString());
                QAbstractButton* b = box->button(save_question ? save_answer : QMessageBox::Yes);
                if (!b) b = box->button(QMessageBox::Ok);  // the result box
                if (b) b->click();
            }
        });
        driver.start();
        w.open_calibration(dir.file("calibration.clb"));
    }

    void TearDown() override {
        driver.stop();
        calibration_measured().resize(0, 0);
        calibration_fitted().resize(0, 0);
        example_calibration_test::TearDown();
    }

    void select_row(int row) { w._cal_list->setCurrentItem(w._cal_list->topLevelItem(row)); }

    // Shows the first point's sensitive image and adds a marker with a click
    // in the add mode: the image, its markers unsaved; null when that failed.
    vek::image* add_marker_to_first_image() {
        select_row(0);
        w.view_Sensitive_ChannelAction->trigger();
        return add_marker_to_shown_image();
    }

    // Adds a marker to the image the viewer shows, as above.
    vek::image* add_marker_to_shown_image() {
        vek::image* shown = w.viewer ? w.viewer->get_image() : nullptr;
        if (!shown) return nullptr;
        VekFieldView& view = *w.viewer->view();
        view.marker_add_mode();
        (void)QTest::qWaitForWindowExposed(w.viewer);
        // A pixel of the image in view.
        const QPoint middle = view.image_to_view(shown->dim(0) / 2, shown->dim(1) / 2);
        const QPoint at(std::min(middle.x() - view.contentsX(), view.viewport()->width() / 2),
                        std::min(middle.y() - view.contentsY(), view.viewport()->height() / 2));
        QTest::mousePress(view.viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseRelease(view.viewport(), Qt::LeftButton, Qt::NoModifier, at);
        EXPECT_EQ(shown->markers.count(), 1);
        EXPECT_TRUE(w.viewer->windowTitle().endsWith(" *"));
        return shown->markers.count() == 1 ? shown : nullptr;
    }

    QTimer driver;
    bool accept_settings = false;
    QMessageBox::StandardButton save_answer = QMessageBox::Cancel;
    std::vector<std::string> questions;  // captions of "Save changes?" as asked
    bool settings_shown = false;
    std::vector<int> roi_at_settings;
    std::vector<QString> roi_edits_at_settings;  // X1, X2, Y1, Y2 as the dialog showed them
    std::vector<QString> typed_roi;              // typed into X1, X2, Y1, Y2 before OK, when given
    QLumeter w;
};

TEST_F(ViewerInWindow, SensitiveChannelShowsThePointsImageWithTheDefaultRegion) {
    ASSERT_GE(vek::get_images().size(), 4);
    EXPECT_EQ(w.viewer, nullptr);
    select_row(1);
    w.view_Sensitive_ChannelAction->trigger();
    ASSERT_NE(w.viewer, nullptr);
    EXPECT_EQ(w.current_entry, 1);
    EXPECT_TRUE(w.viewer->isVisible());
    EXPECT_TRUE(w.viewer->isWindow());
    vek::image* expected = find_calibration_image(vek::get_images(), w.calibration, 1, true);
    EXPECT_EQ(w.viewer->get_image(), expected);
    const vek::vek_cal_entry& e = w.calibration.entries[1];
    EXPECT_EQ(w.viewer->windowTitle().toStdString(),
              e.Isens + " sensitive P=" + to_text(e.P, 0) + " T=" + to_text(e.T, 0));
    const int iw = expected->dim(0), ih = expected->dim(1);
    const std::vector<int> roi{iw / 3, ih / 3, 2 * iw / 3, 2 * ih / 3};
    EXPECT_EQ(viewer_roi(*w.viewer), roi);
    EXPECT_EQ(node_roi(), roi);
    EXPECT_TRUE(w.viewer->view()->show_roi);
    EXPECT_FALSE(w.viewer->findChild<QToolBar*>("marker tools")->isEnabled());
}

TEST_F(ViewerInWindow, RegionInTheNodeIsUsedAndTheDrawnOneKept) {
    vek::simpleNamedDataSet& node = QLumeter::paint_node();
    vek::set_entry(node, "roi_x1", 4);
    vek::set_entry(node, "roi_y1", 5);
    vek::set_entry(node, "roi_x2", 30);
    vek::set_entry(node, "roi_y2", 20);
    select_row(0);
    w.view_Sensitive_ChannelAction->trigger();
    ASSERT_NE(w.viewer, nullptr);
    EXPECT_EQ(viewer_roi(*w.viewer), std::vector<int>({4, 5, 30, 20}));
    // The user drags a corner: the next image shown keeps it.
    w.viewer->view()->x2 = 12;
    w.viewer->view()->y1 = 2;
    w.view_Reference_ChannelAction->trigger();
    EXPECT_EQ(node_roi(), std::vector<int>({4, 2, 12, 20}));
    EXPECT_EQ(w.viewer->get_image(), find_calibration_image(vek::get_images(), w.calibration, 0, false));
    const vek::vek_cal_entry& e = w.calibration.entries[0];
    EXPECT_EQ(w.viewer->windowTitle().toStdString(),
              e.Iref + " reference P=" + to_text(e.P, 0) + " T=" + to_text(e.T, 0));
}

TEST_F(ViewerInWindow, DarkImagesAreShownUnderTheirFilesBaseName) {
    w.view_Sensitive_BackgroundAction->trigger();
    ASSERT_NE(w.viewer, nullptr);
    vek::imagesList& images = vek::get_images();
    EXPECT_EQ(w.viewer->get_image(), images.get(images.find(dark_sens_name)));
    EXPECT_EQ(w.viewer->windowTitle(), "dark_sens sensitive background");
    w.view_Reference_BackgroundAction->trigger();
    EXPECT_EQ(w.viewer->windowTitle(), "dark_refe reference background");
}

// Opening another dark image deletes the one it replaces: the viewer that
// showed the old one shows the new one, never the deleted one.
TEST_F(ViewerInWindow, ReplacingTheShownDarkImageShowsTheNewOne) {
    w.view_Sensitive_BackgroundAction->trigger();
    ASSERT_NE(w.viewer, nullptr);
    vek::imagesList& images = vek::get_images();

    // A file that cannot be read changes nothing.
    w.open_dark_image(true, dir.file("calibration.cls"));
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_EQ(w.viewer->get_image(), images.get_image(dark_sens_name));
    EXPECT_EQ(w.viewer->windowTitle(), "dark_sens sensitive background");

    w.open_dark_image(true, dir.file("images/s_20C_060kPa.tif"));
    vek::image* replaced = images.get_image(dark_sens_name);
    ASSERT_NE(replaced, nullptr);
    EXPECT_EQ(replaced->info.get_name(), dir.file("images/s_20C_060kPa.tif"));
    EXPECT_EQ(w.viewer->get_image(), replaced);
    EXPECT_EQ(w.viewer->view()->get_image(), replaced);
    EXPECT_EQ(w.viewer->windowTitle(), "s_20C_060kPa sensitive background");

    // Replacing the dark image of the other channel leaves the shown one alone.
    w.open_dark_image(false, dir.file("images/r_20C_060kPa.tif"));
    EXPECT_EQ(w.viewer->get_image(), replaced);
    EXPECT_FALSE(w.viewer->grab().isNull());
}

TEST_F(ViewerInWindow, NoCurrentRowOrNoImageShowsNothing) {
    w._cal_list->setCurrentItem(nullptr);
    w.view_Sensitive_ChannelAction->trigger();
    EXPECT_EQ(w.current_entry, -1);
    EXPECT_EQ(w.viewer, nullptr);
    w.show_entry_image(static_cast<int>(w.calibration.entries.size()), true);
    EXPECT_EQ(w.viewer, nullptr);
}

TEST_F(ViewerInWindow, AnOperationHidesAndEmptiesTheViewer) {
    select_row(0);
    w.view_Sensitive_ChannelAction->trigger();
    ASSERT_NE(w.viewer, nullptr);
    w.open_calibration(dir.file("calibration.clb"));
    EXPECT_FALSE(w.viewer->isVisible());
    EXPECT_EQ(w.viewer->get_image(), nullptr);
    EXPECT_EQ(w.viewer->view()->get_image(), nullptr);
    select_row(0);
    w.view_Sensitive_ChannelAction->trigger();
    EXPECT_TRUE(w.viewer->isVisible());
    EXPECT_NE(w.viewer->get_image(), nullptr);
}

// An open that fails while loading keeps the images: the viewer shows again
// the image it showed.
TEST_F(ViewerInWindow, AFailedOpenShowsTheSameImageAgain) {
    select_row(2);
    w.view_Sensitive_ChannelAction->trigger();
    ASSERT_NE(w.viewer, nullptr);
    vek::image* shown = w.viewer->get_image();
    ASSERT_NE(shown, nullptr);
    lumeter_test::write_file(dir.file("gap.cls"), "n251\nP,Pa T,C Isens Lsens Iref Lref\n"
                                                  "1 20 images/absent.tif 1 images/r_20C_080kPa.tif 1\n");
    w.open_calibration(dir.file("gap.cls"));
    EXPECT_TRUE(w.viewer->isVisible());
    EXPECT_EQ(w.viewer->get_image(), shown);
    EXPECT_EQ(w.viewer->view()->get_image(), shown);
}

TEST_F(ViewerInWindow, CalculateTakesTheViewersRegion) {
    select_row(0);
    w.view_Sensitive_ChannelAction->trigger();
    ASSERT_NE(w.viewer, nullptr);
    w.viewer->set_roi(true, 7, 8, 3, 40);
    w.calibrationCalculateAction->trigger();
    EXPECT_TRUE(settings_shown);
    EXPECT_EQ(roi_at_settings, std::vector<int>({7, 8, 3, 40}));
}

// The region typed in the settings is the calibration's and the viewer's:
// the next Calculate shows it, showing another image keeps it, and the run
// after an order change uses it.
TEST_F(ViewerInWindow, TheRegionTypedInTheSettingsIsTheOneKept) {
    select_row(0);
    w.view_Sensitive_ChannelAction->trigger();
    ASSERT_NE(w.viewer, nullptr);
    w.viewer->set_roi(true, 10, 12, 50, 40);
    accept_settings = true;
    typed_roi = {"0", "21", "0", "16"};
    w.calibrationCalculateAction->trigger();
    ASSERT_EQ(roi_edits_at_settings, (std::vector<QString>{"10", "50", "12", "40"}));
    const std::vector<int> typed = {0, 0, 21, 16};
    EXPECT_EQ(node_roi(), typed);
    EXPECT_EQ(viewer_roi(*w.viewer), typed);
    const double g21 = vek::get_value<double>(QLumeter::paint_node().value("gamma21", true));

    const std::function<void()> shows[] = {
        [this] {
            select_row(1);
            w.view_Sensitive_ChannelAction->trigger();
        },
        [this] { w.view_Reference_BackgroundAction->trigger(); },
    };
    for (const auto& show : shows) {
        show();
        EXPECT_EQ(node_roi(), typed);
        EXPECT_EQ(viewer_roi(*w.viewer), typed);
    }

    typed_roi.clear();
    w.calibrationCalculateAction->trigger();
    EXPECT_EQ(roi_edits_at_settings, (std::vector<QString>{"0", "21", "0", "16"}));
    EXPECT_EQ(node_roi(), typed);
    // The same region and orders: the same coefficients.
    EXPECT_EQ(vek::get_value<double>(QLumeter::paint_node().value("gamma21", true)), g21);
}

// Every key of the viewer as the window builds it belongs to one action, and
// pressing it in the viewer fires that action and no other. The tips name
// the keys.
TEST_F(ViewerInWindow, EveryKeyOfTheViewerFiresItsOwnAction) {
    select_row(0);
    w.view_Sensitive_ChannelAction->trigger();
    ASSERT_NE(w.viewer, nullptr);
    VekFieldViewer& viewer = *w.viewer;
    // Without an image no action opens a modal window; file dialogs are
    // cancelled.
    viewer.set_image(nullptr, "");
    const file_chooser_hook saved =
        set_file_chooser_hook([](const file_dialog_request&, std::vector<std::string>&) { return false; });
    viewer.activateWindow();
    (void)QTest::qWaitForWindowActive(&viewer);
    // The headless platform does not always hand the activation on to the
    // widgets, whose shortcuts follow the active window.
    QApplication::setActiveWindow(&viewer);
    ASSERT_EQ(QApplication::activeWindow(), &viewer);

    std::vector<QAction*> actions;
    std::map<QString, QAction*> by_key;
    for (QAction* a : viewer.findChildren<QAction*>()) {
        if (a->shortcut().isEmpty()) continue;
        actions.push_back(a);
        const QString key = a->shortcut().toString();
        EXPECT_EQ(by_key.count(key), 0u) << key.toStdString() << " for " << a->objectName().toStdString() << " and "
                                         << (by_key.count(key) ? by_key[key]->objectName().toStdString() : "");
        by_key[key] = a;
        EXPECT_TRUE(a->toolTip().endsWith("(" + a->shortcut().toString(QKeySequence::NativeText) + ")"))
            << a->toolTip().toStdString();
    }
    ASSERT_GE(actions.size(), 15u);
    for (const char* key : {"Ctrl+A", "Ctrl+E", "Ctrl+S"}) ASSERT_EQ(by_key.count(key), 1u) << key;
    EXPECT_EQ(by_key["Ctrl+A"]->objectName(), "Add Marker");
    EXPECT_EQ(by_key["Ctrl+E"]->objectName(), "Export field");
    EXPECT_EQ(by_key["Ctrl+S"]->objectName(), "Save Markers");
    EXPECT_EQ(by_key["Ctrl+Shift+A"]->objectName(), "Revise All Markers");
    EXPECT_EQ(by_key["Ctrl+Shift+E"]->objectName(), "Edit Marker(s)");

    for (QAction* a : actions) {
        SCOPED_TRACE(a->objectName().toStdString() + " " + a->shortcut().toString().toStdString());
        std::map<QAction*, int> fired;
        std::vector<QMetaObject::Connection> links;
        for (QAction* other : actions)
            links.push_back(QObject::connect(other, &QAction::triggered, [&fired, other] { ++fired[other]; }));
        const QKeySequence key = a->shortcut();
        QTest::keyClick(&viewer, static_cast<Qt::Key>(key[0] & ~Qt::KeyboardModifierMask),
                        Qt::KeyboardModifiers(key[0] & Qt::KeyboardModifierMask));
        for (const QMetaObject::Connection& link : links) QObject::disconnect(link);
        if (!a->isEnabled()) {
            // "Enable Vector display" without a vector grid: no action fires.
            EXPECT_TRUE(fired.empty());
            continue;
        }
        EXPECT_EQ(fired[a], 1);
        EXPECT_EQ(fired.size(), 1u);
    }
    set_file_chooser_hook(saved);
}

// Exit and opening another calibration ask before markers that are not saved
// go with the images: Cancel keeps everything, No goes on.
TEST_F(ViewerInWindow, UnsavedMarkersAreAskedForBeforeExitOrOpening) {
    vek::image* shown = add_marker_to_first_image();
    ASSERT_NE(shown, nullptr);
    int chooser_asked = 0;
    const file_chooser_hook saved =
        set_file_chooser_hook([&chooser_asked](const file_dialog_request&, std::vector<std::string>&) {
            ++chooser_asked;
            return false;
        });

    save_answer = QMessageBox::Cancel;
    EXPECT_FALSE(w.close());
    w.fileOpen();
    EXPECT_EQ(questions, std::vector<std::string>({"Save Markers", "Save Markers"}));
    EXPECT_EQ(chooser_asked, 0) << "Cancel opens nothing";
    EXPECT_EQ(w.viewer->get_image(), shown);
    EXPECT_EQ(shown->markers.count(), 1);
    EXPECT_TRUE(w.viewer->windowTitle().endsWith(" *"));

    save_answer = QMessageBox::No;
    w.fileOpen();
    EXPECT_EQ(questions.size(), 3u);
    EXPECT_EQ(chooser_asked, 1) << "No goes on to the file dialog";
    EXPECT_FALSE(w.viewer->windowTitle().endsWith(" *"));
    // Given up once, not asked again.
    EXPECT_TRUE(w.close());
    EXPECT_EQ(questions.size(), 3u);
    set_file_chooser_hook(saved);
}

// Showing another image asks first too: Cancel keeps the image and its
// unsaved markers in the viewer.
TEST_F(ViewerInWindow, UnsavedMarkersAreAskedForBeforeAnotherImageIsShown) {
    vek::image* shown = add_marker_to_first_image();
    ASSERT_NE(shown, nullptr);
    save_answer = QMessageBox::Cancel;
    w.view_Reference_ChannelAction->trigger();
    EXPECT_EQ(questions, std::vector<std::string>{"Save Markers"});
    EXPECT_EQ(w.viewer->get_image(), shown);
    EXPECT_TRUE(w.viewer->windowTitle().endsWith(" *"));
    save_answer = QMessageBox::No;
    w.view_Reference_ChannelAction->trigger();
    EXPECT_EQ(questions.size(), 2u);
    EXPECT_NE(w.viewer->get_image(), shown);
    EXPECT_FALSE(w.viewer->windowTitle().endsWith(" *"));
}

// Calculate hides the viewer and takes its image away: unsaved markers are
// asked for first. Cancel calculates nothing and keeps the image with its
// markers unsaved; No goes on, and the image shown next starts saved, so
// Save Markers never takes its markers for those given up.
TEST_F(ViewerInWindow, CalculateAsksBeforeUnsavedMarkersGo) {
    vek::image* shown = add_marker_to_first_image();
    ASSERT_NE(shown, nullptr);
    accept_settings = true;
    save_answer = QMessageBox::Cancel;
    w.calibrationCalculateAction->trigger();
    EXPECT_TRUE(settings_shown);
    EXPECT_EQ(questions, std::vector<std::string>{"Save Markers"});
    EXPECT_TRUE(w.viewer->isVisible());
    EXPECT_EQ(w.viewer->get_image(), shown);
    EXPECT_EQ(shown->markers.count(), 1);
    EXPECT_TRUE(w.viewer->windowTitle().endsWith(" *"));
    EXPECT_EQ(calibration_fitted().values.get_width(), 0) << "nothing was calculated";
    EXPECT_FALSE(w.modified);

    save_answer = QMessageBox::No;
    w.calibrationCalculateAction->trigger();
    EXPECT_EQ(questions.size(), 2u);
    EXPECT_FALSE(w.viewer->isVisible());
    EXPECT_EQ(w.viewer->get_image(), nullptr);
    EXPECT_GT(calibration_fitted().values.get_width(), 0);

    select_row(1);
    w.view_Sensitive_ChannelAction->trigger();
    ASSERT_NE(w.viewer->get_image(), nullptr);
    EXPECT_NE(w.viewer->get_image(), shown);
    EXPECT_FALSE(w.viewer->windowTitle().endsWith(" *"));
    EXPECT_TRUE(w.viewer->maybe_save_markers());
    EXPECT_EQ(questions.size(), 2u) << "nothing unsaved to ask for";
}

// Opening a dark image in place of the one shown asks before that image's
// unsaved markers go: Cancel keeps the old dark image with its markers and
// name; No replaces it, and the new one starts saved.
TEST_F(ViewerInWindow, ReplacingTheShownDarkImageAsksForItsUnsavedMarkers) {
    w.view_Sensitive_BackgroundAction->trigger();
    ASSERT_NE(w.viewer, nullptr);
    vek::image* dark = add_marker_to_shown_image();
    ASSERT_NE(dark, nullptr);
    vek::imagesList& images = vek::get_images();
    auto node_dark = [] { return vek::get_value<std::string>(QLumeter::paint_node().value("dark_sens_file", true)); };
    const std::string new_dark = dir.file("images/s_20C_060kPa.tif");

    save_answer = QMessageBox::Cancel;
    w.open_dark_image(true, new_dark);
    EXPECT_EQ(questions, std::vector<std::string>{"Save Markers"});
    EXPECT_EQ(images.get_image(dark_sens_name), dark);
    EXPECT_EQ(dark->markers.count(), 1);
    EXPECT_EQ(w.viewer->get_image(), dark);
    EXPECT_TRUE(w.viewer->windowTitle().endsWith(" *"));
    EXPECT_EQ(node_dark(), "images/dark_sens.tif");
    EXPECT_FALSE(w.modified);

    save_answer = QMessageBox::No;
    w.open_dark_image(true, new_dark);
    EXPECT_EQ(questions.size(), 2u);
    vek::image* replaced = images.get_image(dark_sens_name);
    ASSERT_NE(replaced, nullptr);
    EXPECT_EQ(replaced->info.get_name(), new_dark);
    EXPECT_EQ(w.viewer->get_image(), replaced);
    EXPECT_EQ(w.viewer->windowTitle(), "s_20C_060kPa sensitive background");
    EXPECT_EQ(node_dark(), new_dark);
}

// The viewer opens inside the available screen area and comes back there
// after an operation has hidden it, at the size the user gave it.
TEST_F(ViewerInWindow, ViewerStaysOnTheScreen) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    w.setGeometry(area.right() - 200, area.bottom() - 150, 700, 500);
    select_row(0);
    w.view_Sensitive_ChannelAction->trigger();
    ASSERT_NE(w.viewer, nullptr);
    EXPECT_TRUE(area.contains(w.viewer->frameGeometry()));
    w.viewer->resize(area.width() + 400, area.height() + 300);
    w.open_calibration(dir.file("calibration.clb"));
    ASSERT_FALSE(w.viewer->isVisible());
    select_row(0);
    w.view_Sensitive_ChannelAction->trigger();
    EXPECT_TRUE(area.contains(w.viewer->frameGeometry()));

    const QRect chosen(area.left() + 30, area.top() + 20, 640, 420);
    w.viewer->setGeometry(chosen);
    w.open_calibration(dir.file("calibration.clb"));
    select_row(0);
    w.view_Sensitive_ChannelAction->trigger();
    EXPECT_EQ(w.viewer->geometry(), chosen);
}

// The viewer's keys, with the viewer made the active window first, as its
// shortcuts follow the active window.
void viewer_key(VekFieldViewer& viewer, Qt::Key k) {
    viewer.activateWindow();
    QApplication::setActiveWindow(&viewer);
    QTest::keyClick(&viewer, k, Qt::ControlModifier);
}

// Where a file dialog starts: its folder, else the folder of the name it
// proposes.
std::string start_of(const file_dialog_request& r) {
    return r.initial_dir.empty() ? get_abs_dir(r.file_name) : r.initial_dir;
}

// Every file dialog the program shows, in the viewer and in the main
// window, starts in the folder of the calibration opened last in the run,
// wherever the process's current folder is.
TEST_F(ViewerInWindow, EveryFileDialogStartsBesideTheCalibrationOpenedLast) {
    const std::filesystem::path other = std::filesystem::path(dir.file("other"));
    std::filesystem::copy(std::filesystem::path(LUMETER_SOURCE_DIR) / "examples" / "calibration", other,
                          std::filesystem::copy_options::recursive);
    std::vector<file_dialog_request> requests;
    const file_chooser_hook previous =
        set_file_chooser_hook([&requests](const file_dialog_request& r, std::vector<std::string>&) {
            requests.push_back(r);
            return false;
        });
    for (const std::filesystem::path& folder : {other, std::filesystem::path(dir.path())}) {
        SCOPED_TRACE(folder.string());
        w.open_calibration((folder / "calibration.clb").string());
        ASSERT_TRUE(messages.empty()) << messages.front();
        const std::string expected = folder.lexically_normal().string() + "/";
        ASSERT_NE(expected, get_current_dir());
        requests.clear();

        select_row(0);
        w.view_Sensitive_ChannelAction->trigger();
        ASSERT_NE(w.viewer, nullptr);
        viewer_key(*w.viewer, Qt::Key_E);  // Export field
        viewer_key(*w.viewer, Qt::Key_S);  // Save Markers
        viewer_key(*w.viewer, Qt::Key_O);  // Load Markers
        ASSERT_EQ(requests.size(), 3u);
        // The Load dialog offers every form the program reads.
        EXPECT_EQ(requests[2].filter.substr(0, requests[2].filter.find('|')),
                  "Available Files (*.mrk;*.mpt;*.inm;*.apm)");
        QLumeterSettings settings(&w, "Lumeter settings", true);
        settings._csv_file_select->click();
        VekGraphForm graph(&w, nullptr);
        graph.set_exporter(new CalibrationGraphExporter(&graph, w.calibration));
        QTest::mouseClick(graph.save_button, Qt::LeftButton);
        w.fileOpen();
        w.fileSaveAs();
        ASSERT_EQ(requests.size(), 7u);
        for (const file_dialog_request& r : requests) EXPECT_EQ(start_of(r), expected) << r.title << " " << r.filter;
        w.viewer->hide();
    }
    set_file_chooser_hook(previous);
}

// The image view has the keyboard as soon as its viewer opens: + and -
// zoom by the square root of 2 without a click into the image first.
TEST_F(ViewerInWindow, TheOpenedViewerZoomsWithItsKeysAtOnce) {
    select_row(0);
    w.view_Sensitive_ChannelAction->trigger();
    ASSERT_NE(w.viewer, nullptr);
    VekFieldView* view = w.viewer->view();
    EXPECT_EQ(w.viewer->focusWidget(), view);
    w.viewer->activateWindow();
    QApplication::setActiveWindow(w.viewer);
    ASSERT_EQ(QApplication::focusWidget(), view);
    const float before = view->current_zoom();
    QTest::keyClick(QApplication::focusWidget(), '+');
    EXPECT_NEAR(view->current_zoom() / before, std::sqrt(2.0), 1e-5);
    QTest::keyClick(QApplication::focusWidget(), '-');
    EXPECT_NEAR(view->current_zoom(), before, 1e-5 * before);
    // Hidden by a run and shown again, it has the keyboard again.
    w.viewer->hide();
    w.view_Sensitive_ChannelAction->trigger();
    EXPECT_EQ(w.viewer->focusWidget(), view);
}

}  // namespace
