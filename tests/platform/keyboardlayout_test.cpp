/*
 * Checks the way from a pressed key to a character or an application event. The translation tests
 * build a layout, either the built-in US one or one from an xkb name, and put key codes through
 * UCKeyTranslate by way of CharOf. The event tests feed Qt key events to KeyEventFromQt and
 * compare its fields, and the last two count change notifications and parse a keyboard defaults
 * file. The tests that deal in Qt events call ui::Start first; the others work without it.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include "appkit/keyboardlayout_p.h"
#include "appkit/keycodes_p.h"
#include "appkit/window_p.h"
#include "platform/appkit/event.h"
#include "platform/appkit/keyboardlayout.h"
#include "platform/corefoundation/notificationcenter.h"
#include "support/scratchfiles.h"
#include "support/ui.h"

using namespace appkit;

namespace {

// The layout's character for the key code with the modifier byte; 0 for none, -1 for an error.
long CharOf(const UCKeyboardLayout* layout, uint16_t keyCode, uint32_t modifiers, bool noDeadKeys = true,
            uint32_t* deadState = nullptr)
{
    // Room for one UTF-16 unit, which is the capacity passed below; length tells whether the call
    // filled it.
    char16_t c = 0;
    size_t length = 0;
    // Used when the caller passes no dead state. It starts at zero for each call, so one
    // translation can't affect the next.
    uint32_t state = 0;
    int result = UCKeyTranslate(layout, keyCode, kUCKeyActionDown, modifiers, KeyboardType(),
                                noDeadKeys ? kUCKeyTranslateNoDeadKeysMask : 0, deadState ? deadState : &state, 1,
                                &length, &c);
    if (result != kUCNoErr)
        return -1;
    // A dead key that waits also ends here with length 0, so a caller who must tell it from a key
    // without a character looks at deadState.
    return length ? c : 0;
}

} // namespace

TEST(KeyboardLayout, TheSystemsUSLayoutGivesTheBuiltInUSTablesCharacters)
{
    auto system = KeyboardLayoutFromXkb("us", nullptr);
    ASSERT_NE(system, nullptr);
    auto builtIn = USKeyboardLayout();
    // Each entry is one modifier byte; Caps Lock with Shift has its own entry because it need not
    // give what either gives alone.
    const uint32_t planes[] = {0,
                               kUCModifierShift,
                               kUCModifierCapsLock,
                               kUCModifierCapsLock | kUCModifierShift,
                               kUCModifierCommand,
                               kUCModifierCommand | kUCModifierShift,
                               kUCModifierOption,
                               kUCModifierControl};
    int printable = 0;
    for (uint32_t plane : planes)
        for (uint16_t code = 0; code < 64; code++) {
            SCOPED_TRACE(testing::Message() << "plane " << plane << " key " << code);
            long ours = CharOf(builtIn.get(), code, plane), theirs = CharOf(system.get(), code, plane);
            // An error would come back as -1 and otherwise pass as merely unprintable, so it ends
            // the test here.
            ASSERT_GE(ours, 0);
            ASSERT_GE(theirs, 0);
            // One printable side is enough. A key that gives 'a' in one table and nothing in the
            // other is then compared and fails instead of being passed over. Keys where both sides
            // give control characters or nothing are left out.
            bool shown = (ours >= 0x20 && ours < 0x7F) || (theirs >= 0x20 && theirs < 0x7F);
            if (shown) {
                EXPECT_EQ(ours, theirs);
                // Without this count, two tables that both gave nothing would pass, as no
                // comparison would run.
                printable++;
            }
        }
    // Every printable key of the main block (letters, digits, punctuation, space and the key
    // beside the left Shift) in every plane was compared.
    EXPECT_EQ(printable, 8 * 49);
}

TEST(KeyboardLayout, OtherLayoutsKeepTheirPositionsAndDeadKeys)
{
    auto spanish = KeyboardLayoutFromXkb("es", nullptr);
    ASSERT_NE(spanish, nullptr);
    // The key right of L gives ñ; the key right of it is a dead acute accent.
    EXPECT_EQ(CharOf(spanish.get(), 41, 0), 0xF1);
    EXPECT_EQ(CharOf(spanish.get(), 41, kUCModifierShift), 0xD1);
    // CharOf asks for no dead keys by default, so the accent comes at once as the character
    // U+00B4.
    EXPECT_EQ(CharOf(spanish.get(), 39, 0), 0xB4);
    // Without the no-dead-keys option the dead key waits for the next key.
    uint32_t dead = 0;
    // The 0 means a successful call with no output; an error would be -1. The accent is kept in
    // dead instead, which is why that must be non-zero afterwards.
    EXPECT_EQ(CharOf(spanish.get(), 39, 0, false, &dead), 0);
    EXPECT_NE(dead, 0u);
    auto german = KeyboardLayoutFromXkb("de", nullptr);
    ASSERT_NE(german, nullptr);
    // German swaps Y and Z against the US layout: key code 6 is Z there and 16 is Y. The codes
    // name positions, so only the characters change places.
    EXPECT_EQ(CharOf(german.get(), 6, 0), 'y');
    EXPECT_EQ(CharOf(german.get(), 16, 0), 'z');
    // An unknown name gives null, not a fallback layout, so callers have to check the result.
    EXPECT_EQ(KeyboardLayoutFromXkb("kelvaro-no-such-layout", nullptr), nullptr);
}

TEST(KeyboardLayout, TranslationRefusesWhatTheLayoutDoesNotHave)
{
    auto us = USKeyboardLayout();
    EXPECT_EQ(CharOf(nullptr, 0, 0), -1);
    // Key codes run from 0 to 127, so 128 is the first one out of range and an error. 122 below is
    // in range but types nothing, which is a success with 0.
    EXPECT_EQ(CharOf(us.get(), 128, 0), -1);
    EXPECT_EQ(CharOf(us.get(), 122, 0), 0);
    // A default-made layout has no tables to look in, so even key 0 is an error.
    UCKeyboardLayout empty;
    EXPECT_EQ(CharOf(&empty, 0, 0), -1);
}

TEST(KeyboardLayout, KeyEventsCarryThePhysicalKeyAndModifierKeysChangeTheFlags)
{
    // Key events name the application's keyboard, made once the application is there.
    ASSERT_TRUE(ui::Start());
    struct Case {
        QEvent::Type type;
        int key;
        // For a modifier key these don't yet reflect the event itself. Pressing Shift comes with
        // none and must give the Shift flag; releasing it comes with ShiftModifier and must give
        // 0.
        Qt::KeyboardModifiers modifiers;
        // The xkb key code. With 0 the key code comes from the Qt key instead: Key_Question gives
        // kKeyCodeSlash.
        unsigned scanCode;
        // The window system's own modifier bits, the source of Caps Lock here, since Qt's
        // modifiers have no value for it: 0x2 in the Escape case gives kEventModifierCapsLock.
        unsigned nativeModifiers;
        int eventType;
        unsigned short keyCode;
        unsigned flags;
    } const cases[] = {
        {QEvent::KeyPress, Qt::Key_A, {}, 38, 0, kEventKeyDown, kKeyCodeA, 0},
        // The physical key wins over the toolkit's key (another layout's letter).
        {QEvent::KeyPress, Qt::Key_Q, Qt::ControlModifier, 38, 0, kEventKeyDown, kKeyCodeA, kEventModifierCommand},
        {QEvent::KeyPress, Qt::Key_Question, Qt::ShiftModifier, 0, 0, kEventKeyDown, kKeyCodeSlash, kEventModifierShift},
        {QEvent::KeyPress, Qt::Key_Backspace, {}, 22, 0, kEventKeyDown, kKeyCodeDelete, 0},
        {QEvent::KeyRelease, Qt::Key_Escape, {}, 9, 0x2, kEventKeyUp, kKeyCodeEscape, kEventModifierCapsLock},
        {QEvent::KeyPress, Qt::Key_Shift, {}, 50, 0, kEventFlagsChanged, kKeyCodeShift, kEventModifierShift},
        {QEvent::KeyRelease, Qt::Key_Shift, Qt::ShiftModifier, 50, 0, kEventFlagsChanged, kKeyCodeShift, 0},
        {QEvent::KeyPress, Qt::Key_Super_L, Qt::ShiftModifier, 133, 0, kEventFlagsChanged, kKeyCodeControl,
         kEventModifierShift | kEventModifierControl},
        {QEvent::KeyPress, Qt::Key_Control, {}, 37, 0, kEventFlagsChanged, kKeyCodeCommand, kEventModifierCommand},
        {QEvent::KeyPress, Qt::Key_Alt, {}, 64, 0, kEventFlagsChanged, kKeyCodeOption, kEventModifierOption},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.key << " " << c.scanCode);
        QKeyEvent key(c.type, c.key, c.modifiers, c.scanCode, 0, c.nativeModifiers, QString(), false);
        Event event = KeyEventFromQt(key);
        EXPECT_EQ(event.type, c.eventType);
        EXPECT_EQ(event.keyCode, c.keyCode);
        EXPECT_EQ(event.modifierFlags, c.flags);
    }
    // The two tables agree both ways on the keys of the US keyboard.
    for (unsigned short code = 0; code < 127; code++) {
        // 0 means the code has no xkb key and is skipped. The round trip also proves that no two
        // key codes share an xkb code, as the way back could return only one of them.
        if (unsigned xkb = XkbOfKeyCode(code)) {
            EXPECT_EQ(KeyCodeOfXkb(xkb), code);
        }
    }
}

TEST(KeyboardLayout, WithAShortcutModifierAKeyGivesItsCharacterWithShiftAlone)
{
    ASSERT_TRUE(ui::Start());
    const auto ctrl = Qt::ControlModifier, shift = Qt::ShiftModifier;
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        // What the keyboard typed. It counts only when neither Control nor Alt is held; otherwise
        // the result is worked out from key and Shift, so Key_A with Control gives "a" and with
        // Shift added "A".
        QString text;
        std::string ignoringModifiers;
    } const cases[] = {
        // The control character the keyboard typed gives way to the key's character.
        {Qt::Key_Slash, ctrl, "\x1f", "/"},
        {Qt::Key_Question, ctrl | shift, "", "?"},
        {Qt::Key_A, ctrl, "\x01", "a"},
        {Qt::Key_A, ctrl | shift, "\x01", "A"},
        {Qt::Key_Ntilde, Qt::AltModifier, "", "ñ"},
        {Qt::Key_Space, ctrl, "", " "},
        {Qt::Key_F1, ctrl, "", ""},
        // Without one, the typed text.
        {Qt::Key_Slash, {}, "/", "/"},
        {Qt::Key_Question, shift, "?", "?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.key << " " << c.modifiers.toInt());
        // The scan code is 0, so the result can rest only on the Qt key, the modifiers and the
        // text.
        QKeyEvent key(QEvent::KeyPress, c.key, c.modifiers, 0, 0, 0, c.text, false);
        EXPECT_EQ(KeyEventFromQt(key).charactersIgnoringModifiers, c.ignoringModifiers);
    }
}

TEST(KeyboardLayout, ALayoutChangeIsToldOnceAlthoughManyObjectsHearIt)
{
    ASSERT_TRUE(ui::Start());
    int told = 0;
    // The observer holds a reference to the local told, and the centre is shared by the whole
    // process, so it has to be removed before the test returns.
    uint64_t token = cf::NotificationCenter::Default().AddObserver(kSelectedKeyboardInputSourceChangedNotification,
                                                                    nullptr, [&](const std::string&, const void*) { told++; });
    QWidget a, b;
    QEvent change(QEvent::KeyboardLayoutChange);
    QCoreApplication::sendEvent(&a, &change);
    QCoreApplication::sendEvent(&b, &change);
    QCoreApplication::sendEvent(QCoreApplication::instance(), &change);
    // The count is read only after pending work has run, so a notification put off to the event
    // loop is counted too.
    ui::RunPending();
    EXPECT_EQ(told, 1);
    // A direct call counts as a new change and is told before it returns, with no pending work run
    // in between.
    ui::KeyboardLayoutChanged();
    EXPECT_EQ(told, 2);
    cf::NotificationCenter::Default().RemoveObserver(token);
}

TEST(KeyboardLayout, TheSystemsKeyboardConfigurationNamesTheFirstLayout)
{
    struct Case {
        const char* text;
        bool found;
        const char* layout;
        const char* variant;
    } const cases[] = {
        {"XKBMODEL=\"pc105\"\nXKBLAYOUT=\"es,us\"\nXKBVARIANT=\"dvorak,\"\nXKBOPTIONS=\"\"\n", true, "es", "dvorak"},
        {"# XKBLAYOUT=\"fr\"\n  XKBLAYOUT='de'\n", true, "de", ""},
        {"XKBMODEL=pc105\n", false, "", ""},
        {"", false, "", ""},
    };
    std::string path = ScratchPath("keyboard");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        WriteWholeFile(path, c.text);
        // Filled beforehand so that the cases without a layout prove both strings are emptied, not
        // left as they were.
        std::string layout = "x", variant = "y";
        EXPECT_EQ(ReadKeyboardDefaults(path, layout, variant), c.found);
        EXPECT_EQ(layout, c.layout);
        EXPECT_EQ(variant, c.variant);
    }
    std::string layout, variant;
    // A file that can't be read gives the same answer as one that names no layout.
    EXPECT_FALSE(ReadKeyboardDefaults(ScratchPath("no-such-file"), layout, variant));
}
