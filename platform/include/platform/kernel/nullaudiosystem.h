#pragma once
// The system side for tests: it publishes one engine, and the test plays into it (frames of
// floats), starts and stops its clients and turns its controls. Install it as gAudioSystem for
// the life of the test (ScopedOverride).

#include <atomic>
#include <string>

#include "kitbase/gen/lmutex.h"
#include "platform/kernel/ioaudio.h"

namespace kern {

class NullAudioSystem : public AudioSystem {
public:
    bool Attach(IOAudioDevice* device, IOAudioEngine* engine) override;
    void Detach(IOAudioEngine* engine) override;
    // Counts the calls.
    void RestoreDefaultOutput() override { restores++; }
    std::atomic<int> restores{0};

    // Makes Attach refuse.
    bool refuse = false;

    bool Published() const;
    // The published device's name (the engine's description), empty when none.
    std::string DeviceName() const;
    IOAudioEngine* Engine() const;
    IOAudioDevice* Device() const;

    // Clients start or stop playing; returns once the engine has handled it.
    void Play(bool playing);
    // Interleaved frames in the engine's channel count.
    void Feed(const float* frames, uint32_t count);
    // Before a Feed: when its first frame was played (ns of the system's monotonic clock).
    void FeedPlayedAt(uint64_t ns);
    // What the sound server's system side says of its monitor: pieces of about this many frames.
    void FeedsInPiecesOf(uint32_t frames);
    // A control's new value (volume 0..65535 on channel 1 or 2; mute on or off).
    void SetVolume(uint32_t channelID, int32_t value);
    void SetMute(bool muted);

private:
    // Guards what is published; taken alone.
    mutable LMutex mutex;
    IOAudioEngine* engine GUARDED_BY(mutex) = nullptr;
    IOAudioDevice* device GUARDED_BY(mutex) = nullptr;
};

} // namespace kern
