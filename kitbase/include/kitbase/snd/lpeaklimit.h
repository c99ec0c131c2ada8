#pragma once
// The peak limiter: keeps every sample within a magnitude by lowering the gain smoothly ahead of
// loud passages instead of clipping. It reads three blocks ahead, takes one gain per block from
// the block's peak and ramps the gain linearly across each block, so no sample of the block being
// delivered, nor of the next, passes the limit. The output is the input delayed by the
// look-ahead; position, end and control messages 1, 4 and 6 account for that.

#include "kitbase/snd/lsoundprocess.h"

class LSPPeakLimit : public LSoundProcess {
public:
    sample_t limit = 0x7FFF0;

    LSPPeakLimit() = default;
    explicit LSPPeakLimit(sample_t limitValue) : limit(limitValue) {}

    // A limiter over the input when its peak can pass the limit; else the input itself.
    LSoundSource OpenSource(LSoundSource& input) override;
};

class LSRCPeakLimit : public LSoundProcessBase {
public:
    LSRCPeakLimit(LSoundSource& input, int limit);

    void Read(sample_t* buffer, samplecount_t frames) override;
    void Seek(sampleposition_t position) override;
    sampleposition_t GetPositionSample() const override;
    sampleposition_t GetEndSample() const override;
    bool ControlMessage(int message, intptr_t* data) override;

    samplecount_t GetBlockFrames() const { return sBlock; }

    // The Q24 gain that brings a block of this peak within the limit (1.0 when it already is).
    static int32_t BlockGain(sample_t peak, sample_t limit);

private:
    void Restart();
    int32_t ReadBlock(LSampleArray& block);
    void SetTarget();
    // The offset (index - look-ahead) in frames of the source at the bottom of the chain.
    int64_t TranslatedOffset() const;

    samplecount_t sBlock;
    samplecount_t sLookAhead;
    samplecount_t sIndex;
    LSampleArray blocks[3];
    LSampleArray* pX;
    LSampleArray* pY;
    LSampleArray* pZ;
    int32_t g0 = 1 << 24, g1 = 1 << 24, g2 = 1 << 24, g3 = 1 << 24;
    int32_t gain = 1 << 24;
    int32_t step = 0;
};
