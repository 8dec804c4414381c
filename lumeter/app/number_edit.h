// Numbers in the line edits and spin boxes of the calibration dialogs and
// the viewer.
//
// An edit shows a double with 6 significant digits, but the data set keeps
// the full value (fitted coefficients, normalising values). Reading back an
// edit whose text the user left as it was shown gives the stored value
// exactly, so that accepting a dialog unchanged never rounds the data set;
// an edited text is read as its number.
//
// A number field takes every key as it is typed, pasted or set: nothing is
// dropped, changed or moved while the user types, since the digits left
// over from a refused key make another number ("1000" would become 100,
// "-5" 5). What the text means is decided once, when the dialog uses it (OK,
// Apply, a step to another marker, a step of a spin box), by one reader:
// the rule of the project's files and the project library's dialogs
// (vux_dialogs::read_typed_number): a comma is the decimal sign as well as a
// point, never a thousands separator, so "35,5" is 35.5 whatever the user's
// locale. A text the field cannot take (no number, one beyond a double, a
// fraction or a number out of range in an integer field) is refused where it
// was typed: check_numbers tells the user and keeps the dialog open with the
// text as typed, so that no value behind the field changes. An empty line
// edit reads as 0.
#pragma once

#include <QString>

class QLineEdit;
class QSpinBox;
class QValidator;
class QWidget;

namespace lumeter_ui {

// A number as the dialogs and lists show it: format 'g', 6 significant
// digits, in the C form whatever the user's locale.
inline QString number_text(double value) { return QString::number(value, 'g', 6); }

// Shows value in format 'g' with 6 significant digits and remembers it.
void show_number(QLineEdit* edit, double value);

// Shows a whole number as its decimal digits and remembers it: a number the
// dialog was filled with is its caller's to keep within the field's range.
void show_int(QLineEdit* edit, int value);

// The remembered value when the edit still shows the text of show_number;
// otherwise its text as a number, 0 when it holds no digit. A text with
// digits that the edit cannot take (which check_numbers refuses) gives the
// remembered value, 0 when there is none: the edit keeps the value it had.
double read_number(const QLineEdit* edit);

// Makes edit a number field without range: a validator owned by edit that
// takes every text as it stands (never dropping or changing a key) and
// tells check_numbers how to judge it.
QValidator* install_double_validator(QLineEdit* edit);

// Makes edit a field of whole numbers from bottom to top, the same way; it
// replaces the validator this function installed before.
QValidator* install_int_validator(QLineEdit* edit, int bottom, int top);

// The remembered value when the edit still shows the text of show_int;
// otherwise the text as a whole number by the same rule ("1e2" and "100,0"
// are 100), 0 when it is not one.
int read_int(const QLineEdit* edit);

// A spin box that takes every key and keeps its text as typed: leaving it,
// pressing Return in it or stepping it never rewrites a text it cannot take;
// a step refuses such a text with a message, and check_numbers refuses it
// at OK. A text it can take becomes its value and stays as typed.
QSpinBox* new_spin_box(QWidget* parent);

// The message for an edit of this unit whose text it cannot take; empty when
// it takes its text.
QString refusal(const QLineEdit* edit);

// Checks every number field of this unit inside form, in the order of the
// widgets. The first one that cannot take its text is refused: the user is
// told (vek::message), the field gets the focus with its text kept and
// selected, and false is returned, so that the caller stores nothing. A
// spin box's text that it takes becomes its value.
bool check_numbers(QWidget* form);

}  // namespace lumeter_ui
