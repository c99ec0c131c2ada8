#pragma once
// The HAL output unit: plays on one output device what a render callback hands it. The owner
// selects the device, installs the stream format it will render (input scope, element 0), the
// channel map (for each device output, the rendered channel it plays; -1 silence) and the render
// callback, initialises the unit and starts it. From Start to Stop the unit calls the callback
// on its own I/O thread for each slice the device needs (or, owner-serviced, on the owner's
// thread within Service); once Stop (or Uninitialize, or the unit's destruction) has returned,
// no callback runs any more. Closing the unit is destroying it.
//
// Units are made by the process's audio hardware backend (audiohardware.h): the sound server's
// plays through a playback stream on the chosen sink; the scriptable one renders when the test
// pulls (nullaudiooutputunit.h).

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/coreaudio/audiohardware.h"

namespace ca {

// Statuses of the unit.
constexpr OSStatus kAudioUnitErr_NoComponent = OSStatus(FourCC("!cmp"));
constexpr OSStatus kAudioUnitErr_InvalidProperty = -10879;
constexpr OSStatus kAudioUnitErr_InvalidParameter = -10878;
constexpr OSStatus kAudioUnitErr_Uninitialized = -10867;
constexpr OSStatus kAudioUnitErr_FormatNotSupported = -10868;
constexpr OSStatus kAudioUnitErr_CannotDoInCurrentContext = -10863;

// The unit's properties, by selector (for failure injection and traces).
enum AudioUnitProperty : uint32_t {
    kAudioOutputUnitProperty_CurrentDevice = 2000,
    kAudioUnitProperty_StreamFormat = 8,
    kAudioUnitProperty_SetRenderCallback = 23,
    kAudioOutputUnitProperty_ChannelMap = 2002,
    kAudioUnitProperty_MaximumFramesPerSlice = 14,
    // Not properties, but steps that may fail likewise.
    kAudioUnitStep_Initialize = FourCC("init"),
    kAudioUnitStep_Start = FourCC("strt"),
};

constexpr uint32_t kAudioFormatLinearPCM = FourCC("lpcm");
constexpr uint32_t kAudioFormatFlagIsFloat = 0x1;
constexpr uint32_t kAudioFormatFlagIsSignedInteger = 0x4;
constexpr uint32_t kAudioFormatFlagIsPacked = 0x8;
constexpr uint32_t kAudioFormatFlagIsNonInterleaved = 0x20;

struct AudioStreamBasicDescription {
    double mSampleRate = 0;
    uint32_t mFormatID = 0;
    uint32_t mFormatFlags = 0;
    uint32_t mBytesPerPacket = 0;
    uint32_t mFramesPerPacket = 0;
    uint32_t mBytesPerFrame = 0;
    uint32_t mChannelsPerFrame = 0;
    uint32_t mBitsPerChannel = 0;
    uint32_t mReserved = 0;
};

struct AudioBuffer {
    uint32_t mNumberChannels = 0;
    // On entry the bytes the buffer holds; the callback sets the bytes it rendered.
    uint32_t mDataByteSize = 0;
    void* mData = nullptr;
};

// One interleaved buffer is all the output unit renders into.
struct AudioBufferList {
    uint32_t mNumberBuffers = 1;
    AudioBuffer mBuffers[1];
};

struct AudioTimeStamp {
    // Frames the unit has asked for since it started.
    double mSampleTime = 0;
    // Input units: when the buffer's first frame was captured, in nanoseconds of the system's
    // monotonic clock; 0 when the unit cannot tell.
    uint64_t mHostTime = 0;
};

typedef uint32_t AudioUnitRenderActionFlags;
// Renders inNumberFrames frames into ioData on the unit's I/O thread.
typedef OSStatus (*AURenderCallback)(void* inRefCon, AudioUnitRenderActionFlags* ioActionFlags,
                                     const AudioTimeStamp* inTimeStamp, uint32_t inBusNumber,
                                     uint32_t inNumberFrames, AudioBufferList* ioData);

class AudioOutputUnit {
public:
    virtual ~AudioOutputUnit() = default;

    virtual OSStatus SetCurrentDevice(AudioDeviceID device) = 0;
    virtual OSStatus GetCurrentDevice(AudioDeviceID& device) = 0;
    // Input scope: what the callback renders; output scope: what the device plays.
    virtual OSStatus GetStreamFormat(AudioScope scope, uint32_t element, AudioStreamBasicDescription& format) = 0;
    virtual OSStatus SetStreamFormat(AudioScope scope, uint32_t element, const AudioStreamBasicDescription& format) = 0;
    virtual OSStatus SetRenderCallback(AURenderCallback callback, void* refCon) = 0;
    // One entry per device output channel.
    virtual OSStatus GetChannelMap(std::vector<int32_t>& map) = 0;
    virtual OSStatus SetChannelMap(const std::vector<int32_t>& map) = 0;
    virtual OSStatus GetMaximumFramesPerSlice(uint32_t& frames) = 0;

    virtual OSStatus Initialize() = 0;
    virtual OSStatus Uninitialize() = 0;
    // Drops what the scope has buffered.
    virtual OSStatus Reset(AudioScope scope, uint32_t element) = 0;
    virtual OSStatus Start() = 0;
    virtual OSStatus Stop() = 0;

    // Before Initialize: whether the owner hands the device its frames itself (Service) rather
    // than the unit's I/O thread asking for them as the device plays. The render callback then
    // runs only within Service and Start, on the calling thread, and is asked only for frames the
    // owner said it has. A backend without that choice keeps its own thread, and Service does
    // nothing there.
    virtual OSStatus SetOwnerServiced(bool on)
    {
        (void)on;
        return kAudioHardwareNoError;
    }
    // Owner-serviced, between Start and Stop: takes in what the device said since the last call
    // and renders up to `frames` frames (what the owner has ready), as many as it has room for.
    virtual void Service(uint32_t frames) { (void)frames; }

    // Whether the initialised unit's connection to its device has gone (its sound server ended,
    // or was restarted, since Initialize): such a unit plays nothing and cannot start again.
    // Only a new unit reaches the server that is there now. A backend whose units never lose
    // their device answers false.
    virtual bool IsConnectionLost() { return false; }
};

// Opens a HAL output unit of the process's backend; kAudioUnitErr_NoComponent when it has none.
OSStatus OpenOutputUnit(std::unique_ptr<AudioOutputUnit>& unit);

// One pull from a unit's render callback, as each backend makes it: frames of 32-bit samples,
// channels to a frame, into the bytes at data, stamped with the sample time. The bytes the
// callback says it filled (at most bytes).
uint32_t PullRenderCallback(AURenderCallback callback, void* refCon, double sampleTime, uint32_t frames,
                            uint32_t channels, void* data, uint32_t bytes);

} // namespace ca
