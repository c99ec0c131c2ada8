/*
 * Shows a tree of items as a flat table of rows in a Qt tree view, with cells drawn from views the
 * delegate makes. The data source's answers are kept as a depth-first row list; Qt's model only
 * tells the counts and header titles. Before painting, views are made for the rows in sight, and
 * those out of sight are queued for reuse. Selection lives in Qt's selection model. Presses and
 * keys go from the widget to the view, which hands back what it does not take. Delegate and data
 * source calls may change the rows, so entries are looked up again afterwards.
 */
#include "platform/appkit/outlineview.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QCursor>
#include <QDrag>
#include <QDragEnterEvent>
#include <QElapsedTimer>
#include <QFocusEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QPalette>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOption>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolTip>
#include <QTreeView>

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "../coregraphics/context_p.h"
#include "geometry_p.h"
#include "dragging_p.h"
#include "nativewidget_p.h"
#include "platform/appkit/button.h"
#include "platform/appkit/popupbutton.h"
#include "outlineview_p.h"
#include "platform/appkit/tablecellview.h"
#include "platform/appkit/window.h"
#include "platform/corefoundation/notificationcenter.h"
#include "window_p.h"

namespace appkit {

namespace {

class OutlineModel;
class OutlineWidget;
class HeaderWidget;
class CellDelegate;

// Views handed back for reuse kept per identifier, at most this many.
constexpr size_t kMaxReusable = 512;
// The scrollers' thickness, as a scroll view's.
constexpr int kScrollerWidth = 15;

} // namespace

// The state shared by the view, its widget, model and delegate. The view owns it; the Qt objects
// can outlive the view, so they test their view pointer, which the destructor clears.
struct OutlineView::Data {
    struct Row {
        TreeNode* item;
        int level;
        bool expandable;
    };
    // The views of a row in sight: its row view (held by the outline view as a subview) and
    // its cells (held by the row view), one slot per column.
    struct LiveRow {
        TableRowView* rowView = nullptr;
        std::vector<View*> cells;
    };

    // The rows shown, each holding a count of its item.
    std::vector<Row> rows;
    // An index from item to row, built when first asked for. Code that changes the row list must
    // clear rowOfValid, or RowOf answers with old positions.
    mutable std::unordered_map<const TreeNode*, int> rowOf;
    mutable bool rowOfValid = false;
    // Items expanded, each holding a count, also while they are not shown.
    std::unordered_set<TreeNode*> expanded;
    // Keyed by item and not by row number, so a row keeps its views when rows above it come or go.
    std::unordered_map<const TreeNode*, LiveRow> live;
    // Each queued view carries one count, which passes to whoever takes it out through
    // MakeViewWithIdentifier.
    std::map<std::string, std::vector<View*>> reusable;
    OutlineWidget* widget = nullptr;
    OutlineModel* model = nullptr;
    HeaderWidget* header = nullptr;
    CellDelegate* cellDelegate = nullptr;
    // Counts nested BeginUpdates calls; painting is off while it is above zero.
    int batchDepth = 0;
    // Selection changes the view makes itself (clearing on reload) are not told.
    int quiet = 0;
    // The row the selection last grew by.
    const TreeNode* lastSelected = nullptr;
    QString typed;
    QElapsedTimer typedAt;
    // The window system's press being delivered, for the view's own handling of it.
    QMouseEvent* press = nullptr;
    // Has a meaning only while press is set.
    bool pressDouble = false;
    // In content coordinates. It keeps its value after the press, because startDrag reads it to
    // tell where the drag began.
    Point pressPoint;
    // A field whose editing waits for the double-click interval to pass (counted), with its
    // item, and the timer that then starts it.
    CellTextField* editField = nullptr;
    // Not retained: it is only compared and looked up, never read through, so an item that has
    // gone simply gives no row.
    const TreeNode* editItem = nullptr;
    QTimer* editTimer = nullptr;
    // The items of the last plain left press in the rows and of the one before it (null: a press
    // elsewhere or of another kind): a click is a second click when the one before it was on the
    // same row.
    const TreeNode* lastPressItem = nullptr;
    const TreeNode* previousPressItem = nullptr;

    // Null for a row outside the list. The pointer is good only until the list changes, so copy
    // the item out before calling anything that may reload.
    const Row* RowAt(int row) const { return row >= 0 && row < (int)rows.size() ? &rows[(size_t)row] : nullptr; }
    int RowOf(const TreeNode* item) const
    {
        if (!rowOfValid) {
            rowOf.clear();
            rowOf.reserve(rows.size());
            // emplace keeps the first entry, so an item that appears twice is found at its upper
            // row.
            for (size_t at = 0; at < rows.size(); at++)
                rowOf.emplace(rows[at].item, (int)at);
            rowOfValid = true;
        }
        auto found = rowOf.find(item);
        return found == rowOf.end() ? -1 : found->second;
    }
    // The row after the last one below the row.
    int SubtreeEnd(int row) const
    {
        // With levels 0, 1, 2, 1, 0 the subtree of row 0 ends at 4 and that of row 1 at 3. A row
        // without shown children gives row + 1. The row must be a valid one.
        int level = rows[(size_t)row].level;
        int end = row + 1;
        while (end < (int)rows.size() && rows[(size_t)end].level > level)
            end++;
        return end;
    }
};

namespace {

// A flat model: nesting is kept in Row::level and drawn by the widget, so Qt never sees children.
// It carries no cell data, since CellDelegate paints from the views. The begin and end calls are
// opened up because OutlineView changes the row list itself.
class OutlineModel : public QAbstractTableModel {
public:
    OutlineModel(OutlineView* owner, OutlineView::Data* rows) : view(owner), d(rows) {}
    OutlineView* view;
    OutlineView::Data* d;

    int rowCount(const QModelIndex& parent) const override
    {
        // The flat rows have no children, so a valid parent gives zero. So does a model whose view
        // is gone, which keeps Qt from asking for rows that no longer exist.
        return parent.isValid() || !view ? 0 : (int)d->rows.size();
    }
    int columnCount(const QModelIndex& parent) const override
    {
        return parent.isValid() || !view ? 0 : (int)view->TableColumns().size();
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        (void)index;
        (void)role;
        return QVariant();
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (!view || orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
            section >= (int)view->TableColumns().size())
            return QVariant();
        return QString::fromStdString(view->TableColumns()[(size_t)section]->HeaderCell()->Title());
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        (void)index;
        // Qt starts a drag only on items with the drag flag; whether rows may really be dragged is
        // decided in startDrag.
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    }

    using QAbstractTableModel::beginInsertColumns;
    using QAbstractTableModel::beginInsertRows;
    using QAbstractTableModel::beginRemoveRows;
    using QAbstractTableModel::beginResetModel;
    using QAbstractTableModel::endInsertColumns;
    using QAbstractTableModel::endInsertRows;
    using QAbstractTableModel::endRemoveRows;
    using QAbstractTableModel::endResetModel;
};

// The column header: each section drawn by its column's header cell.
class HeaderWidget : public QHeaderView {
public:
    explicit HeaderWidget(OutlineView* owner) : QHeaderView(Qt::Horizontal), view(owner)
    {
        setSectionsClickable(true);
        setSectionsMovable(false);
        // The header cell draws the whole section, so Qt's own sort arrow is kept out.
        setSortIndicatorShown(false);
        setHighlightSections(false);
        setStretchLastSection(false);
        setMinimumSectionSize(1);
    }
    OutlineView* view;

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        // The toolkit's header takes only the left button; the right one is the header view's.
        if (event->button() == Qt::RightButton && view && view->HeaderView()) {
            DeliverMousePress(this, *event, view->HeaderView(), 1);
            return;
        }
        QHeaderView::mousePressEvent(event);
    }
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override
    {
        if (!view || logicalIndex < 0 || logicalIndex >= (int)view->TableColumns().size())
            return;
        TableColumn* column = view->TableColumns()[(size_t)logicalIndex];
        // The context's size is in device pixels: a viewport 200 points wide at scale 2 gives 400.
        double scale = std::max(1.0, devicePixelRatioF());
        auto context = cg::CreateContextOverPainter(painter, (int)std::lround(viewport()->width() * scale),
                                                    (int)std::lround(viewport()->height() * scale), scale, true);
        column->HeaderCell()->DrawWithFrame(*context, MakeRect(rect.x(), rect.y(), rect.width(), rect.height()), view);
    }
};

// Paints a cell from its views.
class CellDelegate : public QStyledItemDelegate {
public:
    explicit CellDelegate(OutlineView* owner, QObject* parent) : QStyledItemDelegate(parent), view(owner) {}
    OutlineView* view;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        (void)option;
        (void)index;
        // Only the height counts: with uniform row heights Qt uses one row's height for all. The
        // width is a token one, since column widths come from TableColumn.
        return QSize(1, view ? (int)std::lround(view->RowHeight()) : 17);
    }
};

// The Qt side of the view. It turns Qt's events into calls on the OutlineView and keeps Qt's own
// handling reachable through BasePress and BaseKey. d is null while the view is being built, and
// both pointers are null once it is destroyed, so handlers test them first.
class OutlineWidget : public QTreeView {
public:
    OutlineWidget(OutlineView* owner, OutlineView::Data* rows);
    OutlineView* view;
    OutlineView::Data* d;

    // The window system's own handling of a press or a key.
    void BasePress(QMouseEvent* event, bool isDouble)
    {
        // Remembers that Qt has seen this press, so that its moves and its release are passed on
        // too.
        pressedByToolkit = true;
        if (isDouble)
            QTreeView::mouseDoubleClickEvent(event);
        else
            QTreeView::mousePressEvent(event);
    }
    void BaseKey(QKeyEvent* event);
    // Qt puts layouts off until later; running the pending one now makes the scroll bars' ranges
    // fit the current rows.
    void LayoutNow() { executeDelayedItemsLayout(); }
    int HorizontalOffset() const { return horizontalOffset(); }
    int VerticalOffset() const { return verticalOffset(); }
    // A point of the rows area (its pixels) in the content.
    Point ContentPoint(const QPointF& at) const
    {
        // With the rows scrolled down by 40, a point at y = 5 of the viewport is at y = 45 of the
        // content.
        return Point{at.x() + horizontalOffset(), at.y() + verticalOffset()};
    }

protected:
    void paintEvent(QPaintEvent* event) override;
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // Emptied because the model is flat and Qt knows no branches; drawRow paints the disclosure
    // triangles.
    void drawBranches(QPainter*, const QRect&, const QModelIndex&) const override {}
    void mousePressEvent(QMouseEvent* event) override { Press(event, false); }
    void mouseDoubleClickEvent(QMouseEvent* event) override { Press(event, true); }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // Only a press the toolkit saw has a release for it.
        if (pressedByToolkit)
            QTreeView::mouseReleaseEvent(event);
        pressedByToolkit = false;
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        // With the left button down, moves reach Qt only if it saw the press. Otherwise a press
        // taken by a cell or a triangle would turn into a selection or a drag.
        if (!(event->buttons() & Qt::LeftButton) || pressedByToolkit)
            QTreeView::mouseMoveEvent(event);
    }
    void keyPressEvent(QKeyEvent* event) override { Key(event, true); }
    void keyReleaseEvent(QKeyEvent* event) override { Key(event, false); }
    void keyboardSearch(const QString& search) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index, const QEvent* event) const override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override
    {
        QTreeView::focusOutEvent(event);
        // The selection is drawn differently without the focus, so the rows have to be painted
        // again.
        viewport()->update();
    }
    bool viewportEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void updateGeometries() override;
    void startDrag(Qt::DropActions actions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void Press(QMouseEvent* event, bool isDouble);
    // A pull-down inside a cell has no widget in sight: pressed, its widget is put over the cell
    // while its menu is open (an editor opened on demand). False for any other view.
    bool OpenCellPopUp(View* target, View* rowView);
    void Key(QKeyEvent* event, bool down);
    DraggingInfo InfoOf(const QDropEvent& event) const;

    bool pressedByToolkit = false;
    // A leave event carries no position, so DraggingExited is given the last one known.
    DraggingInfo lastDrag;
};

} // namespace

namespace {

OutlineWidget* WidgetOfOutline(const OutlineView& view)
{
    // The constructor gives the view this kind of widget, so the cast holds. The result is null
    // once the widget is gone.
    return static_cast<OutlineWidget*>(WidgetOf(&view));
}

double ScaleOf(const QWidget* widget)
{
    return std::max(1.0, widget->devicePixelRatioF());
}

// A check box of a cell: a square of 12 points centred in the button's bounds, with a tick
// when it is on.
void PaintCellCheckBox(cg::Context& context, const Button& box)
{
    Rect bounds = box.Bounds();
    // A cell 40 by 17 gets the full 12 points, one 40 by 10 gets 8, so a margin is left in low
    // rows. At 2 or less nothing is drawn.
    double side = std::min(12.0, std::min(bounds.size.width, bounds.size.height) - 2);
    if (side <= 2)
        return;
    double left = bounds.origin.x + (bounds.size.width - side) / 2;
    double top = bounds.origin.y + (bounds.size.height - side) / 2;
    double grey = box.IsEnabled() ? 1 : 0.9;
    context.SetRGBFillColor(grey, grey, grey, 1);
    context.FillRect(MakeRect(left, top, side, side));
    double edge = box.IsEnabled() ? 0.45 : 0.7;
    context.SetRGBStrokeColor(edge, edge, edge, 1);
    context.SetLineWidth(1);
    context.BeginPath();
    // Inset by half the line width, so that the one-point line falls wholly inside the filled
    // square: for a side of 12 it runs from 0.5 to 11.5.
    context.AddRect(MakeRect(left + 0.5, top + 0.5, side - 1, side - 1));
    context.StrokePath();
    // Any state but off shows the tick, a mixed one included.
    if (box.State() == kControlStateOff)
        return;
    context.SetRGBStrokeColor(0.1, 0.3, 0.75, 1);
    context.SetLineWidth(2);
    context.BeginPath();
    context.MoveToPoint(left + side * 0.22, top + side * 0.52);
    context.AddLineToPoint(left + side * 0.42, top + side * 0.74);
    context.AddLineToPoint(left + side * 0.80, top + side * 0.26);
    context.StrokePath();
}

// The view and those inside it, drawn where the view lies (points of the context).
void PaintTree(cg::Context& context, View* view, double x, double y)
{
    if (view->IsHidden())
        return;
    // Only views without a widget of their own are drawn through DrawRect. A view with one is
    // skipped here, except for the check box below, but its subviews are still visited.
    if (!view->Native() && view->DrawsItself()) {
        context.SaveGState();
        context.TranslateCTM(x, y);
        Rect bounds = view->Bounds();
        // The cells' own fields and images stay inside their bounds; any other view is clipped.
        if (!dynamic_cast<CellTextField*>(view) && !dynamic_cast<CellImageView*>(view)) {
            context.BeginPath();
            context.AddRect(bounds);
            context.Clip();
        }
        view->DrawRect(context, bounds);
        context.RestoreGState();
    } else if (auto* box = dynamic_cast<Button*>(view); box && box->ButtonType() == kButtonTypeSwitch) {
        // A check box inside a cell: its widget is not in sight, the row draws it.
        context.SaveGState();
        context.TranslateCTM(x, y);
        PaintCellCheckBox(context, *box);
        context.RestoreGState();
    }
    // The graphics state was restored above, so the position is passed down as numbers: a subview
    // at x = 6 in a view at 100 is drawn at 106. Subviews come after their parent and so lie on
    // top of it, and the parent's clip does not bind them.
    for (View* sub : view->Subviews())
        PaintTree(context, sub, x + sub->Frame().origin.x, y + sub->Frame().origin.y);
}

// Goes through the whole cell, since a text field may sit at any depth inside it.
void SetCellStyle(View* view, BackgroundStyle style)
{
    if (auto* field = dynamic_cast<CellTextField*>(view))
        field->SetBackgroundStyle(style);
    for (View* sub : view->Subviews())
        SetCellStyle(sub, style);
}

// The deepest view of the tree under the point (the view's own coordinates).
View* DeepestAt(View* view, const Point& point)
{
    const std::vector<View*>& subs = view->Subviews();
    // Goes backwards because later subviews are painted on top, and the topmost one under the
    // point has to win.
    for (auto it = subs.rbegin(); it != subs.rend(); ++it) {
        View* sub = *it;
        Rect frame = sub->Frame();
        // The far edges are left out, so a point on the border of two neighbours belongs to only
        // one of them.
        if (sub->IsHidden() || point.x < frame.MinX() || point.x >= frame.MaxX() || point.y < frame.MinY() ||
            point.y >= frame.MaxY())
            continue;
        return DeepestAt(sub, Point{point.x - frame.origin.x, point.y - frame.origin.y});
    }
    return view;
}

// Joins neighbouring rows into ranges, so that Qt gets few of them: {2, 3, 4, 7} becomes 2 to 4
// and 7. The rows must be sorted and without duplicates.
QItemSelection SelectionOfRows(QAbstractItemModel* model, const IndexSet& rows)
{
    QItemSelection selection;
    int columns = std::max(1, model->columnCount(QModelIndex()));
    for (size_t at = 0; at < rows.size();) {
        size_t end = at + 1;
        while (end < rows.size() && rows[end] == rows[end - 1] + 1)
            end++;
        selection.select(model->index(rows[at], 0), model->index(rows[end - 1], columns - 1));
        at = end;
    }
    return selection;
}

} // namespace

// The views of rows, made and handed back; the rows' list.
struct OutlineViewRows {
    using Row = OutlineView::Data::Row;
    using LiveRow = OutlineView::Data::LiveRow;

    // The children shown under the item (its own expanded children's children too), asked of
    // the data source now.
    static void AppendSubtree(OutlineView& view, TreeNode* parent, int level, std::vector<Row>& out)
    {
        OutlineViewDataSource* source = view.dataSource;
        // Without a data source the list simply stays empty.
        if (!source)
            return;
        int count = source->NumberOfChildrenOfItem(view, parent);
        for (int at = 0; at < count; at++) {
            TreeNode* child = source->ChildOfItem(view, at, parent);
            if (!child)
                continue;
            bool expandable = source->IsItemExpandable(view, child);
            // This count belongs to the Row entry; ReleaseRows gives it back when the entry leaves
            // the list.
            child->Retain();
            out.push_back(Row{child, level, expandable});
            // The parent is already in the list, so its children follow directly below it.
            // Expansion is read from the kept set, which is how a reloaded tree opens the same
            // items again.
            if (expandable && view.d->expanded.count(child))
                AppendSubtree(view, child, level + 1, out);
        }
    }

    // Releases the range from "from" up to but not including "to". It leaves the entries in place,
    // so the caller must drop them.
    static void ReleaseRows(std::vector<Row>& rows, size_t from, size_t to)
    {
        for (size_t at = from; at < to; at++)
            rows[at].item->Release();
    }

    // The window's first responder lies in the row view.
    static bool HoldsFirstResponder(const OutlineView& view, const TableRowView* rowView)
    {
        Window* window = view.GetWindow();
        View* first = window ? window->FirstResponder() : nullptr;
        return first && rowView && first->IsDescendantOf(rowView);
    }

    // The field of the view's rows being edited now; null when none is.
    static CellTextField* EditingField(const OutlineView& view)
    {
        // Looks at the window's first responder, since a field is edited only while it has that
        // role, and then checks that the field belongs to this view and not to another one in the
        // window.
        Window* window = view.GetWindow();
        auto* field = window ? dynamic_cast<CellTextField*>(window->FirstResponder()) : nullptr;
        return field && field->IsEditing() && field->IsDescendantOf(&view) ? field : nullptr;
    }

    static void CancelPendingEdit(OutlineView& view)
    {
        if (view.d->editTimer)
            view.d->editTimer->stop();
        if (CellTextField* field = view.d->editField) {
            // Cleared before the Release, so that code run by it finds no pending edit.
            view.d->editField = nullptr;
            view.d->editItem = nullptr;
            field->Release();
        }
    }

    static void StartPendingEdit(OutlineView& view)
    {
        CellTextField* field = view.d->editField;
        const TreeNode* item = view.d->editItem;
        // Taken out of the shared state before anything is called, since making the field first
        // responder can run code that asks for another edit.
        view.d->editField = nullptr;
        view.d->editItem = nullptr;
        if (!field)
            return;
        Window* window = view.GetWindow();
        const int row = view.d->RowOf(item);
        // Much can change during the wait. The edit starts only if the window is still key, the
        // list still has the focus, and the field still shows the same item as the only selected
        // row. The row test is needed because a field may have been reused for another item.
        if (window && window->IsKeyWindow() && window->FirstResponder() == &view && field->IsDescendantOf(&view) &&
            row >= 0 && view.RowForView(field) == row && view.NumberOfSelectedRows() == 1 && view.IsRowSelected(row))
            window->MakeFirstResponder(field);
        // Gives back the count that EditAfterClick took, whether or not the edit started.
        field->Release();
    }

    // An editing inside the row views ends first (the outline view takes the focus).
    static void EndEditingIn(OutlineView& view, const TableRowView* rowView)
    {
        // Moving the focus to the outline view is what ends the edit. Code run by that may change
        // the rows, so callers must look their entries up again.
        if (HoldsFirstResponder(view, rowView))
            view.GetWindow()->MakeFirstResponder(&view);
    }

    static void Enqueue(OutlineView& view, View* reused)
    {
        // Takes over one count from the caller: the queue keeps it, or it is released when the
        // identifier already has 512 views waiting.
        std::vector<View*>& queue = view.d->reusable[reused->Identifier()];
        if (queue.size() >= kMaxReusable) {
            reused->Release();
            return;
        }
        queue.push_back(reused);
    }

    // The row's views go back for reuse (the outline view keeps one count of each).
    static void Recycle(OutlineView& view, LiveRow& live)
    {
        for (View*& cell : live.cells) {
            if (!cell)
                continue;
            // The superview's count may be the only one, so the view is retained before it is
            // removed. Enqueue then takes that count over.
            cell->Retain();
            cell->RemoveFromSuperview();
            Enqueue(view, cell);
            cell = nullptr;
        }
        if (TableRowView* rowView = live.rowView) {
            live.rowView = nullptr;
            rowView->Retain();
            rowView->RemoveFromSuperview();
            // A queued row view has no item, so RowForView answers -1 for it rather than naming
            // the row it last stood for.
            OutlineViewAccess::SetRowState(*rowView, nullptr, false, false);
            Enqueue(view, rowView);
        }
    }

    static void RecycleAll(OutlineView& view)
    {
        // An editing inside the rows ends first; what it runs may change the rows.
        Window* window = view.GetWindow();
        View* first = window ? window->FirstResponder() : nullptr;
        if (first && first != &view && first->IsDescendantOf(&view))
            window->MakeFirstResponder(&view);
        // The map is emptied before the views are taken apart, so that code called from the loop
        // finds no half-removed rows.
        auto live = std::move(view.d->live);
        view.d->live.clear();
        for (auto& entry : live)
            Recycle(view, entry.second);
    }

    static void RecycleItem(OutlineView& view, const TreeNode* item)
    {
        auto found = view.d->live.find(item);
        if (found == view.d->live.end())
            return;
        if (HoldsFirstResponder(view, found->second.rowView)) {
            EndEditingIn(view, found->second.rowView);
            // Ending the edit can run code that reloads, which would leave the iterator dangling,
            // so the entry is searched again.
            found = view.d->live.find(item);
            if (found == view.d->live.end())
                return;
        }
        LiveRow live = found->second;
        // Copied and erased first, so that the row already counts as having no views while they
        // are being removed.
        view.d->live.erase(found);
        Recycle(view, live);
    }

    static Rect CellFrameInRow(const OutlineView& view, int column, int level)
    {
        Rect cell = view.FrameOfCellAtColumn(column, 0);
        (void)level;
        return MakeRect(cell.origin.x, 0, cell.size.width, cell.size.height);
    }

    // Makes the row's views when it has none; its live entry.
    static LiveRow* EnsureLive(OutlineView& view, int row)
    {
        const Row* entry = view.d->RowAt(row);
        if (!entry)
            return nullptr;
        TreeNode* item = entry->item;
        auto found = view.d->live.find(item);
        // A row that already has views returns here, so it costs little to call this for each
        // visible row on each paint.
        if (found != view.d->live.end())
            return &found->second;
        OutlineViewDelegate* delegate = view.delegate;
        TableRowView* rowView = delegate ? delegate->RowViewForItem(view, item) : nullptr;
        // The delegate may decline by returning null; the plain row view then stands in. Either
        // way one count is held here, and it is dropped once the view has its superview.
        if (!rowView)
            rowView = new TableRowView(view.RectOfRow(row));
        rowView->SetFrame(view.RectOfRow(row));
        view.AddSubview(rowView);
        rowView->Release();
        OutlineViewAccess::SetRowState(*rowView, item, view.IsRowSelected(row), false);
        // Entered in the map before the cells are asked for, so a reload inside the delegate finds
        // the row view and recycles it. The check in the loop relies on that.
        LiveRow& live = view.d->live[item];
        live.rowView = rowView;
        live.cells.assign(view.columns.size(), nullptr);
        for (size_t column = 0; column < view.columns.size(); column++) {
            // A hidden column keeps an empty slot, so that slots and columns have the same
            // numbers.
            if (!delegate || view.columns[column]->IsHidden())
                continue;
            View* cell = delegate->ViewForTableColumn(view, view.columns[column], item);
            if (!cell)
                continue;
            // The delegate may have reloaded meanwhile: the row's views go with the rest.
            auto again = view.d->live.find(item);
            if (again == view.d->live.end() || again->second.rowView != rowView) {
                cell->Release();
                return nullptr;
            }
            Rect frame = view.FrameOfCellAtColumn((int)column, row);
            // The row view already stands at the row's y, so the cell's y within it is 0.
            cell->SetFrame(MakeRect(frame.origin.x, 0, frame.size.width, frame.size.height));
            rowView->AddSubview(cell);
            cell->Release();
            again->second.cells[column] = cell;
        }
        if (delegate)
            delegate->DidAddRowView(view, rowView, row);
        // DidAddRowView is the delegate's code too and may have removed the row, so the entry is
        // looked up once more. Callers must expect null.
        found = view.d->live.find(item);
        return found == view.d->live.end() ? nullptr : &found->second;
    }

    // The views of the rows in sight exist; those of rows gone from sight go back for reuse.
    static void PrepareVisible(OutlineView& view)
    {
        OutlineWidget* widget = WidgetOfOutline(view);
        // With no rows or no widget nothing can be in sight, so the remaining views all go back.
        if (!widget || view.d->rows.empty()) {
            if (!view.d->live.empty())
                RecycleAll(view);
            return;
        }
        Rect visible = view.VisibleRect();
        double height = view.RowHeight();
        int first = std::max(0, (int)std::floor(visible.origin.y / height));
        // With rows of 20 and the area from y = 30 to 130 this gives rows 1 to 6. The small
        // subtraction keeps out a row that only touches the lower edge: for a bottom of exactly
        // 120 the last row is 5, not 6.
        int last = std::min((int)view.d->rows.size() - 1, (int)std::floor((visible.MaxY() - 0.001) / height));
        // Collected first, since RecycleItem erases from the map that the loop below walks
        // through.
        std::vector<const TreeNode*> gone;
        for (auto& entry : view.d->live) {
            int row = view.d->RowOf(entry.first);
            // A row being edited keeps its views when scrolled out of sight, or the edit would
            // end. An item no longer in the list has row -1, which is below any first row and so
            // counts as gone.
            if ((row < first || row > last) && !HoldsFirstResponder(view, entry.second.rowView))
                gone.push_back(entry.first);
        }
        for (const TreeNode* item : gone)
            RecycleItem(view, item);
        for (int row = first; row <= last; row++)
            EnsureLive(view, row);
    }

    // Row and cell frames follow the rows' places and the columns' widths.
    static void LayoutLive(OutlineView& view)
    {
        for (auto& entry : view.d->live) {
            int row = view.d->RowOf(entry.first);
            if (row < 0 || !entry.second.rowView)
                continue;
            entry.second.rowView->SetFrame(view.RectOfRow(row));
            for (size_t column = 0; column < entry.second.cells.size(); column++)
                if (View* cell = entry.second.cells[column]) {
                    Rect frame = view.FrameOfCellAtColumn((int)column, row);
                    cell->SetFrame(MakeRect(frame.origin.x, 0, frame.size.width, frame.size.height));
                }
        }
        // The editor of a field has to follow its cell, whose frame may just have changed.
        PlaceEditors(view);
    }

    static void PlaceEditors(OutlineView& view)
    {
        Window* window = view.GetWindow();
        if (auto* field = window ? dynamic_cast<CellTextField*>(window->FirstResponder()) : nullptr)
            if (field->IsEditing() && field->IsDescendantOf(&view))
                OutlineViewAccess::PlaceEditor(*field);
    }

    static void InsertRows(OutlineView& view, int at, std::vector<Row>& added)
    {
        if (added.empty())
            return;
        auto& rows = view.d->rows;
        // Qt wants the last row inclusive: two rows added at 3 are announced as 3 to 4. The list
        // must change between the begin and end calls, and the items' counts pass over with the
        // entries.
        view.d->model->beginInsertRows(QModelIndex(), at, at + (int)added.size() - 1);
        rows.insert(rows.begin() + at, added.begin(), added.end());
        // Cleared before endInsertRows, because its signals can lead to code that asks for a row
        // number.
        view.d->rowOfValid = false;
        view.d->model->endInsertRows();
    }

    static void RemoveRows(OutlineView& view, int from, int to)
    {
        if (to <= from)
            return;
        auto& rows = view.d->rows;
        // The views go first, while the list still holds the items they belong to.
        for (int row = from; row < to; row++)
            RecycleItem(view, rows[(size_t)row].item);
        view.d->model->beginRemoveRows(QModelIndex(), from, to - 1);
        // The entries are kept aside so that the items are released only after Qt has heard of the
        // removal. Releasing one earlier could delete an item that the list still names.
        std::vector<Row> gone(rows.begin() + from, rows.begin() + to);
        rows.erase(rows.begin() + from, rows.begin() + to);
        view.d->rowOfValid = false;
        view.d->model->endRemoveRows();
        ReleaseRows(gone, 0, gone.size());
    }

    // Expanded items held only by the view are gone from the tree: they are let go.
    static void PruneExpanded(OutlineView& view)
    {
        // Repeated until a pass finds nothing, because letting a parent go can drop the last
        // outside count of its children, which may have been passed already.
        for (bool again = true; again;) {
            again = false;
            for (auto it = view.d->expanded.begin(); it != view.d->expanded.end();) {
                // A count of 1 is the set's own. The rows' counts must have been given back before
                // this runs, or shown items would hide the fact.
                if ((*it)->RetainCount() == 1) {
                    TreeNode* gone = *it;
                    it = view.d->expanded.erase(it);
                    gone->Release();
                    again = true;
                } else {
                    ++it;
                }
            }
        }
    }
};

void CellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    OutlineView::Data* d = view->data_();
    const OutlineView::Data::Row* row = d->RowAt(index.row());
    if (!row || index.column() < 0)
        return;
    auto found = d->live.find(row->item);
    // A row without views is left blank; PrepareVisible normally made them at the start of the
    // same paint.
    if (found == d->live.end() || index.column() >= (int)found->second.cells.size())
        return;
    View* cell = found->second.cells[(size_t)index.column()];
    if (!cell)
        return;
    const QWidget* area = d->widget->viewport();
    double scale = ScaleOf(area);
    bool emphasized = found->second.rowView && found->second.rowView->IsSelected() &&
                      OutlineViewAccess::RowEmphasized(*found->second.rowView);
    // Set just before drawing, because a change of selection updates only the row views and leaves
    // the cells' look to the next paint.
    SetCellStyle(cell, emphasized ? BackgroundStyle::Emphasized : BackgroundStyle::Normal);
    painter->save();
    auto context = cg::CreateContextOverPainter(painter, (int)std::lround(area->width() * scale),
                                                (int)std::lround(area->height() * scale), scale, true);
    PaintTree(*context, cell, option.rect.x(), option.rect.y());
    // The context draws through the painter, so it is ended before the painter's state is
    // restored.
    context.reset();
    painter->restore();
    // A pull-down cell, its widget out of sight: its title and the arrow of its menu.
    if (auto* popUp = dynamic_cast<PopUpButton*>(cell); popUp && !popUp->IsHidden()) {
        QWidget* push = WidgetOf(popUp);
        // While its menu is open the button has the rows area as parent and shows itself. Only a
        // parentless one is painted here.
        if (push && !push->parentWidget()) {
            const QWidget* owner = d->widget;
            QRect place = option.rect.adjusted(2, 0, -2, 0);
            // In a row 17 high the arrow is 10 square, and in one lower than 10 it shrinks to the
            // height. The title's space ends 4 points before it, and a longer title is cut with an
            // ellipsis.
            int arrow = std::min(place.height(), 10);
            QStyleOption indicator;
            indicator.initFrom(owner);
            indicator.rect = QRect(place.right() - arrow, place.center().y() - arrow / 2, arrow, arrow);
            if (!popUp->IsEnabled())
                indicator.state &= ~QStyle::State_Enabled;
            owner->style()->drawPrimitive(QStyle::PE_IndicatorArrowDown, &indicator, painter, owner);
            QRect text = place.adjusted(0, 0, -arrow - 4, 0);
            painter->save();
            painter->setPen(owner->palette().color(popUp->IsEnabled() ? QPalette::Active : QPalette::Disabled,
                                                   QPalette::Text));
            painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                              painter->fontMetrics().elidedText(QString::fromStdString(popUp->Title()),
                                                                Qt::ElideRight, text.width()));
            painter->restore();
        }
    }
}

OutlineWidget::OutlineWidget(OutlineView* owner, OutlineView::Data* rows) : view(owner), d(rows)
{
    // RectOfRow and RowAtPoint count on equal heights, as they find a row's place by multiplying
    // and dividing.
    setUniformRowHeights(true);
    // Qt's own tree features are turned off here and below. With a flat model they would only add
    // empty space or take clicks that MouseDown handles.
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setExpandsOnDoubleClick(false);
    setIndentation(0);
    setAllColumnsShowFocus(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Offsets are then in pixels and not in rows, as ContentPoint, VisibleRect and ScrollPoint
    // need.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Text is edited through the cells' own fields and never through a Qt item editor.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    verticalScrollBar()->setFixedWidth(kScrollerWidth);
    horizontalScrollBar()->setFixedHeight(kScrollerWidth);
}

void OutlineWidget::paintEvent(QPaintEvent* event)
{
    if (view && d) {
        // Making views calls the delegate, which may drop the last outside reference to the view.
        // The pointers are tested again below because the view can be gone after the Release.
        view->Retain();
        OutlineViewRows::PrepareVisible(*view);
        view->Release();
    }
    if (view && d && view->HasBackgroundDrawing()) {
        view->Retain();
        // What the view draws over its background, in the content's points.
        QPainter painter(viewport());
        double scale = ScaleOf(viewport());
        auto context = cg::CreateContextOverPainter(&painter, (int)std::lround(viewport()->width() * scale),
                                                    (int)std::lround(viewport()->height() * scale), scale, true);
        // Shifts the drawing by the scroll position, so that the view can draw in content
        // coordinates.
        context->TranslateCTM(-horizontalOffset(), -verticalOffset());
        view->DrawBackgroundInClipRect(*context, view->VisibleRect());
        // Both the context and the painter must be finished before Qt's paint event opens its own
        // painter on the same viewport.
        context.reset();
        painter.end();
        view->Release();
    }
    QTreeView::paintEvent(event);
}

void OutlineWidget::drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (!view || !d)
        return;
    int row = index.row();
    const OutlineView::Data::Row* entry = d->RowAt(row);
    if (!entry)
        return;
    auto found = d->live.find(entry->item);
    double height = view->RowHeight();
    double top = option.rect.y();
    double left = -horizontalOffset();
    if (found == d->live.end() || !found->second.rowView)
        return;
    TableRowView* rowView = found->second.rowView;
    bool selected = selectionModel() && selectionModel()->isRowSelected(row, QModelIndex());
    // A cell's editor is a child of this widget, so the selection keeps its active look while a
    // cell is being edited.
    bool emphasized = hasFocus() || (QApplication::focusWidget() && isAncestorOf(QApplication::focusWidget()));
    // Set before the row view draws, since both its background and the cells' text style depend on
    // it.
    OutlineViewAccess::SetRowState(*rowView, entry->item, selected, emphasized);
    // The row's own background and selection, then each cell through the delegate.
    painter->save();
    double scale = ScaleOf(viewport());
    auto context = cg::CreateContextOverPainter(painter, (int)std::lround(viewport()->width() * scale),
                                                (int)std::lround(viewport()->height() * scale), scale, true);
    context->SaveGState();
    context->TranslateCTM(left, top);
    Rect bounds = rowView->Bounds();
    rowView->DrawRect(*context, bounds);
    context->RestoreGState();
    context.reset();
    painter->restore();
    for (size_t column = 0; column < found->second.cells.size(); column++) {
        View* cell = found->second.cells[column];
        // A column can be hidden after the row's cells were made, so the header is asked here as
        // well.
        if (!cell || header()->isSectionHidden((int)column))
            continue;
        Rect frame = cell->Frame();
        QStyleOptionViewItem cellOption = option;
        // The cell's frame is relative to the row view, so the row's place in the viewport is
        // added. The result is widened to whole pixels.
        cellOption.rect = QRectF(left + frame.origin.x, top + frame.origin.y, frame.size.width, frame.size.height)
                              .toAlignedRect();
        itemDelegate()->paint(painter, cellOption, model()->index(row, (int)column));
    }
    TableColumn* outline = view->OutlineTableColumn();
    if (outline && entry->expandable && !outline->IsHidden()) {
        int column = view->ColumnWithIdentifier(outline->Identifier());
        Rect columnRect = view->RectOfColumn(column);
        double indent = view->IndentationPerLevel();
        QStyleOption branch;
        // The triangle takes the strip of its own level: at level 2 with 16 points per level it
        // starts 32 points into the column. MouseDown tests the same strip, so the two must be
        // changed together.
        branch.rect = QRectF(left + columnRect.origin.x + entry->level * indent, top, indent, height).toAlignedRect();
        branch.state = QStyle::State_Children | QStyle::State_Item;
        if (d->expanded.count(entry->item))
            branch.state |= QStyle::State_Open;
        if (isEnabled())
            branch.state |= QStyle::State_Enabled;
        branch.palette = palette();
        style()->drawPrimitive(QStyle::PE_IndicatorBranch, &branch, painter, this);
    }
}

void OutlineWidget::Press(QMouseEvent* event, bool isDouble)
{
    if (!view || !d) {
        QTreeView::mousePressEvent(event);
        return;
    }
    pressedByToolkit = false;
    // A press in the rows leaves a text being edited there as it was (the person went elsewhere:
    // the editor takes the presses on itself), and ends the wait of a slow second click.
    OutlineView* held = view;
    held->Retain();
    OutlineViewRows::CancelPendingEdit(*held);
    if (CellTextField* editing = OutlineViewRows::EditingField(*held))
        editing->AbortEditing();
    held->Release();
    // Ending the edit may have led to the view's destruction, which clears these pointers.
    if (!view || !d)
        return;
    Point at = ContentPoint(event->position());
    View* target = view;
    View* rowView = nullptr;
    int row = view->RowAtPoint(at);
    const OutlineView::Data::Row* pressed = d->RowAt(row);
    const bool plainLeft = event->button() == Qt::LeftButton &&
                           !(event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier |
                                                   Qt::MetaModifier));
    // EditAfterClick compares these two to tell a second click on a row from a first one. A press
    // with a modifier, with another button or outside the rows stores null and so breaks the pair.
    d->previousPressItem = d->lastPressItem;
    d->lastPressItem = plainLeft && pressed ? pressed->item : nullptr;
    if (const OutlineView::Data::Row* entry = pressed) {
        auto found = d->live.find(entry->item);
        if (found != d->live.end() && found->second.rowView) {
            rowView = found->second.rowView;
            Rect frame = rowView->Frame();
            // The point is made relative to the row view, as DeepestAt expects. Without views for
            // the row, the outline view itself stays the target.
            target = DeepestAt(rowView, Point{at.x - frame.origin.x, at.y - frame.origin.y});
        }
    }
    // A double click is left out, so it goes on to the cell like any other press.
    if (event->button() == Qt::LeftButton && !isDouble && rowView && OpenCellPopUp(target, rowView))
        return;
    if (event->button() != Qt::LeftButton && event->button() != Qt::RightButton) {
        QTreeView::mousePressEvent(event);
        return;
    }
    // The handler may reload the list or close the window, so both the view and the cell are held
    // until the shared press state has been put back.
    view->Retain();
    target->Retain();
    // Saved and put back, because a handler can run an event loop in which another press arrives
    // before this one returns.
    QMouseEvent* before = d->press;
    bool beforeDouble = d->pressDouble;
    d->press = event;
    d->pressDouble = isDouble;
    d->pressPoint = at;
    // MouseDown finds the Qt event in d->press during this call and can pass it on through
    // BasePress.
    DeliverMousePress(viewport(), *event, target, isDouble ? 2 : 1);
    d->press = before;
    d->pressDouble = beforeDouble;
    target->Release();
    view->Release();
}

bool OutlineWidget::OpenCellPopUp(View* target, View* rowView)
{
    auto* popUp = dynamic_cast<PopUpButton*>(target);
    // A guarded pointer, since the button can be destroyed while its menu runs.
    QPointer<QPushButton> push = popUp ? qobject_cast<QPushButton*>(WidgetOf(popUp)) : nullptr;
    // A button that has a parent is already in use, so its menu is not opened a second time.
    if (!push || push->parentWidget() || !push->menu() || !popUp->IsEnabled())
        return false;
    Point origin{0, 0};
    // Adds up the frames from the pull-down to the row view. The row's own place is then added and
    // the scroll offset taken away, which gives a position in the viewport.
    for (View* at = popUp; at && at != rowView; at = at->Superview()) {
        origin.x += at->Frame().origin.x;
        origin.y += at->Frame().origin.y;
    }
    origin.x += rowView->Frame().origin.x - horizontalOffset();
    origin.y += rowView->Frame().origin.y - verticalOffset();
    Rect frame = popUp->Frame();
    OutlineView* held = view;
    held->Retain();
    popUp->Retain();
    push->setParent(viewport());
    push->setGeometry(QRectF(origin.x, origin.y, frame.size.width, frame.size.height).toAlignedRect());
    push->show();
    // Runs until the menu closes; the pick is handled inside.
    push->showMenu();
    // The button goes back to having no parent, by which the next press and CellDelegate know that
    // it is closed.
    if (push) {
        push->hide();
        push->setParent(nullptr);
    }
    popUp->Release();
    held->Release();
    return true;
}

void OutlineWidget::Key(QKeyEvent* event, bool down)
{
    // In these cases the key gets Qt's own handling and the view is not called.
    if (!view || !d || KeyHandedOn()) {
        if (down)
            BaseKey(event);
        else
            QTreeView::keyReleaseEvent(event);
        return;
    }
    Event e = KeyEventFromQt(*event);
    e.window = view->GetWindow();
    CurrentEventScope current(e);
    OutlineView* held = view;
    // A key can run an action that closes the window, so the view is held during the call.
    held->Retain();
    if (e.type == kEventFlagsChanged)
        held->FlagsChanged(e);
    else if (down)
        held->KeyDown(e);
    else
        held->KeyUp(e);
    held->Release();
}

void OutlineWidget::BaseKey(QKeyEvent* event)
{
    // Shift is left out of the test, so Shift with an arrow also expands and collapses.
    bool plain = !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (view && plain && (event->key() == Qt::Key_Right || event->key() == Qt::Key_Left)) {
        // Right expands the selected row, left collapses it.
        IndexSet selected = view->SelectedRowIndexes();
        if (selected.size() == 1) {
            const OutlineView::Data::Row* entry = d->RowAt(selected.front());
            // For a row that cannot expand, or with several rows selected, the arrow falls through
            // to Qt's handling.
            if (entry && entry->expandable) {
                if (event->key() == Qt::Key_Right)
                    view->ExpandItem(entry->item);
                else
                    view->CollapseItem(entry->item);
                event->accept();
                return;
            }
        }
    }
    QTreeView::keyPressEvent(event);
}

void OutlineWidget::keyboardSearch(const QString& search)
{
    if (!view || !d || !view->AllowsTypeSelect() || !view->IsEnabled() || search.isEmpty())
        return;
    int rows = (int)d->rows.size();
    if (rows == 0)
        return;
    // Letters typed in quick succession make one search.
    if (!d->typedAt.isValid() || d->typedAt.elapsed() > QApplication::keyboardInputInterval())
        d->typed.clear();
    d->typed += search;
    d->typedAt.start();
    IndexSet selected = view->SelectedRowIndexes();
    int start = selected.empty() ? 0 : selected.front();
    // A new search starts after the selected row; a longer one may stay on it.
    if (d->typed.size() == 1 && !selected.empty())
        start++;
    TableColumn* column = view->OutlineTableColumn();
    int columnIndex = column ? view->ColumnWithIdentifier(column->Identifier()) : 0;
    for (int step = 0; step < rows; step++) {
        // Wraps round, so each row is tried once: with 5 rows and a start of 4 the order is 4, 0,
        // 1, 2, 3. A start just past the last row becomes 0.
        int row = (start + step) % rows;
        // The text is known only to the cell's view, so rows out of sight get views for the
        // search; PrepareVisible hands them back at the next paint.
        View* cell = view->ViewAtColumn(columnIndex, row, true);
        CellTextField* field = dynamic_cast<CellTextField*>(cell);
        if (!field)
            if (auto* tableCell = dynamic_cast<TableCellView*>(cell))
                field = tableCell->TextField();
        if (field && QString::fromStdString(field->StringValue()).startsWith(d->typed, Qt::CaseInsensitive)) {
            view->SelectRowIndexes(IndexSet{row}, false);
            view->ScrollRowToVisible(row);
            return;
        }
    }
}

QItemSelectionModel::SelectionFlags OutlineWidget::selectionCommand(const QModelIndex& index, const QEvent* event) const
{
    QItemSelectionModel::SelectionFlags flags = QTreeView::selectionCommand(index, event);
    if (!view || view->AllowsEmptySelection() || !event)
        return flags;
    // The user cannot leave the view without a selected row: a press below the rows, or one
    // that would take away the last selected row, changes nothing.
    if (!index.isValid())
        return QItemSelectionModel::NoUpdate;
    // With two rows selected a toggle is let through, since one row stays selected; with one left,
    // taking it away is refused.
    if ((flags & (QItemSelectionModel::Toggle | QItemSelectionModel::Deselect)) && view->NumberOfSelectedRows() <= 1 &&
        view->IsRowSelected(index.row()))
        return QItemSelectionModel::NoUpdate;
    return flags;
}

void OutlineWidget::focusInEvent(QFocusEvent* event)
{
    QTreeView::focusInEvent(event);
    viewport()->update();
    // A press takes the focus in its own handling (a cell's field may want it first).
    if (!view || event->reason() == Qt::PopupFocusReason || event->reason() == Qt::MouseFocusReason)
        return;
    Window* window = view->GetWindow();
    View* first = window ? window->FirstResponder() : nullptr;
    // If a view inside the list, such as a field being edited, is already first responder, it
    // keeps that role.
    if (window && (!first || !first->IsDescendantOf(view))) {
        OutlineView* held = view;
        held->Retain();
        window->MakeFirstResponder(held);
        held->Release();
    }
}

bool OutlineWidget::viewportEvent(QEvent* event)
{
    if (view && d && event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        Point at = ContentPoint(help->pos());
        View* under = nullptr;
        if (const OutlineView::Data::Row* entry = d->RowAt(view->RowAtPoint(at))) {
            auto found = d->live.find(entry->item);
            if (found != d->live.end() && found->second.rowView) {
                Rect frame = found->second.rowView->Frame();
                under = DeepestAt(found->second.rowView, Point{at.x - frame.origin.x, at.y - frame.origin.y});
            }
        }
        auto* field = dynamic_cast<CellTextField*>(under);
        // A tip appears only for text that is cut off; elsewhere one still showing from another
        // cell is taken down.
        if (field && field->AllowsExpansionToolTips() && field->IsTruncated())
            QToolTip::showText(help->globalPos(), QString::fromStdString(field->StringValue()), viewport());
        else
            QToolTip::hideText();
        // Reported as handled, so that Qt does not go on to ask the model for a tip.
        return true;
    }
    return QTreeView::viewportEvent(event);
}

void OutlineWidget::scrollContentsBy(int dx, int dy)
{
    QTreeView::scrollContentsBy(dx, dy);
    // Scrolling moves the rows' pixels but not the views' frames, so the open editor has to be
    // placed again.
    if (view && d)
        OutlineViewRows::PlaceEditors(*view);
}

void OutlineWidget::updateGeometries()
{
    QTreeView::updateGeometries();
    // A hidden header hears of no resize: its stretching last column is fitted to the rows'
    // width here (as when a scroller comes or goes).
    QHeaderView* head = header();
    if (view && head && head->isHidden() && head->stretchLastSection()) {
        int last = -1;
        // Looks for the last visible section as shown, from the right, since the columns at the
        // end may be hidden.
        for (int visual = head->count() - 1; visual >= 0 && last < 0; visual--)
            if (!head->isSectionHidden(head->logicalIndex(visual)))
                last = head->logicalIndex(visual);
        if (last >= 0 && last < (int)view->TableColumns().size()) {
            int others = head->length() - head->sectionSize(last);
            double least = view->TableColumns()[(size_t)last]->MinWidth();
            // With a header of 300 and a last column of 100 the others take 200, so a viewport of
            // 350 leaves 150. A minimum of 160 would win over that.
            int wanted = std::max((int)std::ceil(least), viewport()->width() - others);
            // Resizing only on a real difference keeps this from setting off further layouts for
            // nothing.
            if (wanted != head->sectionSize(last))
                head->resizeSection(last, wanted);
        }
    }
    if (view && d)
        OutlineViewRows::LayoutLive(*view);
}

void OutlineWidget::startDrag(Qt::DropActions actions)
{
    (void)actions;
    if (!view || !d || !view->DataSource())
        return;
    IndexSet rows = view->SelectedRowIndexes();
    // The press point is asked about and not the pointer's place now, because the drag is
    // recognised only after some movement.
    if (rows.empty() || !view->CanDragRowsWithIndexes(rows, d->pressPoint))
        return;
    OutlineView* held = view;
    held->Retain();
    // The drag runs its own event loop, in which the tree may be reloaded, so the items are
    // retained until the end has been told.
    std::vector<TreeNode*> items;
    for (int row : rows)
        if (const OutlineView::Data::Row* entry = d->RowAt(row))
            if (held->DataSource()->PasteboardWriterForItem(*held, entry->item)) {
                entry->item->Retain();
                items.push_back(entry->item);
            }
    // If the data source gives a writer for none of the rows, no session starts and no call about
    // one is made.
    if (!items.empty()) {
        QPointF global = QCursor::pos();
        Rect screen = CocoaRectFromQt(QRectF(global, QSizeF(0, 0)));
        Point at{screen.origin.x, screen.origin.y};
        DraggingSession session;
        held->DataSource()->DraggingSessionWillBegin(*held, session, at, items);
        auto* drag = new QDrag(this);
        // Qt refuses to start a drag without mime data, so an empty one is given.
        drag->setMimeData(new QMimeData());
        // The toolkit's drag loop tells nothing of the pointer's way: it is followed meanwhile.
        QTimer follow;
        QPoint last = QCursor::pos();
        QObject::connect(&follow, &QTimer::timeout, this, [held, &session, &last] {
            QPoint now = QCursor::pos();
            // The data source is tested on each tick, since it can be taken away while the drag
            // runs.
            if (now == last || !held->DataSource())
                return;
            last = now;
            Rect moved = CocoaRectFromQt(QRectF(QPointF(now), QSizeF(0, 0)));
            held->DataSource()->DraggingSessionMovedTo(*held, session, Point{moved.origin.x, moved.origin.y});
        });
        follow.start(30);
        // Returns only when the drag is over. Copy is the proposed action; any result but copy or
        // move is told as no operation.
        Qt::DropAction done = drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
        follow.stop();
        unsigned operation = done == Qt::CopyAction   ? kDragOperationCopy
                             : done == Qt::MoveAction ? kDragOperationMove
                                                      : kDragOperationNone;
        Rect ended = CocoaRectFromQt(QRectF(QPointF(QCursor::pos()), QSizeF(0, 0)));
        if (held->DataSource())
            held->DataSource()->DraggingSessionEnded(*held, session, Point{ended.origin.x, ended.origin.y}, operation);
    }
    for (TreeNode* item : items)
        item->Release();
    held->Release();
}

DraggingInfo OutlineWidget::InfoOf(const QDropEvent& event) const
{
    return DraggingInfoFromQt(viewport(), event);
}

void OutlineWidget::dragEnterEvent(QDragEnterEvent* event)
{
    if (!view) {
        event->ignore();
        return;
    }
    lastDrag = InfoOf(*event);
    AnswerDrag(*event, view->DraggingEntered(lastDrag));
    // A drag that is refused here is still followed, so that its leaving is told.
    if (!event->isAccepted()) {
        event->setDropAction(Qt::IgnoreAction);
        event->accept();
    }
}

void OutlineWidget::dragMoveEvent(QDragMoveEvent* event)
{
    if (!view) {
        event->ignore();
        return;
    }
    lastDrag = InfoOf(*event);
    AnswerDrag(*event, view->DraggingUpdated(lastDrag));
}

void OutlineWidget::dragLeaveEvent(QDragLeaveEvent* event)
{
    (void)event;
    if (view)
        view->DraggingExited(lastDrag);
}

void OutlineWidget::dropEvent(QDropEvent* event)
{
    if (!view) {
        event->ignore();
        return;
    }
    OutlineView* held = view;
    held->Retain();
    DraggingInfo info = InfoOf(*event);
    // Performing is tried only after the preparation agreed, but DraggingEnded is told in either
    // case.
    bool taken = held->PrepareForDragOperation(info) && held->PerformDragOperation(info);
    if (taken)
        event->acceptProposedAction();
    else
        event->ignore();
    held->DraggingEnded(info);
    held->Release();
}

OutlineView* OutlineViewAccess::Enclosing(const View* view)
{
    // Starts above the view, so an outline view is not found as its own enclosing one.
    for (View* at = view ? view->Superview() : nullptr; at; at = at->Superview())
        if (auto* outline = dynamic_cast<OutlineView*>(at))
            return outline;
    return nullptr;
}

QWidget* OutlineViewAccess::RowsArea(const OutlineView& view)
{
    OutlineWidget* widget = WidgetOfOutline(view);
    return widget ? widget->viewport() : nullptr;
}

void OutlineViewAccess::EditAfterClick(OutlineView& view, CellTextField& field)
{
    // Only one edit can wait at a time; a new request replaces the earlier one and gives its count
    // back.
    OutlineViewRows::CancelPendingEdit(view);
    const OutlineView::Data::Row* entry = view.d->RowAt(view.RowForView(&field));
    // Only the second of two clicks on the row: the first click on a row the program selected
    // (the first row of a list just opened) selects it as any other.
    if (!entry || !view.d->editTimer || view.d->previousPressItem != entry->item)
        return;
    // The count is given back by either StartPendingEdit or CancelPendingEdit.
    field.Retain();
    view.d->editField = &field;
    view.d->editItem = entry->item;
    // Waiting this long leaves time for a double click, whose press cancels the edit in
    // OutlineWidget::Press.
    view.d->editTimer->start(QApplication::doubleClickInterval());
}

QRect OutlineViewAccess::AreaRectOf(const OutlineView& view, const View* inside)
{
    OutlineWidget* widget = WidgetOfOutline(view);
    if (!widget || !inside || !inside->IsDescendantOf(&view) || inside == &view)
        return QRect();
    double x = 0;
    double y = 0;
    // Adds up the frames from the view to the outline view, which gives content coordinates;
    // taking away the scroll offset turns them into viewport pixels. A view outside this list, or
    // the list itself, gives an empty rectangle.
    for (const View* at = inside; at && at != &view; at = at->Superview()) {
        x += at->Frame().origin.x;
        y += at->Frame().origin.y;
    }
    QRectF area(x - widget->HorizontalOffset(), y - widget->VerticalOffset(), inside->Frame().size.width,
                inside->Frame().size.height);
    return area.toAlignedRect();
}

void OutlineViewAccess::ColumnChanged(OutlineView& view, TableColumn& column)
{
    view.ApplyColumn(column);
}

// The base class is built before d, so the widget is made with a null data pointer and gets the
// real one in the body.
OutlineView::OutlineView(const Rect& frameRect)
    : View(frameRect, new NativeWidget(new OutlineWidget(this, nullptr))), d(std::make_unique<Data>())
{
    auto* widget = static_cast<OutlineWidget*>(WidgetOf(this));
    widget->d = d.get();
    d->widget = widget;
    d->model = new OutlineModel(this, d.get());
    d->model->setParent(widget);
    d->header = new HeaderWidget(this);
    widget->setHeader(d->header);
    // The selection model exists only from here on, so the connection to its signal has to come
    // later.
    widget->setModel(d->model);
    // Setting the model leaves the header's sections unclickable.
    d->header->setSectionsClickable(true);
    d->cellDelegate = new CellDelegate(this, widget);
    widget->setItemDelegate(d->cellDelegate);
    d->editTimer = new QTimer(widget);
    d->editTimer->setSingleShot(true);
    // Held during the call, since starting an edit can run code that releases the view.
    QObject::connect(d->editTimer, &QTimer::timeout, widget, [this] {
        Retain();
        OutlineViewRows::StartPendingEdit(*this);
        Release();
    });
    QObject::connect(widget->selectionModel(), &QItemSelectionModel::selectionChanged, widget,
                     [this](const QItemSelection& selected, const QItemSelection& deselected) {
                         // Rows above the selection went: the same items stay selected.
                         if (selected.isEmpty() && deselected.isEmpty())
                             return;
                         SelectionChanged();
                     });
    QObject::connect(d->header, &QHeaderView::sectionResized, widget, [this](int logical, int, int size) {
        // The header shows whole points: a width it shows rounded keeps its fraction.
        if (logical >= 0 && logical < (int)columns.size() && std::lround(columns[(size_t)logical]->width) != size)
            columns[(size_t)logical]->width = size;
        // The cells of the rows in sight follow the column's new width.
        OutlineViewRows::LayoutLive(*this);
    });
    QObject::connect(d->header, &QHeaderView::sectionClicked, widget, [this](int logical) { HeaderClicked(logical); });
    headerView = new TableHeaderView(MakeRect(0, 0, frameRect.size.width, 17));
    headerView->tableView = this;
    // The base from which FrameWidthChanged measures the first change.
    frameWidth = frameRect.size.width;
    frameObserver = cf::NotificationCenter::Default().AddObserver(
        kViewFrameDidChangeNotification, this, [this](const std::string&, const void*) { FrameWidthChanged(Frame().size.width); });
}

OutlineView::~OutlineView()
{
    // The pending edit goes first, while the view is still whole; the timer is then deleted so
    // that it cannot fire during the later deletion of the widget.
    OutlineViewRows::CancelPendingEdit(*this);
    delete d->editTimer;
    d->editTimer = nullptr;
    cf::NotificationCenter::Default().RemoveObserver(frameObserver);
    if (headerView) {
        headerView->tableView = nullptr;
        headerView->Release();
        headerView = nullptr;
    }
    // Moves the live views into the reuse queues, so the loop below releases those too. The queues
    // must therefore be emptied after this and not before.
    OutlineViewRows::RecycleAll(*this);
    for (auto& entry : d->reusable)
        for (View* view : entry.second)
            view->Release();
    d->reusable.clear();
    // The widgets go later, with nothing of this view left to call.
    d->widget->view = nullptr;
    d->widget->d = nullptr;
    d->header->view = nullptr;
    d->model->view = nullptr;
    d->cellDelegate->view = nullptr;
    // The model's view pointer is null by now, so Qt is told of no rows while the list is taken
    // down.
    OutlineViewRows::ReleaseRows(d->rows, 0, d->rows.size());
    d->rows.clear();
    for (TreeNode* item : d->expanded)
        item->Release();
    d->expanded.clear();
    for (TableColumn* column : columns)
        delete column;
}

void OutlineView::SetDataSource(OutlineViewDataSource* source)
{
    dataSource = source;
}

void OutlineView::AddTableColumn(std::unique_ptr<TableColumn> column)
{
    if (!column)
        return;
    // From here on the view owns the column: the raw pointer in the list is deleted by the
    // destructor.
    column->tableView = this;
    int at = (int)columns.size();
    d->model->beginInsertColumns(QModelIndex(), at, at);
    columns.push_back(column.release());
    d->model->endInsertColumns();
    // Rows that already have views get an empty slot, so that their cells still line up with the
    // columns.
    for (auto& entry : d->live)
        entry.second.cells.resize(columns.size(), nullptr);
    ApplyColumn(*columns.back());
}

void OutlineView::ApplyColumn(TableColumn& column)
{
    int at = ColumnWithIdentifier(column.Identifier());
    if (at < 0)
        return;
    HeaderWidget* header = d->header;
    header->setSectionHidden(at, column.IsHidden());
    // In the resizing mask, bit 2 lets the user drag the width and bit 1 lets the column follow
    // the view's width.
    header->setSectionResizeMode(at, (column.ResizingMask() & 2) ? QHeaderView::Interactive : QHeaderView::Fixed);
    header->resizeSection(at, (int)std::lround(column.Width()));
    // Qt can stretch only the last section, so this serves the LastColumnOnly style. The Uniform
    // style is worked out in FrameWidthChanged.
    bool stretch = autoresizing == ColumnAutoresizing::LastColumnOnly && !columns.empty() &&
                   (columns.back()->ResizingMask() & 1);
    header->setStretchLastSection(stretch);
    header->viewport()->update();
    OutlineViewRows::LayoutLive(*this);
    SetNeedsDisplay();
}

TableColumn* OutlineView::TableColumnWithIdentifier(const std::string& name) const
{
    for (TableColumn* column : columns)
        if (column->Identifier() == name)
            return column;
    return nullptr;
}

int OutlineView::ColumnWithIdentifier(const std::string& name) const
{
    // If two columns share an identifier the first one is found, so ApplyColumn would never reach
    // the second. Identifiers need to be unique.
    for (size_t at = 0; at < columns.size(); at++)
        if (columns[at]->Identifier() == name)
            return (int)at;
    return -1;
}

void OutlineView::SetOutlineTableColumn(TableColumn* column)
{
    // A plain pointer to one of the view's own columns, or null for no outline column, in which
    // case no triangles and no indentation are shown.
    outlineColumn = column;
    OutlineViewRows::LayoutLive(*this);
    SetNeedsDisplay();
}

void OutlineView::SetHeaderVisible(bool visible)
{
    d->header->setVisible(visible);
}

bool OutlineView::IsHeaderVisible() const
{
    return !d->header->isHidden();
}

double OutlineView::HeaderHeight() const
{
    // The rows area starts right below the header, so its top edge is the header's height.
    return d->header->isHidden() ? 0 : d->widget->viewport()->geometry().top();
}

void OutlineView::SetHeaderView(TableHeaderView* header)
{
    if (header == headerView)
        return;
    // The new header is retained before the old one is released, and the old one's back pointer is
    // cleared, since others may still hold it.
    if (header)
        header->Retain();
    if (headerView) {
        headerView->tableView = nullptr;
        headerView->Release();
    }
    headerView = header;
    if (header)
        header->tableView = this;
    // A null header view also hides the header widget.
    d->header->setVisible(header != nullptr);
}

Rect OutlineView::HeaderRect() const
{
    if (d->header->isHidden())
        return Rect{};
    QRect area = d->widget->viewport()->geometry();
    return MakeRect(area.x(), 0, area.width(), area.top());
}

Rect OutlineView::ClipRect() const
{
    QRect area = d->widget->viewport()->geometry();
    return MakeRect(area.x(), area.y(), area.width(), area.height());
}

void OutlineView::SetColumnAutoresizingStyle(ColumnAutoresizing style)
{
    autoresizing = style;
    for (TableColumn* column : columns)
        ApplyColumn(*column);
}

void OutlineView::SetIntercellSpacing(const Size& spacing)
{
    intercell = Size{std::max(0.0, spacing.width), std::max(0.0, spacing.height)};
    OutlineViewRows::LayoutLive(*this);
    SetNeedsDisplay();
}

void OutlineView::FrameWidthChanged(double width)
{
    // Measured from the last width heard of, so several notices for one and the same width change
    // nothing.
    double change = width - frameWidth;
    frameWidth = width;
    if (change == 0 || autoresizing != ColumnAutoresizing::Uniform)
        return;
    // Every column that autoresizes takes an equal share of the change (down to its minimum).
    std::vector<TableColumn*> sharing;
    for (TableColumn* column : columns)
        if (!column->IsHidden() && (column->ResizingMask() & 1))
            sharing.push_back(column);
    if (sharing.empty())
        return;
    // A view that grows by 30 with three such columns gives 10 to each; a shrinking one gives
    // negative shares.
    double share = change / (double)sharing.size();
    for (TableColumn* column : sharing)
        column->SetWidth(column->Width() + share);
}

void OutlineView::MoveColumn(int from, int to)
{
    int count = (int)columns.size();
    if (from < 0 || from >= count || to < 0 || to >= count || from == to)
        return;
    // Moves one entry and shifts those between: with A, B, C, moving 0 to 2 gives B, C, A, and
    // moving 2 to 0 gives C, A, B.
    auto rotate = [from, to](auto& list) {
        if (from < to)
            std::rotate(list.begin() + from, list.begin() + from + 1, list.begin() + to + 1);
        else
            std::rotate(list.begin() + to, list.begin() + from, list.begin() + from + 1);
    };
    rotate(columns);
    // The cells of live rows move the same way, so that each stays with its column and the
    // delegate is not asked again.
    for (auto& entry : d->live)
        if ((int)entry.second.cells.size() == count)
            rotate(entry.second.cells);
    d->model->headerDataChanged(Qt::Horizontal, 0, count - 1);
    // The header's sections stay where they are, so each gets the visibility, resize mode and
    // width of the column now at its place.
    for (TableColumn* column : columns)
        ApplyColumn(*column);
}

void OutlineView::SetIndentationPerLevel(double points)
{
    indentation = std::max(0.0, points);
    OutlineViewRows::LayoutLive(*this);
    SetNeedsDisplay();
}

void OutlineView::SetRowHeight(double points)
{
    // At least 1, because row numbers are found by dividing by the height.
    rowHeight = std::max(1.0, points);
    // Qt remembers the uniform height, so a full layout is needed before the new one shows.
    d->widget->doItemsLayout();
    OutlineViewRows::LayoutLive(*this);
}

void OutlineView::ReloadData()
{
    reloads++;
    // Ends an edit inside the rows, whose code may still need the old items, and frees the views
    // for reuse before the new rows are read.
    OutlineViewRows::RecycleAll(*this);
    std::vector<Data::Row> fresh;
    // The new entries take their counts before the old ones give theirs back, so an item in both
    // lists never drops to zero.
    OutlineViewRows::AppendSubtree(*this, nullptr, 0, fresh);
    // Keeps the delegate from hearing about the selection that the reset clears.
    d->quiet++;
    d->model->beginResetModel();
    std::vector<Data::Row> old = std::move(d->rows);
    d->rows = std::move(fresh);
    d->rowOfValid = false;
    // Forgotten because the item may be deleted once the old rows are released.
    d->lastSelected = nullptr;
    d->model->endResetModel();
    d->quiet--;
    OutlineViewRows::ReleaseRows(old, 0, old.size());
    // Comes after the release of the old rows, since only then does a count of 1 mean that the
    // item has left the tree.
    OutlineViewRows::PruneExpanded(*this);
    SetNeedsDisplay();
}

void OutlineView::ReloadItem(TreeNode* item, bool reloadChildren)
{
    int row = item ? d->RowOf(item) : -1;
    if (!item) {
        ReloadData();
        return;
    }
    // An item that is not shown has nothing to refresh; its state is read again when it next
    // appears.
    if (row < 0 || !dataSource)
        return;
    // The next paint finds the row without views and asks the delegate for new ones.
    OutlineViewRows::RecycleItem(*this, item);
    bool expandable = dataSource->IsItemExpandable(*this, item);
    d->rows[(size_t)row].expandable = expandable;
    if (reloadChildren) {
        // The old descendants go and the present ones are read in their place. The rest of the
        // list, its selection and its views stay.
        OutlineViewRows::RemoveRows(*this, row + 1, d->SubtreeEnd(row));
        if (expandable && d->expanded.count(item)) {
            std::vector<Data::Row> added;
            OutlineViewRows::AppendSubtree(*this, item, d->rows[(size_t)row].level + 1, added);
            OutlineViewRows::InsertRows(*this, row + 1, added);
        }
    }
    OutlineViewRows::LayoutLive(*this);
    SetNeedsDisplay();
}

void OutlineView::ReloadDataForRowIndexes(const IndexSet& rowIndexes, const IndexSet& columnIndexes)
{
    for (int row : rowIndexes) {
        const Data::Row* entry = d->RowAt(row);
        if (!entry)
            continue;
        TreeNode* item = entry->item;
        auto found = d->live.find(item);
        if (found == d->live.end())
            continue;
        // Remembered to notice a reload by the delegate: if the item's live entry is gone or has
        // another row view afterwards, the row is left alone.
        TableRowView* rowView = found->second.rowView;
        for (int column : columnIndexes) {
            if (column < 0 || column >= (int)columns.size() || !delegate)
                continue;
            auto again = d->live.find(item);
            if (again == d->live.end() || again->second.rowView != rowView)
                break;
            View* old = again->second.cells[(size_t)column];
            // The old view is offered for reuse first: the delegate may take it back as it is.
            if (old) {
                // The queue needs a count of its own, because the row view still holds the one it
                // has.
                old->Retain();
                OutlineViewRows::Enqueue(*this, old);
            }
            // The delegate usually gets this view from MakeViewWithIdentifier, which hands out the
            // newest queued one first and so may return the old view itself.
            View* cell = delegate->ViewForTableColumn(*this, columns[(size_t)column], item);
            again = d->live.find(item);
            if (again == d->live.end() || again->second.rowView != rowView) {
                if (cell)
                    cell->Release();
                break;
            }
            if (old && cell != old) {
                // Still queued for reuse; it leaves the row.
                if (old->Superview() == rowView)
                    old->RemoveFromSuperview();
            }
            if (cell && cell != old) {
                Rect place = FrameOfCellAtColumn(column, row);
                cell->SetFrame(MakeRect(place.origin.x, 0, place.size.width, place.size.height));
                rowView->AddSubview(cell);
            }
            // The delegate's count is given up; the row view holds the cell as its subview.
            if (cell)
                cell->Release();
            again->second.cells[(size_t)column] = cell;
        }
    }
    SetNeedsDisplay();
}

void OutlineView::RemoveItemsAtIndexes(const IndexSet& indexes, TreeNode* parent, unsigned animationOptions)
{
    (void)animationOptions;
    // Without a parent the indexes name top-level items, so the search starts at row 0 with level
    // 0.
    int parentRow = -1;
    int level = 0;
    if (parent) {
        parentRow = d->RowOf(parent);
        // The children of a collapsed or unshown parent have no rows, so there is nothing to take
        // out.
        if (parentRow < 0 || !d->expanded.count(parent))
            return;
        level = d->rows[(size_t)parentRow].level + 1;
    }
    std::vector<int> childRows;
    // The indexes are places among the direct children, so those children's rows are collected:
    // with levels 0, 1, 2, 1 below and including the parent at row 0, the children are at rows 1
    // and 3.
    for (int row = parentRow + 1; row < (int)d->rows.size() && d->rows[(size_t)row].level >= level; row++)
        if (d->rows[(size_t)row].level == level)
            childRows.push_back(row);
    IndexSet sorted = indexes;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    // Goes from the last child to the first, so that removing one does not shift the rows still to
    // be removed. Duplicates were dropped above, as a second removal would hit a row that moved
    // up.
    for (auto it = sorted.rbegin(); it != sorted.rend(); ++it) {
        if (*it < 0 || *it >= (int)childRows.size())
            continue;
        int start = childRows[(size_t)*it];
        // Takes the child's shown descendants with it.
        OutlineViewRows::RemoveRows(*this, start, d->SubtreeEnd(start));
    }
    OutlineViewRows::LayoutLive(*this);
    SetNeedsDisplay();
}

int OutlineView::NumberOfRows() const
{
    return (int)d->rows.size();
}

TreeNode* OutlineView::ItemAtRow(int row)
{
    const Data::Row* entry = d->RowAt(row);
    return entry ? entry->item : nullptr;
}

int OutlineView::RowForItem(const TreeNode* item) const
{
    return item ? d->RowOf(item) : -1;
}

int OutlineView::LevelForRow(int row) const
{
    const Data::Row* entry = d->RowAt(row);
    return entry ? entry->level : -1;
}

void OutlineView::ExpandItem(TreeNode* item, bool expandChildren)
{
    if (!item || !dataSource)
        return;
    Retain();
    // The data source and the delegate are called below and may drop the item or the view.
    item->Retain();
    bool was = d->expanded.count(item) > 0;
    if (!was && dataSource->IsItemExpandable(*this, item)) {
        // This second count belongs to the expanded set and is given back when the item collapses,
        // is pruned or the view goes.
        item->Retain();
        d->expanded.insert(item);
        int row = d->RowOf(item);
        // An item under a collapsed parent has no row. It is only marked, and AppendSubtree shows
        // its children when the parent opens.
        if (row >= 0) {
            d->rows[(size_t)row].expandable = true;
            std::vector<Data::Row> added;
            OutlineViewRows::AppendSubtree(*this, item, d->rows[(size_t)row].level + 1, added);
            OutlineViewRows::InsertRows(*this, row + 1, added);
            OutlineViewRows::LayoutLive(*this);
            SetNeedsDisplay();
        }
        if (delegate)
            delegate->ItemDidExpand(*this, item);
    }
    if (expandChildren && dataSource) {
        int count = dataSource->NumberOfChildrenOfItem(*this, item);
        // All children are fetched and retained before any is expanded, since expanding calls the
        // delegate and may change what the data source answers.
        std::vector<TreeNode*> children;
        for (int at = 0; at < count; at++)
            if (TreeNode* child = dataSource->ChildOfItem(*this, at, item)) {
                child->Retain();
                children.push_back(child);
            }
        for (TreeNode* child : children) {
            ExpandItem(child, true);
            child->Release();
        }
    }
    item->Release();
    Release();
}

void OutlineView::CollapseItem(TreeNode* item, bool collapseChildren)
{
    if (!item)
        return;
    Retain();
    item->Retain();
    // Done before the item itself, so the descendants are collapsed while still in the list and
    // stay collapsed when it opens again. Without this flag they keep their expanded marks.
    if (collapseChildren && dataSource) {
        int count = dataSource->NumberOfChildrenOfItem(*this, item);
        std::vector<TreeNode*> children;
        for (int at = 0; at < count; at++)
            if (TreeNode* child = dataSource->ChildOfItem(*this, at, item)) {
                child->Retain();
                children.push_back(child);
            }
        for (TreeNode* child : children) {
            CollapseItem(child, true);
            child->Release();
        }
    }
    auto found = d->expanded.find(item);
    if (found != d->expanded.end()) {
        int row = d->RowOf(item);
        if (row >= 0) {
            OutlineViewRows::RemoveRows(*this, row + 1, d->SubtreeEnd(row));
            OutlineViewRows::LayoutLive(*this);
            SetNeedsDisplay();
        }
        // Erased by key and not through the iterator, since RemoveRows can run other code that
        // changes the set.
        d->expanded.erase(item);
        if (delegate)
            delegate->ItemDidCollapse(*this, item);
        // Gives back the set's count; the one taken at the start keeps the item valid until after
        // the delegate has heard.
        item->Release();
    }
    item->Release();
    Release();
}

bool OutlineView::IsItemExpanded(const TreeNode* item) const
{
    return item && d->expanded.count(const_cast<TreeNode*>(item)) > 0;
}

void OutlineView::SelectionChanged()
{
    // The row views follow at once; the cells' look with the next drawing.
    for (auto& entry : d->live)
        if (TableRowView* rowView = entry.second.rowView) {
            // The emphasis is passed on unchanged, as it depends on the focus, which drawRow looks
            // at.
            int row = d->RowOf(entry.first);
            OutlineViewAccess::SetRowState(*rowView, const_cast<TreeNode*>(entry.first), row >= 0 && IsRowSelected(row),
                                           OutlineViewAccess::RowEmphasized(*rowView));
        }
    SetNeedsDisplay();
    if (d->quiet || !delegate)
        return;
    Retain();
    delegate->SelectionDidChange(*this);
    Release();
}

void OutlineView::SelectRowIndexes(const IndexSet& rowIndexes, bool extend)
{
    IndexSet rows;
    for (int row : rowIndexes)
        if (row >= 0 && row < (int)d->rows.size())
            rows.push_back(row);
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    // One row at most without multiple selection: the last one asked for.
    if (!multipleSelection && rows.size() > 1)
        rows = IndexSet{rows.back()};
    if (!multipleSelection)
        extend = false;
    QItemSelectionModel* model = d->widget->selectionModel();
    // Without extending, Qt replaces the selection in one step, so the delegate does not hear of
    // an empty state in between.
    QItemSelectionModel::SelectionFlags flags =
        (extend ? QItemSelectionModel::Select : QItemSelectionModel::ClearAndSelect) | QItemSelectionModel::Rows;
    // An empty list clears the selection, but adds nothing to it when extending. Rows outside the
    // list were dropped above, so asking only for such rows has the same effect.
    if (rows.empty()) {
        if (!extend)
            model->clearSelection();
        return;
    }
    // The highest of the rows asked for; SelectedRow prefers it while it stays selected.
    d->lastSelected = d->rows[(size_t)rows.back()].item;
    // Moves the row from which the arrow keys go on. NoUpdate keeps this from touching the
    // selection, which the next call sets.
    model->setCurrentIndex(d->model->index(rows.back(), 0), QItemSelectionModel::NoUpdate);
    model->select(SelectionOfRows(d->model, rows), flags);
}

void OutlineView::DeselectRow(int row)
{
    if (row < 0 || row >= (int)d->rows.size())
        return;
    d->widget->selectionModel()->select(SelectionOfRows(d->model, IndexSet{row}),
                                        QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
}

void OutlineView::DeselectAll()
{
    if (d->widget->selectionModel()->hasSelection())
        d->widget->selectionModel()->clearSelection();
}

void OutlineView::SelectAll()
{
    // Without multiple selection this does nothing, rather than selecting some one row.
    if (d->rows.empty() || !multipleSelection)
        return;
    QItemSelection selection;
    selection.select(d->model->index(0, 0), d->model->index((int)d->rows.size() - 1,
                                                            std::max(0, (int)columns.size() - 1)));
    d->widget->selectionModel()->select(selection, QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

IndexSet OutlineView::SelectedRowIndexes() const
{
    IndexSet rows;
    const QItemSelection selection = d->widget->selectionModel()->selection();
    for (const QItemSelectionRange& range : selection)
        for (int row = range.top(); row <= range.bottom(); row++)
            rows.push_back(row);
    // Qt's ranges come in no fixed order and one row can lie in more than one of them, so the rows
    // are sorted and made unique. SelectionOfRows depends on that form.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

int OutlineView::NumberOfSelectedRows() const
{
    return (int)SelectedRowIndexes().size();
}

bool OutlineView::IsRowSelected(int row) const
{
    if (row < 0 || row >= (int)d->rows.size())
        return false;
    return d->widget->selectionModel()->isRowSelected(row, QModelIndex());
}

int OutlineView::SelectedRow() const
{
    // The item is stored and not the row number, so the answer stays right when rows above come or
    // go. If it is no longer selected, the highest selected row is given, or -1 for none.
    int last = d->lastSelected ? d->RowOf(d->lastSelected) : -1;
    if (last >= 0 && IsRowSelected(last))
        return last;
    IndexSet rows = SelectedRowIndexes();
    return rows.empty() ? -1 : rows.back();
}

void OutlineView::SetAllowsMultipleSelection(bool allows)
{
    multipleSelection = allows;
    d->widget->setSelectionMode(allows ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
}

void OutlineView::SetBackgroundColor(const CalibratedColor& color)
{
    backgroundColor = color;
    hasBackgroundColor = true;
    QPalette palette = d->widget->palette();
    QColor shade = QColor::fromRgbF((float)color.red, (float)color.green, (float)color.blue, (float)color.alpha);
    // Base colours the rows area and Window the surrounding parts, so both get the colour.
    palette.setColor(QPalette::Base, shade);
    palette.setColor(QPalette::Window, shade);
    d->widget->setPalette(palette);
    d->widget->viewport()->update();
}

void OutlineView::SetSortDescriptors(const std::vector<SortDescriptor>& descriptors)
{
    // Copied before the change because the data source is told the old order; it can read the new
    // one from the view.
    std::vector<SortDescriptor> old = sortDescriptors;
    sortDescriptors = descriptors;
    d->header->viewport()->update();
    if (dataSource) {
        Retain();
        dataSource->SortDescriptorsDidChange(*this, old);
        Release();
    }
}

void OutlineView::HeaderClicked(int column)
{
    if (column < 0 || column >= (int)columns.size())
        return;
    const SortDescriptor* prototype = columns[(size_t)column]->SortDescriptorPrototype();
    if (!prototype)
        return;
    // The same key again turns the order round; another key goes first.
    SortDescriptor first = *prototype;
    // Starting from name ascending, a click on a size column gives size, then name. A second click
    // finds size in front and turns only its direction round.
    if (!sortDescriptors.empty() && sortDescriptors.front().key == prototype->key) {
        first = sortDescriptors.front();
        first.ascending = !first.ascending;
    }
    std::vector<SortDescriptor> next{first};
    // Earlier keys stay behind the new one, so they still order rows that are equal in it. The
    // clicked key's own older entry is dropped so that it appears once.
    for (const SortDescriptor& descriptor : sortDescriptors)
        if (descriptor.key != first.key)
            next.push_back(descriptor);
    SetSortDescriptors(next);
}

void OutlineView::BeginUpdates()
{
    batchesBegun++;
    // Only the outermost call turns painting off; EndUpdates turns it on again when the last one
    // closes.
    if (d->batchDepth++ == 0)
        d->widget->setUpdatesEnabled(false);
}

void OutlineView::EndUpdates()
{
    // An end without a begin is ignored, so the depth cannot become negative.
    if (d->batchDepth == 0)
        return;
    batchesEnded++;
    if (--d->batchDepth == 0) {
        d->widget->setUpdatesEnabled(true);
        d->widget->viewport()->update();
    }
}

bool OutlineView::IsUpdating() const
{
    return d->batchDepth > 0;
}

View* OutlineView::MakeViewWithIdentifier(const std::string& name)
{
    auto found = d->reusable.find(name);
    if (found == d->reusable.end() || found->second.empty())
        return nullptr;
    // The queue's count passes to the caller with the view. The newest view goes first; null tells
    // the delegate to make one itself.
    View* view = found->second.back();
    found->second.pop_back();
    return view;
}

View* OutlineView::ViewAtColumn(int column, int row, bool makeIfNecessary)
{
    if (column < 0 || column >= (int)columns.size())
        return nullptr;
    const Data::Row* entry = d->RowAt(row);
    if (!entry)
        return nullptr;
    auto found = d->live.find(entry->item);
    Data::LiveRow* live = found != d->live.end() ? &found->second : nullptr;
    // May return null even for a valid row, if the delegate reloads while making the views.
    if (!live && makeIfNecessary)
        live = OutlineViewRows::EnsureLive(*this, row);
    return live && column < (int)live->cells.size() ? live->cells[(size_t)column] : nullptr;
}

TableRowView* OutlineView::RowViewAtRow(int row, bool makeIfNecessary)
{
    const Data::Row* entry = d->RowAt(row);
    if (!entry)
        return nullptr;
    auto found = d->live.find(entry->item);
    if (found != d->live.end())
        return found->second.rowView;
    Data::LiveRow* live = makeIfNecessary ? OutlineViewRows::EnsureLive(*this, row) : nullptr;
    return live ? live->rowView : nullptr;
}

// Climbs to the nearest row view around the given view and looks its item up. A view waiting in
// the reuse queue, or one in another outline view, gives -1.
int OutlineView::RowForView(const View* view) const
{
    for (const View* at = view; at && at != this; at = at->Superview())
        if (auto* rowView = dynamic_cast<const TableRowView*>(at))
            return rowView->Superview() == this && rowView->Item() ? d->RowOf(rowView->Item()) : -1;
    return -1;
}

int OutlineView::ColumnForView(const View* view) const
{
    const View* below = nullptr;
    // "below" trails one step behind, so on reaching the row view it is the subview just passed,
    // which is the cell to look for. For the row view itself it is still null, and the answer is
    // -1.
    for (const View* at = view; at && at != this; below = at, at = at->Superview())
        if (auto* rowView = dynamic_cast<const TableRowView*>(at)) {
            if (rowView->Superview() != this || !below)
                return -1;
            auto found = d->live.find(rowView->Item());
            if (found == d->live.end())
                return -1;
            const std::vector<View*>& cells = found->second.cells;
            auto cell = std::find(cells.begin(), cells.end(), below);
            return cell == cells.end() ? -1 : (int)(cell - cells.begin());
        }
    return -1;
}

IndexSet OutlineView::RowsWithViews() const
{
    IndexSet rows;
    for (const auto& entry : d->live) {
        int row = d->RowOf(entry.first);
        if (row >= 0)
            rows.push_back(row);
    }
    // The map has no order of its own, so the rows are sorted for the caller.
    std::sort(rows.begin(), rows.end());
    return rows;
}

namespace {

double ContentWidth(const OutlineView::Data& d)
{
    // Rows reach at least across the viewport, so their background also fills the space to the
    // right of the last column.
    return std::max((double)d.header->length(), (double)d.widget->viewport()->width());
}

} // namespace

Rect OutlineView::RectOfRow(int row) const
{
    if (row < 0 || row >= (int)d->rows.size())
        return Rect{};
    // Worked out from the row number alone, with no pending layout needed: row 3 at a height of 17
    // starts at y = 51.
    return MakeRect(0, row * rowHeight, ContentWidth(*d), rowHeight);
}

Rect OutlineView::RectOfColumn(int column) const
{
    if (column < 0 || column >= (int)columns.size())
        return Rect{};
    return MakeRect(d->header->sectionPosition(column), 0, d->header->sectionSize(column),
                    (double)d->rows.size() * rowHeight);
}

Rect OutlineView::FrameOfCellAtColumn(int column, int row) const
{
    Rect area = RectOfColumn(column);
    // The spacing is split between both sides: a column of 200 with a spacing of 3 gives a cell
    // from 1.5 that is 197 wide.
    double x = area.origin.x + intercell.width / 2;
    double width = std::max(0.0, area.size.width - intercell.width);
    if (outlineColumn && columns[(size_t)column] == outlineColumn) {
        const Data::Row* entry = d->RowAt(row);
        // One level more than the item's own, which leaves room for the triangle. At level 1 with
        // 16 points per level the example above moves in by 32, to x = 33.5 and a width of 165.
        double indent = indentation * ((entry ? entry->level : 0) + 1);
        // Deep levels in a narrow column cannot make the width negative; the cell just shrinks to
        // nothing.
        indent = std::min(indent, width);
        x += indent;
        width -= indent;
    }
    return MakeRect(x, row * rowHeight, width, rowHeight);
}

int OutlineView::RowAtPoint(const Point& point) const
{
    if (point.y < 0 || rowHeight <= 0)
        return -1;
    // With a height of 20, y = 80 is the top of row 4, so a point on a border belongs to the lower
    // row. Below the last row the answer is -1.
    int row = (int)std::floor(point.y / rowHeight);
    return row < (int)d->rows.size() ? row : -1;
}

int OutlineView::ColumnAtPoint(const Point& point) const
{
    for (size_t at = 0; at < columns.size(); at++) {
        if (columns[at]->IsHidden())
            continue;
        Rect area = RectOfColumn((int)at);
        if (point.x >= area.MinX() && point.x < area.MaxX())
            return (int)at;
    }
    return -1;
}

Rect OutlineView::VisibleRect() const
{
    OutlineWidget* widget = d->widget;
    QSize area = widget->viewport()->size();
    return MakeRect(widget->HorizontalOffset(), widget->VerticalOffset(), area.width(), area.height());
}

void OutlineView::ScrollRowToVisible(int row)
{
    if (row < 0 || row >= (int)d->rows.size())
        return;
    // Rows just added may not be in the scroll range yet, and Qt would cut the new position to the
    // old range.
    d->widget->LayoutNow();
    Rect visible = VisibleRect();
    Rect rect = RectOfRow(row);
    double y = visible.origin.y;
    // Scrolls as little as needed: with 0 to 100 in sight, a row at 120 to 140 moves the top to
    // 40. A row wholly in sight leaves it where it is.
    if (rect.MinY() < visible.MinY())
        y = rect.MinY();
    else if (rect.MaxY() > visible.MaxY())
        y = rect.MaxY() - visible.size.height;
    ScrollPoint(Point{visible.origin.x, y});
}

void OutlineView::ScrollPoint(const Point& point)
{
    d->widget->LayoutNow();
    // Qt limits the values to the bars' ranges, so a point past the end stops at the end.
    d->widget->horizontalScrollBar()->setValue((int)std::lround(point.x));
    d->widget->verticalScrollBar()->setValue((int)std::lround(point.y));
}

Point OutlineView::ConvertPointFromBase(const Point& point) const
{
    Rect inView = ConvertRectFromBase(MakeRect(point.x, point.y, 0, 0));
    // The rows area lies below the header inside the widget, so its place is taken away and the
    // scroll offset added: y = 57 in the view, a header of 17 and an offset of 40 give 80.
    QPoint area = d->widget->viewport()->geometry().topLeft();
    return Point{inView.origin.x - area.x() + d->widget->HorizontalOffset(),
                 inView.origin.y - area.y() + d->widget->VerticalOffset()};
}

void OutlineView::SetEnabled(bool value)
{
    enabled = value;
    d->widget->setEnabled(value);
}

void OutlineView::MouseDown(const Event& event)
{
    OutlineWidget* widget = d->widget;
    QMouseEvent* press = d->press;
    Point at = d->pressPoint;
    // Called without a Qt press, the point comes from the event's window coordinates.
    if (!press)
        at = ConvertPointFromBase(event.locationInWindow);
    int row = RowAtPoint(at);
    // A press on a disclosure triangle opens or closes the row, and selects nothing.
    const Data::Row* entry = d->RowAt(row);
    if (entry && entry->expandable && outlineColumn && !outlineColumn->IsHidden()) {
        Rect column = RectOfColumn(ColumnWithIdentifier(outlineColumn->Identifier()));
        double left = column.origin.x + entry->level * indentation;
        // At level 1 with 16 points per level the strip runs from 16 up to but not including 32,
        // counted from the column's left edge. Returning here keeps the press from Qt, so the
        // selection stays.
        if (at.x >= left && at.x < left + indentation) {
            if (d->expanded.count(entry->item))
                CollapseItem(entry->item);
            else
                ExpandItem(entry->item);
            return;
        }
    }
    // A press in the rows makes the view first responder, as the window system's table does.
    if (Window* window = GetWindow()) {
        View* first = window->FirstResponder();
        // A field inside the list that is already first responder keeps its role.
        if (!first || !first->IsDescendantOf(this)) {
            Retain();
            window->MakeFirstResponder(this);
            Release();
        }
    }
    if (press) {
        // Qt now does the selecting, with its modifier keys and drag start, and MouseDown is not
        // called again.
        widget->BasePress(press, d->pressDouble);
        return;
    }
    // Asked outside a press of the window system: one made at the point.
    QPointF local(at.x - widget->HorizontalOffset(), at.y - widget->VerticalOffset());
    // Qt's selection code needs a mouse event, so one is built at the same place, turned back from
    // content to viewport coordinates.
    QMouseEvent made(QEvent::MouseButtonPress, local, widget->viewport()->mapToGlobal(local), Qt::LeftButton,
                     Qt::LeftButton, Qt::KeyboardModifiers(QtModifiers(event.modifierFlags)));
    widget->BasePress(&made, event.clickCount > 1);
}

void OutlineView::KeyDown(const Event& event)
{
    // The keys the list leaves (shortcuts, function keys) go on up the responder chain.
    if (!HandOnKey(d->widget, event) && Superview())
        Superview()->KeyDown(event);
}

// It has no widget of its own: the sections are painted and clicked in HeaderWidget, which passes
// right presses to this view.
TableHeaderView::TableHeaderView(const Rect& frameRect) : View(frameRect, nullptr) {}

} // namespace appkit
