/*
 * Runs the client side of TLS through OpenSSL over a descriptor that stays the caller's, with
 * sends and receives that do not wait. TLSNewClientSession ties a session to an SSL and a custom
 * BIO, and the BIO reaches back into the session for the descriptor. The minimum version and the
 * peer name are accepted only while the session is idle; TLSHandshake is then repeated while it
 * returns kTLSWouldBlock, and data moves only once it has succeeded. A failed handshake, read or
 * write goes through Failure, which turns OpenSSL's error and errno into a status and a new
 * session state. Sessions share one SSL_CTX, guarded by a lock.
 */
#include "platform/security/tls.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "kitbase/gen/lmutex.h"

namespace sec {

// Owns the SSL and, through it, the BIO, but not the descriptor. The BIO keeps a raw pointer to
// this object, so it must stay at its address for as long as the SSL lives.
class TLSSession {
public:
    SSL* ssl = nullptr;
    // The caller's descriptor, and whether a read found the end of its stream.
    int descriptor = -1;
    bool endOfStream = false;
    TLSSessionState state = TLSSessionState::kIdle;
    // Meaningful right after kTLSWouldBlock; a read or write that succeeds does not reset it.
    bool wantsWrite = false;
    bool closeSent = false;
    // A fatal error of the library: no close alert may follow it.
    bool broken = false;
    std::string lastError;
};

namespace {

// The session's transport: the descriptor itself, every send without SIGPIPE (a peer that went
// away is an error of the call, never a signal that ends the program).
TLSSession* SessionOf(BIO* bio)
{
    return static_cast<TLSSession*>(BIO_get_data(bio));
}

int DescriptorWrite(BIO* bio, const char* data, size_t size, size_t* written)
{
    BIO_clear_retry_flags(bio);
    ssize_t n;
    do {
        // MSG_DONTWAIT keeps the call from waiting even when the caller left the descriptor in
        // blocking mode.
        n = send(SessionOf(bio)->descriptor, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            BIO_set_retry_write(bio);
        // With no retry flag set, OpenSSL reports SSL_ERROR_SYSCALL, and the errno left by send is
        // what Failure examines.
        return 0;
    }
    *written = (size_t)n;
    return 1;
}

int DescriptorRead(BIO* bio, char* data, size_t size, size_t* read)
{
    BIO_clear_retry_flags(bio);
    ssize_t n;
    do {
        n = recv(SessionOf(bio)->descriptor, data, size, MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            BIO_set_retry_read(bio);
        return 0;
    }
    if (n == 0) {
        SessionOf(bio)->endOfStream = true;
        // recv leaves errno alone at the end of a stream, so an EINTR from an earlier turn of the
        // loop would make Failure take a plain end for an I/O error.
        errno = 0;
        return 0;
    }
    *read = (size_t)n;
    return 1;
}

long DescriptorControl(BIO* bio, int command, long, void*)
{
    switch (command) {
    case BIO_CTRL_EOF:
        return SessionOf(bio)->endOfStream ? 1 : 0;
    // Nothing is buffered here, yet the flush has to succeed: the handshake flushes its messages
    // and takes 0 for a failure.
    case BIO_CTRL_FLUSH:
        return 1;
    default:
        return 0;
    }
}

BIO_METHOD* DescriptorMethod()
{
    // Built once, under the thread-safe initialisation of local statics; a second run would use up
    // another BIO type index.
    static BIO_METHOD* method = [] {
        BIO_METHOD* m =
            BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR, "session descriptor");
        BIO_meth_set_write_ex(m, DescriptorWrite);
        BIO_meth_set_read_ex(m, DescriptorRead);
        BIO_meth_set_ctrl(m, DescriptorControl);
        BIO_meth_set_create(m, [](BIO* bio) {
            // OpenSSL refuses to read or write through a BIO that is not marked initialised.
            BIO_set_init(bio, 1);
            return 1;
        });
        return m;
    }();
    return method;
}

// One client configuration shared by the sessions while the extra trust file stays the same:
// loading the system's store for every connection would cost more than the connection.
struct SharedContext {
    // Guards everything below; taken alone.
    LMutex lock;
    SSL_CTX* context GUARDED_BY(lock) = nullptr;
    std::string key GUARDED_BY(lock);
};

SharedContext& Shared()
{
    // Never deleted, so the lock and the context remain usable while other static objects are
    // destroyed at exit.
    static SharedContext* shared = new SharedContext;
    return *shared;
}

// The extra file as it stands now: a changed file makes a new configuration.
std::string TrustKey(const char* extraTrustFile)
{
    std::string key = extraTrustFile ? extraTrustFile : "";
    struct stat st;
    if (!key.empty() && stat(key.c_str(), &st) == 0) {
        // Adds device:inode:size:seconds.nanoseconds after the path, such as
        // 2049:77:1200:1700000000.5 for a file of 1200 bytes. A file replaced by a rename shows a
        // new inode even if size and time agree. When stat fails, the key is the path alone.
        key += '\n' + std::to_string(st.st_dev) + ':' + std::to_string(st.st_ino) + ':' +
               std::to_string(st.st_size) + ':' + std::to_string(st.st_mtim.tv_sec) + '.' +
               std::to_string(st.st_mtim.tv_nsec);
    }
    return key;
}

std::string LastLibraryError()
{
    // Peeking leaves the queue as it was; the newest entry is the one described.
    unsigned long code = ERR_peek_last_error();
    if (!code)
        return "";
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

// A new reference to the client configuration, or null (status set).
SSL_CTX* ClientContext(const char* extraTrustFile, int& status, std::string& why)
{
    SharedContext& shared = Shared();
    // Taken before the file is loaded: if the file changes in between, the stored key is the older
    // one and the next call builds a new context.
    const std::string key = TrustKey(extraTrustFile);
    LMutexLocker guard(shared.lock);
    if (shared.context && shared.key == key) {
        // The cache keeps its own reference; this extra one is the caller's to release with
        // SSL_CTX_free.
        SSL_CTX_up_ref(shared.context);
        return shared.context;
    }
    ERR_clear_error();
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    if (!context) {
        status = kTLSMemory;
        why = LastLibraryError();
        return nullptr;
    }
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    // A write may succeed with only part of the data taken: of 40000 bytes, processed can come
    // back as 16384, the most one record holds. The second mode lets a retry pass the same bytes
    // from another address.
    SSL_CTX_set_mode(context, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    if (SSL_CTX_set_default_verify_paths(context) != 1) {
        // Without the system's store only the extra file can vouch for a peer.
        ERR_clear_error();
    }
    if (extraTrustFile && extraTrustFile[0] &&
        SSL_CTX_load_verify_locations(context, extraTrustFile, nullptr) != 1) {
        status = kTLSParameter;
        why = "cannot read the trusted certificates in " + std::string(extraTrustFile) + ": " + LastLibraryError();
        SSL_CTX_free(context);
        return nullptr;
    }
    // Reached only with a complete new context, so a failed load keeps the previous one cached.
    // Sessions made from the old context hold their own references to it.
    if (shared.context)
        SSL_CTX_free(shared.context);
    shared.context = context;
    shared.key = key;
    SSL_CTX_up_ref(context);
    return context;
}

// The result of a failed SSL call, with the session's state and text brought up to date.
int Failure(TLSSession* session, int ret, int systemError, bool handshake)
{
    session->wantsWrite = false;
    // SSL_get_error looks at this thread's error queue as well as at ret, so callers empty the
    // queue before the SSL call, and nothing may disturb it before this point.
    switch (SSL_get_error(session->ssl, ret)) {
    case SSL_ERROR_WANT_READ:
        return kTLSWouldBlock;
    case SSL_ERROR_WANT_WRITE:
        // A read can end here too, since TLS may have to send something of its own before it can
        // go on.
        session->wantsWrite = true;
        return kTLSWouldBlock;
    // broken stays false here, so TLSClose can still send this side's alert.
    case SSL_ERROR_ZERO_RETURN:
        session->state = TLSSessionState::kClosed;
        session->lastError = "closed by the peer";
        return kTLSClosedGraceful;
    case SSL_ERROR_SYSCALL:
        session->broken = true;
        // Zero means that the stream ended without a system error. After the handshake this counts
        // as a close; during it the session is aborted.
        if (systemError == 0 && !handshake) {
            session->state = TLSSessionState::kClosed;
            session->lastError = "end of stream";
            return kTLSClosedGraceful;
        }
        session->state = TLSSessionState::kAborted;
        if (systemError == ECONNRESET || systemError == EPIPE) {
            session->lastError = strerror(systemError);
            return kTLSClosedAbort;
        }
        session->lastError = systemError ? strerror(systemError) : "end of stream during the handshake";
        return systemError ? kTLSIOError : kTLSClosedAbort;
    default: {
        session->broken = true;
        unsigned long code = ERR_peek_last_error();
        if (!handshake && ERR_GET_LIB(code) == ERR_LIB_SSL &&
            ERR_GET_REASON(code) == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
            // The stream ended without the peer's close alert.
            session->state = TLSSessionState::kClosed;
            session->lastError = "end of stream without a close alert";
            return kTLSClosedGraceful;
        }
        session->state = TLSSessionState::kAborted;
        // A rejected certificate surfaces as a general library error; the verify result tells it
        // apart and supplies the reason, such as an expired certificate.
        long verified = SSL_get_verify_result(session->ssl);
        if (handshake && verified != X509_V_OK) {
            session->lastError = X509_verify_cert_error_string(verified);
            return kTLSCertificateNotTrusted;
        }
        session->lastError = LastLibraryError();
        return kTLSProtocol;
    }
    }
}

bool IsAddress(const char* name)
{
    // Sixteen bytes hold either family: IPv4 fills 4 of them, IPv6 all 16.
    unsigned char address[16];
    return inet_pton(AF_INET, name, address) == 1 || inet_pton(AF_INET6, name, address) == 1;
}

} // namespace

TLSSession* TLSNewClientSession(int descriptor, const char* extraTrustFile, int& status)
{
    status = kTLSNoErr;
    if (descriptor < 0) {
        status = kTLSParameter;
        return nullptr;
    }
    std::string why;
    SSL_CTX* context = ClientContext(extraTrustFile, status, why);
    if (!context)
        return nullptr;
    TLSSession* session = new TLSSession;
    session->ssl = SSL_new(context);
    // SSL_new took a reference of its own, so the one from ClientContext is released whether or
    // not it succeeded.
    SSL_CTX_free(context);
    session->descriptor = descriptor;
    BIO* bio = session->ssl ? BIO_new(DescriptorMethod()) : nullptr;
    if (bio)
        BIO_set_data(bio, session);
    // Also taken when SSL_new failed; disposal copes with that because SSL_free accepts null.
    if (!bio) {
        status = kTLSMemory;
        TLSDisposeSession(session);
        return nullptr;
    }
    // One BIO serves both directions. SSL_set_bio then takes over a single reference, which
    // SSL_free gives back.
    SSL_set_bio(session->ssl, bio, bio);
    SSL_set_connect_state(session->ssl);
    return session;
}

// Sends no alert and leaves the descriptor open; call TLSClose first if the peer should be told.
void TLSDisposeSession(TLSSession* session)
{
    if (!session)
        return;
    SSL_free(session->ssl);
    delete session;
}

int TLSSetProtocolVersionMin(TLSSession* session, TLSProtocol version)
{
    // Indexed by the numeric value of TLSProtocol, so the order here must follow that enum.
    static const int versions[] = {0, TLS1_VERSION, TLS1_1_VERSION, TLS1_2_VERSION, TLS1_3_VERSION};
    if (!session || session->state != TLSSessionState::kIdle || version == TLSProtocol::kUnknown)
        return kTLSParameter;
    return SSL_set_min_proto_version(session->ssl, versions[(int)version]) == 1 ? kTLSNoErr : kTLSParameter;
}

int TLSSetPeerDomainName(TLSSession* session, const char* name)
{
    if (!session || session->state != TLSSessionState::kIdle || !name || !name[0])
        return kTLSParameter;
    ERR_clear_error();
    // The name (or address) the certificate must carry; partial wildcards ("w*.example") never
    // match.
    SSL_set_hostflags(session->ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    if (SSL_set1_host(session->ssl, name) != 1) {
        session->lastError = LastLibraryError();
        return kTLSParameter;
    }
    // The server name indication carries names only.
    if (!IsAddress(name) && SSL_set_tlsext_host_name(session->ssl, name) != 1) {
        session->lastError = LastLibraryError();
        return kTLSParameter;
    }
    return kTLSNoErr;
}

// Call again after kTLSWouldBlock, once the descriptor is ready in the direction TLSWantsWrite
// gives. A connected session returns success at once; a closed or aborted one cannot start over.
int TLSHandshake(TLSSession* session)
{
    if (!session)
        return kTLSParameter;
    if (session->state == TLSSessionState::kConnected)
        return kTLSNoErr;
    if (session->state != TLSSessionState::kIdle && session->state != TLSSessionState::kHandshake)
        return kTLSParameter;
    session->state = TLSSessionState::kHandshake;
    session->lastError.clear();
    ERR_clear_error();
    // Failure reads errno as the cause of this call, so a leftover value must not survive, and it
    // is copied below before other calls can change it.
    errno = 0;
    int ret = SSL_do_handshake(session->ssl);
    int systemError = errno;
    if (ret == 1) {
        session->state = TLSSessionState::kConnected;
        session->wantsWrite = false;
        return kTLSNoErr;
    }
    return Failure(session, ret, systemError, true);
}

bool TLSWantsWrite(const TLSSession* session)
{
    // After kTLSWouldBlock, true means wait until the descriptor is writable, false until it is
    // readable.
    return session && session->wantsWrite;
}

namespace {

// Reads and writes need a finished handshake; after the end they say how it ended.
int StateForData(const TLSSession* session)
{
    if (!session)
        return kTLSParameter;
    switch (session->state) {
    case TLSSessionState::kConnected:
        return kTLSNoErr;
    case TLSSessionState::kClosed:
        return kTLSClosedGraceful;
    case TLSSessionState::kAborted:
        return kTLSClosedAbort;
    default:
        return kTLSParameter;
    }
}

} // namespace

int TLSRead(TLSSession* session, void* data, size_t size, size_t& processed)
{
    processed = 0;
    int ready = StateForData(session);
    if (ready != kTLSNoErr)
        return ready;
    // An empty request succeeds without reaching OpenSSL, so it tells nothing about the
    // connection.
    if (size == 0)
        return kTLSNoErr;
    session->lastError.clear();
    ERR_clear_error();
    errno = 0;
    int ret = SSL_read_ex(session->ssl, data, size, &processed);
    int systemError = errno;
    if (ret == 1)
        return kTLSNoErr;
    processed = 0;
    return Failure(session, ret, systemError, false);
}

// Success can cover fewer bytes than asked, so the caller goes on from processed. After
// kTLSWouldBlock processed is 0, but OpenSSL may hold a record already begun: repeat the call with
// the same data.
int TLSWrite(TLSSession* session, const void* data, size_t size, size_t& processed)
{
    processed = 0;
    int ready = StateForData(session);
    if (ready != kTLSNoErr)
        return ready;
    if (size == 0)
        return kTLSNoErr;
    session->lastError.clear();
    ERR_clear_error();
    errno = 0;
    int ret = SSL_write_ex(session->ssl, data, size, &processed);
    int systemError = errno;
    if (ret == 1)
        return kTLSNoErr;
    processed = 0;
    int result = Failure(session, ret, systemError, false);
    // A peer that closed cannot take more: for a writer that is a broken connection.
    if (result == kTLSClosedGraceful)
        result = kTLSClosedAbort;
    return result;
}

// Counts decrypted bytes held by OpenSSL, which polling the descriptor cannot show. After reading
// 100 bytes of a 1000-byte record, 900 are left here, so drain them before waiting.
size_t TLSGetBufferedReadSize(const TLSSession* session)
{
    if (!session || session->state != TLSSessionState::kConnected)
        return 0;
    int pending = SSL_pending(session->ssl);
    return pending > 0 ? (size_t)pending : 0;
}

TLSSessionState TLSGetSessionState(const TLSSession* session)
{
    return session ? session->state : TLSSessionState::kIdle;
}

int TLSClose(TLSSession* session)
{
    if (!session)
        return kTLSParameter;
    int result = kTLSNoErr;
    if (!session->closeSent && !session->broken &&
        (session->state == TLSSessionState::kConnected || session->state == TLSSessionState::kClosed)) {
        // Set before the attempt, so a repeated TLSClose does not try again even if this one
        // fails.
        session->closeSent = true;
        ERR_clear_error();
        // Sends the alert; the peer's own is not waited for.
        if (SSL_shutdown(session->ssl) < 0) {
            session->lastError = LastLibraryError();
            result = kTLSIOError;
        }
    }
    // An aborted session stays aborted, so later reads and writes still report kTLSClosedAbort.
    if (session->state != TLSSessionState::kAborted)
        session->state = TLSSessionState::kClosed;
    return result;
}

TLSProtocol TLSGetNegotiatedProtocolVersion(const TLSSession* session)
{
    // Until the handshake is over, the version OpenSSL reports is not yet a settled one.
    if (!session || session->state == TLSSessionState::kIdle || session->state == TLSSessionState::kHandshake)
        return TLSProtocol::kUnknown;
    switch (SSL_version(session->ssl)) {
    case TLS1_VERSION:
        return TLSProtocol::kTLS10;
    case TLS1_1_VERSION:
        return TLSProtocol::kTLS11;
    case TLS1_2_VERSION:
        return TLSProtocol::kTLS12;
    case TLS1_3_VERSION:
        return TLSProtocol::kTLS13;
    default:
        return TLSProtocol::kUnknown;
    }
}

const char* TLSProtocolName(TLSProtocol version)
{
    switch (version) {
    case TLSProtocol::kTLS10:
        return "TLSv1";
    case TLSProtocol::kTLS11:
        return "TLSv1.1";
    case TLSProtocol::kTLS12:
        return "TLSv1.2";
    case TLSProtocol::kTLS13:
        return "TLSv1.3";
    default:
        return "unknown";
    }
}

// The pointer leads into the session's own string: copy the text before the next call on the
// session or its disposal.
const char* TLSGetLastErrorText(const TLSSession* session)
{
    return session ? session->lastError.c_str() : "";
}

} // namespace sec
