/*
 * Checks the helpers declared in vek_registry_date_edit.h. Registry strings are written and read
 * back through the settings, with a fallback for keys that are absent. Date and time texts are
 * checked against fixed digit patterns. Single lines are read from several Qt edit controls,
 * limited in characters and, for send_get_line, in UTF-8 bytes.
 */
#include "vek_registry_date_edit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include "registry.h"

namespace {

TEST(RegistryStrings, ForwardToTheSettings) {
    EXPECT_EQ(get_registry_string("S2Test", "absent", "fallback"), "fallback");
    // A stored empty string counts as present: the last read returns "" and not the fallback.
    // vek::reg_get_string sees the same value as get_registry_string, so both read the same
    // settings.
    EXPECT_TRUE(set_registry_string("S2Test", "dir", "/p/proj dir/"));
    EXPECT_EQ(get_registry_string("S2Test", "dir", "fallback"), "/p/proj dir/");
    EXPECT_EQ(vek::reg_get_string("S2Test", "dir", ""), "/p/proj dir/");
    EXPECT_TRUE(set_registry_string("S2Test", "dir", ""));
    EXPECT_EQ(get_registry_string("S2Test", "dir", "fallback"), "");
}

// text has the shape of pattern, where "9" stands for any digit.
bool has_shape(const std::string& text, const std::string& pattern) {
    // Returning early on a length mismatch keeps pattern[i] in range for every i in the loop.
    if (text.size() != pattern.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        bool digit = text[i] >= '0' && text[i] <= '9';
        // A '9' in the pattern accepts any digit; every other pattern character must match
        // exactly. For example, "12:05:59" against "99:99:99" passes, because positions 2 and 5
        // are colons.
        if (pattern[i] == '9' ? !digit : text[i] != pattern[i]) return false;
    }
    return true;
}

TEST(DateTexts, Formats) {
    EXPECT_TRUE(has_shape(get_date_text(), "99/99/99")) << get_date_text();
    EXPECT_TRUE(has_shape(get_time_text(), "99:99:99")) << get_time_text();
    const std::string both = get_date_time_text();
    EXPECT_TRUE(has_shape(both, "99/99/99 99:99:99")) << both;
    // In "MM/DD/YY HH:MM:SS" the first field starts at 0, the second at 3 and the hour at 9. For
    // "07/15/24 13:05:09", substr(9, 2) is "13", which is at most 23.
    EXPECT_LE(std::stoi(both.substr(0, 2)), 12);
    EXPECT_LE(std::stoi(both.substr(3, 2)), 31);
    EXPECT_LE(std::stoi(both.substr(9, 2)), 23);
}

TEST(EditLine, LinesOfTheEditControls) {
    QLineEdit line;
    EXPECT_EQ(get_edit_line(&line, 0), "");
    line.setText(QString::fromUtf8("/data/m\xc3\xbcller/"));
    // Text set from UTF-8 comes back as the same UTF-8 bytes.
    EXPECT_EQ(get_edit_line(&line, 0), "/data/m\xc3\xbcller/");
    EXPECT_EQ(get_edit_line(&line, 1), "");

    QPlainTextEdit plain;
    plain.setPlainText("first\n\nthird");
    EXPECT_EQ(get_edit_line(&plain, 0), "first");
    // An empty middle line reads as "", which is not told apart from index 3, one past the last
    // line.
    EXPECT_EQ(get_edit_line(&plain, 1), "");
    EXPECT_EQ(get_edit_line(&plain, 2), "third");
    EXPECT_EQ(get_edit_line(&plain, 3), "");

    QTextEdit rich;
    rich.setPlainText("a\nb");
    EXPECT_EQ(get_edit_line(&rich, 1), "b");

    QComboBox combo;
    combo.setEditable(true);
    combo.setEditText("typed");
    EXPECT_EQ(get_edit_line(&combo, 0), "typed");
    // A null control gives "" instead of failing.
    EXPECT_EQ(get_edit_line(nullptr, 0), "");
}

TEST(EditLine, LongLinesGiveTheirFirst260Characters) {
    QLineEdit line;
    line.setMaxLength(1000);
    std::string text;
    // The 300 characters cycle a to z, so a cut at any other length would not compare equal.
    for (int i = 0; i < 300; ++i) text += static_cast<char>('a' + i % 26);
    line.setText(QString::fromStdString(text));
    EXPECT_EQ(get_edit_line(&line, 0), text.substr(0, 260));
    // Each of the 300 characters is 2 bytes in UTF-8, 600 bytes in all. The 260 limit counts
    // characters, so 260 characters (520 bytes) come back, not 130.
    line.setText(QString(300, QChar(0x00fc)));  // two UTF-8 bytes each
    std::string got = get_edit_line(&line, 0);
    EXPECT_EQ(QString::fromStdString(got), QString(260, QChar(0x00fc)));
}

TEST(EditLine, SendGetLineFillsWholeCharactersWithoutTerminator) {
    QLineEdit line;
    line.setText(QString::fromUtf8("ab\xc3\xbc"));  // 4 bytes
    char buffer[8];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(send_get_line(&line, 0, buffer, 8), 4);
    // The fifth byte is still the fill 'x', so nothing terminates the copied text.
    EXPECT_EQ(std::string(buffer, 5), "ab\xc3\xbcx");
    // With room for 3 bytes, "ab" fits but only half of the 2-byte character would, so that
    // character is left out whole and 2 is returned.
    EXPECT_EQ(send_get_line(&line, 0, buffer, 3), 2);  // the two-byte character does not fit
    EXPECT_EQ(send_get_line(&line, 0, buffer, 0), 0);
    EXPECT_EQ(send_get_line(&line, 5, buffer, 8), 0);
}

}  // namespace
