#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "kitbase/mac/lcustomcocoascrollview.h"
#include "kitbase/mac/lembeddedwindow.h"
#include "lwindowtestsupport.h"
#include "platform/corefoundation/runloop.h"
#include "support/tracecapture.h"

using testing::Contains;
using testing::ElementsAre;
using testing::Pair;

namespace {

constexpr int kField = 61;

// An embedded window that writes down its life and every layout it is given.
class Page : public LEmbeddedWindow {
public:
    Page(bool horizontal, bool vertical) : LEmbeddedWindow(horizontal, vertical, false) {}
    ~Page()
    {
        if (hwndDlg)
            Destroy();
    }

    std::vector<std::string> log;
    std::vector<std::pair<int, int>> layouts;
    std::function<void(int, int)> onLayout;

    void InitDialog() override { log.push_back("InitDialog"); }
    void EvWindowReady() override { log.push_back("EvWindowReady"); }
    void EnableControls() override { log.push_back("EnableControls"); }
    void DestroyDialog() override { log.push_back("DestroyDialog"); }
    void LayoutControls(int, int, int width, int height) override
    {
        layouts.emplace_back(width, height);
        if (onLayout)
            onLayout(width, height);
    }

    // The layouts given since the last call.
    std::vector<std::pair<int, int>> TakeLayouts() { return std::exchange(layouts, {}); }
};

bool gBuiltWithStandardButtons = true;

void BuildPage(LWindow& window, int, int, bool standardButtons)
{
    gBuiltWithStandardButtons = standardButtons;
    AddPlainControl(window.hwndDlg, kField);
}

LDialog::OpenGenData Layout(int width, int height)
{
    return LDialog::OpenGenData{width, height, "Pagina", false, BuildPage};
}

appkit::Size SizeOf(const appkit::View* view)
{
    return view->Frame().size;
}

// The tests run on the default screen case (scale 1): pixels are points.
using EmbeddedTest = ShownWindowTest;

} // namespace

TEST_F(EmbeddedTest, APageIsBuiltInItsParentAndLaidOutForTheExactSizeItIsMovedTo)
{
    Page page(false, false);
    page.Init(window, Layout(300, 200));

    ASSERT_NE(page.hwndDlg, nullptr);
    EXPECT_FALSE(gBuiltWithStandardButtons);
    EXPECT_NE(LMacWindow::GetControlHandle(page.hwndDlg, kField), nullptr);
    EXPECT_EQ(page.hwndDlg->Superview(), window.hwndDlg);
    EXPECT_EQ(LWindow::GetThisProperty(page.hwndDlg), &page);
    EXPECT_EQ(LWindow::GetParentHandle(page.hwndDlg), window.hwndDlg);
    EXPECT_EQ(page.parentWindow(), &window);
    EXPECT_TRUE(page.IsEmbeddedWindow());
    EXPECT_TRUE(page.bInitialised);
    // The base's check of the command handler enables the controls once more.
    EXPECT_THAT(page.log, ElementsAre("InitDialog", "EnableControls", "EnableControls"));
    EXPECT_THAT(page.TakeLayouts(), ElementsAre(Pair(300, 200)));
    ui::RunPending();
    EXPECT_THAT(page.log, Contains("EvWindowReady"));

    // Every layout after a move is for the size moved to; the window layer's move goes there too.
    page.MovePixels(10, 20, 250, 120);
    EXPECT_EQ(page.hwndDlg->Frame(), appkit::MakeRect(10, 20, 250, 120));
    auto after = page.TakeLayouts();
    ASSERT_FALSE(after.empty());
    for (const auto& layout : after)
        EXPECT_EQ(layout, std::make_pair(250, 120));
    page.MoveWindowPixels(0, 0, 200, 100, false);
    EXPECT_EQ(page.hwndDlg->Frame(), appkit::MakeRect(0, 0, 200, 100));
    EXPECT_EQ(page.TakeLayouts().back(), std::make_pair(200, 100));

    int width, height;
    page.GetWindowSize(width, height);
    EXPECT_EQ(width, 200);
    EXPECT_EQ(height, 100);
    EXPECT_EQ(LMacWindow::GetTitlebarHeightPixels(page.hwndDlg), 0);

    LWindowHandle view = page.hwndDlg;
    view->Retain();
    page.Destroy();
    EXPECT_THAT(page.log, Contains("DestroyDialog"));
    EXPECT_EQ(view->Superview(), nullptr);
    EXPECT_EQ(LWindow::GetThisProperty(view), nullptr);
    EXPECT_EQ(page.hwndDlg, nullptr);
    EXPECT_EQ(page.parentWindow(), nullptr);
    EXPECT_EQ(page.wndw, nullptr);
    EXPECT_EQ(page.wndwMgr, nullptr);
    // Its frame changing now reaches no window object.
    view->SetFrame(appkit::MakeRect(0, 0, 50, 50));
    EXPECT_TRUE(page.layouts.empty());
    view->Release();
}

TEST_F(EmbeddedTest, BeforeInitAMoveOnlyMovesAndAnEmptyViewIsNotLaidOut)
{
    Page page(false, false);
    page.EmbeddedWindowInitCommon(window);
    page.MovePixels(5, 6, 100, 50);
    EXPECT_EQ(page.hwndDlg->Frame(), appkit::MakeRect(5, 6, 100, 50));
    page.RelayoutWindow();
    EXPECT_TRUE(page.layouts.empty());
    EXPECT_TRUE(page.log.empty());

    Page empty(false, false);
    empty.EmbeddedWindowInitCommon(window);
    empty.bInitialised = true;
    empty.RelayoutWindow();
    EXPECT_TRUE(empty.layouts.empty());
}

// A layout that makes the vertical scroller appear is done once more beside it; a scroller shown
// already narrows the first layout.
TEST_F(EmbeddedTest, TheLayoutLeavesOutTheScrollerThatAppears)
{
    const int scroller = 15;
    Page page(false, true);
    page.Init(window, Layout(300, 100));
    ASSERT_NE(page.scrollView().scrollView(), nullptr);
    EXPECT_FALSE(page.scrollView().scrollView()->IsVerticalScrollerVisible());
    page.TakeLayouts();

    page.onLayout = [&page](int width, int) { page.SetContentSize(width, 1000); };
    page.MovePixels(0, 0, 300, 100);
    EXPECT_TRUE(page.scrollView().scrollView()->IsVerticalScrollerVisible());
    auto layouts = page.TakeLayouts();
    ASSERT_GE(layouts.size(), 2u);
    EXPECT_EQ(layouts.front(), std::make_pair(300, 100));
    EXPECT_EQ(layouts.back(), std::make_pair(300 - scroller, 100));

    page.onLayout = nullptr;
    page.MovePixels(0, 0, 300, 120);
    layouts = page.TakeLayouts();
    ASSERT_FALSE(layouts.empty());
    EXPECT_EQ(layouts.back(), std::make_pair(300 - scroller, 120));
}

// The content size by scrolling direction: a scrolling direction takes the size given (never
// below the visible area), the other keeps the document's, and without scrolling the view itself
// takes it.
TEST_F(EmbeddedTest, TheContentSizeFollowsTheScrollingDirections)
{
    struct Case {
        bool horizontal;
        bool vertical;
        int width;
        int height;
        double expectedWidth;
        double expectedHeight;
    } const cases[] = {
        {true, true, 600, 700, 600, 700},
        {true, false, 600, 700, 600, 100},
        {false, true, 600, 700, 200, 700},
        {false, false, 120, 80, 120, 80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.horizontal << c.vertical);
        Page page(c.horizontal, c.vertical);
        page.Init(window, Layout(200, 100));
        page.SetContentSize(c.width, c.height);
        EXPECT_EQ(SizeOf(page.hwndDlg).width, c.expectedWidth);
        EXPECT_EQ(SizeOf(page.hwndDlg).height, c.expectedHeight);
    }

    // Content smaller than the view: the document keeps the visible size.
    Page small(true, true);
    small.Init(window, Layout(200, 100));
    small.SetContentSize(50, 40);
    appkit::Size visible = small.scrollView().scrollView()->ContentSize();
    EXPECT_EQ(SizeOf(small.hwndDlg).width, visible.width);
    EXPECT_EQ(SizeOf(small.hwndDlg).height, visible.height);
    EXPECT_EQ(small.scrollView().GetContentSizeVerticalPixels(), (int)visible.height);

    // A document without a width yet takes no content size.
    TraceCapture trace;
    Page bare(false, true);
    bare.EmbeddedWindowInitCommon(window);
    bare.SetContentSize(100, 500);
    EXPECT_TRUE(trace.Contains("Content view width is zero"));
    EXPECT_EQ(SizeOf(bare.hwndDlg).height, 0);
}

// A scrolled window is shown, hidden, measured, enabled and moved through its scroll view (asking
// whether it was enabled once went round between the window and its scroll view for ever).
TEST_F(EmbeddedTest, AScrolledWindowActsThroughItsScrollView)
{
    Page page(true, true);
    page.Init(window, Layout(300, 200));
    page.MovePixels(0, 0, 200, 100);
    auto* container = page.scrollView().scrollView();
    ASSERT_NE(container, nullptr);
    EXPECT_EQ(static_cast<appkit::View*>(container), page.pEmbeddedScrollContainer);
    EXPECT_EQ(container->Superview(), window.hwndDlg);
    EXPECT_EQ(container->DocumentView(), page.hwndDlg);
    EXPECT_EQ(container->Tag(), -1);

    EXPECT_TRUE(page.IsWindowVisible());
    page.ShowWindow(false);
    EXPECT_TRUE(container->IsHidden());
    EXPECT_FALSE(page.IsWindowVisible());
    page.ShowWindow(true);
    EXPECT_TRUE(page.IsWindowVisible());

    int width, height;
    page.GetWindowSize(width, height);
    EXPECT_EQ(width, 200);
    EXPECT_EQ(height, 100);
    EXPECT_EQ(SizeOf(page.hwndDlg).width, 300);
    EXPECT_EQ(LMacWindow::GetTitlebarHeightPixels(page.hwndDlg), 0);

    page.EnableWindow(false);
    EXPECT_FALSE(container->IsEnabled());
    page.EnableWindow(true);
    EXPECT_TRUE(container->IsEnabled());

    page.MoveWindowPixels(10, 10, 150, 80, false);
    EXPECT_EQ(container->Frame(), appkit::MakeRect(10, 10, 150, 80));

    container->Retain();
    page.Destroy();
    EXPECT_EQ(container->Superview(), nullptr);
    EXPECT_EQ(container->kitbaseScrollView(), nullptr);
    EXPECT_EQ(page.pEmbeddedScrollContainer, nullptr);
    container->Release();
    ui::RunPending();
}

// Help goes to the parent window.
TEST_F(EmbeddedTest, HelpIsPostedToTheParent)
{
    Page page(false, false);
    page.Init(window, Layout(100, 50));
    ui::RunPending();
    window.log.clear();
    page.Command(IDHELP, 0);
    EXPECT_TRUE(window.Commands().empty());
    ui::RunPending();
    EXPECT_THAT(window.Commands(), ElementsAre("Command IDHELP"));
}

// Closed outside a modal run, an embedded window goes alone: its owner's window and delegate stay.
TEST_F(EmbeddedTest, ClosingAPageOutsideAModalRunLeavesItsOwner)
{
    Page page(false, false);
    page.Init(window, Layout(100, 50));
    LMacWindowManager* manager = window.wndwMgr;
    page.Close(IDCANCEL);
    EXPECT_EQ(page.hwndDlg, nullptr);
    EXPECT_EQ(page.wndwMgr, nullptr);
    EXPECT_EQ(window.wndwMgr, manager);
    EXPECT_TRUE(window.IsWindowValid());
    EXPECT_TRUE(window.wndw->IsVisible());
    EXPECT_EQ(LMacWindow::GetControlHandle(window.hwndDlg, kField), nullptr);
}

namespace {

// A dialog that tears down its page with itself.
class PageOwner : public RecordingWindow {
public:
    Page* page = nullptr;
    void DestroyDialog() override
    {
        RecordingWindow::DestroyDialog();
        if (page)
            page->Destroy();
    }
};

} // namespace

// Closing an embedded window while its owner runs modally ends the owner's run with its result.
TEST_F(WindowTest, ClosingAPageEndsItsOwnersModalRun)
{
    struct Case {
        int result;
        bool ok;
    } const cases[] = {{IDOK, true}, {IDCANCEL, false}};
    for (const Case& c : cases) {
        PageOwner owner;
        Page page(false, false);
        owner.page = &page;
        ASSERT_TRUE(owner.Create(300, 200));
        cf::RunLoop::Post([&] {
            page.Init(owner, Layout(100, 50));
            page.Close(c.result);
        });
        TraceCapture trace;
        EXPECT_EQ(owner.RunModal(nullptr, LCocoaDialogCenterOnScreen), c.ok);
        EXPECT_TRUE(trace.Contains("Stopping modal loop"));
        EXPECT_EQ(owner.hwndDlg, nullptr);
        EXPECT_EQ(page.hwndDlg, nullptr);
        EXPECT_THAT(page.log, Contains("DestroyDialog"));
    }
}
