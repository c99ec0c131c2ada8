#pragma once
// Small helpers a window derives from to add behaviour to one of its lists: a background colour,
// and the drags of the list's rows. Main thread only.

#include "kitbase/mac/lguiobjects.h"

class LWindow;
class LDragSource;
namespace appkit {
class DraggingSession;
class OutlineView;
} // namespace appkit

class LListViewAlternateColorHandler {
public:
    // The list's background becomes the colour (opaque; "Invalid listview control:" when the id
    // names no list).
    void LVAlternateColorInit(LWindow& window, int cid, LGuiColorRef color);
};

// Hears the drags of a list's rows: the start, the pointer's way and the end (window pixels), and
// the row the drag ended at (0 above the rows, the row count below them).
class LListViewDragHandler {
public:
    virtual ~LListViewDragHandler() = default;
    virtual void EvLVDragFinishRow(int cid, int row) { (void)cid, (void)row; }
    virtual void EvLVDragBegin(int cid) { (void)cid; }
    virtual void EvLVDragFinish(int cid, int x, int y) { (void)cid, (void)x, (void)y; }
    virtual void EvLVDragMove(int cid, int x, int y) { (void)cid, (void)x, (void)y; }

    // Not read by the list.
    int nDragValue = 0;
    void* pDragObject = nullptr;
    // Whose session ends with the list's drag (not owned).
    LDragSource* pDragSource = nullptr;

    // The one list drag under way.
    static void DragSessionStarted(appkit::DraggingSession* session, LListViewDragHandler* handler,
                                   appkit::OutlineView* list);
    static void DragSessionFinished();
    static LListViewDragHandler* pCurrentHandler;
    static appkit::DraggingSession* dragSession;
    static appkit::OutlineView* draggedListview;
};
