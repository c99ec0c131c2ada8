#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kitbase/mac/lpropertysheet.h"
#include "lwindowtestsupport.h"
#include "platform/appkit/application.h"
#include "platform/corefoundation/runloop.h"
#include "support/tracecapture.h"

using testing::Contains;
using testing::ElementsAre;
using testing::Not;

namespace {

// A page that writes its activations and answers to OK into a journal shared by the sheet's pages.
class Page : public LPropertyPage {
public:
    Page(std::vector<std::string>& log, std::string pageName) : journal(log), name(std::move(pageName)) {}
    void Activate() override { journal.push_back(name + " Activate"); }
    void Deactivate() override { journal.push_back(name + " Deactivate"); }
    bool CmOk() override
    {
        journal.push_back(name + " CmOk");
        return accept;
    }

    bool accept = true;

private:
    std::vector<std::string>& journal;
    std::string name;
};

LDialog::OpenGenData General()
{
    return LDialog::OpenGenData{400, 300, "General", false, nullptr};
}

// Runs the work inside the sheet's modal run, once it is up.
void WhileRunning(std::function<void()> work)
{
    cf::RunLoop::Post(std::move(work));
}

// The tests run on the default screen case (scale 1): pixels are points.
class SheetTest : public WindowTest {
protected:
    std::vector<std::string> journal;
    // The pages outlive the sheet, which destroys their windows with its own.
    Page first{journal, "first"};
    Page second{journal, "second"};
    Page third{journal, "third"};
};

} // namespace

// With the character unit at 8 x 17, a 400 x 300 page gives the tab view at (9, 16), 414 x 351,
// in a client area of 432 x 404.
TEST_F(SheetTest, TheSheetIsSizedAroundThePageInCharacterUnits)
{
    FixedCharacterUnit unit(8, 17);
    LPropertySheet sheet;
    sheet.AddPage(first, General(), nullptr);
    ASSERT_EQ(sheet.charWidthPixels, 8);
    ASSERT_EQ(sheet.charHeightPixels, 17);
    bool checked = false;
    WhileRunning([&] {
        checked = true;
        EXPECT_EQ(sheet.tabView()->Frame(), appkit::MakeRect(9, 16, 414, 351));
        EXPECT_EQ(sheet.tabView()->Superview(), sheet.hwndDlg);
        int width, height;
        sheet.GetClientSize(width, height);
        EXPECT_EQ(width, 432);
        EXPECT_EQ(height, 404);
        EXPECT_EQ(sheet.wndw->Title(), "Preferencias de Kelvaro");
        EXPECT_EQ(sheet.wndw->StyleMask() & appkit::kWindowStyleClosable, 0u);
        EXPECT_EQ(sheet.tabView()->getTabLabel(0), "General");
        for (int id : {IDOK, IDCANCEL, IDHELP})
            EXPECT_NE(LMacWindow::GetControlHandle(sheet.hwndDlg, id), nullptr);
        // The page lies in the tab view's content area and is laid out there.
        EXPECT_EQ(first.hwndDlg->Superview(), sheet.tabView());
        EXPECT_EQ(first.hwndDlg->Frame(), sheet.tabView()->ContentRect());
        EXPECT_TRUE(first.IsWindowVisible());
        sheet.Command(IDCANCEL, 0);
    });
    EXPECT_FALSE(sheet.Open(nullptr, "Preferencias de Kelvaro", 0));
    EXPECT_TRUE(checked);
    EXPECT_EQ(first.hwndDlg, nullptr);
    EXPECT_EQ(first.parentWindow(), nullptr);
}

// Opened on the third page, the sheet shows it first and activates it; moving to another tab
// deactivates the page left.
TEST_F(SheetTest, TheStartPageIsActivatedAndShownFirst)
{
    LPropertySheet sheet;
    sheet.AddPage(first, General(), "Uno");
    sheet.AddPage(second, General(), "Dos");
    sheet.AddPage(third, General(), "Tres");
    std::vector<std::string> beforeRun;
    WhileRunning([&] {
        beforeRun = journal;
        EXPECT_EQ(sheet.tabView()->getCurrentTab(), 2);
        EXPECT_TRUE(third.IsWindowVisible());
        EXPECT_FALSE(first.IsWindowVisible());
        journal.clear();
        ui::ClickTab(*sheet.tabView(), 1);
        EXPECT_THAT(journal, ElementsAre("third Deactivate", "second Activate"));
        EXPECT_TRUE(second.IsWindowVisible());
        sheet.Command(IDCANCEL, 0);
    });
    EXPECT_FALSE(sheet.Open(nullptr, "Hoja", 2));
    ASSERT_FALSE(beforeRun.empty());
    EXPECT_EQ(beforeRun.back(), "third Activate");
    EXPECT_THAT(beforeRun, Not(Contains("second Activate")));
}

// OK asks the pages in tab order; one that refuses keeps the sheet open on its tab.
TEST_F(SheetTest, APageRefusingOkKeepsTheSheetOpenOnItsTab)
{
    LPropertySheet sheet;
    sheet.AddPage(first, General(), "Uno");
    sheet.AddPage(second, General(), "Dos");
    second.accept = false;
    WhileRunning([&] {
        journal.clear();
        sheet.Command(IDOK, 0);
        EXPECT_THAT(journal, ElementsAre("first CmOk", "second CmOk", "first Deactivate", "second Activate"));
        EXPECT_TRUE(sheet.IsWindowValid());
        EXPECT_EQ(sheet.tabView()->getCurrentTab(), 1);
        second.accept = true;
        sheet.Command(IDOK, 0);
    });
    EXPECT_TRUE(sheet.Open(nullptr, "Hoja", 0));
    EXPECT_EQ(sheet.hwndDlg, nullptr);
}

// A page's Close ends the whole sheet with its result.
TEST_F(SheetTest, APagesCloseClosesTheSheet)
{
    LPropertySheet sheet;
    sheet.AddPage(first, General(), "Uno");
    sheet.AddPage(second, General(), "Dos");
    WhileRunning([&] { second.Close(1); });
    TraceCapture trace;
    EXPECT_FALSE(sheet.Open(nullptr, "Hoja", 1));
    EXPECT_TRUE(trace.Contains("Result: 1"));
    EXPECT_EQ(sheet.hwndDlg, nullptr);
    EXPECT_EQ(first.hwndDlg, nullptr);
    EXPECT_EQ(second.hwndDlg, nullptr);
}

// The tab does not change while the sheet's window is not valid.
TEST_F(SheetTest, NoChangeOfTabWhileTheSheetIsInvalid)
{
    LPropertySheet sheet;
    sheet.AddPage(first, General(), "Uno");
    sheet.AddPage(second, General(), "Dos");
    journal.clear();
    sheet.bClosing = true;
    sheet.tabView()->selectTab(1);
    sheet.bClosing = false;
    EXPECT_EQ(sheet.tabView()->getCurrentTab(), 0);
    EXPECT_TRUE(journal.empty());
}

// Help from the sheet reaches its parent window once; without a parent the sheet answers it
// itself rather than passing it round between itself and its page.
TEST_F(SheetTest, HelpReachesTheParentOrEndsAtTheSheet)
{
    for (bool withParent : {true, false}) {
        SCOPED_TRACE(withParent);
        RecordingWindow parent;
        ASSERT_TRUE(parent.Create(500, 400));
        parent.InitCommon(LCocoaDialogCenterOnScreen, true);
        ui::RunPending();
        parent.log.clear();
        std::vector<std::string> pageJournal;
        Page page(pageJournal, "page");
        LPropertySheet sheet;
        sheet.AddPage(page, General(), "Uno");
        TraceCapture trace;
        WhileRunning([&] {
            sheet.Command(IDHELP, 0);
            // A few passes of the loop: help sent round would still be going.
            for (int pass = 0; pass < 5; pass++)
                cf::RunLoop::RunOnce(0);
            sheet.Command(IDCANCEL, 0);
        });
        sheet.Open(withParent ? parent.hwndDlg : nullptr, "Hoja", 0);
        std::vector<std::string> help = parent.Commands();
        help.erase(std::remove_if(help.begin(), help.end(), [](const std::string& c) { return c != "Command IDHELP"; }),
                   help.end());
        EXPECT_EQ(help.size(), withParent ? 1u : 0u);
        EXPECT_EQ(trace.Count("LPropertySheet::CmHelp"), 1);
        parent.DestroyCommon();
    }
}
