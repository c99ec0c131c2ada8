#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "kitbase/mac/lmonitorinfo.h"
#include "lwindowtestsupport.h"
#include "platform/appkit/screen.h"
#include "support/childprocess.h"
#include "support/scopedoverride.h"
#include "support/tracecapture.h"

namespace {

struct ScreenRow {
    const char* screenCase;
    int count;
    int desktopWidth;
    int desktopHeight;
    int firstWidth;
    int firstHeight;
    int lastWidth;
    int lastHeight;
    int firstScale;
};

// Sizes in device pixels: each screen's points times its own scale.
const ScreenRow kRows[] = {
    {"one-1440x900-1x", 1, 1440, 900, 1440, 900, 1440, 900, 1},
    {"one-1440x900-2x", 1, 2880, 1800, 2880, 1800, 2880, 1800, 2},
    {"two-side-by-side-1920x1080-1x", 2, 3840, 1080, 1920, 1080, 1920, 1080, 1},
    // A mirrored copy does not enlarge the desktop.
    {"two-mirrored", 2, 1440, 900, 1440, 900, 1440, 900, 1},
    // Each frame is converted to pixels by its own screen's scale, its origin included.
    {"two-side-by-side-1x-2x", 2, 5760, 1800, 1440, 900, 2880, 1800, 1},
};

bool IsZero(const LRectangle& r)
{
    return r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0;
}

} // namespace

TEST_F(WindowTest, DISABLED_MonitorsChild)
{
    const char* index = getenv("KELVARO_SCREEN_ROW");
    ASSERT_NE(index, nullptr);
    const ScreenRow& row = kRows[atoi(index)];
    ASSERT_EQ(LMonitorInfo::GetMonitorCount(), row.count);

    int width = 0;
    int height = 0;
    LMonitorInfo::GetMonitorResolution(0, width, height);
    EXPECT_EQ(width, row.desktopWidth);
    EXPECT_EQ(height, row.desktopHeight);
    LMonitorInfo::GetMonitorResolution(1, width, height);
    EXPECT_EQ(width, row.firstWidth);
    EXPECT_EQ(height, row.firstHeight);
    LMonitorInfo::GetMonitorResolution(row.count, width, height);
    EXPECT_EQ(width, row.lastWidth);
    EXPECT_EQ(height, row.lastHeight);

    LRectangle rect;
    LMonitorInfo::GetMonitorRect(0, rect);
    EXPECT_EQ(rect.left, 0);
    EXPECT_EQ(rect.top, 0);
    EXPECT_EQ(rect.right, row.desktopWidth);
    EXPECT_EQ(rect.bottom, row.desktopHeight);
    LMonitorInfo::GetMonitorRect(row.count, rect);
    EXPECT_EQ(rect.Width(), row.lastWidth);
    EXPECT_EQ(rect.Height(), row.lastHeight);

    // Unknown monitors: traced, the rectangle all zeros, the size left as it was.
    for (int unknown : {-1, row.count + 1}) {
        TraceCapture trace;
        rect = LRectangle{1, 2, 3, 4};
        LMonitorInfo::GetMonitorRect(unknown, rect);
        EXPECT_TRUE(IsZero(rect));
        width = 7;
        height = 9;
        LMonitorInfo::GetMonitorResolution(unknown, width, height);
        EXPECT_EQ(width, 7);
        EXPECT_EQ(height, 9);
        EXPECT_EQ(trace.Count("Monitor is not found:" + std::to_string(unknown)), 2);
    }

    // The work area of the main screen under a 22-point menu bar: its top counts down from the
    // screen's top, its bottom is the screen's bottom.
    ScopedOverride<appkit::ScreenInsetHook> menuBar(appkit::gScreenInsetHook, [](const std::string&) {
        appkit::ScreenInsets insets;
        insets.top = 22;
        return insets;
    });
    RecordingWindow window;
    ASSERT_TRUE(window.Create());
    for (appkit::View* view : {window.hwndDlg, static_cast<appkit::View*>(nullptr)}) {
        LMonitorInfo::GetMonitorRect(view, rect);
        EXPECT_EQ(rect.left, 0);
        EXPECT_EQ(rect.top, 22 * row.firstScale);
        EXPECT_EQ(rect.right, row.firstWidth);
        EXPECT_EQ(rect.bottom, row.firstHeight);
    }
    window.DestroyCommon();
}

TEST(MonitorInfo, AnswersInDevicePixelsOnEveryScreenCase)
{
    for (size_t i = 0; i < sizeof(kRows) / sizeof(kRows[0]); i++) {
        SCOPED_TRACE(kRows[i].screenCase);
        ChildResult child = RunTestInChild("WindowTest.DISABLED_MonitorsChild",
                                           {{"QT_QPA_PLATFORM", ui::ScreenCasePlatform(kRows[i].screenCase)},
                                            {"KELVARO_SCREEN_ROW", std::to_string(i)}});
        EXPECT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0) << child.stderrText;
    }
}
