/*
 * Supplies the views of an outline list: the list itself, the text field of its cells, the row
 * view and the header cell. The list stores no rows. It finds its manager through the delegate,
 * hands row lookups, drags and reloads to it, and gives a neutral answer when there is none. The
 * text field carries the tree node of its row and weighs it against the list's selection to decide
 * whether a press or the focus is the field's or the list's. BeginUpdates and EndUpdates share a
 * counter and have to be paired.
 */
#include "kitbase/mac/lcocoaoutlineviewimpl.h"

#include <memory>

#include "kitbase/gen/ldebug.h"
#include "kitbase/mac/lassociateddata.h"
#include "kitbase/mac/lcocoaoutlineviewmanager.h"
#include "kitbase/mac/lcommands.h"
#include "platform/appkit/event.h"
#include "platform/appkit/font.h"
#include "platform/appkit/window.h"
#include "platform/corefoundation/notificationcenter.h"

const char kOutlineViewRowNode[] = "";

LCocoaOutlineViewImpl::LCocoaOutlineViewImpl(const appkit::Rect& rect, LWindow* window)
    : appkit::OutlineView(rect), pWindow(window)
{
}

LCocoaOutlineViewImpl::~LCocoaOutlineViewImpl()
{
    // The manager holds a plain pointer to this view, so it has to drop it, and its click handler,
    // before the view is gone.
    if (LCocoaOutlineViewManager* owner = manager())
        owner->forgetView(this);
}

void LCocoaOutlineViewImpl::setID(int cid)
{
    SetTag(cid);
}

LCocoaOutlineViewManager* LCocoaOutlineViewImpl::manager() const
{
    return dynamic_cast<LCocoaOutlineViewManager*>(Delegate());
}

void LCocoaOutlineViewImpl::BeginUpdates()
{
    // Calls may nest and only the outermost pair reaches the base class. Two begins take the
    // counter to 2; the first end makes it 1 and nothing happens, the second makes it 0 and
    // updates resume.
    if (nBeginUpdatesCntr == 0) {
        LTRACEPF("Suspending updates");
        appkit::OutlineView::BeginUpdates();
    }
    nBeginUpdatesCntr++;
}

void LCocoaOutlineViewImpl::EndUpdates()
{
    // An end without a begin is logged and ignored, which keeps the counter from going below zero.
    if (nBeginUpdatesCntr == 0) {
        LDEBUGPF("No prior call to beginUpdates");
        return;
    }
    if (--nBeginUpdatesCntr == 0) {
        LTRACEPF("Resuming updates");
        appkit::OutlineView::EndUpdates();
    }
}

// Lifts the suspension around the block by calling the base class directly. The counter stays as
// it was, so the callers' pending EndUpdates calls still match afterwards. An empty block is
// skipped.
void LCocoaOutlineViewImpl::runBlockEvenIfSuspended(const std::function<void()>& block)
{
    if (!isRedrawSuspended()) {
        if (block)
            block();
        return;
    }
    appkit::OutlineView::EndUpdates();
    if (block)
        block();
    appkit::OutlineView::BeginUpdates();
}

int LCocoaOutlineViewImpl::firstSelectedRow() const
{
    appkit::IndexSet rows = SelectedRowIndexes();
    return rows.empty() ? -1 : rows.front();
}

void LCocoaOutlineViewImpl::scrollByOneRow(bool down)
{
    appkit::Rect visible = VisibleRect();
    // With rows 20 high and the visible top at 60, down scrolls to 80 and up to 40; the horizontal
    // position is kept.
    double step = down ? RowHeight() : -RowHeight();
    ScrollPoint(appkit::Point{visible.origin.x, visible.origin.y + step});
}

// Accepts both kinds of cell that ViewForTableColumn builds: a bare text field, or a cell view
// with the field as a direct child. Deeper levels are not searched.
LCocoaOutlineViewTextField* LCocoaOutlineViewImpl::getTextFieldForCellView(appkit::View* view)
{
    if (!view)
        return nullptr;
    if (auto* field = dynamic_cast<LCocoaOutlineViewTextField*>(view))
        return field;
    for (appkit::View* sub : view->Subviews())
        if (auto* field = dynamic_cast<LCocoaOutlineViewTextField*>(sub))
            return field;
    return nullptr;
}

void LCocoaOutlineViewImpl::KeyDown(const appkit::Event& event)
{
    // Letters typed with Shift, Caps Lock or any other modifier are keys, not a search.
    if (event.modifierFlags & appkit::kEventModifierDeviceIndependentMask) {
        // Type select is off just for this one key, so the next plain letter can start a search
        // again.
        SetAllowsTypeSelect(false);
        appkit::OutlineView::KeyDown(event);
        SetAllowsTypeSelect(true);
        return;
    }
    SetAllowsTypeSelect(true);
    appkit::OutlineView::KeyDown(event);
}

bool LCocoaOutlineViewImpl::BecomeFirstResponder()
{
    bool accepted = appkit::OutlineView::BecomeFirstResponder();
    // The focus command goes out only after the base class has accepted the focus; a refusal stays
    // silent.
    if (accepted)
        LViewSendCommandWithKey(this, keyCmdTVFocusSet, pWindow);
    return accepted;
}

void LCocoaOutlineViewImpl::SetEnabled(bool value)
{
    // The new state has to be set before the reload, because fields built during it copy IsEnabled
    // from the list.
    appkit::OutlineView::SetEnabled(value);
    if (editable() && NumberOfRows() > 0)
        if (LCocoaOutlineViewManager* owner = manager())
            owner->reloadAndRestoreSelections();
}

appkit::TreeNode* LCocoaOutlineViewImpl::ItemAtRow(int row)
{
    LCocoaOutlineViewManager* owner = manager();
    return owner ? owner->treeNodeOfRow(row, nullptr) : nullptr;
}

bool LCocoaOutlineViewImpl::CanDragRowsWithIndexes(const appkit::IndexSet& rows, const appkit::Point& point)
{
    (void)rows;
    (void)point;
    // The selection decides, not the rows or the point passed in: with nothing selected no drag
    // starts.
    return NumberOfSelectedRows() > 0;
}

unsigned LCocoaOutlineViewImpl::DraggingEntered(const appkit::DraggingInfo& info)
{
    LCocoaOutlineViewManager* owner = manager();
    return owner ? owner->draggingEntered(info) : appkit::kDragOperationNone;
}

unsigned LCocoaOutlineViewImpl::DraggingUpdated(const appkit::DraggingInfo& info)
{
    LCocoaOutlineViewManager* owner = manager();
    return owner ? owner->draggingUpdated(info) : appkit::kDragOperationNone;
}

void LCocoaOutlineViewImpl::DraggingExited(const appkit::DraggingInfo& info)
{
    if (LCocoaOutlineViewManager* owner = manager())
        owner->draggingExited(info);
}

void LCocoaOutlineViewImpl::DraggingEnded(const appkit::DraggingInfo& info)
{
    if (LCocoaOutlineViewManager* owner = manager())
        owner->draggingEnded(info);
}

bool LCocoaOutlineViewImpl::PrepareForDragOperation(const appkit::DraggingInfo& info)
{
    LCocoaOutlineViewManager* owner = manager();
    return owner && owner->prepareForDragOperation(info);
}

bool LCocoaOutlineViewImpl::PerformDragOperation(const appkit::DraggingInfo& info)
{
    LCocoaOutlineViewManager* owner = manager();
    return owner && owner->performDragOperation(info);
}

LCocoaOutlineViewTextField::LCocoaOutlineViewTextField(const appkit::Rect& rect) : appkit::CellTextField(rect) {}

LCocoaOutlineViewTextField::~LCocoaOutlineViewTextField()
{
    // The observers added by observeField capture this field as a plain pointer, so they have to
    // go before its memory does.
    cf::NotificationCenter::Default().RemoveObserversOfObject(this);
}

void LCocoaOutlineViewTextField::setRowNode(appkit::TreeNode* node)
{
    if (!node) {
        LAssociatedData::setDataDirect(nullptr, this, kOutlineViewRowNode);
        return;
    }
    // This reference belongs to the shared pointer below, whose deleter releases it. The node
    // therefore outlives its removal from the tree for as long as the field carries it.
    node->Retain();
    std::shared_ptr<void> held(node, [](void* kept) { static_cast<appkit::TreeNode*>(kept)->Release(); });
    LAssociatedData::setDataDirect(held, this, kOutlineViewRowNode);
}

// The pointer is borrowed: it is good while the field keeps this node, and a caller that needs it
// longer has to retain it.
appkit::TreeNode* LCocoaOutlineViewTextField::rowNode() const
{
    return static_cast<appkit::TreeNode*>(LAssociatedData::getDataDirect(this, kOutlineViewRowNode).get());
}

void LCocoaOutlineViewTextField::MouseDown(const appkit::Event& event)
{
    // In a list, a press on the name of a row that is not the one selected alone is the list's own
    // press: it selects the row (with the modifiers' meaning) and gives the list the focus, and
    // opens no editor. Only the name of the row selected alone goes to the field, which opens its
    // editor on a slow second click.
    if (IsEditable() && IsEnabled() && _outlineView && _outlineView->isListView()) {
        appkit::TreeNode* node = rowNode();
        const int row = node ? _outlineView->RowForItem(node) : -1;
        // A field without a node, or whose node has no row, counts as not selected. With rows 2
        // and 5 selected, a press on the name in row 5 also goes to the list, because two rows are
        // selected.
        if (row < 0 || _outlineView->NumberOfSelectedRows() != 1 || !_outlineView->IsRowSelected(row)) {
            appkit::View::MouseDown(event);
            return;
        }
    }
    appkit::CellTextField::MouseDown(event);
}

void LCocoaOutlineViewTextField::RightMouseDown(const appkit::Event& event)
{
    appkit::View::RightMouseDown(event);
}

bool LCocoaOutlineViewTextField::BecomeFirstResponder()
{
    // The same condition as in MouseDown guards the focus, so a field cannot take it for a row
    // other than the selected one. A field without a node is not held back.
    if (IsEditable() && IsEnabled() && _outlineView && _outlineView->isListView())
        if (appkit::TreeNode* node = rowNode())
            if (_outlineView->RowForItem(node) != _outlineView->SelectedRow())
                return false;
    bool accepted = appkit::CellTextField::BecomeFirstResponder();
    if (accepted && _outlineView)
        _outlineView->textFieldReceivedFocus(this);
    return accepted;
}

LCocoaOutlineViewRowImpl::LCocoaOutlineViewRowImpl(const appkit::Rect& rect) : appkit::TableRowView(rect) {}

void LCocoaOutlineViewRowImpl::DrawSelectionInRect(cg::Context& context, const appkit::Rect& dirty)
{
    appkit::TableRowView::DrawSelectionInRect(context, dirty);
}

LCocoaOutlineViewHeaderCell::LCocoaOutlineViewHeaderCell(const std::string& text) : appkit::TableHeaderCell(text)
{
    SetFont(appkit::Font::LabelFontOfSize(appkit::SystemFontSize() - 2));
}

void LCocoaOutlineViewHeaderCell::DrawInteriorWithFrame(cg::Context& context, const appkit::Rect& frame,
                                                        appkit::View* controlView)
{
    if (!HasAttributedTitle())
        return;
    DrawTitle(context, TitleRectForBounds(frame));
    appkit::OutlineView* table = _tableColumn ? _tableColumn->TableView() : nullptr;
    if (!table || table->SortDescriptors().empty())
        return;
    // Only the first sort descriptor counts, so the indicator appears in the one column whose
    // identifier is its key. DrawSortIndicatorWithFrame then still drops it if the list's header
    // is not sortable.
    const appkit::SortDescriptor& first = table->SortDescriptors().front();
    if (first.key == _tableColumn->Identifier())
        DrawSortIndicatorWithFrame(context, frame, controlView, first.ascending, 0);
}

void LCocoaOutlineViewHeaderCell::DrawSortIndicatorWithFrame(cg::Context& context, const appkit::Rect& frame,
                                                             appkit::View* controlView, bool ascending, int priority)
{
    if (_outlineView && _outlineView->sortableHeader())
        appkit::TableHeaderCell::DrawSortIndicatorWithFrame(context, frame, controlView, ascending, priority);
}

appkit::Rect LCocoaOutlineViewHeaderCell::TitleRectForBounds(const appkit::Rect& bounds) const
{
    // Only the origin moves and the width stays. A title the base class puts at x 100 starts at
    // 110 when aligned left and at 80 when aligned right; other alignments keep 100.
    appkit::Rect rect = appkit::TableHeaderCell::TitleRectForBounds(bounds);
    if (Alignment() == appkit::FieldAlignment::Left)
        rect.origin.x += 10;
    else if (Alignment() == appkit::FieldAlignment::Right)
        rect.origin.x -= 20;
    return rect;
}
