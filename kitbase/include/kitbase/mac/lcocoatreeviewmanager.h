#pragma once
// The manager of a tree: the outline-view manager of a hierarchy of single-cell items, with the
// items the window's TV operations add, read, select, check and delete. The tree is always sorted
// by its one descriptor (item texts, digit runs by value) when its sort is applied, whatever its
// header says. Main thread only.

#include <cstdint>
#include <string>

#include "kitbase/gen/lgeometry.h"
#include "kitbase/mac/lcocoaoutlineviewmanager.h"
#include "kitbase/mac/lcocoatreeviewimpl.h"

class LCocoaTreeViewManager : public LCocoaOutlineViewManager {
public:
    // Becomes the view's delegate and data source, with the column "TVCOLUMN" and its sort.
    LCocoaTreeViewManager(LCocoaTreeViewImpl* treeView, LWindow* window);

    LCocoaTreeViewImpl* treeView() const { return _treeView; }
    LTreeViewLabelEditHandler* editHandler() const { return pEditHandler; }
    void setEditHandler(LTreeViewLabelEditHandler* handler) { pEditHandler = handler; }
    LTreeViewDragHandler* tvDragHandler() const { return pDragHandler; }
    void setTvDragHandler(LTreeViewDragHandler* handler) { pDragHandler = handler; }

    // Items. An image index names an entry of the image table ("Invalid image index" outside it
    // while the table is not empty).
    LCocoaTreeViewRowModel* createItem(const char* text, int image, uintptr_t data);
    LTreeItem addItem(const char* text, LTreeItem parent, LTreeItem after, int image, uintptr_t data);
    LTreeItem addItemFirst(const char* text, LTreeItem parent, int image, uintptr_t data);
    LTreeItem addItemLast(const char* text, LTreeItem parent, int image, uintptr_t data);
    void setText(const char* text, LTreeItem item);
    // Into a buffer of 260 bytes; empty for a null item.
    char* getText(char* buffer, LTreeItem item);
    void setImage(int image, LTreeItem item);
    void setSelectedImage(int image, LTreeItem item);
    // The index of the item's image in the table; 0 when it has none.
    int imageForItem(LTreeItem item);
    void setData(uintptr_t data, LTreeItem item);
    uintptr_t dataForItem(LTreeItem item);
    // Takes the node out of its parent's children; the view is not told.
    void deleteItem(LTreeItem item);

    LTreeItem getSelectedItem();
    void selectItem(LTreeItem item);
    // The item's row; -1 for null or an item not shown.
    int getItemIndex(LTreeItem item);
    LTreeItem getItem(int row);
    // The item's row rectangle in the view's pixels, y from the top of the whole content; empty
    // for an item not shown.
    appkit::Rect getItemRect(LTreeItem item);
    LTreeItem firstChildOfItem(LTreeItem item);
    LTreeItem nextSiblingOfItem(LTreeItem item);
    LTreeItem previousSiblingOfItem(LTreeItem item);
    LTreeItem getRoot();
    void expandTreeRoot();
    void expandItem(LTreeItem item);
    void collapseItem(LTreeItem item);

    // The check box shown in a row: set (the row model's state too) and read.
    void changeCheckState(int row, bool check);
    bool isRowChecked(int row);
    // Sends the check-state command (a check box was clicked).
    void handleCheckboxClick();

    appkit::View* ViewForTableColumn(appkit::OutlineView& view, appkit::TableColumn* column,
                                     appkit::TreeNode* item) override;
    void SelectionDidChange(appkit::OutlineView& view) override;
    bool IsItemExpandable(appkit::OutlineView& view, appkit::TreeNode* item) override;
    const appkit::KeyValueObject* PasteboardWriterForItem(appkit::OutlineView& view, appkit::TreeNode* item) override;
    // The tree sorts whenever its sort is applied, its header sortable or not.
    void SortDescriptorsDidChange(appkit::OutlineView& view, const std::vector<appkit::SortDescriptor>& old) override;
    void handleEndEditing(LCocoaOutlineViewTextField* field) override;
    void textFieldReceivedFocus(LCocoaOutlineViewTextField* field) override { (void)field; }

protected:
    ~LCocoaTreeViewManager() override = default;

private:
    // The check box among the cell's views; null when none.
    static LCocoaButtonImpl* checkBoxOfCell(appkit::View* cell);
    bool imageIndexValid(int image) const;
    void redrawItem(LTreeItem item);

    LCocoaTreeViewImpl* _treeView;
    LTreeViewLabelEditHandler* pEditHandler = nullptr;
    LTreeViewDragHandler* pDragHandler = nullptr;
    appkit::IndexSet selectedIndexes;
};
