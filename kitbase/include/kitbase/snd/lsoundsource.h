#pragma once
// Sources are pulled: their owner calls Read for up to LS_MAXAUDBUF frames at a time. Every file
// reader, decoder, converter and effect is a source, usually wrapping another one. Sources are
// held through counted LSoundSource handles; the last handle deletes the object. A handle is
// never null: a default, closed or failed handle holds an error source that reads silence and
// carries an error code.
//
// The count is atomic so that handles may be copied and dropped on different threads; the object
// itself belongs to one thread at a time.

#include <atomic>
#include <cstdint>

#include "kitbase/snd/lsamples.h"

// Error codes of a source.
enum : uint8_t {
    LSOUNDSOURCE_OK = 0,
    LSOUNDSOURCE_ERROR_NOSOURCE = 1,     // placeholder of a default or closed handle
    LSOUNDSOURCE_ERROR_INNER = 2,        // the wrapped source is in error
    LSOUNDSOURCE_ERROR_FORMAT = 3,       // invalid format
    LSOUNDSOURCE_ERROR_FILE = 4,         // the file cannot be opened or read
    LSOUNDSOURCE_ERROR_UNSUPPORTED = 5,  // format not supported
    LSOUNDSOURCE_ERROR_NOTDECODED = 7,   // known encoding that is not decoded
};

// Control messages passed down a chain of sources.
enum : int {
    LSOUNDCONTROL_ADDDELAY = 1,           // in/out int64: accumulate the chain's buffering delay
    LSOUNDCONTROL_LOOKAHEAD = 4,          // out int64: the peak limiter's look-ahead
    LSOUNDCONTROL_TRANSLATEOFFSET = 6,    // in/out int64: an output offset in bottom-source frames
    LSOUNDCONTROL_BITSPERSAMPLE = 0x1000, // out: bits per sample of the decoded file
    LSOUNDCONTROL_BITRATE = 0x1001,       // out: bit rate of the decoded file
};

class LSoundSourceBase {
public:
    LSoundSourceBase(samplerate_t sampleRate, chancount_t channels, sample_t peak);
    virtual ~LSoundSourceBase() = default;
    LSoundSourceBase(const LSoundSourceBase&) = delete;
    LSoundSourceBase& operator=(const LSoundSourceBase&) = delete;

    // Fills frames x channels samples and advances the position; at most LS_MAXAUDBUF frames.
    virtual void Read(sample_t* buffer, samplecount_t frames) = 0;
    virtual sampleposition_t GetPositionSample() const = 0;
    virtual sampleposition_t GetEndSample() const = 0;
    virtual void Seek(sampleposition_t) {}
    virtual bool ControlMessage(int, intptr_t*) { return false; }
    virtual bool IsStreaming() const { return false; }
    // Blocks until data may be there or the time has passed; by default just sleeps.
    virtual void WaitForStreamingData(int32_t milliseconds);

    samplerate_t GetSampleRate() const { return SampleRate; }
    chancount_t GetChannels() const { return nChans; }
    sample_t GetPeak() const { return Peak; }
    uint8_t GetErrorCode() const { return ErrorCode; }
    bool Error() const { return ErrorCode != 0; }

protected:
    samplerate_t SampleRate;
    chancount_t nChans;
    sample_t Peak;
    uint8_t ErrorCode = LSOUNDSOURCE_OK;

private:
    friend class LSoundSource;
    // Wider than the 65,535 handles allowed so that a misuse is reported but never wraps.
    std::atomic<uint32_t> iPointerCount{0};
};

// Reads silence; the placeholder of default, closed and failed handles.
class LSoundSourceError : public LSoundSourceBase {
public:
    LSoundSourceError(samplerate_t sampleRate, chancount_t channels, sample_t peak, uint8_t errorCode);
    void Read(sample_t* buffer, samplecount_t frames) override;
    sampleposition_t GetPositionSample() const override { return 0; }
    sampleposition_t GetEndSample() const override { return 0; }
};

class LSoundSource {
public:
    // Holds a fresh error source (code 1).
    LSoundSource();
    // Takes a counted reference to the object (a new object, or one another handle holds).
    explicit LSoundSource(LSoundSourceBase* base);
    LSoundSource(const LSoundSource& other);
    LSoundSource& operator=(const LSoundSource& rhs);
    ~LSoundSource();

    // An error source of the given code (11,025 Hz, mono): what a failed open returns.
    static LSoundSource ErrorSource(uint8_t errorCode);

    // Drops the object and holds a fresh error source (code 1).
    void Close();

    samplerate_t GetSampleRate() const;
    chancount_t GetChannels() const;
    sample_t GetPeak() const;
    uint8_t GetErrorCode() const;
    bool Error() const;

    // Requests above LS_MAXAUDBUF frames are traced and split into calls the object can take.
    void Read(sample_t* buffer, samplecount_t frames);
    // Into an array; never past its end.
    void Read(LArrayRef<sample_t> buffer, samplecount_t frames);
    void Seek(sampleposition_t position);
    sampleposition_t GetPositionSample() const;
    sampleposition_t GetEndSample() const;
    bool ControlMessage(int message, intptr_t* data);
    bool IsStreaming() const;
    void WaitForStreamingData(int32_t milliseconds);

    LSoundSourceBase* get() const { return pSoundSourceBase; }

private:
    void Release();
    LSoundSourceBase* pSoundSourceBase = nullptr;
};

// A source generated from its position: position and end are plain fields, Seek sets the
// position, and Read goes on past the end.
class LGeneratedSourceBase : public LSoundSourceBase {
public:
    LGeneratedSourceBase(samplerate_t sampleRate, chancount_t channels, sampleposition_t endSample)
        : LSoundSourceBase(sampleRate, channels, 0x200000), end(endSample)
    {
    }
    sampleposition_t GetPositionSample() const override { return position; }
    sampleposition_t GetEndSample() const override { return end; }
    void Seek(sampleposition_t p) override { position = p; }

protected:
    sampleposition_t position = 0;
    sampleposition_t end;
};

// Silence of a given length (peak 0x200000).
class LSilenceSourceBase : public LGeneratedSourceBase {
public:
    LSilenceSourceBase(samplerate_t sampleRate, chancount_t channels, sampleposition_t end);
    void Read(sample_t* buffer, samplecount_t frames) override;
};

// A rising sawtooth from 0 to 0x7FFFF over each period, on every channel.
class LTestSourceBase : public LGeneratedSourceBase {
public:
    LTestSourceBase(samplerate_t sampleRate, chancount_t channels, int32_t period, sampleposition_t end);
    void Read(sample_t* buffer, samplecount_t frames) override;

private:
    int32_t period;
};

// A sine of amplitude 0x20000 on every channel.
class LTestSourceSin : public LGeneratedSourceBase {
public:
    LTestSourceSin(samplerate_t sampleRate, chancount_t channels, double frequencyHz, sampleposition_t end);
    void Read(sample_t* buffer, samplecount_t frames) override;

private:
    double frequency; // cycles per frame
};
