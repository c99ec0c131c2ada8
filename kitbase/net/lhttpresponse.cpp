// The reader of an HTTP response: status line, header block, body.
#include "kitbase/net/lhttpresponse.h"

#include <strings.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/ldebugalert.h"
#include "kitbase/net/lhttp.h"

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// A header line's name (before its colon, blanks before the colon left out) and value (blanks
// around it left out); false for a line without a colon.
bool SplitHeader(const char* line, const char*& name, size_t& nameLength, const char*& value, size_t& valueLength)
{
    const char* colon = strchr(line, ':');
    if (!colon)
        return false;
    name = line;
    nameLength = size_t(colon - line);
    while (nameLength > 0 && IsBlank(name[nameLength - 1]))
        nameLength--;
    value = colon + 1;
    while (IsBlank(*value))
        value++;
    valueLength = strlen(value);
    while (valueLength > 0 && IsBlank(value[valueLength - 1]))
        valueLength--;
    return true;
}

bool IsName(const char* name, size_t length, const char* wanted)
{
    // The lengths are compared first, since strncasecmp alone would also accept a longer name's
    // beginning.
    return length == strlen(wanted) && strncasecmp(name, wanted, length) == 0;
}

// Whether a Transfer-Encoding value's last coding is "chunked".
bool EndsInChunked(const char* value, size_t length)
{
    // In "gzip, chunked" the start goes back from 13 to 5, just after the comma, then over the
    // blank to 6, which leaves "chunked". For "chunked, gzip" the last coding is gzip and the
    // answer is false.
    size_t start = length;
    while (start > 0 && value[start - 1] != ',')
        start--;
    while (start < length && IsBlank(value[start]))
        start++;
    return IsName(value + start, length - start, "chunked");
}

// A chunk's size line: hexadecimal digits, then blanks and extensions after ';'. False for
// anything else, and for a size past 64 bits.
bool ParseChunkSize(const char* line, uint64_t& size)
{
    size = 0;
    const char* at = line;
    int digits = 0;
    for (;; at++, digits++) {
        int value;
        if (*at >= '0' && *at <= '9')
            value = *at - '0';
        else if (*at >= 'a' && *at <= 'f')
            value = *at - 'a' + 10;
        else if (*at >= 'A' && *at <= 'F')
            value = *at - 'A' + 10;
        else
            break;
        // Another digit multiplies by 16, which would push a bit set among the top four out of the
        // number. Testing the bits and not the count of digits lets leading zeros through.
        if (size >> 60)
            return false;
        size = size * 16 + uint64_t(value);
    }
    while (IsBlank(*at))
        at++;
    // "1a;x=y" gives 1 * 16 + 10 = 26. A line without digits must fail and not pass as 0, because
    // a size of 0 ends the body.
    return digits > 0 && (*at == 0 || *at == ';');
}

} // namespace

// Takes the whole header line and accepts digits only, so "+12" and "12, 12" are refused. The
// length is 0 whenever the result is false.
bool LHTTPParseContentLength(const char* line, uint64_t& length)
{
    length = 0;
    const char* name;
    const char* value;
    size_t nameLength, valueLength;
    if (!line || !SplitHeader(line, name, nameLength, value, valueLength) ||
        !IsName(name, nameLength, "Content-Length") || valueLength == 0)
        return false;
    uint64_t n = 0;
    for (size_t i = 0; i < valueLength; i++) {
        if (value[i] < '0' || value[i] > '9')
            return false;
        const uint64_t digit = uint64_t(value[i] - '0');
        // Tested before the multiplication, as unsigned numbers wrap without notice. The right
        // side is the largest n that still fits: 18446744073709551615 passes, while a last digit
        // of 6 lowers the limit to 1844674407370955160 and is refused.
        if (n > (UINT64_MAX - digit) / 10)
            return false;
        n = n * 10 + digit;
    }
    length = n;
    return true;
}

// Accepts any version of the form digits, dot, digits, and takes 200 out of "HTTP/1.1 200 OK". The
// status is 0 whenever the result is false.
bool LHTTPParseStatusLine(const char* line, int& status)
{
    status = 0;
    if (!line || strncasecmp(line, "HTTP/", 5) != 0)
        return false;
    const char* at = line + 5;
    if (*at < '0' || *at > '9')
        return false;
    while (*at >= '0' && *at <= '9')
        at++;
    // The first failed test ends the condition, so nothing behind the line's terminator is read.
    if (*at++ != '.' || *at < '0' || *at > '9')
        return false;
    while (*at >= '0' && *at <= '9')
        at++;
    if (*at++ != ' ')
        return false;
    int value = 0;
    for (int i = 0; i < 3; i++, at++) {
        if (*at < '0' || *at > '9')
            return false;
        value = value * 10 + (*at - '0');
    }
    // The code has exactly three digits, so "2000" fails, as does "099" for being under 100. The
    // reason phrase may be missing.
    if ((*at != 0 && *at != ' ') || value < 100)
        return false;
    status = value;
    return true;
}

// Called by ReadHeaders for each line, adding to what earlier lines left in the head. False means
// the response cannot be used; a line without a colon or with a name not handled here is passed
// over with true.
bool LHTTPResponseHead::TakeHeaderLine(const char* line, const char* caller)
{
    const char* name;
    const char* value;
    size_t nameLength, valueLength;
    if (!SplitHeader(line, name, nameLength, value, valueLength))
        return true;
    if (IsName(name, nameLength, "Content-Length")) {
        uint64_t n = 0;
        if (!LHTTPParseContentLength(line, n)) {
            LDebug::Log(caller, " malformed Content-Length in the response", false);
            return false;
        }
        // Two lengths that differ leave no way to tell where the body ends. The same length
        // repeated is accepted.
        if (hasLength && n != length) {
            LTRACEF("%s two different Content-Length in the response (%llu, %llu)", caller, (unsigned long long)length,
                    (unsigned long long)n);
            return false;
        }
        hasLength = true;
        length = n;
    } else if (IsName(name, nameLength, "Transfer-Encoding")) {
        // Assigned anew each time, so with several such lines the last one decides, as it would in
        // one joined list. For Location the first one is kept.
        chunked = EndsInChunked(value, valueLength);
    } else if (IsName(name, nameLength, "Location") && !hasLocation) {
        hasLocation = true;
        location.Clear();
        location.Append(value, valueLength);
    }
    return true;
}

// By the rules of HTTP these responses end with the blank line after the headers. ReadBody must
// not wait for bytes that will not come.
bool LHTTPResponseHead::HasBody() const
{
    return status / 100 != 1 && status != 204 && status != 304;
}

bool LHTTPStringSink::Take(const char* bytes, size_t n)
{
    text.Append(bytes, n);
    return true;
}

// ReadBody refuses a body longer than this, which keeps the text held in memory from growing
// without limit.
uint64_t LHTTPStringSink::Bound() const
{
    return LHTTP_MEMORY_BODY_MAX_BYTES;
}

LHTTPResponseReader::LHTTPResponseReader(LProcessInterface& job, LSSLSocketTCPRef socket, const char* name)
    : p(job), s(socket), caller(name)
{
}

lprresult_t LHTTPResponseReader::ReadLine(LCStringLong& line, utimems_t timeOutMs)
{
    line.Clear();
    lprresult_t result;
    {
        // The line is whole (and terminated) once its writer is gone.
        LStringLongTemplateWriter<char> writer(line);
        result = ProcessRecvLineToWriter(p, s, writer, timeOutMs);
    }
    // A line that failed or was stopped halfway is not copied. The line end is put back because
    // the line comes without it.
    if (result == LPROCESS_COMPLETE && headCopy) {
        headCopy->Take(line.c_str(), line.GetLength());
        headCopy->Take("\r\n", 2);
    }
    return result;
}

// Comes first on a response: ReadBody later needs the status to know whether there is a body at
// all.
lprresult_t LHTTPResponseReader::ReadStatusLine(utimems_t timeOutMs)
{
    head.status = 0;
    lprresult_t result = ReadLine(statusLine, timeOutMs);
    if (result != LPROCESS_COMPLETE)
        return result;
    if (!LHTTPParseStatusLine(statusLine.c_str(), head.status)) {
        LCStringLong shown = statusLine;
        LDebugHideSecrets(shown);
        LDebug::Log(caller, (" no status line in the response: " + std::string(shown.c_str())).c_str(), false);
        return LPROCESS_FAILED;
    }
    return LPROCESS_COMPLETE;
}

// Reads up to the empty line that ends the head, which leaves the stream at the first byte of the
// body. The time-out is handed to each line anew, so the whole block may take longer than that.
lprresult_t LHTTPResponseReader::ReadHeaders(utimems_t timeOutMs, bool traceLines)
{
    for (;;) {
        LCStringLong line;
        lprresult_t result = ReadLine(line, timeOutMs);
        if (result != LPROCESS_COMPLETE) {
            if (result == LPROCESS_FAILED)
                LDebug::Log(caller, " Error reading response headers", false);
            return result;
        }
        if (line.IsEmpty())
            break;
        if (traceLines) {
            LCStringLong traced = line;
            LDebugHideSecrets(traced);
            LDebug::Log(caller, (" " + std::string(traced.c_str())).c_str(), false);
        }
        if (!head.TakeHeaderLine(line.c_str(), caller))
            return LPROCESS_FAILED;
    }
    if (head.chunked && head.hasLength)
        LDebug::Log(caller, " response has both a Content-Length and chunked encoding; read as chunked", false);
    return LPROCESS_COMPLETE;
}

// Gets at most size bytes and never more than the open chunk holds. Between calls chunkLeft is
// what that chunk still owes, and chunkEndDue says that the line end after its data is unread. For
// "5\r\nhello\r\n0\r\n\r\n" the first call reads the size and data; once all five bytes are in,
// the next reads the line end, the 0 and the last empty line, and sets ended.
lprresult_t LHTTPResponseReader::NextChunked(char* at, size_t size, size_t& got, bool& ended, uint64_t taken,
                                             uint64_t bound, utimems_t timeOutMs)
{
    got = 0;
    if (chunkLeft == 0) {
        LCStringLong line;
        lprresult_t result;
        if (chunkEndDue) {
            // The CRLF behind the data reads as an empty line. Anything else means that the size
            // and the data do not match.
            result = ReadLine(line, timeOutMs);
            if (result != LPROCESS_COMPLETE || !line.IsEmpty()) {
                if (result != LPROCESS_STOPPED)
                    LDebug::Log(caller, " Error reading body chunk CRLF", false);
                return result == LPROCESS_STOPPED ? result : LPROCESS_FAILED;
            }
            chunkEndDue = false;
        }
        result = ReadLine(line, timeOutMs);
        if (result != LPROCESS_COMPLETE) {
            if (result == LPROCESS_FAILED)
                LDebug::Log(caller, " Error reading body chunk size", false);
            return result;
        }
        uint64_t chunk = 0;
        if (!ParseChunkSize(line.c_str(), chunk)) {
            LDebug::Log(caller, " Couldn't parse body chunk size", false);
            return LPROCESS_FAILED;
        }
        if (chunk == 0) {
            // The trailer: its lines are set aside.
            for (;;) {
                result = ReadLine(line, timeOutMs);
                if (result != LPROCESS_COMPLETE) {
                    if (result == LPROCESS_FAILED)
                        LDebug::Log(caller, " Error reading the trailer after the last chunk", false);
                    return result;
                }
                if (line.IsEmpty()) {
                    ended = true;
                    return LPROCESS_COMPLETE;
                }
            }
        }
        // Taken never passes the bound, so the subtraction cannot wrap, whereas taken + chunk
        // could for a huge chunk. The refusal comes before any data of the chunk is received.
        if (chunk > bound - taken) {
            LTRACEF("%s body chunks grow past the bound of %llu bytes", caller, (unsigned long long)bound);
            return LPROCESS_FAILED;
        }
        chunkLeft = chunk;
        chunkEndDue = true;
    }
    const size_t want = chunkLeft < size ? (size_t)chunkLeft : size;
    lprresult_t result = ProcessRecvReady(p, s, at, want, got, timeOutMs);
    // Bytes are counted whatever the result, here and in ReadBody, as some may have come before a
    // failure or a stop.
    chunkLeft -= got;
    if (result == LPROCESS_FAILED)
        LDebug::Log(caller, " Error reading body chunk", false);
    return result;
}

// Needs the head that ReadHeaders filled. The end of the body is found by the chunks if it is
// chunked, else by the Content-Length, else by the server's close. Pieces are gathered into a
// block until it is full or the body ends, and only then go to the sink. The block size must be
// above zero for the loop to move on.
lprresult_t LHTTPResponseReader::ReadBody(LHTTPBodySink& sink, size_t blockBytes, utimems_t timeOutMs)
{
    if (!head.HasBody())
        return LPROCESS_COMPLETE;
    const uint64_t bound = sink.Bound();
    const bool byLength = head.hasLength && !head.chunked;
    if (byLength && head.length > bound) {
        LTRACEF("%s FAILED: a body of %llu bytes is more than %llu", caller, (unsigned long long)head.length,
                (unsigned long long)bound);
        return LPROCESS_FAILED;
    }
    chunkLeft = 0;
    chunkEndDue = false;
    std::unique_ptr<char[]> block(new char[blockBytes]);
    uint64_t taken = 0;
    // A body of length 0 is over already; a receive would wait for bytes that are not due.
    bool ended = byLength && head.length == 0;
    while (!ended) {
        const uint64_t room = sink.Room();
        // The sink wants no more, which counts as success although the rest of the body may still
        // be unread on the socket.
        if (room == 0)
            return LPROCESS_COMPLETE;
        const size_t size = room < blockBytes ? (size_t)room : blockBytes;
        size_t filled = 0;
        lprresult_t result = LPROCESS_COMPLETE;
        while (filled < size && !ended && result == LPROCESS_COMPLETE) {
            size_t got = 0;
            if (head.chunked) {
                result = NextChunked(block.get() + filled, size - filled, got, ended, taken + filled, bound, timeOutMs);
            } else if (byLength) {
                // With a length of 1000, 600 bytes taken and 300 in the block, left is 100. The
                // receive asks for no more than that, so it does not read past the body.
                const uint64_t left = head.length - taken - filled;
                result = ProcessRecvReady(p, s, block.get() + filled, left < size - filled ? (size_t)left : size - filled,
                                          got, timeOutMs);
                ended = result == LPROCESS_COMPLETE && got == left;
                if (result == LPROCESS_FAILED)
                    LTRACEF("%s Error reading response content bytes: %llu of %llu came", caller,
                            (unsigned long long)(taken + filled + got), (unsigned long long)head.length);
            } else {
                result = ProcessRecvReady(p, s, block.get() + filled, size - filled, got, timeOutMs);
                // Only the server's orderly close ends such a body.
                if (result == LPROCESS_FAILED && s.HasPeerClosed()) {
                    result = LPROCESS_COMPLETE;
                    ended = true;
                } else if (result == LPROCESS_FAILED) {
                    LTRACEF("%s FAILED after %llu bytes: the response did not end with the server's close", caller,
                            (unsigned long long)(taken + filled + got));
                }
            }
            filled += got;
        }
        taken += filled;
        // This is for a body ended by the server's close, whose size is not known ahead; the other
        // two kinds are held to the bound before their data is received. It stands before Take, so
        // the sink never gets a block that passes the bound.
        if (taken > bound) {
            LTRACEF("%s FAILED: the body grew past %llu bytes", caller, (unsigned long long)bound);
            return LPROCESS_FAILED;
        }
        // What came before a failure or a stop is still given to the sink, and the result follows
        // after it. Callers must therefore go by the result and not by what the sink holds.
        if (filled > 0 && !sink.Take(block.get(), filled))
            return LPROCESS_FAILED;
        if (result != LPROCESS_COMPLETE)
            return result;
    }
    return LPROCESS_COMPLETE;
}
