#pragma once
// The frame decoder's working state, one per MP3 source: the header of the current frame and
// where that frame lies in the file.

#include <cstdint>

#include "kitbase/snd/lmp3header.h"
#include "kitbase/snd/lmp3readfile.h"

struct LMP3SharedData {
    // Header of the current frame.
    LMP3Header hdr;
    // Headers read while decoding the current frame (more than 1 when frames were passed over).
    int32_t iHeadersDecoded = 0;
    // File position of the current frame's header, and where the frame should end.
    mp3fileposition_t uFrameStart = 0;
    mp3fileposition_t uFrameEnd = 0;
};
