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

lprresult_t ReadLine(LProcessInterface& p, LSSLSocketTCP& s, LCStringLong& line, utimems_t timeOutMs)
{
    LStringLongTemplateWriter<char> writer(line);
    return ProcessRecvLineToWriter(p, s, writer, timeOutMs);
}

// The number that starts two characters after "HTTP/1." and runs to the next blank; 0 for a line
// that is no status line.
int StatusOf(const char* line)
{
    if (strncmp(line, "HTTP/1.", 7) != 0 || !line[7] || line[8] != ' ')
        return 0;
    const char* number = line + 9;
    int status = 0;
    for (; *number >= '0' && *number <= '9' && status < 1000; number++)
        status = status * 10 + (*number - '0');
    return (*number == ' ' || *number == 0) ? status : 0;
}

bool IsSuccess(int status)
{
    return status >= 200 && status <= 299;
}

// "Content-Length: " in any case: the decimal length (a signed 32-bit number). False for any other
// line; malformed is set for a number that is none.
bool ContentLength(const char* line, long long& length, bool& malformed)
{
    if (strncasecmp(line, "Content-Length: ", 16) != 0)
        return false;
    const char* number = line + 16;
    while (*number == ' ' || *number == '\t')
        number++;
    char* end = nullptr;
    errno = 0;
    long long value = strtoll(number, &end, 10);
    while (end && (*end == ' ' || *end == '\t'))
        end++;
    malformed = end == number || !end || *end || errno || value < 0 || value > 0x7FFFFFFF;
    length = malformed ? 0 : value;
    return true;
}

// ---- GET

// The body of a GET: length bytes (or to the server's orderly close when length < 0) into the
// response or the file, in blocks, with progress between 0.15 and 0.95.
lprresult_t GetBody(LProcessInterface& p, LSSLSocketTCP& s, long long length, LCStringLong* response,
                    LReplacementFile* file)
{
    const bool known = length >= 0;
    const double step = known ? 0.8 / (double(length) / LOAUTHHTTP_GET_BLOCK_BYTES + 1) : 6.250274577144521e-05;
    double progress = 0.15;
    unsigned long long left = known ? (unsigned long long)length : 0;
    unsigned long long received = 0;
    std::unique_ptr<char[]> block(new char[LOAUTHHTTP_GET_BLOCK_BYTES]);
    while (!known || left > 0) {
        const size_t want = known && left < LOAUTHHTTP_GET_BLOCK_BYTES ? (size_t)left : LOAUTHHTTP_GET_BLOCK_BYTES;
        size_t filled = 0;
        lprresult_t result = LPROCESS_COMPLETE;
        while (filled < want) {
            size_t got = 0;
            result = ProcessRecvReady(p, s, block.get() + filled, want - filled, got, LOAUTHHTTP_GET_BODY_MS);
            filled += got;
            if (result != LPROCESS_COMPLETE)
                break;
            // A ready socket that gives nothing has reached its end.
            if (got == 0) {
                result = LPROCESS_FAILED;
                break;
            }
        }
        received += filled;
        if (response) {
            const char* zero = (const char*)memchr(block.get(), 0, filled);
            response->Append(block.get(), zero ? size_t(zero - block.get()) : filled);
            // Counted as it comes: what a zero byte keeps out of the text still had to be read.
            if (received > LHTTP_MEMORY_BODY_MAX_BYTES) {
                LDebug::Log("LOAuthHTTPGetData Error getting data: the body grew past its bound", false);
                return LPROCESS_FAILED;
            }
        } else if (filled > 0 && !file->Write(block.get(), filled)) {
            LDebug::Log("LOAuthHTTPGetData Disk Full downloading file", false);
            return LPROCESS_FAILED;
        }
        left -= known ? filled : 0;
        progress += step;
        p.SetProgress(progress < 0 ? 0 : progress > 0.95 ? 0.95 : progress);
        if (result == LPROCESS_STOPPED)
            return result;
        if (result != LPROCESS_COMPLETE) {
            // Without a length the server's orderly close is the end; anything else cut it short.
            if (!known && s.HasPeerClosed())
                return LPROCESS_COMPLETE;
            LDebug::Log("LOAuthHTTPGetData Error getting data", false);
            return LPROCESS_FAILED;
        }
    }
    return LPROCESS_COMPLETE;
}

// Reads a redirect's header lines up to its Location and downloads where it leads into filePath.
lprresult_t FollowRedirect(LProcessInterface& p, LSSLSocketTCP& s, const char* requested, const char* filePath)
{
    LCStringLong location;
    for (;;) {
        LCStringLong line;
        lprresult_t result = ReadLine(p, s, line, LOAUTHHTTP_GET_REDIRECT_HEADER_MS);
        if (result != LPROCESS_COMPLETE)
            return result;
        if (line.IsEmpty()) {
            LDebug::Log("LOAuthHTTPGetData Invalid Status Code.  (a redirect without a Location)", false);
            return LPROCESS_FAILED;
        }
        if (strncasecmp(line.c_str(), "Location:", 9) == 0) {
            const char* value = line.c_str() + 9;
            while (*value == ' ' || *value == '\t')
                value++;
            location = value;
            break;
        }
    }
    s.CloseSocket();
    // A relative location is taken from the requested URL; its scheme decides the road.
    LCStringLong target;
    if (!LHTTPResolveRedirection(target, requested, location.c_str())) {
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

    LCStringLong statusLine;
    result = ReadLine(p, s, statusLine, LOAUTHHTTP_GET_MS);
    if (result != LPROCESS_COMPLETE) {
        if (result == LPROCESS_FAILED)
            LDebug::Log("LOAuthHTTPGetData Error reading the status line", false);
        return result;
    }
    p.SetProgress(0.1);
    const int code = StatusOf(statusLine.c_str());
    if (status)
        *status = code;
    LDebug::Log("LOAuthHTTPGetData status ", code, false);

    if (response || IsSuccess(code)) {
        long long length = -1;
        for (;;) {
            LCStringLong line;
            result = ReadLine(p, s, line, LOAUTHHTTP_GET_MS);
            if (result != LPROCESS_COMPLETE) {
                if (result == LPROCESS_FAILED)
                    LDebug::Log("LOAuthHTTPGetData Error reading response.", false);
                return result;
            }
            if (line.IsEmpty())
                break;
            bool malformed = false;
            if (ContentLength(line.c_str(), length, malformed) && malformed) {
                LDebug::Log("LOAuthHTTPGetData Error reading response. Malformed Content-Length", false);
                return LPROCESS_FAILED;
            }
        }
        p.SetProgress(0.15);
        if (response && length > (long long)LHTTP_MEMORY_BODY_MAX_BYTES) {
            LDebug::Log("LOAuthHTTPGetData Error reading response. Content-Length above the bound: ", (unsigned long)length,
                        false);
            return LPROCESS_FAILED;
        }
        std::unique_ptr<LReplacementFile> file;
        if (!response) {
            file = std::make_unique<LReplacementFile>(filePath);
            if (!file->IsOpen()) {
                LDebug::Log("LOAuthHTTPGetData Cannot open: ", filePath ? filePath : "", false);
                return LPROCESS_FAILED;
            }
        }
        result = GetBody(p, s, length, response, file.get());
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
    if (code >= 300 && code <= 399 && followRedirect)
        return FollowRedirect(p, s, requested, filePath);
    LDebug::Log("LOAuthHTTPGetData Invalid Status Code.  ", code, false);
    return LPROCESS_FAILED;
}

// ---- POST and PUT

// A chunked body: size lines in hexadecimal, each chunk and its CR LF, a size of 0, the trailer.
lprresult_t ReadChunks(LProcessInterface& p, LSSLSocketTCP& s, LCStringLong& response)
{
    std::unique_ptr<char[]> piece(new char[LOAUTHHTTP_CHUNK_PIECE_BYTES]);
    for (;;) {
        LCStringLong sizeLine;
        lprresult_t result = ReadLine(p, s, sizeLine, LOAUTHHTTP_PUT_MS);
        if (result != LPROCESS_COMPLETE) {
            if (result == LPROCESS_FAILED)
                LDebug::Log("LOAuthHTTPPutPostData Error reading body chunk size", false);
            return result;
        }
        const char* text = sizeLine.c_str();
        char* end = nullptr;
        errno = 0;
        unsigned long long size = strtoull(text, &end, 16);
        if (end == text || errno || text[0] == '-' || (*end && *end != ';' && *end != ' ' && *end != '\t')) {
            LDebug::Log("LOAuthHTTPPutPostData Couldn't parse body chunk size", false);
            return LPROCESS_FAILED;
        }
        if (size == 0)
            break;
        if (size > LHTTP_MEMORY_BODY_MAX_BYTES - response.GetLength() ||
            response.GetLength() > LHTTP_MEMORY_BODY_MAX_BYTES) {
            LDebug::Log("LOAuthHTTPPutPostData body chunks grow past the bound", false);
            return LPROCESS_FAILED;
        }
        while (size > 0) {
            const size_t want = size < LOAUTHHTTP_CHUNK_PIECE_BYTES ? (size_t)size : LOAUTHHTTP_CHUNK_PIECE_BYTES;
            result = ProcessRecvBytes(p, s, piece.get(), want, LOAUTHHTTP_PUT_MS);
            if (result != LPROCESS_COMPLETE) {
                if (result == LPROCESS_FAILED)
                    LDebug::Log("LOAuthHTTPPutPostData Error reading body chunk", false);
                return result;
            }
            response.Append(piece.get(), want);
            size -= want;
        }
        char crlf[2];
        result = ProcessRecvBytes(p, s, crlf, 2, LOAUTHHTTP_PUT_MS);
        if (result != LPROCESS_COMPLETE) {
            if (result == LPROCESS_FAILED)
                LDebug::Log("LOAuthHTTPPutPostData Error reading body chunk CRLF", false);
            return result;
        }
    }
    // The trailer.
    for (;;) {
        LCStringLong line;
        lprresult_t result = ReadLine(p, s, line, LOAUTHHTTP_PUT_MS);
        if (result != LPROCESS_COMPLETE || line.IsEmpty())
            return result;
    }
}

// The response's body into response: Content-Length bytes, chunks, or everything to the server's
// orderly close.
lprresult_t ReadResponseBody(LProcessInterface& p, LSSLSocketTCP& s, int status, LCStringLong& response)
{
    long long length = -1;
    bool chunked = false;
    for (;;) {
        LCStringLong line;
        lprresult_t result = ReadLine(p, s, line, LOAUTHHTTP_PUT_MS);
        if (result != LPROCESS_COMPLETE) {
            if (result == LPROCESS_FAILED)
                LDebug::Log("LOAuthHTTPPutPostData Error reading response headers", false);
            return result;
        }
        if (line.IsEmpty())
            break;
        bool malformed = false;
        if (ContentLength(line.c_str(), length, malformed) && malformed) {
            LDebug::Log("LOAuthHTTPPutPostData Error reading response headers: malformed Content-Length", false);
            return LPROCESS_FAILED;
        }
        if (strncasecmp(line.c_str(), "Transfer-Encoding: ", 19) == 0 &&
            strncasecmp(line.c_str() + 19, "chunked", 7) == 0)
            chunked = true;
    }
    if (chunked && length >= 0)
        LDebug::Log("LOAuthHTTPPutPostData response has both a Content-Length and chunked encoding; read as chunked", false);

    if (chunked) {
        // What came of a body cut short is no answer to go by.
        lprresult_t result = ReadChunks(p, s, response);
        if (result != LPROCESS_COMPLETE)
            response.Clear();
        return result;
    }

    if (length > (long long)LHTTP_MEMORY_BODY_MAX_BYTES) {
        LDebug::Log("LOAuthHTTPPutPostData Error reading response headers: Content-Length above the bound", false);
        return LPROCESS_FAILED;
    }
    if (length >= 0) {
        LByteVector body;
        lprresult_t result = ProcessRecvBytes(p, s, (size_t)length, body, LOAUTHHTTP_PUT_CONTENT_MS);
        if (result != LPROCESS_COMPLETE) {
            response.Clear();
            if (result == LPROCESS_FAILED)
                LDebug::Log("LOAuthHTTPPutPostData Error reading response content bytes", false);
            return result;
        }
        response.Append((const char*)body.get(), (size_t)length);
        return LPROCESS_COMPLETE;
    }

    // These answers have no body, whatever the server does with the connection afterwards.
    if (status == 204 || status == 304 || (status >= 100 && status <= 199))
        return LPROCESS_COMPLETE;
    // Neither: the body runs to the server's orderly close, kept byte for byte.
    LByteVector body;
    lprresult_t result = ProcessRecvAll(p, s, body, LOAUTHHTTP_PUT_MS, LHTTP_MEMORY_BODY_MAX_BYTES);
    if (result == LPROCESS_STOPPED) {
        response.Clear();
        return result;
    }
    if (result != LPROCESS_COMPLETE) {
        LDebug::Log("LOAuthHTTPPutPostData the response did not end with the server's close", false);
        return LPROCESS_FAILED;
    }
    response.Append((const char*)body.get(), body.Size);
    return LPROCESS_COMPLETE;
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

    LCStringLong statusLine;
    result = ReadLine(p, s, statusLine, LOAUTHHTTP_PUT_PIECE_MS);
    if (result != LPROCESS_COMPLETE) {
        if (result == LPROCESS_FAILED)
            LDebug::Log("LOAuthHTTPPutPostData failed waiting for response line", false);
        return result;
    }
    const int code = StatusOf(statusLine.c_str());
    LDebug::Log("LOAuthHTTPPutPostData status ", code, false);
    const lprresult_t outcome = IsSuccess(code) ? LPROCESS_COMPLETE : LPROCESS_FAILED;
    if (!response)
        return outcome;
    result = ReadResponseBody(p, s, code, *response);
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

lprresult_t LOAuthHTTPReadResponseBody(LProcessInterface& p, LSSLSocketTCP& s, int status, LCStringLong& response)
{
    return ReadResponseBody(p, s, status, response);
}
