/*
 * Decides which key presses a window or panel takes as key equivalents, and keeps floating panels
 * from covering other applications. Both window classes first hand a plain space to the delegate
 * and then try the usual equivalents; the panel also stops keys left over during text editing. A
 * floating panel registers two application observers that lower and raise its level.
 */
#include "kitbase/mac/lcocoawindowimpl.h"

#include "platform/appkit/application.h"
#include "platform/appkit/textfield.h"
#include "platform/corefoundation/notificationcenter.h"

bool LCocoaIsPlainSpace(const appkit::Event& event)
{
    // Shift+Space or a longer string does not count.
    return event.characters == " " && (event.modifierFlags & appkit::kEventModifierDeviceIndependentMask) == 0;
}

namespace {

// A plain space goes to the delegate's key handling, never to a button whose key equivalent it is.
bool SpaceToDelegate(appkit::Window& window, const appkit::Event& event)
{
    if (!LCocoaIsPlainSpace(event))
        return false;
    if (appkit::WindowDelegate* delegate = window.Delegate())
        delegate->KeyDown(window, event);
    // The space counts as handled even when there is no delegate.
    return true;
}

} // namespace

bool LCocoaWindowImpl::PerformKeyEquivalent(const appkit::Event& event)
{
    if (SpaceToDelegate(*this, event))
        return true;
    return appkit::Window::PerformKeyEquivalent(event);
}

bool LCocoaPanelImpl::PerformKeyEquivalent(const appkit::Event& event)
{
    if (SpaceToDelegate(*this, event))
        return true;
    if (appkit::Window::PerformKeyEquivalent(event))
        return true;
    // A key the text being edited did not take as an equivalent goes no further.
    return dynamic_cast<appkit::TextField*>(FirstResponder()) != nullptr;
}

LCocoaPanelImpl::~LCocoaPanelImpl()
{
    // The observer callbacks capture this and must not outlive the panel.
    RemoveObservers();
}

void LCocoaPanelImpl::setWorksWhenModal(bool works)
{
    (void)works;
    bIsKeyPanel = true;
}

bool LCocoaPanelImpl::isFloatingPanel() const
{
    // Read from the level, so a panel lowered while the application is inactive reports false.
    return Level() == appkit::kFloatingWindowLevel;
}

void LCocoaPanelImpl::RemoveObservers()
{
    cf::NotificationCenter& centre = cf::NotificationCenter::Default();
    if (appDeactivationObserver)
        centre.RemoveObserver(appDeactivationObserver);
    if (appActivationObserver)
        centre.RemoveObserver(appActivationObserver);
    // Zero means not registered; setFloatingPanel() tests it before adding observers.
    appDeactivationObserver = 0;
    appActivationObserver = 0;
}

void LCocoaPanelImpl::setFloatingPanel(bool floating)
{
    SetLevel(floating ? appkit::kFloatingWindowLevel : appkit::kNormalWindowLevel);
    if (!floating) {
        RemoveObservers();
        return;
    }
    // A repeated call must not register a second pair.
    if (appDeactivationObserver)
        return;
    cf::NotificationCenter& centre = cf::NotificationCenter::Default();
    // While the application is in the background a visible floating panel does not cover the
    // other applications' windows.
    appDeactivationObserver =
        centre.AddObserver(appkit::kApplicationWillResignActiveNotification, nullptr, [this](const std::string&, const void*) {
            if (StyleMask() & appkit::kWindowStyleFullScreen)
                return;
            // Remembered so that activation raises only a panel that was lowered here; a hidden
            // one keeps its floating level.
            wasVisible = IsVisible();
            if (wasVisible) {
                SetLevel(appkit::kNormalWindowLevel);
                // Works although the application is no longer active.
                OrderFrontRegardless();
            }
        });
    appActivationObserver =
        centre.AddObserver(appkit::kApplicationWillBecomeActiveNotification, nullptr, [this](const std::string&, const void*) {
            if (StyleMask() & appkit::kWindowStyleFullScreen)
                return;
            if (wasVisible)
                SetLevel(appkit::kFloatingWindowLevel);
        });
}
