#pragma once
// Cross-mix: plays a modified (processed) source, fading in from the unprocessed source over the
// first transition frames and back into the unprocessed source's own last frames over the last
// ones, so a processed copy neither starts nor ends abruptly against its original. One pass from
// the start of both sources.

#include "kitbase/snd/lsoundprocess.h"

class LSPCrossMix : public LSoundProcess {
public:
    samplecount_t transition = 0;
    LSoundSource unprocessed;

    LSoundSource OpenSource(LSoundSource& modified) override;
};

class LSRCCrossMix : public LSoundProcessBase {
public:
    LSRCCrossMix(const LSoundSource& unprocessed, LSoundSource& modified, samplecount_t transition);

    void Read(sample_t* buffer, samplecount_t frames) override;

private:
    void ReadBlock(sample_t* buffer, samplecount_t frames);
    void Mix(sample_t* out, samplecount_t n, const float* fadeModified, const float* fadeUnprocessed);

    LSoundSource sUnprocessed;
    samplecount_t sTransition;
    LArray<float> fadeIn;
    LArray<float> fadeOut;
    // Frames delivered since construction.
    int64_t position = 0;
    // Scratch for the two sources during the transitions, sized once for LS_MAXAUDBUF frames.
    LSampleArray scratchModified;
    LSampleArray scratchUnprocessed;
};
