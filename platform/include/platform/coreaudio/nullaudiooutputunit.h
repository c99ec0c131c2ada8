#pragma once
// The scriptable HAL output unit (made by NullAudioHardware::NewOutputUnit): it renders only when
// the test pulls, on an I/O thread of its own, so a test decides exactly when and how many frames
// the device takes. What it renders goes through the channel map into the device's outputs and
// is kept for the test to read. Failures of its properties and steps are injected through the
// hardware (NullAudioHardware::FailOutputUnit), so they also reach units made later.

#include <condition_variable>
#include <cstdint>
#include <thread>
#include <vector>

#include "kitbase/gen/lmutex.h"

#include "platform/coreaudio/audiooutputunit.h"

namespace ca {

class NullAudioHardware;

class NullAudioOutputUnit : public AudioOutputUnit {
public:
    explicit NullAudioOutputUnit(NullAudioHardware& hardware);
    ~NullAudioOutputUnit() override;

    // The device's side: asks the render callback for frames on the unit's I/O thread and returns
    // when it has answered. The buffer handed to the callback is filled with 0x55 bytes first, so
    // whatever the callback leaves unwritten shows; bytes past what it reports rendered are
    // played as silence. False (nothing rendered) while the unit is not running.
    bool Pull(uint32_t frames);
    // What the device played so far: interleaved 32-bit samples, one per device output.
    std::vector<int32_t> Played();
    void ClearPlayed();
    // The bytes the callback reported for the last pull.
    uint32_t LastRenderedBytes();
    uint32_t DeviceChannels();

    bool IsInitialized();
    bool IsRunning();
    // Resets asked for, and starts, since the unit was made.
    int ResetCount();
    int StartCount();

    OSStatus SetCurrentDevice(AudioDeviceID device) override;
    OSStatus GetCurrentDevice(AudioDeviceID& device) override;
    OSStatus GetStreamFormat(AudioScope scope, uint32_t element, AudioStreamBasicDescription& format) override;
    OSStatus SetStreamFormat(AudioScope scope, uint32_t element, const AudioStreamBasicDescription& format) override;
    OSStatus SetRenderCallback(AURenderCallback callback, void* refCon) override;
    OSStatus GetChannelMap(std::vector<int32_t>& map) override;
    OSStatus SetChannelMap(const std::vector<int32_t>& map) override;
    OSStatus GetMaximumFramesPerSlice(uint32_t& frames) override;
    OSStatus Initialize() override;
    OSStatus Uninitialize() override;
    OSStatus Reset(AudioScope scope, uint32_t element) override;
    OSStatus Start() override;
    OSStatus Stop() override;
    bool IsConnectionLost() override;
    // The device's road goes (NullAudioHardware::LoseOutputUnits).
    void Lose();

private:
    OSStatus Injected(uint32_t selector);
    void IoThread();
    void Render(uint32_t frames);

    NullAudioHardware& hardware;
    // Guards the unit's state; held by the I/O thread while the callback runs, so that Stop
    // returns only once no callback is running. Taken after the hardware's unitLifetime, never
    // with requestMutex.
    LMutex mutex;
    AudioDeviceID device GUARDED_BY(mutex) = kAudioObjectUnknown;
    uint32_t deviceChannels GUARDED_BY(mutex) = 2;
    double deviceRate GUARDED_BY(mutex) = 44100;
    AudioStreamBasicDescription inputFormat GUARDED_BY(mutex);
    std::vector<int32_t> channelMap GUARDED_BY(mutex);
    AURenderCallback callback GUARDED_BY(mutex) = nullptr;
    void* refCon GUARDED_BY(mutex) = nullptr;
    bool initialized GUARDED_BY(mutex) = false;
    bool running GUARDED_BY(mutex) = false;
    bool lost GUARDED_BY(mutex) = false;
    int resets GUARDED_BY(mutex) = 0;
    int starts GUARDED_BY(mutex) = 0;
    double sampleTime GUARDED_BY(mutex) = 0;
    uint32_t lastRendered GUARDED_BY(mutex) = 0;
    std::vector<int32_t> played GUARDED_BY(mutex);
    std::vector<unsigned char> scratch GUARDED_BY(mutex);

    // The I/O thread and its one pending request, which requestMutex guards (taken after the
    // hardware's unitLifetime, never with mutex).
    LMutex requestMutex;
    std::condition_variable requestChanged;
    uint32_t requestFrames GUARDED_BY(requestMutex) = 0;
    bool requestPending GUARDED_BY(requestMutex) = false;
    bool quit GUARDED_BY(requestMutex) = false;
    std::thread io;
};

} // namespace ca
