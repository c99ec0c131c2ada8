/*
 * Keeps named, reference-counted pasteboards of items, each item holding its content as typed
 * flavours, and ties one of them to the window system's clipboard. The registry maps names to live
 * pasteboards. Puts and clears on the clipboard's pasteboard are mirrored outward as MIME data,
 * and PasteboardSynchronize reads the clipboard back in once other data has replaced what was
 * mirrored. A flavour put without data can be a promise, filled by the keeper or provider when it
 * is read. A writer clears first, then sets the keeper, then puts promises, because clearing drops
 * the keeper and a promise is marked only while one is set.
 */
#include "platform/appkit/pasteboard.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QUrl>

#include <atomic>
#include <cstring>
#include <map>

#include "pasteboard_p.h"
#include "platform/corefoundation/uti.h"

namespace appkit {

// The pasteboard created under exactly this name is the one Mirror and PasteboardSynchronize
// connect to the system clipboard; the others stay in the process.
const char kPasteboardClipboard[] = "com.apple.pasteboard.clipboard";
const char kPasteboardTypeFileURLPromise[] = "com.apple.pasteboard.promised-file-url";

namespace {

// The window system's clipboard; null without a graphical application (the pasteboard then lives
// in this process only).
QClipboard* SystemClipboard()
{
    // The cast gives null both when there is no application object and when it is a plain
    // QCoreApplication, which has no clipboard.
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
}

// Every flavour of every item, for another run of this program.
const char kPrivateMimeType[] = "application/x-kelvaro-pasteboard";

struct Flavor {
    std::string type;
    std::vector<unsigned char> bytes;
    // Put without data: the promise keeper gives it when it is read.
    bool promised = false;
};

// The id is unique within a pasteboard and not 0: PasteboardPutItemFlavor refuses 0, and imported
// items are numbered from 1.
struct Item {
    PasteboardItemID id = 0;
    std::vector<Flavor> flavors;
};

} // namespace

// The state behind a PasteboardRef. It is created with one count for its creator and deleted by
// the PasteboardRelease that takes the count to zero.
class Pasteboard {
public:
    std::string name;
    long count = 1;
    std::vector<Item> items;
    std::string pasteLocation;
    bool pasteLocationIsFolder = false;
    PasteboardPromiseKeeper keeper;
    // Not owned: it has to stay alive while it is set here, that is until a clear or another
    // provider replaces it. It is asked only when no keeper is set.
    PasteboardItemDataProvider* provider = nullptr;
    // The clipboard: the data last written to the window system's clipboard.
    QPointer<QMimeData> mirrored;
    bool IsClipboard() const { return name == kPasteboardClipboard; }

    // The pointer leads into the items vector, so it holds only until an item is added or the
    // items are replaced. Look the item up again after calling out to a keeper or provider.
    Item* Find(PasteboardItemID id)
    {
        for (Item& item : items)
            if (item.id == id)
                return &item;
        return nullptr;
    }
};

namespace {

// The map is allocated once and not destroyed, so pasteboards can still be released while static
// objects are being torn down.
std::map<std::string, Pasteboard*>& Registry()
{
    static auto* registry = new std::map<std::string, Pasteboard*>;
    return *registry;
}

std::atomic<unsigned> uniqueNames{0};

// Keeps one flavour per type: a known type gets the new bytes in its old place, a new type goes to
// the end. Clearing the promised mark here is what fulfils a promise when the keeper answers with
// data.
void PutBytes(Item& item, const std::string& type, std::vector<unsigned char> bytes)
{
    for (Flavor& f : item.flavors)
        if (f.type == type) {
            f.bytes = std::move(bytes);
            f.promised = false;
            return;
        }
    item.flavors.push_back(Flavor{type, std::move(bytes), false});
}

std::vector<unsigned char> BytesOf(const QByteArray& data)
{
    return std::vector<unsigned char>(data.begin(), data.end());
}

// Written in the machine's own byte order, which ReadU32 expects in turn.
void AppendU32(QByteArray& out, uint32_t v)
{
    out.append(reinterpret_cast<const char*>(&v), sizeof(v));
}

// On too little data it returns false and leaves both the position and the value as they were.
bool ReadU32(const QByteArray& in, qsizetype& at, uint32_t& v)
{
    if (at + (qsizetype)sizeof(v) > in.size())
        return false;
    memcpy(&v, in.constData() + at, sizeof(v));
    at += sizeof(v);
    return true;
}

// Layout: the item count, then for each item its flavour count, then for each flavour the type's
// length, the type, the data's length and the data. One item with the type "abc" and 2 bytes of
// data takes 4 + 4 + 4 + 3 + 4 + 2 = 21 bytes. Ids and promised marks are not written.
QByteArray Serialise(const std::vector<Item>& items)
{
    QByteArray out;
    AppendU32(out, (uint32_t)items.size());
    for (const Item& item : items) {
        AppendU32(out, (uint32_t)item.flavors.size());
        for (const Flavor& f : item.flavors) {
            AppendU32(out, (uint32_t)f.type.size());
            out.append(f.type.data(), (qsizetype)f.type.size());
            AppendU32(out, (uint32_t)f.bytes.size());
            out.append(reinterpret_cast<const char*>(f.bytes.data()), (qsizetype)f.bytes.size());
        }
    }
    return out;
}

// False for data that is not whole (the items read so far are dropped).
bool Deserialise(const QByteArray& in, std::vector<Item>& items)
{
    items.clear();
    qsizetype at = 0;
    uint32_t itemCount = 0;
    if (!ReadU32(in, at, itemCount))
        return false;
    // The count sizes nothing in advance. Each round has to read at least four more bytes, so a
    // count larger than the data ends at the first failed read.
    for (uint32_t i = 0; i < itemCount; i++) {
        Item item;
        // Ids are not in the data, so the items are numbered anew from 1 in their stored order.
        item.id = i + 1;
        uint32_t flavorCount = 0;
        if (!ReadU32(in, at, flavorCount))
            return false;
        for (uint32_t f = 0; f < flavorCount; f++) {
            uint32_t length = 0;
            // ReadU32 runs first, so the position is already past the length field when the sum is
            // made. With the position at 8, a length of 5 and 12 bytes in all, 13 > 12 refuses the
            // data.
            if (!ReadU32(in, at, length) || at + (qsizetype)length > in.size())
                return false;
            std::string type(in.constData() + at, length);
            at += length;
            if (!ReadU32(in, at, length) || at + (qsizetype)length > in.size())
                return false;
            item.flavors.push_back(Flavor{type, BytesOf(in.mid(at, length)), false});
            at += length;
        }
        items.push_back(std::move(item));
    }
    return true;
}

struct MimeForType {
    const char* type;
    const char* mime;
};

// Pictures and HTML go both ways under their own types.
const MimeForType kMimeTypes[] = {
    {cf::kUTTypeHTML, "text/html"},
    {cf::kUTTypePNG, "image/png"},
    {cf::kUTTypeJPEG, "image/jpeg"},
    {cf::kUTTypeTIFF, "image/tiff"},
};

// Items from another program's data: one item per URL (a file URL as such), else one text item;
// pictures and HTML join the first item.
std::vector<Item> ItemsFromMimeData(const QMimeData& data)
{
    // The private format is tried first because it carries all items and flavours, while the
    // public formats carry a part of them. If it cannot be read whole, the public formats are
    // used.
    if (data.hasFormat(kPrivateMimeType)) {
        std::vector<Item> items;
        if (Deserialise(data.data(kPrivateMimeType), items))
            return items;
    }
    std::vector<Item> items;
    // The id is the item's position counted from 1. The reference holds until the next add.
    auto add = [&items]() -> Item& {
        items.push_back(Item{});
        items.back().id = items.size();
        return items.back();
    };
    // Text that comes along with URLs is not taken, so a link does not turn up a second time as a
    // text item.
    if (data.hasUrls()) {
        for (const QUrl& url : data.urls()) {
            Item& item = add();
            QByteArray text = url.toString(QUrl::FullyEncoded).toUtf8();
            PutBytes(item, url.isLocalFile() ? cf::kUTTypeFileURL : cf::kUTTypeURL, BytesOf(text));
        }
    } else if (data.hasText()) {
        Item& item = add();
        QString text = data.text();
        PutBytes(item, cf::kUTTypeUTF8PlainText, BytesOf(text.toUtf8()));
        // The same text again as UTF-16 units in machine byte order, without a terminator: "Hé"
        // gives 3 bytes of UTF-8 above and 2 units, 4 bytes, here.
        std::vector<unsigned char> units(text.size() * sizeof(char16_t));
        memcpy(units.data(), text.utf16(), units.size());
        PutBytes(item, cf::kUTTypeUTF16PlainText, std::move(units));
    }
    for (const MimeForType& m : kMimeTypes) {
        if (!data.hasFormat(m.mime))
            continue;
        // Data with neither URLs nor text still gets an item, made by the first picture or HTML
        // format found; later formats then join it.
        Item& item = items.empty() ? add() : items.front();
        PutBytes(item, m.type, BytesOf(data.data(m.mime)));
    }
    return items;
}

// Gives no result: the keeper or provider answers by putting the flavour's data on the pasteboard,
// so the caller has to look the flavour up again. A keeper goes before a provider.
void AskPromise(Pasteboard& pasteboard, Item& item, Flavor& flavor)
{
    if (!flavor.promised)
        return;
    // Copied before the call, because the answer changes the pasteboard and may move the item and
    // flavour these references point to.
    std::string type = flavor.type;
    PasteboardItemID id = item.id;
    if (pasteboard.keeper)
        pasteboard.keeper(&pasteboard, id, type.c_str());
    else if (pasteboard.provider)
        pasteboard.provider->ProvideDataForType(&pasteboard, id, type.c_str());
}

// Builds new transfer data that the caller has to hand on or delete. The private format holds
// everything; beside it go the first UTF-8 text, all valid URLs as one list, and pictures and
// HTML, where a later item's data replaces an earlier one's of the same type.
QMimeData* MimeDataOf(Pasteboard& pasteboard)
{
    auto* data = new QMimeData;
    data->setData(kPrivateMimeType, Serialise(pasteboard.items));
    QList<QUrl> urls;
    for (Item& item : pasteboard.items) {
        for (Flavor& f : item.flavors) {
            const std::string type = f.type;
            QByteArray bytes(reinterpret_cast<const char*>(f.bytes.data()), (qsizetype)f.bytes.size());
            if (type == cf::kUTTypeUTF8PlainText && !data->hasFormat("text/plain;charset=utf-8")) {
                // Other programs take the text without its terminator.
                while (!bytes.isEmpty() && bytes.back() == '\0')
                    bytes.chop(1);
                data->setData("text/plain;charset=utf-8", bytes);
                data->setText(QString::fromUtf8(bytes));
            } else if (type == cf::kUTTypeFileURL || type == cf::kUTTypeURL) {
                QUrl url(QString::fromUtf8(bytes));
                if (url.isValid())
                    urls.append(url);
            } else {
                for (const MimeForType& m : kMimeTypes)
                    if (type == m.type)
                        data->setData(m.mime, bytes);
            }
        }
    }
    if (!urls.isEmpty())
        data->setUrls(urls);
    return data;
}

// The clipboard takes ownership of the data. The QPointer kept in mirrored turns null when the
// clipboard deletes it, so PasteboardSynchronize cannot mistake new data at a reused address for
// its own.
void Mirror(Pasteboard& pasteboard)
{
    QClipboard* clipboard = SystemClipboard();
    if (!pasteboard.IsClipboard() || !clipboard)
        return;
    QMimeData* data = MimeDataOf(pasteboard);
    pasteboard.mirrored = data;
    clipboard->setMimeData(data);
}

} // namespace

// The same name gives the same pasteboard with one more count, so each successful create needs its
// own release. A null or empty name gets a fresh one ending in a running number, the first being
// 1.
int PasteboardCreate(const char* name, PasteboardRef* out)
{
    if (!out)
        return kPasteboardParamErr;
    std::string key = name && *name ? name : "kelvaro.pasteboard." + std::to_string(++uniqueNames);
    auto& registry = Registry();
    auto found = registry.find(key);
    if (found != registry.end()) {
        found->second->count++;
        *out = found->second;
        return kPasteboardNoErr;
    }
    auto* pasteboard = new Pasteboard;
    pasteboard->name = key;
    registry[key] = pasteboard;
    *out = pasteboard;
    return kPasteboardNoErr;
}

void PasteboardRetain(PasteboardRef pasteboard)
{
    if (pasteboard)
        pasteboard->count++;
}

void PasteboardRelease(PasteboardRef pasteboard)
{
    if (!pasteboard || --pasteboard->count > 0)
        return;
    // The name is taken out before the delete, so a later create under it makes a new pasteboard
    // instead of finding a dead pointer.
    Registry().erase(pasteboard->name);
    delete pasteboard;
}

std::string PasteboardGetName(PasteboardRef pasteboard)
{
    return pasteboard ? pasteboard->name : std::string();
}

// Gives 0 for anything but the clipboard's pasteboard. While the clipboard still holds the data
// Mirror gave it, the items stay untouched; otherwise they are replaced by what the clipboard
// holds now, or emptied when it holds nothing, and item ids from before no longer apply.
unsigned PasteboardSynchronize(PasteboardRef pasteboard)
{
    QClipboard* clipboard = SystemClipboard();
    if (!pasteboard || !pasteboard->IsClipboard() || !clipboard)
        return 0;
    const QMimeData* current = clipboard->mimeData();
    if (current && current == pasteboard->mirrored.data())
        return kPasteboardClientIsOwner;
    pasteboard->mirrored = nullptr;
    pasteboard->items = current ? ItemsFromMimeData(*current) : std::vector<Item>{};
    return kPasteboardModified;
}

// Drops the keeper and provider with the items, so they have to be set after the clear. For the
// clipboard, the mirroring that follows also replaces what other programs see.
int PasteboardClear(PasteboardRef pasteboard)
{
    if (!pasteboard)
        return kPasteboardParamErr;
    pasteboard->items.clear();
    pasteboard->keeper = nullptr;
    pasteboard->provider = nullptr;
    Mirror(*pasteboard);
    return kPasteboardNoErr;
}

int PasteboardGetItemCount(PasteboardRef pasteboard, size_t* count)
{
    if (!pasteboard || !count)
        return kPasteboardParamErr;
    *count = pasteboard->items.size();
    return kPasteboardNoErr;
}

int PasteboardGetItemIdentifier(PasteboardRef pasteboard, size_t index, PasteboardItemID* item)
{
    if (!pasteboard || !item)
        return kPasteboardParamErr;
    // Indexes count from 1: with 3 items, 1 to 3 are good and 0 and 4 are refused.
    if (index < 1 || index > pasteboard->items.size())
        return kBadPasteboardIndexErr;
    *item = pasteboard->items[index - 1].id;
    return kPasteboardNoErr;
}

// Lists promised types too, without asking for their data. On an error the caller's list is left
// as it was.
int PasteboardCopyItemFlavors(PasteboardRef pasteboard, PasteboardItemID id, std::vector<std::string>* flavors)
{
    if (!pasteboard || !flavors)
        return kPasteboardParamErr;
    Item* item = pasteboard->Find(id);
    if (!item)
        return kBadPasteboardItemErr;
    flavors->clear();
    for (const Flavor& f : item->flavors)
        flavors->push_back(f.type);
    return kPasteboardNoErr;
}

// Adds the item when its id is new. Null data stands for a promise; other data is copied in. Each
// put on the clipboard's pasteboard mirrors the whole pasteboard again.
int PasteboardPutItemFlavor(PasteboardRef pasteboard, PasteboardItemID id, const char* flavor, cf::DataRef data,
                            unsigned flags)
{
    (void)flags;
    if (!pasteboard || !flavor || !*flavor || id == 0)
        return kPasteboardParamErr;
    Item* item = pasteboard->Find(id);
    if (!item) {
        pasteboard->items.push_back(Item{});
        item = &pasteboard->items.back();
        item->id = id;
    }
    if (data) {
        PutBytes(*item, flavor, data->bytes);
    } else {
        PutBytes(*item, flavor, {});
        // PutBytes has just cleared the mark, so it is set again here. With neither a keeper nor a
        // provider the flavour is simply an empty one.
        for (Flavor& f : item->flavors)
            if (f.type == flavor)
                f.promised = (bool)pasteboard->keeper || pasteboard->provider;
    }
    Mirror(*pasteboard);
    return kPasteboardNoErr;
}

int PasteboardCopyItemFlavorData(PasteboardRef pasteboard, PasteboardItemID id, const char* flavor,
                                 cf::DataRef* data)
{
    if (!pasteboard || !flavor || !data)
        return kPasteboardParamErr;
    *data = nullptr;
    // A promised flavour takes two passes: the first asks for the data, the second finds the item
    // and flavour afresh, as the answer may have moved them, and returns the bytes. If the flavour
    // is still promised then, nobody supplied it and an error is returned. A flavour with data
    // returns in the first pass.
    for (int pass = 0; pass < 2; pass++) {
        Item* item = pasteboard->Find(id);
        if (!item)
            return kBadPasteboardItemErr;
        Flavor* found = nullptr;
        for (Flavor& f : item->flavors)
            if (f.type == flavor)
                found = &f;
        if (!found)
            return kBadPasteboardFlavorErr;
        if (found->promised && pass == 0) {
            AskPromise(*pasteboard, *item, *found);
            continue;
        }
        if (found->promised)
            return kNoPasteboardPromiseKeeperErr;
        *data = cf::DataCreate(found->bytes.data(), found->bytes.size());
        return kPasteboardNoErr;
    }
    return kBadPasteboardFlavorErr;
}

int PasteboardSetPasteLocation(PasteboardRef pasteboard, cf::URLRef location)
{
    if (!pasteboard || !location)
        return kPasteboardParamErr;
    pasteboard->pasteLocation = location->path;
    pasteboard->pasteLocationIsFolder = location->isDirectory;
    return kPasteboardNoErr;
}

int PasteboardCopyPasteLocation(PasteboardRef pasteboard, cf::URLRef* location)
{
    if (!pasteboard || !location)
        return kPasteboardParamErr;
    *location = cf::URLCreateWithFileSystemPath(pasteboard->pasteLocation.c_str(), pasteboard->pasteLocationIsFolder);
    return *location ? kPasteboardNoErr : kBadPasteboardFlavorErr;
}

// Set it before putting flavours without data, because PasteboardPutItemFlavor marks them as
// promised only when there is someone to ask.
int PasteboardSetPromiseKeeper(PasteboardRef pasteboard, PasteboardPromiseKeeper keeper)
{
    if (!pasteboard)
        return kPasteboardParamErr;
    pasteboard->keeper = std::move(keeper);
    return kPasteboardNoErr;
}

int PasteboardSetItemDataProvider(PasteboardRef pasteboard, const std::vector<std::string>& types,
                                  PasteboardItemDataProvider* provider)
{
    if (!pasteboard || !provider)
        return kPasteboardParamErr;
    // The provider is stored before the puts so that they count as promises, and the keeper is
    // removed because it would be asked first.
    pasteboard->provider = provider;
    pasteboard->keeper = nullptr;
    // All types go to item 1. An empty type stops the loop with an error, and the types before it
    // stay on the pasteboard.
    for (const std::string& type : types) {
        int status = PasteboardPutItemFlavor(pasteboard, 1, type.c_str(), nullptr, 0);
        if (status != kPasteboardNoErr)
            return status;
    }
    return kPasteboardNoErr;
}

PasteboardRef PasteboardCreateFromMimeData(const QMimeData& data)
{
    PasteboardRef pasteboard = nullptr;
    // The generated name is not the clipboard's, so changes to this pasteboard are not mirrored.
    PasteboardCreate(nullptr, &pasteboard);
    pasteboard->items = ItemsFromMimeData(data);
    return pasteboard;
}

QMimeData* MimeDataFromPasteboard(PasteboardRef pasteboard)
{
    if (!pasteboard)
        return new QMimeData;
    for (Item& item : pasteboard->items)
        for (size_t f = 0; f < item.flavors.size(); f++)
            if (item.flavors[f].promised) {
                cf::DataRef data = nullptr;
                // Called for its effect: it makes the keeper store the bytes in the flavour, where
                // MimeDataOf reads them. The returned copy is released at once.
                PasteboardCopyItemFlavorData(pasteboard, item.id, item.flavors[f].type.c_str(), &data);
                cf::Release(data);
            }
    return MimeDataOf(*pasteboard);
}

} // namespace appkit
