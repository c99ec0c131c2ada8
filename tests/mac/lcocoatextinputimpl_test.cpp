/*
 * Exercises text inputs from both sides: text set by the program, and keys, clicks and shortcuts
 * sent as a user would send them. The fixture shows a window with a plain, a password and a
 * number-only input and a label, then empties the log so that tests start without commands from
 * the set-up. A test then compares the field's text, the logged commands, the balloon or the
 * trace. Setting text and moving the focus can log commands too, so the log is cleared again
 * between steps wherever an exact list is expected.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>

#include <string>
#include <vector>

#include "kitbase/mac/lcocoatextinputimpl.h"
#include "kitbase/mac/lcocoatextstaticimpl.h"
#include "kitbase/mac/lcommands.h"
#include "kitbase/mac/ltooltip.h"
#include "lwindowtestsupport.h"
#include "support/tracecapture.h"

using testing::ElementsAre;
using testing::IsEmpty;

namespace {

constexpr int kInput = 200;
constexpr int kPassword = 201;
constexpr int kNumber = 202;
constexpr int kLabel = 203;
// Not made by the fixture; the test of the Tab key adds it.
constexpr int kThird = 204;
// Command numbers stay clear of the control ids: an input without a registered command sends its
// own id, and a log entry has to tell the two apart.
constexpr int kCmPaste = 4800;
constexpr int kCmChanged = 4801;

class TextInputTest : public WindowTest {
protected:
    // Declared before the window, so it is constructed first and destroyed last.
    ApplicationStarted started;
    RecordingWindow window;

    void SetUp() override
    {
        WindowTest::SetUp();
        if (IsSkipped())
            return;
        ASSERT_TRUE(window.Create(400, 300));
        LInputFlags plain;
        window.AddInput(kInput, plain);
        LInputFlags password;
        password.bPassword = true;
        window.AddInput(kPassword, password);
        LInputFlags number;
        number.bNumberOnly = true;
        window.AddInput(kNumber, number);
        window.AddStatic(kLabel, "Nombre:");
        // Rows at 10, 40 and 70 with a height of 21 do not overlap, so a click inside one field
        // cannot land in another.
        window.MoveControlPixels(kInput, 10, 10, 200, 21);
        window.MoveControlPixels(kPassword, 10, 40, 200, 21);
        window.MoveControlPixels(kNumber, 10, 70, 200, 21);
        window.InitCommon(LCocoaDialogCenterOnScreen, true);
        ASSERT_TRUE(ui::WaitExposed(*window.wndw));
        ui::RunPending();
        window.log.clear();
    }
    void TearDown() override
    {
        // GoogleTest runs TearDown after a skipped or failed SetUp too, so this can be reached
        // with a window that was never created.
        window.DestroyCommon();
        WindowTest::TearDown();
    }

    // The cast is unchecked and the handle is dereferenced, so the id must belong to an existing
    // text field.
    appkit::TextField& Field(int cid)
    {
        return *static_cast<appkit::TextField*>(LMacWindow::GetControlHandle(window.hwndDlg, cid));
    }
    // The user clicks into the field and types.
    void Type(int cid, const std::string& text)
    {
        ui::TypeText(Field(cid), text);
        ui::RunPending();
    }
    // The key goes to the window, not to a field: whatever has the focus receives it, so the focus
    // must be set first.
    void Key(unsigned short keyCode, unsigned flags = 0) { ui::KeyClick(*window.wndw, keyCode, flags); }
    std::string Text(int cid)
    {
        char text[LSTR];
        window.GetText(cid, text);
        return text;
    }
    // The balloon's text while it points at the control; empty when it points at none.
    std::string Balloon()
    {
        // The tip object may still hold the text of an earlier balloon, so its text counts only
        // while a control is set.
        LCocoaTooltipImpl* tip = window.bubbleTip.cocoaTipImpl;
        return tip && window.bubbleTip.hwndControl ? tip->text() : std::string();
    }
};

// One row of the number test: the text set by the program, the keys that follow, the text then
// shown, and whether the balloon must appear.
struct NumberCase {
    const char* name;
    const char* start;
    // Keys after the start text was set and the caret put at its end (or at its start).
    const char* typed;
    bool atStart;
    bool backspace;
    const char* shown;
    bool refused;
};

} // namespace

TEST_F(TextInputTest, NumberInputAcceptsWholeNumbersAndShowsTheBalloonOnRefusal)
{
    // Every result of a keystroke must be a whole number. A minus alone is not one yet, so the
    // sign can only be put in front of existing digits. Deleting the 7 would leave nothing and is
    // refused, while "78" may shrink to "7". The program itself may still set an empty text.
    const NumberCase cases[] = {
        {"digits", "", "12", false, false, "12", false},
        {"letter first", "", "a", false, false, "", true},
        {"letter after digits", "12", "a", false, false, "12", true},
        {"lone minus", "", "-", false, false, "", true},
        {"minus before digits", "5", "-", true, false, "-5", false},
        {"plus before digits", "3", "+", true, false, "+3", false},
        {"last digit deleted", "7", "", false, true, "7", true},
        {"one of two digits deleted", "78", "", false, true, "7", false},
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(c.name);
        window.SetText(kNumber, c.start);
        // A balloon left from the previous row would otherwise be taken for the answer to this
        // one.
        window.BubbleTipHide(window.bubbleTip);
        // Typing nothing just gives the field the focus, which the caret keys below depend on.
        ui::TypeText(Field(kNumber), "");
        // Either key also ends a selection, so the typed character is added to the start text
        // instead of replacing it.
        Key(c.atStart ? appkit::kKeyCodeHome : appkit::kKeyCodeRightArrow);
        if (c.backspace)
            Key(appkit::kKeyCodeDelete);
        Type(kNumber, c.typed);
        EXPECT_EQ(Text(kNumber), c.shown);
        if (c.refused) {
            EXPECT_EQ(Balloon(), "Aquí solo puede introducir un número.");
            EXPECT_EQ(window.bubbleTip.hwndControl, &Field(kNumber));
        } else {
            EXPECT_EQ(Balloon(), "");
        }
    }
}

TEST_F(TextInputTest, MaximumLengthRefusesTheSixthCharacterWithoutAMessage)
{
    auto& input = static_cast<LCocoaTextInputImpl&>(Field(kInput));
    input.setMaximumTextLength(5);
    // The characters arrive one by one: "a" to "e" are accepted, then "f" and "g" are refused.
    Type(kInput, "abcdefg");
    EXPECT_EQ(Text(kInput), "abcde");
    EXPECT_EQ(Balloon(), "");
    // The limit counts UTF-16 units: five two-byte characters are five, a character beyond the
    // basic plane two.
    LCocoaTextFieldFormatter limit;
    limit.setMaximumTextLength(5);
    std::string error;
    EXPECT_TRUE(limit.isPartialStringValid("ñññññ", error));
    EXPECT_FALSE(limit.isPartialStringValid("ññññññ", error));
    // Three letters and a surrogate pair make 3 + 2 = 5 units and fit; four letters make 6 and do
    // not. Counting bytes would already refuse the five "ñ" above, which take ten.
    EXPECT_TRUE(limit.isPartialStringValid("abc\U0001F600", error));
    EXPECT_FALSE(limit.isPartialStringValid("abcd\U0001F600", error));
    EXPECT_EQ(error, "");

    // The number formatter that replaces it keeps the limit.
    LTextFieldSetNumberOnly(&input);
    window.SetText(kInput, "");
    // All seven characters are digits, so the cut after the fifth can only come from the length
    // limit.
    Type(kInput, "1234567");
    EXPECT_EQ(Text(kInput), "12345");
}

TEST_F(TextInputTest, SetTextReportsAChangeForAnInputButNotForAPassword)
{
    window.SetText(kInput, "abc");
    EXPECT_THAT(window.Commands(), ElementsAre("Command " + std::to_string(kInput)));
    window.log.clear();
    window.HandleEditTextChange(kInput, kCmChanged);
    // SetInt reports its change as SetText does, once and with the registered command in place of
    // the control's id.
    window.SetInt(kInput, -7);
    EXPECT_THAT(window.Commands(), ElementsAre("Command " + std::to_string(kCmChanged)));
    EXPECT_EQ(Text(kInput), "-7");
    EXPECT_TRUE(static_cast<LCocoaTextInputImpl&>(Field(kInput)).textChanged());

    window.log.clear();
    window.HandleEditTextChange(kPassword, kCmChanged);
    // The command is registered for the password field as well, so the empty log shows that this
    // setter stays silent.
    window.SetPasswordText(kPassword, "abc");
    EXPECT_THAT(window.Commands(), IsEmpty());
    char text[LSTR];
    EXPECT_STREQ(window.GetPasswordText(kPassword, text), "abc");
}

TEST_F(TextInputTest, TheFirstKeystrokeSendsTheChangeCommandTwice)
{
    window.HandleEditTextChange(kInput, kCmChanged);
    // The first character logs the command twice and the second one once, which makes two entries
    // and then three.
    Type(kInput, "a");
    EXPECT_THAT(window.Commands(), ElementsAre("Command 4801", "Command 4801"));
    Type(kInput, "b");
    EXPECT_EQ(window.Commands().size(), 3u);

    // Without a registered command the input sends its own id on each change; the first input's
    // editing ended with its own id when the focus left it.
    window.log.clear();
    window.SetFocus(kNumber);
    EXPECT_THAT(window.Commands(), ElementsAre("Command " + std::to_string(kInput)));
    window.log.clear();
    // Here the first character gives a single entry, unlike in the input with a registered
    // command.
    Type(kNumber, "1");
    EXPECT_THAT(window.Commands(), ElementsAre("Command " + std::to_string(kNumber)));
    // Leaving the field ends the editing with the id as well.
    window.log.clear();
    window.wndw->MakeFirstResponder(nullptr);
    EXPECT_THAT(window.Commands(), ElementsAre("Command " + std::to_string(kNumber)));
}

TEST_F(TextInputTest, TrimRemovesBlanksOnly)
{
    // The tab in front of "a" stays because only spaces are cut, and only at the ends. A text of
    // nothing but spaces becomes empty.
    struct {
        const char* text;
        const char* trimmed;
    } const cases[] = {
        {"  a b  ", "a b"},
        {"\ta ", "\ta"},
        {"   ", ""},
        {"x", "x"},
    };
    for (const auto& c : cases) {
        window.SetText(kInput, c.text);
        char text[LSTR];
        window.GetTextAndTrim(kInput, text);
        EXPECT_STREQ(text, c.trimmed) << "'" << c.text << "'";
    }
}

TEST_F(TextInputTest, GetIntReadsLeadingDigitsAndLengthCountsBytes)
{
    // Leading spaces and a sign are accepted and reading stops at the first other character. Text
    // without a leading number gives 0, so the result cannot tell an empty field from a typed
    // zero.
    struct {
        const char* text;
        int value;
    } const cases[] = {{"12abc", 12}, {"abc", 0}, {"  -42", -42}, {"+8 ", 8}, {"", 0}};
    for (const auto& c : cases) {
        window.SetText(kInput, c.text);
        EXPECT_EQ(window.GetInt(kInput), c.value) << c.text;
    }
    // One character but two bytes in UTF-8; "ñu" below likewise gives 2 + 1 = 3. Callers sizing a
    // buffer still have to add the terminator.
    window.SetText(kInput, "é");
    EXPECT_EQ(window.GetTextLength(kInput), 2);
    window.SetText(kPassword, "ñu");
    EXPECT_EQ(window.GetTextLength(kPassword), 3);

    TraceCapture trace;
    // A missing control and a control without text both answer 0; the trace alone tells them
    // apart.
    EXPECT_EQ(window.GetTextLength(999), 0);
    EXPECT_TRUE(trace.Contains("Control with ID 999 not found"));
    EXPECT_EQ(window.GetTextLength(kLabel), 0);
    EXPECT_TRUE(trace.Contains("is not a control type with text content"));
}

TEST_F(TextInputTest, ReadsStopAtTheLastWholeCharacterWithin259Bytes)
{
    // 258 bytes, then a two-byte character that would end at byte 260.
    std::string text(258, 'a');
    text += "é";
    window.SetText(kInput, text.c_str());
    char buffer[LSTR];
    window.GetText(kInput, buffer);
    // Byte 259 would be the first half of "é", so the copy steps back to 258 instead of ending in
    // broken UTF-8.
    EXPECT_EQ(std::string(buffer), std::string(258, 'a'));
    window.GetTextAndTrim(kInput, buffer);
    EXPECT_EQ(strlen(buffer), 258u);
    // A character that fits whole stays.
    window.SetText(kInput, (std::string(257, 'a') + "é").c_str());
    window.GetText(kInput, buffer);
    EXPECT_EQ(strlen(buffer), 259u);
    // A smaller buffer cuts the same way.
    window.SetText(kInput, "aé");
    char small[3];
    // Three bytes leave room for two and the terminator. "aé" needs three, and cutting after two
    // would split the "é".
    window.GetText(kInput, small, sizeof(small));
    EXPECT_STREQ(small, "a");
}

TEST_F(TextInputTest, TabAndShiftTabMoveTheFocusAndInsertNoTab)
{
    LInputFlags plain;
    // Added after the window was shown, it still joins the tab order, as its last member: stepping
    // back from the first input arrives here.
    window.AddInput(kThird, plain);
    window.MoveControlPixels(kThird, 10, 100, 200, 21);
    window.SetFocus(kInput);
    ui::TypeText(Field(kInput), "x");
    ASSERT_EQ(window.wndw->FirstResponder(), &Field(kInput));

    Key(appkit::kKeyCodeTab);
    EXPECT_EQ(window.wndw->FirstResponder(), &Field(kPassword));
    EXPECT_TRUE(window.IsControlFocus(kPassword));
    Key(appkit::kKeyCodeTab);
    EXPECT_EQ(window.wndw->FirstResponder(), &Field(kNumber));
    Key(appkit::kKeyCodeTab, appkit::kEventModifierShift);
    EXPECT_EQ(window.wndw->FirstResponder(), &Field(kPassword));
    Key(appkit::kKeyCodeTab, appkit::kEventModifierShift);
    EXPECT_EQ(window.wndw->FirstResponder(), &Field(kInput));
    // Round at the start; the label takes no focus.
    Key(appkit::kKeyCodeTab, appkit::kEventModifierShift);
    EXPECT_EQ(window.wndw->FirstResponder(), &Field(kThird));
    EXPECT_EQ(Text(kInput), "x");
    EXPECT_EQ(Text(kThird), "");
}

TEST_F(TextInputTest, CommandVSendsThePasteCommandWhenOneIsRegistered)
{
    QGuiApplication::clipboard()->setText("pegado");
    window.SetFocus(kInput);
    ui::TypeText(Field(kInput), "");
    Key(appkit::kKeyCodeV, appkit::kEventModifierCommand);
    EXPECT_EQ(Text(kInput), "pegado");

    // The field is emptied so that a paste would be noticed, and the log is cleared only
    // afterwards because SetText logs a command.
    window.SetText(kInput, "");
    window.HandleEditRightClickMenuPaste(kInput, kCmPaste);
    window.log.clear();
    // With a command registered the field no longer pastes by itself; inserting the text is left
    // to whoever handles the command.
    Key(appkit::kKeyCodeV, appkit::kEventModifierCommand);
    EXPECT_EQ(Text(kInput), "");
    EXPECT_THAT(window.Commands(), ElementsAre("Command 4800"));
}

TEST_F(TextInputTest, FocusClickAndRightClickCommands)
{
    constexpr int kCmFocus = 4810;
    constexpr int kCmClick = 4811;
    constexpr int kCmRight = 4812;
    window.HandleEditTextFocusSet(kNumber, kCmFocus);
    LViewSetCommandId(&Field(kNumber), kCmClick, keyCmdTextClick);
    LViewSetCommandId(&Field(kInput), kCmRight, keyCmdCtrlRightClick);
    // The focus starts in another field, so the click below also has to move it and triggers the
    // focus command.
    window.SetFocus(kInput);
    window.log.clear();
    ui::MousePress(Field(kNumber), 20, 10);
    ui::MouseRelease(Field(kNumber), 20, 10);
    // The field takes the focus, then the click is its own.
    EXPECT_THAT(window.Commands(), ElementsAre("Command 4810", "Command 4811"));
    EXPECT_TRUE(window.IsControlFocus(kNumber));
    // A click while editing is a click only.
    window.log.clear();
    ui::MousePress(Field(kNumber), 30, 10);
    ui::MouseRelease(Field(kNumber), 30, 10);
    EXPECT_THAT(window.Commands(), ElementsAre("Command 4811"));
    window.log.clear();
    ui::RightClick(Field(kInput), 20, 10);
    EXPECT_THAT(window.Commands(), ElementsAre("Command 4812"));
}

TEST_F(TextInputTest, APasswordReachesNeitherTheTraceNorThePasteboardNorUndo)
{
    // The capture starts before the password is first set, so that call's trace output is examined
    // too.
    TraceCapture trace;
    window.SetText(kPassword, "Secreto1");
    window.SetFocus(kPassword);
    Type(kPassword, "Clave2");
    EXPECT_EQ(Text(kPassword), "Secreto1Clave2");
    EXPECT_FALSE(trace.Contains("Secreto1"));
    EXPECT_FALSE(trace.Contains("Clave2"));
    EXPECT_TRUE(trace.Contains("Text: (8 bytes, not shown)"));

    // A known text on the clipboard shows whether copy or cut wrote anything. Cut must not delete
    // the selection either, or the password would be lost without a copy.
    QGuiApplication::clipboard()->setText("antes");
    Key(appkit::kKeyCodeA, appkit::kEventModifierCommand);
    Key(appkit::kKeyCodeC, appkit::kEventModifierCommand);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "antes");
    Key(appkit::kKeyCodeX, appkit::kEventModifierCommand);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "antes");
    EXPECT_EQ(Text(kPassword), "Secreto1Clave2");
    // Undo does not bring back what was typed or replaced.
    Type(kPassword, "Z");
    Key(appkit::kKeyCodeZ, appkit::kEventModifierCommand);
    EXPECT_EQ(Text(kPassword), "Z");
    EXPECT_FALSE(trace.Contains("Secreto1"));
}

TEST_F(TextInputTest, FilterFunctionSeesTheWholeProposedText)
{
    // Static, so that the filter can reach it without capturing anything. It outlives a run of the
    // test and is therefore cleared first.
    static std::vector<std::string> seen;
    seen.clear();
    window.HandleEditControlFilter(kInput, [](LWindow&, const char* text) {
        seen.push_back(text);
        return std::string(text).find('x') == std::string::npos;
    });
    Type(kInput, "abxc");
    EXPECT_EQ(Text(kInput), "abc");
    // The refused "x" never enters the field, so the next proposal is "ab" plus "c", not "abxc".
    EXPECT_THAT(seen, ElementsAre("a", "ab", "abx", "abc"));
    EXPECT_EQ(Balloon(), "");

    TraceCapture trace;
    // The number input already has its formatter, which is kept. This filter would let everything
    // pass, so the refused "q" shows that the number rule still applies.
    window.HandleEditControlFilter(kNumber, [](LWindow&, const char*) { return true; });
    EXPECT_TRUE(trace.Contains("A formatter is already set"));
    Type(kNumber, "q");
    EXPECT_EQ(Text(kNumber), "");
}

TEST_F(TextInputTest, TextOperationsOnOtherControlsAreRefused)
{
    TraceCapture trace;
    window.SetText(999, "x");
    EXPECT_EQ(trace.ErrorLines().size(), 1u);
    EXPECT_TRUE(trace.Contains("Invalid text control"));
    // The old content shows that the buffer is emptied even though the call returns null.
    char text[LSTR] = "old";
    EXPECT_EQ(window.GetText(999, text), nullptr);
    EXPECT_STREQ(text, "");
    // A prompt only for a text input.
    window.TextPromptSet(kPassword, "Contraseña");
    window.TextPromptSet(kInput, "Nombre");
    EXPECT_EQ(static_cast<LCocoaTextInputImpl&>(Field(kInput)).prompt(), "Nombre");
    EXPECT_EQ(Field(kPassword).Placeholder(), "");
}
