// The HTTP client's requests: GET into a buffer, the general HTTPS request, the HTTPS post.
#include "kitbase/net/lhttp.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/ldebugalert.h"
#include "kitbase/gen/lstringprimitives.h"

namespace {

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

} // namespace

lprresult_t ProcessHTTPGet(LProcessInterface& p, const char* url, char* buffer, size_t size, utimems_t timeOutMs)
{
    if (size > 0)
        buffer[0] = 0;
    char host[LSTR];
    LStringLongTemplate<char> path;
    if (!LHTTPGetHostAndPath(url, host, path, LHTTP_MAXPATH_GET))
        return LPROCESS_FAILED;
    const bool tls = IsHTTPS(url);
    LSSLSocketTCP s;
    lprresult_t result = ConnectFor(p, s, host, tls, tls ? 443 : 80, timeOutMs, "ProcessHTTPGet");
    if (result != LPROCESS_COMPLETE)
        return result;
    result = ProcessHTTPGetTemplated(p, s, host, RequestPath(path), buffer, size, timeOutMs);
    s.CloseSocket();
    return result;
}

lprresult_t ProcessHTTPGetTemplated(LProcessInterface& p, LSSLSocketTCPRef s, const char* host, const char* path,
                                    char* buffer, size_t size, utimems_t timeOutMs)
{
    if (size > 0)
        buffer[0] = 0;
    if (!s.IsOpen()) {
        LDebug::Log("ProcessHTTPGetTemplated  Connection not open", false);
        return LPROCESS_FAILED;
    }
    char request[LHTTP_MAXHEAD + 1];
    int n = snprintf(request, sizeof request, "GET %s HTTP/1.0\r\nHost: %s\r\n\r\n", path && path[0] ? path : "/",
                     host);
    if (n < 0 || (size_t)n >= sizeof request) {
        LDebug::Log("ProcessHTTPGetTemplated request too long for ", host, false);
        return LPROCESS_FAILED;
    }
    lprresult_t result = ProcessSend(p, s, request, (size_t)n, timeOutMs + LHTTP_GET_SEND_EXTRA_MS);
    if (result != LPROCESS_COMPLETE)
        return result;
    if (size == 0)
        return LPROCESS_COMPLETE;
    size_t received = 0;
    result = ProcessRecvBytes(p, s, buffer, size - 1, received, timeOutMs);
    buffer[received] = 0;
    if (result == LPROCESS_FAILED && s.HasPeerClosed())
        return LPROCESS_COMPLETE;
    if (result == LPROCESS_FAILED)
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false,
                                   "FAILED after %zu bytes: the response did not end with the server's close",
                                   received);
    return result;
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
    lprresult_t result = ConnectFor(p, s, host, true, 443, LHTTPS_REQUEST_CONNECT_MS, "ProcessHTTPSRequest");
    if (result != LPROCESS_COMPLETE)
        return result;
    if (!s.IsSSLEnabled()) {
        LDebug::Log("ProcessHTTPSRequest Socket could not be converted to SSL/TLS", false);
        return LPROCESS_FAILED;
    }
    result = ProcessHTTPRequestTemplated(p, s, verb, host, RequestPath(path), extraHeaders, body, bodyLength, status,
                                         response, sendTimeOutMs, receiveTimeOutMs);
    s.CloseSocket();
    return result;
}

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
    if (!verb || !host || (!body && bodyLength > 0))
        return LPROCESS_FAILED;
    lprresult_t result = ProcessHTTPSendRequestHeadersTemplated(p, s, verb, host, path && path[0] ? path : "/",
                                                                bodyLength, extraHeaders, sendTimeOutMs);
    if (result != LPROCESS_COMPLETE) {
        if (result == LPROCESS_FAILED)
            LDebug::Log("ProcessHTTPRequestTemplated sending the request head FAILED", false);
        return result;
    }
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
    head.sprintf("%s %s HTTP/1.0\r\nHost: %s\r\nContent-Length: %llu\r\n%s%s\r\n", verb, path, host,
                 (unsigned long long)contentLength, extra.c_str(), extra.IsEmpty() ? "" : "\r\n");
    return ProcessSend(p, s, head.c_str(), head.GetLength(), timeOutMs);
}

lprresult_t ProcessHTTPReceiveResponseTemplated(LProcessInterface& p, LSSLSocketTCPRef s, int& status,
                                                LByteVector& body, utimems_t timeOutMs)
{
    status = 0;
    body.SetSizeLarge(0);
    body.IsValid();
    LStringLongTemplate<char> line;
    lprresult_t result;
    {
        LStringLongTemplateWriter<char> writer(line);
        result = ProcessRecvLineToWriter(p, s, writer, timeOutMs);
    }
    if (result != LPROCESS_COMPLETE) {
        if (result == LPROCESS_FAILED)
            LDebug::Log("ProcessHTTPReceiveResponseTemplated Failed to receive response header", false);
        return result;
    }
    if (sscanf(line.c_str(), "HTTP/%*d.%*d %d %*s", &status) < 1) {
        status = 0;
        LDebug::Log("ProcessHTTPReceiveResponseTemplated Couldn't parse status code from response: ", line.c_str(),
                    false);
        return LPROCESS_FAILED;
    }
    bool haveLength = false;
    uint64_t length = 0;
    for (;;) {
        line.Clear();
        {
            LStringLongTemplateWriter<char> writer(line);
            result = ProcessRecvLineToWriter(p, s, writer, timeOutMs);
        }
        if (result != LPROCESS_COMPLETE) {
            if (result == LPROCESS_FAILED)
                LDebug::Log("ProcessHTTPReceiveResponseTemplated Failed to receive response header", false);
            return result;
        }
        if (line.IsEmpty())
            break;
        if (!haveLength && strncmp(line.c_str(), "Content-Length:", 15) == 0) {
            if (!LHTTPParseContentLength(line.c_str(), length)) {
                LDebug::Log("ProcessHTTPReceiveResponseTemplated malformed ", line.c_str(), false);
                return LPROCESS_FAILED;
            }
            haveLength = true;
        }
    }
    if (haveLength && length > LHTTP_MEMORY_BODY_MAX_BYTES) {
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "FAILED: a body of %llu bytes is more than %u",
                                   (unsigned long long)length, LHTTP_MEMORY_BODY_MAX_BYTES);
        return LPROCESS_FAILED;
    }
    result = haveLength ? ProcessRecvBytes(p, s, (size_t)length, body, timeOutMs)
                        : ProcessRecvAll(p, s, body, timeOutMs, LHTTP_MEMORY_BODY_MAX_BYTES);
    if (result == LPROCESS_FAILED)
        LDebug::Log("ProcessHTTPReceiveResponseTemplated Failed to receive response content", false);
    return result;
}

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
    if (!postData)
        postData = "";
    const LStringLongTemplate<char> extra = ExtraHeaderLines(extraHeader);
    const size_t dataLength = strlen(postData);
    char head[LHTTP_MAXHEAD + 1];
    int n = snprintf(head, sizeof head, "POST %s HTTP/1.0\r\nHost: %s\r\nContent-Type: %s\r\nContent-Length: %zu\r\n%s%s\r\n",
                     RequestPath(path), host, contentType ? contentType : "", dataLength, extra.c_str(),
                     extra.IsEmpty() ? "" : "\r\n");
    if (n < 0 || (size_t)n >= sizeof head) {
        LDebug::Log("ProcessHTTPSPost request head too long for ", host, false);
        return LPROCESS_FAILED;
    }
    result = ProcessSend(p, s, head, (size_t)n, timeOutMs);
    if (result == LPROCESS_COMPLETE && dataLength > 0)
        result = ProcessSend(p, s, postData, dataLength, timeOutMs);
    if (result != LPROCESS_COMPLETE)
        return result;
    for (;;) {
        char line[LSTR];
        result = ProcessRecvLine(p, s, line, timeOutMs);
        if (result != LPROCESS_COMPLETE) {
            if (result == LPROCESS_FAILED)
                LDebug::Log("ProcessHTTPSPost failed on header response", false);
            return result;
        }
        if (!line[0])
            break;
        // Each header line is traced, its secrets (a cookie the server sets, say) hidden.
        LStringLongTemplate<char> traced;
        traced = line;
        LDebugHideSecrets(traced);
        LDebug::Log("ProcessHTTPSPost ", traced.c_str(), false);
    }
    // The body runs to the server's close.
    for (;;) {
        const size_t used = response.GetLength();
        if (used > LHTTP_MEMORY_BODY_MAX_BYTES) {
            LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "FAILED: the body grew past %u bytes",
                                       LHTTP_MEMORY_BODY_MAX_BYTES);
            return LPROCESS_FAILED;
        }
        // Doubling keeps the copies linear in the body's size (a step of 2 KB each time would
        // copy the whole body again for every 2 KB that came).
        const size_t wanted = used + 2048 + 1;
        if (!response.GrowToSize(response.size >= wanted ? wanted : std::max(wanted, response.size * 2))) {
            LDebug::Log("ProcessHTTPSPost Couldn't allocate response content buffer", false);
            return LPROCESS_FAILED;
        }
        size_t got = 0;
        result = ProcessRecvReady(p, s, response.get() + used, 2048, got, timeOutMs);
        // The body's own bytes count, zero bytes among them.
        response.get()[used + got] = 0;
        response.length = used + got;
        if (result == LPROCESS_STOPPED)
            return result;
        if (result != LPROCESS_COMPLETE || got == 0)
            break;
    }
    const bool closedInOrder = s.HasPeerClosed();
    s.CloseSocket();
    if (result == LPROCESS_FAILED && !closedInOrder) {
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false,
                                   "FAILED after %zu bytes: the response did not end with the server's close",
                                   response.GetLength());
        return LPROCESS_FAILED;
    }
    return LPROCESS_COMPLETE;
}
