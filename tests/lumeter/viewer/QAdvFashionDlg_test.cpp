/*
 * Drives the advanced fashion dialog through its named child widgets and checks what it shows and
 * what it writes into the image fashion, palette and vector display it was given. Each test builds
 * a dialog over the fixture's objects, changes edits, spin boxes and combo boxes, clicks Apply,
 * Ok, Cancel or Restore, and then inspects those objects. exec_with runs the steps while the
 * dialog executes, so Ok and Cancel can end it and return its result. Palettes added by Add
 * Palette go into the shared list from vek::get_palette_list, which outlives each test, so counts
 * are taken before and compared after. LutChooser and the message function catch the file dialog
 * and the messages instead of showing them.
 */
#include "QAdvFashionDlg.h"

#include "dialog_driver.h"
#include "dlgFile.h"
#include "image.h"
#include "messages.h"
#include "named_child.h"
#include "palette_list.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>

#include <cstring>
#include <string>
#include <vector>

namespace {

using lumeter_test::exec_with;
using lumeter_test::named_child;
using lumeter_test::type_into;

// Compares the file field and the raw bytes of colour entries 10 through 203, which is 194 entries
// of four bytes each (776 bytes). The name is not compared, so tests check it separately.
bool same_colours(const palette_array& a, const palette_array& b) {
    return a.file == b.file && std::memcmp(a.colours[10], b.colours[10], (203 - 10 + 1) * 4) == 0;
}

// Answers the LUT file dialog with a file and records what it was asked.
class LutChooser {
public:
    // Installs a file chooser hook that records every request and answers with the given path. An
    // empty answer makes the hook return false, and AddPaletteCancelledChangesNothing shows that
    // nothing is then added. The hook captures this, so the chooser must live as long as its hook
    // is installed.
    explicit LutChooser(std::string answer) {
        previous_ =
            set_file_chooser_hook([this, answer](const file_dialog_request& r, std::vector<std::string>& chosen) {
                requests.push_back(r);
                if (answer.empty()) return false;
                chosen = {answer};
                return true;
            });
    }
    // Puts back the hook that was installed before, so choosers must end in the reverse order of
    // their making.
    ~LutChooser() { set_file_chooser_hook(previous_); }
    std::vector<file_dialog_request> requests;

private:
    file_chooser_hook previous_;
};

class QAdvFashionDlgTest : public ::testing::Test {
protected:
    // The fashion's limits are -1 and 5, as the labels min:-1 and max:5 show, and the paint range
    // 0.25 to 2.5 lies inside them. Channel -1 selects mode item 0. The vector values differ from
    // those the tests later set, so each change can be seen.
    QAdvFashionDlgTest() : fashion(-1.0, 5.0) {
        fashion.set_paint_range(0.25, 2.5);
        fashion.channel = -1;
        vectors.scale = 2.5;
        vectors.u_skip = 3;
        vectors.v_skip = 4;
        vectors.shown = false;
    }
    // Collects every message in messages instead of showing a box; the second callback returns
    // false for any text. TearDown puts the default functions back.
    void SetUp() override {
        vek::set_custom_message_fun([this](const std::string& text) { messages.push_back(text); },
                                    [](const std::string&) { return false; });
    }
    void TearDown() override { vek::set_default_message_fun(); }

    vek::imageFashion fashion;
    palette_array palette;
    vector_display vectors;
    std::vector<std::string> messages;
    lumeter_test::temp_dir dir;
};

TEST_F(QAdvFashionDlgTest, ShowsTheSettings) {
    // Built with a name and true, which the checks read back as objectName and isModal. The vector
    // pointer is given, so the vector group exists.
    QAdvFashionDlg dialog(&fashion, &palette, &vectors, nullptr, "fashion", true);
    EXPECT_EQ(dialog.windowTitle(), "Advanced Image Fashion");
    EXPECT_STREQ(dialog.metaObject()->className(), "QAdvFashionDlg");
    EXPECT_EQ(dialog.objectName(), "fashion");
    EXPECT_TRUE(dialog.isModal());
    // The labels come from the limits and the edits from the paint range, with up to six
    // significant digits: 5.0 shows as 5 and 0.25 as 0.25.
    EXPECT_EQ(named_child<QLabel>(dialog, "LimMin")->text(), "min:-1");
    EXPECT_EQ(named_child<QLabel>(dialog, "LimMax")->text(), "max:5");
    EXPECT_EQ(named_child<QLineEdit>(dialog, "Paint min")->text(), "0.25");
    EXPECT_EQ(named_child<QLineEdit>(dialog, "Paint max")->text(), "2.5");
    EXPECT_EQ(named_child<QLineEdit>(dialog, "Paint min")->toolTip(), "Enter lower limit");
    EXPECT_EQ(named_child<QLabel>(dialog, "LimMax")->toolTip(), "Maximum image value");
    EXPECT_EQ(named_child<QLineEdit>(dialog, "Vector scale")->text(), "2.5");
    EXPECT_EQ(named_child<QSpinBox>(dialog, "U skip")->value(), 3);
    EXPECT_EQ(named_child<QSpinBox>(dialog, "V skip")->value(), 4);
    EXPECT_EQ(named_child<QSpinBox>(dialog, "U skip")->maximum(), 10);
    EXPECT_EQ(named_child<QSpinBox>(dialog, "V skip")->minimum(), 1);
    EXPECT_FALSE(named_child<QGroupBox>(dialog, "Vector")->isChecked());
    EXPECT_TRUE(named_child<QGroupBox>(dialog, "Vector")->isCheckable());

    QComboBox* luts = named_child<QComboBox>(dialog, "Lut select");
    // The LUT combo lists the whole shared palette list in order, and the fixture's default
    // palette matches item 0, rainbow.
    EXPECT_EQ(luts->count(), int(vek::get_palette_list().size()));
    EXPECT_EQ(luts->currentIndex(), 0);
    EXPECT_EQ(luts->itemText(0), "rainbow");
    EXPECT_EQ(luts->toolTip(), "Choose Lookup table");
    QComboBox* rgb = named_child<QComboBox>(dialog, "RGB mode select");
    // Item 0 is colour mode and items 1 to 4 name channels. ChannelFollowsTheModeItem ties each
    // item to fashion.channel as the item minus one.
    ASSERT_EQ(rgb->count(), 5);
    EXPECT_EQ(rgb->itemText(0), "Color Mode");
    EXPECT_EQ(rgb->itemText(4), "Channel 4");
    EXPECT_EQ(rgb->currentIndex(), 0);

    EXPECT_EQ(named_child<QPushButton>(dialog, "Add Palette")->text(), "&Add Palette");
    EXPECT_EQ(named_child<QPushButton>(dialog, "Apply")->text(), "&Apply");
    EXPECT_EQ(named_child<QPushButton>(dialog, "Restore")->toolTip(), "Restore viewing limits");
    EXPECT_TRUE(named_child<QPushButton>(dialog, "Ok")->isDefault());
    EXPECT_EQ(named_child<QPushButton>(dialog, "Cancel")->text(), "&Cancel");
}

TEST_F(QAdvFashionDlgTest, PalettePreviewRunsAcrossTheOrdinaryColours) {
    // Gives entry i the red value i, so the red of each preview pixel tells which entry it shows.
    for (int i = palette.lo; i <= palette.hi; ++i) palette.set_rgb(i, uint8_t(i), 0, 0);
    QImage preview = QAdvFashionDlg::palette_preview(palette);
    ASSERT_EQ(preview.size(), QSize(128, 8));
    // The 128 columns show entry 10 + 127*k/128 in integer division. Column 0 gives 10, column 64
    // gives 10 + 8128/128 = 73, and column 127 gives 10 + 126 = 136. Rows 0 and 7 carry the same
    // colour, so each column is one colour over its full height.
    for (int k : {0, 1, 64, 127})
        for (int y : {0, 7}) EXPECT_EQ(preview.pixel(k, y), qRgb(10 + 127 * k / 128, 0, 0)) << k;
}

TEST_F(QAdvFashionDlgTest, ApplyWritesEverythingAndAsksForAPreview) {
    QAdvFashionDlg dialog(&fashion, &palette, &vectors);
    // Counts preview_changes; one Apply must give exactly one.
    QSignalSpy previews(&dialog, SIGNAL(preview_changes()));
    type_into(named_child<QLineEdit>(dialog, "Paint min"), "-0.5");
    type_into(named_child<QLineEdit>(dialog, "Paint max"), "1e3");
    // The group's tick enables its controls.
    EXPECT_FALSE(named_child<QLineEdit>(dialog, "Vector scale")->isEnabled());
    // Checking the group is what enables the scale edit, so it comes before typing into it.
    named_child<QGroupBox>(dialog, "Vector")->setChecked(true);
    type_into(named_child<QLineEdit>(dialog, "Vector scale"), "0.125");
    named_child<QSpinBox>(dialog, "U skip")->setValue(7);
    named_child<QSpinBox>(dialog, "V skip")->setValue(2);
    named_child<QComboBox>(dialog, "Lut select")->setCurrentIndex(1);
    // Mode item 3 becomes channel 2, since the channel is the item index minus one.
    named_child<QComboBox>(dialog, "RGB mode select")->setCurrentIndex(3);
    QTest::mouseClick(named_child<QPushButton>(dialog, "Apply"), Qt::LeftButton);

    EXPECT_EQ(previews.count(), 1);
    EXPECT_EQ(fashion.range.min, -0.5);
    EXPECT_EQ(fashion.range.max, 1000.0);
    // Apply writes only the paint range; the limits stay -1 to 5.
    EXPECT_EQ(fashion.limits.min, -1.0);
    EXPECT_EQ(fashion.channel, 2);
    EXPECT_EQ(vectors.scale, 0.125);
    EXPECT_EQ(vectors.u_skip, 7);
    EXPECT_EQ(vectors.v_skip, 2);
    EXPECT_TRUE(vectors.shown);
    // Choosing item 1 copies that list palette's colours and its name, grey, into the dialog's
    // palette.
    EXPECT_TRUE(same_colours(palette, vek::get_palette_list()[1]));
    EXPECT_EQ(palette.name, "grey");
}

TEST_F(QAdvFashionDlgTest, ChannelFollowsTheModeItem) {
    // Each pass uses a fresh dialog to apply one item, then opens a second dialog that must show
    // the item from the stored channel: item 0 for -1, and items 1 to 4 for channels 0 to 3.
    for (int item = 0; item < 5; ++item) {
        QAdvFashionDlg dialog(&fashion, &palette);
        named_child<QComboBox>(dialog, "RGB mode select")->setCurrentIndex(item);
        QTest::mouseClick(named_child<QPushButton>(dialog, "Apply"), Qt::LeftButton);
        EXPECT_EQ(fashion.channel, item - 1);
        QAdvFashionDlg again(&fashion, &palette);
        EXPECT_EQ(named_child<QComboBox>(again, "RGB mode select")->currentIndex(), item);
    }
}

TEST_F(QAdvFashionDlgTest, CancelAfterApplyPutsTheOpeningBack) {
    // Copies taken before the dialog opens; Cancel must bring these back even after Apply has
    // written other values.
    const palette_array opening(palette);
    const vector_display opening_vectors = vectors;
    QAdvFashionDlg dialog(&fashion, &palette, &vectors);
    QSignalSpy previews(&dialog, SIGNAL(preview_changes()));
    int result = exec_with(dialog, [&] {
        type_into(named_child<QLineEdit>(dialog, "Paint min"), "1");
        type_into(named_child<QLineEdit>(dialog, "Vector scale"), "9");
        named_child<QSpinBox>(dialog, "U skip")->setValue(9);
        named_child<QComboBox>(dialog, "Lut select")->setCurrentIndex(1);
        QTest::mouseClick(named_child<QPushButton>(dialog, "Apply"), Qt::LeftButton);
        EXPECT_EQ(fashion.range.min, 1.0);
        EXPECT_EQ(vectors.u_skip, 9);
        EXPECT_EQ(palette.name, "grey");
        QTest::mouseClick(named_child<QPushButton>(dialog, "Cancel"), Qt::LeftButton);
    });
    EXPECT_EQ(result, QDialog::Rejected);
    // Two previews: one from Apply and one more when Cancel puts the values back.
    EXPECT_EQ(previews.count(), 2);
    EXPECT_TRUE(same_colours(palette, opening));
    EXPECT_EQ(palette.name, "rainbow");
    EXPECT_EQ(vectors.scale, opening_vectors.scale);
    EXPECT_EQ(vectors.u_skip, opening_vectors.u_skip);
    EXPECT_EQ(vectors.shown, opening_vectors.shown);
    // The paint range goes to the whole value range, not to the opening's.
    EXPECT_EQ(fashion.range.min, -1.0);
    EXPECT_EQ(fashion.range.max, 5.0);
    EXPECT_EQ(named_child<QLineEdit>(dialog, "Paint min")->text(), "-1");
}

TEST_F(QAdvFashionDlgTest, EscapeAndRestoreRestoreToo) {
    QAdvFashionDlg dialog(&fashion, &palette, &vectors);
    named_child<QComboBox>(dialog, "Lut select")->setCurrentIndex(1);
    QTest::mouseClick(named_child<QPushButton>(dialog, "Apply"), Qt::LeftButton);
    // Restore undoes the applied palette, moves the combo back to item 0 and sets the paint range
    // to the limits (max 5), without closing the dialog.
    QTest::mouseClick(named_child<QPushButton>(dialog, "Restore"), Qt::LeftButton);
    EXPECT_EQ(palette.name, "rainbow");
    EXPECT_EQ(named_child<QComboBox>(dialog, "Lut select")->currentIndex(), 0);
    EXPECT_EQ(fashion.range.max, 5.0);

    // Changed from outside after Restore; Escape still resets the range to the limits' -1, so the
    // reset reads the limits rather than a saved copy of the range.
    fashion.set_paint_range(1, 2);
    int result = exec_with(dialog, [&] { QTest::keyClick(&dialog, Qt::Key_Escape); });
    EXPECT_EQ(result, QDialog::Rejected);
    EXPECT_EQ(fashion.range.min, -1.0);
}

TEST_F(QAdvFashionDlgTest, WithoutVectorsThereIsNoVectorGroup) {
    vector_display untouched = vectors;
    // Without a vector pointer no vector controls are built, and Apply and Restore leave the
    // fixture's vector display as it was while still handling the range.
    QAdvFashionDlg dialog(&fashion, &palette);
    EXPECT_EQ(dialog.findChild<QGroupBox*>("Vector"), nullptr);
    EXPECT_EQ(dialog.findChild<QLineEdit*>("Vector scale"), nullptr);
    QTest::mouseClick(named_child<QPushButton>(dialog, "Apply"), Qt::LeftButton);
    QTest::mouseClick(named_child<QPushButton>(dialog, "Restore"), Qt::LeftButton);
    EXPECT_EQ(vectors.scale, untouched.scale);
    EXPECT_EQ(fashion.range.max, 5.0);
}

TEST_F(QAdvFashionDlgTest, OkStoresWithTheSameClick) {
    QAdvFashionDlg dialog(&fashion, &palette, &vectors);
    int result = exec_with(dialog, [&] {
        type_into(named_child<QLineEdit>(dialog, "Paint max"), "4.75");
        named_child<QSpinBox>(dialog, "V skip")->setValue(6);
        // Ok both stores the edits and accepts; no Apply click is needed first.
        QTest::mouseClick(named_child<QPushButton>(dialog, "Ok"), Qt::LeftButton);
    });
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(fashion.range.max, 4.75);
    EXPECT_EQ(vectors.v_skip, 6);
}

TEST_F(QAdvFashionDlgTest, UnchangedEditsKeepTheirFullValues) {
    // These values have more digits than the edits show, and the edit text is rounded to six
    // significant digits.
    fashion.set_paint_range(0.1234567891234, 1234.56789012345);
    QAdvFashionDlg dialog(&fashion, &palette);
    EXPECT_EQ(named_child<QLineEdit>(dialog, "Paint min")->text(), "0.123457");
    // The edits were left untouched, so Apply keeps the stored values in full instead of reading
    // back the rounded text.
    QTest::mouseClick(named_child<QPushButton>(dialog, "Apply"), Qt::LeftButton);
    EXPECT_EQ(fashion.range.min, 0.1234567891234);
    EXPECT_EQ(fashion.range.max, 1234.56789012345);
}

// An empty edit reads as 0; a text that is no number is refused with a
// message and applies nothing.
TEST_F(QAdvFashionDlgTest, AnEmptyEditReadsAsZeroAndTextThatIsNoNumberIsRefused) {
    QAdvFashionDlg dialog(&fashion, &palette);
    const double max = fashion.range.max;
    // A lone minus sign is not a number. Apply then stores nothing, gives one message quoting the
    // text, and leaves the text in the edit.
    named_child<QLineEdit>(dialog, "Paint max")->setText("-");
    QTest::mouseClick(named_child<QPushButton>(dialog, "Apply"), Qt::LeftButton);
    EXPECT_EQ(fashion.range.max, max);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("\"-\""), std::string::npos) << messages[0];
    EXPECT_EQ(named_child<QLineEdit>(dialog, "Paint max")->text(), "-");
    // An empty edit is not refused: it reads as 0.0 and adds no message.
    named_child<QLineEdit>(dialog, "Paint max")->setText("");
    QTest::mouseClick(named_child<QPushButton>(dialog, "Apply"), Qt::LeftButton);
    EXPECT_EQ(fashion.range.max, 0.0);
    EXPECT_EQ(messages.size(), 1u);
}

// A decimal comma is the decimal sign whatever the user's locale, as in the
// project's files; the comma key is never dropped.
TEST_F(QAdvFashionDlgTest, CommaIsTheDecimalSignInAnyLocale) {
    // The default locale is saved and restored before the checks run, so a failing check cannot
    // leave German defaults for later tests.
    QLocale old;
    QLocale::setDefault(QLocale(QLocale::German));
    QAdvFashionDlg dialog(&fashion, &palette);
    // One edit gets a comma and the other a point; both must parse, as 1.5 and 0.5.
    type_into(named_child<QLineEdit>(dialog, "Paint max"), "1,5");
    type_into(named_child<QLineEdit>(dialog, "Paint min"), "0.5");
    QTest::mouseClick(named_child<QPushButton>(dialog, "Apply"), Qt::LeftButton);
    QLocale::setDefault(old);
    EXPECT_EQ(fashion.range.min, 0.5);
    EXPECT_EQ(fashion.range.max, 1.5);
}

TEST_F(QAdvFashionDlgTest, AddPaletteAppendsALutFile) {
    // The file holds a line with the name and colour count, then one row per colour. Its single
    // row gives entry 10 the value 0x00FF00 and leaves the other entries at their defaults, as
    // checked below.
    const std::string file = dir.file("green.lut");
    lumeter_test::write_file(file, "green 1\n0 1 0\n");
    const size_t before = vek::get_palette_list().size();
    LutChooser chooser(file);
    QAdvFashionDlg dialog(&fashion, &palette);
    int result = exec_with(dialog, [&] {
        QTest::mouseClick(named_child<QPushButton>(dialog, "Add Palette"), Qt::LeftButton);
        EXPECT_EQ(palette.name, "rainbow");  // the view's palette changes only when read
        QTest::mouseClick(named_child<QPushButton>(dialog, "Ok"), Qt::LeftButton);
    });
    EXPECT_EQ(result, QDialog::Accepted);
    ASSERT_EQ(chooser.requests.size(), 1u);
    EXPECT_EQ(chooser.requests[0].title, "Select LUT file");
    EXPECT_EQ(chooser.requests[0].dialog, file_dialog_request::kind::open);
    EXPECT_NE(chooser.requests[0].filter.find("*.lut"), std::string::npos);
    // The filter uses the Description|pattern|| form that ends in a double bar.
    EXPECT_EQ(chooser.requests[0].filter, "LUT Files (*.lut)|*.lut||");

    const std::vector<palette_array>& list = vek::get_palette_list();
    ASSERT_EQ(list.size(), before + 1);
    EXPECT_EQ(list.back().name, "green");
    QComboBox* luts = named_child<QComboBox>(dialog, "Lut select");
    EXPECT_EQ(luts->count(), int(list.size()));
    // The new palette is appended last, selected in the combo and, after Ok, copied into the
    // view's palette.
    EXPECT_EQ(luts->currentIndex(), luts->count() - 1);
    EXPECT_EQ(luts->currentText(), "green");
    EXPECT_EQ(palette.name, "green");
    EXPECT_EQ(palette.rgb(10), 0x00FF00u);
    EXPECT_EQ(palette.rgb(11), palette_array().rgb(11));

    // Opened again, the dialog finds the palette in the list.
    QAdvFashionDlg again(&fashion, &palette);
    EXPECT_EQ(named_child<QComboBox>(again, "Lut select")->currentIndex(), int(list.size()) - 1);
}

// Short files and colour counts the reader cannot take (none, negative, more
// than the 256 a table may hold) are refused with a message naming the file.
TEST_F(QAdvFashionDlgTest, AddPaletteWithABadFileChangesNothing) {
    // One text for each refusal: three colours promised but only one row given, a count of 0, a
    // negative count, and 257.
    const char* const texts[] = {"bad 3\n0 1 0\n", "bad 0\n", "bad -5\n0 1 0\n", "bad 257\n0 1 0\n"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        messages.clear();
        const std::string file = dir.file("bad.lut");
        lumeter_test::write_file(file, text);
        const size_t before = vek::get_palette_list().size();
        LutChooser chooser(file);
        QAdvFashionDlg dialog(&fashion, &palette);
        QComboBox* luts = named_child<QComboBox>(dialog, "Lut select");
        QTest::mouseClick(named_child<QPushButton>(dialog, "Add Palette"), Qt::LeftButton);
        EXPECT_EQ(vek::get_palette_list().size(), before);
        EXPECT_EQ(luts->count(), int(before));
        // The combo keeps its count and item 0, and the palette stays rainbow, so nothing from a
        // refused file is kept.
        EXPECT_EQ(luts->currentIndex(), 0);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(messages[0].find("File error!"), std::string::npos);
        EXPECT_NE(messages[0].find(file), std::string::npos);
        EXPECT_EQ(palette.name, "rainbow");
    }
}

// A table of 256 colours, the common size, is added like any other.
TEST_F(QAdvFashionDlgTest, AddPaletteTakesA256ColourLut) {
    const std::string file = dir.file("blue256.lut");
    std::string text = "blue256 256\n";
    // 256 rows of 0 0 1; the file is accepted with no message.
    for (int k = 0; k < 256; ++k) text += "0 0 1\n";
    lumeter_test::write_file(file, text);
    const size_t before = vek::get_palette_list().size();
    LutChooser chooser(file);
    QAdvFashionDlg dialog(&fashion, &palette);
    QTest::mouseClick(named_child<QPushButton>(dialog, "Add Palette"), Qt::LeftButton);
    EXPECT_TRUE(messages.empty());
    ASSERT_EQ(vek::get_palette_list().size(), before + 1);
    const palette_array& added = vek::get_palette_list().back();
    EXPECT_EQ(added.name, "blue256");
    // Entries 10 to 138, the 129 checked here, all read as pure blue 0x0000FF.
    for (int i = 10; i <= 138; ++i) EXPECT_EQ(added.rgb(i), 0x0000FFu) << i;
    EXPECT_EQ(named_child<QComboBox>(dialog, "Lut select")->currentText(), "blue256");
}

TEST_F(QAdvFashionDlgTest, AddPaletteCancelledChangesNothing) {
    const size_t before = vek::get_palette_list().size();
    // An empty answer makes the hook return false, which gives one request, no change to the list
    // and no message.
    LutChooser chooser("");
    QAdvFashionDlg dialog(&fashion, &palette);
    QTest::mouseClick(named_child<QPushButton>(dialog, "Add Palette"), Qt::LeftButton);
    EXPECT_EQ(chooser.requests.size(), 1u);
    EXPECT_EQ(vek::get_palette_list().size(), before);
    EXPECT_TRUE(messages.empty());
}

TEST_F(QAdvFashionDlgTest, APaletteTheListLacksIsLeftAlone) {
    // One changed entry plus make_highlight leaves a palette that matches no list item, so the
    // combo shows no item (-1).
    palette.set_rgb(20, 1, 2, 3);
    palette.make_highlight();
    const palette_array own(palette);
    QAdvFashionDlg dialog(&fashion, &palette);
    EXPECT_EQ(named_child<QComboBox>(dialog, "Lut select")->currentIndex(), -1);
    // Apply with no item selected keeps the palette's own colours instead of copying a list entry.
    QTest::mouseClick(named_child<QPushButton>(dialog, "Apply"), Qt::LeftButton);
    EXPECT_TRUE(same_colours(palette, own));
}

TEST_F(QAdvFashionDlgTest, ResetLutGivesTheRainbow) {
    palette = vek::get_palette_list()[1];
    QAdvFashionDlg dialog(&fashion, &palette);
    // reset_lut is called by name through the meta-object, so it must stay invokable. It sets the
    // default palette's colours but leaves the combo on item 1.
    ASSERT_TRUE(QMetaObject::invokeMethod(&dialog, "reset_lut"));
    EXPECT_TRUE(same_colours(palette, palette_array()));
    EXPECT_EQ(named_child<QComboBox>(dialog, "Lut select")->currentIndex(), 1);
}

TEST_F(QAdvFashionDlgTest, SlotsInTheirOrder) {
    QAdvFashionDlg dialog(&fashion, &palette);
    const QMetaObject* mo = dialog.metaObject();
    std::vector<std::string> names;
    // Collects the methods the class itself declares, from methodOffset on, in declaration order.
    // Signals count as methods, which is why preview_changes comes first.
    for (int i = mo->methodOffset(); i < mo->methodCount(); ++i) names.push_back(mo->method(i).name().toStdString());
    const std::vector<std::string> expected = {"preview_changes", "restore_limits", "apply_pressed", "fill_values",
                                               "read_values",     "select_lut",     "reset_lut",     "reject"};
    EXPECT_EQ(names, expected);
}

}  // namespace
