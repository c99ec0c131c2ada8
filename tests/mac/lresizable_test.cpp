// Resizable windows: the user's drags, zooms and miniaturising reach the resize handler, which
// reports the moved edges, lets the window adjust the frame, and lays the controls out again only
// when the size changed; and the resizable dialog built on it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kitbase/ios/lioseventhandler.h"
#include "kitbase/mac/lkey.h"
#include "kitbase/mac/lresizable.h"
#include "kitbase/mac/lresizabledialog.h"
#include "kitbase/mac/lusersettings.h"
#include "lwindowtestsupport.h"
#include "platform/appkit/screen.h"
#include "support/tracecapture.h"

using testing::ElementsAre;
using testing::IsEmpty;

namespace {

// The zoom test sets a command to -1 to switch it off, so these values must stay clear of -1 and
// differ from one another.
constexpr int kMsgResizing = 7001;
constexpr int kCmMaximize = 7002;
constexpr int kCmRestore = 7003;
constexpr int kCmMinimize = 7004;
constexpr unsigned kResizableStyle = kTitledClosable | appkit::kWindowStyleResizable;

// Adds a half and then truncates, so 126.4 gives 126 and 126.5 gives 127. The cast cuts towards
// zero, so this rounds properly only for values that are not negative, as sizes are.
int R(double value)
{
    return (int)(value + 0.5);
}

// A resizable window that writes down its layouts and the resize messages it gets; the message
// handler may widen the frame to a least width in pixels.
class ResizeWindow : public RecordingWindow, public LResizable, public LInterWinMessageHandler {
public:
    // Holds a copy of the rectangle, since the message carries only an address and the handler may
    // change what lies there afterwards.
    struct Message {
        int edge;
        LResizeRect rect;
    };
    std::vector<Message> messages;
    // In pixels; 0 switches the widening off.
    int widenTo = 0;

    // The base sets the dialog up before the window registers for kMsgResizing; DestroyDialog
    // undoes the two in reverse order.
    void InitDialog() override
    {
        RecordingWindow::InitDialog();
        HandleInterWinMessage(*this, kMsgResizing);
    }
    // The registration goes first, so no resize message can reach a window that the base has
    // already torn down.
    void DestroyDialog() override
    {
        InterWinMessageHandlerDestroy();
        RecordingWindow::DestroyDialog();
    }
    void LayoutControls(int width, int height) override
    {
        // The modal flag is read at the moment of the call: it is down while a user's resize is
        // being laid out and up again afterwards, which the log could not show if it were read
        // later.
        log.push_back("LayoutControls " + std::to_string(width) + " x " + std::to_string(height) +
                      (bCanLaunchModal ? " modal allowed" : " modal refused"));
    }
    // data1 carries the edge and data2 the address of the frame rectangle. Writing to that
    // rectangle is how a handler changes the frame.
    void EvInterWinMessage(int messageId, long data1, long data2) override
    {
        if (messageId != kMsgResizing)
            return;
        auto* rect = reinterpret_cast<LResizeRect*>(data2);
        // Recorded before the widening, so messages show the frame as it was offered. With widenTo
        // 500 and an offered width of 440, the entry keeps 440 while right moves out by 60.
        messages.push_back(Message{(int)data1, *rect});
        if (widenTo && rect->right - rect->left < widenTo)
            rect->right = rect->left + widenTo;
    }
    std::vector<std::string> Layouts() const
    {
        std::vector<std::string> out;
        for (const std::string& line : log)
            if (line.rfind("LayoutControls", 0) == 0)
                out.push_back(line);
        return out;
    }
    // The frame in screen pixels from the screen's top left, as the resize message gives it.
    LResizeRect FramePixels() const
    {
        appkit::Screen screen;
        wndw->GetScreen(screen);
        double s = screen.backingScaleFactor;
        appkit::Rect f = wndw->Frame();
        LResizeRect r;
        r.left = (int32_t)(f.origin.x * s);
        // AppKit measures y upwards from the bottom, the message downwards from the top. On a
        // screen 900 points high, a frame at y 100 with height 300 has MaxY 400, so its top is
        // 500, or 1000 pixels at scale 2.
        r.top = (int32_t)((screen.frame.size.height - f.MaxY()) * s);
        // Right and bottom are built from the truncated corner plus the truncated size, so a
        // fraction in the origin cannot change the width or height.
        r.right = r.left + (int32_t)(f.size.width * s);
        r.bottom = r.top + (int32_t)(f.size.height * s);
        return r;
    }
};

// Gives each test a fresh shown window, with its opening layouts and events already dealt with, so
// that what a test finds in the log comes from its own actions.
class ResizableTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // A skip in the base's SetUp returns only from that function, so it has to be checked here
        // before a window is created.
        if (IsSkipped())
            return;
        ASSERT_TRUE(window.CreateCocoaWindow(100, 100, kResizableStyle, false, nullptr));
        // The opening size is 40 by 20 character units and the least size 20 by 10; the least-size
        // test works its pixels out from the second pair.
        window.ResizableInitCharUnits(window, "ResizableTest", 40, 20, 20, 10);
        window.InitCommon(LCocoaDialogCenterOnScreen, true);
        ASSERT_TRUE(ui::WaitExposed(*window.wndw));
        // Events still queued from showing the window are handled before the log is cleared;
        // otherwise a late layout would be counted as the test's own.
        ui::RunPending();
        window.log.clear();
    }
    void TearDown() override
    {
        // Google Test calls TearDown even after a skipped or failed SetUp, so this can run when no
        // window was created.
        window.DestroyCommon();
        WindowTest::TearDown();
    }

    ResizeWindow window;
};

} // namespace

TEST_F(ResizableTest, DraggedEdgesAreReportedWithTheNewFrame)
{
    // SetUp leaves the message unset, so each test that wants resize messages sets it itself.
    window.msgResizing = kMsgResizing;
    struct Case {
        ui::FrameEdge edge;
        int dx;
        int dy;
        int expected;
    } cases[] = {
        {ui::FrameEdge::Bottom, 0, 40, kResizeEdgeBottom},
        {ui::FrameEdge::Top, 0, -40, kResizeEdgeTop},
        {ui::FrameEdge::BottomRight, 30, 40, kResizeEdgeBottomRight},
        {ui::FrameEdge::TopLeft, -30, -40, kResizeEdgeTopLeft},
    };
    // The frame is not put back between cases: each drag starts from the size the one before left.
    // Positive dy pulls downwards, so the bottom edge grows with +40 and the top edge with -40.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        window.messages.clear();
        ui::DragFrameEdge(*window.wndw, c.edge, c.dx, c.dy);
        ASSERT_EQ(window.messages.size(), 1u);
        EXPECT_EQ(window.messages[0].edge, c.expected);
        // With widenTo at 0 nothing alters the frame after the message, so the offered rectangle
        // and the window's final one must agree.
        LResizeRect now = window.FramePixels();
        const LResizeRect& got = window.messages[0].rect;
        EXPECT_EQ(std::vector<int>({got.left, got.top, got.right, got.bottom}),
                  std::vector<int>({now.left, now.top, now.right, now.bottom}));
    }
}

TEST_F(ResizableTest, EdgesFollowFromTheFramesBeforeAndAfter)
{
    // Its edges are left 100, right 500, bottom 100 and top 400, with y growing upwards. A height
    // of 320 at y 100 therefore moves the top to 420, while the same height at y 80 keeps the top
    // at 400 and moves the bottom. In the last case all four edges move by 10, and bottom left is
    // the answer.
    appkit::Rect before = appkit::MakeRect(100, 100, 400, 300);
    struct Case {
        appkit::Rect after;
        int expected;
    } cases[] = {
        {appkit::MakeRect(80, 100, 420, 300), kResizeEdgeLeft},
        {appkit::MakeRect(100, 100, 420, 300), kResizeEdgeRight},
        {appkit::MakeRect(100, 100, 400, 320), kResizeEdgeTop},
        {appkit::MakeRect(100, 80, 400, 320), kResizeEdgeBottom},
        {appkit::MakeRect(100, 100, 420, 320), kResizeEdgeTopRight},
        {appkit::MakeRect(80, 100, 420, 320), kResizeEdgeTopLeft},
        {appkit::MakeRect(80, 80, 420, 320), kResizeEdgeBottomLeft},
        {appkit::MakeRect(100, 80, 420, 320), kResizeEdgeBottomRight},
        // Moved whole and grown: the first pair of moved edges names it.
        {appkit::MakeRect(90, 90, 420, 320), kResizeEdgeBottomLeft},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // The new frame comes first and the old one second; swapping them gives a different
        // comparison.
        EXPECT_EQ(LResizable::ResizeEdge(c.after, before), c.expected);
    }
}

TEST_F(ResizableTest, AHandlerWideningTheFrameIsAppliedAtOnceAndOnlyOnce)
{
    window.msgResizing = kMsgResizing;
    int width = 0, height = 0;
    window.GetWindowSize(width, height);
    // The least width is the present width, so any narrowing by the user is taken back in full.
    window.widenTo = width;
    {
        TraceCapture trace;
        // The drag offers a frame 60 narrower and the handler moves its right edge back out.
        // Applying that frame resizes the window and sends a second message, whose width is no
        // longer below widenTo, so the exchange ends there.
        ui::DragFrameEdge(*window.wndw, ui::FrameEdge::Right, -60, 0);
        int now = 0;
        window.GetWindowSize(now, height);
        EXPECT_EQ(now, width);
        EXPECT_EQ(trace.Count("Applying new frame"), 1);
        // The widened frame is offered again and left as it is.
        ASSERT_EQ(window.messages.size(), 2u);
        EXPECT_EQ(window.messages[1].rect.right - window.messages[1].rect.left, width);
    }
    // A handler that leaves the frame alone changes nothing more.
    window.widenTo = 0;
    window.messages.clear();
    // The first capture ended with its block, so this one sees only the second drag.
    TraceCapture trace;
    ui::DragFrameEdge(*window.wndw, ui::FrameEdge::Right, 50, 0);
    EXPECT_EQ(window.messages.size(), 1u);
    EXPECT_FALSE(trace.Contains("Applying new frame"));
    int now = 0;
    window.GetWindowSize(now, height);
    // Drags are in points and GetWindowSize answers in pixels; the plain sum holds at scale 1.
    // DISABLED_ScaleTwoChild covers the other case.
    EXPECT_EQ(now, width + 50);
}

TEST_F(ResizableTest, AUserResizeLaysOutForTheNewSizeAMoveDoesNot)
{
    int w = 0, h = 0;
    window.GetClientSize(w, h);
    // The title bar keeps its height, so the client area grows by the same 50 and 30 as the frame.
    ui::DragFrameEdge(*window.wndw, ui::FrameEdge::BottomRight, 50, 30);
    EXPECT_THAT(window.Layouts(), ElementsAre("LayoutControls " + std::to_string(w + 50) + " x " +
                                              std::to_string(h + 30) + " modal refused"));
    // The layout above was logged with modal refused, so this shows that the flag is given back
    // once the resize is over.
    EXPECT_TRUE(window.bCanLaunchModal);

    window.log.clear();
    appkit::Rect before = window.wndw->Frame();
    ui::DragWindow(*window.wndw, 40, 25);
    appkit::Rect after = window.wndw->Frame();
    EXPECT_EQ(after.origin.x, before.origin.x + 40);
    // Dragging down by 25 lowers the origin, because y grows upwards.
    EXPECT_EQ(after.origin.y, before.origin.y - 25);
    // Told of a resize that kept the size, the handler still does not lay out.
    window.EvWindowDidResize(window.wndw, before);
    EXPECT_THAT(window.Layouts(), IsEmpty());
}

TEST_F(ResizableTest, TheUserCannotDragBelowTheLeastSize)
{
    int leastWidth = 0, leastHeight = 0;
    window.GetWindowMinSizePixels(leastWidth, leastHeight);
    EXPECT_EQ(leastWidth, R(20 * window.charWidthPixels));
    EXPECT_EQ(leastHeight, R(10 * window.charHeightPixels));
    appkit::Rect before = window.wndw->Frame();
    // The pull has to be larger than the room between the opening size and the least size, or the
    // limit would not be reached.
    ui::DragFrameEdge(*window.wndw, ui::FrameEdge::TopLeft, 250, 250);
    appkit::Rect after = window.wndw->Frame();
    EXPECT_EQ(after.size.width, window.wndw->MinSize().width);
    EXPECT_EQ(after.size.height, window.wndw->MinSize().height);
    // The corner held gives way; the opposite one stays.
    EXPECT_EQ(after.MaxX(), before.MaxX());
    // MinY is the bottom edge, which lies opposite the top left corner being dragged.
    EXPECT_EQ(after.MinY(), before.MinY());
    int x = 0, y = 0, cw = 0, ch = 0;
    ui::ClientGeometry(*window.wndw, x, y, cw, ch);
    EXPECT_EQ(cw, (int)after.size.width);
}

TEST_F(ResizableTest, ZoomAndMiniaturiseBecomeCommandsWhenSet)
{
    // Not set: the window zooms as usual, from the window system's button too.
    ui::ClickMaximizeButton(*window.wndw);
    EXPECT_TRUE(window.wndw->IsZoomed());
    EXPECT_THAT(window.Commands(), IsEmpty());
    // Zoom toggles, so this second call brings the window back to its normal size for the steps
    // that follow.
    window.wndw->Zoom();
    EXPECT_FALSE(window.wndw->IsZoomed());

    window.cmdMaximize = kCmMaximize;
    window.cmdRestore = kCmRestore;
    window.cmdMinimize = kCmMinimize;
    window.log.clear();
    appkit::Rect before = window.wndw->Frame();
    ui::ClickMaximizeButton(*window.wndw);
    EXPECT_FALSE(window.wndw->IsZoomed());
    // With a command set, the click is turned into that command and the zoom itself is refused, so
    // the frame must be exactly as before.
    EXPECT_TRUE(window.wndw->Frame() == before);
    EXPECT_EQ(window.Commands(), std::vector<std::string>({"Command " + std::to_string(kCmMaximize)}));

    // A zoomed window is restored by its command.
    window.cmdMaximize = -1;
    // With cmdMaximize at -1 the zoom goes through even though the other two commands are still
    // set. This is how the test gets a zoomed window to restore.
    window.wndw->Zoom();
    ASSERT_TRUE(window.wndw->IsZoomed());
    window.log.clear();
    // The same call on a zoomed window now yields the restore command, and the window stays
    // zoomed: carrying out the command is left to whoever receives it.
    window.wndw->Zoom();
    EXPECT_TRUE(window.wndw->IsZoomed());
    EXPECT_EQ(window.Commands(), std::vector<std::string>({"Command " + std::to_string(kCmRestore)}));

    window.log.clear();
    window.wndw->Miniaturize();
    // The queue is run before the check so that the effects of miniaturising have arrived.
    ui::RunPending();
    EXPECT_EQ(window.Commands(), std::vector<std::string>({"Command " + std::to_string(kCmMinimize)}));
    window.wndw->Deminiaturize();
    ui::RunPending();
}

TEST_F(ResizableTest, CallsForAnotherWindowChangeNothing)
{
    window.msgResizing = kMsgResizing;
    window.cmdMaximize = kCmMaximize;
    RecordingWindow other;
    ASSERT_TRUE(other.Create());
    appkit::Rect frame = other.wndw->Frame();
    // Started after the other window is up, so the count of 3 covers just the three handler calls
    // below, one line for each.
    TraceCapture trace;
    // A 10 by 10 old size differs from the other window's size, so without the window check this
    // would count as a real resize and cause a layout.
    window.EvWindowDidResize(other.wndw, appkit::MakeRect(0, 0, 10, 10));
    EXPECT_FALSE(window.EvWindowShouldZoom(other.wndw, frame));
    window.EvWindowWillMiniaturize(other.wndw);
    EXPECT_EQ(trace.Count("Invalid window"), 3);
    EXPECT_THAT(window.messages, IsEmpty());
    EXPECT_THAT(window.Layouts(), IsEmpty());
    EXPECT_THAT(window.Commands(), IsEmpty());
    // The fixture's TearDown knows only its own window, so this one is destroyed by hand.
    other.DestroyCommon();
}

namespace {

// A resizable dialog that writes down its layouts and runs a step inside its run.
class TestResizableDialog : public LResizableDialog {
public:
    std::vector<std::string> log;
    // A modal Open does not return until the dialog closes, so the test's steps have to run from
    // inside it, through EvWindowReady.
    std::function<void()> onReady;

    // Closes a dialog that is still up, for instance when a failed assertion leaves the test early
    // with the modeless one open.
    ~TestResizableDialog()
    {
        if (IsWindowValid())
            LMacWindow::Close(IDCANCEL);
    }
    void EvWindowReady() override
    {
        // An empty std::function throws when called, and the modeless test sets none.
        if (onReady)
            onReady();
    }
    void LayoutControls(int width, int height) override
    {
        log.push_back("LayoutControls " + std::to_string(width) + " x " + std::to_string(height));
    }
};

} // namespace

TEST_F(WindowTest, AResizableDialogKeepsItsStoredSizeButIsCentred)
{
    // The section is the name later passed to Open. The stored width and height must win over the
    // 40 by 20 units given there, while the stored position must lose to centring.
    LUserSettingSetString("ResizableDialogTest", "Width", "500");
    LUserSettingSetString("ResizableDialogTest", "Height", "320");
    LUserSettingSetString("ResizableDialogTest", "X", "3");
    LUserSettingSetString("ResizableDialogTest", "Y", "4");
    TestResizableDialog dialog;
    // Starts as true so that false afterwards proves the second Open was reached and refused.
    bool secondOpen = true;
    int width = 0, height = 0, x = 0, y = 0;
    int leastWidth = 0, leastHeight = 0;
    unsigned style = 0;
    appkit::Rect visible{};
    appkit::Rect frame{};
    // Everything is measured in here because the window is gone once Open returns. The locals
    // captured by reference outlive the run, which takes place within Open.
    dialog.onReady = [&] {
        dialog.GetClientSize(width, height);
        dialog.GetWindowPosition(x, y);
        dialog.GetWindowMinSizePixels(leastWidth, leastHeight);
        style = dialog.wndw->StyleMask();
        frame = dialog.wndw->Frame();
        appkit::Screen screen;
        dialog.wndw->GetScreen(screen);
        visible = screen.visibleFrame;
        // Open again while open: only shown, no second run.
        secondOpen = dialog.Open(nullptr, "ResizableDialogTest", 40, 20, 30, 10);
        dialog.Close();
    };
    // Closed by Close(): a modal dialog's Cancel.
    EXPECT_FALSE(dialog.Open(nullptr, "ResizableDialogTest", 40, 20, 30, 10));
    EXPECT_FALSE(secondOpen);
    EXPECT_EQ(std::vector<int>({width, height}), std::vector<int>({500, 320}));
    // The least size comes from the last two arguments of Open, 30 by 10 character units, and not
    // from the settings.
    EXPECT_EQ(std::vector<int>({leastWidth, leastHeight}),
              std::vector<int>({R(30 * dialog.charWidthPixels), R(10 * dialog.charHeightPixels)}));
    EXPECT_EQ(style, kResizableStyle);
    EXPECT_NE(std::vector<int>({x, y}), std::vector<int>({3, 4}));
    // One point of tolerance, since half of an odd size falls between two whole positions.
    EXPECT_NEAR(frame.origin.x + frame.size.width / 2, visible.origin.x + visible.size.width / 2, 1);
    EXPECT_NEAR(frame.origin.y + frame.size.height / 2, visible.origin.y + visible.size.height / 2, 1);
    // Looks for one entry among possibly several, so the number of layouts during opening is left
    // free.
    EXPECT_THAT(dialog.log, testing::Contains("LayoutControls 500 x 320"));
    EXPECT_FALSE(dialog.IsWindowValid());
}

TEST_F(WindowTest, AResizableDialogTakesItsKeysAndClosesOnCommandW)
{
    TestResizableDialog dialog;
    bool closedByKey = false;
    dialog.onReady = [&] {
        ui::WaitExposed(*dialog.wndw);
        // Key code 13 with the Command modifier is the Command-W of the test's name.
        ui::KeyClick(*dialog.wndw, 13, appkit::kEventModifierCommand);
        closedByKey = !dialog.IsWindowValid();
        // If the key did not close the dialog, this ends the run; otherwise Open would wait for
        // ever instead of letting the test fail.
        if (!closedByKey)
            dialog.Close(IDOK);
    };
    EXPECT_FALSE(dialog.Open(nullptr, "ResizableDialogKeys", 40, 20, 30, 10));
    EXPECT_TRUE(closedByKey);
}

TEST_F(WindowTest, AModelessResizableDialogFloatsAndRelaysOutOnResize)
{
    TestResizableDialog dialog;
    ASSERT_TRUE(dialog.OpenModeless(nullptr, "ResizableModelessTest", 40, 20, 30, 10));
    ASSERT_TRUE(dialog.IsWindowValid());
    EXPECT_TRUE(dialog.wndw->IsPanel());
    // Unlike the modal dialog above, whose style is kResizableStyle alone, the modeless one can be
    // miniaturised too.
    EXPECT_EQ(dialog.wndw->StyleMask(), kResizableStyle | appkit::kWindowStyleMiniaturizable);
    ASSERT_TRUE(ui::WaitExposed(*dialog.wndw));
    ui::RunPending();
    // Open again: shown, nothing else.
    EXPECT_FALSE(dialog.OpenModeless(nullptr, "ResizableModelessTest", 40, 20, 30, 10));
    int w = 0, h = 0;
    dialog.GetClientSize(w, h);
    dialog.log.clear();
    ui::DragFrameEdge(*dialog.wndw, ui::FrameEdge::Right, 30, 0);
    // The log was cleared after the opening events, so exactly one layout is expected, with the
    // height unchanged.
    EXPECT_THAT(dialog.log, ElementsAre("LayoutControls " + std::to_string(w + 30) + " x " + std::to_string(h)));
    dialog.Close();
    EXPECT_FALSE(dialog.IsWindowValid());
}

// The DISABLED_ prefix keeps this out of an ordinary run, where the scale would be wrong; the test
// after it runs it on a scale 2 screen.
TEST_F(ResizableTest, DISABLED_ScaleTwoChild)
{
    ASSERT_EQ(window.GetBackingScaleFactor(), 2);
    window.msgResizing = kMsgResizing;
    int width = 0, height = 0;
    window.GetWindowSize(width, height);
    window.widenTo = width;
    // 30 points narrower, 20 taller: the message speaks in pixels, the widened frame comes back.
    ui::DragFrameEdge(*window.wndw, ui::FrameEdge::BottomRight, -30, 20);
    // The widened frame may be offered again, so the test asks for at least one message and checks
    // the first, which holds the user's own size.
    ASSERT_FALSE(window.messages.empty());
    EXPECT_EQ(window.messages[0].edge, kResizeEdgeBottomRight);
    const LResizeRect& got = window.messages[0].rect;
    EXPECT_EQ(std::vector<int>({got.right - got.left, got.bottom - got.top}),
              std::vector<int>({width - 60, height + 40}));
    int now = 0, nowHeight = 0;
    window.GetWindowSize(now, nowHeight);
    // At scale 2 the drag is 60 pixels narrower and 40 taller. A window of 800 by 600 is offered
    // as 740 by 640 and ends as 800 by 640: the width comes back, the height stays.
    EXPECT_EQ(std::vector<int>({now, nowHeight}), std::vector<int>({width, height + 40}));
}

TEST(Resizable, ResizesAtScaleTwoSpeakInPixels)
{
    ExpectPassesOnScreen("ResizableTest.DISABLED_ScaleTwoChild", "one-1440x900-2x");
}
