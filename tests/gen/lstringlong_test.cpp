/*
 * These tests pin down the growing string, the fixed short string and the null-terminated list of
 * strings. For the growing string they check the text together with its two counters, length
 * without the terminator and size with it, because callers may write into the buffer directly and
 * must then call UpdateLength. Many cases pass a string its own text, which works only if the old
 * buffer is read before it is changed or released. Misuse such as null texts, broken lengths or
 * overwritten guards is expected to leave a trace message and a usable result, so those tests look
 * at both.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lstringlist.h"
#include "kitbase/gen/lstringlong.h"
#include "kitbase/gen/lstringshort.h"
#include "support/tracecapture.h"

namespace {

std::string Str(const LStringLong& s)
{
    // Building the result from the recorded length, not from the terminator, makes a wrong length
    // fail the comparison even when the text itself is right.
    return std::string(s.c_str(), s.length);
}

} // namespace

TEST(LStringLong, ConstructCopyAssignAppendAssign)
{
    LStringLong s1("this is my test string");
    EXPECT_EQ(s1.length, 22u);
    // The size counts the terminator: 22 characters need 23.
    EXPECT_EQ(s1.size, 23u);
    EXPECT_STREQ(s1.c_str(), "this is my test string");

    LStringLong s2(s1);
    EXPECT_EQ(s2.length, 22u);
    EXPECT_STREQ(s2.c_str(), s1.c_str());
    // The copy has a buffer of its own, so changing one string leaves the other alone.
    EXPECT_NE(s2.c_str(), s1.c_str());

    s1 = "another string";
    EXPECT_EQ(s1.length, 14u);
    // Assignment fits the buffer to the new text, here 14 characters plus the terminator, even
    // though the old buffer of 23 would have been large enough.
    EXPECT_EQ(s1.size, 15u);
    s1 = s2;
    EXPECT_EQ(Str(s1), "this is my test string");

    s1.Append(" append this string");
    EXPECT_EQ(Str(s1), "this is my test string append this string");
    EXPECT_EQ(s1.length, 41u);
    s1.Append(s2);
    EXPECT_EQ(Str(s1), "this is my test string append this stringthis is my test string");
    // 22 characters plus 19 make 41, and the 22 of s2 bring it to 63.
    EXPECT_EQ(s1.length, 63u);

    // Assign moves the text instead of copying it: the source ends up without a buffer and with
    // both counters at 0. Its c_str still gives an empty text rather than null.
    s2.Assign(s1);
    EXPECT_EQ(s2.length, 63u);
    EXPECT_EQ(s1.sz, nullptr);
    EXPECT_EQ(s1.length, 0u);
    EXPECT_EQ(s1.size, 0u);
    EXPECT_STREQ(s1.c_str(), "");

    size_t sizeBefore = s2.size;
    s2.Clear();
    EXPECT_STREQ(s2.c_str(), "");
    // Clear drops the text but keeps the buffer for reuse.
    EXPECT_EQ(s2.size, sizeBefore);
}

TEST(LStringLong, GrowthFollowsTheAppendRuleAndNeverShrinks)
{
    LStringLong empty;
    empty.Append("a");
    // The first append to a string without a buffer reserves 260, although "a" needs just 2.
    EXPECT_EQ(empty.size, 260u);

    // Capacity 300 holding 290 characters, 20 more: 300 + 311.
    LStringLong s(300);
    s.Append(std::string(290, 'x').c_str());
    // 290 characters and the terminator fit into 300, so nothing grows yet.
    EXPECT_EQ(s.size, 300u);
    s.Append(std::string(20, 'y').c_str());
    // The append needs 290 + 20 + 1 = 311, and that is added to the old capacity of 300. Growing
    // by more than is needed keeps repeated appends from copying the text each time.
    EXPECT_EQ(s.size, 611u);
    EXPECT_EQ(s.length, 310u);
    EXPECT_EQ(s.c_str()[310], 0);

    LStringLong t("another string");
    EXPECT_EQ(t.size, 15u);
    // Requests at or below the current capacity are ignored, so neither 15 nor 9 changes anything.
    t.GrowToSize(15);
    t.GrowToSize(9);
    EXPECT_EQ(t.size, 15u);
    EXPECT_EQ(Str(t), "another string");
    t.GrowToSize(100);
    // An explicit request gives exactly that capacity; the extra room that an append adds does not
    // apply.
    EXPECT_EQ(t.size, 100u);
    EXPECT_EQ(Str(t), "another string");

    // Appending an empty long string does nothing, even to a string without buffer.
    LStringLong none, alsoNone;
    none.Append(alsoNone);
    // The string that was appended to still has no buffer, so callers must not take a null sz as a
    // sign that Append was never called.
    EXPECT_EQ(none.sz, nullptr);
}

TEST(LStringLong, AssignSubString)
{
    struct Case {
        const char* text;
        size_t start, count;
        const char* expected; // null: no buffer
    } cases[] = {
        {"abcdef", 4, 5, "ef"},  {"abcdef", 0, 3, "abc"}, {"abcdef", 1, 100, "bcdef"},
        {"abc", 3, 2, nullptr},  {"abc", 7, 2, nullptr},  {"abc", 0, 0, nullptr},
        {"abc", (size_t)-1, 1, nullptr},
    };
    // A count beyond the end is cut to what is there: start 4, count 5 in "abcdef" gives "ef". If
    // nothing is left to copy, the old text goes and no buffer remains. The start of (size_t)-1
    // with count 1 adds up to 0 after wrapping, so a range check on the sum alone would let it
    // through.
    for (const Case& c : cases) {
        LStringLong s("old");
        s.AssignSubString(c.text, c.start, c.count);
        if (!c.expected) {
            EXPECT_EQ(s.sz, nullptr) << c.text << " " << c.start;
        } else {
            EXPECT_EQ(Str(s), c.expected);
            EXPECT_EQ(s.size, strlen(c.expected) + 1);
        }
    }
    // From its own text.
    LStringLong s("abcdef");
    // The source lies inside the buffer being replaced, so the two characters must be copied
    // before that buffer is released.
    s.AssignSubString(s.c_str(), 2, 2);
    EXPECT_EQ(Str(s), "cd");
}

TEST(LStringLong, ReplaceText)
{
    struct Case {
        const char* text;
        const char* find;
        const char* replace;
        const char* expected;
    } cases[] = {
        {"The quick brown fox jumps over the lazy dog", "brown", "black", "The quick black fox jumps over the lazy dog"},
        {"The quick brown fox jumps over the lazy dog", " lazy", "", "The quick brown fox jumps over the dog"},
        {"aba", "a", "aa", "aabaa"},
        {"aaaa", "aa", "b", "bb"},
        {"abc", "", "x", "abc"},
        {"abc", "abcd", "x", "abc"},
        {"xyx", "x", "xyx", "xyxyxyx"},
    };
    // Matches are taken from left to right without overlap, and replaced text is not searched
    // again. In "xyx" each x becomes "xyx", giving "xyx" + "y" + "xyx"; searching the new text
    // again would never end. An empty text to find changes nothing.
    for (const Case& c : cases) {
        LStringLong s(c.text);
        s.ReplaceText(c.find, c.replace);
        EXPECT_EQ(Str(s), c.expected) << c.text << " / " << c.find;
        // There must be room for the terminator after every replacement, whether the text grew or
        // shrank.
        EXPECT_LT(s.length, s.size);
    }
    LStringLong none;
    none.ReplaceText("a", "b");
    EXPECT_EQ(none.sz, nullptr);
}

TEST(LStringLong, ReplaceTextWithTextsFromItsOwnBuffer)
{
    LStringLong s("abcabc");
    // Once the first match is replaced, the pointer no longer leads to "abc". The second match is
    // found only if the search text was saved beforehand.
    s.ReplaceText(s.c_str() + 3, "x"); // find "abc"
    EXPECT_EQ(Str(s), "xx");
    LStringLong t("ab-ab");
    t.ReplaceText("-", t.c_str()); // replace by "ab-ab"
    EXPECT_EQ(Str(t), "abab-abab");
}

TEST(LStringLong, ReplaceTextStopsWhenTheLengthIsBroken)
{
    LStringLong s("abc");
    s.length = 1; // as if someone wrote into the buffer without UpdateLength
    TraceCapture capture;
    // The match is found at offset 2 by reading up to the terminator, but the recorded length is
    // 1. Since 1 < 2 + 1, the lengths used for moving the text cannot be relied on, so the call
    // reports this and leaves the text as it was.
    s.ReplaceText("c", "x");
    EXPECT_TRUE(capture.Contains("length < (lenToFound + lenFind). LStringLongTemplate::length must be broken?"));
    EXPECT_STREQ(s.c_str(), "abc");
}

TEST(LStringLong, SelfAssignmentAndSelfAppendKeepTheText)
{
    LStringLong s("same text");
    // Both forms of self-assignment are covered: first from the string's own character pointer,
    // then from the object itself through a reference.
    s = s.c_str();
    EXPECT_EQ(Str(s), "same text");
    LStringLong& alias = s;
    s = alias;
    EXPECT_EQ(Str(s), "same text");

    // The old buffer must survive until the copy is made, also when the append grows it.
    LStringLong t("0123456789");
    for (int i = 0; i < 6; i++)
        t.Append(t.c_str());
    // Each append doubles the text: 10 characters after six rounds are 640.
    EXPECT_EQ(t.length, 640u);
    for (size_t i = 0; i < t.length; i++)
        ASSERT_EQ(t.c_str()[i], (char)('0' + i % 10));

    TraceCapture capture;
    LStringLong u("ab");
    // Appending the object itself also doubles the text but is reported as a failed assertion,
    // whereas appending its character pointer is a supported use.
    u.Append(u);
    EXPECT_EQ(Str(u), "abab");
    EXPECT_TRUE(capture.Contains("ASSERTION FAILED a.sz != sz"));
}

TEST(LStringLong, NullTextsAreReportedAndLeaveItEmpty)
{
    // A run's first error would also write the line that opening the trace is disabled.
    LDebug::bError = true;
    TraceCapture capture;
    LStringLong a((const char*)nullptr);
    EXPECT_STREQ(a.c_str(), "");
    LStringLong b("x");
    b = (const char*)nullptr;
    // The null assignment does not keep the old "x"; the string is empty afterwards.
    EXPECT_STREQ(b.c_str(), "");
    EXPECT_EQ(b.length, 0u);
    // Both overloads are called, the one that takes a text alone and the one that also takes a
    // count.
    b.Append((const char*)nullptr);
    b.Append(nullptr, 3);
    EXPECT_STREQ(b.c_str(), "");
    EXPECT_TRUE(capture.Contains("LStringLongTemplate<T>::LStringLongTemplate - passed in a nullptr, this is invalid"));
    EXPECT_TRUE(capture.Contains("LStringLongTemplate<T>::operator= - passed in a nullptr, this is invalid"));
    EXPECT_TRUE(capture.Contains("LStringLongTemplate<T>::Append - passed in a nullptr, this is invalid"));
    EXPECT_TRUE(capture.Contains("ASSERTION FAILED _sz != nullptr"));
    // Each captured line must carry the error mark, so a null text may not cause ordinary trace
    // output as well.
    for (const std::string& line : capture.Lines())
        EXPECT_NE(line.find("**"), std::string::npos) << line;
}

TEST(LStringLong, GetReserveAndUpdateLength)
{
    TraceCapture capture;
    LStringLong none;
    // Without a buffer get returns null and reports it, unlike c_str, because there is nothing the
    // caller could write into.
    EXPECT_EQ(none.get(), nullptr);
    EXPECT_TRUE(capture.Contains("LStringLong.get() called on uninitialized LStringLong returning nullptr"));

    // The cast selects the constructor that reserves space; a plain 0 could also be taken as a
    // null pointer. Reserving nothing is reported and leaves the string without a buffer.
    LStringLong zero((size_t)0);
    EXPECT_EQ(zero.sz, nullptr);
    EXPECT_TRUE(capture.Contains("ASSERTION FAILED reserve != 0"));

    LStringLong s((size_t)16);
    EXPECT_EQ(s.size, 16u);
    // Writing through get does not touch the length, so UpdateLength has to follow before the
    // length is used.
    strcpy(s.get(), "written");
    s.UpdateLength();
    EXPECT_EQ(s.length, 7u);

    // No terminator in the buffer: cut at the capacity, never read past it.
    memset(s.get(), 'z', 16);
    // All 16 places hold 'z', so the last one is given up for the terminator: the length becomes
    // 15 and index 15 holds zero.
    s.UpdateLength();
    EXPECT_EQ(s.length, 15u);
    EXPECT_EQ(s.c_str()[15], 0);
    EXPECT_TRUE(capture.Contains("ASSERTION FAILED length < size"));
}

TEST(LStringLong, CopyFromABrokenLengthUsesTheRecordedLength)
{
    LStringLong s("abcdef");
    s.length = 3;
    TraceCapture capture;
    // The text has 6 characters but the recorded length is 3, and the copy takes 3. Both ways of
    // copying do this; the constructor leaves a plain trace line, while the assignment reports a
    // failed assertion.
    LStringLong copy(s);
    EXPECT_EQ(Str(copy), "abc");
    EXPECT_TRUE(capture.Contains("  LStringLongTemplate<T>::LStringLongTemplate c.length != lstrlen(c.c_str())"));
    LStringLong assigned;
    assigned = s;
    EXPECT_EQ(Str(assigned), "abc");
    EXPECT_TRUE(capture.Contains("ASSERTION FAILED c.length == lstrlen(c.c_str())"));
}

TEST(LStringLong, BuffersAreRegisteredWhileTheyLive)
{
    const char* old;
    {
        LStringLong s("registered");
        EXPECT_TRUE(LDebugLongStringTest(s.c_str()));
        old = s.c_str();
        s.GrowToSize(1000);
        EXPECT_TRUE(LDebugLongStringTest(s.c_str()));
        EXPECT_NE(old, s.c_str());
        // The address is remembered past the end of the scope to check that the destructor takes
        // the buffer off the register. A stale entry would make later memory at that address look
        // like a long string.
        old = s.c_str();
    }
    EXPECT_FALSE(LDebugLongStringTest(old));
}

TEST(LStringLong, FormattingMembers)
{
    LStringLong s;
    EXPECT_EQ(s.sprintf("abc %d def", 123), 11u);
    EXPECT_EQ(Str(s), "abc 123 def");
    EXPECT_EQ(s.size, 260u);
    // The result is the length of the whole text, 11 + 5 = 16, and not just the part added.
    EXPECT_EQ(s.tsprintfappend(" %s", "more"), 16u);
    EXPECT_EQ(Str(s), "abc 123 def more");

    // The LStringPrintFormat wrapper selects the formatting constructor, so the first argument is
    // read as a format and not as plain text.
    LStringLong f(LStringPrintFormat("%d-%s"), 7, "x");
    EXPECT_EQ(Str(f), "7-x");
    sprintf(f, "%u", 5u);
    EXPECT_EQ(Str(f), "5");
    tsprintfappend(f, "%J", "\"");
    // %J puts a backslash before the double quote, so one character of input adds two to the text.
    EXPECT_EQ(Str(f), "5\\\"");
}

TEST(LStringLong, LongFormatsWarnAndStillProduceTheWholeText)
{
    std::string format(300, 'f');
    LStringLong s((size_t)260);
    TraceCapture capture;
    // A format of 300 characters cannot fit the reserved 260, so two hints are traced, yet the
    // text comes out whole. The figure in the second one is 300 + 260 = 560.
    s.sprintf(format.c_str());
    EXPECT_EQ(Str(s), format);
    EXPECT_TRUE(capture.Contains("LStringLongTemplate<T>::tsprintf please use a reserve constructor for L(C)StringLong "
                                 "if you are going to be generating longer strings"));
    EXPECT_TRUE(capture.Contains(
        "LStringLongTemplate<T>::tsprintf recommend significantly more than the format string length: 560"));

    std::string appended(150, 'a');
    LStringLong t((size_t)100);
    // For an append the recommended figure is twice the format length: 2 * 150 = 300.
    t.tsprintfappend(appended.c_str());
    EXPECT_EQ(Str(t), appended);
    EXPECT_TRUE(capture.Contains("LStringLongTemplate<T>::tsprintfappend please use a reserve constructor"));
    EXPECT_TRUE(capture.Contains("LStringLongTemplate<T>::tsprintfappend recommend significantly more than twice the "
                                 "format string length: 300"));

    // The free forms do not warn.
    TraceCapture quiet;
    LStringLong u((size_t)10);
    sprintf(u, format.c_str());
    EXPECT_EQ(u.length, 300u);
    // The capture called quiet starts just before the free sprintf, which must grow the string
    // from 10 to hold 300 characters without tracing anything.
    EXPECT_TRUE(quiet.Lines().empty());
}

TEST(LStringLong, FormattingMayReadTheStringsOwnText)
{
    LStringLong s("abc");
    // The argument points into the buffer that receives the result, so the old text must be kept
    // until the formatting is done.
    s.sprintf("x%sy", s.c_str());
    EXPECT_EQ(Str(s), "xabcy");

    // Appending the text to itself until it grows several times.
    LStringLong t("0123456789");
    for (int i = 0; i < 7; i++)
        t.tsprintfappend("%s", t.c_str());
    // Seven doublings of 10 characters give 1280.
    EXPECT_EQ(t.length, 1280u);
    for (size_t i = 0; i < t.length; i++)
        ASSERT_EQ(t.c_str()[i], (char)('0' + i % 10));
}

TEST(LStringLong, WideStrings)
{
    LStringLongTemplate<wchar_t> w(L"wide text");
    EXPECT_EQ(w.length, 9u);
    w.Append(L" more");
    w.ReplaceText(L"text", L"words");
    EXPECT_TRUE(w.Equals(L"wide words more"));
    // The counters are in characters, not bytes: 15 characters and a size of 16, an exact fit
    // after the replacement.
    EXPECT_EQ(w.size, w.length + 1);
}

TEST(LStringShort, FormatsAndCutsAt259)
{
    LStringShort s;
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_EQ(s.sprintf("%s-%d", "ab", 5), 4u);
    EXPECT_STREQ(s.c_str(), "ab-5");

    std::string longText(400, 'q');
    // The result is the number of characters stored. The standard snprintf would return 400 here,
    // the length before the cut.
    EXPECT_EQ(s.sprintf("%s", longText.c_str()), 259u);
    EXPECT_EQ(s.GetLength(), 259u);
    EXPECT_EQ(std::string(s.c_str()), longText.substr(0, 259));

    LStringShort f(LStringPrintFormat("%s and %s"), "this", "that");
    EXPECT_STREQ(f.c_str(), "this and that");
    // The string is both target and argument, so its text must be read before it is overwritten.
    f.sprintf("<%s>", f.c_str());
    EXPECT_STREQ(f.c_str(), "<this and that>");

    LStringShort g;
    g = f;
    EXPECT_STREQ(g.c_str(), "<this and that>");
    g.Clear();
    EXPECT_TRUE(g.IsEmpty());
}

TEST(LStringShort, CutNeverSplitsAUTF8Character)
{
    // "é" is two bytes; 258 ASCII characters leave room for one byte only.
    struct Case {
        size_t ascii;
        const char* tail;
        size_t expected;
    } cases[] = {
        {258, "\xC3\xA9", 258},     // two-byte sequence cut after its lead byte
        {257, "\xC3\xA9", 259},     // fits exactly
        {257, "\xE6\x97\xA5", 257}, // three-byte sequence cut after two bytes
        {256, "\xE6\x97\xA5", 259},
        {256, "\xF0\x9F\x8E\xB5", 256},
    };
    for (const Case& c : cases) {
        // The text after the tail makes every case too long, so a cut always takes place. With 256
        // letters and a four-byte character, 259 leaves room for three of its bytes; all three are
        // dropped and the length is 256. With a three-byte character, 256 + 3 = 259 fits exactly
        // and is kept.
        std::string text = std::string(c.ascii, 'a') + c.tail + "after";
        LStringShort s;
        s.sprintf("%s", text.c_str());
        EXPECT_EQ(s.GetLength(), c.expected) << c.ascii << " + " << strlen(c.tail);
        EXPECT_EQ(std::string(s.c_str()), text.substr(0, c.expected));
    }
}

TEST(LStringShort, InvalidAndCorruptObjectsAreReported)
{
    TraceCapture capture;
    // Raw storage lets the test reach the guard bytes and choose when the destructor runs.
    // Placement new needs the storage aligned for the type.
    alignas(LStringShort) unsigned char storage[sizeof(LStringShort)];
    LStringShort* s = new (storage) LStringShort;
    s->sprintf("kept");
    // Overwrite both guards as a runaway write would.
    storage[0] = 0;
    storage[sizeof(LStringShort) - 1] = 0;
    // A damaged object is reported but still gives its text. The results of the next calls are
    // ignored because only their messages count.
    EXPECT_STREQ(s->c_str(), "kept");
    s->GetLength();
    s->IsEmpty();
    s->Clear();
    s->sprintf("x");
    LStringShort other;
    *s = other;
    // This reports the damaged source, while the assignment before it reports the damaged target;
    // the two messages differ.
    other = *s;
    // An object made by placement new is not destroyed on its own, and the last two expected
    // messages come from the destructor, so it must run before the trace is checked.
    s->~LStringShort();
    for (const char* message : {
             "LStringShortTemplate<T>::c_str working on an invalid object",
             "LStringShortTemplate<T>::GetLength working on an invalid object",
             "LStringShortTemplate<T>::IsEmpty working on an invalid object",
             "LStringShortTemplate<T>::Clear working on an invalid object",
             "LStringShortTemplate<T>::tsprintf working on an invalid object",
             "LStringShortTemplate<T>::operator= working on an invalid object",
             "LStringShortTemplate<T>::operator= working on an invalid object (copy from)",
             "LStringShortTemplate<T>::~LStringShortTemplate object corrupt or boundary start overwritten",
             "LStringShortTemplate<T>::~LStringShortTemplate object corrupt or boundary end overwritten",
         })
        EXPECT_TRUE(capture.Contains(message)) << message;
}

TEST(LStringShort, DestroyedObjectNoLongerPassesTheMarkerTest)
{
    alignas(LStringShort) unsigned char storage[sizeof(LStringShort)];
    LStringShort* s = new (storage) LStringShort;
    s->~LStringShort();
    // The destructor zeroes the first and last byte, and by these cleared guards a later call can
    // tell that the object is gone.
    EXPECT_EQ(storage[0], 0);
    EXPECT_EQ(storage[sizeof(LStringShort) - 1], 0);
    TraceCapture capture;
    s->c_str();
    EXPECT_TRUE(capture.Contains("LStringShortTemplate<T>::c_str working on an invalid object"));
}

TEST(LStringList, GrowsByEightAndStaysNullTerminated)
{
    LStringList list;
    // The capacity leaves out the entry kept for the closing null, so 255 means an array of 256
    // pointers.
    EXPECT_EQ(list.capacity, 255u);
    EXPECT_EQ(list.list[0], nullptr);
    for (int i = 0; i < 300; i++) {
        std::string text = "item " + std::to_string(i);
        list.Add(text.c_str());
        ASSERT_EQ(list.count, (size_t)i + 1);
        ASSERT_EQ(list.list[list.count], nullptr);
        // Index 254 adds the 255th text, which just fills the array. The next one makes it eight
        // times larger: 256 * 8 = 2048 entries, of which 2047 can hold texts.
        if (i == 254) {
            EXPECT_EQ(list.capacity, 255u);
        }
        if (i == 255) {
            EXPECT_EQ(list.capacity, 2047u); // 2048 entries
        }
    }
    EXPECT_STREQ(list.list[0], "item 0");
    EXPECT_STREQ(list.list[299], "item 299");
    // Copies, not the caller's pointers.
    char text[] = "mutable";
    list.Add(text);
    text[0] = 'M';
    EXPECT_STREQ(list.list[300], "mutable");

    char** array = list.list;
    list.Clear();
    EXPECT_EQ(list.count, 0u);
    // Clear empties the list but keeps its array, and the null in the first entry keeps it valid
    // for code that reads up to the terminator.
    EXPECT_EQ(list.list, array);
    EXPECT_EQ(list.list[0], nullptr);
    list.Add("again");
    EXPECT_STREQ(list.list[0], "again");
}
