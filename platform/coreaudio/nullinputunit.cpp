/*
 * Simulates input units that record from made-up devices, whose samples come from a signal
 * function. Deliver takes the component's lock, finds the newest running unit and runs its input
 * callback, which calls Render to have its buffer filled. A unit needs input enabled and a device
 * before Initialize, and Initialize before Start, while the client format and the enabled buses
 * can change only when it is not initialised. Units share the component's mutex, and the latest
 * one copies its record there after changes, so its state can be read even once it is gone.
 */
#include "platform/coreaudio/nullinputunit.h"

#include <algorithm>

namespace ca {

// Every call takes the component's lock, except Render, which runs inside Deliver with the
// lock already held.
class NullInputUnit : public InputUnit {
public:
    NullInputUnit(NullInputUnitComponent& owner, int number) : component(owner), serial(number) {}

    ~NullInputUnit() override
    {
        // Waits for a delivery in progress. Once the unit is off the list below, Deliver can no
        // longer reach it.
        LMutexLocker hold(component.mutex);
        record.running = false;
        record.initialized = false;
        record.disposed = true;
        // Published with disposed set, so LastUnit can still tell how the latest unit ended.
        Publish();
        auto& units = component.units;
        units.erase(std::remove(units.begin(), units.end(), this), units.end());
    }

    OSStatus EnableIO(AudioScope scope, uint32_t element, bool enable) override
    {
        LMutexLocker hold(component.mutex);
        // Two pairs are accepted: the input scope on the input bus and the output scope on the
        // output bus. Recording needs the first.
        bool input = scope == kAudioObjectPropertyScopeInput && element == kInputBus;
        bool output = scope == kAudioObjectPropertyScopeOutput && element == kOutputBus;
        if (!input && !output)
            return kAudioUnitErr_InvalidElement;
        if (record.initialized)
            return kAudioUnitErr_CannotDoInCurrentContext;
        if (OSStatus s = component.Failure(input ? NullInputUnitComponent::kEnableInput
                                                 : NullInputUnitComponent::kEnableOutput))
            return s;
        (input ? record.inputEnabled : record.outputEnabled) = enable;
        Publish();
        return kAudioHardwareNoError;
    }

    OSStatus SetCurrentDevice(AudioDeviceID id) override
    {
        LMutexLocker hold(component.mutex);
        if (OSStatus s = component.Failure(NullInputUnitComponent::kSetCurrentDevice))
            return s;
        record.device = id;
        // This is a copy, so a later SetDevice for the same id reaches the unit only when the
        // device is set again. An id not registered gets a default Device and no error.
        device = component.DeviceOf(id);
        Publish();
        return kAudioHardwareNoError;
    }

    OSStatus GetStreamFormat(AudioScope scope, uint32_t element, AudioStreamBasicDescription& format) override
    {
        LMutexLocker hold(component.mutex);
        if (element != kInputBus)
            return kAudioUnitErr_InvalidElement;
        // The output scope of the input bus is the client's side. Until a client format is set it
        // reports the device's format, as the input scope does throughout.
        if (scope == kAudioObjectPropertyScopeOutput && record.client.mChannelsPerFrame) {
            format = record.client;
            return kAudioHardwareNoError;
        }
        format = AudioStreamBasicDescription{};
        format.mSampleRate = device.rate;
        format.mFormatID = kAudioFormatLinearPCM;
        format.mFormatFlags = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked;
        format.mChannelsPerFrame = device.channels;
        format.mBitsPerChannel = 32;
        format.mBytesPerFrame = format.mBytesPerPacket = 4 * device.channels;
        format.mFramesPerPacket = 1;
        return kAudioHardwareNoError;
    }

    OSStatus SetStreamFormat(AudioScope scope, uint32_t element, const AudioStreamBasicDescription& format) override
    {
        LMutexLocker hold(component.mutex);
        if (scope != kAudioObjectPropertyScopeOutput || element != kInputBus)
            return kAudioUnitErr_InvalidElement;
        if (record.initialized)
            return kAudioUnitErr_CannotDoInCurrentContext;
        if (OSStatus s = component.Failure(NullInputUnitComponent::kSetClientFormat))
            return s;
        // Render writes int32_t samples, hence signed 32-bit only. The float format that
        // GetStreamFormat reports for the device is refused here.
        if (format.mFormatID != kAudioFormatLinearPCM || format.mBitsPerChannel != 32 ||
            !(format.mFormatFlags & kAudioFormatFlagIsSignedInteger) || format.mChannelsPerFrame == 0 ||
            format.mSampleRate <= 0)
            return kAudioUnitErr_FormatNotSupported;
        record.client = format;
        Publish();
        return kAudioHardwareNoError;
    }

    OSStatus GetBufferFrameSizeRange(AudioValueRange& range) override
    {
        LMutexLocker hold(component.mutex);
        if (record.device == kAudioObjectUnknown)
            return kAudioUnitErr_NoConnection;
        range = device.bufferFrameSizes;
        return kAudioHardwareNoError;
    }

    OSStatus SetBufferFrameSize(uint32_t frames) override
    {
        LMutexLocker hold(component.mutex);
        if (record.device == kAudioObjectUnknown)
            return kAudioUnitErr_NoConnection;
        if (OSStatus s = component.Failure(NullInputUnitComponent::kSetBufferFrameSize))
            return s;
        // Both ends count as valid: for a range of 16 to 512, 512 is accepted and 513 is not.
        if (frames < device.bufferFrameSizes.mMinimum || frames > device.bufferFrameSizes.mMaximum)
            return kAudioUnitErr_InvalidParameter;
        // Only recorded and reported back. The size of a delivery comes from the caller of
        // Deliver.
        record.bufferFrames = frames;
        Publish();
        return kAudioHardwareNoError;
    }

    OSStatus GetBufferFrameSize(uint32_t& frames) override
    {
        LMutexLocker hold(component.mutex);
        frames = record.bufferFrames;
        return kAudioHardwareNoError;
    }

    OSStatus SetInputCallback(AURenderCallback function, void* refCon) override
    {
        LMutexLocker hold(component.mutex);
        if (OSStatus s = component.Failure(NullInputUnitComponent::kSetInputCallback))
            return s;
        callback = function;
        reference = refCon;
        return kAudioHardwareNoError;
    }

    OSStatus Initialize() override
    {
        LMutexLocker hold(component.mutex);
        if (OSStatus s = component.Failure(NullInputUnitComponent::kInitialize))
            return s;
        // A missing callback does not prevent initialising. DeliverLocked then counts the frames
        // as delivered without handing them to anyone.
        if (!record.inputEnabled || record.device == kAudioObjectUnknown)
            return kAudioUnitErr_NoConnection;
        record.initialized = true;
        Publish();
        return kAudioHardwareNoError;
    }

    OSStatus Uninitialize() override
    {
        LMutexLocker hold(component.mutex);
        record.initialized = false;
        // Stops the unit as well, so after another Initialize it needs a new Start.
        record.running = false;
        Publish();
        return kAudioHardwareNoError;
    }

    // No audio is kept between deliveries, so there is nothing to drop.
    OSStatus Reset(AudioScope, uint32_t) override { return kAudioHardwareNoError; }

    OSStatus Start() override
    {
        LMutexLocker hold(component.mutex);
        if (OSStatus s = component.Failure(NullInputUnitComponent::kStart))
            return s;
        if (!record.initialized)
            return kAudioUnitErr_Uninitialized;
        record.running = true;
        // Each start begins again at frame 0, for the signal as well as for the sample time in the
        // callback's stamp.
        record.delivered = 0;
        Publish();
        return kAudioHardwareNoError;
    }

    OSStatus Stop() override
    {
        // Deliver holds the lock while the callback runs, so once this has the lock the
        // callback is not running and will not run again.
        LMutexLocker hold(component.mutex);
        // An injected failure leaves the unit running, and Deliver goes on calling its callback.
        if (OSStatus s = component.Failure(NullInputUnitComponent::kStop))
            return s;
        record.running = false;
        Publish();
        return kAudioHardwareNoError;
    }

    // From the input callback, which runs only inside DeliverLocked.
    OSStatus Render(uint32_t*, const AudioTimeStamp*, uint32_t bus, uint32_t frames, ca::AudioBufferList* data)
        REQUIRES(component.mutex) override
    {
        if (bus != kInputBus || !data || data->mNumberBuffers < 1)
            return kAudioUnitErr_InvalidParameter;
        if (OSStatus s = component.Failure(NullInputUnitComponent::kRender))
            return s;
        const uint32_t channels = record.client.mChannelsPerFrame;
        ca::AudioBuffer& b = data->mBuffers[0];
        // Widened to 64 bits before multiplying: 0x40000000 frames of two channels would wrap to 0
        // bytes in 32 bits and pass the check. At 480 stereo frames the buffer must hold 3840
        // bytes.
        if ((uint64_t)frames * channels * 4 > b.mDataByteSize)
            return kAudioUnitErr_TooManyFramesToProcess;
        int32_t* out = static_cast<int32_t*>(b.mData);
        for (uint32_t f = 0; f < frames; f++)
            for (uint32_t c = 0; c < channels; c++)
                out[f * channels + c] =
                    c < device.channels && device.signal ? device.signal(record.delivered + f, c) : 0;
        return kAudioHardwareNoError;
    }

    // Runs the callback.
    OSStatus DeliverLocked(uint32_t frames, uint64_t hostTime) REQUIRES(component.mutex)
    {
        uint32_t flags = 0;
        AudioTimeStamp stamp;
        stamp.mSampleTime = (double)record.delivered;
        stamp.mHostTime = hostTime;
        // The buffer argument is null because an input callback is only told that frames are ready
        // and fetches them through Render.
        OSStatus status = callback ? callback(reference, &flags, &stamp, kInputBus, frames, nullptr)
                                   : kAudioHardwareNoError;
        // Frames the callback had no room for are offered again by the next delivery.
        if (status != kAudioUnitErr_NoRoomForInput)
            record.delivered += frames;
        Publish();
        return status;
    }

    // Takes no lock itself. Deliver calls it with the component's lock held.
    bool IsRunning() const { return record.running; }

private:
    // The component's record follows the last instance made.
    void Publish() REQUIRES(component.mutex)
    {
        // An older unit that is still alive changes its own record but not the component's: with
        // two made, unit 1 no longer publishes.
        if (serial == component.made)
            component.last = record;
    }

    NullInputUnitComponent& component;
    int serial;
    NullInputUnitComponent::UnitRecord record;
    NullInputUnitComponent::Device device;
    AURenderCallback callback = nullptr;
    void* reference = nullptr;
};

// The component keeps plain pointers and owns no unit. A unit's destructor locks the component's
// mutex, so units must be destroyed first.
NullInputUnitComponent::~NullInputUnitComponent() = default;

void NullInputUnitComponent::SetDevice(AudioDeviceID id, const Device& device)
{
    LMutexLocker hold(mutex);
    devices[id] = device;
}

void NullInputUnitComponent::SetAvailable(bool yes)
{
    // Changes only what IsAvailable answers. To make NewInstance refuse, set a failure for
    // kNewInstance.
    LMutexLocker hold(mutex);
    available = yes;
}

void NullInputUnitComponent::Fail(Operation operation, OSStatus status)
{
    LMutexLocker hold(mutex);
    // The failure applies to each later call of that operation until another status replaces it,
    // and kAudioHardwareNoError lets the calls succeed again.
    failures[operation] = status;
}

// Takes no lock, since callers already hold it.
OSStatus NullInputUnitComponent::Failure(Operation operation)
{
    auto it = failures.find(operation);
    return it == failures.end() ? kAudioHardwareNoError : it->second;
}

NullInputUnitComponent::Device NullInputUnitComponent::DeviceOf(AudioDeviceID id)
{
    auto it = devices.find(id);
    return it == devices.end() ? Device() : it->second;
}

// The units' component is this one, whose lock is held here: the analysis cannot tell that a
// unit's component.mutex is this mutex.
OSStatus NullInputUnitComponent::Deliver(uint32_t frames, uint64_t hostTime) NO_THREAD_SAFETY_ANALYSIS
{
    LMutexLocker hold(mutex);
    // Searched from the newest back, and one unit at most gets the frames. With units 1 and 3
    // running and 2 stopped, unit 3 is called and its callback's status returned.
    for (auto it = units.rbegin(); it != units.rend(); ++it)
        if ((*it)->IsRunning())
            return (*it)->DeliverLocked(frames, hostTime);
    return kAudioHardwareNotRunningError;
}

NullInputUnitComponent::UnitRecord NullInputUnitComponent::LastUnit()
{
    LMutexLocker hold(mutex);
    return last;
}

int NullInputUnitComponent::InstancesMade()
{
    LMutexLocker hold(mutex);
    return made;
}

int NullInputUnitComponent::InstancesAlive()
{
    LMutexLocker hold(mutex);
    return (int)units.size();
}

bool NullInputUnitComponent::IsAvailable()
{
    LMutexLocker hold(mutex);
    return available;
}

std::unique_ptr<InputUnit> NullInputUnitComponent::NewInstance(OSStatus& status)
{
    LMutexLocker hold(mutex);
    status = Failure(kNewInstance);
    if (status != kAudioHardwareNoError)
        return nullptr;
    // Raised before the unit is made, so that its serial equals made and it becomes the one that
    // publishes. A refused instance is not counted.
    made++;
    auto unit = std::make_unique<NullInputUnit>(*this, made);
    units.push_back(unit.get());
    // Clears what the previous unit left, so LastUnit describes the new one from the start.
    last = UnitRecord();
    return unit;
}

} // namespace ca
