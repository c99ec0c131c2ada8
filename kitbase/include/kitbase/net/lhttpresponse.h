#pragma once
// The one reader of an HTTP response on a socket (plain or TLS): its status line, its header
// block and its body, however the body is framed. Every road of the network library reads its
// answers through it: the GET into a buffer, the downloads, the general HTTPS request and the
// form post, the bearer-token requests and the Drive upload.
//
// The rules, the same for every road:
// - A status line is "HTTP/" (any letter case), the version's digits with a point between them,
//   a blank and a three-digit status, then a blank and the reason or nothing.
// - Header names are compared in any letter case; blanks before the colon and around a value are
//   not part of it. The first Location is the redirect's target.
// - Content-Length is a decimal number of at most 64 bits, blanks allowed around it. A malformed
//   one, or a second one with another number, makes the response unreadable (2).
// - A Transfer-Encoding whose last coding is "chunked" frames the body in chunks (a size in
//   hexadecimal with extensions after ';', the chunk and its line end; a size of 0, then trailer
//   lines to an empty one, which are read and set aside); it wins over a Content-Length.
// - Otherwise the body runs to the server's orderly close; a time-out, a reset or a broken TLS
//   connection before it leaves the body cut short.
// - A 1xx, 204 or 304 answer has no body.
// A body shorter than its framing says fails (2), never a shorter body. Lines are bounded
// (LIPSOCKET_LINE_MAX_BYTES), and a sink may bound the body. Trace lines only, never error lines:
// what a server sends is outside trouble, not the program's fault.

#include <cstddef>
#include <cstdint>

#include "kitbase/gen/larray.h"
#include "kitbase/gen/lprocessinterface.h"
#include "kitbase/gen/lstringlong.h"
#include "kitbase/gen/ltypes.h"
#include "kitbase/mac/lsslsocket.h"

// The status of a status line; false for a line that is none.
bool LHTTPParseStatusLine(const char* line, int& status);
// A header line whose name is Content-Length (any letter case): the decimal number of its value.
// False for any other line, and for a value that is missing, no number or past 64 bits.
bool LHTTPParseContentLength(const char* line, uint64_t& length);

// What a response's head says.
struct LHTTPResponseHead {
    // 0 until a status line was read.
    int status = 0;
    bool hasLength = false;
    uint64_t length = 0;
    bool chunked = false;
    bool hasLocation = false;
    LCStringLong location;

    // Takes one header line (without its line end). False, traced with caller, for a malformed
    // Content-Length or a second one with another number.
    bool TakeHeaderLine(const char* line, const char* caller);
    // Whether the status allows a body at all.
    bool HasBody() const;
};

// Where a body goes as it is read.
class LHTTPBodySink {
public:
    virtual ~LHTTPBodySink() = default;
    // The next bytes of the body; false ends the reading as a failure (the sink traced why).
    virtual bool Take(const char* bytes, size_t n) = 0;
    // How many more bytes the sink wants: once it wants none, the reading ends complete there
    // (a buffer that is full).
    virtual uint64_t Room() const { return UINT64_MAX; }
    // The most the body may hold: a body that would pass it fails as soon as that shows (by its
    // length, by a chunk's size, or by the bytes that came).
    virtual uint64_t Bound() const { return UINT64_MAX; }
};

// A body appended to a string (the body's own bytes, zero bytes among them), bounded by
// LHTTP_MEMORY_BODY_MAX_BYTES.
class LHTTPStringSink : public LHTTPBodySink {
public:
    explicit LHTTPStringSink(LCStringLong& body) : text(body) {}
    bool Take(const char* bytes, size_t n) override;
    uint64_t Bound() const override;

private:
    LCStringLong& text;
};

class LHTTPResponseReader {
public:
    // caller begins every trace line.
    LHTTPResponseReader(LProcessInterface& p, LSSLSocketTCPRef s, const char* caller);

    // The status line into statusLine and head.status. 2 when none came, or the line is none
    // (traced "no status line in the response").
    lprresult_t ReadStatusLine(utimems_t timeOutMs);
    // The header lines up to the empty one, each taken into head, each wait timeOutMs. 2 for a
    // head cut short (traced "Error reading response headers") or a line TakeHeaderLine refuses.
    // traceLines: each line also goes to the trace, its secrets hidden.
    lprresult_t ReadHeaders(utimems_t timeOutMs, bool traceLines = false);
    // The body into sink in blocks of at most blockBytes, each filled as far as the framing and
    // the sink's room allow before the sink takes it, each wait timeOutMs. What came goes to the
    // sink also when the body is cut short or stopped. 0 only for the whole body (or as much as
    // the sink wanted).
    lprresult_t ReadBody(LHTTPBodySink& sink, size_t blockBytes, utimems_t timeOutMs);

    LHTTPResponseHead head;
    LCStringLong statusLine;
    // When set, every line of the head (the status line, the header lines and the empty line),
    // each followed by CR LF, goes to it as it is read.
    LHTTPBodySink* headCopy = nullptr;

private:
    lprresult_t ReadLine(LCStringLong& line, utimems_t timeOutMs);
    // The next bytes of a chunked body (at most size); ended once the last chunk and the trailer
    // are read.
    lprresult_t NextChunked(char* at, size_t size, size_t& got, bool& ended, uint64_t taken, uint64_t bound,
                            utimems_t timeOutMs);

    LProcessInterface& p;
    LSSLSocketTCPRef s;
    const char* caller;
    // Chunked bodies: the bytes left of the current chunk, and whether its line end is still due.
    uint64_t chunkLeft = 0;
    bool chunkEndDue = false;
};
