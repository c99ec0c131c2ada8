#pragma once
// The manager of a list: the outline-view manager of a flat list, with the rows and cells the
// window's LV operations read and write, the finds, in-place editing reported to the window's
// label-edit handler, deleting rows while walking the selection, and the columns: made from the
// window's column table, sized in character units with the auto-size columns sharing what the
// fixed ones leave, their widths kept in the user's settings.
//
// Rows are the top-level rows of the tree, numbered from 0 in display order. Data columns are
// numbered from 0 in the order of the column table, whatever their display positions. Adding and
// setting rows queues one reload for the next turn of the main loop. Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kitbase/gen/lgeometry.h"
#include "kitbase/gen/lstringlong.h"
#include "kitbase/mac/lcocoalistviewimpl.h"
#include "kitbase/mac/lcocoalistviewrowmodel.h"
#include "kitbase/mac/lcocoaoutlineviewmanager.h"
#include "kitbase/mac/lcocoawindow.h"

class LListViewLabelEditHandler;
class LListViewSorter;
class LListViewDragHandler;
class LListViewDropDownHandler;
class LCocoaPullDownListImpl;

// The identifier of the check-box column (no data column).
extern const char kListCheckboxColumnID[];

// The nodes of a list's selected rows in ascending row order, held while the object lives.
class LListViewSelectedRows {
public:
    explicit LListViewSelectedRows(std::vector<appkit::TreeNode*> nodes);
    ~LListViewSelectedRows();
    LListViewSelectedRows(const LListViewSelectedRows&) = delete;
    LListViewSelectedRows& operator=(const LListViewSelectedRows&) = delete;
    const std::vector<appkit::TreeNode*>& nodes() const { return held; }

private:
    std::vector<appkit::TreeNode*> held;
};

class LCocoaListViewManager : public LCocoaOutlineViewManager {
public:
    // Becomes the list's data source and delegate, puts its own header on the list and makes the
    // columns of the table; with a settings section their widths are read from it.
    LCocoaListViewManager(LCocoaListViewImpl* listView, const LVColDynamicGlobal* columns, const char* section,
                          LWindow* window);

    LCocoaListViewImpl* listView() const { return _listView; }
    LCocoaListViewHeader* lvHeader() const { return _lvHeader; }

    // Rows ---------------------------------------------------------------------------------------
    // A new row sized for the columns now.
    LCocoaListViewRowModel* createRow();
    // The row shown at the index; null outside the rows.
    LCocoaListViewRowModel* rowAtIndex(int row);
    // Appends a row with texts for data columns 0.. (at most textCount and the number of
    // columns), the image of data column 0 and its data; returns the new row's index (the last:
    // adding never sorts). A reload is queued.
    int addRow(const char* const* texts, int textCount, int image, uintptr_t data);
    int addRow(const char* text, int image, uintptr_t data) { return addRow(&text, 1, image, data); }
    // The same without data; the image by its own rule: with an image table, an index outside it
    // is an error ("Invalid image index").
    int addRowWithImage(const char* const* texts, int textCount, int image);
    int addRow(const char* const* texts, int textCount);
    // Inserts a row before the index (appends when the index is not below the row count);
    // returns its index. A reload is queued that keeps the selected rows selected.
    int insertRow(const char* text, int atIndex, int image, uintptr_t data);
    // A row's image of a column from the image table, by index.
    void setImageForRow(LCocoaListViewRowModel* row, const std::string& columnID, int imageIndex, bool alternateImage);

    // Cells by row and data column. Setters refuse bad rows and columns with an error line and
    // change nothing; the cell is then shown anew where its column is shown.
    void setItemText(const char* text, int row, int column);
    // Into a caller's buffer of 260 bytes, cut after the last whole character; empty on any
    // failure. Returns the buffer.
    char* getItemText(char* buffer, int row, int column);
    // The same into a long string ("Destination string not provided" without one).
    void getItemLongText(LStringLongTemplate<char>* text, int row, int column);
    void setItemImage(int imageIndex, int row, int column, bool alternateImage);
    // The image's index in the image table; -1 when none or on any failure (without a word).
    int getItemImage(int row, int column, bool alternateImage);
    void setItemData(uintptr_t data, int row, int column);
    // 0 on any failure (without a word), and for a cell never given data.
    uintptr_t getItemData(int row, int column);

    // Finds: the first row at or after the start row whose cell matches; -1 when none (no
    // wrap-around). A cell without text never matches a text.
    // Exact and case-sensitive; a start of -1 searches from row 0, below -1 finds nothing.
    int findRowWithText(const char* text, int column, int startRow);
    // The cell's text begins with the text; a negative start finds nothing.
    int findRowWithTextPartialMatch(const char* text, int column, int startRow, bool ignoreCase);
    // In any of the columns (a list ended by the first negative entry; columns that do not
    // exist are passed over): the whole text, or with partialMatch its beginning.
    int findRowWithText(const char* text, const int* columns, int startRow, bool partialMatch, bool ignoreCase);
    // The cell's data equals the value (a cell never given data has 0).
    int findRowWithData(uintptr_t data, int column, int startRow);
    // Deletes the first row whose data-column-0 text is the text.
    void deleteRowWithText(const char* text);

    // Deleting while walking the selection: the selected rows (null with "No row selection");
    // the row at the iterator's index (in the array when one is given, else among the rows)
    // deleted; then, when a selection change came meanwhile, the selection command once.
    std::unique_ptr<LListViewSelectedRows> createSelectedRowsArray();
    void deleteRowUsingIterator(const LMacWindow::LVIterator* iterator, const LListViewSelectedRows* selectedRows);
    void endSelectedRowsIteration(const LListViewSelectedRows* selectedRows);

    // In-place editing: the window's label-edit handler (not owned).
    LListViewLabelEditHandler* editHandler() const { return pEditHandler; }
    void setEditHandler(LListViewLabelEditHandler* handler) { pEditHandler = handler; }
    void handleBeginEditing(LCocoaOutlineViewTextField* field) override;
    void handleEndEditing(LCocoaOutlineViewTextField* field) override;
    void textFieldReceivedFocus(LCocoaOutlineViewTextField* field) override;

    appkit::View* ViewForTableColumn(appkit::OutlineView& view, appkit::TableColumn* column,
                                     appkit::TreeNode* item) override;
    // The background picture follows every change of the selection.
    void SelectionDidChange(appkit::OutlineView& view) override;

    // Sorting (lcocoalistviewmanagersorting.cpp) ---------------------------------------------------
    // Attaching a sorter makes the header sortable; the rows are then ordered by its compare
    // function, else by the texts in the user's locale (digit runs by value, case kept).
    LListViewSorter* lvSorter() const { return pSorter; }
    void setLvSorter(LListViewSorter* sorter);
    // A descriptor for the column with the list's comparison.
    appkit::SortDescriptor sortDescriptorForColumn(const std::string& identifier, bool ascending);
    // The comparison of two cells (item models) of the sort in force.
    int compareCells(const appkit::KeyValueObject* left, const appkit::KeyValueObject* right);
    // The same for a whole sort: each cell's text and data taken once (the descriptor's prepare).
    std::function<int(size_t, size_t)> prepareCells(const std::vector<const appkit::KeyValueObject*>& cells);
    // Sorts by the data column's prototype (ascending unless a header click turned it).
    void sortRowsUsingColumn(int column);
    // Sorts by the data column in the direction, without a selection command.
    void sortRowsUsingColumn(int column, bool ascending);
    // The data column of the sort in force: 0 without one, the number of data columns when its
    // key names none.
    int getSortColumn() const;
    // The direction of the view's first sort descriptor; false without one.
    bool isSortAscending() const;

    // Drags of the rows, heard by the window's drag handler (not owned) when one is attached.
    LListViewDragHandler* lvDragHandler() const { return pDragHandler; }
    void setLvDragHandler(LListViewDragHandler* handler) { pDragHandler = handler; }
    const appkit::KeyValueObject* PasteboardWriterForItem(appkit::OutlineView& view, appkit::TreeNode* item) override;
    void DraggingSessionWillBegin(appkit::OutlineView& view, appkit::DraggingSession& session,
                                  const appkit::Point& screenPoint, const std::vector<appkit::TreeNode*>& items) override;
    void DraggingSessionMovedTo(appkit::OutlineView& view, appkit::DraggingSession& session,
                                const appkit::Point& screenPoint) override;
    void DraggingSessionEnded(appkit::OutlineView& view, appkit::DraggingSession& session,
                              const appkit::Point& screenPoint, unsigned operation) override;

    // The check-box column (lcocoalistviewmanagerspecialcolumns.cpp) -------------------------------
    // Adds the column in front of the data columns (view position 0; data columns keep their
    // numbers); false only clears the flag, the column stays.
    bool hasCheckboxColumn() const { return _hasCheckboxColumn; }
    void setHasCheckboxColumn(bool has);
    // Sets the box shown in the row, and the row's stored state with it, without a command.
    void changeCheckState(int row, bool check);
    // Whether the box shown in the row is on.
    bool isRowChecked(int row);
    // A user's click on a row's box: the check-state command.
    void handleCheckboxClick();

    // Drop-down columns: view positions ended by the first negative entry; their cells are
    // pull-down lists whose entries the handler (not owned) gives when a menu opens.
    void setDropDownColumns(const int* positions);
    bool isDropDownColumn(const std::string& identifier) const;
    LListViewDropDownHandler* dropDownColumnsHandler() const { return pDropDownHandler; }
    void setDropDownColumnsHandler(LListViewDropDownHandler* handler) { pDropDownHandler = handler; }
    // The drop-down whose menu is open (with a handler); null otherwise.
    LCocoaPullDownListImpl* openedPDL() const { return _openedPDL; }
    // The delegate of the drop-downs' menus, and their action.
    void menuWillOpen(LCocoaPullDownListImpl* dropDown);
    void menuDidClose(LCocoaPullDownListImpl* dropDown);
    void handlePDLItemSelection(LCocoaPullDownListImpl* sender);

    // Columns ------------------------------------------------------------------------------------
    // Minimum widths of 8 points per character unit less 12, and the auto-size columns' share of
    // the list's width; then a reload.
    void adjustColumns(const LVColDynamicGlobal* columns);
    // The shown columns' widths into the section as "ColumnWidth%d" of their data column + 1
    // ("%.16f"), and back.
    void saveColumnWidths(const char* section);
    void loadColumnWidths(const char* section);
    // The column at the display position takes what the first count columns leave of the clip's
    // width, at least minWidth pixels ("Failed to get stretch column" when it is not among them).
    void resizeColumns(int count, int columnToStretch, int minWidth);
    // Data columns order[0], order[1]... go to display positions 0, 1...
    void rearrangeColumns(int count, const int* columnOrder);
    // By data column; "Invalid column" for one that does not exist.
    int getColumnWidth(int column);
    void setColumnWidth(double width, int column);
    void showHideColumn(int column, bool hide);
    bool isColumnHidden(int column);
    void setColumnHeaderTitle(const char* title, int column);
    // The list's header shown, or removed.
    void showHeader(bool show);
    // The data column of the column that shows a cell's view; -1 on any failure.
    int dataColumnForView(appkit::View* view);
    // The column of a data column; null when there is none.
    appkit::TableColumn* tableColumnOfDataColumn(int column) const;
    // The identifiers of the data columns, shared with the rows.
    std::shared_ptr<const LListColumnIDs> columnIDs() const { return sharedColumnIDs; }

protected:
    ~LCocoaListViewManager() override;

private:
    void createColumns(const LVColDynamicGlobal* columns, const char* section);
    // The row model of a row, after the checks of the cell operations; null (and the error line)
    // when refused. Negative rows are refused silently, as is an empty list when quiet.
    LCocoaListViewRowModel* checkedRow(int row, bool quietWhenEmpty);
    const std::string* checkedColumnID(int column);
    // The display position of a data column; -1 when it is not among the view's columns.
    int displayColumnOf(int column) const;
    int appendRow(LCocoaListViewRowModel* row);
    // The sorter's order of two cells' texts and data, given the sort's direction.
    int compareForSorter(const char* leftText, uint64_t leftData, const char* rightText, uint64_t rightData);

    LCocoaListViewImpl* _listView;
    LCocoaListViewHeader* _lvHeader = nullptr;
    LListViewLabelEditHandler* pEditHandler = nullptr;
    LListViewSorter* pSorter = nullptr;
    LListViewDragHandler* pDragHandler = nullptr;
    LListViewDropDownHandler* pDropDownHandler = nullptr;
    bool _hasCheckboxColumn = false;
    LCocoaPullDownListImpl* _openedPDL = nullptr;
    // Identifiers of the columns marked as drop-down columns.
    std::vector<std::string> dropDownColumnIDs;
    // The cell of the check-box or a drop-down column; null for another column.
    appkit::View* specialCellForColumn(appkit::OutlineView& view, appkit::TableColumn* column, appkit::TreeNode* item);
    // The drag of rows the drag handler hears of, and its rows.
    appkit::DraggingSession* lvDragSession = nullptr;
    std::vector<appkit::TreeNode*> lvDraggedNodes;
    std::shared_ptr<LListColumnIDs> sharedColumnIDs;
    // Selection changes heard so far.
    int selectionNotifications = 0;
};
