#pragma once
// Secure connections: a TLS client session on a connected, non-blocking TCP descriptor, here over
// OpenSSL 3. The peer's certificate chain is checked against the system's store
// (ca-certificates) and, when one is named, an extra file of trusted certificates; its name is
// checked against the peer name given. No client identity is ever offered.
//
// Every call returns at once: a step that needs the descriptor to become readable or writable
// answers kTLSWouldBlock, and TLSWantsWrite says which. A session is used by one thread at a
// time; sessions on different threads share nothing the caller must lock.

#include <cstddef>
#include <cstdint>

namespace sec {

// Results, with the values the class library tests.
constexpr int kTLSNoErr = 0;
// The descriptor must become readable (or writable, TLSWantsWrite) before the step can go on.
constexpr int kTLSWouldBlock = -9803;
// The peer closed the connection: its close alert, or the end of the stream.
constexpr int kTLSClosedGraceful = -9805;
// The connection was reset or broken.
constexpr int kTLSClosedAbort = -9806;
// A protocol failure: the handshake was refused, a record was bad, no common version.
constexpr int kTLSProtocol = -9800;
// The peer's certificate chain did not verify (untrusted, expired, self-signed, another name).
constexpr int kTLSCertificateNotTrusted = -9807;
// A call the session's state does not allow, or a bad argument.
constexpr int kTLSParameter = -50;
// Memory could not be had.
constexpr int kTLSMemory = -108;
// Any other system error.
constexpr int kTLSIOError = -36;

enum class TLSProtocol {
    kUnknown = 0,
    kTLS10,
    kTLS11,
    kTLS12,
    kTLS13,
};

enum class TLSSessionState {
    kIdle = 0,
    kHandshake = 1,
    kConnected = 2,
    kClosed = 3,
    kAborted = 4,
};

class TLSSession;

// A client session on descriptor (the caller's: never closed here). extraTrustFile names a PEM
// file of certificates trusted beside the system's store, or is empty. Null, with status, when
// the session cannot be made (the extra file unreadable: kTLSParameter).
TLSSession* TLSNewClientSession(int descriptor, const char* extraTrustFile, int& status);
// Frees the session without a word to the peer (TLSClose sends the close alert).
void TLSDisposeSession(TLSSession* session);

// The lowest version the session accepts; no highest is set. Before the handshake only.
int TLSSetProtocolVersionMin(TLSSession* session, TLSProtocol version);
// The peer's name: sent as the server name indication (not for an address) and required of the
// peer's certificate. Before the handshake only; an empty name is refused (kTLSParameter).
int TLSSetPeerDomainName(TLSSession* session, const char* name);

// One step of the handshake: kTLSNoErr when it is complete, kTLSWouldBlock, or the failure.
int TLSHandshake(TLSSession* session);
// After kTLSWouldBlock: true when the step waits for the descriptor to become writable.
bool TLSWantsWrite(const TLSSession* session);

// Decrypted bytes into data (at most size); processed says how many. kTLSNoErr when some came;
// kTLSWouldBlock when none is there yet; kTLSClosedGraceful once the peer has closed.
int TLSRead(TLSSession* session, void* data, size_t size, size_t& processed);
// Encrypts and sends from data; processed says how many bytes went. kTLSWouldBlock with fewer
// than size processed: the rest must be offered again (from the same place) once the descriptor
// is writable.
int TLSWrite(TLSSession* session, const void* data, size_t size, size_t& processed);
// Decrypted bytes that a read can take now without the descriptor.
size_t TLSGetBufferedReadSize(const TLSSession* session);
TLSSessionState TLSGetSessionState(const TLSSession* session);
// Sends the close alert (once; without waiting for the peer's). The session is closed after it.
int TLSClose(TLSSession* session);

TLSProtocol TLSGetNegotiatedProtocolVersion(const TLSSession* session);
// "TLSv1.3" and so on; "unknown" before the handshake.
const char* TLSProtocolName(TLSProtocol version);
// Why the last call failed, for the trace ("certificate has expired"...); empty when it did not.
const char* TLSGetLastErrorText(const TLSSession* session);

} // namespace sec
