#pragma once
// The view half of lists and trees: the outline view class with its flags, its nestable redraw
// suspension, its key and focus handling, and the small views it shows rows with (the text field
// of every cell, the row view, the column header cell). The data source and delegate is the
// manager (lcocoaoutlineviewmanager.h), which the view reaches as its delegate. The view is the
// document view of a scroll view that carries the control id. Main thread only.

#include <cstdint>
#include <functional>
#include <string>

#include "platform/appkit/outlineview.h"
#include "platform/appkit/tablecellview.h"
#include "platform/appkit/tablecolumn.h"

class LWindow;
class LCustomCocoaScrollView;
class LCocoaOutlineViewManager;
class LCocoaOutlineViewTextField;

// The key under which an editable cell's text field carries the tree node of its row.
extern const char kOutlineViewRowNode[];

class LCocoaOutlineViewImpl : public appkit::OutlineView {
public:
    // The frame in points and the window that owns the control (commands go to it).
    LCocoaOutlineViewImpl(const appkit::Rect& rect, LWindow* window);

    LWindow* kitbaseWindow() const { return pWindow; }
    // The control id, as the view's tag.
    void setID(int cid);

    // Cells may be edited in place.
    bool editable() const { return _editable; }
    void setEditable(bool value) { _editable = value; }
    // Kept for the subclasses; nothing here reads it.
    bool singleRowSelection() const { return _singleRowSelection; }
    void setSingleRowSelection(bool value) { _singleRowSelection = value; }
    // A change of the sort descriptors sorts the rows, and header cells show the indicator.
    bool sortableHeader() const { return _sortableHeader; }
    void setSortableHeader(bool value) { _sortableHeader = value; }
    // Rows may hold child rows: the row count counts them all.
    bool hierarchical() const { return _hierarchical; }
    void setHierarchical(bool value) { _hierarchical = value; }
    bool hasCheckboxes() const { return _hasCheckboxes; }
    void setHasCheckboxes(bool value) { _hasCheckboxes = value; }
    LCustomCocoaScrollView* scrollView() const { return _scrollView; }
    void setScrollView(LCustomCocoaScrollView* view) { _scrollView = view; }

    // The manager the view reports to: its delegate, when that is a manager.
    LCocoaOutlineViewManager* manager() const;
    // The list view answers true: the cell text fields then follow the list's click and focus
    // rules.
    virtual bool isListView() const { return false; }

    // Nestable redraw suspension: only the outermost pair reaches the platform's update batch.
    void BeginUpdates() override;
    void EndUpdates() override;
    void beginUpdates() { BeginUpdates(); }
    void endUpdates() { EndUpdates(); }
    bool isRedrawSuspended() const { return nBeginUpdatesCntr > 0; }
    uint64_t updatesDepth() const { return nBeginUpdatesCntr; }
    // Runs the work with drawing live, the suspension left as it was.
    void runBlockEvenIfSuspended(const std::function<void()>& block);

    // -1 when nothing is selected.
    int firstSelectedRow() const;
    // One row height down (true) or up.
    void scrollByOneRow(bool down);
    // The view itself when it is a cell text field, else its first direct subview that is one;
    // null when none.
    static LCocoaOutlineViewTextField* getTextFieldForCellView(appkit::View* view);
    // A cell's text field took the focus; the list and tree views pass it on to their manager.
    virtual void textFieldReceivedFocus(LCocoaOutlineViewTextField* field) { (void)field; }

    // Type-to-select only for keys without any modifier flag (Caps Lock included).
    void KeyDown(const appkit::Event& event) override;
    // Taking the focus sends the command kept under keyCmdTVFocusSet.
    bool BecomeFirstResponder() override;
    // An editable control with rows is reloaded, its selection kept, so that every cell's text
    // field takes the new state.
    void SetEnabled(bool value) override;
    // The manager's own walk over the rows, not the platform's.
    appkit::TreeNode* ItemAtRow(int row) override;
    bool CanDragRowsWithIndexes(const appkit::IndexSet& rows, const appkit::Point& point) override;
    unsigned DraggingEntered(const appkit::DraggingInfo& info) override;
    unsigned DraggingUpdated(const appkit::DraggingInfo& info) override;
    void DraggingExited(const appkit::DraggingInfo& info) override;
    void DraggingEnded(const appkit::DraggingInfo& info) override;
    bool PrepareForDragOperation(const appkit::DraggingInfo& info) override;
    bool PerformDragOperation(const appkit::DraggingInfo& info) override;

protected:
    // Its manager forgets it (a reload still queued for the manager then leaves it alone).
    ~LCocoaOutlineViewImpl() override;

    LWindow* pWindow;
    uint64_t nBeginUpdatesCntr = 0;

private:
    bool _editable = false;
    bool _singleRowSelection = false;
    bool _sortableHeader = false;
    bool _hierarchical = false;
    bool _hasCheckboxes = false;
    LCustomCocoaScrollView* _scrollView = nullptr;
};

// The text field inside every cell.
class LCocoaOutlineViewTextField : public appkit::CellTextField {
public:
    explicit LCocoaOutlineViewTextField(const appkit::Rect& rect);

    LCocoaOutlineViewImpl* outlineView() const { return _outlineView; }
    void setOutlineView(LCocoaOutlineViewImpl* view) { _outlineView = view; }
    // The tree node of the row, carried under kOutlineViewRowNode (held while carried); null
    // clears it.
    void setRowNode(appkit::TreeNode* node);
    appkit::TreeNode* rowNode() const;

    // In a list, a press on an editable, enabled field of a row that is not the one selected
    // alone is the list's press (it selects; no editing); on the row selected alone the field
    // handles it (a slow second click edits).
    void MouseDown(const appkit::Event& event) override;
    // A right click on a cell is a right click on the row.
    void RightMouseDown(const appkit::Event& event) override;
    // In a list, an editable, enabled field of a row that is not the selected row refuses the
    // focus; a field that takes it tells its outline view.
    bool BecomeFirstResponder() override;

protected:
    ~LCocoaOutlineViewTextField() override;

private:
    LCocoaOutlineViewImpl* _outlineView = nullptr;
};

class LCocoaOutlineViewRowImpl : public appkit::TableRowView {
public:
    explicit LCocoaOutlineViewRowImpl(const appkit::Rect& rect);

    LCocoaOutlineViewImpl* outlineView() const { return _outlineView; }
    void setOutlineView(LCocoaOutlineViewImpl* view) { _outlineView = view; }
    // The platform's selection, unchanged.
    void DrawSelectionInRect(cg::Context& context, const appkit::Rect& dirty) override;

protected:
    ~LCocoaOutlineViewRowImpl() override = default;

private:
    LCocoaOutlineViewImpl* _outlineView = nullptr;
};

class LCocoaOutlineViewHeaderCell : public appkit::TableHeaderCell {
public:
    // The header's font: the label font two points below the system size.
    explicit LCocoaOutlineViewHeaderCell(const std::string& text);

    // Set by whoever installs the cell (not owned).
    appkit::TableColumn* tableColumn() const { return _tableColumn; }
    void setTableColumn(appkit::TableColumn* column) { _tableColumn = column; }
    LCocoaOutlineViewImpl* outlineView() const { return _outlineView; }
    void setOutlineView(LCocoaOutlineViewImpl* view) { _outlineView = view; }

    // The title, then, for the column the view's first sort descriptor names, the indicator.
    void DrawInteriorWithFrame(cg::Context& context, const appkit::Rect& frame, appkit::View* controlView) override;
    // Drawn only in a view with a sortable header.
    void DrawSortIndicatorWithFrame(cg::Context& context, const appkit::Rect& frame, appkit::View* controlView,
                                    bool ascending, int priority) override;
    // The platform's place, 10 points right for a left-aligned title, 20 left for a right-aligned one.
    appkit::Rect TitleRectForBounds(const appkit::Rect& bounds) const override;

private:
    appkit::TableColumn* _tableColumn = nullptr;
    LCocoaOutlineViewImpl* _outlineView = nullptr;
};
