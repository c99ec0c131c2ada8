// The control layer of a window: finding controls by id, placing them in window pixels, showing
// and testing them.
#include "kitbase/gen/ldebug.h"
#include "kitbase/mac/lalert.h"
#include "kitbase/mac/lcocoacomboboximpl.h"
#include "kitbase/mac/lcocoacontrolcontainer.h"
#include "kitbase/mac/lcocoapulldownlistimpl.h"
#include "kitbase/mac/lcocoaviewbase.h"
#include "kitbase/mac/lcocoawindow.h"
#include "kitbase/mac/lcontrolinsets.h"
#include "kitbase/mac/ltoolbar.h"
#include "kitbase/unix/lthreadidentity.h"
#include "platform/appkit/screen.h"
#include "platform/appkit/view.h"
#include "platform/appkit/window.h"

namespace {

// The system scroller's width in points (regular size, legacy style).
constexpr double kScrollerWidth = 15;

} // namespace

// Searches two levels: each direct subview, then the direct children of a control container before
// moving to the next sibling. The first matching tag wins, so a duplicate id further on is never
// reached.
LWindowHandle LMacWindow::GetControlHandle(LWindowHandle windowView, int cid)
{
    if (!LIsMainThread())
        LDebug::LogAssertFunction("static LControlHandle LMacWindow::GetControlHandle(LWindowHandle, LCocoaWindow::cid)",
                                  "LIsMainThread()", "../../kitbase/mac/window", __LINE__);
    if (!windowView)
        return nullptr;
    for (LWindowHandle view : windowView->Subviews()) {
        if ((int64_t)view->Tag() == (int64_t)cid)
            return view;
        // A container has controls in it; most views have none (and the cast is not cheap).
        if (!view->Subviews().empty() && dynamic_cast<LCocoaControlContainer*>(view))
            for (LWindowHandle inner : view->Subviews())
                if ((int64_t)inner->Tag() == (int64_t)cid)
                    return inner;
    }
    return nullptr;
}

// Without a window, or with a window that is on no screen, the main screen's scale is used, and
// with no screen at all 1. The result is never below 1, which matters because callers divide by
// it.
double LMacWindow::GetBackingScaleFactor(LWindowHandle view)
{
    double scale = 1;
    appkit::Screen screen;
    appkit::Window* window = view ? view->GetWindow() : nullptr;
    if (window && window->GetScreen(screen))
        scale = screen.backingScaleFactor;
    else if (appkit::MainScreen(screen))
        scale = screen.backingScaleFactor;
    if (scale < 1) {
        LDebug::Log("Invalid scale factor", true);
        return 1;
    }
    return scale;
}

void LMacWindow::_GetControlPositionMac(LWindowHandle view, int& x, int& y) const
{
    x = 0;
    y = 0;
    if (!view)
        return;
    // Window views are flipped: the origin is the top-left corner.
    double left = 0;
    double top = 0;
    // Adds up the frame origins from the control to the content view. A control at (10, 20) in a
    // container at (5, 30) lies at (15, 50) points, which is (30, 100) pixels at scale 2.
    for (LWindowHandle at = view; at && at != hwndDlg; at = at->Superview()) {
        left += at->Frame().origin.x;
        top += at->Frame().origin.y;
    }
    double s = GetBackingScaleFactor(hwndDlg);
    x = (int)(left * s + 0.5);
    y = (int)(top * s + 0.5);
}

void LMacWindow::_GetControlSizePixels(LWindowHandle view, int& w, int& h) const
{
    w = 0;
    h = 0;
    if (!view)
        return;
    double s = GetBackingScaleFactor(hwndDlg);
    // Sizes are truncated while positions are rounded: at scale 2, 50.3 points give a size of 100
    // but a position of 101.
    w = (int)(view->Bounds().size.width * s);
    h = (int)(view->Bounds().size.height * s);
}

void LMacWindow::_ShowControl(LWindowHandle view, bool show)
{
    if (!view)
        return;
    view->SetHidden(!show);
    view->SetNeedsDisplay();
}

void LMacWindow::MoveControlPixels(int cid, int x, int y, int w, int h)
{
    LWindowHandle view = GetControlHandle(hwndDlg, cid);
    if (!view) {
        LDebug::LogPrettyFunctionF("void LMacWindow::MoveControlPixels(LCocoaWindow::cid, int, int, int, int)", true,
                                   "Invalid control id");
        return;
    }
    // The inset depends on the kind of control and on the size requested, so it is worked out from
    // w and h before they are adjusted.
    LControlInset inset = LControlInsetPixels(LControlInsetKindOf(view), GetBackingScaleFactor(hwndDlg),
                                              charHeightPixels, w, h, kScrollerWidth);
    MoveControlPixels(view, x + inset.x, y + inset.y, w + inset.w, h + inset.h);
}

// Takes the final rectangle, with no inset added. The frame is set in points relative to the
// view's own superview.
void LMacWindow::MoveControlPixels(LWindowHandle view, int x, int y, int w, int h)
{
    if (!view)
        return;
    // In a top-level window the caller's y includes the toolbar, which lies outside the content
    // view. With a 40-pixel toolbar at scale 2, y = 100 becomes (100 - 40) / 2 = 30 points.
    if (bTopLevel)
        y -= LToolBar::GetToolBarHeight(hwndDlg);
    double s = GetBackingScaleFactor(hwndDlg);
    view->SetFrame(appkit::MakeRect(x / s, y / s, w / s, h / s));
    view->SetNeedsDisplay();
}

// Reports the frame as it now stands, insets included, so the numbers can differ from those given
// to MoveControlPixels by id. An unknown id gives zero for x, w and h.
void LMacWindow::GetControlPixels(int cid, int& x, int& y, int& w, int& h) const
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "%s", "");
    LWindowHandle view = GetControlHandle(hwndDlg, cid);
    _GetControlPositionMac(view, x, y);
    y += LToolBar::GetToolBarHeight(hwndDlg);
    _GetControlSizePixels(view, w, h);
}

void LMacWindow::ShowControl(int cid, bool show)
{
    _ShowControl(GetControlHandle(hwndDlg, cid), show);
}

bool LMacWindow::IsControlFocus(int cid) const
{
    LWindowHandle view = GetControlHandle(hwndDlg, cid);
    if (!view)
        return false;
    // A view that is neither one of the library's own nor willing to take the keyboard is ruled
    // out before the window is asked.
    if (!dynamic_cast<LCocoaViewBase*>(view) && !view->AcceptsFirstResponder())
        return false;
    appkit::Window* window = view->GetWindow();
    return window && window->FirstResponder() == view;
}

bool LMacWindow::IsControlComboBox(int cid) const
{
    // An unknown id gives a null handle, and dynamic_cast of null is null, so the answer is then
    // false.
    return dynamic_cast<LCocoaComboBoxImpl*>(GetControlHandle(hwndDlg, cid)) != nullptr;
}

bool LMacWindow::IsControlPullDownList(int cid) const
{
    return dynamic_cast<LCocoaPullDownListImpl*>(GetControlHandle(hwndDlg, cid)) != nullptr;
}

void LMacWindow::PopupBoxError(const char* text) const
{
    LAlert::DisplayOkError(hwndDlg, text, "Kelvaro");
}

void LMacWindow::PopupBoxError(const char* text, const char* caption) const
{
    LAlert::DisplayOkError(hwndDlg, text, caption);
}

void LMacWindow::PopupBoxInfo(const char* text, const char* caption) const
{
    LAlert::DisplayOkInfo(hwndDlg, text, caption);
}
