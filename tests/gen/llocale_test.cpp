/*
 * Checks that the formatter ftotl and the reader ttofl give the same text and the same values
 * whichever decimal separator the current locale uses. Each test runs once per locale name: the
 * fixture switches the locale, and the body compares against literals written with the point. The
 * first test proves through snprintf that the locale is in force, because without that the others
 * would pass for the wrong reason.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <string>

#include "kitbase/gen/llocale.h"
#include "support/scopedlocale.h"
#include "support/selftest.h"

namespace {

// Runs each test under the C locale and under a locale whose decimal separator is the comma.
class NumberLocale : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running, so a comma locale that could not be
        // set never counts as a pass.
        if (!locale.IsSet())
            GTEST_SKIP() << "locale " << GetParam() << " is not installed (scripts/setup generates it)";
    }

    ScopedLocale locale{GetParam()};
};

std::string Format(double value)
{
    char out[LFTOTL_MAXCHARS];
    return ftotl(value, out);
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Locales, NumberLocale, ::testing::Values("C", KELVARO_TEST_COMMA_LOCALE));

TEST_P(NumberLocale, TheLocaleReallyUsesItsSeparator)
{
    char plain[32];
    snprintf(plain, sizeof(plain), "%.1f", 1.5);
    EXPECT_STREQ(plain, std::string(GetParam()) == "C" ? "1.5" : "1,5");
}

TEST_P(NumberLocale, WritesAndReadsBackWithThePoint)
{
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {0, "0.000000"},          {1, "1.000000"},       {12345.6789, "12345.678900"},
        {-12345.6789, "-12345.678900"}, {1.09099, "1.090990"}, {1.19999, "1.199990"},
        {1.2, "1.200000"},        {-12.34, "-12.340000"}, {1e15, "1000000000000000.000000"},
        {-0.5, "-0.500000"},
    };
    // The values have at most six decimals, so the text loses nothing and exact equality holds on
    // the way back.
    for (const Case& c : cases) {
        EXPECT_EQ(Format(c.value), c.text);
        EXPECT_EQ(ttofl(c.text), c.value) << c.text;
    }
}

TEST_P(NumberLocale, ReadingRules)
{
    // Characters that do not belong to the number are skipped, not treated as its end: "1e3" reads
    // as 13, and the second point of "1.2.3" is dropped to give 1.23. Decimals after the sixth are
    // cut, not rounded, so 3.14159265 gives 3.141592. Integers too large for 64 bits stop at the
    // largest signed value.
    struct Case {
        const char* text;
        double value;
    } cases[] = {
        {"", 0},
        {"abc", 0},
        {"12-", -12},
        {"    -12.340000      ", -12.34},
        {"\t\r\n 7", 7},
        {"1,234.5", 1234.5},
        {"3.14159265", 3.141592},
        {".5", 0.5},
        {"1e3", 13},
        {"+4", 4},
        {"1.2.3", 1.23},
        // The scan ends at the first blank or control character after the number.
        {"12 34", 12},
        {"9223372036854775807", 9223372036854775807.0},
        {"99999999999999999999999", 9223372036854775807.0},
        // Comma-decimal text is not this form: its comma is skipped.
        {"1,5", 15},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ttofl(c.text), c.value) << "\"" << c.text << "\"";
}

TEST_P(NumberLocale, FormattingIsCutToTheBuffer)
{
    // Six bytes leave room for five characters and the terminator, so "-12.340000" ends after
    // "-12.3".
    char out[6];
    EXPECT_STREQ(ftotl(-12.34, out, sizeof(out)), "-12.3");
    char big[LFTOTL_MAXCHARS];
    ftotl(-1.7976931348623157e308, big);
    // One sign, 309 integer digits, then the point and six decimals. Reading it back stops at the
    // signed 64-bit limit, with the sign kept.
    EXPECT_EQ(strlen(big), 1u + 309u + 7u);
    EXPECT_EQ(ttofl(big), -9223372036854775807.0);
}

TEST_P(NumberLocale, SelfTestPasses)
{
    EXPECT_THAT(RunRegisteredSelfTest("LUnitTestLocale"), ::testing::IsEmpty());
}
