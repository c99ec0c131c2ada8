// The window classes' calls into the controls. Until the controls exist there is no tooltip
// window, no mouse capture and no paint control: each call has nothing to act on.
#include "kitbase/mac/lcontrolservices.h"

#include "platform/appkit/view.h"

void LMacWindowBubbleTipCreate(LMacWindow::BubbleTip& tip)
{
    tip.tooltip = nullptr;
    tip.control = nullptr;
}

void LMacWindowBubbleTipRelease(LMacWindow::BubbleTip& tip)
{
    tip.tooltip = nullptr;
    tip.control = nullptr;
}

void LMacWindowBubbleTipHide(LMacWindow& window, LMacWindow::BubbleTip& tip)
{
    if (!window.IsWindowValid())
        return;
    tip.control = nullptr;
}

void LMacWindowReleaseCaptureOfView(LWindowHandle view)
{
    (void)view;
}

void LMacWindowDestroyPaintControlOfView(LWindowHandle view)
{
    (void)view;
}

void LMacWindowTeardownSubviews(LWindowHandle view, std::vector<LWindowHandle>& out)
{
    out.assign(view->Subviews().begin(), view->Subviews().end());
}
