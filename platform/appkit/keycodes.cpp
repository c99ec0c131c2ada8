/*
 * Translates between macOS key codes, xkb key codes and Qt keys by searching one table of physical
 * keys. Each lookup returns the first row that matches, so where a value occurs twice the order of
 * the rows decides the answer. Qt keys have a second table for shifted characters, tried only
 * after the main one. Modifier keys also map to event flags, through a switch that uses no table.
 */
#include "keycodes_p.h"

#include <iterator>

#include "platform/appkit/event.h"

namespace appkit {

namespace {

// One physical key: its macOS key code, its xkb key code and its toolkit key on the US layout.
// Linux keyboards: Ctrl is Command, Alt is Option, Super is Control; Insert sits where Help does,
// Num Lock where keypad Clear does.
struct KeyRow {
    // The three columns name the same key. Neither the macOS code nor the Qt key is unique over
    // the rows, so a round trip may end at another key.
    unsigned short mac;
    // These are the Linux input event codes plus 8, as is usual for xkb: Escape is 1 there and 9
    // here.
    unsigned short xkb;
    int qt;
};

// Keep the preferred row first among duplicates. Code 55 stands at xkb 37 and again at 105, so
// both Ctrl keys give 55 but 55 leads back to 37. In the same way 114 leads to Insert rather than
// Help, and Key_Shift to 56 rather than 60. Qt::Key_unknown marks keys that can't be told by their
// Qt key, such as those of the keypad that share it with the main block.
const KeyRow kKeys[] = {
    {0, 38, Qt::Key_A},   {1, 39, Qt::Key_S},   {2, 40, Qt::Key_D},   {3, 41, Qt::Key_F},
    {4, 43, Qt::Key_H},   {5, 42, Qt::Key_G},   {6, 52, Qt::Key_Z},   {7, 53, Qt::Key_X},
    {8, 54, Qt::Key_C},   {9, 55, Qt::Key_V},   {10, 94, Qt::Key_unknown}, {11, 56, Qt::Key_B},
    {12, 24, Qt::Key_Q},  {13, 25, Qt::Key_W},  {14, 26, Qt::Key_E},  {15, 27, Qt::Key_R},
    {16, 29, Qt::Key_Y},  {17, 28, Qt::Key_T},  {18, 10, Qt::Key_1},  {19, 11, Qt::Key_2},
    {20, 12, Qt::Key_3},  {21, 13, Qt::Key_4},  {22, 15, Qt::Key_6},  {23, 14, Qt::Key_5},
    {24, 21, Qt::Key_Equal}, {25, 18, Qt::Key_9}, {26, 16, Qt::Key_7}, {27, 20, Qt::Key_Minus},
    {28, 17, Qt::Key_8},  {29, 19, Qt::Key_0},  {30, 35, Qt::Key_BracketRight}, {31, 32, Qt::Key_O},
    {32, 30, Qt::Key_U},  {33, 34, Qt::Key_BracketLeft}, {34, 31, Qt::Key_I}, {35, 33, Qt::Key_P},
    {36, 36, Qt::Key_Return}, {37, 46, Qt::Key_L}, {38, 44, Qt::Key_J}, {39, 48, Qt::Key_Apostrophe},
    {40, 45, Qt::Key_K},  {41, 47, Qt::Key_Semicolon}, {42, 51, Qt::Key_Backslash}, {43, 59, Qt::Key_Comma},
    {44, 61, Qt::Key_Slash}, {45, 57, Qt::Key_N}, {46, 58, Qt::Key_M}, {47, 60, Qt::Key_Period},
    {48, 23, Qt::Key_Tab}, {49, 65, Qt::Key_Space}, {50, 49, Qt::Key_QuoteLeft}, {51, 22, Qt::Key_Backspace},
    {53, 9, Qt::Key_Escape}, {55, 37, Qt::Key_Control}, {56, 50, Qt::Key_Shift}, {57, 66, Qt::Key_CapsLock},
    {58, 64, Qt::Key_Alt}, {59, 133, Qt::Key_Meta}, {60, 62, Qt::Key_Shift}, {61, 108, Qt::Key_AltGr},
    {62, 134, Qt::Key_Super_R}, {55, 105, Qt::Key_Control}, {64, 195, Qt::Key_F17},
    {65, 91, Qt::Key_unknown}, {67, 63, Qt::Key_unknown}, {69, 86, Qt::Key_unknown},
    {71, 77, Qt::Key_NumLock}, {72, 123, Qt::Key_VolumeUp}, {73, 122, Qt::Key_VolumeDown},
    {74, 121, Qt::Key_VolumeMute}, {75, 106, Qt::Key_unknown}, {76, 104, Qt::Key_Enter},
    {78, 82, Qt::Key_unknown}, {79, 196, Qt::Key_F18}, {80, 197, Qt::Key_F19}, {81, 125, Qt::Key_unknown},
    {82, 90, Qt::Key_unknown}, {83, 87, Qt::Key_unknown}, {84, 88, Qt::Key_unknown}, {85, 89, Qt::Key_unknown},
    {86, 83, Qt::Key_unknown}, {87, 84, Qt::Key_unknown}, {88, 85, Qt::Key_unknown}, {89, 79, Qt::Key_unknown},
    {90, 198, Qt::Key_F20}, {91, 80, Qt::Key_unknown}, {92, 81, Qt::Key_unknown},
    {96, 71, Qt::Key_F5}, {97, 72, Qt::Key_F6}, {98, 73, Qt::Key_F7}, {99, 69, Qt::Key_F3},
    {100, 74, Qt::Key_F8}, {101, 75, Qt::Key_F9}, {103, 95, Qt::Key_F11}, {105, 191, Qt::Key_F13},
    {106, 194, Qt::Key_F16}, {107, 192, Qt::Key_F14}, {109, 76, Qt::Key_F10}, {110, 135, Qt::Key_Menu},
    {111, 96, Qt::Key_F12}, {113, 193, Qt::Key_F15}, {114, 118, Qt::Key_Insert}, {114, 146, Qt::Key_Help},
    {115, 110, Qt::Key_Home}, {116, 112, Qt::Key_PageUp}, {117, 119, Qt::Key_Delete}, {118, 70, Qt::Key_F4},
    {119, 115, Qt::Key_End}, {120, 68, Qt::Key_F2}, {121, 117, Qt::Key_PageDown}, {122, 67, Qt::Key_F1},
    {123, 113, Qt::Key_Left}, {124, 114, Qt::Key_Right}, {125, 116, Qt::Key_Down}, {126, 111, Qt::Key_Up},
};

// Keys a synthetic event may name by their shifted character (US positions).
const KeyRow kShiftedKeys[] = {
    {18, 10, Qt::Key_Exclam},     {19, 11, Qt::Key_At},          {20, 12, Qt::Key_NumberSign},
    {21, 13, Qt::Key_Dollar},     {23, 14, Qt::Key_Percent},     {22, 15, Qt::Key_AsciiCircum},
    {26, 16, Qt::Key_Ampersand},  {28, 17, Qt::Key_Asterisk},    {25, 18, Qt::Key_ParenLeft},
    {29, 19, Qt::Key_ParenRight}, {27, 20, Qt::Key_Underscore},  {24, 21, Qt::Key_Plus},
    {33, 34, Qt::Key_BraceLeft},  {30, 35, Qt::Key_BraceRight},  {41, 47, Qt::Key_Colon},
    {39, 48, Qt::Key_QuoteDbl},   {50, 49, Qt::Key_AsciiTilde},  {42, 51, Qt::Key_Bar},
    {43, 59, Qt::Key_Less},       {47, 60, Qt::Key_Greater},     {44, 61, Qt::Key_Question},
    {48, 23, Qt::Key_Backtab},    {51, 22, Qt::Key_Backspace},   {59, 133, Qt::Key_Super_L},
};

// The first row of the table whose field holds the value; null when none.
template <class Field, class Value>
const KeyRow* FindRow(const KeyRow* begin, const KeyRow* end, Field field, Value value)
{
    // The member pointer selects the column to compare, so one loop serves lookups in all three
    // directions.
    for (const KeyRow* row = begin; row != end; row++)
        if (row->*field == value)
            return row;
    return nullptr;
}

template <class Field, class Value>
const KeyRow* FindKey(Field field, Value value)
{
    return FindRow(std::begin(kKeys), std::end(kKeys), field, value);
}

} // namespace

// Several xkb codes may give one key code: 37 and 105 both give 55. A code without a row gives
// kKeyCodeUnknown.
unsigned short KeyCodeOfXkb(unsigned xkbKeyCode)
{
    const KeyRow* row = FindKey(&KeyRow::xkb, xkbKeyCode);
    return row ? row->mac : (unsigned short)kKeyCodeUnknown;
}

// No row has xkb code 0, so 0 can stand for no such key; KeyboardLayoutFromXkb relies on this to
// leave the key without output.
unsigned XkbOfKeyCode(unsigned short keyCode)
{
    const KeyRow* row = FindKey(&KeyRow::mac, keyCode);
    return row ? row->xkb : 0;
}

unsigned short KeyCodeOfQtKey(int key)
{
    // Many rows hold Key_unknown, and without this test the search would stop at the first of them
    // and answer 10.
    if (key == Qt::Key_unknown)
        return kKeyCodeUnknown;
    // Key_Exclam is not in the main table, so the second search finds it at 18, the key of the
    // digit 1.
    const KeyRow* row = FindKey(&KeyRow::qt, key);
    if (!row)
        row = FindRow(std::begin(kShiftedKeys), std::end(kShiftedKeys), &KeyRow::qt, key);
    return row ? row->mac : (unsigned short)kKeyCodeUnknown;
}

int QtKeyOfKeyCode(unsigned short keyCode)
{
    const KeyRow* row = FindKey(&KeyRow::mac, keyCode);
    // Key_unknown has two sources here: a code without a row, such as 52, and a row that has no Qt
    // key of its own, such as 10.
    return row ? row->qt : (int)Qt::Key_unknown;
}

// Follows the same mapping as the key table: the Ctrl key sets the Command flag, and the Super key
// the Control flag. Left and right keys are not told apart, and a key that is no modifier gives 0,
// which adds nothing when combined with other flags.
unsigned ModifierFlagOfQtKey(int key)
{
    switch (key) {
    case Qt::Key_Shift: return kEventModifierShift;
    case Qt::Key_Control: return kEventModifierCommand;
    case Qt::Key_Alt:
    case Qt::Key_AltGr: return kEventModifierOption;
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R: return kEventModifierControl;
    case Qt::Key_CapsLock: return kEventModifierCapsLock;
    default: return 0;
    }
}

} // namespace appkit
