#pragma once
// Sample-rate conversion by polyphase windowed-sinc interpolation in integer arithmetic.
//
// LConvertRateBase designs the filter: dem phases (the step's denominator), a step of
// subposdelta/dem input frames per output frame, and a table of dem rows of N taps with 16
// fractional bits, each row summing to about 1.0. Output frame k lies at input position
// k * subposdelta / dem; output frame 0 is centred on input frame 0 (no delay).
//
// LSRCConvertRate is the source-side converter (63 taps). Its buffer keeps 63 frames of history
// and up to four reads of LS_MAXAUDBUF frames; every loaded stretch is pre-shifted so that each
// product with a coefficient fits in 32 bits; their sums are taken in 64 bits. Seek and
// GetPositionSample are exact inverses.
//
// LSPConvertRate builds one stage, or two for large down-sampling ratios.

#include <cstdint>

#include "kitbase/snd/lsoundprocess.h"

class LConvertRateBase {
public:
    LConvertRateBase(samplerate_t sourceRate, samplerate_t targetRate, int32_t taps, bool bWideTransition,
                     bool bApproximateRatio);
    ~LConvertRateBase();
    LConvertRateBase(const LConvertRateBase&) = delete;
    LConvertRateBase& operator=(const LConvertRateBase&) = delete;

    int32_t dem = 1;
    int32_t subposdelta = 1;
    // dem rows of nTaps coefficients; null when it could not be allocated.
    int32_t* coefficients = nullptr;
    int32_t nTaps;
    // The design's cut-off (a fraction of half the source rate) and Kaiser beta.
    double fc = 0;
    double beta = 0;
};

class LSRCConvertRate : public LSoundProcessBase, public LConvertRateBase {
public:
    static constexpr int kTaps = 63;
    static constexpr samplecount_t kBufferFrames = 4 * LS_MAXAUDBUF + kTaps;

    LSRCConvertRate(LSoundSource& input, samplerate_t targetRate, bool bWideTransition, bool bApproximateRatio);

    void Read(sample_t* buffer, samplecount_t frames) override;
    sampleposition_t GetPositionSample() const override;
    sampleposition_t GetEndSample() const override;
    void Seek(sampleposition_t position) override;
    bool ControlMessage(int message, intptr_t* data) override;

    uint8_t GetInputShift() const { return inputShift; }
    uint8_t GetOutputShift() const { return outputShift; }
    int32_t GetOutputRound() const { return outputRound; }

private:
    void ReadBuffer();
    template <int Fixed>
    void Filter(sample_t* out, samplecount_t frames);
    // One output sample from the two halves' sums.
    sample_t Output(int64_t h1, int64_t h2) const;

    int64_t index = 32;
    int64_t subpos = 0;
    int64_t sCurrentBufferSize = 0;
    LArray<sample_t> buffer;
    uint8_t inputShift = 0;
    uint8_t outputShift = 0;
    int32_t outputRound = 0;
};

class LSPConvertRate : public LSoundProcess {
public:
    explicit LSPConvertRate(samplerate_t SampleRate, bool bApproximateRatio = false);

    // The source itself when it is in error or already at the rate; else one converter, or two
    // when the target is below a quarter of the source's rate (the caller's handle then refers to
    // the first stage).
    LSoundSource OpenSource(LSoundSource& source) override;

    samplerate_t GetTargetRate() const { return targetRate; }

private:
    samplerate_t targetRate;
    bool bApproximate;
};
