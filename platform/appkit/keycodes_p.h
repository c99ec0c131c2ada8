#pragma once
// The macOS key codes (physical key positions) of the window system's keys, both ways.

#include <QKeyEvent>

namespace appkit {

// The macOS key code of an xkb key code (Linux evdev code + 8); 0xFFFF when the key has none.
unsigned short KeyCodeOfXkb(unsigned xkbKeyCode);
// The xkb key code of a macOS key code; 0 when none.
unsigned XkbOfKeyCode(unsigned short keyCode);
// The macOS key code of a toolkit key, for events that carry no physical key (on the US
// positions); 0xFFFF when none.
unsigned short KeyCodeOfQtKey(int key);
// The toolkit key of a macOS key code on the US positions; Qt::Key_unknown when none.
int QtKeyOfKeyCode(unsigned short keyCode);
// The modifier key's own Cocoa flag (Shift, Command, Option, Control, Caps Lock); 0 for other keys.
unsigned ModifierFlagOfQtKey(int key);

} // namespace appkit
