/*
 * Checks how notifications posted from any thread reach a handler on the main thread, and that
 * none arrive once the handler has detached or been destroyed. Plain notifications go through
 * PostQueueNotify, which calls the handler directly on the main thread and queues from a worker;
 * NotifyData queues on both and carries a copy of the data. Queued deliveries wait until the main
 * loop runs, so the tests post, usually join the worker, and then call RunPending before they
 * count.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "kitbase/ios/lthreadqueuednotify.h"
#include "kitbase/unix/lthreadidentity.h"
#include "platform/corefoundation/runloop.h"
#include "support/tracecapture.h"

using cf::RunLoop;

namespace {

// Runs the loop until everything posted before now has been delivered: posts go in order, so
// a marker posted last runs last.
void RunPending()
{
    bool marker = false;
    ASSERT_TRUE(RunLoop::Post([&] { marker = true; }));
    ASSERT_TRUE(RunLoop::RunUntil([&] { return marker; }, 30000));
}

// The loop is prepared before a test posts anything to it.
class QueuedNotifyTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(RunLoop::Prepare()); }
    // What a test left queued (drain completions) runs before the next test.
    void TearDown() override { RunPending(); }
};

class Counter : public LThreadQueuedNotify {
public:
    // Detaches while the object is still a whole Counter. Once this destructor has finished, a
    // late delivery would no longer find this class's EvNotify.
    ~Counter() override { ThreadQueuedNotifyDestroy(); }
    void EvNotify() override
    {
        if (!LIsMainThread())
            offMain++;
        if (detached)
            afterDetach++;
        calls++;
    }
    std::atomic<int> calls{0};
    std::atomic<int> offMain{0};
    // A plain bool, as are the counts after detaching: the tests set it on the main thread, where
    // EvNotify is expected to run as well.
    bool detached = false;
    int afterDetach = 0;
};

// Keeps hasData apart from bytes, because a null pointer and an empty copy both leave bytes empty.
struct Delivery {
    unsigned int id;
    bool hasData;
    std::vector<unsigned char> bytes;
    size_t length;
    bool onMain;
};

class Recorder : public LQueuedNotifyDataHandler {
public:
    // The vector is not owned and must outlive the recorder, so the tests declare it first.
    explicit Recorder(std::vector<Delivery>* deliveries) : log(deliveries) {}
    void EvNotify(unsigned int id, const void* data, size_t length) override
    {
        Delivery d{id, data != nullptr, {}, length, LIsMainThread()};
        // With a null pointer the length is a plain number and no size; copying 12345 bytes from
        // null would be invalid.
        if (data)
            d.bytes.assign((const unsigned char*)data, (const unsigned char*)data + length);
        log->push_back(d);
    }
    std::vector<Delivery>* log;
};

} // namespace

TEST_F(QueuedNotifyTest, OnTheMainThreadTheHandlerRunsInsideThePost)
{
    Counter counter;
    counter.PostQueueNotify();
    EXPECT_EQ(counter.calls.load(), 1);
    // Running the loop shows that the direct call did not queue a second delivery as well.
    RunPending();
    EXPECT_EQ(counter.calls.load(), 1);
}

TEST_F(QueuedNotifyTest, FromAWorkerTheHandlerRunsLaterOnTheMainThreadOncePerPost)
{
    Counter counter;
    std::thread([&] {
        for (int i = 0; i < 3; i++)
            counter.PostQueueNotify();
    }).join();
    // Nothing has run yet: the main thread has not run its loop.
    EXPECT_EQ(counter.calls.load(), 0);
    RunPending();
    // Three posts give three calls; they are not merged into one while they wait.
    EXPECT_EQ(counter.calls.load(), 3);
    EXPECT_EQ(counter.offMain.load(), 0);
}

TEST_F(QueuedNotifyTest, DataIsCopiedWhenPosted)
{
    std::vector<Delivery> log;
    Recorder recorder(&log);
    LQueuedNotifyDataSender sender(&recorder);
    std::thread([&] {
        unsigned char buffer[4] = {1, 2, 3, 4};
        sender.NotifyData(7, buffer, 4);
        // Overwritten while the first message is still queued, so the 1, 2, 3, 4 expected below
        // can only come from a copy.
        memset(buffer, 0xEE, sizeof(buffer));
        sender.NotifyData(3, nullptr, 12345);
        sender.NotifyData(9, buffer, 0);
    }).join();
    RunPending();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].id, 7u);
    EXPECT_TRUE(log[0].hasData);
    EXPECT_EQ(log[0].length, 4u);
    EXPECT_EQ(log[0].bytes, (std::vector<unsigned char>{1, 2, 3, 4}));
    // Without a buffer the length carries a plain integer.
    EXPECT_EQ(log[1].id, 3u);
    EXPECT_FALSE(log[1].hasData);
    EXPECT_EQ(log[1].length, 12345u);
    // An empty copy still arrives as data.
    EXPECT_EQ(log[2].id, 9u);
    EXPECT_TRUE(log[2].hasData);
    EXPECT_EQ(log[2].length, 0u);
    for (const Delivery& d : log)
        EXPECT_TRUE(d.onMain);
}

TEST_F(QueuedNotifyTest, DataPostedOnTheMainThreadIsQueuedToo)
{
    std::vector<Delivery> log;
    Recorder recorder(&log);
    LQueuedNotifyDataSender sender(&recorder);
    int value = 42;
    sender.NotifyData(1, &value, sizeof(value));
    // Unlike PostQueueNotify, NotifyData does not call the handler from within the post on the
    // main thread.
    EXPECT_TRUE(log.empty());
    RunPending();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].length, sizeof(value));
}

TEST_F(QueuedNotifyTest, PostsFromWorkersArriveInPostingOrder)
{
    constexpr int kWorkers = 3;
    constexpr unsigned kPosts = 1000;
    std::vector<Delivery> log;
    Recorder recorder(&log);
    LQueuedNotifyDataSender sender(&recorder);
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; w++)
        workers.emplace_back([&, w] {
            for (unsigned i = 0; i < kPosts; i++) {
                // Gone at the end of each pass, long before the loop delivers it, so each message
                // depends on its own copy.
                unsigned value = i;
                sender.NotifyData((unsigned)w, &value, sizeof(value));
            }
        });
    for (auto& t : workers)
        t.join();
    RunPending();
    ASSERT_EQ(log.size(), kWorkers * kPosts);
    // Holds the value due next from each worker. Workers may interleave freely, but each one's
    // values must run from 0 to 999: worker 0's value 0, worker 2's 0 and worker 0's 1 pass in
    // that order, while worker 0 starting with 1 fails.
    std::vector<unsigned> next(kWorkers, 0);
    for (const Delivery& d : log) {
        // Checked before the id is used as an index into next.
        ASSERT_LT(d.id, (unsigned)kWorkers);
        ASSERT_TRUE(d.onMain);
        unsigned value;
        ASSERT_EQ(d.bytes.size(), sizeof(value));
        memcpy(&value, d.bytes.data(), sizeof(value));
        ASSERT_EQ(value, next[d.id]) << "worker " << d.id;
        next[d.id]++;
    }
}

TEST_F(QueuedNotifyTest, NothingQueuedArrivesAfterDetaching)
{
    TraceCapture capture;
    auto counter = std::make_unique<Counter>();
    std::thread([&] {
        for (int i = 0; i < 5; i++)
            counter->PostQueueNotify();
    }).join();
    // Detaches with five posts still queued; they are discarded when the loop runs, with one trace
    // line each.
    counter->ThreadQueuedNotifyDestroy();
    counter->detached = true;
    // A post during the drain is refused; one on the main thread does nothing.
    std::thread([&] { counter->PostQueueNotify(); }).join();
    counter->PostQueueNotify();
    RunPending();
    EXPECT_EQ(counter->calls.load(), 0);
    // The line comes from the worker's post. The one made on the main thread during the drain
    // leaves no trace.
    EXPECT_EQ(capture.Count("**Already draining messages"), 1);
    EXPECT_EQ(capture.Count("  Draining messages"), 5);
    EXPECT_EQ(capture.Count("  Notified"), 1);
    // After the drain a post is silently lost.
    std::thread([&] { counter->PostQueueNotify(); }).join();
    RunPending();
    EXPECT_EQ(counter->calls.load(), 0);
    // Still 1: the post made after the drain was lost without a further line.
    EXPECT_EQ(capture.Count("**Already draining messages"), 1);
}

TEST_F(QueuedNotifyTest, DestroyedHandlerReceivesNothingStillQueued)
{
    std::vector<Delivery> log;
    auto recorder = std::make_unique<Recorder>(&log);
    LQueuedNotifyDataSender sender(recorder.get());
    std::thread([&] {
        for (unsigned i = 0; i < 10; i++)
            sender.NotifyData(i, &i, sizeof(i));
    }).join();
    // Destroyed with ten messages queued. The sender still exists but is not used again.
    recorder.reset();
    RunPending();
    EXPECT_TRUE(log.empty());
}

TEST_F(QueuedNotifyTest, WorkerPostingWhileTheReceiverDetaches)
{
    Counter counter;
    std::atomic<bool> stop{false};
    std::atomic<int> posted{0};
    std::thread worker([&] {
        while (!stop.load()) {
            counter.PostQueueNotify();
            posted++;
        }
    });
    // Waits for 100 calls, so that detaching happens while posts are known to be flowing.
    ASSERT_TRUE(RunLoop::RunUntil([&] { return counter.calls.load() >= 100; }, 30000));
    counter.ThreadQueuedNotifyDestroy();
    counter.detached = true;
    stop = true;
    // The worker uses counter by reference, so it must have ended before the counter is destroyed.
    worker.join();
    RunPending();
    // The second pass runs whatever the deliveries of the first have queued in turn.
    RunPending();
    EXPECT_EQ(counter.afterDetach, 0);
    EXPECT_EQ(counter.offMain.load(), 0);
    // Posts made around or after the detaching may be lost, so fewer calls than posts are fine;
    // more would mean a post was delivered twice.
    EXPECT_LE(counter.calls.load(), posted.load());
}

TEST_F(QueuedNotifyTest, SenderWithoutHandlerDoesNothing)
{
    TraceCapture capture;
    // Built without a handler, so the post has no receiver and must end without an error line.
    LQueuedNotifyDataSender sender;
    int value = 1;
    sender.NotifyData(1, &value, sizeof(value));
    RunPending();
    EXPECT_TRUE(capture.ErrorLines().empty());
}
