#pragma once
// TCP sockets and the blocking calls every network protocol is built on.
//
// Every Process... call runs on a long job's thread and takes the job's interface: the stop
// request is tested before any work and after every waiting slice (200 ms of poll on the one
// descriptor), so a stop ends any call within one slice (result LPROCESS_STOPPED). The time-out
// is a budget of empty slices: each slice in which nothing happened takes 200 ms off it, and an
// empty slice with 200 ms or less left fails the call (LPROCESS_FAILED, "Time-Out" in the trace);
// so a time-out of 0 still waits one slice. Errors, refusals and a peer that closed fail too. The
// calls never close the socket they are given, except a connect that does not succeed.
//
// A socket is used by one thread at a time; nothing here locks.

#include <poll.h>

#include <cstddef>
#include <cstdint>

#include "kitbase/gen/lprintf.h"
#include "kitbase/gen/lprocessinterface.h"
#include "kitbase/gen/ltypes.h"
#include "kitbase/net/lipaddress.h"

// One waiting slice.
#define LIPSOCKET_SLICE_MS 200u
// The buffers of every connected socket: large, so that uploads keep moving.
#define LIPSOCKET_SEND_BUFFER_BYTES 0x40000
#define LIPSOCKET_RECEIVE_BUFFER_BYTES 0x80000

// A socket descriptor, -1 when closed. Owns nothing.
class LIPSocketRef {
public:
    LIPSocketRef() = default;
    explicit LIPSocketRef(int descriptor) : s(descriptor) {}

    bool IsOpen() const { return s >= 0; }

    // SO_SNDBUF and SO_RCVBUF; the old and new sizes go to the trace.
    void SetSendBufferSizeBytes(int bytes);
    void SetReceiveBufferSizeBytes(int bytes);
    // -1 when the option cannot be read.
    int GetSendBufferSizeBytes() const;
    int GetReceiveBufferSizeBytes() const;

    int s = -1;
};

// A TCP socket passed by value; the receive and send calls take this form.
class LIPSocketTCPRef : public LIPSocketRef {
public:
    using LIPSocketRef::LIPSocketRef;
};

// A TCP socket that owns its descriptor: closed until a connect succeeds, closed when destroyed.
class LIPSocketTCP : public LIPSocketTCPRef {
public:
    LIPSocketTCP() = default;
    ~LIPSocketTCP() { Close(); }
    LIPSocketTCP(const LIPSocketTCP&) = delete;
    LIPSocketTCP& operator=(const LIPSocketTCP&) = delete;

    void Close();
};

// Connects to host text with an optional ":port" (else defaultPort): resolves it and tries each
// address in turn until one connects (0) or a stop (1); 2 when none does.
lprresult_t ProcessConnect(LProcessInterface& p, LIPSocketTCP& socket, const char* host, uint16_t defaultPort,
                           utimems_t timeOutMs);
// One non-blocking connect with the socket settings (non-blocking, the two buffers,
// close-on-exec); the old descriptor is closed first. An error or hang-up on the waiting socket
// is a refusal (2).
lprresult_t ProcessConnect(LProcessInterface& p, LIPSocketTCP& socket, const LIPAddressWithPort& address,
                           utimems_t timeOutMs);

// The connect by address with the given receive buffer; 0 keeps the system's size (which the
// system then tunes to the connection).
lprresult_t LIPSocketConnectAddress(LProcessInterface& p, LIPSocketTCP& socket, const LIPAddressWithPort& address,
                                    utimems_t timeOutMs, int receiveBufferBytes);

// Sends every byte; only slices in which the socket took nothing count against the time-out.
// Never raises SIGPIPE: a peer that went away is a send error.
lprresult_t ProcessSend(LProcessInterface& p, LIPSocketTCPRef socket, const void* data, size_t size,
                        utimems_t timeOutMs);
// Waits until the socket is readable (data or end of stream).
lprresult_t ProcessWaitForDataOrClose(LProcessInterface& p, LIPSocketTCPRef socket, utimems_t timeOutMs);
// Waits, then one receive of what has arrived (at most size). A size of 0 returns 0 at once.
lprresult_t ProcessRecvReady(LProcessInterface& p, LIPSocketTCPRef socket, void* buffer, size_t size,
                             size_t& received, utimems_t timeOutMs);
// Receives exactly size bytes; the time-out is the longest silence, not the whole transfer.
// received holds what did arrive, also on failure.
lprresult_t ProcessRecvBytes(LProcessInterface& p, LIPSocketTCPRef socket, void* buffer, size_t size,
                             size_t& received, utimems_t timeOutMs);
// Receives up to and including the first byte (not zero) of terminators, at most size bytes,
// leaving what follows in the socket.
lprresult_t ProcessRecvToCharacter(LProcessInterface& p, LIPSocketTCPRef socket, void* buffer, size_t size,
                                   size_t& received, const char* terminators, utimems_t timeOutMs);
// One text line without its LF (and a CR before it) into line (LSTR bytes, always terminated);
// a longer line is read to its end and cut to 259 characters. A peer that closes mid-line gives
// what came (0); 2 only when nothing of the line came.
lprresult_t ProcessRecvLine(LProcessInterface& p, LIPSocketTCPRef socket, char* line, utimems_t timeOutMs);
// The same without a length limit, appended to the writer's string.
lprresult_t ProcessRecvLineToWriter(LProcessInterface& p, LIPSocketTCPRef socket,
                                    LStringLongTemplateWriter<char>& writer, utimems_t timeOutMs);

// The poll behind every waiting slice; tests replace it to count the slices.
typedef int (*LIPSocketPollFunction)(struct pollfd* records, nfds_t count, int timeoutMs);
extern LIPSocketPollFunction gpfnLIPSocketPoll;
