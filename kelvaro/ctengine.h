#pragma once
// The capture engine: loads the virtual device's driver and makes its device the default output,
// then, on its own thread, takes the stream the driver sends, plays it through to a real output,
// mixes in the microphone, writes the recording file while recording and reports to the main
// window. The main window owns one engine and drives its controls from the main thread.
//
// Threads. The main thread makes every call below unless it says otherwise. The engine's thread
// (ThreadFunction, one pass every 20 ms, reading the driver's connection in its waits between
// passes) and the stream reader's listener (LFilterDriver: it accepts the driver's connection and
// reads it only while the engine's thread is held up) are workers with a deadline, not real-time
// threads: they may open and write files, allocate and
// format trace lines, but nothing they do may keep a ring waiting longer than it holds (the
// reader's ring about 4.3 s of the stream, the microphone's pipe 3.5 s), and each of their waits
// is short or ends on a stop request. The listener only copies what the driver sends: the volume
// and mute it reads are posted to the main thread (CTMSG_VOLUMECHANGED, CTMSG_MUTECHANGED), which
// passes them on to the play-through device, so the reader never waits on the sound server. The
// real-time threads are the sound server's callbacks behind the player and the microphone
// recorder: they never wait on a lock of this class. What the engine's thread tells the window
// is posted, never sent.
//
// Locks, taken in this order and never the other way round: lock, then loPlayer, then the
// player's and the pipes' own locks. The stream reader's lock (lfilterdriver.h) is taken with
// neither of the engine's held. The recording file is written and closed with no lock held.

#include <atomic>
#include <cstdint>

#include "kitbase/gen/lptr.h"
#include "kitbase/gen/lthread.h"
#include "kitbase/mac/lcocoawindow.h"
#include "kitbase/mac/lfilterdriver.h"
#include "kitbase/mac/lsoundplayer.h"
#include "kitbase/mac/lsoundplaydevice.h"
#include "kitbase/mac/lsoundrecorddevice.h"
#include "kitbase/mac/lsoundrecorder.h"
#include "kitbase/snd/ldb.h"
#include "kitbase/snd/lsinktosource.h"
#include "kitbase/snd/lsoundsink.h"
#include "kitbase/snd/lsoundsource.h"
#include "kitbase/snd/lwavefile.h"
#include "kitbase/unix/llockobject.h"
#include "ctmixlimiter.h"
#include "ctpassreporter.h"
#include "cttimeline.h"

// Messages the engine thread posts to its window.
enum : int {
    CTMSG_STREAMSTARTED = 1,
    CTMSG_STREAMSTOPPED = 2,
    // The recording file could not be made or written: the first argument is the text that says
    // why (a copy valid while the handler runs), the second 1 when the engine ended recording
    // mode with it. Posted once; nothing is opened again until the next Record.
    CTMSG_OUTPUTFILEFAILED = 3,
    // First argument: the recording's name, a copy valid while the handler runs.
    CTMSG_NEWOUTPUTFILE = 4,
    // Arguments: the stream's and the microphone's levels, packed by value (CTEngineUnpackLevels).
    CTMSG_LEVELS = 5,
    CTMSG_ELAPSEDTIME = 6,
    // The driver's connection ended; the window asks the engine to look at the driver.
    CTMSG_DRIVERCONNECTIONENDED = 8,
    // The virtual device's volume (first argument: whole decibels, -127 silence) and mute (first
    // argument 1 muted, 0 not), from the reader's listener; the window hands them to
    // SetPlayThroughVolume and SetPlayThroughMuted.
    CTMSG_VOLUMECHANGED = 9,
    CTMSG_MUTECHANGED = 10,
    // What the passes tell the window, in place of CTMSG_LEVELS and CTMSG_ELAPSEDTIME: the first
    // argument is the address of a copy of a CTEnginePassReport (CTEngineUnpackPass), valid while
    // the handler runs. Posted when what the window shows changes, at most every
    // CTPassReporter::kIntervalNs, and before the stream stops (CTPassReporter).
    CTMSG_PASS = 11,
    // The microphone stopped delivering while it is on: the window asks the engine to start it
    // again (RestartStalledMicrophone). Posted once for each time it stopped.
    CTMSG_MICSTALLED = 12,
};

// The report a CTMSG_PASS carries (CTEnginePassReport, ctpassreporter.h).
CTEnginePassReport CTEngineUnpackPass(long first);

// CTMSG_STREAMSTOPPED's first argument: the stream was cut off (its driver or sound server went
// away), not ended by the programs that played; recording goes on when it comes back. Its second
// argument names the recording that last opened a file (the count of recording starts then, as
// GetRecordStarts gives it): a recording the person started that never took any of the stream
// (stopped and started again as the stream ended) is not the one the stream's end ends.
#define CTSTREAM_INTERRUPTED 1

// Recording states.
enum : int32_t {
    CTSTATE_RECORDING = 0,
    CTSTATE_RECORDING_ALSO = 1,
    CTSTATE_STOPPING = 2,
    CTSTATE_STOPPED = 3,
    CTSTATE_PAUSED = 4,
};

// Levels travel in a message word: the channel count in the low byte, then one signed decibel
// byte per channel (up to 7). The receiver gets its own copy, never a view of the engine's.
long CTEnginePackLevels(const LDBMC& levels);
void CTEngineUnpackLevels(long packed, LDBMC& levels);

// The user's text for a failed create (opening) or write of a recording in folder, with the
// system's error (0: none known) and the space left on its volume when known.
void CTEngineFailureText(char* out, size_t size, int error, bool opening, const char* folder,
                         const uint64_t* availableBytes);

// The engine's settings section.
#define CTENGINE_SETTINGS "Settings"

class CTEngine : public LThread, public LFilterDriverNotify {
public:
    // Each of the three buffers: 8 s of stereo at 44,100 Hz, so that the stream can wait for a
    // microphone that delivers seconds at once (CTTimeline::kStreamWaitMs) and still take a pass.
    static constexpr int64_t kBufferSamples = 705600;

    CTEngine();
    ~CTEngine() override;

    bool Connect(LWindowHandle window);
    bool Disconnect();

    void Record();
    void Stop();
    void Pause();
    void Resume();
    void SetMicRecord(bool on);
    void SetPlayThrough(bool on);
    // The play-through plays on the device from now on, found again by its name whenever the
    // player starts. remember: the device is the person's choice and is stored; false: it stands
    // in while the one chosen is not there (the stored choice stays).
    void SetPlayThroughDevice(LSoundPlayDevice device, bool remember = true);
    bool SetRecordDevice(LSoundRecordDevice device);
    LSoundPlayDevice GetPlayThroughDeviceFromSettings() const;
    LSoundPlayDevice EnsureNotKelvaroDevice(LSoundPlayDevice requested) const;

    // The reader's listener thread: traced and posted to the window, nothing more.
    void fdntfVolumeChanged(LdB<signed char> level) override;
    void fdntfMuteChanged(bool muted) override;
    void fdntfConnectionEnded() override;
    // On the main thread, for CTMSG_VOLUMECHANGED and CTMSG_MUTECHANGED: the virtual device's
    // volume and mute become the play-through device's.
    void SetPlayThroughVolume(LdB<signed char> level);
    void SetPlayThroughMuted(bool muted);

    // On the main thread, after the driver's connection ended: a driver that has gone (killed,
    // crashed) gives the output back at once and is loaded again.
    void CheckDriver(LWindowHandle view);
    // On the main thread, when devices arrived: the virtual device back after its sound server
    // or driver went away is made the default output again.
    void ReclaimDefaultOutput();
    // On the main thread, when devices arrived: a microphone recording while its sound server
    // went away gets nothing more from it, and is started again on the server that came back.
    void ResumeMicrophone();
    // On the main thread, for CTMSG_MICSTALLED: a microphone that stopped delivering while its
    // sound server is there (its recorder waited in vain and ended) is started again.
    void RestartStalledMicrophone();

    // The engine thread's pass loop.
    void ThreadFunction() override;

    // The channel count recordings are made with (the settings of the moment).
    static chancount_t GetRecordingChannels();
    // folder/name+extension, or, when a file has that path already, the first free numbered one.
    static void FreeRecordingPath(char* path, const char* folder, const char* name, const char* extension);

    // What the window shows. Any thread: the recording state (CTSTATE_...), whether the reader
    // has the driver's format, whether audio has arrived since the stream last stopped, and the
    // frames written to the current recording.
    int32_t GetState() const { return state.load(); }
    // How many times recording was started (CTMSG_STREAMSTOPPED carries it).
    uint32_t GetRecordStarts() const { return uRecordStarts.load(); }
    bool IsConnected() const { return bConnected.load(); }
    bool IsStreamActive() const { return bStreamActive.load(); }
    int64_t GetRecordedFrames() const { return sRecordedFrames.load(); }
    // Main thread (which alone changes them, under lock): the controls as last set, read without
    // the lock, which the analysis cannot tell from a read on another thread.
    bool IsMicOn() const NO_THREAD_SAFETY_ANALYSIS { return bMicOn; }
    bool IsPlayThroughOn() const NO_THREAD_SAFETY_ANALYSIS { return bPlayThrough; }
    // Under loPlayer: the engine's thread moves the player to a real output when its own is not.
    LSoundPlayDevice GetPlayThroughDevice() const
    {
        LLockObjectScope hold(loPlayer);
        return player.player.GetDevice();
    }
    LSoundRecordDevice GetRecordDevice() const { return micRecorder.recorder.GetDevice(); }
    // The microphone recorder's state (LSOUNDRECORDER_...), any thread.
    int GetMicState() const { return micRecorder.GetState(); }
    // Stream samples the reader dropped because its ring was full, as the engine has seen them.
    uint64_t GetSamplesLost() const { return uSamplesLostSeen.load(std::memory_order_relaxed); }
    // Frames left out of the play-through because its device had fallen behind.
    uint64_t GetPlayThroughDropped() const { return uPlayThroughDropped.load(std::memory_order_relaxed); }

private:
    // Tests look inside through this one class (tests/support/ctengineprobe.h).
    friend class CTEngineProbe;

    // Between passes the thread waits one of the driver's ticks (it sends a frame every 20 ms),
    // reading the driver's connection meanwhile: the next pass starts when a frame has come, or
    // when the wait is over.
    static constexpr long kPassNs = 20000000L;
    // While the stream comes, a frame late by less than half a tick is waited for rather than
    // making an empty pass.
    static constexpr long kPassSlackNs = 10000000L;
    // A pass that found no stream frames waits this much longer before the next one, so a pause
    // of the sound shorter than two such waits does not end the stream.
    static constexpr long kEmptyPassWaitNs = 200000000L;
    // With no stream, a pass has nothing to do until the driver sends, the microphone hands over
    // a block or a control changes (each ends the wait at once): the thread waits this long, as
    // long as the look whether an open recording is still in its place waits between looks.
    static constexpr long kIdlePassNs = 2000000000L;
    // The stream has stopped on this many passes in a row without stream frames.
    static constexpr int kEmptyPassesToStop = 3;
    // What is silenced at the front of a buffer whose side stopped: two of the largest stereo
    // reads, more than a pass leaves there.
    static constexpr size_t kSilencedSamples = 2 * LS_MAXAUDBUF * 2;
    // The microphone's pipe takes the recorder's samples, which may go beyond 16-bit full scale
    // (the sound library's peak for sources of no fixed range).
    static constexpr sample_t kMicPipePeak = 0x200000;
    // The microphone records at once and never stops for quiet: the voice-activation threshold
    // and a quiet time of 60 hours never come into play.
    static constexpr signed char kMicThresholdDB = -15;
    static constexpr int64_t kMicQuietMs = 216000000;

    // "Settings" values: set when not empty and not beginning with '0'; the recording format
    // as a number (empty: 0); the WAV format from its codec file.
    static bool SettingIsSet(const char* key);
    static long RecordingFormat();
    static LWaveFileFormat LoadWavFormat();

    // Opens the capture source over the reader at the driver's format, converted for recording
    // (Connect, and the engine thread after a format change).
    bool OpenNewSource(int rate, unsigned char chans);
    // The rate and channels recordings are made in by the settings of the moment (WAV: those of
    // wav; MP3: sinkRate, 44100 while no sink is open); false when nothing is converted.
    static bool RecordingTarget(const LWaveFileFormat& wav, samplerate_t sinkRate, samplerate_t& rate,
                                chancount_t& chans);
    // Engine thread, before a recording opens: the formats chosen since the last one are the
    // next one's, without a restart (the capture source and the microphone converted anew).
    void FollowRecordingFormat();
    // The microphone's source converted for recording, from the pipe's end.
    void ConvertMicSource() REQUIRES(lock);
    // Starts the microphone recorder into its pipe.
    void StartMicRecorder() REQUIRES(lock);
    // The stream's and the microphone's new frames, after the ones each has waiting.
    samplecount_t ReadFromFilter();
    samplecount_t ReadFromMic();
    bool OpenNewOutputSink();
    // Makes the output saved at Connect the default again.
    static void RestoreDefaultOutput();
    // The levels of what each side brought this pass.
    void ProcessDBLevels(const sample_t* stream, samplecount_t streamFrames, const sample_t* mic,
                         samplecount_t micFrames);
    void PlayBuffer(const sample_t* buffer, samplecount_t frames);
    // Before the player starts (loPlayer held): true when its device is a real output other than
    // the virtual device, after putting the player on the device of that name in the list of the
    // moment, or, when it is not there, on the output saved at Connect.
    bool PlayThroughDeviceKnown() REQUIRES(loPlayer);
    // A start of the play-through failed: the next waits a while, longer after each failure.
    void PlayThroughStartFailed() REQUIRES(loPlayer);
    // Whether a pass in state s writes: recording, into the open sink or one opened now.
    bool WriteAllowed(int32_t s);
    // Does what the timeline says: mixes, records (when allowed) and takes the frames out of the
    // held ones.
    void RecordPass(const CTTimeline::Pass& pass, bool writeAllowed, bool micLive);
    // Takes frames from the front of a buffer holding held frames.
    void Consume(sample_t* buffer, samplecount_t& held, samplecount_t frames);
    // Finishes the recording file (what the limiter holds first, the file put back in its folder
    // when that went away) and closes it.
    void EndRecording();
    // A create or write of the recording at path failed: the file ends with what reached the
    // disk, recording mode goes off, and the window is told why, once.
    void EndRecordingAfterFailure(const char* path, bool opening);
    // Every few seconds (or now): when the open recording's path no longer names it (its folder
    // was removed or moved), the folder is made again and the file put back under its name.
    void CheckRecordingPlace(bool now);
    // Traces the data path's counts when they changed: at most once a minute, and at the end.
    void TraceDataPath(bool last);
    // Writes the frames into the recording sink in pieces the sink takes.
    void WriteRecording(const sample_t* buffer, samplecount_t frames);
    // Stops the microphone recorder and silences its buffer and levels.
    void StopMicRecorder();
    // Traces what the reader lost to a full ring since the last look.
    void TraceSamplesLost();
    // Stops the play-through player.
    void StopPlayer();
    // Whether the player plays: a look at its state, an atomic, without loPlayer.
    bool IsPlayerPlaying() const NO_THREAD_SAFETY_ANALYSIS { return player.player.GetState() != 0; }
    // Engine thread, as a stream ends: the player stops once it has played what it holds.
    void DrainPlayer();
    // Ends the engine thread's wait between passes (any thread).
    void WakeThread();
    // The wait between passes: up to ns, reading what the driver sends; over early when an audio
    // frame came whole, a stop is asked or soWake is set. Meanwhile the play-through's frames
    // that its device had no room for yet are handed to it every kPassNs.
    void WaitForStream(long ns);
    // The play-through plays and its ring holds frames not handed to the device yet.
    bool PlayThroughWaiting();
    // Hands the play-through's device what its ring holds, as far as the device has room.
    void ServicePlayThrough();
    // Hands the pass's levels (when it measured any) and elapsed time (when it wrote) to the
    // reporter, and clears them; posts the window a message when the reporter says one is due
    // (last: the stream stops or the thread ends).
    void ReportPass(bool last);

    // Guards the controls and what changes with them: the state's changes (it is read without
    // the lock), the saved state, microphone and play-through on, the microphone recorder's
    // start and stop and the microphone source it reads into, and, with loPlayer, the player's
    // device. The engine thread takes it once a pass to read the controls, and to set the state
    // when a recording has ended; it never holds it across a file, the sound server or a wait.
    // The main thread holds it while the microphone starts or stops and while the player changes
    // device, which asks the sound server: a pass may wait that long, well within the rings.
    // Comes before loPlayer.
    LLockObject lock ACQUIRED_BEFORE(loPlayer);
    // Changed under lock (by the main thread's controls, and by the engine thread when a
    // recording ends; Disconnect's reset comes after the thread has ended); read anywhere
    // without it. The rest: under lock, main thread and engine thread alike.
    std::atomic<int32_t> state{CTSTATE_STOPPED};
    int32_t savedState GUARDED_BY(lock) = CTSTATE_STOPPED;
    bool bMicOn GUARDED_BY(lock) = false;
    bool bPlayThrough GUARDED_BY(lock) = true;
    // Started and stopped under lock on the main thread, stopped by the engine thread as it ends.
    LSoundRecorderTemplate<LSoundRecLLCA> micRecorder;
    // The microphone's pipe and its ends, joined once (main thread, under lock); the source is
    // replaced, converted for recording, only under lock, and the engine thread reads the copy it
    // took with the controls (micReading).
    LCountedPtr<LSinkToSourceBase> micPipe GUARDED_BY(lock);
    bool bMicPipeJoined GUARDED_BY(lock) = false;
    // The pipe's reader end as it is, and behind the recording's converter.
    LSoundSource micPipeSource GUARDED_BY(lock);
    LSoundSource micSource GUARDED_BY(lock);
    LSoundSink micSink GUARDED_BY(lock);
    // The sound server's losses when the microphone last started (main thread).
    uint64_t uMicServerLosses = 0;
    // A microphone that stopped delivering is started again at once; when that brought nothing,
    // the next start waits, first kMicRestartPauseMs and twice as long each time after, up to
    // kMicRestartPauseMaxMs: a server suspends a source nobody reads after a few seconds, and
    // one that stalled for good delivers again only once it has been suspended and started.
    static constexpr int64_t kMicRestartPauseMs = 6000;
    static constexpr int64_t kMicRestartPauseMaxMs = 48000;
    // Engine thread: since when the microphone has been found stopped (0: it is not) and the
    // pause before it is started again.
    // Written by the engine's thread only; atomic for the tests that wait for it.
    std::atomic<int64_t> micStalledSinceNs{0};
    int64_t micRestartPauseNs = 0;
    // The window has been asked to start it again and has not done so yet.
    std::atomic<bool> bMicRestartAsked{false};
    // Engine thread, every pass: asks for a stalled microphone to be started again when its
    // pause is over.
    void WatchMicrophone(bool micOn);
    // Engine thread, at a stream's start: where the microphone's frames sit against the stream's,
    // from when each was captured, for the timeline.
    void AlignMicAtStreamStart();
    // The stream's road from the output to this thread (the driver's monitor, its tick and its
    // cushion), which no time stamp tells: its first frame played this long before it came.
    static constexpr int64_t kStreamRoadNs = 0;
    static constexpr int64_t kMicAlignLimitNs = 5 * int64_t(1000000000);

    // Guards the play-through: the player's start, feeding, stop and device, and how far behind
    // its device is. Both the engine thread (which starts, feeds and stops
    // it) and the main thread (which stops it for a device change, holding lock first) take it.
    // Comes after lock; the player's own locks and the pipes' come after it.
    mutable LLockObject loPlayer ACQUIRED_BEFORE(LSinkToSourceBase::lock);
    // Fed directly: the engine thread writes each pass's stream into the ring its device reads.
    LSoundPlayerTemplate<LSoundPlayerLLCA> player GUARDED_BY(loPlayer);
    // What may wait for the play-through device before the excess is left out, and what is left.
    static constexpr int kPlayThroughMaxMs = 300;
    static constexpr int kPlayThroughTargetMs = 150;
    static constexpr int kPlayThroughBehindMs = 1000;
    static constexpr int64_t kPlayThroughLookNs = 500000000;
    int64_t playThroughBehindSinceNs = 0;
    int64_t playThroughStartedNs = 0;
    // Frames written into the player since the start, and whether its device has taken any of
    // them (from then on a skip would be heard).
    samplecount_t playThroughWritten = 0;
    bool bPlayThroughHeard = false;
    // The queue the device started with: what came while the player was being started, and
    // while its device took its first fill and went on, waits in front of it as its cushion. The
    // device is behind only when its queue grows beyond the larger of this and kPlayThroughMaxMs.
    // The start ends once the device has played kPlayThroughStartMs of sound, or
    // kPlayThroughStartLimitMs after the player started; the cushion is at most
    // kPlayThroughCushionMaxMs.
    static constexpr int kPlayThroughStartMs = 1000;
    static constexpr int kPlayThroughStartLimitMs = 3000;
    static constexpr int kPlayThroughCushionMaxMs = 2000;
    samplecount_t playThroughStartQueue = 0;
    bool bPlayThroughStartOver = false;
    // When a stream has ended, the player stops once what it had queued has been played out:
    // its ring, then this much more for what the sound server holds (engine thread; 0 while
    // no stream has ended into a running player).
    static constexpr int64_t kPlayThroughDrainMs = 400;
    int64_t playThroughDrainedNs = 0;
    // The output that was the default when Connect took it over (set before the engine's thread
    // starts, read by it): where the play-through goes while its own device is not known.
    char szOutputBeforeTakeover[LSTR] = {};
    // While the play-through has no device it may open, when it looks again and whether the
    // wait was traced (engine thread, under loPlayer).
    int64_t playThroughLookNs GUARDED_BY(loPlayer) = 0;
    bool bPlayThroughWaitTraced GUARDED_BY(loPlayer) = false;
    // The name (as the device list gives it) of the device the play-through plays on; empty for
    // the default entry. The list's order changes as devices come and go, and a sound server
    // that comes back lists them anew: the player's list index is found again from it at each
    // start. Under loPlayer (written on the main thread with lock held too).
    char szPlayThroughName[LSTR] GUARDED_BY(loPlayer) = {};
    // A start that failed is tried again after kPlayThroughRetryMs, twice as long after each
    // further failure up to kPlayThroughRetryMaxMs, and at once when a new stream comes (engine
    // thread, under loPlayer).
    static constexpr int64_t kPlayThroughRetryMs = 500;
    static constexpr int64_t kPlayThroughRetryMaxMs = 4000;
    int64_t playThroughRetryNs GUARDED_BY(loPlayer) = 0;
    int64_t playThroughRetryPauseNs GUARDED_BY(loPlayer) = 0;
    std::atomic<uint64_t> uPlayThroughDropped{0};

    // The stream reader; its ring has a lock of its own. The engine's thread reads its
    // connection in the waits between passes.
    LFilterDriver filterDriver;
    // Ends the engine thread's wait between passes early: a control changed that a pass must
    // see now (the thread may be waiting long while idle).
    LSignalObject soWake;
    // Set after soWake is: the thread drains the signal only when it was set (a drain is a system
    // call, and most passes have nothing to drain).
    std::atomic<bool> bWakeSet{false};
    // Written by the main thread (Connect, Disconnect), read anywhere.
    std::atomic<bool> bConnected{false};
    // Set by Connect, failed or not: only then has this engine anything to undo (main thread).
    bool bConnectTried = false;
    // The window the engine's messages go to; set by Connect before the engine thread and the
    // reader's notifications start.
    LWindowHandle window = nullptr;
    // Written by the engine thread, read anywhere.
    std::atomic<bool> bStreamActive{false};
    std::atomic<int64_t> sRecordedFrames{0};
    std::atomic<uint64_t> uSamplesLostSeen{0};
    // The open recording's rate (0 while none is open), for the microphone's conversion.
    std::atomic<samplerate_t> recordingRate{0};
    // Main thread to engine thread: silence the microphone's buffer on the next pass (the
    // engine thread owns the buffer while it runs).
    std::atomic<bool> bClearMicBuffer{false};
    // A recording failed: nothing is opened until Record clears it (main thread).
    std::atomic<bool> bRecordingFailed{false};

    // The engine thread's own while it runs (the main thread's before Connect starts it and after
    // Disconnect has stopped it): the capture source, the recording sink (swapped and closed on
    // this thread only, never under a lock), the buffers and all that follows.
    LSoundSource captureSource;
    LSoundSink recordingSink;
    LSoundSource micReading;
    // Microphone frames this thread has read since the recorder last started, and that start.
    int64_t micFramesRead = 0;
    int64_t micStartSeen = -1;
    // When the stream's first frame played (system monotonic clock), while the microphone is
    // still to be placed against it (0: nothing to place).
    int64_t streamStartNs = 0;
    int64_t sBufferSize = kBufferSamples;
    char szRecordingName[LSTR] = {};
    sample_t* streamBuffer;
    sample_t* micBuffer;
    sample_t* mixBuffer;
    LDBMC streamLevels{2};
    LDBMC micLevels{1};
    // What the pass tells the window's reporter at its end: levels measured, elapsed time (-1
    // when it wrote nothing).
    bool bPassLevels = false;
    long passElapsedMs = -1;
    CTPassReporter passReporter;
    LWaveFileFormat wavFormat;
    chancount_t nThreadChannels = 2;
    int nEmptyPasses = 0;
    // When the recording's place was last looked at, and whether a failure to put it back was
    // said already.
    int64_t placeCheckedNs = 0;
    bool bPlaceFailureLogged = false;
    // Frames at the front of the stream and microphone buffers that wait for the other side, the
    // timeline that decides, and the limiter of mixed recordings.
    samplecount_t sStreamHeld = 0;
    samplecount_t sMicHeld = 0;
    // The open recording's stream has stopped (its end is coming).
    bool bStreamEndedInRecording = false;
    // Since when the stream has brought nothing (the last pass that had frames).
    int64_t streamEmptySinceNs = 0;
    // The driver's connections ended and the sound server's losses when the stream started.
    uint64_t uStreamConnectionsEnded = 0;
    uint64_t uStreamServerLosses = 0;
    CTTimeline timeline;
    CTMixLimiter limiter;
    struct DataPathCounts {
        uint64_t sequenceGaps = 0, framesMissing = 0, lateTicks = 0, silenceFrames = 0, droppedFrames = 0,
                 failedSends = 0, micSilence = 0, micDropped = 0, micLost = 0, playThroughDropped = 0;
        bool operator==(const DataPathCounts&) const = default;
    };
    DataPathCounts dataPathTraced;
    int64_t dataPathTracedNs = 0;
    // Sound lost while recording, said in the activity log (engine thread): when the last stream
    // frames came, when a stream was cut off by a driver or sound server going away (0: none
    // waiting to be told) and which, and the driver's drops already told.
    int64_t lastStreamNs = 0;
    int64_t streamCutNs = 0;
    bool bCutByServer = false;
    // The reader's breaks in the stream's time when it was cut off.
    uint64_t uCutStreamBreaks = 0;
    uint64_t uCutStreamBreakNs = 0;
    // Recordings the person started (Record), and the one that was cut off: a loss is told only
    // for the recording that was cut, never for one started after.
    std::atomic<uint32_t> uRecordStarts{0};
    // The engine thread's: the count of recording starts when the last file was opened.
    uint32_t uFileRecordStart = 0;
    uint32_t uCutRecordStart = 0;
    // After a cut-off, what the returning stream brings before its first sound (frames of exact
    // silence: the driver's filler while the server had nothing for it, the device's silence
    // while its programs had not come back) never played: up to this much is left out of the
    // new recording, which starts with the first sound.
    static constexpr int64_t kQuietStartMaxMs = 3000;
    samplecount_t sQuietStartLeft = 0;
    samplecount_t sQuietStartOut = 0;
    static constexpr int64_t kQuietFormatLookMs = 500;
    int64_t quietFormatLookNs = 0;
    // Leaves out the exact silence at the front of the frames just read (at the front of the
    // stream buffer), while sQuietStartLeft lasts; the frames left.
    samplecount_t LeaveOutQuietStart(samplecount_t frames);
    // When the loss of a stream back after a cut-off is told (0: none due), and the guess by
    // the clock for frames without times.
    int64_t lossDueNs = 0;
    int64_t lossGuessMs = 0;
    static constexpr int64_t kLossReportWaitNs = 4 * int64_t(1000000000);
    uint32_t uDriverDropsTold = 0;
    // A stream that comes back later than this after a cut-off is new sound, not the old one
    // going on: nothing is said.
    static constexpr int64_t kLossReportWindowNs = 15 * int64_t(1000000000);
    // Losses shorter than this are the cushion's ordinary give.
    static constexpr int64_t kLossReportMinMs = 100;
    // The stream came back after a cut-off with frames waiting: what went missing between.
    // A stream cut off while recording is back (with the frames waiting): what it lost is told
    // a while later (ReportCutOffLoss, every pass), once the frames' times have settled.
    void NoteStreamBack(samplecount_t waiting);
    void ReportCutOffLoss();
    // A stream cut off by its sound server going away while recording: says what the server took
    // with it.
    void ReportServerLoss();
    // Says what the driver dropped since the last look (its catch-up after a stall outgrew its
    // buffer).
    void ReportDriverDrops();
    // One line in the activity log: ms of sound lost (at most that much, when only a bound is
    // known), and why.
    static void LogLoss(int64_t ms, const char* why, bool bound = false);
};
