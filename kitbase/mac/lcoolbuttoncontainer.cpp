/*
 * Lets a dialog set up, switch and custom draw its cool buttons by control id.
 * CoolButtonContainerInit binds the window and has to come first, because the other calls find
 * their buttons through it and do nothing but log without it. For drawing, EvCoolButtonCustomDraw
 * prepares a context in device pixels and passes it to CoolButtonCustomDraw, which a subclass
 * overrides.
 */
#include "kitbase/mac/lcoolbuttoncontainer.h"

#include "kitbase/gen/ldebug.h"
#include "kitbase/mac/lcocoabuttonimpl.h"
#include "kitbase/mac/lcocoawindow.h"
#include "kitbase/mac/lguiobjects.h"
#include "kitbase/mac/lpaintsurface.h"
#include "kitbase/unix/lthreadidentity.h"
#include "platform/coregraphics/context.h"

LCoolButtonContainer::LCoolButtonContainer()
{
    LTRACEPF("%s", "");
}

LCoolButtonContainer::~LCoolButtonContainer()
{
    LTRACEPF("%s", "");
    // The pointer is also null after an explicit CoolButtonContainerDestroy, so this line is
    // logged then as well.
    if (!pWindow) {
        LDebug::Log("CoolButtonContainerInit has not been called in InitDialog. This is only an error if your "
                    "CoolButtonContainer was actually opened.",
                    false);
        return;
    }
    CoolButtonContainerDestroy(*pWindow);
}

void LCoolButtonContainer::CoolButtonContainerInit(LWindow& window)
{
    LTRACEPF("%s", "");
    // A second call is only traced: the new window still replaces the old one.
    if (pWindow)
        LDEBUGPF("%s", "CoolButtonContainerInit called twice!");
    pWindow = &window;
}

void LCoolButtonContainer::CoolButtonContainerDestroy(LWindow& window)
{
    (void)window;
    LTRACEPF("%s", "");
    pWindow = nullptr;
}

namespace {

// The button with the id in the bound window; errors for no window or another kind of control.
LCocoaButtonImpl* CoolButtonOf(LWindow* window, int cid, const char* function)
{
    if (!window) {
        LDebug::LogPrettyFunctionF(function, true, "%s", "Invalid window");
        return nullptr;
    }
    return window->GetCocoaButton(cid);
}

} // namespace

void LCoolButtonContainer::CoolButtonInit(int cid, bool border, bool unused)
{
    (void)unused;
    LTRACEPF("idControl=%d", cid);
    if (LCocoaButtonImpl* button = CoolButtonOf(pWindow, cid, __PRETTY_FUNCTION__))
        button->SetShowsBorderOnlyWhileMouseInside(border);
}

void LCoolButtonContainer::CoolButtonInitUpDown(int cid, int up, int down, bool border, bool unused)
{
    (void)unused;
    LTRACEPF("idControl=%d, iCommandUp=%d, iCommandDown=%d", cid, up, down);
    LCocoaButtonImpl* button = CoolButtonOf(pWindow, cid, __PRETTY_FUNCTION__);
    if (!button)
        return;
    button->SetShowsBorderOnlyWhileMouseInside(border);
    button->setCommandDown(down);
    button->setCommandUp(up);
}

void LCoolButtonContainer::SetCoolButtonDown(int cid, bool down)
{
    LTRACEPF("idControl=%d, bDown=%d", cid, (int)down);
    LCocoaButtonImpl* button = CoolButtonOf(pWindow, cid, __PRETTY_FUNCTION__);
    if (!button)
        return;
    // A button of another type is made a check button before its on or off state is set.
    if (!button->isTypeCheckButton())
        button->setTypeCheckButton();
    button->setDown(down);
    button->SetState(down ? appkit::kControlStateOn : appkit::kControlStateOff);
    button->SetNeedsDisplay();
}

// Returns true once CoolButtonCustomDraw has been called, and false if the window, the control or
// the context is missing.
bool LCoolButtonContainer::EvCoolButtonCustomDraw(int cid, cg::Context* context, const appkit::Rect& dirty)
{
    if (!LIsMainThread())
        LDebug::LogAssertFunction(__PRETTY_FUNCTION__, "LIsMainThread()", "../../kitbase/mac/buttons", __LINE__);
    if (!pWindow) {
        LDEBUGPF("%s", "Invalid window");
        return false;
    }
    appkit::View* control = LMacWindow::GetControlHandle(pWindow->hwndDlg, cid);
    if (!control) {
        LDEBUGPF("%s %d", "Invalid control:", cid);
        return false;
    }
    if (!context)
        return false;
    double s = LMacWindow::GetBackingScaleFactor(control);
    // In device pixels from the button's top left (cool buttons are flipped views).
    appkit::Rect backing = appkit::ConvertRectToBacking(dirty, s);
    bool saved = false;
    if (s > 1) {
        // From here on one unit is one device pixel.
        context->SaveGState();
        context->ScaleCTM(1 / s, 1 / s);
        saved = true;
    }
    LPaintContext pd;
    pd.cgContext = context;
    pd.hView = control;
    pd.ps = backing;
    LGuiFont font;
    font.CreateFromControl(control, 1, nullptr, 0, 0, 0, 0);
    {
        // The inner block ends the font scope before the graphics state is restored and the font
        // is released, so the scope never outlives the font it refers to.
        LFontRestoreScope scope(pd, font);
        CoolButtonCustomDraw(pd, cid);
    }
    if (saved)
        context->RestoreGState();
    font.Release();
    return true;
}

// This fallback draws nothing; it only logs the id of the control that needs an override.
void LCoolButtonContainer::CoolButtonCustomDraw(LPaintContext& pd, int cid)
{
    (void)pd;
    LDebug::Log("LCoolButtonContainer::CoolButtonCustomDraw you need to override this function because you have used "
                "CoolButtonInitCustomDraw with idControl = ",
                cid, true);
}
