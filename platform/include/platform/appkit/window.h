#pragma once
// A window or panel: one top-level widget. The frame is kept here in Cocoa global points (the
// truth the program reads back); the window system gets the rounded client rectangle, the frame
// less a title band on top. Windows are counted like views; a window released when closed gives
// up its own count on Close. Main thread only.

#include <string>

#include "platform/appkit/geometry.h"
#include "platform/appkit/screen.h"

namespace appkit {

class View;
class Window;
struct WindowWidgetAccess;

enum WindowStyleMask : unsigned {
    kWindowStyleBorderless = 0,
    kWindowStyleTitled = 1,
    kWindowStyleClosable = 2,
    kWindowStyleMiniaturizable = 4,
    kWindowStyleResizable = 8,
};

// What a window asks of and tells its delegate.
class WindowDelegate {
public:
    virtual ~WindowDelegate() = default;
    // The close button or the window manager asks to close; false keeps the window.
    virtual bool WindowShouldClose(Window& window)
    {
        (void)window;
        return true;
    }
    virtual void WindowDidBecomeKey(Window& window) { (void)window; }
    virtual void WindowDidResignKey(Window& window) { (void)window; }
};

class Window {
public:
    // contentRect in Cocoa global points; a panel is a tool window that stays above its owner.
    Window(const Rect& contentRect, unsigned styleMask, bool panel);
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    void Retain();
    void Release();
    void SetReleasedWhenClosed(bool release) { releasedWhenClosed = release; }

    bool IsPanel() const { return panel; }
    unsigned StyleMask() const { return styleMask; }
    void SetStyleMask(unsigned mask);
    std::string Title() const;
    void SetTitle(const std::string& title);
    unsigned CollectionBehavior() const { return collectionBehavior; }
    void SetCollectionBehavior(unsigned behavior) { collectionBehavior = behavior; }

    Rect Frame() const { return frame; }
    void SetFrame(const Rect& frame, bool display);
    void SetFrameOrigin(const Point& origin);
    Rect ContentRectForFrameRect(const Rect& frameRect) const;
    Rect FrameRectForContentRect(const Rect& contentRect) const;
    // The title band above the content: 0 unless a test sets it (the window manager's decoration
    // lies outside the client rectangle and is unknown before the window is mapped).
    static double TitleBandHeight();
    static void SetTitleBandHeight(double points);

    // The screen that holds most of the frame; its scale is the window's backing scale factor.
    bool GetScreen(Screen& screen) const;
    double BackingScaleFactor() const;

    // Retains the view; the earlier content view is taken out and released.
    void SetContentView(View* view);
    View* ContentView() const { return contentView; }
    void SetDelegate(WindowDelegate* value) { delegate = value; }
    WindowDelegate* Delegate() const { return delegate; }

    bool IsVisible() const;
    bool IsKeyWindow() const;
    void MakeKeyAndOrderFront();
    void OrderOut();
    // Hides the window, takes the content view out and, when released when closed, releases it.
    void Close();
    bool IsEnabled() const;
    void SetEnabled(bool enabled);

    // Null when the window itself is first responder.
    View* FirstResponder() const { return firstResponder; }
    // The current first responder is asked to resign first (a field ends its editing); null
    // makes the window itself first responder. False when refused.
    bool MakeFirstResponder(View* view);
    // The focus to the first view of the key-view loop that accepts it.
    void SelectNextKeyView();

protected:
    virtual ~Window();

private:
    friend struct WindowWidgetAccess;
    friend void WindowForgetView(Window& window, View* view);
    void ApplyGeometry();

    class Widget;
    Widget* widget;
    Rect frame;
    unsigned styleMask;
    bool panel;
    bool releasedWhenClosed = false;
    unsigned collectionBehavior = 0;
    int retainCount = 1;
    View* contentView = nullptr;
    View* firstResponder = nullptr;
    WindowDelegate* delegate = nullptr;
};

} // namespace appkit
