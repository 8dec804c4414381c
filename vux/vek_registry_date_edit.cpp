/*
 * Holds thin wrappers over the vek registry calls, local date and time texts made with strftime,
 * and a reader that takes one line out of a QLineEdit, QComboBox, QPlainTextEdit or QTextEdit.
 * line_of picks the text and first_chars trims it without leaving a lone high surrogate.
 * send_get_line then keeps shortening it until its UTF-8 bytes fit the caller's buffer.
 */
#include "vek_registry_date_edit.h"

#include <cstring>
#include <ctime>

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>

#include "registry.h"

std::string get_registry_string(const std::string& key, const std::string& value_name,
                                const std::string& default_text) {
    return vek::reg_get_string(key, value_name, default_text);
}

bool set_registry_string(const std::string& key, const std::string& value_name, const std::string& text) {
    return vek::reg_set_string(key, value_name, text);
}

namespace {

std::string format_now(const char* format) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r fills a local struct, so the static buffer that localtime shares is never
    // touched.
    localtime_r(&now, &local);
    char text[64];
    // strftime returns 0 when the text would not fit in 64 bytes, which yields an empty string;
    // the formats used here need at most 17 characters.
    size_t n = std::strftime(text, sizeof text, format, &local);
    return std::string(text, n);
}

const int max_edit_line = 260;

QString line_of(const QWidget* edit, int line_index) {
    if (!edit || line_index < 0) return QString();
    if (auto* line = qobject_cast<const QLineEdit*>(edit)) return line_index == 0 ? line->text() : QString();
    if (auto* combo = qobject_cast<const QComboBox*>(edit)) return line_index == 0 ? combo->currentText() : QString();
    const QTextDocument* document = nullptr;
    if (auto* plain = qobject_cast<const QPlainTextEdit*>(edit)) document = plain->document();
    if (auto* rich = qobject_cast<const QTextEdit*>(edit)) document = rich->document();
    if (!document) return QString();
    // A line here is a text block (a paragraph), not a wrapped visual line; an index past the last
    // block gives an invalid block and an empty text.
    QTextBlock block = document->findBlockByNumber(line_index);
    return block.isValid() ? block.text() : QString();
}

// The first count characters of text, never splitting a surrogate pair.
QString first_chars(const QString& text, int count) {
    QString out = text.left(count);
    // For example, "a" followed by a surrogate pair cut at 2 ends on the high surrogate, and
    // chopping it leaves "a".
    if (!out.isEmpty() && out.at(out.size() - 1).isHighSurrogate()) out.chop(1);
    return out;
}

}  // namespace

std::string get_date_time_text() { return format_now("%m/%d/%y %H:%M:%S"); }
std::string get_date_text() { return format_now("%m/%d/%y"); }
std::string get_time_text() { return format_now("%H:%M:%S"); }

int send_get_line(const QWidget* edit, int line_index, char* buffer, int length) {
    if (!buffer || length <= 0) return 0;
    // Each UTF-16 unit becomes at least one UTF-8 byte, so more than length units can never fit,
    // which makes this a safe starting bound.
    QString text = first_chars(line_of(edit, line_index), length);
    QByteArray bytes = text.toUtf8();
    // Shorten by whole characters until the UTF-8 form fits.
    while (bytes.size() > length) {
        // With length 3 and "é€" (2 units, 2+3=5 bytes), one unit is dropped, leaving "é" at 2
        // bytes, and 2 is returned.
        text = first_chars(text, text.size() - 1);
        bytes = text.toUtf8();
    }
    // No terminator is written; the caller must use the returned count.
    std::memcpy(buffer, bytes.constData(), static_cast<size_t>(bytes.size()));
    return bytes.size();
}

std::string get_edit_line(const QWidget* edit, int line_index) {
    return first_chars(line_of(edit, line_index), max_edit_line).toStdString();
}
