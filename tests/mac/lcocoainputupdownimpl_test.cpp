#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kitbase/mac/lcocoainputupdownimpl.h"
#include "kitbase/mac/lcocoatextinputimpl.h"
#include "lwindowtestsupport.h"

using testing::ElementsAre;
using testing::IsEmpty;

namespace {

constexpr int kUpDown = 300;
constexpr int kUpDownField = kUpDown + 1;
constexpr int kOther = 310;
constexpr int kReadOnly = 320;

class UpDownTest : public WindowTest {
protected:
    ApplicationStarted started;
    RecordingWindow window;

    void SetUp() override
    {
        WindowTest::SetUp();
        if (IsSkipped())
            return;
        ASSERT_TRUE(window.Create(400, 300));
        // Tab goes from the up-down's field to the plain input.
        window.AddInputUpDown(kUpDown, LInputFlags());
        window.AddInput(kOther, LInputFlags());
        LInputFlags readOnly;
        readOnly.bReadOnly = true;
        window.AddInputUpDown(kReadOnly, readOnly);
        window.UDInit(kUpDown, 10, 99, 1);
        window.UDInit(kReadOnly, 10, 99, 1);
        window.MoveControlPixels(kUpDown, 10, 10, 120, 21);
        window.MoveControlPixels(kReadOnly, 10, 40, 120, 21);
        window.MoveControlPixels(kOther, 10, 70, 200, 21);
        window.InitCommon(LCocoaDialogCenterOnScreen, true);
        ASSERT_TRUE(ui::WaitExposed(*window.wndw));
        ui::RunPending();
        window.log.clear();
    }
    void TearDown() override
    {
        window.DestroyCommon();
        WindowTest::TearDown();
    }

    LCocoaInputUpDownImpl& UpDown(int cid = kUpDown)
    {
        return *static_cast<LCocoaInputUpDownImpl*>(LMacWindow::GetControlHandle(window.hwndDlg, cid));
    }
    appkit::TextField& Field(int cid = kUpDown) { return *UpDown(cid).textField(); }
    std::string Shown(int cid = kUpDown) { return ui::ShownText(Field(cid)); }
    // The user clicks into the field, selects its text and types over it.
    void Type(const std::string& text, int cid = kUpDown)
    {
        ui::TypeText(Field(cid), "");
        ui::KeyClick(*window.wndw, appkit::kKeyCodeA, appkit::kEventModifierCommand);
        ui::TypeText(Field(cid), text);
        ui::RunPending();
    }
    void Key(unsigned short keyCode) { ui::KeyClick(*window.wndw, keyCode); }
    // Tab: the focus moves on to the next field, and the editing ends.
    void Leave() { Key(appkit::kKeyCodeTab); }
    // A click on the stepper's upper or lower arrow, through the window system.
    void ClickStepper(bool up, int cid = kUpDown)
    {
        appkit::View& stepper = *UpDown(cid).stepper();
        const appkit::Size size = stepper.Frame().size;
        const double y = up ? size.height / 4 : size.height * 3 / 4;
        ui::MousePress(stepper, size.width / 2, y);
        ui::MouseRelease(stepper, size.width / 2, y);
    }
    std::vector<int> Commands()
    {
        std::vector<int> ids;
        for (const std::string& line : window.Commands())
            ids.push_back(std::stoi(line.substr(8)));
        window.log.clear();
        return ids;
    }
};

class Observer : public LDecimalInputControlNotify {
public:
    int returns = 0;
    int valueSets = 0;
    void EvDecimalInputReturn() override { returns++; }
    void EvDecimalInputValueSet() override { valueSets++; }
};

} // namespace

TEST_F(UpDownTest, LeavingTheFieldClampsTheValueIntoTheRangeAndReportsAChange)
{
    struct Case {
        const char* typed;
        int whileEditing;
        const char* shownAfter;
        std::vector<int> commandsOnLeaving;
    };
    const Case cases[] = {
        {"150", 99, "99", {kUpDownField, kUpDown}},
        {"5", 10, "10", {kUpDownField, kUpDown}},
        {"99", 99, "99", {kUpDownField}},
        {"42", 42, "42", {kUpDownField}},
        {"0", 10, "10", {kUpDownField, kUpDown}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        Type(c.typed);
        // While the field is edited it shows what was typed; the window reads the range's value.
        EXPECT_EQ(Shown(), c.typed);
        EXPECT_EQ(window.UDGetInt(kUpDown), c.whileEditing);
        Commands();
        Leave();
        EXPECT_EQ(Shown(), c.shownAfter);
        EXPECT_EQ(Commands(), c.commandsOnLeaving);
        EXPECT_EQ(window.UDGetInt(kUpDown), std::stoi(c.shownAfter));
        EXPECT_EQ(UpDown().stepper()->DoubleValue(), std::stoi(c.shownAfter));
    }
}

TEST_F(UpDownTest, TypingSendsTheUpDownsIdAndTheStepperFollows)
{
    window.UDSetInt(kUpDown, 20);
    Commands();
    ui::TypeText(Field(), "");
    ui::TypeText(Field(), "3");
    // The first change of an editing reports its beginning too.
    EXPECT_THAT(Commands(), ElementsAre(kUpDown, kUpDown));
    EXPECT_EQ(Shown(), "203");
    // The stepper keeps to its range.
    EXPECT_EQ(UpDown().stepper()->DoubleValue(), 99);
    ui::KeyClick(*window.wndw, appkit::kKeyCodeDelete);
    EXPECT_THAT(Commands(), ElementsAre(kUpDown));
    EXPECT_EQ(UpDown().stepper()->DoubleValue(), 20);
}

TEST_F(UpDownTest, ArrowKeysStepPastTheEndWhileEditingAndTheEndOfEditingClamps)
{
    window.UDSetInt(kUpDown, 98);
    ui::TypeText(Field(), "");
    Commands();
    Key(appkit::kKeyCodeUpArrow);
    EXPECT_EQ(Shown(), "99");
    Key(appkit::kKeyCodeUpArrow);
    // No clamp while editing: the field shows 100, the window reads 99.
    EXPECT_EQ(Shown(), "100");
    EXPECT_EQ(window.UDGetInt(kUpDown), 99);
    EXPECT_EQ(UpDown().stepper()->DoubleValue(), 99);
    EXPECT_THAT(Commands(), ElementsAre(kUpDownField, kUpDownField));
    // Keys with a modifier are not steps.
    ui::KeyClick(*window.wndw, appkit::kKeyCodeUpArrow, appkit::kEventModifierShift);
    EXPECT_EQ(Shown(), "100");
    Leave();
    EXPECT_EQ(Shown(), "99");
    EXPECT_THAT(Commands(), ElementsAre(kUpDownField, kUpDown));
    // Not being edited: the arrows are not the up-down's.
    Key(appkit::kKeyCodeDownArrow);
    EXPECT_EQ(Shown(), "99");
    EXPECT_THAT(Commands(), IsEmpty());
}

TEST_F(UpDownTest, TheStepperStaysAtItsEndsAndWritesItsValueIntoTheField)
{
    window.UDSetInt(kUpDown, 99);
    Commands();
    ClickStepper(true);
    EXPECT_EQ(Shown(), "99");
    EXPECT_EQ(UpDown().stepper()->DoubleValue(), 99);
    // The field's own id for the value, then the up-down's for the change.
    EXPECT_THAT(Commands(), ElementsAre(kUpDownField, kUpDown));
    // The field took the focus for it.
    EXPECT_EQ(window.wndw->FirstResponder(), &Field());
    ClickStepper(false);
    EXPECT_EQ(Shown(), "98");
    EXPECT_EQ(window.UDGetInt(kUpDown), 98);
    EXPECT_THAT(Commands(), ElementsAre(kUpDownField, kUpDown));
    window.UDSetInt(kUpDown, 10);
    ClickStepper(false);
    EXPECT_EQ(Shown(), "10");
}

TEST_F(UpDownTest, SettingTheValueSendsTheFieldsIdAndMovesTheStepper)
{
    window.UDSetInt(kUpDown, 50);
    EXPECT_EQ(Shown(), "50");
    EXPECT_EQ(UpDown().stepper()->DoubleValue(), 50);
    EXPECT_THAT(Commands(), ElementsAre(kUpDownField));
    // The field is a text input of its own id.
    EXPECT_EQ(window.GetInt(kUpDownField), 50);
    window.SetText(kUpDownField, "42");
    EXPECT_EQ(Shown(), "42");
    EXPECT_EQ(UpDown().stepper()->DoubleValue(), 42);
    EXPECT_EQ(window.UDGetInt(kUpDown), 42);
}

TEST_F(UpDownTest, AReadOnlyUpDownStillSteps)
{
    window.UDSetInt(kReadOnly, 30);
    EXPECT_FALSE(Field(kReadOnly).IsEditable());
    ClickStepper(true, kReadOnly);
    EXPECT_EQ(Shown(kReadOnly), "31");
    EXPECT_EQ(window.UDGetInt(kReadOnly), 31);
    // Keys do not edit it.
    ui::TypeText(Field(kReadOnly), "7");
    EXPECT_EQ(Shown(kReadOnly), "31");
}

TEST_F(UpDownTest, ReturnEndsTheEditingWithoutAnObserverAndGoesToTheObserverWithOne)
{
    Type("150");
    Commands();
    Key(appkit::kKeyCodeReturn);
    EXPECT_EQ(Shown(), "99");
    EXPECT_THAT(Commands(), ElementsAre(kUpDownField, kUpDown));

    Observer observer;
    UpDown().setNotify(&observer);
    Type("7");
    Key(appkit::kKeyCodeReturn);
    EXPECT_EQ(observer.returns, 1);
    // The observer took the key: the field is still being edited.
    EXPECT_EQ(Shown(), "7");
    EXPECT_TRUE(Field().IsEditing());
    // Typing set the stepper's value; the arrow sets both once more.
    const int sets = observer.valueSets;
    EXPECT_GE(sets, 1);
    Key(appkit::kKeyCodeUpArrow);
    EXPECT_EQ(observer.valueSets, sets + 1);
    UpDown().setNotify(nullptr);
}

TEST_F(UpDownTest, TheStepperSitsRightOfTheFieldCentredInTheFrame)
{
    const appkit::Rect frame = UpDown().Frame();
    const appkit::Rect field = Field().Frame();
    const appkit::Rect stepper = UpDown().stepper()->Frame();
    EXPECT_EQ(stepper.size.width, 13);
    EXPECT_LE(stepper.size.height, frame.size.height);
    EXPECT_EQ(field.origin.x, 0);
    EXPECT_EQ(field.size.width, frame.size.width - 13 - 3);
    EXPECT_EQ(field.size.height, frame.size.height);
    EXPECT_EQ(stepper.origin.x, field.size.width + 3);
    EXPECT_EQ(stepper.origin.y, (frame.size.height - stepper.size.height) / 2);
    // A new frame lays them out again.
    window.MoveControlPixels(kUpDown, 10, 10, 200, 30);
    EXPECT_EQ(Field().Frame().size.width, UpDown().Frame().size.width - 16);
    EXPECT_EQ(UpDown().stepper()->Frame().origin.x, UpDown().Frame().size.width - 13);
}

TEST_F(UpDownTest, DisablingTakesTheFieldAndTheStepper)
{
    LMacWindow::EnableControl(&UpDown(), false);
    EXPECT_FALSE(Field().IsEnabled());
    EXPECT_FALSE(UpDown().stepper()->IsEnabled());
    ClickStepper(true);
    EXPECT_THAT(Commands(), IsEmpty());
    LMacWindow::EnableControl(&UpDown(), true);
    EXPECT_TRUE(UpDown().IsEnabled());
    EXPECT_TRUE(UpDown().stepper()->IsEnabled());
}

TEST_F(UpDownTest, AnIdThatIsNoUpDownReadsZeroAndTakesNothing)
{
    window.SetText(kOther, "12");
    window.UDSetInt(kOther, 50);
    window.UDInit(kOther, 0, 5, 1);
    EXPECT_EQ(window.UDGetInt(kOther), 0);
    EXPECT_EQ(window.UDGetInt(4242), 0);
    char text[LSTR];
    EXPECT_STREQ(window.GetText(kOther, text), "12");
}

TEST_F(UpDownTest, DecimalPlacesShowAtMostThatManyFractionDigits)
{
    UpDown().setDecimalPlaces(2);
    UpDown().setValue(12.5);
    EXPECT_EQ(Shown(), "12.5");
    UpDown().setValue(12.3456);
    EXPECT_EQ(Shown(), "12.35");
    UpDown().setDecimalPlaces(0);
    UpDown().setValue(12.5);
    EXPECT_EQ(Shown(), "12");
}
