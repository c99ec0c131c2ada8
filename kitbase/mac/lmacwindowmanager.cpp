/*
 * Acts as the delegate of one platform window and passes its events on to the window object behind
 * it: key status, miniaturizing, resizing, full screen, scale changes, closing and Escape.
 * closeWindow clears pWindow before the platform window goes, so a null pWindow means the owner
 * has let go. A callback may close the window, so the key status handlers check that they are
 * still its delegate before going on. Closing and redrawing in full screen are put off by flags,
 * which WindowDidExitFullScreen turns into one action on a later run loop pass.
 */
#include "kitbase/mac/lmacwindowmanager.h"

#include <cmath>

#include "kitbase/gen/ldebug.h"
#include "kitbase/mac/lcocoaviewbase.h"
#include "kitbase/mac/lcocoawindowimpl.h"
#include "kitbase/mac/lcommands.h"
#include "kitbase/mac/lcontrolservices.h"
#include "kitbase/mac/lkeyhandler.h"
#include "kitbase/mac/lmainwindow.h"
#include "kitbase/mac/lmousehandler.h"
#include "kitbase/mac/lresizable.h"
#include "platform/appkit/application.h"
#include "platform/appkit/font.h"
#include "platform/corefoundation/notificationcenter.h"
#include "platform/corefoundation/runloop.h"

const char kFullscreenWindowKey[] = "";

namespace {

// 26 + 26 + 10 = 62 characters. updateCharacterSize divides the measured width by that count, so
// the two must change together.
const char kCharacterUnitText[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr const char kViewFrameDidChangeNotification[] = "NSViewFrameDidChangeNotification";
// Full-screen presentation: hide the Dock, auto-hide the menu bar, full screen.
constexpr unsigned kFullScreenPrimary = 0x80;

void Trace(const char* function, const char* text)
{
    // The text goes in as an argument of a fixed format, so a percent sign in it is printed and
    // not read as a conversion.
    LDebug::LogPrettyFunctionF(function, false, "%s", text);
}

} // namespace

LMacWindowManager::LMacWindowManager(appkit::Window* cocoaWindow, LMacWindow* owner)
    : window(cocoaWindow), pWindow(owner)
{
    // Needs pWindow, which the initialiser list has already set; with a null owner it only logs
    // and leaves the sizes alone.
    updateCharacterSize();
    cf::NotificationCenter& centre = cf::NotificationCenter::Default();
    // Both observers are limited to this window's notifications and capture this, so they have to
    // be removed before the object goes; stopObserving does that from the kept tokens.
    observers.push_back(centre.AddObserver(appkit::kWindowDidChangeBackingPropertiesNotification, cocoaWindow,
                                           [this](const std::string&, const void*) { handleScaleFactorChange(); }));
    observers.push_back(centre.AddObserver(appkit::kWindowDidChangeOcclusionStateNotification, cocoaWindow,
                                           [this](const std::string&, const void*) { handleOcclusionStageChange(); }));
}

LMacWindowManager::~LMacWindowManager()
{
    // closeWindow is expected to have run first, since it is what clears pWindow. The assertion
    // only logs, and the teardown below goes on regardless.
    if (pWindow)
        LDebug::LogAssertFunction(__PRETTY_FUNCTION__, "pWindow == nullptr", __FILE__, __LINE__);
    stopObserving();
    // The delegate is cleared only if it is still this object, so that one installed since then
    // stays in place.
    if (window && window->Delegate() == this)
        window->SetDelegate(nullptr);
}

// Reached from closeWindow, WindowWillClose, the deferred close and the destructor. The tokens are
// cleared once removed, so a second call finds nothing left to remove.
void LMacWindowManager::stopObserving()
{
    cf::NotificationCenter& centre = cf::NotificationCenter::Default();
    for (uint64_t token : observers)
        centre.RemoveObserver(token);
    observers.clear();
    if (appActivationObserver)
        centre.RemoveObserver(appActivationObserver);
    if (appDeactivationObserver)
        centre.RemoveObserver(appDeactivationObserver);
    appActivationObserver = 0;
    appDeactivationObserver = 0;
}

void LMacWindowManager::showWindow(appkit::Window* cocoaWindow)
{
    if (cocoaWindow)
        cocoaWindow->MakeKeyAndOrderFront();
}

// Detaches the owner at once, but closes the platform window now only when it is not in full
// screen or on its way out. Otherwise the manager stays on as delegate, and
// WindowDidExitFullScreen finishes the close without an owner.
void LMacWindowManager::closeWindow()
{
    Trace(__PRETTY_FUNCTION__, "");
    pWindow = nullptr;
    pResizableHandler = nullptr;
    appkit::Window* closing = window;
    if (!closing)
        return;
    // The children stay: they are only detached from this window.
    std::vector<appkit::Window*> children = closing->ChildWindows();
    // Walks a local list, because each removal changes the window's own list of children.
    for (appkit::Window* child : children)
        closing->RemoveChildWindow(child);
    if (isWindowInFullScreen()) {
        bCloseOnExitingFromFullScreen = true;
        closing->ToggleFullScreen();
    } else if (bTogglingFullScreenOut) {
        bCloseOnExitingFromFullScreen = true;
    } else {
        // The members are cleared and the delegate detached before Close, so the closing window
        // sends no more events here.
        window = nullptr;
        stopObserving();
        closing->SetDelegate(nullptr);
        closing->SetContentView(nullptr);
        closing->Close();
    }
    Trace(__PRETTY_FUNCTION__, "Returning");
}

void LMacWindowManager::relayoutControls()
{
    if (!pResizableHandler)
        return;
    if (!pResizableHandler->pThis) {
        LDebug::LogAssertFunction(__PRETTY_FUNCTION__, "pThis != nullptr", __FILE__, __LINE__);
        return;
    }
    pResizableHandler->RelayoutControls(*pResizableHandler->pThis);
}

// Works out the average character size in points and pixels and copies it into the owner and its
// embedded windows. The text is measured again only when the system font size has changed; the
// pixel sizes are renewed on each call with a screen, since the scale can change by itself.
void LMacWindowManager::updateCharacterSize()
{
    if (!pWindow) {
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true, "Invalid window");
        return;
    }
    float systemSize = (float)appkit::SystemFontSize();
    if (systemSize != fSystemFontSizePoints) {
        fSystemFontSizePoints = systemSize;
        appkit::Size measured = appkit::SizeWithSystemFont(kCharacterUnitText, systemSize);
        // For example, a measured width of 434 points gives 434 / 62 = 7 points a character, and
        // at a scale factor of 2 that becomes 14 pixels. The rounding is done in points, before
        // scaling.
        fCharWidthPoints = (float)std::round(measured.width / 62.0);
        fCharHeightPoints = (float)std::round(measured.height);
    }
    appkit::Screen screen;
    // A window that is on no screen keeps the pixel sizes it had before.
    if (window && window->GetScreen(screen)) {
        double scale = window->BackingScaleFactor();
        fCharWidthPixels = (float)(fCharWidthPoints * scale);
        fCharHeightPixels = (float)(fCharHeightPoints * scale);
    }
    auto copyInto = [&](LMacWindow* target) {
        target->charWidthPixels = fCharWidthPixels;
        target->charHeightPixels = fCharHeightPixels;
        target->charWidthPoints = fCharWidthPoints;
        target->charHeightPoints = fCharHeightPoints;
    };
    copyInto(pWindow);
    for (LMacWindow* embedded : arrEmbeddedWindows)
        if (embedded)
            copyInto(embedded);
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false,
                               "System font size (points): %.3f, Scale Factor: %.3f, Character size (pixels): %.3f x %.3f",
                               fSystemFontSizePoints, window ? window->BackingScaleFactor() : 1.0, fCharWidthPixels,
                               fCharHeightPixels);
}

// Only stores the pointer, without owning it; the character sizes reach the embedded window at the
// next updateCharacterSize. It has to be taken out with removeEmbeddedWindow before it is
// destroyed, or that copy would write to freed memory.
void LMacWindowManager::addEmbeddedWindow(LMacWindow* embedded)
{
    arrEmbeddedWindows.push_back(embedded);
}

void LMacWindowManager::removeEmbeddedWindow(LMacWindow* embedded)
{
    for (auto it = arrEmbeddedWindows.begin(); it != arrEmbeddedWindows.end(); ++it)
        if (*it == embedded) {
            // Removes one entry and returns at once, as the erase has made the iterator invalid. A
            // window added twice must be removed twice.
            arrEmbeddedWindows.erase(it);
            return;
        }
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true, "Not found");
}

// Posts the notification for each view below the given one, parents before their children; the
// given view itself gets none. The loop uses its own list, so an observer that changes the view's
// subviews does not upset the iteration.
void LMacWindowManager::notifySubviewsOfView(appkit::View* view, const char* notification)
{
    if (!view)
        return;
    std::vector<appkit::View*> subviews = view->Subviews();
    for (appkit::View* sub : subviews) {
        cf::NotificationCenter::Default().Post(notification, sub);
        notifySubviewsOfView(sub, notification);
    }
}

// The target is looked up through the content view, so with no owner or no window registered on
// the view the command is dropped with a log line. The command may close the window and destroy
// this manager, so nothing after it reads a member.
void LMacWindowManager::sendCommand(int command)
{
    LDebug::Log("Running command:", command, false);
    LWindow* target = pWindow ? LCocoaWindow::GetThisProperty(pWindow->hwndDlg) : nullptr;
    if (!target)
        LDebug::Log("Invalid window", false);
    else
        LViewSendCommandToWindow(command, 0, target);
    LDebug::Log("Finished running command:", command, false);
}

// Registers one observer at the first call; later calls only replace the command. The observer
// reads the command when the notification arrives, so a command of 0 silences it without removing
// it.
void LMacWindowManager::handleAppActivation(int command)
{
    commandActivateApp = command;
    if (appActivationObserver)
        return;
    // The null object means the notification is taken from any sender, unlike the window observers
    // of the constructor.
    appActivationObserver = cf::NotificationCenter::Default().AddObserver(
        appkit::kApplicationDidBecomeActiveNotification, nullptr, [this](const std::string&, const void*) {
            if (commandActivateApp)
                sendCommand(commandActivateApp);
        });
}

// Works as handleAppActivation does, with its own command and token, so that either can be set
// without the other.
void LMacWindowManager::handleAppDeactivation(int command)
{
    commandDeactivateApp = command;
    if (appDeactivationObserver)
        return;
    appDeactivationObserver = cf::NotificationCenter::Default().AddObserver(
        appkit::kApplicationDidResignActiveNotification, nullptr, [this](const std::string&, const void*) {
            if (commandDeactivateApp)
                sendCommand(commandDeactivateApp);
        });
}

bool LMacWindowManager::isWindowInFullScreen() const
{
    return window && (window->StyleMask() & appkit::kWindowStyleFullScreen);
}

// An embedded window redraws at once through its scroll container, or its own view if it has none.
// A top-level window in full screen, or leaving it, only notes the request, and
// WindowDidExitFullScreen carries it out.
void LMacWindowManager::redraw()
{
    if (!pWindow)
        return;
    if (!pWindow->bTopLevel) {
        LWindowHandle target = pWindow->pEmbeddedScrollContainer ? pWindow->pEmbeddedScrollContainer : pWindow->hwndDlg;
        if (target)
            target->SetNeedsDisplay();
        return;
    }
    if (isWindowInFullScreen() || bTogglingFullScreenOut) {
        bRedrawOnExitingFromFullScreen = true;
        return;
    }
    if (pWindow->hwndDlg)
        pWindow->hwndDlg->SetNeedsDisplay();
}

void LMacWindowManager::handleScaleFactorChange()
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "Scale factor: %.3f",
                               window ? window->BackingScaleFactor() : 0.0);
    if (!pWindow)
        return;
    // The character sizes come first, so that the views and the layout that follow work with
    // values for the new scale.
    updateCharacterSize();
    // No frame has changed here: the notification is posted so that subviews which observe it take
    // up the new scale.
    notifySubviewsOfView(window ? window->ContentView() : nullptr, kViewFrameDidChangeNotification);
    if (pResizableHandler)
        relayoutControls();
    redraw();
}

// The notification comes both when the window is covered and when it is uncovered; only a window
// that reports itself visible is redrawn.
void LMacWindowManager::handleOcclusionStageChange()
{
    if (!pWindow || !pWindow->hwndDlg || !pWindow->IsWindowVisible())
        return;
    Trace(__PRETTY_FUNCTION__, "Window became visible");
    redraw();
}

// Answers the close request. With no owner left there is nobody to ask, so the window may close;
// otherwise the owner can refuse.
bool LMacWindowManager::WindowShouldClose(appkit::Window& cocoaWindow)
{
    if (!pWindow) {
        Trace(__PRETTY_FUNCTION__, "Returning");
        return true;
    }
    cocoaWindow.MakeKeyAndOrderFront();
    // The main window's close box is the application's quit, with its checks.
    if (auto* main = dynamic_cast<LMainWindow*>(pWindow)) {
        bool close = main->EvWindowShouldClose();
        Trace(__PRETTY_FUNCTION__, close ? "Returning" : "Cancelled closing");
        return close;
    }
    // CmCancel is the owner's chance to refuse; false keeps the window open.
    if (!pWindow->CmCancel()) {
        Trace(__PRETTY_FUNCTION__, "Cancelled closing");
        return false;
    }
    if (isWindowInFullScreen()) {
        // Returning false keeps the window for now. The flag makes WindowDidExitFullScreen call
        // the owner's Close once full screen has ended.
        bCloseOnExitingFromFullScreen = true;
        cocoaWindow.ToggleFullScreen();
        return false;
    }
    Trace(__PRETTY_FUNCTION__, "Proceed with closing");
    // The close may destroy this delegate: nothing of it is touched afterwards.
    pWindow->Close();
    Trace(__PRETTY_FUNCTION__, "Returning");
    return true;
}

void LMacWindowManager::WindowWillClose(appkit::Window& cocoaWindow)
{
    (void)cocoaWindow;
    stopObserving();
}

void LMacWindowManager::WindowDidBecomeKey(appkit::Window& cocoaWindow)
{
    if (!pWindow)
        return;
    pWindow->EvWindowDidBecomeKey();
    // The window may have been closed by it, and this delegate destroyed with it.
    if (cocoaWindow.Delegate() != this || !pWindow)
        return;
    // The command can close the window just as the event above can, hence the same test after it.
    // The delegate is compared first because that reads no member of this object, which may be
    // gone by then.
    if (commandActiveWindow)
        sendCommand(commandActiveWindow);
    if (cocoaWindow.Delegate() != this || !pWindow || !pWindow->hwndDlg)
        return;
    unsigned behavior = cocoaWindow.CollectionBehavior();
    bool capable = false;
    // Full screen is offered only to a resizable window below no full-screen parent and not at the
    // modal panel level. A window already in full screen, or with a pointer under
    // kFullscreenWindowKey, keeps the behavior it has.
    if (!isWindowInFullScreen() && !pWindow->hwndDlg->AssociatedPointer(kFullscreenWindowKey)) {
        auto* parent = static_cast<LMacWindow*>(pWindow->hwndDlg->AssociatedPointer(kAssociatedParentLWindowKey));
        bool parentInFullScreen = parent && parent->wndwMgr && parent->wndwMgr->isWindowInFullScreen();
        capable = !parentInFullScreen && cocoaWindow.Level() != appkit::kModalPanelWindowLevel &&
                  (cocoaWindow.StyleMask() & appkit::kWindowStyleResizable);
    }
    // Only the one bit changes: 0x01 becomes 0x81 for a capable window, and 0x81 becomes 0x01 for
    // one that is not.
    if (!isWindowInFullScreen() && !pWindow->hwndDlg->AssociatedPointer(kFullscreenWindowKey))
        cocoaWindow.SetCollectionBehavior(capable ? (behavior | kFullScreenPrimary) : (behavior & ~kFullScreenPrimary));
}

void LMacWindowManager::WindowDidResignKey(appkit::Window& cocoaWindow)
{
    if (pWindow) {
        pWindow->EvWindowDidResignKey();
        // A dialog that closes when it loses the key status destroys this delegate with it.
        if (cocoaWindow.Delegate() == this && pWindow && commandDeactiveWindow)
            sendCommand(commandDeactiveWindow);
    }
    // Runs even without an owner, and touches no member, because this object may have been
    // destroyed above. Without it a capture could outlast the window's key status.
    LCocoaMouseCaptureImpl::sharedMouseCapture().releaseCapture();
}

void LMacWindowManager::WindowWillMiniaturize(appkit::Window& cocoaWindow)
{
    (void)cocoaWindow;
    LDebug::Log("void LMacWindow::EvWindowWillMiniaturize()", false);
    if (!pWindow)
        return;
    if (pWindow->IsWindowValid())
        LMacWindowBubbleTipHide(*pWindow, pWindow->bubbleTip);
    // Miniaturizing counts as hiding for the owner; WindowDidDeminiaturize answers it with EvShow.
    pWindow->EvHide();
    if (pResizableHandler)
        pResizableHandler->EvWindowWillMiniaturize(&cocoaWindow);
}

void LMacWindowManager::WindowDidDeminiaturize(appkit::Window& cocoaWindow)
{
    (void)cocoaWindow;
    Trace(__PRETTY_FUNCTION__, "");
    if (pWindow)
        pWindow->EvShow();
}

bool LMacWindowManager::WindowShouldZoom(appkit::Window& cocoaWindow, const appkit::Rect& newFrame)
{
    // Without a resize handler a zoom is always allowed.
    if (!pResizableHandler)
        return true;
    return pResizableHandler->EvWindowShouldZoom(&cocoaWindow, newFrame);
}

appkit::Size LMacWindowManager::WindowWillResize(appkit::Window& cocoaWindow, const appkit::Size& proposed)
{
    // Keeps the frame from before the change, which WindowDidResize hands to the resize handler as
    // the previous one. The proposed size is accepted as it is.
    if (pResizableHandler)
        rcPreviousFrame = cocoaWindow.Frame();
    return proposed;
}

void LMacWindowManager::WindowDidResize(appkit::Window& cocoaWindow)
{
    if (pResizableHandler)
        pResizableHandler->EvWindowDidResize(&cocoaWindow, rcPreviousFrame);
}

void LMacWindowManager::WindowWillEnterFullScreen(appkit::Window& cocoaWindow)
{
    (void)cocoaWindow;
    Trace(__PRETTY_FUNCTION__, "");
}

void LMacWindowManager::WindowDidEnterFullScreen(appkit::Window& cocoaWindow)
{
    (void)cocoaWindow;
    // The window is retained until the posted call has run. The manager is looked up again there
    // through the delegate, as it may have been detached or destroyed meanwhile.
    cocoaWindow.Retain();
    appkit::Window* held = &cocoaWindow;
    cf::RunLoop::Post([held] {
        if (auto* manager = dynamic_cast<LMacWindowManager*>(held->Delegate()))
            manager->relayoutControls();
        held->Release();
    });
}

void LMacWindowManager::WindowWillExitFullScreen(appkit::Window& cocoaWindow)
{
    (void)cocoaWindow;
    // Covers the time in which the style mask may no longer say full screen but the transition is
    // still running; closeWindow and redraw both test it.
    bTogglingFullScreenOut = true;
}

void LMacWindowManager::WindowDidExitFullScreen(appkit::Window& cocoaWindow)
{
    bTogglingFullScreenOut = false;
    // One deferred action, decided now and run on a later pass; it keeps the platform window, and
    // reads the window object only through the window's delegate then (the delegate may be gone).
    enum Action { kNone, kClose, kHide, kFrame, kRedraw } action = kNone;
    appkit::Rect frame{};
    // One request is taken for each exit, in the order close, hide, frame, redraw, and only that
    // one is cleared. A pending close thus wins over a new frame or a redraw.
    if (bCloseOnExitingFromFullScreen) {
        bCloseOnExitingFromFullScreen = false;
        action = kClose;
    } else if (bHideOnExitingFromFullScreen) {
        bHideOnExitingFromFullScreen = false;
        action = kHide;
    } else if (rcFrameAfterFullScreenExiting.size.width > 0 || rcFrameAfterFullScreenExiting.size.height > 0) {
        frame = rcFrameAfterFullScreenExiting;
        rcFrameAfterFullScreenExiting = appkit::Rect{};
        action = kFrame;
    } else if (bRedrawOnExitingFromFullScreen) {
        bRedrawOnExitingFromFullScreen = false;
        action = kRedraw;
    }
    if (action == kNone)
        return;
    cocoaWindow.Retain();
    appkit::Window* held = &cocoaWindow;
    cf::RunLoop::Post([held, action, frame] {
        auto* manager = dynamic_cast<LMacWindowManager*>(held->Delegate());
        LMacWindow* owner = manager ? manager->pWindow : nullptr;
        switch (action) {
        case kClose:
            // A valid owner closes itself, as after WindowShouldClose. With no owner, as after
            // closeWindow, the platform window is taken down here in the order closeWindow uses.
            if (owner && owner->IsWindowValid()) {
                owner->Close();
            } else {
                if (manager) {
                    manager->stopObserving();
                    manager->window = nullptr;
                }
                held->SetDelegate(nullptr);
                held->SetContentView(nullptr);
                held->Close();
            }
            break;
        case kHide:
            held->OrderOut();
            break;
        case kFrame:
            held->SetFrame(frame, true);
            break;
        case kRedraw:
            if (owner && owner->IsWindowVisible() && owner->hwndDlg)
                owner->hwndDlg->SetNeedsDisplay();
            break;
        case kNone:
            break;
        }
        held->Release();
    });
}

void LMacWindowManager::CancelOperation(appkit::Window& cocoaWindow, const appkit::Event& event)
{
    (void)cocoaWindow;
    cancel(&event);
}

void LMacWindowManager::KeyDown(appkit::Window& cocoaWindow, const appkit::Event& event)
{
    // The space the window kept from its buttons goes to the content view's key handling.
    if (appkit::View* content = cocoaWindow.ContentView())
        content->KeyDown(event);
}

// Offers Escape to the content view's key handler first, and a handler that takes it stops the
// window from being cancelled. A null event, or one that is not a key press, skips that offer.
void LMacWindowManager::cancel(const appkit::Event* event)
{
    if (event && event->type == appkit::kEventKeyDown && pWindow && pWindow->hwndDlg) {
        if (auto* content = dynamic_cast<LCocoaViewBase*>(pWindow->hwndDlg))
            if (LKeyHandler* handler = content->keyHandler())
                if (handler->EvKeyDown(LKey(LKey::kEscapeWord)))
                    return;
    }
    // Without this setting an Escape that nobody took ends here; with it the window gets the same
    // IDCANCEL command as from a cancel button.
    if (!_closeWindowByEsc)
        return;
    Trace(__PRETTY_FUNCTION__, "Cancelling window");
    LWindow* target = pWindow ? LCocoaWindow::GetThisProperty(pWindow->hwndDlg) : nullptr;
    if (!target) {
        LDebug::Log("Window is invalid", false);
        return;
    }
    LViewSendCommandToWindow(IDCANCEL, 0, target);
}
