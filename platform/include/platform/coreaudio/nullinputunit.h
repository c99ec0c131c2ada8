#pragma once
// The scriptable input unit: the test says what each device sounds like (a function of the
// frame, counted from the unit's start at the client's rate, and the channel), which buffer
// sizes it accepts and which operation fails with which status, and drives the I/O thread
// itself: Deliver runs the input callback of the running unit on the test's thread with the
// frames it names, so a test steps the recording buffer by buffer.

#include <functional>
#include <map>
#include <vector>

#include "kitbase/gen/lmutex.h"
#include "platform/coreaudio/inputunit.h"

namespace ca {

class NullInputUnit;

class NullInputUnitComponent : public InputUnitComponent {
public:
    struct Device {
        // The device's own format.
        uint32_t channels = 2;
        double rate = 44100;
        AudioValueRange bufferFrameSizes{15, 8192};
        // The device's 32-bit sample; silence when empty.
        std::function<int32_t(uint64_t frame, uint32_t channel)> signal;
    };

    enum Operation {
        kNewInstance,
        kEnableInput,
        kEnableOutput,
        kSetCurrentDevice,
        kSetClientFormat,
        kSetBufferFrameSize,
        kSetInputCallback,
        kInitialize,
        kStart,
        kStop,
        kRender,
    };

    // What the last instance made was told (kept after it is gone).
    struct UnitRecord {
        bool inputEnabled = false;
        bool outputEnabled = true;
        AudioDeviceID device = kAudioObjectUnknown;
        AudioStreamBasicDescription client{};
        uint32_t bufferFrames = 512;
        bool initialized = false;
        bool running = false;
        bool disposed = false;
        // Frames delivered since the last Start.
        uint64_t delivered = 0;
    };

    ~NullInputUnitComponent() override;

    // Devices not set here have the defaults of Device.
    void SetDevice(AudioDeviceID id, const Device& device);
    void SetAvailable(bool available);
    // Makes the operation fail with the status (kAudioHardwareNoError: works again).
    void Fail(Operation operation, OSStatus status);

    // Runs the input callback of the running unit with the frames, on the calling thread, and
    // gives its status; kAudioHardwareNotRunningError when no unit runs. hostTime: when the
    // first of them was captured (the time stamp's, 0 unknown). Frames the callback had no room
    // for (kAudioUnitErr_NoRoomForInput) are the next delivery's again, as a device's unit keeps
    // them.
    OSStatus Deliver(uint32_t frames, uint64_t hostTime = 0);
    UnitRecord LastUnit();
    // Instances made so far, and those not yet disposed.
    int InstancesMade();
    int InstancesAlive();

    bool IsAvailable() override;
    std::unique_ptr<InputUnit> NewInstance(OSStatus& status) override;

private:
    friend class NullInputUnit;
    OSStatus Failure(Operation operation) REQUIRES(mutex);
    Device DeviceOf(AudioDeviceID id) REQUIRES(mutex);

    // Guards everything below between the test's thread and the units' users; taken alone.
    LMutex mutex;
    bool available GUARDED_BY(mutex) = true;
    std::map<AudioDeviceID, Device> devices GUARDED_BY(mutex);
    std::map<Operation, OSStatus> failures GUARDED_BY(mutex);
    std::vector<NullInputUnit*> units GUARDED_BY(mutex);
    UnitRecord last GUARDED_BY(mutex);
    int made GUARDED_BY(mutex) = 0;
};

} // namespace ca
