// The self tests of the hash table and the variant flags, under the C locale and a comma-decimal
// one (the date and number self tests run beside their modules' tests).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <tuple>

#include "support/scopedlocale.h"
#include "support/selftest.h"

class SelfTestInLocale : public ::testing::TestWithParam<std::tuple<const char*, const char*>> {
protected:
    ScopedLocale locale{std::get<1>(GetParam())};
};
INSTANTIATE_TEST_SUITE_P(Locales, SelfTestInLocale,
                         ::testing::Combine(::testing::Values("LUnitTestHashTable", "LUnitTestSVariant"),
                                            ::testing::Values("C", KELVARO_TEST_COMMA_LOCALE)));

TEST_P(SelfTestInLocale, Passes)
{
    if (!locale.IsSet())
        GTEST_SKIP() << "locale " << std::get<1>(GetParam()) << " is not installed (scripts/setup generates it)";
    EXPECT_THAT(RunRegisteredSelfTest(std::get<0>(GetParam())), ::testing::IsEmpty());
}
