#pragma once
// Pasteboards: named, counted stores of ordered items, each item a list of flavours (a type
// identifier and its bytes), shaped like the system's pasteboard manager. Pasteboards of the same
// name within the program are one pasteboard.
//
// The clipboard ("com.apple.pasteboard.clipboard") is mirrored to the window system's clipboard:
// every change is written there, with every flavour of every item under a private type (so that
// another run of this program reads the exact bytes back) and the common types other programs
// read (plain text, URI lists, pictures, HTML). Synchronising reads the window system's clipboard
// when another program has put something there since, building items from its types.
//
// A drag over a view brings a pasteboard of its own (named in its dragging information) built
// from what the drag carries. A flavour put without data is a promise: reading its data first
// asks the pasteboard's promise keeper, which puts the real data. Main thread only.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/corefoundation/data.h"
#include "platform/corefoundation/url.h"

namespace appkit {

class Pasteboard;
typedef Pasteboard* PasteboardRef;
typedef uintptr_t PasteboardItemID;

// Results, the system's codes.
enum PasteboardStatus : int {
    kPasteboardNoErr = 0,
    kBadPasteboardSyncErr = -25130,
    kBadPasteboardIndexErr = -25131,
    kBadPasteboardItemErr = -25132,
    kBadPasteboardFlavorErr = -25133,
    kDuplicatePasteboardFlavorErr = -25134,
    kNotPasteboardOwnerErr = -25135,
    kNoPasteboardPromiseKeeperErr = -25136,
    kPasteboardParamErr = -50,
};

// Synchronise's answer bits.
enum PasteboardSyncFlags : unsigned { kPasteboardModified = 1, kPasteboardClientIsOwner = 2 };

extern const char kPasteboardClipboard[];
// The flavour of a file promise: asking for its data (once a paste location is set) makes the
// source write the promised files there.
extern const char kPasteboardTypeFileURLPromise[];

// The pasteboard of that name, made when none exists; a null name makes a new one with a name of
// its own. One count for the caller.
int PasteboardCreate(const char* name, PasteboardRef* out);
void PasteboardRetain(PasteboardRef pasteboard);
void PasteboardRelease(PasteboardRef pasteboard);
std::string PasteboardGetName(PasteboardRef pasteboard);
unsigned PasteboardSynchronize(PasteboardRef pasteboard);
// Empties it; the caller owns it from then on.
int PasteboardClear(PasteboardRef pasteboard);
int PasteboardGetItemCount(PasteboardRef pasteboard, size_t* count);
// The item at index, counted from 1.
int PasteboardGetItemIdentifier(PasteboardRef pasteboard, size_t index, PasteboardItemID* item);
// The item's flavour types in their order.
int PasteboardCopyItemFlavors(PasteboardRef pasteboard, PasteboardItemID item, std::vector<std::string>* flavors);
// Adds the flavour to the item (made when missing, at the end). Null data makes a flavour whose
// data comes from the promise keeper when there is one, and an empty flavour otherwise.
int PasteboardPutItemFlavor(PasteboardRef pasteboard, PasteboardItemID item, const char* flavor, cf::DataRef data,
                            unsigned flags);
// One count of the flavour's data for the caller (an empty object for a flavour without data).
int PasteboardCopyItemFlavorData(PasteboardRef pasteboard, PasteboardItemID item, const char* flavor,
                                 cf::DataRef* data);
// Where the receiver wants promised files written.
int PasteboardSetPasteLocation(PasteboardRef pasteboard, cf::URLRef location);
int PasteboardCopyPasteLocation(PasteboardRef pasteboard, cf::URLRef* location);

// The source's side of promises: asked for a promised flavour's data, it puts it
// (PasteboardPutItemFlavor with data) and answers a status.
typedef std::function<int(PasteboardRef pasteboard, PasteboardItemID item, const char* flavor)> PasteboardPromiseKeeper;
int PasteboardSetPromiseKeeper(PasteboardRef pasteboard, PasteboardPromiseKeeper keeper);

// What a drag a view starts carries (one item): the types it offers, and the object that puts a
// type's bytes on the pasteboard when it is read (NSPasteboardItemDataProvider). Kept by the
// caller for the drag's life.
class PasteboardItemDataProvider {
public:
    virtual ~PasteboardItemDataProvider() = default;
    virtual void ProvideDataForType(PasteboardRef pasteboard, PasteboardItemID item, const char* type) = 0;
};

// Offers the types of item 1 of the pasteboard through the provider: each becomes a promise the
// provider keeps.
int PasteboardSetItemDataProvider(PasteboardRef pasteboard, const std::vector<std::string>& types,
                                  PasteboardItemDataProvider* provider);

} // namespace appkit
