#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "kitbase/mac/lcocoabuttonimpl.h"
#include "kitbase/mac/lcocoatextinputimpl.h"
#include "kitbase/mac/lcocoaviewbase.h"
#include "kitbase/mac/lcontrolinsets.h"
#include "kitbase/mac/lguiobjects.h"
#include "lwindowtestsupport.h"
#include "platform/appkit/textfield.h"
#include "support/childprocess.h"
#include "support/tracecapture.h"

using testing::ElementsAre;

namespace {

constexpr int kReturnKey = 36;
constexpr int kEscapeKey = 53;

class ButtonTest : public WindowTest {
protected:
    RecordingWindow window;

    void SetUp() override
    {
        WindowTest::SetUp();
        if (IsSkipped())
            return;
        ASSERT_TRUE(window.Create(500, 400));
    }

    LCocoaButtonImpl* Button(int cid)
    {
        return dynamic_cast<LCocoaButtonImpl*>(LMacWindow::GetControlHandle(window.hwndDlg, cid));
    }

    void Show()
    {
        window.InitCommon(LCocoaDialogCenterOnScreen, true);
        ASSERT_TRUE(ui::WaitExposed(*window.wndw));
        window.log.clear();
    }

    // A click in the middle of the control's frame, pressed and released there.
    void Click(int cid)
    {
        appkit::View* view = LMacWindow::GetControlHandle(window.hwndDlg, cid);
        ASSERT_NE(view, nullptr);
        appkit::Rect frame = view->Frame();
        ui::MousePress(*view, frame.size.width / 2, frame.size.height / 2);
        ui::MouseRelease(*view, frame.size.width / 2, frame.size.height / 2);
    }
};

} // namespace

// The standard buttons: rounded push buttons with their key equivalents, 21 points high, their
// frames reaching two points beyond the rectangle at each side and four below.
TEST_F(ButtonTest, StandardButtonsAreRoundedPushButtonsWithTheirKeys)
{
    window.AddOk(10, 20, 80);
    window.AddCancel(100, 20, 90);
    window.AddHelp(200, 20);
    struct Case {
        int cid;
        appkit::Rect frame;
        const char* title;
        const char* key;
    };
    const Case cases[] = {
        {IDOK, appkit::MakeRect(8, 20, 84, 25), "Aceptar", "\r"},
        {IDCANCEL, appkit::MakeRect(98, 20, 94, 25), "Cancelar", "\x1b"},
        {IDHELP, appkit::MakeRect(198, 20, 25, 25), "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(CommandName(c.cid));
        LCocoaButtonImpl* button = Button(c.cid);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->Frame(), c.frame);
        EXPECT_EQ(button->Title(), c.title);
        EXPECT_EQ(button->KeyEquivalent(), c.key);
        EXPECT_EQ(button->isTypePushButton(), c.cid != IDHELP);
        EXPECT_EQ(button->isTypeHelpButton(), c.cid == IDHELP);
    }
    // Help is a help button only while it carries the help id.
    Button(IDHELP)->SetTag(5);
    EXPECT_FALSE(Button(5)->isTypeHelpButton());
}

TEST_F(ButtonTest, ReturnAndEscapeClickOkAndCancel)
{
    window.AddOk(10, 20, 80);
    window.AddCancel(100, 20, 90);
    window.okAnswer = false;
    Show();
    ui::KeyClick(*window.wndw, kReturnKey);
    ui::KeyClick(*window.wndw, kEscapeKey);
    EXPECT_THAT(window.Commands(), ElementsAre("Command IDOK", "Command IDCANCEL"));
}

// Return typed in a one-line field ends its editing and clicks the default button once; the text
// stays. A disabled default button is not clicked.
TEST_F(ButtonTest, ReturnInAFieldClicksTheDefaultButton)
{
    constexpr int kField = 30;
    LInputFlags plain;
    window.AddInput(kField, plain);
    window.MoveControlPixels(kField, 10, 60, 200, 21);
    window.AddOk(10, 20, 80);
    window.AddCancel(100, 20, 90);
    window.okAnswer = false;
    Show();
    window.SetFocus(kField);
    auto* field = dynamic_cast<appkit::TextField*>(LMacWindow::GetControlHandle(window.hwndDlg, kField));
    ASSERT_NE(field, nullptr);
    ui::TypeText(*field, "abc");
    ASSERT_EQ(window.wndw->FirstResponder(), field);
    auto count = [&](const std::string& command) {
        std::vector<std::string> commands = window.Commands();
        return std::count(commands.begin(), commands.end(), command);
    };

    ui::KeyClick(*window.wndw, kReturnKey);
    EXPECT_EQ(count("Command IDOK"), 1);
    char text[LSTR];
    window.GetText(kField, text, sizeof(text));
    EXPECT_STREQ(text, "abc");

    LMacWindow::EnableControl(LMacWindow::GetControlHandle(window.hwndDlg, IDOK), false);
    window.SetFocus(kField);
    ui::KeyClick(*window.wndw, kReturnKey);
    EXPECT_EQ(count("Command IDOK"), 1);
}

// Each way of making a button gives its kind, and the kind picks the inset of the layout.
TEST_F(ButtonTest, KindsAndTheirLayoutInsets)
{
    window.AddButton(1, "Cuadrado");
    window.AddCheckBox(2, "Casilla");
    window.AddRadioButton(3, "Opción");
    LButtonFlags latching;
    latching.bCheckButton = true;
    window.AddButton(4, "Fijo", latching, 0, 0, 50, 20);
    window.AddSpecialButton(5, "Especial");
    struct Case {
        int cid;
        LControlInsetKind inset;
        appkit::Rect frame;
    };
    // Laid out at 100, 50, 80 x 21 pixels on a screen of scale 1.
    const Case cases[] = {
        {1, kInsetCoolButton, appkit::MakeRect(98, 48, 84, 25)},
        {2, kInsetCheckButton, appkit::MakeRect(98, 49, 84, 24)},
        {3, kInsetButtonPlain, appkit::MakeRect(100, 50, 80, 21)},
        {4, kInsetCheckButton, appkit::MakeRect(98, 49, 84, 24)},
        {5, kInsetPushButton, appkit::MakeRect(94, 49, 92, 24)},
    };
    EXPECT_TRUE(Button(1)->isTypeCoolButton());
    EXPECT_TRUE(Button(2)->isTypeCheckBox());
    EXPECT_TRUE(Button(3)->isTypeRadioButton());
    EXPECT_TRUE(Button(4)->isTypeCheckButton());
    EXPECT_TRUE(Button(5)->isTypePushButton());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cid);
        EXPECT_EQ(LControlInsetKindOf(Button(c.cid)), c.inset);
        window.MoveControlPixels(c.cid, 100, 50, 80, 21);
        EXPECT_EQ(Button(c.cid)->Frame(), c.frame);
    }
}

TEST_F(ButtonTest, TriStateCheckBox)
{
    window.AddCheckBoxTriState(7, "Mezcla");
    LCocoaButtonImpl* box = Button(7);
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->AllowsMixedState());
    window.SetCheckTriState(7, 1);
    EXPECT_EQ(box->State(), appkit::kControlStateMixed);
    EXPECT_FALSE(window.GetCheck(7));
    window.SetCheckTriState(7, 2);
    EXPECT_TRUE(window.GetCheck(7));
    TraceCapture trace;
    window.SetCheckTriState(7, 5);
    EXPECT_EQ(box->State(), appkit::kControlStateOff);
    EXPECT_FALSE(window.GetCheck(7));
    EXPECT_EQ(trace.ErrorLines().size(), 1u);
    EXPECT_TRUE(trace.Contains("Unknown button state. Set off state"));
}

TEST_F(ButtonTest, GetCheckOfAMissingOrOtherControlIsFalseWithAnError)
{
    AddPlainControl(window.hwndDlg, 8);
    TraceCapture trace;
    EXPECT_FALSE(window.GetCheck(8));
    EXPECT_FALSE(window.GetRadioCheck(99));
    EXPECT_EQ(trace.Count("Invalid control type"), 2);
    EXPECT_EQ(window.MeasureButtonWidthPixels(8), 0);
}

// The down command goes out when the mouse goes down, the click command when it comes up inside;
// a disabled button sends neither.
TEST_F(ButtonTest, DownCommandThenClickCommandNothingWhenDisabled)
{
    window.AddButton(kCmMine, "Abajo");
    window.MoveControlPixels(kCmMine, 20, 20, 100, 30);
    Button(kCmMine)->setCommandDown(77);
    Show();
    Click(kCmMine);
    EXPECT_THAT(window.Commands(), ElementsAre("Command 77", "Command 4711"));

    // Released outside: the down command only.
    window.log.clear();
    LCocoaButtonImpl* button = Button(kCmMine);
    ui::MousePress(*button, 10, 10);
    ui::MouseRelease(*button, 300, 200);
    EXPECT_THAT(window.Commands(), ElementsAre("Command 77"));

    window.log.clear();
    button->SetEnabled(false);
    Click(kCmMine);
    button->sendCommandUp();
    button->sendCommandDown();
    EXPECT_THAT(window.Commands(), ElementsAre());
}

TEST_F(ButtonTest, ButtonUpReleasesALatchedButtonAndSendsItsCommandOnce)
{
    LCocoaButtonImpl* latch = LCocoaButtonImpl::checkButtonWithID(kCmMine, &window);
    window.hwndDlg->AddSubview(latch);
    latch->Release();
    Show();
    window.SetCheck(kCmMine, true);
    latch->setDown(true);
    EXPECT_TRUE(latch->isDown());
    EXPECT_EQ(latch->State(), appkit::kControlStateOn);
    EXPECT_THAT(window.Commands(), ElementsAre());
    window.SetButtonUp(kCmMine);
    EXPECT_EQ(latch->State(), appkit::kControlStateOff);
    EXPECT_THAT(window.Commands(), ElementsAre("Command 4711"));
}

// A click on a latching button moves it on and off; a check box likewise.
TEST_F(ButtonTest, ClicksLatchCheckButtonsAndCheckBoxes)
{
    LCocoaButtonImpl* latch = LCocoaButtonImpl::checkButtonWithID(30, &window);
    window.hwndDlg->AddSubview(latch);
    latch->Release();
    window.MoveControlPixels(30, 20, 20, 100, 30);
    window.AddCheckBox(31, "Casilla");
    window.MoveControlPixels(31, 20, 80, 150, 20);
    Show();
    Click(30);
    Click(31);
    EXPECT_TRUE(window.GetCheck(30));
    EXPECT_TRUE(window.GetCheck(31));
    Click(30);
    Click(31);
    EXPECT_FALSE(window.GetCheck(30));
    EXPECT_FALSE(window.GetCheck(31));
    EXPECT_THAT(window.Commands(), ElementsAre("Command 30", "Command 31", "Command 30", "Command 31"));
}

// Radio buttons before any group form one group; a group box and a new group each start another,
// and the groups do not affect one another. Controls below a group's container stay clickable.
TEST_F(ButtonTest, IndependentRadioGroupsAlsoAcrossAGroupBox)
{
    window.AddButton(kCmMine, "Debajo");
    window.MoveControlPixels(kCmMine, 300, 300, 100, 30);
    const int rows[][2] = {{1, 2}, {3, 4}, {5, 6}};
    window.AddRadioButton(1, "Uno", 10, 10, 100, 20);
    window.AddRadioButton(2, "Dos", 10, 40, 100, 20);
    window.AddGroup(50, "Grupo", 150, 0, 140, 90);
    window.AddRadioButton(3, "Tres", 160, 20, 100, 20);
    window.AddRadioButton(4, "Cuatro", 160, 50, 100, 20);
    window.AddRadioButtonGroup();
    window.AddRadioButton(5, "Cinco", 10, 120, 100, 20);
    window.AddRadioButton(6, "Seis", 10, 150, 100, 20);
    for (auto& row : rows)
        EXPECT_EQ(Button(row[0])->radioButtonGroup(), Button(row[1])->radioButtonGroup());
    EXPECT_NE(Button(1)->radioButtonGroup(), Button(3)->radioButtonGroup());
    EXPECT_NE(Button(3)->radioButtonGroup(), Button(5)->radioButtonGroup());
    Show();
    for (auto& row : rows)
        window.SetRadioCheck(row[0], true);
    auto checked = [&] {
        std::vector<int> on;
        for (int cid = 1; cid <= 6; cid++)
            if (window.GetRadioCheck(cid))
                on.push_back(cid);
        return on;
    };
    EXPECT_THAT(checked(), ElementsAre(1, 3, 5));
    Click(2);
    EXPECT_THAT(checked(), ElementsAre(2, 3, 5));
    Click(4);
    Click(6);
    EXPECT_THAT(checked(), ElementsAre(2, 4, 6));
    // Off by the program, also the checked one of a group.
    window.SetRadioCheck(4, false);
    EXPECT_THAT(checked(), ElementsAre(2, 6));
    window.log.clear();
    Click(kCmMine);
    EXPECT_THAT(window.Commands(), ElementsAre("Command 4711"));
}

TEST_F(ButtonTest, TextsAreCutAfterTheLastWholeCharacter)
{
    std::string longText(258, 'a');
    longText += "ñ"; // two bytes: does not fit whole
    window.AddButton(9, longText.c_str());
    char text[LSTR];
    Button(9)->getText(text);
    EXPECT_EQ(std::string(text), std::string(258, 'a'));
    window.SetButtonText(9, "Corto");
    Button(9)->getText(text);
    EXPECT_STREQ(text, "Corto");
}

// Measuring one button: its intrinsic width plus 2 points, truncated, times the scale, truncated;
// OK and Cancel never below 96 points.
TEST_F(ButtonTest, DialogButtonsMeasureAtLeastNinetySixPoints)
{
    window.AddOk(0, 0, 80);
    window.AddCancel(0, 0, 80);
    double ok = Button(IDOK)->IntrinsicContentSize().width;
    ASSERT_LT(ok, 94);
    EXPECT_EQ(window.MeasureButtonWidthPixels(IDOK), (int)(ok + 2));
    EXPECT_EQ(window.MeasureOkButtonWidthPixels(), 96);
    EXPECT_EQ(window.MeasureCancelButtonWidthPixels(), 96);
    window.SetButtonText(IDCANCEL, "Cancelar todas las grabaciones pendientes");
    double cancel = Button(IDCANCEL)->IntrinsicContentSize().width;
    ASSERT_GT(cancel, 94);
    EXPECT_EQ(window.MeasureCancelButtonWidthPixels(), (int)(cancel + 2));
    // A text measured on a temporary push button: half a point of padding.
    EXPECT_EQ(window.MeasureButtonWidthPixels("Cancelar todas las grabaciones pendientes"), (int)(cancel + 0.5));
}

TEST_F(WindowTest, DISABLED_ButtonsMeasureAtScaleTwoChild)
{
    RecordingWindow window;
    ASSERT_TRUE(window.Create(500, 400));
    ASSERT_EQ(LMacWindow::GetBackingScaleFactor(window.hwndDlg), 2);
    window.AddCancel(0, 0, 80);
    auto* cancel = dynamic_cast<LCocoaButtonImpl*>(LMacWindow::GetControlHandle(window.hwndDlg, IDCANCEL));
    ASSERT_LT(cancel->IntrinsicContentSize().width, 94);
    EXPECT_EQ(window.MeasureCancelButtonWidthPixels(), 192);
    window.SetButtonText(IDCANCEL, "Cancelar todas las grabaciones pendientes");
    double w = cancel->IntrinsicContentSize().width;
    EXPECT_EQ(window.MeasureCancelButtonWidthPixels(), 2 * (int)(w + 2));
    EXPECT_EQ(window.MeasureButtonWidthPixels(IDCANCEL), 2 * (int)(w + 2));
    window.DestroyCommon();
}

TEST(Buttons, MeasureAtScaleTwo)
{
    ExpectPassesOnScreen("WindowTest.DISABLED_ButtonsMeasureAtScaleTwoChild", "one-1440x900-2x");
}

// An underlined font applied to a button underlines its whole title, and reads back so.
TEST_F(ButtonTest, UnderlinedFontCoversTheWholeTitle)
{
    window.AddButton(kCmMine, "Subrayado");
    LCocoaButtonImpl* button = Button(kCmMine);
    window.MoveControlPixels(kCmMine, 20, 20, 160, 30);
    Show();
    ui::Picture plain = ui::GrabView(*button);

    LGuiFont underlined(13, true, true, false, nullptr, false);
    window.SetControlFont(button, underlined);
    appkit::View::WholeTextAttributes attributes;
    ASSERT_TRUE(button->GetWholeTextAttributes(attributes));
    EXPECT_TRUE(attributes.underline);
    EXPECT_FALSE(attributes.strikethrough);
    LGuiFont read;
    LMacWindow::GetControlFont(button, read);
    ASSERT_TRUE(read.IsValid());
    EXPECT_TRUE(read.IsUnderlined());
    EXPECT_FALSE(read.IsStrikeout());
    EXPECT_EQ(read.GetSizef(), 13);
    EXPECT_NE(read.font.SymbolicTraits() & appkit::kFontBoldTrait, 0u);
    ui::Picture drawn = ui::GrabView(*button);
    ASSERT_EQ(drawn.pixels.size(), plain.pixels.size());
    EXPECT_NE(drawn.pixels, plain.pixels);

    // A new title is plain again.
    window.SetButtonText(kCmMine, "Nuevo");
    LMacWindow::GetControlFont(button, read);
    EXPECT_FALSE(read.IsUnderlined());
}
