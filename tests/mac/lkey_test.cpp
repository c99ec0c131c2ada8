/*
 * Checks how a key word, which joins modifier bits with either a character in its low bits or a
 * key code in its top byte, is described, turned into a character and built from key events. Tests
 * on the KeyTest fixture run with the US layout; the others install no layout, an altered copy or
 * a swapped one. LKey keeps the layout in a cache shared by its static functions, so a test that
 * swaps layouts sends the change notification before it expects new answers. TraceCapture objects
 * collect the messages left when a lookup falls back or fails.
 */
#include <gtest/gtest.h>

#include <string>

#include "kitbase/gen/lstringlong.h"
#include "kitbase/mac/lkey.h"
#include "platform/appkit/event.h"
#include "platform/appkit/keyboardlayout.h"
#include "support/keyboardlayout.h"
#include "support/tracecapture.h"

namespace {

// Modifier bits are joined by OR with a character or a key-code word, so kCmd | 'K' is Command-K
// in a single number.
constexpr uint32_t kCmd = LKey::kCommand;
constexpr uint32_t kShift = LKey::kShift;
constexpr uint32_t kOpt = LKey::kOption;
constexpr uint32_t kCtl = LKey::kControl;

// Goes through the LStringLongTemplate overload; the descriptions test holds the plain buffer
// overload to the same expected text.
std::string Text(LKey key)
{
    LStringLongTemplate<char> text;
    key.GetTextDescription(text);
    return text.c_str();
}

std::string Glyphs(LKey key)
{
    LStringLongTemplate<char> text;
    key.GetGlyphDescription(text);
    return text.c_str();
}

// The array needs kLKeyDescriptionSize characters. The returned std::string copies the text before
// the array goes out of scope.
std::string Shown(LKey key)
{
    char text[kLKeyDescriptionSize];
    key.GetDescription(text);
    return text;
}

// Both character fields get the same text. Left empty, they give the conversion no character to
// fall back on, so the resulting word has to come from the layout, the key code or the flags.
appkit::Event KeyEvent(unsigned short keyCode, unsigned flags, const std::string& characters = "")
{
    appkit::Event event;
    event.type = appkit::kEventKeyDown;
    event.keyCode = keyCode;
    event.modifierFlags = flags;
    event.characters = event.charactersIgnoringModifiers = characters;
    return event;
}

class KeyTest : public testing::Test {
protected:
    // gtest builds a new fixture for each test, so each one starts from the US layout whatever an
    // earlier test had installed.
    ScopedKeyboardLayout layout{appkit::USKeyboardLayout()};
};

} // namespace

TEST_F(KeyTest, DescriptionsInWordsAndGlyphsOnTheUSLayout)
{
    // One key word with its three expected texts: text from GetTextDescription, glyphs from
    // GetGlyphDescription, shown from GetDescription. In the last, Command reads as Ctrl, Option
    // as Alt and Control as Super, so all four modifiers with '1' become "Ctrl+Alt+Super+!", where
    // the '!' already tells the Shift.
    struct Case {
        uint32_t word;
        const char* text;
        const char* glyphs;
        const char* shown;
    } const cases[] = {
        // '/' gives '?' with Shift: the character shows the Shift.
        {kCmd | kShift | '/', "Comando-?", "⌘?", "Ctrl+?"},
        {kCmd | ',', "Comando-,", "⌘,", "Ctrl+,"},
        {kCmd | kShift | 'S', "Mayús-Comando-S", "⇧⌘S", "Ctrl+Mayús+S"},
        {kCtl | kOpt | kShift | kCmd | '1', "Control-Opción-Comando-!", "⌃⌥⌘!", "Ctrl+Alt+Super+!"},
        {'A', "A", "A", "A"},
        {kCmd | 'A', "Comando-A", "⌘A", "Ctrl+A"},
        // The space is a character named in words. Shown texts use this desktop's names of the
        // modifiers and name every other key in words too.
        {' ', "Barra espaciadora", " ", "Barra espaciadora"},
        {kCmd | kShift | ' ', "Mayús-Comando-Barra espaciadora", "⇧⌘ ", "Ctrl+Mayús+Barra espaciadora"},
        {LKey::kEscapeWord, "Escape", "⎋", "Escape"},
        {LKey::kDeleteWord | kCmd, "Comando-Retroceso", "⌘⌫", "Ctrl+Retroceso"},
        {LKey::kReturnWord, "Volver", "↩", "Volver"},
        {123u << 24, "Flecha izquierda", "←", "Flecha izquierda"},
        {(117u << 24) | kOpt, "Opción-Eliminar", "⌥⌦", "Alt+Eliminar"},
        {122u << 24, "F1", "F1", "F1"},
        // Modifier keys alone.
        {kCmd, "Command", "⌘", "Ctrl"},
        {kShift, "Shift", "⇧", "Mayús"},
        {kOpt, "Option", "⌥", "Alt"},
        {kCtl, "Control", "⌃", "Super"},
        {LKey::kFunctionWord, "Function", "Desconocido", "Desconocido"},
        {kCmd | kShift, "Mayús-Comando-", "⇧⌘", "Ctrl+Mayús"},
        {0, "", "", ""},
        // A letter no key of the layout gives stays valid text.
        {kCmd | 0xD1, "Comando-Ñ", "⌘Ñ", "Ctrl+Ñ"},
    };
    for (const Case& c : cases) {
        // Hex keeps the parts of a failing word apart: 123u << 24 prints as 7b000000, a key code
        // with no modifier and no character.
        SCOPED_TRACE(testing::Message() << std::hex << c.word);
        LKey key(c.word);
        EXPECT_EQ(Text(key), c.text);
        EXPECT_EQ(Glyphs(key), c.glyphs);
        EXPECT_EQ(Shown(key), c.shown);
        // The overload that writes into a caller's array must agree with the string overload for
        // each of these words.
        char buffer[kLKeyDescriptionSize];
        key.GetTextDescription(buffer);
        EXPECT_STREQ(buffer, c.text);
    }
}

TEST_F(KeyTest, AnUnknownKeyIsDesconocidoAndTraced)
{
    TraceCapture trace;
    // The word is all key code: 93 sits in the top byte and the character bits are zero. The
    // tables have no name for it, so both descriptions give the fallback text.
    LKey key(93u << 24);
    EXPECT_EQ(Text(key), "Desconocido");
    EXPECT_EQ(Glyphs(key), "Desconocido");
    EXPECT_TRUE(trace.Contains("Unrecognised key"));
    // A key-code word with character bits is a mix-up.
    (void)LKey((53u << 24) | 'A').GetKeyCode();
    EXPECT_TRUE(trace.Contains("GetCharBytes() == 0"));
}

TEST_F(KeyTest, CharactersFollowTheKeysShiftAndCapsLock)
{
    // The second argument of LKey is Caps Lock. Letters are stored as capitals, so 'A' alone gives
    // 'a', while Shift or Caps Lock gives 'A'. Option does not change the result: kOpt | 'E' still
    // gives 'e'.
    struct Case {
        LKey key;
        char16_t c;
    } const cases[] = {
        {LKey('A'), u'a'},
        {LKey(kShift | 'A'), u'A'},
        {LKey('A', true), u'A'},
        {LKey(kOpt | 'E'), u'e'},
        {LKey(kShift | '/'), u'?'},
        {LKey('/'), u'/'},
        {LKey(kShift | '1'), u'!'},
        {LKey(LKey::kEscapeWord), u'\x1b'},
        {LKey(' '), u' '},
        // Not on the layout: the stored character, lower case unless Caps Lock.
        {LKey(0xD1), u'\xF1'},
        {LKey(0xD1, true), u'\xD1'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.key.uKey);
        EXPECT_EQ(c.key.GetCharUCS2(), c.c);
    }
    // Key code 0 is the real answer for 'A' on this layout, but the search also returns 0 when no
    // key matches, so the number alone cannot tell the two apart.
    EXPECT_EQ(LKey::CharToKeyCode(u'A', LKey::GetUCKeyboardLayout()), 0u);
    // The '?' exists only on the Shift side of the slash key, so getting 44 shows that the search
    // covers shifted characters too.
    EXPECT_EQ(LKey::CharToKeyCode(u'?', LKey::GetUCKeyboardLayout()), 44u);
    EXPECT_EQ(LKey::CharToKeyCode(u' ', LKey::GetUCKeyboardLayout()), 49u);
}

TEST_F(KeyTest, OnlyPrintableKeysThatShiftToAnotherCharacterAreShiftable)
{
    // A key counts when Shift gives a different character that is not just the capital of a
    // letter: '1' turns into '!', but 'A' stays a letter and a space stays a space. An empty word
    // and 0xD1, which this layout has on no key, answer false.
    struct Case {
        uint32_t word;
        bool shiftable;
    } const cases[] = {
        {'/', true}, {'1', true}, {'=', true}, {'`', true}, {'A', false}, {'Z', false},
        {' ', false}, {LKey::kEscapeWord, false}, {0, false}, {0xD1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.word);
        EXPECT_EQ(LKey(c.word).IsShiftableNonAlphaChar(), c.shiftable);
    }
}

TEST_F(KeyTest, KeysFromEvents)
{
    using appkit::kEventModifierCommand;
    using appkit::kEventModifierShift;
    // Caps Lock is expected in its own field and not in the word: key A with the Caps Lock flag
    // still gives plain 'A' in uKey.
    struct Case {
        unsigned short keyCode;
        unsigned flags;
        uint32_t word;
        bool capsLock;
    } const cases[] = {
        {appkit::kKeyCodeA, 0, 'A', false},
        {appkit::kKeyCodeA, appkit::kEventModifierCapsLock, 'A', true},
        {appkit::kKeyCodeSlash, kEventModifierCommand | kEventModifierShift, kCmd | kShift | '/', false},
        {appkit::kKeyCodeSpace, 0, ' ', false},
        {appkit::kKeyCodeEscape, 0, LKey::kEscapeWord, false},
        {appkit::kKeyCodeDelete, kEventModifierCommand, LKey::kDeleteWord | kCmd, false},
        {appkit::kKeyCodeW, kEventModifierCommand, kCmd | 'W', false},
        {appkit::kKeyCodeE, appkit::kEventModifierOption, kOpt | 'E', false},
        {appkit::kKeyCodeQ, appkit::kEventModifierControl, kCtl | 'Q', false},
        // Modifier keys themselves: their bits only.
        {appkit::kKeyCodeShift, kEventModifierShift, kShift, false},
        {appkit::kKeyCodeCommand, kEventModifierCommand, kCmd, false},
        // A key the layout gives nothing for: the event's own character.
        {65, 0, '.', false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keyCode);
        // Key code 65 is the one case with text of its own. The others arrive with empty text, so
        // their characters can come only from the layout.
        LKey key = LKeyFromRawKeyEvent(KeyEvent(c.keyCode, c.flags, c.keyCode == 65 ? "." : ""));
        EXPECT_EQ(key.uKey, c.word);
        EXPECT_EQ(key.bCapsLock, c.capsLock);
    }
}

TEST(KeyWithoutLayout, EventsAndDescriptionsFallBackToTheStoredCharacters)
{
    // Opened before the layout is taken away, so that the message of the failed lookup is kept.
    TraceCapture trace;
    ScopedKeyboardLayout none(nullptr);
    EXPECT_EQ(LKey::GetUCKeyboardLayout(), nullptr);
    EXPECT_TRUE(trace.Contains("Failed to get keyboard layout"));
    // The event's own character, else its key code.
    EXPECT_EQ(LKeyFromRawKeyEvent(KeyEvent(appkit::kKeyCodeQ, appkit::kEventModifierCommand, "q")).uKey, kCmd | 'Q');
    // With neither a layout nor event text, just the key code is left: 12 moves to the top byte
    // and gives 0x0C000000.
    EXPECT_EQ(LKeyFromRawKeyEvent(KeyEvent(appkit::kKeyCodeQ, 0, "")).uKey, 12u << 24);
    // A key code past the table is reported and gives no key part.
    EXPECT_EQ(LKeyFromRawKeyEvent(KeyEvent(300, appkit::kEventModifierCommand, "")).uKey, kCmd);
    // 300 is 0x12C, and 0x12C & 0xFF00 leaves 0x100, so the check fails. A key code has to fit in
    // the one top byte of the word.
    EXPECT_TRUE(trace.Contains("(uKeyCode & 0xFF00) == 0"));
    // 'A' keeps its character; Shift cannot be told from the layout, so it is written out.
    EXPECT_EQ(LKey(kCmd | 'A').GetCharUCS2(), u'a');
    EXPECT_EQ(Text(LKey(kCmd | 'A')), "Comando-A");
    EXPECT_EQ(Text(LKey(kCmd | kShift | '/')), "Mayús-Comando-/");
    // The same word reads "Barra espaciadora" on the US layout; without a layout the stored space
    // comes back as it is.
    EXPECT_EQ(Text(LKey(' ')), " ");
    EXPECT_EQ(LKey::KeyCodeToChar(0, 0), 0);
    EXPECT_TRUE(trace.Contains("Unable to obtain keyboard layout"));
    EXPECT_TRUE(trace.Contains("Unable to get unicode keyboard layout"));
}

TEST(KeyLayouts, TheCharacterWalkFindsStateRecordsAndSkipsSequences)
{
    // Key 50 is a dead key giving '´'; key 100 gives a sequence.
    auto layout = std::make_shared<appkit::UCKeyboardLayout>(*appkit::USKeyboardLayout());
    // The layout is a copy made for this test, so the edits below do not touch the US layout that
    // other tests install.
    appkit::UCKeyboardTypeHeader& header = layout->keyboardTypeList.at(0);
    header.keyStateRecords.push_back(appkit::UCKeyStateRecord{0xB4});
    header.keySequences.push_back(u"ab");
    // The record was pushed first, so size() - 1 is its index. The entry holds that index under
    // the state-record mask instead of a character, and the search must follow it to arrive at
    // 0xB4.
    header.keyToCharTables[0][50] = appkit::kUCKeyOutputStateIndexMask | (uint16_t)(header.keyStateRecords.size() - 1);
    header.keyToCharTables[0][100] = appkit::kUCKeyOutputSequenceIndexMask | 0;
    TraceCapture trace;
    // The match at key 50 ends the walk before key 100, which is why no message about the sequence
    // is expected yet.
    EXPECT_EQ(LKey::CharToKeyCode(0xB4, layout.get()), 50u);
    EXPECT_EQ(trace.Count("Not implemented: unnecessary?"), 0);
    // No key gives 0x263A, so the walk goes past key 100, reports the sequence there and ends with
    // 0.
    EXPECT_EQ(LKey::CharToKeyCode(0x263A, layout.get()), 0u);
    EXPECT_TRUE(trace.Contains("Not implemented: unnecessary? If you're getting this error then it's necessary after all."));
    EXPECT_TRUE(trace.Contains("Invalid keycode returned"));
    // Without the state-record index the dead key is not found.
    header.keyStateRecordsIndexFormat = 0;
    EXPECT_EQ(LKey::CharToKeyCode(0xB4, layout.get()), 0u);
}

TEST(KeyLayouts, ALayoutWhoseCommandPlaneDiffersMakesCommandKeysFollowIt)
{
    // On this layout A and Q trade places, but with Command held they are where the US layout has
    // them. The key at the Q position therefore means 'A' alone and Command-Q with Command.
    ScopedKeyboardLayout layout(SwappedLayoutWithUSCommandPlane());
    ASSERT_NE(LKey::GetUCKeyboardLayout(), nullptr);
    EXPECT_TRUE(LKey::bKeysChangeWithCommand);
    EXPECT_EQ(LKeyFromRawKeyEvent(KeyEvent(appkit::kKeyCodeQ, 0)).uKey, (uint32_t)'A');
    EXPECT_EQ(LKeyFromRawKeyEvent(KeyEvent(appkit::kKeyCodeQ, appkit::kEventModifierCommand)).uKey, kCmd | 'Q');
    EXPECT_EQ(LKeyFromRawKeyEvent(KeyEvent(appkit::kKeyCodeA, appkit::kEventModifierCommand)).uKey, kCmd | 'A');
    // Its characters are those of its own planes.
    EXPECT_EQ(LKey::CharToKeyCode(u'a', LKey::GetUCKeyboardLayout()), 12u);
    EXPECT_EQ(LKey(kShift | 'A').GetCharUCS2(), u'A');
    EXPECT_EQ(LKey('A').GetCharUCS2(), u'a');
    // Key code 0 also means "no key gives it": the stored character then.
    EXPECT_EQ(LKey(kShift | 'Q').GetCharUCS2(), u'q');
    // Setting the layout alone does not change what LKey has cached; the notification sent next
    // makes it take the new one.
    layout.Set(appkit::USKeyboardLayout());
    LKey::EvKeyboardLayoutChanged(appkit::kSelectedKeyboardInputSourceChangedNotification);
    EXPECT_FALSE(LKey::bKeysChangeWithCommand);
    EXPECT_EQ(LKeyFromRawKeyEvent(KeyEvent(appkit::kKeyCodeQ, 0)).uKey, (uint32_t)'Q');
    // Other notifications leave the cache alone.
    layout.Set(nullptr);
    LKey::EvKeyboardLayoutChanged("SomethingElse");
    // Had the cache been refreshed, the answer would now be null, as in the test that runs without
    // a layout.
    EXPECT_NE(LKey::GetUCKeyboardLayout(), nullptr);
}

TEST(KeyTables, AShortcutUsedTwiceIsReportedWithBothCommands)
{
    // The first and third entries differ only in Caps Lock, which does not make them different
    // shortcuts. The message must name commands 6 and 8 and pass over the 7 between them.
    const LKeyToCommandMap twice[] = {{LKey(kCmd | 'K'), 6}, {LKey(kCmd | 'L'), 7}, {LKey(kCmd | 'K', true), 8}};
    const LKeyToCommandMap once[] = {{LKey(kCmd | 'K'), 6}, {LKey(kCmd | 'L'), 7}};
    TraceCapture trace;
    LKeyToCommandMapValidate(once, 2);
    EXPECT_EQ(trace.Count("Same shortcut key"), 0);
    LKeyToCommandMapValidate(twice, 3);
    EXPECT_TRUE(trace.Contains("LKeyToCommandMapValidate  Same shortcut key used for two commands: 6 and 8"));
}
