// Where a drag is over a drop target's window, in the window's pixels.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include "kitbase/mac/ldroptarget.h"
#include "lwindowtestsupport.h"
#include "support/childprocess.h"
#include "support/tracecapture.h"

namespace {

// At the window's scale: a drag location in base points gives view points times the scale,
// below the toolbar band, truncated.
void ExpectPositionsAtScale(double scale)
{
    for (double toolbar : {0.0, 38.0}) {
        SCOPED_TRACE(toolbar ? "with a toolbar" : "without a toolbar");
        RecordingWindow window;
        ASSERT_TRUE(window.Create(400, 300));
        window.InitCommon(LCocoaDialogCenterNone, true);
        if (scale > 1) {
            // The second screen, at scale 2, lies right of the first.
            appkit::Rect frame = window.wndw->Frame();
            window.wndw->SetFrame(appkit::MakeRect(1440 + 100, frame.origin.y, frame.size.width, frame.size.height),
                                  true);
        }
        window.wndw->SetToolbarHeight(toolbar);
        ui::RunPending();
        ASSERT_EQ(window.wndw->BackingScaleFactor(), scale);
        LDropTarget target(&window, kLDragFormatFiles);
        EXPECT_EQ(target.GetDropFormat(), kLDragFormatFiles);
        const double height = window.hwndDlg->Frame().size.height;
        struct Case {
            double x, fromTop;
        } const cases[] = {{10.75, 20.5}, {0, 0}, {399.9, height - 0.25}};
        for (const Case& c : cases) {
            LPointI at = target.GetWindowMousePosition(appkit::Point{c.x, height - c.fromTop});
            EXPECT_EQ(at.x, (int)(c.x * scale)) << c.x;
            EXPECT_EQ(at.y, (int)(c.fromTop * scale + (int)(toolbar * scale))) << c.fromTop;
        }
        window.DestroyCommon();
    }
}

} // namespace

TEST_F(WindowTest, ADragsPositionIsInTheWindowsPixelsBelowTheToolbar)
{
    ExpectPositionsAtScale(1);
}

TEST_F(WindowTest, DISABLED_ADragsPositionAtScaleTwoChild)
{
    ExpectPositionsAtScale(2);
}

TEST(DropTarget, ADragsPositionIsInDevicePixelsAtScaleTwo)
{
    ChildResult child = RunTestInChild("WindowTest.DISABLED_ADragsPositionAtScaleTwoChild",
                                       {{"QT_QPA_PLATFORM", ui::ScreenCasePlatform("two-side-by-side-1x-2x")}});
    EXPECT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0) << child.stderrText;
}

TEST_F(WindowTest, ATargetWithoutItsWindowGivesTheOrigin)
{
    TraceCapture trace;
    LDropTarget orphan(nullptr, 1);
    LPointI at = orphan.GetWindowMousePosition(appkit::Point{50, 50});
    EXPECT_EQ(at.x, 0);
    EXPECT_EQ(at.y, 0);
    EXPECT_TRUE(trace.Contains("Invalid window"));

    RecordingWindow closed;
    LDropTarget target(&closed, 1);
    at = target.GetWindowMousePosition(appkit::Point{50, 50});
    EXPECT_EQ(at.x, 0);
    EXPECT_EQ(at.y, 0);
}
