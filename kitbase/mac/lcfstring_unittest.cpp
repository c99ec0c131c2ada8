// Self test of the conversions between UTF-8, UTF-32, 16-bit units and the foundation's strings.

#include <cstring>
#include <cwchar>

#include "kitbase/gen/lcharsets.h"
#include "kitbase/gen/lunittest.h"
#include "kitbase/mac/lcfstring.h"

namespace {

// "测试字串": U+6D4B U+8BD5 U+5B57 U+4E32.
const wchar_t kTestUTF32[] = {0x6D4B, 0x8BD5, 0x5B57, 0x4E32, 0};
// Each character takes three bytes: U+6D4B splits into the bits 0110, 110101 and 001011, which
// gives E6 B5 8B.
const char kTestUTF8[] = "\xE6\xB5\x8B\xE8\xAF\x95\xE5\xAD\x97\xE4\xB8\xB2";

// Sends one known text through each conversion and compares the result with the constants above.
// Most failures are only reported, so a single run can show several of them.
class LUnitTestMacUnicode : public LUnitTest {
public:
    const char* GetDisplayName() const override { return "LUnitTestMacUnicode"; }
    int GetTestSpeed() const override { return 0; }

    void RunTest(LUTInterface& p) override
    {
        p.SetStatus("Running LUnitTestMacUnicode", 0);
        char sz[LSTR];
        wchar_t wsz[LSTR];

        LCopyUTF8FromUTF32(sz, kTestUTF32, LSTR);
        if (strcmp(sz, kTestUTF8) != 0)
            p.SetErrorF("LCopyUTF8FromUTF32 FAILED sz=\"%s\" test=\"%s\"", sz, kTestUTF8);

        char16_t units[LSTR];
        char32_t back[LSTR];
        LCopyUnicodeFromUTF32(units, reinterpret_cast<const char32_t*>(kTestUTF32), LSTR);
        LCopyUTF32FromUnicode(back, units, LSTR);
        // The compared size includes the terminating 0, so a missing end is noticed as well as a
        // wrong character.
        if (memcmp(back, kTestUTF32, sizeof(kTestUTF32)) != 0)
            p.SetError("LCopyUnicodeFromUTF32 and LCopyUTF32FromUnicode FAILED");

        LCFString string(kTestUTF32);
        if (!string.IsValid()) {
            p.SetError("LCFString creation from a unicode string FAILED");
            // The steps below all read from this string, so there is no point in going on without
            // it.
            return;
        }
        string.GetString(wsz, LSTR);
        if (wcscmp(wsz, kTestUTF32) != 0)
            p.SetError("LCFString::GetString UTF32 FAILED");
        string.GetString(sz, LSTR);
        if (strcmp(sz, kTestUTF8) != 0)
            p.SetErrorF("LCFString::GetString UTF8 FAILED sz=\"%s\" test=\"%s\"", sz, kTestUTF8);

        size_t length = cf::StringGetLength(string.Get());
        char16_t held[LSTR];
        // The call copies bare units with no terminator, so the same capped length goes to
        // SetUnits, which adds the 0 itself.
        cf::StringGetCharacters(string.Get(), 0, length < LSTR ? length : LSTR - 1, held);
        LUnicodeString unicode;
        unicode.SetUnits(held, length < LSTR ? length : LSTR - 1);
        unicode.GetString(wsz, LSTR);
        if (wcscmp(wsz, kTestUTF32) != 0)
            p.SetError("LUnicodeString::GetString UTF32 FAILED");
        unicode.GetString(sz, LSTR);
        if (strcmp(sz, kTestUTF8) != 0)
            p.SetErrorF("LUnicodeString::GetString UTF8 FAILED sz=\"%s\" test=\"%s\"", sz, kTestUTF8);

        // This calls the growing overload directly, while the bounded calls above reach it through
        // a helper and then copy.
        LStringLongTemplate<wchar_t> wide;
        string.GetString(wide);
        if (wide.IsEmpty())
            p.SetError("LCFString::GetString long UTF32 FAILED: empty");
        LCopyUTF8FromUTF32(sz, wide.c_str(), LSTR);
        if (strcmp(sz, kTestUTF8) != 0)
            p.SetErrorF("LCFString::GetString long UTF32 FAILED sz=\"%s\" test=\"%s\"", sz, kTestUTF8);

        // U+00A9 lies above the ASCII range and needs two bytes: the bits 00010 and 101001 give C2
        // A9.
        const char16_t copyright[] = {0x00A9, 0};
        LCopyUTF8FromUnicode(sz, copyright, LSTR);
        if (strcmp(sz, "\xC2\xA9") != 0)
            p.SetErrorF("LCopyUTF8FromUnicode FAILED sz=\"%s\" test=\"\xC2\xA9\"", sz);
    }
};

LUnitTestMacUnicode gUnitTestMacUnicode;

} // namespace
