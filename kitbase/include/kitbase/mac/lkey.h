#pragma once
// A key press as one value: the key (a character, or the virtual key code of a special key) and
// the modifier keys held, in one 32-bit word, plus whether Caps Lock was on.
//
// The word: bits 0-15 the character (UTF-16, upper case for letters; 0 for a key-code key),
// bit 16 Command, 17 Shift, 18 Caps Lock (never set in keys made from events), 19 Option,
// 20 Control, 21-23 zero, 24-31 the virtual key code of a special key. A word below 0x1000000 is
// a character key, 0 is no key, and a word with modifier bits only is modifier keys alone.
//
// Characters and key codes go through the selected keyboard layout, read once and read again
// when the layout changes. Descriptions are the user's words (Spanish) or glyphs. Main thread.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "kitbase/gen/lstringlong.h"

namespace appkit {
struct Event;
struct UCKeyboardLayout;
} // namespace appkit

// The Carbon modifier flags KeyCodeToChar takes (the modifier byte shifted left by 8).
constexpr uint32_t kLKeyCarbonCommand = 0x100;
constexpr uint32_t kLKeyCarbonShift = 0x200;
constexpr uint32_t kLKeyCarbonAlphaLock = 0x400;

// Descriptions are written into buffers of this many characters, terminator included.
constexpr size_t kLKeyDescriptionSize = 260;

struct LKey {
    static constexpr uint32_t kCharMask = 0xFFFF;
    static constexpr uint32_t kCommand = 0x10000;
    static constexpr uint32_t kShift = 0x20000;
    static constexpr uint32_t kCapsLock = 0x40000;
    static constexpr uint32_t kOption = 0x80000;
    static constexpr uint32_t kControl = 0x100000;
    static constexpr uint32_t kModifierMask = kCommand | kShift | kCapsLock | kOption | kControl;
    static constexpr uint32_t kKeyCodeShift = 24;
    static constexpr uint32_t kKeyCodeMask = 0xFF000000;
    // Key words used by the library.
    static constexpr uint32_t kReturnWord = 36u << kKeyCodeShift;
    static constexpr uint32_t kDeleteWord = 51u << kKeyCodeShift;
    static constexpr uint32_t kEscapeWord = 53u << kKeyCodeShift;
    static constexpr uint32_t kFunctionWord = 63u << kKeyCodeShift;

    uint32_t uKey = 0;
    bool bCapsLock = false;

    constexpr LKey() = default;
    constexpr explicit LKey(uint32_t word, bool capsLock = false) : uKey(word), bCapsLock(capsLock) {}
    // A special key by its virtual key code, with modifier bits.
    static constexpr LKey FromKeyCode(uint32_t keyCode, uint32_t modifiers = 0)
    {
        return LKey((keyCode << kKeyCodeShift) | (modifiers & kModifierMask));
    }

    // Bits 24-31; for a word with character bits as well, the mix is reported.
    uint32_t GetKeyCode() const;
    uint32_t GetCharBytes() const { return uKey & kCharMask; }
    uint32_t GetModifiers() const { return uKey & kModifierMask; }
    // No key part: no key at all, or modifier keys alone.
    bool IsEmpty() const { return (uKey & ~kModifierMask) == 0; }
    bool HasCommand() const { return (uKey & kCommand) != 0; }
    bool HasShift() const { return (uKey & kShift) != 0; }
    bool HasOption() const { return (uKey & kOption) != 0; }
    bool HasControl() const { return (uKey & kControl) != 0; }
    // The stored character is one a person can see (a character key).
    bool IsPrintable() const;

    // The character the key produces on the selected layout with its own Shift and Caps Lock;
    // the stored character (lower case unless Caps Lock) when the layout does not produce it.
    char16_t GetCharUCS2() const;
    // The same cut to 8 bits.
    char GetChar8() const { return (char)GetCharUCS2(); }
    // A printable character that its key yields differently with Shift (digits, punctuation):
    // for those the character itself shows the Shift.
    bool IsShiftableNonAlphaChar() const;
    // A printable character that its key yields only with Shift ('?' of the '/' key on a US
    // layout): the character already says Shift; the key's own character ('/') does not.
    bool IsShiftedChar() const;

    // In words: "Comando-Mayús-S", "Barra espaciadora"...; empty for no key.
    void GetTextDescription(LStringLongTemplate<char>& text) const;
    void GetTextDescription(char* text) const;
    // In glyphs: "⌘⇧S", "⎋"...
    void GetGlyphDescription(LStringLongTemplate<char>& text) const;
    // The glyphs of the modifiers held, then "Barra espaciadora".
    void GetDescriptionSpace(LStringLongTemplate<char>& text) const;
    // What tooltips and hints show, in this desktop's words: "Ctrl+Mayús+S", "Alt+Eliminar".
    void GetDescription(char* text) const;
    // The word, key code and character in hexadecimal, for traces (LSTR characters).
    void GetInfo(char* text) const;

    // The selected layout's data: read on first use, cached until the layout changes; null when
    // it cannot be read (no new attempt until the layout changes).
    static const appkit::UCKeyboardLayout* GetUCKeyboardLayout();
    // The observer of the layout-change notification: drops the cache and reads the layout again.
    static void EvKeyboardLayoutChanged(const char* notificationName);
    // The character the layout gives for the key code with the Carbon modifier flags; 0 without
    // a layout.
    static char16_t KeyCodeToChar(uint32_t keyCode, uint32_t modifiers);
    // The key code of the first key of the layout that produces the character; 0 when none.
    static uint32_t CharToKeyCode(char16_t c, const appkit::UCKeyboardLayout* layout);

    static std::shared_ptr<const appkit::UCKeyboardLayout> pUCKeyLayout;
    static bool bGettingKeyLayoutFailed;
    static bool bNotificationRegistered;
    static bool bKeysChangeWithCommand;
};

// The modifier bits of a key for an event's modifier flags, and the flags of a key's modifiers
// (Command, Shift, Option, Control).
uint32_t LKeyModifiersFromEventFlags(unsigned flags);
unsigned LKeyEventFlagsFromModifiers(LKey key);

// Lower case of a key's character (ASCII and Latin-1 letters by rule, others as the C library
// says).
char16_t LKeyLowerCase(char16_t c);

// The key of a key event: its modifiers and, through the selected layout, its character (or the
// key code of a special key).
LKey LKeyFromRawKeyEvent(const appkit::Event& event);

// One row of a shortcut table: a key and the command it sends. Only the key word is compared.
struct LKeyToCommandMap {
    LKey key;
    int32_t command;
};

// The first entry of the table for the command, or null (also for a null table, which with a
// non-zero count is reported).
const LKeyToCommandMap* LFindKey(const LKeyToCommandMap* table, size_t count, int32_t command);
// Debug check of a table: reports the first two entries that share a key.
void LKeyToCommandMapValidate(const LKeyToCommandMap* table, size_t count);
