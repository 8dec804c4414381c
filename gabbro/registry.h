// Texts kept between runs (the last project folder and the like), stored in
// an INI-style settings file under the user's configuration folder. Under
// Qt's test mode the file lies in the test configuration folder instead, so
// tests never touch the user's own settings.
#pragma once

#include <string>

namespace vek {

// Texts come back byte for byte as they were stored, whatever their encoding.
//
// The text stored under key / value name, or def when there is none.
std::string reg_get_string(const std::string& key, const std::string& value_name, const std::string& def);
// Stores the text; false when the settings file could not be written.
bool reg_set_string(const std::string& key, const std::string& value_name, const std::string& text);

// The settings file in use (for diagnostics and tests).
std::string reg_file_path();

}  // namespace vek
