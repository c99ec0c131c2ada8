// Self test of the character sets: UTF-8 copies, the conversions between UTF-8, 16-bit units and
// code points, case, and the code pages both ways.

#include <cstring>

#include "kitbase/gen/lcharsets.h"
#include "kitbase/gen/lstringprimitives.h"
#include "kitbase/gen/lunittest.h"

namespace {

// "小孩照片": four three-byte characters.
const char szcChildPhotos[] = "\xE5\xB0\x8F\xE5\xAD\xA9\xE7\x85\xA7\xE7\x89\x87";
// "小孩"
const char szcChild[] = "\xE5\xB0\x8F\xE5\xAD\xA9";

// "日本語のテスト。" and its Shift-JIS form.
const char szcUTF8[] =
    "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88\xE3\x80\x82";
// Eight characters of two bytes each, 16 bytes against 24 in UTF-8. Some second bytes lie in the
// ASCII range, such as 0x7B in the second pair, so a converter has to take the bytes in pairs.
const char szcShiftJIS[] = "\x93\xFA\x96\x7B\x8C\xEA\x82\xCC\x83\x65\x83\x58\x83\x67\x81\x42";
// "반갑습니다" and its EUC-KR form.
const char szcKoreanUTF8[] = "\xEB\xB0\x98\xEA\xB0\x91\xEC\x8A\xB5\xEB\x8B\x88\xEB\x8B\xA4";
// Five characters of two bytes each, 10 bytes against 15 in UTF-8.
const char szcEUCKR[] = "\xB9\xDD\xB0\xA9\xBD\xC0\xB4\xCF\xB4\xD9";
// "简体中文测试€À" and its GB18030 form (the last character takes four bytes).
const char szcChineseUTF8[] =
    "\xE7\xAE\x80\xE4\xBD\x93\xE4\xB8\xAD\xE6\x96\x87\xE6\xB5\x8B\xE8\xAF\x95\xE2\x82\xAC\xC3\x80";
// Six two-byte characters, then A2 E3 for the euro sign and 81 30 86 38 for the last one: 18 bytes
// that mix both lengths in one text.
const char szcGB18030[] = "\xBC\xF2\xCC\xE5\xD6\xD0\xCE\xC4\xB2\xE2\xCA\xD4\xA2\xE3\x81\x30\x86\x38";

// Compares up to the terminator. The buffer starts out uninitialised, so a match also depends on
// the conversion having ended its text.
bool TestConvertToCodePage(unsigned int codePage, const char* utf8, const char* expected)
{
    char out[LSTR];
    LCopyToSpecificCodePage(codePage, out, utf8, LSTR);
    return strcmp(out, expected) == 0;
}

// The opposite direction with the same comparison; a pair of texts is checked both ways by
// swapping the two arguments.
bool TestConvertFromCodePage(unsigned int codePage, const char* text, const char* expectedUTF8)
{
    char out[LSTR];
    LCopyFromSpecificCodePage(codePage, out, text, LSTR);
    return strcmp(out, expectedUTF8) == 0;
}

// The groups of checks keep their buffers as locals and report through p, so none depends on what
// another left behind.
class LUnitTestCharsets : public LUnitTest {
public:
    const char* GetDisplayName() const override { return "LUnitTestCharsets"; }
    int GetTestSpeed() const override { return 0; }

    void RunTest(LUTInterface& p) override
    {
        LDebug::Log("LUnitTestCharsets::RunTest", false);
        p.SetStatus("Running LUnitTestCharsets", 0);
        RunTestCopyAndConvert(p);
        RunTestCase(p);
        RunTestCodePages(p);
        RunTestConversionOutputTruncated(p);
        RunTestConversionInputTruncated(p);
        LDebug::Log("LUnitTestCharsets::~RunTest", false);
    }

private:
    void RunTestCopyAndConvert(LUTInterface& p)
    {
        char sz[LSTR];
        tstrcpy(sz, szcChildPhotos);
        if (strcmp(sz, szcChildPhotos) != 0)
            p.SetError("Copy UTF8 string to UTF8 string via tstrcpy failed.");

        // Room for 13 bytes is exactly the 12 bytes of text and the terminator; the returned
        // length leaves the terminator out.
        bool whole = utf8strlcpy(sz, szcChildPhotos, 13) == 12 && strcmp(sz, szcChildPhotos) == 0;
        // Room for 7 leaves 6 bytes of text, which is two whole characters of three bytes.
        bool cut = utf8strlcpy(sz, szcChildPhotos, 7) == 6 && strcmp(sz, szcChild) == 0;
        if (!whole || !cut)
            p.SetError("Copy UTF8 string to UTF8 string via tstrlcpy failed.");

        char16_t szUnicode[LSTR];
        LCopyUnicodeFromUTF8(szUnicode, szcChildPhotos, LSTR);
        LCopyUTF8FromUnicode(sz, szUnicode);
        // An error made alike in both directions would survive the round trip, so the units are
        // looked at too: E5 B0 8F is 0x5C0F, and four characters of one unit each put the
        // terminator at index 4.
        if (strcmp(sz, szcChildPhotos) != 0 || szUnicode[0] != 0x5C0F || szUnicode[4] != 0)
            p.SetError("Convert Unicode string to UTF8 failed.");
    }

    void RunTestCase(LUTInterface& p)
    {
        char sz[LSTR];
        strcpy(sz, "ABCDEFG");
        LCharsetsLowerCase(sz);
        if (strcmp(sz, "abcdefg") != 0)
            p.SetErrorF("LCharsetsLowerCase FAILED for string \"%s\", resulting string \"%s\"", "ABCDEFG", sz);
        // The conversion works in place, so the buffer is filled afresh instead of relying on the
        // first result.
        strcpy(sz, "abcdefg");
        LCharsetsUpperCase(sz);
        if (strcmp(sz, "ABCDEFG") != 0)
            p.SetErrorF("LCharsetsUpperCase FAILED for string \"%s\", resulting string \"%s\"", "abcdefg", sz);
    }

    void RunTestCodePages(LUTInterface& p)
    {
        LUTCHECK(p, TestConvertToCodePage(932, szcUTF8, szcShiftJIS));
        LUTCHECK(p, TestConvertFromCodePage(932, szcShiftJIS, szcUTF8));
        LUTCHECK(p, TestConvertToCodePage(949, szcKoreanUTF8, szcEUCKR));
        LUTCHECK(p, TestConvertFromCodePage(949, szcEUCKR, szcKoreanUTF8));
        LUTCHECK(p, TestConvertToCodePage(54936, szcChineseUTF8, szcGB18030));
        LUTCHECK(p, TestConvertFromCodePage(54936, szcGB18030, szcChineseUTF8));
    }

    void RunTestConversionOutputTruncated(LUTInterface& p)
    {
        p.SetStatus("Running RunTestConversionOutputTruncated()", 1);
        // 13 bytes, while the two characters below need only 6 and a terminator, so this first
        // conversion must succeed.
        char szUTF8[4 * 3 + 1];
        const char32_t szNihon[] = {0x65E5, 0x672C, 0};
        LUTCHECK(p, LCopyUTF8FromUTF32Native(szUTF8, szNihon, LARRAYSIZE(szUTF8)) == conversionOK);
        LUTCHECK(p, strcmp(szUTF8, "\xE6\x97\xA5\xE6\x9C\xAC") == 0);

        // One past 0x10FFFF, the last code point Unicode allows.
        const char32_t szTooLarge[] = {0x110000, 0};
        // The status reports the bad code point, yet the output is not empty: it holds EF BF BD,
        // the UTF-8 form of the replacement character U+FFFD.
        LUTCHECK(p, LCopyUTF8FromUTF32Native(szUTF8, szTooLarge, LARRAYSIZE(szUTF8)) == sourceIllegal);
        LUTCHECK(p, strcmp(szUTF8, "\xEF\xBF\xBD") == 0);

        char32_t szDigits[10];
        const char* szcDigits = "01234567890123456789";
        // The room is counted in elements, not bytes. Of the 20 digits, 9 fit in front of the
        // terminator, so index 8 holds '8' and index 9 holds 0.
        LUTCHECK(p, LCopyUTF32FromUTF8Native(szDigits, szcDigits, LARRAYSIZE(szDigits)) == targetExhausted);
        LUTCHECK(p, szDigits[0] == U'0' && szDigits[8] == U'8' && szDigits[9] == 0);
    }

    void RunTestConversionInputTruncated(LUTInterface& p)
    {
        p.SetStatus("Running RunTestConversionInputTruncated()", 1);
        // "日" followed by the first two bytes of "本", then by its first byte alone.
        char32_t szUnicodeTest1[LSTR];
        // The broken tail makes the status sourceIllegal, but the complete character in front of
        // it is kept and terminated: E6 97 A5 gives 0x65E5.
        LUTCHECK(p, LCopyUTF32FromUTF8Native(szUnicodeTest1, "\xE6\x97\xA5\xE6\x9C", LSTR) == sourceIllegal);
        LUTCHECK(p, szUnicodeTest1[0] != 0);
        LUTCHECK(p, szUnicodeTest1[0] == 0x65E5 && szUnicodeTest1[1] == 0);

        char32_t szUnicodeTest2[LSTR];
        LUTCHECK(p, LCopyUTF32FromUTF8Native(szUnicodeTest2, "\xE6\x97\xA5\xE6", LSTR) == sourceIllegal);
        LUTCHECK(p, szUnicodeTest2[0] != 0);
        LUTCHECK(p, szUnicodeTest2[0] == 0x65E5 && szUnicodeTest2[1] == 0);

        // An overlong form and an encoded surrogate give nothing.
        char32_t szIllegal[LSTR];
        // C0 80 would decode to 0, which looks the same as empty output, so only the status tells
        // a refusal from a decoded zero.
        LUTCHECK(p, LCopyUTF32FromUTF8Native(szIllegal, "\xC0\x80", LSTR) == sourceIllegal && szIllegal[0] == 0);
        // ED A0 80 would decode to 0xD800, the first of the surrogates, which are no characters of
        // their own.
        LUTCHECK(p, LCopyUTF32FromUTF8Native(szIllegal, "\xED\xA0\x80", LSTR) == sourceIllegal && szIllegal[0] == 0);
    }
};

LUnitTestCharsets gLUnitTestCharsets;

} // namespace
