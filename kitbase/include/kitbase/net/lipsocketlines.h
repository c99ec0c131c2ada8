#pragma once
// Reading a text line in pieces, for every socket that has a ProcessRecvToCharacter.

#include <cstddef>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lprocessinterface.h"
#include "kitbase/gen/ltypes.h"

// Line pieces: a line costs two receives per 48 bytes on a plain socket (a peek and the take).
#define LIPSOCKET_LINE_PIECE_BYTES 48
// The longest line a server may send (its line end not counted): a reply line is a status or a
// header, and a peer that never ends one must not have us read (and hold) it for ever.
#define LIPSOCKET_LINE_MAX_BYTES 65536

// Receives pieces up to the line's LF and hands each one (without its LF and a CR at its end) to
// add. 1 when stopped; a failure gives 2 only when nothing of the line came, else 0 with what
// did; 0 when the LF was seen. A line longer than LIPSOCKET_LINE_MAX_BYTES fails (2) once its
// bytes pass the bound, whatever came of it.
template <class Socket, class Add>
lprresult_t LIPSocketRecvLinePieces(LProcessInterface& p, Socket&& socket, utimems_t timeOutMs, Add add)
{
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
        if (length > LIPSOCKET_LINE_MAX_BYTES) {
            LDebug::Log("Line from the peer longer than its bound, bytes: ", (unsigned long)LIPSOCKET_LINE_MAX_BYTES,
                        false);
            return LPROCESS_FAILED;
        }
        add(piece, got);
        if (end)
            return LPROCESS_COMPLETE;
    }
}
