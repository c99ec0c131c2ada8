// Cut lists as sources: the list walk, the segment source and the item file reader.

#include "kitbase/snd/lcutlistsource.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "kitbase/gen/ldebug.h"
#include "kitbase/unix/lfileref.h"

namespace {

// Plays a cut list as one continuous source. LCutListAudioSource walks the segments in order,
// holding one open in current; base is the list position where that segment begins, so a list
// position is base plus the position in current. Each LCutListSegmentSource wraps either silence
// or an LCutListAudioCutSource, which reads the item's .aud file, applies the gain and supplies
// silence outside the file. Reads and seeks must keep positions moving even through silence,
// because the walk goes on to the next segment only when the current one has reached its end.
const sample_t kPeak = 0x200000;
// Gains arrive as Q24 and are shifted right by 15 to Q9: 16777216 becomes 512, half gain 8388608
// becomes 256.
const int32_t kGainUnityQ9 = 512;

} // namespace

// ---- LCutListAudioSource

LCutListAudioSource::LCutListAudioSource(const LCutListAudio& source)
    : LSoundSourceBase(source.GetSampleRate(), source.GetChannels(), kPeak), list(source)
{
    current.Close();
    base = 0;
    pNext = list.GetSegments().pHead;
    if (HasNextSegment())
        OpenNextSegment();
    else
        ErrorCode = LSOUNDSOURCE_ERROR_NOSOURCE;
}

void LCutListAudioSource::OpenNextSegment()
{
    LASSERTFUNC(HasNextSegment());
    if (!HasNextSegment())
        return;
    // The segment being left adds its length: after one of 100 frames, the next starts at base
    // 100. A source in error adds nothing.
    if (!current.Error())
        base += current.GetEndSample();
    // The segment source keeps a pointer to this node, so the list must not change while current
    // is open.
    current = LSoundSource(new LCutListSegmentSource(*pNext, SampleRate, nChans));
    pNext = LList<LCutListSegment>::NextOf(pNext);
}

void LCutListAudioSource::Read(sample_t* buffer, samplecount_t frames)
{
    if (frames < 0) {
        LDebug::LogAssertFunction(__PRETTY_FUNCTION__, "Samples >= 0", __FILE__, __LINE__);
        return;
    }
    while (frames > 0) {
        const samplecount_t left = current.GetEndSample() - current.GetPositionSample();
        if (left > 0) {
            const samplecount_t n = left < frames ? left : frames;
            current.Read(buffer, n);
            buffer += n * nChans;
            frames -= n;
        } else if (HasNextSegment()) {
            OpenNextSegment();
        } else {
            // Past the end: the last segment moves on and the frames are silence.
            current.Read(buffer, frames);
            // Overwrites whatever the read above left in the buffer.
            ClearAudioBuffer(buffer, frames, nChans);
            return;
        }
    }
}

sampleposition_t LCutListAudioSource::GetPositionSample() const { return base + current.GetPositionSample(); }

sampleposition_t LCutListAudioSource::GetEndSample() const { return list.GetEndSample(); }

void LCutListAudioSource::Seek(sampleposition_t pos)
{
    if (pos == GetPositionSample())
        return;
    // The walk only goes forward, so a target before the current segment restarts it from the
    // head.
    if (pos < base) {
        current.Close();
        base = 0;
        pNext = list.GetSegments().pHead;
        if (!HasNextSegment())
            ErrorCode = LSOUNDSOURCE_ERROR_NOSOURCE;
    }
    // With segments of 100 and 50 frames, 120 opens the second and seeks to 20 in it. Exactly 100
    // stays at the end of the first, and the next Read moves on.
    while (HasNextSegment() && base + current.GetEndSample() < pos)
        OpenNextSegment();
    current.Seek(pos - base);
}

// ---- LCutListSegmentSource

LCutListSegmentSource::LCutListSegmentSource(const LCutListSegment& segment, int rate, unsigned char channels)
    : LSoundSourceBase(rate, channels, kPeak), pSegment(&segment)
{
    if (segment.IsSilence())
        inner = LSoundSource(new LSilenceSourceBase(SampleRate, nChans, segment.sLength));
    else
        inner = LSoundSource(new LCutListAudioCutSource(segment.GetItem(), SampleRate, nChans, segment.gain));
    // The inner source counts from the start of the item, so frame 0 of the segment is its frame
    // sStart.
    inner.Seek(segment.sStart);
}

// ---- LCutListAudioCutSource

LCutListAudioCutSource::LCutListAudioCutSource(sndcacheitemhandle_t item, int rate, unsigned char channels,
                                               sndgain_t gain)
    : LSoundSourceBase(rate, channels, kPeak), iBytesPerFrame((int64_t)nChans * (int64_t)sizeof(sample_t)),
      iGain(gain >> 15)
{
    LASSERTTEXT(item != LSOUND_CACHEITEM_SILENCE, "!Cut.IsSilence()");
    if (item >= LSOUND_CACHEITEM_INVALID)
        return;
    char path[LSTR];
    gLSoundCache.GetFilePath(item, path, ".aud");
    if (!path[0])
        return;
    // A signal can interrupt open before it finishes; only that failure is retried.
    do
        hFile = open(path, O_RDONLY | O_CLOEXEC);
    while (hFile == -1 && errno == EINTR);
    if (hFile == -1)
        LTRACEUNIXERRORMSG("LCutListAudioCutSource: ");
}

LCutListAudioCutSource::~LCutListAudioCutSource() { LFileCloseHandle(hFile); }

sampleposition_t LCutListAudioCutSource::GetEndSample() const
{
    if (hFile == -1)
        return 0;
    LFileRef file(hFile);
    // The size is asked anew on each call, and an incomplete last frame is dropped: at 8 bytes a
    // frame, 803 bytes are 100 frames.
    return (sampleposition_t)(file.GetFileSizeBytes64() / (uint64_t)iBytesPerFrame);
}

sampleposition_t LCutListAudioCutSource::GetPositionSample() const
{
    // iOffset is the distance outside the file: negative before its start, positive past its end,
    // 0 within it.
    return (sampleposition_t)(LFileRef(hFile).Tell64() / (uint64_t)iBytesPerFrame) + iOffset;
}

void LCutListAudioCutSource::Seek(sampleposition_t pos)
{
    LFileRef file(hFile);
    if (pos < 0) {
        iOffset = pos;
        if (hFile != -1)
            file.Seek64(0);
        return;
    }
    const sampleposition_t end = GetEndSample();
    // In a file of 1000 frames, seeking to 1200 parks the file at 1000 with iOffset 200.
    iOffset = pos > end ? pos - end : 0;
    if (hFile != -1)
        file.Seek64((uint64_t)((pos < end ? pos : end) * iBytesPerFrame));
}

void LCutListAudioCutSource::Read(sample_t* buffer, samplecount_t frames)
{
    if (frames < 1)
        return;
    // Silence before the file comes first: 100 frames read from -30 give 30 silent ones, then 70
    // from frame 0.
    while (iOffset < 0) {
        const samplecount_t k = -iOffset < frames ? -iOffset : frames;
        ClearAudioBuffer(buffer, k, nChans);
        iOffset += k;
        buffer += k * nChans;
        frames -= k;
        if (frames == 0)
            return;
    }
    if (hFile == -1) {
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true, "ReadFile is not open!");
        ClearAudioBuffer(buffer, frames, nChans);
        // The position moves on through the silence, or the segments after this one would
        // never be reached.
        iOffset += frames;
        return;
    }
    // Negative when the position is past the end, which leaves the whole request to the silence
    // below.
    const samplecount_t left = GetEndSample() - GetPositionSample();
    if (left > 0) {
        const samplecount_t m = left < frames ? left : frames;
        const size_t bytes = (size_t)(m * iBytesPerFrame);
        size_t got = 0;
        LReadFileRef file(hFile);
        // A read may return fewer bytes than asked, so it is repeated until the request is met or
        // 0 comes back.
        while (got < bytes) {
            const size_t n = file.Read((uint8_t*)buffer + got, bytes - got);
            if (n == 0)
                break;
            got += n;
        }
        if (got < bytes) {
            // The file shrank under us: what is missing is silence.
            LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true, "read %zu of %zu bytes", got, bytes);
            memset((uint8_t*)buffer + got, 0, bytes - got);
        }
        if (iGain != kGainUnityQ9)
            GainAudioBufferQuick(iGain, buffer, m * nChans);
        buffer += m * nChans;
        frames -= m;
    }
    if (frames > 0) {
        ClearAudioBuffer(buffer, frames, nChans);
        // The file cannot move past its end, so iOffset carries the position on.
        iOffset += frames;
    }
}
