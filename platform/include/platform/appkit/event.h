#pragma once
// An input event in Cocoa's terms: type, location in the window's base coordinates (points,
// origin bottom-left, y up), click count, modifier flags with Cocoa's bits, the macOS key code and
// the characters. The window-system event behind a key is kept so that it can be handed on to a
// view unchanged.

#include <string>

#include "platform/appkit/geometry.h"

namespace appkit {

class Window;

enum EventType {
    kEventLeftMouseDown = 1,
    kEventLeftMouseUp = 2,
    kEventRightMouseDown = 3,
    kEventRightMouseUp = 4,
    kEventMouseMoved = 5,
    kEventLeftMouseDragged = 6,
    kEventRightMouseDragged = 7,
    kEventMouseEntered = 8,
    kEventMouseExited = 9,
    kEventKeyDown = 10,
    kEventKeyUp = 11,
    kEventFlagsChanged = 12,
    kEventScrollWheel = 22,
};

enum EventModifierFlags : unsigned {
    kEventModifierCapsLock = 1u << 16,
    kEventModifierShift = 1u << 17,
    kEventModifierControl = 1u << 18,
    kEventModifierOption = 1u << 19,
    kEventModifierCommand = 1u << 20,
    kEventModifierDeviceIndependentMask = 0xFFFF0000u,
};

// Key codes (physical positions, as macOS numbers them) used by the library.
enum KeyCode : unsigned short {
    kKeyCodeA = 0,
    kKeyCodeZ = 6,
    kKeyCodeX = 7,
    kKeyCodeC = 8,
    kKeyCodeV = 9,
    kKeyCodeQ = 12,
    kKeyCodeW = 13,
    kKeyCodeE = 14,
    kKeyCodeReturn = 36,
    kKeyCodeSlash = 44,
    kKeyCodeTab = 48,
    kKeyCodeSpace = 49,
    kKeyCodeDelete = 51,
    kKeyCodeEscape = 53,
    kKeyCodeCommand = 55,
    kKeyCodeShift = 56,
    kKeyCodeCapsLock = 57,
    kKeyCodeOption = 58,
    kKeyCodeControl = 59,
    kKeyCodeFunction = 63,
    kKeyCodeForwardDelete = 117,
    kKeyCodeHome = 115,
    kKeyCodeLeftArrow = 123,
    kKeyCodeRightArrow = 124,
    kKeyCodeDownArrow = 125,
    kKeyCodeUpArrow = 126,
    kKeyCodeUnknown = 0xFFFF,
};

struct Event {
    int type = 0;
    Point locationInWindow;
    int clickCount = 0;
    unsigned modifierFlags = 0;
    unsigned short keyCode = kKeyCodeUnknown;
    std::string characters;
    std::string charactersIgnoringModifiers;
    bool isARepeat = false;
    double scrollingDeltaX = 0;
    double scrollingDeltaY = 0;
    // The deltas are exact distances (a touch pad) rather than wheel lines.
    bool hasPreciseScrollingDeltas = false;
    // The window the event was delivered to (not counted), null when unknown.
    Window* window = nullptr;

    // The window system's key event behind a key event (to hand it on unchanged).
    struct NativeKey {
        int key = 0;
        unsigned modifiers = 0;
        std::string text;
        unsigned scanCode = 0;
        unsigned virtualKey = 0;
        unsigned nativeModifiers = 0;
        bool autoRepeat = false;
        bool release = false;
    } native;
};

} // namespace appkit
