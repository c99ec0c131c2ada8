/*
 * Sends and posts inter-window messages to a window's view and checks which windows receive them,
 * on which thread and in what order. A window takes part once HandleInterWinMessage has put it
 * into gIOSEventHandlerList, a table that outlives each test, and drops out when it unbinds or
 * closes. A send has been handled when it returns, while a post waits in the main loop, so the
 * tests look at what was recorded before and after they run that loop. Several tests change the
 * table or the window between posting and delivery, because that is where a message could reach
 * the wrong window.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "kitbase/ios/lioseventhandler.h"
#include "kitbase/unix/lthreadidentity.h"
#include "mac/lwindowtestsupport.h"
#include "platform/appkit/view.h"
#include "platform/corefoundation/runloop.h"
#include "support/tracecapture.h"
#include "support/waithelpers.h"

namespace {

// A received message together with the thread it was handled on, so that one comparison checks
// content, order and thread.
struct Message {
    int id;
    long data1;
    long data2;
    bool onMainThread;
    bool operator==(const Message& other) const
    {
        return id == other.id && data1 == other.data1 && data2 == other.data2 &&
               onMainThread == other.onMainThread;
    }
};

// A window that receives inter-window messages and writes them down.
class MessageWindow : public RecordingWindow, public LInterWinMessageHandler {
public:
    std::vector<Message> messages;
    // Runs inside the handler, after the message is stored, so a hook can read messages.back().
    std::function<void()> onMessage;

    void EvInterWinMessage(int messageId, long data1, long data2) override
    {
        messages.push_back(Message{messageId, data1, data2, LIsMainThread()});
        if (onMessage)
            onMessage();
    }
    // The id does not filter what arrives: a window bound with 1 also gets messages 5 or 99. It
    // must not be negative, or nothing is bound.
    void Bind(int messageId = 1) { HandleInterWinMessage(*this, messageId); }
};

// A window object with a bare view and no platform window: enough to fill the table.
class BareWindow final : public LWindow, public LInterWinMessageHandler {
public:
    // The object holds its own reference to the view and releases it in the destructor.
    BareWindow() { hwndDlg = new appkit::View(appkit::MakeRect(0, 0, 10, 10)); }
    ~BareWindow()
    {
        // Unbinds while the view still exists, so the table keeps no record of a released one. For
        // a window a test has already unbound, this second call is traced and changes nothing.
        InterWinMessageHandlerDestroy();
        hwndDlg->Release();
        hwndDlg = nullptr;
    }
    void EvInterWinMessage(int, long, long) override {}
};

class InterWinMessageTest : public WindowTest {
protected:
    // The tests use absolute positions and counts, such as WindowAt(0) or 1024 records, which a
    // leftover binding would shift. A failed assertion here skips the test's body.
    void SetUp() override
    {
        WindowTest::SetUp();
        ASSERT_EQ(gIOSEventHandlerList.Count(), 0u) << "a window of an earlier test is still bound";
    }
};

} // namespace

TEST_F(InterWinMessageTest, PostReturnsBeforeTheHandlerRunsAndSendAfter)
{
    MessageWindow window;
    ASSERT_TRUE(window.Create());
    window.Bind();
    EXPECT_TRUE(LCocoaWindow::PostInterWinMessage(window.hwndDlg, 1, 11, 12));
    EXPECT_TRUE(window.messages.empty());
    // On the main thread a send runs the handler directly, so message 2 overtakes message 1, which
    // still waits for the loop.
    EXPECT_TRUE(LCocoaWindow::SendInterWinMessage(window.hwndDlg, 2, 21, 22));
    EXPECT_THAT(window.messages, testing::ElementsAre(Message{2, 21, 22, true}));
    ui::RunPending();
    EXPECT_THAT(window.messages, testing::ElementsAre(Message{2, 21, 22, true}, Message{1, 11, 12, true}));
}

TEST_F(InterWinMessageTest, AWindowBoundForSeveralIdsHasOneRecordAndReceivesEveryId)
{
    MessageWindow window;
    ASSERT_TRUE(window.Create());
    window.Bind(1);
    window.Bind(2);
    // Records are counted per window, not per id: the second Bind adds none.
    EXPECT_EQ(gIOSEventHandlerList.Count(), 1u);
    EXPECT_TRUE(LCocoaWindow::SendInterWinMessage(window.hwndDlg, 99, 0, 0));
    ASSERT_EQ(window.messages.size(), 1u);
    EXPECT_EQ(window.messages[0].id, 99);
}

TEST_F(InterWinMessageTest, PostsFromAWorkerArriveOnTheMainThreadInPostingOrder)
{
    MessageWindow window;
    ASSERT_TRUE(window.Create());
    window.Bind();
    // Taken on the main thread, so the worker uses its own handle and never reads the window
    // object.
    LWindowHandle view = window.hwndDlg;
    const int kCount = 300;
    std::atomic<int> refused{0};
    std::thread worker([&] {
        for (int i = 0; i < kCount; i++)
            if (!LCocoaWindow::PostInterWinMessage(view, 5, i, -i))
                refused++;
    });
    // Joining before the loop runs shows that a post does not wait for the main thread: all 300
    // are accepted while nothing is being delivered.
    worker.join();
    EXPECT_EQ(refused.load(), 0);
    ASSERT_TRUE(RunUntil([&] { return window.messages.size() == (size_t)kCount; }));
    // The second value is the negated index, so mixed-up arguments show: for i = 7 the message
    // must be {5, 7, -7}.
    for (int i = 0; i < kCount; i++)
        EXPECT_EQ(window.messages[i], (Message{5, i, -i, true})) << i;
}

TEST_F(InterWinMessageTest, ASendFromAWorkerReturnsOnlyAfterTheMainThreadHandledIt)
{
    MessageWindow window;
    ASSERT_TRUE(window.Create());
    window.Bind();
    LWindowHandle view = window.hwndDlg;
    std::atomic<bool> returned{false};
    // Starts as true so that the test also fails if the hook never runs.
    bool returnedWhenHandled = true;
    window.onMessage = [&] { returnedWhenHandled = returned.load(); };
    bool sent = false;
    std::thread worker([&] {
        sent = LCocoaWindow::SendInterWinMessage(view, 3, 30, 31);
        returned = true;
    });
    // The loop has to run before the join. The send waits for the main thread, so joining first
    // would leave each thread waiting for the other.
    ASSERT_TRUE(RunUntil([&] { return returned.load(); }));
    worker.join();
    EXPECT_TRUE(sent);
    EXPECT_FALSE(returnedWhenHandled);
    EXPECT_THAT(window.messages, testing::ElementsAre(Message{3, 30, 31, true}));
}

TEST_F(InterWinMessageTest, MessagesToAWindowClosedBeforeDeliveryAreDropped)
{
    MessageWindow closing;
    MessageWindow closed;
    ASSERT_TRUE(closing.Create());
    ASSERT_TRUE(closed.Create());
    closing.Bind();
    closed.Bind();
    EXPECT_TRUE(LCocoaWindow::PostInterWinMessage(closing.hwndDlg, 1, 0, 0));
    EXPECT_TRUE(LCocoaWindow::PostInterWinMessage(closed.hwndDlg, 1, 0, 0));
    LWindowHandle closedView = closed.hwndDlg;
    // Set after the post was accepted, so the message has to be dropped at delivery although the
    // window is still bound.
    closing.bClosing = true;
    // Closed without unbinding: the window's end takes its binding with it.
    closed.Close(IDOK);
    EXPECT_EQ(closed.pWindow, nullptr);
    ui::RunPending();
    closing.bClosing = false;
    EXPECT_TRUE(closing.messages.empty());
    EXPECT_TRUE(closed.messages.empty());
    // The record left is that of the window marked as closing: the flag stops delivery but does
    // not unbind.
    EXPECT_EQ(gIOSEventHandlerList.Count(), 1u);
    (void)closedView;
}

TEST_F(InterWinMessageTest, UnbindingTheFirstOfThreeKeepsTheOthersInOrderAndDropsOnlyItsMessages)
{
    MessageWindow a, b, c;
    for (MessageWindow* w : {&a, &b, &c}) {
        ASSERT_TRUE(w->Create());
        w->Bind();
    }
    // Both messages are queued before the table changes. Unbinding a then moves b from 0 to 1's
    // predecessor place and c from 2 to 1, and c's message must still find its window.
    EXPECT_TRUE(LCocoaWindow::PostInterWinMessage(a.hwndDlg, 10, 0, 0));
    EXPECT_TRUE(LCocoaWindow::PostInterWinMessage(c.hwndDlg, 30, 0, 0));
    a.InterWinMessageHandlerDestroy();
    EXPECT_EQ(gIOSEventHandlerList.WindowAt(0), &b);
    EXPECT_EQ(gIOSEventHandlerList.WindowAt(1), &c);
    EXPECT_EQ(gIOSEventHandlerList.WindowAt(2), nullptr);
    // Rebinding puts a window at the end.
    a.Bind();
    EXPECT_EQ(gIOSEventHandlerList.WindowAt(2), &a);
    ui::RunPending();
    // The message for a belonged to its old binding; b now holds a's old record and gets nothing.
    EXPECT_TRUE(a.messages.empty());
    EXPECT_TRUE(b.messages.empty());
    ASSERT_EQ(c.messages.size(), 1u);
    EXPECT_EQ(c.messages[0].id, 30);
    // A new post reaches b at its new position, so the earlier silence came from a's old binding
    // and not from b's record.
    EXPECT_TRUE(LCocoaWindow::PostInterWinMessage(b.hwndDlg, 20, 0, 0));
    ui::RunPending();
    ASSERT_EQ(b.messages.size(), 1u);
}

TEST_F(InterWinMessageTest, UnbindingTwiceIsTracedAndChangesNothing)
{
    MessageWindow window;
    ASSERT_TRUE(window.Create());
    window.Bind();
    window.InterWinMessageHandlerDestroy();
    // Capture starts after the first unbinding, so the line found below comes from the second.
    TraceCapture trace;
    window.InterWinMessageHandlerDestroy();
    EXPECT_TRUE(trace.Contains("LInterWinMessageHandler is destroyed or not initialized"));
    EXPECT_TRUE(trace.ErrorLines().empty());
    EXPECT_FALSE(LCocoaWindow::PostInterWinMessage(window.hwndDlg, 1, 0, 0));
}

TEST_F(InterWinMessageTest, ANegativeIdBindsNothing)
{
    MessageWindow window;
    ASSERT_TRUE(window.Create());
    TraceCapture trace;
    // The refused call leaves no record, so the send further down returns false although the
    // window exists.
    window.HandleInterWinMessage(window, -5);
    EXPECT_TRUE(trace.Contains("iMessageId >= 0"));
    EXPECT_EQ(gIOSEventHandlerList.Count(), 0u);
    EXPECT_FALSE(LCocoaWindow::SendInterWinMessage(window.hwndDlg, 1, 0, 0));
}

TEST_F(InterWinMessageTest, IdMinusOneRunsOrQueuesTheCommandWithoutABinding)
{
    RecordingWindow window;
    ASSERT_TRUE(window.Create());
    std::vector<int> details;
    // With id -1 the first value is the command and the second its detail. This window is no
    // message handler and is never bound.
    window.onMine = [&](int detail) { details.push_back(detail); };
    EXPECT_TRUE(LCocoaWindow::SendInterWinMessage(window.hwndDlg, -1, kCmMine, 5));
    EXPECT_THAT(details, testing::ElementsAre(5));
    EXPECT_TRUE(LCocoaWindow::PostInterWinMessage(window.hwndDlg, -1, kCmMine, 6));
    // Still just 5: the post is queued even on the main thread, while the send before it ran at
    // once.
    EXPECT_THAT(details, testing::ElementsAre(5));
    LWindowHandle view = window.hwndDlg;
    // Posted after 6, so the worker's command must also arrive after it.
    std::thread worker([&] { LCocoaWindow::PostInterWinMessage(view, -1, kCmMine, 7); });
    worker.join();
    ASSERT_TRUE(RunUntil([&] { return details.size() == 3; }));
    EXPECT_THAT(details, testing::ElementsAre(5, 6, 7));

    TraceCapture trace;
    EXPECT_FALSE(LCocoaWindow::SendInterWinMessage(nullptr, -1, kCmMine, 8));
    EXPECT_TRUE(trace.Contains("Window is invalid"));
}

TEST_F(InterWinMessageTest, At1024BoundWindowsTheNextIsRefusedUntilOneUnbinds)
{
    std::vector<std::unique_ptr<BareWindow>> windows;
    // Fills positions 0 to 1023 in the order of the vector, which the position checks below rely
    // on.
    for (size_t i = 0; i < LIOSEventHandlerList::kMaxWindows; i++) {
        windows.push_back(std::make_unique<BareWindow>());
        windows.back()->HandleInterWinMessage(*windows.back(), 1);
    }
    EXPECT_EQ(gIOSEventHandlerList.Count(), 1024u);
    BareWindow extra;
    {
        TraceCapture trace;
        extra.HandleInterWinMessage(extra, 1);
        EXPECT_TRUE(trace.Contains("Failed, too many windows registered"));
        EXPECT_TRUE(trace.Contains("LIOSEventHandler::Install: failed; cannot find or install window record"));
    }
    EXPECT_EQ(gIOSEventHandlerList.Count(), 1024u);
    // A refused binding leaves the window unreachable, while the last window that did fit still
    // accepts posts.
    EXPECT_FALSE(LCocoaWindow::PostInterWinMessage(extra.hwndDlg, 1, 0, 0));
    EXPECT_TRUE(LCocoaWindow::PostInterWinMessage(windows.back()->hwndDlg, 1, 0, 0));

    // Removing position 0 moves the others down by one: windows[1] lands at 0, and the freed place
    // at 1023 goes to extra.
    windows.front()->InterWinMessageHandlerDestroy();
    extra.HandleInterWinMessage(extra, 1);
    EXPECT_EQ(gIOSEventHandlerList.WindowAt(1023), &extra);
    EXPECT_EQ(gIOSEventHandlerList.WindowAt(0), windows[1].get());
    EXPECT_TRUE(LCocoaWindow::PostInterWinMessage(extra.hwndDlg, 1, 0, 0));
    extra.InterWinMessageHandlerDestroy();
    // Two accepted posts are still queued, one for the last window and one for extra. Their
    // targets are destroyed or unbound before the loop runs, so delivery must cope with both.
    windows.clear();
    ui::RunPending();
}

// Binds and unbinds on the main thread while a worker posts: the table is scanned under its
// lock, so every post to the window that stays bound arrives, once and in order.
TEST_F(InterWinMessageTest, BindingAndUnbindingWhileAWorkerPostsLosesNothing)
{
    MessageWindow steady;
    ASSERT_TRUE(steady.Create());
    steady.Bind();
    LWindowHandle view = steady.hwndDlg;
    std::vector<std::unique_ptr<BareWindow>> others;
    for (int i = 0; i < 20; i++)
        others.push_back(std::make_unique<BareWindow>());
    const int kCount = 2000;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        // The results are not checked here; a refused or lost post shows up as a message missing
        // from the count below.
        for (int i = 0; i < kCount; i++)
            LCocoaWindow::PostInterWinMessage(view, 1, i, 0);
        done = true;
    });
    while (!done.load()) {
        // Bound before the steady window and unbound again: its record moves back and forth.
        for (auto& other : others)
            other->HandleInterWinMessage(*other, 1);
        for (auto& other : others)
            other->InterWinMessageHandlerDestroy();
        // Delivers between the rounds, so that lookups for delivery also meet a table that keeps
        // changing while the worker posts.
        cf::RunLoop::RunOnce(0);
    }
    worker.join();
    ASSERT_TRUE(RunUntil([&] { return steady.messages.size() == (size_t)kCount; }));
    // One lost or repeated message shifts all that follow, so the first mismatch ends the test.
    for (int i = 0; i < kCount; i++)
        ASSERT_EQ(steady.messages[i].data1, i);
}

// A posted text travels as a copy: the sender may overwrite its buffer at once, and a message
// whose window is gone takes its copy with it.
TEST_F(InterWinMessageTest, PostedTextIsACopyTheSenderMayReuseAtOnce)
{
    MessageWindow window;
    ASSERT_TRUE(window.Create());
    window.Bind();
    std::vector<std::string> texts;
    // The first value carries the address of the posted copy. It is turned into a string inside
    // the handler, so the test does not rely on the copy outliving the call.
    window.onMessage = [&] { texts.push_back(reinterpret_cast<const char*>(window.messages.back().data1)); };
    char buffer[LSTR] = "/recordings/2024-03-07 142509.wav";
    std::thread worker([&] {
        EXPECT_TRUE(LCocoaWindow::PostInterWinMessageText(window.hwndDlg, 4, buffer, 9));
        snprintf(buffer, sizeof buffer, "%s", "/recordings/2024-03-07 142510.wav");
        EXPECT_TRUE(LCocoaWindow::PostInterWinMessageText(window.hwndDlg, 4, buffer, 9));
        // The last byte stays zero, so the buffer remains a terminated string. Had a message kept
        // the sender's pointer, its text would read as a row of x.
        memset(buffer, 'x', sizeof buffer - 1);
    });
    worker.join();
    ui::RunPending();
    EXPECT_THAT(texts, testing::ElementsAre("/recordings/2024-03-07 142509.wav", "/recordings/2024-03-07 142510.wav"));
    EXPECT_EQ(window.messages.back().data2, 9);

    MessageWindow gone;
    ASSERT_TRUE(gone.Create());
    gone.Bind();
    EXPECT_TRUE(LCocoaWindow::PostInterWinMessageText(gone.hwndDlg, 4, "dropped", 0));
    // Unbound with the text still queued: the message was accepted, yet it must not be delivered.
    gone.InterWinMessageHandlerDestroy();
    ui::RunPending();
    EXPECT_TRUE(gone.messages.empty());
    EXPECT_FALSE(LCocoaWindow::PostInterWinMessageText(nullptr, 4, "nowhere", 0));
}
