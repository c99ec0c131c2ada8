#pragma once
// Converters on the sink side: they sit in front of a sink so that a writer can go on writing
// its own rate and channel count. The rate stage filters with 15 taps on 16-bit values; the
// channel adapters up-mix next to the real sink or down-mix in front of the rate stage, so that
// the rate stage always works on the smaller channel count. A chain belongs to the thread that
// writes it.

#include <memory>

#include "kitbase/snd/lconvertrate.h"
#include "kitbase/snd/lsoundsink.h"

// Resamples what is written (at the writer's rate) to the inner sink's rate.
class LSinkConvertRateBase : public LSoundSinkBase {
public:
    static constexpr int32_t kTaps = 15;
    // The leading silent frames that centre output frame 0 on input frame 0.
    static constexpr int32_t kLead = kTaps / 2;

    LSinkConvertRateBase(LSoundSink& sink, samplerate_t inputRate, bool bApproximateRatio);
    ~LSinkConvertRateBase() override;

    void Write(const sample_t* buffer, samplecount_t frames) override;
    // Position in writer frames; pending audio is flushed first.
    void Seek(sampleposition_t position) override;

    const LConvertRateBase& GetFilter() const { return filter; }
    const LSoundSink& GetInnerSink() const { return inner; }

private:
    void WriteBuffer();
    // Appends 8 silent frames and filters, so that what was written reaches the inner sink.
    void Flush();
    void ResetInput();

    LConvertRateBase filter;
    LSoundSink inner;
    int64_t inputFill = 0;
    uint64_t phase = 0;
    std::unique_ptr<int32_t[]> inputBuffer;
    std::unique_ptr<sample_t[]> outputBuffer;
};

// Holds the writer's rate and builds the rate stage.
class LSinkConvertRate {
public:
    explicit LSinkConvertRate(samplerate_t SampleRate) : iSampleRate(SampleRate) {}
    // The sink itself when it already runs at the writer's rate, else a rate stage over it.
    LSoundSink OpenSink(LSoundSink& Sink, bool bApproximateRatio) const;

private:
    int32_t iSampleRate;
};

// Base of the channel adapters: the writer's channel count in front of the inner sink.
class LSinkConvertChannelsBase : public LSoundSinkBase {
public:
    LSinkConvertChannelsBase(LSoundSink& sink, chancount_t writerChannels);
    void Write(const sample_t* buffer, samplecount_t frames) override;
    void Seek(sampleposition_t position) override;

    const LSoundSink& GetInnerSink() const { return inner; }

protected:
    // Converts frames writer frames into the inner sink's layout.
    virtual void Convert(const sample_t* in, sample_t* out, samplecount_t frames) = 0;

    LSoundSink inner;
    std::unique_ptr<sample_t[]> buffer;
};

// The inner sink's channel count comes first in each name: mono sink, stereo writer.
#define LSINKCONVERTCHANNELS_ADAPTER(name)                                                        \
    class name : public LSinkConvertChannelsBase {                                                \
    public:                                                                                       \
        using LSinkConvertChannelsBase::LSinkConvertChannelsBase;                                 \
                                                                                                  \
    protected:                                                                                    \
        void Convert(const sample_t* in, sample_t* out, samplecount_t frames) override;           \
    }

// Stereo writer, mono sink: (L + R) / 2.
LSINKCONVERTCHANNELS_ADAPTER(LSinkConvertMonoToStereo);
// Mono writer, stereo sink: (v, v).
LSINKCONVERTCHANNELS_ADAPTER(LSinkConvertStereoToMono);
// Stereo writer, six-channel sink: (L, R, L, L, L, L).
LSINKCONVERTCHANNELS_ADAPTER(LSinkConvert6ToStereo);
// Stereo writer, four-channel sink: (L, R, L, R), the pair repeated for the rear.
LSINKCONVERTCHANNELS_ADAPTER(LSinkConvert4ToStereo);

#undef LSINKCONVERTCHANNELS_ADAPTER

class LSinkConvertChannels {
public:
    // A sink that takes Channels channels and feeds Sink: Sink itself when the counts agree, an
    // adapter, or an error sink for a pair no adapter serves.
    static LSoundSink OpenSink(LSoundSink& Sink, chancount_t Channels);
};

// Replaces Sink by the chain that accepts SampleRate and Channels: up-mix next to the sink, then
// the rate, then the down-mix in front.
void LSinkConvertRateChannels(int SampleRate, chancount_t Channels, LSoundSink& Sink);
