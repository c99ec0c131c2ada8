/*
 * Builds keyboard layouts as tables of characters by key code and modifier plane, and looks key
 * presses up in them. BuildLayout makes the tables from a function that names one character at a
 * time; that function either queries an xkb keymap or reads the fixed US rows.
 * CopyCurrentKeyboardLayout chooses the source of the current layout, and UCKeyTranslate reads the
 * finished structure without changing it. The encoding of table entries is the contract between
 * BuildLayout and UCKeyTranslate, so the two have to change together.
 */
#include "platform/appkit/keyboardlayout.h"

#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "keyboardlayout_p.h"
#include "keycodes_p.h"

namespace appkit {

const char kSelectedKeyboardInputSourceChangedNotification[] = "SelectedKeyboardInputSourceChanged";
// When set, this function alone supplies the current layout, and neither the environment nor the
// configuration file is consulted.
KeyboardLayoutSource gKeyboardLayoutSource;

namespace {

// Key codes 0-127; one table per distinct modifier plane.
constexpr uint16_t kTableSize = 128;
constexpr uint32_t kPlanes = 32;

// Builds the structure from a function giving the character of a key code in a modifier plane
// (the modifier byte's low five bits); equal planes share one table. A negative answer is a
// dead key whose own character is its negation.
template <class CharOf>
std::shared_ptr<UCKeyboardLayout> BuildLayout(CharOf charOf)
{
    UCKeyboardTypeHeader header;
    // The range spans the whole 32-bit space, so UCKeyTranslate finds this header for whatever
    // keyboard type it is given.
    header.keyboardTypeFirst = 0;
    header.keyboardTypeLast = 0xFFFFFFFF;
    header.keyToCharTableSize = kTableSize;
    header.keyStateRecordsIndexFormat = kUCKeyStateRecordsIndexFormat;
    for (uint32_t plane = 0; plane < kPlanes; plane++) {
        // Cells start as no output, and stay so when the function answers 0 or a value from 0xFFFE
        // up.
        std::vector<uint16_t> table(kTableSize, kUCKeyOutputNone);
        for (uint16_t code = 0; code < kTableSize; code++) {
            long c = charOf(code, plane);
            if (c < 0) {
                // A dead key: one state record per distinct character.
                uint16_t own = (uint16_t)-c;
                // Records are shared over all planes: the first distinct dead character gets index
                // 0, the next one 1, and a repeat finds its old index. The cell holds that index
                // together with the state mask, not the character.
                size_t index = 0;
                while (index < header.keyStateRecords.size() && header.keyStateRecords[index].stateZeroCharData != own)
                    index++;
                if (index == header.keyStateRecords.size())
                    header.keyStateRecords.push_back(UCKeyStateRecord{own});
                table[code] = (uint16_t)(kUCKeyOutputStateIndexMask | index);
            } else if (c > 0 && c < 0xFFFE) {
                table[code] = (uint16_t)c;
            }
        }
        // The table number is recorded before the table is added, so for a new table the end
        // position is already its future index. The US layout ends up with four tables for its 32
        // planes: plain, Shift, Caps Lock, and both.
        auto same = std::find(header.keyToCharTables.begin(), header.keyToCharTables.end(), table);
        header.modifierToTableNum.push_back((uint8_t)(same - header.keyToCharTables.begin()));
        if (same == header.keyToCharTables.end())
            header.keyToCharTables.push_back(std::move(table));
    }
    auto layout = std::make_shared<UCKeyboardLayout>();
    layout->keyboardTypeList.push_back(std::move(header));
    return layout;
}

// The spacing character of a dead key's symbol, 0 for other symbols.
uint16_t DeadKeyCharacter(xkb_keysym_t sym)
{
    // The caller negates this value to mark the key as dead for BuildLayout. A dead symbol not
    // listed here gets 0 and goes on as an ordinary symbol.
    switch (sym) {
    case XKB_KEY_dead_grave: return '`';
    case XKB_KEY_dead_acute: return 0xB4;
    case XKB_KEY_dead_circumflex: return '^';
    case XKB_KEY_dead_tilde: return '~';
    case XKB_KEY_dead_diaeresis: return 0xA8;
    case XKB_KEY_dead_cedilla: return 0xB8;
    case XKB_KEY_dead_abovering: return 0x2DA;
    case XKB_KEY_dead_caron: return 0x2C7;
    case XKB_KEY_dead_macron: return 0xAF;
    default: return 0;
    }
}

} // namespace

uint32_t KeyboardType()
{
    return 40;
}

// Finds the type header, then the table for the modifiers, then the entry for the key, and decodes
// that entry as nothing, a dead key, a sequence or a plain character. A null layout, an action
// other than key down, or a number outside its table gives kUCParamErr, with the length already
// set to 0.
int UCKeyTranslate(const UCKeyboardLayout* layout, uint16_t keyCode, uint16_t keyAction, uint32_t modifierKeyState,
                   uint32_t keyboardType, uint32_t options, uint32_t* deadKeyState, size_t maxLength,
                   size_t* actualLength, char16_t* chars)
{
    if (actualLength)
        *actualLength = 0;
    if (!layout || keyAction != kUCKeyActionDown)
        return kUCParamErr;
    const UCKeyboardTypeHeader* header = nullptr;
    // The first matching range wins when several overlap.
    for (const UCKeyboardTypeHeader& h : layout->keyboardTypeList)
        if (keyboardType >= h.keyboardTypeFirst && keyboardType <= h.keyboardTypeLast) {
            header = &h;
            break;
        }
    if (!header || keyCode >= header->keyToCharTableSize)
        return kUCParamErr;
    uint32_t modifiers = modifierKeyState & 0xFF;
    // BuildLayout fills 32 numbers, so a modifier byte of 32 or more takes the default table.
    uint8_t tableNum = modifiers < header->modifierToTableNum.size() ? header->modifierToTableNum[modifiers]
                                                                     : header->defaultTableNum;
    if (tableNum >= header->keyToCharTables.size() || keyCode >= header->keyToCharTables[tableNum].size())
        return kUCParamErr;
    // Entries of 0xFFFE and 0xFFFF are sorted out first, so they are never taken for an index or a
    // character.
    uint16_t entry = header->keyToCharTables[tableNum][keyCode];
    std::u16string out;
    if (entry >= 0xFFFE) {
        // No output.
    } else if ((entry & kUCKeyOutputTestForIndexMask) == kUCKeyOutputStateIndexMask &&
               header->keyStateRecordsIndexFormat == kUCKeyStateRecordsIndexFormat) {
        size_t index = entry & kUCKeyOutputGetIndexMask;
        if (index >= header->keyStateRecords.size())
            return kUCParamErr;
        // The stored state is the index plus one, so the first record gives 1 and differs from 0.
        // If dead keys are switched off, or there is nowhere to store the state, the key types its
        // own character at once.
        if (!(options & kUCKeyTranslateNoDeadKeysMask) && deadKeyState) {
            // A dead key waits for the next key: nothing yet.
            *deadKeyState = (uint32_t)index + 1;
        } else if (uint16_t own = header->keyStateRecords[index].stateZeroCharData) {
            out.push_back(own);
        }
    } else if ((entry & kUCKeyOutputTestForIndexMask) == kUCKeyOutputSequenceIndexMask) {
        size_t index = entry & kUCKeyOutputGetIndexMask;
        if (index >= header->keySequences.size())
            return kUCParamErr;
        out = header->keySequences[index];
    } else {
        out.push_back(entry);
    }
    // Longer output is cut to the buffer without an error, and the reported length is that of the
    // cut text.
    size_t n = std::min(out.size(), maxLength);
    if (chars)
        std::copy(out.begin(), out.begin() + n, chars);
    if (actualLength)
        *actualLength = n;
    return kUCNoErr;
}

// Compiles an xkb keymap and asks it for the symbol of each key in each plane, giving null when
// any xkb step fails. The result is a plain copy of characters that needs no xkb object
// afterwards.
std::shared_ptr<const UCKeyboardLayout> KeyboardLayoutFromXkb(const char* layoutName, const char* variant)
{
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!context)
        return nullptr;
    xkb_rule_names names{};
    // Empty names become null, which lets xkb fill in its defaults, including those of the
    // XKB_DEFAULT_ variables.
    names.layout = layoutName && *layoutName ? layoutName : nullptr;
    names.variant = variant && *variant ? variant : nullptr;
    xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    // The keymap holds its own reference to the context, so ours can go right away, whether or not
    // compiling succeeded.
    xkb_context_unref(context);
    if (!keymap)
        return nullptr;
    xkb_state* state = xkb_state_new(keymap);
    if (!state) {
        xkb_keymap_unref(keymap);
        return nullptr;
    }
    // A modifier the keymap lacks gets an empty mask, so its planes equal those without it and
    // share their tables.
    auto mask = [keymap](const char* name) -> xkb_mod_mask_t {
        xkb_mod_index_t index = xkb_keymap_mod_get_index(keymap, name);
        return index == XKB_MOD_INVALID ? 0 : (xkb_mod_mask_t)1 << index;
    };
    // Command is Ctrl, Option is Alt, Control is Super on this system.
    const xkb_mod_mask_t command = mask(XKB_MOD_NAME_CTRL), shift = mask(XKB_MOD_NAME_SHIFT),
                         caps = mask(XKB_MOD_NAME_CAPS), option = mask(XKB_MOD_NAME_ALT),
                         control = mask(XKB_MOD_NAME_LOGO);
    auto charOf = [&](uint16_t code, uint32_t plane) -> long {
        unsigned xkb = XkbOfKeyCode(code);
        if (!xkb)
            return 0;
        // Caps Lock goes in as locked and the others as held down, as on a real keyboard.
        xkb_mod_mask_t depressed = 0, locked = 0;
        if (plane & kUCModifierCommand)
            depressed |= command;
        if (plane & kUCModifierShift)
            depressed |= shift;
        if (plane & kUCModifierCapsLock)
            locked |= caps;
        if (plane & kUCModifierOption)
            depressed |= option;
        if (plane & kUCModifierControl)
            depressed |= control;
        // The call replaces the whole modifier state, so one state object serves every plane and
        // nothing carries over from the previous query.
        xkb_state_update_mask(state, depressed, 0, locked, 0, 0, 0);
        xkb_keysym_t sym = xkb_state_key_get_one_sym(state, xkb);
        if (uint16_t dead = DeadKeyCharacter(sym))
            return -(long)dead;
        // The symbol's own character: Command shortcuts need the letter, not a control code.
        uint32_t c = xkb_keysym_to_utf32(sym);
        // Table cells are 16 bits wide, so a character beyond 0xFFFF can't be stored and the key
        // gives no output.
        if (c == 0 || c > 0xFFFF)
            return 0;
        return (long)c;
    };
    // charOf uses the state by reference, and BuildLayout has made all its calls by the time it
    // returns; only then may the state be released.
    std::shared_ptr<const UCKeyboardLayout> layout = BuildLayout(charOf);
    xkb_state_unref(state);
    xkb_keymap_unref(keymap);
    return layout;
}

// Needs neither xkb nor any configuration. A key code without a row, such as 52, gives no output,
// and Command, Option and Control don't change the character.
std::shared_ptr<const UCKeyboardLayout> USKeyboardLayout()
{
    // Key code, character, shifted character.
    struct Row {
        uint16_t code;
        char16_t plain;
        char16_t shifted;
    };
    static const Row kRows[] = {
        {0, 'a', 'A'},   {1, 's', 'S'},   {2, 'd', 'D'},    {3, 'f', 'F'},   {4, 'h', 'H'},   {5, 'g', 'G'},
        {6, 'z', 'Z'},   {7, 'x', 'X'},   {8, 'c', 'C'},    {9, 'v', 'V'},   {11, 'b', 'B'},  {12, 'q', 'Q'},
        {13, 'w', 'W'},  {14, 'e', 'E'},  {15, 'r', 'R'},   {16, 'y', 'Y'},  {17, 't', 'T'},  {18, '1', '!'},
        {19, '2', '@'},  {20, '3', '#'},  {21, '4', '$'},   {22, '6', '^'},  {23, '5', '%'},  {24, '=', '+'},
        {25, '9', '('},  {26, '7', '&'},  {27, '-', '_'},   {28, '8', '*'},  {29, '0', ')'},  {30, ']', '}'},
        {31, 'o', 'O'},  {32, 'u', 'U'},  {33, '[', '{'},   {34, 'i', 'I'},  {35, 'p', 'P'},  {36, '\r', '\r'},
        {37, 'l', 'L'},  {38, 'j', 'J'},  {39, '\'', '"'},  {40, 'k', 'K'},  {41, ';', ':'},  {42, '\\', '|'},
        {43, ',', '<'},  {44, '/', '?'},  {45, 'n', 'N'},   {46, 'm', 'M'},  {47, '.', '>'},  {48, '\t', '\t'},
        {49, ' ', ' '},  {50, '`', '~'},  {51, '\b', '\b'}, {53, 0x1B, 0x1B}, {117, 0x7F, 0x7F}, {76, '\r', '\r'},
        {10, '<', '>'},
    };
    return BuildLayout([](uint16_t code, uint32_t plane) -> long {
        for (const Row& row : kRows)
            if (row.code == code) {
                // Caps Lock turns letters to capitals, and Shift with it back (as the system's
                // description has it).
                bool letter = row.plain >= 'a' && row.plain <= 'z';
                bool shift = (plane & kUCModifierShift) != 0;
                // With Caps Lock and Shift, 'a' stays 'a'; with Caps Lock alone it is 'A', while
                // '1' stays '1' because it is no letter.
                bool shifted = letter && (plane & kUCModifierCapsLock) ? !shift : shift;
                return shifted ? row.shifted : row.plain;
            }
        return 0;
    });
}

// If the file can't be opened the two strings keep their old contents; otherwise both are cleared
// first, so a missing variant comes back empty.
bool ReadKeyboardDefaults(const std::string& path, std::string& layout, std::string& variant)
{
    std::ifstream file(path);
    if (!file)
        return false;
    // The value's first element, without quotes.
    auto first = [](std::string value) {
        // Quotes go first, then all from the first comma on, then trailing blanks: "es,us" in
        // quotes gives es, and a lone comma gives an empty string.
        value.erase(std::remove(value.begin(), value.end(), '"'), value.end());
        value.erase(std::remove(value.begin(), value.end(), '\''), value.end());
        size_t comma = value.find(',');
        if (comma != std::string::npos)
            value.resize(comma);
        size_t end = value.find_last_not_of(" \t\r");
        value.resize(end == std::string::npos ? 0 : end + 1);
        return value;
    };
    layout.clear();
    variant.clear();
    std::string line;
    while (std::getline(file, line)) {
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#')
            continue;
        line.erase(0, start);
        // The numbers 10 and 11 are the lengths of the prefixes with their equals sign. A later
        // line of the same name replaces an earlier one.
        if (line.rfind("XKBLAYOUT=", 0) == 0)
            layout = first(line.substr(10));
        else if (line.rfind("XKBVARIANT=", 0) == 0)
            variant = first(line.substr(11));
    }
    return !layout.empty();
}

std::shared_ptr<const UCKeyboardLayout> CopyCurrentKeyboardLayout()
{
    if (gKeyboardLayoutSource)
        return gKeyboardLayoutSource();
    // The names of the environment (XKB_DEFAULT_LAYOUT...) come first; else the keyboard the
    // system is configured with; else xkb's own defaults.
    const char* named = getenv("XKB_DEFAULT_LAYOUT");
    // With the variable set the file is skipped, and the call at the end passes null names so that
    // xkb reads the variable itself. A configured layout that xkb can't compile also ends there.
    if (!(named && *named)) {
        std::string layout, variant;
        if (ReadKeyboardDefaults("/etc/default/keyboard", layout, variant))
            if (auto configured = KeyboardLayoutFromXkb(layout.c_str(), variant.c_str()))
                return configured;
    }
    return KeyboardLayoutFromXkb(nullptr, nullptr);
}

} // namespace appkit
