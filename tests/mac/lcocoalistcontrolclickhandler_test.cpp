// Clicks in a list posted to its window as commands: single, double and right clicks in the rows,
// nothing from the header, nor while the window is not key, closing, or the list hidden or
// disabled; the handler's monitor comes and goes with it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QTest>

#include <functional>
#include <string>

#include "kitbase/mac/lcocoalistcontrolclickhandler.h"
#include "listviewtestsupport.h"
#include "platform/appkit/eventmonitor.h"
#include "support/tracecapture.h"

using testing::ElementsAre;

namespace {

// Drives simulated mouse input into a three-row list and compares the commands recorded by the
// window, and the lines traced meanwhile, with those expected. The fixture builds on the window,
// list and manager it inherits, registers its four commands once the rows exist and then empties
// the log, so setup leaves nothing to count. Tests empty the log again before each further step,
// because it otherwise accumulates.
class ListClickTest : public ListViewTest {
protected:
    void SetUp() override
    {
        ListViewTest::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function, so it has to
        // be checked here before the list is built.
        if (IsSkipped() || HasFatalFailure())
            return;
        Make();
        Place();
        AddRows({"a", "b", "c"});
        window.HandleLVSelChange(kList, kCmListSelection);
        window.HandleLVDoubleClick(kList, kCmListDoubleClick);
        manager->setClickCommand(kCmListClick);
        manager->setRightClickCommand(kCmListRightClick);
        window.log.clear();
    }
    std::string Command(int command) const { return "Command " + std::to_string(command); }
};

} // namespace

TEST_F(ListClickTest, ClicksInTheRowsArePosted)
{
    appkit::Point at = CellPoint(2, 1);
    ui::MousePress(*list, at.x, at.y);
    ui::MouseRelease(*list, at.x, at.y);
    // The selection is sent while the press is handled, the click posted after it.
    EXPECT_THAT(window.Commands(), ElementsAre(Command(kCmListSelection), Command(kCmListClick)));

    window.log.clear();
    TraceCapture trace;
    ui::MouseDoubleClick(*list, at.x, at.y);
    // The row is already selected by the earlier press, so no selection command comes again; the
    // pair's single click is still posted, ahead of the double click.
    EXPECT_THAT(window.Commands(), ElementsAre(Command(kCmListClick), Command(kCmListDoubleClick)));
    EXPECT_TRUE(trace.Contains("Posting double click command"));

    window.log.clear();
    ui::RightClick(*list, at.x, at.y);
    EXPECT_THAT(window.Commands(), ElementsAre(Command(kCmListRightClick)));
}

TEST_F(ListClickTest, NothingIsPostedFromTheHeaderOrAWindowThatCannotTakeIt)
{
    appkit::Point row = CellPoint(1, 0);
    struct Case {
        const char* what;
        std::function<void()> before;
        std::function<void()> after;
        bool header;
    };
    // Declared outside the cases because their lambdas hold it by reference, and created only when
    // its case runs.
    RecordingWindow other;
    const Case cases[] = {
        {"the header", [] {}, [] {}, true},
        {"the window is being closed", [&] { window.bClosing = true; }, [&] { window.bClosing = false; }, false},
        {"the list is hidden", [&] { window.ShowControl(kList, false); }, [&] { window.ShowControl(kList, true); },
         false},
        {"the list is disabled", [&] { LMacWindow::EnableControl(LMacWindow::GetControlHandle(window.hwndDlg, kList), false); },
         [&] { LMacWindow::EnableControl(LMacWindow::GetControlHandle(window.hwndDlg, kList), true); }, false},
        {"another window is key",
         [&] {
             ASSERT_TRUE(other.Create(200, 100));
             other.InitCommon(LCocoaDialogCenterOnScreen, true);
             other.wndw->MakeKeyAndOrderFront();
             // A window manager makes a window key when it gets round to it.
             ASSERT_TRUE(QTest::qWaitFor([&] { return !window.wndw->IsKeyWindow(); }, 5000));
             ui::RunPending();
         },
         [&] {
             // The other window goes first, then the list's window must be key again before the
             // closing check, which expects a post.
             other.DestroyCommon();
             window.wndw->MakeKeyAndOrderFront();
             ASSERT_TRUE(QTest::qWaitFor([&] { return window.wndw->IsKeyWindow(); }, 5000));
             ui::RunPending();
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Runs before the log is emptied and the trace begins, so commands caused by the change of
        // state are not counted.
        c.before();
        window.log.clear();
        TraceCapture trace;
        double y = c.header ? list->HeaderHeight() / 2 : row.y;
        ui::MousePress(*list, row.x, y);
        ui::MouseRelease(*list, row.x, y);
        ui::MouseDoubleClick(*list, row.x, y);
        ui::RightClick(*list, row.x, y);
        // This also covers the right click, whose command is not looked for in the log below.
        EXPECT_FALSE(trace.Contains("Posting"));
        // The log need not be empty, since a selection command may still be there; only the click
        // commands are ruled out.
        for (const std::string& command : window.Commands())
            EXPECT_NE(command, Command(kCmListClick));
        EXPECT_EQ(CountOf(Command(kCmListDoubleClick)), 0);
        c.after();
    }
    // And clicks are posted again.
    window.log.clear();
    ui::MouseDoubleClick(*list, row.x, row.y);
    EXPECT_EQ(CountOf(Command(kCmListDoubleClick)), 1);
}

TEST_F(ListClickTest, TheHandlersMonitorComesAndGoesWithIt)
{
    EXPECT_EQ(manager->clickCommand(), kCmListClick);
    EXPECT_EQ(manager->doubleClickCommand(), kCmListDoubleClick);
    EXPECT_EQ(manager->rightClickCommand(), kCmListRightClick);
    ASSERT_NE(manager->clickHandler(), nullptr);
    EXPECT_TRUE(manager->clickHandler()->isMonitoring());
    // Counted while the handler is monitoring, so with n monitors here, destroying it must leave n
    // - 1 whatever else is installed.
    int monitors = appkit::LocalMonitorCount();
    manager->destroyClickHandler();
    EXPECT_EQ(appkit::LocalMonitorCount(), monitors - 1);
    EXPECT_EQ(manager->doubleClickCommand(), -1);

    TraceCapture trace;
    {
        LCocoaListControlClickHandler none(kList, nullptr);
        EXPECT_FALSE(none.isMonitoring());
        LCocoaListControlClickHandler missing(999, &window);
        EXPECT_FALSE(missing.isMonitoring());
    }
    EXPECT_TRUE(trace.Contains("Invalid window"));
    EXPECT_TRUE(trace.Contains("Invalid control"));
    // Both handlers are gone by now: having installed no monitor, they must not have removed one
    // either, so the count stays at n - 1.
    EXPECT_EQ(appkit::LocalMonitorCount(), monitors - 1);
}
