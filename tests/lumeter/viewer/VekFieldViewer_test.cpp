/*
 * Exercises the field viewer window around a VekFieldView. The tests cover which tool bars, menus
 * and shortcuts it builds for its constructor arguments, the status bar text from probing, and the
 * colour bar beside the view. They also cover marker editing with the unsaved mark in the caption,
 * the Save changes question on close, export, and where the window opens on screen. The Viewer
 * fixture shows a 60 x 40 image at zoom 2 in a viewer built with 3 and 1. Tests drive it with
 * mouse and key events and replace the file dialog with a hook, which TearDown puts back from
 * saved_hook.
 */
#include "VekFieldViewer.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QActionGroup>
#include <QGuiApplication>
#include <QImage>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QSignalSpy>
#include <QStatusBar>
#include <QToolBar>

#include <clocale>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <utility>

#include "VekFunctionBar.h"
#include "dlgFile.h"
#include "markersImport.h"
#include "messages.h"
#include "scale_labels.h"
#include "test_support.h"
#include "view_fixture.h"

using namespace view_test;

namespace {

// Returns the first of the viewer's descendant actions with the given object name, or nullptr, so
// tests can also check that an action is absent.
QAction* action(const VekFieldViewer& viewer, const QString& name) {
    for (QAction* a : viewer.findChildren<QAction*>())
        if (a->objectName() == name) return a;
    return nullptr;
}

struct Viewer : ::testing::Test {
    std::unique_ptr<vek::image> img = make_image(60, 40, "wind_on.tif");
    // Built with 3 and 1, the viewer has the image and marker tool bars but no menus and no file
    // actions, as the first test checks.
    VekFieldViewer viewer{nullptr, "Field View", 3, 1, Qt::Window};
    // Holds the hook that was installed before a test set its own. TearDown installs it again, or
    // the default-constructed hook if the test set none.
    file_chooser_hook saved_hook;
    void SetUp() override {
        // The zoom of 2 is what the export title shows as 200%.
        img->get_fashion()->zoom = 2;
        viewer.show();
        (void)QTest::qWaitForWindowExposed(&viewer);
    }
    void TearDown() override { set_file_chooser_hook(saved_hook); }
    QString status() const { return viewer.statusBar()->currentMessage(); }
};

TEST_F(Viewer, ImageAndMarkerToolsInToolBarsWithoutMenusOrFileActions) {
    EXPECT_STREQ(viewer.metaObject()->className(), "VekFieldViewer");
    EXPECT_EQ(viewer.minimumSize(), QSize(600, 400));
    EXPECT_NE(viewer.findChild<QToolBar*>("image operations"), nullptr);
    EXPECT_NE(viewer.findChild<QToolBar*>("marker tools"), nullptr);
    EXPECT_EQ(viewer.findChild<QToolBar*>("file tools"), nullptr);
    EXPECT_EQ(viewer.image_menu, nullptr);
    EXPECT_EQ(viewer.marker_menu, nullptr);
    EXPECT_EQ(action(viewer, "&Open..."), nullptr);
    EXPECT_NE(action(viewer, "Export field"), nullptr);
    // Ten mode actions in one exclusive group, so checking one unchecks the rest.
    EXPECT_EQ(viewer.viewer_modes()->actions().size(), 10);
    EXPECT_TRUE(viewer.viewer_modes()->isExclusive());
    EXPECT_EQ(viewer.view()->objectName(), "Field View");
    EXPECT_EQ(viewer.function_bar()->objectName(), "Function Bar");
    QStringList marker_row;
    for (QAction* a : viewer.findChild<QToolBar*>("marker tools")->actions())
        marker_row << (a->isSeparator() ? "|" : a->text());
    EXPECT_EQ(marker_row.join(","),
              "Add Marker,Move Marker,Revise Marker,Toggle Marker,Edit Marker(s),|,Delete Marker,|,"
              "Revise All Markers,Load Markers,Save Markers,Clear All Markers,|,Options");
    EXPECT_EQ(action(viewer, "Options")->whatsThis(), "Set Marker type and size");
    EXPECT_TRUE(action(viewer, "Options")->shortcut().isEmpty());
    QSignalSpy open(&viewer, &VekFieldViewer::openSignal);
    // Ctrl+C opens only where an Open action exists; none does here, so no openSignal is emitted.
    QTest::keyClick(&viewer, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(open.count(), 0);
}

TEST(VekFieldViewerMenus, AllGroupsInMenus) {
    VekFieldViewer viewer(nullptr, "v", 7, 2);
    ASSERT_NE(viewer.file_menu, nullptr);
    EXPECT_EQ(viewer.file_menu->title(), "&File");
    EXPECT_EQ(viewer.image_menu->title(), "&Image");
    EXPECT_EQ(viewer.marker_menu->title(), "&Marker");
    EXPECT_EQ(viewer.findChild<QToolBar*>("marker tools"), nullptr);
    EXPECT_NE(action(viewer, "&Open..."), nullptr);
    EXPECT_EQ(action(viewer, "&Open...")->shortcut(), QKeySequence("Ctrl+C"));
}

// The viewer's Open asks through the program's file dialogs, so it starts
// where they start.
TEST(VekFieldViewerMenus, OpenAsksThroughTheProgramsFileDialogs) {
    VekFieldViewer viewer(nullptr, "v", 7, 2);
    std::vector<file_dialog_request> requests;
    const file_chooser_hook previous =
        set_file_chooser_hook([&requests](const file_dialog_request& r, std::vector<std::string>& chosen) {
            requests.push_back(r);
            chosen = {"/x/p.vux"};
            return true;
        });
    // The start folder and the hook are both reset before any check runs, so a failing check
    // cannot leave them set for other tests.
    set_dialog_start_folder("/calib/");
    QSignalSpy open(&viewer, &VekFieldViewer::openSignal);
    viewer.open();
    set_dialog_start_folder("");
    set_file_chooser_hook(previous);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].title, "Choose a file to open");
    EXPECT_EQ(requests[0].filter, "VEK Projects|*.vux;*.xml|All files|*.*||");
    EXPECT_EQ(requests[0].dialog, file_dialog_request::kind::open);
    // The request names the viewer as owner and starts in the folder set above, and the chosen
    // path comes out unchanged through openSignal.
    EXPECT_EQ(requests[0].owner, &viewer);
    EXPECT_EQ(requests[0].initial_dir, "/calib/");
    ASSERT_EQ(open.count(), 1);
    EXPECT_EQ(open.at(0).at(0).toString(), "/x/p.vux");
}

TEST_F(Viewer, SetImageWithEmptyCaptionKeepsTheCaptionAndSelectsProbe) {
    viewer.setWindowTitle("before");
    // Zoom-in mode comes first, so the check below sees set_image switch back to the probe action.
    viewer.view()->zoom_in_mode();
    viewer.set_image(img.get(), "");
    EXPECT_EQ(viewer.windowTitle(), "before");
    EXPECT_TRUE(viewer.probe_action->isChecked());
    EXPECT_EQ(viewer.view()->get_image(), img.get());
    viewer.set_image(img.get(), "wind on");
    EXPECT_EQ(viewer.windowTitle(), "wind on");
    // A null image is accepted and clears the view's image.
    viewer.set_image(nullptr, "");
    EXPECT_EQ(viewer.view()->get_image(), nullptr);
}

TEST_F(Viewer, ProbeTextsInTheStatusBar) {
    viewer.set_image(img.get(), "x");
    // From the texts below: the first flag gives Background. Otherwise the second flag gives Iref
    // with six decimals and a trailing space, or ROI excluded when it is false. The third flag
    // appends the U and V vector values.
    viewer.show_probe(3, 4, 1.5f, true, true, false, 0, 0);
    EXPECT_EQ(status(), "x=3 y=4, Background");
    viewer.show_probe(3, 4, 1.5f, false, true, false, 0, 0);
    EXPECT_EQ(status(), "x=3 y=4, Iref=1.500000 ");
    viewer.show_probe(5, 6, 1.5f, false, false, true, 0.25f, -2);
    EXPECT_EQ(status(), "x=5 y=6, ROI excluded; vectors: U=0.250000, V=-2.000000");
}

// A user whose C library formats numbers with a decimal comma still reads
// the probe's values with a point, as every other number of the program.
TEST_F(Viewer, ProbeTextsDoNotFollowTheNumericLocale) {
    viewer.set_image(img.get(), "x");
    // The previous numeric locale is copied into a string because setlocale's returned text may be
    // overwritten by the next call. The test is skipped where the German locale is missing.
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    if (!std::setlocale(LC_NUMERIC, "de_DE.utf8")) GTEST_SKIP() << "no German locale installed";
    viewer.show_probe(3, 4, 1.5f, false, true, true, 0.25f, -2);
    const std::string text = status().toStdString();
    // Restored before the check, so a failing check does not leave the German numeric locale for
    // later tests.
    std::setlocale(LC_NUMERIC, previous.c_str());
    EXPECT_EQ(text, "x=3 y=4, Iref=1.500000 ; vectors: U=0.250000, V=-2.000000");
}

TEST_F(Viewer, MouseOverTheViewShowsTheValue) {
    viewer.set_image(img.get(), "x");
    VekFieldView& view = *viewer.view();
    // A y far past the content scrolls as far as the view allows, so the pointer positions below
    // start from a known scroll state.
    view.setContentsPos(0, 100000);
    move(view, at_pixel(view, 4, 2));
    // 24.000000 is the value make_image put at pixel (4, 2).
    EXPECT_EQ(status(), "x=4 y=2, Iref=24.000000 ");
}

// The value in the status bar is the one under the pointer, or none: it
// clears when the pointer leaves the image or the view, and when the image
// changes.
TEST_F(Viewer, ProbeTextClearsWhenThePointerLeavesOrTheImageChanges) {
    viewer.set_image(img.get(), "x");
    VekFieldView& view = *viewer.view();
    view.setContentsPos(0, 100000);
    move(view, at_pixel(view, 4, 2));
    ASSERT_EQ(status(), "x=4 y=2, Iref=24.000000 ");
    move(view, at_pixel(view, 70, 2));  // right of the image's last column
    EXPECT_EQ(status(), "");

    move(view, at_pixel(view, 4, 2));
    ASSERT_FALSE(status().isEmpty());
    // A Leave event sent straight to the viewport clears the text without moving the pointer.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(view.viewport(), &leave);
    EXPECT_EQ(status(), "");

    move(view, at_pixel(view, 4, 2));
    ASSERT_FALSE(status().isEmpty());
    std::unique_ptr<vek::image> other = make_image(30, 20, "other.tif");
    other->get_fashion()->zoom = 2;
    // Showing another image clears the text until the pointer moves again, and the next move reads
    // the new image.
    viewer.set_image(other.get(), "other");
    EXPECT_EQ(status(), "");
    move(view, at_pixel(view, 3, 1));
    EXPECT_EQ(status(), "x=3 y=1, Iref=13.000000 ");
    viewer.set_image(nullptr, "");
    EXPECT_EQ(status(), "");
}

// With the file group, every key still belongs to one action: "&Save" has
// Ctrl+S, "Save as..." Ctrl+Shift+S, and the markers are saved with
// Ctrl+Alt+S.
TEST(VekFieldViewerKeys, UniqueWithEveryGroup) {
    for (int groups : {1, 2, 3, 7}) {
        VekFieldViewer viewer(nullptr, "v", groups, 3);
        // Maps each shortcut's text to the names of the actions that carry it; a list longer than
        // one is a clash, reported with the groups value.
        std::map<QString, QStringList> owners;
        for (QAction* a : viewer.findChildren<QAction*>())
            if (!a->shortcut().isEmpty()) owners[a->shortcut().toString()] << a->objectName();
        for (const auto& key : owners)
            EXPECT_EQ(key.second.size(), 1) << "groups " << groups << ": " << key.first.toStdString() << " for "
                                            << key.second.join(", ").toStdString();
    }
    VekFieldViewer with_files(nullptr, "v", 7, 1);
    EXPECT_EQ(action(with_files, "&Save")->shortcut(), QKeySequence("Ctrl+S"));
    EXPECT_EQ(action(with_files, "&Save as...")->shortcut(), QKeySequence("Ctrl+Shift+S"));
    EXPECT_EQ(action(with_files, "Save Markers")->shortcut(), QKeySequence("Ctrl+Alt+S"));
    VekFieldViewer without(nullptr, "v", 3, 1);
    // With groups 3 there are no file actions, so Save Markers takes plain Ctrl+S.
    EXPECT_EQ(action(without, "Save Markers")->shortcut(), QKeySequence("Ctrl+S"));
}

// The viewer opens wholly inside the screen's available area, also when it
// was made larger than the screen or placed beyond it, and keeps a place and
// size the user gave it that fit.
TEST(VekFieldViewerScreen, OpensInsideTheAvailableArea) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    VekFieldViewer viewer(nullptr, "v", 3, 1, Qt::Window);
    // Twice the available size and placed near the bottom-right corner, so both the size and the
    // position must be pulled in when the window is shown.
    viewer.resize(area.width() * 2, area.height() * 2);
    viewer.move(area.right() - 100, area.bottom() - 50);
    viewer.show();
    (void)QTest::qWaitForWindowExposed(&viewer);
    EXPECT_TRUE(area.contains(viewer.frameGeometry()))
        << viewer.frameGeometry().width() << " x " << viewer.frameGeometry().height();

    // Hiding and showing again must keep the window inside as well.
    viewer.hide();
    viewer.show();
    EXPECT_TRUE(area.contains(viewer.frameGeometry()));

    const QRect chosen(area.left() + 20, area.top() + 10, 620, 430);
    // A geometry that fits is kept exactly across hide and show.
    viewer.setGeometry(chosen);
    viewer.hide();
    viewer.show();
    EXPECT_EQ(viewer.geometry(), chosen);
}

// On screen the bar beside the view takes the width its labels need, for a
// 16-bit range and again for a small one.
TEST_F(Viewer, ColourBarOnScreenHoldsItsLabels) {
    // A 16-bit range, a small range, and a signed range whose labels carry a minus sign.
    for (const auto& range : {std::pair{0.0, 65535.0}, std::pair{0.0, 10.0}, std::pair{-65535.0, 65535.0}}) {
        img->get_fashion()->set_paint_range(range.first, range.second);
        viewer.set_image(img.get(), "x");
        // Lets pending layout events run so the bar has taken its new width.
        QApplication::processEvents();
        VekFunctionBar& bar = *viewer.function_bar();
        EXPECT_EQ(bar.width(), bar.needed_width()) << range.second;
        QImage picture(bar.size(), QImage::Format_RGB32);
        QPainter painter(&picture);
        painter.setFont(bar.font());
        // Every label must end at least two pixels left of the bar's right edge.
        for (const VekFunctionBar::label& l : bar.labels(&painter, bar.rect()))
            EXPECT_LE(l.box.right(), bar.width() - 2) << l.text.toStdString();
    }
}

// The bar of a 700 x 500 viewer writes every range so that it reads right:
// neighbours apart, the ends stated, no digits beyond a float's, and no
// wider than such labels need.
TEST_F(Viewer, ColourBarStatesSmallAndHugeRanges) {
    viewer.resize(700, 500);
    const float float_max = std::numeric_limits<float>::max();
    // exact_ends is passed to expect_sound_scale and is false only for the two ranges that reach
    // 3.4e38 and the float maximum.
    const struct {
        double min, max;
        bool exact_ends;
    } ranges[] = {{0.0045, 0.0135, true},    {-0.00045, 0.00045, true}, {-4.5e-5, 4.5e-5, true},
                  {4.5e-14, 1.35e-13, true}, {0, 3.4e38, false},        {-float_max, float_max, false},
                  {0, 65535, true},          {0.0001, 0.0025, true}};
    for (const auto& r : ranges) {
        SCOPED_TRACE(std::to_string(r.min) + " to " + std::to_string(r.max));
        img->get_fashion()->set_paint_range(r.min, r.max);
        viewer.set_image(img.get(), "x");
        QApplication::processEvents();
        VekFunctionBar& bar = *viewer.function_bar();
        EXPECT_EQ(bar.width(), bar.needed_width());
        const QFontMetrics metrics(bar.font());
        // The width may not exceed the width of the text -8.88888888e-88 plus 16 fixed pixels (2 +
        // 10 + 3 + 1).
        EXPECT_LE(bar.width(), 2 + 10 + 3 + metrics.horizontalAdvance("-8.88888888e-88") + 1);
        QImage picture(bar.size(), QImage::Format_RGB32);
        QPainter painter(&picture);
        painter.setFont(bar.font());
        const auto texts = bar.labels(&painter, bar.rect());
        EXPECT_GE(texts.size(), 3u);
        scale_test::expect_sound_scale(texts, r.min, r.max, r.exact_ends);
    }
}

TEST_F(Viewer, RegionOfInterestGoesToTheViewAndBack) {
    viewer.set_image(img.get(), "x");
    // The corners come back exactly as given, even with the second corner above and left of the
    // first.
    viewer.set_roi(true, 20, 15, 5, 3);
    EXPECT_TRUE(viewer.view()->show_roi);
    EXPECT_EQ(std::vector<int>({viewer.roi_x1(), viewer.roi_y1(), viewer.roi_x2(), viewer.roi_y2()}),
              std::vector<int>({20, 15, 5, 3}));
}

TEST_F(Viewer, MarkerPressesMarkTheCaptionOnceAndSavingClearsIt) {
    lumeter_test::temp_dir dir;
    viewer.set_image(img.get(), "wind on");
    img->markers.add(10, 10, 1, 0);
    VekFieldView& view = *viewer.view();
    view.setContentsPos(0, 100000);
    // Two presses in toggle mode; the caption gains one " *" while modifiedChanged is counted
    // twice.
    view.marker_toggle_mode();
    QSignalSpy spy(&viewer, &VekFieldViewer::modifiedChanged);
    press(view, at_pixel(view, 30, 30));
    press(view, at_pixel(view, 31, 30));
    EXPECT_EQ(viewer.windowTitle(), "wind on *");
    EXPECT_EQ(spy.count(), 2);
    const std::string file = dir.file("m.mpt");
    // Save Markers asks the hook for a file, and writing it clears the mark.
    saved_hook = set_file_chooser_hook([file](const file_dialog_request&, std::vector<std::string>& out) {
        out = {file};
        return true;
    });
    view.save_markers();
    EXPECT_EQ(viewer.windowTitle(), "wind on");
    EXPECT_TRUE(std::filesystem::exists(file));
}

// Revise All on a marker between two spots leaves it and says so; the
// caption does not call the markers changed until a marker moves.
TEST_F(Viewer, ReviseAllMarksTheCaptionOnlyWhenAMarkerMoves) {
    // Builds a field of 100 with two round dips centred at x 20.3 and 26.3 on row 20.2. Each erfc
    // term is about 2 well inside radius 2, which takes off 60; it falls to 1 at radius 2 and to
    // near 0 a few pixels beyond.
    for (int r = 0; r < 40; ++r)
        for (int c = 0; c < 60; ++c) {
            double v = 100;
            for (double x : {20.3, 26.3}) v -= 30 * std::erfc((std::hypot(c - x, r - 20.2) - 2) / 0.99);
            img->get_field()->at(c, r) = static_cast<float>(v);
        }
    viewer.set_image(img.get(), "wind on");
    // The marker sits at 23.3, 3 pixels from each dip and midway between them.
    img->markers.add(23.3, 20.2, 1, 0);
    std::vector<std::string> messages;
    vek::set_custom_message_fun([&](const std::string& t) { messages.push_back(t); }, nullptr);
    QAction* revise_all = action(viewer, "Revise All Markers");
    ASSERT_NE(revise_all, nullptr);
    revise_all->trigger();
    EXPECT_EQ(viewer.windowTitle(), "wind on");
    EXPECT_EQ(img->markers.at(0).x, 23.3);
    EXPECT_EQ(messages.size(), 1u);
    // Half a pixel from the left dip, the marker is revised onto it, the caption is marked and no
    // further message is given.
    img->markers.at(0).x = 20.8;
    revise_all->trigger();
    vek::set_default_message_fun();
    EXPECT_NEAR(img->markers.at(0).x, 20.3, 0.1);
    EXPECT_EQ(viewer.windowTitle(), "wind on *");
    EXPECT_EQ(messages.size(), 1u);
}

TEST_F(Viewer, DisablingMarkersDisablesOnlyTheToolBar) {
    // Only the tool bar is disabled. The actions stay enabled, so their shortcuts still work, as
    // Ctrl+T switching to toggle mode shows.
    viewer.enable_markers(false);
    EXPECT_FALSE(viewer.findChild<QToolBar*>("marker tools")->isEnabled());
    EXPECT_TRUE(action(viewer, "Add Marker")->isEnabled());
    viewer.set_image(img.get(), "x");
    viewer.activateWindow();
    QTest::keyClick(&viewer, Qt::Key_T, Qt::ControlModifier);
    EXPECT_EQ(viewer.view()->current_mode(), viewer.view()->mode(VekFieldView::marker_toggle_index));
}

TEST_F(Viewer, VectorActionFollowsTheGrid) {
    viewer.set_image(img.get(), "x");
    EXPECT_FALSE(viewer.vector_action->isEnabled());
    QSignalSpy grid(viewer.view(), &VekFieldView::grid_present);
    // After the grid is added the image is set again, and then the vector action and the grid
    // options become enabled.
    add_grid(*img, 6, 4, 10);
    viewer.set_image(img.get(), "x");
    EXPECT_TRUE(viewer.vector_action->isEnabled());
    EXPECT_TRUE(viewer.vector_action->isChecked());
    EXPECT_TRUE(viewer.grid_options()->isEnabled());
    // Triggering the checked action hides the vectors and unchecks it.
    viewer.vector_action->trigger();
    EXPECT_FALSE(viewer.view()->display.shown);
    EXPECT_FALSE(viewer.vector_action->isChecked());
}

TEST_F(Viewer, ExportChoosesTheFormByTheExtensionInEitherCase) {
    lumeter_test::temp_dir dir;
    viewer.set_image(img.get(), "x");
    std::string file = dir.file("picture.png");
    std::vector<std::string> extensions;
    std::vector<std::string> added;  // what the dialog adds to a bare name
    // Records each request's filter and default extension, and answers with the current value of
    // file, which the test changes between exports.
    saved_hook = set_file_chooser_hook([&](const file_dialog_request& r, std::vector<std::string>& out) {
        extensions.push_back(r.filter);
        added.push_back(r.default_extension);
        out = {file};
        return true;
    });
    viewer.image_export();
    EXPECT_FALSE(QImage(QString::fromStdString(file), "PNG").isNull());
    file = dir.file("field.dat");
    viewer.image_export();
    std::ifstream in(file);
    std::string first;
    std::getline(in, first);
    // The dat form starts with a title made of the image name and the zoom in percent, where 2
    // gives 200%.
    EXPECT_EQ(first, "TITLE=\"wind_on.tif 200%\"");
    // An upper-case extension names the same format.
    file = dir.file("FIELD.DAT");
    viewer.image_export();
    std::ifstream upper(file);
    std::getline(upper, first);
    EXPECT_EQ(first, "TITLE=\"wind_on.tif 200%\"");
    // The upper-case .DAT file is written in the dat form, so it does not load as PNG.
    EXPECT_TRUE(QImage(QString::fromStdString(file), "PNG").isNull());
    ASSERT_FALSE(extensions.empty());
    EXPECT_NE(extensions[0].find("png"), std::string::npos);
    EXPECT_NE(extensions[0].find("dat"), std::string::npos);
    EXPECT_EQ(added[0], "png") << "a bare name is not written without an extension";
}

TEST_F(Viewer, FailedExportIsToldAndRestoresTheCursor) {
    lumeter_test::temp_dir dir;
    viewer.set_image(img.get(), "x");
    // The folder missing does not exist, so the file cannot be opened for writing.
    const std::string file = dir.file("missing/field.dat");
    saved_hook = set_file_chooser_hook([&](const file_dialog_request&, std::vector<std::string>& out) {
        out = {file};
        return true;
    });
    std::string told;
    vek::set_custom_message_fun([&told](const std::string& text) { told = text; },
                                [](const std::string&) { return false; });
    lumeter_test::log_capture log;
    viewer.image_export();
    vek::set_default_message_fun();
    // The message names the file and the reason, and no override cursor may be left after the
    // failure.
    EXPECT_EQ(told, "Can't export the field into " + file + ": Can't open file for writing!");
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// The status bar names the pixel the picture shows under the pointer,
// wherever on that pixel the pointer is, at every zoom.
TEST_F(Viewer, StatusBarNamesThePixelUnderThePointer) {
    // Marks one pixel as background, so a hit there reads Background and its neighbour reads an
    // Iref value.
    img->get_bkgr()->at(10, 31) = 1;
    VekFieldView& view = *viewer.view();
    for (float zoom : {1.0f, 2.0f, 4.0f}) {
        img->get_fashion()->zoom = zoom;
        viewer.set_image(img.get(), "x");
        // Opposite corners of the pixel's screen area must name the same pixel at zooms 1, 2 and
        // 4, both for a press and release and for a plain move.
        for (const QPoint& at : {screen_area(view, 10, 31).topLeft(), screen_area(view, 10, 31).bottomRight()}) {
            press(view, at);
            release(view, at);
            EXPECT_EQ(status(), "x=10 y=31, Background") << zoom;
        }
        for (const QPoint& at : {screen_area(view, 11, 31).topRight(), screen_area(view, 11, 31).bottomLeft()}) {
            move(view, at);
            EXPECT_EQ(status(), "x=11 y=31, Iref=321.000000 ") << zoom;
        }
    }
}

// The viewer's keys: the window is made the active one first, as the
// shortcuts follow it.
void key(VekFieldViewer& viewer, Qt::Key k) {
    viewer.activateWindow();
    QApplication::setActiveWindow(&viewer);
    QTest::keyClick(&viewer, k, Qt::ControlModifier);
}

// Closing the viewer with unsaved markers asks "Save changes?": Cancel keeps
// the window open and the markers unsaved, No closes without saving, Yes
// saves and closes.
TEST_F(Viewer, ClosingWithUnsavedMarkersAsksFirst) {
    lumeter_test::temp_dir dir;
    const std::string file = dir.file("m.mrk");
    img->get_field()->fill(7);
    VekFieldView& view = *viewer.view();
    const struct {
        QMessageBox::StandardButton answer;
        bool closed, saved;
    } rows[] = {{QMessageBox::Cancel, false, false}, {QMessageBox::No, true, false}, {QMessageBox::Yes, true, true}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.answer);
        // The markers and their name are cleared so each row starts from the same state.
        img->markers.clear();
        img->markers.set_name("");
        viewer.show();
        viewer.set_image(img.get(), "wind on");
        key(viewer, Qt::Key_A);  // Add Marker
        ASSERT_EQ(view.current_mode(), view.mode(VekFieldView::marker_add_index));
        press(view, screen_area(view, 20, 20).center());
        release(view, screen_area(view, 20, 20).center());
        ASSERT_EQ(img->markers.count(), 1);
        ASSERT_EQ(viewer.windowTitle(), "wind on *");
        saved_hook = set_file_chooser_hook([file](const file_dialog_request&, std::vector<std::string>& out) {
            out = {file};
            return true;
        });
        QString text, caption;
        // Answers the coming message box with the row's button and records its text and caption.
        answer_box(r.answer, &text, &caption);
        EXPECT_EQ(viewer.close(), r.closed);
        EXPECT_EQ(text, "Save changes?");
        EXPECT_EQ(caption, "Save Markers");
        EXPECT_EQ(viewer.isVisible(), !r.closed);
        EXPECT_EQ(viewer.windowTitle(), r.closed ? "wind on" : "wind on *");
        EXPECT_EQ(std::filesystem::exists(file), r.saved);
        EXPECT_EQ(img->markers.count(), 1);
        // Reset so the next row starts unmodified, including after the Cancel row left the markers
        // unsaved.
        view.modified = false;
    }
    // Nothing unsaved: no question.
    viewer.show();
    QString text;
    // Cancel would keep the window open, so close returning true with no text shows that no box
    // was raised.
    answer_box(QMessageBox::Cancel, &text);
    EXPECT_TRUE(viewer.close());
    QApplication::processEvents();
    EXPECT_TRUE(text.isEmpty());
}

// Unsaved means the markers of the image shown: another image, or none,
// starts saved, and so does the first one shown again (its markers were
// given up by whoever replaced it, after asking).
TEST_F(Viewer, UnsavedMarkersDoNotCarryOverToAnotherImage) {
    std::unique_ptr<vek::image> other = make_image(60, 40, "other.tif");
    img->get_field()->fill(7);
    VekFieldView& view = *viewer.view();
    viewer.set_image(img.get(), "wind on");
    key(viewer, Qt::Key_A);  // Add Marker
    press(view, screen_area(view, 20, 20).center());
    release(view, screen_area(view, 20, 20).center());
    ASSERT_EQ(img->markers.count(), 1);
    ASSERT_EQ(viewer.windowTitle(), "wind on *");
    // The same image again keeps its unsaved state.
    viewer.set_image(img.get(), "wind on");
    EXPECT_TRUE(view.modified);
    // Another image, no image, and the first image again each start unmodified, and
    // maybe_save_markers then returns true without asking.
    for (vek::image* next : {other.get(), static_cast<vek::image*>(nullptr), img.get()}) {
        viewer.set_image(next, "next");
        EXPECT_FALSE(view.modified) << next;
        EXPECT_FALSE(viewer.windowTitle().endsWith(" *")) << next;
        QString text;
        answer_box(QMessageBox::Cancel, &text);
        EXPECT_TRUE(viewer.maybe_save_markers());
        QApplication::processEvents();
        EXPECT_TRUE(text.isEmpty()) << "nothing to ask for";
    }
    EXPECT_EQ(img->markers.count(), 1);
}

// Load Markers from a file that cannot be read, or cancelled, leaves the
// markers, the file Save Markers writes and the caption as they were.
TEST_F(Viewer, FailedOrCancelledLoadKeepsWhereSaveMarkersWrites) {
    lumeter_test::temp_dir dir;
    const std::string good = dir.file("good.mrk");
    const std::string broken = dir.file("broken.mrk");
    write_good_and_broken(good, broken, 1);
    // The hook answers good.mrk, then broken.mrk, then an empty answer for every later call,
    // because the index is held at 2; the empty answer returns false.
    std::vector<std::string> answers = {good, broken, ""};
    int asked = 0;
    saved_hook = set_file_chooser_hook([&](const file_dialog_request&, std::vector<std::string>& out) {
        const std::string a = answers[static_cast<std::size_t>(std::min(asked++, 2))];
        if (a.empty()) return false;
        out = {a};
        return true;
    });
    std::string told;
    vek::set_custom_message_fun([&told](const std::string& text) { told = text; },
                                [](const std::string&) { return false; });
    viewer.set_image(img.get(), "wind on");
    key(viewer, Qt::Key_O);  // Load Markers: good.mrk
    ASSERT_EQ(asked, 1);
    ASSERT_EQ(img->markers.count(), 1);
    // Save Markers writes back into good.mrk without asking, so asked stays 1.
    key(viewer, Qt::Key_S);  // Save Markers, back into good.mrk
    EXPECT_EQ(asked, 1);
    ASSERT_EQ(viewer.windowTitle(), "wind on");
    key(viewer, Qt::Key_O);  // broken.mrk
    EXPECT_FALSE(told.empty());
    EXPECT_EQ(viewer.windowTitle(), "wind on");
    key(viewer, Qt::Key_O);  // cancelled
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(viewer.windowTitle(), "wind on");
    vek::set_default_message_fun();
    // Changes a marker directly, without marking the caption, so the save below shows that
    // good.mrk is still the target.
    img->markers.markers[0].x = 14;
    key(viewer, Qt::Key_S);
    EXPECT_EQ(asked, 3) << "saved where the markers were read from";
    // The broken file is neither rewritten nor taken as the save target.
    EXPECT_EQ(lumeter_test::read_file(broken), "<not a marker file");
    vek::markerSet back;
    read_markers(good, back, 40);
    ASSERT_EQ(back.count(), 1);
    EXPECT_EQ(back.at(0).x, 14);
}

// The view has the keyboard as soon as the window opens: + and - zoom by
// the square root of 2 without a click into the image first.
TEST_F(Viewer, TheViewHasTheKeyboardOnceTheWindowOpens) {
    viewer.set_image(img.get(), "x");
    EXPECT_EQ(viewer.focusWidget(), viewer.view());
    viewer.activateWindow();
    QApplication::setActiveWindow(&viewer);
    ASSERT_EQ(QApplication::focusWidget(), viewer.view());
    const float before = viewer.view()->current_zoom();
    QTest::keyClick(QApplication::focusWidget(), '+');
    EXPECT_NEAR(viewer.view()->current_zoom() / before, std::sqrt(2.0), 1e-5);
    // Closed and opened again, the same.
    viewer.hide();
    // Focus is moved to the status bar while the window is hidden; showing it again must give
    // focus back to the view.
    viewer.statusBar()->setFocus();
    viewer.show();
    EXPECT_EQ(viewer.focusWidget(), viewer.view());
}

// Load Markers offers every form the program reads, and reads each: the
// geometry markers' apm among them.
TEST_F(Viewer, LoadMarkersOffersEveryFormItReads) {
    lumeter_test::temp_dir dir;
    const std::string file = dir.file("points.apm");
    // Two rows in the apm form; the second row is read as a marker at x 4 and y 5.
    lumeter_test::write_file(file, "1 2 3\n4 5 6\n");
    std::vector<std::string> filters;
    saved_hook = set_file_chooser_hook([&](const file_dialog_request& r, std::vector<std::string>& out) {
        filters.push_back(r.filter);
        out = {file};
        return true;
    });
    viewer.set_image(img.get(), "x");
    key(viewer, Qt::Key_O);
    ASSERT_EQ(filters.size(), 1u);
    EXPECT_EQ(filters[0],
              "Available Files (*.mrk;*.mpt;*.inm;*.apm)|*.mrk;*.mpt;*.inm;*.apm|Markers Files (*.mrk)|*.mrk|"
              "Markers v.2.52 Files (*.mpt)|*.mpt|Markers v.2.00 Files (*.inm)|*.inm|"
              "Geometry Markers Files (*.apm)|*.apm||");
    ASSERT_EQ(img->markers.count(), 2);
    EXPECT_EQ(img->markers.at(1).x, 4);
    EXPECT_EQ(img->markers.at(1).y, 5);
}

TEST_F(Viewer, ClosingReturnsTheViewToProbingAndAnnounces) {
    viewer.set_image(img.get(), "x");
    // Graph mode is set before closing, so the reset to the default mode can be seen.
    viewer.view()->show_graph_mode();
    QSignalSpy finished(&viewer, &VekFieldViewer::finished);
    viewer.close();
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(viewer.view()->current_mode(), viewer.view()->mode(VekFieldView::default_mode));
}

}  // namespace
