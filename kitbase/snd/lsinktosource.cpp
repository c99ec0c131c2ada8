/*
 * Carries audio from a writing thread to a reading one through a byte ring that a sink object and
 * a source object share. Each end sets its connected flag when it is built and clears it when it
 * is destroyed, then signals the other end. A writer waits while the ring is full and a reader
 * waits while it is empty, as long as the other end is connected. After that the writer drops what
 * does not fit, and the reader gets silence.
 */
#include "kitbase/snd/lsinktosource.h"

#include <algorithm>
#include <cstring>

#include "kitbase/gen/ldebug.h"

LSinkToSourceBase::LSinkToSourceBase(samplerate_t sampleRate, chancount_t channels, sample_t peak)
    : SampleRate(sampleRate), nChans(channels), Peak(peak), ring(LSINKTOSOURCE_BUFFERBYTES)
{
    // At least one channel keeps SizeOfSample above 0, which the frame counts divide by.
    if (nChans == 0) {
        LTRACEF("LSinkToSourceBase::LSinkToSourceBase nChans == 0");
        nChans = 1;
    }
    SizeOfSample = int64_t(nChans) * int64_t(sizeof(sample_t));
    LDebug::Log("LSinkToSource::LSinkToSource", false);
}

LSinkToSourceBase::~LSinkToSourceBase() = default;

void LSinkToSourceBase::Write(const sample_t* buffer, samplecount_t frames)
{
    if (frames <= 0)
        return;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(buffer);
    size_t left = size_t(frames) * size_t(SizeOfSample);
    for (;;) {
        // Reset comes before the look at the free space. A read that happens between the look and
        // the wait then leaves the signal set, and the wait ends at once; with the reset later,
        // that wake-up would be lost.
        ring.GetReadSignal().Reset();
        size_t free = ring.GetItemsWriteAvailable();
        if (free > 0) {
            // Counted in bytes, so a piece may end inside a frame; the next round goes on from
            // that byte.
            size_t n = std::min(left, free);
            lock.Lock();
            ring.Write(bytes, n);
            ring.SignalWritten();
            lock.UnLock();
            if (n == left)
                return;
            bytes += n;
            left -= n;
            continue;
        }
        // Nobody will make room: the rest is lost.
        if (!bSourceConnected.load(std::memory_order_acquire))
            return;
        // The 200 ms limit makes the loop look at the ring and the connection again even if no
        // signal comes.
        ring.GetReadSignal().WaitSignal(200);
    }
}

// Returns with the buffer completely filled, with audio or, once the writer is gone and the ring
// is empty, with zeros for the rest. Until then it blocks.
void LSinkToSourceBase::Read(sample_t* buffer, samplecount_t frames)
{
    if (frames <= 0)
        return;
    unsigned char* bytes = reinterpret_cast<unsigned char*>(buffer);
    size_t left = size_t(frames) * size_t(SizeOfSample);
    for (;;) {
        ring.GetWrittenSignal().Reset();
        size_t readable = ring.GetItemsReadAvailable();
        if (readable > 0) {
            size_t n = std::min(left, readable);
            ring.Read(bytes, n);
            ring.SignalRead();
            if (n == left)
                return;
            bytes += n;
            left -= n;
            continue;
        }
        if (!bSinkConnected.load(std::memory_order_acquire)) {
            // The writer is gone: what it wrote last may have come in meanwhile.
            ring.GetWrittenSignal().Reset();
            // The writer clears its flag after its last write, so a ring that is empty after the
            // flag was seen cleared stays empty.
            if (ring.GetItemsReadAvailable() == 0) {
                memset(bytes, 0, left);
                return;
            }
            continue;
        }
        ring.GetWrittenSignal().WaitSignal(1000);
    }
}

// Clears the written signal before counting, so a WaitForData that follows wakes for data that
// came after the count. A frame that is partly written is not counted.
samplecount_t LSinkToSourceBase::GetFramesWaiting()
{
    ring.GetWrittenSignal().Reset();
    if (SizeOfSample == 0) {
        LASSERT(SizeOfSample != 0, "stsb->SizeOfSample != 0");
        return 0;
    }
    return samplecount_t(ring.GetItemsReadAvailable()) / SizeOfSample;
}

samplecount_t LSinkToSourceBase::GetFramesHeld() const
{
    // Leaves the signal alone, unlike GetFramesWaiting, and so does not disturb a waiting reader.
    return SizeOfSample > 0 ? samplecount_t(ring.GetItemsReadAvailable()) / SizeOfSample : 0;
}

samplecount_t LSinkToSourceBase::GetFramesFree() const
{
    return SizeOfSample > 0 ? samplecount_t(ring.GetItemsWriteAvailable()) / SizeOfSample : 0;
}

void LSinkToSourceBase::WaitForData(int32_t ms)
{
    ring.GetWrittenSignal().WaitSignal(ms > 0 ? utimems_t(ms) : 0);
}

// ---- The writer's end

LSinkToSourceSink::LSinkToSourceSink(LCountedPtr<LSinkToSourceBase>& base)
    : LSoundSinkBase(base->GetSampleRate(), base->GetChannels(), -1), stsb(base)
{
    LDebug::Log("LSinkToSourceSink::LSinkToSourceSink", false);
    // The exchange hands back the old flag, so a second sink on the same base is noticed; it is
    // logged and still connected.
    if (stsb->bSinkConnected.exchange(true))
        LDebug::Log("LSinkToSourceSink::LSinkToSourceSink bSinkConnected already true - you may have called "
                    "OpenSink twice",
                    false);
}

LSinkToSourceSink::~LSinkToSourceSink()
{
    LDebug::Log("LSinkToSourceSink::~LSinkToSourceSink", false);
    // The flag is cleared before the signal. In the other order a woken reader could find the
    // writer still connected and wait again.
    stsb->bSinkConnected.store(false, std::memory_order_release);
    // A reader waiting on an empty ring wakes and finds the writer gone.
    stsb->ring.SignalWritten();
}

void LSinkToSourceSink::Write(const sample_t* buffer, samplecount_t frames)
{
    stsb->Write(buffer, frames);
    // Counts the frames handed in, including those dropped because no source is connected.
    SamplesWritten += frames;
}

// ---- The reader's end

LSinkToSourceSource::LSinkToSourceSource(LCountedPtr<LSinkToSourceBase>& base)
    : LSoundSourceBase(base->GetSampleRate(), base->GetChannels(), base->GetPeak()), stsb(base)
{
    LDebug::Log("LSinkToSourceSource::LSinkToSourceSource", false);
    if (stsb->bSourceConnected.exchange(true))
        LDebug::Log("LSinkToSourceSource::LSinkToSourceSource bSourceConnected is already true - you may have "
                    "called OpenSource twice",
                    false);
}

LSinkToSourceSource::~LSinkToSourceSource()
{
    LDebug::Log("LSinkToSourceSource::~LSinkToSourceSource", false);
    stsb->bSourceConnected.store(false, std::memory_order_release);
    // A writer waiting on a full ring wakes and drops the rest.
    stsb->ring.SignalRead();
}

void LSinkToSourceSource::Read(sample_t* buffer, samplecount_t frames)
{
    stsb->Read(buffer, frames);
}

sampleposition_t LSinkToSourceSource::GetEndSample() const
{
    // The end is the number of frames in the ring at this moment, so it rises and falls with the
    // traffic.
    return stsb->GetFramesWaiting();
}

bool LSinkToSourceSource::IsStreaming() const
{
    // False means that no more data will come; the ring may still hold frames to read.
    return stsb->bSinkConnected.load(std::memory_order_acquire);
}

void LSinkToSourceSource::WaitForStreamingData(int32_t milliseconds)
{
    stsb->WaitForData(milliseconds);
}
