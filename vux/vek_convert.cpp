#include "vek_convert.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <locale>
#include <sstream>
#include <type_traits>

#include "vek_ini_file.h"
#include "vek_path.h"

namespace {

template <class T>
int effective_precision(int precision) {
    if (precision != 0) return precision;
    if (std::is_same<T, float>::value) return 6;
    if (std::is_same<T, double>::value) return 16;
    return 0;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The value in general notation with the given significant digits, classic
// locale, lower case.
template <class T>
std::string general_text(T value, int precision) {
    if constexpr (std::is_floating_point<T>::value) {
        // What a stream in general notation writes ("%g"), without building
        // a stream for every number of a large export.
        if (precision > 0 && std::isfinite(value)) {
            char buffer[64];
            auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general,
                                        std::min(precision, 40));
            if (result.ec == std::errc()) return std::string(buffer, result.ptr);
        }
    }
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out.precision(precision);
    out << value;
    return to_lower(out.str());
}

// text is the very value when read back: strictly, not by the reading of old
// texts of DBL_MAX (which takes 16 digits of it for the value).
template <class T>
bool reads_back_as(const std::string& text, T value) {
    T back{};
    const auto result = std::from_chars(text.data(), text.data() + text.size(), back);
    return result.ec == std::errc() && result.ptr == text.data() + text.size() &&
           std::memcmp(&back, &value, sizeof value) == 0;
}

// A finite value in general notation with the fewest significant digits
// that read back as the very value: a gamma of -DBL_MAX written with 16
// digits would read as an overflow, and -1e-20 reads better than
// -9.999999999999999e-21. Numbers that the default precision writes
// without an exponent (100000, 1234567) keep that form.
template <class T>
std::string round_trip_text(T value) {
    char buffer[64];
    const auto shortest = std::to_chars(buffer, buffer + sizeof buffer - 1, value, std::chars_format::scientific);
    *shortest.ptr = '\0';
    const char* e = std::find(buffer, shortest.ptr, 'e');
    const int digits =
        static_cast<int>(std::count_if(static_cast<const char*>(buffer), e, [](char c) { return is_digit(c); }));
    const int exponent = std::atoi(e + 1);
    // A whole number that the default precision writes without an exponent
    // needs a digit for each place before the point to keep that form.
    const bool plain = exponent >= 0 && exponent < effective_precision<T>(0);
    int precision = plain ? std::max(digits, exponent + 1) : digits;
    std::string text = general_text(value, precision);
    // The shortest digits are not always those of the value rounded to as
    // many digits; one more digit then settles it.
    while (!reads_back_as(text, value) && precision < std::numeric_limits<T>::max_digits10)
        text = general_text(value, ++precision);
    return text;
}

// Length of the longest prefix of [p, end) that is a decimal number: sign,
// digits, optional fraction and, when complete, an exponent. Only integral
// digits when integral is true. 0 when no digit is found.
size_t number_prefix(const char* p, const char* end, bool integral) {
    const char* q = p;
    if (q < end && (*q == '+' || *q == '-')) ++q;
    const char* digits = q;
    while (q < end && is_digit(*q)) ++q;
    size_t mantissa_digits = static_cast<size_t>(q - digits);
    if (!integral && q < end && *q == '.') {
        const char* frac = ++q;
        while (q < end && is_digit(*q)) ++q;
        mantissa_digits += static_cast<size_t>(q - frac);
        if (mantissa_digits == 0) return 0;
    }
    if (mantissa_digits == 0) return 0;
    if (!integral && q < end && (*q == 'e' || *q == 'E')) {
        const char* e = q + 1;
        if (e < end && (*e == '+' || *e == '-')) ++e;
        if (e < end && is_digit(*e)) {
            while (e < end && is_digit(*e)) ++e;
            q = e;
        }
    }
    return static_cast<size_t>(q - p);
}

// A number beyond the range of T, [p, p + n) as number_prefix found it.
// Integers do not fit. A floating number too small for T reads as the value
// nearest to it (0 or a subnormal), as a text written by hand may well be.
// One too large in magnitude does not fit, save one: ±DBL_MAX rounded to
// 16 significant digits, 1.797693134862316e+308, which earlier versions wrote
// for ±DBL_MAX; it reads as the value it was written for.
template <class T>
bool read_out_of_range(const char* p, size_t n, T& out) {
    if constexpr (std::is_floating_point<T>::value) {
        long double wide = 0;
        auto result = std::from_chars(p, p + n, wide);
        if (result.ec == std::errc() && result.ptr == p + n) {
            const long double magnitude = std::fabs(wide);
            if (magnitude < 1) {
                out = static_cast<T>(wide);
                return true;
            }
            if (std::is_same<T, double>::value && magnitude <= 1.797693134862316e308L) {
                out = wide < 0 ? -std::numeric_limits<T>::max() : std::numeric_limits<T>::max();
                return true;
            }
            return false;
        }
        // Beyond even long double: too small when the exponent is negative.
        const char* e = std::find_if(p, p + n, [](char c) { return c == 'e' || c == 'E'; });
        if (e + 1 < p + n && e[1] == '-') {
            out = *p == '-' ? -T(0) : T(0);
            return true;
        }
    }
    return false;
}

// Reads the number at the start of text as an input stream would: leading
// white space skipped, reading stops where the number cannot go on. Decimal
// point only, whatever the locale. False when nothing can be read or the
// number does not fit T.
template <class T>
bool scan_number(const std::string& text, T& out) {
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end && is_blank(*p)) ++p;
    size_t n = number_prefix(p, end, std::is_integral<T>::value);
    if (n == 0) return false;
    if (*p == '+') {  // from_chars takes no plus sign
        ++p;
        --n;
    }
    T value{};
    auto result = std::from_chars(p, p + n, value);
    if (result.ec == std::errc::result_out_of_range) return read_out_of_range(p, n, out);
    if (result.ec != std::errc() || result.ptr != p + n) return false;
    out = value;
    return true;
}

// The types that the stream reads and writes as characters or 0/1.
template <class T>
bool scan_with_stream(const std::string& text, T& out) {
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    T value{};
    if (!(in >> value)) return false;
    out = value;
    return true;
}

template <class T>
bool read_number(const std::string& text, T& out) {
    if constexpr (std::is_same<T, double>::value || std::is_same<T, float>::value || std::is_same<T, int>::value)
        return scan_number(text, out);
    else
        return scan_with_stream(text, out);
}

std::string replace_all(std::string text, char from, char to) {
    std::replace(text.begin(), text.end(), from, to);
    return text;
}

}  // namespace

template <class T>
std::string to_text(T value, int precision) {
    if constexpr (std::is_floating_point<T>::value) {
        if (precision == 0 && std::isfinite(value)) return round_trip_text(value);
    }
    return general_text(value, effective_precision<T>(precision));
}

template <class T>
T round_precision(T value, int precision) {
    if constexpr (std::is_floating_point<T>::value) {
        if (!std::isfinite(value)) return value;
        std::ostringstream out;
        out.imbue(std::locale::classic());
        out.precision(std::min(precision, 40));
        out << value;
        T back = value;
        scan_number(out.str(), back);
        return back;
    } else {
        (void)precision;
        return value;
    }
}

template <class T>
T from_text(const std::string& text, T default_value, int precision) {
    T value = default_value;
    if (!text.empty()) read_number(text, value);
    // The default precision keeps every digit read, so that what to_text
    // wrote comes back unchanged.
    if (precision == 0) return value;
    return round_precision(value, precision);
}

template <class T>
bool number_too_large(const std::string& text, bool comma) {
    const std::string read = comma ? replace_all(text, ',', '.') : text;
    T value{};
    if (read_number(read, value)) return false;
    // Nothing read: either no number at all, or one out of range.
    const char* p = read.data();
    const char* end = p + read.size();
    while (p < end && is_blank(*p)) ++p;
    return number_prefix(p, end, std::is_integral<T>::value) != 0;
}

template <class T>
std::string to_text_comma(T value) {
    return replace_all(to_text(value, 0), '.', ',');
}

template <class T>
T from_text_comma(const std::string& text, T default_value) {
    return from_text(replace_all(text, ',', '.'), default_value, 0);
}

#define VEK_CONVERT_INSTANCE(T)                                     \
    template std::string to_text<T>(T, int);                        \
    template T round_precision<T>(T, int);                          \
    template T from_text<T>(const std::string&, T, int);            \
    template std::string to_text_comma<T>(T);                       \
    template T from_text_comma<T>(const std::string&, T);
VEK_CONVERT_INSTANCE(double)
VEK_CONVERT_INSTANCE(float)
VEK_CONVERT_INSTANCE(int)
VEK_CONVERT_INSTANCE(signed char)
VEK_CONVERT_INSTANCE(unsigned char)
VEK_CONVERT_INSTANCE(bool)
#undef VEK_CONVERT_INSTANCE

template bool number_too_large<double>(const std::string&, bool);
template bool number_too_large<float>(const std::string&, bool);
template bool number_too_large<int>(const std::string&, bool);

bool set_profile_double(const std::string& file, const std::string& section, const std::string& key, double value) {
    return set_profile_string(file, section, key, to_text_comma(value));
}

bool set_profile_int(const std::string& file, const std::string& section, const std::string& key, int value) {
    return set_profile_string(file, section, key, to_text_comma(value));
}

std::string char_to_text(signed char value) { return std::to_string(static_cast<int>(value)); }
std::string char_to_text(unsigned char value) { return std::to_string(static_cast<int>(value)); }

namespace {
template <class C>
C text_to_one_byte(const std::string& text, C default_value) {
    int value = 0;
    if (text.empty() || !scan_number(text, value)) return default_value;
    return static_cast<C>(value);
}
}  // namespace

signed char text_to_char(const std::string& text, signed char default_value) {
    return text_to_one_byte(text, default_value);
}
unsigned char text_to_char(const std::string& text, unsigned char default_value) {
    return text_to_one_byte(text, default_value);
}

std::string get_option_value(const std::string& options, const std::string& key, const std::string& default_value) {
    if (options.empty()) return default_value;
    const std::string item = key + "=";
    size_t start = options.find(item);
    if (start != 0) {
        size_t at = options.find(" " + item);
        if (at == std::string::npos) at = options.find("," + item);
        if (at == std::string::npos) return std::string();
        start = at + 1;
    }
    start += item.size();
    size_t end = options.find(' ', start);
    if (end == std::string::npos) end = options.find(',', start);
    std::string value = options.substr(start, end == std::string::npos ? std::string::npos : end - start);
    return value.empty() ? default_value : value;
}

namespace {
// Metres per unit; 0 when the unit is not known.
double metres_per(const std::string& unit) {
    static const struct {
        const char* name;
        double factor;
    } table[] = {{"mm", 0.001}, {"sm", 0.01}, {"dm", 0.1}, {"m", 1.0}, {"km", 1000.0}};
    const std::string lower = to_lower(unit);
    for (const auto& row : table)
        if (lower == row.name) return row.factor;
    return 0.0;
}
}  // namespace

double convert_length(double x, const std::string& unit, const std::string& new_unit) {
    double from = metres_per(unit);
    if (from == 0.0) {
        std::cerr << unit << ": Incorrect length unit" << std::endl;
        from = 1.0;
    }
    double to = metres_per(new_unit);
    if (to == 0.0) {
        std::cerr << new_unit << ": Incorrect new length unit" << std::endl;
        to = 1.0;
    }
    return x * (from / to);
}
