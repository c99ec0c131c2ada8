#pragma once
// The recording's peak limiter while the microphone is mixed in: a full stream and a full
// microphone add up to twice full scale, which the limiter brings back smoothly below it (1 dB
// under full scale) rather than clipping. Below that it passes every sample unchanged.
//
// The limiter looks a few blocks ahead, so what goes in comes out later: Write passes on only
// what it can give without waiting for more, Flush gives the rest when the recording ends. All
// on the engine's thread.

#include "kitbase/gen/lptr.h"
#include "kitbase/snd/lsamples.h"
#include "kitbase/snd/lsinktosource.h"
#include "kitbase/snd/lsoundsink.h"
#include "kitbase/snd/lsoundsource.h"

class LSRCPeakLimit;

class CTMixLimiter {
public:
    CTMixLimiter() = default;
    CTMixLimiter(const CTMixLimiter&) = delete;
    CTMixLimiter& operator=(const CTMixLimiter&) = delete;
    ~CTMixLimiter() { Close(); }

    void Open(samplerate_t rate, chancount_t channels);
    bool IsOpen() const { return limiter != nullptr; }
    // Takes the frames in and writes what is ready into out.
    void Write(const sample_t* frames, samplecount_t count, LSoundSink& out);
    // Writes everything still held into out, then closes.
    void Flush(LSoundSink& out);
    // Drops what is held.
    void Close();

private:
    // Writes the next count frames of the limiter into out.
    void Pass(samplecount_t count, LSoundSink& out);

    LCountedPtr<LSinkToSourceBase> pipe;
    LSoundSink input;
    LSoundSource output;
    LSRCPeakLimit* limiter = nullptr;
    chancount_t nChans = 0;
    samplecount_t block = 0;
    int64_t written = 0;
    int64_t delivered = 0;
    sample_t* scratch = nullptr;
};
