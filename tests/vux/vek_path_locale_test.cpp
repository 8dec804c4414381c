// The case conversion's locale is built once, at first use, from the user's
// locale settings. This program names a locale that does not exist before
// that first use, so it runs on its own.
#include <gtest/gtest.h>

#include <cstdlib>

#include "vek_path.h"

namespace {

TEST(CaseLocale, FallsBackToTheClassicLocale) {
    ASSERT_EQ(setenv("LC_ALL", "xx_YY.no-such-locale", 1), 0);
    EXPECT_EQ(to_lower("ABC.TIF"), "abc.tif");
    EXPECT_EQ(to_upper("kg/sm2"), "KG/SM2");
}

}  // namespace
