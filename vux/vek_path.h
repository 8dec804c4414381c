// Path utilities: splitting, joining, resolving and relativising file names,
// existence tests, folder creation and the case conversion used to compare
// names.
//
// The separator these functions produce is "/"; "\\" is accepted beside it,
// so names written on Windows into stored files still resolve. The root "/"
// plays the part of a drive. Nothing here throws: failures show as empty
// results, as false, or as the current directory unchanged.
#pragma once

#include <locale>
#include <string>

// A copy of text with each character mapped by the process-wide locale (the
// user's default locale, or the classic one when that cannot be built).
std::string to_lower(const std::string& text);
std::string to_upper(const std::string& text);
// One character mapped by the given locale.
char to_lower(char c, const std::locale& locale);
char to_upper(char c, const std::locale& locale);
