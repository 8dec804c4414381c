#include "vek_path.h"

namespace {

// Built once, from the user's default locale; a host whose locale settings
// name a locale that is not installed gets the classic one.
const std::locale& case_locale() {
    static const std::locale locale = [] {
        try {
            return std::locale("");
        } catch (const std::exception&) {
            return std::locale::classic();
        }
    }();
    return locale;
}

template <class Map>
std::string map_chars(const std::string& text, Map map) {
    std::string out(text);
    for (char& c : out) c = map(c);
    return out;
}

}  // namespace

char to_lower(char c, const std::locale& locale) { return std::use_facet<std::ctype<char>>(locale).tolower(c); }
char to_upper(char c, const std::locale& locale) { return std::use_facet<std::ctype<char>>(locale).toupper(c); }

std::string to_lower(const std::string& text) {
    const auto& ctype = std::use_facet<std::ctype<char>>(case_locale());
    return map_chars(text, [&](char c) { return ctype.tolower(c); });
}

std::string to_upper(const std::string& text) {
    const auto& ctype = std::use_facet<std::ctype<char>>(case_locale());
    return map_chars(text, [&](char c) { return ctype.toupper(c); });
}
