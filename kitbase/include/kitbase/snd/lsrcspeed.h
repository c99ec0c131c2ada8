#pragma once
// Granular speed change: plays the inner source faster, slower or backwards in the time domain
// by playing short grains of it and jumping between them, each jump cross-faded over the second
// half of a grain, so the pitch is kept. The speed may ramp linearly from a first to a second
// value; rewind and fast-forward use the ramp, the phase vocoder's process uses a constant speed
// above its own range.
//
// Buffer indexes and lengths count interleaved samples (frames x channels) unless named frames.
// Every array, the offset records among them, is allocated at construction: Read allocates
// nothing.

#include <cstdint>

#include "kitbase/gen/larray.h"
#include "kitbase/snd/lsoundprocess.h"
#include "kitbase/snd/lsoundtime.h"

// One block of output: the frames it delivered and the inner frames they covered.
struct LSRCSpeedOffsetPosition {
    samplecount_t sSamplesRead = 0;
    samplecount_t inputAdvance = 0;
};

class LSRCSpeed : public LSoundProcessBase {
public:
    LSRCSpeed(LSoundSource& source, double firstSpeed, double secondSpeed, LSoundTime rampTime, bool scaledPositions);

    void Read(sample_t* buffer, samplecount_t frames) override;
    sampleposition_t GetPositionSample() const override;
    sampleposition_t GetEndSample() const override;
    void Seek(sampleposition_t position) override;
    bool ControlMessage(int message, intptr_t* data) override;

    // An offset in output frames (negative: before the current position) in inner frames.
    samplecount_t AdjustOffsetFromPosition(samplecount_t sOffset, sampleposition_t position);

    samplecount_t GetGrain() const { return grain; }
    samplecount_t GetInBufferSize() const { return InBufferSize; }
    samplecount_t GetStep() const { return step; }
    int32_t GetFade(samplecount_t i) const { return i >= 0 && i < grain ? fade.p[i] : 0; }
    // How many offset records are kept; bounded whatever is played.
    size_t GetOffsetRecordCount() const { return recordCount; }

    // The offset records cover this much output (frames); older records are dropped, so that
    // an hour of fast-forward keeps its memory flat. The output device's queue is far shorter.
    static constexpr int kOffsetRecordSeconds = 10;

private:
    void Restart();
    void ReBuffer();
    // Fills buffer samples [index, index + count) from the inner source in pieces it can take.
    void Fill(samplecount_t index, samplecount_t count);
    void SeekInnerBy(samplecount_t samples);
    samplecount_t StreamLag() const;
    void AddRecord(samplecount_t frames);

    int32_t nSpeedChans;
    samplecount_t grain;
    samplecount_t doubleGrain;
    samplecount_t grainIndex = 0;
    samplecount_t Pole1 = 0;
    samplecount_t Pole2 = 0;
    samplecount_t nextStart = 0;
    samplecount_t step;
    samplecount_t finalStep;
    samplecount_t rampRemaining;
    samplecount_t fillIndex = 0;
    bool contiguous = true;
    samplecount_t InBufferSize;
    LArray<sample_t> inputBuffer;
    LArray<int32_t> fade;
    bool bScaledPositions;
    double firstSpeed;

    // A ring of records, the newest at newestRecord; records older than the coverage go.
    LArray<LSRCSpeedOffsetPosition> records;
    size_t newestRecord = 0;
    size_t recordCount = 0;
    samplecount_t recordFrames = 0;
    samplecount_t recordCoverage;
};
