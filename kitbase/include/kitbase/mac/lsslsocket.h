#pragma once
// The TCP socket that can carry TLS. It starts plain; ConvertSocketToSSL turns it into a TLS
// connection at once (HTTPS) or after a plain exchange (STARTTLS). The Process... calls below work
// plain while there is no TLS context and through it afterwards, with the calling convention of
// the plain calls (lipsocket.h): results 0/1/2, the stop request tested after every 200 ms slice,
// diagnostics in the trace only.
//
// The peer is always checked: its certificate chain must lead to the system's trusted
// certificates (or to those of the file named by the setting "Network"/"ExtraCAFile") and carry
// the host name the socket was connected with. A socket without a host name is never converted.
//
// One thread uses a socket at a time; nothing here locks.

#include <cstddef>
#include <cstdint>

#include "kitbase/gen/larray.h"
#include "kitbase/gen/lprocessinterface.h"
#include "kitbase/gen/lstringshort.h"
#include "kitbase/gen/ltypes.h"
#include "kitbase/net/lipsocket.h"

namespace sec {
class TLSSession;
}

// The setting that names a PEM file of certificates trusted beside the system's (empty: none).
#define LSSL_SETTINGS_SECTION "Network"
#define LSSL_SETTINGS_EXTRACAFILE "ExtraCAFile"

// What the TLS context answers (the values the trace shows).
#define LSSL_ERR_WOULDBLOCK (-9803)
#define LSSL_ERR_CLOSEDGRACEFUL (-9805)
#define LSSL_ERR_CLOSEDABORT (-9806)
#define LSSL_ERR_IO (-36)
// Connection states of the TLS context.
#define LSSL_STATE_CONNECTED 2
#define LSSL_STATE_CLOSED 3

// ConvertSocketToSSLTimeOut's budget for the context and the handshake together.
#define LSSL_CONVERT_TIMEOUT_MS 3000u

class LSSLSocketTCP {
public:
    LSSLSocketTCP() = default;
    ~LSSLSocketTCP() { CloseSocketAndContext(); }
    LSSLSocketTCP(const LSSLSocketTCP&) = delete;
    LSSLSocketTCP& operator=(const LSSLSocketTCP&) = delete;

    // Keeps the host part of "host[:port]" for the server name indication and the certificate's
    // check. Refused (false, the old name kept) while the socket is open.
    bool SetHostName(const char* host);
    const char* GetHostName() const { return sHostName.c_str(); }

    // Creates the client TLS context on the open socket (TLS 1.2 at least, the host name as the
    // peer's). False without an open socket or a host name, or when the context cannot be made.
    bool InitSSL();
    // Drives the handshake for at most budgetMs (measured on the library's clock), waiting for
    // the socket between steps; p's stop request ends it too. False on failure, time-out or stop.
    bool Handshake(utimems_t budgetMs, LProcessInterface* p = nullptr);
    // InitSSL, then the handshake with no time limit of its own (a stop request of p ends it).
    // After a failed handshake the context stays (IsSSLEnabled) until CloseSocket.
    bool ConvertSocketToSSL(LProcessInterface* p = nullptr);
    // The same within LSSL_CONVERT_TIMEOUT_MS for both steps.
    bool ConvertSocketToSSLTimeOut(LProcessInterface* p = nullptr);
    bool IsSSLEnabled() const { return context != nullptr; }
    bool IsOpen() const { return socket.IsOpen(); }

    // The TLS context's state (LSSL_STATE_...; 0 without a context).
    int GetConnectionState() const;
    // For trace lines: the context's state, "plain" or "not open".
    const char* GetStateName() const;
    // Bytes a read can take now: decrypted ones waiting in the context, else those waiting on the
    // descriptor. 0 with a context that is not connected.
    size_t GetBytesReady();
    // Decrypted bytes one at a time up to and including the first one (not zero) of terminators,
    // at most size. The count, 0 when the connection was closed or aborted before any byte, or
    // the context's negative code (LSSL_ERR_WOULDBLOCK when nothing is there yet).
    int ReadToCharacter(char* buffer, size_t size, const char* terminators);

    // Whether a read found the peer's orderly end of the stream (its close alert or the end of
    // the TCP stream), as against a reset, an error or a time-out. Cleared by every connect.
    bool HasPeerClosed() const { return bPeerClosed; }

    // Sends the close alert (TLS), closes the descriptor, frees the context, clears the host name.
    void CloseSocket();
    void CloseSocketAndContext();

    // Used by the Process... calls of this socket.
    LIPSocketTCP socket;
    sec::TLSSession* context = nullptr;
    LStringShortTemplate<char> sHostName;
    bool bPeerClosed = false;
};

// The form in which the calls take the socket.
typedef LSSLSocketTCP& LSSLSocketTCPRef;

// Connects to "host[:port]" (else defaultPort), trying each address; the host part becomes the
// socket's host name. The bool has no effect.
lprresult_t ProcessConnect(LProcessInterface& p, LSSLSocketTCPRef s, const char* host, uint16_t defaultPort,
                           utimems_t timeOutMs, bool unused = false);
// One non-blocking connect to address; an open socket is closed first (ending its TLS), the host
// name is taken from host. Only the send buffer is set: the system tunes the receive buffer. On
// 1 or 2 the socket is left closed.
lprresult_t ProcessConnect(LProcessInterface& p, LSSLSocketTCPRef s, const char* host,
                           const LIPAddressWithPort& address, utimems_t timeOutMs);

// Sends every byte (plain or TLS). With TLS the time-out limits the whole send.
lprresult_t ProcessSend(LProcessInterface& p, LSSLSocketTCPRef s, const void* data, size_t size,
                        utimems_t timeOutMs);
// Waits, then takes what is ready (at most size; with TLS every decrypted byte that is there).
lprresult_t ProcessRecvReady(LProcessInterface& p, LSSLSocketTCPRef s, void* buffer, size_t size,
                             size_t& received, utimems_t timeOutMs);
// Exactly size bytes; the time-out is the longest silence. received holds what came.
lprresult_t ProcessRecvBytes(LProcessInterface& p, LSSLSocketTCPRef s, void* buffer, size_t size,
                             size_t& received, utimems_t timeOutMs);
lprresult_t ProcessRecvBytes(LProcessInterface& p, LSSLSocketTCPRef s, void* buffer, size_t size,
                             utimems_t timeOutMs);
// Exactly count bytes into the vector (emptied first; its size is count on success, with a zero
// byte of room after it).
lprresult_t ProcessRecvBytes(LProcessInterface& p, LSSLSocketTCPRef s, size_t count, LByteVector& out,
                             utimems_t timeOutMs);
// Everything until the peer closes the stream in order (0). A time-out or a broken connection
// before that end fails (2), with what did come left in the vector; so does a stream that grows
// past maxBytes (the vector then holds no more than maxBytes and a step).
lprresult_t ProcessRecvAll(LProcessInterface& p, LSSLSocketTCPRef s, LByteVector& out, utimems_t timeOutMs,
                           size_t maxBytes = SIZE_MAX);
// Up to and including the first byte (not zero) of terminators, at most size.
lprresult_t ProcessRecvToCharacter(LProcessInterface& p, LSSLSocketTCPRef s, void* buffer, size_t size,
                                   size_t& received, const char* terminators, utimems_t timeOutMs);
// One text line, as the plain calls read it.
lprresult_t ProcessRecvLine(LProcessInterface& p, LSSLSocketTCPRef s, char* line, utimems_t timeOutMs);
lprresult_t ProcessRecvLineToWriter(LProcessInterface& p, LSSLSocketTCPRef s,
                                    LStringLongTemplateWriter<char>& writer, utimems_t timeOutMs);
