#pragma once
// The window's delegate: turns the platform window's notifications (close request, key state,
// miniaturising, zoom, scale and exposure changes, full screen) into calls on the window object,
// measures the window's character unit, and keeps the actions that must wait until full screen
// has been left.

#include <cstdint>
#include <memory>
#include <vector>

#include "kitbase/mac/lcocoawindow.h"
#include "platform/appkit/window.h"

// On a window's content view: the window belongs to a full-screen presentation and keeps its
// collection behaviour.
extern const char kFullscreenWindowKey[];

class LMacWindowManager : public appkit::WindowDelegate {
public:
    LMacWindowManager(appkit::Window* window, LMacWindow* kitbaseWindow);
    ~LMacWindowManager() override;
    LMacWindowManager(const LMacWindowManager&) = delete;
    LMacWindowManager& operator=(const LMacWindowManager&) = delete;

    void showWindow(appkit::Window* window);
    // Detaches from the window object and the child windows, then closes the platform window
    // (once full screen has been left, when it is in full screen).
    void closeWindow();
    void relayoutControls();
    void updateCharacterSize();
    void addEmbeddedWindow(LMacWindow* window);
    void removeEmbeddedWindow(LMacWindow* window);
    // Posts the notification for every view under the view, depth first, each before its subviews.
    static void notifySubviewsOfView(appkit::View* view, const char* notification);

    // Commands sent to the window when the application becomes or stops being active, and when
    // the window becomes or stops being key (0: none).
    void handleAppActivation(int command);
    void handleAppDeactivation(int command);
    void handleActiveWindow(int command) { commandActiveWindow = command; }
    void handleDeactiveWindow(int command) { commandDeactiveWindow = command; }

    bool isWindowInFullScreen() const;
    bool isWindowTogglingFullScreen() const { return bTogglingFullScreenOut; }
    bool isInFullScreenTransition() const { return bTogglingFullScreenOut; }
    void hideWindowOnExitingFullScreen() { bHideOnExitingFromFullScreen = true; }
    void closeWindowOnExitingFullScreen() { bCloseOnExitingFromFullScreen = true; }
    void redrawWindowOnExitingFullScreen() { bRedrawOnExitingFromFullScreen = true; }
    void setWindowFrameOnExitingFullScreen(const appkit::Rect& frame) { rcFrameAfterFullScreenExiting = frame; }

    LMacWindow* kitbaseWindow() const { return pWindow; }
    void setKitbaseWindow(LMacWindow* owner) { pWindow = owner; }
    LResizable* resizableHandler() const { return pResizableHandler; }
    void setResizableHandler(LResizable* handler) { pResizableHandler = handler; }
    bool closeWindowByEsc() const { return _closeWindowByEsc; }
    void setCloseWindowByEsc(bool value) { _closeWindowByEsc = value; }
    float charWidthPixels() const { return fCharWidthPixels; }
    float charHeightPixels() const { return fCharHeightPixels; }
    float charWidthPoints() const { return fCharWidthPoints; }
    float charHeightPoints() const { return fCharHeightPoints; }

    // Escape at the end of the responder chain.
    void cancel(const appkit::Event* event);

    bool WindowShouldClose(appkit::Window& window) override;
    void WindowWillClose(appkit::Window& window) override;
    void WindowDidBecomeKey(appkit::Window& window) override;
    void WindowDidResignKey(appkit::Window& window) override;
    void WindowWillMiniaturize(appkit::Window& window) override;
    void WindowDidDeminiaturize(appkit::Window& window) override;
    bool WindowShouldZoom(appkit::Window& window, const appkit::Rect& newFrame) override;
    appkit::Size WindowWillResize(appkit::Window& window, const appkit::Size& proposed) override;
    void WindowDidResize(appkit::Window& window) override;
    void WindowWillEnterFullScreen(appkit::Window& window) override;
    void WindowDidEnterFullScreen(appkit::Window& window) override;
    void WindowWillExitFullScreen(appkit::Window& window) override;
    void WindowDidExitFullScreen(appkit::Window& window) override;
    void KeyDown(appkit::Window& window, const appkit::Event& event) override;
    void CancelOperation(appkit::Window& window, const appkit::Event& event) override;

    void handleScaleFactorChange();
    void handleOcclusionStageChange();
    // Marks the window's view for display, or leaves it to the end of a full-screen transition.
    void redraw();

private:
    void sendCommand(int command);
    void stopObserving();

    appkit::Window* window;
    LMacWindow* pWindow;
    std::vector<LMacWindow*> arrEmbeddedWindows;
    float fCharWidthPoints = 8;
    float fCharHeightPoints = 17;
    float fSystemFontSizePoints = 0;
    appkit::Rect rcFrameAfterFullScreenExiting{};
    LResizable* pResizableHandler = nullptr;
    float fCharWidthPixels = 8;
    float fCharHeightPixels = 17;
    appkit::Rect rcPreviousFrame{};
    bool bTogglingFullScreenOut = false;
    bool bCloseOnExitingFromFullScreen = false;
    bool bHideOnExitingFromFullScreen = false;
    bool bRedrawOnExitingFromFullScreen = false;
    bool _closeWindowByEsc = false;
    int commandActivateApp = 0;
    int commandDeactivateApp = 0;
    int commandActiveWindow = 0;
    int commandDeactiveWindow = 0;
    std::vector<uint64_t> observers;
    uint64_t appActivationObserver = 0;
    uint64_t appDeactivationObserver = 0;
};
