// The window classes' calls into the controls. Until the controls exist there is no mouse
// capture and no paint control: each call has nothing to act on. The balloon tip's calls are
// with the tips (cocoa/ltooltip.cpp).
#include "kitbase/mac/lcontrolservices.h"

#include "kitbase/gen/ldebug.h"
#include "kitbase/mac/lcocoaviewbase.h"
#include "kitbase/mac/lmousehandler.h"
#include "platform/appkit/view.h"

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
    out.assign(view->Subviews().begin(), view->Subviews().end());
}
