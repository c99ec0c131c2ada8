#pragma once
// Reading a text line in pieces, for every socket that has a ProcessRecvToCharacter.

#include <cstddef>

#include "kitbase/gen/lprocessinterface.h"
#include "kitbase/gen/ltypes.h"

// Line pieces: a line costs two receives per 48 bytes on a plain socket (a peek and the take).
#define LIPSOCKET_LINE_PIECE_BYTES 48

// Receives pieces up to the line's LF and hands each one (without its LF and a CR at its end) to
// add. 1 when stopped; a failure gives 2 only when nothing of the line came, else 0 with what
// did; 0 when the LF was seen.
template <class Socket, class Add>
lprresult_t LIPSocketRecvLinePieces(LProcessInterface& p, Socket&& socket, utimems_t timeOutMs, Add add)
{
    bool any = false;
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
        add(piece, got);
        if (end)
            return LPROCESS_COMPLETE;
    }
}
