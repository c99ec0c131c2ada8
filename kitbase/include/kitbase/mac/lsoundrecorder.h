#pragma once
// The recorder thread: records from an input device into a sink on a thread of its own. It
// measures each buffer's peak level and can be voice-activated: WAITING writes nothing until a
// buffer reaches the threshold (keeping half of the buffer before it when the sound starts in
// the first half), RECORDING writes everything and goes back to WAITING after a spell of quiet
// longer than the quiet time. Times are the sink's own (its frames written), so the decisions
// depend only on the audio, never on the clock.
//
// Notifications reach the target on the main thread (EvNotify): record, wait and stop as the
// state changes, time and levels about every second tenth of a second. The thread asks the main
// thread to stop it when the maximum time has passed.

#include <atomic>
#include <cstdint>
#include <memory>

#include "kitbase/gen/lmutex.h"
#include "kitbase/gen/lsignalobject.h"
#include "kitbase/gen/lthread.h"
#include "kitbase/ios/lthreadqueuednotify.h"
#include "kitbase/mac/lsoundrecllca.h"
#include "kitbase/snd/ldb.h"
#include "kitbase/snd/lsoundsink.h"
#include "kitbase/snd/lsoundtime.h"

enum eRecorderErrorState {
    recerrNone = 0,
    recerrDevice = 1,
};

// What the recorder tells its owner; the value is the recorder's notification value.
class LSoundRecorderNotify {
public:
    virtual ~LSoundRecorderNotify() = default;
    virtual void srntfRecord(long) {}
    virtual void srntfWait(long) {}
    virtual void srntfStop(long) {}
    // The end time of what was kept (the sink's milliseconds).
    virtual void srntfTime(LSoundTime, long) {}
    virtual void srntfLevel(const LDBMultiChannel<LdB<signed char>>&, long) {}
    virtual void srntfError(eRecorderErrorState, long) {}
};

// Start flag: record at once instead of waiting for the threshold.
#define LSOUNDRECORDER_START_RECORD 2

enum : int {
    LSOUNDRECORDER_STOPPED = 0,
    LSOUNDRECORDER_WAITING = 1,
    LSOUNDRECORDER_RECORDING = 2,
};

template <class T>
class LSoundRecorderTemplate : public LThread, public LThreadQueuedNotify, public LSoundRecorderNotify {
public:
    LSoundRecorderTemplate();
    ~LSoundRecorderTemplate() override;

    // Starts recording into the sink; false when the sink is in error or the device could not
    // be opened (the sink is then closed) or the thread did not report within 5000 ms.
    bool Start(LSoundSink& sink, LSoundTime maxTime, LdB<signed char> threshold, LSoundTime quietTime,
               unsigned short flags);
    // Ends the recording and closes the sink; nothing while stopped.
    void Stop();

    void ThreadFunction() override;
    void EvNotify() override;

    void SetNotify(LSoundRecorderNotify* target, long value)
    {
        pNotify = target ? target : this;
        lNotifyValue = value;
    }
    int GetState() const { return state.load(std::memory_order_acquire); }
    LdB<signed char> GetStopThreshold() const { return stopThreshold; }
    // Buffers the thread has taken and dealt with since the last Start.
    int64_t GetBuffersHandled() const { return buffersHandled.load(std::memory_order_acquire); }
    // Where the sink's sound stands in time, as the last write left it: the sink's frames written
    // since Start (at its rate) and when the frame after the last of them was captured, in nanoseconds of
    // the system's monotonic clock. False while the device has not said when (or since Start).
    bool GetCaptureAnchor(int64_t& written, uint64_t& endNs, samplerate_t& rate) const;
    // Starts so far: a new one begins the sink's frames of the capture anchor anew.
    int64_t GetStartCount() const { return starts.load(std::memory_order_acquire); }
    // The thread ended by itself since the last Start: its device stopped delivering.
    bool EndedOnItsOwn() const { return bEndedOnItsOwn.load(std::memory_order_acquire); }

    T recorder;

private:
    // The peak level of each sink channel over the frames, and the buffer's level from them.
    LdB<signed char> MeasureLevels(const sample_t* buffer, samplecount_t frames, LDBMC& out) const;
    int64_t SinkMilliseconds() const;
    samplecount_t SampleOfMilliseconds(int64_t ms) const;
    // Moves the sink back to the end time + 50 ms when it lies past that, and closes it.
    void FinishSink();
    // After frames of the buffer last read were written to the sink.
    void PublishCaptureAnchor(samplecount_t frames);

    LSoundRecorderNotify* pNotify;
    long lNotifyValue = 0;
    std::atomic<int> state{LSOUNDRECORDER_STOPPED};
    LSoundSink sink;
    std::atomic<int64_t> endTime{0};
    int64_t lastLoudTime = 0;
    LSignalObject soRecorderStarted;
    // Guards the levels between the recorder thread that measures them and the main thread that
    // reports them; taken alone.
    LMutex levelsLock;
    LDBMC levels GUARDED_BY(levelsLock);
    LdB<signed char> threshold{-15};
    LdB<signed char> stopThreshold{-19};
    LSoundTime maximumTime;
    LSoundTime quiet;
    std::atomic<bool> bNotifyStop{false};
    std::atomic<bool> bLevelsPending{false};
    std::atomic<bool> bStateChanged{false};
    unsigned short uStartFlags = 0;
    std::atomic<int64_t> buffersHandled{0};
    std::atomic<bool> bEndedOnItsOwn{false};
    std::atomic<int64_t> starts{0};
    // Guards the capture anchor only (the recorder thread writes it, the owner's reads it); no
    // other lock is taken while it is held.
    mutable LMutex anchorLock;
    int64_t anchorWritten GUARDED_BY(anchorLock) = 0;
    // The sink's frames written when the thread opened the device (recorder thread).
    int64_t writtenAtOpen = 0;
    uint64_t anchorEndNs GUARDED_BY(anchorLock) = 0;
    samplerate_t anchorRate GUARDED_BY(anchorLock) = 0;
};

extern template class LSoundRecorderTemplate<LSoundRecLLCA>;
