/*
 * Gives running work one interface for reporting errors, status and progress and for waiting, with
 * several ways to answer it. The base class turns the endless waits into timed ones with
 * LINFINITE, formats text for SetError and SetStatus, and ignores the reports themselves.
 * LProcessInterfaceVoid really waits but never asks to stop, while LProcessInterfaceNested hands
 * its calls to a parent. The sub-process variant also shifts the level and rescales the progress
 * on the way up, so chained objects add up their changes.
 */
#include "kitbase/gen/lprocessinterface.h"

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "kitbase/gen/lsignalobject.h"

namespace {
constexpr size_t kFormatBufferSize = 8192;
}

lprresult_t LProcessInterface::ProcessWaitUntilStopped()
{
    return ProcessWait(LINFINITE);
}

lprresult_t LProcessInterface::ProcessWaitSignalForever(LSignalObjectRef signal)
{
    return ProcessWaitSignal(signal, LINFINITE);
}

lprresult_t LProcessInterface::ProcessWaitSignalObjectGroupForever(LSignalObjectGroup& group)
{
    return ProcessWaitSignalObjectGroup(group, LINFINITE);
}

void LProcessInterface::SetError(const char*) {}
void LProcessInterface::SetStatus(const char*, int) {}
void LProcessInterface::SetProgress(double) {}
void LProcessInterface::SetProgressIndeterminateOn() {}
void LProcessInterface::SetProgressIndeterminateOff() {}
void LProcessInterface::ResetDelayWarningTimer() {}

// Formats on the stack and passes the result to SetError, so the text is valid only during that
// call and an implementation that keeps it must copy it. Anything beyond 8191 characters is cut,
// and a null format gives an empty text.
void LProcessInterface::SetErrorF(const char* format, ...)
{
    char text[kFormatBufferSize];
    va_list args;
    va_start(args, format);
    if (!format)
        format = "";
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    SetError(text);
}

// Works as SetErrorF does, with the same limit; the level comes first here because the variable
// arguments must come last, while SetStatus takes it second.
void LProcessInterface::SetStatusF(int level, const char* format, ...)
{
    char text[kFormatBufferSize];
    va_list args;
    va_start(args, format);
    if (!format)
        format = "";
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    SetStatus(text, level);
}

bool LProcessInterfaceVoid::IsToStop()
{
    return false;
}

lprresult_t LProcessInterfaceVoid::ProcessWait(utimems_t ms)
{
    struct timespec left;
    left.tv_sec = (time_t)(ms / 1000u);
    // The remainder is below 1000, so tv_nsec stays under the one billion nanosleep accepts: 2500
    // ms becomes 2 s and 500000000 ns.
    left.tv_nsec = (long)(ms % 1000u) * 1000000L;
    // A signal handler can end the sleep early with EINTR. nanosleep then stores the time left in
    // the same struct, so the next round sleeps only the rest and not the whole period again.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
    return LPROCESS_COMPLETE;
}

// The bool of the wait becomes a result code: false gives LPROCESS_FAILED, and LPROCESS_STOPPED
// never comes from this class.
lprresult_t LProcessInterfaceVoid::ProcessWaitSignal(LSignalObjectRef signal, utimems_t ms)
{
    return signal.WaitSignal(ms) ? LPROCESS_COMPLETE : LPROCESS_FAILED;
}

lprresult_t LProcessInterfaceVoid::ProcessWaitSignalObjectGroup(LSignalObjectGroup& group, utimems_t ms)
{
    return group.WaitSignalGroup(ms) ? LPROCESS_COMPLETE : LPROCESS_FAILED;
}

bool LProcessInterfaceNested::IsToStop()
{
    return parent.IsToStop();
}

lprresult_t LProcessInterfaceNested::ProcessWait(utimems_t ms)
{
    return parent.ProcessWait(ms);
}

lprresult_t LProcessInterfaceNested::ProcessWaitSignal(LSignalObjectRef signal, utimems_t ms)
{
    return parent.ProcessWaitSignal(signal, ms);
}

lprresult_t LProcessInterfaceNested::ProcessWaitSignalObjectGroup(LSignalObjectGroup& group, utimems_t ms)
{
    return parent.ProcessWaitSignalObjectGroup(group, ms);
}

// The endless waits go to the parent's functions of the same name instead of through the base
// class's LINFINITE versions, so a parent that handles them in its own way is respected.
lprresult_t LProcessInterfaceNested::ProcessWaitUntilStopped()
{
    return parent.ProcessWaitUntilStopped();
}

lprresult_t LProcessInterfaceNested::ProcessWaitSignalForever(LSignalObjectRef signal)
{
    return parent.ProcessWaitSignalForever(signal);
}

lprresult_t LProcessInterfaceNested::ProcessWaitSignalObjectGroupForever(LSignalObjectGroup& group)
{
    return parent.ProcessWaitSignalObjectGroupForever(group);
}

void LProcessInterfaceNested::SetError(const char* text)
{
    parent.SetError(text);
}

void LProcessInterfaceNested::SetStatus(const char* text, int level)
{
    parent.SetStatus(text, level);
}

void LProcessInterfaceNested::SetProgress(double fraction)
{
    parent.SetProgress(fraction);
}

void LProcessInterfaceNested::ResetDelayWarningTimer()
{
    parent.ResetDelayWarningTimer();
}

// Each sub-process layer moves the status one level down: level 0 reaches the parent as 1, and as
// 2 through two such layers.
void LProcessInterfaceSubProcess::SetStatus(const char* text, int level)
{
    parent.SetStatus(text, level + 1);
}

// Maps 0..1 onto the parent's range from offset to offset + scale. With offset 0.5 and scale 0.25,
// a fraction of 0.5 is reported as 0.625.
void LProcessInterfaceSubProcess::SetProgress(double fraction)
{
    parent.SetProgress(fraction * scale + offset);
}

void LProcessInterfaceQueueItem::SetStatus(const char* text, int level)
{
    parent.SetStatus(text, level);
}

// Starts as null, so it must be assigned before anything calls through it.
LProcessAsExeFunction gpfnLProcessAsExeImpl = nullptr;

// Returns string literals, which the caller must not free. A value that is neither complete nor
// stopped is named as failed, even an unknown one.
const char* LProcessResultName(lprresult_t result)
{
    switch (result) {
    case LPROCESS_COMPLETE:
        return "LPROCESS_COMPLETE";
    case LPROCESS_STOPPED:
        return "LPROCESS_STOPPED";
    default:
        return "LPROCESS_FAILED";
    }
}
