/*
 * These tests cover the free string functions (lengths, comparisons, bounded copies, number
 * formatting, searching), the comparison that orders numbers inside texts by value, and the parser
 * that moves a pointer through a text. Most are tables of input and expected result, run through
 * one loop. Where a function reports misuse, a trace capture is set up before the call and the
 * messages are counted. The first test instead looks up a registered self test and checks the
 * exact status lines it emits, so adding, renaming or reordering a sub test means changing that
 * list.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "kitbase/gen/lstringlong.h"
#include "kitbase/gen/lstringparser.h"
#include "kitbase/gen/lstringprimitives.h"
#include "kitbase/gen/lunittest.h"
#include "support/selftest.h"
#include "support/tracecapture.h"

namespace {

TEST(LStringToolsSelfTest, RunsItsSubTestsInOrder)
{
    LUnitTest* test = nullptr;
    for (LUnitTestRef* ref = LUnitTestList::Singleton().pHead; ref; ref = (LUnitTestRef*)ref->pNext) {
        if (strcmp(ref->pTest->GetDisplayName(), "LUnitTestStringTools") == 0)
            test = ref->pTest;
    }
    // The search leaves test null if no registered name matches, and the lines below use the
    // pointer, so the test must stop here.
    ASSERT_NE(test, nullptr);
    EXPECT_EQ(test->GetTestSpeed(), 0);
    // This process interface keeps the status lines and errors of the run so they can be compared
    // afterwards.
    CapturingProcessInterface p;
    test->RunTest(p);
    EXPECT_TRUE(p.errors.empty());
    std::vector<std::string> statuses;
    for (const auto& line : p.statusLines)
        statuses.push_back(std::to_string(line.level) + " " + line.text);
    // The number before each text is its level: 0 for the line that announces the whole test and 1
    // for its sub tests.
    EXPECT_EQ(statuses, (std::vector<std::string>{
                            "0 Running LUnitTestStringTools",
                            "1 TestLStringLong",
                            "1 TestCommandLineArgumentStringExpander",
                            "1 Testing LCopyFrom/To*() character set conversions",
                            "1 TestURIEncode",
                            "1 TestURIEncodeDirect",
                            "1 TestTplprintf",
                            "1 Testing LStringCompareLogical()",
                            "1 Testing TestIntsToStrings()",
                            "1 Testing LURIEncodingIsRequired()",
                        }));
}

TEST(LStringPrimitives, WrappersReportNullPointersAndNeverFollowThem)
{
    TraceCapture capture;
    EXPECT_EQ(tstrlen(nullptr), 0u);
    // Comparisons treat null as an empty text, so it sorts before "a" and equals "".
    EXPECT_LT(tstrcmp(nullptr, "a"), 0);
    EXPECT_EQ(tstricmp("", nullptr), 0);
    EXPECT_EQ(tstrcpy(nullptr, "a"), nullptr);
    char to[8] = "junk";
    tstrcpy(to, nullptr);
    // A null source gives an empty text, so the old "junk" does not stay in the target.
    EXPECT_STREQ(to, "");
    EXPECT_EQ(strlwr(nullptr), nullptr);
    // The four reads are those of tstrlen, tstrcmp, tstricmp and the copy from a null source. The
    // two writes are the copy to a null target and strlwr.
    EXPECT_EQ(capture.Count("LDEBUGVALIDPTRREAD attempting to read from a null ptr"), 4);
    EXPECT_EQ(capture.Count("LDEBUGVALIDPTRWRITE"), 2);
    // A null source is not mistaken for a long string's buffer.
    EXPECT_FALSE(capture.Contains("LDEBUGMUSTBESHORTSTR"));
}

TEST(LStringPrimitives, ComparisonsAndLengths)
{
    // Lengths are in code units, not visible characters: this single character takes three bytes
    // in UTF-8, while in the 16-bit text below it counts as one.
    EXPECT_EQ(tstrlen("\xE6\x97\xA5"), 3u);
    const unsigned short units[] = {'a', 0x65E5, 'b', 0};
    EXPECT_EQ(lstrlen(units), 3u);
    EXPECT_EQ(lstrlen(u"abcd"), 4u);
    EXPECT_EQ(tstrcmp("abc", "abc"), 0);
    // The capital letters have the lower codes ('A' is 65, 'a' is 97), so they sort first when
    // case matters.
    EXPECT_LT(tstrcmp("ABC", "abc"), 0);
    EXPECT_EQ(tstricmp("Hello World", "hELLO wORLD"), 0);
    EXPECT_GT(tstricmp("b", "A"), 0);
    // Only ASCII letters fold.
    EXPECT_NE(tstricmp("\xC3\xA9", "\xC3\x89"), 0);
}

TEST(LStringPrimitives, TstrcpyFromALongStringCopiesAndReports)
{
    LStringLong s("registered");
    char to[LSTR];
    TraceCapture capture;
    tstrcpy(to, s.c_str());
    // The report does not stop the copy; the short text arrives whole and exactly one error is
    // traced.
    EXPECT_STREQ(to, "registered");
    EXPECT_TRUE(capture.Contains("LDEBUGMUSTBESHORTSTR Passing a pointer to a long string to a "
                                 "non-string-size-limiting function. Use tstrlcpy instead. String: registered"));
    EXPECT_EQ(capture.ErrorLines().size(), 1u);
}

TEST(LStringPrimitives, TstrlcpyIsBounded)
{
    char to[8];
    memset(to, 'x', sizeof(to));
    // The limit of 5 includes the terminator, so 4 characters are stored. The result is the full
    // source length, 10, and a result not below the limit tells the caller that the text was cut.
    EXPECT_EQ(tstrlcpy(to, "abcdefghij", 5), 10u);
    EXPECT_STREQ(to, "abcd");
    // Index 5 is the first place beyond the limit and must still hold the fill character.
    EXPECT_EQ(to[5], 'x');
    EXPECT_EQ(tstrlcpy(to, "ab", sizeof(to)), 2u);
    EXPECT_STREQ(to, "ab");
    to[0] = 'q';
    // With a limit of 0 not even a terminator is written, but the source length is still returned.
    EXPECT_EQ(tstrlcpy(to, "ab", 0), 2u);
    EXPECT_EQ(to[0], 'q');
}

TEST(LStringPrimitives, CaseChangesOnlyASCIILetters)
{
    char text[] = "Mixed Case 123 \xC3\xA9\xC3\x89";
    // The change is made in place and the argument is returned. The two accented letters at the
    // end keep their bytes in both directions.
    EXPECT_EQ(strlwr(text), text);
    EXPECT_STREQ(text, "mixed case 123 \xC3\xA9\xC3\x89");
    EXPECT_EQ(strupr(text), text);
    EXPECT_STREQ(text, "MIXED CASE 123 \xC3\xA9\xC3\x89");
}

TEST(LStringPrimitives, ItoaTable)
{
    struct Case {
        long value;
        int radix;
        const char* expected;
    } cases[] = {
        {255, 16, "ff"},
        {-1, 16, "ffffffff"},
        {8, 8, "10"},
        {-1, 8, "37777777777"},
        {-123, 10, "-123"},
        {INT_MIN, 10, "-2147483648"},
        {0x1'0000'0005L, 10, "5"},  // the low 32 bits
        {0x1'FFFF'FFFFL, 10, "-1"},
    };
    // Only the low 32 bits count: 0x100000005 gives 5, and 0x1FFFFFFFF leaves all 32 bits set,
    // which is -1. Base 10 is signed, while bases 16 and 8 show the bit pattern. INT_MIN needs
    // care because its positive counterpart does not fit an int.
    for (const Case& c : cases) {
        char buffer[16];
        EXPECT_STREQ(itoa(c.value, buffer, c.radix), c.expected) << c.value << " " << c.radix;
    }
}

TEST(LStringPrimitives, ItoaWithAnotherRadixReportsAndUsesBase10)
{
    char buffer[16];
    TraceCapture capture;
    // An unsupported radix still gives a usable number, 12 in base 10 and not 1100, together with
    // one error.
    EXPECT_STREQ(itoa(12, buffer, 2), "12");
    EXPECT_TRUE(capture.Contains(
        "ltoa ltoa()/itoa() on LUNIXLIKE do not currently handle iRadix:%d, using base 10 instead. 2"));
    EXPECT_EQ(capture.ErrorLines().size(), 1u);
}

TEST(LStringPrimitives, I64totTable)
{
    struct Case {
        int64_t value;
        const char* decimal;
        const char* hex;
        const char* octal;
    } cases[] = {
        {-8765432100123456789LL, "-8765432100123456789", "865aedf23955caeb", "1031327337107125345353"},
        {INT64_MIN, "-9223372036854775808", "8000000000000000", "1000000000000000000000"},
        {INT64_MAX, "9223372036854775807", "7fffffffffffffff", "777777777777777777777"},
        {0, "0", "0", "0"},
    };
    for (const Case& c : cases) {
        // The longest result is octal: 64 bits take 22 digits, plus the terminator.
        char buffer[32];
        EXPECT_STREQ(i64tot(c.value, buffer, 10), c.decimal);
        EXPECT_STREQ(i64tot(c.value, buffer, 16), c.hex);
        EXPECT_STREQ(i64tot(c.value, buffer, 8), c.octal);
    }
    char buffer[32];
    // An unsigned argument is printed as unsigned: the same bits as a signed value would give -1
    // in base 10.
    EXPECT_STREQ(i64tot(UINT64_MAX, buffer, 10), "18446744073709551615");
    EXPECT_STREQ(i64tot(UINT64_MAX, buffer, 16), "ffffffffffffffff");
    EXPECT_STREQ(i64tot(UINT64_MAX, buffer, 8), "1777777777777777777777");
    EXPECT_STREQ(i64tot(42, buffer, 10), "42");
}

TEST(LStringPrimitives, StristrTable)
{
    struct Case {
        const char* text;
        const char* find;
        long at;  // -1: not found
    } cases[] = {
        {"Hello World", "WORLD", 6}, {"ab", "abc", -1},    {"abc", "", 0},          {"", "", 0},
        {"", "a", -1},               {"aaab", "AAB", 1},   {"xyz", "Z", 2},         {"xyz", "zx", -1},
        {"\xC3\xA9t\xC3\xA9", "T", 2},
    };
    for (const Case& c : cases) {
        // The result points into the searched text, and offsets are in bytes, so the T after a
        // two-byte letter is found at 2. In "aaab" the try at offset 0 fails on its third letter,
        // and the search must go on from offset 1, not from where it failed.
        const char* found = stristrTemplate(c.text, c.find);
        if (c.at < 0)
            EXPECT_EQ(found, nullptr) << c.text << " / " << c.find;
        else
            EXPECT_EQ(found, c.text + c.at) << c.text << " / " << c.find;
    }
}

TEST(LStringPrimitives, StartsWithAndRemoveChar)
{
    // An empty prefix matches any text, and unlike the search above the test is case-sensitive.
    EXPECT_TRUE(LStringStartsWith("abc", ""));
    EXPECT_TRUE(LStringStartsWith("abc", "ab"));
    EXPECT_FALSE(LStringStartsWith("abc", "ABC"));
    EXPECT_FALSE(LStringStartsWith("ab", "abc"));

    char text[] = "a-b--c-";
    EXPECT_EQ(LStringRemoveChar(text, '-'), text);
    EXPECT_STREQ(text, "abc");
    char unchanged[] = "abc";
    // Asking to remove the terminator must change nothing; treating it as an ordinary character
    // could lose the end of the text.
    LStringRemoveChar(unchanged, '\0');
    EXPECT_STREQ(unchanged, "abc");
    char all[] = "---";
    LStringRemoveChar(all, '-');
    EXPECT_STREQ(all, "");
}

TEST(LStringCompareLogical, Table)
{
    // Each pair sorts first before second; reversed it sorts after.
    const char* before[][2] = {
        {"cat", "cats"},         {"cats", "dogs"},        {"cat 1", "cat 2"},   {"cat 2", "cat 10"},
        {"cat (2)", "cat (10)"}, {"2 cats", "10 cats"},   {"7", "007"},         {"a7", "a007"},
        {"abc", "abcd"},         {"", "a"},               {"1abc", "abc"},      {"Za", "_a"},
        {"1", "3000000000"},     {"\xC3\xA9t\xC3\xA9", "Abc"},
        {"4294967297", "4294967298"},  // differ only above 32 bits
        {"x99999999999999999999999a", "x99999999999999999999999b"},
    };
    // Digit runs compare by value, so "cat 2" comes before "cat 10". Leading zeros decide only
    // when the texts end there: "a7" sorts before "a007", yet "a7b" equals "a007b". "Za" before
    // "_a" fits folding to capitals, as 'Z' is 90 and '_' is 95, whereas 'z' would be 122. The
    // runs of 23 nines do not fit 64 bits and must still compare equal, leaving the last letter to
    // decide.
    for (auto& pair : before) {
        EXPECT_LT(LStringCompareLogical(pair[0], pair[1]), 0) << pair[0] << " / " << pair[1];
        // Checking the reversed pair as well shows that the order is consistent, which sorting
        // code depends on.
        EXPECT_GT(LStringCompareLogical(pair[1], pair[0]), 0) << pair[1] << " / " << pair[0];
    }
    const char* equal[][2] = {{"", ""},       {"cat", "cat"}, {"10 cats", "10 cats"}, {"a007b", "a7b"},
                              {"x1y", "x01y"}, {"cat", "CAT"}};
    for (auto& pair : equal) {
        EXPECT_EQ(LStringCompareLogical(pair[0], pair[1]), 0) << pair[0] << " / " << pair[1];
        EXPECT_EQ(LStringCompareLogical(pair[1], pair[0]), 0) << pair[1] << " / " << pair[0];
    }
}

TEST(LStringParser, WalksATextForward)
{
    LCStringParser parser("key: value; next");
    // A successful skip ends behind the separator, so sz is left at "value; next".
    EXPECT_TRUE(parser.SkipToStringAndSkip(": "));
    EXPECT_STREQ(parser.sz, "value; next");
    char out[LSTR];
    parser.GetToStringAndSkip("; ", out);
    EXPECT_STREQ(out, "value");
    EXPECT_STREQ(parser.sz, "next");
    EXPECT_TRUE(parser.SkipToStringAndSkip("x"));
    EXPECT_STREQ(parser.sz, "t");
    // When the separator is not found, the result is false and the parser moves to the end of the
    // text; the old position is lost.
    EXPECT_FALSE(parser.SkipToStringAndSkip("z"));
    EXPECT_EQ(*parser.sz, 0);
}

TEST(LStringParser, GetToStringCopiesTheRestWhenTheSeparatorIsMissing)
{
    LCStringParser parser("no separator here");
    char out[LSTR];
    parser.GetToStringAndSkip(";", out);
    EXPECT_STREQ(out, "no separator here");
    EXPECT_EQ(*parser.sz, 0);
}

TEST(LStringParser, GetToStringCutsAt259Characters)
{
    std::string text = std::string(300, 'a') + ";rest";
    // The first separator occurs in the text and the second does not, so the limit is checked both
    // for a copy up to a match and for a copy of the whole rest.
    for (const char* separator : {";", "#"}) {
        LCStringParser parser(text.c_str());
        char out[LSTR + 8];
        memset(out, 'x', sizeof(out));
        parser.GetToStringAndSkip(separator, out);
        EXPECT_EQ(std::string(out), std::string(259, 'a')) << separator;
        // The eight spare characters hold 'x'; the one at index LSTR shows whether the terminator
        // or the text went past the buffer.
        EXPECT_EQ(out[LSTR], 'x') << separator;
    }
    LCStringParser parser(text.c_str());
    char out[LSTR];
    parser.GetToStringAndSkip(";", out);
    // The cut affects only the copy. The parser still moves past the separator and does not stop
    // at the 41 letters that found no room.
    EXPECT_STREQ(parser.sz, "rest");
}

TEST(LStringParser, GetToCharacterFillsALongString)
{
    LCStringParser parser("a,b");
    LStringLong out("previous");
    parser.GetToCharacterAndSkip(',', out);
    // The previous content is replaced, not extended, and the length is brought up to date with
    // it.
    EXPECT_STREQ(out.c_str(), "a");
    EXPECT_EQ(out.GetLength(), 1u);
    EXPECT_STREQ(parser.sz, "b");

    LCStringParser rest("abc");
    rest.GetToCharacterAndSkip(',', out);
    EXPECT_STREQ(out.c_str(), "abc");
    EXPECT_EQ(*rest.sz, 0);

    std::string longText = std::string(5000, 'z') + ",tail";
    LCStringParser longParser(longText.c_str());
    longParser.GetToCharacterAndSkip(',', out);
    // A long string as target has no limit of 259 characters, so all 5000 arrive.
    EXPECT_EQ(out.GetLength(), 5000u);
    EXPECT_STREQ(longParser.sz, "tail");
}

} // namespace
