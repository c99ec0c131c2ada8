// Waiting for data and receiving.
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "kitbase/gen/ldebug.h"
#include "kitbase/net/lipsocket.h"
#include "kitbase/net/lipsocketlines.h"
#include "kitbase/net/lipsocketslices.h"

namespace {

// One receive that an interruption does not end.
ssize_t Receive(int descriptor, void* buffer, size_t size, int flags)
{
    ssize_t n;
    do {
        n = recv(descriptor, buffer, size, flags | MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    return n;
}

} // namespace

lprresult_t ProcessWaitForDataOrClose(LProcessInterface& p, LIPSocketTCPRef socket, utimems_t timeOutMs)
{
    if (p.IsToStop())
        return LPROCESS_STOPPED;
    LIPSocketSlices slices(timeOutMs);
    for (;;) {
        if (!socket.IsOpen()) {
            LDebug::Log("ProcessWaitForDataOrClose socket closed", false);
            return LPROCESS_FAILED;
        }
        short events = 0;
        int ready = slices.Poll(socket.s, POLLIN, events);
        if (ready > 0)
            return LPROCESS_COMPLETE;
        if (ready < 0) {
            // The receive that follows reports the error.
            LTRACEUNIXERRORMSG("ProcessWaitForDataOrClose poll");
            return LPROCESS_COMPLETE;
        }
        if (p.IsToStop())
            return LPROCESS_STOPPED;
        if (!slices.EmptySlice("ProcessWaitForDataOrClose"))
            return LPROCESS_FAILED;
    }
}

lprresult_t ProcessRecvReady(LProcessInterface& p, LIPSocketTCPRef socket, void* buffer, size_t size,
                             size_t& received, utimems_t timeOutMs)
{
    received = 0;
    if (size == 0)
        return LPROCESS_COMPLETE;
    LASSERTTEXT(socket.IsOpen(), "s.IsOpen()");
    for (;;) {
        lprresult_t waited = ProcessWaitForDataOrClose(p, socket, timeOutMs);
        if (waited != LPROCESS_COMPLETE)
            return waited;
        ssize_t n = Receive(socket.s, buffer, size, 0);
        if (n > 0) {
            received = (size_t)n;
            return LPROCESS_COMPLETE;
        }
        if (n == 0) {
            LDebug::Log("ProcessRecvReady recv socket closed", false);
            return LPROCESS_FAILED;
        }
        // Readable, yet nothing to take after all: wait again.
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            LTRACEUNIXERRORMSG("ProcessRecvReady recv");
            return LPROCESS_FAILED;
        }
    }
}

lprresult_t ProcessRecvBytes(LProcessInterface& p, LIPSocketTCPRef socket, void* buffer, size_t size,
                             size_t& received, utimems_t timeOutMs)
{
    received = 0;
    char* at = static_cast<char*>(buffer);
    while (received < size) {
        size_t got = 0;
        lprresult_t result = ProcessRecvReady(p, socket, at + received, size - received, got, timeOutMs);
        received += got;
        if (result != LPROCESS_COMPLETE)
            return result;
    }
    return LPROCESS_COMPLETE;
}

lprresult_t ProcessRecvToCharacter(LProcessInterface& p, LIPSocketTCPRef socket, void* buffer, size_t size,
                                   size_t& received, const char* terminators, utimems_t timeOutMs)
{
    received = 0;
    if (size == 0)
        return LPROCESS_COMPLETE;
    LASSERTTEXT(socket.IsOpen(), "s.IsOpen()");
    const size_t nTerminators = terminators ? strlen(terminators) : 0;
    for (;;) {
        lprresult_t waited = ProcessWaitForDataOrClose(p, socket, timeOutMs);
        if (waited != LPROCESS_COMPLETE)
            return waited;
        ssize_t peeked = Receive(socket.s, buffer, size, MSG_PEEK);
        if (peeked == 0) {
            LDebug::Log("ProcessRecvToCharacter recv socket closed", false);
            return LPROCESS_FAILED;
        }
        if (peeked < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                continue;
            LTRACEUNIXERRORMSG("ProcessRecvToCharacter recv");
            return LPROCESS_FAILED;
        }
        const unsigned char* bytes = static_cast<const unsigned char*>(buffer);
        size_t take = (size_t)peeked;
        for (size_t i = 0; i < (size_t)peeked; i++)
            if (bytes[i] != 0 && memchr(terminators, bytes[i], nTerminators)) {
                take = i + 1;
                break;
            }
        // What was peeked is there: this takes it without waiting.
        ssize_t n = Receive(socket.s, buffer, take, 0);
        if (n <= 0) {
            LTRACEUNIXERRORMSG("ProcessRecvToCharacter recv");
            return LPROCESS_FAILED;
        }
        received = (size_t)n;
        return LPROCESS_COMPLETE;
    }
}

lprresult_t ProcessRecvLine(LProcessInterface& p, LIPSocketTCPRef socket, char* line, utimems_t timeOutMs)
{
    size_t length = 0;
    line[0] = 0;
    return LIPSocketRecvLinePieces(p, socket, timeOutMs, [&](const char* piece, size_t n) {
        size_t room = LSTR - 1 - length;
        if (n > room)
            n = room;
        memcpy(line + length, piece, n);
        length += n;
        line[length] = 0;
    });
}

lprresult_t ProcessRecvLineToWriter(LProcessInterface& p, LIPSocketTCPRef socket,
                                    LStringLongTemplateWriter<char>& writer, utimems_t timeOutMs)
{
    return LIPSocketRecvLinePieces(p, socket, timeOutMs,
                          [&](const char* piece, size_t n) { writer.AddCharacters(piece, n); });
}
