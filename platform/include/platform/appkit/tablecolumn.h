#pragma once
// A table column (NSTableColumn) and the cell that draws its header (NSTableHeaderCell). A column
// is named by its identifier; its header cell draws the title and, for the column the view sorts
// by, the sort indicator. The outline view owns its columns, a column owns its header cell. Main
// thread only.

#include <memory>
#include <string>

#include "platform/appkit/font.h"
#include "platform/appkit/geometry.h"
#include "platform/appkit/textfield.h"
#include "platform/appkit/treenode.h"

namespace cg {
class Context;
}

namespace appkit {

class OutlineView;
class View;

class TableHeaderCell {
public:
    // The title; the header's font (the label font of the system size).
    explicit TableHeaderCell(const std::string& title);
    virtual ~TableHeaderCell() = default;
    TableHeaderCell(const TableHeaderCell&) = delete;
    TableHeaderCell& operator=(const TableHeaderCell&) = delete;

    const std::string& Title() const { return title; }
    void SetTitle(const std::string& text) { title = text; }
    // An attributed title exists: the title is not empty.
    bool HasAttributedTitle() const { return !title.empty(); }
    FieldAlignment Alignment() const { return alignment; }
    void SetAlignment(FieldAlignment value) { alignment = value; }
    const Font& GetFont() const { return font; }
    void SetFont(const Font& value) { font = value; }

    // The header section's face, then the interior.
    virtual void DrawWithFrame(cg::Context& context, const Rect& frame, View* controlView);
    // The title in its rectangle, then the sort indicator when the view sorts by this column.
    virtual void DrawInteriorWithFrame(cg::Context& context, const Rect& frame, View* controlView);
    // The indicator (an arrow up for ascending, down for descending) in its rectangle.
    virtual void DrawSortIndicatorWithFrame(cg::Context& context, const Rect& frame, View* controlView, bool ascending,
                                            int priority);
    // Where the title goes: the bounds less the margins at either side and the room of the
    // indicator at the right.
    virtual Rect TitleRectForBounds(const Rect& bounds) const;
    // Where the indicator goes: a square at the right end of the bounds.
    Rect SortIndicatorRectForBounds(const Rect& bounds) const;
    // How often the indicator was drawn (tests read it).
    int SortIndicatorsDrawn() const { return indicatorsDrawn; }

    // Space left of and right of the title, in points.
    static constexpr double kTitleMargin = 4;
    static constexpr double kIndicatorWidth = 12;

protected:
    // The title drawn in the rectangle, aligned as the cell is.
    void DrawTitle(cg::Context& context, const Rect& rect) const;

private:
    std::string title;
    FieldAlignment alignment = FieldAlignment::Left;
    Font font;
    int indicatorsDrawn = 0;
};

class TableColumn {
public:
    explicit TableColumn(const std::string& identifier);
    TableColumn(const TableColumn&) = delete;
    TableColumn& operator=(const TableColumn&) = delete;

    const std::string& Identifier() const { return identifier; }
    // The view the column is in; null before it is added.
    OutlineView* TableView() const { return tableView; }

    // The width in points (the view's header when the column is shown).
    double Width() const;
    void SetWidth(double width);
    double MinWidth() const { return minWidth; }
    void SetMinWidth(double width);
    // Resizing mask bits: 1 the column takes its share when the view resizes, 2 the user may
    // resize it.
    unsigned ResizingMask() const { return resizingMask; }
    void SetResizingMask(unsigned mask);
    bool IsEditable() const { return editable; }
    void SetEditable(bool value) { editable = value; }
    bool IsHidden() const { return hidden; }
    void SetHidden(bool value);

    TableHeaderCell* HeaderCell() const { return headerCell.get(); }
    // Replaces the header cell (the earlier one is deleted); null is refused.
    void SetHeaderCell(std::unique_ptr<TableHeaderCell> cell);
    // The title of the header cell.
    void SetTitle(const std::string& title);

    // What a click on the header sorts by; none by default.
    const SortDescriptor* SortDescriptorPrototype() const { return hasPrototype ? &prototype : nullptr; }
    void SetSortDescriptorPrototype(const SortDescriptor& descriptor);

private:
    friend class OutlineView;
    std::string identifier;
    OutlineView* tableView = nullptr;
    double width = 100;
    double minWidth = 10;
    unsigned resizingMask = 3;
    bool editable = true;
    bool hidden = false;
    std::unique_ptr<TableHeaderCell> headerCell;
    SortDescriptor prototype;
    bool hasPrototype = false;
};

} // namespace appkit
