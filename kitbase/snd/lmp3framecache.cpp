/*
 * Remembers where in the stream selected frames begin, so that a seek can start from the nearest
 * known frame at or before its goal. Init sizes the table from the expected length, FrameFound
 * records positions as frames are met, and GetNearestPreviousFrame looks them up. They share
 * uFramesPerCachePoint, which maps a frame number to its slot, and uHighestPoint, which bounds the
 * search. If memory runs out the table is emptied.
 */
#include "kitbase/snd/lmp3framecache.h"

#include "kitbase/gen/ldebug.h"

void LMP3FrameCache::Disable()
{
    arFramePositions.SetArrayCapacity(0);
    uFramesPerCachePoint = 1;
    uHighestPoint = 0;
}

void LMP3FrameCache::Init(sampleposition_t sFileLength, samplecount_t sFrameSize)
{
    uFramesPerCachePoint = 1;
    uHighestPoint = 0;
    // Zero or negative sizes give no expected length; Init then leaves the table's size alone, and
    // FrameFound grows it as needed.
    int64_t iFramesToCache = sFrameSize > 0 && sFileLength > 0 ? sFileLength / sFrameSize : 0;
    if (iFramesToCache > kMaxCachePoints) {
        // Each point covers enough frames that the expected length fits in the largest cache.
        LASSERTTEXT((sFileLength / kMaxCachePoints) < INT32_MAX, "(sFileLength / iFramesToCache) < INT32_MAX");
        // Rounded up so that the expected frames fit: one frame more than kMaxCachePoints already
        // gives 2 frames per point.
        uFramesPerCachePoint = (uint64_t)((iFramesToCache + kMaxCachePoints - 1) / kMaxCachePoints);
        iFramesToCache = kMaxCachePoints;
    }
    LTRACEF("LMP3FrameCache::Init sFileLength: %lld sFrameSize: %d uFramesPerCachePoint: %u iFramesToCache: %d",
            (long long)sFileLength, (int)sFrameSize, (unsigned)uFramesPerCachePoint, (int)iFramesToCache);
    if (iFramesToCache == 0)
        return;
    arFramePositions.SetSizeLarge((size_t)iFramesToCache);
    if (!arFramePositions.IsValid()) {
        LDebug::Log("LMP3FrameCache::Init SetArrayCapacityLarge failed, assuming low memory, disabling cache.", false);
        Disable();
    }
}

bool LMP3FrameCache::FrameFound(mp3framecount_t frame, mp3fileposition_t position)
{
    // Frames before the timeline's start (those a stream cut out of a longer one cannot decode)
    // are never a seek's goal.
    if (frame < 0)
        return false;
    const uint64_t uCachePosition = (uint64_t)frame / uFramesPerCachePoint;
    if (uCachePosition >= arFramePositions.Size) {
        // Twice the slot number lies past the slot from 1 on, but slot 0 needs the special case.
        // Doubling keeps regrowth rare when the stream outruns its expected length.
        const size_t size = (size_t)(uCachePosition > 0 ? 2 * uCachePosition : 1);
        arFramePositions.SetSizeLarge(size);
        if (!arFramePositions.IsValid()) {
            LDebug::Log("Failed to increase frame cache, assuming out of memory, disabling cache.", false);
            Disable();
            return true;
        }
        LDebug::Log("Increased cache size to ", (unsigned long)arFramePositions.Size, false);
    }
    LMP3FramePosition& entry = arFramePositions[uCachePosition];
    // The first frame reported for a slot stays: with 4 frames per point, frames 8 to 11 share
    // slot 2, and frame 9 changes nothing once 8 is stored.
    if (entry.IsValid())
        return false;
    entry.iFrame = frame;
    entry.uPosition = position;
    LASSERTTEXT(entry.IsValid(), "Position.IsValid()");
    LASSERTTEXT(arFramePositions[uCachePosition].IsValid(), "arFramePositions[uCachePosition].IsValid()");
    if (uCachePosition > uHighestPoint)
        uHighestPoint = uCachePosition;
    return true;
}

bool LMP3FrameCache::GetNearestPreviousFrame(mp3framecount_t frame, mp3framecount_t& found,
                                             mp3fileposition_t& position)
{
    if (arFramePositions.Size == 0 || !arFramePositions.get())
        return false;
    uint64_t uCachePosition = frame > 0 ? (uint64_t)frame / uFramesPerCachePoint : 0;
    LDebug::Log("uCachePosition: ", (unsigned long)uCachePosition, false);
    if (uCachePosition >= arFramePositions.Size) {
        LTRACEF("LMP3FrameCache frame %lld's cache position is %d, which is beyond the cache length of %d",
                (long long)frame, (int)uCachePosition, (int)arFramePositions.Size);
        uCachePosition = arFramePositions.Size - 1;
    }
    if (uCachePosition > uHighestPoint)
        uCachePosition = uHighestPoint;
    LDebug::Log("uCachePosition (2): ", (unsigned long)uCachePosition, false);
    // point is unsigned, so the test comes before the decrement: the walk covers uCachePosition
    // down to slot 0 and then ends.
    for (uint64_t point = uCachePosition + 1; point-- > 0;) {
        const LMP3FramePosition& entry = arFramePositions[point];
        // A point that covers several frames may hold one after the frame asked for.
        if (entry.IsValid() && entry.iFrame <= frame) {
            found = entry.iFrame;
            position = entry.uPosition;
            return true;
        }
    }
    return false;
}
