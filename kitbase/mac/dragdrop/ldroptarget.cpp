/*
 * Receives drags over a window and turns the dropped content into LDropData for EvDrop. Entering
 * opens the drag's pasteboard and picks a format, either the first supported flavor or, failing
 * that, files the source has promised. Moves are passed on as window positions, and the drop reads
 * the data in the chosen format. The pasteboard, format, item index and promised paths are shared
 * by these steps, and EvDraggingEnded has to reset them before the next drag enters. Formats are
 * handled as numbers, which a process-wide registry assigns to type names.
 */
#include "kitbase/mac/ldroptarget.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lmap.h"
#include "kitbase/mac/lcfstring.h"
#include "kitbase/mac/lcocoawindow.h"
#include "kitbase/mac/lmacpasteboard.h"
#include "kitbase/mac/lpromisedfiles.h"
#include "kitbase/mac/ltoolbar.h"
#include "platform/appkit/screen.h"
#include "platform/appkit/view.h"
#include "platform/appkit/window.h"
#include "platform/corefoundation/uti.h"

namespace {

typedef LMap<LMapStringKeyTemplate<char>, unsigned> DragFormatMap;

// mDragSourceFormatIDs: type names to format numbers, for the process's life.
DragFormatMap& Registry()
{
    static DragFormatMap mDragSourceFormatIDs;
    return mDragSourceFormatIDs;
}

// Starts at 1 because 0 stands for no format throughout.
unsigned idDragSourceAutoValue = 1;

void CopyPath(char* out, const char* path)
{
    // Cut to 259 characters.
    snprintf(out, LSTR, "%s", path);
}

} // namespace

// A name keeps its number once it has one; a new name takes the next, so the first two unknown
// names get 1 and 2. Null is treated as the empty name.
unsigned GetDragFormatIdFromString(const char* type)
{
    if (!type)
        type = "";
    auto* node = Registry().Find(type);
    if (node && node->value != 0)
        return node->value;
    unsigned id = idDragSourceAutoValue++;
    Registry().SetValue(type, id);
    return id;
}

// Searches the registry by value, the reverse of its key order, so it walks the nodes one by one.
// The result may point into the registry's own key, so the caller must not free it. An unknown
// number gives an empty string.
const char* GetStringFromDragFormatId(unsigned id)
{
    if (id == 0)
        return "";
    if (id == kLDragFormatFiles) {
        // Ties the file URL type to the fixed number, so that a later lookup by name yields
        // kLDragFormatFiles and not an automatic number.
        Registry().SetValue(cf::kUTTypeFileURL, kLDragFormatFiles);
        return cf::kUTTypeFileURL;
    }
    for (DragFormatMap::Node* node = Registry().nodes.pHead; node; node = LList<DragFormatMap::Node>::NextOf(node))
        if (node->value == id)
            return node->key.c_str();
    return "";
}

LDropTarget::~LDropTarget()
{
    appkit::PasteboardRelease(pasteboard);
}

// Takes a point in window base coordinates through the view's coordinates to pixels. With a scale
// of 2, a view point of (10.5, 20) becomes (21, 40), before a toolbar height is added. Without a
// window the result is the default point.
LPointI LDropTarget::GetWindowMousePosition(const appkit::Point& draggingLocation) const
{
    if (!pWindow || !pWindow->hwndDlg) {
        LDEBUGPF("Invalid window");
        return LPointI{};
    }
    LWindowHandle view = pWindow->hwndDlg;
    appkit::Point at = view->ConvertRectFromBase(appkit::MakeRect(draggingLocation.x, draggingLocation.y, 0, 0)).origin;
    appkit::Window* window = view->GetWindow();
    appkit::Screen screen;
    double scale = 1;
    // A window that is on no screen falls back to the main screen's scale.
    if ((window && window->GetScreen(screen)) || appkit::MainScreen(screen))
        scale = screen.backingScaleFactor;
    // Written as a negation so that a NaN is caught as well as a value below 1.
    if (!(scale >= 1)) {
        LDebug::Log("Invalid scale factor", true);
        scale = 1;
    }
    if (scale > 1) {
        at.x *= scale;
        at.y *= scale;
    }
    // Added after scaling, so the toolbar height is not multiplied by the scale.
    if (pWindow->bTopLevel)
        at.y += LToolBar::GetToolBarHeight(view);
    return LPointI{(int)at.x, (int)at.y};
}

// Takes the first flavor of the first item that the target supports, so the source's order
// decides. Items count from 1, which lets index 0 mean that nothing was found. An item that cannot
// be read ends the search instead of being skipped.
bool LDropTarget::GetItemFromPasteboard()
{
    uItemIndex = 0;
    formatID = 0;
    LMacPasteBoard board(pasteboard);
    for (size_t index = 1; index <= board.itemCount; index++) {
        appkit::PasteboardItemID item = 0;
        int status = appkit::PasteboardGetItemIdentifier(board.pasteboard, index, &item);
        if (status != appkit::kPasteboardNoErr) {
            LDEBUGPF("PasteboardGetItemIdentifier FAILED, error = %d", status);
            LDEBUGPF("Invalid item ID");
            return false;
        }
        std::vector<std::string> flavors;
        status = appkit::PasteboardCopyItemFlavors(board.pasteboard, item, &flavors);
        if (status != appkit::kPasteboardNoErr) {
            LDEBUGPF("PasteboardCopyItemFlavors FAILED, error = %d", status);
            return false;
        }
        for (const std::string& flavor : flavors) {
            char name[LSTR];
            snprintf(name, sizeof(name), "%s", flavor.c_str());
            // This registers each name it meets, so unsupported flavors get a number too.
            unsigned id = GetDragFormatIdFromString(name);
            if (id != 0 && IsFormatSupported(id)) {
                uItemIndex = index;
                formatID = id;
                return true;
            }
        }
    }
    return false;
}

namespace {

// The owning window still takes drags: its view in a view tree, and not closing.
bool WindowIsValid(LWindow* window)
{
    return window && window->hwndDlg && window->hwndDlg->IsInHierarchy() && !window->bClosing;
}

} // namespace

// Decides whether the drag is accepted, and calls EvDragEnter only when it is. State set up before
// a refusal stays until EvDraggingEnded.
unsigned LDropTarget::EvDraggingEntered(const appkit::DraggingInfo& info, appkit::View* view)
{
    LTRACEPF("%s", "");
    (void)view;
    if (!WindowIsValid(pWindow))
        return appkit::kDragOperationNone;
    if (pasteboard) {
        LTRACEPF("Pasteboard is still valid");
    } else {
        // A drag without a pasteboard has nothing to open.
        int status = info.pasteboardName.empty() ? (int)appkit::kPasteboardParamErr
                                                 : appkit::PasteboardCreate(info.pasteboardName.c_str(), &pasteboard);
        if (status != appkit::kPasteboardNoErr) {
            pasteboard = nullptr;
            LDEBUGPF("PasteboardCreate failed, error = %d", status);
            return appkit::kDragOperationNone;
        }
    }
    // The previous drag must have been reset by now; leftovers here would mix two drags.
    LASSERT(formatID == 0, "formatID == 0");
    LASSERT(lslPromisedFilePaths.count == 0, "lslPromisedFilePaths.GetItemCount() == 0");
    LASSERT(uItemIndex == 0, "uItemIndex == 0");

    if (!GetItemFromPasteboard()) {
        // The copy is requested here, on entry, so the user may be asked about the folder before
        // any drop happens.
        if (LMacPasteBoardGetPromisedFilePaths(&info, pWindow->hwndDlg, true, lslPromisedFilePaths) !=
            LPROCESS_COMPLETE) {
            lslPromisedFilePaths.Clear();
            return appkit::kDragOperationNone;
        }
        formatID = kLDragFormatFiles;
    }
    // Matters for the promised files: their format was set without asking the target, while
    // GetItemFromPasteboard returns supported formats only.
    if (!IsFormatSupported(formatID)) {
        // The format stays recorded until the drag ends.
        LTRACEPF("Not supported %u", formatID);
        return appkit::kDragOperationNone;
    }
    EvDragEnter(GetWindowMousePosition(info.locationInWindow));
    return appkit::kDragOperationCopy;
}

void LDropTarget::EvDraggingUpdated(const appkit::DraggingInfo& info, appkit::View* view)
{
    (void)view;
    LTRACEPF("%s", "");
    EvDragOver(GetWindowMousePosition(info.locationInWindow));
}

void LDropTarget::EvDraggingExited(const appkit::DraggingInfo& info, appkit::View* view)
{
    (void)info;
    (void)view;
    LTRACEPF("%s", "");
    // Called before the reset, so the handler can still read the format and paths of the drag.
    EvDragLeave();
    EvDraggingEnded();
}

void LDropTarget::EvDraggingEnded()
{
    LTRACEPF("%s", "");
    appkit::PasteboardRelease(pasteboard);
    pasteboard = nullptr;
    formatID = 0;
    uItemIndex = 0;
    lslPromisedFilePaths.Clear();
}

// Builds the data in one of three ways: promised files already copied, file URLs on the
// pasteboard, or the raw bytes of another format. Returns false, without calling EvDrop, when the
// raw bytes cannot be had.
bool LDropTarget::EvPerformDragOperation(const appkit::DraggingInfo& info, appkit::View* view)
{
    (void)view;
    LASSERT(formatID > 0, "formatID > 0");
    LPtr<LDropData> holder;
    if (formatID == kLDragFormatFiles && lslPromisedFilePaths.count > 0) {
        LTRACEPF("Found matching format. Promised file paths");
        std::vector<std::string> paths;
        for (size_t i = 0; i < lslPromisedFilePaths.count; i++)
            paths.push_back(lslPromisedFilePaths.list[i]);
        // Sorts without regard to case; names that differ in case alone keep their given order.
        // AddBottom below preserves the result.
        std::stable_sort(paths.begin(), paths.end(),
                         [](const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) < 0; });
        auto* files = new LDropDataFilePathList;
        for (const std::string& path : paths) {
            auto* entry = new LDropDataFilePath;
            CopyPath(entry->szPath, path.c_str());
            files->list.AddBottom(entry);
        }
        holder.Assign(files);
    } else if (formatID == kLDragFormatFiles) {
        LTRACEPF("Found matching format. (File list)");
        auto* files = new LDropDataFilePathList;
        LMacPasteBoard board(pasteboard);
        // An item that cannot be read or carries no file URL is skipped, and the others are still
        // delivered.
        for (size_t index = 1; index <= board.itemCount; index++) {
            appkit::PasteboardItemID item = 0;
            std::vector<std::string> flavors;
            if (appkit::PasteboardGetItemIdentifier(board.pasteboard, index, &item) != appkit::kPasteboardNoErr ||
                appkit::PasteboardCopyItemFlavors(board.pasteboard, item, &flavors) != appkit::kPasteboardNoErr)
                continue;
            if (std::find(flavors.begin(), flavors.end(), cf::kUTTypeFileURL) == flavors.end())
                continue;
            cf::DataRef data = nullptr;
            if (appkit::PasteboardCopyItemFlavorData(board.pasteboard, item, cf::kUTTypeFileURL, &data) !=
                appkit::kPasteboardNoErr)
                continue;
            // The data has no terminating null, so its length is passed. A null pointer is
            // replaced because std::string must not be built from one.
            std::string text(reinterpret_cast<const char*>(cf::DataGetBytePtr(data) ? cf::DataGetBytePtr(data)
                                                                                    : (const unsigned char*)""),
                             cf::DataGetLength(data));
            cf::Release(data);
            cf::URLRef url = cf::URLCreateWithString(text.c_str());
            if (!url)
                continue;
            auto* entry = new LDropDataFilePath;
            CopyPath(entry->szPath, url->path.c_str());
            cf::Release(url);
            // Each at the front: the list holds the files in reverse order.
            files->list.AddTop(entry);
        }
        holder.Assign(files);
    } else {
        LMacPasteBoard board(pasteboard);
        const char* name = GetStringFromDragFormatId(formatID);
        // An empty name means the number is not in the registry, so there is no type to ask for.
        if (!*name) {
            LDEBUGPF("Invalid format");
            return false;
        }
        LCFString type;
        type.SetString(name);
        CFDataRef data = nullptr;
        if (!board.PasteAppleFormat(uItemIndex, type, data, false) || !data) {
            cf::Release(data);
            LDEBUGPF("Failed getting data");
            return false;
        }
        const size_t length = cf::DataGetLength(data);
        LTRACEPF("Found matching format, getting data. [%u, %s, %u]", (unsigned)uItemIndex, name, (unsigned)length);
        auto* bytes = new LDropDataByteArray;
        bytes->arr.SetArrayCapacityLarge(length);
        // Checked before SetSize and the copy, since the length comes from the source and the
        // memory may not be had.
        if (!bytes->arr.IsValid()) {
            cf::Release(data);
            delete bytes;
            LDEBUGPF("Failed getting data");
            return false;
        }
        bytes->arr.SetSize(length);
        // An empty payload is delivered as an empty array; memcpy is skipped because its pointers
        // may be null.
        if (length)
            memcpy(bytes->arr.p, cf::DataGetBytePtr(data), length);
        cf::Release(data);
        holder.Assign(bytes);
    }
    EvDrop(formatID, holder, GetWindowMousePosition(info.locationInWindow));
    return true;
}
