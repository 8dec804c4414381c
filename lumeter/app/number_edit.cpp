#include "number_edit.h"

#include <QCoreApplication>
#include <QDoubleValidator>
#include <QFocusEvent>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QRegularExpression>
#include <QSpinBox>
#include <QVariant>

#include <cmath>
#include <limits>

#include "dialogs/vux_dialog_base.h"
#include "messages.h"

namespace lumeter_ui {

namespace {
// Dynamic properties of an edit filled by show_number or show_int.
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
// and exponent are captured. The minus sign of typesetting counts as one.
const QRegularExpression& number_form() {
    static const QRegularExpression form(
        QStringLiteral("^([+\\-\\x{2212}]?)([0-9]*)(?:[.,]([0-9]*))?(?:[eE]([+\\-\\x{2212}]?[0-9]+))?$"));
    return form;
}

bool looks_like_number(const QString& text) {
    const QRegularExpressionMatch m = number_form().match(text.trimmed());
    return m.hasMatch() && !(m.captured(2) + m.captured(3)).isEmpty();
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
    QString exponent = m.captured(4);
    exponent.replace(QChar(0x2212), QLatin1Char('-'));
    bool ok = false;
    const long long power = exponent.isEmpty() ? 0 : exponent.toLongLong(&ok);
    if (!exponent.isEmpty() && !ok) return !exponent.startsWith(QLatin1Char('-'));
    return digits_place + power > 0;
}

// What a number field takes: any double, or whole numbers from bottom to
// top; an empty line edit is 0, an empty spin box holds no number.
struct field_rule {
    bool whole = false;
    double bottom = -std::numeric_limits<double>::infinity();
    double top = std::numeric_limits<double>::infinity();
    bool empty_is_zero = true;
};

field_rule whole_rule(int bottom, int top, bool empty_is_zero) {
    return {true, double(bottom), double(top), empty_is_zero};
}

// Why a field of this rule refuses typed; empty when it takes it. The text is
// quoted as the user typed it.
QString judged(const QString& typed, const field_rule& rule) {
    const QString text = typed.trimmed();
    const QString within = rule.whole
                               ? QStringLiteral("Please enter an integer between %1 and %2.")
                                     .arg(QString::number(qint64(rule.bottom)), QString::number(qint64(rule.top)))
                               : QStringLiteral("Please enter a number.");
    if (text.isEmpty()) return rule.empty_is_zero ? QString() : QStringLiteral("The field is empty. %1").arg(within);
    double value = 0.0;
    if (!vux_dialogs::read_typed_number(text, value)) {
        if (!looks_like_number(text)) return QStringLiteral("\"%1\" is not a number. %2").arg(text, within);
        if (rule.whole)
            return too_large(text) ? QStringLiteral("The number %1 is outside this field's range. %2").arg(text, within)
                                   : QStringLiteral("\"%1\" is not a whole number. %2").arg(text, within);
        if (too_large(text))
            return QStringLiteral("The number %1 is too large for this field. Please enter a number between %2 and %3.")
                .arg(text, number_text(std::numeric_limits<double>::lowest()),
                     number_text(std::numeric_limits<double>::max()));
        return QStringLiteral(
                   "The number %1 is too small for this field. Please enter 0 or a number of at least "
                   "%2 in size.")
            .arg(text, number_text(std::numeric_limits<double>::denorm_min()));
    }
    if (rule.whole && value != std::trunc(value))
        return QStringLiteral("\"%1\" is not a whole number. %2").arg(text, within);
    if (value < rule.bottom || value > rule.top)
        return QStringLiteral("The number %1 is outside this field's range. %2").arg(text, within);
    return QString();
}

// The whole number a text stands for under this rule; false when the rule
// refuses it (an empty text that the rule takes is 0).
bool whole_value(const QString& text, const field_rule& rule, int& value) {
    if (!judged(text, rule).isEmpty()) return false;
    double read = 0.0;
    value = vux_dialogs::read_typed_number(text, read) ? int(read) : 0;
    return true;
}

// A number field without range: every text stands as it was typed, and the
// edit's input is acceptable when it reads as a number.
class typed_double_validator : public QDoubleValidator {
public:
    explicit typed_double_validator(QObject* parent) : QDoubleValidator(parent) {
        setLocale(number_locale());
        setNotation(QDoubleValidator::ScientificNotation);
    }
    State validate(QString& input, int&) const override {
        return judged(input, field_rule{}).isEmpty() ? Acceptable : Intermediate;
    }
    // The text is never rewritten.
    void fixup(QString&) const override {}
};

// A field of whole numbers from bottom to top, the same way. The base's
// fixup would rewrite the text ("007" to "7"), so it is left out.
class typed_int_validator : public QIntValidator {
public:
    typed_int_validator(int bottom, int top, QObject* parent) : QIntValidator(bottom, top, parent) {
        setLocale(number_locale());
    }
    State validate(QString& input, int&) const override {
        return judged(input, whole_rule(bottom(), top(), true)).isEmpty() ? Acceptable : Intermediate;
    }
    void fixup(QString&) const override {}
};

// Tells the user why field refuses its text and leaves the text there, with
// the focus, for the user to mend.
void refuse(QWidget* field, const QString& message) {
    vek::message(message.toStdString());
    field->setFocus();
    if (auto* edit = qobject_cast<QLineEdit*>(field))
        edit->selectAll();
    else if (auto* box = qobject_cast<QAbstractSpinBox*>(field))
        box->selectAll();
}

// A spin box whose text is the user's: every key stands, and a text it
// cannot take is never put back to its value while the user can still see
// it. Its value changes only to the plain meaning of a text it takes.
class typed_spin_box : public QSpinBox {
public:
    explicit typed_spin_box(QWidget* parent) : QSpinBox(parent) {
        // The value follows the text only when editing ends, so that the
        // first digits of a number the box cannot take never become it.
        setKeyboardTracking(false);
        // A comma is never a thousands separator here either.
        setLocale(number_locale());
    }

    // Why the box refuses the text it shows; empty when it takes it.
    QString refusal() const { return judged(typed_text(lineEdit()->displayText()), rule()); }

    QValidator::State validate(QString& input, int&) const override {
        return judged(typed_text(input), rule()).isEmpty() ? QValidator::Acceptable : QValidator::Intermediate;
    }
    // The text is never rewritten: the base would take a comma out as a
    // thousands separator.
    void fixup(QString&) const override {}

protected:
    int valueFromText(const QString& text) const override {
        int read = 0;
        return whole_value(typed_text(text), rule(), read) ? read : value();
    }
    // A value that the text typed stands for is shown as it was typed
    // ("+5", "5,0"), so that taking it rewrites nothing.
    QString textFromValue(int shown) const override {
        const QString typed = typed_text(lineEdit()->displayText());
        int read = 0;
        if (!typed.trimmed().isEmpty() && whole_value(typed, rule(), read) && read == shown) return typed;
        return QSpinBox::textFromValue(shown);
    }
    // A step goes from the number typed, not from the value it replaces; a
    // text the box cannot take may be stepped, so that the step can say why
    // it is refused instead of doing nothing.
    StepEnabled stepEnabled() const override {
        if (isReadOnly()) return StepNone;
        int typed = 0;
        if (!whole_value(typed_text(lineEdit()->displayText()), rule(), typed) || wrapping())
            return StepUpEnabled | StepDownEnabled;
        StepEnabled steps = StepNone;
        if (typed < maximum()) steps |= StepUpEnabled;
        if (typed > minimum()) steps |= StepDownEnabled;
        return steps;
    }
    void stepBy(int steps) override {
        const QString message = refusal();
        if (!message.isEmpty()) {
            refuse(this, message);
            return;
        }
        QSpinBox::stepBy(steps);
    }
    // The base would put a text it cannot take back to the value.
    void focusOutEvent(QFocusEvent* event) override {
        if (refusal().isEmpty()) {
            QSpinBox::focusOutEvent(event);
            return;
        }
        QCoreApplication::sendEvent(lineEdit(), event);
        QWidget::focusOutEvent(event);
    }
    // Return with a text the box cannot take goes to the dialog as it is,
    // whose OK then refuses it.
    void keyPressEvent(QKeyEvent* event) override {
        const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
        if (enter && !refusal().isEmpty()) {
            event->ignore();
            return;
        }
        QSpinBox::keyPressEvent(event);
    }

private:
    field_rule rule() const { return whole_rule(minimum(), maximum(), false); }
    // The text of the box without its prefix and suffix.
    QString typed_text(QString text) const {
        if (!prefix().isEmpty() && text.startsWith(prefix())) text.remove(0, prefix().size());
        if (!suffix().isEmpty() && text.endsWith(suffix())) text.chop(suffix().size());
        return text;
    }
};

}  // namespace

QSpinBox* new_spin_box(QWidget* parent) { return new typed_spin_box(parent); }

void show_number(QLineEdit* edit, double value) {
    const QString text = number_text(value);
    edit->setText(text);
    edit->setProperty(shown_text_property, text);
    edit->setProperty(shown_value_property, value);
}

void show_int(QLineEdit* edit, int value) {
    const QString text = QString::number(value);
    edit->setText(text);
    edit->setProperty(shown_text_property, text);
    edit->setProperty(shown_value_property, value);
}

namespace {
bool shows_its_value(const QLineEdit* edit) {
    const QVariant shown = edit->property(shown_text_property);
    return shown.isValid() && shown.toString() == edit->text();
}
}  // namespace

double read_number(const QLineEdit* edit) {
    const double remembered = edit->property(shown_value_property).toDouble();  // 0 when none
    if (shows_its_value(edit)) return remembered;
    double value = 0.0;
    if (vux_dialogs::read_typed_number(edit->text(), value)) return value;
    // A text with digits that the edit cannot take leaves its value as it
    // was; an entry without a digit reads as 0.
    for (const QChar c : edit->text())
        if (c.isDigit()) return remembered;
    return 0.0;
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
    if (shows_its_value(edit)) return edit->property(shown_value_property).toInt();
    int value = 0;
    const field_rule any_int = whole_rule(std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), true);
    return whole_value(edit->text(), any_int, value) ? value : 0;
}

QString refusal(const QLineEdit* edit) {
    // A number the dialog was filled with is its own, and is kept.
    if (shows_its_value(edit)) return QString();
    if (dynamic_cast<const typed_double_validator*>(edit->validator())) return judged(edit->text(), field_rule{});
    if (const auto* range = dynamic_cast<const typed_int_validator*>(edit->validator()))
        return judged(edit->text(), whole_rule(range->bottom(), range->top(), true));
    return QString();
}

bool check_numbers(QWidget* form) {
    for (QWidget* field : form->findChildren<QWidget*>()) {
        if (auto* box = dynamic_cast<typed_spin_box*>(field)) {
            const QString message = box->refusal();
            if (message.isEmpty()) {
                // A number typed and not yet taken (the focus never left the
                // box) becomes its value now.
                box->interpretText();
                continue;
            }
            refuse(box, message);
            return false;
        }
        if (auto* edit = qobject_cast<QLineEdit*>(field)) {
            const QString message = refusal(edit);
            if (message.isEmpty()) continue;
            refuse(edit, message);
            return false;
        }
    }
    return true;
}

}  // namespace lumeter_ui
