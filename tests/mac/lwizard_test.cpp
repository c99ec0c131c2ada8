#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kitbase/mac/lwizard.h"
#include "lwindowtestsupport.h"
#include "platform/corefoundation/runloop.h"

using testing::ElementsAre;

namespace {

// A page that writes its activations and answers into a journal shared by the wizard's pages.
class Page : public LWizardPage {
public:
    Page(std::vector<std::string>& log, std::string pageName) : journal(log), name(std::move(pageName)) {}
    void Activate() override { journal.push_back(name + " Activate"); }
    void Deactivate() override { journal.push_back(name + " Deactivate"); }
    bool CmOk() override
    {
        journal.push_back(name + " CmOk");
        return accept;
    }
    bool CmCancel() override
    {
        journal.push_back(name + " CmCancel");
        return acceptCancel;
    }
    bool IsPageValid() const override { return valid; }

    bool accept = true;
    bool acceptCancel = true;
    bool valid = true;

private:
    std::vector<std::string>& journal;
    std::string name;
};

// Runs the work inside the wizard's modal run once its first page is up (the wizard selects it
// on the window-ready command it posts when the run starts).
void WhileRunning(std::function<void()> work)
{
    cf::RunLoop::Post([work = std::move(work)]() mutable { cf::RunLoop::Post(std::move(work)); });
}

bool Shown(LWizard& wizard, int cid)
{
    LWindowHandle view = LMacWindow::GetControlHandle(wizard.hwndDlg, cid);
    return view && LMacWindow::_IsControlVisible(view);
}

bool Enabled(LWizard& wizard, int cid)
{
    LWindowHandle view = LMacWindow::GetControlHandle(wizard.hwndDlg, cid);
    return view && view->IsEnabled();
}

class WizardTest : public WindowTest {
protected:
    std::vector<std::string> journal;
    Page first{journal, "first"};
    Page second{journal, "second"};
    Page third{journal, "third"};
};

} // namespace

// One page: Back and Next hidden, Finish shown; Finish asks the page and closes with OK; a page
// refusing keeps the wizard open.
TEST_F(WizardTest, AOnePageWizardShowsOnlyFinishAndClosesWithOk)
{
    LWizard wizard;
    wizard.AddPage(first, "Uno", "El primero", 100, 80, false);
    bool checked = false;
    WhileRunning([&] {
        checked = true;
        EXPECT_FALSE(Shown(wizard, kWizardBack));
        EXPECT_FALSE(Shown(wizard, kWizardNext));
        EXPECT_TRUE(Shown(wizard, kWizardFinish));
        EXPECT_TRUE(Enabled(wizard, kWizardFinish));
        EXPECT_FALSE(Shown(wizard, kWizardHelp));
        EXPECT_TRUE(Shown(wizard, kWizardCancel));
        EXPECT_EQ(wizard.wndw->Title(), "Asistente");
        EXPECT_EQ(first.pViewItem->titleField()->StringValue(), "Uno");
        EXPECT_EQ(first.pViewItem->subtitleField()->StringValue(), "El primero");
        EXPECT_EQ(first.hwndDlg->Superview(), first.pViewItem);
        EXPECT_TRUE(first.IsWindowVisible());
        first.accept = false;
        wizard.Command(kWizardFinish, 0);
        EXPECT_TRUE(wizard.IsWindowValid());
        first.accept = true;
        wizard.Command(kWizardFinish, 0);
    });
    EXPECT_TRUE(wizard.Open(nullptr, "Asistente"));
    EXPECT_TRUE(checked);
    EXPECT_THAT(journal, ElementsAre("first Activate", "first CmOk", "first CmOk", "first Deactivate"));
    EXPECT_EQ(first.hwndDlg, nullptr);
}

// A middle page that is not valid is passed over by Next and by Back; Back does not ask the page
// to accept; Next on the last page closes with OK.
TEST_F(WizardTest, NextAndBackSkipAnInvalidPageAndNextOnTheLastCloses)
{
    LWizard wizard;
    wizard.AddPage(first, "Uno", "", 100, 80, false);
    wizard.AddPage(second, "Dos", "", 100, 80, false);
    wizard.AddPage(third, "Tres", "", 100, 80, true);
    second.valid = false;
    bool checked = false;
    WhileRunning([&] {
        checked = true;
        EXPECT_EQ(wizard.tabView()->getCurrentTab(), 0);
        EXPECT_FALSE(Shown(wizard, kWizardBack));
        EXPECT_TRUE(Shown(wizard, kWizardNext));
        EXPECT_FALSE(Shown(wizard, kWizardFinish));
        wizard.Command(kWizardNext, 0);
        EXPECT_EQ(wizard.tabView()->getCurrentTab(), 2);
        EXPECT_TRUE(Shown(wizard, kWizardBack));
        EXPECT_TRUE(Enabled(wizard, kWizardBack));
        EXPECT_TRUE(Shown(wizard, kWizardFinish));
        EXPECT_FALSE(Shown(wizard, kWizardNext));
        EXPECT_TRUE(Shown(wizard, kWizardHelp));
        wizard.Command(kWizardBack, 0);
        EXPECT_EQ(wizard.tabView()->getCurrentTab(), 0);
        // A refusing page stays.
        first.accept = false;
        wizard.Command(kWizardNext, 0);
        EXPECT_EQ(wizard.tabView()->getCurrentTab(), 0);
        first.accept = true;
        wizard.Command(kWizardNext, 0);
        // Next on the last valid page (its Next shown by the page) closes the wizard.
        third.bNext = true;
        wizard.Command(kWizardNext, 0);
    });
    EXPECT_TRUE(wizard.Open(nullptr, "Asistente"));
    EXPECT_TRUE(checked);
    EXPECT_THAT(journal, ElementsAre("first Activate", "first CmOk", "first Deactivate", "third Activate",
                                     "third Deactivate", "first Activate", "first CmOk", "first CmOk",
                                     "first Deactivate", "third Activate", "third CmOk", "third Deactivate"));
    EXPECT_EQ(second.hwndDlg, nullptr);
}

// Cancel asks the page: a refusal keeps the wizard, consent closes it with Cancel.
TEST_F(WizardTest, CancelClosesOnlyWhenThePageAgrees)
{
    LWizard wizard;
    wizard.AddPage(first, "Uno", "", 100, 80, false);
    WhileRunning([&] {
        first.acceptCancel = false;
        wizard.Command(kWizardCancel, 0);
        EXPECT_TRUE(wizard.IsWindowValid());
        first.acceptCancel = true;
        first.Close();
    });
    EXPECT_FALSE(wizard.Open(nullptr, "Asistente"));
    EXPECT_THAT(journal, ElementsAre("first Activate", "first CmCancel", "first CmCancel"));
}

// With the character unit at 8 x 17 and scale 1, a 325 x 166 page is 650 x 332 pixels; the
// client area 682 x 502, the tab view at (16, 16) 650 x 401, the buttons on y = 465 and the page
// view 69 points below the top of its item.
TEST_F(WizardTest, TheWizardIsSizedAroundItsLargestPage)
{
    FixedCharacterUnit unit(8, 17);
    LWizard wizard;
    wizard.AddPage(first, "Selección de lenguaje", "", 325, 166, false);
    wizard.AddPage(second, "Dos", "", 100, 80, false);
    EXPECT_EQ(first.iPageWidth, 650);
    EXPECT_EQ(first.iPageHeight, 332);
    bool checked = false;
    WhileRunning([&] {
        checked = true;
        int width, height;
        wizard.GetClientSize(width, height);
        EXPECT_EQ(width, 682);
        EXPECT_EQ(height, 502);
        EXPECT_EQ(wizard.tabView()->Frame(), appkit::MakeRect(16, 16, 650, 401));
        EXPECT_EQ(first.pViewItem->Frame(), appkit::MakeRect(0, 0, 650, 401));
        EXPECT_EQ(first.hwndDlg->Frame().origin.y, 69);
        EXPECT_EQ(first.pViewItem->titleField()->Frame().origin.x, 20);
        // One row: the same line and height for Next, Back and Cancel (their reported frames
        // carry the push buttons' control insets); Finish where Next is.
        int nx, ny, nw, nh, bx, by, bw, bh, cx, cy, cw, ch, fx, fy, fw, fh;
        wizard.GetControlPixels(kWizardNext, nx, ny, nw, nh);
        wizard.GetControlPixels(kWizardBack, bx, by, bw, bh);
        wizard.GetControlPixels(kWizardCancel, cx, cy, cw, ch);
        wizard.GetControlPixels(kWizardFinish, fx, fy, fw, fh);
        EXPECT_NEAR(ny, 465, 2);
        for (int y : {by, cy, fy})
            EXPECT_EQ(y, ny);
        for (int h : {bh, ch, fh})
            EXPECT_EQ(h, nh);
        EXPECT_EQ(fx, nx);
        EXPECT_EQ(fw, nw);
        // Next at the right margin, Back and Cancel to its left with equal gaps.
        EXPECT_NEAR(nx + nw, 682 - 16, 8);
        EXPECT_LT(bx, nx);
        EXPECT_LT(cx, bx);
        EXPECT_EQ(nx - (bx + bw), bx - (cx + cw));
        wizard.Command(kWizardCancel, 0);
    });
    EXPECT_FALSE(wizard.Open(nullptr, "Instalando Kelvaro v 6.19"));
    EXPECT_TRUE(checked);
}
