#include "number_edit.h"

#include <QDoubleValidator>
#include <QIntValidator>
#include <QLineEdit>
#include <QLocale>
#include <QVariant>

namespace lumeter_ui {

namespace {
// Dynamic properties of an edit filled by show_number.
constexpr const char* shown_text_property = "lumeter_shown_text";
constexpr const char* shown_value_property = "lumeter_shown_value";
// The C locale without digit grouping: "1,5" is neither one and a half nor
// fifteen, so it is refused rather than guessed.
QLocale number_locale() {
    QLocale locale = QLocale::c();
    locale.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    return locale;
}

}  // namespace

void show_number(QLineEdit* edit, double value) {
    const QString text = number_text(value);
    edit->setText(text);
    edit->setProperty(shown_text_property, text);
    edit->setProperty(shown_value_property, value);
}

double read_number(const QLineEdit* edit) {
    const QVariant shown = edit->property(shown_text_property);
    if (shown.isValid() && shown.toString() == edit->text()) return edit->property(shown_value_property).toDouble();
    bool ok = false;
    const double value = number_locale().toDouble(edit->text().trimmed(), &ok);
    return ok ? value : 0.0;
}

QValidator* install_double_validator(QLineEdit* edit) {
    auto* validator = new QDoubleValidator(edit);
    validator->setLocale(number_locale());
    validator->setNotation(QDoubleValidator::ScientificNotation);
    edit->setValidator(validator);
    return validator;
}

QValidator* install_int_validator(QLineEdit* edit, int bottom, int top) {
    // Loading a dialog twice must not pile up validators on the edit.
    const QValidator* previous = edit->validator();
    auto* validator = new QIntValidator(bottom, top, edit);
    validator->setLocale(number_locale());
    edit->setValidator(validator);
    if (previous && previous->parent() == edit) delete previous;
    return validator;
}

int read_int(const QLineEdit* edit) {
    bool ok = false;
    const int value = edit->text().trimmed().toInt(&ok, 10);
    return ok ? value : 0;
}

}  // namespace lumeter_ui
