/*
 * Checks the marker options dialog: the widgets it builds, the clamping of the size to 1 through
 * 64 whether it is set from code or by the spin box keys, and that Ok keeps the edited pit and
 * size while Cancel and Escape reject. exec_with runs the clicks while the dialog executes and
 * returns its result code.
 */
#include "QVekMarkerOptions.h"

#include "dialog_driver.h"
#include "named_child.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

namespace {

using lumeter_test::exec_with;
using lumeter_test::named_child;

TEST(QVekMarkerOptions, Widgets) {
    QVekMarkerOptions dialog(nullptr, "Marker options");
    EXPECT_EQ(dialog.windowTitle(), "Markers Option");
    EXPECT_EQ(dialog.objectName(), "Marker options");
    EXPECT_TRUE(dialog.isModal());
    EXPECT_STREQ(dialog.metaObject()->className(), "QVekMarkerOptions");
    EXPECT_EQ(dialog.layout()->sizeConstraint(), QLayout::SetFixedSize);
    EXPECT_EQ(named_child<QCheckBox>(dialog, "Marker pit")->text(), "Pit");
    QSpinBox* size = named_child<QSpinBox>(dialog, "Marker size");
    EXPECT_EQ(size->suffix(), " pix ");
    EXPECT_EQ(named_child<QLabel>(dialog, "Size")->buddy(), size);
    EXPECT_EQ(named_child<QPushButton>(dialog, "Ok")->text(), "OK");
    EXPECT_TRUE(named_child<QPushButton>(dialog, "Ok")->isDefault());
    EXPECT_EQ(named_child<QPushButton>(dialog, "Cancel")->text(), "Cancel");
}

TEST(QVekMarkerOptions, SizeStaysWithinOneTo64) {
    QVekMarkerOptions dialog;
    struct row {
        int given, kept;
    };
    // Each row is a size given to set_size and the size that size() must then report. Values below
    // 1 become 1 and values above 64 become 64.
    for (const row& r : {row{4, 4}, row{1, 1}, row{64, 64}, row{0, 1}, row{65, 64}, row{-3, 1}}) {
        dialog.set_size(r.given);
        EXPECT_EQ(dialog.size(), r.kept) << r.given;
    }
    dialog.set_size(64);
    QSpinBox* size = named_child<QSpinBox>(dialog, "Marker size");
    // At either end an arrow key stays at the bound instead of wrapping.
    QTest::keyClick(size, Qt::Key_Up);
    EXPECT_EQ(dialog.size(), 64);
    dialog.set_size(1);
    QTest::keyClick(size, Qt::Key_Down);
    EXPECT_EQ(dialog.size(), 1);
}

TEST(QVekMarkerOptions, OkGivesTheEditedOptions) {
    QVekMarkerOptions dialog(nullptr, "Marker options");
    dialog.set_pit(true);
    dialog.set_size(4);
    EXPECT_TRUE(dialog.pit());
    int result = exec_with(dialog, [&] {
        // The click turns pit off and one Up raises the size from 4 to 5; both are read after Ok
        // has accepted.
        QTest::mouseClick(named_child<QCheckBox>(dialog, "Marker pit"), Qt::LeftButton);
        QTest::keyClick(named_child<QSpinBox>(dialog, "Marker size"), Qt::Key_Up);
        QTest::mouseClick(named_child<QPushButton>(dialog, "Ok"), Qt::LeftButton);
    });
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_FALSE(dialog.pit());
    EXPECT_EQ(dialog.size(), 5);
}

TEST(QVekMarkerOptions, CancelAndEscapeReject) {
    QVekMarkerOptions dialog;
    EXPECT_EQ(exec_with(dialog, [&] { QTest::mouseClick(named_child<QPushButton>(dialog, "Cancel"), Qt::LeftButton); }),
              QDialog::Rejected);
    // A second dialog is used for Escape, so its result does not depend on the first dialog's
    // state after it was rejected.
    QVekMarkerOptions other;
    EXPECT_EQ(exec_with(other, [&] { QTest::keyClick(&other, Qt::Key_Escape); }), QDialog::Rejected);
}

}  // namespace
