/*
 * Builds the run of compressed bytes a frame is decoded from: Load joins the tail of an earlier
 * buffer to bytes newly read from the file, and Empty leaves nothing for a later Load to carry
 * over.
 */
#include "kitbase/snd/lmp3shareddata.h"

#include <cstring>

#include "kitbase/gen/ldebug.h"

void LMP3MainData::Empty()
{
    iBuffered = 0;
    uBitPosition = 0;
    memset(Buffer, 0, sizeof(Buffer));
}

bool LMP3MainData::Load(LMP3ReadFile& file, int16_t iMainDataBegin, int16_t iMainDataLength, LMP3MainData& other)
{
    LASSERTTEXT(iMainDataLength < 1440, "iMainDataLength < 1440");
    LASSERTTEXT(iMainDataBegin <= 512, "iMainDataBegin <= 512");
    if (iMainDataLength > 1439 || iMainDataBegin > 512 || iMainDataLength < 0 || iMainDataBegin < 0) {
        LDebug::Log("LMP3MainData::Load: corrupted mp3 file.", false);
        return false;
    }
    // other is this object when the reservoir carries on in the same state.
    const int16_t had = other.iBuffered;
    const int16_t n = had < iMainDataBegin ? had : iMainDataBegin;
    // With 700 bytes had and 200 asked for, bytes 500 to 699 move to the front. The ranges may
    // overlap when other is this object, hence memmove.
    memmove(Buffer, other.Buffer + had - n, (size_t)n);
    size_t got = file.Read(Buffer + n, (size_t)iMainDataLength);
    iBuffered = (int16_t)(n + (int16_t)got);
    uBitPosition = 0;
    // Reads past what the frame gave meet zeros.
    memset(Buffer + iBuffered, 0, sizeof(Buffer) - (size_t)iBuffered);
    // The bytes stay loaded on this failure: 100 had, 300 asked for and 400 read leave 500.
    if (had < iMainDataBegin) {
        LTRACEF("Loading into %s. Not enough data buffered, returning false. Required %d, had %d. Will leave %d for "
                "next time.",
                &other == this ? "self" : "other", (int)iMainDataBegin, (int)had, (int)iBuffered);
        return false;
    }
    return true;
}
