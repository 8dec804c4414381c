/*
 * Checks the marker dialog, which shows one marker of a marker set in line edits and a check box,
 * writes edits back into that marker and steps between markers. Each test points `markers` at a
 * set and may set `current`, then calls `fill` to load the widgets. `read` stores the widgets into
 * the marker at `current`, and the Next and Prev buttons store the edits before moving. `fill`
 * without a set leaves the fields empty, and an index outside the set must not crash.
 */
#include "VekMarkerInfo.h"

#include "dialog_driver.h"
#include "markerSet.h"
#include "named_child.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

using lumeter_test::exec_with;
using lumeter_test::named_child;
using lumeter_test::type_into;

vek::markerSet three_markers() {
    vek::markerSet set;
    // Fields in the order x, y, z, f, active, id, as the checks after Next show. The second marker
    // has more digits in x and a smaller f than the dialog displays, to test display against
    // stored value.
    set.markers = {{1.5, 2.25, 7, 0.5, true, 11}, {123.4567891, 10, 0, -3e-7, false, 12}, {3, 4, 0, 100, true, 13}};
    return set;
}

// A dialog shown on the first of three markers.
struct on_three_markers {
    // The set is declared before the dialog, so it is built first and destroyed last, and the
    // dialog's pointer never outlives it.
    vek::markerSet set = three_markers();
    VekMarkerInfo dialog;
    on_three_markers() {
        dialog.markers = &set;
        // `current` starts at 0, so this shows the first marker.
        dialog.fill();
    }
};

TEST(VekMarkerInfo, Widgets) {
    // Arguments are parent, object name and modality, checked below through `objectName` and
    // `isModal`.
    VekMarkerInfo dialog(nullptr, "Marker info", true);
    EXPECT_EQ(dialog.objectName(), "Marker info");
    EXPECT_TRUE(dialog.isModal());
    EXPECT_STREQ(dialog.metaObject()->className(), "VekMarkerInfo");
    EXPECT_EQ(dialog.markers, nullptr);
    EXPECT_EQ(dialog.current, 0);
    QGridLayout* grid = dialog.findChild<QGridLayout*>("Grid Layout");
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->spacing(), 2);
    EXPECT_EQ(grid->rowCount(), 8);
    EXPECT_EQ(grid->columnCount(), 2);
    EXPECT_FALSE(named_child<QLineEdit>(dialog, "ID")->isEnabled());
    EXPECT_EQ(named_child<QCheckBox>(dialog, "Active")->text(), "&Active");
    EXPECT_EQ(named_child<QPushButton>(dialog, "OK")->text(), "OK");
    EXPECT_TRUE(named_child<QPushButton>(dialog, "OK")->isDefault());
    EXPECT_TRUE(named_child<QPushButton>(dialog, "Prev")->text().isEmpty());
    EXPECT_FALSE(named_child<QPushButton>(dialog, "Prev")->icon().isNull());
    EXPECT_FALSE(named_child<QPushButton>(dialog, "Next")->icon().isNull());
    std::vector<QString> labels;
    for (QLabel* l : dialog.findChildren<QLabel*>()) {
        labels.push_back(l->text());
        EXPECT_TRUE(l->alignment() & Qt::AlignRight);
    }
    EXPECT_EQ(labels, (std::vector<QString>{"id:", "x:", "y:", "f:"}));
    // Without a marker set fill does nothing.
    dialog.fill();
    EXPECT_TRUE(named_child<QLineEdit>(dialog, "X")->text().isEmpty());
}

TEST(VekMarkerInfo, StepButtonsAtTheEnds) {
    struct row {
        int count, current;
        bool prev, next;
    };
    // Prev is enabled only when current > 0, and Next only when current < count - 1. For example,
    // count 3 and current 2 gives Prev on and Next off, and a single marker turns both off.
    const row rows[] = {{1, 0, false, false}, {3, 0, false, true}, {3, 1, true, true}, {3, 2, true, false}};
    for (const row& r : rows) {
        vek::markerSet set = three_markers();
        // Shrinking keeps the first markers, so the same data backs each row.
        set.markers.resize(size_t(r.count));
        VekMarkerInfo dialog;
        dialog.markers = &set;
        dialog.current = r.current;
        dialog.fill();
        EXPECT_EQ(named_child<QPushButton>(dialog, "Prev")->isEnabled(), r.prev) << r.count << " " << r.current;
        EXPECT_EQ(named_child<QPushButton>(dialog, "Next")->isEnabled(), r.next) << r.count << " " << r.current;
    }
}

TEST(VekMarkerInfo, ShowsTheMarker) {
    vek::markerSet set = three_markers();
    VekMarkerInfo dialog;
    dialog.markers = &set;
    dialog.current = 1;
    dialog.fill();
    EXPECT_EQ(named_child<QLineEdit>(dialog, "ID")->text(), "12");
    // Numbers are shown with six significant digits, so 123.4567891 shows as "123.457" and -3e-7
    // as "-3e-07".
    EXPECT_EQ(named_child<QLineEdit>(dialog, "X")->text(), "123.457");
    EXPECT_EQ(named_child<QLineEdit>(dialog, "Y")->text(), "10");
    EXPECT_EQ(named_child<QLineEdit>(dialog, "F")->text(), "-3e-07");
    EXPECT_FALSE(named_child<QCheckBox>(dialog, "Active")->isChecked());
}

TEST(VekMarkerInfo, NextStoresTheEditsAndShowsTheNextMarker) {
    on_three_markers shown;
    vek::markerSet& set = shown.set;
    VekMarkerInfo& dialog = shown.dialog;
    // Edits x and f, then clicks Active, which unchecks it because the first marker starts active.
    type_into(named_child<QLineEdit>(dialog, "X"), "8.5");
    type_into(named_child<QLineEdit>(dialog, "F"), "-2");
    QTest::mouseClick(named_child<QCheckBox>(dialog, "Active"), Qt::LeftButton);
    // Next stores marker 0 before moving. y comes back as 2.25 from its shown text, and z and id
    // have no editable field, so they keep 7 and 11.
    QTest::mouseClick(named_child<QPushButton>(dialog, "Next"), Qt::LeftButton);
    EXPECT_EQ(set.markers[0].x, 8.5);
    EXPECT_EQ(set.markers[0].y, 2.25);
    EXPECT_EQ(set.markers[0].z, 7.0);
    EXPECT_EQ(set.markers[0].f, -2.0);
    EXPECT_FALSE(set.markers[0].active);
    EXPECT_EQ(set.markers[0].id, 11);
    EXPECT_EQ(dialog.current, 1);
    EXPECT_EQ(named_child<QLineEdit>(dialog, "ID")->text(), "12");

    // Stepping past an unedited marker keeps its values exactly.
    QTest::mouseClick(named_child<QPushButton>(dialog, "Next"), Qt::LeftButton);
    // The field showed 123.457, yet the stored value stays exact. Reading an unchanged field must
    // therefore not replace the value with its rounded text.
    EXPECT_EQ(set.markers[1].x, 123.4567891);
    EXPECT_EQ(set.markers[1].f, -3e-7);
    EXPECT_EQ(dialog.current, 2);

    type_into(named_child<QLineEdit>(dialog, "Y"), "0.25");
    // Prev stores the edited y of marker 2 before stepping back.
    QTest::mouseClick(named_child<QPushButton>(dialog, "Prev"), Qt::LeftButton);
    EXPECT_EQ(set.markers[2].y, 0.25);
    EXPECT_EQ(dialog.current, 1);
}

TEST(VekMarkerInfo, OkStoresClosingDoesNot) {
    vek::markerSet set = three_markers();
    {
        VekMarkerInfo dialog(nullptr, "Marker info", true);
        dialog.markers = &set;
        dialog.fill();
        // OK accepts the dialog and stores the typed 42 into marker 0.
        int result = exec_with(dialog, [&] {
            type_into(named_child<QLineEdit>(dialog, "X"), "42");
            QTest::mouseClick(named_child<QPushButton>(dialog, "OK"), Qt::LeftButton);
        });
        EXPECT_EQ(result, QDialog::Accepted);
        EXPECT_EQ(set.markers[0].x, 42.0);
    }
    {
        // A new dialog over the same set. Closing rejects it, and the typed 7 is dropped, so x
        // keeps the 42 from the first block.
        VekMarkerInfo dialog(nullptr, "Marker info", true);
        dialog.markers = &set;
        dialog.fill();
        int result = exec_with(dialog, [&] {
            type_into(named_child<QLineEdit>(dialog, "X"), "7");
            dialog.close();
        });
        EXPECT_EQ(result, QDialog::Rejected);
        EXPECT_EQ(set.markers[0].x, 42.0);
    }
}

// Numbers whatever the user's locale, with a point or a decimal comma.
TEST(VekMarkerInfo, NumbersWithAPointOrADecimalComma) {
    on_three_markers shown;
    vek::markerSet& set = shown.set;
    VekMarkerInfo& dialog = shown.dialog;
    // A decimal comma reads as a point, and `read` leaves the field text as typed.
    type_into(named_child<QLineEdit>(dialog, "X"), "1,5");
    // A text with no number, set directly rather than typed.
    named_child<QLineEdit>(dialog, "Y")->setText("-");
    dialog.read();
    EXPECT_EQ(named_child<QLineEdit>(dialog, "X")->text(), "1,5");
    EXPECT_EQ(set.markers[0].x, 1.5);
    EXPECT_EQ(set.markers[0].y, 0.0);  // text that is no number reads as 0
}

// An empty set makes index 0 lie outside it, so fill, both steps and read must leave the set alone
// and disable both buttons.
TEST(VekMarkerInfo, AnIndexOutsideTheSetIsNoCrash) {
    vek::markerSet set;
    VekMarkerInfo dialog;
    dialog.markers = &set;
    dialog.fill();
    dialog.go_next();
    dialog.go_prev();
    dialog.read();
    EXPECT_FALSE(named_child<QPushButton>(dialog, "Prev")->isEnabled());
    EXPECT_FALSE(named_child<QPushButton>(dialog, "Next")->isEnabled());
}

TEST(VekMarkerInfo, SlotsInTheirOrder) {
    VekMarkerInfo dialog;
    const QMetaObject* mo = dialog.metaObject();
    std::vector<std::string> names;
    // Methods from `methodOffset` on are those the class declares itself. Exactly these four slots
    // must appear, in this order.
    for (int i = mo->methodOffset(); i < mo->methodCount(); ++i) names.push_back(mo->method(i).name().toStdString());
    EXPECT_EQ(names, (std::vector<std::string>{"read", "fill", "go_next", "go_prev"}));
}

}  // namespace
