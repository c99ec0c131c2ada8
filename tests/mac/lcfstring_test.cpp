/*
 * Checks how the Core Foundation wrappers for strings, bundles, dictionaries and URLs behave at
 * the edges of their input: short buffers, malformed UTF-8, null text, absent keys and paths of
 * the wrong kind. Bundles and URLs are tried on real files in scratch folders. Some bad input is
 * expected to leave a trace line and let the program go on, so those tests set up a TraceCapture
 * before the call they watch. The parameterized suites run one test body over a table of cases.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kitbase/gen/lstringprimitives.h"
#include "kitbase/mac/lcfstring.h"
#include "platform/corefoundation/string.h"
#include "support/scratchfiles.h"
#include "support/selftest.h"
#include "support/tracecapture.h"

using testing::HasSubstr;
using testing::IsEmpty;

namespace {

// Three three-byte characters: "测试字".
const char kThree[] = "\xE6\xB5\x8B\xE8\xAF\x95\xE5\xAD\x97";

} // namespace

TEST(MacUnicodeSelfTest, Passes)
{
    EXPECT_THAT(RunRegisteredSelfTest("LUnitTestMacUnicode"), IsEmpty());
}

// The three characters take 9 bytes, and a buffer of 8 has room for 7 beside the terminator. Two
// characters use 6; the byte left over must not get a piece of the third.
TEST(CFString, AShortBufferTakesOnlyTheWholeCharactersThatFit)
{
    LCFString string;
    string.SetString(kThree);
    char out[8];
    // A filler other than 0, so that a missing terminator shows in the comparison.
    memset(out, 'x', sizeof(out));
    string.GetString(out, sizeof(out));
    EXPECT_STREQ(out, "\xE6\xB5\x8B\xE8\xAF\x95");
    string.GetString(out, 1);
    EXPECT_STREQ(out, "");

    LCFString empty;
    EXPECT_FALSE(empty.IsValid());
    // A string that was never set must still write its empty text, or the old contents would pass
    // for a result.
    strcpy(out, "old");
    empty.GetString(out, sizeof(out));
    EXPECT_STREQ(out, "");
}

// The size given for a wide buffer counts characters, not bytes: 3 leaves room for two and the
// terminator. In UTF-8 the same text takes 1 + 2 + 3 = 6 bytes.
TEST(CFString, UTF32TextGoesAndComesBackWhole)
{
    LCFString string(L"a\u00E9\u6D4B");
    ASSERT_TRUE(string.IsValid());
    wchar_t wide[8];
    string.GetString(wide, 8);
    EXPECT_STREQ(wide, L"a\u00E9\u6D4B");
    string.GetString(wide, 3);
    EXPECT_STREQ(wide, L"a\u00E9");
    LStringLongTemplate<char> utf8;
    string.GetString(utf8);
    EXPECT_STREQ(utf8.c_str(), "a\xC3\xA9\xE6\xB5\x8B");
}

// A text is set first to show that a failed SetString drops it instead of keeping it. The failed
// assertion is traced and the call returns.
TEST(CFString, ANullTextIsAnAssertedErrorAndLeavesTheWrapperEmpty)
{
    TraceCapture trace;
    LCFString string;
    string.SetString("before");
    string.SetString(nullptr);
    EXPECT_FALSE(string.IsValid());
    EXPECT_TRUE(trace.Contains("szUTF8 != nullptr"));
}

// The name becomes part of the GoogleTest name, so it must be unique in its table and made of
// letters and digits.
struct MacStringCase {
    const char* name;
    std::string input;
    std::string expected;
};

class MacNSString : public testing::TestWithParam<MacStringCase> {};

// Two repairs are covered. An unfinished last sequence with text before it is cut off, so "ab" and
// a lone C3 give "ab". If nothing would remain, or the fault lies earlier, the bytes are read as
// Mac OS Roman: E6 B5 becomes U+00CA U+00B5, which is C3 8A C2 B5 in UTF-8.
TEST_P(MacNSString, GivesWellFormedText)
{
    EXPECT_EQ(LMacNSStringFromString(GetParam().input.c_str()), GetParam().expected);
}

// An incomplete last sequence goes, and only it: the text before it stays whole.
INSTANTIATE_TEST_SUITE_P(
    Cases, MacNSString,
    testing::Values(MacStringCase{"WellFormed", "a\xC3\xA9", "a\xC3\xA9"},
                    MacStringCase{"LoneLeadByteAtTheEnd", "ab\xC3", "ab"},
                    MacStringCase{"TwoOfThreeBytesAtTheEnd", "a\xE6\xB5", "a"},
                    MacStringCase{"ThreeOfFourBytesAtTheEnd", "xy\xF0\x9F\x98", "xy"},
                    MacStringCase{"OnlyAnIncompleteSequence", "\xE6\xB5", "\xC3\x8A\xC2\xB5"},
                    // Bad in the middle: read as Mac OS Roman (0xFF is a caron).
                    MacStringCase{"BadByteInTheMiddle", "a\xFF" "b", "a\xCB\x87" "b"}),
    [](const testing::TestParamInfo<MacStringCase>& param) { return param.param.name; });

// Well-formed text comes back as it was given; text that only looks like it (an overlong form, a
// surrogate, a code point above U+10FFFF, a continuation byte alone) is converted, never kept.
TEST(MacNSStringWellFormed, IsKeptAndOnlyItIs)
{
    // The last entry holds the upper edges of what is allowed: U+FFFF, U+10FFFF and U+D7FF, the
    // code point just below the surrogates.
    const std::string kept[] = {"", "plain ASCII", "Grabaci\xC3\xB3n \xE2\x82\xAC \xF0\x9F\x8E\x99",
                                "\xEF\xBF\xBF \xF4\x8F\xBF\xBF \xED\x9F\xBF"};
    for (const std::string& text : kept) {
        EXPECT_TRUE(cf::IsWellFormedUTF8(text.data(), text.size())) << text;
        EXPECT_EQ(LMacNSStringFromString(text.c_str()), text);
    }
    // "a\x80" and "b" are separate literals because a hex escape takes in all the hex digits that
    // follow, and b is one.
    const std::string converted[] = {"a\xC0\xAF", "a\xE0\x80\xAF", "a\xED\xA0\x80", "a\xF4\x90\x80\x80", "a\x80" "b",
                                     "\xF8\x88\x80\x80\x80"};
    for (const std::string& text : converted) {
        EXPECT_FALSE(cf::IsWellFormedUTF8(text.data(), text.size())) << text;
        std::string result = LMacNSStringFromString(text.c_str());
        EXPECT_NE(result, text);
        EXPECT_TRUE(cf::IsWellFormedUTF8(result.data(), result.size())) << result;
    }
}

// The 150 two-byte characters and the stray lead byte make 301 bytes. The stray byte makes the
// text malformed, but the limit of 259 falls well before it and cuts a character in half; that
// half must go, leaving 258 bytes.
TEST(MacNSStringLong, AnIncompleteTailOfALongTextKeepsEveryWholeCharacter)
{
    std::string text;
    for (int i = 0; i < 150; i++)
        text += "\xC3\xA9";
    text += "\xC3";
    // The first 259 bytes: 129 whole characters and the lead byte of the next.
    std::string expected;
    for (int i = 0; i < 129; i++)
        expected += "\xC3\xA9";
    EXPECT_EQ(LMacNSStringFromString(text.c_str()), expected);
}

TEST(MacNSStringNull, IsTheEmptyStringWithAnErrorLine)
{
    TraceCapture trace;
    EXPECT_EQ(LMacNSStringFromString(nullptr), "");
    EXPECT_TRUE(trace.Contains("Invalid string passed (nullptr)"));
}

// A null version means that no Info.plist is written, unlike an empty one, which is written with
// an empty value. The numbers are compared only when result is true.
struct VersionCase {
    const char* name;
    const char* version;
    bool result;
    int major;
    int minor;
};

class BundleVersion : public testing::TestWithParam<VersionCase> {};

TEST_P(BundleVersion, IsReadFromTheInformationFile)
{
    const VersionCase& c = GetParam();
    std::string bundle = MakeScratchFolder("bundle") + "/Tool.app";
    std::string contents = bundle + "/Contents";
    ASSERT_EQ(system(("mkdir -p '" + contents + "'").c_str()), 0);
    if (c.version)
        WriteWholeFile(contents + "/Info.plist",
                       std::string("<?xml version=\"1.0\"?>\n<plist version=\"1.0\">\n<dict>\n"
                                   "\t<key>CFBundleIdentifier</key>\n\t<string>com.example.tool</string>\n"
                                   "\t<key>CFBundleVersion</key>\n\t<string>") +
                           c.version + "</string>\n</dict>\n</plist>\n");
    LCFBundle b;
    b.CreateFromFullPath(bundle.c_str());
    ASSERT_TRUE(b.IsValid());
    // No case expects -1, so a success that leaves the numbers unwritten is caught.
    int major = -1, minor = -1;
    EXPECT_EQ(b.GetVersionNumber(major, minor), c.result);
    if (c.result) {
        EXPECT_EQ(major, c.major);
        EXPECT_EQ(minor, c.minor);
    }
}

// Parts are read as decimal numbers, so "07" is 7, and a third part is dropped. A word before a
// blank is passed over, but a V joined to the number is not: "V2.07" still succeeds, with 0 and 0.
INSTANTIATE_TEST_SUITE_P(Cases, BundleVersion,
                         testing::Values(VersionCase{"TwoParts", "2.07", true, 2, 7},
                                         VersionCase{"ThreeParts", "1.2.3", true, 1, 2},
                                         VersionCase{"WordFirst", "Version 6.19", true, 6, 19},
                                         VersionCase{"LeadingVWithoutBlank", "V2.07", true, 0, 0},
                                         VersionCase{"Empty", "", false, 0, 0},
                                         VersionCase{"NoInformationFile", nullptr, false, 0, 0}),
                         [](const testing::TestParamInfo<VersionCase>& param) { return param.param.name; });

TEST(CFDictionary, AMissingKeyLeavesTheCallersDefault)
{
    cf::StringRef key = cf::StringCreateWithCStringUTF8("Name");
    cf::StringRef value = cf::StringCreateWithCStringUTF8("Kelvaro");
    cf::StringRef other = cf::StringCreateWithCStringUTF8("Other");
    LCFDictionary dictionary(cf::DictionaryCreate({{key, value}}));
    // Preset, because a key that is not found must leave the caller's buffer as it was.
    char out[LSTR] = "default";
    dictionary.GetValueAsString(other, out, sizeof(out));
    EXPECT_STREQ(out, "default");
    dictionary.GetValueAsString(key, out, sizeof(out));
    EXPECT_STREQ(out, "Kelvaro");
    // The dictionary keeps its own counts: the value is still there after ours are gone.
    cf::Release(key);
    cf::Release(value);
    // Creating the value gave it a count of 1 and the dictionary added another, so 1 is left after
    // our release. The value may still be read here because the dictionary holds it.
    EXPECT_EQ(cf::GetRetainCount(value), 1);
    cf::Release(other);
}

// Both paths exist on disk, so their kind can be found out. The one url object is used twice, and
// the text at the end shows that the second call replaced the folder with the file and put no
// slash after it.
TEST(CFURL, TheWrongKindOfPathIsReportedAndTheURLMadeAllTheSame)
{
    std::string folder = MakeScratchFolder("url");
    std::string file = folder + "/file.txt";
    WriteWholeFile(file, "x");
    TraceCapture trace;
    LCFURL url;
    url.CreateFromFilePath(folder.c_str());
    EXPECT_TRUE(url.IsValid());
    EXPECT_TRUE(trace.Contains("is a folder. Call LCFURL::CreateFromFolder instead"));
    url.CreateFromFolderPath(file.c_str());
    EXPECT_TRUE(url.IsValid());
    EXPECT_TRUE(trace.Contains("is a file. Call LCFURL::CreateFromFilePath instead"));
    char out[LSTR];
    url.GetString(out, sizeof(out));
    EXPECT_EQ(std::string(out), file);
}
