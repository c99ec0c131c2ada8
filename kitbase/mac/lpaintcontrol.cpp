/*
 * Ties a C++ paint control to the AppKit view that shows it. Init finds the view, links it to the
 * control and the mouse handler, and takes its size; from then on mouse events come through the
 * handler into the Ev methods, and paint events through EvPaint into Paint. pWindow and hControl
 * are the shared state that decides whether a request reaches the view. Sizes and rectangles are
 * in device pixels here but in points in the view, so the backing scale is applied on the way
 * across. DestroyPaintControl undoes the links.
 */
#include "kitbase/mac/lpaintcontrol.h"

#include <cmath>

#include "kitbase/gen/ldebug.h"
#include "kitbase/ios/lioseventhandler.h"
#include "kitbase/mac/lcocoapaintcontrolimpl.h"
#include "kitbase/mac/lcustomcocoascrollview.h"
#include "kitbase/mac/lguiobjects.h"
#include "kitbase/mac/ltimerhandler.h"
#include "kitbase/unix/lthreadidentity.h"
#include "platform/appkit/window.h"

namespace {

void Trace(const char* function, const char* text)
{
    LDebug::LogPrettyFunctionF(function, false, "%s", text);
}

} // namespace

// ---- The mouse handler

void LPaintControlMouseHandler::EvMouseIn()
{
    pControl->EvMouseIn();
}

void LPaintControlMouseHandler::EvMouseOut()
{
    pControl->EvMouseOut();
}

void LPaintControlMouseHandler::EvLButtonDown(int x, int y)
{
    pControl->EvLButtonDown(x, y);
}

void LPaintControlMouseHandler::EvDoubleClick(int x, int y)
{
    pControl->EvDoubleClick(x, y);
}

void LPaintControlMouseHandler::EvLButtonUp(int x, int y)
{
    pControl->EvLButtonUp(x, y);
}

void LPaintControlMouseHandler::EvRButtonUp(int x, int y)
{
    pControl->EvRButtonUp(x, y);
}

void LPaintControlMouseHandler::EvRButtonDown(int x, int y)
{
    pControl->EvRButtonDown(x, y);
}

void LPaintControlMouseHandler::EvMouseMove(int x, int y)
{
    // Outside the control only while it holds the mouse.
    bool captured = LCocoaMouseCaptureImpl::sharedMouseCapture().getCapture() == this;
    // widthPixels and heightPixels are the first coordinates outside: a control 200 wide takes x 0
    // to 199. After UpdateSize without a view both are 0, which stops every uncaptured move.
    if (captured || (x >= 0 && x < pControl->widthPixels && y >= 0 && y < pControl->heightPixels))
        pControl->EvMouseMove(x, y);
}

void LPaintControlMouseHandler::EvMouseHover(int x, int y)
{
    pControl->EvMouseHover(x, y);
}

void LPaintControlMouseHandler::EvMouseWheel(int x, int y, int delta)
{
    pControl->EvMouseWheel(x, y, delta);
}

void LPaintControlMouseHandler::EvMouseHWheel(int x, int y, int delta)
{
    pControl->EvMouseHWheel(x, y, delta);
}

// ---- The control

LPaintControl::LPaintControl() : mouseHandler(this)
{
    LDebug::Log("LPaintControl::LPaintControl()", false);
}

LPaintControl::~LPaintControl()
{
    LDebug::Log("virtual LPaintControl::~LPaintControl()", false);
    DestroyPaintControl();
}

void LPaintControl::PaintControlCommand(int command, int detail)
{
    (void)command;
    (void)detail;
    bCommandReceived = true;
}

// In a scrollable control hControl is the scroll view, while drawing happens in its document view.
// If the cast fails, hControl itself is returned, which may be null.
appkit::View* LPaintControl::PaintView() const
{
    if (bScrollable)
        if (auto* scroll = dynamic_cast<LCustomCocoaScrollView*>(hControl))
            return scroll->DocumentView();
    return hControl;
}

// For a view that goes away before the control. With hControl null, a later DestroyPaintControl
// skips every step that would touch the view and only resets bIsInitCalled.
void LPaintControl::PaintViewReleased()
{
    // The mouse handler was let go by the view itself.
    hControl = nullptr;
    pWindow = nullptr;
}

// Expected once until DestroyPaintControl has run; a second call before that is reported. With a
// view of the wrong class hControl goes back to null, so later repaint requests find no view, and
// bIsInitCalled stays as it was.
void LPaintControl::Init(LWindow& window, int cid)
{
    LDebug::LogPrettyFunctionF("void LPaintControl::Init(LWindow &, LWindow::cid)", false, "ID: %d", cid);
    pWindow = &window;
    hControl = LMacWindow::GetControlHandle(window.hwndDlg, cid);
    // This only reports: the null pointer then fails the cast below and leaves through the error
    // return.
    if (!hControl)
        LDebug::LogAssertFunction(__PRETTY_FUNCTION__, "cr != nil", __FILE__, __LINE__);
    LCocoaPaintControlImpl* view = nullptr;
    if (bScrollable) {
        auto* scroll = dynamic_cast<LCustomCocoaScrollView*>(hControl);
        view = scroll ? dynamic_cast<LCocoaPaintControlImpl*>(scroll->DocumentView()) : nullptr;
        if (!view) {
            LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true, "Invalid scrollable control");
            hControl = nullptr;
            return;
        }
    } else {
        view = dynamic_cast<LCocoaPaintControlImpl*>(hControl);
        if (!view) {
            LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true, "Invalid control");
            hControl = nullptr;
            return;
        }
    }
    view->setPaintControl(this);
    mouseHandler.MouseHandlerInit(window, view);
    // Needs pWindow for the scale and hControl for the bounds, both set by now.
    UpdateSize();
    if (bIsInitCalled)
        LDebug::LogAssertFunction(__PRETTY_FUNCTION__, "!bIsInitCalled", __FILE__, __LINE__);
    bIsInitCalled = true;
}

void LPaintControl::DestroyPaintControl()
{
    if (hControl) {
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "ID: %d", hControl->Tag());
        if (auto* timers = static_cast<LTimerHandlerBase*>(hControl->AssociatedPointer(kTimerHandlerKey))) {
            LDebug::Log("void LTimerHandlerNonWindow::TimerDestroy(LControlHandle)", false);
            // The key is cleared first, so the view no longer leads to the timers while they are
            // being destroyed.
            hControl->SetAssociatedPointer(kTimerHandlerKey, nullptr);
            timers->TimerDestroy();
        }
        // The capture refers to the handler by its address, so it has to let go before the handler
        // is destroyed. A capture held by another handler is left alone.
        if (LCocoaMouseCaptureImpl::sharedMouseCapture().getCapture() == &mouseHandler) {
            LDebug::Log("void LPaintControl::ReleaseCapture()", false);
            LCocoaMouseCaptureImpl::sharedMouseCapture().releaseCapture();
        }
        mouseHandler.MouseHandlerDestroy();
        // The back link is cleared only while it still points here; a view that has since been
        // given to another control keeps its new link.
        if (auto* view = dynamic_cast<LCocoaPaintControlImpl*>(PaintView()))
            if (view->paintControl() == this)
                view->setPaintControl(nullptr);
        pWindow = nullptr;
        hControl = nullptr;
    }
    bIsInitCalled = false;
}

// The view a repaint request goes to: null without a window or view. Off the main thread the
// request is reported and still made.
appkit::View* LPaintControl::RepaintView(const char* function) const
{
    if (!LIsMainThread())
        LDebug::LogPrettyFunctionF(function, true, "GUI operations must only be done from the GUI thread");
    return pWindow ? PaintView() : nullptr;
}

void LPaintControl::Update()
{
    if (appkit::View* view = RepaintView(__PRETTY_FUNCTION__))
        view->SetNeedsDisplay();
}

void LPaintControl::UpdateNow()
{
    // Display draws before it returns, whereas Update only marks the view for the next drawing
    // pass.
    if (appkit::View* view = RepaintView(__PRETTY_FUNCTION__))
        view->Display();
}

void LPaintControl::Update(int x, int y, int w, int h)
{
    if (appkit::View* view = RepaintView(__PRETTY_FUNCTION__)) {
        // Callers give pixels and the view wants points: at scale 2 the rectangle 10, 20, 100, 40
        // becomes 5, 10, 50, 20.
        double s = LMacWindow::GetBackingScaleFactor(pWindow->hwndDlg);
        view->SetNeedsDisplayInRect(appkit::MakeRect(x / s, y / s, w / s, h / s));
    }
}

void LPaintControl::Scroll(int dx, int dy)
{
    if (appkit::View* view = RepaintView(__PRETTY_FUNCTION__)) {
        double s = LMacWindow::GetBackingScaleFactor(pWindow->hwndDlg);
        view->ScrollBy(dx / s, dy / s);
        view->SetNeedsDisplay();
    }
}

void LPaintControl::UpdateSize()
{
    // Without a view the size is 0 x 0. With a view but no window there is no scale to use, so the
    // last size is kept.
    if (!hControl) {
        widthPixels = 0;
        heightPixels = 0;
        return;
    }
    if (!pWindow)
        return;
    double s = LMacWindow::GetBackingScaleFactor(pWindow->hwndDlg);
    appkit::Rect bounds = hControl->Bounds();
    widthPixels = (int)(bounds.size.width * s);
    heightPixels = (int)(bounds.size.height * s);
}

void LPaintControl::Enable()
{
    if (!hControl)
        return;
    LASSERTTEXT(LIsMainThread(), "LIsMainThread()");
    hControl->SetEnabled(true);
    hControl->SetNeedsDisplay();
}

bool LPaintControl::IsEnabled() const
{
    return hControl && hControl->IsEnabled();
}

void LPaintControl::SetOpaque(bool opaque)
{
    LDebug::Log("void LPaintControl::SetOpaque(bool)", false);
    if (auto* view = dynamic_cast<LCocoaViewBase*>(PaintView()))
        view->setOpaque(opaque);
}

int LPaintControl::MapCharacterUnitsToPixelsX(float x) const
{
    // Adding 0.5 before the cut rounds to the nearest pixel: 2.5 units of 7 pixels are 17.5 and
    // give 18.
    return pWindow ? (int)(x * pWindow->charWidthPixels + 0.5f) : 0;
}

int LPaintControl::MapCharacterUnitsToPixelsY(float y) const
{
    return pWindow ? (int)(y * pWindow->charHeightPixels + 0.5f) : 0;
}

long LPaintControl::SendParentInterWinMessage(int id, long wParam, long lParam)
{
    if (!pWindow)
        return 0;
    // The caller learns only whether Send gave a non-zero result, not what the result was.
    return LIOSEventHandler::Send(pWindow->hwndDlg, id, wParam, lParam) ? 1 : 0;
}

LWindowHandle LPaintControl::GetControlParent() const
{
    LASSERTTEXT(pWindow != nullptr, "pWindow != nullptr");
    if (!pWindow)
        return nullptr;
    // A top-level window's own handle serves as the parent. Otherwise it is the content view of
    // the window that holds it, or null while it is in none.
    if (pWindow->bTopLevel)
        return pWindow->hwndDlg;
    appkit::Window* holder = pWindow->hwndDlg ? pWindow->hwndDlg->GetWindow() : nullptr;
    return holder ? holder->ContentView() : nullptr;
}

void LPaintControl::FontCreateFromParent(LGuiFont& font, float size, const char* face, LFontStyleValue bold,
                                         LFontStyleValue italic, LFontStyleValue underline,
                                         LFontStyleValue strikeout)
{
    Trace(__PRETTY_FUNCTION__, "");
    font.CreateFromDialog(GetControlParent(), size, face, bold, italic, underline, strikeout);
}

// Prepares the context and then calls Paint. The scale has to come before the corner clip, because
// the corner path is built in pixels.
void LPaintControl::EvPaint(cg::Context* context, const appkit::Rect& dirty)
{
    LASSERTTEXT(LIsMainThread(), "LIsMainThread()");
    if (!pWindow || !pWindow->IsWindowValid() || !context)
        return;
    if (!hControl) {
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true, "Invalid paint control, returning");
        return;
    }
    appkit::Rect rect = dirty;
    double s = LMacWindow::GetBackingScaleFactor(pWindow->hwndDlg);
    bool saved = false;
    if (s > 1) {
        // From here on one unit is one device pixel.
        context->SaveGState();
        saved = true;
        context->ScaleCTM(1 / s, 1 / s);
        // The dirty rectangle grows by the factor the matrix shrinks: at scale 2 a width of 10
        // points becomes 20 pixels.
        rect = appkit::MakeRect(rect.origin.x * s, rect.origin.y * s, rect.size.width * s, rect.size.height * s);
    }
    LPaintContext pd;
    pd.hView = hControl;
    pd.cgContext = context;
    // Takes the scroll offset out of the origin: a dirty top at 300 with an offset of 200 gives
    // 100. The size stays the same.
    pd.ps = appkit::MakeRect(rect.origin.x - GetScrollOffsetX(), rect.origin.y - GetScrollOffsetY(), rect.size.width,
                             rect.size.height);
    if (bDimWhenDisabled && !hControl->IsEnabled()) {
        pd.fAlpha = 0.5f;
        context->SetAlpha(0.5);
    }
    if (cornerRadius != 0) {
        // A rounded rectangle inset one pixel.
        appkit::Rect bounds = hControl->Bounds();
        double r = cornerRadius;
        // Two pixels less than the width, moved by one: a control 100 pixels wide runs from 1 to
        // 99. With a radius of 8 the straight top edge then goes from 9 to 91. The radius counts
        // in pixels and is not multiplied by the scale.
        double right = (double)(float)(bounds.size.width * s - 2) + 1;
        double bottom = (double)(float)(bounds.size.height * s - 2) + 1;
        context->BeginPath();
        context->MoveToPoint(1 + r, 1);
        context->AddLineToPoint(right - r, 1);
        // The four arcs go round from -90 degrees by a quarter turn each, and each starts where
        // the line before it ended.
        context->AddArc(right - r, 1 + r, r, -M_PI / 2, 0, false);
        context->AddLineToPoint(right, bottom - r);
        context->AddArc(right - r, bottom - r, r, 0, M_PI / 2, false);
        context->AddLineToPoint(1 + r, bottom);
        context->AddArc(1 + r, bottom - r, r, M_PI / 2, M_PI, false);
        context->AddLineToPoint(1, 1 + r);
        context->AddArc(1 + r, 1 + r, r, M_PI, -M_PI / 2, false);
        context->ClosePath();
        context->Clip();
    }
    Paint(pd);
    if (saved)
        context->RestoreGState();
}
