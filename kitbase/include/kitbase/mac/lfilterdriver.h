#pragma once
// The application's end of the virtual device's stream: a listener thread that accepts the
// driver's connection, parses its frames, keeps the audio in a ring until the capture engine
// takes it (through LFilterDriverSource) and passes volume and mute changes to a receiver.
//
// Who reads the connection: the listener thread, until the capture engine's thread takes the
// reading over into the waits between its passes (AttachPump, Pump), so the frames are read by the
// thread that uses them, without a wake-up of their own. The listener then only accepts the next
// connection when this one ends, and reads for the engine when the engine is held up longer than
// the driver's socket can hold (PumpLateNs): the driver gives up a connection whose socket stays
// full.
//
// The readers are workers with a deadline, not real-time threads: they never wait on the socket
// while holding the ring's lock (a chunk is received into the scratch buffer first, then written
// under the lock), write their trace lines after letting that lock go, allocate nothing per frame,
// and call receivers that never wait (the capture engine posts volume and mute to its window).

#include <atomic>
#include <cstdint>

#include "kitbase/gen/lringbuffer.h"
#include "kitbase/gen/lsignalobject.h"
#include "kitbase/snd/ldb.h"
#include "kitbase/snd/lsamples.h"
#include "kitbase/unix/llockobject.h"
#include "kitbase/unix/lnamedpipe.h"
#include "lvadframe.h"

#define LFDERROR_RATE_CHAN_CHANGE 1

class LFilterDriverNotify {
public:
    virtual void fdntfVolumeChanged(LdB<signed char> volume) = 0;
    virtual void fdntfMuteChanged(bool muted) = 0;
    // The driver's connection ended (its frames stop until it connects again).
    virtual void fdntfConnectionEnded() {}

protected:
    ~LFilterDriverNotify() = default;
};

// One read of the stream: the format in force and the samples.
struct LUFAudioPacket {
    uint32_t uSampleRate = 0;
    uint8_t uChannels = 0;
    uint8_t uBitsPerSample = 16;
    int32_t iFormat = 1;
    samplecount_t sRequested = 0;
    // Room for a read of LS_MAXAUDBUF frames of up to 16 channels (the reader takes at most 2).
    int16_t data[16 * LS_MAXAUDBUF];
};

// The device's volume control (0..65535) as whole decibels, -127 for silence.
LdB<signed char> LFilterDriverVolumeToDB(uint32_t volume);

class LFilterDriver : public LPipeListener {
public:
    static constexpr size_t kRingSamples = 384000;
    // One chunk of an audio frame: LS_MAXAUDBUF frames of the two channels a format may announce.
    static constexpr size_t kScratchSamples = 2 * LS_MAXAUDBUF;
    // What a format frame may announce; another rate is taken as 44,100 Hz.
    static constexpr uint32_t kMinSampleRate = 8000;
    static constexpr uint32_t kMaxSampleRate = 384000;
    // The longest audio frame taken (the driver sends 3,528 bytes); a longer one ends the
    // connection rather than holding the listener for gigabytes.
    static constexpr uint32_t kMaxAudioFrameBytes = 1 << 20;
    // How long Connect waits for the driver's format frame (it sends one as soon as it connects).
    static constexpr unsigned kFormatWaitMs = 2000;
    // Bytes received and not parsed yet: a whole chunk of audio and a frame header always fit.
    static constexpr size_t kInBytes = 2 * kScratchSamples * sizeof(int16_t) + 64;
    // A pumping engine that has not waited on the connection for this long is held up: the
    // listener reads for it (the driver's socket holds about half a second of the stream).
    static constexpr int64_t kPumpLateNs = 200 * int64_t(1000000);

    LFilterDriver();
    ~LFilterDriver() override;

    // Starts listening on the pipe's socket (unless already running) and waits up to 2000 ms for
    // the driver's format frame.
    bool Connect(const char* name);
    // Starts the listener thread when it is not running, without waiting.
    void Listen(const char* name);
    void SetNotify(LFilterDriverNotify* receiver) { pNotify.store(receiver, std::memory_order_release); }

    // Whole frames held in the ring (read without the lock).
    samplecount_t GetSamplesReadAvailable() const;
    // Copies the requested frames out of the ring and fills in the format in force.
    samplecount_t GetNextAudioPacket(LUFAudioPacket* packet);

    uint32_t GetSampleRate() const { return uSampleRate.load(std::memory_order_acquire); }
    uint8_t GetChannels() const { return uChannels.load(std::memory_order_acquire); }
    int GetError() const { return iError.load(std::memory_order_acquire); }
    void SetError(int error) { iError.store(error, std::memory_order_release); }
    using LPipeListener::SetError;
    // Samples dropped because the ring was full, since construction.
    uint64_t GetSamplesLost() const { return uSamplesLost.load(std::memory_order_relaxed); }
    // Samples received into the ring, since construction.
    uint64_t GetSamplesReceived() const { return uSamplesReceived.load(std::memory_order_acquire); }
    // Breaks in the audio frames' sequence numbers, and the frames they left out, since
    // construction (each connection starts a sequence of its own).
    uint64_t GetSequenceGaps() const { return uSequenceGaps.load(std::memory_order_relaxed); }
    uint64_t GetFramesMissing() const { return uFramesMissing.load(std::memory_order_relaxed); }
    // The driver's own counts of its data path, as it last sent them.
    LVADDATAPATH GetDriverCounts();

    // The listener's part of a connection: it reads the frames itself unless a pump is attached.
    void NewConnection(LServerPipe& pipe) override;

    // The thread that reads the stream's samples reads the connection in its waits from
    // AttachPump to DetachPump.
    void AttachPump();
    void DetachPump();
    // The pumping thread's wait: reads what the driver sends until an audio frame has come
    // whole (true), the deadline (monotonic system clock, ns) has passed, the waiter is asked to
    // stop or wake is set (false). Waits out the time when there is no connection.
    bool Pump(LThread& waiter, int64_t deadlineNs, LSignalObjectRef wake);
    // A driver's connection is being read; connections that have ended since construction.
    bool IsServing() const { return bServing.load(std::memory_order_acquire); }
    uint64_t GetConnectionsEnded() const { return uConnectionsEnded.load(std::memory_order_acquire); }
    // Breaks in the stream's time, also across connections: audio frames whose time (the driver
    // says when each was played into the device) came later than the end of the one before by
    // more than kBreakNs, and the time they left out in all, since construction. The times of a
    // stream that has just started are rough (the server's timing settles over its first
    // updates): for kBreakSettleNs of sound after a break, each frame's time places the break's
    // end again, as its time less the sound since.
    static constexpr int64_t kBreakNs = 50 * int64_t(1000000);
    static constexpr int64_t kBreakSettleNs = 1000 * int64_t(1000000);
    uint64_t GetStreamBreaks() const { return uStreamBreaks.load(std::memory_order_acquire); }
    uint64_t GetStreamBreakNs() const { return uStreamBreakNs.load(std::memory_order_acquire); }
    // Breaks whose length has settled.
    uint64_t GetStreamBreaksSettled() const { return uStreamBreaksSettled.load(std::memory_order_acquire); }

    // A stream source opens on this reader, and closes: the listener stops when the last one
    // closes (a source reopened at a new format opens before the old one closes).
    void AddSource();
    void RemoveSource();

    LSignalObject soFormatReceived;

private:
    // Where the parse of the connection stands: at a frame header, inside a frame's payload
    // (waiting for all of it), or inside an audio frame (taken chunk by chunk).
    enum class ParseStage { kHeader, kPayload, kAudio };

    // Reads what the connection holds and parses it; false when the connection ended, closed
    // with its line. Counts the audio frames that came whole.
    bool ReadConnection(int& audioFrames) REQUIRES(loConnection);
    // Parses the bytes held; false when the connection must end (closed with its line).
    bool ParseHeld(int& audioFrames) REQUIRES(loConnection);
    // The connection ends: its line (none for nullptr), closed, counted, the receiver told
    // unless the listener is stopping.
    void EndConnection(const char* text, bool error) REQUIRES(loConnection);
    // The receive failed or the peer closed: the line for where the parse stood.
    void EndConnectionUnread() REQUIRES(loConnection);
    // Writes one chunk of audio into the ring; a full ring drops its oldest samples.
    void WriteAudio(const int16_t* samples, size_t count) REQUIRES(loConnection);
    // How long (ns) the listener may leave the connection to the pump before reading it itself.
    int64_t PumpLateInNs(int64_t now) const;
    // Counts a break in the sequence numbers (not at a connection's first audio frame).
    void CheckSequence(uint16_t sequence, bool first) REQUIRES(loConnection);
    // The format of the frames that follow.
    void SetFormat(uint32_t rate, uint8_t channels) REQUIRES(loConnection);
    // An audio frame has come whole: its time, if it had one, against the end of the last one.
    void TimeAudioFrame(size_t samples) REQUIRES(loConnection);

    LRingBufferThreadUnsafe<int16_t> ring GUARDED_BY(lock);
    int16_t* scratch;
    int16_t* dropped;
    // Guards the ring, the change to a new format and the driver's counts. Held only to copy into
    // or out of the ring, never across a socket wait or a trace line; the readers take it under
    // loConnection, the engine's thread reads with neither of the engine's locks, and nothing is
    // locked under it.
    LLockObject lock ACQUIRED_AFTER(loConnection);
    std::atomic<uint8_t> uChannels{2};
    std::atomic<uint32_t> uSampleRate{44100};
    std::atomic<LFilterDriverNotify*> pNotify{nullptr};
    std::atomic<int> iError{0};
    std::atomic<uint64_t> uSamplesLost{0};
    std::atomic<uint64_t> uSamplesReceived{0};
    std::atomic<uint64_t> uSequenceGaps{0};
    std::atomic<uint64_t> uFramesMissing{0};
    std::atomic<bool> bServing{false};
    std::atomic<uint64_t> uConnectionsEnded{0};
    std::atomic<uint64_t> uStreamBreaks{0};
    std::atomic<uint64_t> uStreamBreakNs{0};
    std::atomic<uint64_t> uStreamBreaksSettled{0};
    // Guards the connection and its parse state: taken by the one thread that reads the
    // connection at a time (the listener or the pump), for a read and its parse, never across a
    // wait. Comes before lock.
    LLockObject loConnection;
    // The connection (-1 none): set and closed under loConnection, polled without it.
    std::atomic<int> connectionFd{-1};
    // Under loConnection: the bytes held, the stage, the frame in progress, the sequence.
    uint8_t* inBuffer PT_GUARDED_BY(loConnection);
    size_t inHead GUARDED_BY(loConnection) = 0;
    size_t inTail GUARDED_BY(loConnection) = 0;
    ParseStage stage GUARDED_BY(loConnection) = ParseStage::kHeader;
    LVADFRAMEHEADER frameHeader GUARDED_BY(loConnection) = {};
    uint32_t audioRemaining GUARDED_BY(loConnection) = 0;
    size_t audioKeep GUARDED_BY(loConnection) = 0;
    size_t audioChannels GUARDED_BY(loConnection) = 2;
    bool bSequenceSeen GUARDED_BY(loConnection) = false;
    uint16_t uExpectedSequence GUARDED_BY(loConnection) = 0;
    // The time the driver gave for the next audio frame, that of the frame being read, and the
    // end of the last one timed (kept across connections); 0 for none.
    uint64_t nextPlayedNs GUARDED_BY(loConnection) = 0;
    uint64_t framePlayedNs GUARDED_BY(loConnection) = 0;
    uint64_t lastEndNs GUARDED_BY(loConnection) = 0;
    // The last break while it settles: where it began, the length counted for it, the sound
    // since its end (ns); settling is false once that is kBreakSettleNs.
    bool bBreakSettling GUARDED_BY(loConnection) = false;
    uint64_t breakFromNs GUARDED_BY(loConnection) = 0;
    uint64_t breakCountedNs GUARDED_BY(loConnection) = 0;
    uint64_t breakSinceNs GUARDED_BY(loConnection) = 0;
    // The pump: attached; in its wait (until its deadline) or when it left the last one.
    std::atomic<bool> bPumped{false};
    std::atomic<bool> bPumpWaiting{false};
    std::atomic<int64_t> pumpDeadlineNs{0};
    std::atomic<int64_t> pumpLeftNs{0};
    // Wakes the pump (a connection came) and the listener (the pump came or went, or ended the
    // connection).
    LSignalObject soPumpWake;
    LSignalObject soListenerWake;
    LVADDATAPATH driverCounts GUARDED_BY(lock) = {};
    // The stream sources open on this reader (the engine's thread and the main thread).
    std::atomic<int> nSources{0};
};
