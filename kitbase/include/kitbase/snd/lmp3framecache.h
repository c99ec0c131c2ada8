#pragma once
// Known frame positions of a variable-bitrate MP3 stream. A stream has no index: a frame is only
// found by reading the headers before it. The cache keeps, per cache point, the first frame seen
// in the point's range and where its header lies, so that a seek can start from the nearest
// known frame before its target instead of the start of the file.
//
// Sized at open for the expected length (at most kMaxCachePoints points; a point then covers
// more than one frame) and grown by doubling only when the file turns out longer. An allocation
// that fails disables the cache: seeks then walk from the start, slowly but correctly.

#include <cstdint>

#include "kitbase/gen/larray.h"
#include "kitbase/snd/lmp3readfile.h"
#include "kitbase/snd/lsamples.h"

typedef int64_t mp3framecount_t;

struct LMP3FramePosition {
    // -1 while the entry is empty.
    mp3framecount_t iFrame = -1;
    // The file position of the frame's header.
    mp3fileposition_t uPosition = 0;

    bool IsValid() const { return iFrame >= 0; }
};

class LMP3FrameCache {
public:
    // The most points sized at open: 16 bytes each, about 119 MB.
    static constexpr int64_t kMaxCachePoints = 7456540;

    // sFileLength: the expected length in samples per channel.
    void Init(sampleposition_t sFileLength, samplecount_t sFrameSize);
    // Notes where a frame's header lies. True when a new point was filled (or the cache is
    // disabled), false when the frame's point was known already.
    bool FrameFound(mp3framecount_t frame, mp3fileposition_t position);
    // The nearest known frame at or before frame; false when none is known.
    bool GetNearestPreviousFrame(mp3framecount_t frame, mp3framecount_t& found, mp3fileposition_t& position);

    LVector<LMP3FramePosition> arFramePositions;
    // Frames covered by one point: frame f belongs to point f / uFramesPerCachePoint.
    uint64_t uFramesPerCachePoint = 1;
    // The highest point filled so far.
    uint64_t uHighestPoint = 0;

private:
    void Disable();
};
