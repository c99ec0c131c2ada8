/*
 * These tests exercise an event built on a pair of pipe descriptors, and a group that waits on
 * several such events at once. A signal stays set from Signal until Reset, and waiting never
 * clears it, so one set can wake many threads as well as those that start waiting later. The
 * threaded tests first check that a waiter is still blocked, then set a signal and join the
 * threads. Failure paths are checked through the captured trace text, so the capture must exist
 * before the calls whose output is counted.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "kitbase/gen/lsignalobject.h"
#include "support/descriptors.h"
#include "support/tracecapture.h"

TEST(SignalObject, SetTestWaitReset)
{
    LSignalObject so;
    EXPECT_FALSE(so.IsSignaled());
    // With nothing set, the wait has to run out its 20 ms and give false.
    EXPECT_FALSE(so.WaitSignal(20));

    so.Signal();
    EXPECT_TRUE(so.IsSignaled());
    EXPECT_TRUE(so.WaitSignal(100));
    // Waiting does not consume the event.
    EXPECT_TRUE(so.WaitSignal(0));

    // Two sets need one reset; a reset of a clear signal returns at once.
    so.Signal();
    so.Reset();
    EXPECT_FALSE(so.IsSignaled());
    so.Reset();
    EXPECT_FALSE(so.IsSignaled());

    // A reference sees and resets the same event.
    LSignalObjectRef ref = so;
    so.Signal();
    EXPECT_TRUE(ref.IsSignaled());
    ref.Reset();
    EXPECT_FALSE(so.IsSignaled());
}

TEST(SignalObject, BothEndsAreNonBlockingAndCloseOnExec)
{
    LSignalObject so;
    for (int fd : so.filedes) {
        ASSERT_GE(fd, 0);
        EXPECT_TRUE(fcntl(fd, F_GETFL) & O_NONBLOCK);
        EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
    }
}

TEST(SignalObject, ManySetsOnAFullPipeStaySetAndOneResetClears)
{
    LSignalObject so;
    // The count is above 65536, the usual pipe capacity in bytes on Linux, so even one byte per
    // set would fill the pipe. A set on a full pipe must neither block nor lose the signaled
    // state.
    for (int i = 0; i < 70000; i++)
        so.Signal();
    EXPECT_TRUE(so.IsSignaled());
    // One reset has to empty the whole pipe. Reading only a single chunk would leave bytes behind
    // and the signal would still look set.
    so.Reset();
    EXPECT_FALSE(so.IsSignaled());
}

TEST(SignalObject, DualAndTripleWaitsSeeEveryMember)
{
    LSignalObject a, b, c;
    EXPECT_FALSE(a.WaitSignalDual(b, 20));
    EXPECT_FALSE(a.WaitSignalTriple(b, c, 20));
    LSignalObject* members[] = {&a, &b, &c};
    for (LSignalObject* set : members) {
        set->Signal();
        EXPECT_TRUE(a.WaitSignalTriple(b, c, 1000));
        // The waits without a timeout are called only while one of their members is set; with none
        // set they would hang the test.
        EXPECT_TRUE(a.WaitSignalTripleForever(b, c));
        if (set != &c) {
            EXPECT_TRUE(a.WaitSignalDual(b, 1000));
            EXPECT_TRUE(a.WaitSignalDualForever(b));
        } else {
            // The dual wait covers a and b only, so c being set must not satisfy it. A timeout of
            // 0 just asks for the current state.
            EXPECT_FALSE(a.WaitSignalDual(b, 0));
        }
        EXPECT_TRUE(set->IsSignaled());
        // The member is cleared before the next round; otherwise a left set from round one would
        // make the checks for b pass on their own.
        set->Reset();
    }
}

TEST(SignalObject, OneSetWakesEveryWaiterAndLaterOnes)
{
    LSignalObject so;
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 6; i++)
        waiters.emplace_back([&] {
            // Each thread waits through a temporary reference of its own, so six references share
            // one event.
            if (LSignalObjectRef(so).WaitSignal(LINFINITE))
                woken++;
        });
    // Nobody wakes before the set.
    EXPECT_FALSE(so.WaitSignal(50));
    // The 50 ms wait above also gives the six threads time to start and block, so a count of 0
    // here means something.
    EXPECT_EQ(woken.load(), 0);

    so.Signal();
    for (std::thread& t : waiters)
        t.join();
    EXPECT_EQ(woken.load(), 6);

    // This thread starts after the set and nothing has reset the event, so its endless wait must
    // return at once and bring the count to 7.
    std::thread late([&] {
        if (so.WaitSignal(LINFINITE))
            woken++;
    });
    late.join();
    EXPECT_EQ(woken.load(), 7);
}

namespace {
// The body is empty because only the interruption matters. Without a handler, the default action
// of SIGUSR1 would end the process.
void IgnoreSignal(int) {}
} // namespace

TEST(SignalObject, WaitGoesOnAfterAnInterruption)
{
    // A handler without SA_RESTART makes poll fail with EINTR.
    struct sigaction action = {}, saved = {};
    action.sa_handler = IgnoreSignal;
    sigemptyset(&action.sa_mask);
    // The previous action is kept in saved and put back at the end, since signal handlers are
    // shared by the whole process.
    sigaction(SIGUSR1, &action, &saved);

    LSignalObject so, ready;
    // -1 means the wait has not returned yet, 0 that it returned false and 1 that it returned
    // true.
    std::atomic<int> result{-1};
    std::thread waiter([&] {
        ready.Signal();
        result = so.WaitSignal(LINFINITE) ? 1 : 0;
    });
    // The handshake makes sure the thread is running before it is sent signals. It sets ready just
    // before it waits, so the first signal may still come too early; twenty signals 5 ms apart
    // make it very likely that some hit the blocked wait.
    ASSERT_TRUE(ready.WaitSignal(10000));
    for (int i = 0; i < 20; i++) {
        pthread_kill(waiter.native_handle(), SIGUSR1);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Still -1: the interruptions ended the wait neither as a success nor as a failure.
    EXPECT_EQ(result.load(), -1);
    so.Signal();
    waiter.join();
    EXPECT_EQ(result.load(), 1);
    sigaction(SIGUSR1, &saved, nullptr);
}

TEST(SignalObject, FailedPipeLeavesAnInertSignal)
{
    TraceCapture capture;
    {
        ExhaustedDescriptors exhausted;
        ASSERT_TRUE(exhausted.IsExhausted());
        // The object has to be made after the descriptors are used up, so that its pipe fails.
        // This is the first failed attempt, and the Make call further down is the second, which
        // gives the trace count of 2.
        LSignalObject so;
        EXPECT_EQ(so.filedes[0], -1);
        EXPECT_EQ(so.filedes[1], -1);
        EXPECT_FALSE(so.IsMade());
        // Without descriptors a set is lost, a wait gives false and a reset returns, all without
        // harm to a later Make.
        so.Signal();
        EXPECT_FALSE(so.IsSignaled());
        EXPECT_FALSE(so.WaitSignal(10));
        so.Reset();
        // Its owner may try again once descriptors are free.
        EXPECT_FALSE(so.Make());
        exhausted.Release();
        // Each failed attempt is traced (read back now that the capture can open its file).
        EXPECT_EQ(capture.Count("LSignalObject::LSignalObject-- EFault(14) EMFILE(24), ENFILE(23), errno(24): "), 2)
            << capture.Text();
        EXPECT_TRUE(so.Make());
        EXPECT_TRUE(so.IsMade());
        so.Signal();
        EXPECT_TRUE(so.IsSignaled());
    }
}

TEST(SignalObjectGroup, WaitsOnAnyMember)
{
    LSignalObject members[16];
    LSignalObjectGroup group;
    for (LSignalObject& so : members)
        group.Add(so);
    ASSERT_EQ(group.GetCount(), 16u);

    // The waiter reports through a second signal because the main thread can wait on that with a
    // timeout, which a join does not offer.
    LSignalObject answer;
    std::thread waiter([&] {
        if (group.WaitSignalGroup(LINFINITE))
            answer.Signal();
    });
    EXPECT_FALSE(answer.WaitSignal(50));
    EXPECT_FALSE(group.IsSignaled());

    members[11].Signal();
    EXPECT_TRUE(answer.WaitSignal(LINFINITE));
    waiter.join();
    EXPECT_TRUE(group.IsSignaled());

    // The group has no state of its own: once its one set member is cleared, the group is clear
    // too.
    members[11].Reset();
    answer.Reset();
    EXPECT_FALSE(group.IsSignaled());
    for (LSignalObject& so : members)
        EXPECT_FALSE(so.IsSignaled());
}

TEST(SignalObjectGroup, SeveralThreadsWaitOnOneGroupAtOnce)
{
    // Each wait polls records of its own; a shared poll array would be written by every waiter
    // at once (the thread sanitizer sees that race).
    LSignalObject members[4];
    LSignalObjectGroup group;
    for (LSignalObject& so : members)
        group.Add(so);
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; i++)
        waiters.emplace_back([&] {
            // The short selects make the polls of the four threads overlap. Their results are
            // ignored, because the member may be set during any round.
            for (int round = 0; round < 50; round++)
                group.Select(1);
            if (group.WaitSignalGroup(LINFINITE))
                woken++;
        });
    // No handshake is needed before this set. It is never reset, so a thread that reaches its
    // endless wait later still returns.
    members[2].Signal();
    for (auto& t : waiters)
        t.join();
    EXPECT_EQ(woken.load(), 4);
    EXPECT_TRUE(group.IsSignaled());
}

TEST(SignalObjectGroup, TracesItsWaits)
{
    LSignalObject so;
    LSignalObjectGroup group;
    group.Add(so);
    TraceCapture capture;
    EXPECT_FALSE(group.WaitSignalGroup(5));
    EXPECT_EQ(capture.Count("  LSignalObjectGroup::WaitSignalGroup uTimeOut=5"), 1) << capture.Text();
    // The same timeout shows up in a Select line, so the group wait passes it on to Select.
    EXPECT_EQ(capture.Count("  LSignalObjectGroup::Select uTimeOut=5"), 1);
    EXPECT_TRUE(capture.ErrorLines().empty());
}

TEST(SignalObjectGroup, EmptyGroupIsNeverSignaled)
{
    LSignalObjectGroup group;
    TraceCapture capture;
    EXPECT_FALSE(group.IsSignaled());
    EXPECT_FALSE(group.Select(10));
    // The two calls above give two Select reports but only one failed assertion.
    EXPECT_EQ(capture.Count("**LSignalObjectGroup::Select No objects in group"), 2) << capture.Text();
    EXPECT_EQ(capture.Count("ASSERTION FAILED GetCount() != 0"), 1);
}

TEST(SignalObjectGroup, HoldsAtMost256)
{
    LSignalObject so;
    LSignalObjectGroup group;
    TraceCapture capture;
    // The same signal is added 256 times and each one counts, so duplicates are not merged.
    for (int i = 0; i < 256; i++)
        group.Add(so);
    EXPECT_TRUE(capture.ErrorLines().empty());
    // The 257th is refused: the count stays at 256 and one error is traced.
    group.Add(so);
    EXPECT_EQ(group.GetCount(), 256u);
    EXPECT_EQ(capture.Count("**LSignalObjectGroup::Add exceeds maximum allowed signals"), 1);
}

TEST(SignalObjectGroup, DescriptorsInOrderAndCopiesAreIndependent)
{
    LSignalObject a, b, c;
    LSignalObjectGroup group;
    group.Add(a);
    group.Add(b);

    // A waiter that adds a signal of its own works on a copy.
    LSignalObjectGroup local = group;
    local.Add(c);
    EXPECT_EQ(group.GetCount(), 2u);
    EXPECT_EQ(local.GetCount(), 3u);
    c.Signal();
    EXPECT_TRUE(local.Select(0));
    EXPECT_FALSE(group.Select(0));

    LVector<int> fds;
    local.GetFileDescriptors(fds);
    ASSERT_EQ(fds.Size, 3u);
    // Descriptors come out in the order of the Add calls, and it is the first of each pair, in
    // pipe order the read end, that a caller would poll.
    EXPECT_EQ(fds[0], a.filedes[0]);
    EXPECT_EQ(fds[1], b.filedes[0]);
    EXPECT_EQ(fds[2], c.filedes[0]);
}
