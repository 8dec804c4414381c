// Markers in the field view: drawing, the six marker modes and the marker
// slots.
#include <gtest/gtest.h>

#include <QDialog>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <tuple>

#include <sys/stat.h>

#include "dlgFile.h"
#include "markersImport.h"
#include "markers_io.h"
#include "messages.h"
#include "test_support.h"
#include "view_fixture.h"
#include "view_modes.h"

using namespace view_test;

namespace {

// 60 x 40 at 100 with a dark spot centred on pixel (20, 15).
std::unique_ptr<vek::image> spot_image() {
    auto img = make_image(60, 40);
    for (int r = 0; r < 40; ++r)
        for (int c = 0; c < 60; ++c) {
            const double d2 = (c - 20) * (c - 20) + (r - 15) * (r - 15);
            img->get_field()->at(c, r) = static_cast<float>(100 - 50 * std::exp(-d2 / 4.0));
        }
    return img;
}

struct ViewMarkers : ::testing::Test {
    std::unique_ptr<vek::image> img = spot_image();
    VekFieldView view;
    file_chooser_hook saved_hook;
    void SetUp() override {
        img->get_fashion()->zoom = 2;
        fix_view(view, 400, 300);
        view.set_image(img.get());
    }
    void TearDown() override { set_file_chooser_hook(saved_hook); }
    void click(double x, double y) {
        press(view, at_pixel(view, x, y));
        release(view, at_pixel(view, x, y));
    }
    // The next file dialog returns file (false: cancelled).
    void answer_file(const std::string& file, bool accept = true) {
        saved_hook = set_file_chooser_hook([file, accept](const file_dialog_request&, std::vector<std::string>& out) {
            if (accept) out = {file};
            return accept;
        });
    }
    const vek::markerSet& markers() const { return img->markers; }
};

TEST_F(ViewMarkers, AddBesideASpotPlacesTheMarkerOnItsCentre) {
    view.marker_add_mode();
    click(21, 15);
    ASSERT_EQ(markers().count(), 1);
    EXPECT_NEAR(markers().at(0).x, 20, 0.05);
    EXPECT_NEAR(markers().at(0).y, 15, 0.05);
    EXPECT_EQ(markers().at(0).id, 1);
    EXPECT_TRUE(markers().at(0).active);
    EXPECT_TRUE(markers().has_x && markers().has_y);
}

TEST_F(ViewMarkers, AddTooFarFromTheSpotAsks) {
    view.marker_add_mode();
    QString text, caption;
    answer_box(QMessageBox::No, &text, &caption);
    click(23, 15);
    EXPECT_EQ(caption, "Marker Add");
    EXPECT_EQ(text, "Local Min or Max not found.\n\nWould You like to mark central point?");
    EXPECT_EQ(markers().count(), 0);
    answer_box(QMessageBox::Yes);
    click(23, 15);
    ASSERT_EQ(markers().count(), 1);
    EXPECT_EQ(markers().at(0).x, 23);
    EXPECT_EQ(markers().at(0).y, 15);
}

TEST_F(ViewMarkers, AddOverAFlatOrBackgroundAreaTakesTheClickedPixel) {
    img->get_field()->fill(7);
    img->get_bkgr()->at(5, 6) = 1;
    view.marker_add_mode();
    click(5, 5);
    ASSERT_EQ(markers().count(), 1);
    EXPECT_NEAR(markers().at(0).x, 5, 1e-9);
    EXPECT_NEAR(markers().at(0).y, 5, 1e-9);
}

// Added markers at every zoom and scroll position: the search starts from
// the pixel the picture shows under the pointer, wherever in its area the
// click falls; a click beyond the image adds nothing.
struct MarkerAddAt : ::testing::TestWithParam<std::tuple<float, int>> {
    std::unique_ptr<vek::image> img = spot_image();
    VekFieldView view;
    void SetUp() override {
        img->get_fashion()->zoom = std::get<0>(GetParam());
        fix_view(view, 200, 200);
        view.set_image(img.get());
        const int shift = std::get<1>(GetParam());
        view.setContentsPos(shift, 100000);  // scrolled right where the image is wider than the view
        view.marker_add_mode();
    }
};

// Over a flat area the marker takes the pixel itself; two pixels beside a
// spot (within half of marker size 4) it finds the spot's centre.
TEST_P(MarkerAddAt, SearchStartsFromThePixelUnderThePointer) {
    const struct {
        bool flat;
        int c, r;
        double x, y, tolerance;
    } rows[] = {{false, 22, 15, 20, 15, 0.05}, {true, 9, 6, 9, 6, 0}};
    for (const auto& row : rows) {
        if (row.flat) img->get_field()->fill(7);
        for (const QPoint& at : area_spots(view, row.c, row.r)) {
            img->markers.clear();
            answer_box(QMessageBox::No);  // no question is expected
            press(view, at);
            release(view, at);
            ASSERT_EQ(img->markers.count(), 1) << at.x() << "," << at.y();
            EXPECT_NEAR(img->markers.at(0).x, row.x, row.tolerance) << at.x() << "," << at.y();
            EXPECT_NEAR(img->markers.at(0).y, row.y, row.tolerance) << at.x() << "," << at.y();
        }
    }
}

TEST_P(MarkerAddAt, ClickBeyondTheImageAddsNothing) {
    const QRect first = screen_area(view, 0, 0);
    const QRect top = screen_area(view, 5, 39);
    const QRect last = screen_area(view, 59, 0);
    // Left of column 0 when scrolled, below row 0, above the top row (the
    // picture's first contents row shows no row), right of the last column.
    std::vector<QPoint> outside = {QPoint(first.left() - 1, first.top()), QPoint(first.left(), first.bottom() + 1),
                                   QPoint(last.right() + 1, last.top())};
    if (top.top() > 0) outside.push_back(QPoint(top.left(), top.top() - 1));
    QString asked;
    for (const QPoint& at : outside) {
        if (at.x() < 0 || at.y() < 0 || at.x() >= 200 || at.y() >= 200) continue;
        answer_box(QMessageBox::Yes, &asked);
        press(view, at);
        release(view, at);
        EXPECT_EQ(img->markers.count(), 0) << at.x() << "," << at.y();
    }
    QApplication::processEvents();
    EXPECT_TRUE(asked.isEmpty()) << asked.toStdString();
}

// A marker is drawn amid the screen pixels that show its pixel.
TEST_P(MarkerAddAt, MarkerIsDrawnOverItsPixel) {
    for (const QPoint& at : {QPoint(9, 6), QPoint(30, 20), QPoint(44, 33)}) {
        img->markers.clear();
        img->markers.add(at.x(), at.y(), 1, 0);
        const QSize size = view.viewport()->size();
        QImage shot(size, QImage::Format_RGB32);
        shot.fill(Qt::white);
        QPainter painter(&shot);
        painter.translate(-view.contentsX(), -view.contentsY());
        view.draw_markers(&painter, view.contentsX(), view.contentsY(), size.width(), size.height(), false, 0);
        painter.end();
        QRect drawn;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                if (shot.pixel(x, y) != qRgb(255, 255, 255)) drawn |= QRect(x, y, 1, 1);
        ASSERT_EQ(drawn.size(), QSize(5, 5)) << at.x() << "," << at.y();
        EXPECT_TRUE(screen_area(view, at.x(), at.y()).contains(drawn.center())) << at.x() << "," << at.y();
    }
}

INSTANTIATE_TEST_SUITE_P(ZoomAndScroll, MarkerAddAt,
                         ::testing::Combine(::testing::Values(1.0f, 2.0f, 4.0f, static_cast<float>(std::sqrt(2.0))),
                                            ::testing::Values(0, 5)));

TEST_F(ViewMarkers, NewIdFollowsTheLargest) {
    img->markers.add(1, 1, 1, 1);
    img->markers.add(2, 2, 1, 2);
    img->markers.add(3, 3, 1, 5);
    view.marker_add_mode();
    answer_box(QMessageBox::Yes);
    click(50, 30);
    ASSERT_EQ(markers().count(), 4);
    EXPECT_EQ(markers().at(3).id, 6);
}

TEST_F(ViewMarkers, ToggleActsOnTheEarlierOfTwoNearMarkers) {
    img->markers.add(30, 20, 1, 0);
    img->markers.add(31, 21, 1, 0);
    view.marker_toggle_mode();
    click(32, 22);
    EXPECT_FALSE(markers().at(0).active);
    EXPECT_TRUE(markers().at(1).active);
    EXPECT_EQ(view.picked_marker, -1);
    click(45, 30);  // no marker near
    EXPECT_FALSE(markers().at(0).active);
}

TEST_F(ViewMarkers, MovedMarkerStopsAtTheLastColumnAndRow) {
    img->markers.add(50, 30, 1, 0);
    view.marker_move_mode();
    press(view, at_pixel(view, 50, 30));
    EXPECT_EQ(view.picked_marker, 0);
    move(view, at_pixel(view, 70, 33), Qt::LeftButton);
    EXPECT_EQ(markers().at(0).x, 59);
    EXPECT_EQ(markers().at(0).y, 33);
    move(view, at_pixel(view, 52.5, 45), Qt::LeftButton);
    EXPECT_EQ(markers().at(0).x, 52.5);
    EXPECT_EQ(markers().at(0).y, 39);
    release(view, at_pixel(view, 52, 31));
    EXPECT_EQ(markers().at(0).x, 52);
    EXPECT_EQ(markers().at(0).y, 31);
    EXPECT_EQ(view.picked_marker, -1);
}

TEST_F(ViewMarkers, DeletingTheLastMarkerClearsTheSetsFlags) {
    img->markers.add(10, 10, 0, 0, true, 0);
    img->markers.f_name = "p";
    img->markers.length_unit = "mm";
    view.marker_del_mode();
    click(10, 10);
    EXPECT_EQ(markers().count(), 0);
    EXPECT_FALSE(markers().has_x || markers().has_y || markers().has_z || markers().has_f);
    EXPECT_TRUE(markers().f_name.empty() && markers().length_unit.empty());
}

TEST_F(ViewMarkers, ReviseMovesThePickedMarkerOntoTheSpot) {
    img->markers.add(21, 16, 1, 0);
    view.marker_revise_mode();
    click(21, 16);
    EXPECT_NEAR(markers().at(0).x, 20, 0.1);
    EXPECT_NEAR(markers().at(0).y, 15, 0.1);
    EXPECT_EQ(view.picked_marker, -1);
}

TEST_F(ViewMarkers, EditShowsTheMarkerInfoForThePickedMarker) {
    img->markers.add(10, 10, 1, 0);
    img->markers.add(40, 30, 1, 0);
    view.marker_edit_mode();
    QString title;
    QTimer::singleShot(0, [&title] {
        QWidget* w = QApplication::activeModalWidget();
        if (!w) return;
        title = w->objectName();
        static_cast<QDialog*>(w)->reject();
    });
    click(40, 30);
    EXPECT_EQ(title, "Marker info");
    EXPECT_EQ(view.picked_marker, -1);
}

TEST(MarkerMatcherSize, FollowsTheMarkerSize) {
    EXPECT_EQ(marker_matcher_size(40), 128);
    EXPECT_EQ(marker_matcher_size(4), 8);
    EXPECT_EQ(marker_matcher_size(5), 16);
    EXPECT_EQ(marker_matcher_size(32), 64);
}

TEST_F(ViewMarkers, LoneMarkersAreFiveSquareAndInactiveOnesInverted) {
    img->get_field()->fill(0);
    img->markers.add(10, 10, 1, 0);
    img->markers.add(30, 10, 0, 0);
    view.refresh();
    const QImage shot = view.viewport()->grab().toImage();
    auto at = [&](double x, double y, int dx) {
        const QPoint c = at_pixel(view, x, y);
        return shot.pixel(c.x() + dx, c.y());
    };
    EXPECT_EQ(at(10, 10, 0), qRgb(255, 255, 255));
    EXPECT_EQ(at(10, 10, -2), qRgb(0, 0, 0));
    EXPECT_EQ(at(30, 10, 0), qRgb(0, 0, 0));
    EXPECT_EQ(at(30, 10, -2), qRgb(255, 255, 255));
}

TEST_F(ViewMarkers, SaveAndLoadThroughTheChoosers) {
    lumeter_test::temp_dir dir;
    const std::string file = dir.file("points.mpt");
    img->markers.add(12, 13, 1, 0);
    img->markers.add(22.5, 3, 0, 0);
    QSignalSpy spy(&view, &VekFieldView::modifiedChanged);
    answer_file(file);
    view.save_markers();
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_FALSE(spy.last().at(0).toBool());
    vek::markerSet back;
    read_markers(file, back, 40);
    ASSERT_EQ(back.count(), 2);
    EXPECT_EQ(back.at(1).x, 22.5);

    img->markers.clear();
    answer_file(file);
    view.load_markers();
    ASSERT_EQ(markers().count(), 2);
    EXPECT_EQ(markers().at(0).x, 12);
    EXPECT_TRUE(view.modified);
}

// Answers every file dialog from a list of names in turn and counts them;
// past the list's end a dialog is cancelled.
struct file_answers {
    std::vector<std::string> names;
    int asked = 0;
    file_chooser_hook install() {
        return set_file_chooser_hook([this](const file_dialog_request&, std::vector<std::string>& out) {
            if (asked >= static_cast<int>(names.size())) return false;
            out = {names[static_cast<std::size_t>(asked++)]};
            return true;
        });
    }
};

// a.mrk holds an f block; a.mpt two plain markers.
void write_both(const std::string& mrk, const std::string& mpt) {
    vek::markerSet with_f;
    with_f.add(10, 11, 0, 7.5, true, 1);
    with_f.add(20, 21, 0, -2, true, 2);
    with_f.f_name = "pressure";
    write_markers(mrk, with_f);
    vek::markerSet plain;
    plain.add(30, 31, 1, 0);
    plain.add(40, 41, 1, 0);
    write_markers(mpt, plain);
}

// Saving goes back to the file last loaded, in that file's format: after a.mrk
// and then a.mpt, a.mpt is written and a.mrk (with its f block) stays.
TEST_F(ViewMarkers, SaveWritesTheFileLastLoadedInItsOwnFormat) {
    lumeter_test::temp_dir dir;
    const std::string mrk = dir.file("a.mrk"), mpt = dir.file("a.mpt");
    write_both(mrk, mpt);
    const std::string mrk_text = lumeter_test::read_file(mrk);
    file_answers answers{{mrk, mpt}};
    saved_hook = answers.install();
    view.load_markers();
    view.load_markers();
    ASSERT_EQ(answers.asked, 2);
    img->markers.markers[0].x = 33;
    view.save_markers();
    EXPECT_EQ(answers.asked, 2) << "no name asked for";
    EXPECT_FALSE(view.modified);
    EXPECT_EQ(lumeter_test::read_file(mrk), mrk_text);
    vek::markerSet back;
    read_markers(mpt, back, 40);
    ASSERT_EQ(back.count(), 2);
    EXPECT_EQ(back.at(0).x, 33);

    // And back to the XML file, whose f values are written again.
    answers.names.push_back(mrk);
    view.load_markers();
    img->markers.markers[1].x = 25;
    view.save_markers();
    EXPECT_EQ(answers.asked, 3);
    vek::markerSet xml;
    read_markers(mrk, xml, 40);
    ASSERT_EQ(xml.count(), 2);
    EXPECT_EQ(xml.at(1).x, 25);
    EXPECT_TRUE(xml.has_f);
    EXPECT_EQ(xml.at(0).f, 7.5);
    EXPECT_EQ(xml.f_name, "pressure");
}

// Where the last file's format cannot hold what the markers carry, saving
// asks for a name, writes there, and saves there from then on.
TEST_F(ViewMarkers, SaveAsksWhereTheFormatCannotHoldTheMarkers) {
    struct row {
        const char* name;
        const char* loaded;                         // the file last loaded
        std::function<void(vek::markerSet&)> edit;  // what the user did then
    };
    const row rows[] = {
        {"version 2.00 files are read only", "a.inm", [](vek::markerSet&) {}},
        {"an f value in a 2.52 file", "a.mpt", [](vek::markerSet& m) { m.markers[0].f = 2; }},
        {"ids the 2.52 file would renumber", "a.mpt", [](vek::markerSet& m) { m.remove(0); }},
        {"the f block of an XML file loaded into a 2.52 name", "a.mpt", [](vek::markerSet& m) { m.has_f = true; }},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        lumeter_test::temp_dir dir;
        write_both(dir.file("a.mrk"), dir.file("a.mpt"));
        lumeter_test::write_file(dir.file("a.inm"), "1 2 0 0 1\n3 4 0 0 1\n5 6 0 0 1\n");
        const std::string loaded = dir.file(r.loaded);
        const std::string before = lumeter_test::read_file(loaded);
        file_answers answers{{loaded, dir.file("b.mrk")}};
        saved_hook = answers.install();
        view.load_markers();
        r.edit(img->markers);
        view.save_markers();
        EXPECT_EQ(answers.asked, 2);
        EXPECT_EQ(lumeter_test::read_file(loaded), before);
        ASSERT_TRUE(std::filesystem::exists(dir.file("b.mrk")));
        img->markers.markers[0].x = 99;
        view.save_markers();
        EXPECT_EQ(answers.asked, 2);
        vek::markerSet back;
        read_markers(dir.file("b.mrk"), back, 40);
        EXPECT_EQ(back.at(0).x, 99);
        set_file_chooser_hook(saved_hook);
    }
}

// Cancelling the load changes nothing: markers saved stay saved, unsaved
// ones stay unsaved.
TEST_F(ViewMarkers, CancelledLoadChangesNothing) {
    img->markers.add(12, 13, 1, 0);
    img->markers.set_name("/t/a.mrk");
    QSignalSpy spy(&view, &VekFieldView::modifiedChanged);
    for (bool modified : {false, true}) {
        view.modified = modified;
        answer_file("", false);
        view.load_markers();
        EXPECT_EQ(view.modified, modified);
        EXPECT_EQ(markers().count(), 1);
        EXPECT_EQ(markers().get_name(), "/t/a.mrk");
    }
    EXPECT_TRUE(spy.isEmpty());
}

// A file that cannot be read leaves the markers, the name Save Markers
// writes to, and whether they count as saved, as they were.
TEST_F(ViewMarkers, FailedLoadKeepsTheMarkersTheirNameAndTheirSavedState) {
    lumeter_test::temp_dir dir;
    const std::string good = dir.file("good.mrk");
    const std::string broken = dir.file("broken.mrk");
    write_good_and_broken(good, broken, 2);
    vek::set_custom_message_fun([](const std::string&) {}, [](const std::string&) { return false; });
    answer_file(good);
    view.load_markers();
    ASSERT_EQ(markers().count(), 2);
    view.modified = false;
    answer_file(broken);
    view.load_markers();
    vek::set_default_message_fun();
    EXPECT_EQ(markers().count(), 2);
    EXPECT_EQ(markers().at(1).x, 14);
    EXPECT_EQ(markers().get_name(), good);
    EXPECT_FALSE(view.modified);
    // Saving goes to the file last read, not over the broken one.
    img->markers.markers[0].x = 33;
    answer_file("", false);
    view.save_markers();
    EXPECT_EQ(lumeter_test::read_file(broken), "<not a marker file");
    vek::markerSet back;
    read_markers(good, back, 40);
    ASSERT_EQ(back.count(), 2);
    EXPECT_EQ(back.at(0).x, 33);
}

// No marker format owns the name: nothing is written, the user is told, and
// the markers still count as unsaved.
TEST_F(ViewMarkers, SavingUnderAnotherExtensionWritesNothingAndKeepsTheFlag) {
    lumeter_test::temp_dir dir;
    const std::string file = dir.file("points.txt");
    img->markers.add(12, 13, 1, 0);
    view.modified = true;
    answer_file(file);
    QString caption;
    QString text;
    answer_box(QMessageBox::Ok, &text, &caption);
    view.save_markers_as();
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_TRUE(view.modified);
    EXPECT_EQ(caption, "Error writing Markers");
    EXPECT_TRUE(text.contains("points.txt"));
    EXPECT_TRUE(img->markers.get_name().empty()) << "the set is not renamed after a file it was not written to";
}

TEST_F(ViewMarkers, FailedSaveIsReportedAndKeepsTheFlag) {
    lumeter_test::temp_dir dir;
    img->markers.add(12, 13, 1, 0);
    answer_file(dir.file("missing/points.mpt"));
    QString caption;
    answer_box(QMessageBox::Ok, nullptr, &caption);
    view.save_markers_as();
    EXPECT_EQ(caption, "Error writing Markers");
    EXPECT_TRUE(view.modified);
}

// Saving to the name last used asks for no name, so the file's own
// protection is what must stop it.
TEST_F(ViewMarkers, SaveToAKnownNameTheUserMayNotWriteIsRefused) {
    lumeter_test::temp_dir dir;
    lumeter_test::open_folder_to_all(dir.path().string());
    for (const char* name : {"a.mrk", "a.mpt"}) {
        SCOPED_TRACE(name);
        const std::string file = dir.file(name);
        img->markers.clear();
        img->markers.add(12, 13, 1, 0);
        write_markers(file, img->markers);
        const std::string before = lumeter_test::read_file(file);
        ::chmod(file.c_str(), 0444);
        img->markers.set_name(file);
        img->markers.markers[0].x = 40;
        view.modified = true;
        // 0: refused, told and still unsaved; 1: written without a word.
        const int code = lumeter_test::run_unprivileged([&] {
            QString caption;
            answer_box(QMessageBox::Ok, nullptr, &caption);
            view.save_markers();
            if (caption.isEmpty()) return 1;
            return caption == "Error writing Markers" && view.modified ? 0 : 2;
        });
        if (code == lumeter_test::unprivileged_no_drop) GTEST_SKIP() << "the tests cannot drop root here";
        EXPECT_EQ(code, 0);
        EXPECT_EQ(lumeter_test::read_file(file), before);
    }
}

// A marker the files cannot give back is named to the user, who keeps the
// markers unsaved; the file stays as it was.
TEST_F(ViewMarkers, AMarkerTheFileCannotHoldIsNamedAndNothingIsWritten) {
    lumeter_test::temp_dir dir;
    for (const char* name : {"a.mrk", "a.mpt"}) {
        SCOPED_TRACE(name);
        const std::string file = dir.file(name);
        img->markers.clear();
        img->markers.add(12, 13, 1, 0);
        img->markers.add(14, 15, 1, 0);
        write_markers(file, img->markers);
        const std::string before = lumeter_test::read_file(file);
        img->markers.set_name(file);
        img->markers.markers[1].y = std::nan("");
        view.modified = true;
        QString caption, text;
        answer_box(QMessageBox::Ok, &text, &caption);
        view.save_markers();
        EXPECT_EQ(caption, "Error writing Markers");
        EXPECT_TRUE(text.contains("marker 2 has y = nan")) << text.toStdString();
        EXPECT_TRUE(view.modified);
        EXPECT_EQ(lumeter_test::read_file(file), before);
    }
}

TEST_F(ViewMarkers, UnreadableFileIsReportedAndKeepsTheMarkers) {
    lumeter_test::temp_dir dir;
    const std::string file = dir.file("broken.mrk");
    std::ofstream(file) << "<not a marker file";
    img->markers.add(12, 13, 1, 0);
    lumeter_test::log_capture log;
    std::string told;
    vek::set_custom_message_fun([&told](const std::string& text) { told = text; },
                                [](const std::string&) { return false; });
    answer_file(file);
    view.load_markers();
    vek::set_default_message_fun();
    EXPECT_EQ(markers().count(), 1);
    EXPECT_EQ(told, "Can't read markers from " + file + ": File error!");
}

TEST_F(ViewMarkers, ClearAllAsksAndEmptiesTheSet) {
    img->markers.add(12, 13, 1, 0);
    QString text;
    answer_box(QMessageBox::No, &text);
    view.clear_markers();
    EXPECT_EQ(text, "Do you want to remove all markers?");
    EXPECT_EQ(markers().count(), 1);
    answer_box(QMessageBox::Yes);
    view.clear_markers();
    EXPECT_EQ(markers().count(), 0);
    EXPECT_TRUE(view.modified);
}

TEST_F(ViewMarkers, ReviseAllMovesActiveMarkers) {
    img->markers.add(21, 16, 1, 0);
    view.revise_all_markers();
    EXPECT_NEAR(markers().at(0).x, 20, 0.1);
    EXPECT_NEAR(markers().at(0).y, 15, 0.1);
    EXPECT_TRUE(view.modified);
}

// Two spots of diameter size with centres a and b, dark (depth < 0) or
// bright, their edges blurred over about a pixel, on 100.
std::unique_ptr<vek::image> pair_image(double ax, double ay, double bx, double by, double size, double depth) {
    auto img = make_image(100, 80);
    for (int r = 0; r < 80; ++r)
        for (int c = 0; c < 100; ++c) {
            double v = 100;
            for (auto centre : {std::make_pair(ax, ay), std::make_pair(bx, by)}) {
                const double d = std::hypot(c - centre.first, r - centre.second);
                v += depth * 0.5 * std::erfc((d - size / 2) / (0.7 * std::sqrt(2.0)));
            }
            img->get_field()->at(c, r) = static_cast<float>(v);
        }
    return img;
}

// Revise All on markers that sit on two spots close together: each marker
// stays on its own spot, with the default options (size 4, pits) and with
// bright spots (pit off), also with spots wider than the marker size.
TEST(ViewReviseAll, MarkersOnAPairStayOnTheirSpots) {
    struct pair_case {
        double size, spacing, depth;
        int marker_size;
        bool pit;
    };
    const pair_case cases[] = {{4, 6, -60, 4, true}, {5, 8, 60, 5, false}, {5, 7, -60, 5, true},
                               {6, 8, -60, 4, true}, {5, 7, -60, 4, true}, {3, 5, -60, 4, true}};
    for (const pair_case& c : cases) {
        SCOPED_TRACE("size " + std::to_string(c.size) + " spacing " + std::to_string(c.spacing));
        const double ax = 50.3, ay = 40.2, bx = ax + c.spacing, by = ay;
        auto img = pair_image(ax, ay, bx, by, c.size, c.depth);
        img->markers.add(ax, ay, 1, 0);
        img->markers.add(bx, by, 1, 0);
        VekFieldView view;
        fix_view(view, 300, 200);
        view.set_image(img.get());
        view.marker_size = c.marker_size;
        view.marker_pit = c.pit;
        std::vector<std::string> messages;
        vek::set_custom_message_fun([&](const std::string& t) { messages.push_back(t); }, nullptr);
        view.revise_all_markers();
        vek::set_default_message_fun();
        EXPECT_NEAR(img->markers.at(0).x, ax, 0.1);
        EXPECT_NEAR(img->markers.at(0).y, ay, 0.1);
        EXPECT_NEAR(img->markers.at(1).x, bx, 0.1);
        EXPECT_NEAR(img->markers.at(1).y, by, 0.1);
        EXPECT_TRUE(messages.empty());
    }
}

// Markers that Revise All cannot give a spot of their own stay where they
// were; the user is told how many, and markers that none moved are no
// change to save.
TEST(ViewReviseAll, MarkersLeftAreReportedAndNotMarkedChanged) {
    auto img = pair_image(50.3, 40.2, 56.3, 40.2, 4, -60);
    img->markers.add(53.3, 40.2, 1, 0);  // between the spots
    img->markers.add(80, 20, 0, 0);      // inactive
    VekFieldView view;
    fix_view(view, 300, 200);
    view.set_image(img.get());
    QSignalSpy changed(&view, &VekFieldView::modifiedChanged);
    std::vector<std::string> messages;
    vek::set_custom_message_fun([&](const std::string& t) { messages.push_back(t); }, nullptr);
    view.revise_all_markers();
    EXPECT_EQ(img->markers.at(0).x, 53.3);
    EXPECT_EQ(img->markers.at(0).y, 40.2);
    EXPECT_FALSE(view.modified);
    EXPECT_EQ(changed.count(), 0);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0],
              "1 of 1 active markers were not revised and stay where they were: no spot of their own was found near "
              "them (none, or another spot about as near).");

    // One marker on a spot moves: the markers have changed.
    img->markers.add(50.9, 40.2, 1, 0);
    messages.clear();
    view.revise_all_markers();
    vek::set_default_message_fun();
    EXPECT_NEAR(img->markers.at(2).x, 50.3, 0.1);
    EXPECT_TRUE(view.modified);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].substr(0, 29), "1 of 2 active markers were no");
}

// One revise click on a spot beside a neighbour (size 5, 7 px apart) moves
// the marker onto its own spot; a click on a marker between the spots leaves
// it where it was, picked, and the markers unchanged.
TEST(ViewRevise, ClickBesideANeighbour) {
    auto img = pair_image(50.3, 40.2, 57.3, 40.2, 5, -60);
    img->markers.add(53.8, 40.2, 1, 0);
    img->get_fashion()->zoom = 2;
    VekFieldView view;
    fix_view(view, 400, 300);
    view.set_image(img.get());
    view.marker_size = 5;
    view.marker_revise_mode();
    auto click = [&](double x, double y) {
        press(view, at_pixel(view, x, y));
        release(view, at_pixel(view, x, y));
    };
    std::vector<std::string> messages;
    vek::set_custom_message_fun([&](const std::string& t) { messages.push_back(t); }, nullptr);
    click(53.8, 40.2);
    EXPECT_EQ(img->markers.at(0).x, 53.8);
    EXPECT_EQ(img->markers.at(0).y, 40.2);
    EXPECT_EQ(view.picked_marker, 0);
    EXPECT_FALSE(view.modified);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Marker " + std::to_string(img->markers.at(0).id) +
                               " was not revised and stays where it was: no spot of its own was found near it "
                               "(none, or another spot about as near).");
    img->markers.at(0).x = 51;
    img->markers.at(0).y = 40;
    click(51, 40);
    vek::set_default_message_fun();
    EXPECT_NEAR(img->markers.at(0).x, 50.3, 0.1);
    EXPECT_NEAR(img->markers.at(0).y, 40.2, 0.1);
    EXPECT_EQ(view.picked_marker, -1);
    EXPECT_TRUE(view.modified);
    EXPECT_EQ(messages.size(), 1u);
}

// A paint draws what drawing every marker with its spot count gives: markers
// out of view (or out of the painted area) are left out without a trace, and
// the counts follow the markers when they move.
TEST(ViewMarkerPaint, DrawsTheMarkersInViewWithTheirSpotCounts) {
    auto img = make_image(200, 150);
    img->set_range(0.0, 1500.0);
    auto add = [&](double x, double y, int id, bool active) {
        vek::marker m;
        m.x = x;
        m.y = y;
        m.id = id;
        m.active = active;
        img->markers.markers.push_back(m);
    };
    add(20, 120, 1, true);
    add(20, 120, 2, true);  // three on one spot
    add(20.000001, 120, 3, false);
    add(60, 100, 4, true);
    add(95, 72, 5, true);    // at the view's corner
    add(150, 20, 6, true);   // out of view
    add(-30, 300, 7, true);  // out of the image
    add(std::nan(""), 50, 8, true);
    add(40, 75, 1234567, true);  // a long number reaching into view
    VekFieldView view;
    fix_view(view, 100, 80);
    view.set_image(img.get());
    view.setContentsPos(0, 0);

    auto paint = [&](bool reference) {
        QImage out(100, 80, QImage::Format_RGB32);
        out.fill(Qt::gray);
        QPainter painter(&out);
        if (!reference) {
            view.drawContents(&painter, 0, 0, 100, 80);
            return out;
        }
        painter.drawImage(0, 0, view.cached_picture(QRect(0, 0, 100, 80), view.current_zoom()));
        const std::vector<vek::marker>& markers = img->markers.markers;
        for (std::size_t i = 0; i < markers.size(); ++i) {
            // A position that is not a number lies nowhere in the picture.
            if (std::isnan(markers[i].x)) continue;
            int same = 0;
            for (const vek::marker& k : markers)
                if (std::fabs(k.x - markers[i].x) < 0.00001 && std::fabs(k.y - markers[i].y) < 0.00001) ++same;
            view.draw_marker(&painter, markers[i], true, false, 0, 2 * same);
        }
        view.current_mode()->draw_overlay(&painter, 0, 0, 100, 80);
        return out;
    };
    EXPECT_EQ(paint(false), paint(true));
    img->markers.markers[3].x = 95;  // onto the corner marker's spot
    img->markers.markers[3].y = 72;
    EXPECT_EQ(paint(false), paint(true));
    img->markers.markers.pop_back();
    EXPECT_EQ(paint(false), paint(true));
}

}  // namespace
