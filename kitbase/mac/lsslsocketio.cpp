// Sending and receiving on the socket that can carry TLS.
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

#include "kitbase/gen/lclock.h"
#include "kitbase/gen/ldebug.h"
#include "kitbase/mac/lsslsocket.h"
#include "kitbase/net/lipsocketlines.h"
#include "kitbase/net/lipsocketrecv.h"
#include "kitbase/net/lipsocketslices.h"
#include "platform/security/tls.h"

namespace {

// ProcessRecvAll's step, and the most an exact receive into a vector reserves ahead of what came
// (a length the peer announces is not memory to hand it before the bytes arrive).
constexpr size_t kRecvAllStepBytes = 32768;
constexpr size_t kReserveAheadBytes = 1 << 20;

// What a TLS read waits for: usually data, now and then room to write (a key update).
short ReadEvents(LSSLSocketTCPRef s)
{
    // A plain socket waits for input only. The session is asked anew before each wait, because its
    // answer can change from one read to the next.
    return s.context && sec::TLSWantsWrite(s.context) ? POLLOUT : POLLIN;
}

// Before each read: the socket must be open and its context (when it has one) connected; unless
// the context holds decrypted bytes already, the descriptor is waited for.
lprresult_t WaitToRead(LProcessInterface& p, LSSLSocketTCPRef s, utimems_t timeOutMs, const char* caller)
{
    if (!s.IsOpen()) {
        LDebug::Log(caller, " socket closed", false);
        return LPROCESS_FAILED;
    }
    // A context that is not (or no longer) connected passes nothing.
    if (s.context && s.GetConnectionState() != LSSL_STATE_CONNECTED) {
        LTRACEF("%s not connected (%s)", caller, s.GetStateName());
        return LPROCESS_FAILED;
    }
    // These bytes have already left the descriptor. Polling it could wait for the whole time-out
    // while the data sits in memory.
    if (s.context && sec::TLSGetBufferedReadSize(s.context) > 0)
        return LPROCESS_COMPLETE;
    // The full time-out is handed over on every call, so a caller that loops gives each wait the
    // whole time rather than what is left of it.
    return LIPSocketWaitReady(p, s.socket.s, ReadEvents(s), timeOutMs, caller);
}

// What a plain take comes to (a close is the peer's orderly end).
lprresult_t Taken(LSSLSocketTCPRef s, LIPSocketTake take, bool& again)
{
    // With again set the returned LPROCESS_FAILED means nothing: the caller must look at again
    // first and go back to waiting.
    again = take == LIPSocketTake::kAgain;
    if (take == LIPSocketTake::kClosed)
        s.bPeerClosed = true;
    return take == LIPSocketTake::kTaken ? LPROCESS_COMPLETE : LPROCESS_FAILED;
}

// A vector's free room of at least n bytes after its size; false (traced) when it cannot be had.
bool Reserve(LByteVector& out, size_t used, size_t n)
{
    // The size grows to used + n at once, so the new bytes count as content until SetUsed cuts the
    // size back. Each Reserve is therefore followed by a SetUsed with the true count.
    out.SetSizeLarge(used + n);
    if (!out.IsValid()) {
        LDebug::Log("Couldn't allocate response content buffer", false);
        return false;
    }
    return true;
}

void SetUsed(LByteVector& out, size_t used)
{
    out.SetSizeLarge(used);
    out.IsValid();
}

} // namespace

// Sends everything or fails, and a failure does not say how much went out, so the caller cannot
// resume the same data. The time-out covers the whole send, but the clock and the stop request are
// looked at only after a wait; while bytes keep moving the loop runs on. A size of 0 completes
// without touching the socket.
lprresult_t ProcessSend(LProcessInterface& p, LSSLSocketTCPRef s, const void* data, size_t size,
                        utimems_t timeOutMs)
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "%s, %zu bytes", s.GetStateName(), size);
    LASSERTTEXT(s.IsOpen(), "s.IsOpen()");
    LASSERTTEXT(int32_t(timeOutMs) >= 0, "uTimeOutMS >= 0");
    if (p.IsToStop())
        return LPROCESS_STOPPED;
    const int64_t start = LClockMonotonicNs();
    LIPSocketSlices slices(timeOutMs);
    const char* at = static_cast<const char*>(data);
    size_t left = size;
    for (;;) {
        if (left == 0)
            return LPROCESS_COMPLETE;
        if (!s.IsOpen()) {
            LDebug::Log("ProcessSend (LSSLSocketTCPRef) socket closed", false);
            return LPROCESS_FAILED;
        }
        short events = POLLOUT;
        if (s.context) {
            size_t sent = 0;
            int status = sec::TLSWrite(s.context, at, left, sent);
            // Progress counts before the status is looked at. With 1000 bytes left and 300 taken,
            // the next round offers the remaining 700, even if this write also reported that it
            // would block.
            if (sent > 0) {
                at += sent;
                left -= sent;
                continue;
            }
            // Nothing was taken here, so any status other than would-block ends the send, success
            // with zero bytes included; otherwise the loop could spin.
            if (status != sec::kTLSWouldBlock) {
                LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "send FAILED %d (%s) %s", status,
                                           s.GetStateName(), sec::TLSGetLastErrorText(s.context));
                return LPROCESS_FAILED;
            }
            // The part not taken is offered again once the socket can move it.
            if (!sec::TLSWantsWrite(s.context))
                events = POLLIN;
        } else {
            ssize_t sent;
            do {
                // MSG_NOSIGNAL turns a broken connection into an EPIPE error instead of a SIGPIPE,
                // which by default ends the process. MSG_DONTWAIT makes a full send buffer return
                // at once, so that the clock and the stop request below keep control.
                sent = send(s.socket.s, at, left, MSG_NOSIGNAL | MSG_DONTWAIT);
            } while (sent < 0 && errno == EINTR);
            if (sent > 0) {
                at += sent;
                left -= (size_t)sent;
                continue;
            }
            // A full buffer is no error: it falls through to the poll, as does a send that took 0
            // bytes.
            if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                LTRACEUNIXERRORMSG("ProcessSend (LSSLSocketTCPRef) send FAILED");
                return LPROCESS_FAILED;
            }
        }
        short returned = 0;
        if (slices.Poll(s.socket.s, events, returned) < 0) {
            LTRACEUNIXERRORMSG("ProcessSend (LSSLSocketTCPRef) poll");
            return LPROCESS_FAILED;
        }
        if ((LClockMonotonicNs() - start) / 1000000 > (int64_t)timeOutMs) {
            LDebug::Log("(LSSLSocketTCPRef) Time-Out", false);
            return LPROCESS_FAILED;
        }
        if (p.IsToStop())
            return LPROCESS_STOPPED;
    }
}

// Returns as soon as anything has arrived, so received lies between 1 and size on success; a
// caller that needs an exact count uses ProcessRecvBytes. LPROCESS_FAILED also covers the peer's
// orderly end, which only HasPeerClosed sets apart from a time-out or an error.
lprresult_t ProcessRecvReady(LProcessInterface& p, LSSLSocketTCPRef s, void* buffer, size_t size,
                             size_t& received, utimems_t timeOutMs)
{
    received = 0;
    if (size == 0)
        return LPROCESS_COMPLETE;
    LASSERTTEXT(s.IsOpen(), "s.IsOpen()");
    char* bytes = static_cast<char*>(buffer);
    for (;;) {
        // Bytes the context has decrypted already are taken without waiting.
        lprresult_t waited = WaitToRead(p, s, timeOutMs, "ProcessRecvReady (LSSLSocketTCPRef)");
        if (waited != LPROCESS_COMPLETE)
            return waited;
        if (s.context) {
            size_t got = 0;
            int status;
            // Keeps reading until the buffer is full or the session has no more to give. Two
            // waiting records of 100 and 50 bytes thus reach a 4096-byte buffer as one result of
            // 150.
            do {
                size_t n = 0;
                status = sec::TLSRead(s.context, bytes + got, size - got, n);
                got += n;
            } while (status == sec::kTLSNoErr && got < size);
            // Bytes win over the status that ended the loop. If the close came right behind them
            // the call still succeeds, and the flag already records that the stream ended in
            // order.
            if (got > 0) {
                received = got;
                if (status == sec::kTLSClosedGraceful)
                    s.bPeerClosed = true;
                return LPROCESS_COMPLETE;
            }
            // The descriptor was readable but held no complete data, for instance only part of a
            // record. The next round waits again with the full time-out.
            if (status == sec::kTLSWouldBlock)
                continue;
            if (status == sec::kTLSClosedGraceful) {
                LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "Found eof (%s)",
                                           sec::TLSGetLastErrorText(s.context));
                s.bPeerClosed = true;
                return LPROCESS_FAILED;
            }
            LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "read FAILED %d (%s) %s", status,
                                       s.GetStateName(), sec::TLSGetLastErrorText(s.context));
            return LPROCESS_FAILED;
        }
        // The plain path. A descriptor can be reported ready and still give nothing, and again
        // then sends the loop back to waiting.
        bool again = false;
        lprresult_t result = Taken(
            s, LIPSocketReceiveSome(s.socket.s, buffer, size, received, "ProcessRecvReady (LSSLSocketTCPRef)"), again);
        if (!again)
            return result;
    }
}

// The vector version below adds received to its size whatever the result is, so the count has to
// be right after a failure or a stop too.
lprresult_t ProcessRecvBytes(LProcessInterface& p, LSSLSocketTCPRef s, void* buffer, size_t size,
                             size_t& received, utimems_t timeOutMs)
{
    return LIPSocketRecvExactly(p, s, buffer, size, received, timeOutMs);
}

lprresult_t ProcessRecvBytes(LProcessInterface& p, LSSLSocketTCPRef s, void* buffer, size_t size,
                             utimems_t timeOutMs)
{
    size_t received = 0;
    return ProcessRecvBytes(p, s, buffer, size, received, timeOutMs);
}

// Fills out with exactly count bytes. A stop or a failed receive leaves the bytes that did arrive
// in it, with the size to match, whereas a failed allocation empties it. A count of 0 skips the
// loop and gives an empty vector with the zero byte behind it.
lprresult_t ProcessRecvBytes(LProcessInterface& p, LSSLSocketTCPRef s, size_t count, LByteVector& out,
                             utimems_t timeOutMs)
{
    SetUsed(out, 0);
    size_t used = 0;
    while (used < count) {
        // A count of 2,500,000 is reserved and read as 1,048,576, then 1,048,576, then 402,848
        // bytes, each step only after the one before it has arrived.
        const size_t step = std::min(count - used, kReserveAheadBytes);
        if (!Reserve(out, used, step)) {
            SetUsed(out, 0);
            return LPROCESS_FAILED;
        }
        size_t got = 0;
        // The address is taken from out.get() in every round, because growing the vector may move
        // its memory.
        lprresult_t result = ProcessRecvBytes(p, s, out.get() + used, step, got, timeOutMs);
        used += got;
        // The size is corrected before the result is judged, so the early returns below leave no
        // unfilled room counted as content.
        SetUsed(out, used);
        if (result == LPROCESS_STOPPED)
            return result;
        if (result != LPROCESS_COMPLETE) {
            LDebug::Log("Failed to receive response content", false);
            return LPROCESS_FAILED;
        }
    }
    // One byte of room after the content, zero, so that a text body can be read as a string.
    if (!Reserve(out, count, 1)) {
        SetUsed(out, 0);
        return LPROCESS_FAILED;
    }
    // The zero lies just outside the final size. For a count of 5 the size becomes 6, byte 5 is
    // cleared, and the size goes back to 5.
    out.get()[count] = 0;
    SetUsed(out, count);
    return LPROCESS_COMPLETE;
}

// Reads until ProcessRecvReady no longer succeeds, which is the normal way out, and then lets
// bPeerClosed decide whether the stream was complete. On failure out keeps what came in, so its
// content alone does not show success.
lprresult_t ProcessRecvAll(LProcessInterface& p, LSSLSocketTCPRef s, LByteVector& out, utimems_t timeOutMs,
                           size_t maxBytes)
{
    SetUsed(out, 0);
    size_t used = 0;
    for (;;) {
        if (!Reserve(out, used, kRecvAllStepBytes)) {
            SetUsed(out, used);
            return LPROCESS_FAILED;
        }
        size_t got = 0;
        lprresult_t result = ProcessRecvReady(p, s, out.get() + used, kRecvAllStepBytes, got, timeOutMs);
        used += got;
        SetUsed(out, used);
        if (result == LPROCESS_STOPPED)
            return result;
        // Time-out, broken connection and orderly end all leave the loop here and are sorted out
        // below it.
        if (result != LPROCESS_COMPLETE || got == 0)
            break;
        // The limit is tested after a step has been stored, so out may exceed it by up to one
        // step. With a limit of 100,000, three full steps make 98,304 and pass; a fourth makes
        // 131,072 and fails. Exactly maxBytes is still allowed.
        if (used > maxBytes) {
            LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "FAILED: the stream grew past %zu bytes",
                                       maxBytes);
            return LPROCESS_FAILED;
        }
    }
    // Only the peer's own end of the stream ends "everything"; a time-out or a broken
    // connection leaves it cut short.
    if (!s.HasPeerClosed()) {
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "FAILED after %zu bytes: the stream did not end in order",
                                   used);
        return LPROCESS_FAILED;
    }
    return LPROCESS_COMPLETE;
}

// Success means that at least one byte came, not that a terminator did: on a TLS connection the
// bytes at hand are returned when the data pauses or the buffer is full. The caller has to look at
// the last byte and call again for the rest.
lprresult_t ProcessRecvToCharacter(LProcessInterface& p, LSSLSocketTCPRef s, void* buffer, size_t size,
                                   size_t& received, const char* terminators, utimems_t timeOutMs)
{
    received = 0;
    if (size == 0)
        return LPROCESS_COMPLETE;
    LASSERTTEXT(s.IsOpen(), "s.IsOpen()");
    for (;;) {
        lprresult_t waited = WaitToRead(p, s, timeOutMs, "ProcessRecvToCharacter (LSSLSocketTCPRef)");
        if (waited != LPROCESS_COMPLETE)
            return waited;
        if (s.context) {
            int n = s.ReadToCharacter(static_cast<char*>(buffer), size, terminators);
            if (n > 0) {
                received = (size_t)n;
                return LPROCESS_COMPLETE;
            }
            // Both an orderly close and an abort give 0; ReadToCharacter has set bPeerClosed for
            // the first only.
            if (n == 0) {
                LDebug::Log("ProcessRecvToCharacter (LSSLSocketTCPRef) recv closed", false);
                return LPROCESS_FAILED;
            }
            // A negative result on a session that is still connected means there was nothing to
            // read yet, so the wait starts again. Once the session has left that state, no wait
            // could help.
            if (s.GetConnectionState() == LSSL_STATE_CONNECTED)
                continue;
            LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "read FAILED %d (%s)", n, s.GetStateName());
            return LPROCESS_FAILED;
        }
        bool again = false;
        lprresult_t result = Taken(s,
                                   LIPSocketTakeToCharacter(s.socket.s, buffer, size, terminators, received,
                                                            "ProcessRecvToCharacter (LSSLSocketTCPRef)"),
                                   again);
        if (!again)
            return result;
    }
}

// No capacity is passed along, so line must be as large as LIPSocketRecvLine expects.
lprresult_t ProcessRecvLine(LProcessInterface& p, LSSLSocketTCPRef s, char* line, utimems_t timeOutMs)
{
    return LIPSocketRecvLine(p, s, line, timeOutMs);
}

lprresult_t ProcessRecvLineToWriter(LProcessInterface& p, LSSLSocketTCPRef s,
                                    LStringLongTemplateWriter<char>& writer, utimems_t timeOutMs)
{
    return LIPSocketRecvLineToWriter(p, s, writer, timeOutMs);
}
