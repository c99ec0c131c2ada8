// The tree control through the window's tree operations: sorted and first insertion, counts,
// check boxes (clicked, set, kept by reused cells), selection with the parents opened, item
// rectangles and hit tests, texts, images, redraw suspension, deletion without stale rows, and a
// picture of a tree with check boxes and images.
#include <gtest/gtest.h>

#include <QImage>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "kitbase/mac/lcocoatreeviewimpl.h"
#include "kitbase/mac/lcocoatreeviewmanager.h"
#include "lwindowtestsupport.h"
#include "support/scratchfiles.h"
#include "support/tracecapture.h"

namespace {

constexpr int kTree = 200;
constexpr int kCmTreeSelection = 7001;
constexpr int kCmTreeCheck = 7002;

class TreeViewTest : public ShownWindowTest {
protected:
    LCocoaTreeViewImpl* tree = nullptr;
    LCocoaTreeViewManager* manager = nullptr;

    void Make(uint32_t flags = 0x2 | 0x4 | kTreeFlagCheckBoxes, int w = 300, int h = 200)
    {
        window.AddTreeView(kTree, LTreeFlags(flags));
        window.MoveControlPixels(kTree, 10, 10, w, h);
        window.TVInit(kTree);
        window.HandleTVSelChange(kTree, kCmTreeSelection);
        window.HandleTVCheck(kTree, kCmTreeCheck);
        tree = LTreeViewOfControl(LMacWindow::GetControlHandle(window.hwndDlg, kTree));
        ASSERT_NE(tree, nullptr);
        manager = tree->treeManager();
        ASSERT_NE(manager, nullptr);
        ui::RunPending();
    }
    std::string Text(LTreeItem item)
    {
        char text[LSTR];
        return window.TVGetText(kTree, item, text);
    }
    // The texts of the item's children (null: the top level), in order.
    std::string Children(LTreeItem parent)
    {
        std::string out;
        for (LTreeItem at = window.TVGetFirstChild(kTree, parent); at; at = window.TVGetNextChild(kTree, at))
            out += (out.empty() ? "" : ",") + Text(at);
        return out;
    }
    int CountOf(const std::string& line) const
    {
        int count = 0;
        for (const std::string& entry : window.log)
            count += entry == line;
        return count;
    }
    // Where the middle of the item's check box lies, in the tree's points from its top left.
    appkit::Point BoxPoint(LTreeItem item)
    {
        int row = manager->getItemIndex(item);
        appkit::Rect cell = tree->FrameOfCellAtColumn(0, row);
        appkit::Rect visible = tree->VisibleRect();
        appkit::Rect clip = tree->ClipRect();
        return appkit::Point{clip.origin.x + cell.origin.x + 7 - visible.origin.x,
                             clip.origin.y + cell.origin.y + cell.size.height / 2 - visible.origin.y};
    }
    void ClickBox(LTreeItem item)
    {
        appkit::Point at = BoxPoint(item);
        ui::MousePress(*tree, at.x, at.y);
        ui::MouseRelease(*tree, at.x, at.y);
        ui::RunPending();
    }
};

// Pictures 301 and 302 in a scratch bundle.
class TreeImagesTest : public TreeViewTest {
protected:
    ScopedScratchBundle bundle;
    void SetUp() override
    {
        std::string folder = bundle.PictureFolder() + "/png";
        std::filesystem::create_directories(folder);
        for (auto [id, colour] : {std::pair{301, Qt::red}, std::pair{302, Qt::darkGreen}}) {
            QImage picture(16, 16, QImage::Format_ARGB32);
            picture.fill(colour);
            ASSERT_TRUE(picture.save(QString::fromStdString(folder + "/" + std::to_string(id) + ".png")));
        }
        TreeViewTest::SetUp();
    }
};

} // namespace

TEST_F(TreeViewTest, SortedInsertionOrdersEveryLevelByTextWithDigitRunsByValue)
{
    Make();
    LTreeItem parent = window.TVAddItemFirst(kTree, "padre", 0, 0, nullptr);
    LTreeItem b = window.TVAddItemSorted(kTree, "b", 0, 1, parent);
    LTreeItem a10 = window.TVAddItemSorted(kTree, "a10", 0, 2, parent);
    LTreeItem a9 = window.TVAddItemSorted(kTree, "a9", 0, 3, parent);
    EXPECT_EQ(Children(parent), "a9,a10,b");
    // Each call answers the item it added.
    EXPECT_EQ(Text(b) + Text(a10) + Text(a9), "ba10a9");
    EXPECT_EQ(window.TVGetUserData(kTree, a9), 3u);

    // An item placed first is put in order by the next sorted insertion.
    window.TVAddItemFirst(kTree, "z", 0, 0, nullptr);
    EXPECT_EQ(Children(nullptr), "z,padre");
    window.TVAddItemSorted(kTree, "a", 0, 0, nullptr);
    EXPECT_EQ(Children(nullptr), "a,padre,z");

    // Relations.
    EXPECT_EQ(window.TVGetParent(kTree, parent), nullptr);
    EXPECT_EQ(window.TVGetParent(kTree, a9), parent);
    EXPECT_EQ(window.TVGetNextChild(kTree, b), nullptr);
    EXPECT_EQ(Text(window.TVGetRoot(kTree)), "a");
    EXPECT_TRUE(window.TVHasChildren(kTree, parent));
    EXPECT_FALSE(window.TVHasChildren(kTree, b));
}

TEST_F(TreeViewTest, CountHoldsCollapsedChildrenAndAnIdThatIsNoTreeAnswersNothing)
{
    Make();
    window.TVAddItemFirst(kTree, "uno", 0, 0, nullptr);
    LTreeItem two = window.TVAddItemSorted(kTree, "dos", 0, 0, nullptr);
    window.TVAddItemSorted(kTree, "tres", 0, 0, nullptr);
    window.TVAddItemSorted(kTree, "hijo 1", 0, 0, two);
    window.TVAddItemSorted(kTree, "hijo 2", 0, 0, two);
    EXPECT_EQ(window.TVGetCount(kTree), 5);
    EXPECT_EQ(tree->NumberOfRows(), 3);

    TraceCapture trace;
    char text[LSTR] = "x";
    EXPECT_EQ(window.TVGetCount(999), 0);
    EXPECT_EQ(window.TVGetRoot(999), nullptr);
    EXPECT_STREQ(window.TVGetText(999, two, text), "");
    EXPECT_FALSE(window.TVDeleteItem(999, two));
    EXPECT_TRUE(trace.ErrorLines().empty());
}

TEST_F(TreeViewTest, ChecksOfShownItemsOnlyAndTheCommandForUserClicksAlone)
{
    Make();
    LTreeItem parent = window.TVAddItemFirst(kTree, "padre", 0, 0, nullptr);
    LTreeItem child = window.TVAddItemSorted(kTree, "hijo", 0, 0, parent);
    window.TVCollapse(kTree, parent);
    ui::RunPending();
    // Inside a collapsed parent the check is ignored.
    window.TVSetCheck(kTree, child, true);
    EXPECT_FALSE(window.TVGetCheck(kTree, child));
    window.TVExpand(kTree, parent);
    ui::RunPending();
    EXPECT_FALSE(window.TVGetCheck(kTree, child));
    window.TVSetCheck(kTree, child, true);
    EXPECT_TRUE(window.TVGetCheck(kTree, child));
    EXPECT_EQ(CountOf("Command 7002"), 0);

    // A click on the box: the state follows, the command once.
    ClickBox(parent);
    EXPECT_EQ(CountOf("Command 7002"), 1);
    EXPECT_TRUE(window.TVGetCheck(kTree, parent));
    EXPECT_TRUE(LOutlineViewRowModelOfNode(parent)->checkboxState);
    ClickBox(parent);
    EXPECT_EQ(CountOf("Command 7002"), 2);
    EXPECT_FALSE(window.TVGetCheck(kTree, parent));
}

// A cell handed back for reuse shows another row: its box acts on the row it shows now, and shows
// that row's state.
TEST_F(TreeImagesTest, AReusedCellsBoxActsOnTheRowItNowShows)
{
    Make(kTreeFlagCheckBoxes, 300, 100);
    const LMacWindow::tvimres ids[] = {301, 0};
    window.TVSetImages(kTree, ids);
    std::vector<LTreeItem> items;
    for (int n = 0; n < 40; n++) {
        char name[32];
        snprintf(name, sizeof name, "elemento %02d", n);
        items.push_back(window.TVAddItemFirst(kTree, name, 0, 0, nullptr));
    }
    std::reverse(items.begin(), items.end());
    ui::RunPending();
    window.TVSetCheck(kTree, items[0], true);
    // Scrolled to the end: the cells of the first rows are reused below.
    tree->ScrollRowToVisible(39);
    ui::RunPending();
    for (int n : {35, 39}) {
        SCOPED_TRACE(n);
        EXPECT_FALSE(window.TVGetCheck(kTree, items[(size_t)n]));
    }
    ClickBox(items[39]);
    EXPECT_TRUE(LOutlineViewRowModelOfNode(items[39])->checkboxState);
    EXPECT_TRUE(LOutlineViewRowModelOfNode(items[0])->checkboxState);
    EXPECT_FALSE(LOutlineViewRowModelOfNode(items[1])->checkboxState);
    tree->ScrollRowToVisible(0);
    ui::RunPending();
    EXPECT_TRUE(window.TVGetCheck(kTree, items[0]));
    EXPECT_FALSE(window.TVGetCheck(kTree, items[1]));
}

// The state set on a shown box is the row's: a reload shows it again.
TEST_F(TreeViewTest, ASetCheckStateOutlivesAReload)
{
    Make();
    LTreeItem item = window.TVAddItemFirst(kTree, "uno", 0, 0, nullptr);
    manager->changeCheckState(manager->getItemIndex(item), true);
    manager->reloadAndRestoreSelections();
    EXPECT_TRUE(window.TVGetCheck(kTree, item));
}

TEST_F(TreeViewTest, WithoutTheCheckBoxFlagNoBoxes)
{
    Make(0x2 | 0x4);
    LTreeItem item = window.TVAddItemFirst(kTree, "uno", 0, 0, nullptr);
    window.TVSetCheck(kTree, item, true);
    EXPECT_FALSE(window.TVGetCheck(kTree, item));
    appkit::View* cell = tree->ViewAtColumn(0, 0, true);
    ASSERT_NE(cell, nullptr);
    for (appkit::View* inside : cell->Subviews())
        EXPECT_EQ(dynamic_cast<LCocoaButtonImpl*>(inside), nullptr);
}

TEST_F(TreeViewTest, SelectingAnItemOpensItsParentsScrollsAndSendsTheCommand)
{
    Make(kTreeFlagCheckBoxes, 300, 80);
    for (int n = 0; n < 30; n++)
        window.TVAddItemSorted(kTree, ("fila " + std::to_string(n)).c_str(), 0, 0, nullptr);
    LTreeItem last = window.TVAddItemSorted(kTree, "zz", 0, 0, nullptr);
    LTreeItem middle = window.TVAddItemSorted(kTree, "medio", 0, 0, last);
    LTreeItem deep = window.TVAddItemSorted(kTree, "hondo", 0, 0, middle);
    ui::RunPending();
    window.log.clear();
    window.TVSelectItem(kTree, deep);
    ui::RunPending();
    EXPECT_TRUE(tree->IsItemExpanded(last));
    EXPECT_TRUE(tree->IsItemExpanded(middle));
    EXPECT_EQ(window.TVGetSel(kTree), deep);
    EXPECT_EQ(tree->NumberOfSelectedRows(), 1);
    EXPECT_EQ(CountOf("Command 7001"), 1);
    int top, left, bottom, right;
    EXPECT_TRUE(window.TVGetTreeItemRect(kTree, deep, top, left, bottom, right, false));
    EXPECT_GT(bottom, top);

    // The first row is now out of sight: its rectangle is filled in, and not wholly visible.
    LTreeItem first = window.TVGetRoot(kTree);
    EXPECT_FALSE(window.TVGetTreeItemRect(kTree, first, top, left, bottom, right, false));
    EXPECT_EQ(top, 0);
    EXPECT_GT(bottom, 0);
    EXPECT_GT(right, left);
    top = left = bottom = right = 7;
    EXPECT_FALSE(window.TVGetTreeItemRect(kTree, nullptr, top, left, bottom, right, false));
    EXPECT_EQ(top | left | bottom | right, 0);
}

TEST_F(TreeViewTest, HitTestFindsTheRowUnderAScreenPointAndNothingBelowTheRows)
{
    Make();
    LTreeItem one = window.TVAddItemFirst(kTree, "uno", 0, 0, nullptr);
    LTreeItem two = window.TVAddItemSorted(kTree, "zwei", 0, 0, nullptr);
    ui::RunPending();
    // A point of the rows (x 30 points in, y in rows from the top) on the screen.
    auto screenPointOf = [&](double rows) {
        double s = LMacWindow::GetBackingScaleFactor(window.hwndDlg);
        LPoint at{(int)(30 * s), (int)(rows * tree->RowHeight() * s)};
        window.ClientToScreen(tree, &at);
        return at;
    };
    EXPECT_EQ(window.TVHitTest(kTree, screenPointOf(0.5)), one);
    EXPECT_EQ(window.TVHitTest(kTree, screenPointOf(1.5)), two);
    EXPECT_EQ(window.TVHitTest(kTree, screenPointOf(4.5)), nullptr);
}

TEST_F(TreeImagesTest, TextsAndImageIndexes)
{
    Make();
    const LMacWindow::tvimres ids[] = {301, 302, 0};
    window.TVSetImages(kTree, ids);
    ASSERT_EQ(manager->images().size(), 2u);
    std::string longText(300, 'x');
    LTreeItem item = window.TVAddItemFirst(kTree, longText.c_str(), 1, 0, nullptr);
    char text[LSTR];
    memset(text, 'q', sizeof text);
    window.TVGetText(kTree, item, text);
    EXPECT_EQ(strlen(text), 259u);
    EXPECT_STREQ(window.TVGetText(kTree, nullptr, text), "");
    EXPECT_EQ(manager->imageForItem(item), 1);

    struct Case {
        int image;
        bool error;
    } const cases[] = {{0, false}, {-1, true}, {2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.image);
        TraceCapture trace;
        LTreeItem added = window.TVAddItemFirst(kTree, "nuevo", c.image, 0, nullptr);
        EXPECT_EQ(trace.Contains("Invalid image index"), c.error);
        EXPECT_EQ(manager->imageForItem(added), 0);
        EXPECT_EQ(LOutlineViewRowModelOfNode(added)->delegate->imageForColumn(kTreeColumnID) != nullptr, !c.error);
        TraceCapture set;
        window.TVSetImage(kTree, item, c.image);
        EXPECT_EQ(set.Contains("Invalid image index"), c.error);
    }
    EXPECT_EQ(manager->imageForItem(item), 0);
}

TEST_F(TreeViewTest, RedrawSuspensionNests)
{
    Make();
    window.TVSuspendRedraw(kTree);
    window.TVSuspendRedraw(kTree);
    window.TVResumeRedraw(kTree);
    EXPECT_TRUE(tree->isRedrawSuspended());
    window.TVResumeRedraw(kTree);
    EXPECT_FALSE(tree->isRedrawSuspended());
}

// Deleting an item of the second top-level subtree: the view shows no row of it any more.
TEST_F(TreeViewTest, DeletingAnItemLeavesNoStaleRow)
{
    Make();
    LTreeItem first = window.TVAddItemSorted(kTree, "a", 0, 0, nullptr);
    window.TVAddItemSorted(kTree, "a1", 0, 0, first);
    LTreeItem second = window.TVAddItemSorted(kTree, "b", 0, 0, nullptr);
    window.TVAddItemSorted(kTree, "b1", 0, 0, second);
    LTreeItem gone = window.TVAddItemSorted(kTree, "b2", 0, 0, second);
    window.TVExpand(kTree, second);
    ui::RunPending();
    // a (closed), b, b1, b2.
    ASSERT_EQ(tree->NumberOfRows(), 4);
    gone->Retain();
    EXPECT_TRUE(window.TVDeleteItem(kTree, gone));
    ui::RunPending();
    EXPECT_EQ(tree->RowForItem(gone), -1);
    EXPECT_EQ(tree->NumberOfRows(), manager->rowCount());
    // The deletion opened the first top-level item: a, a1, b, b1.
    EXPECT_EQ(tree->NumberOfRows(), 4);
    EXPECT_EQ(window.TVGetCount(kTree), 4);
    gone->Release();
    EXPECT_FALSE(window.TVDeleteItem(kTree, nullptr));
}

// A tree with check boxes and images, one item selected, kept as a picture for a person to look at.
TEST_F(TreeImagesTest, PictureOfATreeWithCheckBoxesAndImages)
{
    Make(0x2 | 0x4 | kTreeFlagCheckBoxes, 300, 220);
    const LMacWindow::tvimres ids[] = {301, 302, 0};
    window.TVSetImages(kTree, ids);
    LTreeItem all = window.TVAddItemSorted(kTree, "Todas las pruebas", 0, 0, nullptr);
    for (const char* name : {"Cadenas", "Archivos", "Sonido"}) {
        LTreeItem group = window.TVAddItemSorted(kTree, name, 0, 0, all);
        for (int n = 1; n <= 2; n++)
            window.TVAddItemSorted(kTree, (std::string(name) + " " + std::to_string(n)).c_str(), 1, 0, group);
        window.TVExpand(kTree, group);
    }
    window.TVExpand(kTree, all);
    window.TVSetCheck(kTree, window.TVGetFirstChild(kTree, all), true);
    window.TVSelectItem(kTree, window.TVGetFirstChild(kTree, window.TVGetFirstChild(kTree, all)));
    ui::RunPending();
    ui::Picture picture = ui::GrabView(*LMacWindow::GetControlHandle(window.hwndDlg, kTree));
    double s = LMacWindow::GetBackingScaleFactor(window.hwndDlg);
    EXPECT_TRUE(picture.Save(std::string(KELVARO_BINARY_DIR) + "/pictures/tree-" + std::to_string((int)s) + "x.png"));
    // The red and green images show.
    EXPECT_GT(picture.Count(0xFF0000, 40, 0, 0, picture.width, picture.height), 20);
    EXPECT_GT(picture.Count(0x006400, 40, 0, 0, picture.width, picture.height), 20);
}
