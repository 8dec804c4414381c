// Conversion between numbers and the texts of the project's text files, the
// length units of the camera features, and option texts.
//
// Every number written into or read from a feature file, project file or
// marker file passes through these templates. Their texts never depend on the
// user's locale: the streams use the classic locale. The feature files carry a
// decimal comma (to_text_comma); their readers take a comma or a point
// (from_text_comma).
//
// Precision rule: a requested precision of 0 means, for float and double, the
// fewest significant digits that read back as the very value (9 or 17 at
// most), in the stream's general notation; whole numbers below 10^6 (float)
// or 10^16 (double) are written without an exponent, as 6 or 16 digits would
// write them. Reading with precision 0 keeps every digit. For other types 0
// stays 0 (the stream's default).
//
// Instances exist for double, float, int, signed char, unsigned char and bool.
// The one-byte types go through the stream as characters (to_text of 65 is
// "a", after lower-casing); char_to_text and text_to_char treat them as small
// decimal integers.
#pragma once

#include <string>

// value in the stream's general notation with the given significant digits,
// lower-cased.
template <class T>
std::string to_text(T value, int precision = 0);

// float, double: value written with min(precision, 40) significant digits and
// read back; other types (and non-finite values) unchanged.
template <class T>
T round_precision(T value, int precision);

// The number at the start of text (leading white space skipped, the rest after
// the number ignored), or default_value when none can be read (a number too
// large in magnitude for T included); with a precision other than 0 the result
// passes round_precision. A floating number too small for T reads as the
// nearest value (0 or a subnormal).
template <class T>
T from_text(const std::string& text, T default_value, int precision = 0);

// True when text starts with a number too large in magnitude for T, which
// from_text does not read: a reader that must not take the default for it
// refuses it. comma: a decimal comma reads as a point (from_text_comma).
// Instances for double, float and int.
template <class T>
bool number_too_large(const std::string& text, bool comma = false);

// to_text with the default precision, every "." replaced by ",".
template <class T>
std::string to_text_comma(T value);

// from_text of text with every "," taken as ".".
template <class T>
T from_text_comma(const std::string& text, T default_value);

#define VEK_CONVERT_EXTERN(T)                                              \
    extern template std::string to_text<T>(T, int);                        \
    extern template T round_precision<T>(T, int);                          \
    extern template T from_text<T>(const std::string&, T, int);            \
    extern template std::string to_text_comma<T>(T);                       \
    extern template T from_text_comma<T>(const std::string&, T);
VEK_CONVERT_EXTERN(double)
VEK_CONVERT_EXTERN(float)
VEK_CONVERT_EXTERN(int)
VEK_CONVERT_EXTERN(signed char)
VEK_CONVERT_EXTERN(unsigned char)
VEK_CONVERT_EXTERN(bool)
#undef VEK_CONVERT_EXTERN
extern template bool number_too_large<double>(const std::string&, bool);
extern template bool number_too_large<float>(const std::string&, bool);
extern template bool number_too_large<int>(const std::string&, bool);

// One key of an INI file written with to_text_comma (set_profile_string);
// false when the file cannot be written.
bool set_profile_double(const std::string& file, const std::string& section, const std::string& key, double value);
bool set_profile_int(const std::string& file, const std::string& section, const std::string& key, int value);

// A one-byte integer as a decimal number, and back (narrowed to one byte;
// default_value when the text is empty or holds no integer).
std::string char_to_text(signed char value);
std::string char_to_text(unsigned char value);
signed char text_to_char(const std::string& text, signed char default_value);
unsigned char text_to_char(const std::string& text, unsigned char default_value);

// The value given to key in an option text such as "size=3 mode=fast": items
// of key "=" value separated by blanks or commas. The default when the text is
// empty or the value is empty; the empty text when the key is not found.
std::string get_option_value(const std::string& options, const std::string& key, const std::string& default_value);

// x converted between the length units "mm", "sm" (centimetre), "dm", "m" and
// "km", matched without regard to case. An unknown unit is reported on
// standard error and counts as metres.
double convert_length(double x, const std::string& unit, const std::string& new_unit);
