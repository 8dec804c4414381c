#include "number_edit.h"

#include <QDoubleValidator>
#include <QIntValidator>
#include <QLineEdit>
#include <QLocale>
#include <QRegularExpression>
#include <QSpinBox>
#include <QVariant>

#include <limits>

#include "dialogs/vux_dialog_base.h"
#include "messages.h"

namespace lumeter_ui {

namespace {
// Dynamic properties of an edit filled by show_number.
constexpr const char* shown_text_property = "lumeter_shown_text";
constexpr const char* shown_value_property = "lumeter_shown_value";

// The C locale without digit grouping: "1,5" is never fifteen.
QLocale number_locale() {
    QLocale locale = QLocale::c();
    locale.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    return locale;
}

// A whole decimal number, with a point or a comma as its decimal sign and an
// optional exponent, whatever its size: sign, whole digits, fraction digits
// and exponent are captured.
const QRegularExpression& number_form() {
    static const QRegularExpression form(QStringLiteral("^([+-]?)([0-9]*)(?:[.,]([0-9]*))?(?:[eE]([+-]?[0-9]+))?$"));
    return form;
}

bool looks_like_number(const QString& text) {
    const QRegularExpressionMatch m = number_form().match(text.trimmed());
    return m.hasMatch() && !(m.captured(2) + m.captured(3)).isEmpty();
}

bool has_digit(const QString& text) {
    for (const QChar c : text)
        if (c.isDigit()) return true;
    return false;
}

// Whether a well-formed number that a double cannot hold is too large
// (rather than too small): its first significant digit stands at a
// positive power of ten.
bool too_large(const QString& text) {
    const QRegularExpressionMatch m = number_form().match(text.trimmed());
    QString whole = m.captured(2);
    const QString fraction = m.captured(3);
    while (whole.startsWith(QLatin1Char('0'))) whole.remove(0, 1);
    int zeros = 0;
    while (zeros < fraction.size() && fraction[zeros] == QLatin1Char('0')) ++zeros;
    const long long digits_place = whole.isEmpty() ? -(zeros + 1LL) : whole.size() - 1LL;
    const QString exponent = m.captured(4);
    bool ok = false;
    const long long power = exponent.isEmpty() ? 0 : exponent.toLongLong(&ok);
    if (!exponent.isEmpty() && !ok) return !exponent.startsWith(QLatin1Char('-'));
    return digits_place + power > 0;
}

QString with_decimal_point(QString text) {
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    return text;
}

QString without_decimal_signs(QString text) {
    text.remove(QLatin1Char(','));
    text.remove(QLatin1Char('.'));
    return text;
}

// Takes a comma as the decimal sign: the text is judged as if it held a
// point there. A decimal sign is never dropped (a second one, or one in the
// exponent, makes the text unfinished instead), so the digits around it
// never run together into another number.
class typed_double_validator : public QDoubleValidator {
public:
    explicit typed_double_validator(QObject* parent) : QDoubleValidator(parent) {
        setLocale(number_locale());
        setNotation(QDoubleValidator::ScientificNotation);
    }
    State validate(QString& input, int& pos) const override {
        // Blanks at the edges (of a pasted number) do not count, as in reading.
        const QString typed = input.trimmed();
        QString judged = with_decimal_point(typed);
        const State state = QDoubleValidator::validate(judged, pos);
        if (state != Invalid) return state;
        QString stripped = without_decimal_signs(typed);
        if (stripped != typed && QDoubleValidator::validate(stripped, pos) != Invalid) return Intermediate;
        return Invalid;
    }
};

// An integer edit keeps a decimal sign typed into it as well, as an
// unfinished text that check_numbers refuses whole.
class typed_int_validator : public QIntValidator {
public:
    typed_int_validator(int bottom, int top, QObject* parent) : QIntValidator(bottom, top, parent) {
        setLocale(number_locale());
    }
    State validate(QString& input, int& pos) const override {
        QString typed = input.trimmed();
        const State state = QIntValidator::validate(typed, pos);
        if (state != Invalid) return state;
        QString stripped = without_decimal_signs(typed);
        if (stripped != typed && QIntValidator::validate(stripped, pos) != Invalid) return Intermediate;
        return Invalid;
    }
};

// The number typed into a spin box, without its prefix and suffix.
QString typed_in_box(const QSpinBox& box, QString text) {
    if (!box.prefix().isEmpty() && text.startsWith(box.prefix())) text.remove(0, box.prefix().size());
    if (!box.suffix().isEmpty() && text.endsWith(box.suffix())) text.chop(box.suffix().size());
    return text.trimmed();
}

// Digits with signs, decimal signs or an exponent: a number, whole or not.
bool number_characters(const QString& text) {
    if (!has_digit(text)) return false;
    for (const QChar c : text)
        if (!c.isDigit() && !QStringLiteral("+-.,eE").contains(c)) return false;
    return true;
}

// A spin box that keeps a number it cannot take as typed instead of
// dropping keys ("1,5" would become 15, "140" 14): when editing ends it goes
// back to its value and keeps the typed text for check_numbers to refuse.
class typed_spin_box : public QSpinBox {
public:
    explicit typed_spin_box(QWidget* parent) : QSpinBox(parent) {
        // The value follows the text only when editing ends, so that the
        // first digits of a number the box cannot take never become it.
        setKeyboardTracking(false);
        // A comma is never a thousands separator here either.
        setLocale(number_locale());
        // A number typed or stepped to since replaces the one refused.
        connect(lineEdit(), &QLineEdit::textEdited, this, [this] { refused_.clear(); });
        connect(this, QOverload<int>::of(&QSpinBox::valueChanged), this, [this] { refused_.clear(); });
    }
    QValidator::State validate(QString& input, int& pos) const override {
        const QString typed = typed_in_box(*this, input);
        // A decimal sign makes a fraction, which an integer box cannot take.
        if (typed.contains(QLatin1Char(',')) || typed.contains(QLatin1Char('.')))
            return number_characters(typed) ? QValidator::Intermediate : QValidator::Invalid;
        const QValidator::State state = QSpinBox::validate(input, pos);
        if (state == QValidator::Invalid && number_characters(typed)) return QValidator::Intermediate;
        return state;
    }
    void fixup(QString& input) const override {
        const QString typed = typed_in_box(*this, input);
        if (number_characters(typed)) refused_ = typed;
        // The text stays as it is, so the box goes back to its value: the
        // base would take a comma out as a thousands separator.
    }
    // The number refused since it was typed, or the one now typed when the
    // box cannot take it; empty when there is none. Forgets a refused one.
    QString take_refused() {
        QString text = lineEdit()->text();
        int pos = 0;
        if (validate(text, pos) != QValidator::Acceptable && number_characters(typed_in_box(*this, text)))
            return typed_in_box(*this, text);
        QString refused;
        refused.swap(refused_);
        return refused;
    }

private:
    mutable QString refused_;
};

}  // namespace

QSpinBox* new_spin_box(QWidget* parent) { return new typed_spin_box(parent); }

void show_number(QLineEdit* edit, double value) {
    const QString text = number_text(value);
    edit->setText(text);
    edit->setProperty(shown_text_property, text);
    edit->setProperty(shown_value_property, value);
}

double read_number(const QLineEdit* edit) {
    const QVariant shown = edit->property(shown_text_property);
    const double remembered = edit->property(shown_value_property).toDouble();  // 0 when none
    if (shown.isValid() && shown.toString() == edit->text()) return remembered;
    double value = 0.0;
    if (vux_dialogs::read_typed_number(edit->text(), value)) return value;
    // A number the edit cannot hold leaves its value as it was; an entry
    // without a digit is no number at all.
    return has_digit(edit->text()) ? remembered : 0.0;
}

QValidator* install_double_validator(QLineEdit* edit) {
    auto* validator = new typed_double_validator(edit);
    edit->setValidator(validator);
    return validator;
}

QValidator* install_int_validator(QLineEdit* edit, int bottom, int top) {
    // Loading a dialog twice must not pile up validators on the edit.
    const QValidator* previous = edit->validator();
    auto* validator = new typed_int_validator(bottom, top, edit);
    edit->setValidator(validator);
    if (previous && previous->parent() == edit) delete previous;
    return validator;
}

int read_int(const QLineEdit* edit) {
    bool ok = false;
    const int value = edit->text().trimmed().toInt(&ok, 10);
    return ok ? value : 0;
}

QString refusal(const QLineEdit* edit) {
    const QString text = edit->text().trimmed();
    // An empty or unfinished entry without a digit ("-", "e") reads as 0.
    if (!has_digit(text)) return QString();
    const QVariant shown = edit->property(shown_text_property);
    if (shown.isValid() && shown.toString() == edit->text()) return QString();
    if (dynamic_cast<const typed_double_validator*>(edit->validator())) {
        double value = 0.0;
        if (vux_dialogs::read_typed_number(text, value)) return QString();
        if (!looks_like_number(text)) return QStringLiteral("\"%1\" is not a number. Please enter a number.").arg(text);
        if (too_large(text))
            return QStringLiteral("The number %1 is too large for this field. Please enter a number between %2 and %3.")
                .arg(text, number_text(std::numeric_limits<double>::lowest()),
                     number_text(std::numeric_limits<double>::max()));
        return QStringLiteral(
                   "The number %1 is too small for this field. Please enter 0 or a number of at least "
                   "%2 in size.")
            .arg(text, number_text(std::numeric_limits<double>::denorm_min()));
    }
    if (const auto* range = dynamic_cast<const typed_int_validator*>(edit->validator())) {
        bool whole = false;
        const int value = text.toInt(&whole, 10);
        // A number typed beyond the range would be stored as another one; a
        // number the dialog was filled with is its caller's to keep within.
        const bool within = value >= range->bottom() && value <= range->top();
        if (whole && (within || !edit->isModified())) return QString();
        return QStringLiteral("%1 Please enter an integer between %2 and %3.")
            .arg(whole ? QStringLiteral("The number %1 is outside this field's range.").arg(text)
                       : QStringLiteral("\"%1\" is not a whole number.").arg(text))
            .arg(range->bottom())
            .arg(range->top());
    }
    return QString();
}

bool check_numbers(QWidget* form) {
    for (QLineEdit* edit : form->findChildren<QLineEdit*>()) {
        const QString message = refusal(edit);
        if (message.isEmpty()) continue;
        vek::message(message.toStdString());
        edit->setFocus();
        edit->selectAll();
        return false;
    }
    for (QSpinBox* box : form->findChildren<QSpinBox*>()) {
        auto* typed = dynamic_cast<typed_spin_box*>(box);
        const QString refused = typed ? typed->take_refused() : QString();
        if (refused.isEmpty()) {
            // A number typed and not yet taken (the focus never left the
            // box) becomes its value now.
            if (typed) box->interpretText();
            continue;
        }
        vek::message(QStringLiteral("\"%1\" is not a number this field takes: it keeps %2. Please enter an integer "
                                    "between %3 and %4.")
                         .arg(refused)
                         .arg(box->value())
                         .arg(box->minimum())
                         .arg(box->maximum())
                         .toStdString());
        box->setFocus();
        box->selectAll();
        return false;
    }
    return true;
}

}  // namespace lumeter_ui
