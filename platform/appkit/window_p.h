#pragma once
// What the rest of the platform layer reaches inside a window.

#include <QKeyEvent>
#include <QWidget>

#include "platform/appkit/window.h"

namespace appkit {

// The top-level widget; null once the window is gone.
QWidget* WindowWidgetOf(const Window& window);
// The window of one of our top-level widgets; null for any other widget.
Window* WindowOfWidget(QWidget* top);
// A view leaves the window's tree: it no longer is first responder.
void WindowForgetView(Window& window, View* view);
// The modifier keys held, as Cocoa's flags.
unsigned CocoaModifiers(Qt::KeyboardModifiers modifiers);
// Cocoa's modifier flags as Qt's key modifiers (to combine with a key in a shortcut).
int QtModifiers(unsigned flags);
// A key event in Cocoa's terms.
Event KeyEventFromQt(const QKeyEvent& key);
// Hands a key on to the widget unchanged, past the key-equivalent filter; true when it was used.
bool HandOnKey(QWidget* target, const Event& event);
// The application's key filter: a key press goes through the window's key equivalents first.
// True when the key was used there (it goes no further).
bool WindowFilterKey(QObject* target, QEvent* event);
// True while a key is being handed on unchanged.
bool KeyHandedOn();

// Makes the event the application's current event while the object lives.
class CurrentEventScope {
public:
    explicit CurrentEventScope(const Event& event);
    ~CurrentEventScope();
    CurrentEventScope(const CurrentEventScope&) = delete;
    CurrentEventScope& operator=(const CurrentEventScope&) = delete;

private:
    const Event* before;
};

} // namespace appkit
