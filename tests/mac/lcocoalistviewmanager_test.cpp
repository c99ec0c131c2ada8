// The list's manager: finds, deleting while walking the selection, and the columns: made from the
// column table, sized in character units with the auto-size columns sharing the list's width,
// their widths kept in the settings from one opening to the next.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kitbase/mac/lcommands.h"
#include "listviewtestsupport.h"
#include "support/tracecapture.h"

using testing::ElementsAre;

namespace {

class ListRowsTest : public ListViewTest {};

} // namespace

TEST_F(ListRowsTest, FindsByTextAndByData)
{
    Make();
    AddRows({"a", "abc", "ABC", "abd"});
    // Exact, case-sensitive: -1 searches from the first row, -2 finds nothing.
    EXPECT_EQ(manager->findRowWithText("abc", 0, -1), 1);
    EXPECT_EQ(manager->findRowWithText("abc", 0, -2), -1);
    EXPECT_EQ(manager->findRowWithText("abc", 0, 2), -1);
    EXPECT_EQ(manager->findRowWithText("ABC", 0, 0), 2);
    // No wrap-around past the last row.
    EXPECT_EQ(manager->findRowWithText("a", 0, 1), -1);
    EXPECT_EQ(manager->findRowWithText("a", 0, 9), -1);

    // Prefixes: "ab" is not found in "a"; found in "abc", and in "ABC" when case is ignored.
    EXPECT_EQ(manager->findRowWithTextPartialMatch("ab", 0, 0, false), 1);
    EXPECT_EQ(manager->findRowWithTextPartialMatch("ab", 0, 2, false), 3);
    EXPECT_EQ(manager->findRowWithTextPartialMatch("ab", 0, 2, true), 2);
    EXPECT_EQ(manager->findRowWithTextPartialMatch("ab", 0, -1, false), -1);
    EXPECT_EQ(manager->findRowWithTextPartialMatch("abcd", 0, 0, true), -1);

    // The second column has no text: never found by text; a data search for 0 finds it.
    EXPECT_EQ(manager->findRowWithText("a", 1, -1), -1);
    EXPECT_EQ(manager->findRowWithData(0, 1, 0), 0);
    EXPECT_EQ(manager->findRowWithData(3, 0, 0), 2);
    EXPECT_EQ(manager->findRowWithData(3, 0, 3), -1);
    EXPECT_EQ(manager->findRowWithData(3, 0, -1), -1);

    // Several columns, ended by the first negative entry; columns that do not exist are passed.
    window.LVSetColumnString(kList, 3, 2, "mp3");
    const int columns[] = {9, 2, 0, -1, 1};
    EXPECT_EQ(manager->findRowWithText("MP3", columns, 0, false, true), 3);
    EXPECT_EQ(manager->findRowWithText("MP3", columns, 0, false, false), -1);
    EXPECT_EQ(manager->findRowWithText("mp", columns, 0, true, false), 3);
    EXPECT_EQ(manager->findRowWithText("ABC", columns, 0, false, true), 1);

    // Letter case beyond ASCII.
    window.LVAddString(kList, "Ñandú", 0, 0);
    EXPECT_EQ(manager->findRowWithTextPartialMatch("ñan", 0, 0, true), 4);
    EXPECT_EQ(manager->findRowWithTextPartialMatch("ñan", 0, 0, false), -1);

    manager->deleteRowWithText("ABC");
    EXPECT_EQ(window.LVGetCount(kList), 4);
    EXPECT_EQ(manager->findRowWithText("ABC", 0, 0), -1);
}

TEST_F(ListRowsTest, DeletingTheSelectedRowsOneByOne)
{
    Make();
    Place();
    AddRows({"a", "b", "c", "d", "e"});
    window.HandleLVSelChange(kList, kCmListSelection);
    list->SelectRowIndexes({1, 3}, false);
    window.log.clear();

    std::unique_ptr<LListViewSelectedRows> selected = manager->createSelectedRowsArray();
    ASSERT_NE(selected, nullptr);
    ASSERT_EQ(selected->nodes().size(), 2u);
    LMacWindow::LVIterator iterator{list, 0};
    for (iterator.index = 0; iterator.index < (int)selected->nodes().size(); iterator.index++)
        manager->deleteRowUsingIterator(&iterator, selected.get());
    EXPECT_EQ(Text(0) + Text(1) + Text(2), "ace");
    EXPECT_EQ(list->NumberOfRows(), 3);
    EXPECT_TRUE(Selected().empty());
    // No command while deleting; once, at the end, for the selection that went.
    EXPECT_EQ(CountOf("Command " + std::to_string(kCmListSelection)), 0);
    manager->endSelectedRowsIteration(selected.get());
    EXPECT_EQ(CountOf("Command " + std::to_string(kCmListSelection)), 1);

    // Without an array: the rows by index; a selected row below keeps its selection.
    list->SelectRowIndexes({2}, false);
    iterator.index = 0;
    manager->deleteRowUsingIterator(&iterator, nullptr);
    EXPECT_EQ(Text(0) + Text(1), "ce");
    EXPECT_THAT(Selected(), ElementsAre(1));

    TraceCapture trace;
    manager->deleteRowUsingIterator(nullptr, nullptr);
    EXPECT_TRUE(trace.Contains("Invalid iterator"));
    LMacWindow::LVIterator noList{nullptr, 0};
    manager->deleteRowUsingIterator(&noList, nullptr);
    EXPECT_TRUE(trace.Contains("Invalid list view"));
    EXPECT_TRUE(trace.Contains("Invalid iterator index: -1"));
    iterator.index = 7;
    manager->deleteRowUsingIterator(&iterator, nullptr);
    EXPECT_TRUE(trace.Contains("Invalid iterator index: 7"));
    EXPECT_EQ(window.LVGetCount(kList), 2);
    window.LVSelectNone(kList);
    EXPECT_EQ(manager->createSelectedRowsArray(), nullptr);
    EXPECT_TRUE(trace.Contains("No row selection"));
}

namespace {

class ListColumnsTest : public ListViewTest {
protected:
    // The columns' minimum widths and widths in display order.
    std::vector<double> Minimums() const
    {
        std::vector<double> out;
        for (appkit::TableColumn* column : list->TableColumns())
            out.push_back(column->MinWidth());
        return out;
    }
    std::vector<double> Widths() const
    {
        std::vector<double> out;
        for (appkit::TableColumn* column : list->TableColumns())
            out.push_back(column->Width());
        return out;
    }
    // Fixed columns keep what is stored for them.
    static constexpr LVColDynamicGlobal kFixedColumns[] = {
        {"Uno", 10, 0, false},
        {"Dos", 10, 1, false},
        {"Tres", 10, 2, false},
        {nullptr, -1, 4, false},
    };
    static std::string Stored(const char* section, const char* key)
    {
        char value[LSTR];
        LUserSettingGetString(section, key, "", value);
        return value;
    }
    // Closes the list (its widths saved) and makes it again.
    void Reopen(const char* section, const LVColDynamicGlobal* columns)
    {
        window.LVDestroy(kList, section);
        LMacWindow::GetControlHandle(window.hwndDlg, kList)->RemoveFromSuperview();
        Make(RecordingFlags(), columns, section);
    }
};

} // namespace

TEST_F(ListColumnsTest, TheRecordingsBrowserOpenedForTheFirstTime)
{
    struct Case {
        int width;
        std::vector<double> widths;
    } const cases[] = {
        {500, {108, 68, 68, 156, 84, 228}},
        {800, {118, 118, 118, 156, 118, 228}},
    };
    LUserSettingDeleteSection("FindPlay");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        double s = window.wndw->BackingScaleFactor();
        // At its placeholder (500 points) or laid out before its columns are sized.
        Make(RecordingFlags(), kRecordingColumns, "FindPlay", c.width == 500 ? 0 : (int)(c.width * s), (int)(200 * s));
        EXPECT_THAT(Minimums(), ElementsAre(108, 68, 52, 156, 84, 228));
        EXPECT_EQ(Widths(), c.widths);
        std::vector<std::string> ids;
        for (appkit::TableColumn* column : list->TableColumns())
            ids.push_back(column->Identifier());
        EXPECT_THAT(ids, ElementsAre("Nombre_0", "Duración_1", "Formato_2", "Fecha de creación_3", "Tamaño (MB)_4",
                                     "Ubicación de la grabación_5"));
        EXPECT_EQ(manager->dictAlign["Nombre_0"], appkit::FieldAlignment::Left);
        EXPECT_EQ(manager->dictAlign["Duración_1"], appkit::FieldAlignment::Centre);
        EXPECT_EQ(list->TableColumns()[1]->HeaderCell()->Title(), "Duración");
        ASSERT_FALSE(manager->arrSortDesc.empty());
        EXPECT_EQ(manager->arrSortDesc[0].key, "Nombre_0");
        LMacWindow::GetControlHandle(window.hwndDlg, kList)->RemoveFromSuperview();
    }
}

TEST_F(ListColumnsTest, TheAutoSizeColumnsShareAChangeOfTheListsWidth)
{
    Make();
    std::vector<double> before = Widths();
    double s = window.wndw->BackingScaleFactor();
    window.MoveControlPixels(kList, 0, 0, (int)(560 * s), (int)(200 * s));
    std::vector<double> after = Widths();
    for (size_t column = 0; column < after.size(); column++)
        EXPECT_DOUBLE_EQ(after[column], before[column] + 10) << column;
}

TEST_F(ListColumnsTest, TheCloudBrowsersSizeColumnTakesWhatIsLeft)
{
    for (int width : {500, 800}) {
        SCOPED_TRACE(width);
        double s = window.wndw->BackingScaleFactor();
        Make(RecordingFlags(), kCloudColumns, nullptr, (int)(width * s), (int)(200 * s));
        double name = std::max(50.0 * window.charWidthPoints, 388.0);
        EXPECT_EQ(list->TableColumns()[0]->MinWidth(), 388);
        EXPECT_EQ(list->TableColumns()[0]->Width(), name);
        EXPECT_EQ(list->TableColumns()[1]->Width(), std::max(148.0, width - 20 - name - 12 - 12));
        EXPECT_EQ(manager->dictAlign["Tamaño_1"], appkit::FieldAlignment::Right);
        LMacWindow::GetControlHandle(window.hwndDlg, kList)->RemoveFromSuperview();
    }
}

TEST_F(ListColumnsTest, ClosingTheRecordingsBrowserWritesItsWidths)
{
    Make(RecordingFlags(), kRecordingColumns, "FindPlay");
    manager->setColumnWidth(120.5, 0);
    manager->setColumnWidth(80, 1);
    window.LVDestroy(kList, "FindPlay");
    EXPECT_EQ(Stored("FindPlay", "ColumnWidth1"), "120.5000000000000000");
    EXPECT_EQ(Stored("FindPlay", "ColumnWidth2"), "80.0000000000000000");
    EXPECT_EQ(Stored("FindPlay", "ColumnWidth6"), "228.0000000000000000");
    EXPECT_EQ(Stored("FindPlay", "ColumnWidth7"), "");
}

TEST_F(ListColumnsTest, StoredWidthsOfFixedColumns)
{
    struct Case {
        const char* stored;
        double width;
    } const cases[] = {
        {"abc", 0},
        {"", 0},
        {"150.25", 150.25},
        {"900", 900},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        LUserSettingSetString("Columnas", "ColumnWidth2", c.stored);
        Make(RecordingFlags(), kFixedColumns, "Columnas");
        // A text that is no number, or nothing, gives the minimum width.
        double minimum = 10 * window.charWidthPoints;
        EXPECT_EQ(list->TableColumns()[1]->Width(), c.width ? c.width : minimum);
        LMacWindow::GetControlHandle(window.hwndDlg, kList)->RemoveFromSuperview();
    }
}

TEST_F(ListColumnsTest, AHiddenColumnDoesNotMoveTheNextOnesWidth)
{
    LUserSettingDeleteSection("Ocultas");
    Make(RecordingFlags(), kFixedColumns, "Ocultas");
    manager->setColumnWidth(150, 0);
    manager->setColumnWidth(160, 1);
    manager->setColumnWidth(170, 2);
    manager->showHideColumn(1, true);
    EXPECT_TRUE(manager->isColumnHidden(1));
    Reopen("Ocultas", kFixedColumns);
    // Hiding is not kept; the hidden column was not saved, the third keeps its own width.
    EXPECT_FALSE(manager->isColumnHidden(1));
    EXPECT_EQ(Stored("Ocultas", "ColumnWidth2"), "");
    EXPECT_EQ(manager->getColumnWidth(0), 150);
    EXPECT_EQ(manager->getColumnWidth(1), (int)(10 * window.charWidthPoints));
    EXPECT_EQ(manager->getColumnWidth(2), 170);

    // Shown columns read back what was saved.
    manager->setColumnWidth(222, 2);
    manager->saveColumnWidths("Ocultas");
    manager->setColumnWidth(100, 2);
    manager->loadColumnWidths("Ocultas");
    EXPECT_EQ(manager->getColumnWidth(2), 222);
}

TEST_F(ListColumnsTest, ColumnOperationsRefuseColumnsThatDoNotExist)
{
    Make(RecordingFlags(), kFixedColumns, nullptr);
    Place();
    TraceCapture trace;
    EXPECT_EQ(manager->getColumnWidth(3), 0);
    EXPECT_FALSE(manager->isColumnHidden(-1));
    manager->setColumnWidth(50, 7);
    EXPECT_EQ(trace.Count("Invalid column"), 3);

    // The stretch column must be among the first count columns.
    std::vector<double> before = Widths();
    manager->resizeColumns(2, 2, 0);
    EXPECT_TRUE(trace.Contains("Failed to get stretch column"));
    EXPECT_EQ(Widths(), before);
    // Among them it takes what the others leave of the clip, less the padding (never below its
    // minimum).
    manager->resizeColumns(3, 2, 0);
    double left = list->ClipRect().size.width - (before[0] + 12) - (before[1] + 12) - 12;
    EXPECT_DOUBLE_EQ(list->TableColumns()[2]->Width(), std::max(left, list->TableColumns()[2]->MinWidth()));
    // A minimum in pixels wins over what is left.
    double s = window.wndw->BackingScaleFactor();
    manager->resizeColumns(3, 2, (int)(900 * s));
    EXPECT_DOUBLE_EQ(list->TableColumns()[2]->Width(), 900 - 12);
}

TEST_F(ListColumnsTest, RearrangedColumnsKeepTheirDataColumns)
{
    Make(RecordingFlags(), kFixedColumns, nullptr);
    Place();
    AddRows({"a"});
    window.LVSetColumnString(kList, 0, 1, "b");
    window.LVSetColumnString(kList, 0, 2, "c");
    const int order[] = {2, 0, 1};
    manager->rearrangeColumns(3, order);
    std::vector<std::string> ids;
    for (appkit::TableColumn* column : list->TableColumns())
        ids.push_back(column->Identifier());
    EXPECT_THAT(ids, ElementsAre("Tres_2", "Uno_0", "Dos_1"));
    // Data columns keep their numbers; a cell's view tells its data column.
    EXPECT_EQ(Text(0, 2), "c");
    appkit::View* cell = list->ViewAtColumn(0, 0, true);
    EXPECT_EQ(manager->dataColumnForView(cell), 2);
    auto* field = LCocoaOutlineViewImpl::getTextFieldForCellView(cell);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->StringValue(), "c");
    TraceCapture trace;
    EXPECT_EQ(manager->dataColumnForView(nullptr), -1);
    EXPECT_TRUE(trace.Contains("View not supplied"));
    EXPECT_EQ(manager->dataColumnForView(window.hwndDlg), -1);
    EXPECT_TRUE(trace.Contains("Passed view not contained in outline view"));

    manager->setColumnHeaderTitle("Cuatro", 0);
    EXPECT_EQ(list->TableColumns()[1]->HeaderCell()->Title(), "Cuatro");
    EXPECT_EQ(list->TableColumns()[1]->Identifier(), "Uno_0");
    manager->showHeader(false);
    EXPECT_EQ(list->HeaderHeight(), 0);
    manager->showHeader(true);
    ui::RunPending();
    EXPECT_GT(list->HeaderHeight(), 0);
}
