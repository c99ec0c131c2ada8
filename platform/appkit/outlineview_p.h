#pragma once
// What the outline view and its cell views reach of each other.

#include <QRect>
#include <QWidget>

#include "platform/appkit/outlineview.h"
#include "platform/appkit/tablecellview.h"

namespace appkit {

struct OutlineViewAccess {
    // The outline view a view lies in (its nearest such ancestor); null when none.
    static OutlineView* Enclosing(const View* view);
    // The area the rows are drawn in: the parent of a cell editor.
    static QWidget* RowsArea(const OutlineView& view);
    // Where a view inside a row lies in the rows area, in its pixels; empty when the view is not
    // in a row in sight.
    static QRect AreaRectOf(const OutlineView& view, const View* inside);
    // Puts the editor of an editing field back over the field (after a scroll or a relayout).
    static void PlaceEditor(CellTextField& field);
    // A press on the field of the row selected alone, the second plain click in a row on that row:
    // the field is made first responder (its editor opens) once the double-click interval has
    // passed, unless another press came meanwhile or by then its row is not the one selected
    // alone, the view is not first responder or its window not the key window.
    static void EditAfterClick(OutlineView& view, CellTextField& field);
    // A column's width, hidden state or title changed: the header and the rows follow.
    static void ColumnChanged(OutlineView& view, TableColumn& column);
    static void SetRowState(TableRowView& row, TreeNode* item, bool selected, bool emphasized)
    {
        row.item = item;
        row.selected = selected;
        row.emphasized = emphasized;
    }
    static bool RowEmphasized(const TableRowView& row) { return row.emphasized; }
};

} // namespace appkit
