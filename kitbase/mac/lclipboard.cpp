/*
 * Puts text on the Mac pasteboard in three flavours and reads it back from whichever flavour is
 * present. Copying takes two steps: StartCopyOperation clears the pasteboard and sets its item ID,
 * then LClipboardRenderText adds the flavours through the shared pasteboard object. Reading needs
 * no such preparation, so the free functions make a short-lived LClipboard for each call. The unit
 * test at the end runs the whole round trip.
 */
#include "kitbase/mac/lclipboard.h"

#include <cstdlib>
#include <cstring>

#include "kitbase/gen/larray.h"
#include "kitbase/gen/lcharsets.h"
#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lunittest.h"
#include "kitbase/mac/lmacpasteboard.h"
#include "platform/corefoundation/uti.h"

namespace {

// The three text flavours.
struct TextTypes {
    LCFString utf8;
    LCFString utf16;
    LCFString traditional;
    TextTypes()
    {
        utf8.SetString(cf::kUTTypeUTF8PlainText);
        utf16.SetString(cf::kUTTypeUTF16PlainText);
        traditional.SetString(cf::kUTTypeTraditionalMacPlainText);
    }
};

// Bytes up to the first 0 byte or the end.
void AssignUpToTerminator(LStringLongTemplate<char>& out, const unsigned char* bytes, size_t size)
{
    // The size is tested before the byte is read, so data without a terminator is not overrun.
    // Five bytes "ab", 0, "cd" yield "ab".
    size_t n = 0;
    while (n < size && bytes[n])
        n++;
    out.AssignSubString(reinterpret_cast<const char*>(bytes), 0, n);
}

} // namespace

LClipboard::LClipboard()
{
    LTRACEPF("LClipboard::LClipboard");
}

LClipboard::~LClipboard()
{
    LTRACEPF("LClipboard::~LClipboard");
}

void LClipboard::StartCopyOperation()
{
    // A second call on the same object must not clear again, or it would drop what has been copied
    // since the first.
    if (bCopyStarted)
        return;
    LMacPasteBoard* clipboard = LMacGetClipboardPasteBoard();
    if (!clipboard) {
        LDEBUGPF("Could not access the pasteboard");
        return;
    }
    LTRACEPF("Clearing the clipboard");
    if (!clipboard->ClearPasteBoard()) {
        LDEBUGPF("ClearPasteBoard FAILED, returning");
        return;
    }
    // Reached after a successful clear; the earlier exits leave bCopyStarted unset, so a later
    // call tries again.
    clipboard->itemID = 1;
    bCopyStarted = true;
}

// Expects StartCopyOperation to have succeeded, as it neither fetches nor clears the pasteboard
// itself. The flavours are added one by one, so when memory runs out the ones already added stay.
void LClipboardRenderText(const char* szUTF8)
{
    LTRACEPF("LClipboard::CopyText");
    if (!szUTF8)
        szUTF8 = "";
    LASSERT(LIsValidUTF8(szUTF8), "LIsValidUTF8(szUTF8)");
    // The pasteboard StartCopyOperation got.
    LMacPasteBoard& clipboard = gClipboardPasteboard;
    TextTypes types;
    // The count includes the terminator: "hello" gives 6 bytes in the 8-bit flavours and 12 in
    // UTF-16.
    const size_t n = strlen(szUTF8) + 1;

    LSizedArray<unsigned char> utf8;
    utf8.SetArrayCapacityLarge(n);
    if (!utf8.IsValid()) {
        LDEBUGPF("IsValid failed after SetArrayCapacityLarge");
        return;
    }
    utf8.SetSize(n);
    memcpy(utf8.p, szUTF8, n);
    clipboard.CopyAppleFormat(types.utf8, utf8.p, n);

    LSizedArray<char16_t> utf16;
    // n units are enough, since UTF-16 never needs more units than UTF-8 needs bytes: a 3-byte
    // character takes one unit, a 4-byte character two.
    utf16.SetArrayCapacityLarge(n);
    if (!utf16.IsValid()) {
        LDEBUGPF("IsValid failed after SetArrayCapacityLarge");
        return;
    }
    utf16.SetSize(n);
    LCopyUnicodeFromUTF8(utf16.p, szUTF8, n);
    clipboard.CopyAppleFormat(types.utf16, reinterpret_cast<const unsigned char*>(utf16.p), n * sizeof(char16_t));

    LSizedArray<unsigned char> traditional;
    traditional.SetArrayCapacityLarge(n);
    if (!traditional.IsValid()) {
        LDEBUGPF("IsValid failed after SetArrayCapacityLarge");
        return;
    }
    traditional.SetSize(n);
    memcpy(traditional.p, szUTF8, n);
    if (clipboard.CopyAppleFormat(types.traditional, traditional.p, n) != n)
        LDEBUGPF("CopyAppleFormat(text) failed.");
}

bool LClipboard::HasAppleFormat(const LCFString& type)
{
    LMacPasteBoard* clipboard = LMacGetClipboardPasteBoard();
    if (!clipboard) {
        LDEBUGPF("Could not access the pasteboard, returning false.");
        return false;
    }
    // No array is handed over, because the answer alone is wanted and not the data.
    return clipboard->PasteAppleFormat(type, nullptr);
}

bool LClipboard::HasText()
{
    LTRACEPF("LClipboard::HasText");
    TextTypes types;
    return HasAppleFormat(types.traditional) || HasAppleFormat(types.utf8) || HasAppleFormat(types.utf16);
}

// The output is cleared first, so the exits without text leave it empty. The flavours are tried as
// UTF-8, traditional, then UTF-16, and the first one delivered wins; just the last needs a
// conversion.
void LClipboard::PasteText(LStringLongTemplate<char>& out)
{
    LTRACEPF("LClipboard::PasteText");
    out.Clear();
    LMacPasteBoard* clipboard = LMacGetClipboardPasteBoard();
    if (!clipboard) {
        LDEBUGPF("LClipboard::PasteText   Clipboard has not been opened or is not owned by us currently.");
        return;
    }
    TextTypes types;
    LSizedArray<unsigned char> data;
    if (clipboard->PasteAppleFormat(types.utf8, &data)) {
        AssignUpToTerminator(out, data.p, data.Size);
        LASSERT(LIsValidUTF8(out.c_str()), "LIsValidUTF8(szBuffer)");
    } else if (clipboard->PasteAppleFormat(types.traditional, &data)) {
        AssignUpToTerminator(out, data.p, data.Size);
    } else if (clipboard->PasteAppleFormat(types.utf16, &data)) {
        // The division drops an odd byte at the end: 7 bytes make 3 units.
        const size_t units = data.Size / sizeof(char16_t);
        // Up to three bytes per unit, and the terminator.
        LSizedArray<char16_t> text;
        text.SetArrayCapacityLarge(units + 1);
        // Three units ask for 10 bytes. A surrogate pair stays within the bound, as its two units
        // become 4 bytes where 6 are reserved.
        if (!text.IsValid() || !out.GrowToSize(units * 3 + 1))
            return;
        text.SetSize(units + 1);
        memcpy(text.p, data.p, units * sizeof(char16_t));
        // Pasteboard data need not end in a terminator, and the conversion is given no source
        // length, so one is added.
        text.p[units] = 0;
        LCopyUTF8FromUnicode(out.get(), text.p, units * 3 + 1);
    } else {
        LTRACEPF("Clipboard did not contain text!");
    }
    // The UTF-16 branch writes straight into the string's buffer, so its stored length has to be
    // brought up to date.
    out.UpdateLength();
}

bool LClipboardHasText()
{
    LClipboard clipboard;
    return clipboard.HasText();
}

bool LClipboardPasteText(LStringLongTemplate<char>& out)
{
    LClipboard clipboard;
    clipboard.PasteText(out);
    // An empty text on the clipboard gives false too, the same answer as no text at all.
    return !out.IsEmpty();
}

namespace {

class LUnitTestClipboard : public LUnitTest {
public:
    const char* GetDisplayName() const override { return "LUnitTestClipboard"; }
    int GetTestSpeed() const override { return 1; }
    void RunTest(LUTInterface& p) override
    {
        p.SetStatus("Running LUnitTestClipboard", 0);
        TestText(p);
    }

private:
    void TestText(LUTInterface& p)
    {
        char szCopiedText[LSTR];
        // The random number keeps text left over from an earlier run from passing as this run's
        // copy.
        snprintf(szCopiedText, sizeof(szCopiedText), "hello %ld", random());
        LClipboard clipboard;
        // Has to come before the render call. It really clears the clipboard, so running the test
        // loses what the user had there.
        clipboard.StartCopyOperation();
        LClipboardRenderText(szCopiedText);
        LUTCHECKRETURN(p, clipboard.HasText());
        LStringLongTemplate<char> sl;
        clipboard.PasteText(sl);
        if (!sl.Equals(szCopiedText))
            p.SetErrorF("Condition [%s] failed at [%s:%i]", "sl == szCopiedText", __FILE__, __LINE__);
    }
};

LUnitTestClipboard gUnitTestClipboard;

} // namespace
