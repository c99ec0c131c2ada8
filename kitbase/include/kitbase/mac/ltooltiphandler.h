#pragma once
// A control's own tooltip, set and cleared by the control that owns the handler (a paint control
// showing a value under the mouse): the window and control id it acts on, and the window's tip
// reference. Main thread only.

#include "kitbase/mac/lcocoawindow.h"

class LToolTipHandler {
public:
    // Binds the handler; an id of 0 is reported and the binding stays (the tip then stays off).
    void InitToolTipHandler(LMacWindow& window, int cid);
    // The control's tip becomes the text, shown over the rectangle (window pixels).
    void SetToolTip(const char* text, const LRectangle& rect);
    // The control has no tip.
    void ClearToolTip();
    bool IsActive() const { return pWindow && idControl != 0; }

    LMacWindow* pWindow = nullptr;
    int idControl = 0;
    LMacWindow::LToolTip tip;
};
