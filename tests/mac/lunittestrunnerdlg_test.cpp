/*
 * Drives the self test runner window and its filter window with simulated clicks and compares what
 * they show, store and restore. A RunnerTest adds FakeTest objects, puts its steps into a
 * TestRunner's onReady and calls Open; the steps run inside the open window and leave their
 * findings in locals, which are checked once Open has returned. The fixture puts its own registry
 * in place of the global list and gives its fake tests one shared clock, so run times are exact
 * numbers. The filter window is modal, so its answer is posted to the run loop before the command
 * that opens it.
 */
#include "kitbase/mac/lunittestrunnerdlg.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCursor>
#include <QGuiApplication>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kitbase/gen/lsdf.h"
#include "kitbase/mac/lcocoaoutlineviewimpl.h"
#include "kitbase/mac/lcocoatreeviewimpl.h"
#include "kitbase/mac/lcocoatreeviewmanager.h"
#include "kitbase/mac/lunittestrunall.h"
#include "kitbase/mac/lusersettings.h"
#include "kitbase/unix/lreadfilebuffered.h"
#include "lwindowtestsupport.h"
#include "platform/appkit/application.h"
#include "platform/appkit/button.h"
#include "platform/appkit/window.h"
#include "platform/corefoundation/runloop.h"
#include "support/onscreen.h"
#include "support/scopedoverride.h"
#include "support/scratchfiles.h"
#include "support/testclock.h"
#include "support/tracecapture.h"
#include "support/ui.h"

namespace {

using testing::ElementsAre;
using R = LUnitTestRunnerDlg;
using F = LUnitTestRunnerFilterDlg;

// A self test of the test's own: its body runs with the interface, after the clock moved on by
// its time.
class FakeTest : public LUnitTest {
public:
    FakeTest(const char* testName, const char* testCategory, int testSpeed, int takesMs = 0)
        : name(testName), category(testCategory), speed(testSpeed), ms(takesMs)
    {
    }
    const char* GetDisplayName() const override { return name.c_str(); }
    const char* GetCategoryName() const override { return category.c_str(); }
    int GetTestSpeed() const override { return speed; }
    void RunTest(LUTInterface& p) override
    {
        // Counted before the body runs, so a body that cancels the run or reports an error still
        // counts as one run.
        runs++;
        // The clock is null for a FakeTest made outside the fixture; Add sets it. Moving it on by
        // ms stands in for real work, so a test with 30 ms shows 30 ms however fast the machine
        // is.
        if (clock)
            clock->AdvanceMs(ms);
        // Calling an empty std::function throws, so a test without a body just passes the time.
        if (body)
            body(p);
    }

    std::string name;
    std::string category;
    int speed;
    int ms;
    int runs = 0;
    TestClock* clock = nullptr;
    std::function<void(LUTInterface&)> body;
};

// The test item of a tree item.
LUnitTestRunnerUnitTest* TestOf(LWindow& window, LTreeItem item)
{
    // The user data is read as the common item type first and then cast down without a check, so
    // the item must be a test and not a category.
    return static_cast<LUnitTestRunnerUnitTest*>((LUnitTestRunnerItem*)window.TVGetUserData(R::kTree, item));
}

void Click(appkit::View& view)
{
    // The point lies a little inside the top left corner, so it hits small boxes and wide buttons
    // alike. The pending events run before the return, so callers can read the effect in their
    // next line.
    ui::MousePress(view, 8, 8);
    ui::MouseRelease(view, 8, 8);
    ui::RunPending();
}

// The runner window with the test's steps run once it is shown; it closes after them.
class TestRunner : public LUnitTestRunnerDlg {
public:
    std::function<void(TestRunner&)> onReady;

    // A window that is still open is closed here, while the object's members still exist. The
    // qualified name calls the base class's Close directly, past any override in the classes
    // between.
    ~TestRunner()
    {
        if (IsWindowValid())
            LMacWindow::Close(IDCANCEL);
    }
    void EvWindowReady() override
    {
        // The runner's own handler goes first, so that the steps find the window as a user would,
        // with its stored state restored.
        LUnitTestRunnerDlg::EvWindowReady();
        if (onReady) {
            // The steps move to a local before they run, so the running callable belongs to this
            // call and not to the member. Waiting for the window to be exposed comes before the
            // first click.
            std::function<void(TestRunner&)> steps = std::move(onReady);
            ui::WaitExposed(*wndw);
            steps(*this);
        }
        // A step may have closed the window itself. Otherwise this close is what lets Open return
        // to the test.
        if (IsWindowValid())
            Close(IDCANCEL);
    }
    // Returns after the window has closed again, which is why tests read the locals filled by
    // onReady right after this call.
    void Open() { OpenBlankNonResizable(nullptr, 200, 200); }

    LTreeItem Item(const char* name)
    {
        // Tests and categories are both looked up here by their bare name, so the names within one
        // test have to differ. An unknown name gives null.
        auto* node = nameMap.Find(name);
        return node ? node->value : nullptr;
    }
    std::string Text(LTreeItem item)
    {
        char text[LSTR];
        return TVGetText(kTree, item, text);
    }
    // The tree as "name(child,child)" from the top level, in order.
    std::string Tree(LTreeItem parent = nullptr)
    {
        // Builds the text depth first: each item adds a comma if something stands before it on its
        // level, then its text, then its children in brackets. KitBase with Alpha and Beta,
        // followed by Root, gives "KitBase(Alpha,Beta),Root".
        std::string out;
        for (LTreeItem at = TVGetFirstChild(kTree, parent); at; at = TVGetNextChild(kTree, at)) {
            out += (out.empty() ? "" : ",") + Text(at);
            if (TVHasChildren(kTree, at))
                out += "(" + Tree(at) + ")";
        }
        return out;
    }
    void ExpandAll(LTreeItem parent = nullptr)
    {
        for (LTreeItem at = TVGetFirstChild(kTree, parent); at; at = TVGetNextChild(kTree, at))
            if (TVHasChildren(kTree, at)) {
                // The parent opens before the recursion goes below it, so nested categories such
                // as Audio/Sub end up open at every level.
                TVExpand(kTree, at);
                ExpandAll(at);
            }
        ui::RunPending();
    }
    // The user clicks the item's check box (the pointer is where the click is).
    void ClickBox(LTreeItem item)
    {
        LCocoaTreeViewImpl* tree = LTreeViewOfControl(GetControlHandle(hwndDlg, kTree));
        LCocoaTreeViewManager* manager = tree->treeManager();
        // Clicks need a row, so the categories above the item must be open. A failed assertion
        // leaves this helper alone; the calling steps carry on.
        int row = manager->getItemIndex(item);
        ASSERT_GE(row, 0);
        appkit::Rect cell = tree->FrameOfCellAtColumn(0, row);
        appkit::Rect visible = tree->VisibleRect();
        appkit::Rect clip = tree->ClipRect();
        // The cell's place is in the coordinates of the scrolled content. Adding the clip's origin
        // and taking off the scrolled distance turns it into a place in the tree view: with the
        // clip at 1, a cell at 40 that is 20 high and a scroll of 10, y is 1 + 40 + 10 - 10 = 41.
        // The 7 moves x from the cell's left edge onto the check box.
        double x = clip.origin.x + cell.origin.x + 7 - visible.origin.x;
        double y = clip.origin.y + cell.origin.y + cell.size.height / 2 - visible.origin.y;
        LPoint screen{(int)x, (int)y};
        // Only the copy in screen is converted, for the pointer. The press and release below still
        // take x and y in the tree's own coordinates.
        ClientToScreen(tree, &screen);
        QCursor::setPos(screen.x, screen.y);
        ui::MousePress(*tree, x, y);
        ui::MouseRelease(*tree, x, y);
        ui::RunPending();
    }
    int SelectAllState()
    {
        // Reads the button's state as a number, because a plain yes or no could not tell the mixed
        // state from the other two.
        return dynamic_cast<appkit::Button*>(GetControlHandle(hwndDlg, kSelectAll))->State();
    }
    std::string Errors()
    {
        char text[4096];
        return GetText(kSummaryErrors, text, sizeof(text));
    }
    std::string SummaryName()
    {
        char text[LSTR];
        return GetStaticText(kSummaryName, text);
    }
};

// The filter window answered by the user: the boxes clicked, then "Apply Filters" or Cancel.
void AnswerFilterWindow(std::vector<int> clicks, bool apply, std::vector<std::string>* texts = nullptr)
{
    // The post has to come before the filter command: that command stays in the modal window's
    // loop, and this closure runs from there. It captures by value since this function has
    // returned by then; what texts points to must live until the window is answered.
    cf::RunLoop::Post([clicks, apply, texts] {
        appkit::Window* modal = appkit::Application::ModalWindow();
        ASSERT_NE(modal, nullptr);
        auto* filterWindow = dynamic_cast<F*>(LCocoaWindow::GetThisProperty(modal->ContentView()));
        ASSERT_NE(filterWindow, nullptr);
        ASSERT_TRUE(ui::WaitExposed(*modal));
        if (texts) {
            texts->push_back(modal->Title());
            for (int id : {F::kFast, F::kMedium, F::kSlow, F::kPassing, F::kFailing, F::kNotRun}) {
                auto* box = dynamic_cast<appkit::Button*>(LMacWindow::GetControlHandle(filterWindow->hwndDlg, id));
                // A missing control adds an empty string, so the other texts keep their places in
                // the expected list.
                texts->push_back(box ? box->Title() : "");
            }
            auto* ok = dynamic_cast<appkit::Button*>(LMacWindow::GetControlHandle(filterWindow->hwndDlg, IDOK));
            texts->push_back(ok ? ok->Title() : "");
            // Every text fits the control it is laid out in.
            for (const std::string& cut : ui::TextsCut(*filterWindow->hwndDlg))
                texts->push_back("cut: " + cut);
        }
        // Each click toggles a box, so the outcome depends on the filter the window opened with. A
        // list of clicks names changes and not the final state.
        for (int id : clicks)
            Click(*LMacWindow::GetControlHandle(filterWindow->hwndDlg, id));
        // Comes last because it ends the modal window, after which the filter command returns to
        // the steps.
        Click(*LMacWindow::GetControlHandle(filterWindow->hwndDlg, apply ? IDOK : IDCANCEL));
    });
}

class RunnerTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // A skip in the base SetUp leaves that function alone, so it has to be asked for again
        // here before anything else is set up.
        if (IsSkipped())
            return;
        pictures = std::make_unique<ScopedProgramPictures>();
        char path[LSTR];
        // The state file outlives a window. Without its removal, checks and expansion saved by an
        // earlier test would show up in this one.
        R::GetStatePath(path);
        unlink(path);
    }
    void TearDown() override
    {
        // Released before the base class takes down its part, the reverse of the order in SetUp.
        pictures.reset();
        WindowTest::TearDown();
    }
    FakeTest& Add(const char* name, const char* category, int speed, int ms = 0)
    {
        // The vector holds pointers, so the reference returned here stays valid when later calls
        // make the vector grow. Tests rely on this when they keep alpha and beta side by side.
        tests.push_back(std::make_unique<FakeTest>(name, category, speed, ms));
        tests.back()->clock = &clock;
        return *tests.back();
    }

    std::unique_ptr<ScopedProgramPictures> pictures;
    // The window sees only the test's own self tests.
    LUnitTestList registry;
    // The order of these members matters, as they are destroyed from the last to the first: the
    // fake tests go while the clock they point to, the override and the registry still exist, and
    // the registry goes after the override that points to it.
    ScopedOverride<LUnitTestList*> registryOverride{LUnitTestList::pSingleton, &registry};
    TestClock clock;
    std::vector<std::unique_ptr<FakeTest>> tests;
    TraceCapture trace;
};

TEST(RunnerFilterTest, ATestMatchesWhenItsSpeedAndItsResultAreShown)
{
    // Speed 0 is governed by the fast box and 2 by the slow box. Speed 5 belongs to no box and is
    // kept for the check of unknown speeds below.
    FakeTest fast("f", "", 0), slow("s", "", 2), odd("o", "", 5);
    LUnitTestRunnerUnitTest fastItem(&fast), slowItem(&slow), oddItem(&odd);
    // Medium and failing are left out and keep the filter's defaults. The slow item's result is
    // not set, so it stays not run throughout.
    struct Case {
        bool bFast, bSlow, bPassing, bNotRun;
        int fastResult;
        bool fastMatches, slowMatches;
    } const cases[] = {
        {true, true, true, true, 0, true, true},
        {false, true, true, true, 0, false, true},
        {true, false, true, true, 0, true, false},
        {true, true, true, false, 0, false, false},
        {true, true, true, false, 2, true, false},
        {true, true, false, true, 2, false, true},
    };
    for (const Case& c : cases) {
        LUnitTestRunnerFilter filter;
        filter.bFast = c.bFast;
        filter.bSlow = c.bSlow;
        filter.bPassing = c.bPassing;
        filter.bNotRun = c.bNotRun;
        // Speed and result must both be shown. In the last case passing tests are hidden: the fast
        // item has result 2, passed, and drops out, while the slow item has not run and still
        // matches.
        fastItem.iResult = c.fastResult;
        EXPECT_EQ(fastItem.MatchesFilter(filter), c.fastMatches);
        EXPECT_EQ(slowItem.MatchesFilter(filter), c.slowMatches);
    }
    TraceCapture trace;
    LUnitTestRunnerFilter all;
    // An unknown speed matches nothing, even with the default filter, and leaves a line in the
    // trace.
    EXPECT_FALSE(oddItem.MatchesFilter(all));
    EXPECT_TRUE(trace.Contains("Unrecognized test speed"));
    // The speed is a known one here, so the check gets as far as the result, and the unknown 7 is
    // reported in its turn.
    fastItem.iResult = 7;
    EXPECT_FALSE(fastItem.MatchesFilter(all));
    EXPECT_TRUE(trace.Contains("Unrecognized test result"));
}

// The output is the part before "failed at", a line end, the rest, and two line ends. Without the
// marker the second part is empty, hence three line ends after "plain". A marker at the very start
// leaves the first part empty and counts as unexpected as well.
TEST(RunnerFilterTest, AnErrorTextSplitsBeforeFailedAtWithAnEmptyLineAfter)
{
    struct Case {
        const char* text;
        const char* shown;
        bool unexpected;
    } const cases[] = {
        {"Condition [a == 1] failed at [x.cpp:12]", "Condition [a == 1] \r\nfailed at [x.cpp:12]\r\n\r\n", false},
        {"plain", "plain\r\n\r\n\r\n", true},
        {"failed at start", "\r\nfailed at start\r\n\r\n", true},
    };
    for (const Case& c : cases) {
        TraceCapture trace;
        LStringLongTemplate<char> out;
        R::FormatErrorText(out, c.text);
        EXPECT_EQ(std::string(out.c_str()), c.shown);
        EXPECT_EQ(trace.Contains("Unexpected error string formatting"), c.unexpected) << c.text;
    }
}

TEST(RunnerFilterTest, CategoriesAreFoundAndMadeByPath)
{
    LUnitTestRunnerCategory root;
    // One call makes both levels: Audio below the root and Sub below Audio. The node returned is
    // the last one, and its name is the last part alone.
    LUnitTestRunnerCategory* sub = root.CreateTestCategory("Audio/Sub");
    ASSERT_NE(sub, nullptr);
    EXPECT_STREQ(sub->szName, "Sub");
    EXPECT_EQ(root.GetSubCategory("Audio/Sub"), sub);
    // Making a path that exists gives back the same node, so tests of one category gather in one
    // place.
    EXPECT_EQ(root.CreateTestCategory("Audio/Sub"), sub);
    EXPECT_STREQ(root.GetSubCategory("Audio")->szName, "Audio");
    EXPECT_EQ(root.GetSubCategory("Audio/Other"), nullptr);
    // A path starts at the category that is asked, so Sub is not found from the root without its
    // parent.
    EXPECT_EQ(root.GetSubCategory("Sub"), nullptr);
    // An empty path makes no category. The tree tests below show such tests at the top level.
    EXPECT_EQ(root.CreateTestCategory(""), nullptr);
    // Without tests a category counts as passed.
    root.UpdateResults();
    EXPECT_EQ(root.iResult, LUnitTestRunnerItem::kPassed);
}

TEST_F(RunnerTest, TheTreeGroupsByCategoryAndTheFilterWindowHidesTests)
{
    Add("Alpha", "KitBase", 0);
    Add("Beta", "KitBase", 2);
    Add("Gamma", "Audio/Sub", 1);
    Add("Root", "", 0);
    std::vector<std::string> trees;
    std::vector<std::string> texts;
    TestRunner runner;
    // Runs the filter window five times in one runner window. The clicks build on the filter
    // applied last, so the order of the cases matters and none can be moved or dropped alone.
    runner.onReady = [&](TestRunner& r) {
        r.ExpandAll();
        trees.push_back(r.Tree());
        struct Case {
            std::vector<int> clicks;
            bool apply;
        } const cases[] = {
            {{F::kFast, F::kMedium, F::kSlow}, true},    // all speeds off
            {{F::kFast, F::kMedium, F::kSlow}, false},   // back on, but cancelled
            {{F::kSlow}, true},                          // the slow one only
            {{F::kFast, F::kMedium, F::kSlow}, true},    // fast and medium on, slow off
            {{F::kPassing, F::kFailing, F::kNotRun}, true} // all results off
        };
        bool first = true;
        for (const Case& c : cases) {
            // The answer is queued first, then the command opens the window that it answers. The
            // texts are collected from the first window alone.
            AnswerFilterWindow(c.clicks, c.apply, first ? &texts : nullptr);
            first = false;
            r.Command(R::kFilterButton, 0);
            // Expanded again after each filter change, so that the tree is read with its
            // categories open.
            r.ExpandAll();
            trees.push_back(r.Tree());
        }
    };
    runner.Open();
    // After the cancelled second round the speeds are still off, so turning slow on in the third
    // shows Beta alone. A category without a matching test is left out altogether: Audio is
    // missing there.
    EXPECT_THAT(trees, ElementsAre("Audio(Sub(Gamma)),KitBase(Alpha,Beta),Root", "", "", "KitBase(Beta)",
                                   "Audio(Sub(Gamma)),KitBase(Alpha),Root", ""));
    // A text that does not fit its control would add a "cut:" entry at the end and fail this exact
    // list.
    EXPECT_THAT(texts, ElementsAre("Unit Test Filters", "Fast (2 seconds per test)", "Medium  (30 seconds per test)",
                                   "Slow (No time limit per test)", "Passing Tests", "Failed Tests", "Not-Run Tests",
                                   "Apply Filters"));
    // The last two applied rounds decide what is stored: fast was turned on in the fourth, and
    // not-run was turned off in the fifth.
    char value[LSTR] = "";
    LUserSettingGetString("TestRunner", "Filter-NotRun", "", value);
    EXPECT_STREQ(value, "0");
    LUserSettingGetString("TestRunner", "Filter-Fast", "", value);
    EXPECT_STREQ(value, "1");
    // A new window starts with the stored filter.
    TestRunner again;
    std::string tree = "?";
    again.onReady = [&](TestRunner& r) { tree = r.Tree(); };
    again.Open();
    // All results are hidden by the stored filter, so the new window's tree starts out empty.
    EXPECT_EQ(tree, "");
}

TEST_F(RunnerTest, SelectAllAndCategoryChecksFollowTheItems)
{
    Add("Alpha", "KitBase", 0);
    Add("Beta", "KitBase", 0);
    Add("Root", "", 0);
    std::vector<int> states;
    std::vector<bool> categoryChecks;
    TestRunner runner;
    runner.onReady = [&](TestRunner& r) {
        r.ExpandAll();
        // The same box is clicked twice and does different things, depending on the checks in the
        // tree: from none checked it checks everything, from some checked it clears everything.
        appkit::View& box = *LMacWindow::GetControlHandle(r.hwndDlg, R::kSelectAll);
        states.push_back(r.SelectAllState());
        // None checked: everything gets checked and the box shows on.
        Click(box);
        states.push_back(r.SelectAllState());
        EXPECT_EQ(r.TVGetCheck(R::kTree, r.Item("Root")), true);
        // Some checked: everything is unchecked.
        r.ClickBox(r.Item("Root"));
        states.push_back(r.SelectAllState());
        Click(box);
        states.push_back(r.SelectAllState());
        EXPECT_FALSE(r.TVGetCheck(R::kTree, r.Item("Alpha")));
        // Every test of the category by hand checks it; unchecking one unchecks it.
        r.ClickBox(r.Item("Alpha"));
        // Alpha alone is not enough, as Beta is still unchecked. The category turns on with the
        // second test and off again as soon as one of them is unchecked.
        categoryChecks.push_back(r.TVGetCheck(R::kTree, r.Item("KitBase")));
        r.ClickBox(r.Item("Beta"));
        categoryChecks.push_back(r.TVGetCheck(R::kTree, r.Item("KitBase")));
        r.ClickBox(r.Item("Alpha"));
        categoryChecks.push_back(r.TVGetCheck(R::kTree, r.Item("KitBase")));
        // The category's box sets every test in it.
        r.ClickBox(r.Item("KitBase"));
        categoryChecks.push_back(r.TVGetCheck(R::kTree, r.Item("Alpha")) && r.TVGetCheck(R::kTree, r.Item("Beta")));
    };
    runner.Open();
    // The box's own states: on 1, mixed -1, off 0.
    EXPECT_THAT(states, ElementsAre(0, 1, -1, 0));
    EXPECT_THAT(categoryChecks, ElementsAre(false, true, false, true));
}

TEST_F(RunnerTest, ARunShowsResultsTimesErrorsAndTheCategorysSum)
{
    FakeTest& alpha = Add("Alpha", "KitBase", 0, 30);
    FakeTest& beta = Add("Beta", "KitBase", 0, 12);
    FakeTest& root = Add("Root", "", 0, 5);
    // The condition is false on purpose. The macro hands its text and place to the interface, and
    // the error text expected below is made from them.
    alpha.body = [](LUTInterface& p) { LUTCHECK(p, 1 + 1 == 3); };
    std::string alphaText, betaText, categoryText, rootText, errors, name, noTest;
    TestRunner runner;
    runner.onReady = [&](TestRunner& r) {
        r.ExpandAll();
        // Checking the category checks Alpha and Beta. Root stays unchecked, so it must not run
        // and its text must stay without a time.
        r.ClickBox(r.Item("KitBase"));
        Click(*LMacWindow::GetControlHandle(r.hwndDlg, R::kRunButton));
        alphaText = r.Text(r.Item("Alpha"));
        betaText = r.Text(r.Item("Beta"));
        categoryText = r.Text(r.Item("KitBase"));
        rootText = r.Text(r.Item("Root"));
        r.TVSelectItem(R::kTree, r.Item("Alpha"));
        ui::RunPending();
        errors = r.Errors();
        name = r.SummaryName();
        // A category has no errors of its own to show, so selecting it has to clear what Alpha
        // left in the summary.
        r.TVSelectItem(R::kTree, r.Item("KitBase"));
        ui::RunPending();
        noTest = r.SummaryName() + "|" + r.Errors();
    };
    runner.Open();
    EXPECT_EQ(alpha.runs, 1);
    EXPECT_EQ(beta.runs, 1);
    EXPECT_EQ(root.runs, 0);
    EXPECT_THAT(alphaText, testing::MatchesRegex("Alpha +30 ms"));
    EXPECT_THAT(betaText, testing::MatchesRegex("Beta +12 ms"));
    // The category shows the sum of its tests: 30 + 12 = 42 ms.
    EXPECT_THAT(categoryText, testing::MatchesRegex("KitBase +42 ms"));
    // The times line up: each text is as wide as the others, give or take a blank.
    EXPECT_EQ(rootText, "Root");
    EXPECT_EQ(name, "Alpha");
    // The line ends may come back from the text control with or without the carriage return, and
    // the last one may be missing, so the pattern allows both.
    EXPECT_THAT(errors, testing::MatchesRegex("Condition \\[1 \\+ 1 == 3\\] \r?\nfailed at \\[.*\\]\r?\n\r?\n?"));
    EXPECT_EQ(noTest, "No test selected|");
    // A failure below counts before a test not run.
    EXPECT_EQ(runner.root->iResult, LUnitTestRunnerItem::kFailed);
}

TEST_F(RunnerTest, CancellingDuringATestMarksItNotRunAndLeavesTheLaterOnes)
{
    FakeTest& first = Add("Alpha", "", 0, 10);
    FakeTest& second = Add("Beta", "", 0, 20);
    std::vector<std::string> order;
    first.body = [&](LUTInterface&) { order.push_back("Alpha"); };
    second.body = [&](LUTInterface&) { order.push_back("Beta"); };
    std::string before, after;
    int cancelledResult = -1, laterResult = -1;
    TestRunner runner;
    runner.onReady = [&](TestRunner& r) {
        // The first run is there to learn the order in which the window runs the two tests. The
        // cancel must happen in whichever comes first, or there would be no later test to leave
        // alone.
        Click(*LMacWindow::GetControlHandle(r.hwndDlg, R::kSelectAll));
        Click(*LMacWindow::GetControlHandle(r.hwndDlg, R::kRunButton));
        ASSERT_EQ(order.size(), 2u);
        // The test that runs first now has the user cancel the run while it runs.
        FakeTest& runsFirst = order[0] == "Alpha" ? first : second;
        FakeTest& runsLater = order[0] == "Alpha" ? second : first;
        runsFirst.body = [](LUTInterface& p) {
            // The modal window at this moment is the one shown during a run. Its Cancel button is
            // clicked from inside the running test.
            appkit::Window* modal = appkit::Application::ModalWindow();
            ASSERT_NE(modal, nullptr);
            ASSERT_TRUE(ui::WaitExposed(*modal));
            Click(*LMacWindow::GetControlHandle(modal->ContentView(), IDCANCEL));
            // Set after the cancel: the error is still recorded on the item, yet the result
            // becomes not run and not failed.
            p.SetError("Condition [x] failed at [y:1]");
        };
        before = r.Text(r.Item(runsLater.name.c_str()));
        Click(*LMacWindow::GetControlHandle(r.hwndDlg, R::kRunButton));
        after = r.Text(r.Item(runsLater.name.c_str()));
        auto* firstItem = TestOf(r, r.Item(runsFirst.name.c_str()));
        auto* laterItem = TestOf(r, r.Item(runsLater.name.c_str()));
        cancelledResult = firstItem->iResult;
        // The later test keeps the pass from the first run, since the cancelled run did not reach
        // it. Its text, time included, and its count of one run stay the same too.
        laterResult = laterItem->iResult;
        EXPECT_EQ(firstItem->errors.count, 1u);
        EXPECT_EQ(runsLater.runs, 1);
        EXPECT_EQ(runsFirst.runs, 2);
    };
    runner.Open();
    EXPECT_EQ(cancelledResult, LUnitTestRunnerItem::kNotRun);
    EXPECT_EQ(laterResult, LUnitTestRunnerItem::kPassed);
    EXPECT_FALSE(before.empty());
    EXPECT_EQ(after, before);
}

TEST_F(RunnerTest, ReopeningRestoresChecksExpansionAndTheSelectedItemFromTheStateFile)
{
    Add("Alpha", "KitBase", 0);
    Add("Beta", "KitBase", 0);
    // Reselecting an item opens the first category at the top (KitBase), never Zeta.
    Add("Gamma", "Zeta", 0);
    Add("Root", "", 0);
    TestRunner runner;
    runner.onReady = [&](TestRunner& r) {
        r.ExpandAll();
        r.ClickBox(r.Item("Alpha"));
        r.ClickBox(r.Item("Root"));
        r.TVSelectItem(R::kTree, r.Item("Beta"));
        r.TVCollapse(R::kTree, r.Item("Zeta"));
        ui::RunPending();
        int top, left, bottom, right;
        // A rectangle is given only for an item whose parents are open, so asking for Gamma and
        // Alpha tells whether Zeta and KitBase are expanded.
        EXPECT_FALSE(r.TVGetTreeItemRect(R::kTree, r.Item("Gamma"), top, left, bottom, right, false));
        EXPECT_TRUE(r.TVGetTreeItemRect(R::kTree, r.Item("Alpha"), top, left, bottom, right, false));
        // Runs Alpha and Root. The file and the second window below still expect the checks,
        // expansion and selection made before this run.
        Click(*LMacWindow::GetControlHandle(r.hwndDlg, R::kRunButton));
    };
    runner.Open();
    char value[LSTR] = "";
    LUserSettingGetString("TestRunner", "Selected", "", value);
    EXPECT_STREQ(value, "Beta");

    // The file: one entry per item, newest first, with the expansion of categories alone.
    char path[LSTR];
    R::GetStatePath(path);
    LInputStreamFile stream;
    ASSERT_TRUE(stream.Open(path));
    LSDFReader<LInputStreamFile> reader;
    ASSERT_TRUE(reader.Open(stream, 0xFFFFFFFF));
    std::vector<std::string> entries;
    // Each outer chunk is one item and must have the ID 1. Its inner chunks hold the name (2), the
    // check (3) and, for a category, the expansion (4); they are joined into one line such as
    // "KitBase unchecked expanded".
    for (LSDFReaderChunkIterator<LInputStreamFile> it(reader); it; it.Next()) {
        EXPECT_EQ(it->GetID(), 1);
        std::string entry;
        for (LSDFReaderChunkIterator<LInputStreamFile> inner(reader, it.GetChunk()); inner; inner.Next()) {
            char name[LSDF_STRINGBUFFER];
            bool flag = false;
            if (inner->GetID() == 2 && inner->ReadString(name))
                entry += name;
            else if (inner->GetID() == 3 && inner->ReadBool(flag))
                entry += flag ? " checked" : " unchecked";
            else if (inner->GetID() == 4 && inner->ReadBool(flag))
                entry += flag ? " expanded" : " collapsed";
        }
        entries.push_back(entry);
    }
    EXPECT_TRUE(reader.Close());
    // Compared without regard to order. KitBase is unchecked because just one of its two tests is
    // checked.
    EXPECT_THAT(entries, testing::UnorderedElementsAre("Alpha checked", "Beta unchecked", "Gamma unchecked",
                                                       "Root checked", "KitBase unchecked expanded",
                                                       "Zeta unchecked collapsed"));

    TestRunner again;
    // Each flag starts as the opposite of what is expected, so the test fails if the steps do not
    // run at all.
    bool alpha = false, root = false, beta = true, zetaOpen = true, kitBaseOpen = false;
    std::string selected;
    again.onReady = [&](TestRunner& r) {
        alpha = r.TVGetCheck(R::kTree, r.Item("Alpha"));
        beta = r.TVGetCheck(R::kTree, r.Item("Beta"));
        root = r.TVGetCheck(R::kTree, r.Item("Root"));
        int top, left, bottom, right;
        zetaOpen = r.TVGetTreeItemRect(R::kTree, r.Item("Gamma"), top, left, bottom, right, false);
        kitBaseOpen = r.TVGetTreeItemRect(R::kTree, r.Item("Alpha"), top, left, bottom, right, false);
        LTreeItem sel = r.TVGetSel(R::kTree);
        selected = sel ? r.Text(sel) : "";
    };
    again.Open();
    EXPECT_TRUE(alpha);
    EXPECT_TRUE(root);
    EXPECT_FALSE(beta);
    EXPECT_FALSE(zetaOpen);
    EXPECT_TRUE(kitBaseOpen);
    EXPECT_EQ(selected, "Beta");
}

TEST_F(RunnerTest, AMissingOrBrokenStateFileLeavesTheTreeAsItIs)
{
    Add("Alpha", "", 0);
    char path[LSTR];
    R::GetStatePath(path);
    // The missing file comes first, while the path is still free from SetUp. The second round
    // writes its text over whatever is there by then.
    for (const char* content : {(const char*)nullptr, "not an sdf file"}) {
        if (content) {
            FILE* f = fopen(path, "wb");
            ASSERT_NE(f, nullptr);
            fputs(content, f);
            fclose(f);
        }
        // A new capture for each round, so that a message from the first cannot satisfy the check
        // in the second.
        TraceCapture lines;
        TestRunner runner;
        bool checked = true;
        runner.onReady = [&](TestRunner& r) { checked = r.TVGetCheck(R::kTree, r.Item("Alpha")); };
        runner.Open();
        EXPECT_FALSE(checked);
        EXPECT_TRUE(lines.Contains(content ? "Couldn't open sdfReader" : "Failed to open")) << (content ? content : "");
    }
}

TEST_F(RunnerTest, TheStartupBoxIsStored)
{
    Add("Alpha", "", 0);
    TestRunner runner;
    // The click is enough to store the box: the setting is read after the window closed without
    // any OK.
    runner.onReady = [&](TestRunner& r) { Click(*LMacWindow::GetControlHandle(r.hwndDlg, R::kStartup)); };
    runner.Open();
    char value[LSTR] = "";
    LUserSettingGetString("TestRunner", "Startup", "", value);
    EXPECT_STREQ(value, "1");
    TestRunner again;
    bool on = false;
    again.onReady = [&](TestRunner& r) { on = r.GetCheck(R::kStartup); };
    again.Open();
    EXPECT_TRUE(on);
}

// The main window's command opens the window; two real self tests run from it and pass.
TEST_F(WindowTest, TwoRealSelfTestsRunFromTheWindowAndPass)
{
    // This test uses the plain window fixture without a registry override, so the window lists the
    // program's real self tests. It therefore clears the state file itself.
    ScopedProgramPictures pictures;
    char path[LSTR];
    R::GetStatePath(path);
    unlink(path);
    int results[2] = {-1, -1};
    bool opened = false;
    // Posted before the command at the end, which does not return until the window closes.
    // Capturing by reference works because that command is still on the stack when the closure
    // runs.
    cf::RunLoop::Post([&] {
        appkit::Window* modal = appkit::Application::ModalWindow();
        auto* r = modal ? dynamic_cast<R*>(LCocoaWindow::GetThisProperty(modal->ContentView())) : nullptr;
        ASSERT_NE(r, nullptr);
        opened = true;
        ASSERT_TRUE(ui::WaitExposed(*modal));
        const char* names[2] = {"LUnitTestBase64", "LUnitTestMD5"};
        for (const char* name : names) {
            auto* node = r->nameMap.Find(name);
            ASSERT_NE(node, nullptr) << name;
            // A test without a category has no parent item, and then there is nothing to open.
            LTreeItem parent = r->TVGetParent(R::kTree, node->value);
            if (parent)
                r->TVExpand(R::kTree, parent);
            ui::RunPending();
            r->TVSetCheck(R::kTree, node->value, true);
        }
        EXPECT_THAT(ui::TextsCut(*r->hwndDlg), testing::IsEmpty());
        Click(*LMacWindow::GetControlHandle(r->hwndDlg, R::kRunButton));
        for (int i = 0; i < 2; i++)
            results[i] = TestOf(*r, r->nameMap.Find(names[i])->value)->iResult;
        // The picture of the window after the run, for a person to look at.
        ui::Picture picture = ui::GrabView(*r->hwndDlg);
        // The same test also runs in a child on an X server. Two file names keep one run from
        // overwriting the other's picture.
        bool onServer = QGuiApplication::platformName() == "xcb";
        EXPECT_TRUE(picture.Save(std::string(KELVARO_BINARY_DIR) + "/pictures/" +
                                 (onServer ? "unittestrunner-xserver.png" : "unittestrunner.png")));
        // Ends the modal window and so lets the command below return.
        r->Close(IDCANCEL);
    });
    LUnitTestsSelectAndRun(nullptr);
    EXPECT_TRUE(opened);
    EXPECT_EQ(results[0], LUnitTestRunnerItem::kPassed);
    EXPECT_EQ(results[1], LUnitTestRunnerItem::kPassed);
    struct stat info;
    // Closing the window must have left a state file, which was removed at the start.
    EXPECT_EQ(stat(path, &info), 0);
}

} // namespace

// The runner window again on an X server of its own with a window manager.
TEST(RunnerOnScreen, BehavesTheSameOnAnXServerWithAWindowManager)
{
    // The child runs this same program, so without the skip it could start a child of its own.
    if (IsTestChild())
        GTEST_SKIP() << "run from the parent only";
    const std::string missing = MissingOnScreenTool();
    if (!missing.empty())
        GTEST_SKIP() << missing << " is not installed (scripts/setup installs it)";
    // Two test names joined by a colon, the form of a GoogleTest filter. The child's exit code
    // carries the result back, and its error output is shown on failure.
    ChildResult child = RunTestsOnAnXServer("RunnerTest.SelectAllAndCategoryChecksFollowTheItems:"
                                            "WindowTest.TwoRealSelfTestsRunFromTheWindowAndPass");
    EXPECT_EQ(child.ExitCode(), 0) << child.stderrText;
}
