// Waiting for data and receiving.
#include "kitbase/net/lipsocketrecv.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "kitbase/gen/ldebug.h"
#include "kitbase/net/lipsocket.h"
#include "kitbase/net/lipsocketlines.h"
#include "kitbase/net/lipsocketslices.h"

lprresult_t LIPSocketWaitReady(LProcessInterface& p, int descriptor, short events, utimems_t timeOutMs,
                               const char* caller)
{
    if (p.IsToStop())
        return LPROCESS_STOPPED;
    LIPSocketSlices slices(timeOutMs);
    for (;;) {
        if (descriptor < 0) {
            LDebug::Log(caller, " socket closed", false);
            return LPROCESS_FAILED;
        }
        short returned = 0;
        int ready = slices.Poll(descriptor, events, returned);
        if (ready > 0)
            return LPROCESS_COMPLETE;
        if (ready < 0) {
            // The read or write that follows reports the error.
            LTRACEUNIXERRORMSG(caller);
            return LPROCESS_COMPLETE;
        }
        if (p.IsToStop())
            return LPROCESS_STOPPED;
        if (!slices.EmptySlice(caller))
            return LPROCESS_FAILED;
    }
}

ssize_t LIPSocketReceive(int descriptor, void* buffer, size_t size, int flags)
{
    ssize_t n;
    do {
        n = recv(descriptor, buffer, size, flags | MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    return n;
}

LIPSocketTake LIPSocketReceiveSome(int descriptor, void* buffer, size_t size, size_t& received, const char* caller)
{
    received = 0;
    ssize_t n = LIPSocketReceive(descriptor, buffer, size, 0);
    if (n > 0) {
        received = (size_t)n;
        return LIPSocketTake::kTaken;
    }
    if (n == 0) {
        LDebug::Log(caller, " recv socket closed", false);
        return LIPSocketTake::kClosed;
    }
    // Readable, yet nothing to take after all: wait again.
    if (errno == EAGAIN || errno == EWOULDBLOCK)
        return LIPSocketTake::kAgain;
    LTRACEUNIXERRORMSG(caller);
    return LIPSocketTake::kFailed;
}

LIPSocketTake LIPSocketTakeToCharacter(int descriptor, void* buffer, size_t size, const char* terminators,
                                       size_t& received, const char* caller)
{
    received = 0;
    ssize_t peeked = LIPSocketReceive(descriptor, buffer, size, MSG_PEEK);
    if (peeked == 0) {
        LDebug::Log(caller, " recv socket closed", false);
        return LIPSocketTake::kClosed;
    }
    if (peeked < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return LIPSocketTake::kAgain;
        LTRACEUNIXERRORMSG(caller);
        return LIPSocketTake::kFailed;
    }
    const size_t nTerminators = terminators ? strlen(terminators) : 0;
    const unsigned char* bytes = static_cast<const unsigned char*>(buffer);
    size_t take = (size_t)peeked;
    for (size_t i = 0; i < (size_t)peeked; i++)
        if (bytes[i] != 0 && memchr(terminators, bytes[i], nTerminators)) {
            take = i + 1;
            break;
        }
    // What was peeked is there: this takes it without waiting.
    ssize_t n = LIPSocketReceive(descriptor, buffer, take, 0);
    if (n <= 0) {
        LTRACEUNIXERRORMSG(caller);
        return LIPSocketTake::kFailed;
    }
    received = (size_t)n;
    return LIPSocketTake::kTaken;
}

namespace {

// Waits until the socket is readable, then runs take (one step on the descriptor) until it takes
// something (0) or fails (2).
template <class Take>
lprresult_t WaitAndTake(LProcessInterface& p, LIPSocketTCPRef socket, utimems_t timeOutMs, Take take)
{
    LASSERTTEXT(socket.IsOpen(), "s.IsOpen()");
    for (;;) {
        lprresult_t waited = ProcessWaitForDataOrClose(p, socket, timeOutMs);
        if (waited != LPROCESS_COMPLETE)
            return waited;
        switch (take()) {
        case LIPSocketTake::kTaken:
            return LPROCESS_COMPLETE;
        case LIPSocketTake::kAgain:
            continue;
        case LIPSocketTake::kClosed:
        case LIPSocketTake::kFailed:
            return LPROCESS_FAILED;
        }
    }
}

} // namespace

lprresult_t ProcessWaitForDataOrClose(LProcessInterface& p, LIPSocketTCPRef socket, utimems_t timeOutMs)
{
    return LIPSocketWaitReady(p, socket.s, POLLIN, timeOutMs, "ProcessWaitForDataOrClose");
}

lprresult_t ProcessRecvReady(LProcessInterface& p, LIPSocketTCPRef socket, void* buffer, size_t size,
                             size_t& received, utimems_t timeOutMs)
{
    received = 0;
    if (size == 0)
        return LPROCESS_COMPLETE;
    return WaitAndTake(p, socket, timeOutMs,
                       [&] { return LIPSocketReceiveSome(socket.s, buffer, size, received, "ProcessRecvReady"); });
}

lprresult_t ProcessRecvBytes(LProcessInterface& p, LIPSocketTCPRef socket, void* buffer, size_t size,
                             size_t& received, utimems_t timeOutMs)
{
    return LIPSocketRecvExactly(p, socket, buffer, size, received, timeOutMs);
}

lprresult_t ProcessRecvToCharacter(LProcessInterface& p, LIPSocketTCPRef socket, void* buffer, size_t size,
                                   size_t& received, const char* terminators, utimems_t timeOutMs)
{
    received = 0;
    if (size == 0)
        return LPROCESS_COMPLETE;
    return WaitAndTake(p, socket, timeOutMs, [&] {
        return LIPSocketTakeToCharacter(socket.s, buffer, size, terminators, received, "ProcessRecvToCharacter");
    });
}

lprresult_t ProcessRecvLine(LProcessInterface& p, LIPSocketTCPRef socket, char* line, utimems_t timeOutMs)
{
    return LIPSocketRecvLine(p, socket, line, timeOutMs);
}

lprresult_t ProcessRecvLineToWriter(LProcessInterface& p, LIPSocketTCPRef socket,
                                    LStringLongTemplateWriter<char>& writer, utimems_t timeOutMs)
{
    return LIPSocketRecvLineToWriter(p, socket, writer, timeOutMs);
}
