#pragma once
// The platform windows, content view and window delegate behind an LWindow.

#include <cstdint>

#include "kitbase/mac/lcocoaviewbase.h"
#include "kitbase/mac/lcocoawindow.h"
#include "kitbase/mac/lmacwindowmanager.h"
#include "platform/appkit/view.h"
#include "platform/appkit/window.h"

// A window that can be disabled, and that never lets the space bar reach a button as its key
// equivalent: a plain space goes to the delegate's key handling.
class LCocoaWindowImpl : public appkit::Window {
public:
    LCocoaWindowImpl(const appkit::Rect& contentRect, unsigned mask) : appkit::Window(contentRect, mask, false) {}
    bool PerformKeyEquivalent(const appkit::Event& event) override;
};

// A panel; a floating one floats only while the application is active.
class LCocoaPanelImpl : public appkit::Window {
public:
    LCocoaPanelImpl(const appkit::Rect& contentRect, unsigned mask) : appkit::Window(contentRect, mask, true) {}
    bool PerformKeyEquivalent(const appkit::Event& event) override;

    void setWorksWhenModal(bool works);
    void setFloatingPanel(bool floating);
    bool isFloatingPanel() const;
    bool autoCloseOnFocusLost() const { return _autoCloseOnFocusLost; }
    void setAutoCloseOnFocusLost(bool value) { _autoCloseOnFocusLost = value; }

protected:
    ~LCocoaPanelImpl() override;

private:
    void RemoveObservers();

    bool wasVisible = false;
    uint64_t appDeactivationObserver = 0;
    uint64_t appActivationObserver = 0;
    bool bIsKeyPanel = false;
    bool _autoCloseOnFocusLost = false;
};

// A space with no modifier at all.
bool LCocoaIsPlainSpace(const appkit::Event& event);
