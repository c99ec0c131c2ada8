#pragma once
// The key handling of a view: keys that reach a library view with a key handler go here first;
// true means the handler used the key.

#include "platform/appkit/event.h"

class LKeyHandler {
public:
    virtual ~LKeyHandler() = default;
    virtual bool EvKeyDown(const appkit::Event& event)
    {
        (void)event;
        return false;
    }
    virtual bool EvKeyUp(const appkit::Event& event)
    {
        (void)event;
        return false;
    }
    virtual bool EvKeyFlagsChanged(const appkit::Event& event)
    {
        (void)event;
        return false;
    }
};

struct LKey;
// The key of a key event: the upper-cased character with the modifier bits, or the key code of
// a special key (Return, Tab, Delete, Escape, function, arrow and keypad keys).
LKey LKeyFromRawKeyEvent(const appkit::Event& event);
