/*
 * Runs ThreadFunction on a kernel thread and ends it by request. Start clears both signals and
 * launches ThreadCallback, which raises soStopped once the function has returned; StopThreadTimed
 * raises soStopRequest and waits for that. The handle stays until Join, so a thread whose stop
 * timed out can still be waited for.
 */
#include "lthread.h"

#include "ldebug.h"
#include "platform/kernel/kernthread.h"

namespace kvad {

LThread::LThread()
{
    LTRACEF("LThread::LThread");
}

LThread::~LThread()
{
    LTRACEF("LThread::~LThread");
    // The derived part is already destroyed here, so StopRequested is the empty base version; a
    // derived class's thread has to be stopped and joined before its destructor runs.
    StopThreadTimed(50);
    Join();
}

void LThread::Start(int priority)
{
    LTRACEF("LThread::Start");
    if (thread) {
        if (bActive.load()) {
            LTRACEF("LThread::Start called when currently active");
            return;
        }
        LTRACEF("LThread::Start killing an inactive kernel thread");
        Join();
    }
    soStopped.Set(false);
    soStopRequest.Set(false);
    // Set before the thread exists, or a function that returns at once would have its false
    // overwritten.
    bActive.store(true);
    // Kept only: the thread runs at the default priority.
    iPriority = priority;
    thread = kern::kernel_thread_start(ThreadCallback, this);
    if (!thread) {
        LDEBUGF("LThread::Start kernel_thread_start failed");
        bActive.store(false);
    }
}

void LThread::ThreadCallback(void* p)
{
    LTRACEF("LThread::ThreadCallback thread starting ...");
    LThread* self = static_cast<LThread*>(p);
    if (!self) {
        LDEBUGF("LThread::ThreadCallback Callback this pointer p is NULL!");
        return;
    }
    self->ThreadFunction();
    LTRACEF("LThread::ThreadCallback ... thread stopped.");
    self->bActive.store(false);
    self->soStopped.Set(true);
}

void LThread::StopThreadTimed(unsigned int ms)
{
    LTRACEF("LThread::StopThreadTimed: %u", ms);
    if (!thread)
        return;
    // Raised before StopRequested, so a thread woken there finds the request.
    soStopRequest.Set(true);
    StopRequested();
    // The flag is looked at, so a thread that ended before the wait is seen at once.
    if (soStopped.WaitSet(ms)) {
        Join();
    } else {
        LDEBUGF("LThread::StopThreadTimed wait stop signal timed out!");
        // The function may still be running; thread is kept for a later Join.
        bActive.store(false);
    }
}

void LThread::Join()
{
    if (!thread)
        return;
    kern::kernel_thread_join(thread);
    thread = nullptr;
}

} // namespace kvad
