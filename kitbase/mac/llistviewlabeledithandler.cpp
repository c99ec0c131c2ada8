/*
 * Attaches a label edit handler to a list view's manager and by default answers true when an edit
 * begins.
 */
#include "kitbase/mac/llistviewlabeledithandler.h"

#include "kitbase/gen/ldebug.h"
#include "kitbase/mac/lcocoalistviewimpl.h"
#include "kitbase/mac/lcocoalistviewmanager.h"
#include "kitbase/mac/lcocoawindow.h"

void LListViewLabelEditHandler::LVLabelEditInit(LWindow& window, int cid)
{
    LCocoaListViewImpl* list = LListViewOfControl(LMacWindow::GetControlHandle(window.hwndDlg, cid));
    if (!list) {
        LDEBUGPF("Invalid list view");
        return;
    }
    // The manager holds the handler, so it must exist before this call; otherwise nothing is
    // attached.
    LCocoaListViewManager* manager = list->listManager();
    if (!manager) {
        LDEBUGPF("Invalid list view manager. LVInit not yet called?");
        return;
    }
    manager->setEditHandler(this);
}

bool LListViewLabelEditHandler::EvLVLabelEditBegin(int cid)
{
    LTRACEPF("%d", cid);
    return true;
}
