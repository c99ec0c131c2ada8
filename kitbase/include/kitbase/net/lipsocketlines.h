#pragma once
// Reading a text line in pieces, for every socket that has a ProcessRecvToCharacter: the one line
// reader of the plain and the TLS socket, of HTTP heads and of SMTP replies.

#include <cstddef>
#include <cstring>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lprintf.h"
#include "kitbase/gen/lprocessinterface.h"
#include "kitbase/gen/ltypes.h"

// Line pieces: a line costs two receives per 48 bytes on a plain socket (a peek and the take).
#define LIPSOCKET_LINE_PIECE_BYTES 48
// The longest line a server may send (its line end not counted): a reply line is a status or a
// header, and a peer that never ends one must not have us read (and hold) it for ever.
#define LIPSOCKET_LINE_MAX_BYTES 65536

// Receives pieces up to the line's LF and hands each one (without its LF and a CR at its end) to
// add, which returns false to end the line there as a failure (2). Nothing after the LF is taken
// from the socket: it stays for the next read. 1 when stopped; a failure of the socket gives 2
// only when nothing of the line came, else 0 with what did; 0 when the LF was seen. A line longer
// than maxBytes fails (2) once its bytes pass the bound, whatever came of it. lineEnded (when
// given) tells a line that ended in its LF from one the socket's end cut short.
template <class Socket, class Add>
lprresult_t LIPSocketRecvLinePieces(LProcessInterface& p, Socket&& socket, utimems_t timeOutMs, Add add,
                                    size_t maxBytes = LIPSOCKET_LINE_MAX_BYTES, bool* lineEnded = nullptr)
{
    if (lineEnded)
        *lineEnded = false;
    bool any = false;
    size_t length = 0;
    for (;;) {
        char piece[LIPSOCKET_LINE_PIECE_BYTES];
        size_t got = 0;
        lprresult_t result = ProcessRecvToCharacter(p, socket, piece, sizeof piece, got, "\n", timeOutMs);
        if (result == LPROCESS_STOPPED)
            return result;
        if (result != LPROCESS_COMPLETE)
            return any ? LPROCESS_COMPLETE : LPROCESS_FAILED;
        any = true;
        bool end = false;
        if (got > 0 && piece[got - 1] == '\n') {
            got--;
            end = true;
        }
        if (got > 0 && piece[got - 1] == '\r')
            got--;
        length += got;
        if (length > maxBytes) {
            LDebug::Log("Line from the peer longer than its bound, bytes: ", (unsigned long)maxBytes, false);
            return LPROCESS_FAILED;
        }
        if (!add(piece, got))
            return LPROCESS_FAILED;
        if (end) {
            if (lineEnded)
                *lineEnded = true;
            return LPROCESS_COMPLETE;
        }
    }
}

// One line into line (LSTR bytes, always terminated): a longer line is read to its end and cut to
// LSTR - 1 characters.
template <class Socket>
lprresult_t LIPSocketRecvLine(LProcessInterface& p, Socket&& socket, char* line, utimems_t timeOutMs)
{
    size_t length = 0;
    line[0] = 0;
    return LIPSocketRecvLinePieces(p, socket, timeOutMs, [&](const char* piece, size_t n) {
        const size_t room = LSTR - 1 - length;
        if (n > room)
            n = room;
        memcpy(line + length, piece, n);
        length += n;
        line[length] = 0;
        return true;
    });
}

// One line of any length (up to the bound) appended to the writer's string.
template <class Socket>
lprresult_t LIPSocketRecvLineToWriter(LProcessInterface& p, Socket&& socket, LStringLongTemplateWriter<char>& writer,
                                      utimems_t timeOutMs)
{
    return LIPSocketRecvLinePieces(p, socket, timeOutMs, [&](const char* piece, size_t n) {
        writer.AddCharacters(piece, n);
        return true;
    });
}
