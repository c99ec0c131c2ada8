/*
 * Checks the path of a key from the window system to a command. Events reach the handler on a
 * window's content view, which keeps the held key in the static LKeyHandler::KeyDown and tells the
 * window through EvKeyDown, EvKeyRepeat, EvChar and EvKeyUp. MapKeyToCommand turns a key into a
 * command, from the caller's table first and the built-in shortcuts after it. Some tests call it
 * directly; others press keys on a window, which first needs a handler installed and its view made
 * first responder. In a LMacKeyDialog the two halves meet, and pressed keys end as commands.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kitbase/mac/lcocoaviewbase.h"
#include "kitbase/mac/lkeyhandler.h"
#include "kitbase/mac/lmackeydialog.h"
#include "lwindowtestsupport.h"
#include "platform/appkit/event.h"
#include "platform/appkit/keyboardlayout.h"
#include "platform/corefoundation/runloop.h"
#include "support/keyboardlayout.h"
#include "support/tracecapture.h"

using testing::ElementsAre;
using testing::IsEmpty;

namespace {

constexpr uint32_t kCmd = LKey::kCommand;
constexpr uint32_t kShift = LKey::kShift;
constexpr uint32_t kOpt = LKey::kOption;
constexpr unsigned kFlagCommand = appkit::kEventModifierCommand;

// Gives the wording used in the key log: Command with Q is "Comando-Q", while the Command key
// alone is "Command".
std::string Described(LKey key)
{
    char text[kLKeyDescriptionSize];
    key.GetTextDescription(text);
    return text;
}

// A window whose key handler writes down what reaches it.
class KeyWindow : public RecordingWindow, public LKeyHandler {
public:
    // Each overridden key method returns this value, so a test can check that the handler's answer
    // travels back to the caller.
    bool answer = false;
    std::vector<std::string> keys;

    // This body runs before the base classes are destroyed, so the handler is taken off while the
    // window and the LKeyHandler part both still exist.
    ~KeyWindow() { DestroyKeyHandler(); }

    // The character follows a blank, so a typed space is logged as "Char  ", with two blanks at
    // the end.
    bool EvChar(char c) override
    {
        keys.push_back(std::string("Char ") + c);
        return answer;
    }
    bool EvKeyDown(LKey key) override
    {
        keys.push_back("Down " + Described(key));
        return answer;
    }
    // Repeats of a held key come here and not to EvKeyDown, so the log can tell the first press
    // from the rest.
    bool EvKeyRepeat(LKey key) override
    {
        keys.push_back("Repeat " + Described(key));
        return answer;
    }
    bool EvKeyUp(LKey key) override
    {
        keys.push_back("Up " + Described(key));
        return answer;
    }
    using LKeyHandler::EvKeyDown;
    using LKeyHandler::EvKeyUp;
};

// Shown, with the handler on its content view, which has the keyboard; its log starts empty.
template <class W>
bool OpenWithKeys(W& window)
{
    if (!window.Create())
        return false;
    window.InitCommon(LCocoaDialogCenterOnScreen, true);
    if (!ui::WaitExposed(*window.wndw))
        return false;
    // The handler goes on the content view, so the window has to be created first.
    window.InitKeyHandler(window);
    // Events left over from opening are handled before the log is cleared; in the other order
    // their lines would turn up in the test's results.
    ui::RunPending();
    window.log.clear();
    // Keys go to the first responder. If the view refuses the role, the caller's ASSERT_TRUE stops
    // the test before any key is pressed.
    return window.wndw->MakeFirstResponder(window.hwndDlg);
}

// A flags event states which modifiers are down after the change, not which one changed, so the
// handler has to compare it with KeyDown. FlagsEvent(0) thus means that everything held was let
// go.
appkit::Event FlagsEvent(unsigned flags)
{
    appkit::Event event;
    event.type = appkit::kEventFlagsChanged;
    event.modifierFlags = flags;
    return event;
}

class KeyHandlerTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // KeyDown is static and outlives each window. Without this reset, a modifier left held by
        // one test would count as a change in the next.
        LKeyHandler::KeyDown = LKey();
    }
    ScopedKeyboardLayout layout{appkit::USKeyboardLayout()};
};

} // namespace

TEST_F(KeyHandlerTest, BuiltInShortcutsSendTheirCommandsAndATableEntryComesFirst)
{
    KeyWindow window;
    ASSERT_TRUE(OpenWithKeys(window));
    const LKeyToCommandMap closeIsMine[] = {{LKey(kCmd | 'W'), kCmMine}};
    // The table and its length are separate, as MapKeyToCommand takes them. An empty reached means
    // that no command may arrive, which goes with handled being false in these cases.
    struct Case {
        uint32_t word;
        const LKeyToCommandMap* table;
        size_t count;
        bool handled;
        std::string reached;
    } const cases[] = {
        {kCmd | ',', nullptr, 0, true, "Command " + std::to_string(kLCommandPreferences)},
        {kCmd | 'H', nullptr, 0, true, "Command " + std::to_string(kLCommandHide)},
        {kCmd | 'M', nullptr, 0, true, "Command " + std::to_string(kLCommandMinimize)},
        {kCmd | 'Q', nullptr, 0, true, "Command " + std::to_string(kLCommandQuit)},
        {kCmd | kOpt | 'H', nullptr, 0, true, "Command " + std::to_string(kLCommandHideOthers)},
        {kCmd | kOpt | 'M', nullptr, 0, true, "Command " + std::to_string(kLCommandMinimizeAll)},
        {kCmd | kShift | '/', nullptr, 0, true, "CmHelp"},
        // The table's Command-W beats the built-in close.
        {kCmd | 'W', closeIsMine, 1, true, "Command 4711"},
        {kCmd | 'X', closeIsMine, 1, false, ""},
        {'W', closeIsMine, 1, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.word);
        window.log.clear();
        EXPECT_EQ(LKeyHandler::MapKeyToCommand(window, LKey(c.word), c.table, c.count), c.handled);
        // "EnableControls" lines are left out because they are not commands; the rest must be
        // exactly the one expected line.
        std::vector<std::string> reached;
        for (const std::string& line : window.log)
            if (line != "EnableControls")
                reached.push_back(line);
        if (c.reached.empty())
            EXPECT_THAT(reached, IsEmpty());
        else
            EXPECT_THAT(reached, ElementsAre(c.reached));
    }
    TraceCapture trace;
    // Command-J is in no table and is not built in, so it is refused and reported by name.
    EXPECT_FALSE(LKeyHandler::MapKeyToCommand(window, LKey(kCmd | 'J'), nullptr, 0));
    EXPECT_TRUE(trace.Contains("Could not find command for key: Comando-J"));
    // Without a table entry Command-W closes the window through its cancel command.
    window.log.clear();
    // A count of 0 hides the table's only entry even though the pointer is passed, so the built-in
    // close takes over.
    EXPECT_TRUE(LKeyHandler::MapKeyToCommand(window, LKey(kCmd | 'W'), closeIsMine, 0));
    EXPECT_THAT(window.log, testing::Contains("Command IDCANCEL"));
    EXPECT_TRUE(trace.Contains("Close window. Sending cancel command"));
}

TEST_F(KeyHandlerTest, DeleteAndCommandDeleteStandInForEachOther)
{
    KeyWindow window;
    ASSERT_TRUE(OpenWithKeys(window));
    const LKey del(LKey::kDeleteWord), cmdDel(LKey::kDeleteWord | kCmd);
    // Here just Command-Delete has an entry, so plain Delete has to borrow 901.
    const LKeyToCommandMap onlyCommandDelete[] = {{LKey(kCmd | 'S'), 5}, {cmdDel, 901}};
    // Two entries for the same key show which one each search takes. Delete matches exactly at the
    // first entry and gets 902; Command-Delete has no exact match and falls back to the later one,
    // 903.
    const LKeyToCommandMap onlyDelete[] = {{del, 902}, {LKey(kCmd | 'S'), 5}, {del, 903}};
    struct Case {
        const LKeyToCommandMap* table;
        size_t count;
        LKey key;
        int command;
    } const cases[] = {
        {onlyCommandDelete, 2, del, 901},
        {onlyCommandDelete, 2, cmdDel, 901},
        // Delete finds its own first entry; Command-Delete takes the last Delete entry.
        {onlyDelete, 3, del, 902},
        {onlyDelete, 3, cmdDel, 903},
        {nullptr, 0, del, 0},
        {nullptr, 0, cmdDel, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.key.uKey << " " << std::dec << c.command);
        window.log.clear();
        TraceCapture trace;
        // Command 0 in the case table stands for "nothing found", so the expected result is false
        // for it.
        EXPECT_EQ(LKeyHandler::MapKeyToCommand(window, c.key, c.table, c.count), c.command != 0);
        if (c.command)
            EXPECT_EQ(window.Commands(), std::vector<std::string>{"Command " + std::to_string(c.command)});
        else {
            EXPECT_THAT(window.log, IsEmpty());
            // An unmatched Delete stays quiet, unlike the unmatched Command-J above, which leaves
            // a message.
            EXPECT_EQ(trace.Count("Could not find command"), 0);
        }
    }
}

TEST_F(KeyHandlerTest, EscapeCancelsOnlyAWindowAtTheModalPanelLevel)
{
    KeyWindow window;
    ASSERT_TRUE(OpenWithKeys(window));
    TraceCapture trace;
    // At its normal level the window does not take Escape as cancel: the key is refused, and no
    // message is left about it.
    EXPECT_FALSE(LKeyHandler::MapKeyToCommand(window, LKey(LKey::kEscapeWord), nullptr, 0));
    EXPECT_THAT(window.Commands(), IsEmpty());
    EXPECT_EQ(trace.Count("Could not find command"), 0);
    // Only the level changes between the two calls, so it alone decides whether Escape sends the
    // cancel command.
    window.wndw->SetLevel(appkit::kModalPanelWindowLevel);
    EXPECT_TRUE(LKeyHandler::MapKeyToCommand(window, LKey(LKey::kEscapeWord), nullptr, 0));
    EXPECT_THAT(window.Commands(), ElementsAre("Command IDCANCEL"));
    EXPECT_TRUE(trace.Contains("Escape key. Sending cancel command"));
}

TEST_F(KeyHandlerTest, AShortcutForAWindowNoLongerValidCountsAsHandledAndSendsNothing)
{
    // Create is not called, so there is no valid window behind this object.
    RecordingWindow window;
    TraceCapture trace;
    const LKeyToCommandMap table[] = {{LKey(kCmd | 'S'), 5}};
    EXPECT_TRUE(LKeyHandler::MapKeyToCommand(window, LKey(kCmd | 'S'), table, 1));
    // Command-Q is not in the table, so this call shows that a built-in shortcut meets the same
    // window check as a table entry.
    EXPECT_TRUE(LKeyHandler::MapKeyToCommand(window, LKey(kCmd | 'Q'), table, 1));
    EXPECT_THAT(window.log, IsEmpty());
    EXPECT_EQ(trace.Count("Window is invalid"), 2);
    // The key is looked up before the window is checked, so the command found is traced even
    // though it is not sent.
    EXPECT_TRUE(trace.Contains("LKeyHandler::MapKeyToCommand found command 5 for Comando-S"));
}

TEST_F(KeyHandlerTest, ModifierChangesAreToldOneAtATimeInTheirOrder)
{
    using appkit::kEventModifierControl;
    using appkit::kEventModifierShift;
    KeyWindow window;
    ASSERT_TRUE(OpenWithKeys(window));
    // Shift, then Control, through the window system.
    ui::KeyPress(*window.wndw, appkit::kKeyCodeShift, 0);
    // Shift is passed as still held, so the new flags add just Control to what KeyDown already
    // has.
    ui::KeyPress(*window.wndw, appkit::kKeyCodeControl, kEventModifierShift);
    EXPECT_THAT(window.keys, ElementsAre("Down Shift", "Down Control"));
    EXPECT_EQ(LKeyHandler::KeyDown.uKey, LKey::kShift | LKey::kControl);
    // Both released at once: only the first in the order Command, Shift, Option, Control.
    window.keys.clear();
    // One event drops two modifiers. The handler tells only the Shift release, yet KeyDown ends at
    // 0, so the release of Control is not told later either.
    EXPECT_FALSE(window.EvKeyFlagsChanged(FlagsEvent(0)));
    EXPECT_THAT(window.keys, ElementsAre("Up Shift"));
    EXPECT_EQ(LKeyHandler::KeyDown.uKey, 0u);
    // No change, nothing told; Caps Lock marks the held key.
    window.keys.clear();
    // Caps Lock has no bit in uKey, so this event changes only the bCapsLock field and there is no
    // key to tell.
    EXPECT_FALSE(window.EvKeyFlagsChanged(FlagsEvent(appkit::kEventModifierCapsLock)));
    EXPECT_THAT(window.keys, IsEmpty());
    EXPECT_TRUE(LKeyHandler::KeyDown.bCapsLock);
    // The answer is the handler's.
    window.answer = true;
    EXPECT_TRUE(window.EvKeyFlagsChanged(FlagsEvent(kFlagCommand)));
    EXPECT_THAT(window.keys, ElementsAre("Down Command"));
}

TEST_F(KeyHandlerTest, CommandKeysNeverReachEvCharAndRepeatsAndReleasesAreTold)
{
    KeyWindow window;
    ASSERT_TRUE(OpenWithKeys(window));
    // KeyPress sends only the key itself, so no "Down Command" comes first, as it does with the
    // KeyClick calls in the layout test. Nor does a "Char q" line follow, because Command is held.
    ui::KeyPress(*window.wndw, appkit::kKeyCodeQ, kFlagCommand);
    EXPECT_THAT(window.keys, ElementsAre("Down Comando-Q"));
    EXPECT_EQ(LKeyHandler::KeyDown.uKey, kCmd | 'Q');
    window.keys.clear();
    ui::KeyPress(*window.wndw, appkit::kKeyCodeQ, 0);
    ui::KeyPress(*window.wndw, appkit::kKeyCodeQ, 0, true);
    // The release comes with Shift, and "Up Mayús-Q" shows that the key told is built from the
    // release event, not from the one remembered at the press.
    ui::KeyRelease(*window.wndw, appkit::kKeyCodeQ, appkit::kEventModifierShift);
    EXPECT_THAT(window.keys, ElementsAre("Down Q", "Char q", "Repeat Q", "Char q", "Up Mayús-Q"));
    // The key part is gone once the key is up; the modifiers stay.
    EXPECT_EQ(LKeyHandler::KeyDown.uKey, 0u);
    window.keys.clear();
    ui::KeyPress(*window.wndw, appkit::kKeyCodeSpace, appkit::kEventModifierShift);
    EXPECT_THAT(window.keys, ElementsAre("Down Mayús-Barra espaciadora", "Char  "));
    EXPECT_EQ(LKeyHandler::KeyDown.uKey, kShift | ' ');
}

TEST_F(KeyHandlerTest, ALayoutChangeReachesLaterKeysWithoutARestart)
{
    KeyWindow window;
    ASSERT_TRUE(OpenWithKeys(window));
    ui::KeyClick(*window.wndw, appkit::kKeyCodeQ);
    EXPECT_THAT(window.keys, ElementsAre("Down Q", "Char q", "Up Q"));
    // The window system tells of another layout, whose Command plane is still the US one.
    layout.Set(SwappedLayoutWithUSCommandPlane());
    ui::KeyboardLayoutChanged();
    // Cleared after the change has been delivered, so that only keys pressed under the new layout
    // are compared.
    window.keys.clear();
    ui::KeyClick(*window.wndw, appkit::kKeyCodeQ);
    // The same physical key now gives A alone and Q with Command. KeyClick also presses and
    // releases the modifier around it, hence "Down Command" and "Up Command" at the two ends.
    ui::KeyClick(*window.wndw, appkit::kKeyCodeQ, kFlagCommand);
    EXPECT_THAT(window.keys, ElementsAre("Down A", "Char a", "Up A", "Down Command", "Down Comando-Q", "Up Comando-Q",
                                         "Up Command"));
}

namespace {

struct KeyDialog : LMacKeyDialog<RecordingWindow> {};

} // namespace

TEST_F(KeyHandlerTest, ADialogWithoutItsOwnKeysKnowsOnlyTheBuiltInShortcuts)
{
    KeyDialog dialog;
    ASSERT_TRUE(OpenWithKeys(dialog));
    ui::KeyClick(*dialog.wndw, appkit::kKeyCodeQ, kFlagCommand);
    ui::KeyClick(*dialog.wndw, appkit::kKeyCodeX);
    // This dialog is not at the modal panel level, so Escape sends nothing, and neither does a
    // plain X. Quit is thus the one command expected.
    ui::KeyClick(*dialog.wndw, appkit::kKeyCodeEscape);
    EXPECT_EQ(dialog.Commands(), std::vector<std::string>{"Command " + std::to_string(kLCommandQuit)});
    ui::KeyClick(*dialog.wndw, appkit::kKeyCodeW, kFlagCommand);
    EXPECT_THAT(dialog.Commands(), testing::Contains("Command IDCANCEL"));
}

TEST_F(KeyHandlerTest, ADialogGoneBeforeItsWindowIsReportedAndLeavesNoHandlerBehind)
{
    // Made with new so that the dialog can be deleted while its window is still open.
    auto* dialog = new KeyDialog;
    ASSERT_TRUE(OpenWithKeys(*dialog));
    appkit::View* view = dialog->hwndDlg;
    // This reference keeps the view alive past the dialog; without it the check of keyHandler()
    // below could read a destroyed view.
    view->Retain();
    TraceCapture trace;
    delete dialog;
    EXPECT_TRUE(trace.Contains("!T::IsWindowValid()"));
    // Had the pointer stayed, a later key event on the view would call into the deleted dialog.
    EXPECT_EQ(static_cast<LCocoaViewBase*>(view)->keyHandler(), nullptr);
    view->Release();
    ui::RunPending();
}

TEST_F(KeyHandlerTest, EscapeInAModalDialogCancelsItsRun)
{
    KeyDialog dialog;
    ASSERT_TRUE(dialog.Create());
    // OpenWithKeys is not used here, because RunModal shows the dialog itself; just the handler
    // has to be in place beforehand.
    dialog.InitKeyHandler(dialog);
    bool pressed = false;
    // Pressed from inside the run.
    cf::RunLoop::Post([&] {
        // This has to be posted before RunModal, which does not return until the dialog ends. The
        // captured locals stay valid because the function waits there while the posted step runs.
        pressed = dialog.wndw->MakeFirstResponder(dialog.hwndDlg);
        ui::KeyClick(*dialog.wndw, appkit::kKeyCodeEscape);
    });
    // A cancelled run gives false. That alone would not prove that Escape caused it, so the checks
    // that follow also look at the posted step and the log.
    EXPECT_FALSE(dialog.RunModal(nullptr, LCocoaDialogCenterOnScreen));
    EXPECT_TRUE(pressed);
    EXPECT_THAT(dialog.log, testing::Contains("Command IDCANCEL"));
    EXPECT_THAT(dialog.log, testing::Contains("CmCancel"));
}
