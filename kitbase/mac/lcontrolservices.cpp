// The window classes' calls into the controls. The balloon tip's calls are with the tips
// (cocoa/ltooltip.cpp).
#include "kitbase/mac/lcontrolservices.h"

#include "kitbase/gen/ldebug.h"
#include "kitbase/mac/lcocoapaintcontrolimpl.h"
#include "kitbase/mac/lcocoatabviewimpl.h"
#include "kitbase/mac/lcocoaviewbase.h"
#include "kitbase/mac/lmousehandler.h"
#include "kitbase/mac/lpaintcontrol.h"
#include "platform/appkit/view.h"

void LMacWindowReleaseCaptureOfView(LWindowHandle view)
{
    auto* base = dynamic_cast<LCocoaViewBase*>(view);
    LCocoaMouseCaptureImpl& capture = LCocoaMouseCaptureImpl::sharedMouseCapture();
    // Capture is released only when this view's own mouse handler holds it; a capture held by
    // another handler stays in place.
    if (base && base->mouseHandler() && capture.getCapture() == base->mouseHandler()) {
        LDebug::Log("void LMacWindow::ReleaseCapture()", false);
        capture.releaseCapture();
    }
}

// Does nothing for a null view, a view of another class or one with no paint control attached.
void LMacWindowDestroyPaintControlOfView(LWindowHandle view)
{
    if (auto* paintView = dynamic_cast<LCocoaPaintControlImpl*>(view))
        if (LPaintControl* control = paintView->paintControl())
            control->DestroyPaintControl();
}

// Replaces the contents of out. A tab view lists its pages, skipping null ones; other views list
// their direct subviews and must not be null. The list is a copy, so removing subviews while
// walking it does not disturb the walk.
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
