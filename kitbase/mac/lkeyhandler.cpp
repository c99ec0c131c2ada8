#include "kitbase/mac/lkeyhandler.h"

#include <cctype>

#include "kitbase/mac/lkey.h"

namespace {

// Keys named by their key code rather than a character.
bool IsSpecialKeyCode(unsigned code)
{
    static const unsigned short kSpecial[] = {
        36,  48,  51,  53,  71,  76,  96,  97,  98,  99,  100, 101, 103, 105, 106, 107, 109, 111, 113, 114,
        115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 64,  65,  67,  69,  75,  78,  79,  80,
        81,  82,  83,  84,  85,  86,  87,  88,  89,  91,  92,
    };
    for (unsigned short special : kSpecial)
        if (special == code)
            return true;
    return false;
}

} // namespace

LKey LKeyFromRawKeyEvent(const appkit::Event& event)
{
    uint32_t modifiers = 0;
    if (event.modifierFlags & appkit::kEventModifierCommand)
        modifiers |= LKey::kCommand;
    if (event.modifierFlags & appkit::kEventModifierShift)
        modifiers |= LKey::kShift;
    if (event.modifierFlags & appkit::kEventModifierOption)
        modifiers |= LKey::kOption;
    if (event.modifierFlags & appkit::kEventModifierControl)
        modifiers |= LKey::kControl;
    bool capsLock = (event.modifierFlags & appkit::kEventModifierCapsLock) != 0;
    if (event.keyCode != appkit::kKeyCodeUnknown && IsSpecialKeyCode(event.keyCode))
        return LKey(LKey::FromKeyCode(event.keyCode, modifiers).uKey, capsLock);
    // The first character (UTF-8 to one UTF-16 unit), letters upper-cased.
    const std::string& text = event.charactersIgnoringModifiers;
    uint32_t character = text.empty() ? 0 : (unsigned char)text[0];
    if (character >= 0xE0 && text.size() >= 3)
        character = ((character & 0x0F) << 12) | ((text[1] & 0x3F) << 6) | (text[2] & 0x3F);
    else if (character >= 0xC0 && text.size() >= 2)
        character = ((character & 0x1F) << 6) | (text[1] & 0x3F);
    if (character < 0x80)
        character = (uint32_t)std::toupper((int)character);
    character &= LKey::kCharMask;
    return LKey(character | modifiers, capsLock);
}
