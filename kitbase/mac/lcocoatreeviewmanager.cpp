/*
 * Manages the items of a one-column tree and answers its view's questions about cells, selection,
 * dragging and sorting. An LTreeItem is a tree node, and the row model it carries holds the text,
 * images, data and check state from which cells are filled. Operations therefore change the model
 * first and then have the view redraw what it shows. Row numbers are looked up when needed,
 * because they shift as items are added, opened or closed. Check box clicks go to the window as a
 * command, and finished label edits go to the edit handler.
 */
#include "kitbase/mac/lcocoatreeviewmanager.h"

#include <algorithm>
#include <memory>

#include "kitbase/gen/ldebug.h"
#include "kitbase/mac/lcocoawindow.h"
#include "kitbase/mac/lcommands.h"
#include "platform/appkit/image.h"
#include "platform/appkit/tablecellview.h"
#include "platform/corefoundation/string.h"

namespace {

// Room a check box takes at the left of a cell, and its size.
constexpr double kCheckBoxShift = 20;
// Narrower than the shift of 20, which leaves 6 units between the box and content that began at
// the cell's left edge.
constexpr double kCheckBoxWidth = 14;
constexpr double kCheckBoxHeight = 16;

// Item texts in the user's locale, digit runs by value, nothing folded.
int CompareItemTexts(const appkit::KeyValueObject* left, const appkit::KeyValueObject* right)
{
    auto text = [](const appkit::KeyValueObject* value) -> const std::string& {
        // Static because the lambda returns a reference, which must outlive the call. Values that
        // are not items, and items without text, compare as empty.
        static const std::string empty;
        auto* item = dynamic_cast<const LCocoaOutlineViewItemModel*>(value);
        return item && item->text() ? *item->text() : empty;
    };
    // Digit runs count as numbers, so "Item 9" comes before "Item 10".
    return cf::StringCompareNumericInLocale(text(left), text(right));
}

// Null when the node carries no tree row; the setters and getters report that as an invalid item.
LCocoaTreeViewRowModel* TreeRowOf(LTreeItem item)
{
    return dynamic_cast<LCocoaTreeViewRowModel*>(LOutlineViewRowModelOfNode(item));
}

} // namespace

// The column identifier is registered in arrColumnIDs even without a view, and the check box
// methods later look up the column through its first entry. The same sort descriptor goes to the
// manager's list and to the column header, so both sort by CompareItemTexts.
LCocoaTreeViewManager::LCocoaTreeViewManager(LCocoaTreeViewImpl* treeView, LWindow* window)
    : LCocoaOutlineViewManager(treeView, window), _treeView(treeView)
{
    LASSERTTEXT(treeView != nullptr, "_treeView != nil");
    nszColumn0ID = kTreeColumnID;
    appkit::SortDescriptor sort{kTreeColumnID, true, CompareItemTexts};
    arrSortDesc.push_back(sort);
    arrColumnIDs.push_back(kTreeColumnID);
    if (!treeView)
        return;
    treeView->SetDelegate(this);
    treeView->SetDataSource(this);
    auto column = std::make_unique<appkit::TableColumn>(kTreeColumnID);
    column->SetMinWidth(200);
    // At least 200 wide: a view of 150 gets a column of 200, a view of 340 one of 340.
    column->SetWidth(std::max(200.0, treeView->Frame().size.width));
    column->SetResizingMask(1);
    column->SetSortDescriptorPrototype(sort);
    // The plain pointer is taken before the move empties the unique_ptr, since the column can
    // become the outline column only after the view owns it.
    appkit::TableColumn* added = column.get();
    treeView->AddTableColumn(std::move(column));
    treeView->SetOutlineTableColumn(added);
}

// Items ----------------------------------------------------------------------------------------------

bool LCocoaTreeViewManager::imageIndexValid(int image) const
{
    return image >= 0 && image < (int)arrImages.size();
}

// Builds a row that the caller must take over. Without an image list the index is ignored
// silently; with one, a bad index is logged and the row is still made, just without an image.
LCocoaTreeViewRowModel* LCocoaTreeViewManager::createItem(const char* text, int image, uintptr_t data)
{
    auto* row = new LCocoaTreeViewRowModel();
    row->item()->canShowImage = true;
    row->setText(text, kTreeColumnID);
    row->setData((uint64_t)data, kTreeColumnID);
    if (!arrImages.empty()) {
        if (imageIndexValid(image))
            row->setImage(arrImages[(size_t)image], kTreeColumnID);
        else
            LDEBUGPF("Invalid image index");
    }
    return row;
}

// Inserts below the given parent, or at the top level when the parent is null. The returned node
// is owned by the tree and carries no reference for the caller, so it must not be released.
LTreeItem LCocoaTreeViewManager::addItem(const char* text, LTreeItem parent, LTreeItem after, int image, uintptr_t data)
{
    LTRACEPF("%s", text ? text : "");
    LCocoaTreeViewRowModel* row = createItem(text, image, data);
    auto* node = new appkit::TreeNode(std::unique_ptr<appkit::KeyValueObject>(row));
    // The row points back to its node while the node owns the row; this link has to be set before
    // the insertion makes the row reachable.
    row->treeNode = node;
    appkit::TreeNode* under = parent ? parent : _rootNode;
    size_t at = under->ChildNodes().size();
    // With siblings A, B and C, "after A" gives position 1. "After C" fails the last test and
    // keeps position 3, the end. A null "after", or one with another parent, also means the end.
    if (after && after->ParentNode() == under && after->IndexInParent() + 1 < under->ChildNodes().size())
        at = after->IndexInParent() + 1;
    under->InsertChild(node, at);
    // The parent took its own reference on insertion, so the node survives this release and can
    // still be returned.
    node->Release();
    reloadAndRestoreSelections();
    return node;
}

LTreeItem LCocoaTreeViewManager::addItemLast(const char* text, LTreeItem parent, int image, uintptr_t data)
{
    return addItem(text, parent, nullptr, image, data);
}

LTreeItem LCocoaTreeViewManager::addItemFirst(const char* text, LTreeItem parent, int image, uintptr_t data)
{
    LTRACEPF("%s", text ? text : "");
    LCocoaTreeViewRowModel* row = createItem(text, image, data);
    auto* node = new appkit::TreeNode(std::unique_ptr<appkit::KeyValueObject>(row));
    row->treeNode = node;
    (parent ? parent : _rootNode)->InsertChild(node, 0);
    node->Release();
    reloadAndRestoreSelections();
    return node;
}

// Refreshes the one row of the item in column 0. An item without a row needs no redraw: the model
// has the change, and its cell is filled from there once it is shown.
void LCocoaTreeViewManager::redrawItem(LTreeItem item)
{
    int row = getItemIndex(item);
    if (row >= 0 && _treeView)
        _treeView->ReloadDataForRowIndexes(appkit::IndexSet{row}, appkit::IndexSet{0});
}

void LCocoaTreeViewManager::setText(const char* text, LTreeItem item)
{
    LCocoaTreeViewRowModel* row = TreeRowOf(item);
    if (!row) {
        LDEBUGPF("Invalid item");
        return;
    }
    row->setText(text, kTreeColumnID);
    redrawItem(item);
}

char* LCocoaTreeViewManager::getText(char* buffer, LTreeItem item)
{
    if (!buffer)
        return buffer;
    // Emptied first, so an invalid item leaves the caller with an empty string. A null buffer is
    // handed straight back.
    buffer[0] = 0;
    LCocoaTreeViewRowModel* row = TreeRowOf(item);
    if (!row) {
        LDEBUGPF("Invalid item");
        return buffer;
    }
    return LOutlineViewCopyText(row->textForColumn(kTreeColumnID), buffer);
}

void LCocoaTreeViewManager::setImage(int image, LTreeItem item)
{
    LTRACEPF("Image index: %d", image);
    LCocoaTreeViewRowModel* row = TreeRowOf(item);
    if (!row) {
        LDEBUGPF("Invalid item");
        return;
    }
    // Stricter than createItem: a missing image list is logged too, and on failure the item keeps
    // the image it had.
    if (arrImages.empty()) {
        LDEBUGPF("No images");
        return;
    }
    if (!imageIndexValid(image)) {
        LDEBUGPF("Invalid image index");
        return;
    }
    row->setImage(arrImages[(size_t)image], kTreeColumnID);
    redrawItem(item);
}

void LCocoaTreeViewManager::setSelectedImage(int image, LTreeItem item)
{
    LTRACEPF("Image index: %d", image);
    LCocoaTreeViewRowModel* row = TreeRowOf(item);
    if (!row) {
        LDEBUGPF("Invalid item");
        return;
    }
    if (arrImages.empty()) {
        LDEBUGPF("No images");
        return;
    }
    if (!imageIndexValid(image)) {
        LDEBUGPF("Invalid image index");
        return;
    }
    // Kept beside the normal image rather than replacing it; SelectionDidChange reloads rows so
    // that the right one of the two appears.
    row->setSelectedImage(arrImages[(size_t)image], kTreeColumnID);
    redrawItem(item);
}

// Searches the list by pointer, so the result is the first index holding that image. An item
// without a listed image also gives 0, which callers cannot tell from the first image.
int LCocoaTreeViewManager::imageForItem(LTreeItem item)
{
    LCocoaTreeViewRowModel* row = TreeRowOf(item);
    appkit::Image* image = row ? row->imageForColumn(kTreeColumnID) : nullptr;
    auto found = std::find(arrImages.begin(), arrImages.end(), image);
    return !image || found == arrImages.end() ? 0 : (int)(found - arrImages.begin());
}

void LCocoaTreeViewManager::setData(uintptr_t data, LTreeItem item)
{
    LCocoaTreeViewRowModel* row = TreeRowOf(item);
    if (!row) {
        LDEBUGPF("Invalid item");
        return;
    }
    row->setData((uint64_t)data, kTreeColumnID);
}

uintptr_t LCocoaTreeViewManager::dataForItem(LTreeItem item)
{
    LCocoaTreeViewRowModel* row = TreeRowOf(item);
    if (!row) {
        LDEBUGPF("Invalid item");
        return 0;
    }
    return (uintptr_t)row->dataForColumn(kTreeColumnID);
}

void LCocoaTreeViewManager::deleteItem(LTreeItem item)
{
    if (!item || !item->ParentNode()) {
        LDEBUGPF("Invalid item");
        return;
    }
    item->ParentNode()->RemoveChildAt(item->IndexInParent());
}

// Selection and rows ------------------------------------------------------------------------------

LTreeItem LCocoaTreeViewManager::getSelectedItem()
{
    if (!_treeView)
        return nullptr;
    appkit::IndexSet rows = _treeView->SelectedRowIndexes();
    // With several rows selected, the one with the lowest index, the topmost, is the answer.
    return rows.empty() ? nullptr : treeNodeOfRow(rows.front(), nullptr);
}

void LCocoaTreeViewManager::selectItem(LTreeItem item)
{
    if (!item)
        return;
    if (!LOutlineViewRowModelOfNode(item)) {
        LDEBUGPF("Invalid item");
        return;
    }
    // Every collapsed ancestor opens, the nearest first.
    for (appkit::TreeNode* up = item->ParentNode(); up && up != _rootNode; up = up->ParentNode())
        if (LCocoaOutlineViewRowModel* model = LOutlineViewRowModelOfNode(up); model && !model->expanded())
            expandRow(model);
    // Looked up only after the ancestors are open, since opening them adds rows and moves the ones
    // below.
    int row = getItemIndex(item);
    if (row < 0 || !_treeView)
        return;
    // The false argument replaces the present selection instead of extending it.
    _treeView->SelectRowIndexes(appkit::IndexSet{row}, false);
    _treeView->ScrollRowToVisible(row);
}

// Gives -1 for null, and callers take a negative index to mean that there is no row to work on.
int LCocoaTreeViewManager::getItemIndex(LTreeItem item)
{
    return item ? indexOfNode(item) : -1;
}

LTreeItem LCocoaTreeViewManager::getItem(int row)
{
    return row < 0 ? nullptr : treeNodeOfRow(row, nullptr);
}

// Converts the row's rectangle from points to pixels: at a scale of 2, a row at y 40 with height
// 20 is returned as y 80 and height 40. An item without a row gives an empty rectangle.
appkit::Rect LCocoaTreeViewManager::getItemRect(LTreeItem item)
{
    int row = getItemIndex(item);
    if (row < 0 || !_treeView)
        return appkit::Rect{};
    appkit::Rect rect = _treeView->RectOfRow(row);
    double scale = LMacWindow::GetBackingScaleFactor(_treeView);
    return appkit::MakeRect(rect.origin.x * scale, rect.origin.y * scale, rect.size.width * scale,
                            rect.size.height * scale);
}

// Null stands for the invisible root, so it yields the first top-level item.
LTreeItem LCocoaTreeViewManager::firstChildOfItem(LTreeItem item)
{
    const std::vector<appkit::TreeNode*>& children = (item ? item : _rootNode)->ChildNodes();
    return children.empty() ? nullptr : children.front();
}

LTreeItem LCocoaTreeViewManager::nextSiblingOfItem(LTreeItem item)
{
    if (!item || !item->ParentNode())
        return nullptr;
    const std::vector<appkit::TreeNode*>& siblings = item->ParentNode()->ChildNodes();
    size_t next = item->IndexInParent() + 1;
    return next < siblings.size() ? siblings[next] : nullptr;
}

LTreeItem LCocoaTreeViewManager::previousSiblingOfItem(LTreeItem item)
{
    if (!item || !item->ParentNode())
        return nullptr;
    size_t at = item->IndexInParent();
    // The index is unsigned, so zero has to be ruled out before 1 is subtracted.
    return at == 0 ? nullptr : item->ParentNode()->ChildNodes()[at - 1];
}

// What callers know as the root is the first top-level item, not _rootNode; an empty tree has none
// and gives null.
LTreeItem LCocoaTreeViewManager::getRoot()
{
    return firstChildOfItem(nullptr);
}

void LCocoaTreeViewManager::expandTreeRoot()
{
    expandItem(getRoot());
}

void LCocoaTreeViewManager::expandItem(LTreeItem item)
{
    if (LCocoaOutlineViewRowModel* model = LOutlineViewRowModelOfNode(item))
        expandRow(model);
}

void LCocoaTreeViewManager::collapseItem(LTreeItem item)
{
    if (LCocoaOutlineViewRowModel* model = LOutlineViewRowModelOfNode(item))
        collapseRow(model);
}

// Check boxes --------------------------------------------------------------------------------------

LCocoaButtonImpl* LCocoaTreeViewManager::checkBoxOfCell(appkit::View* cell)
{
    if (!cell)
        return nullptr;
    // Looks only at the cell's direct subviews, so a box must be added to the cell itself to be
    // found.
    for (appkit::View* view : cell->Subviews())
        if (auto* box = dynamic_cast<LCocoaButtonImpl*>(view))
            return box;
    return nullptr;
}

void LCocoaTreeViewManager::changeCheckState(int row, bool check)
{
    int column = _treeView && !arrColumnIDs.empty() ? _treeView->ColumnWithIdentifier(arrColumnIDs[0]) : -1;
    if (column < 0) {
        LDEBUGPF("Table does not have a check box column");
        return;
    }
    if (row < 0)
        return;
    // The row keeps the state, so that the next showing of the row shows it too.
    if (LCocoaOutlineViewRowModel* model = LOutlineViewRowModelOfNode(treeNodeOfRow(row, nullptr)))
        model->checkboxState = check;
    // The true argument has the view make the cell if the row has none yet. The model was set
    // first, so a cell made here already starts with the new state.
    if (LCocoaButtonImpl* box = checkBoxOfCell(_treeView->ViewAtColumn(column, row, true)))
        box->SetState(check ? appkit::kControlStateOn : appkit::kControlStateOff);
}

bool LCocoaTreeViewManager::isRowChecked(int row)
{
    int column = _treeView && !arrColumnIDs.empty() ? _treeView->ColumnWithIdentifier(arrColumnIDs[0]) : -1;
    if (column < 0) {
        LDEBUGPF("Table does not have a check box column");
        return false;
    }
    if (row < 0)
        return false;
    // Reads the box rather than the model. A row out of sight gets its cell made here, and
    // ViewForTableColumn sets that box from the model, so the answer holds for it as well. Without
    // a box the row counts as unchecked.
    LCocoaButtonImpl* box = checkBoxOfCell(_treeView->ViewAtColumn(column, row, true));
    return box && box->State() == appkit::kControlStateOn;
}

// The button has stored the new state in its row before calling this. The command carries no row.
void LCocoaTreeViewManager::handleCheckboxClick()
{
    LViewSendControlCommand(checkStateChangeCommand(), 0, pWindow);
}

// The view's questions ---------------------------------------------------------------------------

appkit::View* LCocoaTreeViewManager::ViewForTableColumn(appkit::OutlineView& view, appkit::TableColumn* column,
                                                        appkit::TreeNode* item)
{
    LASSERTTEXT(&view == _treeView, "treeView == theView");
    if (!column)
        return nullptr;
    LCocoaOutlineViewRowModel* model = LOutlineViewRowModelOfNode(item);
    appkit::View* cell = nullptr;
    // A text alone has no room for a box: with check boxes and no images the text and the box
    // share a cell of their own, reused under its own identifier.
    const std::string boxedID = column->Identifier() + "+check";
    // True only for check boxes without images; otherwise the base class builds the cell and the
    // box is added to that.
    bool boxedText = _treeView && _treeView->hasCheckboxes() && arrImages.empty();
    if (boxedText) {
        appkit::View* reused = view.MakeViewWithIdentifier(boxedID);
        auto* holder = dynamic_cast<appkit::TableCellView*>(reused);
        LCocoaOutlineViewTextField* field = holder ? LCocoaOutlineViewImpl::getTextFieldForCellView(holder) : nullptr;
        if (field) {
            const std::string* text = model ? model->getColumnText(column->Identifier()) : nullptr;
            field->SetStringValue(text ? *text : std::string());
            // An editable field remembers its node, because handleEndEditing later finds the item
            // through it. A reused field would otherwise still name the previous one.
            if (field->IsEditable())
                field->setRowNode(item);
            cell = holder;
        } else if (reused) {
            // A reused view without a usable text field is given up, and the code below builds a
            // new cell instead.
            reused->Release();
        }
    }
    if (!cell)
        cell = LCocoaOutlineViewManager::ViewForTableColumn(view, column, item);
    if (!cell || !_treeView)
        return cell;
    if (_treeView->hasCheckboxes()) {
        // The base class returned a bare text field, so it is wrapped in a holder that can carry
        // both text and box. The holder gets the boxed identifier, under which the lookup above
        // finds it when it is reused.
        if (boxedText && dynamic_cast<LCocoaOutlineViewTextField*>(cell)) {
            auto* holder = new appkit::TableCellView(cell->Frame());
            holder->SetIdentifier(boxedID);
            auto* field = static_cast<LCocoaOutlineViewTextField*>(cell);
            // The field's frame now counts from the holder's corner, hence 0, 0 in place of its
            // old origin.
            field->SetFrame(appkit::MakeRect(0, 0, holder->Frame().size.width, holder->Frame().size.height));
            field->SetAutoresizingMask(appkit::kViewWidthSizable | appkit::kViewHeightSizable);
            holder->AddSubview(field);
            holder->SetTextField(field);
            // Comes after AddSubview, so that the holder already keeps the field alive when this
            // reference goes.
            field->Release();
            cell = holder;
        }
        LCocoaButtonImpl* box = checkBoxOfCell(cell);
        // The shift happens only when a box is first added. A reused cell has its content at 20
        // already, and shifting again would put it at 40. The box is added after the loop, so it
        // stays at 0 itself.
        if (!box) {
            for (appkit::View* inside : cell->Subviews()) {
                appkit::Rect frame = inside->Frame();
                frame.origin.x += kCheckBoxShift;
                inside->SetFrame(frame);
            }
            // The button gets no window of its own; its clicks reach the window through the
            // manager set below.
            auto* made = new LCocoaTreeViewCheckButton(appkit::MakeRect(0, 0, kCheckBoxWidth, kCheckBoxHeight), nullptr);
            cell->AddSubview(made);
            made->Release();
            box = made;
        }
        // A cell handed back for reuse may have shown another row: its box is bound anew.
        if (auto* check = dynamic_cast<LCocoaTreeViewCheckButton*>(box)) {
            check->setRow(model);
            check->setTreeViewManager(this);
        }
        box->SetState(model && model->checkboxState ? appkit::kControlStateOn : appkit::kControlStateOff);
        box->SetEnabled(view.IsEnabled());
    }
    if (auto* field = dynamic_cast<LCocoaOutlineViewTextField*>(cell))
        field->SetEnabled(view.IsEnabled());
    return cell;
}

void LCocoaTreeViewManager::SelectionDidChange(appkit::OutlineView& view)
{
    LCocoaOutlineViewManager::SelectionDidChange(view);
    if (!_treeView)
        return;
    // The rows that left or joined the selection show their selected image, or lose it.
    appkit::IndexSet now = _treeView->SelectedRowIndexes();
    appkit::IndexSet changed;
    // The difference needs both sets in ascending order. If rows 2 and 5 were selected and now 5
    // and 7 are, only 2 and 7 are reloaded.
    std::set_symmetric_difference(selectedIndexes.begin(), selectedIndexes.end(), now.begin(), now.end(),
                                  std::back_inserter(changed));
    int rows = _treeView->NumberOfRows();
    // The old selection may name rows that no longer exist. With 6 rows left, row 7 is dropped
    // from the list and row 2 stays.
    changed.erase(std::remove_if(changed.begin(), changed.end(), [rows](int row) { return row >= rows; }),
                  changed.end());
    if (!changed.empty())
        _treeView->ReloadDataForRowIndexes(changed, appkit::IndexSet{0});
    // Stored last, as the comparison above needs the previous selection.
    selectedIndexes = now;
}

bool LCocoaTreeViewManager::IsItemExpandable(appkit::OutlineView& view, appkit::TreeNode* item)
{
    (void)view;
    return item && !item->IsLeaf();
}

const appkit::KeyValueObject* LCocoaTreeViewManager::PasteboardWriterForItem(appkit::OutlineView& view,
                                                                             appkit::TreeNode* item)
{
    (void)view;
    // Without a drag handler no writer is returned, and the view then does not start a drag for
    // the item.
    return pDragHandler ? LOutlineViewRowModelOfNode(item) : nullptr;
}

void LCocoaTreeViewManager::SortDescriptorsDidChange(appkit::OutlineView& view,
                                                     const std::vector<appkit::SortDescriptor>& old)
{
    LASSERTTEXT(&view == _treeView, "treeView == _outlineView");
    if (!_treeView)
        return;
    // The base sorts only a sortable header's view; a tree always sorts.
    bool sortable = _treeView->sortableHeader();
    _treeView->setSortableHeader(true);
    LCocoaOutlineViewManager::SortDescriptorsDidChange(view, old);
    // Puts the header's own setting back, so the switch above lasts only for the base class call.
    _treeView->setSortableHeader(sortable);
}

// Passes the edited text to the handler and leaves the row model as it is. A field without a node,
// or with one that has no row, is ignored.
void LCocoaTreeViewManager::handleEndEditing(LCocoaOutlineViewTextField* field)
{
    if (!pEditHandler || !field || !_treeView)
        return;
    appkit::TreeNode* node = field->rowNode();
    if (getItemIndex(node) < 0)
        return;
    // A local copy keeps the characters valid for the whole handler call, even if the field
    // changes meanwhile.
    std::string text = field->StringValue();
    pEditHandler->EvTVLabelEditFinish(_treeView->Tag(), node, text.c_str());
}
