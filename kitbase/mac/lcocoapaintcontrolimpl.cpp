/*
 * Connects a native view to a paint control: drawing, size, visibility and key events arrive at
 * the view and are passed on through pPaintControl. That pointer may be null, so it is checked
 * before use. Frame changes, the end of a live resize and drawing during one all lead to
 * updatePaintControlSize, which keeps the control's size in backing pixels. The window's
 * AddPaintControl overloads create the view, inside a scroll view if scrolling is requested, and
 * attach it to the dialog.
 */
#include "kitbase/mac/lcocoapaintcontrolimpl.h"

#include "kitbase/gen/ldebug.h"
#include "kitbase/mac/lcontrolservices.h"
#include "kitbase/mac/lcustomcocoascrollview.h"
#include "kitbase/mac/lkey.h"
#include "kitbase/mac/lkeyhandler.h"
#include "kitbase/mac/lpaintcontrol.h"
#include "platform/appkit/scrollview.h"
#include "platform/corefoundation/notificationcenter.h"

const char kTimerHandlerKey[] = "kTimerHandlerKey";

namespace {

void Trace(const char* function, const char* text)
{
    LDebug::LogPrettyFunctionF(function, false, "%s", text);
}

} // namespace

LCocoaPaintControlImpl::LCocoaPaintControlImpl(const appkit::Rect& rect, int cid, LWindow* window)
    : LCocoaViewBase(rect, window)
{
    Trace(__PRETTY_FUNCTION__, "");
    SetTag(cid);
    // The callback captures a raw this, so the destructor has to remove this observer before the
    // view is gone.
    frameObserver = cf::NotificationCenter::Default().AddObserver(
        appkit::kViewFrameDidChangeNotification, this, [this](const std::string&, const void*) { handleFrameChange(); });
    enabled = true;
}

LCocoaPaintControlImpl::~LCocoaPaintControlImpl()
{
    Trace(__PRETTY_FUNCTION__, "");
    cf::NotificationCenter::Default().RemoveObserver(frameObserver);
    // No call goes from a released view to its control, and the control no longer reaches
    // the view.
    if (LPaintControl* control = pPaintControl) {
        // Clearing the pointer first means that anything PaintViewReleased triggers on this view
        // finds no control to call.
        pPaintControl = nullptr;
        control->PaintViewReleased();
    }
}

void LCocoaPaintControlImpl::SetEnabled(bool value)
{
    enabled = value;
    SetNeedsDisplay();
}

void LCocoaPaintControlImpl::DrawRect(cg::Context& context, const appkit::Rect& dirty)
{
    LWindow* window = kitbaseWindow();
    // Nothing is drawn, not even the background, until the window exists, is valid and has
    // finished initialising.
    if (!window || !window->IsWindowValid() || !window->bInitialised)
        return;
    if (isOpaque()) {
        // The window background behind an opaque control.
        context.SaveGState();
        context.SetRGBFillColor(0.93, 0.93, 0.93, 1);
        context.FillRect(Bounds());
        context.RestoreGState();
    }
    if (!pPaintControl)
        return;
    // During a live resize the pixel size is brought up to date before EvPaint, so the control
    // paints with current dimensions.
    if (InLiveResize()) {
        Trace(__PRETTY_FUNCTION__, "Resized");
        updatePaintControlSize();
    }
    pPaintControl->EvPaint(&context, dirty);
}

void LCocoaPaintControlImpl::updatePaintControlSize()
{
    if (!kitbaseWindow() || !pPaintControl)
        return;
    Trace(__PRETTY_FUNCTION__, "");
    // A view that is the document of its parent scroll view takes the scroll view's frame as its
    // size, not its own.
    appkit::Rect measured = Frame();
    if (auto* scroll = dynamic_cast<appkit::ScrollView*>(Superview()))
        if (scroll->DocumentView() == this)
            measured = scroll->Frame();
    double s = LMacWindow::GetBackingScaleFactor(kitbaseWindow()->hwndDlg);
    // Adding 0.5 before the cast rounds to the nearest pixel: a width of 33.3 at scale 2 gives
    // 66.6, then 67.1, stored as 67.
    int width = (int)(measured.size.width * s + 0.5);
    int height = (int)(measured.size.height * s + 0.5);
    // Several events can report the same size, so EvSize runs only on a real change, after both
    // fields hold the new values.
    if (width != pPaintControl->widthPixels || height != pPaintControl->heightPixels) {
        pPaintControl->widthPixels = width;
        pPaintControl->heightPixels = height;
        pPaintControl->EvSize();
    }
}

void LCocoaPaintControlImpl::handleFrameChange()
{
    updatePaintControlSize();
}

void LCocoaPaintControlImpl::viewDidEndLiveResize()
{
    updatePaintControlSize();
}

void LCocoaPaintControlImpl::ViewDidHide()
{
    if (pPaintControl)
        pPaintControl->EvShow(false);
}

void LCocoaPaintControlImpl::ViewDidUnhide()
{
    if (pPaintControl)
        pPaintControl->EvShow(true);
}

void LCocoaPaintControlImpl::KeyDown(const appkit::Event& event)
{
    if (pPaintControl) {
        LKey key = LKeyFromRawKeyEvent(event);
        // Auto-repeat and first presses go to separate handlers. If the chosen one returns false,
        // the key continues to the base class.
        if (event.isARepeat ? pPaintControl->EvKeyRepeat(key) : pPaintControl->EvKeyDown(key))
            return;
    }
    LCocoaViewBase::KeyDown(event);
}

void LCocoaPaintControlImpl::KeyUp(const appkit::Event& event)
{
    if (pPaintControl && pPaintControl->EvKeyUp(LKeyFromRawKeyEvent(event)))
        return;
    LCocoaViewBase::KeyUp(event);
}

// ---- Creation by the window

LWindowHandle LMacWindow::AddPaintControl(int cid)
{
    LDebug::LogPrettyFunctionF("LControlHandle LMacWindow::AddPaintControl(LCocoaWindow::cid)", false, "ID: %d", cid);
    auto* view = new LCocoaPaintControlImpl(appkit::MakeRect(0, 0, 0, 0), cid, static_cast<LWindow*>(this));
    if (hwndDlg)
        hwndDlg->AddSubview(view);
    // Gives up the creation reference, so the returned handle carries none for the caller to
    // release.
    view->Release();
    return view;
}

LWindowHandle LMacWindow::AddPaintControl(int cid, const LPaintControlFlags& flags)
{
    return AddPaintControl(cid, 0, 0, 0, 0, flags);
}

LWindowHandle LMacWindow::AddPaintControl(int cid, int x, int y, int w, int h, const LPaintControlFlags& flags)
{
    appkit::Rect frame = appkit::MakeRect(x, y, w, h);
    appkit::View* made = nullptr;
    // Either scroll flag is enough to wrap the paint view, and the handle returned is then the
    // scroll view, not the paint view.
    if (flags.bHorzScroll || flags.bVertScroll) {
        auto* scroll = new LCustomCocoaScrollView(frame, cid);
        scroll->SetHasVerticalScroller(flags.bVertScroll);
        scroll->SetHasHorizontalScroller(flags.bHorzScroll);
        appkit::Rect visible = scroll->DocumentVisibleRect();
        // The scroll view already carries cid, so the inner view gets the tag -1. It starts out
        // filling the visible area.
        auto* view = new LCocoaPaintControlImpl(appkit::MakeRect(0, 0, visible.size.width, visible.size.height), -1,
                                                static_cast<LWindow*>(this));
        scroll->setSubView(view);
        view->Release();
        made = scroll;
    } else {
        made = new LCocoaPaintControlImpl(frame, cid, static_cast<LWindow*>(this));
    }
    if (hwndDlg)
        hwndDlg->AddSubview(made);
    made->Release();
    return made;
}
