/*
 * Checks the text conversions for numbers and small helpers. to_text and to_text_comma write
 * values in lower-case general notation with a point or a comma, and from_text and from_text_comma
 * read the leading number or return the fallback. number_too_large tells an overflow from text
 * holding no number, and round_precision rounds to significant digits. The one-byte, option-string
 * and length-unit helpers are covered too. The shared table checks run a second time under a
 * global locale whose decimal mark is a comma, to show the results do not follow that locale.
 */
#include "vek_convert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

#include "comma_locale.h"
#include "round_trip_values.h"
#include "test_support.h"

namespace {

// One expected conversion. A precision of 0 asks for the default output. comma_text is null where
// the row has no comma-form check, which is the case for the rows that set a precision.
struct to_text_row {
    double value;
    int precision;
    const char* text;
    const char* comma_text;
};

// At precision 0, 1/3 takes 16 digits. Precision 3 gives 0.333. Precision 4 turns 123456789 into
// 1.235e+08, because four significant digits cannot show nine integer digits in full. Infinity is
// written inf in both forms.
const to_text_row to_text_rows[] = {
    {2.5, 0, "2.5", "2,5"},
    {0.1, 0, "0.1", "0,1"},
    {100000.0, 0, "100000", "100000"},
    {1e20, 0, "1e+20", "1e+20"},
    {1e-5, 0, "1e-05", "1e-05"},
    {-0.000123, 0, "-0.000123", "-0,000123"},
    {1.0 / 3.0, 0, "0.3333333333333333", "0,3333333333333333"},
    {1.0 / 3.0, 3, "0.333", nullptr},
    {123456789.0, 4, "1.235e+08", nullptr},
    {std::numeric_limits<double>::infinity(), 0, "inf", "inf"},
};

// Kept as a function so ConvertUnderCommaLocale can run the very same rows again. Only rows with a
// comma_text go through to_text_comma, which takes no precision here.
void check_to_text_rows() {
    for (const auto& r : to_text_rows) {
        // Streaming r.value into the assertion names the failing row in the test output.
        EXPECT_EQ(to_text(r.value, r.precision), r.text) << r.value;
        if (r.comma_text) {
            EXPECT_EQ(to_text_comma(r.value), r.comma_text) << r.value;
        }
    }
}

TEST(ToText, DoubleInGeneralNotationLowerCase) { check_to_text_rows(); }

// Integers are written plainly, and bool is written as its numeric value. An unsigned char is
// written as the character itself, lower-cased, rather than as its number.
TEST(ToText, OtherTypes) {
    EXPECT_EQ(to_text(7), "7");
    EXPECT_EQ(to_text_comma(7), "7");
    EXPECT_EQ(to_text(-123456), "-123456");
    EXPECT_EQ(to_text(0.1f), "0.1");                // float: 6 digits when they read back
    EXPECT_EQ(to_text(1.0f / 3.0f), "0.33333334");  // else as many as it needs
    EXPECT_EQ(to_text(1.0f / 3.0f, 6), "0.333333");
    EXPECT_EQ(to_text(true), "1");
    EXPECT_EQ(to_text(static_cast<unsigned char>('A')), "a");  // a character, lower-cased
}

// One read: the text, the fallback passed in, and what from_text must return.
struct from_text_row {
    const char* text;
    double fallback;
    double expected;
};

// Reading skips leading blanks and stops at the first character that cannot continue the number.
// So "1,5" gives 1, "1e5x" gives 100000, and "0x10" gives 0 because reading stops at x. Text
// without digits, such as "-", "." or "inf", gives the fallback, and so does "1e999", which
// overflows.
void check_from_text_double() {
    const from_text_row rows[] = {
        {"", 3.0, 3.0},
        {"abc", 3.0, 3.0},
        {"1,5", 3.0, 1.0},
        {"  -3.25xyz", 0.0, -3.25},
        {"+2", 0.0, 2.0},
        {".5", 0.0, 0.5},
        {"1e5x", 0.0, 100000.0},
        {"1.5e", 0.0, 1.5},  // an exponent without digits is not part of the number
        {"2E-3", 0.0, 0.002},
        {"-", 7.0, 7.0},
        {".", 7.0, 7.0},
        {"1e999", 7.0, 7.0},  // does not fit
        {"0x10", 7.0, 0.0},
        {"inf", 7.0, 7.0},
    };
    // Wrapping in std::string picks the string overload, and the fallback's type, double here,
    // picks the result type.
    for (const auto& r : rows) EXPECT_EQ(from_text(std::string(r.text), r.fallback), r.expected) << r.text;
}

TEST(FromText, DoubleReadsTheLeadingNumber) { check_from_text_double(); }

// With an int fallback, "3.7" reads as 3 because reading stops at the point. "99999999999" exceeds
// the int range and gives the fallback. For bool, "1" is true and "yes" gives the fallback. An
// unsigned char takes the first character itself.
TEST(FromText, IntAndOneByteTypes) {
    EXPECT_EQ(from_text(std::string("12abc"), 0), 12);
    EXPECT_EQ(from_text(std::string("3.7"), 0), 3);
    EXPECT_EQ(from_text(std::string(" -8"), 0), -8);
    EXPECT_EQ(from_text(std::string("x"), 5), 5);
    EXPECT_EQ(from_text(std::string("99999999999"), 5), 5);
    EXPECT_EQ(from_text(std::string("1"), false), true);
    EXPECT_EQ(from_text(std::string("yes"), false), false);
    EXPECT_EQ(from_text(std::string("Q"), static_cast<unsigned char>(0)), 'Q');
}

TEST(FromText, KeepsEveryDigitUnlessAPrecisionIsAsked) {
    // 0.1 + 0.2 needs 17 digits.
    EXPECT_EQ(from_text(std::string("0.30000000000000004"), 0.0), 0.1 + 0.2);
    // Rounded to 16 significant digits, 0.30000000000000004 becomes 0.3000000000000000, which
    // reads as the double 0.3.
    EXPECT_EQ(from_text(std::string("0.30000000000000004"), 0.0, 16), 0.3);
    EXPECT_EQ(from_text(std::string("0.1"), 0.0), 0.1);
    // The fallback goes through the same rounding: the empty text returns 0.123456789 cut to three
    // digits.
    EXPECT_EQ(from_text(std::string(""), 0.123456789, 3), 0.123);
    EXPECT_EQ(from_text(std::string("0.123456789"), 0.0, 4), 0.1235);
}

TEST(FromTextComma, CommaOrPoint) {
    // The comma form accepts either a comma or a point as the decimal mark, also before an
    // exponent: -2,25e2 gives -225.
    EXPECT_EQ(from_text_comma(std::string("1,5"), 0.0), 1.5);
    EXPECT_EQ(from_text_comma(std::string("1.5"), 0.0), 1.5);
    EXPECT_EQ(from_text_comma(std::string("-2,25e2"), 0.0), -225.0);
    EXPECT_EQ(from_text_comma(std::string(""), 4.0), 4.0);
    EXPECT_EQ(from_text_comma(std::string("7"), 0), 7);
    // Each value written with a comma must read back through from_text_comma as the same double,
    // including one that takes an exponent.
    for (double v : {2.5, 0.1, 1.0 / 3.0, -1234.5678, 6.02e23})
        EXPECT_EQ(from_text_comma(to_text_comma(v), 0.0), v) << v;
}

// Every finite value written with the default precision reads back with the
// same bits, through the point and the comma forms alike.
TEST(ToText, DefaultPrecisionReadsBackAsTheVeryValue) {
    // NaN as the fallback makes a failed read visible, since its bits match no finite value.
    // same_bits also tells -0 from +0, which == cannot.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (double v : lumeter_test::round_trip_doubles()) {
        const std::string text = to_text(v);
        EXPECT_TRUE(lumeter_test::same_bits(from_text(text, nan), v)) << text;
        EXPECT_TRUE(lumeter_test::same_bits(from_text_comma(to_text_comma(v), nan), v)) << to_text_comma(v);
        // The point form must never contain a comma, whatever the value.
        EXPECT_EQ(text.find(','), std::string::npos) << text;
    }
    for (float v : lumeter_test::round_trip_floats()) {
        const std::string text = to_text(v);
        // The float fallback selects the float overload, so the float is read at float precision
        // and not through double.
        EXPECT_TRUE(lumeter_test::same_bits(from_text(text, 0.5f), v)) << text;
        EXPECT_TRUE(lumeter_test::same_bits(from_text_comma(to_text_comma(v), 0.5f), v)) << text;
    }
}

TEST(ToText, FewestDigitsThatReadBack) {
    const double max = std::numeric_limits<double>::max();
    EXPECT_EQ(to_text(-max), "-1.7976931348623157e+308");
    EXPECT_EQ(to_text_comma(-max), "-1,7976931348623157e+308");
    EXPECT_EQ(to_text(0.1 + 0.2), "0.30000000000000004");
    EXPECT_EQ(to_text(std::numeric_limits<double>::denorm_min()), "5e-324");
    EXPECT_EQ(to_text(-1e-20), "-1e-20");  // 16 digits: -9.999999999999999e-21
    EXPECT_EQ(to_text(1.5e10), "15000000000");
    EXPECT_EQ(to_text(1e16), "1e+16");
    EXPECT_EQ(to_text(1e39), "1e+39");  // 16 digits: 9.999999999999999e+38
    EXPECT_EQ(to_text(1e15), "1000000000000000");
    EXPECT_EQ(to_text(1234567.0f), "1234567");
    EXPECT_EQ(to_text(1e6f), "1e+06");
    EXPECT_EQ(to_text(-0.0), "-0");
    EXPECT_EQ(to_text(std::numeric_limits<float>::max()), "3.4028235e+38");
    EXPECT_EQ(to_text(std::nan("")), "nan");
}

// One number_too_large case. comma says whether a comma counts as the decimal mark.
struct too_large_row {
    const char* text;
    bool comma;
    bool too_large;
};

// A number beyond the type's range is told from no number at all, so that a
// reader can refuse it rather than keep its default.
TEST(NumberTooLarge, TellsANumberBeyondTheRangeFromNoNumber) {
    // Only overflow counts as too large. Underflow such as 1e-400, text without digits, and the
    // exact 17-digit maximum do not.
    const too_large_row rows[] = {
        {"-1.797693134862317e+308", false, true},
        {"-1,797693134862317e+308", true, true},
        {"-1,797693134862317e+308", false, false},  // reads as -1
        {"1e309", false, true},
        {"  1e99999", false, true},
        {"-1.7976931348623157e308", false, false},
        {"1e-400", false, false},  // reads as 0
        {"abc", false, false},
        {"", false, false},
        {"1e", false, false},
    };
    for (const auto& r : rows) EXPECT_EQ(number_too_large<double>(r.text, r.comma), r.too_large) << r.text;
    // FLT_MAX is 3.4028235e38, as written above, so 3.5e38 overflows a float while 3.4e38 does
    // not.
    EXPECT_TRUE(number_too_large<float>("3.5e38"));
    EXPECT_FALSE(number_too_large<float>("3.4e38"));
    EXPECT_TRUE(number_too_large<int>("99999999999"));
    // For a 32-bit int, -2147483648 is the minimum, so one less overflows.
    EXPECT_TRUE(number_too_large<int>("-2147483649"));
    EXPECT_FALSE(number_too_large<int>("-2147483648"));
    EXPECT_FALSE(number_too_large<int>("x"));
}

TEST(FromText, TooSmallReadsAsTheNearestValueAndOld16DigitMaxAsMax) {
    const double max = std::numeric_limits<double>::max();
    // Underflow is not a failure: 1e-400 gives +0 and -1e-99999 gives -0. These are checked bit
    // for bit because 0.0 == -0.0.
    EXPECT_TRUE(lumeter_test::same_bits(from_text(std::string("1e-400"), 7.0), 0.0));
    EXPECT_TRUE(lumeter_test::same_bits(from_text(std::string("-1e-99999"), 7.0), -0.0));
    // denorm_min is about 4.94e-324. 2.5e-324 is just over half of it, so it rounds up to
    // denorm_min rather than down to zero.
    EXPECT_EQ(from_text(std::string("2.5e-324"), 7.0), std::numeric_limits<double>::denorm_min());
    EXPECT_EQ(from_text(std::string("1e-50"), 7.0f), 0.0f);
    // What earlier versions wrote for +-DBL_MAX, 16 digits rounded up.
    EXPECT_EQ(from_text_comma(std::string("-1,797693134862316e+308"), 7.0), -max);
    // 1.797693134862316e308 lies above DBL_MAX (1.7976931348623157e308) yet must read as max.
    // 1.797693134862317e308 must give the fallback.
    EXPECT_EQ(from_text(std::string("1.797693134862316e308"), 7.0), max);
    EXPECT_EQ(from_text(std::string("1.797693134862317e308"), 7.0), 7.0);
}

TEST(RoundPrecision, FloatingTypesOnly) {
    // round_precision rounds to significant digits and only changes floating types: an int comes
    // back unchanged. Precisions past what a double holds saturate, so 100 and 40 give the same
    // result, and infinity and NaN pass through.
    EXPECT_EQ(round_precision(0.123456789, 3), 0.123);
    EXPECT_EQ(round_precision(1.0 / 3.0, 100), round_precision(1.0 / 3.0, 40));
    EXPECT_EQ(round_precision(0.1 + 0.2, 40), 0.1 + 0.2);
    EXPECT_EQ(round_precision(0.1 + 0.2, 16), 0.3);
    EXPECT_EQ(round_precision(123456789, 3), 123456789);
    EXPECT_EQ(round_precision(2.718281828f, 3), 2.72f);
    double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(round_precision(inf, 6), inf);
    EXPECT_TRUE(std::isnan(round_precision(std::nan(""), 6)));
}

TEST(CharText, DecimalOneByteIntegers) {
    // Unlike to_text on an unsigned char, char_to_text writes the byte as a decimal number.
    // text_to_char reads one back and returns the fallback for text without a number.
    EXPECT_EQ(char_to_text(static_cast<signed char>(-5)), "-5");
    EXPECT_EQ(char_to_text(static_cast<unsigned char>(200)), "200");
    EXPECT_EQ(text_to_char("42", static_cast<signed char>(1)), 42);
    EXPECT_EQ(text_to_char("-7", static_cast<signed char>(1)), -7);
    EXPECT_EQ(text_to_char("", static_cast<signed char>(9)), 9);
    EXPECT_EQ(text_to_char("z", static_cast<unsigned char>(9)), 9);
    EXPECT_EQ(text_to_char("255", static_cast<unsigned char>(0)), 255);
    // 300 does not fit an unsigned char and is expected to wrap as the cast does, to 44.
    EXPECT_EQ(text_to_char("300", static_cast<unsigned char>(0)), static_cast<unsigned char>(300));
}

TEST(GetOptionValue, Table) {
    struct row {
        const char* options;
        const char* key;
        const char* expected;
    };
    // Items are separated by blanks, and a value runs to the next blank, so key a in "a=1,b=2 c=3"
    // gets "1,b=2". A key can also start after a comma. It must begin an item, so "de" inside
    // "mode=" does not match. An absent key gives an empty string, but an empty value or an empty
    // option string gives the default.
    const row rows[] = {
        {"size=3 mode=fast", "mode", "fast"},
        {"size=3 mode=fast", "size", "3"},
        {"size=3 mode=fast", "speed", ""},
        {"size= mode=fast", "size", "dflt"},
        {"a=1,b=2 c=3", "a", "1,b=2"},
        {"a=1,b=2 c=3", "b", "2"},
        {"a=1,b=2", "b", "2"},
        {"", "a", "dflt"},
        {"mode=fast", "de", ""},  // "de=" inside "mode=" is not an item
        {"x=1 mode=", "mode", "dflt"},
    };
    for (const auto& r : rows) EXPECT_EQ(get_option_value(r.options, r.key, "dflt"), r.expected) << r.options;
}

TEST(ConvertLength, Table) {
    struct row {
        double x;
        const char* unit;
        const char* new_unit;
        double expected;
    };
    // Unit names match without regard to case, as "MM" and "M" show.
    const row rows[] = {
        {2.0, "MM", "m", 0.002}, {1.0, "km", "mm", 1e6}, {3.0, "sm", "mm", 30.0},
        {5.0, "dm", "sm", 50.0}, {7.0, "m", "M", 7.0},
    };
    // The tolerance is relative, because factors such as 0.001 are not exact in binary.
    for (const auto& r : rows) EXPECT_REL_NEAR(convert_length(r.x, r.unit, r.new_unit), r.expected, 1e-15);
}

// An unknown unit is named on stderr and treated as a factor of one. "cm" is not among the known
// units, so 2 km comes out as 2000.
TEST(ConvertLength, UnknownUnitsAreReportedAndCountAsMetres) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(convert_length(2.0, "inch", "m"), 2.0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "inch: Incorrect length unit\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(convert_length(2.0, "km", "cm"), 2000.0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "cm: Incorrect new length unit\n");
}

TEST(ConvertUnderCommaLocale, SameTexts) {
    // The guard switches the global locale to one with a decimal comma and restores it at scope
    // end.
    lumeter_test::comma_locale guard;
    LUMETER_REQUIRE_COMMA_LOCALE(guard);
    std::ostringstream plain;  // a stream left to the global locale writes a comma here
    plain << 1.5;
    // This confirms the locale really took effect, so the checks below show independence from it
    // rather than an unchanged locale.
    ASSERT_EQ(plain.str(), "1,5");
    check_to_text_rows();
    check_from_text_double();
    EXPECT_EQ(from_text_comma(std::string("1,5"), 0.0), 1.5);
}

}  // namespace
