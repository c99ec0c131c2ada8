// The TCP socket that can carry TLS: connect, conversion and handshake, close.
#include "kitbase/mac/lsslsocket.h"

#include <sys/ioctl.h>

#include <cstring>

#include "kitbase/gen/lclock.h"
#include "kitbase/gen/ldebug.h"
#include "kitbase/mac/lusersettings.h"
#include "kitbase/net/lipsocketslices.h"
#include "platform/security/tls.h"

namespace {

// The number is the one GetConnectionState returns, cast back to the enumeration. A value that
// matches no case falls out of the switch and gives "unknown", so the result is never null and can
// go straight into a trace.
const char* StateName(int state)
{
    switch ((sec::TLSSessionState)state) {
    case sec::TLSSessionState::kIdle:
        return "idle";
    case sec::TLSSessionState::kHandshake:
        return "handshake";
    case sec::TLSSessionState::kConnected:
        return "connected";
    case sec::TLSSessionState::kClosed:
        return "closed";
    case sec::TLSSessionState::kAborted:
        return "aborted";
    }
    return "unknown";
}

// startNs must come from LClockMonotonicNs as well. The division cuts off, so 1,999,999 ns counts
// as 1 ms.
int64_t ElapsedMs(int64_t startNs)
{
    return (LClockMonotonicNs() - startNs) / 1000000;
}

} // namespace

// The name can change only while the socket is closed, so the name InitSSL gives to the TLS
// session stays the one the connection was made for. A port in the argument is split off and
// dropped here; a null host is handled as an empty one.
bool LSSLSocketTCP::SetHostName(const char* host)
{
    if (IsOpen()) {
        LDebug::Log("LSSLSocketTCP::SetHostName Connection is still open", false);
        return false;
    }
    char name[LSTR];
    SplitPortFromAddr(host ? host : "", name, 0);
    sHostName.sprintf("%s", name);
    return true;
}

// Without a context the result is 0, which alone does not tell a plain socket from a TLS one. Code
// that needs the difference tests the context first, as GetStateName does.
int LSSLSocketTCP::GetConnectionState() const
{
    return context ? (int)sec::TLSGetSessionState(context) : 0;
}

// Prepares a TLS session on a descriptor that is already connected, without exchanging anything
// with the peer yet; Handshake has to follow. When the peer name is refused the context stays set,
// so WaitToRead passes no plain bytes on this socket afterwards.
bool LSSLSocketTCP::InitSSL()
{
    if (!IsOpen()) {
        LDebug::Log("LSSLSocketTCP::InitSSL Socket is not connected, returning false", false);
        return false;
    }
    // Without a name the peer's certificate could not be checked: no conversion at all.
    if (sHostName.IsEmpty()) {
        LDebug::Log("LSSLSocketTCP::InitSSL Invalid host name, returning false", false);
        return false;
    }
    // A second conversion starts from a fresh session. Without this the assignment below would
    // lose the earlier one undisposed.
    if (context) {
        sec::TLSDisposeSession(context);
        context = nullptr;
    }
    char extraTrust[LSTR];
    LUserSettingGetString(LSSL_SETTINGS_SECTION, LSSL_SETTINGS_EXTRACAFILE, "", extraTrust);
    int status = 0;
    context = sec::TLSNewClientSession(socket.s, extraTrust, status);
    if (!context) {
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "creating the TLS context FAILED %d", status);
        return false;
    }
    static const sec::TLSProtocol lowest[] = {sec::TLSProtocol::kTLS12, sec::TLSProtocol::kTLS11,
                                              sec::TLSProtocol::kTLS10};
    // The candidates run from the highest minimum to the lowest and the loop ends at the first one
    // accepted: once TLS 1.2 is taken as the minimum, 1.1 and 1.0 are not tried.
    for (sec::TLSProtocol version : lowest) {
        status = sec::TLSSetProtocolVersionMin(context, version);
        if (status == sec::kTLSNoErr)
            break;
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "lowest protocol %s refused %d",
                                   sec::TLSProtocolName(version), status);
    }
    // This must be set before the handshake, since that is when the peer's certificate is compared
    // with the name.
    status = sec::TLSSetPeerDomainName(context, sHostName.c_str());
    if (status != sec::kTLSNoErr) {
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "peer name \"%s\" refused %d %s", sHostName.c_str(),
                                   status, sec::TLSGetLastErrorText(context));
        return false;
    }
    return true;
}

// Repeats the TLS step until it completes, fails, runs out of time or is stopped. The clock is
// read only after a step that would block, so even a budget of 0 gets one attempt, and the total
// can exceed the budget by about one poll slice. The socket is not closed on failure; that is left
// to the caller. p may be null, and then nothing can stop the wait early.
bool LSSLSocketTCP::Handshake(utimems_t budgetMs, LProcessInterface* p)
{
    if (!context || !IsOpen()) {
        LDebug::Log("LSSLSocketTCP::Handshake no TLS context, returning false", false);
        return false;
    }
    const int64_t start = LClockMonotonicNs();
    // Only its poll: the budget here is time on the library's clock, not empty slices.
    LIPSocketSlices slices(0);
    for (;;) {
        int status = sec::TLSHandshake(context);
        if (status == sec::kTLSNoErr) {
            LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "\"%s\" %s", sHostName.c_str(),
                                       sec::TLSProtocolName(sec::TLSGetNegotiatedProtocolVersion(context)));
            return true;
        }
        if (status != sec::kTLSWouldBlock) {
            LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "\"%s\" FAILED %d %s", sHostName.c_str(), status,
                                       sec::TLSGetLastErrorText(context));
            return false;
        }
        if (ElapsedMs(start) > (int64_t)budgetMs) {
            LDebug::Log("LSSLSocketTCP::Handshake Timed out, returning false", false);
            return false;
        }
        // Waits for the socket the step needs, one slice at a time.
        short returned = 0;
        // A handshake both sends and receives, so the direction is asked again for every wait.
        // Waiting for input while the session has output pending could last until the budget is
        // gone.
        int ready = slices.Poll(socket.s, sec::TLSWantsWrite(context) ? POLLOUT : POLLIN, returned);
        if (ready < 0) {
            LTRACEUNIXERRORMSG("LSSLSocketTCP::Handshake poll");
            return false;
        }
        if (p && p->IsToStop()) {
            LDebug::Log("LSSLSocketTCP::Handshake stopped, returning false", false);
            return false;
        }
    }
}

// Converts with practically no time limit: the budget is the largest 32-bit count of milliseconds,
// about 49.7 days, less what InitSSL took. In practice only success, an error or a stop request
// ends it.
bool LSSLSocketTCP::ConvertSocketToSSL(LProcessInterface* p)
{
    const int64_t start = LClockMonotonicNs();
    if (!InitSSL())
        return false;
    const int64_t used = ElapsedMs(start);
    // The subtraction is done in 64 bits and a spent budget becomes 0, so the conversion to
    // utimems_t cannot wrap round to a large value.
    return Handshake(used >= 0xFFFFFFFFll ? 0 : utimems_t(0xFFFFFFFFll - used), p);
}

// One limit covers InitSSL and the handshake together. With a limit of 30000 ms, say, and 200 ms
// spent in InitSSL, Handshake gets 29800.
bool LSSLSocketTCP::ConvertSocketToSSLTimeOut(LProcessInterface* p)
{
    const int64_t start = LClockMonotonicNs();
    if (!InitSSL())
        return false;
    const int64_t used = ElapsedMs(start);
    // Checked before the subtraction below, whose negative result would turn into a very long
    // unsigned budget.
    if (used > (int64_t)LSSL_CONVERT_TIMEOUT_MS) {
        LDebug::Log("LSSLSocketTCP::ConvertSocketToSSLTimeOut Timed out, returning false", false);
        return false;
    }
    return Handshake(utimems_t(LSSL_CONVERT_TIMEOUT_MS - used), p);
}

// Decrypted bytes are counted first, and only when there are none is the descriptor asked. With a
// context that second number counts encrypted bytes, so it says that something is waiting, not how
// much text a read will give.
size_t LSSLSocketTCP::GetBytesReady()
{
    if (context) {
        if (sec::TLSGetSessionState(context) != sec::TLSSessionState::kConnected)
            return 0;
        size_t buffered = sec::TLSGetBufferedReadSize(context);
        if (buffered > 0)
            return buffered;
    }
    int waiting = 0;
    if (!IsOpen() || ioctl(socket.s, FIONREAD, &waiting) != 0 || waiting < 0)
        return 0;
    return (size_t)waiting;
}

// Needs a context. It reads one byte at a time so that nothing after the terminator is consumed:
// with "OK\nrest" waiting and "\n" as terminator it stores "OK\n", returns 3 and leaves "rest" for
// the next read. No closing zero is added. A result of 0 means the connection ended, so size must
// not be 0; ProcessRecvToCharacter answers that case before calling.
int LSSLSocketTCP::ReadToCharacter(char* buffer, size_t size, const char* terminators)
{
    const size_t nTerminators = terminators ? strlen(terminators) : 0;
    size_t n = 0;
    while (n < size) {
        char c = 0;
        size_t got = 0;
        int status = sec::TLSRead(context, &c, 1, got);
        if (status == sec::kTLSNoErr && got == 1) {
            buffer[n++] = c;
            // A zero byte is stored as data and does not end the read.
            if (c != 0 && memchr(terminators, c, nTerminators))
                break;
            continue;
        }
        // A record still arriving: what the descriptor holds completes it.
        if (status == sec::kTLSWouldBlock && !sec::TLSWantsWrite(context) && GetBytesReady() > 0)
            continue;
        // Bytes already taken are returned whatever the status was; the close or error is left for
        // a later call to meet.
        if (n > 0)
            break;
        if (status == sec::kTLSClosedGraceful) {
            LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "connection closed (%s)",
                                       sec::TLSGetLastErrorText(context));
            // Only the orderly end sets the flag. An abort returns the same 0 without it, which is
            // how ProcessRecvAll tells a complete stream from a cut one.
            bPeerClosed = true;
            return 0;
        }
        if (status == sec::kTLSClosedAbort) {
            LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "connection aborted (%s)",
                                       sec::TLSGetLastErrorText(context));
            return 0;
        }
        // The caller takes a positive result for a byte count, so these status codes have to be
        // negative. A read that would block also ends here, and the caller then waits again.
        return status;
    }
    return (int)n;
}

void LSSLSocketTCP::CloseSocket()
{
    CloseSocketAndContext();
}

// The order matters: TLSClose needs the descriptor still open, and the session uses the
// descriptor, so it is disposed of before the socket closes. The host name goes too, so
// SetHostName must run again before another conversion. bPeerClosed is left as it was.
void LSSLSocketTCP::CloseSocketAndContext()
{
    if (context) {
        if (IsOpen())
            sec::TLSClose(context);
        sec::TLSDisposeSession(context);
        context = nullptr;
    }
    socket.Close();
    sHostName.Clear();
}

// Tries the resolved addresses in order and goes on to the next only after LPROCESS_FAILED;
// success or a stop ends the search. The time-out applies to each address, so three silent
// addresses at 5000 ms can take 15 seconds, plus the time to resolve the name.
lprresult_t ProcessConnect(LProcessInterface& p, LSSLSocketTCPRef s, const char* host, uint16_t defaultPort,
                           utimems_t timeOutMs, bool)
{
    // Must come before SetHostName, which refuses to work on an open socket.
    s.CloseSocket();
    char name[LSTR];
    const uint16_t port = SplitPortFromAddr(host ? host : "", name, defaultPort);
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "\"%s\" port %u", name, (unsigned)port);
    s.SetHostName(name);
    LIPAddressMultiHomed addresses;
    addresses.Resolve(name);
    if (addresses.GetCount() == 0) {
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "no address for \"%s\"", name);
        return LPROCESS_FAILED;
    }
    for (int i = 0; i < addresses.GetCount(); i++) {
        if (p.IsToStop())
            return LPROCESS_STOPPED;
        lprresult_t result = ProcessConnect(p, s, name, LIPAddressWithPort(addresses.GetHost(i), port), timeOutMs);
        if (result != LPROCESS_FAILED)
            return result;
    }
    return LPROCESS_FAILED;
}

// Leaves a plain connected socket on success; TLS is a separate call afterwards. After a failure
// or a stop the socket is closed and has no host name.
lprresult_t ProcessConnect(LProcessInterface& p, LSSLSocketTCPRef s, const char* host,
                           const LIPAddressWithPort& address, utimems_t timeOutMs)
{
    if (s.IsOpen() || s.IsSSLEnabled())
        s.CloseSocket();
    // Set for every address, because the CloseSocket of a failed attempt has cleared the name.
    s.SetHostName(host);
    s.bPeerClosed = false;
    // The send buffer as for every connect; the receive buffer the system's, which it tunes.
    lprresult_t result = LIPSocketConnectAddress(p, s.socket, address, timeOutMs, 0);
    if (result != LPROCESS_COMPLETE)
        s.CloseSocket();
    return result;
}

const char* LSSLSocketTCP::GetStateName() const
{
    return context ? StateName(GetConnectionState()) : (IsOpen() ? "plain" : "not open");
}
