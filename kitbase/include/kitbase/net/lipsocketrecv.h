#pragma once
// The receiving steps the plain and the TLS socket share: waiting on the descriptor, one receive
// that an interruption does not end, taking plain bytes up to a terminator, and an exact count.
// Each socket's Process... calls are built on these; only what TLS changes is its own.

#include <sys/types.h>

#include <cstddef>

#include "kitbase/gen/lprocessinterface.h"
#include "kitbase/gen/ltypes.h"

// Waits slice by slice until the descriptor is ready for events (data, room, or its end): 0 ready,
// 1 stopped, 2 for a closed descriptor (-1, traced as the caller's "socket closed") or a spent
// budget. A poll error is traced and gives 0: the read or write that follows reports it.
lprresult_t LIPSocketWaitReady(LProcessInterface& p, int descriptor, short events, utimems_t timeOutMs,
                               const char* caller);

// One recv that does not wait, repeated while interrupted.
ssize_t LIPSocketReceive(int descriptor, void* buffer, size_t size, int flags);

// What one take from a readable descriptor came to.
enum class LIPSocketTake {
    kTaken,   // received holds the bytes taken
    kAgain,   // nothing there after all: wait again
    kClosed,  // the peer ended the stream in order (traced)
    kFailed,  // an error (traced)
};

// One receive of at most size bytes of what has arrived. caller names the traces.
LIPSocketTake LIPSocketReceiveSome(int descriptor, void* buffer, size_t size, size_t& received, const char* caller);

// Peeks at most size bytes and takes (removes from the socket) those up to and including the first
// byte that is not zero and is one of terminators, or all that it peeked; later bytes stay in the
// socket. caller names the traces.
LIPSocketTake LIPSocketTakeToCharacter(int descriptor, void* buffer, size_t size, const char* terminators,
                                       size_t& received, const char* caller);

// Exactly size bytes through the socket's ProcessRecvReady, the full time-out for each wait (it is
// the longest silence, not the whole transfer); received holds what came, also on failure.
template <class Socket>
lprresult_t LIPSocketRecvExactly(LProcessInterface& p, Socket&& socket, void* buffer, size_t size, size_t& received,
                                 utimems_t timeOutMs)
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
