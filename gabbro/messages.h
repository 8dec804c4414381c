// Messages to the user. The program installs its own message boxes; without
// them an information goes to standard error and a question answers no, so
// nothing ever blocks without a display.
#pragma once

#include <functional>
#include <string>

namespace vek {

using inform_fun = std::function<void(const std::string& text)>;
using ask_fun = std::function<bool(const std::string& text)>;

// An information when ask is false (returns true); a yes/no question when ask
// is true (returns true for yes).
bool message(const std::string& text, bool ask = false);

// Replaces both message functions (an empty function keeps the default for
// that kind).
void set_custom_message_fun(inform_fun inform, ask_fun ask);
// Restores the defaults.
void set_default_message_fun();

}  // namespace vek
