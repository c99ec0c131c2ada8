/*
 * Shows several pages as tabs in one modal window with shared OK, Cancel and Help buttons. Pages
 * are added first, then Open selects the starting tab and runs the window. The tab view's
 * callbacks deactivate the page being left, activate the new one and fit the window to it. Views
 * are turned back into page objects through the pointer stored on them, and OK, Help and control
 * enabling are passed on to the pages that way.
 */
#include "kitbase/mac/lpropertysheet.h"

#include "kitbase/gen/lcharsets.h"
#include "kitbase/gen/ldebug.h"
#include "platform/appkit/window.h"

// ---- LPropertyPage

LPropertyPage::LPropertyPage() : LEmbeddedWindow(false, false, false)
{
    bOpaque = false;
}

void LPropertyPage::CmHelp()
{
    // Help goes on to the parent window; when that is the page's own sheet (opened without a
    // parent), the sheet would hand it straight back here, so the window's own help answers.
    if (pSheet && GetThisProperty(GetParentHandle(hwndDlg)) == static_cast<LWindow*>(pSheet)) {
        LMacWindow::CmHelp();
        return;
    }
    LEmbeddedWindow::CmHelp();
}

// A page has no closing of its own: this ends the whole sheet with the given result, and does
// nothing for a page not yet added to one.
void LPropertyPage::Close(int result)
{
    LDebug::Log("virtual void LPropertyPage::Close(int)", false);
    if (pSheet)
        pSheet->Close(result);
}

void LPropertyPage::Close()
{
    LDebug::Log("virtual void LPropertyPage::Close(int)", false);
    if (pSheet)
        pSheet->Close(IDCANCEL);
}

// ---- LPropertyTabViewImpl

LPropertyTabViewImpl::LPropertyTabViewImpl(LPropertySheet* sheet)
    : LCocoaTabViewImpl(appkit::Rect{}, 0, sheet), pSheet(sheet)
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "%s", "");
}

// Refuses a tab change while the sheet has no valid window, since the callbacks that follow work
// on that window.
bool LPropertyTabViewImpl::ShouldSelect(int index)
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "Index: %d", index);
    return pSheet && pSheet->IsWindowValid();
}

void LPropertyTabViewImpl::WillSelect(int index)
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "Index: %d", index);
    if (!pSheet || !pSheet->IsWindowValid())
        LDebug::LogAssertFunction(__PRETTY_FUNCTION__, "(pSheet != nullptr) && pSheet->IsWindowValid()", __FILE__,
                                  __LINE__);
    // The tab view still reports the old page as current here, so this is the last chance to
    // deactivate it.
    if (LPropertyPage* leaving = LPropertySheet::PageOfView(getWindowHandleForCurrentPage()))
        leaving->Deactivate();
}

void LPropertyTabViewImpl::DidSelect(int index)
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "Index: %d", index);
    if (!pSheet || !pSheet->IsWindowValid())
        LDebug::LogAssertFunction(__PRETTY_FUNCTION__, "(pSheet != nullptr) && pSheet->IsWindowValid()", __FILE__,
                                  __LINE__);
    // By now the current page is the new one. It is activated and its controls are enabled before
    // the sheet is resized around it.
    LPropertyPage* shown = LPropertySheet::PageOfView(getWindowHandleForCurrentPage());
    if (!shown)
        return;
    shown->Activate();
    shown->EnableControls();
    if (pSheet)
        pSheet->ResizeAndRelayout(*shown);
}

// ---- LPropertySheet

LPropertySheet::LPropertySheet()
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "%s", "");
    szCaption[0] = 0;
    // Made in the constructor so that AddPage works before Open. The window starts at 1 by 1 and
    // gets its size from ResizeAndRelayout.
    pTabView = new LPropertyTabViewImpl(this);
    CreateCocoaWindow(1, 1, appkit::kWindowStyleTitled | appkit::kWindowStyleClosable, false, nullptr);
}

LPropertySheet::~LPropertySheet()
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "%s", "");
    if (IsWindowValid())
        DestroyCommon();
    // Released last, because teardown such as DestroyDialog still reads the pages from it.
    pTabView->Release();
}

// Gives null for a view whose window object is of another kind, so callers must test the result.
LPropertyPage* LPropertySheet::PageOfView(LWindowHandle view)
{
    return dynamic_cast<LPropertyPage*>(GetThisProperty(view));
}

// The page stays the caller's object and must outlive its use in the sheet. Its view has to exist
// before the tab is added, as the tab is given page.hwndDlg.
void LPropertySheet::AddPage(LPropertyPage& page, const LDialog::OpenGenData& layout, const char* title)
{
    _CreatePage(page, layout);
    pTabView->addTabWithPage(title ? title : layout.szCaption, page.hwndDlg);
}

void LPropertySheet::_CreatePage(LPropertyPage& page, const LDialog::OpenGenData& layout)
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "%s", "");
    LDebug::Log("void LPropertyPage::CreatePage(const LDialog::OpenGenData &, LPropertySheet *)", false);
    page.pSheet = this;
    page.Init(*this, layout);
    // The cast stores the address of the LWindow base, the type PageOfView gets back before its
    // dynamic_cast; a plain page pointer could differ if the class has several bases.
    if (page.hwndDlg)
        page.hwndDlg->SetAssociatedPointer(kAssociatedLWindowKey, static_cast<LWindow*>(&page));
    // Kept unscaled; ResizeAndRelayout multiplies them by the backing scale.
    page.iWidth = layout.width;
    page.iHeight = layout.height;
}

bool LPropertySheet::Open(LWindowHandle parent, const char* caption, int startPage, int unused)
{
    (void)unused;
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "%s", "");
    utf8strlcpy(szCaption, caption ? caption : "", sizeof szCaption);
    pTabView->selectTab(startPage);
    LWindow* parentWindow = parent ? GetThisProperty(parent) : nullptr;
    for (int at = 0; at < pTabView->count(); at++) {
        LWindowHandle page = pTabView->getWindowHandleForPageAtIndex(at);
        if (!page)
            continue;
        // A page's view sits inside the sheet, so the window that opened the sheet is recorded on
        // it separately. Without a parent both entries are set to null.
        page->SetAssociatedPointer(kAssociatedParentLWindowKey, parentWindow);
        page->SetAssociatedView(kAssociatedParentWindowHandleKey, parent);
    }
    return Run(parentWindow, LCocoaDialogCenterOnScreen);
}

// Works outwards from the page size. At scale 1 with characters of 8 by 16, a 400 by 300 page has
// t = 48, i = 14, mx = 16, my = 15 and bh = 20, so the window becomes 432 by 398.
void LPropertySheet::ResizeAndRelayout(LPropertyPage& page)
{
    double s = GetBackingScaleFactor(hwndDlg);
    float X = charWidthPixels;
    float Y = charHeightPixels;
    auto r = [](float value) { return (int)(value + 0.5f); };
    int pw = (int)(s * page.iWidth);
    int ph = (int)(s * page.iHeight);
    // The tab strip's allowance, the tab view's own inset, the margins and the button row.
    int t = r(3 * Y);
    int i = (int)(s * 14);
    int mx = r(2 * X);
    int my = r(0.94f * Y);
    int bh = r(1.23f * Y);
    // The tab view is i wider than the page and moved left by half of that, so the page itself
    // starts at mx: 9 + 7 = 16.
    MoveControlPixels(pTabView, mx - i / 2, my, pw + i, ph + t);
    int width = pw + 2 * mx;
    int height = ph + t + 2 * my + bh;
    LayoutOkCancelHelp(0, 0, width, height);
    SizeDialogPixelsMac(width, height, true);
}

void LPropertySheet::InitDialog()
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "%s", "");
    SetWindowCloseButton(false);
    SetCaption(szCaption);
    if (hwndDlg)
        hwndDlg->AddSubview(pTabView);
    // The buttons must exist before ResizeAndRelayout places them.
    AddOkCancelHelp();
    // A tab chosen earlier, as Open does, just needs its layout. With none chosen, selecting the
    // first one leads to DidSelect, which does the sizing.
    if (pTabView->getCurrentTab() >= 0) {
        if (LPropertyPage* page = PageOfView(pTabView->getWindowHandleForCurrentPage()))
            ResizeAndRelayout(*page);
    } else {
        pTabView->selectTab(0);
    }
}

void LPropertySheet::DestroyDialog()
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "%s", "");
    for (int at = 0; at < pTabView->count(); at++) {
        LWindowHandle view = pTabView->getWindowHandleForPageAtIndex(at);
        if (!view)
            continue;
        LPropertyPage* page = PageOfView(view);
        if (!page) {
            LDebug::LogAssertFunction(__PRETTY_FUNCTION__, "pPropertyPage != nullptr", __FILE__, __LINE__);
            continue;
        }
        page->Destroy();
    }
}

// Asks the pages in tab order and stops at the first refusal, bringing that page to the front and
// keeping the sheet open. If the second of three refuses, the third is not asked, and the first is
// asked again on the next OK, so a page's CmOk must bear repeating.
bool LPropertySheet::CmOk()
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "%s", "");
    if (pTabView->count() == 0) {
        LDebug::LogAssertFunction(__PRETTY_FUNCTION__, "uCountPages > 0", __FILE__, __LINE__);
        return true;
    }
    for (int at = 0; at < pTabView->count(); at++) {
        LWindowHandle view = pTabView->getWindowHandleForPageAtIndex(at);
        if (!view) {
            LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true, "hwndPropertyPage is NULL");
            return false;
        }
        LPropertyPage* page = PageOfView(view);
        if (page && !page->CmOk()) {
            pTabView->selectTab(at);
            return false;
        }
    }
    return true;
}

// Serves the visible page alone; the others are brought up to date by DidSelect when they are
// shown.
void LPropertySheet::EnableControls()
{
    LPropertyPage* page = PageOfView(pTabView->getWindowHandleForCurrentPage());
    if (!page) {
        LDebug::LogAssertFunction(__PRETTY_FUNCTION__, "hwndPropertyPage != NULL", __FILE__, __LINE__);
        return;
    }
    page->EnableControls();
}

void LPropertySheet::Command(int command, int detail)
{
    LMacWindow::Command(command, detail);
}

void LPropertySheet::CmHelp()
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "%s", "");
    LPropertyPage* page = PageOfView(pTabView->getWindowHandleForCurrentPage());
    if (!page) {
        LDebug::LogAssertFunction(__PRETTY_FUNCTION__, "hwndPropertyPage != NULL", __FILE__, __LINE__);
        return;
    }
    page->CmHelp();
}
