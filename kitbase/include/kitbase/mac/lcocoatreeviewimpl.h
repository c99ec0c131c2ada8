#pragma once
// The tree control: one column of items in a hierarchy, each with a text, an image from the
// control's image table (and one shown while it is selected), the caller's data word and, when
// the control is made with check boxes, a check box. A window makes it with AddTreeView and
// drives it by control id through its TV operations (lcocoawindow.h); the tree's manager
// (lcocoatreeviewmanager.h) holds the items. Callers hold items by their tree node (LTreeItem).
// Main thread only.

#include <cstdint>
#include <memory>
#include <string>

#include "kitbase/mac/lcocoabuttonimpl.h"
#include "kitbase/mac/lcocoaoutlineviewimpl.h"
#include "kitbase/mac/lcocoaoutlineviewmodel.h"

class LCocoaTreeViewManager;

// The style word of AddTreeView; bits other than these are accepted and have no effect.
struct LTreeFlags {
    LTreeFlags(uint32_t word = 0) : nFlags(word) {}
    uint32_t nFlags;
};
// Items can be edited in place.
constexpr uint32_t kTreeFlagEditable = 0x8;
// Every item has a check box.
constexpr uint32_t kTreeFlagCheckBoxes = 0x100;

// The identifier of the tree's single column.
extern const char kTreeColumnID[];

// What a window hears of the end of an in-place edit of an item; the item's text is not changed
// by the tree (the handler decides, with TVSetText).
class LTreeViewLabelEditHandler {
public:
    virtual ~LTreeViewLabelEditHandler() = default;
    virtual void EvTVLabelEditFinish(int cid, LTreeItem item, const char* text) = 0;
};

// Permits dragging items; no window installs one, so trees are never dragged.
class LTreeViewDragHandler {
public:
    virtual ~LTreeViewDragHandler() = default;
    int nDragHandlerValue = 0;
    void* pDragHandlerObject = nullptr;
};

class LCocoaTreeViewImpl : public LCocoaOutlineViewImpl {
public:
    LCocoaTreeViewImpl(const appkit::Rect& rect, LWindow* window);

    // The style word: editing (0x8), check boxes (0x100), one resizing column, no focus ring.
    void setDefaultSettingsAndFlags(const LTreeFlags& flags);
    // Held by the view; replacing it lets the earlier one go.
    LCocoaTreeViewManager* treeManager() const { return _manager; }
    void setManager(LCocoaTreeViewManager* manager);

    void textFieldReceivedFocus(LCocoaOutlineViewTextField* field) override;
    // Ends text editing in the window first, then the platform's handling (selection, disclosure
    // triangles, check boxes).
    void MouseDown(const appkit::Event& event) override;
    // Ends text editing, then the command under keyCmdCtrlRightClick; the platform's handling
    // only when no command ran.
    void RightMouseDown(const appkit::Event& event) override;

protected:
    ~LCocoaTreeViewImpl() override;

private:
    LCocoaTreeViewManager* _manager = nullptr;
};

// One item: the row model of its tree node, with the item's single cell.
class LCocoaTreeViewRowModel : public LCocoaOutlineViewRowModel, public LCocoaOutlineViewRowDelegate {
public:
    LCocoaTreeViewRowModel();

    LCocoaOutlineViewItemModel* item() const { return _item.get(); }

    // Every message works on the single cell, whatever the column.
    LCocoaOutlineViewItemModel* itemForColumn(const std::string& column) override;
    void setText(const char* text, const std::string& column) override;
    const std::string* textForColumn(const std::string& column) override;
    void setImage(appkit::Image* image, const std::string& column) override;
    void setSelectedImage(appkit::Image* image, const std::string& column);
    appkit::Image* imageForColumn(const std::string& column) override;
    void setData(uint64_t data, const std::string& column) override;
    uint64_t dataForColumn(const std::string& column) override;
    // A sort by any key compares the cells' texts.
    const appkit::KeyValueObject* ValueForKey(const std::string& key) const override;

private:
    std::unique_ptr<LCocoaOutlineViewItemModel> _item;
};

// The check box of an item's cell. It is bound to the row it shows on every cell request (a cell
// handed back for reuse may show another row).
class LCocoaTreeViewCheckButton : public LCocoaButtonImpl {
public:
    LCocoaTreeViewCheckButton(const appkit::Rect& rect, LWindow* window);

    LCocoaOutlineViewRowModel* row() const { return _row; }
    void setRow(LCocoaOutlineViewRowModel* row) { _row = row; }
    LCocoaTreeViewManager* treeViewManager() const { return _treeViewManager; }
    void setTreeViewManager(LCocoaTreeViewManager* manager) { _treeViewManager = manager; }

    // The user's click: the row's state follows the box, and the manager sends its command.
    void handleCheckboxClick();
    void Clicked() override { handleCheckboxClick(); }

protected:
    ~LCocoaTreeViewCheckButton() override = default;

private:
    LCocoaOutlineViewRowModel* _row = nullptr;
    LCocoaTreeViewManager* _treeViewManager = nullptr;
};

// The tree view of a control (its scroll view, or the tree view itself); null for any other.
LCocoaTreeViewImpl* LTreeViewOfControl(appkit::View* control);
