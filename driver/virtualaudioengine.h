#pragma once
// The engine of the virtual device: a 20 ms tick plays the part of a sound card, moves a play
// position through a ring of 22,050 frames and sends the blocks due at the position to the
// application's socket (one a tick on average: the family's jitter cushion holds the tick back
// while the system's data is late and lets it catch up after); a send thread keeps the connection
// up and passes volume and mute and the data path's counts on.

#include <atomic>
#include <cstdint>

#include "ke/lnamedpipe.h"
#include "lvadframe.h"
#include "platform/kernel/ioaudio.h"
#include "platform/kernel/kernlib.h"

namespace kern {
struct SysctlString;
}

namespace kvad {

class LVirtualAudioSendThread;

// The stream's shape: 44,100 Hz stereo 16-bit, 882-frame blocks (20 ms), 25 to the ring.
constexpr uint32_t kEngineFramesPerBlock = 882;
constexpr uint32_t kEngineBlocksPerRing = 25;
constexpr uint32_t kEngineRingFrames = kEngineFramesPerBlock * kEngineBlocksPerRing;
constexpr uint32_t kEngineChannels = 2;
constexpr uint32_t kEngineBlockBytes = kEngineFramesPerBlock * kEngineChannels * 2;
constexpr uint32_t kEngineBufferBytes = kEngineRingFrames * kEngineChannels * 2;
constexpr uint64_t kEngineTickNs = 20000000;

class LKelvaroVirtualAudioEngine : public kern::IOAudioEngine {
public:
    LKelvaroVirtualAudioEngine() = default;

    bool init(void* properties) override;
    void stop(kern::IOService* provider) override;
    kern::IOReturn eraseOutputSamples(const void* mixBuf, void* sampleBuf, uint32_t firstSampleFrame,
                                      uint32_t numSampleFrames, const kern::IOAudioStreamFormat* format,
                                      kern::IOAudioStream* stream) override;
    bool initHardware(kern::IOService* provider) override;
    uint32_t getCurrentSampleFrame() override;
    kern::IOReturn performAudioEngineStart() override;
    kern::IOReturn performAudioEngineStop() override;
    kern::IOReturn clipOutputSamples(const void* mixBuf, void* sampleBuf, uint32_t firstSampleFrame,
                                     uint32_t numSampleFrames, const kern::IOAudioStreamFormat* format,
                                     kern::IOAudioStream* stream) override;
    kern::IOReturn convertInputSamples(const void* sampleBuf, void* destBuf, uint32_t firstSampleFrame,
                                       uint32_t numSampleFrames, const kern::IOAudioStreamFormat* format,
                                       kern::IOAudioStream* stream) override;
    // The family's answer; a position whose time has gone is said in the log.
    kern::IOReturn calculateSampleTimeout(uint64_t* sampleIntervalNs, uint32_t numSampleFrames,
                                          kern::IOAudioEnginePosition* startingPosition,
                                          uint64_t* wakeupTimeNs) override;
    virtual kern::IOAudioStream* createNewAudioStream(kern::IOAudioStreamDirection direction, void* buffer,
                                                      uint32_t size);

    // The tick's work: the blocks due, each sent from the position, which moves on by one.
    void handleAudioInterrupt();
    // The data path's counts as the application is told them.
    LVADDATAPATH GetDataPathCounts() const;
    void _startAudioEngine();
    void _stopAudioEngine();
    static void interruptOccured(kern::OSObject* owner, kern::IOTimerEventSource* sender);

    // Written by the device's control handlers; a change wakes the send thread.
    void SetRequestedVolume(int32_t volume);
    void SetRequestedMute(bool muted);
    int32_t GetRequestedVolume() const { return iVolumeRequested.load(); }
    bool GetRequestedMute() const { return bMuteRequested.load(); }
    uint64_t GetTickCount() const { return uTickCount.load(); }
    uint64_t GetDeadline() const { return uDeadline.load(); }
    LVirtualAudioSendThread* GetSendThread() const { return pSendThread; }

    // The storage of the control variable that holds the application's socket path.
    static char szNamedPipeOutLocation[256];
    // The audio packet counter; its low 16 bits go into each audio frame (under the engine lock).
    static uint32_t uPackageSequence;
    // The control variable over szNamedPipeOutLocation.
    static kern::SysctlString* GetPipePathVariable();

protected:
    ~LKelvaroVirtualAudioEngine() override;
    void free() override;

private:
    friend class LVirtualAudioSendThread;
    // Sends the block at the position (while connected), after the time it was played into the
    // device (none for 0), and moves the position on.
    void SendBlock(uint64_t playedNs);

    // The engine lock: guards the connection to the application and what was last sent on it,
    // between the tick (which sends each block) and the send thread; taken alone.
    kern::IOLock* lock = nullptr;
    kern::IOTimerEventSource* timer = nullptr;
    std::atomic<uint64_t> uTickCount{0};
    std::atomic<uint64_t> uDeadline{0};
    uint8_t* outputBuffer = nullptr;
    int32_t iVolumeSent GUARDED_BY(lock) = 0;
    std::atomic<int32_t> iVolumeRequested{0};
    bool bMuteSent GUARDED_BY(lock) = false;
    std::atomic<bool> bMuteRequested{false};
    std::atomic<uint32_t> uFailedSends{0};
    LVirtualAudioSendThread* pSendThread = nullptr;
    // Where the send thread sleeps between its cycles while it has nothing to send: a control
    // change, an audio send that failed (the connection closed) and the thread's stop end the
    // sleep.
    kern::IOWakeableSleep sendThreadSleep;
    LNamedPipe pipe GUARDED_BY(lock);
};

} // namespace kvad
