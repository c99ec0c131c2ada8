#pragma once
// The scriptable audio hardware: devices and their properties are what the test sets, devices
// arrive and leave when the test says so, and any property of any device (or of the system) can
// be made to fail with a chosen status. Writes are recorded so that tests can read them back.

#include <atomic>
#include <functional>
#include <map>
#include <tuple>

#include "kitbase/gen/lmutex.h"

#include "platform/coreaudio/audiohardware.h"

namespace ca {

class NullAudioOutputUnit;

struct NullAudioDevice {
    std::string name;
    uint32_t transport = kAudioDeviceTransportTypeBuiltIn;
    uint32_t inputStreams = 0;
    uint32_t outputStreams = 0;
    // Channels of each stream, per side.
    std::vector<uint32_t> inputChannels;
    std::vector<uint32_t> outputChannels;
    // Element names of the input side, from element 1 (missing or empty: no name).
    std::vector<std::string> inputElementNames;
    // Elements (per side) that have a volume, and the scalars written to them.
    std::vector<uint32_t> outputVolumeElements{1, 2};
    std::vector<uint32_t> inputVolumeElements{1, 2};
    std::map<std::pair<uint32_t, uint32_t>, float> volume;
    std::map<std::pair<uint32_t, uint32_t>, bool> mute;
    // Channel labels of the preferred output layout.
    std::vector<uint32_t> layout{1, 2};
    double nominalRate = 44100;
    bool rateSettable = true;
    std::vector<AudioValueRange> availableRates{{44100, 44100}};

    // Shorthands for the usual shapes.
    static NullAudioDevice Output(const std::string& name, uint32_t transport, uint32_t channels = 2);
    static NullAudioDevice Input(const std::string& name, uint32_t transport, uint32_t channels = 2);
};

class NullAudioHardware : public AudioHardware {
public:
    // Adds a device at the end of the system's order; ids count from 100 and are never reused.
    AudioDeviceID AddDevice(const NullAudioDevice& device);
    void RemoveDevice(AudioDeviceID device);
    // A copy of the device as it stands (writes included); false when it is not there.
    bool GetDevice(AudioDeviceID device, NullAudioDevice& out);
    // Changes a device in place.
    void UpdateDevice(AudioDeviceID device, const std::function<void(NullAudioDevice&)>& change);
    // The system's defaults, as set by a test or through SetDefaultDevice.
    void SetDefault(AudioScope scope, AudioDeviceID device);
    AudioDeviceID Default(AudioScope scope);

    // Makes reads and writes of the property fail with the status (kAudioHardwareNoError: works
    // again). Device kAudioObjectUnknown addresses the system's own properties (the device list,
    // the defaults); scope global matches every scope.
    void Fail(AudioDeviceID device, AudioProperty property, AudioScope scope, OSStatus status);
    // Makes only writes of the property fail.
    void FailWrites(AudioDeviceID device, AudioProperty property, AudioScope scope, OSStatus status);

    OSStatus GetDevices(std::vector<AudioDeviceID>& devices) override;
    OSStatus GetDefaultDevice(AudioScope scope, AudioDeviceID& device) override;
    OSStatus SetDefaultDevice(AudioScope scope, AudioDeviceID device) override;
    OSStatus GetDeviceName(AudioDeviceID device, AudioScope scope, std::string& name) override;
    OSStatus GetStreamCount(AudioDeviceID device, AudioScope scope, uint32_t& streams) override;
    OSStatus GetTransportType(AudioDeviceID device, AudioScope scope, uint32_t& transport) override;
    bool HasVolume(AudioDeviceID device, AudioScope scope, uint32_t element) override;
    OSStatus GetVolumeScalar(AudioDeviceID device, AudioScope scope, uint32_t element, float& scalar) override;
    OSStatus SetVolumeScalar(AudioDeviceID device, AudioScope scope, uint32_t element, float scalar) override;
    OSStatus GetMute(AudioDeviceID device, AudioScope scope, uint32_t element, bool& muted) override;
    OSStatus SetMute(AudioDeviceID device, AudioScope scope, uint32_t element, bool muted) override;
    OSStatus GetPreferredChannelLayout(AudioDeviceID device, AudioScope scope,
                                       std::vector<uint32_t>& channelLabels) override;
    OSStatus GetNominalSampleRate(AudioDeviceID device, AudioScope scope, double& rate) override;
    OSStatus IsNominalSampleRateSettable(AudioDeviceID device, AudioScope scope, bool& settable) override;
    OSStatus SetNominalSampleRate(AudioDeviceID device, AudioScope scope, double rate) override;
    OSStatus GetAvailableNominalSampleRates(AudioDeviceID device, AudioScope scope,
                                            std::vector<AudioValueRange>& ranges) override;
    OSStatus GetStreamConfiguration(AudioDeviceID device, AudioScope scope,
                                    std::vector<uint32_t>& channelsPerBuffer) override;
    OSStatus GetElementName(AudioDeviceID device, AudioScope scope, uint32_t element, std::string& name) override;
    // Told on the thread that adds or removes the device, after the change.
    uint64_t AddDeviceChangeListener(AudioDeviceChangeListener listener) override;
    void RemoveDeviceChangeListener(uint64_t token) override;
    // What IsRunning answers (a test plays a sound server that went away).
    bool IsRunning() override { return running.load(); }
    uint64_t GetTimesLost() override { return timesLost.load(); }
    uint64_t GetTimesUnanswered() override { return timesUnanswered.load(); }
    std::atomic<bool> running{true};
    std::atomic<uint64_t> timesLost{0};
    std::atomic<uint64_t> timesUnanswered{0};
    // What GetQueuedAtLossNs answers; the device watched last (WatchPlaybackQueue).
    uint64_t GetQueuedAtLossNs() override { return queuedAtLossNs.load(); }
    void WatchPlaybackQueue(const std::string& deviceName) override;
    std::string WatchedPlaybackQueue();
    std::atomic<uint64_t> queuedAtLossNs{0};

    // HAL output units (nullaudiooutputunit.h). Opening fails with the status set by
    // FailOutputUnitOpen (kAudioHardwareNoError: units open again).
    OSStatus NewOutputUnit(std::unique_ptr<AudioOutputUnit>& unit) override;
    void FailOutputUnitOpen(OSStatus status);
    // Makes a property or step of every unit (AudioUnitProperty) fail with the status.
    void FailOutputUnit(uint32_t selector, OSStatus status);
    OSStatus OutputUnitFailure(uint32_t selector);
    // The unit opened last, while it is open (null once closed); units open now and ever opened.
    NullAudioOutputUnit* LastOutputUnit();
    int OutputUnitsOpen();
    int OutputUnitsOpened();
    // A unit tells its closing, with what it played, holding unitLifetime: no pull reaches it
    // once it has left the list.
    void OutputUnitClosed(NullAudioOutputUnit* unit, const std::vector<int32_t>& played)
        REQUIRES(unitLifetime);
    // Pulls from the unit opened last, which cannot close meanwhile (a test's device thread
    // while the code under test may close the unit); false when none is open or it is stopped.
    bool PullLastOutputUnit(uint32_t frames) EXCLUDES(unitLifetime);
    // What the units closed so far played, in the order they closed (interleaved device outputs).
    std::vector<int32_t> PlayedByClosedUnits();
    // The units open now lose their connection to the device, as when a sound server ends: they
    // stop, play nothing and cannot start again (IsConnectionLost). Units opened later work.
    void LoseOutputUnits() EXCLUDES(unitLifetime);
    // Held from a unit's lookup through its pull, and by a closing unit while it leaves the list;
    // taken before mutex and before the units' own.
    LMutex unitLifetime ACQUIRED_BEFORE(mutex);

private:
    // The status of an access: an injected failure, a missing device, or success with the device.
    OSStatus Access(AudioDeviceID device, AudioProperty property, AudioScope scope, bool write,
                    NullAudioDevice** found) REQUIRES(mutex);

    // Runs the access on the device under the lock, unless the access fails.
    template <class F>
    OSStatus With(AudioDeviceID device, AudioProperty property, AudioScope scope, bool write, F access)
    {
        LMutexLocker hold(mutex);
        NullAudioDevice* d = nullptr;
        OSStatus status = Access(device, property, scope, write, &d);
        return status == kAudioHardwareNoError ? access(*d) : status;
    }

    void Tell(const AudioDeviceChange& change);

    // Guards the devices, the defaults, the failures and the units; taken after unitLifetime.
    LMutex mutex;
    std::string watchedQueue GUARDED_BY(mutex);
    // Held while listeners are told, so that a removal waits for a call in progress; never
    // together with mutex.
    LRecursiveMutex listenerMutex;
    std::map<uint64_t, AudioDeviceChangeListener> listeners GUARDED_BY(listenerMutex);
    uint64_t nextListener GUARDED_BY(listenerMutex) = 1;
    std::vector<std::pair<AudioDeviceID, NullAudioDevice>> devices GUARDED_BY(mutex);
    AudioDeviceID nextId GUARDED_BY(mutex) = 100;
    AudioDeviceID defaultOutput GUARDED_BY(mutex) = kAudioObjectUnknown;
    AudioDeviceID defaultInput GUARDED_BY(mutex) = kAudioObjectUnknown;
    std::map<std::tuple<AudioDeviceID, uint32_t, uint32_t>, OSStatus> failures GUARDED_BY(mutex);
    std::map<std::tuple<AudioDeviceID, uint32_t, uint32_t>, OSStatus> writeFailures GUARDED_BY(mutex);
    OSStatus unitOpenFailure GUARDED_BY(mutex) = kAudioHardwareNoError;
    std::map<uint32_t, OSStatus> unitFailures GUARDED_BY(mutex);
    std::vector<NullAudioOutputUnit*> openUnits GUARDED_BY(mutex);
    std::vector<int32_t> closedPlayed GUARDED_BY(mutex);
    int unitsOpened GUARDED_BY(mutex) = 0;
};

} // namespace ca
