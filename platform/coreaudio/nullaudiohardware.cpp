/*
 * Simulates audio hardware in memory, so that tests can add, change and remove devices and make
 * chosen calls fail. The devices, defaults and planned failures share one mutex; the listeners
 * have a recursive one of their own. Adding or removing a device changes the list under the first
 * and tells the listeners only after releasing it, so they may call back into this object. The
 * property calls look up planned failures before they touch a device.
 */
#include "platform/coreaudio/nullaudiohardware.h"

#include <functional>

namespace ca {

// Describes a device with one output stream whose channels share a single buffer: 2 channels give
// outputChannels {2} and a layout of two zero labels.
NullAudioDevice NullAudioDevice::Output(const std::string& name, uint32_t transport, uint32_t channels)
{
    NullAudioDevice d;
    d.name = name;
    d.transport = transport;
    d.outputStreams = 1;
    d.outputChannels = {channels};
    d.layout.assign(channels, 0);
    return d;
}

NullAudioDevice NullAudioDevice::Input(const std::string& name, uint32_t transport, uint32_t channels)
{
    NullAudioDevice d;
    d.name = name;
    d.transport = transport;
    d.inputStreams = 1;
    d.inputChannels = {channels};
    return d;
}

// Ids only count up, so the id of a removed device is not given to a later one.
AudioDeviceID NullAudioHardware::AddDevice(const NullAudioDevice& device)
{
    AudioDeviceID id;
    {
        LMutexLocker hold(mutex);
        id = nextId++;
        devices.emplace_back(id, device);
    }
    Tell(AudioDeviceChange{id, true, device.name, device.transport});
    return id;
}

void NullAudioHardware::RemoveDevice(AudioDeviceID device)
{
    AudioDeviceChange change;
    {
        LMutexLocker hold(mutex);
        for (auto it = devices.begin(); it != devices.end(); ++it)
            if (it->first == device) {
                change = AudioDeviceChange{device, false, it->second.name, it->second.transport};
                devices.erase(it);
                // The erase has made the iterator invalid, so the loop must end here.
                break;
            }
        // A removed default leaves the system without one, until the test names another.
        if (defaultOutput == device)
            defaultOutput = kAudioObjectUnknown;
        if (defaultInput == device)
            defaultInput = kAudioObjectUnknown;
    }
    // Relies on a newly made AudioDeviceChange carrying kAudioObjectUnknown: for an id that was
    // not found, nobody is told.
    if (change.device != kAudioObjectUnknown)
        Tell(change);
}

void NullAudioHardware::WatchPlaybackQueue(const std::string& deviceName)
{
    LMutexLocker hold(mutex);
    watchedQueue = deviceName;
}

std::string NullAudioHardware::WatchedPlaybackQueue()
{
    LMutexLocker hold(mutex);
    return watchedQueue;
}

// The listener hears of later changes only, not of devices already present. The token is what
// RemoveDeviceChangeListener takes.
uint64_t NullAudioHardware::AddDeviceChangeListener(AudioDeviceChangeListener listener)
{
    LRecursiveMutexLocker hold(listenerMutex);
    uint64_t token = nextListener++;
    listeners[token] = std::move(listener);
    return token;
}

// Tell holds the same mutex while it calls listeners, so a removal from another thread waits for
// that round to finish, and the listener is not running once this returns. A listener may remove
// itself because the mutex is recursive.
void NullAudioHardware::RemoveDeviceChangeListener(uint64_t token)
{
    LRecursiveMutexLocker hold(listenerMutex);
    listeners.erase(token);
}

void NullAudioHardware::Tell(const AudioDeviceChange& change)
{
    LRecursiveMutexLocker hold(listenerMutex);
    // A copy: a listener may remove itself.
    std::map<uint64_t, AudioDeviceChangeListener> now = listeners;
    // The lookup in the live map skips a listener that an earlier one removed during this round.
    // One added meanwhile is not in the copy and waits for the next change.
    for (auto& entry : now)
        if (listeners.count(entry.first))
            entry.second(change);
}

// Hands out a copy, so later changes to the device do not show in it. When the id is unknown, out
// is left alone.
bool NullAudioHardware::GetDevice(AudioDeviceID device, NullAudioDevice& out)
{
    LMutexLocker hold(mutex);
    for (auto& d : devices)
        if (d.first == device) {
            out = d.second;
            return true;
        }
    return false;
}

// The function runs with the mutex held, so it must not call methods of this object that lock it.
// An unknown id is ignored, and listeners are not told of the change.
void NullAudioHardware::UpdateDevice(AudioDeviceID device, const std::function<void(NullAudioDevice&)>& change)
{
    LMutexLocker hold(mutex);
    for (auto& d : devices)
        if (d.first == device)
            change(d.second);
}

// Sets the default without any checks, unlike SetDefaultDevice, which can fail. Every scope other
// than input means the output side.
void NullAudioHardware::SetDefault(AudioScope scope, AudioDeviceID device)
{
    LMutexLocker hold(mutex);
    (scope == kAudioObjectPropertyScopeInput ? defaultInput : defaultOutput) = device;
}

AudioDeviceID NullAudioHardware::Default(AudioScope scope)
{
    LMutexLocker hold(mutex);
    return scope == kAudioObjectPropertyScopeInput ? defaultInput : defaultOutput;
}

// Plans a failure for both reads and writes of one property; kAudioHardwareNoError takes it back.
// System-wide properties, such as the device list, are planned under kAudioObjectUnknown.
void NullAudioHardware::Fail(AudioDeviceID device, AudioProperty property, AudioScope scope, OSStatus status)
{
    LMutexLocker hold(mutex);
    auto key = std::make_tuple(device, uint32_t(property), uint32_t(scope));
    if (status == kAudioHardwareNoError)
        failures.erase(key);
    else
        failures[key] = status;
}

// Like Fail, but reads of the property go on working.
void NullAudioHardware::FailWrites(AudioDeviceID device, AudioProperty property, AudioScope scope, OSStatus status)
{
    LMutexLocker hold(mutex);
    auto key = std::make_tuple(device, uint32_t(property), uint32_t(scope));
    if (status == kAudioHardwareNoError)
        writeFailures.erase(key);
    else
        writeFailures[key] = status;
}

// Decides whether a call may go on and finds its device. The caller must hold the mutex, and the
// pointer it gets points into the device list, so it is good only while the mutex is held. Pass
// null for found when the property belongs to the system rather than to a device.
OSStatus NullAudioHardware::Access(AudioDeviceID device, AudioProperty property, AudioScope scope, bool write,
                                   NullAudioDevice** found)
{
    // A failure planned for the global scope applies to every scope: a mute failure planned there
    // also stops a request for the input side. The scope asked for is looked up first, so its own
    // status wins when both exist.
    for (uint32_t s : {uint32_t(scope), uint32_t(kAudioObjectPropertyScopeGlobal)}) {
        auto key = std::make_tuple(device, uint32_t(property), s);
        auto f = failures.find(key);
        if (f != failures.end())
            return f->second;
        if (write) {
            auto w = writeFailures.find(key);
            if (w != writeFailures.end())
                return w->second;
        }
    }
    // Planned failures come before the device lookup, so they apply even to an id that is not in
    // the list.
    if (!found)
        return kAudioHardwareNoError;
    for (auto& d : devices)
        if (d.first == device) {
            *found = &d.second;
            return kAudioHardwareNoError;
        }
    return kAudioHardwareBadObjectError;
}

OSStatus NullAudioHardware::GetDevices(std::vector<AudioDeviceID>& out)
{
    LMutexLocker hold(mutex);
    // Checked before out is cleared, so a planned failure leaves the caller's list as it was.
    OSStatus status =
        Access(kAudioObjectUnknown, kAudioHardwarePropertyDevices, kAudioObjectPropertyScopeGlobal, false, nullptr);
    if (status != kAudioHardwareNoError)
        return status;
    out.clear();
    for (auto& d : devices)
        out.push_back(d.first);
    return kAudioHardwareNoError;
}

static AudioProperty DefaultProperty(AudioScope scope)
{
    return scope == kAudioObjectPropertyScopeInput ? kAudioHardwarePropertyDefaultInputDevice
                                                   : kAudioHardwarePropertyDefaultOutputDevice;
}

OSStatus NullAudioHardware::GetDefaultDevice(AudioScope scope, AudioDeviceID& device)
{
    LMutexLocker hold(mutex);
    // The default belongs to the system, hence the unknown object and no device to find.
    OSStatus status = Access(kAudioObjectUnknown, DefaultProperty(scope), kAudioObjectPropertyScopeGlobal, false, nullptr);
    if (status != kAudioHardwareNoError)
        return status;
    device = scope == kAudioObjectPropertyScopeInput ? defaultInput : defaultOutput;
    return kAudioHardwareNoError;
}

OSStatus NullAudioHardware::SetDefaultDevice(AudioScope scope, AudioDeviceID device)
{
    LMutexLocker hold(mutex);
    // Two refusals are possible: one planned for the system's property as a whole, and below one
    // planned for this device alone. The second lookup also turns down ids that are not in the
    // list.
    OSStatus status = Access(kAudioObjectUnknown, DefaultProperty(scope), kAudioObjectPropertyScopeGlobal, true, nullptr);
    if (status != kAudioHardwareNoError)
        return status;
    NullAudioDevice* d = nullptr;
    status = Access(device, DefaultProperty(scope), kAudioObjectPropertyScopeGlobal, true, &d);
    if (status != kAudioHardwareNoError)
        return status;
    // Only a device with that side can be the default of it.
    if ((scope == kAudioObjectPropertyScopeInput ? d->inputStreams : d->outputStreams) == 0)
        return kAudioHardwareIllegalOperationError;
    (scope == kAudioObjectPropertyScopeInput ? defaultInput : defaultOutput) = device;
    return kAudioHardwareNoError;
}

OSStatus NullAudioHardware::GetDeviceName(AudioDeviceID device, AudioScope scope, std::string& name)
{
    return With(device, kAudioDevicePropertyDeviceName, scope, false, [&](NullAudioDevice& d) {
        name = d.name;
        return kAudioHardwareNoError;
    });
}

OSStatus NullAudioHardware::GetStreamCount(AudioDeviceID device, AudioScope scope, uint32_t& streams)
{
    return With(device, kAudioDevicePropertyStreams, scope, false, [&](NullAudioDevice& d) {
        // A scope that is neither input nor output counts both sides: one input and one output
        // stream give 2.
        streams = scope == kAudioObjectPropertyScopeInput    ? d.inputStreams
                  : scope == kAudioObjectPropertyScopeOutput ? d.outputStreams
                                                             : d.inputStreams + d.outputStreams;
        return kAudioHardwareNoError;
    });
}

OSStatus NullAudioHardware::GetTransportType(AudioDeviceID device, AudioScope scope, uint32_t& transport)
{
    return With(device, kAudioDevicePropertyTransportType, scope, false, [&](NullAudioDevice& d) {
        transport = d.transport;
        return kAudioHardwareNoError;
    });
}

// Every scope other than input is answered from the output elements.
static bool HasElement(const NullAudioDevice& d, AudioScope scope, uint32_t element)
{
    const auto& elements = scope == kAudioObjectPropertyScopeInput ? d.inputVolumeElements : d.outputVolumeElements;
    for (uint32_t e : elements)
        if (e == element)
            return true;
    return false;
}

// Any error reads as having no volume, not only a missing element.
bool NullAudioHardware::HasVolume(AudioDeviceID device, AudioScope scope, uint32_t element)
{
    return With(device, kAudioDevicePropertyVolumeScalar, scope, false, [&](NullAudioDevice& d) {
               return HasElement(d, scope, element) ? kAudioHardwareNoError : kAudioHardwareUnknownPropertyError;
           }) == kAudioHardwareNoError;
}

OSStatus NullAudioHardware::GetVolumeScalar(AudioDeviceID device, AudioScope scope, uint32_t element, float& scalar)
{
    return With(device, kAudioDevicePropertyVolumeScalar, scope, false, [&](NullAudioDevice& d) {
        if (!HasElement(d, scope, element))
            return kAudioHardwareUnknownPropertyError;
        auto v = d.volume.find({uint32_t(scope), element});
        // An element whose volume was never set is at full volume.
        scalar = v == d.volume.end() ? 1.0f : v->second;
        return kAudioHardwareNoError;
    });
}

OSStatus NullAudioHardware::SetVolumeScalar(AudioDeviceID device, AudioScope scope, uint32_t element, float scalar)
{
    return With(device, kAudioDevicePropertyVolumeScalar, scope, true, [&](NullAudioDevice& d) {
        if (!HasElement(d, scope, element))
            return kAudioHardwareUnknownPropertyError;
        // Stored as given, without limiting it to a range.
        d.volume[{uint32_t(scope), element}] = scalar;
        return kAudioHardwareNoError;
    });
}

OSStatus NullAudioHardware::GetMute(AudioDeviceID device, AudioScope scope, uint32_t element, bool& muted)
{
    return With(device, kAudioDevicePropertyMute, scope, false, [&](NullAudioDevice& d) {
        auto m = d.mute.find({uint32_t(scope), element});
        // Never set means not muted. Unlike volume, mute is not tied to a list of elements, so any
        // element number is accepted.
        muted = m != d.mute.end() && m->second;
        return kAudioHardwareNoError;
    });
}

OSStatus NullAudioHardware::SetMute(AudioDeviceID device, AudioScope scope, uint32_t element, bool muted)
{
    return With(device, kAudioDevicePropertyMute, scope, true, [&](NullAudioDevice& d) {
        d.mute[{uint32_t(scope), element}] = muted;
        return kAudioHardwareNoError;
    });
}

OSStatus NullAudioHardware::GetPreferredChannelLayout(AudioDeviceID device, AudioScope scope,
                                                      std::vector<uint32_t>& channelLabels)
{
    return With(device, kAudioDevicePropertyPreferredChannelLayout, scope, false, [&](NullAudioDevice& d) {
        // The device has one layout, returned whatever the scope.
        channelLabels = d.layout;
        return kAudioHardwareNoError;
    });
}

OSStatus NullAudioHardware::GetNominalSampleRate(AudioDeviceID device, AudioScope scope, double& rate)
{
    return With(device, kAudioDevicePropertyNominalSampleRate, scope, false, [&](NullAudioDevice& d) {
        rate = d.nominalRate;
        return kAudioHardwareNoError;
    });
}

OSStatus NullAudioHardware::IsNominalSampleRateSettable(AudioDeviceID device, AudioScope scope, bool& settable)
{
    return With(device, kAudioDevicePropertyNominalSampleRate, scope, false, [&](NullAudioDevice& d) {
        settable = d.rateSettable;
        return kAudioHardwareNoError;
    });
}

OSStatus NullAudioHardware::SetNominalSampleRate(AudioDeviceID device, AudioScope scope, double rate)
{
    return With(device, kAudioDevicePropertyNominalSampleRate, scope, true, [&](NullAudioDevice& d) {
        // Only rateSettable decides; the new rate is not compared with availableRates.
        if (!d.rateSettable)
            return kAudioHardwareIllegalOperationError;
        d.nominalRate = rate;
        return kAudioHardwareNoError;
    });
}

OSStatus NullAudioHardware::GetAvailableNominalSampleRates(AudioDeviceID device, AudioScope scope,
                                                           std::vector<AudioValueRange>& ranges)
{
    return With(device, kAudioDevicePropertyAvailableNominalSampleRates, scope, false, [&](NullAudioDevice& d) {
        ranges = d.availableRates;
        return kAudioHardwareNoError;
    });
}

OSStatus NullAudioHardware::GetStreamConfiguration(AudioDeviceID device, AudioScope scope,
                                                   std::vector<uint32_t>& channelsPerBuffer)
{
    return With(device, kAudioDevicePropertyStreamConfiguration, scope, false, [&](NullAudioDevice& d) {
        // One entry per buffer, holding its channel count. Every scope other than input gets the
        // output side.
        channelsPerBuffer = scope == kAudioObjectPropertyScopeInput ? d.inputChannels : d.outputChannels;
        return kAudioHardwareNoError;
    });
}

OSStatus NullAudioHardware::GetElementName(AudioDeviceID device, AudioScope scope, uint32_t element, std::string& name)
{
    return With(device, kAudioObjectPropertyElementName, scope, false, [&](NullAudioDevice& d) {
        name.clear();
        // Elements count from 1 and the names from 0, so element 1 has the name at index 0.
        // Element 0, numbers past the end and scopes other than input succeed with an empty name.
        if (scope == kAudioObjectPropertyScopeInput && element >= 1 && element <= d.inputElementNames.size())
            name = d.inputElementNames[element - 1];
        return kAudioHardwareNoError;
    });
}

} // namespace ca
