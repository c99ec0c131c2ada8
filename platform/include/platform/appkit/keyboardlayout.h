#pragma once
// The keyboard layout as a Unicode key-layout structure: per keyboard type, a map from the
// modifier state to a key-to-character table, the tables (one entry per key code), the dead-key
// state records and the output sequences. It is read from the system's keyboard description and
// rebuilt whenever the selected layout changes; the translation of a key code with a modifier
// state works over it.
//
// Modifier state: the modifier byte of a key (Command 0x01, Shift 0x02, Caps Lock 0x04,
// Option 0x08, Control 0x10).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace appkit {

constexpr uint16_t kUCKeyToCharTableIndexFormat = 0x4001;
constexpr uint16_t kUCKeyStateRecordsIndexFormat = 0x5001;

// A table entry: a character, or by its top two bits a state-record index (01) or a sequence
// index (10); the low 14 bits are the index. 0xFFFE and 0xFFFF produce nothing.
constexpr uint16_t kUCKeyOutputTestForIndexMask = 0xC000;
constexpr uint16_t kUCKeyOutputStateIndexMask = 0x4000;
constexpr uint16_t kUCKeyOutputSequenceIndexMask = 0x8000;
constexpr uint16_t kUCKeyOutputGetIndexMask = 0x3FFF;
constexpr uint16_t kUCKeyOutputNone = 0xFFFF;

constexpr uint32_t kUCModifierCommand = 0x01;
constexpr uint32_t kUCModifierShift = 0x02;
constexpr uint32_t kUCModifierCapsLock = 0x04;
constexpr uint32_t kUCModifierOption = 0x08;
constexpr uint32_t kUCModifierControl = 0x10;

constexpr uint16_t kUCKeyActionDown = 0;
// Translation option: a dead key yields its own character instead of waiting for the next key.
constexpr uint32_t kUCKeyTranslateNoDeadKeysMask = 1;
constexpr int kUCNoErr = 0;
constexpr int kUCParamErr = -50;

struct UCKeyStateRecord {
    // What the dead key gives by itself (state zero).
    uint16_t stateZeroCharData = 0;
};

struct UCKeyboardTypeHeader {
    uint32_t keyboardTypeFirst = 0;
    uint32_t keyboardTypeLast = 0;
    // Modifier byte -> table number; defaultTableNum for bytes past the list.
    uint8_t defaultTableNum = 0;
    std::vector<uint8_t> modifierToTableNum;
    // Key-to-character tables.
    uint16_t keyToCharTableIndexFormat = kUCKeyToCharTableIndexFormat;
    uint16_t keyToCharTableSize = 0;
    std::vector<std::vector<uint16_t>> keyToCharTables;
    // Dead-key state records: present when the format is set.
    uint16_t keyStateRecordsIndexFormat = 0;
    std::vector<UCKeyStateRecord> keyStateRecords;
    // Output sequences.
    std::vector<std::u16string> keySequences;
};

struct UCKeyboardLayout {
    std::vector<UCKeyboardTypeHeader> keyboardTypeList;
};

// The keyboard type of this machine's keyboard.
uint32_t KeyboardType();

// Translates a key-down of the key code with the modifier byte into at most maxLength UTF-16
// units (actualLength gets the count). A dead key, with kUCKeyTranslateNoDeadKeysMask, gives its
// own character. kUCParamErr for a null layout, a key code outside the table or no table for the
// keyboard type.
int UCKeyTranslate(const UCKeyboardLayout* layout, uint16_t keyCode, uint16_t keyAction, uint32_t modifierKeyState,
                   uint32_t keyboardType, uint32_t options, uint32_t* deadKeyState, size_t maxLength,
                   size_t* actualLength, char16_t* chars);

// The selected keyboard layout, built from the system's keyboard description: the xkb names of
// the environment (XKB_DEFAULT_LAYOUT...), else the first layout of the system's keyboard
// configuration (/etc/default/keyboard), else xkb's defaults; null when it cannot be built.
std::shared_ptr<const UCKeyboardLayout> CopyCurrentKeyboardLayout();
// The layout that xkb compiles from the names (null or empty: the defaults); null on failure.
std::shared_ptr<const UCKeyboardLayout> KeyboardLayoutFromXkb(const char* layout, const char* variant);
// The built-in US layout, as the system's US keyboard description gives it.
std::shared_ptr<const UCKeyboardLayout> USKeyboardLayout();

// Tests: when set, the selected layout is what this answers (null: no layout).
using KeyboardLayoutSource = std::function<std::shared_ptr<const UCKeyboardLayout>()>;
extern KeyboardLayoutSource gKeyboardLayoutSource;

// Posted (object null) when the selected keyboard layout changed.
extern const char kSelectedKeyboardInputSourceChangedNotification[];

} // namespace appkit
