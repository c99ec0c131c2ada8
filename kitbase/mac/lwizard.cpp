/*
 * Runs a wizard dialog whose pages are the items of a tab view without visible tabs. AddPage wraps
 * each page in a view item and records the largest page size, Open sizes the window from it, and
 * InitDialog adds the buttons and marks the first and last page. Selecting a tab drives the rest:
 * WillSelect sets the buttons from the page's flags and builds the page on first use, DidSelect
 * activates it and shows the window. Back, Next and Finish consult the current page before they
 * select another tab or close.
 */
#include "kitbase/mac/lwizard.h"

#include <algorithm>

#include "kitbase/gen/lcharsets.h"
#include "kitbase/gen/ldebug.h"
#include "kitbase/halvex/lhelppage.h"
#include "platform/appkit/font.h"
#include "platform/appkit/window.h"

namespace {

// v computed in single precision, plus 0.5, truncated.
int R(float value)
{
    // Rounds sizes, which are not negative here, to the nearest pixel: 20.91 gives 21 and 53.21
    // gives 53.
    return (int)(value + 0.5f);
}

// Pixels per point. A value below 1 is replaced by 1, since initWizardPage divides by the result.
double ScaleOf(LWindowHandle view)
{
    double s = LMacWindow::GetBackingScaleFactor(view);
    if (s < 1) {
        LDebug::Log("Invalid scale factor", true);
        s = 1;
    }
    return s;
}

LWizardPage* PageOfItem(appkit::View* view)
{
    auto* item = dynamic_cast<LWizardPageViewItemImpl*>(view);
    return item ? item->getWizardPage() : nullptr;
}

} // namespace

// ---- LWizardPage

LWizardPage::LWizardPage() = default;

// The page holds its own reference to its view item and is the owner of pGenData.
LWizardPage::~LWizardPage()
{
    if (pViewItem)
        pViewItem->Release();
    delete pGenData;
}

void LWizardPage::GetClientRect(LWizardRect& rect) const
{
    rect = LWizardRect{0, 0, iPageWidth, iPageHeight};
}

// The page does not close the window itself but posts the wizard's cancel command, so it needs a
// valid wizard window.
void LWizardPage::Close()
{
    if (!pWizard || !pWizard->IsWindowValid()) {
        LDebug::Log("Window is invalid", true);
        return;
    }
    pWizard->PostCommand(kWizardCancel);
}

void LWizardPage::CmHelp()
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "Page: %s", "index");
    LOpenHelpPage(hwndDlg, "index");
}

// Back is enabled whatever the argument says; only Next follows it.
void LWizardPage::EnableChangePage(bool next)
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "Next: %d", next ? 1 : 0);
    if (!pWizard || !pWizard->IsWindowValid())
        return;
    pWizard->BackButtonEnable(true);
    pWizard->NextButtonEnable(next);
}

void LWizardPage::ShowNextButton(bool show)
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "Show: %d", show ? 1 : 0);
    if (!pWizard || !pWizard->IsWindowValid())
        return;
    pWizard->NextButtonShow(show);
    pWizard->LayoutButtons(0, 0, pWizard->iClientWidth, pWizard->iClientHeight);
}

void LWizardPage::ShowAndEnableCancelButton(bool show)
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "Show: %d", show ? 1 : 0);
    if (!pWizard || !pWizard->IsWindowValid())
        return;
    pWizard->CancelButtonShow(show);
    pWizard->LayoutButtons(0, 0, pWizard->iClientWidth, pWizard->iClientHeight);
}

// Builds the page's window inside the wizard. With pGenData the whole job is left to Init.
// Otherwise the steps are done here in order: the window must exist before it is sized, and it is
// sized before InitDialog so that the page's controls are set up at the page's own size.
void LWizardPage::InitCocoaWizardPage()
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "%s", "");
    if (!pWizard)
        return;
    if (pGenData) {
        Init(*pWizard, *pGenData);
    } else {
        EmbeddedWindowInitCommon(*pWizard);
        if (!hwndDlg)
            return;
        MovePixels(0, 0, iPageWidth, iPageHeight);
        InitDialog();
        bInitialised = true;
        MovePixels(0, 0, iPageWidth, iPageHeight);
        EnableControls();
        DebugCheckCommandCallsSuper();
    }
    // The view gets a pointer to the page's LWindow part, which leads back from the view to the
    // page object.
    if (hwndDlg)
        hwndDlg->SetAssociatedPointer(kAssociatedLWindowKey, static_cast<LWindow*>(this));
}

// ---- LWizardPageViewItemImpl

LWizardPageViewItemImpl::LWizardPageViewItemImpl(LWizardPage* page) : appkit::View(appkit::Rect{}), pWizardPage(page)
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "%s", "");
    // AddPage sets pWizard before it creates the item, so that the wizard's real character height
    // is used. Without a wizard 17 stands in and h becomes 21.
    float Y = page && page->pWizard ? page->pWizard->charHeightPixels : 17.0f;
    int h = R(1.23f * Y);
    title = new appkit::TextField(appkit::MakeRect(0, 0, 8, h), appkit::TextField::kStatic);
    subtitle = new appkit::TextField(appkit::MakeRect(0, 0, 8, h), appkit::TextField::kStatic);
    double size = appkit::SystemFontSize();
    if (size > 0) {
        title->SetFont(appkit::Font::BoldSystemFontOfSize(size));
        // At a system size of 13 the subtitle gets 11.
        subtitle->SetFont(appkit::Font::LabelFontOfSize(size * 11 / 13));
    }
    AddSubview(title);
    AddSubview(subtitle);
}

LWizardPageViewItemImpl::~LWizardPageViewItemImpl()
{
    title->Release();
    subtitle->Release();
}

void LWizardPageViewItemImpl::setTitle(const char* text)
{
    title->SetStringValue(text ? text : "");
}

void LWizardPageViewItemImpl::setSubtitle(const char* text)
{
    subtitle->SetStringValue(text ? text : "");
}

// Builds the page on its first selection; later calls return at once because the page's window is
// valid. After that it places the two labels and moves the page's view into this item.
void LWizardPageViewItemImpl::initWizardPage()
{
    LWizardPage* page = pWizardPage;
    if (!page || page->IsWindowValid())
        return;
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "%s", "");
    page->InitCocoaWizardPage();
    LWizard* wizard = page->pWizard;
    if (!wizard || !page->hwndDlg)
        return;
    // Character and page sizes are in pixels but frames are in points, hence the divisions by s.
    // With Y = 34 and a scale of 2 the title's top is 17 / 2 = 8.5, cut to 8.
    double s = ScaleOf(wizard->hwndDlg);
    float X = wizard->charWidthPixels;
    float Y = wizard->charHeightPixels;
    double width = (int)(page->iPageWidth / s);
    title->SetFrame(appkit::MakeRect((int)(R(2.5f * X) / s), (int)(R(0.5f * Y) / s), width, (int)(R(1.17f * Y) / s)));
    subtitle->SetFrame(appkit::MakeRect((int)(R(5 * X) / s), (int)(R(1.67f * Y) / s), width, (int)(R(1.17f * Y) / s)));
    appkit::View* view = page->pEmbeddedScrollContainer ? page->pEmbeddedScrollContainer : page->hwndDlg;
    // The extra reference keeps the view alive between leaving its old parent, whose reference may
    // be the last one, and joining this item.
    view->Retain();
    view->RemoveFromSuperview();
    AddSubview(view);
    view->Release();
    // With Y = 34 and a scale of 2 the page starts at 106 / 2 + 16 = 69 points, below both labels.
    view->SetFrame(appkit::MakeRect(0, (int)(R(3.13f * Y) / s) + 16, width, (int)(page->iPageHeight / s)));
    view->SetNeedsDisplay();
}

// ---- LWizardTabViewImpl

LWizardTabViewImpl::LWizardTabViewImpl(LWizard* wizard) : LCocoaTabViewImpl(appkit::Rect{}, 0, wizard), pWizard(wizard)
{
    SetTabless(true);
}

LWizardPage* LWizardTabViewImpl::getCurrentWizardPage() const
{
    return PageOfItem(PageView(getCurrentTab()));
}

LWizardPage* LWizardTabViewImpl::getPageOfIndex(int index) const
{
    if (index > count())
        LDebug::LogAssertFunction(__PRETTY_FUNCTION__, "uIndex <= [self count]", __FILE__, __LINE__);
    return PageOfItem(PageView(index));
}

bool LWizardTabViewImpl::isLastItemSelected() const
{
    if (count() == 0) {
        LDebug::Log("There is no added items.", true);
        return false;
    }
    return getCurrentTab() == count() - 1;
}

bool LWizardTabViewImpl::isFirstItemSelected() const
{
    if (count() == 0) {
        LDebug::Log("There is no added items.", false);
        return false;
    }
    return getCurrentTab() == 0;
}

void LWizardTabViewImpl::selectNextTab()
{
    if (count() == 0) {
        LDebug::Log("There is no added items.", true);
        return;
    }
    selectTab(getCurrentTab() + 1);
}

void LWizardTabViewImpl::selectPreviousTab()
{
    if (count() == 0) {
        LDebug::Log("There is no added items.", true);
        return;
    }
    selectTab(getCurrentTab() - 1);
}

// Refuses a selection until the wizard is initialised, whichever index is asked for.
bool LWizardTabViewImpl::ShouldSelect(int index)
{
    (void)index;
    if (!pWizard) {
        LDebug::Log("Invalid wizard dialog", true);
        return false;
    }
    return pWizard->bInitialised;
}

void LWizardTabViewImpl::WillSelect(int index)
{
    if (!pWizard) {
        LDebug::Log("Invalid wizard dialog", true);
        return;
    }
    auto* item = dynamic_cast<LWizardPageViewItemImpl*>(PageView(index));
    LWizardPage* page = item ? item->getWizardPage() : nullptr;
    if (!page)
        return;
    pWizard->BackButtonEnable(page->bBack);
    LMacWindow::_ShowControl(LMacWindow::GetControlHandle(pWizard->hwndDlg, kWizardBack), page->bBack);
    pWizard->NextButtonEnable(page->bNext);
    pWizard->NextButtonShow(page->bNext);
    LWindowHandle finish = LMacWindow::GetControlHandle(pWizard->hwndDlg, kWizardFinish);
    LMacWindow::_ShowControl(finish, page->bFinish);
    LMacWindow::EnableControl(finish, page->bFinish);
    LMacWindow::_ShowControl(LMacWindow::GetControlHandle(pWizard->hwndDlg, kWizardHelp), page->bHelp);
    // The page is built last, so changes that its InitDialog makes to the buttons stay in force
    // and are not overwritten by the flags above.
    item->initWizardPage();
}

void LWizardTabViewImpl::DidSelect(int index)
{
    (void)index;
    if (!pWizard) {
        LDebug::Log("Invalid wizard dialog", true);
        return;
    }
    LWizardPage* page = getCurrentWizardPage();
    if (!page)
        return;
    page->Activate();
    page->EnableControls();
    LWindowHandle back = LMacWindow::GetControlHandle(pWizard->hwndDlg, kWizardBack);
    // Activate and EnableControls may have disabled Back by now; on the finishing page a disabled
    // Back is hidden as well.
    if (page->bFinish && back && !back->IsEnabled())
        LMacWindow::_ShowControl(back, false);
    page->RelayoutWindow();
    // The window is shown only here, after the selected page has been built and laid out.
    if (!pWizard->IsWindowVisible())
        pWizard->ShowWindow(true);
}

// ---- LWizard

LWizard::LWizard()
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "%s", "");
    szCaption[0] = 0;
    pTabView = new LWizardTabViewImpl(this);
    // The size of 1 by 1 is provisional: AddPage needs the window for its scale factor, and Open
    // sets the real size once the pages are known.
    CreateCocoaWindow(1, 1, appkit::kWindowStyleTitled | appkit::kWindowStyleClosable, false, nullptr);
}

LWizard::~LWizard()
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "%s", "");
    // The window is destroyed while the tab view still exists, because DestroyDialog walks through
    // its pages. The tab view then loses its wizard pointer, so that if another reference keeps it
    // alive, its callbacks meet null and not a deleted wizard.
    if (IsWindowValid())
        DestroyCommon();
    pTabView->setWizardDialog(nullptr);
    pTabView->Release();
}

void LWizard::AddPage(LWizardPage& page, const char* title, const char* subtitle, int w, int h, bool help)
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "%s", "");
    double s = ScaleOf(hwndDlg);
    page.pWizard = this;
    LDebug::Log("void LWizardPage::CreateCocoaWizardPage(int, int, bool)", false);
    page.bHelp = help;
    // Page sizes are kept in pixels: w = 250 at a scale of 2 becomes 1000, which initWizardPage
    // turns back into 500 points.
    page.iPageWidth = (int32_t)(2 * w * s);
    page.iPageHeight = (int32_t)(2 * h * s);
    if (page.pViewItem)
        page.pViewItem->Release();
    page.pViewItem = new LWizardPageViewItemImpl(&page);
    // Each page starts out with both Back and Next. InitDialog corrects the first and the last
    // page, so all pages must have been added before it runs.
    page.bBack = true;
    page.bNext = true;
    page.pViewItem->setTitle(title);
    page.pViewItem->setSubtitle(subtitle);
    pTabView->addTabWithPage("", page.pViewItem);
    page.pViewItem->setTabView(pTabView);
    if (page.iPageWidth > iMaxPageWidth)
        iMaxPageWidth = page.iPageWidth;
    if (page.iPageHeight > iMaxPageHeight)
        iMaxPageHeight = page.iPageHeight;
}

bool LWizard::Open(LWindowHandle parent, const char* caption)
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "%s", "");
    utf8strlcpy(szCaption, caption ? caption : "", sizeof szCaption);
    float X = charWidthPixels;
    float Y = charHeightPixels;
    iClientWidth = iMaxPageWidth + 2 * R(2 * X);
    // The height is made of the tallest page, the header, six gaps and the button row. With Y = 17
    // and a page of 300 that is 300 + 53 + 6 * 16 + 21 = 470. InitDialog and LayoutButtons use the
    // same terms and must change together with this.
    iClientHeight = iMaxPageHeight + R(3.13f * Y) + 6 * R(0.94f * Y) + R(1.23f * Y);
    SizeDialogPixelsMac(iClientWidth, iClientHeight, false);
    LWindow* parentWindow = parent ? GetThisProperty(parent) : nullptr;
    return Run(parentWindow, LCocoaDialogCenterOnScreen);
}

void LWizard::InitDialog()
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "%s", "");
    int n = pTabView->count();
    if (n < 1) {
        LDebug::Log("Invalid number of pages", true);
    } else {
        LWizardPage* last = pTabView->getPageOfIndex(n - 1);
        if (last) {
            last->bBack = n > 1;
            last->bNext = false;
            last->bFinish = true;
        }
        LWizardPage* first = pTabView->getPageOfIndex(0);
        // A single page is both first and last. It keeps the flags set above: no Back, no Next,
        // only Finish.
        if (first && first != last) {
            first->bBack = false;
            first->bNext = true;
            first->bFinish = false;
        }
    }
    SetCaption(szCaption);
    if (hwndDlg)
        hwndDlg->AddSubview(pTabView);
    float X = charWidthPixels;
    float Y = charHeightPixels;
    int mx = R(2 * X);
    int my = R(0.94f * Y);
    int h0 = R(3.13f * Y);
    int W = iClientWidth;
    int H = iClientHeight;
    // With Y = 17 and a page height of 300 the tab view reaches from 16 to 385, the header line
    // lies at 69, the button line at 417 and the buttons at 433, each part 16 pixels from the
    // next.
    MoveControlPixels(pTabView, mx, my, iMaxPageWidth, iMaxPageHeight + h0 + my);
    AddHLine(kWizardHeaderLine);
    AddHLine(kWizardButtonLine);
    MoveControlPixels(kWizardHeaderLine, 0, my + h0, W, R(0.11f * Y));
    MoveControlPixels(kWizardButtonLine, 0, iMaxPageHeight + h0 + 4 * my, W, R(0.11f * Y));
    AddButton(kWizardNext, "Siguiente");
    _SetButtonStyleOk(kWizardNext);
    AddButton(kWizardCancel, "Cancelar");
    _SetButtonStyleCancel(kWizardCancel);
    AddButton(kWizardHelp, "");
    AddSpecialButton(kWizardBack, "Atrás");
    AddSpecialButton(kWizardFinish, "Finalizar");
    _SetButtonStyleOk(kWizardFinish);
    LayoutButtons(0, 0, W, H);
}

void LWizard::LayoutButtons(int x, int y, int w, int h)
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "%s", "");
    float X = charWidthPixels;
    float Y = charHeightPixels;
    int bh = R(1.23f * Y);
    int left = x + R(2 * X);
    int width = w - 2 * R(2 * X);
    int t = y + h - bh - R(0.94f * Y);
    // Help takes its space from the left end only: left grows and width shrinks by the same bh, so
    // the right edge and the other buttons stay where they are.
    if (GetControlHandle(hwndDlg, kWizardHelp)) {
        MoveControlPixels(kWizardHelp, left, t, bh, bh);
        left += bh;
        width -= bh;
    }
    // The rest is placed from right to left. With w = 532, X = 8 and buttons 96 wide, the edge is
    // 516, Next starts at 420 and Back at 314, and Cancel ends 10 pixels before Back.
    int right = left + width;
    int b = std::max({MeasureButtonWidthPixels(kWizardNext), MeasureButtonWidthPixels(kWizardFinish), R(12 * X)});
    right -= b;
    // Next and Finish share one place, and b is wide enough for either label, so the row does not
    // move when one replaces the other.
    MoveControlPixels(kWizardNext, right, t, b, bh);
    MoveControlPixels(kWizardFinish, right, t, b, bh);
    right -= R(1.25f * X);
    int bw = std::max(MeasureButtonWidthPixels(kWizardBack), R(12 * X));
    right -= bw;
    MoveControlPixels(kWizardBack, right, t, bw, bh);
    int cw = MeasureCancelButtonWidthPixels();
    MoveControlPixels(kWizardCancel, right - cw - R(1.25f * X), t, cw, bh);
}

// Selecting the first tab is what builds the first page and shows the window. ShouldSelect refuses
// it unless bInitialised is already set.
void LWizard::EvWindowReady()
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "%s", "");
    if (pTabView->count() > 0)
        pTabView->selectTab(0);
}

// Destroy is called on every page found, including pages that were never selected. The tab view
// itself lives on until the destructor.
void LWizard::DestroyDialog()
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "%s", "");
    for (int at = 0; at < pTabView->count(); at++) {
        LWizardPage* page = pTabView->getPageOfIndex(at);
        if (!page) {
            LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true, "Invalid wizard page: %d", at);
            continue;
        }
        page->Destroy();
    }
}

// The current page decides about the cancel; true is returned when there is no page to ask.
bool LWizard::CmCancel()
{
    LWizardPage* page = pTabView->getCurrentWizardPage();
    if (!page) {
        LDebug::LogAssertFunction(__PRETTY_FUNCTION__, "pWizardPage != NULL", __FILE__, __LINE__);
        return true;
    }
    return page->CmCancel();
}

void LWizard::EnableControls()
{
    if (LWizardPage* page = pTabView->getCurrentWizardPage())
        page->EnableControls();
}

void LWizard::Command(int command, int detail)
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "ID: %d", command);
    switch (command) {
    case kWizardBack:
        Back();
        break;
    case kWizardNext:
        Next();
        break;
    case kWizardFinish:
        Finish();
        break;
    // Cancel, which LWizardPage::Close posts, has no case here and goes to the base class with all
    // other commands.
    default:
        LMacWindow::Command(command, detail);
        break;
    }
}

void LWizard::CmHelp()
{
    LWizardPage* page = pTabView->getCurrentWizardPage();
    if (!page) {
        LDebug::LogAssertFunction(__PRETTY_FUNCTION__, "pWizardPage != NULL", __FILE__, __LINE__);
        return;
    }
    if (!page->HasHelpButton()) {
        LDebug::LogAssertFunction(__PRETTY_FUNCTION__, "pWizardPage->HasHelpButton()", __FILE__, __LINE__);
        return;
    }
    page->CmHelp();
}

// Leaves the page without calling CmOk, so incomplete input does not block the way back. Pages
// whose IsPageValid is false are passed over: if page 1 is not valid, Back from page 2 selects
// page 0.
void LWizard::Back()
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "%s", "");
    LWizardPage* page = pTabView->getCurrentWizardPage();
    if (!page) {
        LDebug::LogAssertFunction(__PRETTY_FUNCTION__, "pWizardPage != NULL", __FILE__, __LINE__);
        return;
    }
    page->Deactivate();
    int current = pTabView->getCurrentTab();
    if (current > pTabView->count())
        LDebug::LogAssertFunction(__PRETTY_FUNCTION__, "iCurSel <= wizardTabView.numberOfTabViewItems", __FILE__,
                                  __LINE__);
    for (int at = current - 1; at >= 0; at--) {
        LWizardPage* earlier = pTabView->getPageOfIndex(at);
        if (earlier && earlier->IsPageValid()) {
            pTabView->selectTab(at);
            return;
        }
    }
}

// CmOk may refuse, and then the page stays active; Deactivate must wait for its consent. The next
// valid page is selected, and if none is left the wizard closes with IDOK, just as Finish does.
void LWizard::Next()
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "%s", "");
    LWizardPage* page = pTabView->getCurrentWizardPage();
    if (!page) {
        LDebug::LogAssertFunction(__PRETTY_FUNCTION__, "pWizardPage != NULL", __FILE__, __LINE__);
        return;
    }
    if (!page->CmOk())
        return;
    page->Deactivate();
    for (int at = pTabView->getCurrentTab() + 1; at < pTabView->count(); at++) {
        LWizardPage* later = pTabView->getPageOfIndex(at);
        if (later && later->IsPageValid()) {
            pTabView->selectTab(at);
            return;
        }
    }
    Close(IDOK);
}

void LWizard::Finish()
{
    LDebug::Log("void LWizard::Finish()", false);
    LWizardPage* page = pTabView->getCurrentWizardPage();
    if (!page) {
        LDebug::LogAssertFunction(__PRETTY_FUNCTION__, "pWizardPage != NULL", __FILE__, __LINE__);
        return;
    }
    if (page->CmOk()) {
        page->Deactivate();
        Close(IDOK);
    }
}

void LWizard::ShowAndEnable(int cid, bool show, bool enable)
{
    LWindowHandle view = GetControlHandle(hwndDlg, cid);
    _ShowControl(view, show);
    EnableControl(view, enable);
}

void LWizard::BackButtonEnable(bool enable)
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "Enable: %d", enable ? 1 : 0);
    EnableControl(GetControlHandle(hwndDlg, kWizardBack), enable);
}

void LWizard::NextButtonEnable(bool enable)
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "Enable: %d", enable ? 1 : 0);
    EnableControl(GetControlHandle(hwndDlg, kWizardNext), enable);
}

void LWizard::NextButtonShow(bool show)
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "Show: %d", show ? 1 : 0);
    _ShowControl(GetControlHandle(hwndDlg, kWizardNext), show);
}

// Cancel is shown and enabled together, while Next has separate methods for the two.
void LWizard::CancelButtonShow(bool show)
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "Show: %d", show ? 1 : 0);
    ShowAndEnable(kWizardCancel, show, show);
}
