/*
 * Receives the key events of a window's view, turns them into LKey words and passes these to the
 * key and character handlers. InitKeyHandler ties the object to a window and its view, and
 * DestroyKeyHandler undoes that. The event methods update the shared KeyDown before they call a
 * handler, so a handler can read which keys are held. MapKeyToCommand works on a finished word: it
 * tries the caller's table first and then a set of standard shortcuts.
 */
#include "kitbase/mac/lkeyhandler.h"

#include "kitbase/gen/ldebug.h"
#include "kitbase/mac/lcocoaviewbase.h"
#include "kitbase/mac/lcocoawindow.h"
#include "kitbase/mac/lcommands.h"
#include "platform/appkit/event.h"
#include "platform/appkit/window.h"

// One value for all handlers: the key and modifiers now held, whichever window got the event.
LKey LKeyHandler::KeyDown;

namespace {

constexpr uint32_t kCommandDeleteWord = LKey::kDeleteWord | LKey::kCommand;

bool IsModalPanel(const LWindow& window)
{
    return window.wndw && window.wndw->Level() == appkit::kModalPanelWindowLevel;
}

} // namespace

LKeyHandler::~LKeyHandler()
{
    if (pKeyWindow || keyView)
        DestroyKeyHandler();
}

// Holds a reference to the view until DestroyKeyHandler. An earlier attachment is undone first, so
// that its reference is given back. A window without a view leaves only pKeyWindow set.
void LKeyHandler::InitKeyHandler(LWindow& window)
{
    LTRACEPF("Attaching");
    if (keyView)
        DestroyKeyHandler();
    pKeyWindow = &window;
    keyView = window.hwndDlg;
    if (!keyView)
        return;
    keyView->Retain();
    if (auto* view = dynamic_cast<LCocoaViewBase*>(keyView))
        view->setKeyHandler(this);
}

void LKeyHandler::DestroyKeyHandler()
{
    LTRACEPF("Detaching");
    if (!pKeyWindow && !keyView)
        return;
    if (keyView) {
        // Another handler may have taken over the view since, so the entry is cleared only if it
        // is still this one. Release pairs with the Retain in InitKeyHandler and comes last, as it
        // may free the view.
        auto* view = dynamic_cast<LCocoaViewBase*>(keyView);
        if (view && view->keyHandler() == this)
            view->setKeyHandler(nullptr);
        keyView->Release();
    }
    keyView = nullptr;
    pKeyWindow = nullptr;
}

// A key without Command goes out twice, first as a key and then as a character, even if the first
// call handled it; either call can make the result true.
bool LKeyHandler::EvKeyDown(const appkit::Event& event)
{
    LKey key = LKeyFromRawKeyEvent(event);
    KeyDown = key;
    LStringLongTemplate<char> text;
    key.GetTextDescription(text);
    LTRACEPF("EvKeyDown(%s)", text.c_str());
    bool handled = event.isARepeat ? EvKeyRepeat(key) : EvKeyDown(key);
    // Command keys are shortcuts, never typed characters.
    if (key.HasCommand())
        return handled;
    char16_t c = key.GetCharUCS2();
    if ((c & 0xFF00) != 0)
        LDebug::LogAssertFunction(__PRETTY_FUNCTION__, "(u16Key & 0xFF00) == 0", __FILE__, __LINE__);
    bool typed = EvChar((char)c);
    return handled || typed;
}

bool LKeyHandler::EvKeyUp(const appkit::Event& event)
{
    LKey key = LKeyFromRawKeyEvent(event);
    // Clears only the key part; modifiers still held stay until their own event. An event without
    // a key part leaves KeyDown as it is.
    if (!key.IsEmpty())
        KeyDown.uKey &= LKey::kModifierMask;
    LStringLongTemplate<char> text, down;
    key.GetTextDescription(text);
    KeyDown.GetTextDescription(down);
    LTRACEPF("EvKeyUp(%s) key now down: '%s'", text.c_str(), down.c_str());
    return event.isARepeat ? EvKeyRepeat(key) : EvKeyUp(key);
}

// The event carries only the new state, so the change is found by comparing it with the modifiers
// in KeyDown. If Shift was held and Command joins it, Command is the bit that differs, and
// EvKeyDown gets kCommand alone.
bool LKeyHandler::EvKeyFlagsChanged(const appkit::Event& event)
{
    LTRACEPF("kEventRawKeyModifiersChanged");
    uint32_t before = KeyDown.uKey & LKey::kModifierMask;
    uint32_t now = LKeyModifiersFromEventFlags(event.modifierFlags);
    KeyDown.uKey = (KeyDown.uKey & ~LKey::kModifierMask) | now;
    if (event.modifierFlags & appkit::kEventModifierCapsLock)
        KeyDown.bCapsLock = true;
    static const struct {
        uint32_t bit;
        const char* name;
    } kOrder[] = {{LKey::kCommand, "Command"}, {LKey::kShift, "Shift"}, {LKey::kOption, "Option"}, {LKey::kControl, "Control"}};
    for (const auto& modifier : kOrder) {
        if ((before & modifier.bit) == (now & modifier.bit))
            continue;
        bool pressed = (now & modifier.bit) != 0;
        LStringLongTemplate<char> down;
        KeyDown.GetTextDescription(down);
        LTRACEPF("%s(%s) key now down: '%s'", pressed ? "EvKeyDown" : "EvKeyUp", modifier.name, down.c_str());
        // Only the first change is told.
        return pressed ? EvKeyDown(LKey(modifier.bit)) : EvKeyUp(LKey(modifier.bit));
    }
    return false;
}

// Returns whether the key was used. A table entry must match the whole word, modifiers included,
// and goes before the built-in shortcuts, so a window can give Command-W a meaning of its own. A
// null table counts as empty and leaves the built-in ones working.
bool LKeyHandler::MapKeyToCommand(LWindow& window, LKey key, const LKeyToCommandMap* table, size_t count)
{
    LStringLongTemplate<char> text;
    key.GetTextDescription(text);
    if (!table)
        count = 0;
    // Taken out here because inside the lambda it would name the lambda.
    const char* function = __PRETTY_FUNCTION__;
    // Sends now; a window found invalid gets nothing, and the key still counts as used.
    auto send = [&window, function](int command, const char* trace) {
        if (trace)
            LDebug::LogPrettyFunctionF(function, false, "%s", trace);
        if (!window.IsWindowValid()) {
            LDebug::LogPrettyFunctionF(function, false, "%s", "Window is invalid");
            return;
        }
        LViewSendCommandToWindow(command, 0, &window);
    };
    for (size_t i = 0; i < count; i++)
        if (table[i].key.uKey == key.uKey) {
            LTRACEPF("LKeyHandler::MapKeyToCommand found command %d for %s", table[i].command, text.c_str());
            send(table[i].command, nullptr);
            return true;
        }
    switch (key.uKey) {
    case LKey::kCommand | ',':
        send(kLCommandPreferences, "Sending show preferences command");
        return true;
    case LKey::kCommand | 'H':
        send(kLCommandHide, "Sending hide window command");
        return true;
    case LKey::kCommand | 'M':
        send(kLCommandMinimize, "Sending minimize window command");
        return true;
    case LKey::kCommand | 'Q':
        send(kLCommandQuit, "Sending quit application command");
        return true;
    case LKey::kCommand | 'W':
        send(IDCANCEL, "Close window. Sending cancel command");
        return true;
    case LKey::kCommand | LKey::kShift | '/':
        LTRACEPF("Opening help");
        window.CmHelp();
        return true;
    case LKey::kCommand | LKey::kOption | 'H':
        send(kLCommandHideOthers, "Sending hide other windows command");
        return true;
    case LKey::kCommand | LKey::kOption | 'M':
        send(kLCommandMinimizeAll, "Sending minimize all windows command");
        return true;
    // Reached only when the table has no entry for Delete itself, since an exact match has
    // returned above. This case and the next search the table directly and do not call each other,
    // so they cannot loop.
    case LKey::kDeleteWord:
        // Delete does what the table's Command-Delete does.
        for (size_t i = 0; i < count; i++)
            if (table[i].key.uKey == kCommandDeleteWord) {
                send(table[i].command, "Delete key. Sending command for standard delete shortcut");
                return true;
            }
        return false;
    case kCommandDeleteWord:
        // Command-Delete does what the table's Delete does (its last entry).
        for (size_t i = count; i-- > 0;)
            if (table[i].key.uKey == LKey::kDeleteWord) {
                send(table[i].command, "Cmd-Delete key. Sending command for delete shortcut");
                return true;
            }
        return false;
    case LKey::kEscapeWord:
        // Only a modal panel is cancelled by Escape here; its CmCancel decides.
        if (!IsModalPanel(window))
            return false;
        send(IDCANCEL, "Escape key. Sending cancel command");
        return true;
    default:
        break;
    }
    LTRACEPF("Could not find command for key: %s", text.c_str());
    return false;
}
