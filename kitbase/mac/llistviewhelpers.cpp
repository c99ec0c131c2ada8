/*
 * Sets a list view's background color and keeps track of the one list view drag in progress.
 * DragSessionStarted records the handler, session and list together; DragSessionFinished has to
 * follow, to clear them and release the drag source's session.
 */
#include "kitbase/mac/llistviewhelpers.h"

#include "kitbase/gen/ldebug.h"
#include "kitbase/mac/lcocoalistviewimpl.h"
#include "kitbase/mac/lcocoawindow.h"
#include "kitbase/mac/ldragsource.h"

// Plain pointers without ownership, set and cleared together; a non-null dragSession marks an
// active drag.
LListViewDragHandler* LListViewDragHandler::pCurrentHandler = nullptr;
appkit::DraggingSession* LListViewDragHandler::dragSession = nullptr;
appkit::OutlineView* LListViewDragHandler::draggedListview = nullptr;

void LListViewAlternateColorHandler::LVAlternateColorInit(LWindow& window, int cid, LGuiColorRef color)
{
    LCocoaListViewImpl* list = LListViewOfControl(LMacWindow::GetControlHandle(window.hwndDlg, cid));
    if (!list) {
        LDEBUGPF("%s %d", "Invalid listview control:", cid);
        return;
    }
    // The high byte of each 16-bit component.
    appkit::CalibratedColor shade{(color.rgb.red >> 8) / 255.0, (color.rgb.green >> 8) / 255.0,
                                  (color.rgb.blue >> 8) / 255.0, 1};
    // A component of 0x8000 becomes 128 / 255, about 0.5; alpha is fixed at 1.
    list->SetBackgroundColor(shade);
}

void LListViewDragHandler::DragSessionStarted(appkit::DraggingSession* session, LListViewDragHandler* handler,
                                              appkit::OutlineView* list)
{
    if (!session) {
        LDEBUGPF("Invalid drag session");
        return;
    }
    if (!handler) {
        LDEBUGPF("Invalid handler");
        return;
    }
    if (!list) {
        LDEBUGPF("Invalid list view");
        return;
    }
    // Assigned only after all three checks, so a rejected start leaves the earlier state
    // untouched.
    pCurrentHandler = handler;
    dragSession = session;
    draggedListview = list;
}

void LListViewDragHandler::DragSessionFinished()
{
    if (!dragSession) {
        LDEBUGPF("There's no active listview drag session");
        return;
    }
    if (pCurrentHandler && pCurrentHandler->pDragSource) {
        LDragSource* source = pCurrentHandler->pDragSource;
        // A source that already holds another session keeps it; only the finished one is cleared.
        if (source->draggingSession() && source->draggingSession() != dragSession)
            LDEBUGPF("Different drag session");
        else
            source->setDraggingSession(nullptr);
    }
    pCurrentHandler = nullptr;
    dragSession = nullptr;
    draggedListview = nullptr;
}
