/*
 * Tests the tab control both through the window's TAB calls, which address it by control id, and
 * through the view object itself. The fixture builds a window with an empty tab control and one
 * plain control; the tests add the tabs. Commands that reach the window land in its log, which is
 * cleared before a step under test because the expected lists are exact. The case for scale two is
 * disabled here and started by name in a child process with a 2x screen.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kitbase/gen/ltypes.h"
#include "kitbase/mac/lcocoatabviewimpl.h"
#include "lwindowtestsupport.h"
#include "support/childprocess.h"

using testing::ElementsAre;

namespace {

constexpr int kTabs = 500;
constexpr int kOther = 501;

class TabTest : public WindowTest {
protected:
    RecordingWindow window;
    LCocoaTabViewImpl* tabs = nullptr;

    void SetUp() override
    {
        WindowTest::SetUp();
        // A skip in the base set-up only returns from that function, so it is asked for again
        // before a window is created.
        if (IsSkipped())
            return;
        ASSERT_TRUE(window.Create(600, 400));
        window.AddTabControl(kTabs);
        tabs = static_cast<LCocoaTabViewImpl*>(LMacWindow::GetControlHandle(window.hwndDlg, kTabs));
        ASSERT_NE(tabs, nullptr);
        AddPlainControl(window.hwndDlg, kOther);
    }


    // The text is copied into a string before the local buffer ends. An index past the last tab
    // gives an empty string.
    std::string Label(int index)
    {
        char text[LSTR];
        return window.TABGetText(kTabs, index, text);
    }
};

} // namespace

TEST_F(TabTest, InitGivesATabPerLabelAndClearLeavesNone)
{
    const char* labels[] = {"General", "Avanzado", nullptr};
    window.TABInit(kTabs, labels);
    EXPECT_EQ(tabs->count(), 2);
    EXPECT_EQ(window.TABGetCurSel(kTabs), 0);
    EXPECT_EQ(Label(0), "General");
    EXPECT_EQ(Label(1), "Avanzado");
    EXPECT_EQ(Label(2), "");
    // "General" moves from index 0 to 1, so the selected index has to go from 0 to 1 with it.
    window.TABInsertTab(kTabs, "Primero", 0);
    EXPECT_EQ(Label(0), "Primero");
    // The selection stays on its tab.
    EXPECT_EQ(window.TABGetCurSel(kTabs), 1);

    window.TABClear(kTabs);
    EXPECT_EQ(tabs->count(), 0);
    EXPECT_EQ(window.TABGetCurSel(kTabs), -1);
    const char* none[] = {nullptr};
    window.TABInit(kTabs, none);
    EXPECT_EQ(tabs->count(), 0);

    // Another control, or none: neutral answers.
    char text[LSTR] = "x";
    // kOther exists but is no tab control, and 999 names no control. The selection reads 0 here,
    // unlike the -1 of a tab control without tabs.
    for (int cid : {kOther, 999}) {
        window.TABInit(cid, labels);
        EXPECT_EQ(window.TABGetCurSel(cid), 0);
        EXPECT_EQ(window.TABGetTabHeight(cid), 0);
        EXPECT_STREQ(window.TABGetText(cid, 0, text), "");
    }
}

// The command before the change and the one after it, each once, whether the program or the
// user selects.
TEST_F(TabTest, SelectingSendsTheCommandsBeforeAndAfterOnce)
{
    const char* labels[] = {"A", "B", "C", nullptr};
    window.TABInit(kTabs, labels);
    window.HandleTABSelChange(kTabs, 500);
    window.log.clear();
    window.TABSetCurSel(kTabs, 1);
    EXPECT_THAT(window.Commands(), ElementsAre("Command 500"));
    EXPECT_EQ(window.TABGetCurSel(kTabs), 1);

    tabs->setSelectingCmd(499);
    window.log.clear();
    window.TABSetCurSel(kTabs, 2);
    EXPECT_THAT(window.Commands(), ElementsAre("Command 499", "Command 500"));
    // Selecting the selected tab changes nothing.
    window.log.clear();
    window.TABSetCurSel(kTabs, 2);
    EXPECT_THAT(window.Commands(), ElementsAre());

    window.InitCommon(LCocoaDialogCenterOnScreen, true);
    ASSERT_TRUE(ui::WaitExposed(*window.wndw));
    window.MoveControlPixels(kTabs, 10, 10, 400, 300);
    ui::RunPending();
    window.log.clear();
    // Tab 2 is selected at this point, so the click is a real change and sends both commands.
    ui::ClickTab(*tabs, 0);
    EXPECT_THAT(window.Commands(), ElementsAre("Command 499", "Command 500"));
    EXPECT_EQ(window.TABGetCurSel(kTabs), 0);
    window.DestroyCommon();
}

// Pages: moved out of their earlier superview; only the selected one is in the tree; a window
// embedded in another page counts as hidden.
TEST_F(TabTest, AWindowOnAnUnselectedPageIsHidden)
{
    window.InitCommon(LCocoaDialogCenterOnScreen, true);
    ASSERT_TRUE(ui::WaitExposed(*window.wndw));
    RecordingWindow embedded;
    LWindowHandle pageView = embedded.CreateEmbeddedWindow(window, false, false);
    ASSERT_NE(pageView, nullptr);
    embedded.hwndDlg = pageView;
    ASSERT_EQ(pageView->Superview(), window.hwndDlg);
    EXPECT_TRUE(embedded.IsWindowVisible());

    auto* first = new appkit::View(appkit::MakeRect(0, 0, 10, 10));
    tabs->addTabWithPage("Uno", first);
    // The page is still used below while it has no superview, so the tab view must hold a
    // reference of its own.
    first->Release();
    tabs->addTabWithPage("Dos", pageView);
    EXPECT_NE(pageView->Superview(), window.hwndDlg);
    EXPECT_EQ(tabs->PageView(1), pageView);
    EXPECT_EQ(first->Superview(), tabs);
    EXPECT_FALSE(embedded.IsWindowVisible());

    window.TABSetCurSel(kTabs, 1);
    EXPECT_EQ(pageView->Superview(), tabs);
    EXPECT_EQ(first->Superview(), nullptr);
    EXPECT_EQ(pageView->Frame(), tabs->ContentRect());
    EXPECT_TRUE(embedded.IsWindowVisible());

    window.TABSetCurSel(kTabs, 0);
    EXPECT_FALSE(embedded.IsWindowVisible());
    // Drops the handle set by hand above before the outer window goes, so that embedded keeps no
    // pointer to one of its pages.
    embedded.hwndDlg = nullptr;
    window.DestroyCommon();
}

// The strip's height is half the difference between the frame and the content rectangle, whole
// points, then times the scale.
TEST_F(TabTest, DISABLED_TabHeightAtScaleTwoChild)
{
    ASSERT_EQ(LMacWindow::GetBackingScaleFactor(window.hwndDlg), 2);
    window.MoveControlPixels(kTabs, 20, 20, 400, 300);
    double difference = tabs->Frame().size.height - tabs->ContentRect().size.height;
    // With a difference of 27, for instance, the half of 13.5 becomes 13 points and then 26
    // pixels.
    EXPECT_EQ(tabs->getTabHeight(), (int)(difference * 0.5));
    EXPECT_EQ(window.TABGetTabHeight(kTabs), 2 * (int)(difference * 0.5));
    // An odd difference: the half is cut to whole points before the scale.
    ASSERT_NE((int)difference % 2, 0);
    EXPECT_LT(window.TABGetTabHeight(kTabs), (int)difference);
}

TEST(TabControl, TabHeightAtScaleTwo)
{
    // Qt reads the platform variable when the application object is made, so another scale needs a
    // fresh process.
    ChildResult child = RunTestInChild("TabTest.DISABLED_TabHeightAtScaleTwoChild",
                                       {{"QT_QPA_PLATFORM", ui::ScreenCasePlatform("one-1440x900-2x")}});
    EXPECT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0) << child.stderrText;
}
