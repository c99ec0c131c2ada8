#pragma once
// Typed data on a system pasteboard, item by item: bytes put under a type name into the current
// item, presence tests and reads of the first item with a flavour that conforms to a type. The
// clipboard's own pasteboard (gClipboardPasteboard) is one process-wide object made on first use.
// Main thread only.

#include <cstddef>

#include "kitbase/gen/larray.h"
#include "kitbase/mac/lcfstring.h"
#include "platform/appkit/pasteboard.h"
#include "platform/corefoundation/data.h"

typedef appkit::PasteboardItemID PasteboardItemID;
typedef cf::DataRef CFDataRef;

class LMacPasteBoard {
public:
    // No pasteboard yet (the clipboard holder before its first use).
    LMacPasteBoard() = default;
    // Over an existing pasteboard (a drag's): synchronised, counted and retained. Null is traced
    // "Invalid pasteboard object".
    explicit LMacPasteBoard(appkit::PasteboardRef existing);
    ~LMacPasteBoard();
    LMacPasteBoard(const LMacPasteBoard&) = delete;
    LMacPasteBoard& operator=(const LMacPasteBoard&) = delete;

    // Makes the clipboard's pasteboard when there is none yet (item 1, its items counted); false
    // when the system gives none.
    bool CreateClipboardPasteBoard();
    bool ClearPasteBoard();
    void Synchronize();

    // The bytes under the type into the current item: the size when they were put, else 0. Size
    // 0 puts a flavour without data.
    size_t CopyAppleFormat(const LCFString& type, const unsigned char* bytes, size_t size);
    // A data object under the type into the item.
    bool CopyAppleFormat(PasteboardItemID item, const LCFString& type, const CFDataRef& data);
    // With out: the bytes of the first item that has a flavour conforming to the type; without:
    // whether such an item exists.
    bool PasteAppleFormat(const LCFString& type, LSizedArray<unsigned char>* out);
    // One item (index from 1): its first flavour conforming to the type; data (the caller's to
    // release) is filled unless checkOnly.
    bool PasteAppleFormat(size_t index, const LCFString& type, CFDataRef& data, bool checkOnly);

    appkit::PasteboardRef pasteboard = nullptr;
    PasteboardItemID itemID = 1;
    size_t itemCount = 0;
};

// The clipboard's pasteboard holder.
extern LMacPasteBoard gClipboardPasteboard;

// The clipboard's pasteboard, made on first use and synchronised on every call; null (traced)
// when the system gives none.
LMacPasteBoard* LMacGetClipboardPasteBoard();
