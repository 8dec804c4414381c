/*
 * Tests QLumeterSettings, the dialog that edits a region of interest, two approximation orders,
 * the normalising pressure and temperature with their units, and a CSV export file, all kept in
 * the "project/sens_paint/" node of a data set. The fixture's run copies the main window's order:
 * store_t_norm, load, a modal exec, then store only when accepted. load fills the widgets from the
 * node and writes defaults for the keys it reads. store writes the widgets back, sorting and
 * bounding the region and converting temperatures. Helpers from dialog_driver run the dialog with
 * scripted actions and enter text into fields, and the file chooser is replaced by a hook where
 * needed.
 */
#include "QLumeterSettings.h"

#include <gtest/gtest.h>

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>

#include <set>
#include <string>
#include <vector>

#include "data_set.h"
#include "dialog_driver.h"
#include "dlgFile.h"
#include "messages.h"
#include "vekDataTypes.h"

namespace {

using lumeter_test::exec_with;
using lumeter_test::type_into;

class QLumeterSettingsTest : public ::testing::Test {
protected:
    // The hook captures test locals by reference, so it is cleared after each test so it never
    // outlives them.
    void TearDown() override { set_file_chooser_hook(nullptr); }

    // Typed readers of the node's current values, used to check what load and store wrote.
    int integer(const std::string& key) { return vek::get_value<int>(node.value(key)); }
    double number(const std::string& key) { return vek::get_value<double>(node.value(key)); }
    std::string text(const std::string& key) { return vek::get_value<std::string>(node.value(key)); }
    // Gathers every key name in the node, so a test can compare the full set that load created.
    std::set<std::string> keys() {
        std::set<std::string> names;
        for (const auto& entry : node.values()) names.insert(entry.first);
        return names;
    }
    // The image size drives both the region validators and the default region that load computes.
    void image_size(int w, int h) {
        vek::set_entry(node, "max_x", w);
        vek::set_entry(node, "max_y", h);
    }
    // The main window's order: the normalising temperature, load, run, and
    // store when accepted.
    int run(const std::function<void()>& actions) {
        // On a dialog that was never loaded, this leaves the node's temperature as it is. On a
        // reused dialog it writes the edit's temperature back before load reads it again.
        dialog.store_t_norm(node);
        dialog.load(node);
        const int result = exec_with(dialog, actions);
        // A rejected dialog stores nothing, so the node keeps what load left in it.
        if (result == QDialog::Accepted) dialog.store(node);
        return result;
    }
    void ok() { QTest::mouseClick(dialog.buttonOk, Qt::LeftButton); }

    vek::simpleNamedDataSet root;
    // A reference into root, so root must be declared and built before it.
    vek::simpleNamedDataSet& node = root.node("project/sens_paint/");
    // Built with no parent, the object name "Lumeter settings" and modal, as
    // ControlsTextsAndPlaces checks.
    QLumeterSettings dialog{nullptr, "Lumeter settings", true};
};

TEST_F(QLumeterSettingsTest, LoadShowsTheMiddleThirdWhenNoRegionIsStored) {
    image_size(640, 480);
    dialog.load(node);
    // With no stored region, load takes the middle third in integer steps: 640/3 gives 213 and
    // 2*640/3 gives 426, while 480/3 gives 160 and 2*480/3 gives 320.
    EXPECT_EQ(dialog._x1_edt->text(), "213");
    EXPECT_EQ(dialog._x2_edt->text(), "426");
    EXPECT_EQ(dialog._y1_edt->text(), "160");
    EXPECT_EQ(dialog._y2_edt->text(), "320");
    // load also writes this default region into the node, not only into the edits.
    EXPECT_EQ(integer("roi_x1"), 213);
    EXPECT_EQ(integer("roi_x2"), 426);
    EXPECT_EQ(integer("roi_y1"), 160);
    EXPECT_EQ(integer("roi_y2"), 320);

    // Every key load reads is created with its default, except the
    // temperature unit, which it does not read.
    const std::set<std::string> created = {"max_x",
                                           "max_y",
                                           "roi_x1",
                                           "roi_x2",
                                           "roi_y1",
                                           "roi_y2",
                                           "i_order",
                                           "t_order",
                                           "normalizing_pressure",
                                           "normalizing_temperature",
                                           "default_pressure_unit",
                                           "csv_file"};
    EXPECT_EQ(keys(), created);
    EXPECT_EQ(integer("i_order"), 2);
    EXPECT_EQ(integer("t_order"), 2);
    EXPECT_EQ(number("normalizing_pressure"), 1.0);
    EXPECT_EQ(text("default_pressure_unit"), "Pa");
    EXPECT_EQ(text("csv_file"), "");
    // The defaults show as "1" in both normalising edits, and the temperature unit edit shows C
    // even though no unit key is stored.
    EXPECT_EQ(dialog._p_norm_edt->text(), "1");
    EXPECT_EQ(dialog._t_norm_edt->text(), "1");
    EXPECT_EQ(dialog._p_units_edt->text(), "Pa");
    EXPECT_EQ(dialog._t_units_edt->text(), "C");
}

TEST_F(QLumeterSettingsTest, LoadShowsTheStoredValues) {
    image_size(640, 480);
    vek::set_entry(node, "roi_x1", 10);
    vek::set_entry(node, "roi_x2", 600);
    vek::set_entry(node, "roi_y1", 5);
    vek::set_entry(node, "roi_y2", 470);
    vek::set_entry(node, "t_order", 1);
    vek::set_entry(node, "normalizing_pressure", 101325.125);
    vek::set_entry(node, "normalizing_temperature", 293.15);
    vek::set_entry(node, "default_pressure_unit", std::string("kPa"));
    vek::set_entry(node, "csv_file", std::string("/data/dump.csv"));
    dialog.load(node);
    EXPECT_EQ(dialog._x1_edt->text(), "10");
    EXPECT_EQ(dialog._x2_edt->text(), "600");
    EXPECT_EQ(dialog._y1_edt->text(), "5");
    EXPECT_EQ(dialog._y2_edt->text(), "470");
    EXPECT_EQ(dialog._t_order_spin->value(), 1);
    // The edit shows 101325.125 with fewer digits; NormalisingValuesKeepFullPrecisionUnlessEdited
    // checks that the stored value is not cut to what is shown.
    EXPECT_EQ(dialog._p_norm_edt->text(), "101325");
    EXPECT_EQ(dialog._t_norm_edt->text(), "293.15");
    EXPECT_EQ(dialog._p_units_edt->text(), "kPa");
    EXPECT_EQ(dialog._csv_file_edt->text(), "/data/dump.csv");
}

TEST_F(QLumeterSettingsTest, RegionValidatorsFollowTheImageSize) {
    struct row {
        // Each row pairs an image size with the validator tops expected. A width or height of 0 or
        // below gives 65536 for that axis, and a real size gives the size itself.
        int w, h, top_x, top_y;
    } rows[] = {{640, 480, 640, 480}, {0, 480, 65536, 480},    {640, 0, 640, 65536},
                {0, 0, 65536, 65536}, {-640, 480, 65536, 480}, {640, -1, 640, 65536}};
    for (const row& r : rows) {
        image_size(r.w, r.h);
        // Loading the same dialog again for each row must replace each edit's validator, not add
        // one, hence the count of one.
        dialog.load(node);
        for (QLineEdit* edit : {dialog._x1_edt, dialog._x2_edt, dialog._y1_edt, dialog._y2_edt}) {
            const auto validators = edit->findChildren<QIntValidator*>();
            ASSERT_EQ(validators.size(), 1) << "one validator after loading again";
            // X edits follow the image width and Y edits follow the height; every bottom is 0.
            const int top = edit == dialog._x1_edt || edit == dialog._x2_edt ? r.top_x : r.top_y;
            EXPECT_EQ(validators[0]->bottom(), 0);
            EXPECT_EQ(validators[0]->top(), top) << r.w << "x" << r.h;
            EXPECT_EQ(edit->validator(), validators[0]);
        }
    }
    // Every key stands; OK judges the text.
    type_into(dialog._x1_edt, "-5a");
    EXPECT_EQ(dialog._x1_edt->text(), "-5a");
}

// A negative size in the data set is taken as no size: the region starts at
// 0 and is stored within 0 to 65536, never beyond a negative top.
TEST_F(QLumeterSettingsTest, NegativeImageSizeCountsAsUnknown) {
    // The stored size stays negative, yet the region is bounded as for an unknown size, so 700 is
    // accepted and the Y corners stay 0.
    image_size(-640, -480);
    ASSERT_EQ(run([&] {
                  type_into(dialog._x2_edt, "700");
                  ok();
              }),
              QDialog::Accepted);
    EXPECT_EQ(integer("max_x"), -640);  // what the data set holds stays
    EXPECT_EQ(integer("roi_x1"), 0);
    EXPECT_EQ(integer("roi_x2"), 700);
    EXPECT_EQ(integer("roi_y1"), 0);
    EXPECT_EQ(integer("roi_y2"), 0);
}

TEST_F(QLumeterSettingsTest, SwappedCornersAreStoredInOrder) {
    image_size(640, 480);
    ASSERT_EQ(run([&] {
                  // The corners are typed in swapped order on both axes; store puts the smaller
                  // value first: 500/100 becomes 100/500 and 400/30 becomes 30/400.
                  type_into(dialog._x1_edt, "500");
                  type_into(dialog._x2_edt, "100");
                  type_into(dialog._y1_edt, "400");
                  type_into(dialog._y2_edt, "30");
                  ok();
              }),
              QDialog::Accepted);
    EXPECT_EQ(integer("roi_x1"), 100);
    EXPECT_EQ(integer("roi_x2"), 500);
    EXPECT_EQ(integer("roi_y1"), 30);
    EXPECT_EQ(integer("roi_y2"), 400);
}

// The validator lets a number above the image size stand while it has no
// more digits than the size; the region stored never leaves the image.
// A corner typed beyond the image is refused at OK, not stored as another
// number; one within it is taken, and an empty field is 0.
TEST_F(QLumeterSettingsTest, RegionBeyondTheImageIsRefusedWhereTyped) {
    image_size(640, 480);
    std::vector<std::string> told;
    // Collects each message text instead of showing it; the second function returns false to any
    // call.
    vek::set_custom_message_fun([&told](const std::string& text) { told.push_back(text); },
                                [](const std::string&) { return false; });
    ASSERT_EQ(run([&] {
                  type_into(dialog._x2_edt, "999");
                  type_into(dialog._y2_edt, "");
                  // The first OK is refused: the dialog stays open, focus goes back to X2 and the
                  // typed 999 is kept for correcting.
                  ok();
                  EXPECT_TRUE(dialog.isVisible());
                  EXPECT_EQ(dialog.focusWidget(), dialog._x2_edt);
                  EXPECT_EQ(dialog._x2_edt->text(), "999");
                  type_into(dialog._x2_edt, "640");
                  ok();
              }),
              QDialog::Accepted);
    // Restored before the assertions, so an early return cannot leave the collector installed with
    // a dangling vector.
    vek::set_default_message_fun();
    // Only the out-of-range X2 produced a message; the empty Y2 raised none.
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told.front().find("999"), std::string::npos) << told.front();
    EXPECT_NE(told.front().find("between 0 and 640"), std::string::npos) << told.front();
    EXPECT_EQ(integer("roi_x2"), 640);
    EXPECT_EQ(integer("roi_y1"), 0);  // the empty Y2 is 0, then the corners are sorted
    EXPECT_EQ(integer("roi_y2"), 160);
}

// A stored region beyond a smaller image is no typed number: OK keeps it
// within the image without a word.
TEST_F(QLumeterSettingsTest, StoredRegionBeyondTheImageIsKeptWithinIt) {
    image_size(640, 480);
    vek::set_entry(node, "roi_x2", 999);
    // A stored X2 of 999 in a 640-wide image is brought down to 640 by OK with no message, unlike
    // the typed case above.
    ASSERT_EQ(run([&] { ok(); }), QDialog::Accepted);
    EXPECT_EQ(integer("roi_x2"), 640);
}

TEST_F(QLumeterSettingsTest, TemperatureUnitIsAlwaysCelsius) {
    // Even with K stored, the dialog shows C and store writes C as the unit, while the pressure
    // unit passes through unchanged.
    vek::set_entry(node, "default_temperature_unit", std::string("K"));
    vek::set_entry(node, "default_pressure_unit", std::string("bar"));
    ASSERT_EQ(run([&] { ok(); }), QDialog::Accepted);
    EXPECT_EQ(dialog._t_units_edt->text(), "C");
    EXPECT_EQ(text("default_temperature_unit"), "C");
    EXPECT_EQ(text("default_pressure_unit"), "bar");
}

// A paint in kelvin and kilopascals: each normalising value is shown in the
// unit beside it, and storing in degrees Celsius takes the paint's other
// temperatures along, so that none is left in kelvin under the name "C".
TEST_F(QLumeterSettingsTest, KelvinPaintIsShownAndStoredInTheUnitsBesideTheValues) {
    vek::set_entry(node, "default_temperature_unit", std::string("K"));
    // Traced through the expectations: 293.16 K is shown and stored as 20 C, and the minimal and
    // maximal 293.16 and 303.16 become 20 and 30, so all three move by the same offset.
    vek::set_entry(node, "normalizing_temperature", 293.16);
    vek::set_entry(node, "minimal_temperature", 293.16);
    vek::set_entry(node, "maximal_temperature", 303.16);
    vek::set_entry(node, "default_pressure_unit", std::string("kPa"));
    // The pressure is not converted: 100 kPa is shown as "100" and stored as 100.0.
    vek::set_entry(node, "normalizing_pressure", 100.0);
    QString t_norm, t_unit, p_norm, p_unit;
    ASSERT_EQ(run([&] {
                  t_norm = dialog._t_norm_edt->text();
                  t_unit = dialog._t_units_edt->text();
                  p_norm = dialog._p_norm_edt->text();
                  p_unit = dialog._p_units_edt->text();
                  ok();
              }),
              QDialog::Accepted);
    EXPECT_EQ(t_norm, "20");
    EXPECT_EQ(t_unit, "C");
    EXPECT_EQ(p_norm, "100");
    EXPECT_EQ(p_unit, "kPa");
    EXPECT_EQ(text("default_temperature_unit"), "C");
    EXPECT_NEAR(number("normalizing_temperature"), 20.0, 1e-9);
    EXPECT_NEAR(number("minimal_temperature"), 20.0, 1e-9);
    EXPECT_NEAR(number("maximal_temperature"), 30.0, 1e-9);
    EXPECT_EQ(text("default_pressure_unit"), "kPa");
    EXPECT_EQ(number("normalizing_pressure"), 100.0);
}

// The temperature edit is in degrees Celsius; the node keeps its own unit.
TEST_F(QLumeterSettingsTest, StoredNormalisingTemperatureGoesIntoTheNodesUnit) {
    vek::set_entry(node, "default_temperature_unit", std::string("K"));
    vek::set_entry(node, "normalizing_temperature", 293.16);
    dialog.load(node);
    // store_t_norm reads the edit in Celsius but writes in the node's unit: 25 C becomes 298.16
    // while the unit key stays K, unlike store, which moves the node to C.
    type_into(dialog._t_norm_edt, "25");
    dialog.store_t_norm(node);
    EXPECT_NEAR(number("normalizing_temperature"), 298.16, 1e-9);
    EXPECT_EQ(text("default_temperature_unit"), "K");
}

TEST_F(QLumeterSettingsTest, OrdersAreClampedToTheSpinRanges) {
    struct row {
        int stored_i, stored_t, shown_i, shown_t;
    } rows[] = {{0, 0, 1, 0}, {2, 2, 2, 2}, {7, -3, 2, 0}, {1, 1, 1, 1}};
    for (const row& r : rows) {
        vek::set_entry(node, "i_order", r.stored_i);
        vek::set_entry(node, "t_order", r.stored_t);
        // Every row reuses the same dialog, so each run's store_t_norm first writes the previous
        // edit back.
        ASSERT_EQ(run([&] { ok(); }), QDialog::Accepted);
        EXPECT_EQ(dialog._i_order_spin->value(), r.shown_i);
        EXPECT_EQ(dialog._t_order_spin->value(), r.shown_t);
        EXPECT_EQ(integer("i_order"), r.shown_i);
        EXPECT_EQ(integer("t_order"), r.shown_t);
    }
}

TEST_F(QLumeterSettingsTest, NormalisingValuesKeepFullPrecisionUnlessEdited) {
    vek::set_entry(node, "normalizing_pressure", 101325.123456);
    vek::set_entry(node, "normalizing_temperature", 293.15678);
    ASSERT_EQ(run([&] { ok(); }), QDialog::Accepted);
    // Unedited fields store the node's exact values, not the shorter text the edits show.
    EXPECT_EQ(number("normalizing_pressure"), 101325.123456);
    EXPECT_EQ(number("normalizing_temperature"), 293.15678);

    ASSERT_EQ(run([&] {
                  type_into(dialog._p_norm_edt, "1.013e5");
                  type_into(dialog._t_norm_edt, "");  // an empty field is 0
                  ok();
              }),
              QDialog::Accepted);
    // The typed "1.013e5" is read as scientific notation, giving 101300.
    EXPECT_EQ(number("normalizing_pressure"), 101300.0);
    EXPECT_EQ(number("normalizing_temperature"), 0.0);
}

TEST_F(QLumeterSettingsTest, StoringTheTemperatureBeforeLoadKeepsTheStoredOne) {
    vek::set_entry(node, "normalizing_temperature", 20.5);
    // Before any load, store_t_norm leaves a stored temperature as it is, and on an empty node it
    // creates no key.
    dialog.store_t_norm(node);
    EXPECT_EQ(number("normalizing_temperature"), 20.5);

    QLumeterSettings fresh;
    vek::simpleNamedDataSet empty;
    fresh.store_t_norm(empty);
    EXPECT_FALSE(empty.has_key("normalizing_temperature"));

    dialog.load(node);
    type_into(dialog._t_norm_edt, "25");
    dialog.store_t_norm(node);
    EXPECT_EQ(number("normalizing_temperature"), 25.0);
    // Text that is no number, like "e", stores 0, just as an empty field does.
    type_into(dialog._t_norm_edt, "e");
    dialog.store_t_norm(node);
    EXPECT_EQ(number("normalizing_temperature"), 0.0);
}

TEST_F(QLumeterSettingsTest, CancelStoresNothing) {
    image_size(640, 480);
    vek::set_entry(node, "normalizing_temperature", 20.5);
    vek::set_entry(node, "roi_x1", 7);
    ASSERT_EQ(run([&] {
                  type_into(dialog._x1_edt, "300");
                  type_into(dialog._t_norm_edt, "99");
                  // Cancel discards the typed region and temperature, and no temperature unit key
                  // appears, because load does not create one.
                  QTest::mouseClick(dialog.buttonCancel, Qt::LeftButton);
              }),
              QDialog::Rejected);
    EXPECT_EQ(integer("roi_x1"), 7);
    EXPECT_EQ(number("normalizing_temperature"), 20.5);
    EXPECT_FALSE(node.has_key("default_temperature_unit"));
}

TEST_F(QLumeterSettingsTest, WholeImageButtonSetsTheRegionToTheImage) {
    image_size(640, 480);
    dialog.load(node);
    // The button changes only the edits, to 0..width and 0..height; the node keeps load's default
    // region until store.
    QTest::mouseClick(dialog._reset_roi_btn, Qt::LeftButton);
    EXPECT_EQ(dialog._x1_edt->text(), "0");
    EXPECT_EQ(dialog._x2_edt->text(), "640");
    EXPECT_EQ(dialog._y1_edt->text(), "0");
    EXPECT_EQ(dialog._y2_edt->text(), "480");
    EXPECT_EQ(integer("roi_x2"), 426);  // nothing stored yet

    // For a width or height of 0 or below, the button leaves all four edits unchanged.
    for (auto [w, h] : {std::pair{0, 480}, std::pair{640, 0}, std::pair{-640, 480}}) {
        image_size(w, h);
        dialog.load(node);
        const QString before =
            dialog._x1_edt->text() + dialog._x2_edt->text() + dialog._y1_edt->text() + dialog._y2_edt->text();
        QTest::mouseClick(dialog._reset_roi_btn, Qt::LeftButton);
        EXPECT_EQ(dialog._x1_edt->text() + dialog._x2_edt->text() + dialog._y1_edt->text() + dialog._y2_edt->text(),
                  before);
    }
}

TEST_F(QLumeterSettingsTest, CsvButtonAsksForAFileToSave) {
    dialog.load(node);
    type_into(dialog._csv_file_edt, "/data/old.csv");
    std::vector<file_dialog_request> requests;
    bool accept = true;
    // Stands in for the file dialog: it records each request, offers /data/new.csv and returns
    // accept as the user's answer.
    set_file_chooser_hook([&](const file_dialog_request& request, std::vector<std::string>& chosen) {
        requests.push_back(request);
        chosen = {"/data/new.csv"};
        return accept;
    });
    QTest::mouseClick(dialog._csv_file_select, Qt::LeftButton);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].dialog, file_dialog_request::kind::save);
    EXPECT_EQ(requests[0].filter, "Comma separated value (CSV) Files (*.csv)|*.csv||");
    // The request carries the edit's current text as its file name.
    EXPECT_EQ(requests[0].file_name, "/data/old.csv");
    EXPECT_EQ(requests[0].default_extension, "csv");
    EXPECT_EQ(requests[0].title, "");
    EXPECT_EQ(dialog._csv_file_edt->text(), "/data/new.csv");

    accept = false;
    type_into(dialog._csv_file_edt, "/data/kept.csv");
    // A refused choice still makes a request but leaves the edit's text as it was.
    QTest::mouseClick(dialog._csv_file_select, Qt::LeftButton);
    EXPECT_EQ(requests.size(), 2u);
    EXPECT_EQ(dialog._csv_file_edt->text(), "/data/kept.csv");

    // exec_with is used directly rather than run, so store is called by hand after accepting.
    ASSERT_EQ(exec_with(dialog, [&] { ok(); }), QDialog::Accepted);
    dialog.store(node);
    EXPECT_EQ(text("csv_file"), "/data/kept.csv");
}

TEST_F(QLumeterSettingsTest, ControlsTextsAndPlaces) {
    EXPECT_EQ(dialog.objectName(), "Lumeter settings");
    EXPECT_TRUE(dialog.isModal());
    EXPECT_EQ(QLumeterSettings().objectName(), "QLumeterSettings");
    EXPECT_EQ(dialog.windowTitle(), "Calibration Settings");
    EXPECT_GE(dialog.width(), 398);
    EXPECT_GE(dialog.height(), 244);

    auto* grid = dialog.findChild<QGridLayout*>("QLumeterSettingsLayout");
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->spacing(), 6);
    EXPECT_EQ(grid->contentsMargins(), QMargins(11, 11, 11, 11));
    // Finds an item among the layout's items and returns its row, column, row span and column
    // span, or an empty vector when the item is not there.
    auto place = [](QGridLayout* layout, QObject* object) {
        for (int i = 0; i < layout->count(); ++i) {
            QLayoutItem* item = layout->itemAt(i);
            if (item->widget() == object || item->layout() == object) {
                int r, c, rs, cs;
                layout->getItemPosition(i, &r, &c, &rs, &cs);
                return std::vector<int>{r, c, rs, cs};
            }
        }
        return std::vector<int>{};
    };
    EXPECT_EQ(place(grid, dialog.groupBox1), std::vector<int>({0, 0, 1, 1}));
    EXPECT_EQ(place(grid, dialog.groupBox2), std::vector<int>({0, 1, 1, 1}));
    EXPECT_EQ(place(grid, dialog.groupBox3), std::vector<int>({1, 0, 1, 2}));
    EXPECT_EQ(place(grid, dialog.findChild<QHBoxLayout*>("layout3")), std::vector<int>({2, 0, 1, 2}));
    EXPECT_EQ(dialog.groupBox1->title(), "ROI");
    EXPECT_EQ(dialog.groupBox2->title(), "Approximation ");
    EXPECT_EQ(dialog.groupBox3->title(), "Calibration");

    // Each widget must sit directly in a group box, at the given cell of that box's grid.
    struct row {
        QWidget* widget;
        const char* name;
        const char* text;
        std::vector<int> place;
    } rows[] = {
        {dialog.textLabel1, "textLabel1", "Iref/I order:", {0, 0, 1, 1}},
        {dialog.textLabel1_2, "textLabel1_2", "T order:", {1, 0, 1, 1}},
        {dialog._i_order_spin, "_i_order_spin", nullptr, {0, 1, 1, 1}},
        {dialog._t_order_spin, "_t_order_spin", nullptr, {1, 1, 1, 1}},
        {dialog.textLabel2, "textLabel2", "X1:", {0, 0, 1, 1}},
        {dialog.textLabel2_2, "textLabel2_2", "X2:", {1, 0, 1, 1}},
        {dialog._x1_edt, "_x1_edt", nullptr, {0, 1, 1, 1}},
        {dialog._x2_edt, "_x2_edt", nullptr, {1, 1, 1, 1}},
        {dialog.textLabel2_3, "textLabel2_3", "Y1:", {0, 2, 1, 1}},
        {dialog.textLabel2_3_2, "textLabel2_3_2", "Y2:", {1, 2, 1, 1}},
        {dialog._y1_edt, "_y1_edt", nullptr, {0, 3, 1, 1}},
        {dialog._y2_edt, "_y2_edt", nullptr, {1, 3, 1, 1}},
        {dialog._reset_roi_btn, "_reset_roi_btn", "Whole\nImage", {0, 4, 2, 1}},
        {dialog.textLabel5, "textLabel5", "P units:", {0, 0, 1, 1}},
        {dialog.textLabel5_2, "textLabel5_2", "T units:", {1, 0, 1, 1}},
        {dialog._p_units_edt, "_p_units_edt", nullptr, {0, 1, 1, 1}},
        {dialog._t_units_edt, "_t_units_edt", nullptr, {1, 1, 1, 1}},
        {dialog.textLabel6, "textLabel6", "P norm:", {0, 3, 1, 1}},
        {dialog.textLabel7, "textLabel7", "T norm:", {1, 3, 1, 1}},
        {dialog._p_norm_edt, "_p_norm_edt", nullptr, {0, 4, 1, 1}},
        {dialog._t_norm_edt, "_t_norm_edt", nullptr, {1, 4, 1, 1}},
    };
    for (const row& r : rows) {
        EXPECT_EQ(r.widget->objectName(), r.name);
        auto* group = qobject_cast<QGroupBox*>(r.widget->parentWidget());
        ASSERT_NE(group, nullptr) << r.name;
        EXPECT_EQ(place(qobject_cast<QGridLayout*>(group->layout()), r.widget), r.place) << r.name;
        // Rows without a text are the edits and spin boxes; only labels and tool buttons have
        // their text checked.
        if (!r.text) continue;
        if (auto* label = qobject_cast<QLabel*>(r.widget)) {
            EXPECT_EQ(label->text(), r.text);
        } else if (auto* button = qobject_cast<QToolButton*>(r.widget)) {
            EXPECT_EQ(button->text(), r.text);
        }
    }
    EXPECT_EQ(place(qobject_cast<QGridLayout*>(dialog.groupBox3->layout()), dialog.findChild<QHBoxLayout*>("layout4")),
              std::vector<int>({2, 0, 1, 5}));
    EXPECT_EQ(dialog.textLabel8->text(), "Export CSV file:");
    EXPECT_EQ(dialog._csv_file_select->text(), "...");
    EXPECT_EQ(dialog._csv_file_edt->objectName(), "_csv_file_edt");

    // These ranges are the ones load clamps stored orders into.
    EXPECT_EQ(dialog._i_order_spin->minimum(), 1);
    EXPECT_EQ(dialog._i_order_spin->maximum(), 2);
    EXPECT_EQ(dialog._i_order_spin->value(), 2);
    EXPECT_EQ(dialog._t_order_spin->minimum(), 0);
    EXPECT_EQ(dialog._t_order_spin->maximum(), 2);
    EXPECT_EQ(dialog._t_order_spin->value(), 2);
    for (QLineEdit* unit : {dialog._p_units_edt, dialog._t_units_edt}) {
        // The unit fields only display the units; they are disabled and read-only.
        EXPECT_FALSE(unit->isEnabled());
        EXPECT_TRUE(unit->isReadOnly());
    }
    // The pressure edit lets any keys stand, like the region edits; what the text means is decided
    // when it is read.
    type_into(dialog._p_norm_edt, "x1.5e3y");
    EXPECT_EQ(dialog._p_norm_edt->text(), "x1.5e3y");

    EXPECT_EQ(dialog.buttonOk->text(), "&OK");
    EXPECT_TRUE(dialog.buttonOk->isDefault());
    EXPECT_TRUE(dialog.buttonOk->autoDefault());
    // Neither button has a keyboard shortcut of its own.
    EXPECT_TRUE(dialog.buttonOk->shortcut().isEmpty());
    EXPECT_EQ(dialog.buttonCancel->text(), "Cancel");
    EXPECT_TRUE(dialog.buttonCancel->autoDefault());
    EXPECT_TRUE(dialog.buttonCancel->shortcut().isEmpty());
}

TEST_F(QLumeterSettingsTest, TabOrder) {
    // Tab goes X1, Y1, X2, Y2, which crosses the grid rows of the region box, then runs on through
    // the orders, units, normalising values, CSV file and the two buttons.
    std::vector<QWidget*> members = {
        dialog._x1_edt,       dialog._y1_edt,      dialog._x2_edt,      dialog._y2_edt,     dialog._i_order_spin,
        dialog._t_order_spin, dialog._p_units_edt, dialog._t_units_edt, dialog._p_norm_edt, dialog._t_norm_edt,
        dialog._csv_file_edt, dialog.buttonOk,     dialog.buttonCancel};
    std::vector<QString> expected;
    for (QWidget* w : members) expected.push_back(w->objectName());
    EXPECT_EQ(lumeter_test::focus_order(dialog._x1_edt, members), expected);
}

}  // namespace
