#pragma once
// The sound player the rest of the program uses: given a source it plays it on its output device
// until the source ends or the owner stops it, and reports start, stop, the playing time and the
// levels to a notification target. Three threads work around the low half (lsoundplayerllca.h):
// the feeder (the player's own thread) reads the source and keeps the ring filled; the done
// handler wakes at every level publication of the render callback, wakes the feeder and posts
// the time and level notification; the main thread delivers the notifications
// (LThreadQueuedNotify). spntfPlay and spntfStop are sent on the owner's thread by Start and Stop.
// A player started with StartDirect has none of those threads: its owner's thread writes the
// frames straight into the ring the render callback reads, and hears of no time or levels.

#include <atomic>
#include <cerrno>
#include <ctime>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lthread.h"
#include "kitbase/ios/lthreadqueuednotify.h"
#include "kitbase/mac/lsoundplayerllca.h"
#include "kitbase/snd/lpeaklimit.h"
#include "kitbase/snd/lsoundtime.h"

// The notification target; every operation does nothing unless overridden. The long argument
// is the player's notification value.
class LSoundPlayerNotify {
public:
    virtual ~LSoundPlayerNotify() = default;
    virtual void spntfPlay(long) {}
    virtual void spntfStop(long) {}
    virtual void spntfCue(long) {}
    virtual void spntfPause(long) {}
    virtual void spntfTime(LSoundTime, long) {}
    virtual void spntfLevel(const LDBMultiChannel<LdB<signed char>>&, long) {}
};

// Runs its player's done handler.
template <class P>
class LSoundPlayerDoneHandlerThread : public LThread {
public:
    explicit LSoundPlayerDoneHandlerThread(P* p) : LThread("LSoundPlayerDoneHandlerThread<T>"), player(p) {}
    ~LSoundPlayerDoneHandlerThread() override { LASSERT(!IsActive(), "!IsActive()"); }
    void ThreadFunction() override { player->ThreadFunctionDoneHandler(*this); }

private:
    P* player;
};

template <class T>
class LSoundPlayerTemplate : public LThread, public LThreadQueuedNotify, public LSoundPlayerNotify {
public:
    LSoundPlayerTemplate() : LThread("LSoundPlayer<T>"), player(soFirstBuffer, soFeederEnded) {}
    ~LSoundPlayerTemplate() override
    {
        StopThreadNow();
        ThreadQueuedNotifyDestroy();
    }

    // Plays the source (flags: 0); false when the source is in error, the device cannot be
    // opened or the feeder brings no first buffer in time. A running playback ends first.
    bool Start(LSoundSource& source, unsigned short flags)
    {
        Stop();
        if (source.Error()) {
            LDebug::Log("LSoundPlayerTemplate<T>::Start - Source Error", true);
            return false;
        }
        if (source.GetPeak() > kFullScale) {
            LSPPeakLimit limiter(kFullScale);
            sSource = limiter.OpenSource(source);
        } else {
            sSource = source;
        }
        if (!player.Init(sSource, flags, this)) {
            sSource.Close();
            return false;
        }
        soFeederEnded.Reset();
        if (!LThread::Start(LTHREAD_PRIORITY_NORMAL)) {
            player.Stop();
            sSource.Close();
            return false;
        }
        if (!player.Start()) {
            // Nothing plays: the feeder goes, and the owner hears of no playback.
            StopThreadNow();
            player.Stop();
            sSource.Close();
            bFinished.store(false);
            bTimePending.store(false);
            return false;
        }
        pNotify->spntfPlay(lNotifyValue);
        return true;
    }

    // Plays the frames the owner's thread writes with WriteDirect, at the rate and channel count
    // given; the first ones go in before the device starts. False when the device cannot be
    // opened or started. A running playback ends first.
    bool StartDirect(samplerate_t rate, chancount_t channels, const sample_t* first, samplecount_t frames)
    {
        Stop();
        // An empty source that only carries the format: nothing reads it.
        sSource = LSoundSource(new LSoundSourceError(rate, channels, kFullScale, LSOUNDSOURCE_OK));
        if (!player.InitDirect(sSource)) {
            sSource.Close();
            return false;
        }
        player.WriteDirect(first, frames);
        if (!player.Start()) {
            player.Stop();
            sSource.Close();
            return false;
        }
        pNotify->spntfPlay(lNotifyValue);
        return true;
    }

    // The owner's thread's frames for a player started with StartDirect: as many as the ring has
    // room for go in; returns how many.
    samplecount_t WriteDirect(const sample_t* frames, samplecount_t count) { return player.WriteDirect(frames, count); }

    void Stop()
    {
        bool wasPlaying = player.GetState() != 0;
        StopThreadNow();
        player.Stop();
        sSource.Close();
        bFinished.store(false);
        bTimePending.store(false);
        if (wasPlaying)
            pNotify->spntfStop(lNotifyValue);
    }

    void Seek(sampleposition_t sample)
    {
        if (player.GetState() == 0)
            return;
        StopThreadNow();
        sSource.Seek(sample);
        LSoundTime time;
        time.SetSamples(sSource.GetPositionSample(), sSource.GetSampleRate());
        player.Seek(sample);
        bFinished.store(false);
        bTimePending.store(false);
        pNotify->spntfTime(time, lNotifyValue);
        LThread::Start(LTHREAD_PRIORITY_NORMAL);
    }

    // 16-bit full scale in the library's samples: a source that may go beyond it plays through
    // the limiter; what is written directly is taken to stay within it.
    static constexpr sample_t kFullScale = 0x7FFF0;

    T player;
    LSoundPlayerNotify* pNotify = this;
    long lNotifyValue = 0;

    // The feeder.
    void ThreadFunction() override
    {
        LTRACEF("LSoundPlayerTemplate<T>::ThreadFunction start %u", LDebug::TickCount());
        nDoneCount.store(0);
        bFeederRaised.store(false);
        bDoneHandlerRaised.store(false);
        pDoneHandler = new LSoundPlayerDoneHandlerThread<LSoundPlayerTemplate<T>>(this);
        pDoneHandler->Start(LTHREAD_PRIORITY_NORMAL);
        while (!IsToStop()) {
            loFeeder.Lock();
            samplecount_t n = FramesToFeed();
            if (n > 0) {
                if (IsToStop()) {
                    loFeeder.UnLock();
                    Sleep5ms();
                } else if (player.IsNextBufferReady()) {
                    player.WriteBuffer(n);
                    soFirstBuffer.Signal();
                    // A stream that has given all it holds wakes the feeder when it has more:
                    // the pause only paces a source that has more at hand.
                    const bool drained = sSource.IsStreaming() && FramesToFeed() <= 0;
                    loFeeder.UnLock();
                    if (!drained)
                        Sleep5ms();
                } else {
                    // The ring is full: the done handler has the work now.
                    nDoneCount.store(0);
                    if (!bDoneHandlerRaised.load()) {
                        pDoneHandler->SetPriority(LTHREAD_PRIORITY_REALTIME);
                        bDoneHandlerRaised.store(true);
                    }
                    if (bFeederRaised.load()) {
                        SetPriority(LTHREAD_PRIORITY_NORMAL);
                        bFeederRaised.store(false);
                    }
                    loFeeder.UnLock();
                    ProcessWaitSignal(soWake, 1000);
                    soWake.Reset();
                }
            } else if (sSource.IsStreaming()) {
                if (IsToStop()) {
                    loFeeder.UnLock();
                    break;
                }
                if (!bFeederRaised.load()) {
                    SetPriority(LTHREAD_PRIORITY_REALTIME);
                    bFeederRaised.store(true);
                }
                if (bDoneHandlerRaised.load()) {
                    pDoneHandler->SetPriority(LTHREAD_PRIORITY_NORMAL);
                    bDoneHandlerRaised.store(false);
                }
                sSource.WaitForStreamingData(150);
                // What came is fed at once; only a wait that brought nothing pauses.
                const bool arrived = FramesToFeed() > 0;
                loFeeder.UnLock();
                if (!arrived)
                    Sleep5ms();
            } else {
                if (IsToStop() || !player.PlayRemainingBuffer()) {
                    bTimePending.store(false);
                    bFinished.store(true);
                    PostQueueNotify();
                    loFeeder.UnLock();
                    break;
                }
                bTimePending.store(true);
                PostQueueNotify();
                ProcessWaitSignal(soWake, 1000);
                soWake.Reset();
                loFeeder.UnLock();
                Sleep5ms();
            }
        }
        soFeederEnded.Signal();
        soFirstBuffer.Reset();
        pDoneHandler->StopThreadNow();
        delete pDoneHandler;
        pDoneHandler = nullptr;
    }

    void ThreadFunctionDoneHandler(LThread& self)
    {
        if (self.IsToStop())
            return;
        while (!IsToStop() && player.WaitForEmptyBuffer()) {
            soWake.Signal();
            bTimePending.store(true);
            PostQueueNotify();
            uint32_t before = nDoneCount.fetch_add(1);
            if (before > uint32_t((player.GetRingBufferFrames() / LS_MAXAUDBUF) / 2) && !bFeederRaised.load()) {
                SetPriority(LTHREAD_PRIORITY_REALTIME);
                bFeederRaised.store(true);
                if (bDoneHandlerRaised.load()) {
                    self.SetPriority(LTHREAD_PRIORITY_NORMAL);
                    bDoneHandlerRaised.store(false);
                }
            }
            if (self.IsToStop())
                break;
        }
    }

    // On the main thread.
    void EvNotify() override
    {
        if (bFinished.exchange(false)) {
            LSoundTime end;
            end.SetSamples(sSource.GetEndSample(), sSource.GetSampleRate());
            pNotify->spntfTime(end, lNotifyValue);
            Stop();
            return;
        }
        if (bTimePending.exchange(false)) {
            LSoundTime time;
            time.SetSamples(player.GetPositionSample(), player.GetSampleRate());
            pNotify->spntfTime(time, lNotifyValue);
            LDBMC levels;
            player.GetLevels(levels);
            pNotify->spntfLevel(levels, lNotifyValue);
        }
    }

private:
    // Frames the source still has for the ring, at most one read's worth (a difference that
    // overflows counts as that much).
    samplecount_t FramesToFeed() REQUIRES(loFeeder)
    {
        samplecount_t n;
        if (__builtin_sub_overflow(sSource.GetEndSample(), sSource.GetPositionSample(), &n) || n > LS_MAXAUDBUF)
            n = LS_MAXAUDBUF;
        return n;
    }

    // A 5 ms pause, resumed when a signal interrupts it.
    static void Sleep5ms()
    {
        struct timespec left = {0, 5000000L};
        while (nanosleep(&left, &left) != 0 && errno == EINTR) {
        }
    }

    LSoundSource sSource;
    std::atomic<bool> bFeederRaised{false};
    std::atomic<bool> bDoneHandlerRaised{false};
    std::atomic<uint32_t> nDoneCount{0};
    LSignalObject soWake;
    LSignalObject soFirstBuffer;
    LSignalObject soFeederEnded;
    std::atomic<bool> bFinished{false};
    std::atomic<bool> bTimePending{false};
    // Held by the feeder through each pass over the source and the device's ring (the owner
    // touches the source only while no feeder runs); the device player's lock comes after it.
    LLockObject loFeeder;
    LSoundPlayerDoneHandlerThread<LSoundPlayerTemplate<T>>* pDoneHandler = nullptr;
};
