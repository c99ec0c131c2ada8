// The window classes' calls into the controls. Until those controls exist there is no tooltip
// window and no paint control: those calls have nothing to act on.
#include "kitbase/mac/lcontrolservices.h"

#include "kitbase/gen/ldebug.h"
#include "kitbase/mac/lcocoatabviewimpl.h"
#include "kitbase/mac/lcocoaviewbase.h"
#include "kitbase/mac/lmousehandler.h"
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
    auto* base = dynamic_cast<LCocoaViewBase*>(view);
    LCocoaMouseCaptureImpl& capture = LCocoaMouseCaptureImpl::sharedMouseCapture();
    if (base && base->mouseHandler() && capture.getCapture() == base->mouseHandler()) {
        LDebug::Log("void LMacWindow::ReleaseCapture()", false);
        capture.releaseCapture();
    }
}

void LMacWindowDestroyPaintControlOfView(LWindowHandle view)
{
    (void)view;
}

void LMacWindowTeardownSubviews(LWindowHandle view, std::vector<LWindowHandle>& out)
{
    if (auto* tabView = dynamic_cast<LCocoaTabViewImpl*>(view)) {
        out.clear();
        for (int at = 0; at < tabView->count(); at++)
            if (LWindowHandle page = tabView->PageView(at))
                out.push_back(page);
        return;
    }
    out.assign(view->Subviews().begin(), view->Subviews().end());
}
