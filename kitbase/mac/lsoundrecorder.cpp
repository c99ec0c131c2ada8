/*
 * Records from an audio device into a sink on a thread of its own, either at once or whenever the
 * sound reaches a threshold. Start prepares the shared state, launches the thread and waits for
 * its signal that the device runs or has failed. The thread reads buffers, measures them, writes
 * them or holds them back, and posts notifications, which EvNotify turns into calls on pNotify.
 * Stop ends the thread before finishing the sink, so that the sink has one user at a time. The
 * state, endTime and the flags are atomics, while the levels and the capture anchor each have a
 * lock.
 */
#include "kitbase/mac/lsoundrecorder.h"

#include <cmath>
#include <cstring>
#include <new>

#include "kitbase/gen/ldebug.h"
#include "kitbase/mac/lsoundrecllca.h"
#include "kitbase/mac/lusersettings.h"

// Paces the time and level notifications; one counter for every recorder of the process.
static std::atomic<int> iCounter{0};

// pNotify starts as this, so notifications reach the object's own handlers unless it is pointed
// elsewhere.
template <class T>
LSoundRecorderTemplate<T>::LSoundRecorderTemplate() : LThread("LSoundRecorder<T>"), pNotify(this)
{
}

template <class T>
LSoundRecorderTemplate<T>::~LSoundRecorderTemplate()
{
    Stop();
    // A thread that ended on its own may still be leaving.
    StopThreadNow();
    // Comes after the thread has ended, because the thread posts to this queue.
    ThreadQueuedNotifyDestroy();
    recorder.Close();
}

// The position in the sink as a time, which includes whatever the sink held before this recording:
// 66150 samples at 44100 are 1500 ms.
template <class T>
int64_t LSoundRecorderTemplate<T>::SinkMilliseconds() const
{
    LSoundTime t;
    t.SetSamples(sink.GetSamplesWritten(), sink.GetSampleRate());
    return t.GetMilliseconds();
}

// The inverse of SinkMilliseconds, used to turn trim times into sink positions: 450 ms at 44100 is
// sample 19845.
template <class T>
samplecount_t LSoundRecorderTemplate<T>::SampleOfMilliseconds(int64_t ms) const
{
    return LSoundTime(ms).GetSamples(sink.GetSampleRate());
}

// Ends a recording that is still going before it looks at the new sink, so even a call that fails
// on the sink has stopped the earlier one.
template <class T>
bool LSoundRecorderTemplate<T>::Start(LSoundSink& newSink, LSoundTime maxTime, LdB<signed char> newThreshold,
                                      LSoundTime quietTime, unsigned short flags)
{
    if (GetState() != LSOUNDRECORDER_STOPPED)
        Stop();
    else if (IsActive())
        StopThreadNow(); // a thread that ended on its own is still leaving
    if (newSink.Error()) {
        LDebug::Log("LSoundRecorderTemplate<T>::Start Sink Error", true);
        return false;
    }
    sink = newSink;
    {
        LMutexLocker hold(levelsLock);
        levels.SetChannels(sink.GetChannels());
        for (chancount_t c = 0; c < sink.GetChannels(); c++)
            levels[c] = LdB<signed char>(LdB<signed char>::Silence);
    }
    maximumTime = maxTime;
    threshold = newThreshold;
    quiet = quietTime;
    // Recording stops 4 dB below the level that starts it, so a sound hovering around the
    // threshold does not switch it on and off. A threshold of -30 gives -34, and -125 is held at
    // -127. The subtraction is done in int, so it cannot wrap around as a signed char would.
    stopThreshold = LdB<signed char>(newThreshold.Get() - 4 <= -127 ? (signed char)-127
                                                                     : (signed char)(newThreshold.Get() - 4));
    // Starts from the sink's present position, not from 0, so that times stay right when a
    // recording is added to existing sound.
    endTime.store(SinkMilliseconds(), std::memory_order_release);
    lastLoudTime = endTime.load(std::memory_order_relaxed);
    uStartFlags = flags;
    buffersHandled.store(0, std::memory_order_release);
    bEndedOnItsOwn.store(false, std::memory_order_release);
    {
        LMutexLocker hold(anchorLock);
        // 0 marks that there is no anchor yet, and GetCaptureAnchor returns false until a buffer
        // has been written.
        anchorEndNs = 0;
    }
    starts.fetch_add(1, std::memory_order_acq_rel);
    // Set before the thread exists: the thread reads this state and stores STOPPED if the device
    // fails to open, which a later store here would overwrite.
    state.store((flags & LSOUNDRECORDER_START_RECORD) ? LSOUNDRECORDER_RECORDING : LSOUNDRECORDER_WAITING,
                std::memory_order_release);
    // Reset before the launch, so that a signal left from an earlier start cannot end the wait and
    // a quick one from the new thread is not lost.
    soRecorderStarted.Reset();
    if (!LThread::Start(LThread::GetPriority(pthread_self()))) {
        state.store(LSOUNDRECORDER_STOPPED, std::memory_order_release);
        sink.Close();
        return false;
    }
    if (!soRecorderStarted.WaitSignal(5000)) {
        LDebug::Log("LSoundRecorderTemplate<T>::Start Wait for Start FAILED", true);
        return false;
    }
    // The thread signals when it fails to open the device as well as when it succeeds, so the
    // state tells the two apart.
    if (GetState() == LSOUNDRECORDER_STOPPED) {
        LDebug::Log("LSoundRecorderTemplate<T>::Start ThreadStart must have failed so return false", true);
        // The thread has closed its device; it leaves without touching the sink again.
        StopThreadNow();
        sink.Close();
        return false;
    }
    if (flags & LSOUNDRECORDER_START_RECORD)
        pNotify->srntfRecord(lNotifyValue);
    else
        pNotify->srntfWait(lNotifyValue);
    LDebug::Log("LSoundRecorderTemplate<T>::~Start", false);
    return true;
}

// Fills out with the level of each channel and returns the louder of the first two, which is what
// the thresholds are compared with. Further channels are measured but do not affect the result.
template <class T>
LdB<signed char> LSoundRecorderTemplate<T>::MeasureLevels(const sample_t* buffer, samplecount_t frames,
                                                          LDBMC& out) const
{
    const chancount_t channels = sink.GetChannels();
    out.SetChannels(channels);
    for (chancount_t c = 0; c < channels; c++) {
        sample_t peak = GetBufferPeakChan(c, buffer, frames, channels);
        int db = -127;
        // The logarithm of 0 is minus infinity, so a silent channel keeps -127.
        if (peak > 0) {
            // A peak of 131072 is 0 dB: 65536 gives -6.02, rounded to -6, and a peak of 1 gives
            // -102. The limits below keep the value within a signed char.
            double v = std::round(20.0 * std::log10((double)peak / 131072.0));
            db = v > 127 ? 127 : v <= -127 ? -127 : (int)v;
        }
        out[c] = LdB<signed char>((signed char)db);
    }
    if (channels == 0)
        return LdB<signed char>(LdB<signed char>::Silence);
    if (channels == 1)
        return out[0];
    return out[0].Get() >= out[1].Get() ? out[0] : out[1];
}

// Ties a count of written samples to the host time at which the last of them ended. Call it
// straight after the buffer is written, since the count must already include these frames.
template <class T>
void LSoundRecorderTemplate<T>::PublishCaptureAnchor(samplecount_t frames)
{
    const uint64_t first = recorder.GetReadHostTime();
    const samplerate_t rate = sink.GetSampleRate();
    LMutexLocker hold(anchorLock);
    anchorWritten = sink.GetSamplesWritten() - writtenAtOpen;
    anchorRate = rate;
    // The end is the buffer's start time plus its length: 4800 frames at 48000 add 100000000 ns.
    // Without a start time or a rate the anchor is 0, which also avoids dividing by zero.
    anchorEndNs = first && rate > 0 ? first + uint64_t(frames) * 1000000000u / uint64_t(rate) : 0;
}

// Copies the three values under one lock, so that they belong to the same buffer. They are filled
// in even when the result is false and must then be ignored.
template <class T>
bool LSoundRecorderTemplate<T>::GetCaptureAnchor(int64_t& written, uint64_t& endNs, samplerate_t& rate) const
{
    LMutexLocker hold(anchorLock);
    written = anchorWritten;
    endNs = anchorEndNs;
    rate = anchorRate;
    return anchorEndNs != 0;
}

// Leaves at most 50 ms after endTime: with endTime at 3000, a sink at 3400 is moved back to 3050,
// while one at 3020 stays where it is. It must not run while the capture thread can still write,
// so it is called by that thread itself or after the thread has ended.
template <class T>
void LSoundRecorderTemplate<T>::FinishSink()
{
    int64_t end = endTime.load(std::memory_order_acquire) + 50;
    endTime.store(end, std::memory_order_release);
    if (SinkMilliseconds() > end)
        sink.Seek(SampleOfMilliseconds(end));
    sink.Close();
    endTime.store(0, std::memory_order_release);
}

template <class T>
void LSoundRecorderTemplate<T>::ThreadFunction()
{
    LDebug::Log("LSoundRecorderTemplate<T>::ThreadFunction -- recorder : ", (unsigned long)LDebug::TickCount(), false);
    if (!recorder.Open(sink, this)) {
        LDebug::Log("LSoundRecorderTemplate<T>::ThreadFunction Open failed so bail", true);
        recorder.Close();
        // Stored before the signal, because Start reads the state as soon as it wakes.
        state.store(LSOUNDRECORDER_STOPPED, std::memory_order_release);
        soRecorderStarted.Signal();
        return;
    }
    // The anchor counts from here, so samples already in the sink are left out of it.
    writtenAtOpen = sink.GetSamplesWritten();
    const int64_t bufSamples = recorder.GetBufSamples();
    std::unique_ptr<sample_t[]> current(new (std::nothrow) sample_t[(size_t)bufSamples]());
    std::unique_ptr<sample_t[]> previous(new (std::nothrow) sample_t[(size_t)bufSamples]());
    if (!current || !previous) {
        LDebug::Log("LSoundRecorderTemplate<T>::ThreadFunction::Allocate memory failed", true);
        recorder.Close();
        return;
    }
    SetPriority(LTHREAD_PRIORITY_HIGH);
    recorder.Start();
    // Sent only once the device has been started, so a successful Start means that capture is
    // under way.
    soRecorderStarted.Signal();
    LDebug::Log("LSoundRecorderTemplate<T>::ThreadFunction MainLoop Start", false);

    const chancount_t channels = sink.GetChannels();
    bool bPreviousValid = false;
    bool bRunning = true;
    samplecount_t framesRead = 0;
    // Waiting for the threshold, the first buffers (the device settling) are passed over unseen.
    if (!(uStartFlags & LSOUNDRECORDER_START_RECORD))
        for (int i = 0; i < 5 && bRunning; i++)
            bRunning = recorder.WaitForDataAndRead(*this, current.get(), &framesRead);

    while (bRunning && recorder.WaitForDataAndRead(*this, current.get(), &framesRead)) {
        // The frames the buffer really holds (a short callback leaves the rest stale).
        const samplecount_t n = framesRead < LS_MAXAUDBUF ? framesRead : LS_MAXAUDBUF;
        // An empty read is skipped here because n is a divisor further down.
        if (n <= 0)
            continue;
        LDBMC measured;
        LdB<signed char> level = MeasureLevels(current.get(), n, measured);
        const int s = GetState();
        // Too quiet to start: the buffer is kept in previous, in case the next one shows that the
        // sound began earlier.
        if (s == LSOUNDRECORDER_WAITING && level.Get() < threshold.Get()) {
            memcpy(previous.get(), current.get(), sizeof(sample_t) * (size_t)(n * channels));
            bPreviousValid = true;
        } else if (s == LSOUNDRECORDER_WAITING) {
            LDebug::Log("LSoundRecorderTemplate<T>::WindowProcWIMData VoiceActivatedStart WAITING->RECORDING", false);
            const samplecount_t half = n / 2;
            LdB<signed char> firstHalf = MeasureLevels(current.get(), half, measured);
            // If the first half is already loud, the sound probably began in the buffer before, so
            // the second half of that one is written first. With n at 1000, frames 500 to 999 of
            // previous go ahead of the current 1000. The offset is multiplied by channels because
            // the samples are interleaved.
            if (bPreviousValid && firstHalf.Get() >= threshold.Get())
                sink.Write(previous.get() + half * channels, n - half);
            sink.Write(current.get(), n);
            PublishCaptureAnchor(n);
            // The buffer that starts the recording is sound: the quiet spell counts from here.
            int64_t t = SinkMilliseconds();
            lastLoudTime = t;
            endTime.store(t, std::memory_order_release);
            state.store(LSOUNDRECORDER_RECORDING, std::memory_order_release);
            // Only a flag: EvNotify reports the change when the next posted notification is
            // handled.
            bStateChanged.store(true, std::memory_order_release);
        } else {
            sink.Write(current.get(), n);
            PublishCaptureAnchor(n);
            int64_t t = SinkMilliseconds();
            // endTime follows both loud buffers and quiet ones within the allowed spell, whereas
            // lastLoudTime follows loud ones only. With quiet at 2000 and the last loud buffer at
            // 10000, a quiet one ending at 12000 still moves endTime, and one ending at 12100
            // sends the recorder back to WAITING.
            if (level.Get() >= stopThreshold.Get()) {
                lastLoudTime = t;
                endTime.store(t, std::memory_order_release);
            } else if (t - lastLoudTime <= quiet.GetMilliseconds()) {
                endTime.store(t, std::memory_order_release);
            } else {
                LDebug::Log("LSoundRecorderTemplate<T>::ThreadFunction VoiceActivatedStop RECORDING->WAITING", false);
                sink.Seek(SampleOfMilliseconds(endTime.load(std::memory_order_acquire) + 450));
                state.store(LSOUNDRECORDER_WAITING, std::memory_order_release);
                memcpy(previous.get(), current.get(), sizeof(sample_t) * (size_t)(n * channels));
                bPreviousValid = true;
                bStateChanged.store(true, std::memory_order_release);
            }
            // A maximum of 0 means no limit. The thread only raises a flag, because Stop has to
            // end this very thread and so is left to EvNotify; buffers are still recorded until
            // then.
            if (maximumTime.GetMilliseconds() > 0 && t > maximumTime.GetMilliseconds()) {
                LDebug::Log("LSoundRecorderTemplate<T>::ThreadFunction Stop because MaxTime reached", false);
                bNotifyStop.store(true, std::memory_order_release);
            }
        }
        {
            LMutexLocker hold(levelsLock);
            levels = measured;
        }
        // Rate divided by n is the number of buffers per second, so k sets the pace of the
        // notifications. With 441 frames at 44100, k is 5 and, with one recorder running, every
        // seventh buffer posts; with 4410 frames, k is 0 and every second one does.
        const int k = (int)((sink.GetSampleRate() / n) / 20);
        if (iCounter.load(std::memory_order_relaxed) > k) {
            bLevelsPending.store(true, std::memory_order_release);
            iCounter.store(0, std::memory_order_relaxed);
            PostQueueNotify();
        } else {
            iCounter.fetch_add(1, std::memory_order_relaxed);
        }
        // A buffer counts as handled once whatever it has to tell is queued.
        buffersHandled.fetch_add(1, std::memory_order_acq_rel);
    }

    // If no stop was requested, the loop ended because a read failed, and the thread must then
    // finish the sink itself.
    const bool endedOnItsOwn = !IsToStop();
    recorder.Stop();
    // The device may still hold frames after it has stopped. They belong to the recording only if
    // it was not waiting for sound.
    if (GetState() == LSOUNDRECORDER_RECORDING)
        for (samplecount_t n; (n = recorder.FlushData(current.get())) > 0;)
            sink.Write(current.get(), n);
    char autotrim[LSTR] = "";
    LUserSettingGetString("Recorder", "Autotrim", "", autotrim);
    // The trim is on for a setting that has text not starting with 0.
    if (autotrim[0] && autotrim[0] != '0')
        sink.Seek(SampleOfMilliseconds(lastLoudTime + 450));
    // Nobody stops a thread that has ended by itself (no audio came): it finishes its file
    // itself instead of leaving it open until the next recording.
    if (endedOnItsOwn)
        FinishSink();
    bNotifyStop.store(false, std::memory_order_release);
    bLevelsPending.store(false, std::memory_order_release);
    bEndedOnItsOwn.store(endedOnItsOwn, std::memory_order_release);
    // Stored after the sink is finished, because Stop and Start take STOPPED to mean that no sink
    // is left to close.
    state.store(LSOUNDRECORDER_STOPPED, std::memory_order_release);
    bStateChanged.store(true, std::memory_order_release);
    recorder.Close();
    LDebug::Log("LSoundRecorderTemplate<T>::~ThreadFunction", false);
    if (endedOnItsOwn)
        PostQueueNotify();
}

// Handles a stop request first and returns, since Stop sends its own notification. The other flags
// are cleared as they are read, so several posts in a row lead to one report with the latest
// values.
template <class T>
void LSoundRecorderTemplate<T>::EvNotify()
{
    if (bNotifyStop.load(std::memory_order_acquire)) {
        LDebug::Log("LSoundRecorderTemplate<T>::EvNotify bNotifyStop", false);
        Stop();
        return;
    }
    if (bLevelsPending.exchange(false, std::memory_order_acq_rel)) {
        // Copied so that the handlers run without the lock and a slow one does not hold up the
        // capture thread.
        LDBMC copy;
        {
            LMutexLocker hold(levelsLock);
            copy = levels;
        }
        pNotify->srntfTime(LSoundTime(endTime.load(std::memory_order_acquire)), lNotifyValue);
        pNotify->srntfLevel(copy, lNotifyValue);
    }
    if (bStateChanged.exchange(false, std::memory_order_acq_rel)) {
        int s = GetState();
        if (s == LSOUNDRECORDER_WAITING)
            pNotify->srntfWait(lNotifyValue);
        else if (s == LSOUNDRECORDER_RECORDING)
            pNotify->srntfRecord(lNotifyValue);
    }
}

// Does nothing when already stopped, so srntfStop is not sent a second time. Otherwise that call
// comes last, when the sink is closed and the handler may start a new recording.
template <class T>
void LSoundRecorderTemplate<T>::Stop()
{
    if (GetState() == LSOUNDRECORDER_STOPPED)
        return;
    LDebug::Log("LSoundRecorderTemplate<T>::Stop", false);
    StopThreadNow();
    FinishSink();
    LDebug::Log("LSoundRecorderTemplate<T>::~Stop", false);
    state.store(LSOUNDRECORDER_STOPPED, std::memory_order_release);
    pNotify->srntfStop(lNotifyValue);
}

// The template bodies are in this source file, so every reader type in use needs an instantiation
// here, or linking fails.
template class LSoundRecorderTemplate<LSoundRecLLCA>;
