/*
 * Creates, places, shows and tears down dialog windows on Cocoa, either as platform windows of
 * their own or as views embedded in another window. A view carries an associated pointer to its
 * LWindow, and commands, parent lookup and closing find their target through it. The path runs
 * from creation to InitCommon(), which fills and places the window, then through Command() to
 * Close(). Close() either stops a modal loop or goes on to DestroyCommon(), which nulls the view,
 * window and manager pointers that the destructor asserts are null. Sizes given in pixels are
 * divided by the backing scale factor, because Cocoa frames are in points.
 */
#include "kitbase/mac/lcocoawindow.h"

#include <algorithm>
#include <cmath>

#include "kitbase/gen/ldebug.h"
#include "kitbase/halvex/lhelppage.h"
#include "kitbase/ios/lioseventhandler.h"
#include "kitbase/mac/lcocoatabviewimpl.h"
#include "kitbase/mac/lcocoawindowimpl.h"
#include "kitbase/mac/lcommands.h"
#include "kitbase/mac/lcustomcocoascrollview.h"
#include "kitbase/mac/lcontrolservices.h"
#include "kitbase/unix/lthreadidentity.h"
#include "platform/appkit/application.h"
#include "platform/appkit/screen.h"
#include "platform/appkit/tablecellview.h"
#include "platform/appkit/toolbar.h"
#include "platform/corefoundation/notificationcenter.h"

// Links a view to its LWindow: set in CreateCocoaWindow(), read by GetThisProperty(), cleared in
// DestroyCommon().
const char kAssociatedLWindowKey[] = "";
const char kAssociatedParentLWindowKey[] = "";
const char kAssociatedParentWindowHandleKey[] = "";

namespace {

// The backing scale factor as the window code uses it: 0 is an error taken as 1, below 1 is 1.
double UsableScale(double scale)
{
    // Callers divide pixel sizes by the result, so zero must not get through.
    if (scale == 0) {
        LDebug::Log("Zero backing scale factor", true);
        return 1;
    }
    return scale < 1 ? 1 : scale;
}

appkit::Rect VisibleFrameOf(const appkit::Window& window)
{
    appkit::Screen screen;
    if (window.GetScreen(screen))
        return screen.visibleFrame;
    return appkit::Rect{};
}

// One axis of centring over a parent, kept inside the visible frame.
float CenteredOverParent(float parentOrigin, float parentSize, float ownSize, float visibleOrigin, float visibleSize)
{
    // With a parent at 100 of width 800, an own width of 400 and a visible range of 0 to 1440, the
    // origin is 100 + 400 - 200 = 300. With the parent at 1200 it would be 1400 and is pulled back
    // to 1440 - 400 = 1040.
    float origin = parentOrigin + parentSize / 2 - ownSize / 2;
    if (visibleOrigin < origin)
        return std::min(origin, visibleOrigin + visibleSize - ownSize);
    return visibleOrigin;
}

} // namespace

// ---- LCocoaWindow

void LCocoaWindow::EvWindowReady()
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "%s", "");
}

void LCocoaWindow::Close(int result)
{
    (void)result;
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true, "Close called when derived class does not override it");
}

void LCocoaWindow::Close()
{
    Close(IDCANCEL);
}

// Close() sets bClosing first, so a window whose modal loop is being stopped already counts as
// invalid although its view still exists. DestroyCommon() resets the flag.
bool LCocoaWindow::IsWindowValid() const
{
    return hwndDlg && hwndDlg->IsInHierarchy() && !bClosing;
}

LWindow* LCocoaWindow::GetThisProperty(LWindowHandle view)
{
    // The cast back adjusts nothing, so whoever stores the pointer must convert it to LWindow*
    // first, as CreateCocoaWindow() does.
    return view ? static_cast<LWindow*>(view->AssociatedPointer(kAssociatedLWindowKey)) : nullptr;
}

void LCocoaWindow::PostCommand(int command)
{
    // The target is looked up through the view, not taken from this. Once DestroyCommon() has
    // nulled hwndDlg, a command is logged and dropped.
    LWindow* window = GetThisProperty(hwndDlg);
    if (!window) {
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true, "Window is invalid");
        return;
    }
    LViewPostCommandToWindow(command, 0, window);
}

// An explicitly associated parent wins, which is how a top-level window finds the view it was
// created for. Otherwise the nearest superview that has an LWindow is the parent; views without
// one, such as plain containers, are stepped over.
LWindowHandle LCocoaWindow::GetParentHandle(LWindowHandle view)
{
    if (!view)
        return nullptr;
    if (LWindowHandle parent = view->AssociatedView(kAssociatedParentWindowHandleKey))
        return parent;
    for (LWindowHandle up = view->Superview(); up; up = up->Superview())
        if (GetThisProperty(up))
            return up;
    return nullptr;
}

void LCocoaWindow::PostParentCommand(int command)
{
    LWindow* parent = GetThisProperty(GetParentHandle(hwndDlg));
    if (!parent) {
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true, "Window is invalid");
        return;
    }
    LViewPostCommandToWindow(command, 0, parent);
}

void LCocoaWindow::SendParentCommand(int command)
{
    LWindow* parent = GetThisProperty(GetParentHandle(hwndDlg));
    if (!parent) {
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true, "Window is invalid");
        return;
    }
    LViewSendCommandToWindow(command, 0, parent);
}

// ---- LMacWindow

LMacWindow::LMacWindow()
    : charWidthPixels(8), charHeightPixels(17), charWidthPoints(8), charHeightPoints(17)
{
    LMacWindowBubbleTipCreate(bubbleTip);
    // The point sizes stay at 8 x 17 and only the pixel sizes are scaled: a factor of 2 gives 16 x
    // 34. Without a main screen both pairs are equal.
    appkit::Screen screen;
    if (appkit::MainScreen(screen)) {
        charWidthPixels *= (float)screen.backingScaleFactor;
        charHeightPixels *= (float)screen.backingScaleFactor;
    }
}

LMacWindow::~LMacWindow()
{
    // DestroyCommon() should have run by now; a pointer still set here means the window was
    // deleted without being closed.
    if (wndwMgr || wndw || hwndDlg) {
        LASSERTTEXT(wndwMgr == nullptr, "wndwMgr == nil");
        LASSERTTEXT(wndw == nullptr, "wndw == nil");
        LASSERTTEXT(hwndDlg == nullptr, "hwndDlg == nil");
    }
    // A window that was never torn down still ends its device notifications, which know it.
    if (notifyPort)
        UninstallDeviceAddedAndRemoveEventHandler();
    LMacWindowBubbleTipRelease(bubbleTip);
    gIOSEventHandlerList.RemoveWindow(this);
}

appkit::Window* LMacWindow::GetCocoaWindow(LWindowHandle view)
{
    LASSERTFUNC(LIsMainThread());
    return view ? view->GetWindow() : nullptr;
}

// Width and height are in pixels. On false nothing was created and wndw, wndwMgr and hwndDlg are
// still null.
bool LMacWindow::CreateCocoaWindow(int width, int height, unsigned styleMask, bool panel, LWindowHandle parent)
{
    LASSERTTEXT(wndw == nullptr, "wndw == nil");
    LASSERTTEXT(wndwMgr == nullptr, "wndwMgr == nil");
    if (!appkit::Application::Exists()) {
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true, "No window system");
        return false;
    }
    if (width == 0)
        width = 1;
    if (height == 0)
        height = 1;

    // The parent's screen decides both scale and position, so a child opens on the display its
    // parent is on.
    appkit::Screen screen;
    appkit::Window* parentWindow = GetCocoaWindow(parent);
    bool haveScreen = parentWindow ? parentWindow->GetScreen(screen) : appkit::MainScreen(screen);
    LASSERTTEXT(haveScreen, "screen != nil");
    double scale = UsableScale(haveScreen ? screen.backingScaleFactor : 1);
    // 800 x 600 pixels at a scale of 2 become 400 x 300 points.
    appkit::Size size{width / scale, height / scale};
    appkit::Rect visible = screen.visibleFrame;
    appkit::Rect frame = appkit::MakeRect(visible.origin.x + visible.size.width / 2 - size.width / 2,
                                          visible.origin.y + visible.size.height / 2 - size.height / 2, size.width,
                                          size.height);
    // Halving sizes can leave edges between pixels, for example x = 519.75 at a scale of 2, where
    // pixels lie 0.5 points apart. Each edge moves to the nearest pixel.
    frame = appkit::BackingAlignedRect(frame, scale, appkit::kAlignAllEdgesNearest);

    bPanel = panel;
    if (panel)
        wndw = new LCocoaPanelImpl(frame, styleMask);
    else
        wndw = new LCocoaWindowImpl(frame, styleMask);
    wndw->SetEnabled(true);

    wndwMgr = new LMacWindowManager(wndw, this);
    wndw->SetDelegate(wndwMgr);
    // Closing the window also releases it, which is why DestroyCommon() only nulls wndw and does
    // not delete it. The manager is different: DestroyCommon() deletes it.
    wndw->SetReleasedWhenClosed(true);

    auto* content = new LCocoaWindowContentView(frame, this);
    content->bEmbeddedWindowView = false;
    wndw->SetContentView(content);
    // The window keeps the view now.
    content->Release();
    hwndDlg = content;

    // From here on the view leads back to this object; PostCommand() and the parent search of
    // child views depend on it.
    hwndDlg->SetAssociatedPointer(kAssociatedLWindowKey, static_cast<LWindow*>(this));
    LASSERTTEXT(GetThisProperty(hwndDlg) == static_cast<LWindow*>(this), "GetThisProperty(hwndDlg) == this");
    bTopLevel = true;
    // The parent may be null; GetParentHandle() then falls back to the superviews.
    hwndDlg->SetAssociatedView(kAssociatedParentWindowHandleKey, parent);
    gIOSEventHandlerList.UpdateView(this);
    return true;
}

bool LMacWindow::CreateResizableModalWindow(int width, int height, LWindowHandle parent)
{
    CreateCocoaWindow(width, height, appkit::kWindowStyleTitled | appkit::kWindowStyleClosable |
                                         appkit::kWindowStyleResizable,
                      false, parent);
    return true;
}

// The returned view is not owned by the caller: its creation reference is released here and the
// view tree keeps it alive. hwndDlg is not assigned in this method. Returns null if the parent has
// no view yet.
LWindowHandle LMacWindow::CreateEmbeddedWindow(LWindow& parent, bool horzScroller, bool vertScroller)
{
    if (!parent.hwndDlg)
        return nullptr;
    bEmbeddedHorzScroller = horzScroller;
    bEmbeddedVertScroller = vertScroller;
    auto* view = new LCocoaWindowContentView(appkit::Rect{}, this);
    view->bEmbeddedWindowView = true;
    if (!horzScroller && !vertScroller) {
        parent.hwndDlg->AddSubview(view);
        view->Release();
        return view;
    }
    // The view scrolls inside a container of its own, which the parent holds instead.
    auto* scroll = new LCustomCocoaScrollView(appkit::Rect{}, -1);
    scroll->SetHasHorizontalScroller(horzScroller);
    scroll->SetHasVerticalScroller(vertScroller);
    // The view starts at the container's (empty) visible size.
    scroll->setSubView(view);
    view->Release();
    parent.hwndDlg->AddSubview(scroll);
    scroll->Release();
    // Showing, hiding, the visibility test and removal act on this container instead of the view,
    // so the scrollers go along with it.
    pEmbeddedScrollContainer = scroll;
    return view;
}

void LMacWindow::InitCommon(LCocoaDialogCenterMode mode, bool show)
{
    LASSERTTEXT(wndwMgr != nullptr, "wndwMgr != nil");
    LASSERTTEXT(wndw != nullptr, "wndw != nil");
    LASSERTTEXT(hwndDlg != nullptr, "hwndDlg != nil");
    // CenterDialog() and CenterToParent() set this to a nonzero value. If InitDialog() calls one
    // of them, that placement stands and the mode passed in is not applied.
    iPlacement = 0;
    if (wndw) {
        wndw->SetCollectionBehavior(wndw->CollectionBehavior() | 2);
        wndw->SetCollectionBehavior(wndw->CollectionBehavior() | 4);
    }
    InitDialog();
    // Needs the view association made at creation, since PostCommand() looks the window up through
    // hwndDlg.
    PostCommand(IDWINDOWREADY);
    if (iPlacement == 0) {
        if (mode == LCocoaDialogCenterOnScreen)
            CenterDialog();
        else if (mode == LCocoaDialogCenterToParent)
            CenterToParent();
    }
    EnableControls();
    bInitialised = true;
    if (wndwMgr)
        wndwMgr->relayoutControls();
    if (wndw)
        wndw->SelectNextKeyView();
    // InitDialog() may have shown the window already; it is then left alone, so show = false does
    // not hide it again.
    if (!IsWindowVisible())
        ShowWindow(show);
    DebugCheckCommandCallsSuper();
}

void LMacWindow::ShowWindow(bool show)
{
    // An embedded window has no platform window to order in or out, so its view or scroll
    // container is hidden within the owner's window.
    if (!bTopLevel) {
        LWindowHandle target = pEmbeddedScrollContainer ? pEmbeddedScrollContainer : hwndDlg;
        if (target)
            target->SetHidden(!show);
        return;
    }
    if (!wndw)
        return;
    if (!show) {
        wndw->OrderOut();
        return;
    }
    // A size below one point is only logged; the window is shown all the same.
    appkit::Rect frame = wndw->Frame();
    if (frame.size.width < 1 || frame.size.height < 1)
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true, "Invalid window size: %dx%d", (int)frame.size.width,
                                   (int)frame.size.height);
    if (wndwMgr)
        wndwMgr->showWindow(wndw);
}

bool LMacWindow::IsWindowVisible()
{
    if (bTopLevel)
        return wndw && wndw->IsVisible();
    LWindowHandle target = pEmbeddedScrollContainer ? pEmbeddedScrollContainer : hwndDlg;
    if (!target || !target->IsInHierarchy() || target->IsHiddenOrHasHiddenAncestor())
        return false;
    // A page of a tab that is not selected is out of sight.
    for (LWindowHandle at = target; at; at = at->Superview())
        if (LCocoaTabViewImpl::IsOnUnselectedPage(at))
            return false;
    return true;
}

void LMacWindow::SetCaption(const char* text)
{
    if (wndw)
        wndw->SetTitle(text ? text : "");
}

void LMacWindow::SetWindowCloseButton(bool closable)
{
    if (!wndw)
        return;
    // Only the closable bit changes; the other style bits are carried over.
    unsigned mask = wndw->StyleMask();
    wndw->SetStyleMask(closable ? (mask | appkit::kWindowStyleClosable) : (mask & ~appkit::kWindowStyleClosable));
}

bool LMacWindow::IsWindowResizable()
{
    return wndw && (wndw->StyleMask() & appkit::kWindowStyleResizable);
}

void LMacWindow::ResizableHandlerSet(LResizable* handler)
{
    if (wndwMgr)
        wndwMgr->setResizableHandler(handler);
}

void LMacWindow::CenterToParent()
{
    if (!wndw) {
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true, "Window not created");
        return;
    }
    // Same search order as GetParentHandle(): the associated parent first, then the nearest
    // superview with an LWindow.
    LWindowHandle parentView = hwndDlg ? hwndDlg->AssociatedView(kAssociatedParentWindowHandleKey) : nullptr;
    if (!parentView && hwndDlg)
        for (LWindowHandle up = hwndDlg->Superview(); up && !parentView; up = up->Superview())
            if (GetThisProperty(up))
                parentView = up;
    appkit::Window* parentWindow = GetCocoaWindow(parentView);
    if (!parentWindow) {
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true, "Parent is not initialized");
        return;
    }
    // Set only once a parent window is found. After a failed call from InitDialog() the value is
    // still 0, and InitCommon() goes on to apply its own mode.
    iPlacement = 1;
    appkit::Rect parent = parentWindow->Frame();
    appkit::Rect own = wndw->Frame();
    appkit::Rect visible = VisibleFrameOf(*wndw);
    float x = CenteredOverParent((float)parent.origin.x, (float)parent.size.width, (float)own.size.width,
                                 (float)visible.origin.x, (float)visible.size.width);
    float y = CenteredOverParent((float)parent.origin.y, (float)parent.size.height, (float)own.size.height,
                                 (float)visible.origin.y, (float)visible.size.height);
    appkit::Rect frame = appkit::MakeRect(x, y, own.size.width, own.size.height);
    wndw->SetFrame(appkit::BackingAlignedRect(frame, UsableScale(wndw->BackingScaleFactor()),
                                              appkit::kAlignAllEdgesNearest),
                   true);
}

void LMacWindow::CenterDialog()
{
    if (!wndw) {
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true, "Window not created");
        return;
    }
    iPlacement = 2;
    appkit::Rect own = wndw->Frame();
    appkit::Rect visible = VisibleFrameOf(*wndw);
    // Nothing is clamped here: a window 1200 wide on a visible width of 1000 starting at 0 gets x
    // = -100 and overhangs both sides equally.
    float x = (float)visible.origin.x + ((float)visible.size.width - (float)own.size.width) / 2;
    float y = (float)visible.origin.y + ((float)visible.size.height - (float)own.size.height) / 2;
    appkit::Rect frame = appkit::MakeRect(x, y, own.size.width, own.size.height);
    wndw->SetFrame(appkit::BackingAlignedRect(frame, UsableScale(wndw->BackingScaleFactor()),
                                              appkit::kAlignAllEdgesNearest),
                   true);
}

void LMacWindow::SizeDialogPixels(int width, int height)
{
    SizeDialogPixelsMac(width, height, false);
}

// Width and height are the content size in pixels, without the title band. The resize is not
// animated, whatever animate says.
void LMacWindow::SizeDialogPixelsMac(int width, int height, bool animate)
{
    (void)animate;
    if (!wndw)
        return;
    if (width == 0)
        width = 1;
    if (height == 0)
        height = 1;
    appkit::Screen screen;
    // A window that is on no screen, for instance one not yet shown, is measured by the main
    // screen.
    bool haveScreen = wndw->GetScreen(screen) || appkit::MainScreen(screen);
    LASSERTTEXT(haveScreen, "screen != nil");
    double scale = UsableScale(haveScreen ? screen.backingScaleFactor : 1);
    appkit::Rect current = appkit::ConvertRectToBacking(wndw->Frame(), scale);
    bool titled = (wndw->StyleMask() & appkit::kWindowStyleTitled) != 0;
    // For example, at a scale of 2 a frame from y = 100 to 400 points spans 200 to 800 pixels. A
    // content height of 400 with a title band of 22 points gives 444 pixels, so the new y is 800 -
    // 444 = 356 pixels, or 178 points, and the top stays at 400.
    double newHeight = height + (titled ? appkit::Window::TitleBandHeight() * scale : 0);
    // Keep the left and the top edge; Cocoa's y grows upward, so the top is the maximum.
    appkit::Rect pixels = appkit::MakeRect(current.origin.x, current.MaxY() - newHeight, width, newHeight);
    appkit::Rect frame = appkit::ConvertRectFromBacking(pixels, scale);
    wndw->SetFrame(frame, true);
    wndw->SetFrameOrigin(frame.origin);
}

// Derived classes handle their own commands and pass the rest on to here. CmOk() and CmCancel()
// can keep the window open by returning false.
void LMacWindow::Command(int command, int detail)
{
    (void)detail;
    switch (command) {
    case 0:
        // Command 0 is the probe sent by DebugCheckCommandCallsSuper(), so a derived class must
        // not use it for itself.
        bCommandReachedBase = true;
        break;
    case IDTOOLBARTOGGLE:
        // A window without a toolbar has nothing to show or hide.
        if (wndw && wndw->GetToolbar())
            wndw->GetToolbar()->SetVisible(!wndw->GetToolbar()->IsVisible());
        break;
    case IDHELP:
        CmHelp();
        return;
    case IDCANCEL:
        if (CmCancel())
            Close(IDCANCEL);
        break;
    case IDOK:
        // The window becomes first responder, so a field being edited commits its text first.
        if (wndw)
            wndw->MakeFirstResponder(nullptr);
        if (CmOk())
            Close(IDOK);
        break;
    case IDWINDOWREADY:
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "Calling EvWindowReady");
        EvWindowReady();
        break;
    default:
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "Command not handled iCommand= %d", command);
        break;
    }
    // Close() may have run just above, so this object has to outlive it. After a teardown the
    // pointers are null, IsWindowVisible() returns false and EnableControls() is not called on a
    // window that is gone.
    if (IsWindowVisible())
        EnableControls();
}

void LMacWindow::CmHelp()
{
    LOpenHelpPage(hwndDlg, "index");
}

void LMacWindow::DebugCheckCommandCallsSuper()
{
    // Cleared first, so that only this probe can set it. The probe is an ordinary command, so a
    // visible window also gets a call to EnableControls().
    bCommandReachedBase = false;
    Command(0, 0);
    if (!bCommandReachedBase)
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true,
                                   "Base class Command() wasn't called by derived class Command(). At the end of "
                                   "your Command(), in the 'default' case of the switch statement, call the base "
                                   "class Command().");
}

void LMacWindow::Close(int result)
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "Result: %d", result);
    bClosing = true;
    // The owner is the LWindow of the platform window's content view. For a top-level window that
    // is the window itself; for an embedded one it is the window around it, whose modal loop is
    // the one to end.
    appkit::Window* holder = GetCocoaWindow(hwndDlg);
    LWindow* owner = holder ? GetThisProperty(holder->ContentView()) : nullptr;
    bool embeddedInOwner = !bTopLevel && owner;
    bool inModalLoop = embeddedInOwner ? owner->bInModalLoop : bInModalLoop;
    // Without a modal loop the window is torn down at once and the result is only logged.
    if (!inModalLoop) {
        DestroyCommon();
        return;
    }
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "Stopping modal loop");
    // The view and the platform window are left in place here, since the modal loop is still on
    // the stack. With the flags cleared, a further Close() takes the DestroyCommon() branch.
    appkit::Application::StopModalWithCode(result);
    bInModalLoop = false;
    if (embeddedInOwner)
        owner->bInModalLoop = false;
}

// The order matters: hooks and observers run while view and window still exist, then the
// associations go, then the platform window, and last the pointers. A second call finds null
// pointers and tears nothing down again.
void LMacWindow::DestroyCommon()
{
    LWindow* parent = nullptr;
    if (hwndDlg) {
        if (appkit::Window* holder = GetCocoaWindow(hwndDlg)) {
            // A list cell being edited in place goes unconfirmed with its window: nothing typed
            // there is acted on (a rename) while the window is taken down.
            auto* cell = dynamic_cast<appkit::CellTextField*>(holder->FirstResponder());
            // The first responder belongs to the whole platform window. For an embedded window it
            // may be a cell elsewhere in the owner, whose editing must not be aborted.
            if (cell && cell->IsDescendantOf(hwndDlg))
                cell->AbortEditing();
            holder->MakeFirstResponder(nullptr);
        }
        LMacWindowReleaseCaptureOfView(hwndDlg);
        // The derived class cleans up here, while hwndDlg, wndw and the lookup through
        // GetThisProperty() still work.
        DestroyDialog();
        // A window that did not unbind its message handler stops receiving messages here.
        gIOSEventHandlerList.RemoveWindow(this);
        cf::NotificationCenter::Default().Post("LMacWindowDestroyNotification", wndw);
        DestroyPaintControls(hwndDlg);
        UninstallDeviceAddedAndRemoveEventHandler();
        // Read before the associations are cleared below; it is needed at the end to enable the
        // parent again.
        parent = static_cast<LWindow*>(hwndDlg->AssociatedPointer(kAssociatedParentLWindowKey));
        // From now on a lookup through this view yields null, so late commands no longer reach
        // this object.
        hwndDlg->SetAssociatedPointer(kAssociatedLWindowKey, nullptr);
        hwndDlg->SetAssociatedPointer(kAssociatedParentLWindowKey, nullptr);
        hwndDlg->SetAssociatedView(kAssociatedParentWindowHandleKey, nullptr);
        // An embedded window's view (or its scroll container) lies in its owner's tree: it goes now.
        if (!bTopLevel) {
            if (pEmbeddedScrollContainer)
                pEmbeddedScrollContainer->RemoveFromSuperview();
            else
                hwndDlg->RemoveFromSuperview();
        }
    }
    if (wndwMgr && bTopLevel) {
        wndwMgr->closeWindow();
        delete wndwMgr;
    } else if (wndwMgr) {
        // An embedded window only borrows its owner's platform window and delegate.
        wndwMgr->removeEmbeddedWindow(this);
    }
    // The destructor asserts on these, and CreateCocoaWindow() requires wndw and wndwMgr to be
    // null before it can build a new window.
    pEmbeddedScrollContainer = nullptr;
    hwndDlg = nullptr;
    wndwMgr = nullptr;
    wndw = nullptr;
    bClosing = false;
    // Done last, when this window is gone. A parent that is itself closing fails IsWindowValid()
    // and is left as it is.
    if (parent && parent->IsWindowValid() && parent->wndw)
        parent->wndw->SetEnabled(true);
}

void LMacWindow::DestroyPaintControls(LWindowHandle view)
{
    if (!view)
        return;
    // The subviews are collected first, so the loop does not walk a live list while controls are
    // destroyed. Children go before the view that holds them; the view passed in is not destroyed
    // itself.
    std::vector<LWindowHandle> subviews;
    LMacWindowTeardownSubviews(view, subviews);
    for (LWindowHandle subview : subviews) {
        DestroyPaintControls(subview);
        LMacWindowDestroyPaintControlOfView(subview);
    }
}
