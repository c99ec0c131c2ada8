/*
 * Feeds simulated mouse and key events to views in a shown window and checks what arrives. Mouse
 * events end up as strings in a LoggingMouse, ends of text editing go into the window's own log,
 * and trace text shows decisions that leave no other mark. The fixture empties the window's log
 * once the window is up, so exact comparisons see only what the test caused. Views belong to the
 * window's view tree once added, and tests go on using them through plain pointers.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kitbase/mac/lcocoaviewbase.h"
#include "kitbase/mac/lcocoawindowimpl.h"
#include "kitbase/mac/lkeyhandler.h"
#include "kitbase/mac/lmousehandler.h"
#include "lwindowtestsupport.h"
#include "platform/appkit/button.h"
#include "platform/appkit/textfield.h"
#include "support/tracecapture.h"

using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::Not;

namespace {

class LoggingMouse : public LMouseHandler {
public:
    std::vector<std::string> log;
    bool endEditingOnDown = false;
    void EvMouseIn() override { log.push_back("In"); }
    void EvMouseOut() override { log.push_back("Out"); }
    void EvLButtonDown(int, int) override
    {
        log.push_back("Down");
        // A control asks too, inside the same click.
        if (endEditingOnDown)
            LViewLoseEditControlFocus(cocoaView);
    }
    void EvLButtonUp(int, int) override { log.push_back("Up"); }
    void EvMouseMove(int, int) override
    {
        // A run of moves is kept as one entry, so expected sequences don't depend on how many move
        // events a gesture makes. Two moves and a press give "Move", "Down".
        if (log.empty() || log.back() != "Move")
            log.push_back("Move");
    }
};

// A library view of the window's content.
class ControlView : public LCocoaViewBase {
public:
    ControlView(const appkit::Rect& rect, LWindow* owner) : LCocoaViewBase(rect, owner) {}
};

// A text control with the edit keys of the library's text controls.
class EditField : public appkit::TextField {
public:
    EditField(const appkit::Rect& rect, std::vector<std::string>& windowLog) : appkit::TextField(rect), log(windowLog)
    {
    }
    bool PerformKeyEquivalent(const appkit::Event& event) override { return LViewPerformKeyEquivalentCommon(this, event); }
    // Logs the value as it stands when editing ends, which shows that the typed text is stored by
    // then.
    void ControlTextDidEndEditing() override { log.push_back("EndEditing " + StringValue()); }

private:
    std::vector<std::string>& log;
};

class ViewTest : public ShownWindowTest {
protected:
    void SetUp() override
    {
        ShownWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        window.log.clear();
    }
    void TearDown() override
    {
        for (ControlView* view : views)
            if (LMouseHandler* handler = view->mouseHandler())
                handler->MouseHandlerDestroy();
        ShownWindowTest::TearDown();
    }

    ControlView* AddView(double x, double y, double w, double h)
    {
        auto* view = new ControlView(appkit::MakeRect(x, y, w, h), &window);
        window.hwndDlg->AddSubview(view);
        // The view tree holds its own reference after AddSubview, so the creator's is given up
        // here. The returned pointer lasts as long as the view stays in the tree.
        view->Release();
        views.push_back(view);
        return view;
    }

    std::vector<ControlView*> views;
};

} // namespace

// With endEditingOnDown the handler asks for the end of editing during a press that asks for it
// anyway. The field must still get one notice, and the trace one line, for each click.
TEST_F(ViewTest, AClickEndsTheFieldsEditingOnceHoweverManyAsk)
{
    TraceCapture trace;
    auto* field = new EditField(appkit::MakeRect(10, 10, 200, 24), window.log);
    window.hwndDlg->AddSubview(field);
    field->Release();
    ControlView* control = AddView(10, 100, 100, 40);
    LoggingMouse mouse;
    mouse.endEditingOnDown = true;
    control->setMouseHandler(&mouse);

    ui::TypeText(*field, "Kelvaro");
    ASSERT_TRUE(field->IsEditing());
    ui::MousePress(*control, 20, 20);
    ui::MouseRelease(*control, 20, 20);
    EXPECT_THAT(window.log, ElementsAre("EndEditing Kelvaro"));
    EXPECT_EQ(window.wndw->FirstResponder(), nullptr);
    EXPECT_EQ(trace.Count("Ending field editor editing"), 1);
    EXPECT_THAT(mouse.log, Contains("Down"));

    // The next click is a new event: it ends the next editing.
    ui::TypeText(*field, " 2");
    ui::MousePress(*control, 20, 20);
    ui::MouseRelease(*control, 20, 20);
    // " 2" is added to the text already there. The log isn't cleared between the clicks, so the
    // list and the trace count are running totals.
    EXPECT_THAT(window.log, ElementsAre("EndEditing Kelvaro", "EndEditing Kelvaro 2"));
    EXPECT_EQ(trace.Count("Ending field editor editing"), 2);
}

// The view is 100 by 100, so its own point (250, 150) lies outside. bMouseIn follows the pointer
// at once, but "Out" waits for the release, so the handler sees its press finished first.
TEST_F(ViewTest, PressDragOutAndReleaseGivesTheUpThenTheOut)
{
    TraceCapture trace;
    ControlView* pressed = AddView(10, 10, 100, 100);
    LoggingMouse mouse;
    pressed->setMouseHandler(&mouse);

    ui::MouseMove(*pressed, 50, 50);
    ui::MousePress(*pressed, 50, 50);
    ui::MouseMove(*pressed, 80, 80);
    // Out of the view with the button down: the exit is held back.
    ui::MouseMove(*pressed, 250, 150);
    EXPECT_FALSE(pressed->bMouseIn);
    EXPECT_THAT(mouse.log, Not(Contains("Out")));
    EXPECT_TRUE(trace.Contains("Mouse button currently pressed"));
    ui::MouseRelease(*pressed, 250, 150);
    // The moves to (80, 80) and (250, 150) would merge into the one "Move" after "Down", so this
    // list doesn't tell whether the outer one was passed on.
    EXPECT_THAT(mouse.log, ElementsAre("In", "Move", "Down", "Move", "Up", "Out"));
    EXPECT_FALSE(pressed->bMouseDown);
    // The dragged view is shared by the whole class, so one left over here would carry into the
    // next gesture.
    EXPECT_EQ(LCocoaViewBase::draggedView(), nullptr);
}

// While one view holds the drag, another under the pointer sets bMouseIn but tells its handler
// nothing. The release is made over the second view, yet the pressed one gets "Up" and the
// held-back "Out".
TEST_F(ViewTest, MovingIntoAnotherViewDuringADragGivesItNoMouseIn)
{
    ControlView* pressed = AddView(10, 10, 100, 100);
    ControlView* other = AddView(200, 10, 100, 100);
    LoggingMouse pressedMouse;
    LoggingMouse otherMouse;
    pressed->setMouseHandler(&pressedMouse);
    other->setMouseHandler(&otherMouse);

    ui::MouseMove(*pressed, 50, 50);
    ui::MousePress(*pressed, 50, 50);
    ui::MouseMove(*pressed, 80, 50);
    ui::MouseMove(*other, 50, 50);
    EXPECT_EQ(LCocoaViewBase::draggedView(), pressed);
    EXPECT_TRUE(other->bMouseIn);
    EXPECT_THAT(otherMouse.log, IsEmpty());
    ui::MouseRelease(*other, 50, 50);
    EXPECT_THAT(otherMouse.log, Not(Contains("In")));
    EXPECT_THAT(pressedMouse.log, ElementsAre("In", "Move", "Down", "Move", "Up", "Out"));

    // Without a drag, moving between the views gives both their events.
    otherMouse.log.clear();
    ui::MouseMove(*pressed, 50, 50);
    ui::MouseMove(*other, 50, 50);
    // The "Out" has no "In" before it: bMouseIn was set silently during the drag, so moving back
    // to the pressed view counts as a real exit from this one.
    EXPECT_THAT(otherMouse.log, ElementsAre("Out", "In", "Move"));
}

// The pointer is already inside when the handler comes, so setMouseHandler itself has to deliver
// the missed "In", without waiting for a mouse event.
TEST_F(ViewTest, AHandlerAttachedUnderThePointerGetsMouseInAtOnce)
{
    ControlView* view = AddView(10, 10, 100, 100);
    ui::MouseMove(*view, 50, 50);
    LoggingMouse mouse;
    view->setMouseHandler(&mouse);
    EXPECT_THAT(mouse.log, ElementsAre("In"));

    // Elsewhere: nothing until the pointer comes.
    ControlView* away = AddView(200, 10, 100, 100);
    LoggingMouse awayMouse;
    away->setMouseHandler(&awayMouse);
    EXPECT_THAT(awayMouse.log, IsEmpty());
}

// Disabling the content view has to keep each control's earlier state, or enabling it could not
// tell a control that was already off from one it turned off itself.
TEST_F(ViewTest, AControlDisabledBeforeItsWindowWasDisabledStaysDisabledAfterwards)
{
    std::vector<appkit::Button*> buttons;
    for (int id = 1; id <= 6; id++) {
        auto* button = new appkit::Button(appkit::MakeRect(10, 10 + 30 * id, 80, 24), "B");
        button->SetTag(id);
        window.hwndDlg->AddSubview(button);
        button->Release();
        buttons.push_back(button);
    }
    // Index 4 is the button with tag 5, since the tags start at 1.
    buttons[4]->SetEnabled(false);
    auto* content = static_cast<LCocoaWindowContentView*>(window.hwndDlg);

    content->SetEnabled(false);
    EXPECT_FALSE(content->IsEnabled());
    for (appkit::Button* button : buttons)
        EXPECT_FALSE(button->IsEnabled()) << button->Tag();
    content->SetEnabled(true);
    EXPECT_TRUE(content->IsEnabled());
    for (appkit::Button* button : buttons)
        EXPECT_EQ(button->IsEnabled(), button->Tag() != 5) << button->Tag();
    // A disabled content view gives its handlers nothing.
    ControlView* view = AddView(200, 10, 100, 100);
    LoggingMouse mouse;
    view->setMouseHandler(&mouse);
    content->SetEnabled(false);
    content->SetEnabled(true);
    // This view joined after the first cycle, so the second one has to deal with the subviews
    // present at that time.
    EXPECT_TRUE(view->IsEnabled());
}

TEST_F(ViewTest, CommandZUndoesAndCommandShiftZRedoesInATextControl)
{
    TraceCapture trace;
    auto* field = new EditField(appkit::MakeRect(10, 10, 200, 24), window.log);
    window.hwndDlg->AddSubview(field);
    field->Release();
    ui::TypeText(*field, "abc");
    ASSERT_EQ(ui::ShownText(*field), "abc");

    ui::KeyClick(*window.wndw, appkit::kKeyCodeZ, appkit::kEventModifierCommand);
    // Any change will do, since how much typing one undo takes back isn't fixed here. The redo
    // must bring back the exact text.
    EXPECT_NE(ui::ShownText(*field), "abc");
    EXPECT_EQ(trace.Count("Undo"), 1);
    ui::KeyClick(*window.wndw, appkit::kKeyCodeZ, appkit::kEventModifierCommand | appkit::kEventModifierShift);
    EXPECT_EQ(ui::ShownText(*field), "abc");
    EXPECT_EQ(trace.Count("Redo"), 1);

    // Command-Q is not the control's; Escape neither.
    ui::KeyClick(*window.wndw, appkit::kKeyCodeQ, appkit::kEventModifierCommand);
    EXPECT_TRUE(trace.Contains("Command or Option key press. Returning NO"));
    appkit::Event escape;
    escape.type = appkit::kEventKeyDown;
    escape.keyCode = appkit::kKeyCodeEscape;
    escape.characters = "\x1b";
    EXPECT_FALSE(LViewPerformKeyEquivalentCommon(field, escape));
    EXPECT_TRUE(trace.Contains("Escape key press. Returning NO"));
    EXPECT_EQ(ui::ShownText(*field), "abc");
}

// Returning true claims the key at once, but the text changes only when pending work runs: "ab"
// right after the call, "abq" after RunPending. A caller can't read the new text straight away.
TEST_F(ViewTest, APlainKeyIsHandedToTheTextControlOnTheNextPass)
{
    auto* field = new EditField(appkit::MakeRect(10, 10, 200, 24), window.log);
    window.hwndDlg->AddSubview(field);
    field->Release();
    ui::TypeText(*field, "ab");
    appkit::Event key;
    key.type = appkit::kEventKeyDown;
    key.keyCode = appkit::kKeyCodeQ;
    key.characters = key.charactersIgnoringModifiers = "q";
    key.native.key = 0x51; // the window system's code of Q
    key.native.text = "q";
    EXPECT_TRUE(LViewPerformKeyEquivalentCommon(field, key));
    EXPECT_EQ(ui::ShownText(*field), "ab");
    ui::RunPending();
    EXPECT_EQ(ui::ShownText(*field), "abq");

    // A view that is not first responder takes no keys.
    ControlView* other = AddView(10, 100, 50, 50);
    EXPECT_FALSE(LViewPerformKeyEquivalentCommon(other, key));
}

// A handler in place isn't replaced: the second call is logged and the first handler stays. To
// change handlers, set null first.
TEST_F(ViewTest, ASecondKeyHandlerIsRefusedAndNullClears)
{
    TraceCapture trace;
    ControlView* view = AddView(10, 10, 50, 50);
    LKeyHandler first;
    LKeyHandler second;
    view->setKeyHandler(&first);
    view->setKeyHandler(&second);
    EXPECT_EQ(view->keyHandler(), &first);
    EXPECT_TRUE(trace.Contains("Keyboard events handler is already set"));
    view->setKeyHandler(nullptr);
    EXPECT_EQ(view->keyHandler(), nullptr);
    // Focus depends on the handler: with none set, the view turns down first responder status.
    EXPECT_TRUE(view->AcceptsFirstResponder() == false);
}

TEST_F(ViewTest, ANullRadioGroupIsRefusedAndGroupsAreKept)
{
    TraceCapture trace;
    auto* content = static_cast<LCocoaWindowContentView*>(window.hwndDlg);
    content->setCurrentRadioButtonGroup(nullptr);
    EXPECT_TRUE(trace.Contains("Invalid group"));
    auto* group = new appkit::View(appkit::MakeRect(0, 0, 10, 10));
    content->setCurrentRadioButtonGroup(group);
    group->Release();
    // Kept by the content view for its life.
    EXPECT_EQ(content->currentRadioButtonGroup(), group);
    // Creation gives one reference, setting the group adds one and Release drops the creator's: 1,
    // 2, then 1.
    EXPECT_EQ(group->RetainCount(), 1);
}
