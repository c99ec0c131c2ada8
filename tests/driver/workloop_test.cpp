// The work loop waiting in a source of its own (as the sound server's system side has the tick's
// thread wait in its main loop): timers keep their deadlines, commands and wakes reach the source,
// a command asked for from the source's own handling runs at once, and the clock takes over again
// when the source is let go of.

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "platform/kernel/iokit.h"
#include "platform/kernel/kernlib.h"

namespace {

// A source over two pipes: one for wakes, one for "the server's" events, whose handler runs on
// the loop's thread.
class PipeSource : public kern::IOWaitSource {
public:
    PipeSource() { ok = pipe(wakeFds) == 0 && pipe(eventFds) == 0; }
    ~PipeSource() override
    {
        for (int fd : {wakeFds[0], wakeFds[1], eventFds[0], eventFds[1]})
            if (fd >= 0)
                close(fd);
    }
    void Wait(uint64_t deadlineNs) override
    {
        waits++;
        deadlines.store(deadlineNs);
        int timeoutMs = -1;
        if (deadlineNs != UINT64_MAX) {
            const uint64_t now = kern::UptimeNanoseconds();
            timeoutMs = deadlineNs > now ? int((deadlineNs - now + 999999) / 1000000) : 0;
        }
        struct pollfd p[2] = {{wakeFds[0], POLLIN, 0}, {eventFds[0], POLLIN, 0}};
        if (poll(p, 2, timeoutMs) <= 0)
            return;
        char byte;
        if (p[0].revents & POLLIN)
            (void)!read(wakeFds[0], &byte, 1);
        if (p[1].revents & POLLIN) {
            (void)!read(eventFds[0], &byte, 1);
            if (onEvent)
                onEvent();
        }
    }
    void Wake() override
    {
        wakes++;
        (void)!write(wakeFds[1], "w", 1);
    }
    void Event() { (void)!write(eventFds[1], "e", 1); }

    bool ok = false;
    int wakeFds[2] = {-1, -1};
    int eventFds[2] = {-1, -1};
    std::function<void()> onEvent;
    std::atomic<int> waits{0};
    std::atomic<int> wakes{0};
    std::atomic<uint64_t> deadlines{0};
};

struct Fired {
    std::atomic<int> count{0};
    std::atomic<uint64_t> at{0};
};

template <class Predicate>
bool Eventually(Predicate done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace

TEST(DriverWorkLoop, ASourceItWaitsInKeepsTheTimersCommandsAndWakesUntilTheClockTakesOver)
{
    PipeSource source;
    ASSERT_TRUE(source.ok);
    kern::IOWorkLoop* loop = kern::IOWorkLoop::workLoop();
    ASSERT_NE(loop, nullptr);
    static Fired fired;
    fired.count = 0;
    kern::IOTimerEventSource* timer =
        kern::IOTimerEventSource::timerEventSource(nullptr, [](kern::OSObject*, kern::IOTimerEventSource*) {
            fired.at = kern::UptimeNanoseconds();
            fired.count++;
        });
    ASSERT_EQ(loop->addEventSource(timer), kern::kIOReturnSuccess);
    loop->runCommandAndWait([&] { loop->setWaitSource(&source); });

    // A deadline: the source is asked to wait until it, and the timer fires then, not before.
    const uint64_t deadline = kern::UptimeNanoseconds() + 30000000;
    timer->wakeAtTimeNs(deadline);
    ASSERT_TRUE(Eventually([] { return fired.count.load() == 1; }));
    EXPECT_GE(fired.at.load(), deadline);
    EXPECT_GT(source.waits.load(), 0);

    // Nothing armed: the source waits without a deadline, and a command from another thread
    // wakes it (else this would never return).
    ASSERT_TRUE(Eventually([&] { return source.deadlines.load() == UINT64_MAX; }));
    bool ran = false;
    loop->runCommandAndWait([&] { ran = true; });
    EXPECT_TRUE(ran);

    // The source's own handling asks for a command and waits for it: it runs there and then.
    std::atomic<bool> handled{false};
    std::thread::id handledOn;
    source.onEvent = [&] {
        loop->runCommandAndWait([&] { handledOn = std::this_thread::get_id(); });
        handled = true;
    };
    std::thread::id loopThread;
    loop->runCommandAndWait([&] { loopThread = std::this_thread::get_id(); });
    source.Event();
    ASSERT_TRUE(Eventually([&] { return handled.load(); }));
    EXPECT_EQ(handledOn, loopThread);

    // Let go of: the clock again, the source is never asked to wait any more.
    loop->runCommandAndWait([&] { loop->setWaitSource(nullptr); });
    const int waits = source.waits.load();
    timer->wakeAtTimeNs(kern::UptimeNanoseconds() + 20000000);
    ASSERT_TRUE(Eventually([] { return fired.count.load() == 2; }));
    loop->runCommandAndWait([] {});
    EXPECT_EQ(source.waits.load(), waits);

    loop->removeEventSource(timer);
    timer->release();
    loop->release();
}

// The engine's tick sets its timer's next time from the timer's own action: the loop looks at the
// deadlines again before it waits, so each time is kept without waking the source (which would
// cost the sound server's main loop a write and a read of its wake-up pipe every tick).
TEST(DriverWorkLoop, ATimerSetAgainFromItsOwnActionKeepsItsTimesWithoutWakingTheSource)
{
    PipeSource source;
    ASSERT_TRUE(source.ok);
    kern::IOWorkLoop* loop = kern::IOWorkLoop::workLoop();
    ASSERT_NE(loop, nullptr);
    constexpr int kFires = 5;
    constexpr uint64_t kPeriodNs = 10000000;
    static PipeSource* watched = nullptr;
    static std::atomic<int> fires{0};
    static std::atomic<int> wakesAtFirst{0};
    static uint64_t deadlines[kFires];
    static uint64_t firedAt[kFires];
    watched = &source;
    fires = 0;
    kern::IOTimerEventSource* timer =
        kern::IOTimerEventSource::timerEventSource(nullptr, [](kern::OSObject*, kern::IOTimerEventSource* sender) {
            const int n = fires.load();
            firedAt[n] = kern::UptimeNanoseconds();
            if (n == 0)
                wakesAtFirst = watched->wakes.load();
            if (n + 1 < kFires) {
                deadlines[n + 1] = deadlines[n] + kPeriodNs;
                sender->wakeAtTimeNs(deadlines[n + 1]);
            }
            fires = n + 1;
        });
    ASSERT_EQ(loop->addEventSource(timer), kern::kIOReturnSuccess);
    loop->runCommandAndWait([&] { loop->setWaitSource(&source); });
    deadlines[0] = kern::UptimeNanoseconds() + kPeriodNs;
    timer->wakeAtTimeNs(deadlines[0]);
    ASSERT_TRUE(Eventually([] { return fires.load() == kFires; }));
    for (int i = 0; i < kFires; i++)
        EXPECT_GE(firedAt[i], deadlines[i]) << i;
    EXPECT_EQ(source.wakes.load(), wakesAtFirst.load()) << "no wake after the first time was set";
    EXPECT_GE(source.waits.load(), kFires) << "the source waited for each time";

    loop->runCommandAndWait([&] { loop->setWaitSource(nullptr); });
    loop->removeEventSource(timer);
    timer->release();
    loop->release();
}
