/*
 * Keeps the rows of an outline list as a tree of nodes below a hidden root and serves them to the
 * view as its data source and delegate. Row numbers come from a cached walk over the expanded part
 * of the tree, and most other work translates between rows and nodes through it. Reloads,
 * deletions and sorts hold the selected nodes, change or reread the tree, and then look up the
 * nodes' new rows to select them again. Methods that may set off outside code retain the manager
 * while they run. When the view goes first, forgetView cuts the ties and disarms a queued reload.
 */
#include "kitbase/mac/lcocoaoutlineviewmanager.h"

#include <algorithm>
#include <memory>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/ldebugheld.h"
#include "kitbase/unix/lthreadidentity.h"
#include "kitbase/mac/lcfstring.h"
#include "kitbase/mac/lcocoalistcontrolclickhandler.h"
#include "kitbase/mac/lcocoaoutlineviewimpl.h"
#include "kitbase/mac/lcocoaoutlineviewmodel.h"
#include "kitbase/mac/lcocoawindow.h"
#include "kitbase/mac/lcommands.h"
#include "kitbase/mac/ldragsource.h"
#include "kitbase/mac/ldroptarget.h"
#include "kitbase/mac/lguiobjects.h"
#include "platform/appkit/image.h"
#include "platform/appkit/tablecellview.h"
#include "platform/appkit/window.h"
#include "platform/corefoundation/notificationcenter.h"
#include "platform/corefoundation/runloop.h"

// The view that last supplied a pasteboard writer for a drag. It is not retained, so the
// destructor and forgetView clear it when it points to their view.
appkit::OutlineView* LCocoaOutlineViewManager::draggedOutlineView = nullptr;

namespace {

// Nodes held for as long as the list lives (a restore after the tree changed meets nodes that
// left it: they are still valid, only without a row).
class HeldNodes {
public:
    HeldNodes() = default;
    explicit HeldNodes(const std::vector<appkit::TreeNode*>& from) { Add(from); }
    // A copy would release the same references a second time, so copying is ruled out. Code that
    // has to share the list wraps it in a shared pointer.
    HeldNodes(const HeldNodes&) = delete;
    HeldNodes& operator=(const HeldNodes&) = delete;
    ~HeldNodes()
    {
        for (appkit::TreeNode* node : nodes)
            node->Release();
    }
    // Takes one reference per entry, so a node listed twice is also released twice. Null entries
    // are dropped, and readers of the list need no check for them.
    void Add(const std::vector<appkit::TreeNode*>& from)
    {
        for (appkit::TreeNode* node : from)
            if (node) {
                node->Retain();
                nodes.push_back(node);
            }
    }
    std::vector<appkit::TreeNode*> nodes;
};

const char kRowViewIdentifier[] = "RowView";

} // namespace

LCocoaOutlineViewManager::LCocoaOutlineViewManager(LCocoaOutlineViewImpl* view, LWindow* window)
    : pWindow(window), _outlineView(view)
{
    auto root = std::make_unique<LCocoaOutlineViewRowModel>();
    root->canHaveChildRows = true;
    // The model's address is taken before the move, which leaves the unique pointer empty; the
    // back pointer can be set only once the node exists.
    LCocoaOutlineViewRowModel* model = root.get();
    _rootNode = new appkit::TreeNode(std::move(root));
    model->treeNode = _rootNode;
}

LCocoaOutlineViewManager::~LCocoaOutlineViewManager()
{
    // The handler, the delegate and the data source link go first, while the view pointer is still
    // valid. Each link is cut only if it still points here, so that a successor already installed
    // on the view stays in place.
    destroyClickHandler();
    if (_outlineView) {
        if (_outlineView->Delegate() == this)
            _outlineView->SetDelegate(nullptr);
        if (_outlineView->DataSource() == this)
            _outlineView->SetDataSource(nullptr);
        if (draggedOutlineView == _outlineView)
            draggedOutlineView = nullptr;
    }
    // The observer callbacks capture this manager, so a notification after its end would reach
    // freed memory.
    for (auto& observed : observations) {
        cf::NotificationCenter::Default().RemoveObserver(observed.second.first);
        cf::NotificationCenter::Default().RemoveObserver(observed.second.second);
    }
    observations.clear();
    for (appkit::Image* image : arrImages)
        image->Release();
    arrImages.clear();
    _rootNode->Release();
}

// Runs from the view's destructor. A pointer to another view is ignored, so a manager already tied
// to a different view keeps it.
void LCocoaOutlineViewManager::forgetView(LCocoaOutlineViewImpl* view)
{
    if (view != _outlineView || !view)
        return;
    // The click handler watches the view's scroll view, which goes with it.
    destroyClickHandler();
    if (view->Delegate() == this)
        view->SetDelegate(nullptr);
    if (view->DataSource() == this)
        view->SetDataSource(nullptr);
    if (draggedOutlineView == view)
        draggedOutlineView = nullptr;
    _outlineView = nullptr;
    // A reload may still be posted to the run loop; this flag makes its block skip the view that
    // is gone.
    bAsyncValid = false;
}

void LCocoaOutlineViewManager::Release()
{
    // The object may be gone after this call, so methods that pair Retain with Release touch no
    // member after the last Release.
    if (--retainCount == 0)
        delete this;
}

// Rows and nodes ---------------------------------------------------------------------------------

void LCocoaOutlineViewManager::UpdateRowCache()
{
    // The cache holds while it is marked valid and the root's generation is the one it was built
    // from.
    if (cacheValid && cacheGeneration == _rootNode->Generation())
        return;
    rowCache.clear();
    rowOfNode.clear();
    // The reverse map is only marked stale here; indexOfNode fills it when it is first asked, so
    // plain row lookups don't pay for it.
    rowOfNodeValid = false;
    // Depth first, pre-order; a node's children only when it is no leaf and its row is expanded.
    std::vector<std::pair<appkit::TreeNode*, size_t>> stack{{_rootNode, 0}};
    while (!stack.empty()) {
        // These names refer into the stack's last element, and the emplace_back below may move the
        // stack's memory. The child index is therefore advanced before that, and neither name is
        // used after it.
        auto& [node, next] = stack.back();
        if (next >= node->ChildNodes().size()) {
            stack.pop_back();
            continue;
        }
        appkit::TreeNode* child = node->ChildNodes()[next++];
        // With A expanded over A1 and A2, followed by B, the cache becomes A, A1, A2, B as rows 0
        // to 3. With A collapsed it is A and B.
        rowCache.push_back(child);
        if (child->IsLeaf())
            continue;
        LCocoaOutlineViewRowModel* model = LOutlineViewRowModelOfNode(child);
        if (model && model->expanded())
            stack.emplace_back(child, 0);
    }
    cacheGeneration = _rootNode->Generation();
    cacheValid = true;
}

// In a hierarchical list this counts rows below collapsed parents as well, so it can exceed the
// number of rows shown. With A collapsed over A1 and A2, and B beside it, it gives 4 while the row
// cache holds 2.
int LCocoaOutlineViewManager::rowCount()
{
    if (_outlineView && _outlineView->hierarchical())
        return rowCountOfTree(_rootNode);
    return (int)_rootNode->ChildNodes().size();
}

int LCocoaOutlineViewManager::rowCountOfTree(appkit::TreeNode* node)
{
    if (!node)
        return 0;
    // Only the count for the root is cached, under the same generation test as the row cache;
    // subtrees are counted afresh.
    if (node == _rootNode && countValid && countGeneration == _rootNode->Generation())
        return countCache;
    int count = 0;
    std::vector<appkit::TreeNode*> stack{node};
    while (!stack.empty()) {
        appkit::TreeNode* at = stack.back();
        stack.pop_back();
        // The node itself is not counted, just its descendants. The order in which the stack is
        // emptied does not matter for a sum.
        count += (int)at->ChildNodes().size();
        for (appkit::TreeNode* child : at->ChildNodes())
            if (!child->IsLeaf())
                stack.push_back(child);
    }
    if (node == _rootNode) {
        countCache = count;
        countGeneration = _rootNode->Generation();
        countValid = true;
    }
    return count;
}

bool LCocoaOutlineViewManager::isRowValid(int row)
{
    return row >= 0 && treeNodeOfRow(row, nullptr) != nullptr;
}

namespace {

// The walk from the given node: the row-th shown row below it, counting from its first child.
appkit::TreeNode* WalkToRow(appkit::TreeNode* start, int row, int& counter)
{
    for (appkit::TreeNode* child : start->ChildNodes()) {
        counter++;
        if (counter == row)
            return child;
        LCocoaOutlineViewRowModel* model = LOutlineViewRowModelOfNode(child);
        if (!child->IsLeaf() && model && model->expanded())
            if (appkit::TreeNode* found = WalkToRow(child, row, counter))
                return found;
    }
    return nullptr;
}

// The same walk, each shown row offered to the visitor in order; true from the visitor stops it.
bool WalkRows(appkit::TreeNode* start, int& counter, const std::function<bool(appkit::TreeNode*, int)>& visit)
{
    for (appkit::TreeNode* child : start->ChildNodes()) {
        counter++;
        // The visitor sees a parent before its children, and a true from a deep level is passed up
        // through every caller, so no later row is offered.
        if (visit(child, counter))
            return true;
        LCocoaOutlineViewRowModel* model = LOutlineViewRowModelOfNode(child);
        if (!child->IsLeaf() && model && model->expanded() && WalkRows(child, counter, visit))
            return true;
    }
    return false;
}

} // namespace

// Without a parent, or with the root, the row is an absolute one from the cache. With another
// parent, row 0 is that parent's first child, and whether the parent itself is expanded is not
// checked.
appkit::TreeNode* LCocoaOutlineViewManager::treeNodeOfRow(int row, appkit::TreeNode* parent)
{
    if (row < 0)
        return nullptr;
    if (!parent || parent == _rootNode) {
        UpdateRowCache();
        return row < (int)rowCache.size() ? rowCache[(size_t)row] : nullptr;
    }
    int counter = -1;
    return WalkToRow(parent, row, counter);
}

appkit::TreeNode* LCocoaOutlineViewManager::treeNodeOfRow(const std::string& text, const std::string& columnID,
                                                          appkit::TreeNode* parent)
{
    appkit::TreeNode* start = parent ? parent : _rootNode;
    // Children are pushed in reverse so that the first one is on top, which gives the order of the
    // tree from top to bottom. Unlike the row walks, this one also enters collapsed nodes, so a
    // match need not have a row.
    std::vector<appkit::TreeNode*> stack(start->ChildNodes().rbegin(), start->ChildNodes().rend());
    while (!stack.empty()) {
        appkit::TreeNode* node = stack.back();
        stack.pop_back();
        if (LCocoaOutlineViewRowModel* model = LOutlineViewRowModelOfNode(node))
            if (const std::string* cell = model->getColumnText(columnID); cell && *cell == text)
                return node;
        stack.insert(stack.end(), node->ChildNodes().rbegin(), node->ChildNodes().rend());
    }
    // No match gives the starting node and not null. assignRow relies on this: a parent text that
    // is not found puts the row at the top level.
    return start;
}

// Returns the first row from fromRow on that the predicate accepts, or -1. The predicate runs
// while the rows are being walked, so it must not change the tree.
int LCocoaOutlineViewManager::searchForTreeNode(appkit::TreeNode* node, int fromRow,
                                                const std::function<bool(appkit::TreeNode*, int)>& predicate)
{
    if (!predicate)
        return -1;
    if (!node || node == _rootNode) {
        UpdateRowCache();
        // A negative start is taken as 0. The size_t index needs this, since -1 would turn into a
        // huge number and the loop would end at once.
        for (size_t row = (size_t)std::max(fromRow, 0); row < rowCache.size(); row++)
            if (predicate(rowCache[row], (int)row))
                return (int)row;
        return -1;
    }
    int found = -1;
    int counter = -1;
    WalkRows(node, counter, [&](appkit::TreeNode* at, int row) {
        // Rows here are counted from the given node's first child. Those before fromRow still have
        // to be walked, because a row's number comes only from counting.
        if (row >= fromRow && predicate(at, row)) {
            found = row;
            return true;
        }
        return false;
    });
    return found;
}

int LCocoaOutlineViewManager::indexOfNode(const appkit::TreeNode* node)
{
    if (!node)
        return -1;
    // The cache has to be brought up to date before the map is tested, because a rebuild marks the
    // map stale.
    UpdateRowCache();
    if (!rowOfNodeValid) {
        rowOfNode.reserve(rowCache.size());
        for (size_t row = 0; row < rowCache.size(); row++)
            rowOfNode.emplace(rowCache[row], (int)row);
        rowOfNodeValid = true;
    }
    auto found = rowOfNode.find(node);
    // A node below a collapsed parent, or one that has left the tree, is not in the map and gives
    // -1.
    return found == rowOfNode.end() ? -1 : found->second;
}

std::vector<size_t> LCocoaOutlineViewManager::indexPathOfRow(int row)
{
    appkit::TreeNode* node = treeNodeOfRow(row, nullptr);
    return node ? node->IndexPath() : std::vector<size_t>{};
}

// Takes ownership of the row, which has to come from new and must not be deleted by the caller.
// The view is not told here, so the row needs a reload to appear.
void LCocoaOutlineViewManager::assignRow(LCocoaOutlineViewRowModel* row, const char* parentText, int index)
{
    if (!row)
        return;
    appkit::TreeNode* parent = _rootNode;
    if (parentText && *parentText)
        parent = treeNodeOfRow(std::string(parentText), nszColumn0ID, _rootNode);
    auto* node = new appkit::TreeNode(std::unique_ptr<appkit::KeyValueObject>(row));
    row->treeNode = node;
    // A negative index appends. Other values are passed on as the position among the parent's
    // children, not as a row of the list.
    if (index < 0)
        parent->AppendChild(node);
    else
        parent->InsertChild(node, (size_t)index);
    // Gives up the reference from new; the parent's own keeps the node alive.
    node->Release();
}

int LCocoaOutlineViewManager::NumberOfChildrenOfItem(appkit::OutlineView& view, appkit::TreeNode* item)
{
    (void)view;
    // The view stands for the top level with a null item, which is mapped to the hidden root here
    // and in ChildOfItem.
    return (int)(item ? item : _rootNode)->ChildNodes().size();
}

appkit::TreeNode* LCocoaOutlineViewManager::ChildOfItem(appkit::OutlineView& view, int index, appkit::TreeNode* item)
{
    (void)view;
    const std::vector<appkit::TreeNode*>& children = (item ? item : _rootNode)->ChildNodes();
    return index >= 0 && index < (int)children.size() ? children[(size_t)index] : nullptr;
}

bool LCocoaOutlineViewManager::IsItemExpandable(appkit::OutlineView& view, appkit::TreeNode* item)
{
    (void)view;
    LCocoaOutlineViewRowModel* model = LOutlineViewRowModelOfNode(item);
    // The model's flag decides, not the number of children, so a parent row that is still empty
    // can be expandable.
    return model && model->canHaveChildRows;
}

// Images -----------------------------------------------------------------------------------------

void LCocoaOutlineViewManager::setImages(const uint32_t* resourceIds)
{
    // The ids end with a zero, and a null pointer is an empty list. Images are added to those
    // already there.
    for (const uint32_t* id = resourceIds; id && *id; id++) {
        LTRACEPF("ID: %u", *id);
        LGuiCocoaImage picture;
        picture.LoadFromResourceID((int)*id);
        if (!picture.image) {
            LDEBUGPF("Error loading image: %u", *id);
            // A failed image leaves no gap, so later ones move up: if the second of three ids
            // fails, the third lands at index 1 of an empty list.
            continue;
        }
        // The picture is local to this turn of the loop, so the list needs a reference of its own.
        picture.image->Retain();
        arrImages.push_back(picture.image);
    }
}

// Replaces the whole list, unlike setImages, setIcons and setIcon, which add to it. Items without
// an image are left out, so positions in the source list and here can differ.
void LCocoaOutlineViewManager::setImageList(LList<LGuiImageListItem>& list)
{
    for (appkit::Image* image : arrImages)
        image->Release();
    arrImages.clear();
    for (LGuiImageListItem* item = list.pHead; item; item = static_cast<LGuiImageListItem*>(item->pNext))
        if (item->image) {
            item->image->Retain();
            arrImages.push_back(item->image);
        }
}

void LCocoaOutlineViewManager::setIcons(LGuiIcon* icons, int count)
{
    for (int at = 0; icons && at < count; at++) {
        appkit::Image* image = icons[at].GetCocoaImage();
        // An image already in the list is not added again, so the number of icons given does not
        // tell how many indexes were used.
        if (!image || std::find(arrImages.begin(), arrImages.end(), image) != arrImages.end())
            continue;
        image->Retain();
        arrImages.push_back(image);
    }
}

int LCocoaOutlineViewManager::setIcon(LGuiIcon* icon)
{
    if (!icon)
        return -1;
    appkit::Image* image = icon->GetCocoaImage();
    if (!image)
        return -1;
    image->Retain();
    arrImages.push_back(image);
    // The index of the image just added: with three images present it returns 3. There is no
    // search for duplicates here, so the same icon set twice gets two indexes.
    return (int)arrImages.size() - 1;
}

// Editing and cells ------------------------------------------------------------------------------

void LCocoaOutlineViewManager::endRowEditing()
{
    if (!_outlineView || !_outlineView->editable())
        return;
    appkit::Window* window = _outlineView->GetWindow();
    appkit::View* first = window ? window->FirstResponder() : nullptr;
    // Taking the focus away from a view inside the list ends its editing. When the list itself has
    // the focus nothing is being edited, and it keeps it.
    if (first && first != _outlineView && first->IsDescendantOf(_outlineView))
        window->MakeFirstResponder(nullptr);
}

void LCocoaOutlineViewManager::endRowEditing(int row)
{
    if (!_outlineView || !_outlineView->editable() || row < 0 || row >= rowCount())
        return;
    // The false asks for an existing row view and has none created; a row without a view cannot
    // hold the editor.
    appkit::TableRowView* rowView = _outlineView->RowViewAtRow(row, false);
    appkit::Window* window = _outlineView->GetWindow();
    appkit::View* first = window ? window->FirstResponder() : nullptr;
    if (rowView && first && first->IsDescendantOf(rowView))
        window->MakeFirstResponder(nullptr);
}

void LCocoaOutlineViewManager::observeField(LCocoaOutlineViewTextField* field)
{
    if (!field)
        return;
    // Removing an earlier pair first keeps a reused field from having its editing handled twice.
    stopObservingField(field);
    uint64_t begin = cf::NotificationCenter::Default().AddObserver(
        appkit::kControlTextDidBeginEditingNotification, field,
        [this, field](const std::string&, const void*) { handleBeginEditing(field); });
    uint64_t end = cf::NotificationCenter::Default().AddObserver(
        appkit::kControlTextDidEndEditingNotification, field,
        [this, field](const std::string&, const void*) { handleEndEditing(field); });
    observations[field] = {begin, end};
}

void LCocoaOutlineViewManager::stopObservingField(LCocoaOutlineViewTextField* field)
{
    // A field that is not observed, or a null one, is simply not found, so callers need no check
    // of their own.
    auto found = observations.find(field);
    if (found == observations.end())
        return;
    cf::NotificationCenter::Default().RemoveObserver(found->second.first);
    cf::NotificationCenter::Default().RemoveObserver(found->second.second);
    observations.erase(found);
}

// Reloads one cell without losing the focus in that row. The focused column may differ from the
// reloaded one, so it is found separately from the current first responder.
void LCocoaOutlineViewManager::reloadCellPreservingFocusAtRow(int row, int column)
{
    if (!_outlineView)
        return;
    LCocoaOutlineViewTextField* focused = nullptr;
    int focusedColumn = -1;
    appkit::Window* window = _outlineView->GetWindow();
    appkit::View* first = window ? window->FirstResponder() : nullptr;
    if (_outlineView->editable() && first && _outlineView->RowForView(first) == row) {
        focusedColumn = _outlineView->ColumnForView(first);
        if (focusedColumn >= 0) {
            focused = LCocoaOutlineViewImpl::getTextFieldForCellView(_outlineView->ViewAtColumn(focusedColumn, row, false));
            // The reload can end the editing by itself; with the observers off, that does not pass
            // for the user finishing the edit.
            stopObservingField(focused);
        }
    }
    _outlineView->ReloadDataForRowIndexes(appkit::IndexSet{row}, appkit::IndexSet{column});
    if (!focused)
        return;
    observeField(focused);
    // The cell is fetched again because the reload may have put another view in its place, and the
    // focus has to go to the field that is there now.
    appkit::View* cell = _outlineView->ViewAtColumn(focusedColumn, row, true);
    if (LCocoaOutlineViewTextField* field = LCocoaOutlineViewImpl::getTextFieldForCellView(cell))
        if (window)
            window->MakeFirstResponder(field);
}

namespace {

// A new text field of a cell, set up for the column.
LCocoaOutlineViewTextField* MakeField(LCocoaOutlineViewImpl* view, const appkit::Rect& frame, appkit::TableColumn* column,
                                      const std::map<std::string, appkit::FieldAlignment>& alignments)
{
    auto* field = new LCocoaOutlineViewTextField(frame);
    field->SetIdentifier(column->Identifier());
    field->setOutlineView(view);
    // Editable and enabled are copied when the field is made. A field taken from reuse later does
    // not pass through here again.
    field->SetEditable(view->editable() && column->IsEditable());
    field->SetEnabled(view->IsEnabled());
    field->SetDrawsBackground(false);
    field->SetBordered(false);
    auto aligned = alignments.find(column->Identifier());
    if (aligned != alignments.end())
        field->SetAlignment(aligned->second);
    field->SetLineBreak(appkit::FieldLineBreak::TruncateMiddle);
    field->SetAllowsExpansionToolTips(true);
    field->SetFont(appkit::Font::LabelFontOfSize(appkit::SystemFontSize() - 1));
    // The caller gets the reference from new: it either releases it after adding the field to a
    // cell view, or returns the field as the cell.
    return field;
}

} // namespace

// Finds or builds the cell, then fills it. Reused cells still show their former row, so text and
// image are set on every call, to empty or null if need be. The returned cell carries a reference,
// whether it is new or reused.
appkit::View* LCocoaOutlineViewManager::ViewForTableColumn(appkit::OutlineView& view, appkit::TableColumn* column,
                                                           appkit::TreeNode* item)
{
    LASSERTTEXT(&view == _outlineView, "outlineView == theView");
    if (!column)
        return nullptr;
    LCocoaOutlineViewRowModel* row = LOutlineViewRowModelOfNode(item);
    LCocoaOutlineViewItemModel* cellItem = row ? row->getColumnItem(column->Identifier()) : nullptr;
    const std::string& identifier = column->Identifier();
    double width = view.Frame().size.width;
    double height = view.RowHeight();
    appkit::View* cell = nullptr;
    LCocoaOutlineViewTextField* field = nullptr;
    appkit::CellImageView* imageView = nullptr;
    if (cellItem && cellItem->canShowImage && !arrImages.empty()) {
        // An image and a text.
        cell = view.MakeViewWithIdentifier(identifier);
        auto* tableCell = dynamic_cast<appkit::TableCellView*>(cell);
        // Both kinds of cell share the column's identifier, so reuse can hand out a bare text
        // field here, for example one made before there were images. It is released and replaced.
        if (!tableCell) {
            if (cell)
                cell->Release();
            tableCell = new appkit::TableCellView(appkit::MakeRect(0, 0, width, height));
            tableCell->SetIdentifier(identifier);
            // The image covers x 10 to 26 and the text starts at 31, leaving a gap of 5. A width
            // of 200 gives the text 169; below 31 the maximum keeps its width at 0 instead of
            // negative.
            imageView = new appkit::CellImageView(appkit::MakeRect(10, 0, 16, height));
            tableCell->AddSubview(imageView);
            // The cell view now holds the image view, so the reference from new is given back; the
            // field below is treated the same way.
            imageView->Release();
            tableCell->SetImageView(imageView);
            field = MakeField(_outlineView, appkit::MakeRect(31, 0, std::max(0.0, width - 31), height), column, dictAlign);
            field->SetAutoresizingMask(appkit::kViewWidthSizable | appkit::kViewHeightSizable);
            tableCell->AddSubview(field);
            field->Release();
            tableCell->SetTextField(field);
            observeField(field);
            cell = tableCell;
        }
        imageView = tableCell->ImageView();
        field = LCocoaOutlineViewImpl::getTextFieldForCellView(tableCell);
    } else {
        // The text field alone.
        cell = view.MakeViewWithIdentifier(identifier);
        field = dynamic_cast<LCocoaOutlineViewTextField*>(cell);
        if (!field) {
            if (cell)
                cell->Release();
            field = MakeField(_outlineView, appkit::MakeRect(0, 0, width, 1), column, dictAlign);
            observeField(field);
            cell = field;
        }
    }
    if (field) {
        const std::string* text = cellItem ? cellItem->text() : nullptr;
        field->SetStringValue(text ? *text : std::string());
        // MouseDown and BecomeFirstResponder look at the node only for editable fields, so other
        // fields need none. It is set on each call because a reused field still carries its former
        // row's node.
        if (field->IsEditable())
            field->setRowNode(item);
    }
    if (imageView) {
        appkit::Image* shown = nullptr;
        if (cellItem) {
            int at = view.RowForItem(item);
            bool selected = at >= 0 && view.IsRowSelected(at);
            // A selected row without a selected image falls back to the normal one. A null result
            // clears what a reused cell showed before.
            shown = selected && cellItem->selectedImage() ? cellItem->selectedImage() : cellItem->image();
        }
        imageView->SetImage(shown);
    }
    return cell;
}

appkit::TableRowView* LCocoaOutlineViewManager::RowViewForItem(appkit::OutlineView& view, appkit::TreeNode* item)
{
    (void)item;
    appkit::View* reused = view.MakeViewWithIdentifier(kRowViewIdentifier);
    if (auto* rowView = dynamic_cast<appkit::TableRowView*>(reused))
        return rowView;
    // A reused view of another type is no use as a row view, and the reference that came with it
    // has to be given back.
    if (reused)
        reused->Release();
    auto* rowView = new LCocoaOutlineViewRowImpl(appkit::MakeRect(0, 0, view.Frame().size.width, view.RowHeight()));
    rowView->SetIdentifier(kRowViewIdentifier);
    rowView->setOutlineView(_outlineView);
    return rowView;
}

void LCocoaOutlineViewManager::DidAddRowView(appkit::OutlineView& view, appkit::TableRowView* rowView, int row)
{
    (void)view;
    appkit::TreeNode* node = treeNodeOfRow(row, nullptr);
    LCocoaOutlineViewRowModel* model = LOutlineViewRowModelOfNode(node);
    if (!node || !model) {
        LDEBUGPF("Invalid node for row: %d", row);
        return;
    }
    if (model->backgroundColor())
        rowView->SetBackgroundColor(*model->backgroundColor());
}

void LCocoaOutlineViewManager::SelectionDidChange(appkit::OutlineView& view)
{
    (void)view;
    // A reload with restored selection changes the selection without the user's doing. Such
    // changes are only noted in the flag, and no command is sent.
    if (bIgnoreSelectionChangeNotification) {
        bReceivedSelectionChangeNotification = true;
        return;
    }
    LViewSendControlCommand(_selectionChangeCommand, 0, pWindow);
}

// Reloads ----------------------------------------------------------------------------------------

std::vector<appkit::TreeNode*> LCocoaOutlineViewManager::selectedNodes()
{
    std::vector<appkit::TreeNode*> nodes;
    if (!_outlineView)
        return nodes;
    for (int row : _outlineView->SelectedRowIndexes())
        if (appkit::TreeNode* node = treeNodeOfRow(row, nullptr))
            nodes.push_back(node);
    return nodes;
}

void LCocoaOutlineViewManager::reloadAndRestoreSelections()
{
    reloadAndRestoreGivenSelections(nullptr);
}

// A null pointer means the current selection is to be kept, while an empty vector means there is
// nothing to restore. The nodes are held, not the row numbers, because rows can shift before the
// selection is set again.
void LCocoaOutlineViewManager::reloadAndRestoreGivenSelections(const std::vector<appkit::TreeNode*>* nodes)
{
    if (!_outlineView)
        return;
    // Ending an edit and reloading can run code outside this class that gives up the manager, so
    // it holds itself until the last line.
    Retain();
    bIgnoreSelectionChangeNotification = true;
    HeldNodes keep;
    if (nodes)
        keep.Add(*nodes);
    else if (_outlineView->NumberOfSelectedRows() > 0)
        keep.Add(selectedNodes());
    endRowEditing();
    _outlineView->ReloadData();
    if (!keep.nodes.empty()) {
        appkit::IndexSet rows;
        for (appkit::TreeNode* node : keep.nodes) {
            int row = _outlineView->RowForItem(node);
            // A node that was deleted, or now lies below a collapsed parent, has no row and is
            // left out of the selection.
            if (row < 0) {
                LDEBUGPF("Invalid row");
                continue;
            }
            rows.push_back(row);
        }
        // The nodes may come in any order and repeat, while the row set is to be ascending without
        // duplicates: 7, 3, 7 becomes 3, 7.
        std::sort(rows.begin(), rows.end());
        rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
        _outlineView->SelectRowIndexes(rows, true);
    }
    bIgnoreSelectionChangeNotification = false;
    _outlineView->SetNeedsDisplay();
    Release();
}

void LCocoaOutlineViewManager::queueReloadAndRestoreSelections(const std::vector<appkit::TreeNode*>* nodes)
{
    // Many calls in a row lead to one reload. The nodes of the first call count; those of later
    // calls are not looked at while it is pending.
    if (bReloadQueued)
        return;
    bReloadQueued = true;
    Retain();
    // The posted block has to be copyable and HeldNodes is not, so it shares the list through a
    // pointer.
    auto held = std::make_shared<HeldNodes>();
    // Remembers whether a vector was given at all, since an empty one and a null one mean
    // different things to the reload.
    bool given = nodes != nullptr;
    if (nodes)
        held->Add(*nodes);
    LWindowHandle content = pWindow ? pWindow->hwndDlg : nullptr;
    // The content view and the manager are both held until the block has run; either could
    // otherwise go in the meantime.
    if (content)
        content->Retain();
    bool posted = cf::RunLoop::Post([this, held, given, content] {
        LASSERTTEXT(LIsMainThread(), "LIsMainThread()");
        // The trace lines held while the rows were being added are written by now.
        LDebugWriteHeldLines();
        // Nothing is left to do if ReloadAndRestoreSelectionsNow has already run, which clears the
        // first flag, or if the view is gone, which clears the second.
        if (bReloadQueued && bAsyncValid) {
            reloadAndRestoreGivenSelections(given ? &held->nodes : nullptr);
            // Cleared after the reload, so requests made during it don't queue another one.
            bReloadQueued = false;
            // The window is looked up again from the held content view, because pWindow may no
            // longer be valid by the time the block runs.
            LWindow* window = content ? LCocoaWindow::GetThisProperty(content) : nullptr;
            if (window && window->IsWindowValid())
                window->EnableControls();
        }
        if (content)
            content->Release();
        // This may delete the manager, so it has to be the block's last step.
        Release();
    });
    if (!posted) {
        // No main loop to run it: nothing stays queued.
        bReloadQueued = false;
        if (content)
            content->Release();
        Release();
    }
}

void LCocoaOutlineViewManager::ReloadAndRestoreSelectionsNow(bool onlyIfQueued)
{
    if (!bReloadQueued && onlyIfQueued)
        return;
    // Clearing the flag turns a block that is still posted into one that only gives back its
    // references. The selection restored here is the current one, not the nodes given when
    // queuing.
    bReloadQueued = false;
    LDebugWriteHeldLines();
    reloadAndRestoreGivenSelections(nullptr);
}

// Deleting, sorting, expanding -------------------------------------------------------------------

void LCocoaOutlineViewManager::deleteAllRows()
{
    // An open editor belongs to a row that is about to go, so it is closed while its node still
    // exists.
    endRowEditing();
    _rootNode->RemoveAllChildren();
    if (_outlineView)
        _outlineView->ReloadData();
}

void LCocoaOutlineViewManager::deleteRow(int row)
{
    LTRACEPF("Row: %d", row);
    if (row < 0 || !_outlineView)
        return;
    Retain();
    endRowEditing();
    // Deselecting first keeps the doomed row out of the nodes held below. The ignore flag is not
    // set at this point, so the selection command can go out.
    _outlineView->DeselectRow(row);
    HeldNodes keep(selectedNodes());
    appkit::TreeNode* node = treeNodeOfRow(row, nullptr);
    if (!node || !LOutlineViewRowModelOfNode(node) || !node->ParentNode()) {
        LDEBUGPF("Invalid node");
        Release();
        return;
    }
    // Removing the node from its parent may drop its last reference, so it is held until the view
    // and the tree are both done with it.
    node->Retain();
    appkit::TreeNode* parent = node->ParentNode();
    size_t index = node->IndexInParent();
    // The view is told before the tree changes and gets the position among the siblings, not the
    // row. The root is unknown to the view, so a top-level row's parent is passed as null.
    _outlineView->RemoveItemsAtIndexes(appkit::IndexSet{(int)index}, parent == _rootNode ? nullptr : parent,
                                       appkit::kTableViewAnimationSlideUp);
    parent->RemoveChildAt(index);
    node->Release();
    reloadAndRestoreGivenSelections(&keep.nodes);
    Release();
}

void LCocoaOutlineViewManager::sortRows()
{
    if (!_outlineView)
        return;
    // Setting equal descriptors would not count as a change. Clearing them first makes the second
    // call reach SortDescriptorsDidChange, which ignores the empty set in between.
    _outlineView->SetSortDescriptors({});
    _outlineView->SetSortDescriptors(arrSortDesc);
}

void LCocoaOutlineViewManager::SortDescriptorsDidChange(appkit::OutlineView& view,
                                                        const std::vector<appkit::SortDescriptor>& old)
{
    (void)old;
    LTRACEPF("Count: %d", (int)view.SortDescriptors().size());
    LASSERTTEXT(&view == _outlineView, "outlineView == theView");
    if (!_outlineView || !_outlineView->sortableHeader() || view.SortDescriptors().empty())
        return;
    Retain();
    endRowEditing();
    appkit::SortDescriptor first = view.SortDescriptors().front();
    // The oldest entry makes room for the new one, so a list of one stays a list of one and holds
    // the latest choice for sortRows.
    if (!arrSortDesc.empty())
        arrSortDesc.erase(arrSortDesc.begin());
    arrSortDesc.push_back(first);
    // The selected nodes have to be collected before the sort, while the selected row numbers
    // still match the tree.
    HeldNodes keep;
    if (_outlineView->NumberOfSelectedRows() > 0)
        keep.Add(selectedNodes());
    _rootNode->SortWithSortDescriptors({first}, true);
    if (!keep.nodes.empty())
        reloadAndRestoreGivenSelections(&keep.nodes);
    else
        _outlineView->ReloadData();
    Release();
}

void LCocoaOutlineViewManager::expandRow(LCocoaOutlineViewRowModel* row)
{
    if (!row)
        return;
    if (!row->treeNode)
        LDEBUGPF("Invalid row");
    // The model is marked before the view is told, because the row walk follows the model's flag.
    // Without a node just the flag is kept.
    row->setExpanded(true);
    if (row->treeNode && _outlineView)
        _outlineView->ExpandItem(row->treeNode);
}

void LCocoaOutlineViewManager::collapseRow(LCocoaOutlineViewRowModel* row)
{
    if (!row)
        return;
    if (!row->treeNode)
        LDEBUGPF("Invalid row");
    row->setExpanded(false);
    if (row->treeNode && _outlineView)
        _outlineView->CollapseItem(row->treeNode);
}

void LCocoaOutlineViewManager::ItemDidExpand(appkit::OutlineView& view, appkit::TreeNode* item)
{
    LASSERTTEXT(&view == _outlineView, "outlineView == notification.object");
    // Also reached when the user opens the row in the view, where expandRow was not involved;
    // without this the row walk would miss the new rows.
    if (LCocoaOutlineViewRowModel* model = LOutlineViewRowModelOfNode(item))
        model->setExpanded(true);
    endRowEditing();
}

void LCocoaOutlineViewManager::ItemDidCollapse(appkit::OutlineView& view, appkit::TreeNode* item)
{
    LASSERTTEXT(&view == _outlineView, "outlineView == notification.object");
    if (LCocoaOutlineViewRowModel* model = LOutlineViewRowModelOfNode(item))
        model->setExpanded(false);
    endRowEditing();
}

// Click commands ---------------------------------------------------------------------------------

void LCocoaOutlineViewManager::createClickHandler()
{
    if (_clickHandler || !pWindow || !_outlineView)
        return;
    // The handler is made once, on the first command set, with the tag the view has at that
    // moment, so setID has to come earlier. Without a window or a view none is made, and the
    // setters drop their command.
    _clickHandler = new LCocoaListControlClickHandler(_outlineView->Tag(), pWindow);
}

void LCocoaOutlineViewManager::destroyClickHandler()
{
    if (!_clickHandler)
        return;
    _clickHandler->invalidate();
    delete _clickHandler;
    _clickHandler = nullptr;
}

void LCocoaOutlineViewManager::setClickCommand(int command)
{
    createClickHandler();
    if (_clickHandler)
        _clickHandler->setClickCommand(command);
}

void LCocoaOutlineViewManager::setDoubleClickCommand(int command)
{
    createClickHandler();
    if (_clickHandler)
        _clickHandler->setDoubleClickCommand(command);
}

void LCocoaOutlineViewManager::setRightClickCommand(int command)
{
    createClickHandler();
    if (_clickHandler)
        _clickHandler->setRightClickCommand(command);
}

int LCocoaOutlineViewManager::clickCommand() const
{
    return _clickHandler ? _clickHandler->clickCommand() : -1;
}

int LCocoaOutlineViewManager::doubleClickCommand() const
{
    return _clickHandler ? _clickHandler->doubleClickCommand() : -1;
}

int LCocoaOutlineViewManager::rightClickCommand() const
{
    return _clickHandler ? _clickHandler->rightClickCommand() : -1;
}

// Drags ------------------------------------------------------------------------------------------

void LCocoaOutlineViewManager::resetDraggingSession()
{
    draggingSession = nullptr;
    draggedNodes.clear();
}

const appkit::KeyValueObject* LCocoaOutlineViewManager::PasteboardWriterForItem(appkit::OutlineView& view,
                                                                                appkit::TreeNode* item)
{
    // Null keeps the row from being dragged, so without a drag source no row can leave the list.
    if (!pDragSource)
        return nullptr;
    draggedOutlineView = &view;
    return LOutlineViewRowModelOfNode(item);
}

void LCocoaOutlineViewManager::DraggingSessionWillBegin(appkit::OutlineView& view, appkit::DraggingSession& session,
                                                        const appkit::Point& screenPoint,
                                                        const std::vector<appkit::TreeNode*>& items)
{
    (void)screenPoint;
    appkit::IndexSet rows;
    for (appkit::TreeNode* node : items) {
        int row = indexOfNode(node);
        if (row >= 0)
            rows.push_back(row);
    }
    std::sort(rows.begin(), rows.end());
    // The dragged rows replace the selection, even when there is no drag source. Nodes without a
    // shown row were left out above.
    view.SelectRowIndexes(rows, false);
    if (!pDragSource)
        return;
    // Nodes and session are stored before the command is sent, so that its handler can find them.
    draggedNodes = items;
    draggingSession = &session;
    LViewSendControlCommand(_dragStartCommand, 0, pWindow);
}

void LCocoaOutlineViewManager::DraggingSessionEnded(appkit::OutlineView& view, appkit::DraggingSession& session,
                                                    const appkit::Point& screenPoint, unsigned operation)
{
    (void)view;
    (void)screenPoint;
    (void)operation;
    // Only the session recorded at the start is ended here; another one leaves the stored state
    // untouched.
    if (!pDragSource || &session != draggingSession)
        return;
    // The source is told before the reset, while the dragged nodes can still be read.
    pDragSource->EvDraggingEnded(&session);
    resetDraggingSession();
}

bool LCocoaOutlineViewManager::DropTakesPart(const appkit::DraggingInfo& info) const
{
    // A drag that has a source is taken in whatever format the target uses; one without a source
    // only when the target takes files. Each drag step asks again, and without a target the answer
    // is no.
    return pDropTarget && (info.hasSource || pDropTarget->GetDropFormat() == kLDragFormatFiles);
}

unsigned LCocoaOutlineViewManager::draggingEntered(const appkit::DraggingInfo& info)
{
    if (!DropTakesPart(info))
        return appkit::kDragOperationNone;
    return pDropTarget->EvDraggingEntered(info, _outlineView);
}

unsigned LCocoaOutlineViewManager::draggingUpdated(const appkit::DraggingInfo& info)
{
    if (!DropTakesPart(info))
        return appkit::kDragOperationNone;
    pDropTarget->EvDraggingUpdated(info, _outlineView);
    // The target sees each move, but its result is not used: while the drag takes part, the answer
    // is a copy.
    return appkit::kDragOperationCopy;
}

void LCocoaOutlineViewManager::draggingExited(const appkit::DraggingInfo& info)
{
    if (DropTakesPart(info))
        pDropTarget->EvDraggingExited(info, _outlineView);
}

void LCocoaOutlineViewManager::draggingEnded(const appkit::DraggingInfo& info)
{
    if (DropTakesPart(info))
        pDropTarget->EvDraggingEnded();
}

bool LCocoaOutlineViewManager::prepareForDragOperation(const appkit::DraggingInfo& info)
{
    return DropTakesPart(info);
}

bool LCocoaOutlineViewManager::performDragOperation(const appkit::DraggingInfo& info)
{
    if (!DropTakesPart(info))
        return false;
    return pDropTarget->EvPerformDragOperation(info, _outlineView);
}

// Screen points to window pixels -----------------------------------------------------------------

LPointI LCocoaOutlineViewManager::screenPointsToWindowPixels(const appkit::Point& screenPoint)
{
    LWindowHandle content = nullptr;
    // The search starts above the list and stops at the nearest view that belongs to a window
    // object, whose coordinates the result is given in.
    for (appkit::View* at = _outlineView ? _outlineView->Superview() : nullptr; at; at = at->Superview())
        if (LCocoaWindow::GetThisProperty(at)) {
            content = at;
            break;
        }
    appkit::Window* window = content ? content->GetWindow() : nullptr;
    if (!content || !window) {
        LDEBUGPF("Invalid window");
        return LPointI{};
    }
    appkit::Rect inWindow = window->ConvertRectFromScreen(appkit::MakeRect(screenPoint.x, screenPoint.y, 1, 1));
    appkit::Rect inContent = content->ConvertRectFromBase(inWindow);
    // Points become pixels by the window's scale, and adding 0.5 before the cast rounds positive
    // values to the nearest: 10.3 points at scale 2 are 20.6, then 21.1, and end as 21.
    double factor = LMacWindow::GetBackingScaleFactor(content);
    return LPointI{(int)(inContent.origin.x * factor + 0.5), (int)(inContent.origin.y * factor + 0.5)};
}
