/*
 * Passes audio to an output object that several LSoundSink handles can share through the count in
 * iPointerCount. Taking an object counts it up; Release counts it down and deletes it with the
 * last handle. A missing object is replaced by an error sink when a handle is built or closed, and
 * the forwarding methods still check for null and return a fallback. Both Write overloads end in
 * the pointer version, which hands on blocks of at most LS_MAXAUDBUF frames.
 */
#include "kitbase/snd/lsoundsink.h"

#include <cstdio>

#include "kitbase/gen/ldebug.h"
#include "lsoundhandlecount.h"

LSoundSinkBase::LSoundSinkBase(samplerate_t sampleRate, chancount_t channels, LSpeakerLayout layout)
    : SampleRate(sampleRate), nChans(channels), SpeakerLayout(layout)
{
    // One channel stands in for none, because LSoundSink::Write divides by the channel count; the
    // error set here still marks the sink.
    if (nChans == 0) {
        LDebug::Log("LSoundSinkBase::LSoundSinkBase nChans == 0", true);
        SetError();
        nChans = 1;
    }
}

LSoundSinkError::LSoundSinkError(samplerate_t sampleRate, chancount_t channels, int systemError)
    : LSoundSinkBase(sampleRate, channels, -1)
{
    ErrorNumber = systemError;
    SetError();
}

namespace {

// The object comes back uncounted; whoever stores it counts it up once, which Release later
// undoes.
LSoundSinkBase* NewErrorSink() { return new LSoundSinkError(44100, 1); }

// Leaves the calling method when the handle is empty. Void methods pass an empty fallback, which
// makes it a plain return.
#define LSOUNDSINK_NEEDBASE(name, fallback)                                                       \
    do {                                                                                          \
        if (!pSoundSinkBase) {                                                                    \
            LDebug::LogAssert("pSoundSinkBase", name, __FILE__, __LINE__);                        \
            return fallback;                                                                      \
        }                                                                                         \
    } while (0)

} // namespace

LSoundSink::LSoundSink() : pSoundSinkBase(NewErrorSink())
{
    LSoundHandleCountUp(pSoundSinkBase->iPointerCount, "pSoundSinkBase->iPointerCount < 65535");
}

// The handle takes ownership: base must come from new, as the last handle to go deletes it.
LSoundSink::LSoundSink(LSoundSinkBase* base) : pSoundSinkBase(base)
{
    if (!pSoundSinkBase) {
        LDebug::LogAssert("pSoundSinkBase != NULL", "LSoundSink::LSoundSink", __FILE__, __LINE__);
        pSoundSinkBase = NewErrorSink();
    }
    LSoundHandleCountUp(pSoundSinkBase->iPointerCount, "pSoundSinkBase->iPointerCount < 65535");
}

LSoundSink::LSoundSink(const LSoundSink& other) : pSoundSinkBase(other.pSoundSinkBase)
{
    if (!pSoundSinkBase) {
        LDebug::LogAssert("aSoundSink.pSoundSinkBase != NULL", "LSoundSink::LSoundSink", __FILE__, __LINE__);
        pSoundSinkBase = NewErrorSink();
    }
    LSoundHandleCountUp(pSoundSinkBase->iPointerCount, "aSoundSink.pSoundSinkBase->iPointerCount < 65535");
}

LSoundSink& LSoundSink::operator=(const LSoundSink& rhs)
{
    if (!rhs.pSoundSinkBase) {
        LDebug::LogAssert("rhs.pSoundSinkBase != nullptr", "LSoundSink::operator=", __FILE__, __LINE__);
        return *this;
    }
    // Up first, so that assigning a handle to itself never deletes the object.
    LSoundHandleCountUp(rhs.pSoundSinkBase->iPointerCount, "aSoundSink.pSoundSinkBase->iPointerCount < 65535");
    auto* next = rhs.pSoundSinkBase; // rhs may be this handle
    // Release sets pSoundSinkBase to null, and in a self-assignment that is also rhs's pointer,
    // hence the copy in next. With a single handle the count goes 1, 2, 1 and the object survives.
    Release();
    pSoundSinkBase = next;
    return *this;
}

LSoundSink::~LSoundSink() { Release(); }

void LSoundSink::Release() { LSoundHandleRelease(pSoundSinkBase, &LSoundSinkBase::iPointerCount); }

LSoundSink LSoundSink::ErrorSink(samplerate_t sampleRate, chancount_t channels, int systemError)
{
    return LSoundSink(new LSoundSinkError(sampleRate, channels, systemError));
}

// Drops this handle's share at once. Other handles keep the old object alive, and later calls on
// this one reach a fresh error sink instead of null.
void LSoundSink::Close()
{
    Release();
    pSoundSinkBase = NewErrorSink();
    LSoundHandleCountUp(pSoundSinkBase->iPointerCount, "pSoundSinkBase->iPointerCount < 65535");
}

samplerate_t LSoundSink::GetSampleRate() const
{
    LSOUNDSINK_NEEDBASE("LSoundSink::GetSampleRate", 44100);
    return pSoundSinkBase->GetSampleRate();
}

chancount_t LSoundSink::GetChannels() const
{
    LSOUNDSINK_NEEDBASE("LSoundSink::GetChannels", 1);
    return pSoundSinkBase->GetChannels();
}

uint8_t LSoundSink::GetErrorFlags() const
{
    // An empty handle reports the failed flag, so Error() is true for it.
    LSOUNDSINK_NEEDBASE("LSoundSink::GetErrorFlags", LSOUNDSINK_ERROR_FAILED);
    return pSoundSinkBase->GetErrorFlags();
}

bool LSoundSink::Error() const { return (GetErrorFlags() & LSOUNDSINK_ERROR_FAILED) != 0; }

int LSoundSink::GetErrorNumber() const
{
    LSOUNDSINK_NEEDBASE("LSoundSink::GetErrorNumber", 0);
    return pSoundSinkBase->GetErrorNumber();
}

int LSoundSink::GetFileDescriptor() const
{
    LSOUNDSINK_NEEDBASE("LSoundSink::GetFileDescriptor", -1);
    return pSoundSinkBase->GetFileDescriptor();
}

int64_t LSoundSink::GetSamplesWritten() const
{
    LSOUNDSINK_NEEDBASE("LSoundSink::GetSamplesWritten", 0);
    return pSoundSinkBase->GetSamplesWritten();
}

// Splits long requests: two and a half times LS_MAXAUDBUF frames become two full blocks and a half
// one. A zero or negative count takes the short path and is passed on unchanged.
void LSoundSink::Write(const sample_t* buffer, samplecount_t frames)
{
    LSOUNDSINK_NEEDBASE("LSoundSink::Write", );
    if (frames <= LS_MAXAUDBUF) {
        pSoundSinkBase->Write(buffer, frames);
        return;
    }
    LDebug::Log("LSoundSink::Write called with Samples > LS_MAXAUDBUF", true);
    chancount_t nChans = pSoundSinkBase->GetChannels();
    while (frames > 0) {
        samplecount_t n = frames < LS_MAXAUDBUF ? frames : LS_MAXAUDBUF;
        pSoundSinkBase->Write(buffer, n);
        buffer += n * nChans;
        frames -= n;
    }
}

void LSoundSink::Write(LArrayRef<sample_t> buffer, samplecount_t frames)
{
    LSOUNDSINK_NEEDBASE("LSoundSink::Write", );
    chancount_t nChans = pSoundSinkBase->GetChannels();
    // The sign is tested first, since a negative count cast to size_t would look enormous.
    if (frames > 0 && buffer.DebugArraySize < (size_t)frames * nChans) {
        LDebug::Log("LSoundSink::Write called with a buffer which was not big enough for the samples", true);
        char line[64];
        snprintf(line, sizeof line, "LSoundSink::Write Samples=%lld", (long long)frames);
        LDebug::Log(line, true);
        LDebug::Log("LSoundSink::Write GetChannels=", (unsigned)nChans, true);
        LDebug::Log("LSoundSink::Write ArraySize=", (unsigned long)buffer.DebugArraySize, true);
        // Keeps the whole frames that fit: 100 samples in stereo hold 50 frames, so a request for
        // 60 is cut to 50.
        frames = (samplecount_t)(buffer.DebugArraySize / nChans);
    }
    if (frames > 0 && !buffer.p)
        return;
    Write(buffer.p, frames);
}

void LSoundSink::Seek(sampleposition_t position)
{
    LSOUNDSINK_NEEDBASE("LSoundSink::Seek", );
    pSoundSinkBase->Seek(position);
}
