// The window's list operations: lists made, filled, read and selected by control id. The
// operations a window calls for every row (adding rows, reading cells, selection and data) write
// no line of their own; setting a cell is traced by the manager with its arguments.
#include "kitbase/gen/ldebug.h"
#include "kitbase/mac/lcocoalistviewimpl.h"
#include "kitbase/mac/lcocoalistviewmanager.h"
#include "kitbase/mac/lcocoawindow.h"
#include "kitbase/mac/lcommands.h"
#include "kitbase/mac/lcustomcocoascrollview.h"

namespace {

// The list view of the control with the id; null when the id names no list.
LCocoaListViewImpl* ListOf(const LMacWindow& window, int cid)
{
    return LListViewOfControl(LMacWindow::GetControlHandle(window.hwndDlg, cid));
}

LCocoaListViewManager* ManagerOf(const LMacWindow& window, int cid)
{
    LCocoaListViewImpl* list = ListOf(window, cid);
    return list ? list->listManager() : nullptr;
}

} // namespace

void LMacWindow::AddList(int cid, const LListFlags& flags)
{
    LTRACEPF("%d", cid);
    appkit::Rect placeholder = appkit::MakeRect(0, -300, 500, 30);
    auto* scroll = new LCustomCocoaScrollView(placeholder, cid);
    scroll->SetHasVerticalScroller(true);
    scroll->SetHasHorizontalScroller(true);
    // The list scrolls its own rows: it takes the scroll view's whole area.
    scroll->SetDocumentFollowsSize(true);
    auto* list = new LCocoaListViewImpl(placeholder, static_cast<LWindow*>(this));
    list->setID(cid);
    list->setDefaultSettingsAndFlags(flags);
    list->setScrollView(scroll);
    scroll->setSubView(list);
    list->Release();
    if (hwndDlg)
        hwndDlg->AddSubview(scroll);
    scroll->Release();
}

void LMacWindow::LVInit(int cid, const LVColDynamic* columns, const char* section)
{
    LTRACEPF("%d", cid);
    LCocoaListViewImpl* list = ListOf(*this, cid);
    if (!list)
        return;
    auto* manager = new LCocoaListViewManager(list, columns, section, static_cast<LWindow*>(this));
    manager->adjustColumns(columns);
    list->setManager(manager);
    manager->Release();
}

void LMacWindow::LVInit(int cid, const LVColDynamic* columns)
{
    LVInit(cid, columns, nullptr);
}

void LMacWindow::LVDestroy(int cid, const char* section)
{
    LTRACEPF("%d", cid);
    LCocoaListViewImpl* list = ListOf(*this, cid);
    LCocoaListViewManager* manager = list ? list->listManager() : nullptr;
    if (!manager)
        return;
    manager->destroyClickHandler();
    manager->saveColumnWidths(section);
    // Detached: the list shows nothing more, and a reload still queued does nothing.
    manager->setAsyncValid(false);
    manager->forgetView(list);
    list->setManager(nullptr);
    // Without its data source the list lets its rows go.
    list->ReloadData();
}

void LMacWindow::LVSetImages(int cid, const lvimres* images)
{
    LTRACEPF("%d", cid);
    if (LCocoaListViewManager* manager = ManagerOf(*this, cid))
        manager->setImages(images);
}

void LMacWindow::LVClear(int cid)
{
    LTRACEPF("%d", cid);
    if (LCocoaListViewManager* manager = ManagerOf(*this, cid))
        manager->deleteAllRows();
}

int LMacWindow::LVAddString(int cid, const char* text, lvim image, uintptr_t data, int unused)
{
    (void)unused;
    LCocoaListViewManager* manager = ManagerOf(*this, cid);
    return manager ? manager->addRow(text, image, data) : -1;
}

int LMacWindow::LVInsert(int cid, int index, const char* text, lvim image, uintptr_t data)
{
    LCocoaListViewManager* manager = ManagerOf(*this, cid);
    return manager ? manager->insertRow(text, index, image, data) : -1;
}

void LMacWindow::LVSetColumnString(int cid, int row, int column, const char* text)
{
    if (LCocoaListViewManager* manager = ManagerOf(*this, cid))
        manager->setItemText(text, row, column);
}

char* LMacWindow::LVGetString(int cid, int row, char* text) const
{
    if (!text)
        return text;
    text[0] = 0;
    if (LCocoaListViewManager* manager = ManagerOf(*this, cid))
        manager->getItemText(text, row, 0);
    return text;
}

char* LMacWindow::LVGetColumnString(int cid, int row, int column, char* text) const
{
    if (text)
        text[0] = 0;
    LCocoaListViewManager* manager = ManagerOf(*this, cid);
    if (!manager || !text)
        return nullptr;
    return manager->getItemText(text, row, column);
}

uintptr_t LMacWindow::LVGetItemData(int cid, int row) const
{
    LCocoaListViewManager* manager = ManagerOf(*this, cid);
    return manager ? manager->getItemData(row, 0) : 0;
}

int LMacWindow::LVGetCount(int cid) const
{
    LCocoaListViewManager* manager = ManagerOf(*this, cid);
    if (!manager) {
        LDEBUGPF("Invalid listview");
        return 0;
    }
    int count = manager->rowCount();
    LTRACEPF("Count: %d", count);
    return count;
}

void LMacWindow::LVSelectAll(int cid)
{
    LTRACEPF("%d", cid);
    LCocoaListViewImpl* list = ListOf(*this, cid);
    LCocoaListViewManager* manager = list ? list->listManager() : nullptr;
    if (!manager)
        return;
    // Rows added since the last reload are shown first, so that the indexes are the list's; with
    // none waiting the rows are already the list's (a reload of every row for each selection would
    // make stepping through a long list slow).
    manager->ReloadAndRestoreSelectionsNow(true);
    list->runBlockEvenIfSuspended([list] { list->SelectAll(); });
}

void LMacWindow::LVSelectNone(int cid)
{
    LTRACEPF("%d", cid);
    LCocoaListViewImpl* list = ListOf(*this, cid);
    LCocoaListViewManager* manager = list ? list->listManager() : nullptr;
    if (!manager)
        return;
    // As LVSelectAll.
    manager->ReloadAndRestoreSelectionsNow(true);
    list->runBlockEvenIfSuspended([list] { list->DeselectAll(); });
}

void LMacWindow::LVSetCurSel(int cid, int row)
{
    LTRACEPF("%d, %d", cid, row);
    LCocoaListViewImpl* list = ListOf(*this, cid);
    LCocoaListViewManager* manager = list ? list->listManager() : nullptr;
    if (!manager)
        return;
    // As LVSelectAll.
    manager->ReloadAndRestoreSelectionsNow(true);
    list->runBlockEvenIfSuspended([list, row] {
        if (row == -1)
            list->DeselectAll();
        else if (row >= 0 && row < list->NumberOfRows())
            list->SelectRowIndexes(appkit::IndexSet{row}, false);
    });
}

int LMacWindow::LVGetFirstSel(int cid) const
{
    LTRACEPF("%d", cid);
    LCocoaListViewImpl* list = ListOf(*this, cid);
    return list && list->listManager() ? list->firstSelectedRow() : -1;
}

int LMacWindow::LVGetCurSel(int cid) const
{
    return LVGetFirstSel(cid);
}

char* LMacWindow::LVGetCurSel(int cid, char* text) const
{
    LTRACEPF("%d", cid);
    if (!text)
        return text;
    text[0] = 0;
    LCocoaListViewImpl* list = ListOf(*this, cid);
    LCocoaListViewManager* manager = list ? list->listManager() : nullptr;
    int row = manager ? list->firstSelectedRow() : -1;
    if (row >= 0)
        manager->getItemText(text, row, 0);
    return text;
}

bool LMacWindow::LVGetSel(int cid, int row) const
{
    LCocoaListViewImpl* list = ListOf(*this, cid);
    return list && list->listManager() && list->IsRowSelected(row);
}

int LMacWindow::LVGetSelCount(int cid) const
{
    LTRACEPF("%d", cid);
    LCocoaListViewImpl* list = ListOf(*this, cid);
    return list && list->listManager() ? list->NumberOfSelectedRows() : 0;
}

void LMacWindow::LVEnsureVisible(int cid, lvuid row)
{
    LTRACEPF("%d, %d", cid, row);
    LCocoaListViewImpl* list = ListOf(*this, cid);
    LCocoaListViewManager* manager = list ? list->listManager() : nullptr;
    if (!manager)
        return;
    // A row added a moment ago is shown once the pending reload has run.
    manager->ReloadAndRestoreSelectionsNow(true);
    list->ScrollRowToVisible(row);
}

void LMacWindow::LVEditCurLabel(int cid)
{
    LTRACEPF("%d", cid);
    LCocoaListViewImpl* list = ListOf(*this, cid);
    LCocoaListViewManager* manager = list ? list->listManager() : nullptr;
    if (!manager) {
        LDEBUGPF("lv is nil");
        return;
    }
    manager->ReloadAndRestoreSelectionsNow(true);
    int row = list->firstSelectedRow();
    if (row < 0)
        return;
    // The first shown data column (the check-box column is none).
    int column = -1;
    for (size_t at = 0; at < list->TableColumns().size() && column < 0; at++)
        if (!list->TableColumns()[at]->IsHidden() && list->TableColumns()[at]->Identifier() != kListCheckboxColumnID)
            column = (int)at;
    if (column >= 0)
        list->editItem(row, column);
}

void LMacWindow::HandleLVSelChange(int cid, int command)
{
    LTRACEPF("%d, %d", cid, command);
    if (LCocoaListViewManager* manager = ManagerOf(*this, cid))
        manager->setSelectionChangeCommand(command);
}

void LMacWindow::HandleLVDoubleClick(int cid, int command)
{
    LTRACEPF("%d, %d", cid, command);
    if (LCocoaListViewManager* manager = ManagerOf(*this, cid))
        manager->setDoubleClickCommand(command);
}

void LMacWindow::HandleLVRightClick(int cid, int command)
{
    LTRACEPF("%d, %d", cid, command);
    LWindowHandle control = GetControlHandle(hwndDlg, cid);
    LASSERTTEXT(control != nullptr, "handle != nil");
    if (!control)
        return;
    // On a scrolled control the command goes on the control inside.
    if (auto* scroll = dynamic_cast<appkit::ScrollView*>(control))
        if (scroll->DocumentView())
            control = scroll->DocumentView();
    LViewSetCommandId(control, command, keyCmdCtrlRightClick);
}

LCocoaListViewManager* LMacWindow::LVGetManager(int cid) const
{
    return ManagerOf(*this, cid);
}

void LMacWindow::LVSetColumnEditable(LWindow& window, int cid, int column, bool editable)
{
    LTRACEPF("%d, %d, %d", cid, column, (int)editable);
    LCocoaListViewImpl* list = ListOf(window, cid);
    if (!list)
        return;
    list->setColumnEditable(column, editable);
    if (editable)
        list->setEditable(true);
}
