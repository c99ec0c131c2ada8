/*
 * Checks the project's own printf family, which sends one formatter's output either to a growing
 * LStringLong or to a buffer of fixed size. Most tests go through the two helpers, which also
 * compare the returned count with the text produced. The cases pin down where the formatter
 * departs from the C library: the point in every locale, extra escaping conversions, unsupported
 * specifications copied as they stand, and bounded widths. The last tests use the writer and
 * appender objects directly to check cutting, growth and running lengths.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <cstring>
#include <string>

#include "kitbase/gen/lprintf.h"
#include "kitbase/gen/lstringlong.h"
#include "support/scopedlocale.h"
#include "support/tracecapture.h"

namespace {

// Builds the result from the stored length, not up to the first zero, so a stray zero character
// inside the text would show up in the comparison.
template <class... A>
std::string Long(const char* format, A... args)
{
    LStringLong s;
    size_t n = s.sprintf(format, args...);
    EXPECT_EQ(n, s.length);
    return std::string(s.c_str(), s.length);
}

// The buffer is filled with a non-zero byte first, so a missing terminator is not hidden by zeros
// that were already there. The size must not exceed 64. With size 0 nothing is written, so the
// buffer is not read as a string.
template <class... A>
std::string Fixed(size_t size, const char* format, A... args)
{
    char buffer[64];
    memset(buffer, 0x7F, sizeof(buffer));
    size_t n = tplsnprintf(buffer, size, format, args...);
    EXPECT_EQ(n, size ? strlen(buffer) : 0);
    return size ? std::string(buffer) : std::string();
}

} // namespace

TEST(Tplprintf, IntegerConversionsAndLengths)
{
    EXPECT_EQ(Long("abc def"), "abc def");
    EXPECT_EQ(Long("abc %d def", 123), "abc 123 def");
    EXPECT_EQ(Long("abc %llu def", 4294968295ull), "abc 4294968295 def");
    EXPECT_EQ(Long("abc %lld def", -2147484648ll), "abc -2147484648 def");
    EXPECT_EQ(Long("abc %zu def", (size_t)123), "abc 123 def");
    EXPECT_EQ(Long("abc %zd def", (ssize_t)-123), "abc -123 def");
    EXPECT_EQ(Long("abc %d, %llu, %lld, %zu, %zd def", 123, 456ull, -789ll, (size_t)123, (ssize_t)-456),
              "abc 123, 456, -789, 123, -456 def");
    // The literal assumes a 64-bit size_t.
    EXPECT_EQ(Long("size_t MAX:%zu def", SIZE_MAX), "size_t MAX:18446744073709551615 def");
    EXPECT_EQ(Long("ssize_t MIN:%zd def", (ssize_t)-2147483648ll), "ssize_t MIN:-2147483648 def");
    EXPECT_EQ(Long("ssize_t MAX:%zd def", (ssize_t)2147483647), "ssize_t MAX:2147483647 def");
    EXPECT_EQ(Long("uint64_t MAX:%llu def", UINT64_MAX), "uint64_t MAX:18446744073709551615 def");
    EXPECT_EQ(Long("int64_t MIN:%lld def", INT64_MIN), "int64_t MIN:-9223372036854775808 def");
    EXPECT_EQ(Long("int64_t MAX:%lld def", INT64_MAX), "int64_t MAX:9223372036854775807 def");
    EXPECT_EQ(Long("%ld %lu", -5l, 5ul), "-5 5");
    EXPECT_EQ(Long("%i|%u|%o|%x|%X", -7, 4000000000u, 8, 255, 255), "-7|4000000000|10|ff|FF");
    EXPECT_EQ(Long("%08x", 255), "000000ff");
    // A width or a precision works on integers, but the "-" flag does not: that specification is
    // copied as text. Its 42 is still consumed, which is why 7 reaches the last one.
    EXPECT_EQ(Long("%5d|%-5d|%.3d", 42, 42, 7), "   42|%-5d|007");
    EXPECT_EQ(Long("%c%c%c", 'a', 'b', 'c'), "abc");
    EXPECT_EQ(Long("[%3c]", 'z'), "[  z]");
    void* p = (void*)0x1234;
    EXPECT_EQ(Long("%p", p), "0x1234");
}

TEST(Tplprintf, FloatingConversions)
{
    EXPECT_EQ(Long("%5.2f", 3.14159), " 3.14");
    EXPECT_EQ(Long("%f", 1.5), "1.500000");
    EXPECT_EQ(Long("%lf", 2.25), "2.250000");
    EXPECT_EQ(Long("%Lf", (long double)1.25), "1.250000");
    EXPECT_EQ(Long("%.3Le", (long double)12346.0), "1.235e+04");
    EXPECT_EQ(Long("%e|%g|%g", 1.0, 0.0001, 1e20), "1.000000e+00|0.0001|1e+20");
    // The zeros go between the sign and the digits, and the sign counts towards the width of 7.
    EXPECT_EQ(Long("%07.2f", -1.5), "-001.50");
    // A float is promoted to double through the argument list.
    EXPECT_EQ(Long("%.1f", 0.5f), "0.5");
    // Wider than the scratch area: still exact.
    std::string huge = Long("%f", 1e300);
    // 301 integer digits, the point and six decimals.
    EXPECT_EQ(huge.size(), 308u);
    EXPECT_EQ(huge.substr(0, 2), "10");
    EXPECT_EQ(huge.substr(huge.size() - 7), ".000000");
    // This value is beyond the range of double, so the long double must reach the conversion
    // without being narrowed.
    std::string hugeLong = Long("%.0Lf", 5e4000L);
    EXPECT_EQ(hugeLong.size(), 4001u);
}

TEST(Tplprintf, NumbersUseThePointWhateverTheLocale)
{
    ScopedLocale spanish(KELVARO_TEST_COMMA_LOCALE);
    if (!spanish.IsSet())
        GTEST_SKIP() << "no Spanish locale on this machine";
    char system[32];
    snprintf(system, sizeof(system), "%.1f", 1.5);
    EXPECT_STREQ(system, "1,5"); // the locale is really in force
    EXPECT_EQ(Long("%.1f|%e|%g|%Lf", 1.5, 2.5, 0.25, (long double)3.5), "1.5|2.500000e+00|0.25|3.500000");
    EXPECT_EQ(Fixed(64, "v=%.2f", 1.5), "v=1.50");
    // The caller's locale is left as it was.
    snprintf(system, sizeof(system), "%.1f", 1.5);
    EXPECT_STREQ(system, "1,5");
}

TEST(Tplprintf, StringsPercentAndWidthsOfStrings)
{
    // Strings ignore both width and precision: nothing is padded to 10 or cut to 1.
    EXPECT_EQ(Long("%10s", "ab"), "ab");
    EXPECT_EQ(Long("%.1s", "abc"), "abc");
    EXPECT_EQ(Long("100%%"), "100%");
    EXPECT_EQ(Long("%5%"), "%");
    EXPECT_EQ(Long("%s|%s", "", "x"), "|x");
    // %H escapes for HTML, %J for a quoted string with backslashes, and %U percent-encodes,
    // including the slash.
    EXPECT_EQ(Long("%H|%J|%U", "<a href=\"x\">", "a\"b\\c\n", "a b/c"),
              "&lt;a href=&quot;x&quot;&gt;|a\\\"b\\\\c\\n|a%20b%2Fc");
    EXPECT_EQ(Long("%J", "\x01\x1F\xC4\x80"), "\\u0001\\u001F\xC4\x80");
}

TEST(Tplprintf, NullArgumentsAddNothingAndAreReported)
{
    struct Case {
        const char* format;
        const char* message;
    } cases[] = {
        {"a%sb", "tplprintf NULL found in place of string"},
        {"a%Hb", "tplprintf NULL found in place of %H"},
        {"a%Jb", "tplprintf NULL found in place of %J"},
        {"a%Ub", "tplprintf NULL found in place of %U"},
    };
    for (const Case& c : cases) {
        TraceCapture capture;
        // The text on both sides of the null argument is still written.
        EXPECT_EQ(Long(c.format, (const char*)nullptr), "ab");
        auto errors = capture.ErrorLines();
        ASSERT_EQ(errors.size(), 1u) << c.format;
        EXPECT_NE(errors[0].find(c.message), std::string::npos) << errors[0];
    }
    TraceCapture capture;
    LStringLong s("old");
    EXPECT_EQ(s.sprintf(nullptr), 0u);
    EXPECT_TRUE(capture.Contains("tplprintf szFormat is NULL!"));
    char buffer[4] = "xyz";
    // A null format still leaves the buffer terminated, so its old contents do not remain as the
    // result.
    EXPECT_EQ(tplsnprintf(buffer, sizeof(buffer), nullptr), 0u);
    EXPECT_STREQ(buffer, "");
}

TEST(Tplprintf, UnservableSpecificationsAreWrittenLiterallyAndTakeOneWord)
{
    // Each takes one argument word; the next conversion reads the following argument.
    struct Case {
        const char* format;
        const char* expected;
    } cases[] = {
        {"%*d|%d", "%*d|2"},       {"%-5d|%d", "%-5d|2"},   {"%+d|%d", "%+d|2"},     {"% d|%d", "% d|2"},
        {"%#x|%d", "%#x|2"},       {"%hd|%d", "%hd|2"},     {"%jd|%d", "%jd|2"},     {"%td|%d", "%td|2"},
        {"%qd|%d", "%qd|2"},       {"%n|%d", "%n|2"},       {"%m|%d", "%m|2"},       {"%S|%d", "%S|2"},
        {"%E|%d", "%E|2"},         {"%F|%d", "%F|2"},       {"%G|%d", "%G|2"},       {"%a|%d", "%a|2"},
        {"%A|%d", "%A|2"},         {"%5.3.2d|%d", "%5.3.2d|2"}, {"%l5d|%d", "%l5d|2"}, {"%z.2d|%d", "%z.2d|2"},
        {"%\xC3\xA9|%d", "%\xC3\xA9|2"},
    };
    // The 2 after the bar shows that exactly one argument was consumed. That holds even for "%*d",
    // where the C library would take two.
    for (const Case& c : cases)
        EXPECT_EQ(Long(c.format, 1, 2), c.expected) << c.format;

    TraceCapture capture;
    // These two are also copied as they stand and use up one argument each, but unlike a plain
    // copy they report an error.
    EXPECT_EQ(Long("%Q|%V|%d", 1, 2, 3), "%Q|%V|3");
    EXPECT_TRUE(capture.Contains("tplprintf please define BUILD_SUPPORT_SQL if you want to use %Q in printf format"));
    EXPECT_TRUE(capture.Contains(
        "tplprintf please define BUILD_SUPPORT_JAVASCRIPTINPRINTF if you want to use %V in printf format"));
}

TEST(Tplprintf, FormatEndingInsideASpecificationStopsAtTheTerminator)
{
    // A specification cut short by the end of the format is written as it stands, and reading goes
    // no further than the terminator.
    EXPECT_EQ(Long("100%"), "100%");
    EXPECT_EQ(Long("abc%5"), "abc%5");
    EXPECT_EQ(Long("abc%.2l"), "abc%.2l");
    EXPECT_EQ(Fixed(8, "%"), "%");
}

TEST(Tplprintf, WidthsAndPrecisionsAreBoundedToTheScratchArea)
{
    EXPECT_EQ(Long("%300d", 1).size(), 256u);
    EXPECT_EQ(Long("%.300d", 1).size(), 256u);
    // A width too long for any integer is bounded like the others: 256 characters, the bar and the
    // 2.
    EXPECT_EQ(Long("%99999999999999999999d|%d", 1, 2).size(), 258u);
    // One digit, the point, 256 decimals and "e+00".
    EXPECT_EQ(Long("%.400e", 1.0).size(), 1u + 1u + 256u + 4u);
    EXPECT_EQ(Long("%1000c", 'x').size(), 256u);
    // More than 257 specification characters: the rest is read and dropped.
    std::string format = "%" + std::string(400, '0') + "5d|%d";
    // The 5 lies beyond the characters that are kept, so no padding appears, but the d still ends
    // the specification and takes 42. The next conversion then reads 7 as usual.
    EXPECT_EQ(Long(format.c_str(), 42, 7), "42|7");
}

TEST(Tplprintf, FixedWriterCutsAtItsLimit)
{
    char buffer[10];
    // Returns the number of characters written, not the number the full text would need as the C
    // library's snprintf does.
    EXPECT_EQ(tplsnprintf(buffer, sizeof(buffer), "%s", "abcdefghijkl"), 9u);
    EXPECT_STREQ(buffer, "abcdefghi");
    // Escapes are cut in the middle.
    EXPECT_EQ(Fixed(3, "%U", "  "), "%2");
    EXPECT_EQ(Fixed(4, "%H", "&"), "&am");
    EXPECT_EQ(Fixed(6, "x%dy%s", 12345, "z"), "x1234");
    // Size 0: nothing at all is written, not even the terminator.
    char untouched[4] = "abc";
    EXPECT_EQ(tplsnprintf(untouched, 0, "%s", "zzz"), 0u);
    EXPECT_STREQ(untouched, "abc");
    // Size 1: the terminator only.
    EXPECT_EQ(tplsnprintf(untouched, 1, "%s", "zzz"), 0u);
    EXPECT_STREQ(untouched, "");
}

TEST(Tplprintf, FixedWriterContinuesAtItsPosition)
{
    char buffer[32];
    {
        LFixedLengthStringWriter writer(buffer, sizeof(buffer));
        // The calls return the writer's total so far, not their own share: 2 after "12", then 5
        // after "-ab".
        EXPECT_EQ(sprintf(writer, "%d", 12), 2u);
        EXPECT_EQ(tplwprintf(writer, "-%s", "ab"), 5u);
        writer.AddChar('!');
        EXPECT_EQ(writer.GetLength(), 6u);
        // One less than the buffer's 32, which keeps room for the terminator.
        EXPECT_EQ(writer.GetLimit(), 31u);
    }
    // The buffer is read only after the writer's scope has ended.
    EXPECT_STREQ(buffer, "12-ab!");
}

TEST(Tplprintf, LongStringWritersGrowByFour)
{
    LStringLong s((size_t)260);
    {
        LStringLongTemplateWriter<char> writer(s);
        for (int i = 0; i < 300; i++)
            writer.AddChar('a' + i % 26);
    }
    // One growth step from 260 to 1040 is enough for 300 characters.
    EXPECT_EQ(s.size, 1040u);
    EXPECT_EQ(s.length, 300u);
    EXPECT_EQ(s.c_str()[300], 0);

    // AddCharacters: 4 x size, doubled until it exceeds the new length.
    LStringLong t((size_t)260);
    {
        LStringLongTemplateWriter<char> writer(t);
        std::string text(5000, 'b');
        writer.AddCharacters(text.c_str(), text.size());
        EXPECT_EQ(t.size, 8320u); // 1040, 2080, 4160, 8320
    }
    EXPECT_EQ(t.length, 5000u);

    // The writer empties, the appender keeps; both reserve 260 first.
    LStringLong u("keep");
    {
        LStringLongTemplateAppender<char> appender(u);
        EXPECT_EQ(u.size, 260u);
        // The appender starts behind "keep", whereas the writer below starts at length 0 on the
        // same string.
        tplwprintf(appender, "+%d", 1);
    }
    EXPECT_STREQ(u.c_str(), "keep+1");
    {
        LStringLongTemplateWriter<char> writer(u);
        EXPECT_EQ(writer.GetLength(), 0u);
        tplstrcpy(writer, "new");
    }
    EXPECT_STREQ(u.c_str(), "new");
}

TEST(Tplprintf, AppenderReturnsTheTotalLength)
{
    LStringLong s("12345");
    // The five characters already there count as well: 5 + 3 gives 8, and the free function then
    // adds one more.
    EXPECT_EQ(s.tsprintfappend("%s", "678"), 8u);
    EXPECT_EQ(tsprintfappend(s, "%d", 9), 9u);
    EXPECT_STREQ(s.c_str(), "123456789");
}
