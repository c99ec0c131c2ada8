/*
 * Puts typed data on the system pasteboard and reads it back. Callers get the shared clipboard
 * object from LMacGetClipboardPasteBoard, which creates the pasteboard on first use and
 * synchronizes it on each successful call. Writing wraps bytes in a CFData and puts them as one
 * flavor of item itemID; reading walks the items from 1 and takes the first flavor conforming to
 * the requested type. The object holds one reference to its pasteboard until it is destroyed, and
 * a type without a name is refused in both directions.
 */
#include "kitbase/mac/lmacpasteboard.h"

#include <cstring>
#include <string>
#include <vector>

#include "kitbase/gen/ldebug.h"
#include "platform/corefoundation/uti.h"

LMacPasteBoard gClipboardPasteboard;

namespace {

// The type's name; empty for a null type.
std::string TypeName(const LCFString& type)
{
    if (!type.IsValid())
        return std::string();
    char name[LSTR];
    type.GetString(name, sizeof(name));
    return name;
}

} // namespace

LMacPasteBoard::LMacPasteBoard(appkit::PasteboardRef existing)
{
    if (!existing) {
        LDEBUGPF("Invalid pasteboard object");
        return;
    }
    // Synchronizing comes first so that the count reflects what other processes have put there
    // since.
    appkit::PasteboardSynchronize(existing);
    appkit::PasteboardGetItemCount(existing, &itemCount);
    // The caller keeps its own reference; this one is balanced by the release in the destructor.
    appkit::PasteboardRetain(existing);
    pasteboard = existing;
}

LMacPasteBoard::~LMacPasteBoard()
{
    appkit::PasteboardRelease(pasteboard);
    pasteboard = nullptr;
}

// Can be called repeatedly: once a pasteboard is held, it returns true without creating another or
// touching itemID.
bool LMacPasteBoard::CreateClipboardPasteBoard()
{
    if (pasteboard)
        return true;
    appkit::PasteboardRef created = nullptr;
    if (appkit::PasteboardCreate(appkit::kPasteboardClipboard, &created) != appkit::kPasteboardNoErr || !created) {
        LDebug::Log("LMacPasteBoard::CreateClipboardPasteBoard PasteboardCreate FAILED, returning false", true);
        return false;
    }
    pasteboard = created;
    itemID = 1;
    appkit::PasteboardGetItemCount(pasteboard, &itemCount);
    return true;
}

bool LMacPasteBoard::ClearPasteBoard()
{
    if (!pasteboard || appkit::PasteboardClear(pasteboard) != appkit::kPasteboardNoErr) {
        LDebug::Log("LMacPasteBoard::ClearPasteBoard PasteboardClear FAILED, returning false", true);
        return false;
    }
    // After a clear the pasteboard has no items, so the next put starts again with item 1.
    itemID = 1;
    return true;
}

void LMacPasteBoard::Synchronize()
{
    if (pasteboard)
        appkit::PasteboardSynchronize(pasteboard);
}

// The returned object is a global, so callers must not delete it.
LMacPasteBoard* LMacGetClipboardPasteBoard()
{
    if (!gClipboardPasteboard.CreateClipboardPasteBoard()) {
        LDEBUGPF("CreateClipboardPasteBoard FAILED, returning NULL");
        return nullptr;
    }
    gClipboardPasteboard.Synchronize();
    return &gClipboardPasteboard;
}

// Returns the number of bytes put, so an empty put gives 0 just as a failure does. With size 0 no
// CFData is made and the flavor is put with null data, which the pasteboard takes as a promise to
// supply it later.
size_t LMacPasteBoard::CopyAppleFormat(const LCFString& type, const unsigned char* bytes, size_t size)
{
    CFDataRef data = nullptr;
    if (size) {
        data = cf::DataCreate(bytes, size);
        if (!data) {
            LDEBUGPF("CFDataCreate FAILED. Likely memory full, returning 0");
            return 0;
        }
    }
    bool put = CopyAppleFormat(itemID, type, data);
    cf::Release(data);
    return put ? size : 0;
}

bool LMacPasteBoard::CopyAppleFormat(PasteboardItemID item, const LCFString& type, const CFDataRef& data)
{
    std::string name = TypeName(type);
    if (name.empty()) {
        LDEBUGPF("Format name is invalid");
        return false;
    }
    if (!pasteboard) {
        LDEBUGPF("Pasteboard is invalid");
        return false;
    }
    LTRACEPF("Trying to copy item with flavor: '%s', index: %d to pasteboard %x, Data.ref: %x", name.c_str(), (int)item,
             (unsigned)(uintptr_t)pasteboard, (unsigned)(uintptr_t)data);
    int status = appkit::PasteboardPutItemFlavor(pasteboard, item, name.c_str(), data, 0);
    if (status == appkit::kNoPasteboardPromiseKeeperErr) {
        LDEBUGPF("PasteboardPutItemFlavor FAILED because a promise keeper function has not been set.");
    } else if (status != appkit::kPasteboardNoErr) {
        const uint32_t code = (uint32_t)status;
        // Shows the status as a four-character code as well. Zero bytes become spaces because the
        // first one would end the %s text early: 0x00006162 is logged as two spaces followed by
        // 'ab'.
        char chars[5] = {(char)(code >> 24), (char)(code >> 16), (char)(code >> 8), (char)code, 0};
        if (!chars[0] || !chars[1] || !chars[2] || !chars[3])
            chars[0] = ' ';
        for (int i = 1; i < 4; i++)
            if (!chars[i])
                chars[i] = ' ';
        LDEBUGPF("PasteboardPutItemFlavor FAILED with error %d ('%s')", status, chars);
    }
    return status == appkit::kPasteboardNoErr;
}

// index counts from 1. When this returns true with checkOnly false, the caller owns data and must
// release it; otherwise data is null.
bool LMacPasteBoard::PasteAppleFormat(size_t index, const LCFString& type, CFDataRef& data, bool checkOnly)
{
    LTRACEPF("Index = %u", (unsigned)index);
    data = nullptr;
    if (!pasteboard) {
        LDEBUGPF("Pasteboard is invalid");
        return false;
    }
    std::string name = TypeName(type);
    if (name.empty()) {
        LDEBUGPF("Format name is invalid");
        return false;
    }
    PasteboardItemID item = 0;
    int status = appkit::PasteboardGetItemIdentifier(pasteboard, index, &item);
    if (status != appkit::kPasteboardNoErr) {
        LDEBUGPF("PasteboardGetItemIdentifier FAILED, error = %d", status);
        return false;
    }
    std::vector<std::string> flavors;
    status = appkit::PasteboardCopyItemFlavors(pasteboard, item, &flavors);
    if (status != appkit::kPasteboardNoErr) {
        LDEBUGPF("PasteboardCopyItemFlavors FAILED, error = %d", status);
        return false;
    }
    for (const std::string& flavor : flavors) {
        // Conformance is wider than equality: a request for public.text is also met by an item
        // holding public.utf8-plain-text.
        if (!cf::UTTypeConformsTo(flavor.c_str(), name.c_str()))
            continue;
        LTRACEPF("Found item with flavor = %s", name.c_str());
        if (checkOnly)
            return true;
        // Only the first conforming flavour is tried.
        status = appkit::PasteboardCopyItemFlavorData(pasteboard, item, flavor.c_str(), &data);
        if (status != appkit::kPasteboardNoErr) {
            LDEBUGPF("PasteboardCopyItemFlavorData failed, error = %d", status);
            LTRACEPF("Returning false");
            data = nullptr;
            return false;
        }
        LTRACEPF("Returning %s", data ? "true" : "false");
        return data != nullptr;
    }
    LTRACEPF("Returning false");
    return false;
}

// With a null out this only tests for presence. Otherwise the first item that yields data fills
// out and ends the search, while an item that fails is passed over for the next.
bool LMacPasteBoard::PasteAppleFormat(const LCFString& type, LSizedArray<unsigned char>* out)
{
    std::string name = TypeName(type);
    LTRACEPF("Asked to %s data of format '%s'", out ? "paste" : "check presence of", name.c_str());
    if (!pasteboard) {
        LDEBUGPF("Pasteboard is invalid");
        return false;
    }
    size_t count = 0;
    int status = appkit::PasteboardGetItemCount(pasteboard, &count);
    if (status != appkit::kPasteboardNoErr) {
        LDEBUGPF("PasteboardGetItemCount FAILED, error = %d", status);
        return false;
    }
    for (size_t index = 1; index <= count; index++) {
        CFDataRef data = nullptr;
        if (!out) {
            if (PasteAppleFormat(index, type, data, true))
                return true;
            continue;
        }
        if (!PasteAppleFormat(index, type, data, false) || !data) {
            cf::Release(data);
            continue;
        }
        const size_t length = cf::DataGetLength(data);
        out->SetArrayCapacityLarge(length);
        // An array without a buffer is a failure only when there are bytes to store; zero-length
        // data still succeeds with size 0.
        if (!out->IsValid() && length) {
            LDEBUGPF("Buffer is invalid after SetArrayCapacityLarge size=%i", (int)length);
            cf::Release(data);
            return false;
        }
        out->SetSize(length);
        if (length)
            memcpy(out->p, cf::DataGetBytePtr(data), length);
        cf::Release(data);
        return true;
    }
    return false;
}
