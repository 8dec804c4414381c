// Letter case of ASCII letters only, as names, keys and extensions of the
// project's files compare: "Isens" equals "ISENS", while bytes of other
// characters (UTF-8 included) must match exactly, whatever the user's locale.
#pragma once

#include <cstddef>
#include <string>
#include <type_traits>

namespace vek {

// c with "A" to "Z" mapped to "a" to "z"; any other value unchanged. C is a
// character type (char, or the XML library's 16-bit characters).
template <class C, class = std::enable_if_t<std::is_integral<C>::value>>
constexpr C to_lower_ascii(C c) {
    return c >= C('A') && c <= C('Z') ? static_cast<C>(c - C('A') + C('a')) : c;
}

inline std::string to_lower_ascii(std::string text) {
    for (char& c : text) c = to_lower_ascii(c);
    return text;
}

inline bool equal_no_case(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (to_lower_ascii(a[i]) != to_lower_ascii(b[i])) return false;
    return true;
}

// Two terminated texts are equal without regard to ASCII case over at most
// their first n characters.
template <class C>
bool equal_no_case(const C* a, const C* b, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const C ca = to_lower_ascii(a[i]);
        if (ca != to_lower_ascii(b[i])) return false;
        if (ca == C(0)) return true;
    }
    return true;
}

}  // namespace vek
