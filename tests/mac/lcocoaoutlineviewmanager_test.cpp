// The outline-view manager: the row walk and its lookups, placing rows, selections kept across
// sorts, deletions and reloads (also queued ones), cells and their images, expansion, drags and
// drops passed on, and screen points in window pixels.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "kitbase/gen/lcharsets.h"
#include "kitbase/gen/ltypes.h"
#include "kitbase/mac/ldragsource.h"
#include "kitbase/mac/ldroptarget.h"
#include "kitbase/mac/lguiobjects.h"
#include "outlineviewtestsupport.h"
#include "platform/appkit/eventmonitor.h"
#include "platform/appkit/image.h"
#include "support/scratchfiles.h"
#include "support/tracecapture.h"

using testing::ElementsAre;

namespace {

// Checks the manager from two sides: the walk over its tree nodes, read through Names and the
// manager's lookups, and the rows the view itself shows, read through ShownNames and
// SelectedNames. A test makes the view, adds rows through the manager, and reloads before it looks
// at the view, since a row added to the tree reaches the view only with a reload. Commands land in
// the window's log, so a test clears the log just before the step whose commands it counts. Work
// the manager queues runs when the test calls ui::RunPending.
class OutlineManagerTest : public OutlineViewTest {};

// Goes depth first, each node before its children, and ignores the expanded flags. A row under a
// collapsed parent is therefore listed too, which lets a test see where a row was placed without
// opening anything.
std::vector<std::string> AllNames(appkit::TreeNode* root)
{
    std::vector<std::string> names;
    std::function<void(appkit::TreeNode*)> walk = [&](appkit::TreeNode* node) {
        for (appkit::TreeNode* child : node->ChildNodes()) {
            names.push_back(NameOf(child));
            walk(child);
        }
    };
    walk(root);
    return names;
}

// A picture of one colour, 16 points square.
appkit::Image* MakeImage(uint32_t rgb)
{
    QImage picture(16, 16, QImage::Format_ARGB32);
    picture.fill(QColor::fromRgb(0xFF000000 | rgb));
    // The colour is part of the file name, so two pictures made in one test do not overwrite each
    // other: 0x00FF00 becomes picture-65280.png.
    std::string path = ScratchPath("picture-" + std::to_string(rgb) + ".png");
    picture.save(QString::fromStdString(path));
    // The caller owns the image and has to release it.
    return appkit::Image::CreateWithContentsOfFile(path);
}

} // namespace

// AddPQR gives the top-level rows P, Q and R, with Q1 and Q2 under a collapsed Q. Two ways of
// counting meet here: the walk numbers only rows whose parents are open, while rowCount counts the
// whole tree.
TEST_F(OutlineManagerTest, RowsFollowTheExpandedFlags)
{
    MakeView();
    AddPQR();
    EXPECT_THAT(Names(), ElementsAre("P", "Q", "R"));
    EXPECT_EQ(NameOf(manager->treeNodeOfRow(2, nullptr)), "R");
    // All five nodes count, Q1 and Q2 included, although the walk has only rows 0 to 2. rowCount
    // is therefore no upper bound for a row number: row 3 is below 5 and still has no node.
    EXPECT_EQ(manager->rowCount(), 5);
    EXPECT_EQ(manager->treeNodeOfRow(3, nullptr), nullptr);
    EXPECT_EQ(manager->treeNodeOfRow(-1, nullptr), nullptr);
    EXPECT_FALSE(manager->isRowValid(3));

    manager->expandRow(LOutlineViewRowModelOfNode(NodeNamed("Q")));
    EXPECT_THAT(Names(), ElementsAre("P", "Q", "Q1", "Q2", "R"));
    // The view shows the same rows.
    EXPECT_THAT(ShownNames(), ElementsAre("P", "Q", "Q1", "Q2", "R"));
    EXPECT_EQ(manager->rowCount(), 5);
    // Opening Q puts Q1 and Q2 at rows 2 and 3, which moves R from row 2 to row 4.
    EXPECT_EQ(manager->indexOfNode(NodeNamed("R")), 4);
    // Row 3 is Q2, the second child of the second top-level node, so both steps of its path are 1.
    EXPECT_THAT(manager->indexPathOfRow(3), ElementsAre(1u, 1u));
    // Counting below a node.
    EXPECT_EQ(NameOf(manager->treeNodeOfRow(1, NodeNamed("Q"))), "Q2");
    // The node at the top of the counted tree is left out, so Q with two children gives 2 and not
    // 3.
    EXPECT_EQ(manager->rowCountOfTree(NodeNamed("Q")), 2);

    // In a view that is not hierarchical only the top-level rows P, Q and R count, even though Q
    // is still expanded.
    view->setHierarchical(false);
    EXPECT_EQ(manager->rowCount(), 3);
}

// The expanded flag in the row model drives the walk, while the view keeps its own idea of what is
// open. The two have to agree whether the change starts with a click in the view or with a call to
// the manager.
TEST_F(OutlineManagerTest, ExpandingFromTheViewKeepsTheWalkInStep)
{
    MakeView();
    AddPQR();
    // The user opens Q with its disclosure triangle.
    appkit::Rect row = view->RectOfRow(1);
    appkit::Rect visible = view->VisibleRect();
    // Half an indentation step from the left edge lies on the disclosure triangle of a top-level
    // row. RectOfRow answers in the coordinates of the scrolled rows, so the scroll offset is
    // taken off and the header's height added; the 5 puts the press inside the row instead of on
    // its edge.
    ui::MousePress(*view, view->IndentationPerLevel() / 2, view->HeaderHeight() + row.origin.y + 5 - visible.origin.y);
    ui::MouseRelease(*view, view->IndentationPerLevel() / 2, view->HeaderHeight() + row.origin.y + 5 - visible.origin.y);
    EXPECT_TRUE(LOutlineViewRowModelOfNode(NodeNamed("Q"))->expanded());
    EXPECT_THAT(Names(), ElementsAre("P", "Q", "Q1", "Q2", "R"));
    EXPECT_THAT(ShownNames(), ElementsAre("P", "Q", "Q1", "Q2", "R"));
    // A press on the triangle opens the row without selecting it.
    EXPECT_TRUE(view->SelectedRowIndexes().empty());

    manager->collapseRow(LOutlineViewRowModelOfNode(NodeNamed("Q")));
    EXPECT_THAT(Names(), ElementsAre("P", "Q", "R"));
    EXPECT_THAT(ShownNames(), ElementsAre("P", "Q", "R"));
    // A reload keeps what is expanded.
    manager->expandRow(LOutlineViewRowModelOfNode(NodeNamed("Q")));
    // The view asks for its rows anew here, so Q can stay open only because its row model
    // remembers the flag.
    manager->reloadAndRestoreSelections();
    EXPECT_THAT(ShownNames(), ElementsAre("P", "Q", "Q1", "Q2", "R"));
}

// The search runs over the walk's rows, so its answers move when a node is opened, and rows hidden
// under a collapsed parent have no number to be found by.
TEST_F(OutlineManagerTest, SearchFindsTheFirstMatchAtOrAfterTheRow)
{
    MakeView();
    AddPQR();
    auto pOrR = [](appkit::TreeNode* node, int) { return NameOf(node) == "P" || NameOf(node) == "R"; };
    auto none = [](appkit::TreeNode*, int) { return false; };
    // P at row 0 lies before the start and is passed over, so the match is R at row 2.
    EXPECT_EQ(manager->searchForTreeNode(nullptr, 1, pOrR), 2);
    // A start of -1 means from the first row; it is not an error.
    EXPECT_EQ(manager->searchForTreeNode(nullptr, -1, pOrR), 0);
    EXPECT_EQ(manager->searchForTreeNode(nullptr, 0, none), -1);
    manager->expandRow(LOutlineViewRowModelOfNode(NodeNamed("Q")));
    EXPECT_EQ(manager->searchForTreeNode(nullptr, 1, pOrR), 4);
    EXPECT_EQ(manager->searchForTreeNode(nullptr, -1, none), -1);
    // The open tree ends at row 4, so a start of 5 finds nothing and answers -1, the same as a
    // search without a match.
    EXPECT_EQ(manager->searchForTreeNode(nullptr, 5, pOrR), -1);
}

// The parent is named by its text, and an index of -1 appends after its last child. A text that
// matches no row puts the new row at the top level, where the index still counts: parent "q" with
// index 1 lands between P and Q.
TEST_F(OutlineManagerTest, AssigningARowPlacesItByParentTextAndIndex)
{
    struct Case {
        const char* name;
        const char* parent;
        int index;
        std::vector<std::string> order;
    } const cases[] = {
        {"appended", "", -1, {"P", "Q", "Q1", "Q2", "R", "N"}},
        {"first", "", 0, {"N", "P", "Q", "Q1", "Q2", "R"}},
        {"unknown parent at the top level", "nadie", -1, {"P", "Q", "Q1", "Q2", "R", "N"}},
        {"under Q at its start", "Q", 0, {"P", "Q", "N", "Q1", "Q2", "R"}},
        {"under Q1, a leaf until now", "Q1", -1, {"P", "Q", "Q1", "N", "Q2", "R"}},
        // Exact, case and accents significant.
        {"parent text differing in case", "q", 1, {"P", "N", "Q", "Q1", "Q2", "R"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeView();
        AddPQR();
        Add("N", c.parent, c.index);
        EXPECT_EQ(AllNames(manager->rootNode()), c.order);
        // Placing a row also links its model back to the node made for it; other tests rely on
        // that link to get from a model to its node.
        EXPECT_EQ(LOutlineViewRowModelOfNode(NodeNamed("N"))->treeNode, NodeNamed("N"));
        // Each case builds a view and manager of its own, so the old pair has to go first. The
        // pointer is cleared because the released manager must not be used again, and pending work
        // is run before the next case starts.
        manager->Release();
        manager = nullptr;
        scroll->RemoveFromSuperview();
        ui::RunPending();
    }
}

// The selection is kept by node and not by row number. b and Q1 are selected at rows 0 and 3 and
// end at rows 4 and 1; had the numbers been kept, Q and a would be selected after the sort.
TEST_F(OutlineManagerTest, ASelectionSurvivesASortWithoutASelectionCommand)
{
    MakeView();
    view->setSortableHeader(true);
    view->SetAllowsMultipleSelection(true);
    manager->setSelectionChangeCommand(kCmSelection);
    Add("b");
    Add("Q", "", -1, true);
    Add("a");
    // Q2 goes in before Q1, so that the sort has to reorder the children as well as the top level.
    Add("Q2", "Q");
    Add("Q1", "Q");
    manager->reloadAndRestoreSelections();
    manager->expandRow(LOutlineViewRowModelOfNode(NodeNamed("Q")));
    EXPECT_THAT(ShownNames(), ElementsAre("b", "Q", "Q2", "Q1", "a"));
    view->SelectRowIndexes({0, 3}, false);
    window.log.clear();

    // A click on the header of the name column sorts by it.
    view->SetSortDescriptors({*view->TableColumns()[0]->SortDescriptorPrototype()});
    // Capitals come before small letters in this comparison, hence Q ahead of a and b. Q stays
    // open and its children stay under it, since each level is sorted by itself.
    EXPECT_THAT(ShownNames(), ElementsAre("Q", "Q1", "Q2", "a", "b"));
    EXPECT_THAT(SelectedNames(), ElementsAre("Q1", "b"));
    EXPECT_EQ(CountOf("Command " + std::to_string(kCmSelection)), 0);
    ASSERT_EQ(manager->arrSortDesc.size(), 1u);
    // The manager takes over the view's descriptors when it sorts. sortRows works from this copy,
    // as the end of the test shows.
    EXPECT_EQ(manager->arrSortDesc[0].key, "name");

    // Without a sortable header a change of the descriptors sorts nothing.
    view->setSortableHeader(false);
    view->SetSortDescriptors({appkit::SortDescriptor{"name", false, CompareItemTexts}});
    EXPECT_THAT(ShownNames(), ElementsAre("Q", "Q1", "Q2", "a", "b"));
    // sortRows applies the manager's sort again (descending here).
    view->setSortableHeader(true);
    manager->arrSortDesc = {appkit::SortDescriptor{"name", false, CompareItemTexts}};
    // Descending turns the order round at each level: b, a, Q at the top and Q2, Q1 below Q. The
    // selected names come in row order, so b is now named before Q1.
    manager->sortRows();
    EXPECT_THAT(ShownNames(), ElementsAre("b", "a", "Q", "Q2", "Q1"));
    EXPECT_THAT(SelectedNames(), ElementsAre("b", "Q1"));
}

// Deleting shifts the rows below, so the selection has to be put back by node. The restore sends
// no selection command; one is sent only when a selected row itself leaves.
TEST_F(OutlineManagerTest, ASelectionSurvivesADeleteWithoutASelectionCommand)
{
    MakeView();
    view->SetAllowsMultipleSelection(true);
    manager->setSelectionChangeCommand(kCmSelection);
    for (const char* name : {"a", "b", "c", "d"})
        Add(name);
    manager->reloadAndRestoreSelections();
    view->SelectRowIndexes({2}, false);
    window.log.clear();

    // The row above a selected one.
    manager->deleteRow(0);
    EXPECT_THAT(ShownNames(), ElementsAre("b", "c", "d"));
    EXPECT_THAT(SelectedNames(), ElementsAre("c"));
    EXPECT_EQ(CountOf("Command " + std::to_string(kCmSelection)), 0);
    // A selected row: the other selected rows stay selected. Only its own leaving the
    // selection is told, not the restore.
    view->SelectRowIndexes({0, 1, 2}, false);
    window.log.clear();
    // Row 1 is c by now. Its going is a real change of the selection and gives exactly one
    // command, while b and d are restored silently.
    manager->deleteRow(1);
    EXPECT_THAT(ShownNames(), ElementsAre("b", "d"));
    EXPECT_THAT(SelectedNames(), ElementsAre("b", "d"));
    EXPECT_EQ(CountOf("Command " + std::to_string(kCmSelection)), 1) << testing::PrintToString(window.log);

    TraceCapture trace;
    // A number past the last row is traced and changes nothing; -1 likewise leaves the rows as
    // they are.
    manager->deleteRow(7);
    EXPECT_TRUE(trace.Contains("Invalid node"));
    manager->deleteRow(-1);
    EXPECT_THAT(ShownNames(), ElementsAre("b", "d"));
}

TEST_F(OutlineManagerTest, DeletingAParentWhoseChildIsSelectedLeavesNoStaleRow)
{
    MakeView();
    view->SetAllowsMultipleSelection(true);
    AddPQR();
    manager->expandRow(LOutlineViewRowModelOfNode(NodeNamed("Q")));
    // With Q open the rows are P, Q, Q1, Q2, R, so this selects Q1 and R.
    view->SelectRowIndexes({2, 4}, false);
    TraceCapture trace;
    // Q goes with Q1, which was selected: it has no row any more.
    manager->deleteRow(1);
    EXPECT_THAT(ShownNames(), ElementsAre("P", "R"));
    EXPECT_THAT(SelectedNames(), ElementsAre("R"));
    // The restore looks up a row for each node that was selected. Q1 went with its parent and has
    // none, so it is traced and skipped, and R is still selected at its new row 1.
    EXPECT_TRUE(trace.Contains("Invalid row"));
    manager->deleteAllRows();
    EXPECT_EQ(view->NumberOfRows(), 0);
    EXPECT_EQ(manager->rowCount(), 0);
}

// Queuing sets a flag and posts a task. Further calls while the flag is set add no second reload,
// and whichever reload comes first, queued or direct, clears the flag, so a task that runs later
// finds nothing to do.
TEST_F(OutlineManagerTest, QueuedReloadsCoalesceAndGiveWayToADirectOne)
{
    MakeView();
    AddPQR();
    ui::RunPending();
    int before = view->ReloadCount();
    window.log.clear();
    for (int i = 0; i < 10; i++) {
        Add(("n" + std::to_string(i)).c_str());
        manager->queueReloadAndRestoreSelections(nullptr);
    }
    // Nothing is reloaded inside the queuing calls themselves; the view keeps its old rows until
    // the event loop runs.
    EXPECT_EQ(view->ReloadCount(), before);
    EXPECT_TRUE(manager->reloadQueued());
    ui::RunPending();
    EXPECT_EQ(view->ReloadCount(), before + 1);
    EXPECT_FALSE(manager->reloadQueued());
    // The three top-level rows of AddPQR and the ten added ones; Q is collapsed, so its children
    // have no rows in the view.
    EXPECT_EQ(view->NumberOfRows(), 13);
    // The window is asked to update its controls once for the one reload, and not once for each of
    // the ten calls.
    EXPECT_EQ(CountOf("EnableControls"), 1);

    // A direct reload after a queued one: the queued task does nothing.
    manager->queueReloadAndRestoreSelections(nullptr);
    // The argument limits the call to a reload that is waiting. One is, so it happens at once and
    // takes the queued task's place.
    manager->ReloadAndRestoreSelectionsNow(true);
    EXPECT_EQ(view->ReloadCount(), before + 2);
    ui::RunPending();
    EXPECT_EQ(view->ReloadCount(), before + 2);
    // With nothing queued, "now if queued" does nothing, "now" reloads.
    manager->ReloadAndRestoreSelectionsNow(true);
    EXPECT_EQ(view->ReloadCount(), before + 2);
    manager->ReloadAndRestoreSelectionsNow();
    EXPECT_EQ(view->ReloadCount(), before + 3);

    // Once the view has gone (asyncValid cleared) a queued task does nothing, and stays queued.
    manager->queueReloadAndRestoreSelections(nullptr);
    manager->setAsyncValid(false);
    ui::RunPending();
    EXPECT_EQ(view->ReloadCount(), before + 3);
    EXPECT_TRUE(manager->reloadQueued());
    // The flag is still set from the call before, and the view is still marked as gone, so neither
    // this call nor the earlier one leads to a reload.
    manager->queueReloadAndRestoreSelections(nullptr);
    ui::RunPending();
    EXPECT_EQ(view->ReloadCount(), before + 3);
}

TEST_F(OutlineManagerTest, AQueuedReloadRestoresTheNodesItWasGiven)
{
    MakeView(false, false);
    view->SetAllowsMultipleSelection(true);
    for (const char* name : {"a", "b", "c"})
        Add(name);
    manager->reloadAndRestoreSelections();
    view->SelectRowIndexes({0}, false);
    std::vector<appkit::TreeNode*> given{NodeNamed("c")};
    // The nodes given here replace what is selected at the time of the reload: a is selected, yet
    // only c is afterwards.
    manager->queueReloadAndRestoreSelections(&given);
    // The first call's nodes win.
    std::vector<appkit::TreeNode*> later{NodeNamed("b")};
    manager->queueReloadAndRestoreSelections(&later);
    ui::RunPending();
    EXPECT_THAT(SelectedNames(), ElementsAre("c"));
}

TEST_F(OutlineManagerTest, AQueuedReloadOutlivingItsViewLeavesItAlone)
{
    MakeView();
    AddPQR();
    manager->queueReloadAndRestoreSelections(nullptr);
    // The view goes with its scroll view; its owner lets go of the manager.
    manager->Release();
    manager = nullptr;
    scroll->RemoveFromSuperview();
    view = nullptr;
    // There is nothing to compare at the end. The queued task runs now, after the view and manager
    // were let go, and the test is that it does not reach into them.
    ui::RunPending();
}

// The selected image is shown only if the row is selected and its item has one. The three rows
// cover both conditions: the first meets both, the second lacks the image, the third is not
// selected.
TEST_F(OutlineManagerTest, SelectedRowsShowTheSelectedImage)
{
    MakeView(false, false);
    view->SetAllowsMultipleSelection(true);
    appkit::Image* plain = MakeImage(0xFF0000);
    appkit::Image* chosen = MakeImage(0x00FF00);
    LGuiImageList images;
    images.AddTop(new LGuiImageListItem(plain));
    images.AddTop(new LGuiImageListItem(chosen));
    manager->setImageList(images);
    ASSERT_EQ(manager->images().size(), 2u);
    struct Row {
        const char* name;
        bool selectedImage;
        bool selected;
    } const rows[] = {{"both selected", true, true}, {"plain selected", false, true}, {"both", true, false}};
    for (const Row& r : rows) {
        TestRowModel* model = Add(r.name);
        LCocoaOutlineViewItemModel* item = model->itemForColumn("name");
        item->canShowImage = true;
        item->setImage(plain);
        if (r.selectedImage)
            item->setSelectedImage(chosen);
    }
    manager->reloadAndRestoreSelections();
    view->SelectRowIndexes({0, 1}, false);
    // The cells are asked for again while rows 0 and 1 are selected, so that the choice of image
    // is made with the selection in place.
    manager->reloadAndRestoreSelections();
    for (int row = 0; row < 3; row++) {
        SCOPED_TRACE(rows[row].name);
        auto* cell = dynamic_cast<appkit::TableCellView*>(view->ViewAtColumn(0, row, true));
        ASSERT_NE(cell, nullptr);
        ASSERT_NE(cell->ImageView(), nullptr);
        // Only row 0 comes out as chosen. Row 1 is selected without a selected image and falls
        // back to its plain one, and row 2 keeps the plain one because it is not selected.
        appkit::Image* expected = rows[row].selected && rows[row].selectedImage ? chosen : plain;
        EXPECT_EQ(cell->ImageView()->GetImage(), expected);
        EXPECT_EQ(cell->TextField()->StringValue(), rows[row].name);
        EXPECT_EQ(cell->ImageView()->Frame().origin.x, 10);
        EXPECT_EQ(cell->TextField()->Frame().origin.x, 31);
    }
    // With an empty image table the cells are text alone.
    LGuiImageList none;
    manager->setImageList(none);
    manager->reloadAndRestoreSelections();
    // The kind of cell depends on the manager's image table and not on the row: the items still
    // have their images, but the cell is now the text field itself instead of a cell view holding
    // an image and a text.
    EXPECT_NE(dynamic_cast<LCocoaOutlineViewTextField*>(view->ViewAtColumn(0, 0, true)), nullptr);
    plain->Release();
    chosen->Release();
}

TEST_F(OutlineManagerTest, ACellWithoutTextShowsAnEmptyText)
{
    MakeView(false, false);
    TestRowModel* model = Add("uno");
    // Asks for the item of the size column and gives it no text, so the cell below has an item
    // with nothing to show. The bare model further down covers the other case, no item at all.
    model->itemForColumn("size");
    manager->reloadAndRestoreSelections();
    for (int column : {1}) {
        auto* field = dynamic_cast<LCocoaOutlineViewTextField*>(view->ViewAtColumn(column, 0, true));
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->StringValue(), "");
        EXPECT_EQ(field->LineBreak(), appkit::FieldLineBreak::TruncateMiddle);
        EXPECT_EQ(field->GetFont().PointSize(), appkit::SystemFontSize() - 1);
    }
    // A row model without items at all.
    auto* bare = new TestRowModel();
    manager->assignRow(bare, "", -1);
    manager->reloadAndRestoreSelections();
    auto* field = dynamic_cast<LCocoaOutlineViewTextField*>(view->ViewAtColumn(0, 1, true));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->StringValue(), "");
}

TEST_F(OutlineManagerTest, CellsAreReusedByIdentifierWhileScrolling)
{
    MakeView(false, false);
    for (int i = 0; i < 300; i++)
        Add(("fila " + std::to_string(i)).c_str());
    manager->reloadAndRestoreSelections();
    ui::RunPending();
    view->Display();
    size_t inSight = view->RowsWithViews().size();
    ASSERT_GT(inSight, 5u);
    // With false the view hands out a cell only if the row has one already; with true it makes
    // one. False is used here to see which rows really have views.
    appkit::View* first = view->ViewAtColumn(0, 0, false);
    ASSERT_NE(first, nullptr);
    view->ScrollRowToVisible(250);
    view->Display();
    // The rows in sight have their views, taken from those handed back.
    EXPECT_LE(view->RowsWithViews().size(), inSight + 1);
    EXPECT_EQ(view->ViewAtColumn(0, 0, false), nullptr);
    auto* shown = dynamic_cast<LCocoaOutlineViewTextField*>(view->ViewAtColumn(0, 250, false));
    ASSERT_NE(shown, nullptr);
    // A reused cell must have been filled again for its new row; a text left over from an earlier
    // row would show up here.
    EXPECT_EQ(shown->StringValue(), "fila 250");
}

// The name of row 1 is being edited while the size in the same row changes. Reloading that one
// cell has to leave the field, its focus and its editing alone.
TEST_F(OutlineManagerTest, EditingSurvivesAReloadOfAnotherCellOfItsRow)
{
    MakeView(true, false);
    view->setEditable(true);
    Add("uno", "", -1, false, "1");
    Add("dos", "", -1, false, "2");
    manager->reloadAndRestoreSelections();
    // In a list a text field takes the focus only if its row is selected, so the row is selected
    // before its field is focused.
    view->SelectRowIndexes({1}, false);
    auto* field = LCocoaOutlineViewImpl::getTextFieldForCellView(view->ViewAtColumn(0, 1, true));
    ASSERT_TRUE(window.wndw->MakeFirstResponder(field));
    ASSERT_TRUE(field->IsEditing());
    auto* sizeRow = static_cast<TestRowModel*>(LOutlineViewRowModelOfNode(NodeNamed("dos")));
    sizeRow->setText("22", "size");
    manager->reloadCellPreservingFocusAtRow(1, 1);
    EXPECT_EQ(window.wndw->FirstResponder(), field);
    EXPECT_TRUE(field->IsEditing());
    auto* size = LCocoaOutlineViewImpl::getTextFieldForCellView(view->ViewAtColumn(1, 1, false));
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(size->StringValue(), "22");
    // Without a row number the call ends the editing wherever it is, and the window is left with
    // no first responder.
    manager->endRowEditing();
    EXPECT_FALSE(field->IsEditing());
    EXPECT_EQ(window.wndw->FirstResponder(), nullptr);
}

// Compares the manager's lookups with a plain walk after each of 400 random changes. An answer
// remembered from before an insertion, deletion, sort or change of an expanded flag would differ
// from the plain walk at that step.
TEST_F(OutlineManagerTest, RowLookupsAnswerAsTheWalkOverAChangingTree)
{
    MakeView();
    // The fixed seed makes each run take the same steps, so the step number in a failure message
    // can be reached again.
    std::mt19937 random(74);
    std::vector<TestRowModel*> rows;
    auto pick = [&]() -> TestRowModel* { return rows.empty() ? nullptr : rows[random() % rows.size()]; };
    // The walk written out plainly, from the root's children.
    auto reference = [&]() {
        std::vector<appkit::TreeNode*> out;
        std::function<void(appkit::TreeNode*)> walk = [&](appkit::TreeNode* node) {
            for (appkit::TreeNode* child : node->ChildNodes()) {
                out.push_back(child);
                LCocoaOutlineViewRowModel* model = LOutlineViewRowModelOfNode(child);
                if (!child->IsLeaf() && model->expanded())
                    walk(child);
            }
        };
        walk(manager->rootNode());
        return out;
    };
    for (int step = 0; step < 400; step++) {
        switch (random() % 5) {
        case 0:
        case 1: {
            TestRowModel* parent = random() % 3 ? pick() : nullptr;
            // The step number makes each name unique. That matters because Add finds the parent by
            // its text, and two rows of the same name would make the parent ambiguous.
            std::string name = "n" + std::to_string(step);
            // Two times in three a parent is picked, provided there are rows to pick from;
            // otherwise the row goes to the top level. The index is -1, 0 or 1, which covers
            // appending as well as inserting near the front.
            TestRowModel* added = Add(name.c_str(), parent ? NameOf(parent->treeNode).c_str() : "",
                                      (int)(random() % 3) - 1, true);
            rows.push_back(added);
            break;
        }
        case 2:
            if (TestRowModel* row = pick())
                row->setExpanded(!row->expanded());
            break;
        case 3:
            if (TestRowModel* row = pick()) {
                // Rows may have been added, opened or sorted since the last reload, so the view is
                // brought level with the tree before a row is deleted by its number.
                manager->reloadAndRestoreSelections();
                // A row under a collapsed parent has no number and gives -1; it is left in place,
                // since deleteRow takes a row number.
                int at = manager->indexOfNode(row->treeNode);
                if (at >= 0) {
                    // The row and the rows below it go.
                    std::vector<appkit::TreeNode*> gone{row->treeNode};
                    // The list grows while it is walked: each node appends its children, which are
                    // visited in turn, until the whole subtree is in it. An index is used because
                    // appending may move the vector's storage.
                    for (size_t i = 0; i < gone.size(); i++)
                        gone.insert(gone.end(), gone[i]->ChildNodes().begin(), gone[i]->ChildNodes().end());
                    // Worked out before the deletion, while the models' nodes can still be read.
                    // Afterwards the models of the deleted subtree must not be touched, so rows is
                    // replaced by the survivors.
                    std::vector<TestRowModel*> kept;
                    for (TestRowModel* r : rows)
                        if (std::find(gone.begin(), gone.end(), r->treeNode) == gone.end())
                            kept.push_back(r);
                    manager->deleteRow(at);
                    rows = kept;
                }
            }
            break;
        case 4:
            // Sorts the nodes themselves at all levels without going through the manager, which
            // still has to answer with the new order. Even steps sort ascending, odd ones
            // descending.
            manager->rootNode()->SortWithSortDescriptors({appkit::SortDescriptor{"name", step % 2 == 0, CompareItemTexts}},
                                                        true);
            break;
        }
        std::vector<appkit::TreeNode*> expected = reference();
        ASSERT_EQ(manager->treeNodeOfRow((int)expected.size(), nullptr), nullptr) << step;
        for (size_t row = 0; row < expected.size(); row++) {
            ASSERT_EQ(manager->treeNodeOfRow((int)row, nullptr), expected[row]) << step;
            ASSERT_EQ(manager->indexOfNode(expected[row]), (int)row) << step;
        }
        for (TestRowModel* r : rows) {
            auto shown = std::find(expected.begin(), expected.end(), r->treeNode);
            // Takes in the hidden rows too: a node that the plain walk does not reach must give -1
            // and not a number from when it was last visible.
            ASSERT_EQ(manager->indexOfNode(r->treeNode), shown == expected.end() ? -1 : (int)(shown - expected.begin()));
        }
        ASSERT_EQ(manager->rowCount(), (int)rows.size()) << step;
    }
    // Makes sure that the run built a tree of some size, so that the comparisons were not made on
    // a handful of rows.
    EXPECT_GT(rows.size(), 50u);
}

// A text is cut to at most 259 bytes and then back to a whole UTF-8 character. After 258 letters a
// three-byte character would need bytes 259 to 261, so it is dropped entirely, and the "b" behind
// it is not moved up into the gap.
TEST(OutlineViewText, TextsAreCutAfterTheLastWholeCharacter)
{
    char buffer[LSTR];
    struct Case {
        std::string text;
        size_t length;
    } const cases[] = {
        {std::string(300, 'a'), 259},
        // Two-byte characters: 259 bytes would end inside the 130th.
        {[] {
             std::string s;
             for (int i = 0; i < 200; i++)
                 s += "\xC3\xA9";
             return s;
         }(),
         258},
        // A three-byte character straddling the end.
        {std::string(258, 'a') + "\xE2\x82\xAC" + "b", 258},
        {"corto", 5},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LOutlineViewCopyText(&c.text, buffer), buffer);
        EXPECT_EQ(strlen(buffer), c.length);
        EXPECT_EQ(std::string(buffer), c.text.substr(0, c.length));
        EXPECT_TRUE(LIsValidUTF8(buffer));
    }
    // Old text is put in first, to show that a null text empties the buffer instead of leaving it
    // as it was.
    strcpy(buffer, "viejo");
    LOutlineViewCopyText(nullptr, buffer);
    EXPECT_STREQ(buffer, "");
}

namespace {

// A drop target that writes down what reaches it.
class RecordingDropTarget : public LDropTarget {
public:
    RecordingDropTarget(LWindow* window, unsigned format) : LDropTarget(window, format) {}
    unsigned EvDraggingEntered(const appkit::DraggingInfo& info, appkit::View* view) override
    {
        calls.push_back("entered");
        LDropTarget::EvDraggingEntered(info, view);
        // The base class is called, but its answer is replaced by a fixed one, so the test can
        // tell that what the view returns for an entering drag came from the target.
        return appkit::kDragOperationMove;
    }
    void EvDraggingUpdated(const appkit::DraggingInfo& info, appkit::View* view) override
    {
        calls.push_back("updated");
        LDropTarget::EvDraggingUpdated(info, view);
    }
    void EvDraggingExited(const appkit::DraggingInfo& info, appkit::View* view) override
    {
        calls.push_back("exited");
        LDropTarget::EvDraggingExited(info, view);
    }
    // Written down without calling the base class, unlike entering, updating and leaving.
    void EvDraggingEnded() override { calls.push_back("ended"); }
    bool EvPerformDragOperation(const appkit::DraggingInfo&, appkit::View*) override
    {
        calls.push_back("perform");
        return true;
    }
    std::vector<std::string> calls;
};

} // namespace

// A drag is taken if it carries files or if it started in this program; any other is refused at
// each stage and the target hears nothing of it. Each target is a local of its loop pass, so the
// manager is told to forget it before the pass ends.
TEST_F(OutlineManagerTest, DropsReachTheDropTargetOnlyFromThisProgramOrAsFiles)
{
    MakeView();
    struct Case {
        unsigned format;
        bool hasSource;
        bool takesPart;
    } const cases[] = {
        {kLDragFormatFiles, false, true},
        {0x74657874, true, true},
        {0x74657874, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.format) + (c.hasSource ? " from here" : " from elsewhere"));
        RecordingDropTarget target(&window, c.format);
        manager->setDropTarget(&target);
        appkit::DraggingInfo info;
        info.hasSource = c.hasSource;
        info.locationInWindow = appkit::Point{20, 20};
        EXPECT_EQ(view->DraggingEntered(info), c.takesPart ? appkit::kDragOperationMove : appkit::kDragOperationNone);
        // The target's update method returns nothing, so this answer does not come from it, and it
        // differs from the fixed move that entering gives.
        EXPECT_EQ(view->DraggingUpdated(info), c.takesPart ? appkit::kDragOperationCopy : appkit::kDragOperationNone);
        EXPECT_EQ(view->PrepareForDragOperation(info), c.takesPart);
        EXPECT_EQ(view->PerformDragOperation(info), c.takesPart);
        view->DraggingEnded(info);
        // Leaving gives the target two calls, exited and then ended, which is why the expected
        // list closes with a second "ended". Preparing adds no call to the list.
        view->DraggingExited(info);
        if (c.takesPart)
            EXPECT_THAT(target.calls, ElementsAre("entered", "updated", "perform", "ended", "exited", "ended"));
        else
            EXPECT_TRUE(target.calls.empty());
        manager->setDropTarget(nullptr);
    }
    appkit::DraggingInfo info;
    info.hasSource = true;
    // With no target set even a drag from this program is refused.
    EXPECT_EQ(view->DraggingEntered(info), appkit::kDragOperationNone);
    EXPECT_FALSE(view->PerformDragOperation(info));
}

// Follows one drag from the question whether a row may be dragged to the end of its session. The
// manager remembers the session and the dragged nodes in between, and at the end clears the
// source's session only if it is the same one.
TEST_F(OutlineManagerTest, DragsFromTheControlGoThroughItsDragSource)
{
    MakeView(false, false);
    view->SetAllowsMultipleSelection(true);
    manager->setDragStartCommand(kCmDragStart);
    for (const char* name : {"a", "b", "c"})
        Add(name);
    manager->reloadAndRestoreSelections();
    // Without a drag source no row can be dragged.
    EXPECT_EQ(manager->PasteboardWriterForItem(*view, NodeNamed("b")), nullptr);

    LDragSource source;
    manager->setDragSource(&source);
    // The row's own model is what goes on the pasteboard.
    EXPECT_EQ(manager->PasteboardWriterForItem(*view, NodeNamed("b")), LOutlineViewRowModelOfNode(NodeNamed("b")));
    // Asked of the class and not of this manager, so whoever needs to know which view a drag comes
    // from can find out without having a manager at hand.
    EXPECT_EQ(LCocoaOutlineViewManager::draggedView(), view);
    view->SelectRowIndexes({0}, false);
    window.log.clear();
    appkit::DraggingSession session;
    source.setDraggingSession(&session);
    // Only a is selected when the drag of b and c begins; the selection moves to the dragged rows,
    // so a command handler that looks at it sees what is being dragged.
    manager->DraggingSessionWillBegin(*view, session, appkit::Point{}, {NodeNamed("b"), NodeNamed("c")});
    EXPECT_THAT(SelectedNames(), ElementsAre("b", "c"));
    EXPECT_EQ(CountOf("Command " + std::to_string(kCmDragStart)), 1);
    EXPECT_EQ(manager->dragSession(), &session);
    EXPECT_THAT(manager->dragNodes(), ElementsAre(NodeNamed("b"), NodeNamed("c")));

    // Another session's end is not this drag's.
    appkit::DraggingSession other;
    // Sessions are told apart by identity. An end reported for another session must not clear the
    // nodes of the drag still under way.
    manager->DraggingSessionEnded(*view, other, appkit::Point{}, appkit::kDragOperationCopy);
    EXPECT_EQ(manager->dragSession(), &session);
    manager->DraggingSessionEnded(*view, session, appkit::Point{}, appkit::kDragOperationCopy);
    EXPECT_EQ(manager->dragSession(), nullptr);
    EXPECT_TRUE(manager->dragNodes().empty());
    EXPECT_EQ(source.draggingSession(), nullptr);

    // A drag source that started another session keeps it.
    appkit::DraggingSession third;
    source.setDraggingSession(&third);
    manager->DraggingSessionWillBegin(*view, session, appkit::Point{}, {NodeNamed("a")});
    TraceCapture trace;
    // The manager's session ends, but the source by now holds a different one. The mismatch is
    // traced and the source keeps its session.
    manager->DraggingSessionEnded(*view, session, appkit::Point{}, appkit::kDragOperationNone);
    EXPECT_TRUE(trace.Contains("Different drag session"));
    EXPECT_EQ(source.draggingSession(), &third);
    // The source is a local of this test, so the manager lets go of it before it is destroyed.
    manager->setDragSource(nullptr);
}

// The window's content pixels of a screen point: the 1 by 1 rectangle at the point in the
// flipped content view, times the scale, rounded by adding a half and truncating.
TEST_F(OutlineManagerTest, ScreenPointsBecomeWindowPixels)
{
    MakeView();
    double scale = window.wndw->BackingScaleFactor();
    appkit::Rect content = window.wndw->ContentRectForFrameRect(window.wndw->Frame());
    // Screen coordinates grow upwards, so this point lies 100.3 points from the left edge of the
    // content and 50.2 below its top. The fractions make the rounding visible.
    appkit::Point screen{content.origin.x + 100.3, content.origin.y + content.size.height - 50.2};
    LPointI pixels = manager->screenPointsToWindowPixels(screen);
    // In the flipped content view the 1 by 1 rectangle's top lies one point above the point.
    double y = content.size.height - (screen.y - content.origin.y) - 1;
    // At scale 1 the point gives x = 100 (100.8 cut) and y = 49 (49.2 + 0.5 = 49.7 cut). At scale
    // 2 it gives 201 (200.6 + 0.5 = 201.1 cut) and 98 (98.4 + 0.5 = 98.9 cut).
    EXPECT_EQ(pixels.x, (int)(100.3 * scale + 0.5));
    EXPECT_EQ(pixels.y, (int)(y * scale + 0.5));
    // At scale 2 both are doubled, then rounded.
    if (scale == 2) {
        EXPECT_EQ(pixels.x, 201);
    }

    // Outside any window.
    scroll->Retain();
    scroll->RemoveFromSuperview();
    TraceCapture trace;
    LPointI none = manager->screenPointsToWindowPixels(screen);
    EXPECT_EQ(none.x, 0);
    EXPECT_EQ(none.y, 0);
    EXPECT_TRUE(trace.Contains("Invalid window"));
    scroll->Release();
}

TEST(OutlineManagerScaleTest, ScreenPointsBecomeWindowPixelsAtScaleTwo)
{
    // Runs the test above on a screen of scale 2, where its last check on the doubled value
    // applies; at other scales that check is skipped.
    ExpectPassesOnScreen("OutlineManagerTest.ScreenPointsBecomeWindowPixels", "one-1440x900-2x");
}

// The ways of filling the table treat duplicates differently: setImages and setIcon append
// whatever they are given, while setIcons leaves out a picture that is there already. Cells refer
// to the table's positions, so what gets appended matters.
TEST_F(OutlineManagerTest, TheImageTableTakesResourcesAndIcons)
{
    ScopedScratchBundle bundle;
    std::string folder = bundle.PictureFolder() + "/png";
    std::filesystem::create_directories(folder);
    for (int id : {301, 302}) {
        QImage picture(16, 16, QImage::Format_ARGB32);
        picture.fill(QColor(id == 301 ? Qt::red : Qt::blue));
        ASSERT_TRUE(picture.save(QString::fromStdString(folder + "/" + std::to_string(id) + ".png")));
    }
    MakeView();
    TraceCapture trace;
    // 301 and 302 exist in the scratch bundle and 999 does not. The 0 ends the list, so the last
    // 301 is never read and two pictures remain.
    const uint32_t ids[] = {301, 999, 302, 0, 301};
    manager->setImages(ids);
    // Up to the first 0; a picture that cannot be loaded is left out.
    EXPECT_EQ(manager->images().size(), 2u);
    EXPECT_TRUE(trace.Contains("Error loading image: 999"));
    EXPECT_TRUE(trace.Contains("ID: 302"));
    // A second call appends.
    const uint32_t again[] = {302, 0};
    manager->setImages(again);
    EXPECT_EQ(manager->images().size(), 3u);

    LGuiIcon icon(301);
    ASSERT_TRUE(icon.IsValid());
    // The answer is the new picture's position: three are in the table, so it goes to 3, and the
    // same icon set again goes to 4. A null or invalid icon adds nothing and gives -1.
    EXPECT_EQ(manager->setIcon(&icon), 3);
    EXPECT_EQ(manager->setIcon(&icon), 4);
    EXPECT_EQ(manager->setIcon(nullptr), -1);
    LGuiIcon missing(998);
    EXPECT_EQ(manager->setIcon(&missing), -1);
    EXPECT_TRUE(trace.Contains("IsValid()"));
    // Icons whose picture the table holds already are not added again.
    manager->setIcons(&icon, 1);
    EXPECT_EQ(manager->images().size(), 5u);
}

TEST_F(OutlineManagerTest, ARowsBackgroundColourGoesToItsRowView)
{
    MakeView(false, false);
    TestRowModel* coloured = Add("uno");
    coloured->setBackgroundColor(appkit::CalibratedColor{1, 0.9, 0.8, 1});
    Add("dos");
    manager->reloadAndRestoreSelections();
    appkit::TableRowView* first = view->RowViewAtRow(0, true);
    appkit::TableRowView* second = view->RowViewAtRow(1, true);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(first->HasBackgroundColor());
    EXPECT_EQ(first->BackgroundColor(), (appkit::CalibratedColor{1, 0.9, 0.8, 1}));
    EXPECT_FALSE(second->HasBackgroundColor());
    EXPECT_EQ(first->Identifier(), "RowView");
    EXPECT_NE(dynamic_cast<LCocoaOutlineViewRowImpl*>(first), nullptr);
    // A row the walk does not know.
    TraceCapture trace;
    // Row 9 does not exist, so there is no model to take a colour from; the call traces that and
    // returns.
    manager->DidAddRowView(*view, first, 9);
    EXPECT_TRUE(trace.Contains("Invalid node for row: 9"));
}

TEST_F(OutlineManagerTest, EndingTheEditingOfOneRowLeavesTheOthers)
{
    MakeView(false, false);
    view->setEditable(true);
    Add("uno");
    Add("dos");
    manager->reloadAndRestoreSelections();
    auto* field = LCocoaOutlineViewImpl::getTextFieldForCellView(view->ViewAtColumn(0, 1, true));
    // No row is selected, yet the field takes the focus: this view was not made as a list, where
    // only the fields of selected rows do.
    ASSERT_TRUE(window.wndw->MakeFirstResponder(field));
    manager->endRowEditing(0);
    // Neither another row nor a number past the last row may end the editing in row 1.
    manager->endRowEditing(5);
    EXPECT_TRUE(field->IsEditing());
    manager->endRowEditing(1);
    EXPECT_FALSE(field->IsEditing());
    // Rows can be dragged only while some row is selected.
    EXPECT_FALSE(view->CanDragRowsWithIndexes({0}, appkit::Point{}));
    view->SelectRowIndexes({0}, false);
    EXPECT_TRUE(view->CanDragRowsWithIndexes({0}, appkit::Point{}));
}

TEST_F(OutlineManagerTest, ClickCommandsOfATreeArePostedByItsClickHandler)
{
    MakeView();
    AddPQR();
    // No handler, and no command, until the first is set.
    EXPECT_EQ(manager->clickHandler(), nullptr);
    EXPECT_EQ(manager->doubleClickCommand(), -1);
    constexpr int kCmTreeDoubleClick = 5004;
    // Setting the first command creates the handler. The single-click command stays at -1, meaning
    // none, so only double clicks post anything.
    manager->setDoubleClickCommand(kCmTreeDoubleClick);
    ASSERT_NE(manager->clickHandler(), nullptr);
    EXPECT_EQ(manager->clickCommand(), -1);
    window.log.clear();
    appkit::Point at = CellPoint(0, 2);
    ui::MouseDoubleClick(*view, at.x, at.y);
    EXPECT_EQ(CountOf("Command " + std::to_string(kCmTreeDoubleClick)), 1);
    // The handler goes when the manager forgets its view.
    int monitors = appkit::LocalMonitorCount();
    manager->forgetView(view);
    EXPECT_EQ(manager->clickHandler(), nullptr);
    EXPECT_EQ(appkit::LocalMonitorCount(), monitors - 1);
}
