// What users type into number fields, with what each text means: one table
// that the suites of every dialog with number fields apply to each field,
// key by key, by paste and as a set text.
#pragma once

#include <QAbstractSpinBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QSpinBox>
#include <QString>
#include <QTest>

#include <cmath>
#include <limits>
#include <ostream>
#include <vector>

namespace lumeter_test {

struct typed_number {
    const char* text;  // UTF-8, as typed
    bool is_number;    // the text reads as a number
    double value;      // its plain meaning when it does
};

inline void PrintTo(const typed_number& t, std::ostream* os) { *os << '"' << t.text << '"'; }

inline const std::vector<typed_number>& typed_numbers() {
    static const std::vector<typed_number> rows = {
        // signs, the minus sign of typesetting among them
        {"-5", true, -5},
        {"\u22125", true, -5},
        {"-2", true, -2},
        {"+7", true, 7},
        // a leading or trailing point, and the decimal comma
        {".5", true, 0.5},
        {".2", true, 0.2},
        {"5.", true, 5},
        {",5", true, 0.5},
        {"2,0", true, 2},
        {"35,5", true, 35.5},
        {"1,500", true, 1.5},
        // whole numbers, small and beyond most ranges
        {"0", true, 0},
        {"1", true, 1},
        {"2", true, 2},
        {"12", true, 12},
        {"640", true, 640},
        {"641", true, 641},
        {"700", true, 700},
        {"999", true, 999},
        {"1000", true, 1000},
        {"2147483648", true, 2147483648.0},
        // exponents
        {"1e3", true, 1000},
        {"1E1", true, 10},
        {"1e-2", true, 0.01},
        {"1e308", true, 1e308},
        {"-1,25e1", true, -12.5},
        {"1e400", false, 0},
        {"-1e400", false, 0},
        {"1e-400", false, 0},
        {"1e", false, 0},
        // blanks at the edges belong to no number; blanks and letters inside
        // make the text no number at all
        {" 7 ", true, 7},
        {"1 000", false, 0},
        {"2 500,5", false, 0},
        {"3 5", false, 0},
        {"12a", false, 0},
        {"a12", false, 0},
        {"x0,125y", false, 0},
        {"abc", false, 0},
        {"-", false, 0},
        {"1.5,3", false, 0},
        {"inf", false, 0},
        {"nan", false, 0},
        // hexadecimal
        {"0x10", false, 0},
        {"0x1F", false, 0},
        // nothing
        {"", false, 0},
    };
    return rows;
}

// What a field takes: any double, or whole numbers from bottom to top; an
// empty field is 0 or is refused.
struct field_rule {
    bool whole = false;
    double bottom = -std::numeric_limits<double>::infinity();
    double top = std::numeric_limits<double>::infinity();
    bool empty_is_zero = true;
};

inline field_rule whole_numbers(double bottom, double top, bool empty_is_zero) {
    return {true, bottom, top, empty_is_zero};
}

// What a field of this rule makes of a typed text: the value it stores, or
// a refusal.
struct outcome {
    bool refused;
    double value;
};

inline outcome expected(const typed_number& typed, const field_rule& rule) {
    if (QString::fromUtf8(typed.text).trimmed().isEmpty()) return {!rule.empty_is_zero, 0.0};
    if (!typed.is_number) return {true, 0.0};
    if (rule.whole && typed.value != std::trunc(typed.value)) return {true, 0.0};
    if (typed.value < rule.bottom || typed.value > rule.top) return {true, 0.0};
    return {false, typed.value};
}

// The three ways a text reaches a field.
enum class entry_way { keys, paste, set_text };

inline const char* way_name(entry_way way) {
    switch (way) {
        case entry_way::keys:
            return "typed key by key";
        case entry_way::paste:
            return "pasted";
        case entry_way::set_text:
            return "set";
    }
    return "";
}

constexpr entry_way entry_ways[] = {entry_way::keys, entry_way::paste, entry_way::set_text};

// The line edit that holds a field's text: the field itself, or a spin box's.
inline QLineEdit* text_of(QWidget* field) {
    if (auto* edit = qobject_cast<QLineEdit*>(field)) return edit;
    return field->findChild<QLineEdit*>();
}

// What a field shows once text was entered into it: a spin box keeps its
// prefix and suffix around the text.
inline QString shown_after(QWidget* field, const QString& text) {
    if (auto* box = qobject_cast<QSpinBox*>(field)) return box->prefix() + text + box->suffix();
    return text;
}

// Types text into widget key by key, as a user types: any character, also
// one beyond Latin-1 (the minus sign of typesetting).
inline void type_keys(QWidget* widget, const QString& text) {
    for (const QChar c : text) {
        const Qt::Key key = c.unicode() < 0x80 ? Qt::Key(c.toUpper().unicode()) : Qt::Key_unknown;
        QTest::sendKeyEvent(QTest::Click, widget, key, QString(c), Qt::NoModifier);
    }
}

// Replaces the text of a field (its number, between a spin box's prefix and
// suffix) with text: key by key as a user types, by paste (Ctrl+V) or as a
// set text.
inline void enter(QWidget* field, const QString& text, entry_way way) {
    field->setFocus();
    if (auto* box = qobject_cast<QAbstractSpinBox*>(field))
        box->selectAll();
    else
        text_of(field)->selectAll();
    switch (way) {
        case entry_way::keys:
            QTest::keyClick(field, Qt::Key_Backspace);
            type_keys(field, text);
            break;
        case entry_way::paste:
            QGuiApplication::clipboard()->setText(text);
            QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
            break;
        case entry_way::set_text:
            text_of(field)->setText(text);
            break;
    }
}

}  // namespace lumeter_test
