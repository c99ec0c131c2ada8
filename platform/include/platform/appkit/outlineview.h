#pragma once
// An outline view (NSOutlineView, a table view whose rows may hold child rows): its items are
// tree nodes that a data source hands out level by level, and what a row shows are views its
// delegate makes: a row view per row and a cell view per column (tablecellview.h), made for the
// rows in sight and handed back for reuse by identifier (MakeViewWithIdentifier) when they
// scroll away. The view keeps what the data source answered until it is told to reload (or that
// items went), and holds a count of every item it shows, so an item taken out of the tree stays
// valid until then.
//
// Rows are numbered from 0 from the top in the order shown: the children of an expanded item
// follow it. Geometry is in the view's own points: the whole content, row 0 at the top, the
// column header not included. Selection changes (by the user or the program; not by a reload,
// which clears it) and expansions are told to the delegate. Main thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/dragging.h"
#include "platform/appkit/tablecolumn.h"
#include "platform/appkit/treenode.h"
#include "platform/appkit/view.h"

namespace appkit {

class OutlineView;
class TableRowView;

// Row or column numbers, ascending, without repeats.
using IndexSet = std::vector<int>;


// Animation options of row removals (Cocoa's values); the rows go at once here.
constexpr unsigned kTableViewAnimationSlideUp = 0x10;

// How the columns follow a change of the view's width: not at all, every autoresizing column
// (resizing mask bit 1) by an equal share of the change, or the last column alone when it
// autoresizes (it then fills the width the others leave).
enum class ColumnAutoresizing { None, Uniform, LastColumnOnly };

// The view of the column header (NSTableHeaderView). The outline view draws the header itself;
// this view stands for it: a press of the right button on the header reaches its
// RightMouseDown. It lies in no view tree: its outline view holds it.
class TableHeaderView : public View {
public:
    explicit TableHeaderView(const Rect& frame);
    // The view whose header this is; null while none shows it.
    OutlineView* TableView() const { return tableView; }

protected:
    ~TableHeaderView() override = default;

private:
    friend class OutlineView;
    OutlineView* tableView = nullptr;
};

class OutlineViewDataSource {
public:
    virtual ~OutlineViewDataSource() = default;
    // The children of an item (null: the top level).
    virtual int NumberOfChildrenOfItem(OutlineView& view, TreeNode* item) = 0;
    virtual TreeNode* ChildOfItem(OutlineView& view, int index, TreeNode* item) = 0;
    // The item shows a disclosure triangle and can be expanded.
    virtual bool IsItemExpandable(OutlineView& view, TreeNode* item) = 0;
    // The view's sort descriptors changed (a click on a column header, or the program).
    virtual void SortDescriptorsDidChange(OutlineView& view, const std::vector<SortDescriptor>& oldDescriptors)
    {
        (void)view;
        (void)oldDescriptors;
    }
    // Dragging rows out: what stands for the item on the drag; null: the item cannot be dragged.
    virtual const KeyValueObject* PasteboardWriterForItem(OutlineView& view, TreeNode* item)
    {
        (void)view;
        (void)item;
        return nullptr;
    }
    // A drag of the items starts at the point (screen points).
    virtual void DraggingSessionWillBegin(OutlineView& view, DraggingSession& session, const Point& screenPoint,
                                          const std::vector<TreeNode*>& items)
    {
        (void)view, (void)session, (void)screenPoint, (void)items;
    }
    // The pointer of a drag of the items moved to the point (screen points).
    virtual void DraggingSessionMovedTo(OutlineView& view, DraggingSession& session, const Point& screenPoint)
    {
        (void)view, (void)session, (void)screenPoint;
    }
    // The drag ended at the point (screen points) with the operation.
    virtual void DraggingSessionEnded(OutlineView& view, DraggingSession& session, const Point& screenPoint,
                                      unsigned operation)
    {
        (void)view, (void)session, (void)screenPoint, (void)operation;
    }
};

class OutlineViewDelegate {
public:
    virtual ~OutlineViewDelegate() = default;
    // The view of the item's cell in the column, with one count for the outline view; null
    // leaves the cell empty.
    virtual View* ViewForTableColumn(OutlineView& view, TableColumn* column, TreeNode* item)
    {
        (void)view, (void)column, (void)item;
        return nullptr;
    }
    // The item's row view, with one count for the outline view; null: a plain row view.
    virtual TableRowView* RowViewForItem(OutlineView& view, TreeNode* item)
    {
        (void)view, (void)item;
        return nullptr;
    }
    // A row view and its cells were put in place for the row.
    virtual void DidAddRowView(OutlineView& view, TableRowView* rowView, int row) { (void)view, (void)rowView, (void)row; }
    virtual void SelectionDidChange(OutlineView& view) { (void)view; }
    virtual void ItemDidExpand(OutlineView& view, TreeNode* item) { (void)view, (void)item; }
    virtual void ItemDidCollapse(OutlineView& view, TreeNode* item) { (void)view, (void)item; }
};

class OutlineView : public View {
public:
    explicit OutlineView(const Rect& frame);

    // Neither is owned.
    void SetDataSource(OutlineViewDataSource* source);
    OutlineViewDataSource* DataSource() const { return dataSource; }
    void SetDelegate(OutlineViewDelegate* value) { delegate = value; }
    OutlineViewDelegate* Delegate() const { return delegate; }

    // Columns, in the order shown. The view owns them.
    void AddTableColumn(std::unique_ptr<TableColumn> column);
    const std::vector<TableColumn*>& TableColumns() const { return columns; }
    TableColumn* TableColumnWithIdentifier(const std::string& identifier) const;
    // The column's index; -1 when none has the identifier.
    int ColumnWithIdentifier(const std::string& identifier) const;
    // The column whose cells are indented by level, beside the disclosure triangles; none: no
    // triangles and no indentation.
    void SetOutlineTableColumn(TableColumn* column);
    TableColumn* OutlineTableColumn() const { return outlineColumn; }
    // Moves the column at one index to another, the columns between sliding over by one.
    void MoveColumn(int from, int to);
    // The column header above the rows (on by default).
    void SetHeaderVisible(bool visible);
    bool IsHeaderVisible() const;
    // The header's view (one by default), retained; null removes the header.
    void SetHeaderView(TableHeaderView* header);
    TableHeaderView* HeaderView() const { return headerView; }
    // The header's height above the rows, in points; 0 without a header.
    double HeaderHeight() const;
    // Where the header and the rows' visible area (the clip) lie in the view's own frame, in
    // points: the header at the top, the rows below it, the scrollers at the right and bottom.
    Rect HeaderRect() const;
    Rect ClipRect() const;
    // How the columns follow a change of the view's width (the last column by default).
    void SetColumnAutoresizingStyle(ColumnAutoresizing style);
    ColumnAutoresizing ColumnAutoresizingStyle() const { return autoresizing; }
    // The room between cells: each cell lies inside its column by half the width at either
    // side (none by default).
    void SetIntercellSpacing(const Size& spacing);
    const Size& IntercellSpacing() const { return intercell; }
    void SetIndentationPerLevel(double points);
    double IndentationPerLevel() const { return indentation; }
    double RowHeight() const { return rowHeight; }
    void SetRowHeight(double points);

    // Everything is asked of the data source again; the selection is cleared, expanded items
    // that are still there stay expanded.
    virtual void ReloadData();
    // The item's row (and, with reloadChildren, the rows below it) asked again; null: everything.
    void ReloadItem(TreeNode* item, bool reloadChildren);
    // The cells at those rows and columns made again.
    void ReloadDataForRowIndexes(const IndexSet& rows, const IndexSet& columnIndexes);
    // The children at those indexes of the parent (null: the top level) left the data source:
    // their rows go, with the rows below them.
    void RemoveItemsAtIndexes(const IndexSet& indexes, TreeNode* parent, unsigned animationOptions);

    // Drawn over the view's background before the rows, in the content's points; clip is the
    // part of the content in sight. Asked only while HasBackgroundDrawing answers true (never by
    // default).
    virtual bool HasBackgroundDrawing() const { return false; }
    virtual void DrawBackgroundInClipRect(cg::Context& context, const Rect& clip)
    {
        (void)context, (void)clip;
    }

    // The colour behind the rows (the toolkit's base colour until one is set).
    void SetBackgroundColor(const CalibratedColor& color);
    bool HasBackgroundColor() const { return hasBackgroundColor; }
    const CalibratedColor& BackgroundColor() const { return backgroundColor; }

    int NumberOfRows() const;
    // The item shown in the row; null outside the rows.
    virtual TreeNode* ItemAtRow(int row);
    // -1 when the item is not shown.
    int RowForItem(const TreeNode* item) const;
    // 0 for the top level; -1 when the row does not exist.
    int LevelForRow(int row) const;

    // Expanded items show their children below them (and the children's children that are
    // expanded themselves); an item inside a collapsed one keeps its own state for when it shows.
    void ExpandItem(TreeNode* item, bool expandChildren = false);
    void CollapseItem(TreeNode* item, bool collapseChildren = false);
    bool IsItemExpanded(const TreeNode* item) const;

    // The rows selected, replacing the selection or added to it.
    void SelectRowIndexes(const IndexSet& rows, bool extend);
    void DeselectRow(int row);
    void DeselectAll();
    void SelectAll();
    IndexSet SelectedRowIndexes() const;
    // The row the selection last grew by while it is selected, else the last selected; -1 none.
    int SelectedRow() const;
    int NumberOfSelectedRows() const;
    bool IsRowSelected(int row) const;
    void SetAllowsMultipleSelection(bool allows);
    bool AllowsMultipleSelection() const { return multipleSelection; }
    // The user may leave no row selected (by default); the program still may.
    void SetAllowsEmptySelection(bool allows) { emptySelection = allows; }
    bool AllowsEmptySelection() const { return emptySelection; }

    // What the rows are sorted by; a change is told to the data source.
    const std::vector<SortDescriptor>& SortDescriptors() const { return sortDescriptors; }
    void SetSortDescriptors(const std::vector<SortDescriptor>& descriptors);

    // A batch of changes: nothing is drawn from the outermost begin to its end.
    virtual void BeginUpdates();
    virtual void EndUpdates();
    // Batches begun and ended so far (tests read them).
    int UpdateBatchesBegun() const { return batchesBegun; }
    int UpdateBatchesEnded() const { return batchesEnded; }
    bool IsUpdating() const;

    // A view handed back for reuse under the identifier, with one count for the caller; null
    // when there is none.
    View* MakeViewWithIdentifier(const std::string& identifier);
    // The cell view at the column and row, made when asked to; null otherwise.
    View* ViewAtColumn(int column, int row, bool makeIfNecessary);
    TableRowView* RowViewAtRow(int row, bool makeIfNecessary);
    // The row and column of a view inside a row's views; -1 when it is not in one.
    int RowForView(const View* view) const;
    int ColumnForView(const View* view) const;

    Rect RectOfRow(int row) const;
    Rect RectOfColumn(int column) const;
    // The cell's rectangle: the column's in the row, after the indentation in the outline column.
    Rect FrameOfCellAtColumn(int column, int row) const;
    // -1 outside the rows (columns).
    int RowAtPoint(const Point& point) const;
    int ColumnAtPoint(const Point& point) const;
    // The part of the content in sight.
    Rect VisibleRect() const;
    void ScrollRowToVisible(int row);
    // The content's point to the top left of the visible area, as far as it goes.
    void ScrollPoint(const Point& point);
    // A point of the window's base coordinates in the view's own.
    Point ConvertPointFromBase(const Point& point) const;

    // Letters typed without a modifier select the next row whose first column starts with them.
    bool AllowsTypeSelect() const { return typeSelect; }
    void SetAllowsTypeSelect(bool allows) { typeSelect = allows; }

    bool IsEnabled() const override { return enabled; }
    void SetEnabled(bool value) override;
    bool HasEnabledState() const override { return true; }
    bool AcceptsFirstResponder() const override { return true; }

    // The window system's handling of a press in the rows: the disclosure triangles, then the
    // selection. A press on a cell's subview reaches that view first.
    void MouseDown(const Event& event) override;
    // The window system's handling of a key: moving the selection, expanding and collapsing with
    // the right and left arrows, and type-to-select.
    void KeyDown(const Event& event) override;

    // Rows can be dragged from the point (the rows the drag would take).
    virtual bool CanDragRowsWithIndexes(const IndexSet& rows, const Point& point)
    {
        (void)rows, (void)point;
        return true;
    }
    // How often the rows were reloaded whole (tests read it).
    int ReloadCount() const { return reloads; }
    // The rows that have their views now (the rows in sight and the ones asked for).
    IndexSet RowsWithViews() const;

    struct Data;
    Data* data_() const { return d.get(); }

protected:
    ~OutlineView() override;

private:
    friend struct OutlineViewAccess;
    friend struct OutlineViewRows;
    void ApplyColumn(TableColumn& column);
    void SelectionChanged();
    void HeaderClicked(int column);
    void FrameWidthChanged(double width);

    std::unique_ptr<Data> d;
    OutlineViewDataSource* dataSource = nullptr;
    OutlineViewDelegate* delegate = nullptr;
    std::vector<TableColumn*> columns;
    TableColumn* outlineColumn = nullptr;
    TableHeaderView* headerView = nullptr;
    ColumnAutoresizing autoresizing = ColumnAutoresizing::LastColumnOnly;
    Size intercell{0, 0};
    double frameWidth = 0;
    uint64_t frameObserver = 0;
    std::vector<SortDescriptor> sortDescriptors;
    CalibratedColor backgroundColor;
    bool hasBackgroundColor = false;
    double indentation = 16;
    double rowHeight = 17;
    bool multipleSelection = false;
    bool emptySelection = true;
    bool typeSelect = true;
    bool enabled = true;
    int batchesBegun = 0;
    int batchesEnded = 0;
    int reloads = 0;
};

} // namespace appkit
