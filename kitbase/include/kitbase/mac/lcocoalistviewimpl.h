#pragma once
// The list control: rows of cells in columns, shown by a flat outline view (the list view)
// inside the library's scroll view, which carries the control id. A window makes it with AddList
// and drives it by control id through its LV operations (lcocoawindow.h); the list's manager
// (lcocoalistviewmanager.h) holds the rows, builds the columns and keeps their widths. Clicks and
// double clicks are posted to the window by the click handler; a right click sends its own
// command at once. Main thread only.

#include <cstdint>
#include <optional>
#include <string>

#include "kitbase/gen/lgeometry.h"
#include "kitbase/mac/lcocoaoutlineviewimpl.h"
#include "platform/appkit/outlineview.h"

class LCocoaListViewManager;

namespace appkit {
class Image;
class ImageView;
} // namespace appkit

// The options of AddList: seven one-byte flags in this order.
struct LListFlags {
    // Clicks on the column header sort the rows.
    bool bSortableHeader = false;
    // Not read by the list control (callers set it).
    bool bFlag2 = false;
    bool bFlag3 = false;
    // Cells may be edited in place; the first column starts editable.
    bool bEditable = false;
    bool bSingleSelection = false;
    // The user cannot clear the selection.
    bool bNoEmptySelection = false;
    bool bFlag7 = false;
};

// One entry of a list's column table; the table ends with an entry whose title is null.
struct LVColDynamicGlobal {
    // The header's title (UTF-8), also the stem of the column's identifier.
    const char* szTitle;
    // The minimum width in character units.
    int32_t nWidth;
    // The alignment of the title and the cells' text: 0 left, 1 right, 2 centre.
    uint64_t nAlign;
    // The column follows the list's width and shares what the fixed columns leave.
    bool bAutoSize;
};

// The list's column header: a right mouse-down sends the command kept on the header itself under
// keyCmdCtrlRightClick, and only without one does the default handling run.
class LCocoaListViewHeader : public appkit::TableHeaderView {
public:
    LCocoaListViewHeader(const appkit::Rect& frameRect, LWindow* window);
    LWindow* kitbaseWindow() const { return pWindow; }
    void RightMouseDown(const appkit::Event& event) override;

protected:
    ~LCocoaListViewHeader() override = default;

private:
    LWindow* pWindow;
};

class LCocoaListViewImpl : public LCocoaOutlineViewImpl {
public:
    // The frame in points and the window that owns the control.
    LCocoaListViewImpl(const appkit::Rect& rect, LWindow* window);

    // The creation flags: selection, editing, the header's sorting, the columns' resizing.
    void setDefaultSettingsAndFlags(const LListFlags& flags);
    bool isListView() const override { return true; }

    // The manager, held by the list; replacing it lets the earlier one go.
    LCocoaListViewManager* listManager() const { return _manager; }
    void setManager(LCocoaListViewManager* manager);

    // Drawn while the list has no rows; null clears it.
    const std::string* defaultText() const { return _defaultText ? &*_defaultText : nullptr; }
    void setDefaultText(const char* text);

    // A picture shown faintly in the bottom right corner of the rows' visible area; null removes
    // it.
    void setBackgroundImage(appkit::Image* image);
    void layoutBackgroundImage();
    appkit::ImageView* backgroundImage() const { return _backgroundImage; }

    // In-place editing of the cell at the row and display column: its text field (made when
    // needed) becomes editable and takes the focus ("Cell position out of bounds" when there is
    // no such cell).
    void editItem(int row, int column);
    // The column at the display position, and the text field of its cell in every row (the
    // cells are made for rows never shown), become editable or not.
    void setColumnEditable(int column, bool editable);
    // A row's rectangle and a cell's (row, display column), in the list's backing pixels; all
    // zeros ("Invalid row") for a row that does not exist.
    LRectangle getRowBounds(int row);
    LRectangle getCellBounds(int row, int column);

    // A cell's text field took the focus: the manager hears of it.
    void textFieldReceivedFocus(LCocoaOutlineViewTextField* field) override;
    // A press first ends text editing elsewhere in the window.
    void MouseDown(const appkit::Event& event) override;
    // Ends text editing, then sends the command kept under keyCmdCtrlRightClick; the default
    // handling runs only when no command ran.
    void RightMouseDown(const appkit::Event& event) override;
    // After the base's focus command, the one kept under keyCmdTextFocusSet.
    bool BecomeFirstResponder() override;
    // The default text while the list is empty.
    bool HasBackgroundDrawing() const override { return _defaultText && NumberOfRows() == 0; }
    void DrawBackgroundInClipRect(cg::Context& context, const appkit::Rect& clip) override;

protected:
    // Queued reloads of the manager do nothing any more; the manager is let go.
    ~LCocoaListViewImpl() override;

private:
    LCocoaListViewManager* _manager = nullptr;
    std::optional<std::string> _defaultText;
    appkit::ImageView* _backgroundImage = nullptr;
    uint64_t frameObserver = 0;
};

// The list view of a control (its scroll view, or the list view itself); null for any other.
LCocoaListViewImpl* LListViewOfControl(appkit::View* control);
