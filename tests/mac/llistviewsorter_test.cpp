// Sorting lists: the natural-order compare's table, header clicks with a sorter attached, the
// selection kept without a selection command, the sort column, a sorter on an id that is no list,
// the label-edit handler's installation, the background colour, and where a drag of rows ends.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "kitbase/gen/lstringprimitives.h"
#include "kitbase/mac/llistviewhelpers.h"
#include "kitbase/mac/llistviewsorter.h"
#include "listviewtestsupport.h"
#include "platform/appkit/window.h"
#include "support/tracecapture.h"

namespace {

// The compare promises only a sign, not a size, so results are brought down to -1, 0 or 1 before
// they are checked.
int Sign(int value)
{
    return (value > 0) - (value < 0);
}

class CountingSorter : public LListViewSorter {
public:
    // Counts announced sorts, so a test can see that one was started even when no list is
    // attached.
    void SortStarting() override { starts++; }
    int starts = 0;
};

class ListSortTest : public ListViewTest {
protected:
    CountingSorter sorter;
    // Joins the cells of one column in display order. An empty cell still gets its comma, so
    // "e,,c" means that the second row is empty.
    std::string Column(int column)
    {
        std::string out;
        for (int row = 0; row < window.LVGetCount(kList); row++)
            out += (row ? "," : "") + Text(row, column);
        return out;
    }
    // A press and release on the header of the column at the display position.
    void ClickHeader(int position)
    {
        appkit::Rect column = list->RectOfColumn(position);
        appkit::Rect header = list->HeaderRect();
        // The column's position is in list coordinates, so the scrolled distance is taken off: a
        // column at 100, 80 wide, in a list scrolled by 30 is clicked at 100 + 40 - 30 = 110 from
        // the header's left edge.
        double x = header.origin.x + column.origin.x + column.size.width / 2 - list->VisibleRect().origin.x;
        double y = header.origin.y + header.size.height / 2;
        ui::MousePress(*list, x, y);
        ui::MouseRelease(*list, x, y);
        // Lets whatever the click has queued finish, so that the caller reads the rows after the
        // sort.
        ui::RunPending();
    }
};

} // namespace

TEST(StringCompareLogical, AnswersTheWholeTable)
{
    // The sign belongs to a compared with b. Leading zeros count only where both texts end with
    // the run: "a7" comes before "a007", but "a7b" and "a007b" are equal. Numbers too long for 64
    // bits all count as the same largest value, so the two that end in 9x and 8x are equal too.
    struct Case {
        const char* a;
        const char* b;
        int sign;
    } const cases[] = {
        {"cat", "cats", -1},      {"cats", "dogs", -1},       {"cat 1", "cat 2", -1},
        {"cat 2", "cat 10", -1},  {"cat (2)", "cat (10)", -1}, {"2 cats", "10 cats", -1},
        {"", "", 0},              {"cat", "cat", 0},           {"10 cats", "10 cats", 0},
        {"cat", "CAT", 0},        {"7", "007", -1},            {"a7", "a007", -1},
        {"a007b", "a7b", 0},      {"x1y", "x01y", 0},          {"abc", "abcd", -1},
        {"", "a", -1},            {"1abc", "abc", -1},         {"Za", "_a", -1},
        {"1", "3000000000", -1},  {"\xC3\x81rbol", "Arbol", -1},
        {"12345678901234567890a", "12345678901234567891b", -1},
        {"99999999999999999999x", "99999999999999999998x", 0},
        {"2023-05-01 99999", "2023-05-01 120000", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " | " + c.b);
        EXPECT_EQ(Sign(LStringCompareLogical(c.a, c.b)), c.sign);
        // Swapping the texts must turn the sign round, otherwise a sort could depend on the order
        // in which it asks.
        EXPECT_EQ(Sign(LStringCompareLogical(c.b, c.a)), -c.sign);
    }
}

namespace {

// The natural order as defined, one position at a time: the compare passes over identical starts
// in one go and must answer the same.
int ReferenceCompareLogical(const char* a, const char* b)
{
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    // Only ASCII letters are folded. The signed type makes bytes above 127 negative, so 0xC3 is
    // -61 and comes before 'A', which is 65.
    auto upper = [](char c) { return (signed char)(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c); };
    auto value = [&](const char* p, size_t n) {
        unsigned long long v = 0;
        for (size_t i = 0; i < n; i++) {
            // Tests for overflow before multiplying. With v at 922337203685477580, a 7 still fits
            // and gives exactly INT64_MAX; an 8 would pass it, so the value stops at INT64_MAX.
            if (v > (unsigned long long)(INT64_MAX - (p[i] - '0')) / 10)
                return (unsigned long long)INT64_MAX;
            v = v * 10 + (unsigned long long)(p[i] - '0');
        }
        return v;
    };
    for (;;) {
        // A text that ends first comes first, and two that end together are equal.
        if (!*a)
            return *b ? -1 : 0;
        if (!*b)
            return 1;
        // Run lengths are counted from the current position on each round, and are 0 where no
        // digit stands.
        size_t runA = 0, runB = 0;
        while (digit(a[runA]))
            runA++;
        while (digit(b[runB]))
            runB++;
        // Numbers are compared only where both texts have digits. In "1abc" against "abc" just one
        // has, so the plain characters decide: '1' is 49 and 'A' is 65.
        if (runA && runB) {
            if (value(a, runA) != value(b, runB))
                return value(a, runA) < value(b, runB) ? -1 : 1;
            // Equal values with nothing behind them: the shorter run comes first, so "7" precedes
            // "007" (1 digit against 3).
            if (!a[runA] && !b[runB])
                return runA < runB ? -1 : (runA > runB ? 1 : 0);
            // Each text skips its own run, which may differ in length: "007b" and "7b" both go on
            // at 'b'.
            a += runA;
            b += runB;
            continue;
        }
        if (upper(*a) != upper(*b))
            return upper(*a) < upper(*b) ? -1 : 1;
        a++;
        b++;
    }
}

} // namespace

TEST(StringCompareLogical, AnswersAsTheDefinitionOnTextsSharingTheirStarts)
{
    // Texts of one shared start and different ends, so that the first difference falls inside,
    // at the end of or after digit runs (leading zeros, runs too long for 64 bits, case, bytes
    // above 127).
    const char* const starts[] = {"", "a", "A1", "x09", "7", "a12b", "99999999999999999999", "Take 2023-05-01 "};
    // The '0' is listed twice, which makes leading zeros more frequent.
    const char alphabet[] = {'0', '1', '9', '0', '5', 'a', 'A', 'z', '_', ' ', '(', '\xC3'};
    // A fixed seed gives the same texts on each run, so a failure can be repeated.
    std::mt19937 random(76);
    for (int n = 0; n < 20000; n++) {
        std::string a = starts[random() % std::size(starts)];
        std::string b = a;
        // Each text gets its own ending of 0 to 7 characters after the shared start, so some pairs
        // stay identical and in others one text is the beginning of the other.
        for (std::string* text : {&a, &b})
            for (size_t k = random() % 8; k > 0; k--)
                *text += alphabet[random() % std::size(alphabet)];
        SCOPED_TRACE(a + " | " + b);
        // The reference already answers -1, 0 or 1, so only the tested function needs Sign. ASSERT
        // ends the test at the first difference, which keeps 20000 rounds from flooding the
        // output.
        ASSERT_EQ(Sign(LStringCompareLogical(a.c_str(), b.c_str())), ReferenceCompareLogical(a.c_str(), b.c_str()));
        ASSERT_EQ(Sign(LStringCompareLogical(b.c_str(), a.c_str())), ReferenceCompareLogical(b.c_str(), a.c_str()));
    }
}

namespace {

// Orders by the cells' data words alone (texts ignored), counting its calls.
class DataSorter : public LListViewSorter {
public:
    // The manager's data words for the two rows are in nData1 and nData2 while this runs. Each is
    // noted next to its text, so a word paired with the wrong row would show up in seen.
    int LVCompareFunc(LListViewSorter*, const char* left, const char* right) override
    {
        calls++;
        seen.insert(std::to_string(nData1) + "=" + left);
        seen.insert(std::to_string(nData2) + "=" + right);
        int order = nData1 < nData2 ? -1 : (nData1 > nData2 ? 1 : 0);
        // The compare itself has to turn the order round for a descending sort. Equal rows give 0
        // either way, which leaves their order to the sort.
        return pManager && pManager->isSortAscending() ? order : -order;
    }
    int calls = 0;
    std::set<std::string> seen;
};

} // namespace

TEST_F(ListSortTest, AnOwnCompareGetsEachRowsTextWithItsDataAndEqualRowsKeepTheirOrder)
{
    Make();
    Place();
    DataSorter byData;
    byData.LVSorterInit(window, kList);
    // Text and data word; "c" and "C" share a data word and must keep their order.
    const std::vector<std::pair<std::string, uint64_t>> rows = {
        {"c", 30}, {"a", 50}, {"e", 10}, {"C", 30}, {"b", 40}, {"", 20}};
    for (const auto& [name, data] : rows)
        window.LVAddString(kList, name.c_str(), 0, (uintptr_t)data);
    ui::RunPending();
    manager->sortRowsUsingColumn(0, true);
    EXPECT_EQ(Column(0), "e,,c,C,b,a");
    EXPECT_GT(byData.calls, 0);
    // A set, because the number of compares is up to the sort. Any pair beyond these six would
    // mean that a text came with another row's data.
    EXPECT_EQ(byData.seen, (std::set<std::string>{"10=e", "20=", "30=c", "30=C", "40=b", "50=a"}));
    manager->sortRowsUsingColumn(0, false);
    // Not simply the ascending result read backwards: "c" still stands before "C", since equal
    // rows keep their order in this direction too.
    EXPECT_EQ(Column(0), "a,b,c,C,,e");
}

TEST_F(ListSortTest, HeaderClicksSortByTheSorterAndTurnTheOrderRound)
{
    Make();
    Place();
    sorter.LVSorterInit(window, kList, "findPlay");
    EXPECT_EQ(sorter.pManager, manager);
    EXPECT_TRUE(list->sortableHeader());
    EXPECT_EQ(manager->getSortColumn(), 0);
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"2023-05-01 120000", "b"}, {"Take", "c"}, {"2023-05-01 99999", "a"}, {"a10", "e"}, {"a9", "d"}};
    for (const auto& [name, other] : rows) {
        // The row index returned by the insert is used for the second cell, so both texts land in
        // the same row.
        int at = window.LVAddString(kList, name.c_str(), 0, 0);
        window.LVSetColumnString(kList, at, 2, other.c_str());
    }
    ui::RunPending();
    window.LVSetCurSel(kList, 1);
    // Cleared after the row is selected, so the count of selection commands at the end covers only
    // what the sorts caused.
    window.log.clear();
    sorter.LVSorterSort();
    // Digit runs compare as numbers: 99999 comes before 120000 and a9 before a10, which plain
    // character order would reverse.
    EXPECT_EQ(Column(0), "2023-05-01 99999,2023-05-01 120000,a9,a10,Take");
    // The row stays selected where it went, without a selection command.
    EXPECT_EQ(Text(list->firstSelectedRow()), "Take");
    // Column 0 is already the sort column and ascending, so a click on its header turns it to
    // descending.
    ClickHeader(0);
    EXPECT_EQ(Column(0), "Take,a10,a9,2023-05-01 120000,2023-05-01 99999");
    EXPECT_EQ(Text(list->firstSelectedRow()), "Take");
    // A click on another column moves the sort there and starts ascending again, although the last
    // sort was descending.
    ClickHeader(2);
    EXPECT_EQ(Column(2), "a,b,c,d,e");
    EXPECT_EQ(manager->getSortColumn(), 2);
    EXPECT_TRUE(manager->isSortAscending());
    EXPECT_EQ(Text(list->firstSelectedRow()), "Take");
    manager->sortRowsUsingColumn(2, false);
    EXPECT_EQ(Column(2), "e,d,c,b,a");
    EXPECT_EQ(CountOf("Command " + std::to_string(kCmListSelection)), 0);
    EXPECT_GE(sorter.starts, 2);
}

TEST_F(ListSortTest, ASorterOnAnIdThatIsNoListStaysUnattached)
{
    Make();
    TraceCapture trace;
    sorter.LVSorterInit(window, 999);
    EXPECT_EQ(sorter.pManager, nullptr);
    sorter.LVSorterSort();
    // SortStarting is called even with no manager attached, so an override must not count on
    // pManager being set.
    EXPECT_EQ(sorter.starts, 1);
    EXPECT_TRUE(trace.ErrorLines().empty());
}

TEST_F(ListSortTest, LabelEditHandlerAndBackgroundColour)
{
    window.AddList(kList, RecordingFlags());
    {
        TraceCapture trace;
        // The list has been added but LVInit has not run, so it has no manager to hold the
        // handler. This is reported differently from an id that is no list at all.
        editHandler.LVLabelEditInit(window, kList);
        EXPECT_TRUE(trace.Contains("Invalid list view manager. LVInit not yet called?"));
        editHandler.LVLabelEditInit(window, 999);
        EXPECT_TRUE(trace.Contains("Invalid list view"));
    }
    window.LVInit(kList, kRecordingColumns);
    list = LListViewOfControl(LMacWindow::GetControlHandle(window.hwndDlg, kList));
    manager = list->listManager();
    // The same call as before now succeeds, because LVInit has given the list its manager.
    editHandler.LVLabelEditInit(window, kList);
    EXPECT_EQ(manager->editHandler(), &editHandler);

    LListViewAlternateColorHandler colour;
    LGuiColor grey(0xF4, 0xF4, 0xF4);
    colour.LVAlternateColorInit(window, kList, grey);
    ASSERT_TRUE(list->HasBackgroundColor());
    // 0xF4 is 244, and the list holds its colour as fractions of 255; alpha comes out as fully
    // opaque.
    EXPECT_DOUBLE_EQ(list->BackgroundColor().red, 244 / 255.0);
    EXPECT_DOUBLE_EQ(list->BackgroundColor().alpha, 1);
    TraceCapture trace;
    colour.LVAlternateColorInit(window, 999, grey);
    EXPECT_TRUE(trace.Contains("Invalid listview control: 999"));
}

namespace {

class RecordingDragHandler : public LListViewDragHandler {
public:
    void EvLVDragFinishRow(int cid, int row) override { heard.push_back("row " + std::to_string(cid) + " " + std::to_string(row)); }
    void EvLVDragBegin(int cid) override { heard.push_back("begin " + std::to_string(cid)); }
    void EvLVDragFinish(int cid, int, int) override { heard.push_back("finish " + std::to_string(cid)); }
    std::vector<std::string> heard;
};

} // namespace

TEST_F(ListSortTest, ADragEndedBelowTheRowsGivesTheCountAndAboveThemZero)
{
    Make();
    Place();
    AddRows({"uno", "dos", "tres"});
    RecordingDragHandler handler;
    manager->setLvDragHandler(&handler);
    appkit::Window* shown = list->GetWindow();
    ASSERT_NE(shown, nullptr);
    // Screen points of a point of the list's rows area.
    auto screenOf = [&](double x, double y) {
        appkit::Rect clip = list->ClipRect();
        // The conversions work on rectangles, so the point travels as one of zero size: first from
        // the list to its window, then to the screen.
        appkit::Rect inWindow = list->ConvertRectToBase(appkit::MakeRect(clip.origin.x + x, clip.origin.y + y, 0, 0));
        appkit::Rect onScreen = shown->ConvertRectToScreen(inWindow);
        return appkit::Point{onScreen.origin.x, onScreen.origin.y};
    };
    // With three rows, 1.5 row heights fall in the middle of the second row, index 1. Ten row
    // heights lie below the last row and give the count, 3; -5 lies above the first and gives 0.
    struct Case {
        double y;
        int row;
    } const cases[] = {{list->RowHeight() * 1.5, 1}, {list->RowHeight() * 10, 3}, {-5, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.y);
        handler.heard.clear();
        appkit::DraggingSession session;
        appkit::TreeNode* node = manager->treeNodeOfRow(0, nullptr);
        manager->DraggingSessionWillBegin(*list, session, screenOf(5, 5), {node});
        // The static pointer refers to the session of the drag in progress, which here is a local
        // of this loop pass. It has to be null again before that object goes, as checked at the
        // end of the pass.
        EXPECT_EQ(LListViewDragHandler::dragSession, &session);
        manager->DraggingSessionEnded(*list, session, screenOf(20, c.y), appkit::kDragOperationCopy);
        // The target row is told between begin and finish, so a handler already knows it when
        // EvLVDragFinish arrives.
        EXPECT_EQ(handler.heard,
                  (std::vector<std::string>{"begin 100", "row 100 " + std::to_string(c.row), "finish 100"}));
        EXPECT_EQ(LListViewDragHandler::dragSession, nullptr);
    }
    TraceCapture trace;
    // The last drag has ended, so there is no session left to finish and the call only leaves a
    // message.
    LListViewDragHandler::DragSessionFinished();
    EXPECT_TRUE(trace.Contains("There's no active listview drag session"));
}
