// The outline view of the window system: what it keeps of its data source between reloads,
// expansion, header clicks, keys, and cells drawn from the program's views with an editor only
// while editing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QLineEdit>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "appkit/nativewidget_p.h"
#include "platform/appkit/event.h"
#include "platform/appkit/outlineview.h"
#include "platform/appkit/tablecellview.h"
#include "platform/appkit/window.h"
#include "support/ui.h"

using testing::ElementsAre;

namespace {

// A named row; says when it goes.
class Named : public appkit::KeyValueObject {
public:
    // goneFlag may be null. Otherwise it must outlive the object, as the destructor writes through
    // it.
    Named(std::string text, bool* goneFlag) : name(std::move(text)), gone(goneFlag) {}
    ~Named() override
    {
        if (gone)
            *gone = true;
    }
    std::string name;
    bool* gone;
};

// The node owns its Named object, so gone turns true when the last reference to the node goes. The
// caller holds the first reference and must release it.
appkit::TreeNode* MakeNode(const std::string& name, bool* gone = nullptr)
{
    return new appkit::TreeNode(std::make_unique<Named>(name, gone));
}

std::string NameOf(const appkit::TreeNode* node)
{
    // A null node or one that represents something else gives "?", so a wrong row shows up as a
    // failed comparison, not a crash.
    auto* named = node ? dynamic_cast<Named*>(node->RepresentedObject()) : nullptr;
    return named ? named->name : "?";
}

// The data source and delegate: the tree as it stands, a text cell per column.
class Source : public appkit::OutlineViewDataSource, public appkit::OutlineViewDelegate {
public:
    // Never shown as a row itself: the view passes a null item for the top level, and the methods
    // below put root in its place.
    appkit::TreeNode* root = MakeNode("root");
    ~Source() override { root->Release(); }
    // The delegate calls in the order they came, one line each, such as "expand a".
    std::vector<std::string> told;

    int NumberOfChildrenOfItem(appkit::OutlineView&, appkit::TreeNode* item) override
    {
        return (int)(item ? item : root)->ChildNodes().size();
    }
    appkit::TreeNode* ChildOfItem(appkit::OutlineView&, int index, appkit::TreeNode* item) override
    {
        return (item ? item : root)->ChildNodes()[(size_t)index];
    }
    // A node is expandable only while it has children, so adding or removing them changes the
    // answer at the next question.
    bool IsItemExpandable(appkit::OutlineView&, appkit::TreeNode* item) override { return !item->IsLeaf(); }
    appkit::View* ViewForTableColumn(appkit::OutlineView& view, appkit::TableColumn* column,
                                     appkit::TreeNode* item) override
    {
        // Cells are kept by column identifier, so one made for "name" is never handed to "size".
        appkit::View* reused = view.MakeViewWithIdentifier(column->Identifier());
        auto* field = dynamic_cast<appkit::CellTextField*>(reused);
        // Reached when there is no cell to reuse; made therefore counts new cells, not requests.
        if (!field) {
            field = new appkit::CellTextField(appkit::MakeRect(0, 0, 10, 10));
            field->SetIdentifier(column->Identifier());
            field->SetEditable(true);
            made++;
        }
        // Set on every request, because a reused cell still carries the text of the row it served
        // before.
        field->SetStringValue(NameOf(item));
        return field;
    }
    void ItemDidExpand(appkit::OutlineView&, appkit::TreeNode* item) override { told.push_back("expand " + NameOf(item)); }
    void ItemDidCollapse(appkit::OutlineView&, appkit::TreeNode* item) override
    {
        told.push_back("collapse " + NameOf(item));
    }
    void SortDescriptorsDidChange(appkit::OutlineView& view, const std::vector<appkit::SortDescriptor>&) override
    {
        // Written from the view's current descriptors, main key first: "sort size+ name-" means
        // size ascending, then name descending.
        std::string line = "sort";
        for (const appkit::SortDescriptor& descriptor : view.SortDescriptors())
            line += " " + descriptor.key + (descriptor.ascending ? "+" : "-");
        told.push_back(line);
    }
    int made = 0;
};

class PlatformOutlineTest : public testing::Test {
protected:
    appkit::Window* window = nullptr;
    appkit::OutlineView* view = nullptr;
    // A member, so it is destroyed after TearDown has let go of the window, and the view never
    // outlives its data source and delegate.
    Source source;

    void SetUp() override
    {
        if (!ui::Start())
            GTEST_SKIP() << "a display-less application object exists in this process";
        window = new appkit::Window(appkit::MakeRect(100, 100, 300, 200), appkit::kWindowStyleTitled, false);
        auto* content = new appkit::View(appkit::MakeRect(0, 0, 300, 200));
        window->SetContentView(content);
        // The window keeps the content view, and the content view keeps the outline view below, so
        // the test drops its own references. The view pointer stays good only as long as the
        // window lives.
        content->Release();
        view = new appkit::OutlineView(appkit::MakeRect(0, 0, 300, 200));
        content->AddSubview(view);
        view->Release();
        for (const char* identifier : {"name", "size"}) {
            auto column = std::make_unique<appkit::TableColumn>(identifier);
            column->SetTitle(identifier);
            // The prototype is ascending, which makes the first click on a header sort upwards.
            column->SetSortDescriptorPrototype(appkit::SortDescriptor{identifier, true, nullptr});
            view->AddTableColumn(std::move(column));
        }
        // The outline column is the one whose cells are indented by level.
        view->SetOutlineTableColumn(view->TableColumns()[0]);
        view->SetDataSource(&source);
        view->SetDelegate(&source);
        window->MakeKeyAndOrderFront();
        ui::WaitExposed(*window);
    }
    void TearDown() override
    {
        // TearDown runs even when SetUp skips the test, and window is still null then.
        if (window) {
            window->Close();
            window->Release();
        }
        ui::RunPending();
    }

    // The returned pointer is borrowed: after the release the parent holds the node, so it may
    // dangle once the node is taken out of the tree.
    appkit::TreeNode* Child(appkit::TreeNode* parent, const std::string& name, bool* gone = nullptr)
    {
        appkit::TreeNode* node = MakeNode(name, gone);
        parent->AppendChild(node);
        node->Release();
        return node;
    }
    std::vector<std::string> Rows()
    {
        std::vector<std::string> rows;
        // One leading space per level, so " a1" is a child of a top-level row and "  x" a
        // grandchild.
        for (int row = 0; row < view->NumberOfRows(); row++)
            rows.push_back(std::string(view->LevelForRow(row), ' ') + NameOf(view->ItemAtRow(row)));
        return rows;
    }
};

} // namespace

TEST_F(PlatformOutlineTest, ItemsTakenFromTheTreeStayValidUntilTheViewLetsGo)
{
    bool gone = false;
    appkit::TreeNode* a = Child(source.root, "a");
    Child(a, "a1", &gone);
    Child(source.root, "b");
    view->ReloadData();
    view->ExpandItem(a);
    EXPECT_THAT(Rows(), ElementsAre("a", " a1", "b"));
    // a1 leaves the tree; the view is not told and still shows it, drawn and looked up safely.
    a->RemoveChildAt(0);
    // The parent has dropped its reference, so only the one the view took at the reload keeps a1
    // alive.
    EXPECT_FALSE(gone);
    view->Display();
    // Looks the removed node up both ways, row to item and item to row, which has to work from
    // what the view keeps, since the data source no longer knows it.
    EXPECT_EQ(view->RowForItem(view->ItemAtRow(1)), 1);
    EXPECT_EQ(NameOf(view->ItemAtRow(1)), "a1");
    view->ReloadData();
    EXPECT_THAT(Rows(), ElementsAre("a", "b"));
    // The view may let go of old items only once pending work has run, so the flag is checked
    // after this.
    ui::RunPending();
    EXPECT_TRUE(gone);
}

TEST_F(PlatformOutlineTest, ExpansionIsKeptAcrossReloadsAndInsideCollapsedItems)
{
    appkit::TreeNode* a = Child(source.root, "a");
    appkit::TreeNode* a1 = Child(a, "a1");
    Child(a1, "x");
    Child(source.root, "b");
    view->ReloadData();
    view->ExpandItem(a);
    view->ExpandItem(a1);
    EXPECT_THAT(Rows(), ElementsAre("a", " a1", "  x", "b"));
    view->CollapseItem(a);
    EXPECT_THAT(Rows(), ElementsAre("a", "b"));
    // Collapsing a hides a1 but keeps its state, so expanding a again brings back x without a
    // second expansion of a1.
    EXPECT_TRUE(view->IsItemExpanded(a1));
    view->ExpandItem(a);
    EXPECT_THAT(Rows(), ElementsAre("a", " a1", "  x", "b"));
    view->ReloadData();
    EXPECT_THAT(Rows(), ElementsAre("a", " a1", "  x", "b"));
    // Four calls for four changes: neither the reload nor the return of a1 in its expanded state
    // tells the delegate anything.
    EXPECT_THAT(source.told, ElementsAre("expand a", "expand a1", "collapse a", "expand a"));

    // Children that go under a shown item leave with their rows.
    view->RemoveItemsAtIndexes({0}, a, appkit::kTableViewAnimationSlideUp);
    // The view is told first and the tree follows. The index 0 above counts among a's children,
    // not among the rows, and x goes along with a1.
    a->RemoveChildAt(0);
    EXPECT_THAT(Rows(), ElementsAre("a", "b"));
    Child(a, "a2");
    view->ReloadItem(a, true);
    // a was never expanded again, so a2 shows because a kept its expanded state while it had no
    // children.
    EXPECT_THAT(Rows(), ElementsAre("a", " a2", "b"));
}

TEST_F(PlatformOutlineTest, HeaderClicksSortByTheColumnAndTurnTheOrder)
{
    auto* header = appkit::WidgetOf(view)->findChild<QHeaderView*>();
    ASSERT_NE(header, nullptr);
    auto clickSection = [&](int section) {
        // The middle of the section, away from its edges, where a press would start a resize
        // instead of a click.
        QPoint centre(header->sectionViewportPosition(section) + header->sectionSize(section) / 2, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::KeyboardModifiers(), centre);
        ui::RunPending();
    };
    clickSection(0);
    clickSection(0);
    clickSection(1);
    // A second click on the same column turns its order. A click on another column puts that one
    // first and keeps the earlier one behind it as the second key, still descending.
    EXPECT_THAT(source.told, ElementsAre("sort name+", "sort name-", "sort size+ name-"));
}

TEST_F(PlatformOutlineTest, ArrowKeysOpenAndCloseTheSelectedRow)
{
    appkit::TreeNode* a = Child(source.root, "a");
    Child(a, "a1");
    Child(source.root, "b");
    view->ReloadData();
    view->SelectRowIndexes({0}, false);
    // Keys go to the window's first responder, so without this the arrows would not reach the
    // view.
    ASSERT_TRUE(window->MakeFirstResponder(view));
    ui::KeyClick(*window, appkit::kKeyCodeRightArrow);
    EXPECT_THAT(Rows(), ElementsAre("a", " a1", "b"));
    ui::KeyClick(*window, appkit::kKeyCodeLeftArrow);
    EXPECT_THAT(Rows(), ElementsAre("a", "b"));
    // The keys report to the delegate just as ExpandItem and CollapseItem do.
    EXPECT_THAT(source.told, ElementsAre("expand a", "collapse a"));
}

TEST_F(PlatformOutlineTest, CellsAreTheProgramsViewsWithAnEditorOnlyWhileEditing)
{
    // Far more rows than a view 200 high can show, so that most of them are out of sight.
    for (int i = 0; i < 50; i++)
        Child(source.root, "fila " + std::to_string(i));
    view->ReloadData();
    view->Display();
    // The name Qt gives the viewport of its scroll areas; an editor would be a child of it.
    QWidget* area = appkit::WidgetOf(view)->findChild<QWidget*>("qt_scrollarea_viewport");
    ASSERT_NE(area, nullptr);
    EXPECT_TRUE(area->findChildren<QLineEdit*>().isEmpty());
    auto* field = dynamic_cast<appkit::CellTextField*>(view->ViewAtColumn(0, 3, false));
    ASSERT_NE(field, nullptr);
    // A cell that is only drawn has no widget of its own.
    EXPECT_EQ(field->Native(), nullptr);
    EXPECT_EQ(view->RowForView(field), 3);
    EXPECT_EQ(view->ColumnForView(field), 0);
    // A column the user widens widens its cells (the outline column's after the indentation).
    appkit::WidgetOf(view)->findChild<QHeaderView*>()->resizeSection(0, 180);
    EXPECT_EQ(view->TableColumns()[0]->Width(), 180);
    // Rows at the top level are indented by one step, which comes off the 180. The second column
    // has no indentation and starts right at 180.
    EXPECT_EQ(field->Frame().size.width, 180 - view->IndentationPerLevel());
    EXPECT_EQ(view->ViewAtColumn(1, 3, false)->Frame().origin.x, 180);
    // Only the rows in sight have cells; scrolling hands them on.
    int made = source.made;
    // Two columns of 50 rows would need 100 cells if each row had its own.
    EXPECT_LT(made, 2 * 50);
    view->ScrollRowToVisible(49);
    view->Display();
    // The rows that come into sight take over cells from those that left, so ViewForTableColumn
    // makes no new one.
    EXPECT_EQ(source.made, made);

    auto* shown = dynamic_cast<appkit::CellTextField*>(view->ViewAtColumn(0, 49, false));
    ASSERT_NE(shown, nullptr);
    view->SelectRowIndexes({49}, false);
    // Giving a cell the focus starts editing and brings up the single line editor.
    ASSERT_TRUE(window->MakeFirstResponder(shown));
    ASSERT_EQ(area->findChildren<QLineEdit*>().size(), 1);
    QLineEdit* editor = area->findChildren<QLineEdit*>().front();
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->text().toStdString(), "fila 49");
    // The editor lies in viewport coordinates and RectOfRow in those of the whole list, so the
    // scrolled distance is taken off. Without scrolling first, a missing subtraction would go
    // unnoticed.
    EXPECT_EQ(editor->geometry().top(), (int)(view->RectOfRow(49).origin.y - view->VisibleRect().origin.y));
    ASSERT_TRUE(window->MakeFirstResponder(view));
    // Ending the edit may leave the editor's deletion to the event loop, so the search for it
    // waits until that has run.
    ui::RunPending();
    EXPECT_TRUE(area->findChildren<QLineEdit*>().isEmpty());
    EXPECT_FALSE(shown->IsEditing());
}
