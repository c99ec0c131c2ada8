#pragma once
// The sink-to-source bridge: one thread writes audio into a sink, another reads it from a source.
// Both ends share one buffer object holding a byte ring of 1,234,800 bytes (3.5 s of stereo at
// 44,100 Hz). The writer blocks while the ring is full only as long as a reader is attached; the
// reader blocks while it is empty only as long as the writer is attached. Either end going away
// releases the other: a writer without a reader drops what does not fit, a reader without a
// writer gets what is left and then silence. Exactly one writer thread and one reader thread.

#include <atomic>

#include "kitbase/gen/lptr.h"
#include "kitbase/gen/lringbuffer.h"
#include "kitbase/snd/lsoundsink.h"
#include "kitbase/snd/lsoundsource.h"
#include "kitbase/unix/llockobject.h"

#define LSINKTOSOURCE_BUFFERBYTES 1234800

class LSinkToSourceBase : public LCountable {
public:
    LSinkToSourceBase(samplerate_t sampleRate, chancount_t channels, sample_t peak);
    ~LSinkToSourceBase();

    samplerate_t GetSampleRate() const { return SampleRate; }
    chancount_t GetChannels() const { return nChans; }
    sample_t GetPeak() const { return Peak; }

    // The writer's side: every frame goes into the ring, waiting for room while a reader is
    // attached; without one what does not fit is dropped. Takes lock around each copy.
    void Write(const sample_t* buffer, samplecount_t frames) EXCLUDES(lock);
    // The reader's side: every frame asked for, waiting for data while the writer is attached;
    // without one, what is buffered followed by silence.
    void Read(sample_t* buffer, samplecount_t frames);
    // Frames waiting now; clears the data signal first (the reader's call).
    samplecount_t GetFramesWaiting();
    // Frames waiting now, and room for more, leaving the signals alone (any thread).
    samplecount_t GetFramesHeld() const;
    samplecount_t GetFramesFree() const;
    // Waits up to ms for the data signal, without clearing it.
    void WaitForData(int32_t ms);

    samplerate_t SampleRate;
    chancount_t nChans;
    sample_t Peak;
    int64_t SizeOfSample;
    std::atomic<bool> bSinkConnected{false};
    std::atomic<bool> bSourceConnected{false};
    // Its written signal is the data signal, its read signal the space signal.
    LRingBuffer<unsigned char> ring;
    // Held by the writer around each copy into the ring and its data signal (the reader reads
    // without it: one writer, one reader); taken after the owners' locks (the engine's), and
    // nothing is locked under it.
    LLockObject lock;
};

class LSinkToSourceSink : public LSoundSinkBase {
public:
    explicit LSinkToSourceSink(LCountedPtr<LSinkToSourceBase>& base);
    ~LSinkToSourceSink() override;
    void Write(const sample_t* buffer, samplecount_t frames) override;

private:
    LCountedPtr<LSinkToSourceBase> stsb;
};

class LSinkToSourceSource : public LSoundSourceBase {
public:
    explicit LSinkToSourceSource(LCountedPtr<LSinkToSourceBase>& base);
    ~LSinkToSourceSource() override;
    void Read(sample_t* buffer, samplecount_t frames) override;
    sampleposition_t GetPositionSample() const override { return 0; }
    sampleposition_t GetEndSample() const override;
    bool IsStreaming() const override;
    void WaitForStreamingData(int32_t milliseconds) override;

private:
    LCountedPtr<LSinkToSourceBase> stsb;
};
