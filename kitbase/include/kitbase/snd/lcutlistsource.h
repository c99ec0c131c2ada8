#pragma once
// Cut lists read as sound sources. LCutListAudioSource plays a whole list from a private copy,
// one segment source open at a time; LCutListSegmentSource reads one segment (silence, or the
// item's samples through LCutListAudioCutSource with the segment's gain). Every segment is read
// with the list's rate and channel count. No allocation per read: the cut source reads straight
// into the caller's buffer and applies the gain in place.

#include "kitbase/snd/lcutlistaudio.h"
#include "kitbase/snd/lsoundsource.h"

class LCutListAudioSource : public LSoundSourceBase {
public:
    // Error code 1 (and silence) for a list without segments.
    explicit LCutListAudioSource(const LCutListAudio& list);

    void Read(sample_t* buffer, samplecount_t frames) override;
    sampleposition_t GetPositionSample() const override;
    sampleposition_t GetEndSample() const override;
    // A position before the current segment restarts the walk at the first segment; a position
    // exactly at a segment's end stays in that segment.
    void Seek(sampleposition_t pos) override;

private:
    bool HasNextSegment() const { return pNext != nullptr; }
    void OpenNextSegment();

    LCutListAudio list;
    const LCutListSegment* pNext = nullptr;
    LSoundSource current;
    // The list position where the current segment begins.
    sampleposition_t base = 0;
};

class LCutListSegmentSource : public LSoundSourceBase {
public:
    // The segment must outlive the source.
    LCutListSegmentSource(const LCutListSegment& segment, int rate, unsigned char channels);

    void Read(sample_t* buffer, samplecount_t frames) override { inner.Read(buffer, frames); }
    sampleposition_t GetPositionSample() const override { return inner.GetPositionSample() - pSegment->sStart; }
    sampleposition_t GetEndSample() const override { return pSegment->sLength; }
    // A position past any the item can have stays past its end.
    void Seek(sampleposition_t pos) override
    {
        inner.Seek(pos > INT64_MAX - pSegment->sStart ? INT64_MAX : pos + pSegment->sStart);
    }

private:
    const LCutListSegment* pSegment;
    LSoundSource inner;
};

// An item's ".aud" samples with a gain. Positions before 0 read as silence before the file's
// first frame, positions past its end as silence after it. A file that cannot be opened reads as
// silence (no error code).
class LCutListAudioCutSource : public LSoundSourceBase {
public:
    LCutListAudioCutSource(sndcacheitemhandle_t item, int rate, unsigned char channels, sndgain_t gain);
    ~LCutListAudioCutSource() override;

    void Read(sample_t* buffer, samplecount_t frames) override;
    sampleposition_t GetPositionSample() const override;
    // The file's whole frames; 0 when it is not open.
    sampleposition_t GetEndSample() const override;
    void Seek(sampleposition_t pos) override;

private:
    int hFile = -1;
    int64_t iBytesPerFrame;
    // Q9: 512 is unity.
    int32_t iGain;
    // Negative: silent frames still due before the file's first; positive: frames delivered past
    // the file's end.
    int64_t iOffset = 0;
};
