#pragma once
// The platform windows, content view and window delegate behind an LWindow.

#include "kitbase/mac/lcocoawindow.h"
#include "platform/appkit/view.h"
#include "platform/appkit/window.h"

class LCocoaWindowImpl : public appkit::Window {
public:
    LCocoaWindowImpl(const appkit::Rect& contentRect, unsigned mask) : appkit::Window(contentRect, mask, false) {}
};

class LCocoaPanelImpl : public appkit::Window {
public:
    LCocoaPanelImpl(const appkit::Rect& contentRect, unsigned mask) : appkit::Window(contentRect, mask, true) {}
};

// The content view of a window, or the view of an embedded window.
class LCocoaWindowContentView : public appkit::View {
public:
    LCocoaWindowContentView(const appkit::Rect& frameRect, LMacWindow* window) : appkit::View(frameRect), kitbaseWindow(window) {}

    LMacWindow* kitbaseWindow;
    bool bEmbeddedWindowView = false;
};

// The window's delegate: shows and closes the platform window for the window object, and turns
// the close button into the Cancel command.
class LMacWindowManager : public appkit::WindowDelegate {
public:
    LMacWindowManager(appkit::Window* window, LMacWindow* kitbaseWindow);
    ~LMacWindowManager() override;

    void showWindow(appkit::Window* window);
    // Detaches from the platform window and closes it (it is released when closed).
    void closeWindow();
    // Lays the controls out again after a change of size or font.
    void relayoutControls();
    // No full-screen transitions on this platform: hides and frames apply at once.
    bool isInFullScreenTransition() const { return false; }

    bool WindowShouldClose(appkit::Window& window) override;

private:
    appkit::Window* window;
    LMacWindow* kitbaseWindow;
};
