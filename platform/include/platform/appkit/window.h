#pragma once
// A window or panel: one top-level widget. The frame is kept here in Cocoa global points (the
// truth the program reads back); the window system gets the rounded client rectangle, the frame
// less a title band on top. Windows are counted like views; a window released when closed gives
// up its own count on Close. Main thread only.

#include <string>
#include <vector>

#include "platform/appkit/event.h"
#include "platform/appkit/geometry.h"
#include "platform/appkit/screen.h"

namespace appkit {

class Menu;
class Toolbar;
class ToolbarItem;
class View;
class Window;
struct WindowWidgetAccess;

enum WindowStyleMask : unsigned {
    kWindowStyleBorderless = 0,
    kWindowStyleTitled = 1,
    kWindowStyleClosable = 2,
    kWindowStyleMiniaturizable = 4,
    kWindowStyleResizable = 8,
    // A panel that never becomes key nor takes the activation from another window when shown
    // (tips): the window system's tooltip kind of window.
    kWindowStyleNonactivatingPanel = 0x80,
    // Set while the window is in full screen.
    kWindowStyleFullScreen = 0x4000,
};

// Window levels, Cocoa's numbers; a level above the normal one stays on top.
enum WindowLevel : int {
    kNormalWindowLevel = 0,
    kFloatingWindowLevel = 3,
    kModalPanelWindowLevel = 8,
    kPopUpMenuWindowLevel = 101,
};

// Notifications posted to the default notification centre with the window as object.
constexpr const char kWindowDidChangeBackingPropertiesNotification[] = "NSWindowDidChangeBackingPropertiesNotification";
constexpr const char kWindowDidChangeOcclusionStateNotification[] = "NSWindowDidChangeOcclusionStateNotification";
constexpr const char kWindowDidBecomeKeyNotification[] = "NSWindowDidBecomeKeyNotification";
constexpr const char kWindowDidResignKeyNotification[] = "NSWindowDidResignKeyNotification";

// The occlusion state's bit for a window of which some part can be seen.
constexpr unsigned kWindowOcclusionStateVisible = 2;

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
    virtual void WindowWillClose(Window& window) { (void)window; }
    virtual void WindowDidBecomeKey(Window& window) { (void)window; }
    virtual void WindowDidResignKey(Window& window) { (void)window; }
    virtual void WindowWillMiniaturize(Window& window) { (void)window; }
    virtual void WindowDidDeminiaturize(Window& window) { (void)window; }
    // The user is resizing the window: the frame is still the one before; the answer is the size
    // the frame takes.
    virtual Size WindowWillResize(Window& window, const Size& proposed)
    {
        (void)window;
        return proposed;
    }
    // The frame's size changed, by the user or by the program.
    virtual void WindowDidResize(Window& window) { (void)window; }
    // Zooming (maximising) asks first; false refuses it.
    virtual bool WindowShouldZoom(Window& window, const Rect& newFrame)
    {
        (void)window;
        (void)newFrame;
        return true;
    }
    // Full screen has no transition here: "will" and "did" come back to back around the change.
    virtual void WindowWillEnterFullScreen(Window& window) { (void)window; }
    virtual void WindowDidEnterFullScreen(Window& window) { (void)window; }
    virtual void WindowWillExitFullScreen(Window& window) { (void)window; }
    virtual void WindowDidExitFullScreen(Window& window) { (void)window; }
    // Escape that no view used.
    virtual void CancelOperation(Window& window, const Event& event)
    {
        (void)window;
        (void)event;
    }
    // A key the window's key equivalents handed on (the space bar).
    virtual void KeyDown(Window& window, const Event& event)
    {
        (void)window;
        (void)event;
    }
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
    // The window stands for the file at the path: the title becomes the file's name (the last
    // part of the path) and the path is kept as the window's file.
    void SetTitleWithRepresentedFilename(const std::string& path);
    // The path given last, or empty.
    std::string RepresentedFilename() const;
    unsigned CollectionBehavior() const { return collectionBehavior; }
    void SetCollectionBehavior(unsigned behavior) { collectionBehavior = behavior; }

    Rect Frame() const { return frame; }
    void SetFrame(const Rect& frame, bool display);
    void SetFrameOrigin(const Point& origin);
    Rect ContentRectForFrameRect(const Rect& frameRect) const;
    // The content rectangle a window of that style mask would have in the frame.
    static Rect ContentRectForFrameRect(const Rect& frameRect, unsigned styleMask);
    Rect FrameRectForContentRect(const Rect& contentRect) const;
    // The title band above the content: 0 unless a test sets it (the window manager's decoration
    // lies outside the client rectangle and is unknown before the window is mapped).
    static double TitleBandHeight();
    static void SetTitleBandHeight(double points);
    double ToolbarHeight() const { return toolbarHeight; }

    // Window base coordinates (points from the frame's bottom-left, y up) to Cocoa global ones
    // and back.
    Rect ConvertRectToScreen(const Rect& rect) const;
    Rect ConvertRectFromScreen(const Rect& rect) const;
    // The frame moved (and shortened when taller) so that its top lies inside the screen's
    // visible frame, as a window is kept from hiding its title above the screen.
    static Rect ConstrainFrameRect(const Rect& frame, const Screen& screen);
    // The smallest size the user may give the frame; none by default.
    Size MinSize() const { return minSize; }
    void SetMinSize(const Size& size);
    // Kind of kWindowOcclusionStateVisible while some part of the window can be seen.
    unsigned OcclusionState() const;
    // Clicks go through the window to what lies below.
    void SetIgnoresMouseEvents(bool ignore);

    // The screen that holds most of the frame; its scale is the window's backing scale factor.
    bool GetScreen(Screen& screen) const;
    double BackingScaleFactor() const;

    // A toolbar band of the given height in points between the frame's top (below the title
    // band) and the content view; 0 takes it away. The content view gives up that height.
    void SetToolbarHeight(double points);
    bool HasVisibleToolbar() const { return toolbarHeight > 0; }
    // Attaches the toolbar (retained; an earlier one is detached and released; null takes it
    // away). An empty toolbar is first filled with its delegate's default items. While it is
    // visible its items are shown in the band, which is then as high as the tallest item plus
    // the band's margins.
    void SetToolbar(Toolbar* toolbar);
    Toolbar* GetToolbar() const { return toolbarModel; }
    // The place of a shown item in the band, in points from the band's top left; zero when the
    // item is not shown.
    Rect ToolbarItemFrame(const ToolbarItem* item) const;
    // Space around the items in the band (above, below and before the first), and between two
    // items, in points.
    static constexpr double kToolbarMarginY = 4;
    static constexpr double kToolbarItemSpacing = 8;

    // The menu bar shown inside the window, above the toolbar (the desktop has no menu bar of
    // its own): the top-level items of the menu (retained; null takes the bar away), the first
    // under the title given. The bar lies outside the frame, as a title bar does: the frame, the
    // content and the toolbar keep their sizes.
    void SetMenuBar(Menu* menu, const std::string& firstTitle);
    Menu* MenuBar() const { return menuBarModel; }
    // The titles the bar shows now, in order (tests read them).
    std::vector<std::string> MenuBarTitles() const;

    // Retains the view; the earlier content view is taken out and released.
    void SetContentView(View* view);
    View* ContentView() const { return contentView; }
    void SetDelegate(WindowDelegate* value) { delegate = value; }
    WindowDelegate* Delegate() const { return delegate; }

    bool IsVisible() const;
    bool IsKeyWindow() const;
    void MakeKeyAndOrderFront();
    void OrderOut();
    // Brings the window to the front of its level without making it key.
    void OrderFrontRegardless();

    int Level() const { return level; }
    void SetLevel(int value);

    // Child windows stay above their parent; a window has at most one parent.
    void AddChildWindow(Window* child);
    void RemoveChildWindow(Window* child);
    const std::vector<Window*>& ChildWindows() const { return children; }
    Window* ParentWindow() const { return parentWindow; }

    bool IsMiniaturized() const;
    void Miniaturize();
    void Deminiaturize();
    // Asks the delegate, then maximises or restores.
    void Zoom();
    bool IsZoomed() const;
    // Enters or leaves full screen (the style mask's full-screen bit tells which it is in).
    void ToggleFullScreen();
    // Asks to close as the close box does: the delegate may refuse.
    void PerformClose();

    // The window's key equivalents: the space bar and the other keys go through here before the
    // focused view sees them; true when the key was used (it goes no further). By default each
    // view of the tree is offered the key (View::PerformKeyEquivalent) until one takes it.
    virtual bool PerformKeyEquivalent(const Event& event);
    // Hides the window, takes the content view out and, when released when closed, releases it.
    void Close();
    bool IsEnabled() const;
    void SetEnabled(bool enabled);

    // Null when the window itself is first responder.
    View* FirstResponder() const { return firstResponder; }
    // The current first responder is asked to resign first (a field ends its editing); null
    // makes the window itself first responder. False when refused.
    bool MakeFirstResponder(View* view);
    // The focus to the first view of the key-view loop that accepts it: the first control inside
    // the content view that does, or the content view itself when none does.
    void SelectNextKeyView();
    // The focus to the view after (before) the given one in the key-view loop: the views that
    // accept the focus, shown and enabled, in the order of the view tree, round at the ends.
    void SelectKeyViewFollowingView(View* view);
    void SelectKeyViewPrecedingView(View* view);

protected:
    virtual ~Window();

private:
    friend struct WindowWidgetAccess;
    friend class Toolbar;
    friend void WindowForgetView(Window& window, View* view);
    // The band shows the attached toolbar's items as they are now.
    void ToolbarChanged();
    void ApplyGeometry();
    // The widget follows the parent window, or its lack of one.
    void ApplyParentWindow();
    void PlaceContentView();
    // The window system moved, resized or maximised the window (the user did): taken in on a
    // later pass, once the window system's events of the change have all arrived.
    void OutsideGeometryChanged();
    void TakeOutsideGeometry();
    void SelectKeyViewBeside(View* view, int step);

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
    int level = kNormalWindowLevel;
    std::vector<Window*> children;
    Window* parentWindow = nullptr;
    // The frame to go back to after full screen or zoom.
    Rect frameBeforeFullScreen;
    Rect frameBeforeZoom;
    bool zoomed = false;
    bool outsideGeometryPending = false;
    double toolbarHeight = 0;
    Size minSize;
    class ToolbarBand;
    ToolbarBand* toolbar = nullptr;
    class MenuBarBand;
    MenuBarBand* menuBar = nullptr;
    Menu* menuBarModel = nullptr;
    // The bar's height in pixels; 0 without one.
    int MenuBarPixels() const;
    Toolbar* toolbarModel = nullptr;
};

} // namespace appkit
