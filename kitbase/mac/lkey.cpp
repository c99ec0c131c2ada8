/*
 * Turns keyboard events into a single key word, and turns that word back into characters, key
 * codes and Spanish descriptions. The word holds modifier bits plus either an upper-case character
 * or, for keys stored by key code, that code in the bits above 0xFFFFFF. LKeyFromRawKeyEvent
 * builds it; GetCharUCS2 and the descriptions go the other way, finding the key with CharToKeyCode
 * and translating it again with KeyCodeToChar. They share one cached keyboard layout, read on
 * first use and replaced when the system announces another input source.
 */
#include "kitbase/mac/lkey.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwctype>

#include "kitbase/gen/lcharsets.h"
#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/ltypes.h"
#include "platform/appkit/event.h"
#include "platform/appkit/keyboardlayout.h"
#include "platform/corefoundation/notificationcenter.h"

// Owns the cached layout. The raw pointer from GetUCKeyboardLayout should not be kept past a
// layout change, which resets this.
std::shared_ptr<const appkit::UCKeyboardLayout> LKey::pUCKeyLayout;
bool LKey::bGettingKeyLayoutFailed = false;
bool LKey::bNotificationRegistered = false;
// Worked out anew with each layout read; tells LKeyFromRawKeyEvent whether Command must take part
// in the translation.
bool LKey::bKeysChangeWithCommand = false;

namespace {

// The keys stored by key code; every other key is stored as its character.
bool IsSpecialKeyCode(uint32_t code)
{
    // Space, key code 49, is absent although it has a name below: it is stored as the character '
    // ', and GetTextDescription finds its name by way of the layout.
    static const uint8_t kSpecial[] = {36, 48, 51, 53, 64, 71, 72, 73, 74, 76, 79, 80, 90, 96, 97, 98, 99, 100,
                                       101, 103, 105, 106, 107, 109, 110, 111};
    if (code >= 113 && code <= 126)
        return true;
    for (uint8_t special : kSpecial)
        if (special == code)
            return true;
    return false;
}

// Caps Lock (57) is in this range too. An event for one of these keys yields a word with modifier
// bits and no key part.
bool IsModifierKeyCode(uint32_t code)
{
    return code >= 55 && code <= 63;
}

// Keys without a symbol of their own repeat the text as glyph, so neither pointer is null in the
// table.
struct KeyName {
    uint8_t code;
    const char* text;
    const char* glyph;
};

const KeyName kKeyNames[] = {
    {36, "Volver", "↩"},
    {48, "Tabulador", "⇥"},
    {49, "Barra espaciadora", "␣"},
    {51, "Retroceso", "⌫"},
    {53, "Escape", "⎋"},
    {57, "Bloq Mayús", "Bloq Mayús"},
    {64, "F17", "F17"},
    {71, "Bloque de números", "Bloque de números"},
    {72, "Subir volumen", "Subir volumen"},
    {73, "Bajar volumen", "Bajar volumen"},
    {74, "Silenciar", "Silenciar"},
    {76, "Enter", "⌤"},
    {79, "F18", "F18"},
    {80, "F19", "F19"},
    {90, "F20", "F20"},
    {96, "F5", "F5"},
    {97, "F6", "F6"},
    {98, "F7", "F7"},
    {99, "F3", "F3"},
    {100, "F8", "F8"},
    {101, "F9", "F9"},
    {103, "F11", "F11"},
    {105, "F13", "F13"},
    {106, "F16", "F16"},
    {107, "F14", "F14"},
    {109, "F10", "F10"},
    {110, "Menú", "Menú"},
    {111, "F12", "F12"},
    {113, "F15", "F15"},
    {114, "Ayuda", "Ayuda"},
    {115, "Inicio", "↖"},
    {116, "Re Pág", "⇞"},
    {117, "Eliminar", "⌦"},
    {118, "F4", "F4"},
    {119, "Fin", "↘"},
    {120, "F2", "F2"},
    {121, "Av Pág", "⇟"},
    {122, "F1", "F1"},
    {123, "Flecha izquierda", "←"},
    {124, "Flecha derecha", "→"},
    {125, "Flecha abajo", "↓"},
    {126, "Flecha arriba", "↑"},
};

// Callers test for code 0 first, since 0 there means that no key code was found.
const KeyName* FindKeyName(uint32_t code)
{
    for (const KeyName& name : kKeyNames)
        if (name.code == code)
            return &name;
    return nullptr;
}

// Upper case of a character: ASCII and Latin-1 letters by rule, others as the C library says.
char16_t UpperCase(char16_t c)
{
    if (c >= 'a' && c <= 'z')
        return (char16_t)(c - 0x20);
    // Latin-1 capitals sit 0x20 below their small letters: 'ñ' 0xF1 becomes 'Ñ' 0xD1. 0xF7 is the
    // division sign, which the subtraction would turn into the multiplication sign; 0xFF goes to
    // towupper because its capital lies outside Latin-1.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7)
        return (char16_t)(c - 0x20);
    if (c < 0x80)
        return c;
    return (char16_t)std::towupper((wint_t)c);
}

// Appends one character as UTF-8 (so that a description stays valid text, also for letters
// beyond ASCII such as 'Ñ').
void AppendCharacter(LStringLongTemplate<char>& text, char16_t c)
{
    // LCopyFromUnicode is given no length, so the zero marks the end.
    const char16_t units[2] = {c, 0};
    LStringLongTemplate<char> one;
    LCopyFromUnicode(one, units);
    text.Append(one);
}

// The first UTF-16 unit of a UTF-8 text; 0 for an empty text.
char16_t FirstUnit(const std::string& text)
{
    if (text.empty())
        return 0;
    auto b = (unsigned char)text[0];
    if (b < 0x80)
        return b;
    // 'ñ' is C3 B1, so 3 << 6 | 0x31 gives 0xF1. The size tests keep a cut-off sequence from being
    // read past its end; it falls through to 0.
    if ((b & 0xE0) == 0xC0 && text.size() >= 2)
        return (char16_t)(((b & 0x1F) << 6) | (text[1] & 0x3F));
    if ((b & 0xF0) == 0xE0 && text.size() >= 3)
        return (char16_t)(((b & 0x0F) << 12) | ((text[1] & 0x3F) << 6) | (text[2] & 0x3F));
    // Beyond the 16-bit plane: the high surrogate.
    if ((b & 0xF8) == 0xF0 && text.size() >= 4) {
        uint32_t c = ((b & 0x07) << 18) | ((text[1] & 0x3F) << 12) | ((text[2] & 0x3F) << 6) | (text[3] & 0x3F);
        // U+1F600 leaves 0xF600 after the subtraction and 0x3D after the shift, which gives
        // 0xD83D.
        return (char16_t)(0xD800 + ((c - 0x10000) >> 10));
    }
    return 0;
}

bool IsPrintableChar(uint32_t c)
{
    return c >= 0x20 && !(c >= 0x7F && c < 0xA0) && c <= 0xFFFF;
}

// Copies into a caller's buffer of kLKeyDescriptionSize characters, cut after the last whole
// character that fits with the terminator.
void CopyDescription(char* out, const LStringLongTemplate<char>& text)
{
    if (out)
        utf8strlcpy(out, text.c_str(), kLKeyDescriptionSize);
}

// The modifier glyphs in their order: Control, Option, Shift (unless shown by the character),
// Command.
void AppendModifierGlyphs(const LKey& key, LStringLongTemplate<char>& text, bool shiftShown)
{
    if (key.HasControl())
        text.Append("⌃");
    if (key.HasOption())
        text.Append("⌥");
    if (key.HasShift() && shiftShown)
        text.Append("⇧");
    if (key.HasCommand())
        text.Append("⌘");
}

// The key code of the key: its own, or the layout's key for its character (0 when none or
// without a layout).
uint32_t KeyCodeOfKey(const LKey& key)
{
    // A result of 0 is ambiguous, because the 'A' key has that code too; GetCharUCS2 tells the two
    // apart by the stored character.
    if (uint32_t code = key.GetKeyCode())
        return code;
    const appkit::UCKeyboardLayout* layout = LKey::GetUCKeyboardLayout();
    if (!layout) {
        LDebug::Log("Unable to get unicode keyboard layout", true);
        return 0;
    }
    return LKey::CharToKeyCode((char16_t)key.GetCharBytes(), layout);
}

} // namespace

uint32_t LKey::GetKeyCode() const
{
    // A word carries a key code or a character, not both; the assertion reports a mixed one.
    if (uKey > 0xFFFFFF && GetCharBytes() != 0)
        LDebug::LogAssertFunction(__PRETTY_FUNCTION__, "GetCharBytes() == 0", __FILE__, __LINE__);
    return uKey >> kKeyCodeShift;
}

bool LKey::IsPrintable() const
{
    return uKey < 0x1000000 && IsPrintableChar(GetCharBytes());
}

const appkit::UCKeyboardLayout* LKey::GetUCKeyboardLayout()
{
    // Both outcomes are cached: after a failure null is returned without asking the system again,
    // until a layout change clears the mark.
    if (pUCKeyLayout || bGettingKeyLayoutFailed)
        return pUCKeyLayout.get();
    LTRACEPF("Reading the keyboard layout");
    // Registered once, and before the read, so that a layout change can still recover from a
    // failed first read.
    if (!bNotificationRegistered) {
        bNotificationRegistered = true;
        cf::NotificationCenter::Default().AddObserver(
            appkit::kSelectedKeyboardInputSourceChangedNotification, nullptr,
            [](const std::string& name, const void*) { EvKeyboardLayoutChanged(name.c_str()); });
    }
    pUCKeyLayout = appkit::CopyCurrentKeyboardLayout();
    if (!pUCKeyLayout) {
        LDEBUGPF("Failed to get keyboard layout");
        bGettingKeyLayoutFailed = true;
        bKeysChangeWithCommand = false;
        return nullptr;
    }
    // Layouts that turn to another one while Command is held give key code 0 another character.
    char16_t plain = 0, command = 0;
    size_t length = 0;
    uint32_t dead = 0;
    // Dead keys are switched off so that each call gives its character at once instead of leaving
    // a pending state in dead.
    appkit::UCKeyTranslate(pUCKeyLayout.get(), 0, appkit::kUCKeyActionDown, 0, appkit::KeyboardType(),
                           appkit::kUCKeyTranslateNoDeadKeysMask, &dead, 1, &length, &plain);
    appkit::UCKeyTranslate(pUCKeyLayout.get(), 0, appkit::kUCKeyActionDown, appkit::kUCModifierCommand,
                           appkit::KeyboardType(), appkit::kUCKeyTranslateNoDeadKeysMask, &dead, 1, &length, &command);
    bKeysChangeWithCommand = plain != command;
    return pUCKeyLayout.get();
}

void LKey::EvKeyboardLayoutChanged(const char* notificationName)
{
    if (!notificationName || strcmp(notificationName, appkit::kSelectedKeyboardInputSourceChangedNotification) != 0)
        return;
    LTRACEPF("Keyboard layout changed");
    // Reading again at once also brings bKeysChangeWithCommand up to date for the new layout.
    pUCKeyLayout.reset();
    bGettingKeyLayoutFailed = false;
    GetUCKeyboardLayout();
}

// Takes Carbon modifier bits. Returns 0 without a layout, on an error and for a key that gives
// nothing, so callers can treat 0 as no character.
char16_t LKey::KeyCodeToChar(uint32_t keyCode, uint32_t modifiers)
{
    const appkit::UCKeyboardLayout* layout = GetUCKeyboardLayout();
    if (!layout) {
        LDEBUGPF("Unable to obtain keyboard layout");
        return 0;
    }
    char16_t c = 0;
    size_t length = 0;
    uint32_t dead = 0;
    // UCKeyTranslate wants the Carbon modifiers moved down by eight bits: Shift, 0x200, goes in as
    // 2.
    int result = appkit::UCKeyTranslate(layout, (uint16_t)keyCode, appkit::kUCKeyActionDown, (modifiers >> 8) & 0xFF,
                                        appkit::KeyboardType(), appkit::kUCKeyTranslateNoDeadKeysMask, &dead, 1,
                                        &length, &c);
    if (result != appkit::kUCNoErr) {
        LDebug::LogAssertFunction(__PRETTY_FUNCTION__, "Result == noErr", __FILE__, __LINE__);
        return 0;
    }
    return length ? c : 0;
}

// Searches the layout backwards. Each table maps key codes to characters for some set of
// modifiers, and the first entry that gives c wins, whichever modifiers it needs; so 's' and 'S'
// lead to the same key. 0 means not found, or the key with code 0.
uint32_t LKey::CharToKeyCode(char16_t c, const appkit::UCKeyboardLayout* layout)
{
    if (layout) {
        for (const appkit::UCKeyboardTypeHeader& header : layout->keyboardTypeList) {
            if (header.keyToCharTableIndexFormat != appkit::kUCKeyToCharTableIndexFormat)
                continue;
            bool states = header.keyStateRecordsIndexFormat == appkit::kUCKeyStateRecordsIndexFormat;
            for (const std::vector<uint16_t>& table : header.keyToCharTables) {
                size_t size = std::min<size_t>(header.keyToCharTableSize, table.size());
                for (uint32_t code = 0; code < size; code++) {
                    uint16_t entry = table[code];
                    if (entry == c)
                        return code;
                    uint16_t kind = entry & appkit::kUCKeyOutputTestForIndexMask;
                    // An entry can be an index into the state records instead of a character.
                    // 0x4003 points to record 3, whose stateZeroCharData is what the key gives
                    // when no dead key is pending.
                    if (states && kind == appkit::kUCKeyOutputStateIndexMask) {
                        size_t index = entry & appkit::kUCKeyOutputGetIndexMask;
                        if (index < header.keyStateRecords.size() && header.keyStateRecords[index].stateZeroCharData == c)
                            return code;
                    } else if (kind == appkit::kUCKeyOutputSequenceIndexMask) {
                        LDEBUGPF("Not implemented: unnecessary? If you're getting this error then it's necessary "
                                 "after all.");
                    }
                }
            }
        }
    }
    LTRACEPF("Invalid keycode returned");
    return 0;
}

// Goes from word to key code to character, so that Shift and Caps Lock have the effect the layout
// gives them. Option-E, 0x80045, stores 'E', which leads to key code 14 and, with no modifiers, to
// 'e'. Option, Control and Command are not passed on and so do not alter the character.
char16_t LKey::GetCharUCS2() const
{
    uint32_t code = KeyCodeOfKey(*this);
    // 'A' sits at key code 0, which is also the answer for a character no key produces.
    if (code != 0 || (uKey < 0x1000000 && GetCharBytes() == 'A')) {
        uint32_t modifiers = (HasShift() ? kLKeyCarbonShift : 0) | (bCapsLock ? kLKeyCarbonAlphaLock : 0);
        if (char16_t c = KeyCodeToChar(code, modifiers))
            return c;
        // No layout: the stored character below.
    }
    char16_t stored = (char16_t)GetCharBytes();
    return bCapsLock ? stored : LKeyLowerCase(stored);
}

// Asks the layout whether Shift changes the key beyond letter case. On a US layout '/' turns into
// '?', which gives true; 's' and 'S' are equal after UpperCase, which gives false. On true the
// descriptions leave out Shift, because GetCharUCS2 already yields the shifted character. Without
// a layout both characters are 0 and the answer is false.
bool LKey::IsShiftableNonAlphaChar() const
{
    if (!IsPrintable())
        return false;
    uint32_t code = KeyCodeOfKey(*this);
    char16_t plain = UpperCase(KeyCodeToChar(code, 0));
    char16_t shifted = UpperCase(KeyCodeToChar(code, kLKeyCarbonShift));
    LTRACEPF("uChar: %c uCharShift: %c", (char)plain, (char)shifted);
    return plain != shifted;
}

// True when the word stores the shifted character itself: '?' is found on the '/' key and equals
// its Shift character, while a stored '/' does not.
bool LKey::IsShiftedChar() const
{
    if (!IsShiftableNonAlphaChar())
        return false;
    char16_t shifted = UpperCase(KeyCodeToChar(KeyCodeOfKey(*this), kLKeyCarbonShift));
    return UpperCase((char16_t)GetCharBytes()) == shifted;
}

// Writes the modifiers in a fixed order and then the key, so Command-Shift-S reads
// "Mayús-Comando-S". A zero word gives an empty text.
void LKey::GetTextDescription(LStringLongTemplate<char>& text) const
{
    text.Clear();
    if (uKey == 0)
        return;
    // Matches only a modifier held alone, which gets its bare name without the hyphen used in
    // combinations.
    switch (uKey) {
    case kCommand: text = "Command"; return;
    case kShift: text = "Shift"; return;
    case kOption: text = "Option"; return;
    case kControl: text = "Control"; return;
    case kFunctionWord: text = "Function"; return;
    default: break;
    }
    if (HasControl())
        text.Append("Control-");
    if (HasOption())
        text.Append("Opción-");
    if (HasShift() && !IsShiftableNonAlphaChar())
        text.Append("Mayús-");
    if (HasCommand())
        text.Append("Comando-");
    if (IsEmpty())
        return;
    // A character word has no key code, so the layout supplies one. That lets a stored space reach
    // its name before the printable branch would add a blank.
    uint32_t code = GetKeyCode();
    if (!code && GetUCKeyboardLayout())
        code = CharToKeyCode((char16_t)GetCharBytes(), GetUCKeyboardLayout());
    if (const KeyName* name = code ? FindKeyName(code) : nullptr) {
        text.Append(name->text);
        return;
    }
    if (IsPrintable()) {
        AppendCharacter(text, UpperCase(GetCharUCS2()));
        return;
    }
    char info[LSTR];
    GetInfo(info);
    LDEBUGPF("Unrecognised key %s", info);
    text.Append("Desconocido");
}

void LKey::GetTextDescription(char* text) const
{
    LStringLongTemplate<char> description;
    GetTextDescription(description);
    CopyDescription(text, description);
}

// Symbol form, such as "⇧⌘S". Printable words are settled before the key table is searched, so the
// table's glyphs serve keys without a printable character.
void LKey::GetGlyphDescription(LStringLongTemplate<char>& text) const
{
    text.Clear();
    if (uKey == 0)
        return;
    AppendModifierGlyphs(*this, text, !IsShiftableNonAlphaChar());
    if (IsEmpty())
        return;
    if (IsPrintable()) {
        char16_t c = UpperCase(GetCharUCS2());
        if (c > 0xFF)
            LDEBUGPF("16-bit character %4x does not fit in a tchar!", (unsigned)c);
        AppendCharacter(text, c);
        return;
    }
    uint32_t code = KeyCodeOfKey(*this);
    if (const KeyName* name = code ? FindKeyName(code) : nullptr) {
        text.Append(name->glyph);
        return;
    }
    char info[LSTR];
    GetInfo(info);
    LDEBUGPF("Unrecognised key %s", info);
    text.Append("Desconocido");
}

// Shift is always listed, because the name of the space bar cannot reveal it the way '?' does. The
// word's own key part is not consulted.
void LKey::GetDescriptionSpace(LStringLongTemplate<char>& text) const
{
    text.Clear();
    AppendModifierGlyphs(*this, text, true);
    text.Append("Barra espaciadora");
}

void LKey::GetDescription(char* text) const
{
    // A person here presses Ctrl for Command, Alt for Option and Super for Control, and knows
    // them by those names: shown texts say "Ctrl+Mayús+S", not the glyphs of the other desktop.
    LStringLongTemplate<char> description;
    if (uKey == 0) {
        CopyDescription(text, description);
        return;
    }
    const char* words[4] = {};
    int count = 0;
    if (HasCommand())
        words[count++] = "Ctrl";
    if (HasOption())
        words[count++] = "Alt";
    // With no key part there is no shifted character to stand for Shift, so its name is kept.
    if (HasShift() && (IsEmpty() || !IsShiftableNonAlphaChar()))
        words[count++] = "Mayús";
    if (HasControl())
        words[count++] = "Super";
    for (int i = 0; i < count; i++) {
        if (i > 0)
            description.Append("+");
        description.Append(words[i]);
    }
    if (!IsEmpty()) {
        if (count > 0)
            description.Append("+");
        // Comes before the printable test, which a space would pass, only to be shown as a blank.
        if (uKey < 0x1000000 && GetCharBytes() == ' ') {
            description.Append("Barra espaciadora");
        } else if (IsPrintable()) {
            AppendCharacter(description, UpperCase(GetCharUCS2()));
        } else {
            uint32_t code = KeyCodeOfKey(*this);
            const KeyName* name = code ? FindKeyName(code) : nullptr;
            description.Append(name ? name->text : "Desconocido");
        }
    }
    CopyDescription(text, description);
}

// The buffer must hold LSTR characters. The key code is shifted out directly and not through
// GetKeyCode, so a mixed word can be logged without its assertion.
void LKey::GetInfo(char* text) const
{
    if (text)
        snprintf(text, LSTR, "uKey: 0x%08X keyCode: 0x%02X char: 0x%04X", uKey, uKey >> kKeyCodeShift,
                 GetCharBytes());
}

namespace {

// One table for both directions keeps the two conversions below inverse to each other.
const struct {
    uint32_t bit;
    unsigned flag;
} kModifierFlags[] = {
    {LKey::kCommand, appkit::kEventModifierCommand},
    {LKey::kShift, appkit::kEventModifierShift},
    {LKey::kOption, appkit::kEventModifierOption},
    {LKey::kControl, appkit::kEventModifierControl},
};

} // namespace

// Flags outside the table are dropped, Caps Lock among them; it travels in bCapsLock instead.
uint32_t LKeyModifiersFromEventFlags(unsigned flags)
{
    uint32_t bits = 0;
    for (const auto& modifier : kModifierFlags)
        if (flags & modifier.flag)
            bits |= modifier.bit;
    return bits;
}

unsigned LKeyEventFlagsFromModifiers(LKey key)
{
    unsigned flags = 0;
    for (const auto& modifier : kModifierFlags)
        if (key.uKey & modifier.bit)
            flags |= modifier.flag;
    return flags;
}

char16_t LKeyLowerCase(char16_t c)
{
    if (c >= 'A' && c <= 'Z')
        return (char16_t)(c + 0x20);
    // Mirror of UpperCase: 0xD7 is the multiplication sign and has no small form.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
        return (char16_t)(c + 0x20);
    if (c < 0x80)
        return c;
    return (char16_t)std::towlower((wint_t)c);
}

// Shift is left out of the translation and letters are stored as capitals, so a shortcut has one
// form: Command-Shift-/ on a US layout gives kCommand | kShift | '/', which is what
// MapKeyToCommand compares with.
LKey LKeyFromRawKeyEvent(const appkit::Event& event)
{
    unsigned flags = event.modifierFlags;
    LKey key(LKeyModifiersFromEventFlags(flags));
    if (flags & appkit::kEventModifierCapsLock)
        key.bCapsLock = true;
    uint32_t code = event.keyCode;
    auto storeKeyCode = [&key, code] {
        if ((code & 0xFF00) != 0) {
            // Not a key of the keyboard's table: no key part.
            LDebug::LogAssert("(uKeyCode & 0xFF00) == 0", "", __FILE__, __LINE__);
            return;
        }
        key.uKey |= code << LKey::kKeyCodeShift;
    };
    // Must precede the translation: Return (36), for one, also yields a control character, which
    // would otherwise be stored in place of the key code.
    if (IsSpecialKeyCode(code)) {
        storeKeyCode();
        return key;
    }
    if (IsModifierKeyCode(code))
        return key;
    char16_t c = 0;
    if (code <= 0xFF && LKey::GetUCKeyboardLayout()) {
        uint32_t modifiers = LKey::bKeysChangeWithCommand && (flags & appkit::kEventModifierCommand) ? kLKeyCarbonCommand : 0;
        c = UpperCase(LKey::KeyCodeToChar(code, modifiers));
    }
    // Without a layout, or for a key the layout gives nothing: the event's own character.
    if (!c)
        c = UpperCase(FirstUnit(event.charactersIgnoringModifiers));
    // With no character from either source the key is kept by its key code, so it can still be
    // told apart from others.
    if (!c) {
        storeKeyCode();
        return key;
    }
    key.uKey |= c;
    if (!key.IsPrintable())
        LDebug::LogAssert("IsPrintable()", "", __FILE__, __LINE__);
    return key;
}

// Returns the first entry for the command as a pointer into the caller's table, or null. The count
// is tested first, so a null table with no entries passes without an assertion.
const LKeyToCommandMap* LFindKey(const LKeyToCommandMap* table, size_t count, int32_t command)
{
    if (count == 0)
        return nullptr;
    if (!table) {
        LDebug::LogAssert("KeyToCommandMapList != nullptr", "", __FILE__, __LINE__);
        return nullptr;
    }
    for (size_t i = 0; i < count; i++)
        if (table[i].command == command)
            return &table[i];
    return nullptr;
}

// Compares each pair once and stops at the first clash. Duplicates matter because MapKeyToCommand
// takes the first match, so the key would never send the later command.
void LKeyToCommandMapValidate(const LKeyToCommandMap* table, size_t count)
{
    if (!table)
        return;
    for (size_t i = 0; i < count; i++)
        for (size_t j = i + 1; j < count; j++)
            if (table[i].key.uKey == table[j].key.uKey) {
                LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true,
                                           "LKeyToCommandMapValidate  Same shortcut key used for two commands: %d and %d",
                                           table[i].command, table[j].command);
                return;
            }
}
