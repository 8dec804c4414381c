#include "ascii_case.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace {

TEST(AsciiCase, LowersAsciiLettersOnly) {
    EXPECT_EQ(vek::to_lower_ascii(std::string("Isens P,KG/SM2 @[`{ 09")), "isens p,kg/sm2 @[`{ 09");
    // Bytes of other characters stay as they are (here "É" in UTF-8).
    EXPECT_EQ(vek::to_lower_ascii(std::string("\xC3\x89T\xC3\xA9")), "\xC3\x89t\xC3\xA9");
    // A plain C text is lowered as a text, never taken for one character.
    EXPECT_EQ(vek::to_lower_ascii("TIF"), std::string("tif"));
    EXPECT_EQ(vek::to_lower_ascii(u'Q'), u'q');
    EXPECT_EQ(vek::to_lower_ascii(u'\u00C9'), u'\u00C9');
}

TEST(AsciiCase, EqualNoCase) {
    const struct {
        const char* a;
        const char* b;
        bool equal;
    } cases[] = {
        {"Isens", "ISENS", true}, {"n251", "N251", true},     {"tif", "TIF", true}, {"", "", true},
        {"Lsens", "Lsen", false}, {"Lsens", "Lsens ", false}, {"a", "b", false},    {"\xC3\x89", "\xC3\xA9", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vek::equal_no_case(std::string(c.a), std::string(c.b)), c.equal) << c.a << " / " << c.b;
        EXPECT_EQ(vek::equal_no_case(c.a, c.b, 100), c.equal) << c.a << " / " << c.b;
    }
}

TEST(AsciiCase, BoundedCompareLooksAtTheFirstNCharactersOnly) {
    EXPECT_TRUE(vek::equal_no_case("Function", "FUNCTIONS", 8));
    EXPECT_FALSE(vek::equal_no_case("Function", "FUNCTIONS", 9));
    EXPECT_TRUE(vek::equal_no_case(u"ObjectMarkers", u"objectmarkers", 100));
    EXPECT_FALSE(vek::equal_no_case(u"ObjectMarkers", u"objectmarker", 100));
}

TEST(AsciiCase, DoesNotFollowTheUsersLocale) {
    // Under a Turkish locale "I" would lower to a dotless i; names must not.
    const char* old = std::setlocale(LC_CTYPE, nullptr);
    std::string saved = old ? old : "C";
    std::setlocale(LC_CTYPE, "tr_TR.UTF-8");
    EXPECT_TRUE(vek::equal_no_case(std::string("ISENS"), std::string("isens")));
    std::setlocale(LC_CTYPE, saved.c_str());
}

}  // namespace
