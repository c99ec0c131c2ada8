// The locale's order of texts with runs of digits by value and case kept, also in the C locale
// (where the toolkit's collator compares plainly).
#include <gtest/gtest.h>

#include <QLocale>

#include <string>

#include "platform/corefoundation/string.h"

namespace {

int Sign(int value)
{
    // Gives 1, 0 or -1, so the tests depend on the sign of a comparison and not on its size.
    return (value > 0) - (value < 0);
}

// The default locale for the test's length.
class LocaleScope {
public:
    explicit LocaleScope(const QLocale& locale) { QLocale::setDefault(locale); }
    ~LocaleScope() { QLocale::setDefault(saved); }

private:
    // Initialised before the constructor's body runs, so it holds the default locale from before
    // setDefault.
    QLocale saved;
};

struct Case {
    const char* a;
    const char* b;
    int sign;
};

void ExpectOrder(const Case& c)
{
    SCOPED_TRACE(std::string(c.a) + " | " + c.b);
    EXPECT_EQ(Sign(cf::StringCompareNumericInLocale(c.a, c.b)), c.sign);
    // Swapping the texts must turn the sign round, as sorting needs.
    EXPECT_EQ(Sign(cf::StringCompareNumericInLocale(c.b, c.a)), -c.sign);
}

} // namespace

TEST(StringCompareNumericInLocale, DigitRunsByValueInTheCLocale)
{
    LocaleScope scope(QLocale::c());
    // Leading zeros count only when all else is equal: x1y comes before x01y, yet x01y comes
    // before x1z. The runs of 23 digits do not fit in 64 bits. The accented word starts with byte
    // 0xC3, which is above 'z'.
    const Case cases[] = {
        {"a9", "a10", -1},       {"b", "a10", 1},         {"cat 2", "cat 10", -1}, {"", "", 0},
        {"", "a", -1},           {"abc", "abcd", -1},     {"Take", "take", -1},    {"x1y", "x01y", -1},
        {"x01y", "x1z", -1},     {"2023-05-01 99999", "2023-05-01 120000", -1},
        {"12345678901234567890123", "12345678901234567890124", -1},
        {"\xC3\xA9t\xC3\xA9", "zeta", 1},
    };
    for (const Case& c : cases)
        ExpectOrder(c);
}

TEST(StringCompareNumericInLocale, DigitRunsByValueInALanguagesLocale)
{
    // Here the accented e sorts with the letter e, so that word comes before zeta, the reverse of
    // the C locale.
    LocaleScope scope(QLocale(QLocale::Spanish, QLocale::Spain));
    const Case cases[] = {
        {"a9", "a10", -1}, {"cat 2", "cat 10", -1}, {"abc", "abcd", -1}, {"\xC3\xA9t\xC3\xA9", "zeta", -1},
    };
    for (const Case& c : cases)
        ExpectOrder(c);
    EXPECT_NE(cf::StringCompareNumericInLocale("Take", "take"), 0);
}
