// The bearer-token requests of the cloud clients: GET into memory or a file, POST and PUT.
#include "kitbase/net/loauthhttp.h"

#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lfile.h"
#include "kitbase/mac/lsslsocket.h"
#include "kitbase/net/lhttp.h"
#include "kitbase/unix/lfileref.h"
#include "kitbase/unix/lreplacementfile.h"

namespace {

// A URL taken apart: host (no port) for the Host header, "host:port" to connect to, and the
// request target as written.
struct SplitURL {
    bool tls = false;
    char host[LSTR] = {};
    char connectTo[LSTR + 8] = {};
    LCStringLong path;
};

// Whether the text can stand in a request line or a Host header as it is: a blank or a control
// character would change the request itself.
bool IsRequestText(const char* text)
{
    for (const unsigned char* c = (const unsigned char*)text; *c; c++)
        if (*c <= ' ' || *c == 0x7F)
            return false;
    return true;
}

// scheme "://" host (to the first '/', ':' or '?', at most 259 characters), ":" port (to the next
// '/'), then the request path as written. 443 for "https" in any case, else 80.
bool Split(const char* caller, const char* url, SplitURL& out)
{
    const char* scheme = url ? strstr(url, "://") : nullptr;
    if (!scheme) {
        LDebug::Log(caller, " URL without a scheme", false);
        return false;
    }
    out.tls = scheme - url == 5 && strncasecmp(url, "https", 5) == 0;
    const char* host = scheme + 3;
    const size_t hostLength = strcspn(host, "/:?");
    if (hostLength == 0 || hostLength >= LSTR) {
        LDebug::Log(caller, " URL without a usable host", false);
        return false;
    }
    memcpy(out.host, host, hostLength);
    out.host[hostLength] = 0;
    const char* rest = host + hostLength;
    unsigned port = out.tls ? 443 : 80;
    if (*rest == ':') {
        rest++;
        const size_t digits = strcspn(rest, "/");
        char* end = nullptr;
        errno = 0;
        unsigned long value = strtoul(rest, &end, 10);
        if (digits == 0 || end != rest + digits || value == 0 || value > 65535 || errno) {
            LDebug::Log(caller, " URL with a bad port", false);
            return false;
        }
        port = (unsigned)value;
        rest += digits;
    }
    // A query straight after the host still needs a path before it.
    out.path = *rest == '/' ? "" : "/";
    out.path.Append(rest);
    if (!IsRequestText(out.host) || !IsRequestText(out.path.c_str())) {
        LDebug::Log(caller, " URL with a blank or a control character", false);
        return false;
    }
    snprintf(out.connectTo, sizeof out.connectTo, "%s:%u", out.host, port);
    return true;
}

// Connects (and for TLS converts) the socket; the failure's text in the trace.
lprresult_t Connect(LProcessInterface& p, const char* caller, const SplitURL& url, LSSLSocketTCP& s,
                    utimems_t timeOutMs)
{
    lprresult_t result = ProcessConnect(p, s, url.connectTo, url.tls ? 443 : 80, timeOutMs);
    if (result != LPROCESS_COMPLETE) {
        if (result == LPROCESS_FAILED)
            LDebug::Log(caller, (std::string(" Connection failed, Host: ") + url.host).c_str(), false);
        return result;
    }
    if (url.tls && !s.ConvertSocketToSSL(&p)) {
        s.CloseSocket();
        if (p.IsToStop())
            return LPROCESS_STOPPED;
        LDebug::Log(caller, " Convert Socket to SSL failed", false);
        return LPROCESS_FAILED;
    }
    return LPROCESS_COMPLETE;
}

// Header text as it goes on the wire: without line ends at its end, which would end the head
// early and push the rest into the body.
LCStringLong HeaderLines(const LCStringLong& headers)
{
    size_t n = headers.GetLength();
    while (n > 0 && (headers.c_str()[n - 1] == '\r' || headers.c_str()[n - 1] == '\n'))
        n--;
    LCStringLong lines;
    lines.Append(headers.c_str(), n);
    return lines;
}

bool IsSuccess(int status)
{
    return status >= 200 && status <= 299;
}

// ---- GET

// The body of a GET, in blocks, into the response (each block's text up to a zero byte in it) or
// the file, with progress between 0.15 and 0.95.
class GetSink : public LHTTPBodySink {
public:
    GetSink(LProcessInterface& job, const LHTTPResponseHead& head, LCStringLong* text, LReplacementFile* output)
        : p(job), response(text), file(output),
          step(head.hasLength && !head.chunked ? 0.8 / (double(head.length) / LOAUTHHTTP_GET_BLOCK_BYTES + 1)
                                               : 6.250274577144521e-05)
    {
    }
    bool Take(const char* bytes, size_t n) override
    {
        if (response) {
            const char* zero = (const char*)memchr(bytes, 0, n);
            response->Append(bytes, zero ? size_t(zero - bytes) : n);
        } else if (!file->Write(bytes, n)) {
            LDebug::Log("LOAuthHTTPGetData Disk Full downloading file", false);
            return false;
        }
        progress += step;
        p.SetProgress(progress < 0 ? 0 : progress > 0.95 ? 0.95 : progress);
        return true;
    }
    // Counted as it comes: what a zero byte keeps out of the text still had to be read.
    uint64_t Bound() const override { return response ? LHTTP_MEMORY_BODY_MAX_BYTES : UINT64_MAX; }

private:
    LProcessInterface& p;
    LCStringLong* response;
    LReplacementFile* file;
    const double step;
    double progress = 0.15;
};

// Downloads where a redirect leads into filePath.
lprresult_t FollowRedirect(LProcessInterface& p, LSSLSocketTCP& s, const char* requested, const char* location,
                           const char* filePath)
{
    s.CloseSocket();
    // A relative location is taken from the requested URL; its scheme decides the road.
    LCStringLong target;
    if (!LHTTPResolveRedirection(target, requested, location)) {
        LDebug::Log("LOAuthHTTPGetData unusable redirect location", false);
        return LPROCESS_FAILED;
    }
    // What was asked for over TLS never goes on in clear.
    if (strncasecmp(requested, "https:", 6) == 0 && strncasecmp(target.c_str(), "https:", 6) != 0) {
        LDebug::Log("LOAuthHTTPGetData refused: a secure request redirected to ", target.c_str(), false);
        return LPROCESS_FAILED;
    }
    LProcessInterfaceSubProcess sub(p, 0.1, 0.9);
    return ProcessHTTPDownloadFile(sub, target.c_str(), filePath, true);
}

lprresult_t GetData(LProcessInterface& p, LSSLSocketTCP& s, const SplitURL& url, const char* requested,
                    const LCStringLong& headers, const char* filePath, LCStringLong* response, int* status,
                    bool followRedirect)
{
    lprresult_t result = Connect(p, "LOAuthHTTPGetData", url, s, LOAUTHHTTP_GET_MS);
    if (result != LPROCESS_COMPLETE)
        return result;
    p.SetProgress(0.05);

    const LCStringLong lines = HeaderLines(headers);
    LCStringLong head;
    head.sprintf("GET %s HTTP/1.0\r\nHost: %s\r\n%s%s\r\n", url.path.c_str(), url.host, lines.c_str(),
                 lines.IsEmpty() ? "" : "\r\n");
    result = ProcessSend(p, s, head.c_str(), head.GetLength(), LOAUTHHTTP_GET_MS);
    if (result != LPROCESS_COMPLETE) {
        if (result == LPROCESS_FAILED)
            LDebug::Log("LOAuthHTTPGetData Error sending data", false);
        return result;
    }

    LHTTPResponseReader reader(p, s, "LOAuthHTTPGetData");
    result = reader.ReadStatusLine(LOAUTHHTTP_GET_MS);
    if (result != LPROCESS_COMPLETE) {
        if (result == LPROCESS_FAILED)
            LDebug::Log("LOAuthHTTPGetData Error reading the status line", false);
        return result;
    }
    p.SetProgress(0.1);
    const int code = reader.head.status;
    if (status)
        *status = code;
    LDebug::Log("LOAuthHTTPGetData status ", code, false);

    if (response || IsSuccess(code)) {
        result = reader.ReadHeaders(LOAUTHHTTP_GET_MS);
        if (result != LPROCESS_COMPLETE) {
            if (result == LPROCESS_FAILED)
                LDebug::Log("LOAuthHTTPGetData Error reading response.", false);
            return result;
        }
        p.SetProgress(0.15);
        std::unique_ptr<LReplacementFile> file;
        if (!response) {
            file = std::make_unique<LReplacementFile>(filePath);
            if (!file->IsOpen()) {
                LDebug::Log("LOAuthHTTPGetData Cannot open: ", filePath ? filePath : "", false);
                return LPROCESS_FAILED;
            }
        }
        GetSink sink(p, reader.head, response, file.get());
        result = reader.ReadBody(sink, LOAUTHHTTP_GET_BLOCK_BYTES, LOAUTHHTTP_GET_BODY_MS);
        if (result == LPROCESS_FAILED)
            LDebug::Log("LOAuthHTTPGetData Error getting data", false);
        if (file) {
            if (result != LPROCESS_COMPLETE) {
                file->Abandon();
            } else if (!file->Commit()) {
                LDebug::Log("LOAuthHTTPGetData Disk Full downloading file", false);
                result = LPROCESS_FAILED;
            }
        }
        // The caller reads an error's body; the call still failed.
        if (result == LPROCESS_COMPLETE && !IsSuccess(code))
            return LPROCESS_FAILED;
        return result;
    }
    if (code >= 300 && code <= 399 && followRedirect) {
        result = reader.ReadHeaders(LOAUTHHTTP_GET_REDIRECT_HEADER_MS);
        if (result != LPROCESS_COMPLETE)
            return result;
        if (!reader.head.hasLocation) {
            LDebug::Log("LOAuthHTTPGetData Invalid Status Code.  (a redirect without a Location)", false);
            return LPROCESS_FAILED;
        }
        return FollowRedirect(p, s, requested, reader.head.location.c_str(), filePath);
    }
    LDebug::Log("LOAuthHTTPGetData Invalid Status Code.  ", code, false);
    return LPROCESS_FAILED;
}

// ---- POST and PUT

// After the status line: the response's head, then its body into response. What came of a body
// cut short or stopped is no answer to go by: the response is emptied.
lprresult_t ReadResponseBody(LHTTPResponseReader& reader, LCStringLong& response)
{
    lprresult_t result = reader.ReadHeaders(LOAUTHHTTP_PUT_MS);
    if (result == LPROCESS_COMPLETE) {
        LHTTPStringSink sink(response);
        const bool byLength = reader.head.hasLength && !reader.head.chunked;
        result = reader.ReadBody(sink, LOAUTHHTTP_CHUNK_PIECE_BYTES,
                                 byLength ? LOAUTHHTTP_PUT_CONTENT_MS : LOAUTHHTTP_PUT_MS);
    }
    if (result != LPROCESS_COMPLETE)
        response.Clear();
    return result;
}

lprresult_t PutPostData(LProcessInterface& p, LSSLSocketTCP& s, const char* method, const SplitURL& url,
                        const LCStringLong& textAfterHead, const LCStringLong& headers, const char* filePath,
                        const LCStringLong* content, LCStringLong* response, const char* contentType)
{
    // The body's source is checked before anything is sent.
    unsigned long long length = 0;
    int descriptor = -1;
    struct Closer {
        int& fd;
        ~Closer() { LFileCloseHandle(fd); }
    } closer{descriptor};
    LReadFileRef file;
    if (content) {
        length = content->GetLength();
    } else {
        if (!filePath || !LFile::TestFileExists(filePath)) {
            LDebug::Log("LOAuthHTTPPutPostData Local file does not exist:  ", filePath ? filePath : "", false);
            return LPROCESS_FAILED;
        }
        descriptor = LFile::_OpenRead(filePath, 1000);
        file = LReadFileRef(descriptor);
        if (!file.IsValid()) {
            LDebug::Log("LOAuthHTTPPutPostData Cannot open file:  ", filePath, false);
            return LPROCESS_FAILED;
        }
        length = file.GetFileSizeBytes64();
    }

    lprresult_t result = Connect(p, "LOAuthHTTPPutPostData", url, s, LOAUTHHTTP_PUT_MS);
    if (result != LPROCESS_COMPLETE)
        return result;
    p.SetProgress(0.05);

    const LCStringLong lines = HeaderLines(headers);
    LCStringLong type;
    if (strcmp(method, "POST") == 0 && contentType && contentType[0])
        type.sprintf("Content-Type: %s\r\n", contentType);
    LCStringLong head;
    head.sprintf("%s %s HTTP/1.1\r\nHost: %s\r\n%s%s%sContent-Length: %llu\r\n\r\n", method, url.path.c_str(),
                 url.host, lines.c_str(), lines.IsEmpty() ? "" : "\r\n", type.c_str(), length);
    if (!textAfterHead.IsEmpty()) {
        head.Append(textAfterHead);
        head.Append("\r\n");
    }
    result = ProcessSend(p, s, head.c_str(), head.GetLength(), LOAUTHHTTP_PUT_MS);
    if (result != LPROCESS_COMPLETE) {
        if (result == LPROCESS_FAILED)
            LDebug::Log("LOAuthHTTPPutPostData Error sending data", false);
        return result;
    }
    p.SetProgress(0.1);

    const double step = 0.85 / (double(length) / LOAUTHHTTP_PUT_PIECE_BYTES + 1);
    double progress = 0.1;
    std::unique_ptr<char[]> piece(content ? nullptr : new char[LOAUTHHTTP_PUT_PIECE_BYTES]);
    for (unsigned long long sent = 0; sent < length;) {
        const size_t n = length - sent < LOAUTHHTTP_PUT_PIECE_BYTES ? size_t(length - sent)
                                                                    : (size_t)LOAUTHHTTP_PUT_PIECE_BYTES;
        const char* data;
        if (content) {
            data = content->c_str() + sent;
        } else {
            size_t read = 0;
            for (size_t got = 1; read < n && got > 0; read += got)
                got = file.Read(piece.get() + read, n - read);
            if (read != n) {
                LDebug::Log("LOAuthHTTPPutPostData Read file from disk failed", false);
                return LPROCESS_FAILED;
            }
            data = piece.get();
        }
        result = ProcessSend(p, s, data, n, LOAUTHHTTP_PUT_PIECE_MS);
        if (result != LPROCESS_COMPLETE) {
            if (result == LPROCESS_FAILED)
                LDebug::Log("LOAuthHTTPPutPostData Error sending file", false);
            return result;
        }
        sent += n;
        progress += step;
        p.SetProgress(progress);
        if (!content) {
            if (length <= 65536)
                p.SetStatus("Cargando archivo...", 1);
            else
                p.SetStatusF(1, "Cargando archivo... [%llu de %llu KB]", sent / 1024, length / 1024);
        }
    }

    LHTTPResponseReader reader(p, s, "LOAuthHTTPPutPostData");
    result = reader.ReadStatusLine(LOAUTHHTTP_PUT_PIECE_MS);
    if (result != LPROCESS_COMPLETE) {
        if (result == LPROCESS_FAILED)
            LDebug::Log("LOAuthHTTPPutPostData failed waiting for response line", false);
        return result;
    }
    const int code = reader.head.status;
    LDebug::Log("LOAuthHTTPPutPostData status ", code, false);
    const lprresult_t outcome = IsSuccess(code) ? LPROCESS_COMPLETE : LPROCESS_FAILED;
    if (!response)
        return outcome;
    result = ReadResponseBody(reader, *response);
    return result == LPROCESS_COMPLETE ? outcome : result;
}

} // namespace

lprresult_t LOAuthHTTPGetData(LProcessInterface& p, const char* url, const LCStringLong& query,
                              const LCStringLong& headers, const char* filePath, LCStringLong* response, int* status,
                              bool followRedirect)
{
    if (response)
        response->Clear();
    if (status)
        *status = 0;
    p.SetProgress(0);
    // The request target: the URL's path, then "?" and the query.
    LCStringLong requested(url ? url : "");
    if (!query.IsEmpty()) {
        requested.Append("?");
        requested.Append(query);
    }
    SplitURL split;
    if (!Split("LOAuthHTTPGetData", requested.c_str(), split))
        return LPROCESS_FAILED;
    if (p.IsToStop())
        return LPROCESS_STOPPED;
    LSSLSocketTCP s;
    lprresult_t result = GetData(p, s, split, requested.c_str(), headers, filePath, response, status, followRedirect);
    s.CloseSocket();
    return result;
}

lprresult_t LOAuthHTTPPutPostData(LProcessInterface& p, const char* method, const char* url,
                                  const LCStringLong& textAfterHead, const LCStringLong& headers,
                                  const char* filePath, const LCStringLong* content, LCStringLong* response,
                                  const char* contentType)
{
    if (response)
        response->Clear();
    p.SetProgressIndeterminateOff();
    p.SetProgress(0);
    SplitURL split;
    if (!method || !IsRequestText(method) || !Split("LOAuthHTTPPutPostData", url, split))
        return LPROCESS_FAILED;
    if (p.IsToStop())
        return LPROCESS_STOPPED;
    LSSLSocketTCP s;
    lprresult_t result =
        PutPostData(p, s, method, split, textAfterHead, headers, filePath, content, response, contentType);
    s.CloseSocket();
    return result;
}

lprresult_t LOAuthHTTPReadResponseBody(LHTTPResponseReader& reader, LCStringLong& response)
{
    return ReadResponseBody(reader, response);
}
