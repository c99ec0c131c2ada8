/*
 * Runs a frame window through real modal sessions and checks what it traces, stores and hands to
 * the desktop. TestFrame runs a test's steps from EvWindowReady, so they execute inside Open, and
 * Open returns only once they have closed the window. Readings that need a live window are
 * therefore taken in the steps, kept in captured locals and asserted after Open. The help page
 * commands go to a frame that is never opened, while OpenedPages collects the addresses they send
 * out.
 */
#include "kitbase/mac/lframewindow.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kitbase/mac/laboutbox.h"
#include "kitbase/mac/lusersettings.h"
#include "lwindowtestsupport.h"
#include "platform/appkit/window.h"
#include "platform/appkit/workspace.h"
#include "platform/corefoundation/runloop.h"
#include "support/scratchfiles.h"
#include "support/tracecapture.h"
#include "support/ui.h"

namespace {

using testing::ElementsAre;
using testing::HasSubstr;

constexpr int kCmRecord = 201;

// A frame window that lays nothing out but writes down the area its base gives, and runs the
// test's steps once it is shown.
class TestFrame : public LFrameWindow {
public:
    // Must be set before Open and is used up by one run; a second Open needs it set again.
    std::function<void()> onReady;
    std::vector<std::string> log;

    ~TestFrame() override
    {
        // Matters when a test ends with its window still open; after a normal run the window is no
        // longer valid and nothing happens here.
        if (IsWindowValid())
            LMacWindow::Close(IDCANCEL);
    }
    void EvWindowReady() override
    {
        // The base does its own work first, so the steps meet a window that is ready.
        LFrameWindow::EvWindowReady();
        if (onReady) {
            // Moved into a local so that the closure stays alive while it runs, even if a step
            // assigns onReady again.
            std::function<void()> steps = std::move(onReady);
            steps();
        }
    }
    void LayoutControls(int width, int height) override
    {
        (void)width;
        (void)height;
        int x = 0, y = 0, w = 0, h = 0;
        // The size passed in is ignored on purpose: what counts is the area LayoutBase writes into
        // the four variables, logged as "x y w h".
        LayoutBase(x, y, w, h);
        log.push_back(std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(w) + " " +
                      std::to_string(h));
    }
};

// The addresses handed to the desktop while the object lives.
class OpenedPages {
public:
    OpenedPages()
    {
        // The handler captures this, so it must not outlive the object; the destructor removes it.
        // The destructor sets nullptr and not an earlier handler, so two of these objects must not
        // overlap.
        appkit::SetOpenHandler([this](const std::string& target) {
            opened.push_back(target);
            return appkit::kOpenAccepted;
        });
    }
    ~OpenedPages() { appkit::SetOpenHandler(nullptr); }
    std::vector<std::string> opened;
};

class FrameWindowTest : public WindowTest {
protected:
    // Lives for the whole test, so its counts add up over every window the test opens.
    TraceCapture trace;
};

TEST_F(FrameWindowTest, CloseTracesTheResultByNameAndClosesWithIt)
{
    // 7 is neither of the two known results: its name falls back to IDUNKNOWN, while the number
    // itself still appears as "Result: 7".
    struct Case {
        int result;
        const char* name;
    } const cases[] = {{IDOK, "IDOK"}, {IDCANCEL, "IDCANCEL"}, {7, "IDUNKNOWN"}};
    for (const Case& c : cases) {
        // A new capture for each case, so that a count of exactly 1 speaks of this run alone.
        TraceCapture lines;
        TestFrame frame;
        frame.onReady = [&] { frame.Close(c.result); };
        frame.Open(nullptr, "FrameCloseTest", 60, 20, 40, 10);
        EXPECT_FALSE(frame.IsWindowValid());
        EXPECT_EQ(lines.Count(std::string("iResult=") + c.name), 1) << c.name;
        EXPECT_TRUE(lines.Contains("Result: " + std::to_string(c.result))) << c.name;
        EXPECT_TRUE(lines.Contains("Returning"));
    }
}

TEST_F(FrameWindowTest, OpenRunsAResizableModalWindowAndRefusesASecondOpen)
{
    TestFrame frame;
    unsigned style = 0;
    int modalDepth = 0;
    frame.onReady = [&] {
        style = frame.wndw->StyleMask();
        modalDepth = frame.bInModalLoop;
        // The window is already open here, so this call has to be refused and return at once;
        // otherwise the Close below would not be reached.
        frame.Open(nullptr, "FrameTwice", 60, 20, 40, 10);
        frame.Close(IDCANCEL);
    };
    frame.Open(nullptr, "FrameTwice", 60, 20, 40, 10);
    EXPECT_TRUE(style & appkit::kWindowStyleResizable);
    EXPECT_EQ(modalDepth, 1);
    EXPECT_EQ(trace.Count("LFrameWindow::Open called while still open"), 1);
    EXPECT_STREQ(frame.szName, "FrameTwice");
    EXPECT_STREQ(frame.GetToolBarName(), "FrameTwice");
    // After the run a new one may start.
    frame.onReady = [&] { frame.Close(IDOK); };
    frame.Open(nullptr, "FrameTwice", 60, 20, 40, 10);
    // The first run closed with IDCANCEL, so the single IDOK line can only come from the second
    // run and proves that it took place.
    EXPECT_EQ(trace.Count("iResult=IDOK"), 1);
}

TEST_F(FrameWindowTest, TheBaseAreaLiesBetweenToolbarAndStatusBar)
{
    ScopedProgramPictures pictures;
    TestFrame frame;
    int toolbar = -1, width = 0, height = 0, statusBar = 0;
    frame.onReady = [&] {
        LToolBar::ToolBarItem rows[] = {{TBI_BUTTON, kCmRecord, 0, "record", "Grabar", "Grabar"}};
        frame.SetToolBar(&frame, rows, 1, nullptr, 0);
        frame.StatusBarInit(frame.hwndDlg, kStatusBarControlId);
        ui::RunPending();
        // Entries from opening the window and adding the bars are dropped, so what remains comes
        // from a layout with both bars in place.
        frame.log.clear();
        frame.RelayoutControls(frame);
        toolbar = LToolBar::GetToolBarHeight(frame.hwndDlg);
        frame.GetClientSize(width, height);
        statusBar = LStatusBar::StatusBarGetHeight(frame.hwndDlg);
        frame.Close(IDOK);
    };
    frame.Open(nullptr, "FrameLayout", 60, 20, 40, 10);
    EXPECT_TRUE(trace.Contains("LFrameWindow::SetToolBar"));
    EXPECT_GT(toolbar, 0);
    EXPECT_GT(statusBar, 0);
    // Calling back() on an empty vector is undefined, so the test has to stop here if no layout
    // was logged.
    ASSERT_FALSE(frame.log.empty());
    // The area starts below the toolbar, keeps the full width and loses both bars in height: a
    // client area of 400 by 300 with bars of 40 and 20 gives "0 40 400 240".
    EXPECT_EQ(frame.log.back(), "0 " + std::to_string(toolbar) + " " + std::to_string(width) + " " +
                                    std::to_string(height - toolbar - statusBar));
}

TEST_F(FrameWindowTest, StoredSizeSaysMaximizedOnlyForAZoomedResizableWindow)
{
    // Both cases zoom the window, so the resizable style alone decides between "1" and "0".
    struct Case {
        bool resizable;
        const char* maximized;
    } const cases[] = {{true, "1"}, {false, "0"}};
    for (const Case& c : cases) {
        TestFrame frame;
        frame.onReady = [&] {
            // Open makes the window resizable, so the other case has to clear the bit, and before
            // Zoom.
            if (!c.resizable)
                frame.wndw->SetStyleMask(frame.wndw->StyleMask() & ~appkit::kWindowStyleResizable);
            frame.wndw->Zoom();
            ui::RunPending();
            // Stored before Close, while the window still has a size to read.
            frame.WindowSizeSettingsStore("FrameSizeTest");
            frame.Close(IDOK);
        };
        frame.Open(nullptr, "FrameSizeTest", 60, 20, 40, 10);
        // Buffer and default are both empty, so a setting that was not stored matches neither "1"
        // nor "0", and its width converts to 0 and fails.
        char value[LSTR] = "";
        LUserSettingGetString("FrameSizeTest", "Maximized", "", value);
        EXPECT_STREQ(value, c.maximized) << c.resizable;
        LUserSettingGetString("FrameSizeTest", "Width", "", value);
        EXPECT_GT(atoi(value), 0);
    }
    EXPECT_TRUE(trace.Contains("bMaximised = true"));
    EXPECT_TRUE(trace.Contains("bMaximised = false"));
}

TEST_F(FrameWindowTest, HelpCommandsOpenTheirPages)
{
    struct Case {
        int command;
        const char* traced;
        std::string opened;
    } const cases[] = {
        {kFrameWindowHomePageCommand, "LFrameWindow::CmHelpHomePage",
         "http://www.halvexsoftware.com/kelvaro/es/index.html"},
        {kFrameWindowSupportCommand, "LFrameWindow::CmHelpOnlineSupport",
         "http://www.halvexsoftware.com/kelvaro/es/support.html"},
        {kFrameWindowFeedbackCommand, "LFrameWindow::CmHelpSendFeedback",
         "https://www.halvexsoftware.com/suggestions/es/index.html?software=Kelvaro&version=6.19"},
        {kFrameWindowCompanyHomePageCommand, "LFrameWindow::CmHelpCompanyHomePage", "https://"},
        {kFrameWindowForumCommand, "void LFrameWindow::CmHelpForum()",
         "http://forum.halvexsoftware.com/index.php?/forum/98-espanol/"},
    };
    TestFrame frame;
    for (const Case& c : cases) {
        // Scoped to one case, so a size of exactly 1 means this command opened one page and no
        // more.
        OpenedPages pages;
        TraceCapture lines;
        frame.Command(c.command, 0);
        EXPECT_TRUE(lines.Contains(c.traced)) << c.command;
        ASSERT_EQ(pages.opened.size(), 1u) << c.command;
        // This row holds only the start of the address, so the scheme and the Spanish page at the
        // end are checked and the part between is left open.
        if (c.command == kFrameWindowCompanyHomePageCommand)
            EXPECT_THAT(pages.opened[0], testing::AllOf(testing::StartsWith(c.opened), testing::EndsWith("/es/index.html")));
        else
            EXPECT_EQ(pages.opened[0], c.opened) << c.command;
    }
}

TEST_F(FrameWindowTest, TheBugReportEncodesEveryValueAndCarriesAnEmptyIidWhenThereIsNone)
{
    // In the second value &, = and # have to become %26, %3D and %23; left raw, they would start
    // another parameter or cut the address off at a fragment.
    struct Case {
        const char* iid;
        const char* expected;
    } const cases[] = {{nullptr, "&iid=&data="}, {"12&x=1#f", "&iid=12%26x%3D1%23f&data="}};
    TestFrame frame;
    for (const Case& c : cases) {
        LUserSettingSetString("Software", "IID", c.iid ? c.iid : "");
        OpenedPages pages;
        frame.Command(kFrameWindowBugReportCommand, 0);
        ASSERT_EQ(pages.opened.size(), 1u);
        const std::string& address = pages.opened[0];
        // Searching backwards from position 0 can match only at the very start, which makes this a
        // test for the prefix.
        EXPECT_EQ(address.rfind("https://www.halvexsoftware.com/software/es/bug.html?software=Kelvaro&version=6.19"
                                "&lang=es&iid=",
                                0),
                  0u)
            << address;
        EXPECT_THAT(address, HasSubstr(c.expected));
        EXPECT_EQ(address.find_first_of(" #"), std::string::npos) << address;
        EXPECT_LE(address.size(), 2084u);
    }
    EXPECT_TRUE(trace.Contains("LFrameWindow::CmHelpSendBugReport"));
}

TEST_F(FrameWindowTest, TheAboutBoxOpensOverTheWindowAndGoesWhenClosed)
{
    TestFrame frame;
    bool shown = false;
    LWindowHandle parentOfBox = nullptr;
    LWindowHandle frameView = nullptr;
    frame.onReady = [&] {
        frameView = frame.hwndDlg;
        // The command below does not return until the box is closed, so the check is posted
        // beforehand and runs from the run loop while the box is up. It also has to close the box,
        // or the command would keep waiting.
        cf::RunLoop::Post([&] {
            LAboutBox* box = frame.pAboutBox;
            shown = box && box->IsWindowValid() && box->IsWindowVisible();
            if (box) {
                parentOfBox = LCocoaWindow::GetParentHandle(box->hwndDlg);
                box->Close(IDOK);
            }
        });
        frame.Command(kFrameWindowAboutCommand, 0);
        // The frame must have dropped its pointer by the time the command returns.
        EXPECT_EQ(frame.pAboutBox, nullptr);
        frame.Close(IDOK);
    };
    frame.Open(nullptr, "FrameAbout", 60, 20, 40, 10);
    EXPECT_TRUE(shown);
    EXPECT_EQ(parentOfBox, frameView);
    EXPECT_TRUE(trace.Contains("LFrameWindow::CmHelpAbout"));
}

TEST_F(FrameWindowTest, CommandCloseClosesWithCancel)
{
    TestFrame frame;
    // Goes through the command and not through Close, so the IDCANCEL result is the frame's own
    // choice.
    frame.onReady = [&] { frame.Command(kFrameWindowCloseCommand, 0); };
    frame.Open(nullptr, "FrameCmClose", 60, 20, 40, 10);
    EXPECT_FALSE(frame.IsWindowValid());
    EXPECT_TRUE(trace.Contains("LFrameWindow::CmClose"));
    EXPECT_EQ(trace.Count("iResult=IDCANCEL"), 1);
}

} // namespace
