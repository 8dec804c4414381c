// Small shared helpers: texts kept between runs (registry strings), the date
// and time texts written into files, and the reading of one line of an edit
// control.
#pragma once

#include <string>

class QWidget;

// The text stored under key / value name, or default_text when none is stored.
std::string get_registry_string(const std::string& key, const std::string& value_name,
                                const std::string& default_text);
// Stores the text; false when the settings could not be written.
bool set_registry_string(const std::string& key, const std::string& value_name, const std::string& text);

// Local date and time, as MM/DD/YY HH:MM:SS, MM/DD/YY and HH:MM:SS.
std::string get_date_time_text();
std::string get_date_text();
std::string get_time_text();

// Copies line line_index of an edit control (QLineEdit: line 0 only; an
// editable QComboBox's text; a paragraph of QPlainTextEdit or QTextEdit) into
// buffer as UTF-8, as many whole characters as fit in length bytes, without a
// terminator; returns the number of bytes copied (0 for no such line).
int send_get_line(const QWidget* edit, int line_index, char* buffer, int length);
// The text of one line of an edit control, at most its first 260 characters
// (GUI thread only, like every widget access).
std::string get_edit_line(const QWidget* edit, int line_index);
