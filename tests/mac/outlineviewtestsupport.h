#pragma once
// A data source for the outline-view tests: rows with one item per column, a manager made the
// view's data source and delegate, and a window holding the view in its scroll view.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kitbase/mac/lcfstring.h"
#include "kitbase/mac/lcocoaoutlineviewimpl.h"
#include "kitbase/mac/lcocoaoutlineviewmanager.h"
#include "kitbase/mac/lcocoaoutlineviewmodel.h"
#include "kitbase/mac/lcustomcocoascrollview.h"
#include "lwindowtestsupport.h"
#include "platform/appkit/tablecolumn.h"

// A row: an item per column, made on first use; its own delegate. A column's value for sorting
// is its item.
class TestRowModel : public LCocoaOutlineViewRowModel, public LCocoaOutlineViewRowDelegate {
public:
    TestRowModel() { delegate = this; }

    LCocoaOutlineViewItemModel* itemForColumn(const std::string& column) override
    {
        std::unique_ptr<LCocoaOutlineViewItemModel>& item = items[column];
        if (!item)
            item = std::make_unique<LCocoaOutlineViewItemModel>();
        return item.get();
    }
    void setText(const char* text, const std::string& column) override
    {
        itemForColumn(column)->setText(LMacNSStringFromString(text));
    }
    const std::string* textForColumn(const std::string& column) override
    {
        auto found = items.find(column);
        return found == items.end() ? nullptr : found->second->text();
    }
    void setImage(appkit::Image* image, const std::string& column) override { itemForColumn(column)->setImage(image); }
    appkit::Image* imageForColumn(const std::string& column) override
    {
        auto found = items.find(column);
        return found == items.end() ? nullptr : found->second->image();
    }
    void setData(uint64_t data, const std::string& column) override { itemForColumn(column)->data = data; }
    uint64_t dataForColumn(const std::string& column) override
    {
        auto found = items.find(column);
        return found == items.end() ? 0 : found->second->data;
    }
    const appkit::KeyValueObject* ValueForKey(const std::string& key) const override
    {
        auto found = items.find(key);
        return found == items.end() ? nullptr : found->second.get();
    }

private:
    std::map<std::string, std::unique_ptr<LCocoaOutlineViewItemModel>> items;
};

// Orders items by their texts (a missing text first).
inline int CompareItemTexts(const appkit::KeyValueObject* left, const appkit::KeyValueObject* right)
{
    auto text = [](const appkit::KeyValueObject* value) {
        auto* item = dynamic_cast<const LCocoaOutlineViewItemModel*>(value);
        return item && item->text() ? *item->text() : std::string();
    };
    return text(left).compare(text(right));
}

// The manager of the tests: the view's data source and delegate, lookups by the "name" column;
// it writes down the beginnings and ends of editing it hears of.
class TestOutlineManager : public LCocoaOutlineViewManager {
public:
    TestOutlineManager(LCocoaOutlineViewImpl* view, LWindow* window) : LCocoaOutlineViewManager(view, window)
    {
        view->SetDataSource(this);
        view->SetDelegate(this);
        nszColumn0ID = "name";
        arrColumnIDs = {"name", "size"};
    }
    void handleBeginEditing(LCocoaOutlineViewTextField* field) override { edits.push_back("begin " + field->Text()); }
    void handleEndEditing(LCocoaOutlineViewTextField* field) override
    {
        edits.push_back("end " + field->StringValue());
    }

    std::vector<std::string> edits;

protected:
    ~TestOutlineManager() override = default;
};

// Answers as the list view does, and writes down the fields that took the focus.
class TestListView : public LCocoaOutlineViewImpl {
public:
    TestListView(const appkit::Rect& rect, LWindow* window) : LCocoaOutlineViewImpl(rect, window) {}
    bool isListView() const override { return true; }
    void textFieldReceivedFocus(LCocoaOutlineViewTextField* field) override { focused.push_back(field); }
    std::vector<LCocoaOutlineViewTextField*> focused;

protected:
    ~TestListView() override = default;
};

// The text of the row's "name" column; "?" for none.
inline std::string NameOf(appkit::TreeNode* node)
{
    LCocoaOutlineViewRowModel* model = LOutlineViewRowModelOfNode(node);
    const std::string* text = model ? model->getColumnText("name") : nullptr;
    return text ? *text : std::string("?");
}

constexpr int kOutlineControl = 500;
constexpr int kCmSelection = 5001;
constexpr int kCmFocus = 5002;
constexpr int kCmDragStart = 5003;

// A shown window with an outline view of two columns ("name", with a header "Nombre", and
// "size") in its scroll view, and its manager.
class OutlineViewTest : public ShownWindowTest {
protected:
    LCocoaOutlineViewImpl* view = nullptr;
    LCustomCocoaScrollView* scroll = nullptr;
    TestOutlineManager* manager = nullptr;

    // list: the view answers as a list view.
    void MakeView(bool list = false, bool hierarchical = true)
    {
        appkit::Rect placeholder = appkit::MakeRect(0, -300, 500, 30);
        scroll = new LCustomCocoaScrollView(placeholder, kOutlineControl);
        view = list ? new TestListView(placeholder, &window) : new LCocoaOutlineViewImpl(placeholder, &window);
        view->setID(kOutlineControl);
        view->setHierarchical(hierarchical);
        view->setScrollView(scroll);
        scroll->setSubView(view);
        scroll->SetDocumentFollowsSize(true);
        window.hwndDlg->AddSubview(scroll);
        scroll->Release();
        manager = new TestOutlineManager(view, &window);
        for (const char* identifier : {"name", "size"}) {
            auto column = std::make_unique<appkit::TableColumn>(identifier);
            auto header = std::make_unique<LCocoaOutlineViewHeaderCell>(std::string(identifier) == "name" ? "Nombre" : "Tamaño");
            header->setTableColumn(column.get());
            header->setOutlineView(view);
            column->SetHeaderCell(std::move(header));
            column->SetWidth(150);
            column->SetSortDescriptorPrototype(appkit::SortDescriptor{identifier, true, CompareItemTexts});
            view->AddTableColumn(std::move(column));
        }
        view->SetOutlineTableColumn(view->TableColumns()[0]);
        window.MoveControlPixels(scroll, 10, 10, 380, 280);
        ui::RunPending();
    }

    void TearDown() override
    {
        if (manager) {
            manager->setAsyncValid(false);
            manager->Release();
            manager = nullptr;
        }
        ShownWindowTest::TearDown();
    }

    // A new row with the name (and a size) under the row named parent ("" the top level), at
    // the index (-1 the end).
    TestRowModel* Add(const char* name, const char* parent = "", int index = -1, bool children = false,
                      const char* size = nullptr)
    {
        auto* row = new TestRowModel();
        row->setText(name, "name");
        if (size)
            row->setText(size, "size");
        row->canHaveChildRows = children;
        manager->assignRow(row, parent, index);
        return row;
    }

    // P, Q with Q1 and Q2, R: Q collapsed.
    void AddPQR()
    {
        Add("P");
        Add("Q", "", -1, true);
        Add("R");
        Add("Q1", "Q");
        Add("Q2", "Q");
        manager->reloadAndRestoreSelections();
    }

    // The names of the rows in the view's order, as the manager's walk gives them.
    std::vector<std::string> Names()
    {
        std::vector<std::string> names;
        for (int row = 0;; row++) {
            appkit::TreeNode* node = manager->treeNodeOfRow(row, nullptr);
            if (!node)
                break;
            names.push_back(NameOf(node));
        }
        return names;
    }
    // The names of the rows as the view shows them.
    std::vector<std::string> ShownNames()
    {
        std::vector<std::string> names;
        for (int row = 0; row < view->NumberOfRows(); row++)
            names.push_back(NameOf(view->appkit::OutlineView::ItemAtRow(row)));
        return names;
    }
    appkit::TreeNode* NodeNamed(const std::string& name)
    {
        appkit::TreeNode* node = manager->treeNodeOfRow(name, "name", nullptr);
        return node == manager->rootNode() ? nullptr : node;
    }
    std::vector<std::string> SelectedNames()
    {
        std::vector<std::string> names;
        for (int row : view->SelectedRowIndexes())
            names.push_back(NameOf(view->appkit::OutlineView::ItemAtRow(row)));
        return names;
    }
    // Where the middle of a cell's text lies, in the view's points from its top left (the
    // header above the rows).
    appkit::Point CellPoint(int column, int row)
    {
        appkit::Rect cell = view->FrameOfCellAtColumn(column, row);
        appkit::Rect visible = view->VisibleRect();
        return appkit::Point{cell.origin.x + 20 - visible.origin.x,
                             view->HeaderHeight() + cell.origin.y + cell.size.height / 2 - visible.origin.y};
    }
    int CountOf(const std::string& line) const
    {
        int count = 0;
        for (const std::string& entry : window.log)
            count += entry == line;
        return count;
    }
};
