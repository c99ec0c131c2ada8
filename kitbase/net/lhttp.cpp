// The HTTP client's requests: GET into a buffer, the general HTTPS request, the HTTPS post.
#include "kitbase/net/lhttp.h"

#include <cstdio>
#include <cstring>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lstringprimitives.h"

namespace {

// A null URL counts as not HTTPS, so the test can run on unchecked input. The colon is part of the
// six characters compared, so "https:" matches while "http:" does not.
bool IsHTTPS(const char* url)
{
    return url && strncmp(url, "https:", 6) == 0;
}

// A request path: "/" for a URL without one (an empty request target is no request at all).
const char* RequestPath(const LStringLongTemplate<char>& path)
{
    return path.IsEmpty() ? "/" : path.c_str();
}

// Connects s to host (default port) and, for TLS, converts it; 1 when stopped on the way.
lprresult_t ConnectFor(LProcessInterface& p, LSSLSocketTCPRef s, const char* host, bool tls, uint16_t defaultPort,
                       utimems_t timeOutMs, const char* caller)
{
    lprresult_t result = ProcessConnect(p, s, host, defaultPort, timeOutMs);
    if (result != LPROCESS_COMPLETE) {
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "%s connect to \"%s\" %s", caller, host,
                                   LProcessResultName(result));
        return result;
    }
    // The conversion runs on the connected socket, before any request byte is sent. Its bool
    // result cannot tell a stop from a handshake failure, so IsToStop() decides between the two
    // results below. The socket is closed first, so both of these exits leave it closed.
    if (tls && !s.ConvertSocketToSSL(&p)) {
        s.CloseSocket();
        if (p.IsToStop())
            return LPROCESS_STOPPED;
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "%s ProcessHTTPSConnect() failed \"%s\"", caller, host);
        return LPROCESS_FAILED;
    }
    return LPROCESS_COMPLETE;
}

// Extra header text as it goes on the wire: without trailing line ends (which would end the
// head early and push them into the body).
LStringLongTemplate<char> ExtraHeaderLines(const char* extraHeaders)
{
    LStringLongTemplate<char> text(extraHeaders ? extraHeaders : "");
    size_t n = text.GetLength();
    // The callers add one "\r\n" after the extra lines themselves. For "A: b\r\n" n goes from 6 to
    // 4 and "A: b" is returned; only the end is trimmed, and line breaks between headers stay.
    if (n > 0 && (text.c_str()[n - 1] == '\r' || text.c_str()[n - 1] == '\n')) {
        LDEBUGPF("szcExtraHeaders must not end with a newline");
        while (n > 0 && (text.c_str()[n - 1] == '\r' || text.c_str()[n - 1] == '\n'))
            n--;
        LStringLongTemplate<char> cut;
        cut.Append(text.c_str(), n);
        return cut;
    }
    return text;
}

// The raw GET's buffer: what fits of the head and the body, always terminated.
class BufferSink : public LHTTPBodySink {
public:
    // The size given is the room for text, one less than the real buffer, because Take writes a
    // zero at at[used] even when used equals room.
    BufferSink(char* buffer, size_t size) : at(buffer), room(size) {}
    bool Take(const char* bytes, size_t n) override
    {
        // used never exceeds room, so the subtraction cannot wrap. With room 9 and used 6, a block
        // of 5 is cut to 3 and the zero lands at index 9. The cut is not reported as a failure; a
        // full buffer shows as Room() being 0.
        if (n > room - used)
            n = room - used;
        memcpy(at + used, bytes, n);
        used += n;
        at[used] = 0;
        return true;
    }
    uint64_t Room() const override { return room - used; }

    char* at;
    // Without the terminating zero.
    size_t room;
    size_t used = 0;
};

// A body into a byte vector, with one zero byte of room after it so that it reads as a string.
class VectorSink : public LHTTPBodySink {
public:
    explicit VectorSink(LByteVector& body) : out(body) {}
    bool Take(const char* bytes, size_t n) override
    {
        // The old size is kept before growing, because it is the offset where the new bytes go.
        const size_t used = out.Size;
        // Grows by one byte more than the data for the zero, then shrinks again so that Size
        // counts only the body. Five bytes into an empty vector give size 6, a zero at index 5,
        // then size 5.
        out.SetSizeLarge(used + n + 1);
        if (!out.IsValid()) {
            LDebug::Log("Couldn't allocate response content buffer", false);
            return false;
        }
        // The pointer is fetched after the resize, since growing may move the storage.
        memcpy(out.get() + used, bytes, n);
        out.get()[used + n] = 0;
        out.SetSizeLarge(used + n);
        out.IsValid();
        return true;
    }
    // The limit is only reported here; Take itself appends whatever it is given.
    uint64_t Bound() const override { return LHTTP_MEMORY_BODY_MAX_BYTES; }

private:
    // Held by reference, so the vector must outlive the sink.
    LByteVector& out;
};

// The body block of the memory reads.
constexpr size_t kBodyBlockBytes = 32768;

} // namespace

lprresult_t ProcessHTTPGet(LProcessInterface& p, const char* url, char* buffer, size_t size, utimems_t timeOutMs,
                           int* status, size_t* bodyAt)
{
    // The outputs are reset before anything can fail, so an early return leaves an empty string,
    // status 0 and body offset 0. A size of 0 means the buffer is not touched.
    if (size > 0)
        buffer[0] = 0;
    if (status)
        *status = 0;
    if (bodyAt)
        *bodyAt = 0;
    char host[LSTR];
    LStringLongTemplate<char> path;
    if (!LHTTPGetHostAndPath(url, host, path, LHTTP_MAXPATH_GET))
        return LPROCESS_FAILED;
    const bool tls = IsHTTPS(url);
    LSSLSocketTCP s;
    // The scheme picks both the TLS step and the default port: 443 for "https:", otherwise 80.
    lprresult_t result = ConnectFor(p, s, host, tls, tls ? 443 : 80, timeOutMs, "ProcessHTTPGet");
    if (result != LPROCESS_COMPLETE)
        return result;
    result = ProcessHTTPGetTemplated(p, s, host, RequestPath(path), buffer, size, timeOutMs, status, bodyAt);
    s.CloseSocket();
    return result;
}

// Runs one GET on a socket the caller has already connected, and leaves closing it to the caller.
// The buffer receives the response head followed by the body, and bodyAt tells where the body
// starts.
lprresult_t ProcessHTTPGetTemplated(LProcessInterface& p, LSSLSocketTCPRef s, const char* host, const char* path,
                                    char* buffer, size_t size, utimems_t timeOutMs, int* status, size_t* bodyAt)
{
    if (size > 0)
        buffer[0] = 0;
    if (status)
        *status = 0;
    if (bodyAt)
        *bodyAt = 0;
    if (!s.IsOpen()) {
        LDebug::Log("ProcessHTTPGetTemplated  Connection not open", false);
        return LPROCESS_FAILED;
    }
    char request[LHTTP_MAXHEAD + 1];
    // Asking with HTTP/1.0 means a conforming server does not answer with chunked transfer coding.
    int n = snprintf(request, sizeof request, "GET %s HTTP/1.0\r\nHost: %s\r\n\r\n", path && path[0] ? path : "/",
                     host);
    // snprintf returns the length the whole text would have had, so a value of sizeof request or
    // more means it was cut. A cut request would lack the blank line that ends the head, and the
    // server would keep waiting for it.
    if (n < 0 || (size_t)n >= sizeof request) {
        LDebug::Log("ProcessHTTPGetTemplated request too long for ", host, false);
        return LPROCESS_FAILED;
    }
    lprresult_t result = ProcessSend(p, s, request, (size_t)n, timeOutMs + LHTTP_GET_SEND_EXTRA_MS);
    // With no buffer the call ends once the request is sent: the response is not read and status
    // stays 0.
    if (result != LPROCESS_COMPLETE || size == 0)
        return result;
    // size is at least 1 here because of the return above, so size - 1 cannot wrap.
    BufferSink copy(buffer, size - 1);
    LHTTPResponseReader reader(p, s, "ProcessHTTPGetTemplated");
    // The reader passes the head's bytes to the same sink that later takes the body, which puts
    // them one after the other in the buffer.
    reader.headCopy = &copy;
    result = reader.ReadStatusLine(timeOutMs);
    // Copied before the result is tested, so the caller also gets the reader's value when a later
    // step fails.
    if (status)
        *status = reader.head.status;
    if (result == LPROCESS_COMPLETE)
        result = reader.ReadHeaders(timeOutMs);
    if (result != LPROCESS_COMPLETE)
        return result;
    // At this point the sink holds only the head, so its fill level is the body's offset. With
    // size 4096 and a head of 200 bytes, bodyAt is 200 and 3895 bytes remain for the body. A head
    // that fills the buffer makes bodyAt point at the terminating zero.
    if (bodyAt)
        *bodyAt = copy.used;
    reader.headCopy = nullptr;
    // A response longer than the buffer ends where the buffer does.
    return reader.ReadBody(copy, kBodyBlockBytes, timeOutMs);
}

lprresult_t ProcessHTTPSRequest(LProcessInterface& p, const char* verb, const char* url, const char* extraHeaders,
                                const void* body, size_t bodyLength, int& status, LByteVector& response,
                                utimems_t sendTimeOutMs, utimems_t receiveTimeOutMs)
{
    status = 0;
    char host[LSTR];
    LStringLongTemplate<char> path;
    if (!LHTTPGetHostAndPath(url, host, path, LHTTP_MAXPATH_REQUEST))
        return LPROCESS_FAILED;
    LSSLSocketTCP s;
    // TLS and port 443 are fixed here and not taken from the URL's scheme. Connecting has its own
    // time limit, apart from the caller's send and receive limits.
    lprresult_t result = ConnectFor(p, s, host, true, 443, LHTTPS_REQUEST_CONNECT_MS, "ProcessHTTPSRequest");
    if (result != LPROCESS_COMPLETE)
        return result;
    // Checks the socket's own state once more before the headers and body go out, so that they are
    // not sent in plain text.
    if (!s.IsSSLEnabled()) {
        LDebug::Log("ProcessHTTPSRequest Socket could not be converted to SSL/TLS", false);
        return LPROCESS_FAILED;
    }
    result = ProcessHTTPRequestTemplated(p, s, verb, host, RequestPath(path), extraHeaders, body, bodyLength, status,
                                         response, sendTimeOutMs, receiveTimeOutMs);
    s.CloseSocket();
    return result;
}

// Sends the head, then the body, then reads the response, all on the caller's open socket, which
// it does not close. Failures are logged at the step where they happen; a stop is returned without
// a log line.
lprresult_t ProcessHTTPRequestTemplated(LProcessInterface& p, LSSLSocketTCPRef s, const char* verb, const char* host,
                                        const char* path, const char* extraHeaders, const void* body,
                                        size_t bodyLength, int& status, LByteVector& response,
                                        utimems_t sendTimeOutMs, utimems_t receiveTimeOutMs)
{
    LASSERTTEXT(verb && host, "szcVerb && szcHost");
    LASSERTTEXT(path && extraHeaders, "szcRelativeURL && szcExtraHeaders");
    LASSERTTEXT(body || bodyLength == 0, "pBody || uBodyLength == 0");
    status = 0;
    response.SetSizeLarge(0);
    response.IsValid();
    if (!s.IsOpen()) {
        LDebug::Log("ProcessHTTPRequestTemplated Socket not open", false);
        return LPROCESS_FAILED;
    }
    // A missing verb, host or body is refused here as well as asserted. A null path or
    // extraHeaders is replaced further down, by "/" and by no extra lines.
    if (!verb || !host || (!body && bodyLength > 0))
        return LPROCESS_FAILED;
    lprresult_t result = ProcessHTTPSendRequestHeadersTemplated(p, s, verb, host, path && path[0] ? path : "/",
                                                                bodyLength, extraHeaders, sendTimeOutMs);
    if (result != LPROCESS_COMPLETE) {
        if (result == LPROCESS_FAILED)
            LDebug::Log("ProcessHTTPRequestTemplated sending the request head FAILED", false);
        return result;
    }
    // With no body the head, announcing Content-Length: 0, is already the complete request.
    // Otherwise the body gets the full send time limit again, separate from the head's.
    if (bodyLength > 0) {
        result = ProcessSend(p, s, body, bodyLength, sendTimeOutMs);
        if (result != LPROCESS_COMPLETE) {
            if (result == LPROCESS_FAILED)
                LDebug::Log("ProcessHTTPRequestTemplated sending the body FAILED", false);
            return result;
        }
    }
    result = ProcessHTTPReceiveResponseTemplated(p, s, status, response, receiveTimeOutMs);
    if (result == LPROCESS_FAILED)
        LDebug::Log("ProcessHTTPRequestTemplated receiving the response FAILED", false);
    return result;
}

lprresult_t ProcessHTTPSendRequestHeadersTemplated(LProcessInterface& p, LSSLSocketTCPRef s, const char* verb,
                                                   const char* host, const char* path, uint64_t contentLength,
                                                   const char* extraHeaders, utimems_t timeOutMs)
{
    const LStringLongTemplate<char> extra = ExtraHeaderLines(extraHeaders);
    LStringLongTemplate<char> head;
    // The last "\r\n" is the blank line that ends the head. Extra text "A: b" becomes "A: b\r\n"
    // before it; with no extra text both arguments are empty, so no early blank line appears.
    head.sprintf("%s %s HTTP/1.0\r\nHost: %s\r\nContent-Length: %llu\r\n%s%s\r\n", verb, path, host,
                 (unsigned long long)contentLength, extra.c_str(), extra.IsEmpty() ? "" : "\r\n");
    return ProcessSend(p, s, head.c_str(), head.GetLength(), timeOutMs);
}

lprresult_t ProcessHTTPReceiveResponseTemplated(LProcessInterface& p, LSSLSocketTCPRef s, int& status,
                                                LByteVector& body, utimems_t timeOutMs)
{
    status = 0;
    // The sink below appends, so the vector has to start out empty.
    body.SetSizeLarge(0);
    body.IsValid();
    LHTTPResponseReader reader(p, s, "ProcessHTTPReceiveResponseTemplated");
    lprresult_t result = reader.ReadStatusLine(timeOutMs);
    if (result == LPROCESS_FAILED)
        LDebug::Log("ProcessHTTPReceiveResponseTemplated Failed to receive response header", false);
    if (result != LPROCESS_COMPLETE)
        return result;
    // Set as soon as the status line is in, so it stays known if the headers or the body fail
    // afterwards. Its value is not judged here; callers must test it themselves.
    status = reader.head.status;
    result = reader.ReadHeaders(timeOutMs);
    if (result != LPROCESS_COMPLETE)
        return result;
    VectorSink sink(body);
    result = reader.ReadBody(sink, kBodyBlockBytes, timeOutMs);
    if (result == LPROCESS_FAILED)
        LDebug::Log("ProcessHTTPReceiveResponseTemplated Failed to receive response content", false);
    return result;
}

// Posts text over TLS and returns the response body as a string. The HTTP status is not handed
// out, so LPROCESS_COMPLETE speaks for the exchange and not for the server's verdict.
lprresult_t ProcessHTTPSPost(LProcessInterface& p, const char* url, const char* postData,
                             LStringLongTemplate<char>& response, utimems_t timeOutMs, const char* contentType,
                             const char* extraHeader)
{
    response.Clear();
    char host[LSTR];
    LStringLongTemplate<char> path;
    if (!LHTTPGetHostAndPath(url, host, path, LHTTP_MAXPATH_POST))
        return LPROCESS_FAILED;
    LSSLSocketTCP s;
    lprresult_t result = ConnectFor(p, s, host, true, 443, timeOutMs, "ProcessHTTPSPost");
    if (result != LPROCESS_COMPLETE)
        return result;
    if (!s.IsSSLEnabled()) {
        LDebug::Log("ProcessHTTPSPost Socket is not secure", false);
        return LPROCESS_FAILED;
    }
    // Null data becomes an empty post with Content-Length: 0, which also keeps strlen valid.
    if (!postData)
        postData = "";
    const LStringLongTemplate<char> extra = ExtraHeaderLines(extraHeader);
    // The data ends at its first zero byte, so binary content belongs in ProcessHTTPSRequest,
    // which takes a length.
    const size_t dataLength = strlen(postData);
    char head[LHTTP_MAXHEAD + 1];
    int n = snprintf(head, sizeof head, "POST %s HTTP/1.0\r\nHost: %s\r\nContent-Type: %s\r\nContent-Length: %zu\r\n%s%s\r\n",
                     RequestPath(path), host, contentType ? contentType : "", dataLength, extra.c_str(),
                     extra.IsEmpty() ? "" : "\r\n");
    // Refused before any byte is sent, because a cut head would lose its closing blank line.
    if (n < 0 || (size_t)n >= sizeof head) {
        LDebug::Log("ProcessHTTPSPost request head too long for ", host, false);
        return LPROCESS_FAILED;
    }
    result = ProcessSend(p, s, head, (size_t)n, timeOutMs);
    if (result == LPROCESS_COMPLETE && dataLength > 0)
        result = ProcessSend(p, s, postData, dataLength, timeOutMs);
    if (result != LPROCESS_COMPLETE)
        return result;
    LHTTPResponseReader reader(p, s, "ProcessHTTPSPost");
    result = reader.ReadStatusLine(timeOutMs);
    // Each header line is traced, its secrets (a cookie the server sets, say) hidden.
    if (result == LPROCESS_COMPLETE)
        result = reader.ReadHeaders(timeOutMs, true);
    // One test covers both reads: ReadHeaders is skipped when the status line did not complete,
    // and result still holds that first outcome.
    if (result != LPROCESS_COMPLETE) {
        if (result == LPROCESS_FAILED)
            LDebug::Log("ProcessHTTPSPost failed on header response", false);
        return result;
    }
    LHTTPStringSink sink(response);
    result = reader.ReadBody(sink, kBodyBlockBytes, timeOutMs);
    s.CloseSocket();
    return result;
}
