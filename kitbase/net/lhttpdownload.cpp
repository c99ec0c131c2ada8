// Downloads of a URL to a file over HTTP or HTTPS.
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "kitbase/gen/ldebug.h"
#include "kitbase/net/lhttp.h"
#include "kitbase/unix/lreplacementfile.h"

namespace {

// The body is taken in large blocks: the socket's buffers, not the line reader's pieces.
constexpr size_t kBodyBlockBytes = 256 * 1024;
// Without a Content-Length the body runs to the server's close (or this many bytes).
constexpr uint64_t kUnknownLength = 0xFFFFFFFFu;

// The status of "HTTP/1.x nnn ...": the number in characters 10 to 12; 0 when there is none.
int StatusOf(const char* line)
{
    if (strlen(line) < 12)
        return 0;
    int status = 0;
    for (int i = 9; i < 12; i++) {
        if (line[i] < '0' || line[i] > '9')
            return 0;
        status = status * 10 + (line[i] - '0');
    }
    return status;
}

// Reads header lines until the redirect's Location; the value (blanks after the name skipped)
// goes into location. 1 stopped, 2 when the lines end without one.
lprresult_t ReadLocation(LProcessInterface& p, LSSLSocketTCPRef s, LStringLongTemplate<char>& location)
{
    for (;;) {
        LStringLongTemplate<char> line;
        lprresult_t result;
        {
            LStringLongTemplateWriter<char> writer(line);
            result = ProcessRecvLineToWriter(p, s, writer, LHTTP_DOWNLOAD_REDIRECT_HEADER_MS);
        }
        if (result != LPROCESS_COMPLETE)
            return result;
        if (line.IsEmpty()) {
            LDebug::Log("ProcessHTTPDownloadFile 'Location' header not found in redirect response", false);
            return LPROCESS_FAILED;
        }
        if (strncasecmp(line.c_str(), "Location:", 9) == 0) {
            const char* value = line.c_str() + 9;
            while (*value == ' ' || *value == '\t')
                value++;
            location = value;
            return LPROCESS_COMPLETE;
        }
    }
}

// Reads the header lines to the empty one; length is the Content-Length, or kUnknownLength.
lprresult_t ReadHeaders(LProcessInterface& p, LSSLSocketTCPRef s, uint64_t& length)
{
    length = kUnknownLength;
    bool haveLength = false;
    for (;;) {
        LStringLongTemplate<char> line;
        lprresult_t result;
        {
            LStringLongTemplateWriter<char> writer(line);
            result = ProcessRecvLineToWriter(p, s, writer, LHTTP_DOWNLOAD_HEADER_MS);
        }
        // A head cut short is no response to take a body from.
        if (result != LPROCESS_COMPLETE) {
            if (result == LPROCESS_FAILED)
                LDebug::Log("ProcessHTTPDownloadFile FAILED reading the response's header lines", false);
            return result;
        }
        if (line.IsEmpty())
            return LPROCESS_COMPLETE;
        if (!haveLength && strncmp(line.c_str(), "Content-Length:", 15) == 0) {
            if (!LHTTPParseContentLength(line.c_str(), length)) {
                LDebug::Log("ProcessHTTPDownloadFile malformed ", line.c_str(), false);
                return LPROCESS_FAILED;
            }
            haveLength = true;
        }
    }
}

// The body into the file: length bytes, or to the server's orderly close when it is unknown.
lprresult_t ReadBody(LProcessInterface& p, LSSLSocketTCPRef s, const char* url, uint64_t length,
                     LReplacementFile& file)
{
    std::unique_ptr<char[]> block(new char[kBodyBlockBytes]);
    const bool known = length != kUnknownLength;
    uint64_t left = length;
    p.SetProgress(0);
    while (left > 0) {
        if (p.IsToStop()) {
            LDebug::Log("File transfer stopped by user ", url, false);
            return LPROCESS_STOPPED;
        }
        size_t got = 0;
        const size_t want = left < kBodyBlockBytes ? (size_t)left : kBodyBlockBytes;
        lprresult_t result = ProcessRecvReady(p, s, block.get(), want, got, LHTTP_DOWNLOAD_BODY_MS);
        if (got > 0 && !file.Write(block.get(), got)) {
            LDebug::Log("ProcessHTTPDownloadFile FAILED writing the file for ", url, false);
            return LPROCESS_FAILED;
        }
        left -= got;
        p.SetProgress(double(length - left) / double(length));
        if (result == LPROCESS_STOPPED) {
            LDebug::Log("File transfer stopped by user ", url, false);
            return LPROCESS_STOPPED;
        }
        if (result != LPROCESS_COMPLETE) {
            if (!known && s.HasPeerClosed())
                return LPROCESS_COMPLETE;
            if (known)
                LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false,
                                           "File appears to be incomplete on the server or connection has broken - "
                                           "error before finished reading file from %s",
                                           url);
            else
                LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false,
                                           "the connection ended without the server closing it - the file from %s "
                                           "may be incomplete",
                                           url);
            return LPROCESS_FAILED;
        }
    }
    return LPROCESS_COMPLETE;
}

} // namespace

lprresult_t ProcessHTTPDownloadFile(LProcessInterface& p, const char* url, const char* path, bool followRedirect)
{
    // What the URL asks to be secure never travels in clear.
    if (url && strncmp(url, "https:", 6) == 0)
        return ProcessHTTPSDownloadFile(p, url, path, followRedirect);
    char host[LSTR];
    LStringLongTemplate<char> requestPath;
    if (!LHTTPGetHostAndPath(url, host, requestPath, LHTTP_MAXPATH_GET))
        return LPROCESS_FAILED;
    LSSLSocketTCP s;
    lprresult_t result = ProcessConnect(p, s, host, 80, LHTTP_DOWNLOAD_CONNECT_MS);
    if (result != LPROCESS_COMPLETE) {
        if (result == LPROCESS_FAILED)
            LDebug::Log("ProcessHTTPDownloadFile Connect Failed ", host, false);
        return result;
    }
    result = ProcessHTTPDownloadFile(p, s, url, path, followRedirect);
    s.CloseSocket();
    return result;
}

lprresult_t ProcessHTTPSDownloadFile(LProcessInterface& p, const char* url, const char* path, bool followRedirect)
{
    char host[LSTR];
    LStringLongTemplate<char> requestPath;
    if (!LHTTPGetHostAndPath(url, host, requestPath, LHTTP_MAXPATH_GET))
        return LPROCESS_FAILED;
    LSSLSocketTCP s;
    lprresult_t result = ProcessConnect(p, s, host, 443, LHTTPS_DOWNLOAD_CONNECT_MS);
    if (result != LPROCESS_COMPLETE) {
        if (result == LPROCESS_FAILED)
            LDebug::Log("ProcessHTTPSDownloadFile Connect Failed ", host, false);
        return result;
    }
    if (!s.ConvertSocketToSSL(&p)) {
        s.CloseSocket();
        if (p.IsToStop())
            return LPROCESS_STOPPED;
        LDebug::Log("ProcessHTTPSDownloadFile TLS FAILED for ", host, false);
        return LPROCESS_FAILED;
    }
    result = ProcessHTTPDownloadFile(p, s, url, path, followRedirect);
    s.CloseSocket();
    return result;
}

lprresult_t ProcessHTTPDownloadFile(LProcessInterface& p, LSSLSocketTCPRef s, const char* url, const char* path,
                                    bool followRedirect)
{
    if (!s.IsOpen()) {
        LDebug::Log("ProcessHTTPDownloadFile socket not open for ", url ? url : "", false);
        return LPROCESS_FAILED;
    }
    char host[LSTR];
    LStringLongTemplate<char> requestPath;
    if (!LHTTPGetHostAndPath(url, host, requestPath, LHTTP_MAXPATH_GET))
        return LPROCESS_FAILED;
    char request[LHTTP_MAXHEAD + 1];
    int n = snprintf(request, sizeof request, "GET %s HTTP/1.0\r\nHost: %s\r\n\r\n",
                     requestPath.IsEmpty() ? "/" : requestPath.c_str(), host);
    if (n < 0 || (size_t)n >= sizeof request)
        return LPROCESS_FAILED;
    lprresult_t result = ProcessSend(p, s, request, (size_t)n, LHTTP_DOWNLOAD_SEND_MS);
    if (result != LPROCESS_COMPLETE)
        return result;

    char line[LSTR];
    result = ProcessRecvLine(p, s, line, LHTTP_DOWNLOAD_STATUS_MS);
    if (result != LPROCESS_COMPLETE)
        return result;
    if (strncasecmp(line, "HTTP", 4) != 0) {
        LDebug::Log("ProcessHTTPDownloadFile FAILED no HTTP in response", false);
        return LPROCESS_FAILED;
    }
    const int status = StatusOf(line);
    if (status >= 300 && status <= 399 && followRedirect) {
        LStringLongTemplate<char> location;
        result = ReadLocation(p, s, location);
        if (result != LPROCESS_COMPLETE)
            return result;
        LStringLongTemplate<char> resolved;
        if (!LHTTPResolveRedirection(resolved, url, location.c_str()))
            return LPROCESS_FAILED;
        s.CloseSocket();
        // The scheme of where it leads decides; no further redirect is followed. What was asked
        // for over TLS never goes on in clear.
        if (strncasecmp(resolved.c_str(), "https:", 6) == 0)
            return ProcessHTTPSDownloadFile(p, resolved.c_str(), path, false);
        if (strncasecmp(url, "https:", 6) == 0) {
            LDebug::Log("ProcessHTTPDownloadFile refused: a secure download redirected to plain ", resolved.c_str(),
                        false);
            return LPROCESS_FAILED;
        }
        return ProcessHTTPDownloadFile(p, resolved.c_str(), path, false);
    }
    if (status < 200 || status > 299) {
        LDebug::Log("ProcessHTTPDownloadFile HTTP error response: ", status, false);
        return LPROCESS_FAILED;
    }

    uint64_t length = 0;
    result = ReadHeaders(p, s, length);
    if (result != LPROCESS_COMPLETE)
        return result;
    // The file at path is replaced only by a whole download.
    LReplacementFile file(path);
    if (!file.IsOpen()) {
        LDebug::Log("ProcessHTTPDownloadFile unable to open output file: ", path ? path : "", false);
        return LPROCESS_FAILED;
    }
    if (length > 0) {
        result = ReadBody(p, s, url, length, file);
        if (result != LPROCESS_COMPLETE) {
            file.Abandon();
            return result;
        }
    }
    if (!file.Commit()) {
        LDebug::Log("ProcessHTTPDownloadFile FAILED completing the file ", path, false);
        return LPROCESS_FAILED;
    }
    return LPROCESS_COMPLETE;
}
