#pragma once
// Channel conversion on the source side: readers that deliver an inner source's frames with
// another channel count (fixed integer down-mix matrices, duplication or cyclic copying), the
// process that picks the reader for a pair of counts, and the one entry that brings any source to
// a rate and channel count with the rate conversion on the fewer channels.

#include "kitbase/snd/lsoundprocess.h"

// Base of the readers: positions, seeking and messages pass through (frames do not move).
class LSRCConvChannels : public LSoundProcessBase {
public:
    LSRCConvChannels(LSoundSource& input, chancount_t Chans);

protected:
    // Reads the inner frames into the work buffer; false (and silence out) when it cannot.
    bool ReadInner(sample_t* out, samplecount_t frames);
    // The matrix readers' guard against an inner source of the wrong width.
    bool InnerHas(chancount_t wanted, const char* condition, const char* message, sample_t* out, samplecount_t frames);

    chancount_t nInner;
    LSampleArray work;
};

#define LSRCCONVCHANNELS_READER(name)                                                             \
    class name : public LSRCConvChannels {                                                        \
    public:                                                                                       \
        name(LSoundSource& input, chancount_t Chans) : LSRCConvChannels(input, Chans) {}          \
        void Read(sample_t* buffer, samplecount_t frames) override;                               \
    }

LSRCCONVCHANNELS_READER(LSRCConvMonoStereo);
LSRCCONVCHANNELS_READER(LSRCConvStereoMono);
LSRCCONVCHANNELS_READER(LSRCConvChannelsNMono);
LSRCCONVCHANNELS_READER(LSRCConvChannels71To51);
LSRCCONVCHANNELS_READER(LSRCConvChannels71Stereo);
LSRCCONVCHANNELS_READER(LSRCConvChannels51Stereo);
LSRCCONVCHANNELS_READER(LSRCConvChannelsQuadStereo);
LSRCCONVCHANNELS_READER(LSRCConvChannels71Mono);
LSRCCONVCHANNELS_READER(LSRCConvChannels51Mono);
LSRCCONVCHANNELS_READER(LSRCConvChannelsN);

#undef LSRCCONVCHANNELS_READER

class LSPConvChannels : public LSoundProcess {
public:
    explicit LSPConvChannels(chancount_t channels) : targetChannels(channels) {}
    LSoundSource OpenSource(LSoundSource& source) override;

private:
    chancount_t targetChannels;
};

// Replaces Source by a source of the given rate and channel count: down-mixing first, then the
// rate, then up-mixing. A source in error is left as it is.
void LSPConvertSourceRateChannels(int SampleRate, chancount_t Channels, LSoundSource& Source);
