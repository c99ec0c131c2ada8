// A list's special columns: the check-box column in front of the data columns (clicked, set,
// kept by the rows across reloads and reused cells), and drop-down columns whose menus a handler
// fills as they open.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include <string>
#include <vector>

#include "kitbase/mac/lcocoalistviewcheckbutton.h"
#include "kitbase/mac/llistviewdropdownhandler.h"
#include "listviewtestsupport.h"
#include "platform/appkit/tablecolumn.h"
#include "support/tracecapture.h"

namespace {

constexpr int kCmListCheck = 6100;

const LVColDynamicGlobal kThreeColumns[] = {
    {"Nombre", 15, 0, true},
    {"Calidad", 10, 0, true},
    {"Formato", 8, 0, true},
    {nullptr, -1, 4, false},
};

class ListSpecialColumnsTest : public ListViewTest {
protected:
    // The middle of the cell at the view position and row, in the list's points.
    appkit::Point Middle(int position, int row)
    {
        appkit::Rect cell = list->FrameOfCellAtColumn(position, row);
        appkit::Rect visible = list->VisibleRect();
        appkit::Rect clip = list->ClipRect();
        return appkit::Point{clip.origin.x + cell.origin.x + cell.size.width / 2 - visible.origin.x,
                             clip.origin.y + cell.origin.y + cell.size.height / 2 - visible.origin.y};
    }
    void Click(int position, int row)
    {
        appkit::Point at = Middle(position, row);
        ui::MousePress(*list, at.x, at.y);
        ui::MouseRelease(*list, at.x, at.y);
        ui::RunPending();
    }
    LCocoaOutlineViewRowModel* Row(int row) { return manager->rowAtIndex(row); }
};

// Writes down what it hears; fills every menu with three entries.
class RecordingDropDownHandler : public LListViewDropDownHandler {
public:
    LCocoaListViewManager* manager = nullptr;
    void EvLVDropDownFill(int cid, int column, int row) override
    {
        heard.push_back("fill " + std::to_string(cid) + " " + std::to_string(column) + " " + std::to_string(row));
        for (const char* entry : {"bajo", "medio", "alto"})
            manager->openedPDL()->addItem(entry);
    }
    void EvLVDropDownSelect(int cid, int row, int column, int index, const char* title) override
    {
        heard.push_back("select " + std::to_string(cid) + " " + std::to_string(row) + " " + std::to_string(column) +
                        " " + std::to_string(index) + " " + title);
    }
    std::vector<std::string> heard;
};

// Chooses the entry in the menu that the next press opens (looked for until a menu is open; one
// without the entry is closed).
void ChooseInNextMenu(const std::string& entry, bool& chosen)
{
    auto* timer = new QTimer();
    QObject::connect(timer, &QTimer::timeout, timer, [timer, entry, &chosen, tries = 0]() mutable {
        if (QApplication::activePopupWidget()) {
            chosen = ui::ClickOpenMenuEntry(entry);
            if (!chosen)
                ui::EscapeOpenMenu();
        } else if (++tries < 500) {
            return;
        }
        timer->stop();
        timer->deleteLater();
    });
    timer->start(10);
}

} // namespace

TEST_F(ListSpecialColumnsTest, DataColumnsKeepTheirNumbersBehindTheBoxColumn)
{
    Make();
    manager->setHasCheckboxColumn(true);
    Place();
    AddRows({"uno", "dos"});
    ASSERT_GE(list->TableColumns().size(), 2u);
    appkit::TableColumn* box = list->TableColumns()[0];
    EXPECT_EQ(box->Identifier(), kListCheckboxColumnID);
    EXPECT_EQ(box->Width(), 20);
    EXPECT_EQ(list->TableColumns()[1]->Identifier(), manager->columnIDs()->at(0));
    EXPECT_EQ(Text(1, 0), "dos");
    appkit::View* cell = list->ViewAtColumn(0, 0, true);
    EXPECT_NE(dynamic_cast<LCocoaListViewCheckButton*>(cell), nullptr);
    EXPECT_EQ(manager->dataColumnForView(cell), -1);
    // Turning the flag off leaves the column; turning it on again adds no second one.
    size_t columns = list->TableColumns().size();
    manager->setHasCheckboxColumn(false);
    EXPECT_FALSE(manager->hasCheckboxColumn());
    manager->setHasCheckboxColumn(true);
    EXPECT_EQ(list->TableColumns().size(), columns);
}

TEST_F(ListSpecialColumnsTest, AClickStoresTheStateAndSendsTheCommandASetStateNone)
{
    Make();
    manager->setHasCheckboxColumn(true);
    manager->setCheckStateChangeCommand(kCmListCheck);
    Place();
    AddRows({"uno", "dos", "tres"});
    const std::string command = "Command " + std::to_string(kCmListCheck);
    Click(0, 1);
    EXPECT_EQ(CountOf(command), 1);
    EXPECT_TRUE(Row(1)->checkboxState);
    EXPECT_TRUE(manager->isRowChecked(1));
    EXPECT_FALSE(Row(0)->checkboxState);
    Click(0, 1);
    EXPECT_EQ(CountOf(command), 2);
    EXPECT_FALSE(manager->isRowChecked(1));

    // A state set on the shown box is the row's: a reload shows it again.
    manager->changeCheckState(2, true);
    EXPECT_EQ(CountOf(command), 2);
    list->ReloadData();
    ui::RunPending();
    EXPECT_TRUE(manager->isRowChecked(2));
    EXPECT_TRUE(Row(2)->checkboxState);
}

// A cell handed back for reuse shows another row: its box shows and changes that row's state.
TEST_F(ListSpecialColumnsTest, AReusedBoxActsOnTheRowItNowShows)
{
    Make();
    manager->setHasCheckboxColumn(true);
    Place(380, 120);
    std::vector<std::string> names;
    for (int n = 0; n < 40; n++)
        names.push_back("fila " + std::to_string(n));
    AddRows(names);
    Click(0, 0);
    ASSERT_TRUE(Row(0)->checkboxState);
    list->ScrollRowToVisible(39);
    ui::RunPending();
    EXPECT_FALSE(manager->isRowChecked(38));
    Click(0, 39);
    EXPECT_TRUE(Row(39)->checkboxState);
    EXPECT_TRUE(Row(0)->checkboxState);
    EXPECT_FALSE(Row(1)->checkboxState);
    list->ScrollRowToVisible(0);
    ui::RunPending();
    EXPECT_TRUE(manager->isRowChecked(0));
    EXPECT_FALSE(manager->isRowChecked(1));
}

TEST_F(ListSpecialColumnsTest, WithoutTheColumnChecksAreRefused)
{
    Make();
    Place();
    AddRows({"uno"});
    TraceCapture trace;
    manager->changeCheckState(0, true);
    EXPECT_FALSE(manager->isRowChecked(0));
    EXPECT_EQ(trace.Count("Table does not have a check box column"), 2);
    EXPECT_FALSE(Row(0)->checkboxState);
}

TEST_F(ListSpecialColumnsTest, DropDownColumnsAreMarkedUpToTheFirstThatDoesNotExist)
{
    Make(RecordingFlags(), kThreeColumns);
    TraceCapture trace;
    const int positions[] = {1, 7, 2, -1};
    manager->setDropDownColumns(positions);
    EXPECT_TRUE(trace.Contains("Column 7 does not exist (3 columns)"));
    EXPECT_TRUE(manager->isDropDownColumn(manager->columnIDs()->at(1)));
    EXPECT_FALSE(manager->isDropDownColumn(manager->columnIDs()->at(2)));
    manager->setDropDownColumns(nullptr);
}

// Opening a drop-down cell's menu asks the handler for its entries (with the cell's data column
// and row); the choice is reported and the row's text left to the handler.
TEST_F(ListSpecialColumnsTest, ADropDownCellIsFilledWhenItOpensAndReportsTheChoice)
{
    Make(RecordingFlags(), kThreeColumns);
    manager->setHasCheckboxColumn(true);
    const int positions[] = {2, -1};
    manager->setDropDownColumns(positions);
    Place();
    AddRows({"uno", "dos"});
    window.LVSetColumnString(kList, 1, 1, "medio");
    ui::RunPending();
    auto* cell = dynamic_cast<LCocoaPullDownListImpl*>(list->ViewAtColumn(2, 1, true));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->Title(), "medio");

    // Without a handler the menu keeps its entries.
    cell->addItem("fijo");
    bool chosen = false;
    ChooseInNextMenu("fijo", chosen);
    Click(2, 1);
    EXPECT_TRUE(chosen);
    EXPECT_EQ(cell->getItemCount(), 1);
    EXPECT_EQ(manager->openedPDL(), nullptr);

    RecordingDropDownHandler handler;
    handler.manager = manager;
    manager->setDropDownColumnsHandler(&handler);
    chosen = false;
    ChooseInNextMenu("alto", chosen);
    Click(2, 1);
    EXPECT_TRUE(chosen);
    EXPECT_EQ(handler.heard, (std::vector<std::string>{"fill 100 1 1", "select 100 1 1 2 alto"}));
    EXPECT_EQ(cell->Title(), "alto");
    EXPECT_EQ(cell->getItemCount(), 3);
    EXPECT_EQ(manager->openedPDL(), nullptr);
    EXPECT_EQ(Text(1, 1), "medio");
}
