#pragma once
// The audio hardware service: what the class library asks of the system's sound devices. A
// device is a 32-bit id; properties are read and written per scope (global, input, output) and,
// where it matters, per element (0 is the master, 1.. are the channels). Every call returns a
// status: kAudioHardwareNoError or the reason it failed; nothing throws.
//
// Two backends: the sound server (PulseAudio client library) and a scriptable in-process one for
// tests (nullaudiohardware.h). One backend serves the process at a time; calls may come from any
// thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/coreaudio/ownstream.h"

namespace ca {

typedef int32_t OSStatus;
typedef uint32_t AudioObjectID;
typedef AudioObjectID AudioDeviceID;

// Four-character codes, as the system writes them.
constexpr uint32_t FourCC(const char (&c)[5])
{
    return (uint32_t(uint8_t(c[0])) << 24) | (uint32_t(uint8_t(c[1])) << 16) | (uint32_t(uint8_t(c[2])) << 8) |
           uint32_t(uint8_t(c[3]));
}

// No device.
constexpr AudioObjectID kAudioObjectUnknown = 0;

// Statuses.
constexpr OSStatus kAudioHardwareNoError = 0;
constexpr OSStatus kAudioHardwareNotRunningError = OSStatus(FourCC("stop"));
constexpr OSStatus kAudioHardwareUnspecifiedError = OSStatus(FourCC("what"));
constexpr OSStatus kAudioHardwareUnknownPropertyError = OSStatus(FourCC("who?"));
constexpr OSStatus kAudioHardwareIllegalOperationError = OSStatus(FourCC("nope"));
constexpr OSStatus kAudioHardwareBadObjectError = OSStatus(FourCC("!obj"));
constexpr OSStatus kAudioHardwareUnsupportedOperationError = OSStatus(FourCC("unop"));

enum AudioScope : uint32_t {
    kAudioObjectPropertyScopeGlobal = FourCC("glob"),
    kAudioObjectPropertyScopeInput = FourCC("inpt"),
    kAudioObjectPropertyScopeOutput = FourCC("outp"),
};

constexpr uint32_t kAudioObjectPropertyElementMaster = 0;

// The properties, by the selector that names them (used to inject failures and in traces).
enum AudioProperty : uint32_t {
    kAudioHardwarePropertyDevices = FourCC("dev#"),
    kAudioHardwarePropertyDefaultOutputDevice = FourCC("dOut"),
    kAudioHardwarePropertyDefaultInputDevice = FourCC("dIn "),
    kAudioDevicePropertyDeviceName = FourCC("name"),
    kAudioDevicePropertyStreams = FourCC("stm#"),
    kAudioDevicePropertyTransportType = FourCC("tran"),
    kAudioDevicePropertyVolumeScalar = FourCC("volm"),
    kAudioDevicePropertyMute = FourCC("mute"),
    kAudioDevicePropertyPreferredChannelLayout = FourCC("srnd"),
    kAudioDevicePropertyNominalSampleRate = FourCC("nsrt"),
    kAudioDevicePropertyAvailableNominalSampleRates = FourCC("nsr#"),
    kAudioDevicePropertyStreamConfiguration = FourCC("slay"),
    kAudioObjectPropertyElementName = FourCC("lchn"),
};

// How a device is attached.
enum AudioTransportType : uint32_t {
    kAudioDeviceTransportTypeUnknown = 0,
    kAudioDeviceTransportTypeBuiltIn = FourCC("bltn"),
    kAudioDeviceTransportTypeAggregate = FourCC("grup"),
    kAudioDeviceTransportTypeVirtual = FourCC("virt"),
    kAudioDeviceTransportTypePCI = FourCC("pci "),
    kAudioDeviceTransportTypeUSB = FourCC("usb "),
    kAudioDeviceTransportTypeFireWire = FourCC("1394"),
    kAudioDeviceTransportTypeBluetooth = FourCC("blue"),
};

// One range of nominal sample rates a device offers.
struct AudioValueRange {
    double mMinimum = 0;
    double mMaximum = 0;
};

class AudioOutputUnit;

// A device arrived or left: its id, name and transport as they were when it came or went.
struct AudioDeviceChange {
    AudioDeviceID device = kAudioObjectUnknown;
    bool arrived = false;
    std::string name;
    uint32_t transport = kAudioDeviceTransportTypeUnknown;
};
using AudioDeviceChangeListener = std::function<void(const AudioDeviceChange& change)>;

// The device side of the system. Every scope-taking call answers for that side of the device.
class AudioHardware {
public:
    virtual ~AudioHardware() = default;

    // Every device of the system, inputs and outputs alike, in the system's order.
    virtual OSStatus GetDevices(std::vector<AudioDeviceID>& devices) = 0;
    // The default output (scope output) or input (scope input) device.
    virtual OSStatus GetDefaultDevice(AudioScope scope, AudioDeviceID& device) = 0;
    virtual OSStatus SetDefaultDevice(AudioScope scope, AudioDeviceID device) = 0;

    virtual OSStatus GetDeviceName(AudioDeviceID device, AudioScope scope, std::string& name) = 0;
    // The number of streams on that side of the device (0: the device has no such side).
    virtual OSStatus GetStreamCount(AudioDeviceID device, AudioScope scope, uint32_t& streams) = 0;
    virtual OSStatus GetTransportType(AudioDeviceID device, AudioScope scope, uint32_t& transport) = 0;

    // Whether the element has a volume; the scalar runs from 0 (silent) to 1 (full).
    virtual bool HasVolume(AudioDeviceID device, AudioScope scope, uint32_t element) = 0;
    virtual OSStatus GetVolumeScalar(AudioDeviceID device, AudioScope scope, uint32_t element, float& scalar) = 0;
    virtual OSStatus SetVolumeScalar(AudioDeviceID device, AudioScope scope, uint32_t element, float scalar) = 0;
    virtual OSStatus GetMute(AudioDeviceID device, AudioScope scope, uint32_t element, bool& muted) = 0;
    virtual OSStatus SetMute(AudioDeviceID device, AudioScope scope, uint32_t element, bool muted) = 0;

    // The channel descriptions of the device's preferred layout, one label per channel.
    virtual OSStatus GetPreferredChannelLayout(AudioDeviceID device, AudioScope scope,
                                               std::vector<uint32_t>& channelLabels) = 0;

    virtual OSStatus GetNominalSampleRate(AudioDeviceID device, AudioScope scope, double& rate) = 0;
    virtual OSStatus IsNominalSampleRateSettable(AudioDeviceID device, AudioScope scope, bool& settable) = 0;
    virtual OSStatus SetNominalSampleRate(AudioDeviceID device, AudioScope scope, double rate) = 0;
    virtual OSStatus GetAvailableNominalSampleRates(AudioDeviceID device, AudioScope scope,
                                                    std::vector<AudioValueRange>& ranges) = 0;

    // The channel count of each buffer (stream) on that side of the device.
    virtual OSStatus GetStreamConfiguration(AudioDeviceID device, AudioScope scope,
                                            std::vector<uint32_t>& channelsPerBuffer) = 0;
    // The name of an element (a channel, from 1); empty when it has none.
    virtual OSStatus GetElementName(AudioDeviceID device, AudioScope scope, uint32_t element, std::string& name) = 0;

    // A new HAL output unit (audiooutputunit.h); a backend without one answers
    // kAudioUnitErr_NoComponent.
    virtual OSStatus NewOutputUnit(std::unique_ptr<AudioOutputUnit>& unit);

    // Devices arriving and leaving are told to the listener, on any thread, until it is removed
    // (the removal waits for a call in progress). 0 when the backend cannot tell.
    virtual uint64_t AddDeviceChangeListener(AudioDeviceChangeListener listener)
    {
        (void)listener;
        return 0;
    }
    virtual void RemoveDeviceChangeListener(uint64_t token) { (void)token; }

    // Whether the sound system answers now (a sound server that ended or restarts does not), and
    // how many times it went away since the backend was made.
    virtual bool IsRunning() { return true; }
    virtual uint64_t GetTimesLost() { return 0; }
    // How many times the sound system was there but did not answer in time (it was stopped or
    // hung): the call failed after a few seconds rather than waiting for it, and for a while
    // after that calls fail at once while the backend waits for it to answer again.
    virtual uint64_t GetTimesUnanswered() { return 0; }

    // While watched (a device's name, as GetDeviceName gives it; empty: no longer), the backend
    // looks a few times a second, without making the caller wait, how much sound the other
    // programs playing into that output device have handed the sound system and it has not
    // played yet (each stream's buffer and the device's latency; the largest of them): what a
    // sound system that goes away takes with it. GetQueuedAtLossNs: that figure before it last
    // went away, the smaller of the last two looks (what it held at least; 0: unknown, or
    // nothing was queued).
    virtual void WatchPlaybackQueue(const std::string& deviceName) { (void)deviceName; }
    virtual uint64_t GetQueuedAtLossNs() { return 0; }
};

// The backend that serves the process: the sound server's, made on first use, unless one was
// installed.
AudioHardware& System();
// The same backend, shared, for a caller that must keep it while it listens.
std::shared_ptr<AudioHardware> SharedSystem();
// Installs a backend (null: back to the sound server's) and returns the one it replaces.
std::shared_ptr<AudioHardware> SetSystem(std::shared_ptr<AudioHardware> hardware);

// The sound server's backend, made afresh (tests talk to a server they started).
std::shared_ptr<AudioHardware> MakePulseAudioHardware();

} // namespace ca
