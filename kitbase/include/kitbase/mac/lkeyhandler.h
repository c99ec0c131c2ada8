#pragma once
// The key handling of a window: its content view hands key events here (InitKeyHandler attaches
// the handler to the window's content view). The entry points turn the events into keys and call
// the four operations, which answer true when they used the key (it then goes no further). The
// usual EvKeyDown maps the key to a command through a shortcut table, with the built-in shortcuts
// behind it (MapKeyToCommand). Main thread only.

#include <cstddef>

#include "kitbase/mac/lkey.h"

namespace appkit {
struct Event;
class View;
} // namespace appkit

class LWindow;

// The platform's command codes that built-in shortcuts send.
constexpr int kLCommandPreferences = 0x70726566; // 'pref'
constexpr int kLCommandHide = 0x68696465;        // 'hide'
constexpr int kLCommandMinimize = 0x6D696E69;    // 'mini'
constexpr int kLCommandQuit = 0x71756974;        // 'quit'
constexpr int kLCommandHideOthers = 0x6869646F;  // 'hido'
constexpr int kLCommandMinimizeAll = 0x6D696E61; // 'mina'

class LKeyHandler {
public:
    LKeyHandler() = default;
    // Detaches from a view it is still attached to.
    ~LKeyHandler();
    LKeyHandler(const LKeyHandler&) = delete;
    LKeyHandler& operator=(const LKeyHandler&) = delete;

    // The character of a key pressed without Command.
    virtual bool EvChar(char c)
    {
        (void)c;
        return false;
    }
    virtual bool EvKeyDown(LKey key)
    {
        (void)key;
        return false;
    }
    virtual bool EvKeyRepeat(LKey key)
    {
        (void)key;
        return false;
    }
    virtual bool EvKeyUp(LKey key)
    {
        (void)key;
        return false;
    }

    // Attaches the handler to the window's content view, which then hands it its key events.
    void InitKeyHandler(LWindow& window);
    // Detaches it again (nothing when not attached).
    void DestroyKeyHandler();

    // The entry points for key-down, key-up and modifier-change events.
    bool EvKeyDown(const appkit::Event& event);
    bool EvKeyUp(const appkit::Event& event);
    bool EvKeyFlagsChanged(const appkit::Event& event);

    // Sends the command of the table's entry for the key, else a built-in shortcut's, to the
    // window; true when a command was sent (also to a window found invalid: then nothing is).
    static bool MapKeyToCommand(LWindow& window, LKey key, const LKeyToCommandMap* table, size_t count);

    // The key held now: updated on every key down, key up and modifier change.
    static LKey KeyDown;

    LWindow* pKeyWindow = nullptr;
    // Retained while attached.
    appkit::View* keyView = nullptr;
};
