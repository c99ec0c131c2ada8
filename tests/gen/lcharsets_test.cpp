/*
 * Checks the library's text conversions between UTF-8, 16-bit and 32-bit units and iconv code
 * pages, mostly with tables of an input, a buffer size and the exact expected output. The sizes
 * passed in count the terminator, so many cases sit one unit either side of a fit and expect a cut
 * before a whole character. Buffers are often filled with a marker first, which makes a missing
 * terminator or an overrun show up in the comparison. Where a call should report trouble, or stay
 * quiet, a TraceCapture is created before the call and its lines are examined after it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <iconv.h>
#include <random>
#include <string>
#include <vector>

#include "kitbase/gen/lcharsets.h"
#include "kitbase/gen/lstringlong.h"
#include "support/selftest.h"
#include "support/tracecapture.h"

namespace {

// "小孩照片": four three-byte characters.
const char kChildPhotos[] = "\xE5\xB0\x8F\xE5\xAD\xA9\xE7\x85\xA7\xE7\x89\x87";
// "日本": U+65E5 and U+672C, three bytes each, so 6 bytes of UTF-8 but only 4 in Shift-JIS. Many
// expected lengths below rest on that difference.
const char kNihon[] = "\xE6\x97\xA5\xE6\x9C\xAC";

// Decodes into a buffer of the given number of units and returns the text up to its terminator.
// The optional result receives the conversion status, so a caller can check text and status from
// one call.
std::u32string Decode(const char* utf8, size_t size, ConversionResult* result = nullptr)
{
    // The buffer has one unit more than the converter is told about, and every unit starts as
    // 0x7777. A terminator that was not written would leave those values in the returned string
    // and fail the comparison.
    std::vector<char32_t> out(size + 1, 0x7777);
    ConversionResult r = LCopyUTF32FromUTF8Native(out.data(), utf8, size);
    if (result)
        *result = r;
    return std::u32string(out.data());
}

TEST(LCharsetsSelfTest, PassesInFull)
{
    // The self-test is looked up by its registered name; an empty result is the pass, and the
    // matcher prints the contents otherwise.
    EXPECT_THAT(RunRegisteredSelfTest("LUnitTestCharsets"), ::testing::IsEmpty());
}

// Pins how loose this check is: it looks at lead bytes and the top bits of the followers, not at
// overlong forms or ranges. For "\xE0\xC0\x80" the followers give C0 & 80 = 80, top bit set, so it
// passes; for "\xE6\x17\x97" they give 17 & 97 = 17, top bit clear, so it fails. The UTF-32
// decoder tested below is stricter and refuses the five-byte form accepted here.
TEST(LIsValidUTF8, Table)
{
    struct Case {
        const char* text;
        bool valid;
    } cases[] = {
        {"", true},
        {"plain ASCII", true},
        {kNihon, true},
        {"\xF8\x88\x80\x80\x80", true},  // five bytes, continuation bytes right
        {"\xE0\xC0\x80", true},          // only the AND of the followers is tested
        {"\x80", false},                 // lone continuation
        {"a\xC3", false},                // lead byte at the end
        {"\xFE", false},
        {"\xFF", false},
        {"\xE6\x97", false},             // cut short by the terminator
        {"\xC3\x28", false},
        {"\xE6\x17\x97", false},         // a follower without its top bit
    };
    for (const Case& c : cases)
        EXPECT_EQ(LIsValidUTF8(c.text), c.valid) << ::testing::PrintToString(std::string(c.text));
}

TEST(Utf8strlcpy, CopiesWholeCharactersOnly)
{
    // The size includes the terminator. With 13 all 12 bytes fit; with 12 only 11 are left for
    // text, which holds three characters, so 9 are copied; with 3 not even one character fits
    // beside the terminator.
    struct Case {
        size_t size;
        size_t copied;
    } cases[] = {{13, 12}, {100, 12}, {12, 9}, {10, 9}, {9, 6}, {8, 6}, {7, 6}, {4, 3}, {3, 0}, {1, 0}};
    for (const Case& c : cases) {
        char out[32];
        // Filling with 'x' makes a missing terminator visible, because the string read back would
        // then carry trailing x's.
        memset(out, 'x', sizeof(out));
        EXPECT_EQ(utf8strlcpy(out, kChildPhotos, c.size), c.copied) << c.size;
        EXPECT_EQ(std::string(out), std::string(kChildPhotos, c.copied)) << c.size;
    }
}

TEST(Utf8strlcpy, StopsAtASequenceCutByTheTerminator)
{
    // The input ends inside a character: the copy stops before it and reads no further.
    std::string text = std::string(kNihon) + "\xE6\x9C";
    char out[32];
    TraceCapture capture;
    // The input is 8 bytes long and the buffer has ample room, so the 6 comes from the broken last
    // character and not from the size. The cut is also silent: no error line is expected.
    EXPECT_EQ(utf8strlcpy(out, text.c_str(), sizeof(out)), 6u);
    EXPECT_STREQ(out, kNihon);
    EXPECT_TRUE(capture.ErrorLines().empty());
}

// Text quoted from outside keeps its characters and shows every byte that is not part of one
// escaped, so that a message quoting it is always UTF-8 and never half a character.
TEST(LUTF8CopyEscaped, KeepsWholeCharactersAndEscapesTheOtherBytes)
{
    // The size includes the terminator and the result is the length without it. An escape takes
    // four characters and is written whole or not at all: "ab\xDA" needs 2 + 4 + 1 = 7, so size 6
    // gives just "ab" and size 7 gives everything.
    struct Case {
        std::string in;
        size_t size;
        std::string out;
    } cases[] = {
        {"plain", 260, "plain"},
        {"caf\xC3\xA9 \xF0\x9F\x98\x80", 260, "caf\xC3\xA9 \xF0\x9F\x98\x80"},
        {"<\xDA", 260, "<\\xDA"},
        // A lead byte before a character that does not continue it: the lead alone is escaped.
        {"\xDA>x", 260, "\\xDA>x"},
        // Overlong forms, surrogate halves, five-byte forms and stray continuation bytes.
        {"\xC0\x80", 260, "\\xC0\\x80"},
        {"\xED\xA0\x80", 260, "\\xED\\xA0\\x80"},
        {"\xF8\x88\x80\x80\x80", 260, "\\xF8\\x88\\x80\\x80\\x80"},
        {"a\x80z", 260, "a\\x80z"},
        // A character cut by the end of the text.
        {"ab\xE2\x82", 260, "ab\\xE2\\x82"},
        // Cut before what does not fit whole, an escape as a character.
        {"ab\xC3\xA9", 4, "ab"},
        {"ab\xDA", 6, "ab"},
        {"ab\xDA", 7, "ab\\xDA"},
        {"abc", 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        // The vector is exactly as large as the limit passed in, so no spare room hides a write
        // beyond it.
        std::vector<char> out(c.size, '#');
        EXPECT_EQ(LUTF8CopyEscaped(out.data(), c.in.c_str(), c.size), c.out.size());
        EXPECT_EQ(std::string(out.data()), c.out);
        // This must hold for every row, also those whose input is not UTF-8, because escapes are
        // plain ASCII and cuts fall between characters.
        EXPECT_TRUE(LIsValidUTF8(out.data()));
    }
    // A null source is accepted and counts as empty text: the buffer is still terminated and the
    // length is 0.
    char none[4];
    EXPECT_EQ(LUTF8CopyEscaped(none, nullptr, sizeof none), 0u);
    EXPECT_STREQ(none, "");
}

TEST(LUTF8WholeCharactersLength, DropsOnlyACharacterCutAtTheEnd)
{
    // The length passed may be shorter than the text, which is how a cut is simulated:
    // "\xC3\xA9\xC3\xA9" with length 3 ends in a lone lead byte, so 2 remain. Only an unfinished
    // character at the end is dropped. That is why "a\xE9" becomes 1, since E9 starts a three-byte
    // character, while "a\xFF" stays 2, since FF starts none.
    struct Case {
        std::string text;
        size_t length;
        size_t whole;
    } cases[] = {
        {"abc", 3, 3},
        {"\xC3\xA9\xC3\xA9", 4, 4},
        {"\xC3\xA9\xC3\xA9", 3, 2},
        {"a\xE2\x82\xAC", 4, 4},
        {"a\xE2\x82\xAC", 3, 1},
        {"a\xE2\x82\xAC", 2, 1},
        {"\xF0\x9F\x98\x80", 4, 4},
        {"\xF0\x9F\x98\x80", 3, 0},
        {"\xF0\x9F\x98\x80", 1, 0},
        {"", 0, 0},
        // Not UTF-8: left as it is.
        {"a\x80\x80", 3, 3},
        {"\x80\x80\x80\x80", 4, 4},
        {"a\xFF", 2, 2},
        {"a\xE9", 2, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LUTF8WholeCharactersLength(c.text.c_str(), c.length), c.whole) << c.text << " " << c.length;
}

TEST(LCopyUTF8FromUTF32Native, EncodesEveryLength)
{
    // The values stand on both sides of each change in length: 0x7F and 0x80, 0x7FF and 0x800,
    // 0xFFFF and 0x10000, then the last code point. Together they give 23 bytes.
    const char32_t text[] = {U'A', 0x7F, 0x80, 0x7FF, 0x800, 0x65E5, 0xFFFF, 0x10000, 0x10FFFF, 0};
    char out[64];
    // The third argument of 0 does not cut the output, as the 23 bytes show, so the caller has to
    // supply a buffer that is large enough.
    EXPECT_EQ(LCopyUTF8FromUTF32Native(out, text, 0), conversionOK);
    EXPECT_STREQ(out, "A\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xE6\x97\xA5\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF");
}

TEST(LCopyUTF8FromUTF32Native, ValuesBeyondUnicodeBecomeReplacementCharacters)
{
    // 0x80000000 and above are negative as signed values; they are out of range all the same.
    for (char32_t bad : {(char32_t)0x110000, (char32_t)0x7FFFFFFF, (char32_t)0x80000000, (char32_t)0xFFFFFF41}) {
        const char32_t text[] = {U'a', bad, U'b', 0};
        char out[16];
        TraceCapture capture;
        // Encoding goes on after a bad value and still returns sourceIllegal, so 'b' is present in
        // the output. Decoding from UTF-8 differs: it stops at the first bad sequence.
        EXPECT_EQ(LCopyUTF8FromUTF32Native(out, text, 0), sourceIllegal) << std::hex << (uint32_t)bad;
        // EF BF BD is U+FFFD. The literal is split because 'b' is a hexadecimal digit and would
        // otherwise be read as part of the \xBD escape.
        EXPECT_STREQ(out, "a\xEF\xBF\xBD" "b");
        EXPECT_TRUE(capture.ErrorLines().empty());
    }
}

TEST(LCopyUTF32FromUTF8Native, Table)
{
    // The size counts 32-bit units with the terminator, not bytes: "abc" needs 4, and twenty
    // digits in 10 units give nine. On a bad sequence the text before it is kept and nothing after
    // it is decoded, so "a\x80b" yields "a" alone.
    struct Case {
        const char* text;
        size_t size;
        std::u32string expected;
        ConversionResult result;
    } cases[] = {
        {"", 1, U"", conversionOK},
        {"abc", 1, U"", targetExhausted},
        {"abc", 4, U"abc", conversionOK},
        {"01234567890123456789", 10, U"012345678", targetExhausted},
        {"\xE6\x97\xA5\xE6\x9C\xAC", 10, U"\x65E5\x672C", conversionOK},
        {"\xE6\x97\xA5\xE6\x9C", 10, U"\x65E5", sourceIllegal},   // cut after two bytes
        {"\xE6\x97\xA5\xE6", 10, U"\x65E5", sourceIllegal},       // cut after one byte
        {"\xC0\x80", 10, U"", sourceIllegal},                     // overlong
        {"\xC1\xBF", 10, U"", sourceIllegal},
        {"\xE0\x9F\xBF", 10, U"", sourceIllegal},                 // overlong three bytes
        {"\xED\xA0\x80", 10, U"", sourceIllegal},                 // surrogate
        {"\xF0\x8F\xBF\xBF", 10, U"", sourceIllegal},             // overlong four bytes
        {"\xF4\x90\x80\x80", 10, U"", sourceIllegal},             // above U+10FFFF
        {"\xF5\x80\x80\x80", 10, U"", sourceIllegal},
        {"\xF8\x88\x80\x80\x80", 10, U"", sourceIllegal},         // five bytes
        {"a\x80" "b", 10, U"a", sourceIllegal},                   // stray continuation
        {"\xC2\x80\xDF\xBF\xEE\x80\x80\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", 10,
         U"\x80\x7FF\xE000\x10000\x10FFFF", conversionOK},
    };
    for (const Case& c : cases) {
        ConversionResult result;
        EXPECT_EQ(Decode(c.text, c.size, &result), c.expected) << ::testing::PrintToString(std::string(c.text));
        EXPECT_EQ(result, c.result) << ::testing::PrintToString(std::string(c.text));
    }
}

TEST(LCopyUTF32FromUTF8Native, RoundTripsEveryScalarValue)
{
    // The fixed seed gives the same 5000 values on every run, so a failure can be repeated.
    std::mt19937 random(7);
    // The range starts at 1 because a 0 would end the text early and shorten the comparison.
    std::uniform_int_distribution<uint32_t> pick(1, 0x10FFFF);
    std::u32string text;
    while (text.size() < 5000) {
        char32_t cp = pick(random);
        // Surrogates are left out because the decoder refuses them, so they could not make the
        // round trip.
        if (cp < 0xD800 || cp > 0xDFFF)
            text.push_back(cp);
    }
    // Four bytes is the longest encoding of a code point, plus one byte for the terminator. The
    // encoder is called with 0 as its size, so this allocation is what keeps the write inside the
    // buffer.
    std::vector<char> utf8(4 * text.size() + 1);
    ASSERT_EQ(LCopyUTF8FromUTF32Native(utf8.data(), text.c_str(), 0), conversionOK);
    EXPECT_TRUE(LIsValidUTF8(utf8.data()));
    EXPECT_EQ(Decode(utf8.data(), text.size() + 1), text);
}

TEST(LCharsetsWrappers, SixteenBitUnitsAreWidenedAndNarrowedOneByOne)
{
    // A surrogate pair stays two units and becomes two three-byte sequences.
    const char16_t pair[] = {0xD83D, 0xDE00, 0};
    char utf8[16];
    EXPECT_EQ(LCopyUTF8FromUnicode(utf8, pair, sizeof(utf8)), conversionOK);
    EXPECT_STREQ(utf8, "\xED\xA0\xBD\xED\xB8\x80");

    // Narrowing keeps the low 16 bits: 0x1F600 becomes 0xF600, not a surrogate pair, and the call
    // still returns conversionOK. Text beyond U+FFFF is therefore lost without a report on this
    // path.
    const char32_t smiley[] = {0x1F600, U'x', 0};
    char16_t narrow[8];
    EXPECT_EQ(LCopyUnicodeFromUTF32(narrow, smiley, 8), conversionOK);
    EXPECT_EQ(std::u16string(narrow), std::u16string(u"\xF600x"));

    // Three units hold two characters and the terminator, so "abcd" is cut to "ab" and the status
    // says so.
    char32_t wide[3];
    EXPECT_EQ(LCopyUTF32FromUnicode(wide, u"abcd", 3), targetExhausted);
    EXPECT_EQ(std::u32string(wide), U"ab");
}

TEST(LCharsetsWrappers, UTF8FromUnicodeCutsBeforeACharacterThatDoesNotFit)
{
    char16_t units[LSTR];
    ASSERT_EQ(LCopyUnicodeFromUTF8(units, kChildPhotos, LSTR), conversionOK);
    EXPECT_EQ(std::u16string(units), std::u16string(u"\x5C0F\x5B69\x7167\x7247"));
    // Here the limit counts bytes of UTF-8 while the source is 16-bit units. Size 12 leaves 11
    // bytes for text, three characters take 9, and the fourth is left out whole with
    // targetExhausted.
    struct Case {
        size_t size;
        size_t bytes;
        ConversionResult result;
    } cases[] = {{13, 12, conversionOK}, {12, 9, targetExhausted}, {8, 6, targetExhausted}, {3, 0, targetExhausted},
                 {1, 0, targetExhausted}};
    for (const Case& c : cases) {
        char out[32];
        memset(out, 'x', sizeof(out));
        EXPECT_EQ(LCopyUTF8FromUnicode(out, units, c.size), c.result) << c.size;
        EXPECT_EQ(std::string(out), std::string(kChildPhotos, c.bytes)) << c.size;
        EXPECT_TRUE(LIsValidUTF8(out));
    }
}

TEST(LCharsetsWrappers, UnicodeFromUTF8KeepsWhatPrecedesABadSequence)
{
    char16_t units[8];
    // The status tells the two kinds of short output apart: sourceIllegal when a bad byte ended
    // the text, targetExhausted when the room ran out. In both cases the output is terminated
    // after the last good character.
    EXPECT_EQ(LCopyUnicodeFromUTF8(units, "ab\xFF" "cd", 8), sourceIllegal);
    EXPECT_EQ(std::u16string(units), u"ab");
    EXPECT_EQ(LCopyUnicodeFromUTF8(units, "abcdefghij", 4), targetExhausted);
    EXPECT_EQ(std::u16string(units), u"abc");
}

TEST(LCharsetsWrappers, LSTRFormTakesAtMost259Bytes)
{
    // 200 characters need 400 bytes. The limit leaves 259 for text, and as each character takes
    // two, 129 of them fill 258 and the last byte stays unused.
    std::u16string text(200, u'\x00E9');  // two bytes each in UTF-8
    // The buffer is larger than LSTR on purpose. The form without a size must still stop at LSTR
    // and not at the size of the array, which would have let 133 characters in.
    char out[LSTR + 8];
    memset(out, 'x', sizeof(out));
    EXPECT_EQ(LCopyUTF8FromUnicode(out, text.c_str()), targetExhausted);
    EXPECT_EQ(strlen(out), 258u);  // 129 whole characters
    EXPECT_TRUE(LIsValidUTF8(out));
}

TEST(LCharsetsWrappers, FromUnicodeIntoALongString)
{
    // The old content must be replaced and the length set anew, not appended to.
    LStringLong s("old text");
    LCopyFromUnicode(s, u"12345");
    EXPECT_EQ(s.GetLength(), 5u);
    EXPECT_STREQ(s.c_str(), "12345");

    // 1000 characters of three bytes each give 3000 bytes, far over LSTR, so this also checks that
    // the long string grows to fit.
    std::u16string big(1000, u'\x65E5');
    LCopyFromUnicode(s, big.c_str());
    EXPECT_EQ(s.GetLength(), 3000u);
}

TEST(LCharsetsViews, UnicodeStringRefReportsAndCutsLongText)
{
    LUnicodeStringRef shortRef(kNihon);
    EXPECT_EQ(std::u16string(shortRef.sz), u"\x65E5\x672C");

    // 300 characters exceed the view's room of 259 and a terminator. This view converts into its
    // own storage, so the text is cut as well as reported, with a single error line.
    std::string longText(300, 'a');
    TraceCapture capture;
    LUnicodeStringRef longRef(longText.c_str());
    EXPECT_EQ(std::u16string(longRef.sz), std::u16string(259, u'a'));
    EXPECT_TRUE(
        capture.Contains("Your string is longer than LSTR, please use LUnicodeStringLongRef instead. String: aaa"));
    EXPECT_EQ(capture.ErrorLines().size(), 1u);
}

TEST(LCharsetsViews, UTF8RefsReportLongTextAndKeepThePointer)
{
    std::string longText(300, 'a');
    {
        TraceCapture capture;
        LUTF8StringRef ref(longText.c_str());
        // The same pointer comes back, so the text is neither copied nor cut. A text that is too
        // long is only reported, and the view depends on the caller's string staying alive.
        EXPECT_EQ(ref.sz, longText.c_str());
        EXPECT_TRUE(capture.Contains("ASSERTION FAILED (tstrlen(sz) < LSTR) \"Your string is longer than LSTR, please "
                                     "use LUTF8StringLongRef instead\""));
    }
    {
        TraceCapture capture;
        LFromUTF8StringRef ref(longText.c_str());
        EXPECT_EQ(ref.sz, longText.c_str());
        EXPECT_TRUE(capture.Contains("ASSERTION FAILED (tstrlen(szUTF8) < LSTR) \"Your string is longer than LSTR, "
                                     "please use LFromUTF8StringLongRef instead\""));
    }
    {
        TraceCapture capture;
        // 259 is the longest length that passes the check. The temporary string is gone once this
        // statement ends, so ref.sz must not be read afterwards; only the absence of a report
        // matters here.
        LUTF8StringRef ref(std::string(259, 'b').c_str());
        EXPECT_TRUE(capture.ErrorLines().empty());
    }
}

TEST(LUTF8EncodeWriter, AppendsAndGrowsByFourWhenFull)
{
    // The buffer starts with size 4 and is multiplied by four when full: 4, 16, 64. Seventeen
    // characters are just enough to force the second growth.
    LStringLong s((size_t)4);
    LUTF8EncodeWriter writer(s);
    TraceCapture capture;
    for (char c : std::string("abcdefghijklmnopq"))
        writer.AddCharDirect(c);
    EXPECT_EQ(s.length, 17u);
    EXPECT_EQ(s.size, 64u);
    // The text is read by its length and not up to a terminator, so the test does not depend on
    // the writer adding one.
    EXPECT_EQ(std::string(s.sz, s.length), "abcdefghijklmnopq");
    EXPECT_TRUE(capture.ErrorLines().empty());
}

TEST(LUTF8EncodeWriter, AStringWithoutBufferGetsOneAndLosesNothing)
{
    LStringLong s;
    LUTF8EncodeWriter writer(s);
    TraceCapture capture;
    writer.AddCharDirect('x');
    EXPECT_EQ(std::string(s.sz, s.length), "x");
    EXPECT_FALSE(capture.ErrorLines().empty());  // the assertions report the misuse
}

// The code-page pairs, both ways, on text native to each.
struct CodePageCase {
    const char* name;
    void (*to)(LStringLongTemplate<char>&, const char*);
    void (*from)(LStringLongTemplate<char>&, const char*);
    const char* utf8;
    const char* encoded;
};

// Some literals are split, as in "\x80" "5", because a following digit or letter from a to f would
// be taken into the hexadecimal escape. In ISO-2022-JP the bytes 1B 24 42 switch to two-byte
// characters and 1B 28 42 switch back to ASCII.
const CodePageCase kCodePageCases[] = {
    {"ISO-8859-1", LCopyToISO88591, LCopyFromISO88591, "caf\xC3\xA9", "caf\xE9"},
    {"WINDOWS-1252", LCopyToWIN1252, LCopyFromWIN1252, "\xE2\x82\xAC" "5", "\x80" "5"},
    {"SHIFT-JIS", LCopyToSHIFTJIS932, LCopyFromSHIFTJIS932, kNihon, "\x93\xFA\x96\x7B"},
    {"ISO-2022-JP", LCopyToISO2022JP, LCopyFromISO2022JP, "a\xE6\x97\xA5\xE6\x9C\xAC" "b",
     "a\x1B\x24\x42\x46\x7C\x4B\x5C\x1B\x28\x42" "b"},
    {"EUC-KR", LCopyToEUCKR, LCopyFromEUCKR, "\xEB\xB0\x98\xEA\xB0\x91", "\xB9\xDD\xB0\xA9"},
    {"ISO-8859-5", LCopyToISO88595, LCopyFromISO88595, "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82",
     "\xBF\xE0\xD8\xD2\xD5\xE2"},
    {"GB18030", LCopyToGB18030, LCopyFromGB18030, "\xC3\x80\xE4\xB8\xAD", "\x81\x30\x86\x38\xD6\xD0"},
    {"KOI8-R", LCopyToKOI8R, LCopyFromKOI8R, "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82",
     "\xF0\xD2\xC9\xD7\xC5\xD4"},
};

TEST(LCharsetsCodePages, EachPairConvertsBothWays)
{
    for (const CodePageCase& c : kCodePageCases) {
        TraceCapture capture;
        // The string starts with unrelated text and is reused for the way back, so leftovers from
        // either earlier content would be noticed.
        LStringLong s("previous content");
        c.to(s, c.utf8);
        EXPECT_EQ(std::string(s.c_str()), c.encoded) << c.name;
        // Comparing with strlen works because none of these encoded texts contains a zero byte.
        EXPECT_EQ(s.GetLength(), strlen(c.encoded)) << c.name;
        c.from(s, c.encoded);
        EXPECT_EQ(std::string(s.c_str()), c.utf8) << c.name;
        EXPECT_EQ(s.GetLength(), strlen(c.utf8)) << c.name;
        EXPECT_TRUE(capture.ErrorLines().empty()) << c.name;
    }
}

TEST(LCharsetsCodePages, EachFunctionKeepsDigitsAndEmptyText)
{
    for (const CodePageCase& c : kCodePageCases) {
        LStringLong s;
        c.from(s, "12345");
        EXPECT_EQ(s.GetLength(), 5u) << c.name;
        c.to(s, "12345");
        EXPECT_EQ(s.GetLength(), 5u) << c.name;
        EXPECT_STREQ(s.c_str(), "12345");
        // The string still holds "12345" at this point, so the length must really be set back to 0
        // for empty input.
        c.to(s, "");
        EXPECT_EQ(s.GetLength(), 0u) << c.name;
    }
}

TEST(LCharsetsCodePages, EncodersHaveRoomForTextThatGrows)
{
    // One kanji is 3 bytes of UTF-8 but 8 of ISO-2022-JP; the Latin letters are 2 bytes of
    // UTF-8 and 4 of GB18030.
    LStringLong s;
    // The 8 bytes are three to switch in, two for the character and three to switch back.
    LCopyToISO2022JP(s, "\xE6\x97\xA5");
    EXPECT_EQ(std::string(s.c_str()), "\x1B\x24\x42\x46\x7C\x1B\x28\x42");
    std::string latin;
    for (int i = 0; i < 50; i++)
        latin += "\xC3\x80";
    // 50 letters take 100 bytes of UTF-8 and four bytes each here, so the output is 200 bytes,
    // twice the input.
    LCopyToGB18030(s, latin.c_str());
    EXPECT_EQ(s.GetLength(), 200u);
    // The source is copied into a temporary because s is also the target, and its own buffer may
    // be changed while the conversion still reads it. The temporary lives until the call returns.
    LCopyFromGB18030(s, std::string(s.c_str()).c_str());
    EXPECT_EQ(std::string(s.c_str()), latin);
}

TEST(LCharsetsCodePages, ACharacterTheCodePageLacksEndsTheOutput)
{
    LStringLong s;
    TraceCapture capture;
    // The kanji have no place in ISO-8859-1. The conversion ends there, so the "cd" after them is
    // missing too, although it could be converted.
    LCopyToISO88591(s, (std::string("ab") + kNihon + "cd").c_str());
    EXPECT_STREQ(s.c_str(), "ab");
    EXPECT_EQ(s.GetLength(), 2u);
    EXPECT_TRUE(capture.Contains(
        "LCopyIconvFixedLength iconv FAILED \"An invalid multibyte sequence has been encountered in the input\""));
}

TEST(LCharsetsCodePages, InvalidInputIsReportedAndWhatPrecedesItKept)
{
    LStringLong s;
    TraceCapture capture;
    LCopyFromSHIFTJIS932(s, "ab\x93\xFA\x80");  // 0x80 is not a Shift-JIS byte
    EXPECT_EQ(std::string(s.c_str()), std::string("ab\xE6\x97\xA5"));
    EXPECT_EQ(capture.ErrorLines().size(), 1u);
}

TEST(LCopyIconvFixedLength, AFullBufferDropsTheLastWholeCharacter)
{
    // The size is in bytes with the terminator. Three kanji in ISO-2022-JP take 3 + 6 + 3 = 12
    // bytes, so 13 is the first size that holds them all. At 12 two remain, 10 bytes and a
    // terminator; at 10 one remains, 8 and a terminator; at 8 none fits. The flag is false
    // whenever something was dropped.
    struct Case {
        const char* to;
        const char* text;
        size_t size;
        std::string expected;
        bool complete;
    } cases[] = {
        {"SHIFT-JIS", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", 7, "\x93\xFA\x96\x7B\x8C\xEA", true},
        {"SHIFT-JIS", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", 6, "\x93\xFA\x96\x7B", false},
        {"SHIFT-JIS", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", 2, "", false},
        {"UTF-8", kChildPhotos, 8, "\xE5\xB0\x8F\xE5\xAD\xA9", false},
        {"GB18030", "\xC3\x80\xC3\x80", 8, "\x81\x30\x86\x38", false},
        // A shift state is closed before the terminator; a character goes to make room for it.
        {"ISO-2022-JP", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", 13, "\x1B\x24\x42\x46\x7C\x4B\x5C\x38\x6C\x1B\x28\x42",
         true},
        {"ISO-2022-JP", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", 12, "\x1B\x24\x42\x46\x7C\x4B\x5C\x1B\x28\x42", false},
        {"ISO-2022-JP", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", 10, "\x1B\x24\x42\x46\x7C\x1B\x28\x42", false},
        {"ISO-2022-JP", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", 8, "", false},
        {"ISO-2022-JP", "ab\xE6\x97\xA5", 9, "ab", false},
    };
    for (const Case& c : cases) {
        // Four bytes beyond the stated size stay marked, so the check on out[c.size] can detect a
        // write just past the limit without the test itself overrunning.
        std::vector<char> out(c.size + 4, 'x');
        TraceCapture capture;
        bool complete = LCopyIconvFixedLength<char, char>(out.data(), c.text, c.size, c.to, "UTF-8");
        EXPECT_EQ(complete, c.complete) << c.to << " " << c.size;
        EXPECT_EQ(std::string(out.data()), c.expected) << c.to << " " << c.size;
        EXPECT_EQ(out[c.size], 'x') << "wrote past the buffer: " << c.to << " " << c.size;
        // The message must appear exactly when the output is incomplete; a report on a full fit
        // fails the case as much as a missing one.
        EXPECT_EQ(capture.Contains("LCopyIconvFixedLength iconv FAILED \"There is not sufficient room at *outbuf\""),
                  !c.complete)
            << c.to << " " << c.size;
    }
}

TEST(LCopyIconvFixedLength, ReportsAnUnknownEncoding)
{
    char out[16] = "junk";
    TraceCapture capture;
    // The extra parentheses are needed: without them the macro would split its argument at the
    // comma between the template arguments.
    EXPECT_FALSE((LCopyIconvFixedLength<char, char>(out, "abc", sizeof(out), "NO-SUCH-CODE", "UTF-8")));
    // The old "junk" must be gone even though no conversion could be opened, so a caller that
    // ignores the result reads empty text.
    EXPECT_STREQ(out, "");
    EXPECT_TRUE(capture.Contains(
        "LCopyIconvFixedLength iconv_open FAILED Conversion from UTF-8 to NO-SUCH-CODE not available"));
}

TEST(LCopyIconvFixedLength, ReportsAnIncompleteSequence)
{
    char out[16];
    TraceCapture capture;
    // The input ends two bytes into a three-byte character. This has a message of its own,
    // distinct from the one for invalid bytes, and the "ab" before it is kept.
    EXPECT_FALSE((LCopyIconvFixedLength<char, char>(out, "ab\xE6\x97", sizeof(out), "ISO-8859-1", "UTF-8")));
    EXPECT_STREQ(out, "ab");
    EXPECT_TRUE(capture.Contains("LCopyIconvFixedLength iconv FAILED \"An  incomplete  multibyte  sequence  has been "
                                 "encountered in the input\""));
}

TEST(LCopySpecificCodePage, ConvertsTheSelfTestTextsBothWays)
{
    // Code page 65001 is UTF-8 itself, so its text must come out unchanged in both directions.
    struct Case {
        unsigned int codePage;
        const char* utf8;
        const char* encoded;
    } cases[] = {
        {932, "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88\xE3\x80\x82",
         "\x93\xFA\x96\x7B\x8C\xEA\x82\xCC\x83\x65\x83\x58\x83\x67\x81\x42"},
        {949, "\xEB\xB0\x98\xEA\xB0\x91\xEC\x8A\xB5\xEB\x8B\x88\xEB\x8B\xA4",
         "\xB9\xDD\xB0\xA9\xBD\xC0\xB4\xCF\xB4\xD9"},
        {54936, "\xE4\xB8\xAD\xE6\x96\x87\xC3\x80", "\xD6\xD0\xCE\xC4\x81\x30\x86\x38"},
        {1252, "\xE2\x82\xAC", "\x80"},
        {65001, kNihon, kNihon},
    };
    for (const Case& c : cases) {
        char out[LSTR];
        TraceCapture capture;
        LCopyToSpecificCodePage(c.codePage, out, c.utf8, sizeof(out));
        EXPECT_EQ(std::string(out), c.encoded) << c.codePage;
        LCopyFromSpecificCodePage(c.codePage, out, c.encoded, sizeof(out));
        EXPECT_EQ(std::string(out), c.utf8) << c.codePage;
        EXPECT_TRUE(capture.ErrorLines().empty()) << c.codePage;
    }
}

TEST(LCopySpecificCodePage, FixedBuffersAreCutOnCharacterBoundaries)
{
    char out[8];
    memset(out, 'x', sizeof(out));
    // Shift-JIS "日本語の": 8 bytes do not fit with the terminator; three characters do.
    LCopyFromSpecificCodePage(932, out, "\x93\xFA\x96\x7B\x8C\xEA\x82\xCC", 8);
    EXPECT_STREQ(out, kNihon);  // 9 bytes of UTF-8 would not fit either: two characters
    // In this direction the limit counts Shift-JIS bytes: four characters would need 8 and a
    // terminator, so three remain with 6 bytes and a terminator.
    LCopyToSpecificCodePage(932, out, "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE", 8);
    EXPECT_EQ(std::string(out), "\x93\xFA\x96\x7B\x8C\xEA");
}

TEST(LCopySpecificCodePage, BadBytesOrAnUnknownCodePageGiveAnEmptyText)
{
    // Two different causes with one outcome: bytes that 932 does not have, and a number that maps
    // to no encoding. Unlike LCopyIconvFixedLength, which keeps what precedes a bad byte, this
    // call drops the whole text, so "ab" is not returned. One error line is expected in each case.
    for (unsigned int codePage : {932u, 12345u}) {
        char out[LSTR] = "junk";
        TraceCapture capture;
        LCopyFromSpecificCodePage(codePage, out, codePage == 932 ? "ab\x80" : "abc", sizeof(out));
        EXPECT_STREQ(out, "") << codePage;
        EXPECT_TRUE(capture.Contains("LCopyFromSpecificCodePage Failed to create string")) << codePage;
        EXPECT_EQ(capture.ErrorLines().size(), 1u) << codePage;
    }
}

TEST(LCopySpecificCodePage, UTF8InputIsCheckedLikeEveryOtherCodePage)
{
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"plain \xE6\x97\xA5\xE6\x9C\xAC", "plain \xE6\x97\xA5\xE6\x9C\xAC"},
        {"\xF0\x9F\x8E\xB5", "\xF0\x9F\x8E\xB5"},
        {"ab\x80", ""},             // a lone continuation byte
        {"\xC0\xAF", ""},           // an overlong '/'
        {"\xED\xA0\x80", ""},       // a surrogate
        {"\xF4\x90\x80\x80", ""},   // beyond U+10FFFF
        {"ok \xE6\x97", ""},         // cut by the end of the text
        {"\xFE\xFF", ""},
    };
    for (const Case& c : cases) {
        char out[LSTR] = "junk";
        TraceCapture capture;
        LCopyFromSpecificCodePage(65001, out, c.text, sizeof(out));
        EXPECT_STREQ(out, c.expected) << c.text;
        // Empty expected text marks the refused rows, so the message must appear for those and for
        // no others.
        EXPECT_EQ(capture.Contains("LCopyFromSpecificCodePage Failed to create string"), c.expected[0] == 0) << c.text;
    }
}

TEST(LCopySpecificCodePage, ACodePageWithoutConversionSendsUTF8)
{
    char out[LSTR];
    // The same number that gives empty text when read from is passed through as UTF-8 when written
    // to, so no text is lost.
    LCopyToSpecificCodePage(12345, out, kNihon, sizeof(out));
    EXPECT_STREQ(out, kNihon);
}

TEST(LCopySpecificCodePage, OneBufferForBothIsRefusedAndKeepsItsText)
{
    // Converting in place would overwrite source bytes before they are read. Both directions must
    // notice the shared buffer, report it and leave the content alone.
    char text[LSTR] = "\xE6\x97\xA5";
    TraceCapture capture;
    LCopyFromSpecificCodePage(932, text, text, sizeof(text));
    LCopyToSpecificCodePage(932, text, text, sizeof(text));
    EXPECT_STREQ(text, "\xE6\x97\xA5");
    EXPECT_TRUE(capture.Contains("ASSERTION FAILED (void*)(szText) != (void*)(szAnsi)"));
    EXPECT_TRUE(capture.Contains("ASSERTION FAILED (void*)(szAnsi) != (void*)(szText)"));
}

TEST(LCopySpecificCodePage, EveryMappedCodePageHasAConverter)
{
    int mapped = 0;
    // The scan goes past 65001, the highest code page used in these tests. Numbers without a name
    // are skipped, so only names the map really returns are tried against iconv.
    for (unsigned int codePage = 0; codePage < 70000; codePage++) {
        const char* name = LCodePageIconvName(codePage);
        if (!name)
            continue;
        mapped++;
        iconv_t cd = iconv_open("UTF-8", name);
        EXPECT_NE(cd, (iconv_t)-1) << codePage << " " << name;
        // A failed iconv_open returns -1, which is not a descriptor and must not be passed to
        // iconv_close.
        if (cd != (iconv_t)-1)
            iconv_close(cd);
    }
    // Without this the loop would also pass if the map returned no name at all.
    EXPECT_GE(mapped, 3);
}

TEST(LCharsetsCase, ChangesLettersBeyondASCII)
{
    // The sharp s has no single uppercase letter and stays as it is in both directions. The way
    // back is not a full round trip, since the leading capital S ends up as a small one.
    char text[LSTR] = "Stra\xC3\x9F" "e \xC3\xA9t\xC3\xA9 \xD0\xBF\xD1\x80\xD0\xB8";
    LCharsetsUpperCase(text);
    EXPECT_STREQ(text, "STRA\xC3\x9F" "E \xC3\x89T\xC3\x89 \xD0\x9F\xD0\xA0\xD0\x98");
    LCharsetsLowerCase(text);
    EXPECT_STREQ(text, "stra\xC3\x9F" "e \xC3\xA9t\xC3\xA9 \xD0\xBF\xD1\x80\xD0\xB8");
}

TEST(LCharsetsCase, InvalidTextStaysAsItWas)
{
    // One bad byte keeps the whole text unchanged: the valid "abc" before it is not raised either.
    char text[LSTR] = "abc\xFF";
    LCharsetsUpperCase(text);
    EXPECT_STREQ(text, "abc\xFF");
}

TEST(LCharsetsCase, AGrowingResultIsCutOnACharacterBoundary)
{
    // U+023A (2 bytes) lowers to U+2C65 (3 bytes): 129 of them need 387 bytes.
    char text[LSTR];
    std::string upper;
    for (int i = 0; i < 129; i++)
        upper += "\xC8\xBA";
    // The 258 bytes and the terminator fit in LSTR, so only the lowered text is too long. Of the
    // 259 bytes available, 86 characters of three bytes use 258.
    strcpy(text, upper.c_str());
    LCharsetsLowerCase(text);
    EXPECT_EQ(strlen(text), 258u);  // 86 whole characters
    EXPECT_TRUE(LIsValidUTF8(text));
}

} // namespace
