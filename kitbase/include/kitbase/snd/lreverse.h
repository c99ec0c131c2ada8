#pragma once
// Plays a source backwards. Positions are mirrored: the reversed position is the inner end minus
// the inner position, so a source positioned at frame x plays backwards from x.

#include "kitbase/snd/lsoundprocess.h"

class LSPReverse {
public:
    LSoundSource OpenSource(LSoundSource& input);
};

class LSRCReverse : public LSoundProcessBase {
public:
    explicit LSRCReverse(LSoundSource& input);

    // The frames before the inner position, last first; silence once the start is passed.
    void Read(sample_t* buffer, samplecount_t frames) override;
    void Seek(sampleposition_t position) override;
    sampleposition_t GetPositionSample() const override;

private:
    void ReadBlock(sample_t* buffer, samplecount_t frames);

    LSampleArray block;
};
