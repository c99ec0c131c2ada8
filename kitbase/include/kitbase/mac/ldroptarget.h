#pragma once
// Drop targets and drag data. A view that has a drop target hands it the drags that reach it;
// the target finds the first pasteboard item and flavour its window takes, reads the data at the
// drop and hands it, with the position in the window's pixels, to the window through the hooks
// below. Promised files are fetched first (lpromisedfiles.h). Pasteboard type names map to small
// drag format numbers through a process-wide registry; 'hfs ' stands for files. Main thread only.

#include <string>

#include "kitbase/gen/larray.h"
#include "kitbase/gen/lgeometry.h"
#include "kitbase/gen/llist.h"
#include "kitbase/gen/lptr.h"
#include "kitbase/gen/lstringlist.h"
#include "kitbase/gen/ltypes.h"
#include "platform/appkit/dragging.h"
#include "platform/appkit/pasteboard.h"

namespace appkit {
class View;
} // namespace appkit

class LWindow;

// The drag format of files (file URLs and promised files).
constexpr unsigned kLDragFormatFiles = 0x68667320; // 'hfs '

// The format number of a pasteboard type name, given out from 1 in order of first use (a new
// name is registered); names compare case-sensitively.
unsigned GetDragFormatIdFromString(const char* type);
// The type name of a format number; "" for 0 and for numbers never given out. Asking for 'hfs '
// gives the file URL type, which maps to 'hfs ' from then on.
const char* GetStringFromDragFormatId(unsigned id);

// What a drop hands the window.
class LDropData {
public:
    virtual ~LDropData() = default;
};

class LDropDataFilePath : public LListable {
public:
    char szPath[LSTR];
};

// Paths of dropped files (each cut to 259 characters).
class LDropDataFilePathList : public LDropData {
public:
    LList<LDropDataFilePath> list;
};

// A copy of the dropped bytes.
class LDropDataByteArray : public LDropData {
public:
    LSizedArray<unsigned char> arr;
};

class LDropTargetBase {
public:
    explicit LDropTargetBase(unsigned format) : dropFormat(format) {}
    virtual ~LDropTargetBase() = default;
    // A target made for 'hfs ' also takes drags from other programs (the view decides).
    unsigned GetDropFormat() const { return dropFormat; }

private:
    unsigned dropFormat;
};

class LDropTarget : public LDropTargetBase {
public:
    LDropTarget(LWindow* owner, unsigned format) : LDropTargetBase(format), pWindow(owner) {}
    ~LDropTarget() override;
    LDropTarget(const LDropTarget&) = delete;
    LDropTarget& operator=(const LDropTarget&) = delete;

    // The window's hooks.
    // Whether the window takes this format.
    virtual bool IsFormatSupported(unsigned format)
    {
        (void)format;
        return false;
    }
    // A drag with a format the window takes came in, at this position (window pixels).
    virtual void EvDragEnter(LPointI at) { (void)at; }
    virtual void EvDragOver(LPointI at) { (void)at; }
    // The drag left without a drop.
    virtual void EvDragLeave() {}
    // The drop. What the holder still holds when the hook returns is deleted: a window that keeps
    // the data takes it out (Detach).
    virtual void EvDrop(unsigned format, LPtr<LDropData>& data, LPointI at)
    {
        (void)format, (void)data, (void)at;
    }

    // The drag's events as the view hands them on.
    // Entry: copy when the window takes the drag, none otherwise.
    virtual unsigned EvDraggingEntered(const appkit::DraggingInfo& info, appkit::View* view);
    virtual void EvDraggingUpdated(const appkit::DraggingInfo& info, appkit::View* view);
    // The drag left: EvDragLeave, then the drag ends.
    virtual void EvDraggingExited(const appkit::DraggingInfo& info, appkit::View* view);
    // Releases the drag's pasteboard and forgets its format, item and promised paths.
    virtual void EvDraggingEnded();
    // The drop, handed to the window: true when it was.
    virtual bool EvPerformDragOperation(const appkit::DraggingInfo& info, appkit::View* view);

    // Finds the first item with a flavour the window takes: uItemIndex and formatID.
    bool GetItemFromPasteboard();

    // The drag's location (in its window's base coordinates: points from the bottom-left, as a
    // drag tells its destination) in the owning window's pixels: its view's points times the
    // scale of the view's screen, below the toolbar band in a top-level window. (0, 0), with a
    // trace line, without an owning window.
    LPointI GetWindowMousePosition(const appkit::Point& draggingLocation) const;

    LWindow* pWindow;
    // The current drag's pasteboard (one count from entry to the drag's end).
    appkit::PasteboardRef pasteboard = nullptr;
    unsigned formatID = 0;
    // The item (from 1) that holds the format; 0 between drags and for promised files.
    size_t uItemIndex = 0;
    LStringListTemplate<char> lslPromisedFilePaths;
};
