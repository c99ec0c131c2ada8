/*
 * Wraps AppKit's tab view and gives LMacWindow the TAB operations on it. The add and insert
 * methods create tab items with or without a page; a page gets a plain pointer back to its tab
 * view, which IsOnUnselectedPage reads, and which removeTab and the destructor clear. Selection
 * changes come in through WillSelect and DidSelect and leave as commands to pWindow when a command
 * has been set.
 */
#include "kitbase/mac/lcocoatabviewimpl.h"

#include "kitbase/gen/lcharsets.h"
#include "kitbase/gen/ldebug.h"
#include "kitbase/mac/lcfstring.h"
#include "kitbase/mac/lcocoawindow.h"
#include "kitbase/mac/lcommands.h"

const char kTabViewItemKey[] = "";

LCocoaTabViewImpl::LCocoaTabViewImpl(const appkit::Rect& rect, int cid, LWindow* window)
    : appkit::TabView(rect), pWindow(window)
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "%s", "");
    SetTag(cid);
}

LCocoaTabViewImpl::~LCocoaTabViewImpl()
{
    // A page may outlive the tab view if someone else holds it; its back pointer would then dangle
    // and IsOnUnselectedPage would follow it.
    for (int at = 0; at < count(); at++)
        if (appkit::View* page = PageView(at))
            page->SetAssociatedPointer(kTabViewItemKey, nullptr);
}

void LCocoaTabViewImpl::addTab(const char* label)
{
    insertTab(label, count());
}

void LCocoaTabViewImpl::addTabWithPage(const char* label, appkit::View* page)
{
    insertTabWithPage(label, page, count());
}

void LCocoaTabViewImpl::insertTab(const char* label, int index)
{
    InsertTabViewItem(label ? LMacNSStringFromString(label) : std::string(), nullptr, index);
}

void LCocoaTabViewImpl::insertTabWithPage(const char* label, appkit::View* page, int index)
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "%s", "");
    if (page) {
        // Kept while it moves from its earlier superview into the item.
        page->Retain();
        page->RemoveFromSuperview();
        page->SetAssociatedPointer(kTabViewItemKey, this);
    }
    InsertTabViewItem(label ? LMacNSStringFromString(label) : std::string(), page, index);
    if (page)
        page->Release();
}

void LCocoaTabViewImpl::removeTab(int index)
{
    // Cleared before the removal, because index then stands for the next tab's page.
    if (appkit::View* page = PageView(index))
        page->SetAssociatedPointer(kTabViewItemKey, nullptr);
    RemoveTabViewItem(index);
}

void LCocoaTabViewImpl::selectTab(int index)
{
    SelectTabViewItemAtIndex(index);
}

void LCocoaTabViewImpl::setTabLabel(int index, const char* label)
{
    SetLabel(index, label ? LMacNSStringFromString(label) : std::string());
}

int LCocoaTabViewImpl::getTabHeight() const
{
    // Takes half of what the frame has beyond the content: 300 against 260 gives 20. Fractions are
    // cut off.
    return (int)((Frame().size.height - ContentRect().size.height) * 0.5);
}

bool LCocoaTabViewImpl::IsOnUnselectedPage(const appkit::View* page)
{
    auto* tabView = static_cast<LCocoaTabViewImpl*>(page->AssociatedPointer(kTabViewItemKey));
    // The page itself carries the pointer, so a view nested deeper in a page, or one outside tab
    // views, gives false.
    return tabView && tabView->PageView(tabView->getCurrentTab()) != page;
}

void LCocoaTabViewImpl::WillSelect(int index)
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "Index: %d", index);
    // A negative command stands for none set.
    if (iSelectingCmd >= 0)
        LViewSendControlCommand(iSelectingCmd, 0, pWindow);
}

void LCocoaTabViewImpl::DidSelect(int index)
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "Index: %d", index);
    if (iSelectedCmd >= 0)
        LViewSendControlCommand(iSelectedCmd, 0, pWindow);
    if (appkit::View* page = PageView(getCurrentTab()))
        page->SetNeedsDisplay();
}

// ---- the window's operations

namespace {

LCocoaTabViewImpl* TabViewOf(const LMacWindow& window, int cid)
{
    return dynamic_cast<LCocoaTabViewImpl*>(LMacWindow::GetControlHandle(window.hwndDlg, cid));
}

} // namespace

void LMacWindow::AddTabControl(int cid)
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "%s", "");
    // The scale factor comes from the dialog, so without one the frame stays zero.
    appkit::Rect rect{};
    if (hwndDlg)
        rect = appkit::BackingAlignedRect(appkit::MakeRect(0, -300, 500, 30), GetBackingScaleFactor(hwndDlg),
                                          appkit::kAlignAllEdgesNearest);
    auto* tabView = new LCocoaTabViewImpl(rect, cid, static_cast<LWindow*>(this));
    if (hwndDlg)
        hwndDlg->AddSubview(tabView);
    tabView->Release();
}

void LMacWindow::TABInit(int cid, const char** labels)
{
    LCocoaTabViewImpl* tabView = TabViewOf(*this, cid);
    if (!tabView || !labels)
        return;
    // Inserted at i, not appended: with two labels, a tab that was there before ends up at index
    // 2.
    for (int i = 0; labels[i]; i++)
        tabView->insertTab(labels[i], i);
}

void LMacWindow::TABInsertTab(int cid, const char* label, int index)
{
    if (LCocoaTabViewImpl* tabView = TabViewOf(*this, cid))
        tabView->insertTab(label, index);
}

void LMacWindow::TABClear(int cid)
{
    // Removing index 0 moves the rest down, and removeTab also clears each page's back pointer.
    if (LCocoaTabViewImpl* tabView = TabViewOf(*this, cid))
        while (tabView->count() > 0)
            tabView->removeTab(0);
}

void LMacWindow::TABSetCurSel(int cid, int index)
{
    if (LCocoaTabViewImpl* tabView = TabViewOf(*this, cid))
        tabView->selectTab(index);
}

int LMacWindow::TABGetCurSel(int cid) const
{
    LCocoaTabViewImpl* tabView = TabViewOf(*this, cid);
    // 0 is also the first tab, so a missing control can't be told apart by the result.
    return tabView ? tabView->getCurrentTab() : 0;
}

char* LMacWindow::TABGetText(int cid, int index, char* text) const
{
    text[0] = 0;
    if (LCocoaTabViewImpl* tabView = TabViewOf(*this, cid))
        utf8strlcpy(text, tabView->getTabLabel(index).c_str(), LSTR);
    return text;
}

int LMacWindow::TABGetTabHeight(int cid, int) const
{
    LCocoaTabViewImpl* tabView = TabViewOf(*this, cid);
    // getTabHeight counts in points; the result is in device pixels, so 20 at scale 2 gives 40.
    return tabView ? (int)(GetBackingScaleFactor(hwndDlg) * tabView->getTabHeight()) : 0;
}

void LMacWindow::HandleTABSelChange(int cid, int command)
{
    if (LCocoaTabViewImpl* tabView = TabViewOf(*this, cid))
        tabView->setSelectedCmd(command);
}
