// The window object's side of becoming and resigning key.

#include "kitbase/mac/lcocoawindow.h"
#include "kitbase/mac/lcontrolservices.h"
#include "platform/appkit/view.h"
#include "platform/appkit/window.h"

// The bubble tip is hidden only for a valid window, while EvActivate runs in either case.
void LMacWindow::EvWindowDidBecomeKey()
{
    if (IsWindowValid())
        LMacWindowBubbleTipHide(*this, bubbleTip);
    if (bInitialised) {
        EnableControls();
        if (hwndDlg)
            hwndDlg->SetNeedsDisplay();
    }
    EvActivate();
}

void LMacWindow::EvWindowDidResignKey()
{
    if (IsWindowValid())
        LMacWindowBubbleTipHide(*this, bubbleTip);
    // A miniaturized window skips the control update and the redraw but still gets EvDeactivate;
    // with no platform window at all, both still run.
    if (!(wndw && wndw->IsMiniaturized())) {
        EnableControls();
        if (hwndDlg)
            hwndDlg->SetNeedsDisplay();
    }
    EvDeactivate();
}
