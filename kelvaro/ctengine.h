#pragma once
// The capture engine: loads the virtual device's driver and makes its device the default output,
// then, on its own thread, takes the stream the driver sends, plays it through to a real output,
// mixes in the microphone, writes the recording file while recording and reports to the main
// window. The main window owns one engine and drives its controls from the main thread.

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
};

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
    static constexpr int64_t kBufferSamples = 176400;

    CTEngine();
    ~CTEngine() override;

    bool Connect(LWindowHandle window);
    bool Disconnect();
    bool OpenNewSource(int rate, unsigned char chans);

    void Record();
    void Stop();
    void Pause();
    void Resume();
    void SetMicRecord(bool on);
    void StartMicRecorder();
    void SetPlayThrough(bool on);
    void SetPlayThroughDevice(LSoundPlayDevice device);
    bool SetRecordDevice(LSoundRecordDevice device);
    LSoundPlayDevice GetPlayThroughDeviceFromSettings() const;
    LSoundPlayDevice EnsureNotKelvaroDevice(LSoundPlayDevice requested) const;

    // The reader's listener thread.
    void fdntfVolumeChanged(LdB<signed char> level) override;
    void fdntfMuteChanged(bool muted) override;

    // The engine thread's pass loop.
    void ThreadFunction() override;

    // The channel count recordings are made with (the settings of the moment).
    static chancount_t GetRecordingChannels();
    // folder/name+extension, or, when a file has that path already, the first free numbered one.
    static void FreeRecordingPath(char* path, const char* folder, const char* name, const char* extension);

    // Read by the main window.
    std::atomic<int32_t> state{CTSTATE_STOPPED};
    std::atomic<bool> bConnected{false};
    std::atomic<bool> bStreamActive{false};
    std::atomic<int64_t> sRecordedFrames{0};
    bool bMicOn = false;
    bool bPlayThrough = true;
    // Stream samples the reader dropped because its ring was full, as the engine has seen them.
    uint64_t GetSamplesLost() const { return uSamplesLostSeen.load(std::memory_order_relaxed); }
    // Frames left out of the play-through because its device had fallen behind.
    uint64_t GetPlayThroughDropped() const { return uPlayThroughDropped.load(std::memory_order_relaxed); }

    LSoundRecorderTemplate<LSoundRecLLCA> micRecorder;
    LSoundPlayerTemplate<LSoundPlayerLLCA> player;
    LFilterDriver filterDriver;
    LLockObject lock;

private:
    // "Settings" values: set when not empty and not beginning with '0'; the recording format
    // as a number (empty: 0); the WAV format from its codec file.
    static bool SettingIsSet(const char* key);
    static long RecordingFormat();
    static LWaveFileFormat LoadWavFormat();

    // The stream's and the microphone's new frames, after the ones each has waiting.
    samplecount_t ReadFromFilter();
    samplecount_t ReadFromMic();
    bool OpenNewOutputSink();
    // The levels of what each side brought this pass.
    void ProcessDBLevels(const sample_t* stream, samplecount_t streamFrames, const sample_t* mic,
                         samplecount_t micFrames);
    void PlayBuffer(const sample_t* buffer, samplecount_t frames);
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
    // Stops the play-through player and drops its pipe.
    void StopPlayer();
    // Sleeps the whole time, resuming after signals.
    static void SleepNs(long ns);

    // Main thread to engine thread: silence the microphone's buffer on the next pass (the
    // engine thread owns the buffer while it runs).
    std::atomic<bool> bClearMicBuffer{false};
    // A recording failed: nothing is opened until Record clears it (main thread).
    std::atomic<bool> bRecordingFailed{false};
    // Engine thread only: when the recording's place was last looked at, and whether a failure
    // to put it back was said already.
    int64_t placeCheckedNs = 0;
    bool bPlaceFailureLogged = false;
    // The open recording's rate (0 while none is open), for the microphone's conversion.
    std::atomic<samplerate_t> recordingRate{0};
    // Held around every start, stop and device change of the play-through player: the engine
    // thread and the main thread both do these.
    LLockObject loPlayer;
    bool bMicPipeJoined = false;
    LSoundSink playThroughSink;
    // The play-through's pipe, for how much waits in it (guarded by loPlayer).
    LCountedPtr<LSinkToSourceBase> playThroughPipe;
    // What may wait for the play-through device before the excess is left out, and what is left.
    static constexpr int kPlayThroughMaxMs = 300;
    static constexpr int kPlayThroughTargetMs = 150;
    static constexpr int kPlayThroughBehindMs = 1000;
    int64_t playThroughBehindSinceNs = 0;
    int64_t playThroughStartedNs = 0;
    std::atomic<uint64_t> uPlayThroughDropped{0};
    int64_t sBufferSize = kBufferSamples;
    LSoundSource captureSource;
    LCountedPtr<LSinkToSourceBase> micPipe;
    LSoundSource micSource;
    LSoundSink micSink;
    LSoundSink recordingSink;
    LWindowHandle window = nullptr;
    // Set by Connect, failed or not: only then has this engine anything to undo.
    bool bConnectTried = false;
    int32_t savedState = CTSTATE_STOPPED;
    char szRecordingName[LSTR] = {};
    sample_t* streamBuffer;
    sample_t* micBuffer;
    sample_t* mixBuffer;
    LDBMC streamLevels{2};
    LDBMC micLevels{1};
    LWaveFileFormat wavFormat;
    chancount_t nThreadChannels = 2;
    int nEmptyPasses = 0;
    std::atomic<uint64_t> uSamplesLostSeen{0};
    // Engine thread only: frames at the front of the stream and microphone buffers that wait for
    // the other side, the timeline that decides, and the limiter of mixed recordings.
    samplecount_t sStreamHeld = 0;
    samplecount_t sMicHeld = 0;
    // The open recording's stream has stopped (its end is coming).
    bool bStreamEndedInRecording = false;
    CTTimeline timeline;
    CTMixLimiter limiter;
    struct DataPathCounts {
        uint64_t sequenceGaps = 0, framesMissing = 0, lateTicks = 0, silenceFrames = 0, droppedFrames = 0,
                 failedSends = 0, micSilence = 0, micDropped = 0, playThroughDropped = 0;
        bool operator==(const DataPathCounts&) const = default;
    };
    DataPathCounts dataPathTraced;
    int64_t dataPathTracedNs = 0;
};
