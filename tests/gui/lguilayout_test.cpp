/*
 * Checks the layout table's arithmetic and tree handling without real windows. The table is a
 * template on the window type, so a fake that offers the members it calls is enough. Tests add
 * cells row by row; Layout then measures the tree, hands out the extra room and passes each
 * control's rectangle to MoveControlPixels, where the fake stores it by id for the expectations to
 * read.
 */
#include "kitbase/gui/lguilayout.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>

#include "support/tracecapture.h"

namespace {

using testing::ElementsAre;

// A window that only writes down where the table puts its controls; its character unit is the
// pinned font's, 8 x 15 pixels.
class FakeWindow {
public:
    struct Handle {
        FakeWindow* window;
        int id;
    };
    struct Rect {
        int x, y, w, h;
        bool operator==(const Rect&) const = default;
    };

    // The window is its own handle, so the static functions below get back to its maps. A copied
    // FakeWindow would still point at the original.
    FakeWindow* hwndDlg = this;
    float charWidthPixels = 8;
    float charHeightPixels = 15;
    // Holds the last rectangle per id, so a second control with the same id overwrites the first.
    // Reading moved[id] inserts a zero rectangle for an id that was not placed; absence is
    // therefore tested with count().
    std::map<int, Rect> moved;
    std::map<int, bool> shown;
    std::set<int> comboBoxes;

    void MoveControlPixels(int id, int x, int y, int w, int h) { moved[id] = Rect{x, y, w, h}; }
    void ShowControl(int id, bool show) { shown[id] = show; }
    bool IsControlComboBox(int id) const { return comboBoxes.count(id) > 0; }
    bool IsControlPullDownList(int) const { return false; }
    static Handle GetControlHandle(FakeWindow* window, int id) { return Handle{window, id}; }
    static bool _IsControlVisible(Handle handle)
    {
        // A control that was neither shown nor hidden counts as invisible.
        auto found = handle.window->shown.find(handle.id);
        return found != handle.window->shown.end() && found->second;
    }
};

// Lets a failed EXPECT_EQ print the rectangles as numbers.
std::ostream& operator<<(std::ostream& out, const FakeWindow::Rect& r)
{
    return out << "{" << r.x << ", " << r.y << ", " << r.w << ", " << r.h << "}";
}

typedef LGUILayoutTableTemplate<FakeWindow> Table;
typedef LGUILayoutCellTemplate<FakeWindow> Cell;

constexpr int kOk = 0x6F6B2020;
constexpr int kCancel = 0x6E6F7421;
constexpr int kHelp = 0x61686C70;

// The values are width, height, horizontal and vertical elasticity, the two alignments, the column
// span and a last 1. With zero elasticity the control keeps its size however large its area gets.
LGUILayoutAttributes Fixed(int w, int h, int hAlign = 0, int vAlign = 0)
{
    return LGUILayoutAttributes{w, h, 0, 0, hAlign, vAlign, 1, 1};
}

class LayoutTableTest : public testing::Test {
protected:
    FakeWindow window;
    Table table;
    void SetUp() override { table.StartTable(window); }
};

TEST_F(LayoutTableTest, AColumnIsAsWideAsItsWidestCellAndASpanWidensOnlyItsLastColumn)
{
    // One column: 40 over 60.
    table.AddControl(1, Fixed(40, 10));
    table.StartRow();
    table.AddControl(2, Fixed(60, 10));
    table.Measure();
    EXPECT_EQ(table.attributes.width, 60);
    EXPECT_EQ(table.attributes.height, 20);

    // Two columns of 30 under a cell of 80 spanning both.
    Table spanned;
    spanned.StartTable(window);
    spanned.AddControl(3, Fixed(30, 10));
    spanned.AddControl(4, Fixed(30, 10));
    spanned.StartRow();
    // The columns give 30 + 30 = 60, the spanning cell needs 80. The missing 20 go to the second
    // column, so the boundary stays at 30 and the end moves to 80. Control 4 is fixed and stays 30
    // wide in its column of 50.
    spanned.AddControl(5, {80, 10, 0, 0, 0, 0, 2, 1});
    spanned.Layout(window, 0, 0, 0, 0);
    EXPECT_EQ(spanned.colPos[1], 30);
    EXPECT_EQ(spanned.colPos[2], 80);
    EXPECT_EQ(window.moved[4], (FakeWindow::Rect{30, 0, 30, 10}));
    EXPECT_EQ(window.moved[5], (FakeWindow::Rect{0, 10, 80, 10}));
}

TEST_F(LayoutTableTest, ExtraRoomGoesByElasticityWithTruncatingDivision)
{
    table.AddControl(1, {50, 10, 100, 0, 0, 0, 1, 1});
    table.AddControl(2, {50, 10, 100, 0, 0, 0, 1, 1});
    table.Layout(window, 5, 7, 121, 10);
    // 21 extra pixels: the inner boundary moves by 10, the right end by 21.
    EXPECT_EQ(window.moved[1], (FakeWindow::Rect{5, 7, 60, 10}));
    // Boundaries are computed from the summed elasticity: 21 * 100 / 200 = 10, then 21 * 200 / 200
    // = 21. The widths are their differences, 60 and 61, and fill the 121 pixels; truncating each
    // share by itself would lose one.
    EXPECT_EQ(window.moved[2], (FakeWindow::Rect{65, 7, 61, 10}));
    EXPECT_EQ(table.attributes.horzElastic, 200);
}

TEST_F(LayoutTableTest, AColumnWithOneFixedCellNeverStretches)
{
    table.AddControl(1, {50, 10, 100, 0, 0, 0, 1, 1});
    table.StartRow();
    table.AddControl(2, Fixed(50, 10));
    table.Layout(window, 0, 0, 300, 100);
    // The fixed cell brings the whole column to zero elasticity, so the 250 spare pixels go
    // nowhere.
    EXPECT_EQ(table.attributes.horzElastic, 0);
    EXPECT_EQ(window.moved[1], (FakeWindow::Rect{0, 0, 50, 10}));
}

TEST_F(LayoutTableTest, ARectangleSmallerThanTheNaturalSizePlacesEverythingAtNaturalSize)
{
    table.AddControl(1, {50, 10, 100, 100, 0, 0, 1, 1});
    table.AddControl(2, {30, 20, 100, 100, 0, 0, 1, 1});
    table.Layout(window, 3, 4, 10, 5);
    // The row is 20 high because of control 2. Control 1 is vertically elastic and fills that
    // height although the table gets no extra room.
    EXPECT_EQ(window.moved[1], (FakeWindow::Rect{3, 4, 50, 20}));
    EXPECT_EQ(window.moved[2], (FakeWindow::Rect{53, 4, 30, 20}));
}

TEST_F(LayoutTableTest, AFixedCellIsAlignedInItsArea)
{
    struct Case {
        int hAlign, vAlign;
        FakeWindow::Rect expected;
    } cases[] = {
        {0, 0, {0, 0, 50, 10}},
        {1, 1, {12, 5, 50, 10}},
        {2, 2, {25, 11, 50, 10}},
    };
    // The area leaves 25 x 11 pixels around the control. Alignment 1 puts half of it in front,
    // truncated to 12 and 5; alignment 2 puts all of it there.
    for (const Case& c : cases) {
        Table t;
        t.StartTable(window);
        // The control's area is 75 x 21: its row is 21 high beside it, its column 75 wide below.
        t.AddControl(1, Fixed(50, 10, c.hAlign, c.vAlign));
        t.AddSpacer(Fixed(1, 21));
        t.StartRow();
        t.AddControl(2, Fixed(75, 1));
        t.Layout(window, 0, 0, 0, 0);
        EXPECT_EQ(window.moved[1], c.expected) << c.hAlign << " " << c.vAlign;
    }
}

TEST_F(LayoutTableTest, AnEmptyRowInTheMiddleCountsAsARow)
{
    table.AddControl(1, {10, 10, 0, 100, 0, 0, 1, 1});
    table.StartRow();
    table.EndRow();
    table.StartRow();
    table.AddControl(2, {10, 10, 0, 100, 0, 0, 1, 1});
    table.Layout(window, 0, 0, 10, 40);
    EXPECT_EQ(table.nRows, 3);
    // The empty row has no elasticity: the 20 extra pixels go to the two others.
    EXPECT_EQ(window.moved[1], (FakeWindow::Rect{0, 0, 10, 20}));
    EXPECT_EQ(window.moved[2], (FakeWindow::Rect{0, 20, 10, 20}));
}

TEST_F(LayoutTableTest, TheButtonRowSpansTheTableWithCancelAndOkAtTheRight)
{
    table.AddControl(1, Fixed(100, 20));
    table.AddControl(2, Fixed(100, 20));
    table.AddControl(3, Fixed(100, 20));
    table.AddOkCancelHelp(true, true, false);
    table.Layout(window, 0, 0, 300, 100);

    // Buttons of 12 x 1.23 characters, margins of 2 x 0.94, a gap of 1.25 characters.
    const int bw = 96, bh = 18, mx = 16, my = 14, gap = 10;
    // The second row is the button row and its first cell the wrapper around the buttons. The list
    // hands out a base pointer, hence the cast to the row type before its cells can be reached.
    Cell* wrapper = table.rows.pHead->pNext ? ((LGUILayoutHorizontalTemplate<FakeWindow>*)table.rows.pHead->pNext)
                                                  ->cells.pHead
                                            : nullptr;
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(wrapper->attributes.colSpan, 3);
    // With a character of 8 x 15 the x positions are 300 - 16 - 96 = 188 for OK and 188 - 10 - 96
    // = 82 for Cancel.
    EXPECT_EQ(window.moved[kOk], (FakeWindow::Rect{300 - mx - bw, 20 + my, bw, bh}));
    EXPECT_EQ(window.moved[kCancel], (FakeWindow::Rect{300 - mx - bw - gap - bw, 20 + my, bw, bh}));
    EXPECT_EQ(window.moved.count(kHelp), 0u);
    // The measured height is 20 + 14 + 18 + 14 = 66; the 100 passed to Layout does not change it.
    EXPECT_EQ(table.attributes.height, 20 + my + bh + my);
}

TEST_F(LayoutTableTest, HelpSitsAtTheLeftOfTheButtonRow)
{
    table.AddControl(1, Fixed(300, 20));
    table.AddOkCancelHelp(true, false, true);
    table.Layout(window, 0, 0, 300, 100);
    // Help is a square as high as the other buttons and starts right after the left margin.
    EXPECT_EQ(window.moved[kHelp], (FakeWindow::Rect{16, 34, 18, 18}));
    EXPECT_EQ(window.moved[kOk], (FakeWindow::Rect{300 - 16 - 96, 34, 96, 18}));
    EXPECT_EQ(window.moved.count(kCancel), 0u);
}

TEST_F(LayoutTableTest, MarginsSurroundTheContentAndTheDialogFillsItsClientArea)
{
    Table outer;
    Table& inner = outer.ApplyMargins(window, 16, 14, 16, 14);
    // The content is wider than the button row (which otherwise widens the right margin's column).
    inner.AddControl(1, {250, 18, 100, 0, 1, 1, 1, 1});
    inner.AddVSpaceRowStandard();
    inner.StartRow();
    inner.AddControl(2, {0, 18, 100, 0, 1, 1, 1, 1});
    outer.AddOkCancelHelp(true, true, false);
    outer.Layout(window, 0, 0, 320, 240);
    EXPECT_EQ(window.moved[1], (FakeWindow::Rect{16, 14, 320 - 32, 18}));
    // The standard gap is 0.59 characters.
    EXPECT_EQ(window.moved[2], (FakeWindow::Rect{16, 14 + 18 + 9, 320 - 32, 18}));
    EXPECT_EQ(window.moved[kOk].x + window.moved[kOk].w, 320 - 16);
}

TEST_F(LayoutTableTest, QueriesFindControlsInNestedTablesAndACopyIsDeep)
{
    table.AddControl(1, Fixed(10, 10));
    Table* nested = new Table(Fixed(0, 0));
    table.AddCell(nested);
    nested->StartTable(window);
    nested->AddControl(2, Fixed(10, 10));
    nested->AddControl(1, Fixed(20, 10));
    nested->EndTable(window);
    table.EndTable(window);

    EXPECT_EQ(table.ChildCellGetById(2)->IdGet(), 2);
    EXPECT_EQ(table.ChildCellGetById(7), nullptr);
    LVector<Cell*> ones;
    table.ChildCellsGetById(1, ones);
    ASSERT_EQ(ones.Size, 2u);
    EXPECT_EQ(ones[1]->attributes.width, 20);
    LVector<int> ids;
    table.GetAllControlIDs(ids);
    // Nested tables are walked where they stand in the row, and an id used twice is listed twice.
    EXPECT_THAT(std::vector<int>(ids.p, ids.p + ids.Size), ElementsAre(1, 2, 1));

    std::unique_ptr<Cell> copy(table.Duplicate());
    // Widens control 2 in the original after copying. A copy sharing cells would place it 99 wide
    // and push its neighbour away from x = 20.
    nested->rows.pHead->cells.pHead->attributes.width = 99;
    copy->Layout(window, 0, 0, 0, 0);
    EXPECT_EQ(window.moved[2], (FakeWindow::Rect{10, 0, 10, 10}));
    // Both controls with id 1 are placed; the nested one comes later, so its rectangle remains.
    EXPECT_EQ(window.moved[1], (FakeWindow::Rect{20, 0, 20, 10}));

    table.SetVisible(window, false);
    EXPECT_FALSE(table.IsVisible(window));
    // One visible control anywhere in the tree is enough for the table to count as visible.
    window.ShowControl(2, true);
    EXPECT_TRUE(table.IsVisible(window));
}

TEST_F(LayoutTableTest, MisuseIsTracedAndBuildingGoesOn)
{
    TraceCapture trace;
    Cell& plain = table.AddControl(1, Fixed(10, 10));
    EXPECT_EQ(plain.GetCurrentWidthPixels(), 0);
    EXPECT_EQ(trace.Count("Not yet implemented in the class you are using"), 1);

    // AddCell returns a reference, so for a null pointer it supplies an empty cell that the caller
    // can go on using.
    Cell& substitute = table.AddCell(nullptr);
    EXPECT_TRUE(trace.Contains("Cell pointer is null"));
    EXPECT_EQ(substitute.attributes.colSpan, 1);
    EXPECT_EQ(substitute.attributes.width, 0);

    table.EndRow();
    // The first EndRow closed the row the cells went into; this one finds none open.
    table.EndRow();
    EXPECT_TRUE(trace.Contains("LGUILayoutTable::EndRow called without a StartRow"));

    window.comboBoxes.insert(5);
    table.AddControl(5, Fixed(10, 10));
    EXPECT_TRUE(trace.Contains("LGUILayoutHorizontal::AddControl use AddPDL for ComboBox"));

    Table unstarted;
    unstarted.AddOkCancelHelp(true, true, true);
    EXPECT_TRUE(trace.Contains("Parent table has not been started"));
    // The refused button row leaves no row behind, whereas the subtable below opens one itself,
    // even in a table that was not started.
    EXPECT_EQ(unstarted.rows.pHead, nullptr);
    Table& plainInner = unstarted.AddSubTableWithMargin(1, 2, 3, 4);
    EXPECT_EQ(unstarted.pRow->cells.pHead, &plainInner);

    table.StartRow();
    table.StartTable(window);
    EXPECT_TRUE(trace.Contains("LGUILayoutTable::StartTable called while actually adding a table"));
}

TEST_F(LayoutTableTest, TheTreeIsTracedTwoBlanksPerLevel)
{
    table.AddControl(4, {10, 12, 100, 0, 0, 0, 1, 1});
    table.AddSpacer(Fixed(3, 0));
    table.Measure();
    TraceCapture trace;
    table.TraceLayoutTree(0);
    std::string text = trace.Text();
    // The width is 10 + 3, the height the larger of 12 and 0, the elasticity the sum over the
    // columns.
    EXPECT_NE(text.find("Table size 13x12 elastic 100x0"), std::string::npos) << text;
    EXPECT_NE(text.find("  Row"), std::string::npos) << text;
    EXPECT_NE(text.find("    Control size 10x12 elastic 100x0 (4)"), std::string::npos) << text;
    EXPECT_NE(text.find("    Cell size 3x0 elastic 0x0"), std::string::npos) << text;
}

} // namespace
