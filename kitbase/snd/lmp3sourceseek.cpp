#include <cstring>

#include "kitbase/gen/ldebug.h"
#include "kitbase/snd/lmp3source.h"

namespace {
// Frames decoded before the target frame so that the decoder's history is whole again.
const mp3framecount_t kPreRollFrames = 23;
// Granules of 576 samples at the end of the pre-roll decoded to samples (the samples are thrown
// away): the filter bank's history after a granule also holds the overlap of the one before.
const samplecount_t kAudioPreRollSamples = 2 * 576;
} // namespace

void LMP3Source::ResetDecoder()
{
    sSamplesBuffered = 0;
    sFramePos = 0;
    iSilentFrames = 0;
    // Without audio there is no transform or filter-bank history to forget.
    if (bDecodeAudio) {
        memset(Overlap, 0, sizeof(Overlap));
        Synth.Reset();
    }
    if (pSharedData)
        pSharedData->MainData.Empty();
}

void LMP3Source::Seek(sampleposition_t position)
{
    if (Error() || !pSharedData)
        return;
    SeekTo(position, false);
}

void LMP3Source::SeekTo(sampleposition_t target, bool force)
{
    LTRACEF("%lld current position is %lld", (long long)target, (long long)GetPositionSample());
    if (!force && target == GetPositionSample())
        return;
    ResetDecoder();
    const sampleposition_t sSeekInternal = target + LMP3_DECODER_DELAY + (bTrimEncoderDelay ? sEncoderDelay : 0);
    if (nFrames < 1) {
        // Nothing to read anywhere; the position still goes where it was asked to, as past the end.
        LTRACEF("LMP3Source::Seek nFrames (%lld) is negative or zero, please check how many frames the mp3 file "
                "contains.",
                (long long)nFrames);
        iFrameCurrent = sSeekInternal / sFrameSize;
        sFramePos = sSeekInternal % sFrameSize;
        return;
    }

    // A variable-rate stream without a count may run on past its estimated end: the seek walks
    // the headers to the target, and its end is found on the way when the stream is shorter.
    const bool endEstimated = bVBR && !bExactFrameCount && !bEndFound;
    if (sSeekInternal >= GetEndSampleInternal() && !endEstimated) {
        // Nothing to read there: the file is not moved.
        LTRACEF("Sought to %lld, which is at or beyond the audio data end, at %lld.", (long long)sSeekInternal,
                (long long)GetEndSampleInternal());
        iFrameCurrent = sSeekInternal / sFrameSize;
        sFramePos = sSeekInternal % sFrameSize;
        return;
    }
    if (sSeekInternal <= 0) {
        LTRACEF("Sought to %lld, which is at or before the start.", (long long)sSeekInternal);
        iFrameCurrent = sSeekInternal / sFrameSize;
        sFramePos = sSeekInternal % sFrameSize;
        ReadFile.Seek(ReadFile.AudioStart);
        return;
    }

    const mp3framecount_t iFrameSeek = sSeekInternal / sFrameSize;
    const mp3framecount_t iFrameRewind = iFrameSeek > kPreRollFrames ? iFrameSeek - kPreRollFrames : 0;
    LTRACEF("Seeking to frame %lld (sample %lld)", (long long)iFrameSeek, (long long)sSeekInternal);
    LTRACEF("First rewinding to frame %lld (sample %lld)", (long long)iFrameRewind,
            (long long)(iFrameRewind * sFrameSize));
    // Frame 0 at the first audio frame: decoding from there passes over the frames a stream cut
    // out of a longer one cannot decode, as the first read did.
    mp3framecount_t startFrame = 0;
    mp3fileposition_t uPreviousFrameOffset = ReadFile.AudioStart;
    if (iFrameSeek > kPreRollFrames) {
        if (bVBR) {
            if (!FrameCache.GetNearestPreviousFrame(iFrameRewind, startFrame, uPreviousFrameOffset)) {
                // Walking by headers from the first audio frame counts the frames before frame 0.
                startFrame = -iLeadingEmptyFrames;
                uPreviousFrameOffset = ReadFile.AudioStart;
            }
        } else {
            // Constant bit rate: the frame lies where its average length puts it (after the
            // frames before frame 0); the search starts at or just before its header.
            startFrame = iFrameRewind;
            const double frames = (double)(iFrameRewind + iLeadingEmptyFrames);
            mp3fileposition_t offset = (mp3fileposition_t)(frames * dBytesPerFrame);
            uPreviousFrameOffset = ReadFile.AudioStart + offset - (offset != 0 ? 1 : 0);
        }
    }
    LTRACEF("Nearest previous frame to %lld is %lld, at file position %llu", (long long)iFrameRewind,
            (long long)startFrame, (unsigned long long)uPreviousFrameOffset);
    ReadFile.Seek(uPreviousFrameOffset);
    LASSERTTEXT(ReadFile.Tell() == uPreviousFrameOffset, "ReadFile.Tell() == uPreviousFrameOffset");
    iFrameCurrent = startFrame;

    while (iFrameCurrent < iFrameRewind) {
        if (!SkipFrame()) {
            // The stream is shorter than thought and has just been given its real end.
            LTRACEF("SkipFrame failed when trying to seek to position %lld. File offset: %lld iFrameCurrent: %lld "
                    "iFrameRewind: %lld",
                    (long long)target, (long long)ReadFile.Tell(), (long long)iFrameCurrent, (long long)iFrameRewind);
            SeekEndedEarly(sSeekInternal);
            return;
        }
    }
    while (true) {
        // Of the pre-roll only the last two granules need their audio decoded: they leave the
        // inverse transform's overlap and the filter bank's history as a read from the start
        // leaves them. The frames before only fill the bit reservoir.
        const bool audio = (iFrameSeek - iFrameCurrent) * sFrameSize <= kAudioPreRollSamples;
        if (!BufferAudio(audio ? FrameBuffer : nullptr)) {
            SeekEndedEarly(sSeekInternal);
            return;
        }
        // Frames the decoder passed over have moved iFrameCurrent to the frame it decoded.
        if (iFrameCurrent < iFrameSeek) {
            sSamplesBuffered = 0;
            iFrameCurrent++;
            continue;
        }
        // The target frame, or one the decoder reached by passing over the target: the frames
        // passed over read as silence (as in a read), then the decoded frame. One decoded
        // without its audio reads as silence too.
        if (!audio)
            memset(FrameBuffer, 0, sizeof(FrameBuffer));
        iSilentFrames = iFrameCurrent - iFrameSeek;
        iFrameCurrent = iFrameSeek;
        sSamplesBuffered = iSilentFrames > 0 ? 0 : sFrameSize;
        break;
    }
    const samplecount_t sToPosition = sSeekInternal - iFrameCurrent * sFrameSize;
    sFramePos = sToPosition;
    LASSERTFUNC(iFrameCurrent == iFrameSeek);
    LASSERTFUNC(sToPosition >= 0 && sToPosition < sFrameSize);
    LASSERTFUNC(GetPositionSampleInternal() == sSeekInternal);
    LASSERTFUNC(GetPositionSample() == target);
}

void LMP3Source::SeekEndedEarly(sampleposition_t sSeekInternal)
{
    // The frame that failed has ended the stream there; the end is final from now on, and the
    // target lies at or past it (frames before it were read). The position is the target, as
    // for any seek past the end, and reads from there are silence.
    bEndFound = true;
    if (GetEndSampleInternal() > sSeekInternal)
        nFrames = sSeekInternal / sFrameSize + iLeadingEmptyFrames;
    ResetDecoder();
    iFrameCurrent = sSeekInternal / sFrameSize;
    sFramePos = sSeekInternal % sFrameSize;
    LTRACEF("Seek ended at the stream's end, at %lld.", (long long)GetEndSampleInternal());
}

bool LMP3Source::SkipFrame()
{
    if (!DecodeHeader(pSharedData.get())) {
        nFrames = iFrameCurrent + iLeadingEmptyFrames;
        bEndFound = true;
        LTRACEF("SkipFrame failed at frame %lld (position %lld), end updated.", (long long)iFrameCurrent,
                (long long)GetPositionSample());
        return false;
    }
    if (bVBR)
        ReportFramePosition();
    ReadFile.Seek(pSharedData->uFrameEnd);
    iFrameCurrent++;
    return true;
}

void LMP3Source::ReportFramePosition()
{
    // A frame that is there is inside the stream, whatever an estimate said.
    if (!bExactFrameCount && !bEndFound && nFrames < iFrameCurrent + iLeadingEmptyFrames + 1)
        nFrames = iFrameCurrent + iLeadingEmptyFrames + 1;
    if (!FrameCache.FrameFound(iFrameCurrent, pSharedData->uFrameStart))
        return;
    const mp3fileposition_t frameEnd = pSharedData->uFrameEnd;
    const mp3fileposition_t start = ReadFile.AudioStart;
    const mp3fileposition_t end = ReadFile.AudioEnd;
    if (bExactFrameCount || bEndFound || iFrameCurrent < iNextEstimateFrame || frameEnd <= start)
        return;
    // The average frame so far, from everything read up to here.
    dBytesPerFrame = (double)(frameEnd - start) / (double)(iFrameCurrent + iLeadingEmptyFrames + 1);
    mp3framecount_t remaining = 0;
    if (frameEnd < end) {
        remaining = (mp3framecount_t)((double)(end - frameEnd) / dBytesPerFrame);
        // Bytes are left: at least one more frame.
        if (remaining < 1)
            remaining = 1;
    }
    nFrames = iFrameCurrent + iLeadingEmptyFrames + remaining + 1;
    iNextEstimateFrame = iFrameCurrent + remaining / 50;
}
