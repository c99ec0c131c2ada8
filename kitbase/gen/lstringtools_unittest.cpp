// The self test of the string tools: long strings, the printf engine and the URI encoder, and
// (lstringprimitives_unittest.cpp) the primitives, expanders and code pages.
// Sub-tests run in a fixed order, each with its own status line at level 1; a failed check is
// reported and the test goes on.

#include <cstdint>
#include <cstring>
#include <sys/types.h>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lprintf.h"
#include "kitbase/gen/lstringlong.h"
#include "kitbase/gen/lstringprimitives.h"
#include "kitbase/gen/lstringshort.h"
#include "kitbase/gen/ltextencoders.h"
#include "kitbase/gen/lunittest.h"
#include "lstringtools_unittest.h"

namespace {

// start, then the letters a to z twice and a to m, each followed by a blank (130 characters).
void LettersText(LStringLong& s, const char* start)
{
    // The text is 130 characters plus the length of start: 26 pairs, 26 pairs and 13 pairs of two.
    // Varying start by one character shifts where a fixed-size output gets cut.
    s = start;
    for (int round = 0; round < 3; round++) {
        char last = round == 2 ? 'm' : 'z';
        for (char c = 'a'; c <= last; c++) {
            char pair[3] = {c, ' ', 0};
            s.Append(pair);
        }
    }
}

// The encoding of a text of letters and blanks, built by hand.
void LettersEncoding(LStringLong& out, const char* text)
{
    // Each pair of letter and blank grows from 2 characters to 4, so the 65 pairs become 260, plus
    // start.
    out = "";
    for (const char* p = text; *p; p++) {
        char one[2] = {*p, 0};
        out.Append(*p == ' ' ? "%20" : one);
    }
}

} // namespace

// Runs every sub-test from RunTest(), passing along the interface that collects status lines and
// errors. The checks for long strings, URI encoding and formatting are members here, and the rest
// are free functions in the lstringtools_unittest namespace. The sub-tests share no state: each
// builds its own strings, so one can be moved or left out without affecting the others.
class LUnitTestStringTools : public LUnitTest {
public:
    const char* GetDisplayName() const override { return "LUnitTestStringTools"; }
    int GetTestSpeed() const override { return 0; }
    void RunTest(LUTInterface& p) override
    {
        LTRACEF("LUnitTestStringTools::RunTest");
        p.SetStatus("Running LUnitTestStringTools", 0);
        TestLStringLong(p);
        lstringtools_unittest::TestArgumentStringExpander(p);
        lstringtools_unittest::TestCommandLineArgumentStringExpander(p);
        lstringtools_unittest::TestCharacterSetConversion(p);
        TestURIEncode(p);
        TestURIEncodeDirect(p);
        TestTplprintf(p);
        lstringtools_unittest::TestStringCompareLogical(p);
        lstringtools_unittest::TestIntsToStrings(p);
        TestURIEncodingIsRequired(p);
        LTRACEF("LUnitTestStringTools::~RunTest");
    }

private:
    // The stored length and the text are checked separately, because length is a field that can
    // disagree with the position of the terminator.
    static void CheckString(LUTInterface& p, const LStringLong& s, const char* expected, const char* lengthError,
                            const char* matchError)
    {
        if (s.length != strlen(expected))
            p.SetError(lengthError);
        if (strcmp(s.c_str(), expected) != 0)
            p.SetError(matchError);
    }

    // The error argument is a format and must take three strings in this order: the source, the
    // result and the expected text.
    static void CheckReplace(LUTInterface& p, const char* text, const char* find, const char* replace,
                             const char* expected, const char* error)
    {
        LStringLong s(text);
        s.ReplaceText(find, replace);
        if (!s.Equals(expected))
            p.SetErrorF(error, text, s.c_str(), expected);
    }

    void TestLStringLong(LUTInterface& p)
    {
        p.SetStatus("TestLStringLong", 1);
        const char* first = "this is my test string";
        LStringLong s1(first);
        CheckString(p, s1, first, "LStringLong(\"string\") string length not correct.",
                    "LStringLong(\"string\") strings do not match.");
        // s2 keeps the first text while s1 is changed below; assigning it back to s1 then also
        // shows that the copy was independent.
        LStringLong s2(s1);
        CheckString(p, s2, first, "LStringLong(LStringLong) string length not correct.",
                    "LStringLong(LStringLong) strings do not match.");

        s1 = "another string";
        CheckString(p, s1, "another string", "LStringLong.operator=\"string\" string length not correct.",
                    "LStringLong.operator=\"string\" strings do not match.");
        s1 = s2;
        CheckString(p, s1, first, "LStringLong.operator=LStringLong string length not correct.",
                    "LStringLong.operator=LStringLong strings do not match.");

        s1.Append(" append this string");
        CheckString(p, s1, "this is my test string append this string",
                    "LStringLong.Append(\"string\") string length not correct.",
                    "LStringLong.Append(\"string\") strings do not match.");
        s1.Append(s2);
        const char* appended = "this is my test string append this stringthis is my test string";
        CheckString(p, s1, appended, "LStringLong.Append(LStringLong) string length not correct.",
                    "LStringLong.Append(LStringLong) strings do not match.");

        // Assign() is expected to move the text: s2 receives it and s1 must be left empty, unlike
        // operator=, which leaves its source as it was.
        s2.Assign(s1);
        CheckString(p, s2, appended, "LStringLong.Assign(LStringLong) string length not correct.",
                    "LStringLong.Assign(LStringLong) strings do not match.");
        if (s1.length != 0 || s1.c_str()[0] != 0)
            p.SetError("LStringLong.Assign(LStringLong) string is not empty.");

        s2.Clear();
        if (s2.length != 0)
            p.SetError("LStringLong.Clear() string is not empty.");
        if (strcmp(s2.c_str(), "") != 0)
            p.SetError("LStringLong.Clear() strings do not match.");

        s1 = "another string";
        // The text has 14 characters, so 15 is just enough with the terminator. The following
        // request for 9 is smaller than the text and must not shorten it.
        s1.GrowToSize(15);
        s1.GrowToSize(9);
        CheckString(p, s1, "another string", "LStringLong.GrowToSize(size_t) string length not correct.",
                    "LStringLong.GrowToSize(size_t) strings do not match.");

        const char* fox = "The quick brown fox jumps over the lazy dog";
        CheckReplace(p, fox, "brown", "black", "The quick black fox jumps over the lazy dog",
                     "LUnitTestStringTools::TestLStringLong \"%s\" replacing \"brown\" with \"black\" results in "
                     "\"%s\" which does not match expected \"%s\"");
        // An empty replacement deletes the match. The blank is part of the search text, so a
        // single blank remains between "the" and "dog".
        CheckReplace(p, fox, " lazy", "", "The quick brown fox jumps over the dog",
                     "LUnitTestStringTools::TestLStringLong \"%s\" replacing \" lazy\" with \"\" results in \"%s\" "
                     "which does not match expected \"%s\"");
    }

    // One LURIEncode-style function over the letters texts; false after the first mismatch.
    static bool CheckEncodeCuts(void (*encode)(char*, const char*))
    {
        // The endings fit a cut at 259 characters. With "aa" the full encoding has 262, and
        // dropping the last "%20" leaves 259. With "aaa" it has 263, so the m before it has to go
        // as well.
        struct Case {
            const char* start;
            const char* ending;
        } cases[] = {{"aa", "%20l%20m"}, {"aaa", "%20l%20"}};
        for (const Case& c : cases) {
            LStringLong text, full;
            LettersText(text, c.start);
            LettersEncoding(full, text.c_str());
            char out[LSTR];
            // The encoder is given no size, so it must itself keep to LSTR, terminator included.
            encode(out, text.c_str());
            size_t n = strlen(out);
            // Three conditions together: the output is filled to the last usable place, is a true
            // prefix of the hand-built encoding, and stops at the expected spot.
            if (n != LSTR - 1 || strncmp(out, full.c_str(), n) != 0 ||
                strcmp(out + n - strlen(c.ending), c.ending) != 0)
                return false;
        }
        return true;
    }

    void TestURIEncode(LUTInterface& p)
    {
        p.SetStatus("TestURIEncode", 1);
        char szOutputUTF8URI[LSTR];
        // Two characters of three UTF-8 bytes each. Every byte becomes a percent sign and two
        // upper-case hex digits, 18 characters in all.
        LURIEncode(szOutputUTF8URI, "\xE6\x97\xA5\xE6\x9C\xAC");
        LUTCHECK(p, tstrcmp(szOutputUTF8URI, "%E6%97%A5%E6%9C%AC") == 0);

        // A failure here ends this sub-test, so the long-string cases below are not run after it.
        if (!CheckEncodeCuts(LURIEncode)) {
            p.SetError("LURIEncode - error");
            return;
        }
        // Byte by byte into a long string nothing is cut.
        struct Case {
            // The lengths are the 260 characters of the encoded pairs plus the length of start,
            // which is not escaped.
            const char* start;
            size_t length;
        } cases[] = {{"aa", 262}, {"aaa", 263}, {"", 260}, {"a", 261}};
        for (const Case& c : cases) {
            LStringLong text, full, encoded((size_t)LSTR);
            LettersText(text, c.start);
            LettersEncoding(full, text.c_str());
            {
                // The block ends the writer before encoded is examined.
                LStringLongTemplateWriter<char> writer(encoded);
                for (const char* q = text.c_str(); *q; q++)
                    LURIEncodeToWriterDirect(writer, *q);
            }
            if (encoded.length != c.length || !encoded.Equals(full.c_str())) {
                p.SetError("LURIEncode - error");
                return;
            }
        }
    }

    void TestURIEncodeDirect(LUTInterface& p)
    {
        p.SetStatus("TestURIEncodeDirect", 1);
        char szcOutputUTF8URI[LSTR];
        LURIEncodeDirect(szcOutputUTF8URI, "\xE6\x97\xA5\xE6\x9C\xAC");
        LUTCHECK(p, strcmp(szcOutputUTF8URI, "%E6%97%A5%E6%9C%AC") == 0);
        // The direct variant must cut at the same places as LURIEncode(), so both share the one
        // checker.
        if (!CheckEncodeCuts(LURIEncodeDirect))
            p.SetError("LURIEncodeDirect - error");
    }

    void TestTplprintf(LUTInterface& p)
    {
        p.SetStatus("TestTplprintf", 1);
        LStringLong slResult;
        // The lambda looks at slResult as it stands when called, so the text has to be produced
        // first. The format is passed only for the error message, where it is printed as plain
        // text and not interpreted.
        auto check = [&](const char* format, const char* expected) {
            if (!slResult.Equals(expected)) {
                LStringShort error(LStringPrintFormat("TestTplprintf Error printing \"%s\", result \"%s\""), format,
                                   slResult.c_str());
                p.SetError(error.c_str());
            }
        };
        // Plain assignment first, to show that the comparison works before any formatting is
        // involved.
        slResult = "abc def";
        check("abc def", "abc def");

// Expands to two statements, so it must not be the unbraced body of an if or a loop. Formatting
// comes first because check() reads the result.
#define TPLPRINTF_ROW(expected, format, ...)                                                                          \
    slResult.sprintf(format, __VA_ARGS__);                                                                            \
    check(format, expected)
        TPLPRINTF_ROW("abc 123 def", "abc %d def", 123);
        // This is 2 to the power 32 plus 999: a conversion that took only 32 bits would print 999.
        TPLPRINTF_ROW("abc 4294968295 def", "abc %llu def", 4294968295ull);
        // 1000 below the smallest 32-bit signed value, so it needs the full 64 bits and its sign.
        TPLPRINTF_ROW("abc -2147484648 def", "abc %lld def", -2147484648ll);
        TPLPRINTF_ROW("abc 123 def", "abc %zu def", (size_t)123);
        TPLPRINTF_ROW("abc -123 def", "abc %zd def", (ssize_t)-123);
        // Arguments of different widths and signs in one call, so each conversion has to take
        // exactly its own from the list.
        TPLPRINTF_ROW("abc 123, 456, -789, 123, -456 def", "abc %d, %llu, %lld, %zu, %zd def", 123, 456ull, -789ll,
                      (size_t)123, (ssize_t)-456);
        // The expected digits are those of a 64-bit size_t; the row holds only on such platforms.
        TPLPRINTF_ROW("size_t MAX:18446744073709551615 def", "size_t MAX:%zu def", SIZE_MAX);
        // The values in this row and the next are the 32-bit signed limits passed as ssize_t, not
        // the limits of a 64-bit ssize_t.
        TPLPRINTF_ROW("ssize_t MIN:-2147483648 def", "ssize_t MIN:%zd def", (ssize_t)-2147483648ll);
        TPLPRINTF_ROW("ssize_t MAX:2147483647 def", "ssize_t MAX:%zd def", (ssize_t)2147483647);
        TPLPRINTF_ROW("uint64_t MAX:18446744073709551615 def", "uint64_t MAX:%llu def", (unsigned long long)UINT64_MAX);
        TPLPRINTF_ROW("int64_t MIN:-9223372036854775808 def", "int64_t MIN:%lld def", (long long)INT64_MIN);
        TPLPRINTF_ROW("int64_t MAX:9223372036854775807 def", "int64_t MAX:%lld def", (long long)INT64_MAX);
#undef TPLPRINTF_ROW

        slResult.sprintf("%J", "\x01\x1F\xC4\x80");
        LUTCHECK(p, slResult.Equals("\\u0001\\u001F\xC4\x80"));
    }

    void TestURIEncodingIsRequired(LUTInterface& p)
    {
        p.SetStatus("Testing LURIEncodingIsRequired()", 1);
        // The text is UTF-8 already, as the program's literals are.
        if (!LURIEncodingIsRequired("ab\xC3\xA7 123"))
            p.SetErrorF("Condition [%s] failed at [%s:%i]",
                        "LURIEncodingIsRequired(LFromUTF8StringRef(\"ab\\xC3\\xA7 123\").sz)", __FILE__, __LINE__);
    }
};

// Static storage keeps the test object alive for the whole run; it is constructed without any call
// from this code.
static LUnitTestStringTools gLUnitTestStringTools;
