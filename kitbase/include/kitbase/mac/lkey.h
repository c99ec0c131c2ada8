#pragma once
// A key press as one value: the key (a character, or the virtual key code of a special key) and
// the modifier keys held, in one 32-bit word, plus whether Caps Lock was on.
//
// The word: bits 0-15 the character (UTF-16, upper case for letters; 0 for a key-code key),
// bit 16 Command, 17 Shift, 18 Caps Lock (never set in keys made from events), 19 Option,
// 20 Control, 21-23 zero, 24-31 the virtual key code of a special key. A word below 0x1000000 is
// a character key, 0 is no key, and a word with modifier bits only is modifier keys alone.

#include <cstddef>
#include <cstdint>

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

    uint32_t uKey = 0;
    bool bCapsLock = false;

    constexpr LKey() = default;
    constexpr explicit LKey(uint32_t word, bool capsLock = false) : uKey(word), bCapsLock(capsLock) {}
    // A special key by its virtual key code, with modifier bits.
    static constexpr LKey FromKeyCode(uint32_t keyCode, uint32_t modifiers = 0)
    {
        return LKey((keyCode << kKeyCodeShift) | (modifiers & kModifierMask));
    }

    uint32_t GetKeyCode() const { return uKey >> kKeyCodeShift; }
    uint32_t GetCharBytes() const { return uKey & kCharMask; }
    uint32_t GetModifiers() const { return uKey & kModifierMask; }
    bool IsEmpty() const { return (uKey & ~kModifierMask) == 0; }
    bool HasCommand() const { return (uKey & kCommand) != 0; }
    bool HasShift() const { return (uKey & kShift) != 0; }
    bool HasOption() const { return (uKey & kOption) != 0; }
    bool HasControl() const { return (uKey & kControl) != 0; }
    // A printable character that its key yields differently with Shift (digits, punctuation):
    // for those the character itself shows the Shift.
    bool IsShiftableNonAlphaChar() const;
};

// One row of a shortcut table: a key and the command it sends. Only the key word is compared.
struct LKeyToCommandMap {
    LKey key;
    int32_t command;
};

// The first entry of the table for the command, or null (also for a null table, which with a
// non-zero count is reported).
const LKeyToCommandMap* LFindKey(const LKeyToCommandMap* table, size_t count, int32_t command);
