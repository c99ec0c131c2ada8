// Downloads of a URL to a file over HTTP or HTTPS.
#include <strings.h>

#include <cstdio>
#include <cstring>

#include "kitbase/gen/ldebug.h"
#include "kitbase/net/lhttp.h"
#include "kitbase/unix/lreplacementfile.h"

namespace {

// The body is taken in large blocks: the socket's buffers, not the line reader's pieces.
constexpr size_t kBodyBlockBytes = 256 * 1024;

// The body into the file, with progress by the share of the length that came.
class FileSink : public LHTTPBodySink {
public:
    // Holds references to the job and the file and only the pointer to the URL, so all three must
    // outlive the sink. The length counts only if the body will be read by it: a chunked response,
    // even with a Content-Length beside it, gets 0, and that turns the progress share off.
    FileSink(LProcessInterface& job, LReplacementFile& output, const char* from, const LHTTPResponseHead& head)
        : p(job), file(output), url(from), length(head.hasLength && !head.chunked ? head.length : 0)
    {
        p.SetProgress(0);
    }
    // ReadBody calls this with each block it has gathered. Returning false makes ReadBody end with
    // LPROCESS_FAILED, after which the file is abandoned.
    bool Take(const char* bytes, size_t n) override
    {
        if (!file.Write(bytes, n)) {
            LDebug::Log("ProcessHTTPDownloadFile FAILED writing the file for ", url, false);
            return false;
        }
        received += n;
        // The share runs from 0 to 1: 262144 bytes of 1048576 give 0.25. Without a length there is
        // nothing to divide by, so the progress stays at 0.
        if (length > 0)
            p.SetProgress(double(received) / double(length));
        return true;
    }

private:
    LProcessInterface& p;
    LReplacementFile& file;
    const char* url;
    uint64_t length;
    uint64_t received = 0;
};

} // namespace

// Makes a connection of its own to port 80 and hands it to the overload that takes a socket, which
// does the request and the response.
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
        // Only a failure is logged; a stop goes back to the caller without a log line.
        if (result == LPROCESS_FAILED)
            LDebug::Log("ProcessHTTPDownloadFile Connect Failed ", host, false);
        return result;
    }
    result = ProcessHTTPDownloadFile(p, s, url, path, followRedirect);
    s.CloseSocket();
    return result;
}

// Connects to port 443 and turns the socket to TLS before a byte of the request is sent, then uses
// the same overload as plain HTTP. The URL is passed on with its scheme, because that overload
// looks at it to decide where a redirect may lead.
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
        // A handshake ended by a stop request can also come back as false, so the job is asked
        // which of the two it was.
        if (p.IsToStop())
            return LPROCESS_STOPPED;
        LDebug::Log("ProcessHTTPSDownloadFile TLS FAILED for ", host, false);
        return LPROCESS_FAILED;
    }
    result = ProcessHTTPDownloadFile(p, s, url, path, followRedirect);
    s.CloseSocket();
    return result;
}

// Sends one GET, then reads status line, headers and body in that order, as they follow each other
// in one stream. The caller must have connected the socket to the host that the URL names: here
// the URL only supplies the request and the redirect rules. The socket is closed here only when a
// redirect is followed.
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
    // An HTTP/1.0 request without keep-alive has the server close after its response, and that
    // close is what ends a body sent without a length. The request line needs a target, so an
    // empty path becomes "/".
    int n = snprintf(request, sizeof request, "GET %s HTTP/1.0\r\nHost: %s\r\n\r\n",
                     requestPath.IsEmpty() ? "/" : requestPath.c_str(), host);
    // snprintf returns the length it needed, so a value at or past the buffer size means the
    // request was cut. It would then lack its closing blank line.
    if (n < 0 || (size_t)n >= sizeof request)
        return LPROCESS_FAILED;
    lprresult_t result = ProcessSend(p, s, request, (size_t)n, LHTTP_DOWNLOAD_SEND_MS);
    if (result != LPROCESS_COMPLETE)
        return result;

    LHTTPResponseReader reader(p, s, "ProcessHTTPDownloadFile");
    result = reader.ReadStatusLine(LHTTP_DOWNLOAD_STATUS_MS);
    if (result != LPROCESS_COMPLETE) {
        if (result == LPROCESS_FAILED)
            LDebug::Log("ProcessHTTPDownloadFile FAILED no HTTP in response", false);
        return result;
    }
    const int status = reader.head.status;
    // With followRedirect false a 3xx goes on to the status check below and fails there. The calls
    // that follow a redirect pass false, which limits a download to one hop.
    if (status >= 300 && status <= 399 && followRedirect) {
        result = reader.ReadHeaders(LHTTP_DOWNLOAD_REDIRECT_HEADER_MS);
        if (result != LPROCESS_COMPLETE)
            return result;
        if (!reader.head.hasLocation) {
            LDebug::Log("ProcessHTTPDownloadFile 'Location' header not found in redirect response", false);
            return LPROCESS_FAILED;
        }
        LStringLongTemplate<char> resolved;
        if (!LHTTPResolveRedirection(resolved, url, reader.head.location.c_str()))
            return LPROCESS_FAILED;
        s.CloseSocket();
        // The scheme of where it leads decides; no further redirect is followed. What was asked
        // for over TLS never goes on in clear.
        if (strncasecmp(resolved.c_str(), "https:", 6) == 0)
            return ProcessHTTPSDownloadFile(p, resolved.c_str(), path, false);
        // Reached only with a target that is not https, so a redirect from http to http still goes
        // on.
        if (strncasecmp(url, "https:", 6) == 0) {
            LDebug::Log("ProcessHTTPDownloadFile refused: a secure download redirected to plain ", resolved.c_str(),
                        false);
            return LPROCESS_FAILED;
        }
        return ProcessHTTPDownloadFile(p, resolved.c_str(), path, false);
    }
    // The output file is opened further down, so the text of an error page never gets into it.
    if (status < 200 || status > 299) {
        LDebug::Log("ProcessHTTPDownloadFile HTTP error response: ", status, false);
        return LPROCESS_FAILED;
    }

    // A head cut short is no response to take a body from.
    result = reader.ReadHeaders(LHTTP_DOWNLOAD_HEADER_MS);
    if (result != LPROCESS_COMPLETE)
        return result;
    // The file at path is replaced only by a whole download.
    LReplacementFile file(path);
    if (!file.IsOpen()) {
        LDebug::Log("ProcessHTTPDownloadFile unable to open output file: ", path ? path : "", false);
        return LPROCESS_FAILED;
    }
    // The sink takes the length out of the head, so it can be made only after ReadHeaders.
    FileSink sink(p, file, url, reader.head);
    result = reader.ReadBody(sink, kBodyBlockBytes, LHTTP_DOWNLOAD_BODY_MS);
    if (result != LPROCESS_COMPLETE) {
        if (result == LPROCESS_STOPPED)
            LDebug::Log("File transfer stopped by user ", url, false);
        else
            LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false,
                                       "File appears to be incomplete on the server or connection has broken - "
                                       "error before finished reading file from %s",
                                       url);
        // A stop comes this way as well as a failure: the partial data is dropped and the file at
        // path stays as it was.
        file.Abandon();
        return result;
    }
    if (!file.Commit()) {
        LDebug::Log("ProcessHTTPDownloadFile FAILED completing the file ", path, false);
        return LPROCESS_FAILED;
    }
    return LPROCESS_COMPLETE;
}
