#pragma once
// The HAL input unit: the output unit of the audio hardware used the other way round, to record
// from an input device. The class library finds the component, makes an instance, enables the
// input side, selects the device, sets the format it wants the samples in (the client format)
// and the device's buffer size, registers an input callback and starts it. The callback runs on
// the unit's I/O thread whenever a buffer of input is ready; inside it, Render copies that
// buffer into the caller's memory.
//
// Two backends: the sound server (a PulseAudio record stream on a source) and a scriptable
// in-process one for tests (nullinputunit.h) that a test drives buffer by buffer on its own
// thread. One component serves the process at a time.

#include <cstdint>
#include <memory>

#include "platform/coreaudio/audiohardware.h"
#include "platform/coreaudio/audiooutputunit.h"

namespace ca {

// AudioTimeStamp, AURenderCallback and the stream and buffer types are the output unit's.

// Statuses of the input unit beside the output unit's.
constexpr OSStatus kAudioUnitErr_InvalidElement = -10877;
constexpr OSStatus kAudioUnitErr_NoConnection = -10876;
constexpr OSStatus kAudioUnitErr_TooManyFramesToProcess = -10874;
constexpr OSStatus kAudioComponentErr_InstanceInvalidated = -66749;
// An input callback's answer when it has no room for the buffer now: the unit keeps the buffer
// and offers it again a moment later, and what the device captures meanwhile waits (at the sound
// server) behind it, in order. Nothing waits on the I/O thread.
constexpr OSStatus kAudioUnitErr_NoRoomForInput = OSStatus(FourCC("room"));

// Buses (elements) of the unit.
constexpr uint32_t kInputBus = 1;
constexpr uint32_t kOutputBus = 0;

class InputUnit {
public:
    virtual ~InputUnit() = default;

    // Turns a side of the unit on or off: scope input, element 1 records; scope output,
    // element 0 plays.
    virtual OSStatus EnableIO(AudioScope scope, uint32_t element, bool enable) = 0;
    virtual OSStatus SetCurrentDevice(AudioDeviceID device) = 0;
    // Scope input, element 1: the device's own format. Scope output, element 1: the format the
    // samples are rendered in (interleaved linear PCM; 32-bit signed integers).
    virtual OSStatus GetStreamFormat(AudioScope scope, uint32_t element, AudioStreamBasicDescription& format) = 0;
    virtual OSStatus SetStreamFormat(AudioScope scope, uint32_t element, const AudioStreamBasicDescription& format) = 0;
    // The device's I/O buffer size in frames, and the sizes it accepts.
    virtual OSStatus GetBufferFrameSizeRange(AudioValueRange& range) = 0;
    virtual OSStatus SetBufferFrameSize(uint32_t frames) = 0;
    virtual OSStatus GetBufferFrameSize(uint32_t& frames) = 0;
    virtual OSStatus SetInputCallback(AURenderCallback callback, void* refCon) = 0;

    virtual OSStatus Initialize() = 0;
    virtual OSStatus Uninitialize() = 0;
    virtual OSStatus Reset(AudioScope scope, uint32_t element) = 0;
    // After Start the callback runs on the I/O thread; Stop returns once it no longer runs.
    virtual OSStatus Start() = 0;
    virtual OSStatus Stop() = 0;

    // Inside the input callback only: renders the callback's frames from the input bus into the
    // first buffer of data, whose byte size must hold them.
    virtual OSStatus Render(uint32_t* ioActionFlags, const AudioTimeStamp* timeStamp, uint32_t bus, uint32_t frames,
                            AudioBufferList* data) = 0;

    // Frames the device captured that were lost before the unit could take them (they waited
    // at the sound server for longer than it keeps them, and came as a hole, which the unit
    // hands on as silence), since the unit was made; any thread. A backend that loses nothing
    // answers 0.
    virtual uint64_t GetFramesLost() { return 0; }
};

class InputUnitComponent {
public:
    virtual ~InputUnitComponent() = default;
    // False when the system has no such component.
    virtual bool IsAvailable() { return true; }
    // A new instance, or null with the reason in status.
    virtual std::unique_ptr<InputUnit> NewInstance(OSStatus& status) = 0;
};

// The component serving the process: the sound server's unless one was installed; null when it
// is not available.
InputUnitComponent* FindInputUnitComponent();
// Installs a component (null: back to the sound server's) and returns the one it replaces.
// Tests replace it only while no unit is in use.
std::shared_ptr<InputUnitComponent> SetInputUnitComponent(std::shared_ptr<InputUnitComponent> component);
std::shared_ptr<InputUnitComponent> MakePulseAudioInputUnitComponent();

} // namespace ca
