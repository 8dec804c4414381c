/*
 * Tests the vux name conversions and the Test Features page, which edits a flowFeatures record and
 * a vuxStr record passed by reference. shown_name and stored_name turn typed project-relative
 * names into absolute stored names and back, always taken against the project file. The page fills
 * its edits from the records when shown. It writes them back on hide or UpdateData(1), and
 * OnCancel restores them. Each test builds a page over the fixture's records, types into edits by
 * object name, and checks the records and the messages collected in shown.
 */
#include "dialogs/dlgTestFeatures.h"

#include <QLocale>
#include <QTabWidget>

#include "dialog_test_support.h"
#include "vek_path.h"
#include "dialogs/vux_dialog_base.h"
#include "vux_test_records.h"

namespace {

using lumeter_test::DialogTest;
using vux_dialogs::shown_name;
using vux_dialogs::stored_name;

class NameConversionTest : public DialogTest {};

// A name under the project's folder is shown relative and stored absolute. An absolute typed name
// stays as it is, and an empty name stays empty. The last check, against the value taken first,
// proves that neither call moves the current directory.
TEST_F(NameConversionTest, ShownRelativeStoredAbsoluteAndTheCurrentDirectoryComesBack) {
    const std::string here = get_current_dir();
    EXPECT_EQ(shown_name(dir.file("img/a.tif"), project), "img/a.tif");
    EXPECT_EQ(stored_name("img/b.tif", project), dir.file("img/b.tif"));
    // A folder that does not exist (yet) keeps its place in the name.
    EXPECT_EQ(stored_name("nofolder/b.tif", project), dir.file("nofolder/b.tif"));
    EXPECT_EQ(stored_name(dir.file("img/c.tif"), project), dir.file("img/c.tif"));
    EXPECT_EQ(stored_name("", project), "");
    EXPECT_EQ(shown_name("", project), "");
    EXPECT_EQ(get_current_dir(), here);
}

// A project saved under a folder that is not there yet: typed names are still
// taken against that folder, never against the process's current directory.
TEST_F(NameConversionTest, NamesOfAProjectInAMissingFolderStayInItsFolder) {
    const std::string missing = dir.file("gone/p.vux");
    const struct {
        const char* typed;
        const char* stored;  // in the temporary folder
    } rows[] = {
        {"b.tif", "gone/b.tif"},
        {"sub/b.tif", "gone/sub/b.tif"},
        {"../img/b.tif", "img/b.tif"},
    };
    // Each row runs with the current directory at the temporary folder and again at its img
    // subfolder. The expected names are the same both times, so a result taken against the current
    // directory would fail in one of the runs.
    for (const char* cwd : {"", "img"}) {
        std::filesystem::current_path(dir.path() / cwd);
        for (const auto& r : rows) {
            SCOPED_TRACE(std::string(cwd) + " " + r.typed);
            EXPECT_EQ(stored_name(r.typed, missing), dir.file(r.stored));
            // The round trip gives back exactly what was typed, so "../img/b.tif" is shown again
            // with its parent step instead of as an absolute name.
            EXPECT_EQ(shown_name(stored_name(r.typed, missing), missing), r.typed);
        }
    }
}

// The project file becomes str.file. The sample flow supplies the values the checks read back,
// such as mach 0.8, beta -1 and alpha 4.5.
class TestFeaturesPage : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        str.file = project;
        str.test_id = "T-1";
        str.model_id = "M-2";
        str.test_point_id = "P-3";
        flow = lumeter_test::sample_flow();
    }
    vek::vuxStr str;
    vek::flowFeatures flow;
};

TEST_F(TestFeaturesPage, ShowsTheRecordsAndStoresWhatWasTypedWhenHidden) {
    dlgTestFeatures page(flow, str, false);
    page.show();
    EXPECT_EQ(page.windowTitle(), "Test Features");
    EXPECT_EQ(shown_text(page, "file_edit"), project);  // the project file stays absolute
    EXPECT_EQ(shown_text(page, "test_id_edit"), "T-1");
    EXPECT_EQ(shown_text(page, "mach_edit"), "0.8");
    EXPECT_EQ(shown_text(page, "beta_edit"), "-1");
    EXPECT_EQ(shown_text(page, "p_unit_edit"), "kPa");
    EXPECT_EQ(shown_text(page, "wind_on_t_edit"), "18.5");
    // The project file and both unit edits are disabled even on a page that is not read-only, so
    // units change only through the flow record.
    for (const char* name : {"file_edit", "p_unit_edit", "t_unit_edit"})
        EXPECT_FALSE(edit(page, name)->isEnabled()) << name;
    EXPECT_TRUE(edit(page, "mach_edit")->isEnabled());

    type(page, "test_id_edit", "T-9");
    type(page, "mach_edit", "1.25");
    type(page, "alpha_edit", "-90");
    type(page, "dynamic_p_edit", "1e9");
    // Hiding stores what was typed. The value -90 lies on the edge of the alpha range and is still
    // accepted.
    page.hide();
    EXPECT_EQ(str.test_id, "T-9");
    EXPECT_EQ(str.file, project);
    EXPECT_EQ(flow.mach, 1.25);
    EXPECT_EQ(flow.alpha, -90);
    EXPECT_EQ(flow.dynamic_p, 1e9);
    EXPECT_EQ(flow.p_unit, "kPa");
    // shown collects the messages the page put up, so empty means the store raised none.
    EXPECT_TRUE(shown.empty());

    // Shown again, the page reloads from the records.
    flow.static_p = 12;
    page.show();
    EXPECT_EQ(shown_text(page, "static_p_edit"), "12");
}

// Each row gets a fresh page over unchanged records. A value out of range, not a number, or longer
// than twenty characters makes UpdateData(1) fail with exactly one message, and the whole records
// still equal their copies.
TEST_F(TestFeaturesPage, ValuesOutsideTheirRangesFailAndKeepTheRecord) {
    struct row {
        const char* edit;
        const char* typed;
        const char* message;
    } rows[] = {
        {"mach_edit", "13", "Please enter a number between 0 and 12."},
        {"alpha_edit", "91", "Please enter a number between -90 and 90."},
        {"beta_edit", "-90.5", "Please enter a number between -90 and 90."},
        {"wind_on_t_edit", "1000001", "Please enter a number between 0 and 1000000."},
        {"static_p_edit", "abc", "Please enter a number."},
        {"test_id_edit", "123456789012345678901", "Enter no more than 20 characters."},
        {"model_id_edit", "123456789012345678901", "Enter no more than 20 characters."},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.edit);
        const vek::flowFeatures flow_before = flow;
        const vek::vuxStr str_before = str;
        dlgTestFeatures page(flow, str, false);
        page.show();
        type(page, r.edit, r.typed);
        shown.clear();
        EXPECT_FALSE(page.UpdateData(1));
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0], r.message);
        EXPECT_EQ(flow, flow_before);
        EXPECT_EQ(str, str_before);
    }
    // Twenty characters are allowed.
    dlgTestFeatures page(flow, str, false);
    page.show();
    type(page, "test_point_id_edit", "12345678901234567890");
    EXPECT_TRUE(page.UpdateData(1));
    EXPECT_EQ(str.test_point_id, "12345678901234567890");
}

// The page stores its controls in order. mach comes before the failing alpha and is stored as 2.
// alpha keeps the sample's 4.5, and beta, after it, keeps -1 although 3 was typed.
TEST_F(TestFeaturesPage, FieldsBeforeTheFailingControlAreStoredThoseAfterItAreNot) {
    dlgTestFeatures page(flow, str, false);
    page.show();
    type(page, "mach_edit", "2");
    type(page, "alpha_edit", "95");
    type(page, "beta_edit", "3");
    EXPECT_FALSE(page.UpdateData(1));
    EXPECT_EQ(flow.mach, 2);
    EXPECT_EQ(flow.alpha, 4.5);
    EXPECT_EQ(flow.beta, -1);
}

// Cancel restores the records as they were when the page was first shown. It undoes what the hide
// had already stored, and also the units changed while hidden, because p_unit and t_unit belong to
// the compared flow.
TEST_F(TestFeaturesPage, CancelRestoresIdentifiersAndEveryFlowValue) {
    const vek::flowFeatures flow_before = flow;
    const vek::vuxStr str_before = str;
    dlgTestFeatures page(flow, str, false);
    page.show();
    type(page, "test_id_edit", "X");
    type(page, "model_id_edit", "Y");
    type(page, "test_point_id_edit", "Z");
    type(page, "mach_edit", "3");
    type(page, "wind_off_p_edit", "5");
    page.hide();
    flow.p_unit = "bar";  // the units come from the flow features
    flow.t_unit = "F";
    page.show();
    EXPECT_EQ(shown_text(page, "p_unit_edit"), "bar");
    page.OnCancel();
    EXPECT_EQ(flow, flow_before);
    EXPECT_EQ(str, str_before);
    // Cancel also reloads the edits, so the restored mach is what the page now displays.
    EXPECT_EQ(shown_text(page, "mach_edit"), "0.8");
    // Hiding after Cancel stores the restored values, nothing stale.
    page.hide();
    EXPECT_EQ(flow, flow_before);
    EXPECT_EQ(str, str_before);
}

// 0.1 + 0.2 is not exactly 0.3 as a double, yet it displays as "0.3". An untouched edit must not
// be parsed back, or the hide would round the record. Typing "0.3" stores 0.3, while the untouched
// static_p keeps every digit of 1/3.
TEST_F(TestFeaturesPage, ANumberOnlyLookedAtKeepsAllItsDigits) {
    flow.mach = 0.1 + 0.2;
    flow.static_p = 1.0 / 3.0;
    const vek::flowFeatures before = flow;
    dlgTestFeatures page(flow, str, false);
    page.show();
    EXPECT_EQ(shown_text(page, "mach_edit"), "0.3");
    page.hide();
    EXPECT_EQ(flow, before);
    page.show();
    type(page, "mach_edit", "0.3");
    page.hide();
    EXPECT_EQ(flow.mach, 0.3);
    EXPECT_EQ(flow.static_p, 1.0 / 3.0);
}

// Nothing was loaded before a show, so Cancel leaves the change made after construction in place.
TEST_F(TestFeaturesPage, CancelOfAPageNeverShownChangesNothing) {
    dlgTestFeatures page(flow, str, false);
    flow.mach = 5;
    page.OnCancel();
    EXPECT_EQ(flow.mach, 5);
}

// With read-only set, every line edit is disabled, and the hide leaves flow equal to a fresh
// sample.
TEST_F(TestFeaturesPage, ReadOnlyDisablesEveryEdit) {
    dlgTestFeatures page(flow, str, true);
    page.show();
    for (QLineEdit* e : page.findChildren<QLineEdit*>()) EXPECT_FALSE(e->isEnabled()) << e->objectName().toStdString();
    page.hide();
    EXPECT_EQ(flow, lumeter_test::sample_flow());
}

TEST_F(TestFeaturesPage, NumbersDoNotDependOnTheLocale) {
    const QLocale old;
    // The German default locale uses a comma as its decimal sign. The page must still show "0.8",
    // read the dot, and also take the comma.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    {
        dlgTestFeatures page(flow, str, false);
        page.show();
        EXPECT_EQ(shown_text(page, "mach_edit"), "0.8");
        type(page, "mach_edit", "0.75");
        EXPECT_TRUE(page.UpdateData(1));
        EXPECT_EQ(flow.mach, 0.75);
        // The decimal comma of the project's files, in any locale.
        type(page, "mach_edit", "0,5");
        EXPECT_TRUE(page.UpdateData(1));
        EXPECT_EQ(flow.mach, 0.5);
    }
    // The default is restored after the page's scope has closed, so later tests do not run under
    // the German locale.
    QLocale::setDefault(old);
}

// A number is read by the decimal rule of the project's files: a comma is
// the decimal sign, never a thousands separator.
TEST_F(TestFeaturesPage, EveryNumberTakesADecimalCommaAndNeverGroupsDigits) {
    const struct {
        const char* edit;
        const char* typed;
        double vek::flowFeatures::*field;
        double expected;
    } rows[] = {
        {"mach_edit", "0,125", &vek::flowFeatures::mach, 0.125},
        {"alpha_edit", "-2,5", &vek::flowFeatures::alpha, -2.5},
        {"beta_edit", " 1,75 ", &vek::flowFeatures::beta, 1.75},
        {"wind_off_p_edit", "101,325", &vek::flowFeatures::wind_off_p, 101.325},
        {"static_p_edit", "101,325", &vek::flowFeatures::static_p, 101.325},
        {"dynamic_p_edit", "1,500", &vek::flowFeatures::dynamic_p, 1.5},
        {"wind_off_t_edit", "293,15", &vek::flowFeatures::wind_off_t, 293.15},
        {"wind_on_t_edit", "1,5e2", &vek::flowFeatures::wind_on_t, 150},
        {"static_p_edit", "101.325", &vek::flowFeatures::static_p, 101.325},
    };
    // Each row starts from a fresh sample. "1,500" must give 1.5, not 1500, since the comma is
    // only ever decimal. "1,5e2" applies the exponent to 1.5 and gives 150, and the blanks around
    // " 1,75 " are ignored.
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.edit) + " " + r.typed);
        flow = lumeter_test::sample_flow();
        dlgTestFeatures page(flow, str, false);
        page.show();
        type(page, r.edit, r.typed);
        EXPECT_TRUE(page.UpdateData(1));
        EXPECT_EQ(flow.*r.field, r.expected);
        EXPECT_TRUE(shown.empty());
    }
    // Grouped digits are no number.
    for (const char* typed : {"1,000,000", "1.000,5", "1 000"}) {
        SCOPED_TRACE(typed);
        flow = lumeter_test::sample_flow();
        dlgTestFeatures page(flow, str, false);
        page.show();
        type(page, "static_p_edit", typed);
        shown.clear();
        EXPECT_FALSE(page.UpdateData(1));
        EXPECT_EQ(shown, std::vector<std::string>{"Please enter a number."});
        EXPECT_EQ(flow, lumeter_test::sample_flow());
    }
}

// What the project file trims is trimmed as it is typed, and what it would
// cut is refused there, so a value the page takes is one the save can write.
TEST_F(TestFeaturesPage, TypedIdentifiersAreKeptAsTheFileWillGiveThemBack) {
    // A nullptr stored marks a row the page must refuse with its message. Any other row must be
    // stored trimmed: "RUN 7 " becomes "RUN 7" and three blanks become an empty identifier. The
    // twenty-character limit counts after trimming, which lets " 12345678901234567890 " through.
    const struct {
        const char* edit;
        QString typed;
        std::string vek::vuxStr::*field;
        const char* stored;   // nullptr: refused
        const char* message;  // when refused
    } rows[] = {
        {"test_id_edit", "RUN 7 ", &vek::vuxStr::test_id, "RUN 7", ""},
        {"model_id_edit", "  M 2", &vek::vuxStr::model_id, "M 2", ""},
        {"test_point_id_edit", "   ", &vek::vuxStr::test_point_id, "", ""},
        // Blanks outside, the rest counted: twenty characters are allowed.
        {"test_id_edit", " 12345678901234567890 ", &vek::vuxStr::test_id, "12345678901234567890", ""},
        {"test_id_edit", "wing; flap 20", &vek::vuxStr::test_id, nullptr, "Enter a text without \";\"."},
        {"model_id_edit", ";", &vek::vuxStr::model_id, nullptr, "Enter a text without \";\"."},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.edit) + " [" + r.typed.toStdString() + "]");
        const vek::vuxStr before = str;
        dlgTestFeatures page(flow, str, false);
        page.show();
        type(page, r.edit, r.typed);
        shown.clear();
        EXPECT_EQ(page.UpdateData(1) != 0, r.stored != nullptr);
        if (r.stored) {
            EXPECT_EQ(str.*r.field, r.stored);
            EXPECT_TRUE(shown.empty());
        } else {
            EXPECT_EQ(shown, std::vector<std::string>{r.message});
            EXPECT_EQ(str, before);
        }
        // Resets the record, since an accepted row changed str, and each row must start from the
        // fixture's identifiers.
        str = before;
    }
}

// A line break or a NUL cannot be typed, but can arrive pasted: a value the
// file would cut there is refused, and the record stays as it was.
TEST_F(TestFeaturesPage, APastedLineBreakOrNulIsRefused) {
    // The QChar(0) is joined in as a QString piece because a NUL inside a C string literal would
    // end it.
    const QString pasted[] = {QStringLiteral("RUN\n7"), QStringLiteral("RUN\r7"), QString("RUN") + QChar(0) + "7"};
    for (const QString& text : pasted) {
        SCOPED_TRACE(text.toStdString());
        const vek::vuxStr before = str;
        dlgTestFeatures page(flow, str, false);
        page.show();
        QLineEdit* e = edit(page, "test_id_edit");
        // setText puts the text in as a paste would. setModified(true) is needed because an
        // unmodified edit goes back untouched, as the long-text test shows, and the check would
        // never run.
        e->setText(text);
        e->setModified(true);
        shown.clear();
        EXPECT_FALSE(page.UpdateData(1));
        EXPECT_EQ(shown, std::vector<std::string>{"Enter a text without line breaks."});
        EXPECT_EQ(str, before);
    }
}

// Texts from a file may be longer than the page lets the user type: as long
// as they are not edited they go back untouched and never fail.
TEST_F(TestFeaturesPage, ALongTextFromTheFileIsKeptUntilTheUserEditsIt) {
    // Both identifiers exceed the typing limit. With only mach edited, UpdateData(1) and the hide
    // succeed, and the identifiers return unchanged.
    str.test_id = std::string(25, 'T');
    str.model_id = std::string(300, 'M');
    const vek::vuxStr before = str;
    dlgTestFeatures page(flow, str, false);
    page.show();
    EXPECT_EQ(shown_text(page, "test_id_edit"), before.test_id);
    type(page, "mach_edit", "2");
    EXPECT_TRUE(page.UpdateData(1));
    page.hide();
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(str, before);
    EXPECT_EQ(flow.mach, 2);

    // Edited, the limit holds.
    page.show();
    // One Backspace leaves 24 characters and marks the edit modified, so the twenty-character
    // check now applies.
    QTest::keyClick(edit(page, "test_id_edit"), Qt::Key_Backspace);
    EXPECT_FALSE(page.UpdateData(1));
    EXPECT_EQ(shown, std::vector<std::string>{"Enter no more than 20 characters."});
    EXPECT_EQ(str, before);
}

// Switching from the first tab stores that page's edits into its records at once, without a hide
// from the test, and makes the second page active.
TEST_F(TestFeaturesPage, TurningThePageOfASheetStoresTheOneLeft) {
    vek::flowFeatures flow2;
    vek::vuxStr str2;
    CDuzePropertySheet sheet("Project Features");
    auto* first = new dlgTestFeatures(flow, str, false);
    auto* second = new dlgTestFeatures(flow2, str2, false);
    sheet.AddPage(first, "Test Features");
    sheet.AddPage(second, "Other");
    sheet.show();
    EXPECT_EQ(sheet.GetActivePage(), first);
    type(*first, "test_id_edit", "turned");
    sheet.tabs()->setCurrentIndex(1);
    EXPECT_EQ(str.test_id, "turned");
    EXPECT_EQ(sheet.GetActivePage(), second);
    EXPECT_EQ(sheet.GetPageCount(), 2);
}

}  // namespace
