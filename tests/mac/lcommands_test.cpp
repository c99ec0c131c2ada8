/*
 * Runs the command functions against a window that writes down each virtual call, then compares
 * that log in order. A posted command stays queued until ui::RunPending turns the loop, while a
 * sent one has run when the call returns. Either way the window's controls are updated after the
 * command, unless the command closed the window or the window was hidden meanwhile. The tests
 * therefore check the log twice around a post: empty before the loop runs, filled after it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "kitbase/mac/lcommands.h"
#include "lwindowtestsupport.h"
#include "platform/appkit/view.h"
#include "platform/corefoundation/runloop.h"
#include "support/tracecapture.h"

using testing::ElementsAre;
using testing::HasSubstr;

namespace {

class CommandTest : public WindowTest {
protected:
    // Showing the window writes entries of its own, so the loop is run until they are in and the
    // log is cleared; a test then sees just what it causes.
    void SetUp() override
    {
        WindowTest::SetUp();
        // A skip in the base SetUp returns from that function alone, so it has to be checked again
        // here before a window is created.
        if (IsSkipped())
            return;
        ASSERT_TRUE(window.Create());
        window.InitCommon(LCocoaDialogCenterOnScreen, true);
        ui::RunPending();
        window.log.clear();
    }

    // A control view inside the window's content view.
    appkit::View* AddControl(int tag)
    {
        // The content view keeps its own reference, so the creating one is released at once. The
        // returned pointer is borrowed and lasts as long as the view stays in the window.
        auto* control = new appkit::View(appkit::MakeRect(5, 5, 50, 20));
        control->SetTag(tag);
        window.hwndDlg->AddSubview(control);
        control->Release();
        return control;
    }

    RecordingWindow window;
};

// Its address is the key under which a control's command id is stored, so setting, reading and
// sending must pass the same variable.
const char kClickKey = 0;

} // namespace

TEST_F(CommandTest, AQueuedCommandNeverRunsInsideTheCallerAndThenUpdatesTheControls)
{
    window.PostCommand(kCmMine);
    EXPECT_TRUE(window.log.empty());
    ui::RunPending();
    EXPECT_THAT(window.log, ElementsAre("Command 4711", "EnableControls"));
}

TEST_F(CommandTest, QueuedCommandsRunInPostingOrderAlsoInsideANestedLoop)
{
    std::vector<int> order;
    window.onMine = [&](int detail) {
        order.push_back(detail);
        if (detail == 1) {
            // A nested loop (a modal run, a wait) delivers what was queued after this command.
            ASSERT_TRUE(cf::RunLoop::RunUntil([&] { return order.size() == 4; }, 20000));
            order.push_back(-1);
        }
    };
    for (int detail = 1; detail <= 3; detail++)
        LViewPostCommandToWindow(kCmMine, detail, &window);
    // Joined before the loop runs, so 4 is surely queued behind 1 to 3 although it comes from
    // another thread.
    std::thread worker([&] { LViewPostCommandToWindow(kCmMine, 4, &window); });
    worker.join();
    EXPECT_TRUE(order.empty());
    ui::RunPending();
    EXPECT_THAT(order, ElementsAre(1, 2, 3, 4, -1));
}

TEST_F(CommandTest, ACommandQueuedToAWindowClosedMeanwhileIsDropped)
{
    window.PostCommand(kCmMine);
    window.Close(IDCANCEL);
    // Closing writes entries too; with them cleared, anything left could come only from the queued
    // command.
    window.log.clear();
    ui::RunPending();
    EXPECT_TRUE(window.log.empty());
}

TEST_F(CommandTest, ACommandQueuedToAWindowHiddenMeanwhileRunsWithoutUpdatingTheControls)
{
    window.PostCommand(kCmMine);
    window.ShowWindow(false);
    ui::RunPending();
    // Hidden, the window resigns key, which updates its controls; nothing follows the command.
    ASSERT_THAT(window.log, testing::Contains("Command 4711"));
    EXPECT_EQ(window.log.back(), "Command 4711");
    EXPECT_LE(window.log.size(), 2u);
}

TEST_F(CommandTest, ACommandThatClosesItsWindowIsFollowedByNothing)
{
    // The plain send path, the control path and the queued path.
    const std::vector<std::function<void(RecordingWindow&)>> paths = {
        [](RecordingWindow& w) { LViewSendCommandToWindow(kCmCloseMe, 0, &w); },
        [](RecordingWindow& w) { EXPECT_TRUE(LViewSendControlCommand(kCmCloseMe, 0, &w)); },
        [](RecordingWindow& w) {
            // The loop is run inside the path, so that the command has finished when the log is
            // compared, as with the two sending paths.
            w.PostCommand(kCmCloseMe);
            ui::RunPending();
        },
    };
    window.DestroyCommon();
    for (size_t i = 0; i < paths.size(); i++) {
        SCOPED_TRACE(i);
        // Each path closes its window, so each needs a new one.
        RecordingWindow closing;
        ASSERT_TRUE(closing.Create());
        closing.InitCommon(LCocoaDialogCenterOnScreen, true);
        ui::RunPending();
        closing.log.clear();
        paths[i](closing);
        EXPECT_THAT(closing.log, ElementsAre("Command 4712", "DestroyDialog"));
        EXPECT_FALSE(closing.IsWindowValid());
    }
}

TEST_F(CommandTest, AControlWithTagZeroPostsNothing)
{
    TraceCapture trace;
    appkit::View* silent = AddControl(0);
    LViewPostCommand(silent, silent);
    // The tag serves as the command id: tag 4711 is posted, tag 0 is not, and the silent view
    // leaves no error in the trace either.
    appkit::View* active = AddControl(kCmMine);
    LViewPostCommand(active, active);
    EXPECT_TRUE(window.log.empty());
    ui::RunPending();
    EXPECT_THAT(window.log, ElementsAre("Command 4711", "EnableControls"));
    EXPECT_TRUE(trace.ErrorLines().empty());
}

TEST_F(CommandTest, AnUpwardSearchWithoutAWindowIsReported)
{
    TraceCapture trace;
    // Never added to a window, so the search up through its superviews ends without a target.
    auto* loose = new appkit::View(appkit::MakeRect(0, 0, 10, 10));
    LViewPostCommandWithId(loose, loose, kCmMine, 0);
    loose->Release();
    ui::RunPending();
    EXPECT_TRUE(window.log.empty());
    EXPECT_THAT(trace.Text(), HasSubstr("cannot process command: 4711"));
}

TEST_F(CommandTest, AControlEventWithoutACommandOnlyUpdatesTheControls)
{
    appkit::View* control = AddControl(0);
    // With no id stored under the key the answer is -1; sending then skips the command but still
    // updates the controls.
    EXPECT_EQ(LViewGetCommandId(control, &kClickKey), -1);
    LViewSendCommandWithKey(control, &kClickKey, &window);
    EXPECT_THAT(window.log, ElementsAre("EnableControls"));

    window.log.clear();
    LViewSetCommandId(control, kCmMine, &kClickKey);
    EXPECT_EQ(LViewGetCommandId(control, &kClickKey), kCmMine);
    LViewSendCommandWithKey(control, &kClickKey, &window);
    EXPECT_THAT(window.log, ElementsAre("Command 4711", "EnableControls"));
}

TEST_F(CommandTest, AControlPostsOnlyToAValidWindowAndOnlyRealCommands)
{
    // Both refusals return false and queue nothing, so the log below holds the one accepted
    // command.
    EXPECT_FALSE(LViewPostControlCommand(-1, &window));
    EXPECT_FALSE(LViewPostControlCommand(kCmMine, nullptr));
    EXPECT_TRUE(LViewPostControlCommand(kCmMine, &window));
    ui::RunPending();
    EXPECT_THAT(window.log, ElementsAre("Command 4711", "EnableControls"));
}

TEST_F(CommandTest, ParentCommandsReachTheParentOrAreReportedWithoutOne)
{
    RecordingWindow child;
    ASSERT_TRUE(child.Create(200, 100, window.hwndDlg));
    EXPECT_EQ(LCocoaWindow::GetParentHandle(child.hwndDlg), window.hwndDlg);

    // Sent: back only after the parent's controls were updated.
    child.SendParentCommand(kCmMine);
    EXPECT_THAT(window.log, ElementsAre("Command 4711", "EnableControls"));

    window.log.clear();
    child.PostParentCommand(kCmMine);
    EXPECT_TRUE(window.log.empty());
    ui::RunPending();
    EXPECT_THAT(window.log, ElementsAre("Command 4711", "EnableControls"));

    // A window straight in its platform window without a parent handle has no parent.
    TraceCapture trace;
    window.PostParentCommand(kCmMine);
    ui::RunPending();
    EXPECT_THAT(trace.Text(), HasSubstr("Window is invalid"));
    child.DestroyCommon();
}
