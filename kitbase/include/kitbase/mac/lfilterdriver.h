#pragma once
// The application's end of the virtual device's stream: a listener thread that accepts the
// driver's connection, parses its frames, keeps the audio in a ring until the capture engine
// takes it (through LFilterDriverSource) and passes volume and mute changes to a receiver.
//
// The listener thread is a worker with a deadline, not a real-time thread: it must keep reading
// (the driver gives up a connection whose socket stays full), so it never waits on the socket
// while holding the ring's lock (a chunk is received into the scratch buffer first, then written
// under the lock), writes its trace lines after letting the lock go, allocates nothing per frame,
// and calls receivers that never wait (the capture engine posts volume and mute to its window).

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
    // A receive waits for data in slices this long, looking for a stop request between them.
    static constexpr unsigned kReceiveSliceMs = 3000;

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

    void NewConnection(LServerPipe& pipe) override;
    // A driver's connection is being read; connections that have ended since construction.
    bool IsServing() const { return bServing.load(std::memory_order_acquire); }
    uint64_t GetConnectionsEnded() const { return uConnectionsEnded.load(std::memory_order_acquire); }

    // A stream source opens on this reader, and closes: the listener stops when the last one
    // closes (a source reopened at a new format opens before the old one closes).
    void AddSource();
    void RemoveSource();

    LSignalObject soFormatReceived;

private:
    // One audio frame of the given length; false when the connection must end.
    bool ReceiveAudio(LNamedPipeRef pipe, uint32_t length);
    bool ReceiveExact(LNamedPipeRef pipe, void* buffer, size_t n);
    // Counts a break in the sequence numbers (not at a connection's first audio frame).
    void CheckSequence(uint16_t sequence, bool first);
    // The format of the frames that follow.
    void SetFormat(uint32_t rate, uint8_t channels);

    LRingBufferThreadUnsafe<int16_t> ring;
    int16_t* scratch;
    int16_t* dropped;
    // Guards the ring, the change to a new format and the driver's counts. Held only to copy into
    // or out of the ring, never across a socket wait or a trace line; taken with no other lock
    // held (the engine's thread reads with neither of the engine's locks), and nothing is locked
    // under it.
    LLockObject lock;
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
    // The listener thread's parse state.
    bool bSequenceSeen = false;
    uint16_t uExpectedSequence = 0;
    // Guarded by lock.
    LVADDATAPATH driverCounts = {};
    // The stream sources open on this reader (the engine's thread and the main thread).
    std::atomic<int> nSources{0};
};
