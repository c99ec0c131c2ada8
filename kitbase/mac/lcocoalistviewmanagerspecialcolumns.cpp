// A list's special columns: the check-box column in front of the data columns, whose state each
// row stores, and drop-down columns, whose cells are pull-down lists a handler fills as they open.
#include <algorithm>

#include "kitbase/gen/ldebug.h"
#include "kitbase/mac/lcocoalistviewcheckbutton.h"
#include "kitbase/mac/lcocoalistviewmanager.h"
#include "kitbase/mac/lcocoaoutlineviewmodel.h"
#include "kitbase/mac/lcommands.h"
#include "kitbase/mac/llistviewdropdownhandler.h"
#include "platform/appkit/tablecolumn.h"
#include "platform/appkit/window.h"

namespace {

// In points; the button is 6 narrower than its column.
constexpr double kCheckboxColumnWidth = 20;
constexpr double kCheckButtonWidth = 14;

} // namespace

// The check-box column --------------------------------------------------------------------------

void LCocoaListViewManager::setHasCheckboxColumn(bool has)
{
    // The wish is noted even without a list view. Turning it off does not take away a column that
    // is already there, and turning it on twice adds no second one.
    _hasCheckboxColumn = has;
    if (!has || !_listView || _listView->ColumnWithIdentifier(kListCheckboxColumnID) >= 0)
        return;
    auto column = std::make_unique<appkit::TableColumn>(kListCheckboxColumnID);
    // Ownership passes to the list view below, so the header cell gets this plain pointer, which
    // stays good after the move.
    appkit::TableColumn* added = column.get();
    auto header = std::make_unique<LCocoaOutlineViewHeaderCell>("");
    header->setTableColumn(added);
    header->setOutlineView(_listView);
    column->SetHeaderCell(std::move(header));
    column->SetMinWidth(kCheckboxColumnWidth);
    column->SetWidth(kCheckboxColumnWidth);
    // With no resizing bits set, neither the user nor the table's own layout changes the width.
    column->SetResizingMask(0);
    _listView->AddTableColumn(std::move(column));
    // A new column is appended at the end, so it is looked up again and moved in front of the data
    // columns.
    _listView->MoveColumn(_listView->ColumnWithIdentifier(kListCheckboxColumnID), 0);
}

namespace {

// The first button among the cell's views (the cell itself when it is one).
LCocoaButtonImpl* ButtonOfCell(appkit::View* cell)
{
    // Looks at the cell and its direct subviews, no deeper. A null cell is allowed and gives null.
    if (auto* button = dynamic_cast<LCocoaButtonImpl*>(cell))
        return button;
    if (cell)
        for (appkit::View* inside : cell->Subviews())
            if (auto* button = dynamic_cast<LCocoaButtonImpl*>(inside))
                return button;
    return nullptr;
}

} // namespace

// Sets the state in two places: in the row's model, from which specialCellForColumn fills a cell,
// and in the box now shown. A row out of range is ignored without a trace.
void LCocoaListViewManager::changeCheckState(int row, bool check)
{
    int column = _listView ? _listView->ColumnWithIdentifier(kListCheckboxColumnID) : -1;
    if (column < 0) {
        LDEBUGPF("Table does not have a check box column");
        return;
    }
    if (row < 0 || row >= _listView->NumberOfRows())
        return;
    // The last argument asks for the view to be made if there is none, so a row scrolled out of
    // sight can be changed too.
    appkit::View* cell = _listView->ViewAtColumn(column, row, true);
    LCocoaButtonImpl* box = ButtonOfCell(cell);
    if (!box) {
        LDEBUGPF("View in check box column is not a check box");
        return;
    }
    // The row keeps the state too: set only on the box, the next showing of the row lost it.
    if (LCocoaOutlineViewRowModel* model = LOutlineViewRowModelOfNode(treeNodeOfRow(row, nullptr)))
        model->checkboxState = check;
    box->SetState(check ? appkit::kControlStateOn : appkit::kControlStateOff);
}

// Reads the box, not the row's model. If the cell has to be made for this, specialCellForColumn
// gives it the state stored in the model. A missing column, row or box counts as unchecked.
bool LCocoaListViewManager::isRowChecked(int row)
{
    int column = _listView ? _listView->ColumnWithIdentifier(kListCheckboxColumnID) : -1;
    if (column < 0) {
        LDEBUGPF("Table does not have a check box column");
        return false;
    }
    if (row < 0 || row >= _listView->NumberOfRows())
        return false;
    LCocoaButtonImpl* box = ButtonOfCell(_listView->ViewAtColumn(column, row, true));
    if (!box) {
        LDEBUGPF("View in check box column is not a check box");
        return false;
    }
    return box->State() == appkit::kControlStateOn;
}

void LCocoaListViewManager::handleCheckboxClick()
{
    LViewSendControlCommand(checkStateChangeCommand(), 0, pWindow);
}

// Drop-down columns -----------------------------------------------------------------------------

void LCocoaListViewManager::setDropDownColumns(const int* positions)
{
    if (!positions || !_listView)
        return;
    int count = (int)_listView->TableColumns().size();
    // The list ends at the first negative number: {2, 4, -1} names two columns. Positions count
    // all of the table's columns, so a check-box column in front takes position 0.
    for (const int* at = positions; *at >= 0; at++) {
        // A position that is too large ends the whole call; columns named before it stay drop-down
        // columns.
        if (*at >= count) {
            LDEBUGPF("Column %d does not exist (%d columns)", *at, count);
            return;
        }
        // The identifier is stored instead of the position, so moving columns later does no harm.
        // Repeated calls add to the list and skip what it already holds.
        const std::string& identifier = _listView->TableColumns()[(size_t)*at]->Identifier();
        if (!isDropDownColumn(identifier))
            dropDownColumnIDs.push_back(identifier);
    }
}

bool LCocoaListViewManager::isDropDownColumn(const std::string& identifier) const
{
    return std::find(dropDownColumnIDs.begin(), dropDownColumnIDs.end(), identifier) != dropDownColumnIDs.end();
}

// Empties the opened list and lets the handler fill it for the cell's row and column, then puts
// the former choice back. Without a handler only the focus changes and the items stay.
void LCocoaListViewManager::menuWillOpen(LCocoaPullDownListImpl* dropDown)
{
    // A text being edited in the window ends first (the record is empty here: the window itself
    // becomes first responder).
    if (appkit::Window* window = _listView ? _listView->GetWindow() : nullptr)
        if (window->FirstResponder() != _openedPDL)
            window->MakeFirstResponder(_openedPDL);
    if (!pDropDownHandler || !_listView)
        return;
    if (!dropDown) {
        LDEBUGPF("No associated item");
        return;
    }
    // Set here and cleared in menuDidClose.
    _openedPDL = dropDown;
    int row = _listView->RowForView(dropDown);
    int column = dataColumnForView(dropDown);
    // Copied before the items go, because the title is the only record of the cell's current
    // value. If the handler no longer offers an item of that title, the title is still shown but
    // no item is selected here.
    std::string title = dropDown->Title();
    dropDown->deleteAllItems();
    // The handler may change the list meanwhile.
    dropDown->Retain();
    pDropDownHandler->EvLVDropDownFill(_listView->Tag(), column, row);
    dropDown->SetTitle(title);
    if (!title.empty()) {
        int index = dropDown->findItem(title.c_str());
        if (index >= 0)
            dropDown->selectAtIndex(index);
    }
    dropDown->Release();
}

void LCocoaListViewManager::menuDidClose(LCocoaPullDownListImpl* dropDown)
{
    (void)dropDown;
    // menuWillOpen records an open list only when there is a handler, so the record is cleared
    // under the same condition.
    if (pDropDownHandler)
        _openedPDL = nullptr;
}

void LCocoaListViewManager::handlePDLItemSelection(LCocoaPullDownListImpl* sender)
{
    if (!pDropDownHandler || !_listView)
        return;
    if (!sender) {
        LDEBUGPF("Invalid pull down list");
        return;
    }
    // The cell shows the new choice before the handler hears of it. Row and column are worked out
    // from the view at this moment, as cells are reused for other rows.
    sender->updateTitle();
    int row = _listView->RowForView(sender);
    int column = dataColumnForView(sender);
    std::string title;
    sender->getSelectedItemTitle(title);
    pDropDownHandler->EvLVDropDownSelect(_listView->Tag(), row, column, sender->getSelectedItem(), title.c_str());
}

// Their cells -----------------------------------------------------------------------------------

appkit::View* LCocoaListViewManager::specialCellForColumn(appkit::OutlineView& view, appkit::TableColumn* column,
                                                          appkit::TreeNode* item)
{
    // Returns null for an ordinary column, which leaves the cell to the caller. The model may be
    // null; the cell is then unchecked or empty.
    const std::string& identifier = column->Identifier();
    LCocoaOutlineViewRowModel* model = LOutlineViewRowModelOfNode(item);
    if (identifier == kListCheckboxColumnID) {
        appkit::View* reused = view.MakeViewWithIdentifier(identifier);
        auto* box = dynamic_cast<LCocoaListViewCheckButton*>(reused);
        if (!box) {
            // The view handed back comes with a reference. One of another class cannot be used, so
            // its reference is given up before a new cell is made.
            if (reused)
                reused->Release();
            box = new LCocoaListViewCheckButton(appkit::MakeRect(0, 0, kCheckButtonWidth, 1), nullptr);
            box->SetIdentifier(identifier);
        }
        // A cell handed back for reuse may have shown another row: bound anew every time.
        box->setRow(model);
        box->setListViewManager(this);
        box->SetState(model && model->checkboxState ? appkit::kControlStateOn : appkit::kControlStateOff);
        return box;
    }
    if (!isDropDownColumn(identifier))
        return nullptr;
    const std::string* text = model ? model->getColumnText(identifier) : nullptr;
    appkit::View* reused = view.MakeViewWithIdentifier(identifier);
    auto* dropDown = dynamic_cast<LCocoaListViewDropDownCell*>(reused);
    if (dropDown) {
        // Only the title follows the new row. The old items may remain until menuWillOpen empties
        // the list for the handler.
        dropDown->SetTitle(text ? *text : std::string());
        return dropDown;
    }
    if (reused)
        reused->Release();
    dropDown = new LCocoaListViewDropDownCell(appkit::MakeRect(0, 0, view.Frame().size.width, 1), this);
    dropDown->SetIdentifier(identifier);
    if (text) {
        // A new list holds its current text as the single, selected item until it is first opened.
        dropDown->addItem(text->c_str());
        dropDown->selectAtIndex(0);
    }
    return dropDown;
}
