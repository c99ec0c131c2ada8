#pragma once
// Sinks are pushed: their owner calls Write with up to LS_MAXAUDBUF frames at a time. Every file
// writer, encoder and sink-side converter is a sink. Held through counted LSoundSink handles like
// sources (lsoundsource.h); a default, closed or failed handle holds an error sink that discards
// and has bit 0 of its error flags set. A sink finishes its file when its last handle goes.

#include <atomic>
#include <cstdint>

#include "kitbase/snd/lsamples.h"

#define LSOUNDSINK_ERROR_FAILED 0x01

class LSoundSinkBase {
public:
    LSoundSinkBase(samplerate_t sampleRate, chancount_t channels, LSpeakerLayout layout);
    virtual ~LSoundSinkBase() = default;
    LSoundSinkBase(const LSoundSinkBase&) = delete;
    LSoundSinkBase& operator=(const LSoundSinkBase&) = delete;

    // Takes frames x channels samples; at most LS_MAXAUDBUF frames.
    virtual void Write(const sample_t* buffer, samplecount_t frames) = 0;
    virtual void Seek(sampleposition_t) {}
    // The descriptor of the file being written, for checks on where it lies (the owner never
    // writes through it); -1 for sinks without one.
    virtual int GetFileDescriptor() const { return -1; }

    samplerate_t GetSampleRate() const { return SampleRate; }
    chancount_t GetChannels() const { return nChans; }
    uint8_t GetErrorFlags() const { return ErrorFlags; }
    bool Error() const { return (ErrorFlags & LSOUNDSINK_ERROR_FAILED) != 0; }
    // The system's error (errno) that failed the sink's open or a write; 0 when none was given.
    int GetErrorNumber() const { return ErrorNumber; }
    int64_t GetSamplesWritten() const { return SamplesWritten; }
    LSpeakerLayout GetSpeakerLayout() const { return SpeakerLayout; }

protected:
    void SetError() { ErrorFlags |= LSOUNDSINK_ERROR_FAILED; }
    // The first system error is the one kept: later failures follow from it.
    void SetError(int systemError)
    {
        if (!Error() && ErrorNumber == 0)
            ErrorNumber = systemError;
        SetError();
    }

    int64_t SamplesWritten = 0;
    samplerate_t SampleRate;
    chancount_t nChans;
    uint8_t ErrorFlags = 0;
    LSpeakerLayout SpeakerLayout;
    int ErrorNumber = 0;

private:
    friend class LSoundSink;
    std::atomic<uint32_t> iPointerCount{0};
};

// Discards; the placeholder of default, closed and failed handles.
class LSoundSinkError : public LSoundSinkBase {
public:
    LSoundSinkError(samplerate_t sampleRate, chancount_t channels, int systemError = 0);
    void Write(const sample_t*, samplecount_t) override {}
};

class LSoundSink {
public:
    LSoundSink();
    explicit LSoundSink(LSoundSinkBase* base);
    LSoundSink(const LSoundSink& other);
    LSoundSink& operator=(const LSoundSink& rhs);
    ~LSoundSink();

    // An error sink of the given format: what a failed open returns, with the system's error of
    // the failure when there was one.
    static LSoundSink ErrorSink(samplerate_t sampleRate = 44100, chancount_t channels = 1, int systemError = 0);

    void Close();

    samplerate_t GetSampleRate() const;
    chancount_t GetChannels() const;
    uint8_t GetErrorFlags() const;
    bool Error() const;
    int GetErrorNumber() const;
    int GetFileDescriptor() const;
    int64_t GetSamplesWritten() const;

    // Requests above LS_MAXAUDBUF frames are traced and split into calls the object can take.
    void Write(const sample_t* buffer, samplecount_t frames);
    void Write(LArrayRef<sample_t> buffer, samplecount_t frames);
    void Seek(sampleposition_t position);

    LSoundSinkBase* get() const { return pSoundSinkBase; }

private:
    void Release();
    LSoundSinkBase* pSoundSinkBase = nullptr;
};
