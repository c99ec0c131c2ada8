/*
 * Delivers audio from an object shared by counted LSoundSource handles, and holds simple sources
 * that need no input. A handle forwards reads, seeks and queries; one built without an object, or
 * closed, gets an error source, which plays silence and carries an error code. Array reads are
 * first cut to the buffer, and long reads are split into blocks of at most LS_MAXAUDBUF frames.
 * The test sources compute their samples from position, which Read advances, so the sound does not
 * depend on how reads are divided.
 */
#include "kitbase/snd/lsoundsource.h"

#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <ctime>

#include <cstdio>

#include "kitbase/gen/ldebug.h"
#include "lsoundhandlecount.h"

LSoundSourceBase::LSoundSourceBase(samplerate_t sampleRate, chancount_t channels, sample_t peak)
    : SampleRate(sampleRate), nChans(channels), Peak(peak)
{
    // Bad values are logged, flagged and replaced by usable ones, because later code divides by
    // the rate and by the channel count.
    if (SampleRate <= 0) {
        LDebug::Log("LSoundSourceBase::LSoundSourceBase SampleRate <= 0 ERROR", true);
        SampleRate = 44100;
        ErrorCode = LSOUNDSOURCE_ERROR_FORMAT;
    }
    if (nChans == 0) {
        LDebug::Log("LSoundSourceBase::LSoundSourceBase nChans == 0 ERROR", true);
        nChans = 1;
        ErrorCode = LSOUNDSOURCE_ERROR_FORMAT;
    }
}

// This default just sleeps for the time asked; it does not look for data.
void LSoundSourceBase::WaitForStreamingData(int32_t milliseconds)
{
    if (milliseconds <= 0)
        return;
    // 1500 ms becomes 1 s and 500,000,000 ns, which keeps the nanoseconds below one second as
    // nanosleep demands.
    struct timespec left = {milliseconds / 1000, (long)(milliseconds % 1000) * 1000000L};
    // A signal ends the sleep early and leaves the unslept time in left, so the loop sleeps on for
    // just that rest. Other failures end the wait.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

LSoundSourceError::LSoundSourceError(samplerate_t sampleRate, chancount_t channels, sample_t peak, uint8_t errorCode)
    : LSoundSourceBase(sampleRate, channels, peak)
{
    // Set after the base constructor, so it replaces a format error found there.
    ErrorCode = errorCode;
}

void LSoundSourceError::Read(sample_t* buffer, samplecount_t frames)
{
    // Silence is written so that a caller who ignores the error does not play whatever the buffer
    // held before.
    ClearAudioBuffer(buffer, frames, nChans);
}

// ---- Handles

namespace {

// The object is uncounted until the handle that stores it counts it up.
LSoundSourceBase* NewErrorSource(uint8_t code) { return new LSoundSourceError(11025, 1, 0x200000, code); }

void CountUp(std::atomic<uint32_t>& count)
{
    LSoundHandleCountUp(count, "pSoundSourceBase->iPointerCount < 65535");
}

#define LSOUNDSOURCE_NEEDBASE(name, fallback)                                                     \
    do {                                                                                          \
        if (!pSoundSourceBase) {                                                                  \
            LDebug::LogAssert("pSoundSourceBase", name, __FILE__, __LINE__);                      \
            return fallback;                                                                      \
        }                                                                                         \
    } while (0)

} // namespace

LSoundSource::LSoundSource() : pSoundSourceBase(NewErrorSource(LSOUNDSOURCE_ERROR_NOSOURCE))
{
    CountUp(pSoundSourceBase->iPointerCount);
}

// Takes ownership of base, which must come from new because the last Release deletes it.
LSoundSource::LSoundSource(LSoundSourceBase* base) : pSoundSourceBase(base)
{
    if (!pSoundSourceBase) {
        LDebug::LogAssert("pSoundSourceBase != NULL", "LSoundSource::LSoundSource", __FILE__, __LINE__);
        pSoundSourceBase = NewErrorSource(LSOUNDSOURCE_ERROR_NOSOURCE);
    }
    CountUp(pSoundSourceBase->iPointerCount);
}

LSoundSource::LSoundSource(const LSoundSource& other) : pSoundSourceBase(other.pSoundSourceBase)
{
    if (!pSoundSourceBase) {
        LDebug::LogAssert("cSoundSource.pSoundSourceBase != NULL", "LSoundSource::LSoundSource", __FILE__, __LINE__);
        pSoundSourceBase = NewErrorSource(LSOUNDSOURCE_ERROR_NOSOURCE);
    }
    CountUp(pSoundSourceBase->iPointerCount);
}

LSoundSource& LSoundSource::operator=(const LSoundSource& rhs)
{
    if (!rhs.pSoundSourceBase) {
        LDebug::LogAssert("rhs.pSoundSourceBase != nullptr", "LSoundSource::operator=", __FILE__, __LINE__);
        LDebug::Log("rhs.pSoundSourceBase is nullptr.", true);
        return *this;
    }
    // Up first, so that assigning a handle to itself never deletes the object.
    CountUp(rhs.pSoundSourceBase->iPointerCount);
    auto* next = rhs.pSoundSourceBase; // rhs may be this handle
    // In a self-assignment this also empties rhs, so the pointer to store has to be in next
    // already.
    Release();
    pSoundSourceBase = next;
    return *this;
}

LSoundSource::~LSoundSource() { Release(); }

void LSoundSource::Release() { LSoundHandleRelease(pSoundSourceBase, &LSoundSourceBase::iPointerCount); }

LSoundSource LSoundSource::ErrorSource(uint8_t errorCode) { return LSoundSource(NewErrorSource(errorCode)); }

// Leaves the old object to any other handles and points this one at a new error source, so the
// handle can still be read and gives silence.
void LSoundSource::Close()
{
    Release();
    pSoundSourceBase = NewErrorSource(LSOUNDSOURCE_ERROR_NOSOURCE);
    CountUp(pSoundSourceBase->iPointerCount);
}

samplerate_t LSoundSource::GetSampleRate() const
{
    LSOUNDSOURCE_NEEDBASE("LSoundSource::GetSampleRate", 44100);
    return pSoundSourceBase->GetSampleRate();
}

chancount_t LSoundSource::GetChannels() const
{
    LSOUNDSOURCE_NEEDBASE("LSoundSource::GetChannels", 1);
    return pSoundSourceBase->GetChannels();
}

sample_t LSoundSource::GetPeak() const
{
    LSOUNDSOURCE_NEEDBASE("LSoundSource::GetPeak", 0);
    return pSoundSourceBase->GetPeak();
}

uint8_t LSoundSource::GetErrorCode() const
{
    // The fallback is an error code, which makes Error() true for an empty handle.
    LSOUNDSOURCE_NEEDBASE("LSoundSource::GetErrorCode", LSOUNDSOURCE_ERROR_NOSOURCE);
    return pSoundSourceBase->GetErrorCode();
}

bool LSoundSource::Error() const { return GetErrorCode() != 0; }

// Reads a long request in several blocks straight into the caller's memory. The buffer is
// interleaved, so it moves on by n * nChans samples a block; it must hold frames * nChans samples,
// which this overload cannot check.
void LSoundSource::Read(sample_t* buffer, samplecount_t frames)
{
    LSOUNDSOURCE_NEEDBASE("LSoundSource::Read", );
    if (frames <= LS_MAXAUDBUF) {
        pSoundSourceBase->Read(buffer, frames);
        return;
    }
    LDebug::Log("LSoundSource::Read called with Samples > LS_MAXAUDBUF", true);
    chancount_t nChans = pSoundSourceBase->GetChannels();
    while (frames > 0) {
        samplecount_t n = frames < LS_MAXAUDBUF ? frames : LS_MAXAUDBUF;
        pSoundSourceBase->Read(buffer, n);
        buffer += n * nChans;
        frames -= n;
    }
}

void LSoundSource::Read(LArrayRef<sample_t> buffer, samplecount_t frames)
{
    LSOUNDSOURCE_NEEDBASE("LSoundSource::Read", );
    chancount_t nChans = pSoundSourceBase->GetChannels();
    if (frames > 0 && buffer.DebugArraySize < (size_t)frames * nChans) {
        LDebug::Log("LSoundSource::Read called with a buffer which was not big enough for the samples", true);
        char line[64];
        snprintf(line, sizeof line, "LSoundSource::Read Samples=%lld", (long long)frames);
        LDebug::Log(line, true);
        LDebug::Log("LSoundSource::Read GetChannels=", (unsigned)nChans, true);
        LDebug::Log("LSoundSource::Read ArraySize=", (unsigned long)buffer.DebugArraySize, true);
        // Rounds down to whole frames: 100 samples in three channels hold 33, so a request for 40,
        // which needs 120, is cut to 33.
        frames = (samplecount_t)(buffer.DebugArraySize / nChans);
    }
    // A null array of size 0 has had its frames cut to 0 above and goes on as an empty read; one
    // that claims a size stops here.
    if (frames > 0 && !buffer.p)
        return;
    Read(buffer.p, frames);
}

void LSoundSource::Seek(sampleposition_t position)
{
    LSOUNDSOURCE_NEEDBASE("LSoundSource::Seek", );
    pSoundSourceBase->Seek(position);
}

sampleposition_t LSoundSource::GetPositionSample() const
{
    LSOUNDSOURCE_NEEDBASE("LSoundSource::GetPositionSample", 0);
    return pSoundSourceBase->GetPositionSample();
}

sampleposition_t LSoundSource::GetEndSample() const
{
    LSOUNDSOURCE_NEEDBASE("LSoundSource::GetEndSample", 0);
    return pSoundSourceBase->GetEndSample();
}

// An empty handle answers false and leaves data alone.
bool LSoundSource::ControlMessage(int message, intptr_t* data)
{
    LSOUNDSOURCE_NEEDBASE("LSoundSource::ControlMessage", false);
    return pSoundSourceBase->ControlMessage(message, data);
}

bool LSoundSource::IsStreaming() const
{
    LSOUNDSOURCE_NEEDBASE("LSoundSource::IsStreaming", false);
    return pSoundSourceBase->IsStreaming();
}

void LSoundSource::WaitForStreamingData(int32_t milliseconds)
{
    LSOUNDSOURCE_NEEDBASE("LSoundSource::WaitForStreamingData", );
    pSoundSourceBase->WaitForStreamingData(milliseconds);
}

// ---- Silence and test sources

LSilenceSourceBase::LSilenceSourceBase(samplerate_t sampleRate, chancount_t channels, sampleposition_t endSample)
    : LGeneratedSourceBase(sampleRate, channels, endSample)
{
}

void LSilenceSourceBase::Read(sample_t* buffer, samplecount_t frames)
{
    ClearAudioBuffer(buffer, frames, nChans);
    // The position moves as if sound had been read; the test keeps a negative count from moving it
    // back.
    if (frames > 0)
        position += frames;
}

LTestSourceBase::LTestSourceBase(samplerate_t sampleRate, chancount_t channels, int32_t periodFrames,
                                 sampleposition_t endSample)
    : LGeneratedSourceBase(sampleRate, channels, endSample), period(periodFrames > 0 ? periodFrames : 1)
{
    // The initialiser above has already put 1 in place of a bad period, so Read can divide by it
    // even if the program goes on after this assertion.
    LASSERT(periodFrames > 0, "LTestSourceBase period");
}

// Makes a rising ramp that starts again with the period and is the same in all channels. A period
// of 4 gives 0, 131072, 262144 and 393216.
void LTestSourceBase::Read(sample_t* buffer, samplecount_t frames)
{
    for (samplecount_t f = 0; f < frames; f++, position++) {
        sampleposition_t inPeriod = position % period;
        // The remainder is negative before sample 0. Adding the period continues the pattern
        // backwards: position -1 with a period of 4 counts as 3.
        if (inPeriod < 0)
            inPeriod += period;
        sample_t v = (sample_t)std::trunc((double)inPeriod / period * 16777216.0) >> 5;
        for (chancount_t c = 0; c < nChans; c++)
            *buffer++ = v;
    }
}

// The frequency is kept in cycles per frame. It is divided by the member SampleRate, which the
// base constructor has already corrected, and not by the argument, which may be 0.
LTestSourceSin::LTestSourceSin(samplerate_t sampleRate, chancount_t channels, double frequencyHz,
                               sampleposition_t endSample)
    : LGeneratedSourceBase(sampleRate, channels, endSample), frequency(frequencyHz / SampleRate)
{
}

// The phase comes from the absolute position and not from a running sum, so rounding errors do not
// pile up from block to block.
void LTestSourceSin::Read(sample_t* buffer, samplecount_t frames)
{
    const double step = 2.0 * M_PI * frequency;
    for (samplecount_t f = 0; f < frames; f++, position++) {
        // The peak is 16777216 >> 7, or 131072. With 441 Hz at 44100 frames a second, position 25
        // is a quarter turn and gives that peak.
        sample_t v = (sample_t)std::trunc(std::sin((double)position * step) * 16777216.0) >> 7;
        for (chancount_t c = 0; c < nChans; c++)
            *buffer++ = v;
    }
}
