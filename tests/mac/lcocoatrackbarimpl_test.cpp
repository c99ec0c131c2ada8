/*
 * Plays mouse presses, moves and releases on track bars and a scroll bar in a shown window, and
 * checks the position, the value balloon and the commands that reach the window's log. The track
 * bars send one id for a change and another for the end of tracking, so the order and number of
 * ids describe a gesture. SetUp builds and shows the controls and then empties the log. The
 * Commands helper empties it again on reading, so a check sees only what came since the last read.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QWidget>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "appkit/nativewidget_p.h"
#include "kitbase/mac/lcocoascrollbarimpl.h"
#include "kitbase/mac/lcocoatextinputimpl.h"
#include "kitbase/mac/lcocoatrackbarimpl.h"
#include "kitbase/mac/lcommands.h"
#include "kitbase/mac/ltooltip.h"
#include "lwindowtestsupport.h"
#include "platform/appkit/screen.h"

using testing::Contains;
using testing::Each;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

constexpr int kTrack = 400;
constexpr int kPlain = 401;
constexpr int kVertical = 402;
constexpr int kInput = 403;
constexpr int kCmChanged = 4801;
constexpr int kCmEnd = 4802;

class TrackBarTest : public WindowTest {
protected:
    ApplicationStarted started;
    RecordingWindow window;

    void SetUp() override
    {
        WindowTest::SetUp();
        if (IsSkipped())
            return;
        ASSERT_TRUE(window.Create(600, 400));
        LTrackBarFlags withTip;
        withTip.bToolTip = true;
        window.AddHTrackBar(kTrack, withTip);
        window.AddHTrackBar(kPlain, LTrackBarFlags());
        window.AddHTrackBar(kVertical, LTrackBarFlags());
        window.AddInput(kInput, LInputFlags());
        for (int cid : {kTrack, kPlain, kVertical}) {
            window.TBSetRange(cid, 0, 1000);
            window.HandleHTBChange(cid, kCmChanged);
            LViewSetCommandId(&Bar(cid), kCmEnd, keyCmdTrackBarEnd);
        }
        window.MoveControlPixels(kTrack, 20, 20, 500, 20);
        window.MoveControlPixels(kPlain, 20, 60, 500, 20);
        // This bar is added just like kPlain; its frame, 20 wide and 300 high, is what differs,
        // and AVerticalBarCountsFromItsTop finds it vertical.
        window.MoveControlPixels(kVertical, 540, 20, 20, 300);
        window.MoveControlPixels(kInput, 20, 100, 200, 21);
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

    LCocoaTrackBarImpl& Bar(int cid = kTrack)
    {
        return *static_cast<LCocoaTrackBarImpl*>(LMacWindow::GetControlHandle(window.hwndDlg, cid));
    }
    // The tooltip object is there even for a bar added without bToolTip; such a bar just does not
    // show it.
    LCocoaTooltipImpl& Balloon(int cid = kTrack) { return *Bar(cid).cell().valueTooltip(); }
    appkit::Point KnobCentre(int cid = kTrack)
    {
        // In the bar's own coordinates and for its present value, so a test sets the position
        // first and takes the centre before pressing.
        appkit::Rect knob = Bar(cid).KnobRect();
        return appkit::Point{knob.origin.x + knob.size.width / 2, knob.origin.y + knob.size.height / 2};
    }
    std::vector<int> Commands()
    {
        std::vector<int> ids;
        // "Command " has 8 characters, so "Command 4801" leaves "4801" to convert.
        for (const std::string& line : window.Commands())
            ids.push_back(std::stoi(line.substr(8)));
        // Reading consumes the log: a second call straight after gives an empty list.
        window.log.clear();
        return ids;
    }
    // The middle of the knob's lower edge on the screen as the window system places the knob:
    // Cocoa's screen coordinates (origin at the bottom left of the primary screen).
    appkit::Point KnobAnchorOnScreen(int cid = kTrack)
    {
        QWidget* widget = appkit::WidgetOf(&Bar(cid));
        appkit::Rect knob = Bar(cid).KnobRect();
        // Widget coordinates grow downwards, so the origin plus the height is the lower edge.
        QPointF bottomCentre(knob.origin.x + knob.size.width / 2, knob.origin.y + knob.size.height);
        QPointF global = widget->mapToGlobal(bottomCentre);
        appkit::Screen main;
        // EXPECT and not ASSERT, because ASSERT can only be used in a function that returns void.
        EXPECT_TRUE(appkit::MainScreen(main));
        // Turns the downward y into an upward one: on a screen 1080 high, 300 from the top becomes
        // 780.
        return appkit::Point{global.x(), main.frame.size.height - global.y()};
    }
};

} // namespace

TEST_F(TrackBarTest, PositionsAreWholeNumbersInsideTheRange)
{
    struct Case {
        int set;
        int read;
    };
    // Positions outside the range of 0 to 1000 are brought to its nearer end: 1500 reads 1000 and
    // -5 reads 0.
    for (const Case& c : {Case{250, 250}, Case{0, 0}, Case{1000, 1000}, Case{1500, 1000}, Case{-5, 0}}) {
        SCOPED_TRACE(c.set);
        window.TBSetPosition(kTrack, c.set);
        EXPECT_EQ(window.TBGetPosition(kTrack), c.read);
        EXPECT_EQ(Bar().DoubleValue(), c.read);
    }
    // What a drag leaves between two whole numbers reads truncated.
    Bar().SetDoubleValue(250.9);
    EXPECT_EQ(window.TBGetPosition(kTrack), 250);
    // The program's positions send nothing.
    EXPECT_THAT(Commands(), IsEmpty());
    EXPECT_EQ(Bar().NumberOfTickMarks(), 10);
    EXPECT_FALSE(Bar().IsVertical());
}

TEST_F(TrackBarTest, AVerticalBarCountsFromItsTop)
{
    ASSERT_TRUE(Bar(kVertical).IsVertical());
    window.TBSetPosition(kVertical, 100);
    // The bar's own value runs the other way from the window's position: 1000 - 100 = 900.
    EXPECT_EQ(Bar(kVertical).DoubleValue(), 900);
    EXPECT_EQ(window.TBGetPosition(kVertical), 100);
    // The knob near the top.
    const double height = Bar(kVertical).Frame().size.height;
    EXPECT_LT(KnobCentre(kVertical).y, height * 0.2);
    Bar(kVertical).SetDoubleValue(899.5);
    // The value is truncated before it is mirrored: 899.5 becomes 899, and 1000 - 899 = 101.
    // Mirroring first would give 100.5 and read 100.
    EXPECT_EQ(window.TBGetPosition(kVertical), 101);
}

TEST_F(TrackBarTest, DraggingShowsTheValueAtTheKnobAndEndsOnce)
{
    window.TBSetPosition(kTrack, 250);
    appkit::Point start = KnobCentre();
    ui::MousePress(Bar(), start.x, start.y);
    EXPECT_TRUE(Bar().cell().isTracking());
    ui::MouseMove(Bar(), start.x + 97, start.y);
    ui::MouseMove(Bar(), start.x + 163, start.y);
    // While dragging: the value in the balloon, the balloon's anchor at the middle of the knob's
    // lower edge, and change commands only.
    const double value = Bar().DoubleValue();
    EXPECT_GT(value, 250);
    EXPECT_TRUE(Balloon().IsVisible());
    // The balloon drops the fraction just as TBGetPosition does, so both show the same number.
    EXPECT_EQ(Balloon().text(), std::to_string((long)value));
    appkit::Point anchor = Balloon().anchor();
    appkit::Point expected = KnobAnchorOnScreen();
    EXPECT_NEAR(anchor.x, expected.x, 1);
    EXPECT_NEAR(anchor.y, expected.y, 1);
    std::vector<int> whileDragging = Commands();
    // Needed beside the next check, since Each also passes on an empty list.
    EXPECT_THAT(whileDragging, Contains(kCmChanged));
    EXPECT_THAT(whileDragging, Each(kCmChanged));
    // The window stays the key window with the balloon up.
    EXPECT_TRUE(window.wndw->IsKeyWindow());

    ui::MouseRelease(Bar(), start.x + 163, start.y);
    EXPECT_FALSE(Balloon().IsVisible());
    EXPECT_FALSE(Bar().cell().isTracking());
    // The read during the drag emptied the log, so this proves that the release sends the end once
    // and no further change.
    EXPECT_THAT(Commands(), ElementsAre(kCmEnd));
    // The hand leaves the value between whole numbers; the window reads it truncated.
    const int position = window.TBGetPosition(kTrack);
    // Together these two lines say position <= value < position + 1; a value of 576.4 has to read
    // 576.
    EXPECT_LE(position, Bar().DoubleValue());
    EXPECT_GT(position + 1, Bar().DoubleValue());
}

TEST_F(TrackBarTest, WithoutTheValueTooltipOnlyTheCommandsCome)
{
    window.TBSetPosition(kPlain, 500);
    appkit::Point start = KnobCentre(kPlain);
    ui::MousePress(Bar(kPlain), start.x, start.y);
    ui::MouseMove(Bar(kPlain), start.x - 120, start.y);
    EXPECT_FALSE(Balloon(kPlain).IsVisible());
    EXPECT_THAT(Commands(), Contains(kCmChanged));
    ui::MouseRelease(Bar(kPlain), start.x - 120, start.y);
    EXPECT_THAT(Commands(), ElementsAre(kCmEnd));
    EXPECT_LT(window.TBGetPosition(kPlain), 500);
}

TEST_F(TrackBarTest, AClickOnTheBarMovesTheKnobThereAndEndsOnce)
{
    window.TBSetPosition(kPlain, 0);
    const appkit::Rect frame = Bar(kPlain).Frame();
    ui::MousePress(Bar(kPlain), frame.size.width * 0.75, frame.size.height / 2);
    ui::MouseRelease(Bar(kPlain), frame.size.width * 0.75, frame.size.height / 2);
    // Three quarters of the width stand for 750 of 1000. At 500 points for 1000 units, the
    // tolerance of 30 is about 15 points.
    EXPECT_NEAR(window.TBGetPosition(kPlain), 750, 30);
    std::vector<int> commands = Commands();
    // Must stop the test here, because back() on an empty vector is undefined.
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.back(), kCmEnd);
    EXPECT_EQ(std::count(commands.begin(), commands.end(), kCmEnd), 1);
}

TEST_F(TrackBarTest, ADisabledBarSendsNothingAndShowsNoBalloon)
{
    window.TBSetPosition(kTrack, 250);
    LMacWindow::EnableControl(&Bar(), false);
    appkit::Point start = KnobCentre();
    ui::MousePress(Bar(), start.x, start.y);
    ui::MouseMove(Bar(), start.x + 100, start.y);
    EXPECT_FALSE(Balloon().IsVisible());
    ui::MouseRelease(Bar(), start.x + 100, start.y);
    EXPECT_THAT(Commands(), IsEmpty());
    EXPECT_EQ(window.TBGetPosition(kTrack), 250);
}

TEST_F(TrackBarTest, PressingTheBarEndsTheEditingOfAField)
{
    ui::TypeText(*static_cast<appkit::TextField*>(LMacWindow::GetControlHandle(window.hwndDlg, kInput)), "abc");
    // Drops what the typing itself logged, so the field's id can only come from the press that
    // ends the editing.
    window.log.clear();
    appkit::Point start = KnobCentre(kPlain);
    ui::MousePress(Bar(kPlain), start.x, start.y);
    ui::MouseRelease(Bar(kPlain), start.x, start.y);
    // The field's end of editing (its own id) first, the bar's end last.
    std::vector<int> commands = Commands();
    // With at least two entries, front and back are different commands and their order means
    // something.
    ASSERT_GE(commands.size(), 2u);
    EXPECT_EQ(commands.front(), kInput);
    EXPECT_EQ(commands.back(), kCmEnd);
    EXPECT_EQ(window.wndw->FirstResponder(), nullptr);
}

TEST_F(TrackBarTest, AnIdThatIsNoTrackBarReadsZeroAndTakesNothing)
{
    // The field holds a number on purpose: reading 0 and not 7 shows that its text is not taken
    // for a position.
    window.SetText(kInput, "7");
    window.TBSetRange(kInput, 0, 10);
    window.TBSetPosition(kInput, 5);
    window.HandleHTBChange(kInput, kCmChanged);
    EXPECT_EQ(window.TBGetPosition(kInput), 0);
    EXPECT_EQ(window.TBGetPosition(4242), 0);
    // -1 shows that HandleHTBChange stored no id on a control that is no track bar.
    EXPECT_EQ(LViewGetCommandId(LMacWindow::GetControlHandle(window.hwndDlg, kInput), keyCmdTrackBarChanged), -1);
}

TEST_F(TrackBarTest, AScrollBarReportsTheUsersMovesOnceItHasAnId)
{
    auto* bar = new LCocoaScrollBarImpl(appkit::MakeRect(20, 140, 300, 15), &window);
    window.hwndDlg->AddSubview(bar);
    // Gives up the reference from new; the parent view's own reference keeps the bar alive for the
    // rest of the test.
    bar->Release();
    bar->SetKnobProportion(0.25);
    LViewSetCommandId(bar, kCmChanged, keyCmdScrollBarChanged);
    ui::RunPending();
    // Without an id the bar has no action yet.
    ui::MousePress(*bar, 290, 7);
    ui::MouseRelease(*bar, 290, 7);
    EXPECT_THAT(Commands(), IsEmpty());
    // The change id was stored before the first click, yet only now do clicks send it.
    // MoveControlPixels below also finds the bar by this id.
    bar->setID(450);
    const double before = bar->DoubleValue();
    // x 290 of 300 lies at the far right, so the click must raise the value.
    ui::MousePress(*bar, 290, 7);
    ui::MouseRelease(*bar, 290, 7);
    EXPECT_THAT(Commands(), Contains(kCmChanged));
    EXPECT_GT(bar->DoubleValue(), before);
    // The program's value sends nothing.
    bar->SetDoubleValue(0);
    EXPECT_THAT(Commands(), IsEmpty());
    // Laid out with the scroll bar's row of the inset table: a horizontal bar higher than the
    // scroller's width moves up by half the difference.
    window.MoveControlPixels(450, 20, 140, 300, 25);
    // With a scroller width of 15, the 25 points of height give (25 - 15) / 2 = 5, and 140 - 5 =
    // 135.
    EXPECT_EQ(bar->Frame().origin.y, 135);
}
