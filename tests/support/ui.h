#pragma once
// Driving windows in tests, in the program's terms. The widget application is started by the
// first call of UiStart in a test process (never from a static object); tests run offscreen on
// the screen case of the environment (scripts/testenv, tests/screens).

#include <cstdint>
#include <string>
#include <vector>

namespace appkit {
class ComboBox;
class Menu;
class PopUpButton;
class TabView;
class TextField;
class View;
class Window;
} // namespace appkit

namespace ui {

// Starts the widget application once per process. False when a display-less application object
// exists already in this process (a test that needs windows then skips).
bool Start();
// Runs the main loop until nothing posted is left, deferred deletions included.
void RunPending();
// Waits until the window is shown on its screen, so that its geometry has settled.
bool WaitExposed(appkit::Window& window);
// The user clicks into the field and types the text (the field starts editing).
void TypeText(appkit::TextField& field, const std::string& text);
// The live text shown in the field, which the field's value catches up with when editing ends.
std::string ShownText(appkit::TextField& field);
// The window system's client rectangle of the window, as x, y, width, height in its own
// top-left coordinates.
void ClientGeometry(appkit::Window& window, int& x, int& y, int& width, int& height);
// The user drags an edge or a corner of the window's frame by a distance in points (x to the
// right, y down), or the whole window, or clicks its maximise button: the window system's new
// geometry or state reaches the application as it would from a window manager.
enum class FrameEdge { Left, Right, Top, Bottom, TopLeft, TopRight, BottomLeft, BottomRight };
void DragFrameEdge(appkit::Window& window, FrameEdge edge, int dx, int dy);
void DragWindow(appkit::Window& window, int dx, int dy);
void ClickMaximizeButton(appkit::Window& window);
// The mouse through the window system, at a point of the view (points from its top left): a
// button goes down or up, or the pointer moves with the buttons that are down held.
// Cocoa's modifier flags give the keys held (Control is the Super key here).
void MousePress(appkit::View& view, double x, double y, unsigned modifierFlags = 0);
void MouseRelease(appkit::View& view, double x, double y, unsigned modifierFlags = 0);
void MouseMove(appkit::View& view, double x, double y);
// Two clicks in quick succession at the point: the second press is the window system's double
// click.
void MouseDoubleClick(appkit::View& view, double x, double y);
// The wheel turned over the point of the view: a vertical and a horizontal angle in eighths of a
// degree (120 is one notch, one line), or, with pixels, exact distances as a touch pad gives.
void Wheel(appkit::View& view, double x, double y, int vertical, int horizontal = 0, bool pixels = false);
// The right button pressed and released at a point of the view.
void RightClick(appkit::View& view, double x, double y);
// A key pressed and released at the focused view of the window (the window itself when none has
// the focus): a macOS key code with Cocoa's modifier flags, through the application's key
// handling.
void KeyClick(appkit::Window& window, unsigned short keyCode, unsigned modifierFlags = 0);
// One key going down (or repeating) or up alone, the same way. For a modifier key the flags are
// those held before it.
void KeyPress(appkit::Window& window, unsigned short keyCode, unsigned modifierFlags = 0, bool repeat = false);
void KeyRelease(appkit::Window& window, unsigned short keyCode, unsigned modifierFlags = 0);
// The window system tells the application that the keyboard layout changed.
void KeyboardLayoutChanged();
// The user clicks the pull-down button and, in the menu that opens, the item at that menu
// position; -1 closes the menu with Escape instead.
void PickPullDownItem(appkit::PopUpButton& button, int position);
// Opens the menu's widget as a person would (without showing it) and gives its entries: a line
// each, "-" for a separator, "✓ " before a checked entry; hidden entries left out.
std::vector<std::string> OpenedMenuEntries(appkit::Menu& menu);
// Chooses the entry of the opened menu's widget that reads the text; false when none does.
bool ChooseOpenedMenuEntry(appkit::Menu& menu, const std::string& text);
// The user opens the combo box's list with its button and picks the row (with the keys).
void PickComboBoxRow(appkit::ComboBox& box, int row);
// The user opens the combo box's list with its button (it stays open).
void OpenComboBoxList(appkit::ComboBox& box);
// The user clicks the tab at that index.
void ClickTab(appkit::TabView& tabView, int index);
// The application becomes or stops being the active one.
void SetApplicationActive(bool active);
// The view as the window system draws it, in device pixels: rows from the top, 0xAARRGGBB.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
    uint32_t At(int x, int y) const { return pixels[(size_t)y * width + x]; }
    // How many pixels of the rectangle are within tolerance of the colour (0xRRGGBB) in every
    // component.
    int Count(uint32_t rgb, int tolerance, int x, int y, int w, int h) const;
    // Written as a PNG for a person to look at (the folders are made); false when it could not be.
    bool Save(const std::string& path) const;
};
Picture GrabView(appkit::View& view);

// Input through the window system, as a person gives it: where a modal window blocks the
// window, nothing reaches it. Points are in the window's client area, in the window system's
// pixels.
// The centre of the view in its window's client area.
void CentreInWindow(appkit::View& view, int& x, int& y);
// The centre of the title of the window's menu bar entry at the index; false without one.
bool MenuBarTitleCentre(appkit::Window& window, int index, int& x, int& y);
// A click (press and release of the left button) at the point.
void ClickInWindow(appkit::Window& window, int x, int y);
// A letter key with Cocoa's modifier flags, typed into the window.
void TypeInWindow(appkit::Window& window, char letter, unsigned modifierFlags = 0);
// The window's close box.
void ClickCloseBox(appkit::Window& window);
// Clicks the button with the title in the alert shown now; false when no alert with such a
// button is up.
bool ClickAlertButton(const std::string& title);
// Clicks the entry with the text in the menu open now (one of the menu bar's); false when none is
// open or it has no such entry.
bool ClickOpenMenuEntry(const std::string& text);
// Closes the menu open now with Escape, typed into it; false when none is open.
bool EscapeOpenMenu();

// The texts of the view's tree (the view included) that the window system does not show whole,
// measured in the font each control draws with against the room it draws in: static texts and
// links (wrapped where they wrap), check boxes, radio buttons and push buttons (a pull-down's
// title too). One line each, "<text>: needs N, has M" in points; hidden controls left out.
std::vector<std::string> TextsCut(appkit::View& view);

// The texts of the view's tree (the view included, hidden controls and other tabs too) that name
// the keys or programs of another desktop: the glyphs of Command and Option, "Finder", "Apple
// Mail". Labels, buttons, group titles, list entries, pull-down menus, placeholders and tooltips.
std::vector<std::string> TextsNamingAnotherDesktop(appkit::View& view);

// QT_QPA_PLATFORM for a screen case of tests/screens ("one-1440x900-2x"...), for a child process.
std::string ScreenCasePlatform(const std::string& screenCase);

} // namespace ui
