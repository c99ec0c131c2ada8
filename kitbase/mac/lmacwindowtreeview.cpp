// The window's tree operations: trees made, filled, read, selected and checked by control id.
#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lgeometry.h"
#include "kitbase/mac/lcocoatreeviewimpl.h"
#include "kitbase/mac/lcocoatreeviewmanager.h"
#include "kitbase/mac/lcocoawindow.h"
#include "kitbase/mac/lcustomcocoascrollview.h"

namespace {

// Null when the id leads to no tree, so each caller tests the result before using it.
LCocoaTreeViewImpl* TreeOf(const LMacWindow& window, int cid)
{
    return LTreeViewOfControl(LMacWindow::GetControlHandle(window.hwndDlg, cid));
}

// Null in two cases: there is no such tree, or TVInit has not given it a manager yet. Operations
// going through here then do nothing or return 0, false or null.
LCocoaTreeViewManager* ManagerOf(const LMacWindow& window, int cid)
{
    LCocoaTreeViewImpl* tree = TreeOf(window, cid);
    return tree ? tree->treeManager() : nullptr;
}

} // namespace

// Builds the tree inside a scroll view and gives both the same id. The tree has no manager yet, so
// TVInit must follow before items can be added.
void LMacWindow::AddTreeView(int cid, const LTreeFlags& flags)
{
    LTRACEPF("%d", cid);
    // A provisional frame without width, 300 points off the origin; the control has to be moved to
    // its real place afterwards.
    appkit::Rect placeholder = appkit::MakeRect(0, -300, 0, 30);
    auto* scroll = new LCustomCocoaScrollView(placeholder, cid);
    scroll->SetHasVerticalScroller(true);
    scroll->SetHasHorizontalScroller(true);
    scroll->SetDocumentFollowsSize(true);
    auto* tree = new LCocoaTreeViewImpl(placeholder, static_cast<LWindow*>(this));
    tree->setID(cid);
    tree->setDefaultSettingsAndFlags(flags);
    tree->setScrollView(scroll);
    // A tree has no column header.
    tree->SetHeaderView(nullptr);
    scroll->setSubView(tree);
    // The local reference is given up after the scroll view has received the tree. The scroll
    // view's own is given up the same way once it is in the window.
    tree->Release();
    if (hwndDlg)
        hwndDlg->AddSubview(scroll);
    scroll->Release();
}

// Must run after AddTreeView, as it looks the tree up by id and does nothing if it isn't there.
void LMacWindow::TVInit(int cid)
{
    LTRACEPF("%d", cid);
    LCocoaTreeViewImpl* tree = TreeOf(*this, cid);
    if (!tree)
        return;
    auto* manager = new LCocoaTreeViewManager(tree, static_cast<LWindow*>(this));
    tree->setManager(manager);
    // The tree has been handed the manager, so the reference from new is dropped.
    manager->Release();
}

// Can be null, so callers have to check it before use.
LCocoaTreeViewManager* LMacWindow::TVGetManager(int cid) const
{
    return ManagerOf(*this, cid);
}

void LMacWindow::TVSetImages(int cid, const tvimres* images)
{
    if (LCocoaTreeViewManager* manager = ManagerOf(*this, cid))
        manager->setImages(images);
}

void LMacWindow::TVSetImageList(int cid, LList<LGuiImageListItem>& list)
{
    if (LCocoaTreeViewManager* manager = ManagerOf(*this, cid))
        manager->setImageList(list);
}

// The window's methods take the item before the value, the manager's take it after. Keep that swap
// in mind when adding calls like this one.
void LMacWindow::TVSetImage(int cid, LTreeItem item, tvim image)
{
    if (LCocoaTreeViewManager* manager = ManagerOf(*this, cid))
        manager->setImage(image, item);
}

void LMacWindow::TVSetImageSelected(int cid, LTreeItem item, tvim image)
{
    if (LCocoaTreeViewManager* manager = ManagerOf(*this, cid))
        manager->setSelectedImage(image, item);
}

void LMacWindow::TVClear(int cid)
{
    if (LCocoaTreeViewManager* manager = ManagerOf(*this, cid))
        manager->deleteAllRows();
}

// The parent moves ahead of the image in the manager's call. Null comes back when the tree has no
// manager.
LTreeItem LMacWindow::TVAddItemFirst(int cid, const char* text, tvim image, uintptr_t data, LTreeItem parent)
{
    LCocoaTreeViewManager* manager = ManagerOf(*this, cid);
    return manager ? manager->addItemFirst(text, parent, image, data) : nullptr;
}

// The item is appended and then the rows are sorted, so each call pays for a sort. The item is
// returned as a node, not as a row number, which the sort may change.
LTreeItem LMacWindow::TVAddItemSorted(int cid, const char* text, tvim image, uintptr_t data, LTreeItem parent)
{
    LCocoaTreeViewManager* manager = ManagerOf(*this, cid);
    if (!manager)
        return nullptr;
    LTreeItem item = manager->addItemLast(text, parent, image, data);
    manager->sortRows();
    return item;
}

// Counts from the manager's root node; without a manager the count is 0.
int LMacWindow::TVGetCount(int cid) const
{
    LCocoaTreeViewManager* manager = ManagerOf(*this, cid);
    return manager ? manager->rowCountOfTree(manager->rootNode()) : 0;
}

// A result of 0 can mean no manager, no item or a stored 0; the caller can't tell them apart.
uintptr_t LMacWindow::TVGetUserData(int cid, LTreeItem item) const
{
    LCocoaTreeViewManager* manager = ManagerOf(*this, cid);
    return manager && item ? manager->dataForItem(item) : 0;
}

void LMacWindow::TVSetUserData(int cid, LTreeItem item, uintptr_t data)
{
    LCocoaTreeViewManager* manager = ManagerOf(*this, cid);
    if (manager && item)
        manager->setData(data, item);
}

// The buffer is emptied first, so a missing tree or item yields an empty string. No size is
// passed, so the caller must provide room for the whole text. A null buffer is returned as null.
char* LMacWindow::TVGetText(int cid, LTreeItem item, char* text) const
{
    if (!text)
        return text;
    text[0] = 0;
    LCocoaTreeViewManager* manager = ManagerOf(*this, cid);
    if (manager && item)
        manager->getText(text, item);
    return text;
}

void LMacWindow::TVSetText(int cid, LTreeItem item, const char* text)
{
    if (LCocoaTreeViewManager* manager = ManagerOf(*this, cid))
        manager->setText(text, item);
}

LTreeItem LMacWindow::TVGetSel(int cid) const
{
    LCocoaTreeViewManager* manager = ManagerOf(*this, cid);
    return manager ? manager->getSelectedItem() : nullptr;
}

void LMacWindow::TVSelectItem(int cid, LTreeItem item)
{
    LCocoaTreeViewManager* manager = ManagerOf(*this, cid);
    if (!manager)
        return;
    // An outline view has rows just for items whose parents are expanded, so the root is opened
    // before the selection is made.
    manager->expandTreeRoot();
    manager->selectItem(item);
}

void LMacWindow::TVEnsureVisible(int cid, LTreeItem item)
{
    LCocoaTreeViewImpl* tree = TreeOf(*this, cid);
    LCocoaTreeViewManager* manager = tree ? tree->treeManager() : nullptr;
    // A negative index covers both a missing manager and an item without a row; neither scrolls.
    // This method doesn't expand parents to create the row.
    int row = manager ? manager->getItemIndex(item) : -1;
    if (row >= 0)
        tree->ScrollRowToVisible(row);
}

// Returns the item's edges in pixels and reports whether it is wholly visible. The edges are
// filled in even when the answer is false because the item is partly scrolled away.
bool LMacWindow::TVGetTreeItemRect(int cid, LTreeItem item, int& top, int& left, int& bottom, int& right,
                                   bool unused) const
{
    (void)unused;
    // Cleared first, so the early returns leave zeros instead of the caller's old values.
    top = left = bottom = right = 0;
    LCocoaTreeViewImpl* tree = TreeOf(*this, cid);
    LCocoaTreeViewManager* manager = tree ? tree->treeManager() : nullptr;
    if (!manager)
        return false;
    appkit::Rect rect = manager->getItemRect(item);
    if (rect.size.width <= 0 || rect.size.height <= 0)
        return false;
    top = (int)rect.origin.y;
    left = (int)rect.origin.x;
    bottom = (int)(rect.origin.y + rect.size.height);
    right = (int)(rect.origin.x + rect.size.width);
    double scale = GetBackingScaleFactor(tree);
    appkit::Rect visible = tree->VisibleRect();
    // The visible part comes in points and is scaled to match the item's pixels. At scale 2, a
    // visible part from y 100 with height 300 spans 200 to 800; an item from 780 to 820 is then
    // not wholly visible.
    visible = appkit::MakeRect(visible.origin.x * scale, visible.origin.y * scale, visible.size.width * scale,
                               visible.size.height * scale);
    if (visible.size.width <= 0 || visible.size.height <= 0)
        return false;
    return rect.origin.x >= visible.origin.x && rect.origin.y >= visible.origin.y &&
           rect.origin.x + rect.size.width <= visible.origin.x + visible.size.width &&
           rect.origin.y + rect.size.height <= visible.origin.y + visible.size.height;
}

// Turns a screen position in pixels into a point in the tree's scrolled content, then asks which
// row lies there.
LTreeItem LMacWindow::TVHitTest(int cid, const LPoint& screenPoint) const
{
    LCocoaTreeViewImpl* tree = TreeOf(*this, cid);
    LCocoaTreeViewManager* manager = tree ? tree->treeManager() : nullptr;
    if (!manager)
        return nullptr;
    // A copy, because the conversion changes the point in place and the argument is const.
    LPoint client = screenPoint;
    ScreenToClient(tree, &client);
    double scale = GetBackingScaleFactor(hwndDlg);
    // Guards the divisions below against zero or a negative factor.
    if (scale < 1) {
        LDEBUGPF("Invalid scale factor");
        scale = 1;
    }
    // The view's own points are those of its frame; its rows scroll under the clip.
    appkit::Rect clip = tree->ClipRect();
    appkit::Rect visible = tree->VisibleRect();
    // A client point of (60, 90) at scale 2 is (30, 45) in points. With the clip at the origin and
    // the content scrolled down by 200, the row is looked up at (30, 245).
    appkit::Point at{client.x / scale - clip.origin.x + visible.origin.x,
                     client.y / scale - clip.origin.y + visible.origin.y};
    // Tests the horizontal range here, left edge included and right edge excluded; the vertical
    // position is left to the row lookup.
    if (at.x < visible.origin.x || at.x >= visible.origin.x + visible.size.width)
        return nullptr;
    return manager->getItem(tree->RowAtPoint(at));
}

bool LMacWindow::TVDeleteItem(int cid, LTreeItem item)
{
    LCocoaTreeViewImpl* tree = TreeOf(*this, cid);
    LCocoaTreeViewManager* manager = tree ? tree->treeManager() : nullptr;
    if (!manager || !item)
        return false;
    manager->expandTreeRoot();
    // Read before the deletion, because the item must not be touched afterwards.
    appkit::TreeNode* parent = item->ParentNode();
    manager->deleteItem(item);
    // The rows under the deleted item's parent are asked again (everything for a top-level
    // item): rows elsewhere never showed it.
    if (!parent || parent == manager->rootNode() || !manager->getRoot())
        manager->reloadAndRestoreSelections();
    else
        tree->ReloadItem(parent, true);
    // True means that there was a manager and an item to delete; the manager's own outcome isn't
    // examined.
    return true;
}

LTreeItem LMacWindow::TVGetRoot(int cid) const
{
    LCocoaTreeViewManager* manager = ManagerOf(*this, cid);
    return manager ? manager->getRoot() : nullptr;
}

LTreeItem LMacWindow::TVGetParent(int cid, LTreeItem item) const
{
    LCocoaTreeViewManager* manager = ManagerOf(*this, cid);
    // The manager's root node sits above the top-level items and isn't an item itself, so a
    // top-level item reports no parent.
    if (!manager || !item || item->ParentNode() == manager->rootNode())
        return nullptr;
    return item->ParentNode();
}

LTreeItem LMacWindow::TVGetFirstChild(int cid, LTreeItem item) const
{
    LCocoaTreeViewManager* manager = ManagerOf(*this, cid);
    return manager ? manager->firstChildOfItem(item) : nullptr;
}

// Another name for TVGetFirstChild, with the same result.
LTreeItem LMacWindow::TVGetChild(int cid, LTreeItem item) const
{
    return TVGetFirstChild(cid, item);
}

// Takes the previous child, not the parent. To walk the children, start with TVGetFirstChild and
// pass each result back in until null comes.
LTreeItem LMacWindow::TVGetNextChild(int cid, LTreeItem item) const
{
    LCocoaTreeViewManager* manager = ManagerOf(*this, cid);
    return manager ? manager->nextSiblingOfItem(item) : nullptr;
}

// Answered by the node itself, so it works without a manager; a null item has no children.
bool LMacWindow::TVHasChildren(int cid, LTreeItem item) const
{
    (void)cid;
    return item && !item->IsLeaf();
}

void LMacWindow::TVExpand(int cid, LTreeItem item)
{
    if (LCocoaTreeViewManager* manager = ManagerOf(*this, cid))
        manager->expandItem(item);
}

void LMacWindow::TVCollapse(int cid, LTreeItem item)
{
    if (LCocoaTreeViewManager* manager = ManagerOf(*this, cid))
        manager->collapseItem(item);
}

void LMacWindow::TVSetCheck(int cid, LTreeItem item, bool check)
{
    LCocoaTreeViewManager* manager = ManagerOf(*this, cid);
    int row = manager ? manager->getItemIndex(item) : -1;
    // An item without a row is left entirely alone, its row model included.
    if (row < 0)
        return;
    // The model is updated before the manager is told of the change, so both hold the same state
    // by then.
    if (LCocoaOutlineViewRowModel* model = LOutlineViewRowModelOfNode(item))
        model->checkboxState = check;
    manager->changeCheckState(row, check);
}

bool LMacWindow::TVGetCheck(int cid, LTreeItem item) const
{
    LCocoaTreeViewManager* manager = ManagerOf(*this, cid);
    if (!manager || manager->rowCount() == 0)
        return false;
    return manager->isRowChecked(manager->getItemIndex(item));
}

// The division is done in double: 33 pixels at scale 2 give an indent of 16.5 points.
void LMacWindow::TVSetIndent(int cid, int pixels)
{
    if (LCocoaTreeViewImpl* tree = TreeOf(*this, cid))
        tree->SetIndentationPerLevel(pixels / GetBackingScaleFactor(hwndDlg));
}

// Each call needs a matching TVResumeRedraw. Both require a manager, so running TVInit between
// them would leave the pair unbalanced.
void LMacWindow::TVSuspendRedraw(int cid)
{
    if (LCocoaTreeViewImpl* tree = TreeOf(*this, cid); tree && tree->treeManager())
        tree->beginUpdates();
}

void LMacWindow::TVResumeRedraw(int cid)
{
    LCocoaTreeViewImpl* tree = TreeOf(*this, cid);
    if (!tree || !tree->treeManager())
        return;
    tree->endUpdates();
    // Ending the updates concerns the tree; this marks the whole window's content for drawing as
    // well.
    if (hwndDlg)
        hwndDlg->SetNeedsDisplay();
}

// Registers a command and handles no event itself. Call it after TVInit, since without a manager
// the command is dropped; the same goes for HandleTVCheck.
void LMacWindow::HandleTVSelChange(int cid, int command)
{
    if (LCocoaTreeViewManager* manager = ManagerOf(*this, cid))
        manager->setSelectionChangeCommand(command);
}

void LMacWindow::HandleTVCheck(int cid, int command)
{
    if (LCocoaTreeViewManager* manager = ManagerOf(*this, cid))
        manager->setCheckStateChangeCommand(command);
}
