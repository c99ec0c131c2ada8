/*
 * Simulates an output audio unit in memory, together with the hardware's list of open units and of
 * what closed ones played. A pull goes from the hardware to its newest unit, which hands the frame
 * count to its own thread and waits. That thread runs the render callback, routes the samples
 * through the channel map and appends them to the played record. A unit must be initialised before
 * it can start, and pulls fail unless it runs. Each unit guards its state with its own mutex, and
 * the code here releases that before taking the hardware's, and the other way round.
 */
#include "platform/coreaudio/nullaudiooutputunit.h"

#include <cstring>

#include "platform/coreaudio/nullaudiohardware.h"

namespace ca {

namespace {

// Describes interleaved samples with one frame per packet, so two channels give 8 bytes per frame
// and per packet.
AudioStreamBasicDescription FloatFormat(double rate, uint32_t channels)
{
    AudioStreamBasicDescription f;
    f.mSampleRate = rate;
    f.mFormatID = kAudioFormatLinearPCM;
    f.mFormatFlags = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked;
    f.mBitsPerChannel = 32;
    f.mChannelsPerFrame = channels;
    f.mBytesPerFrame = f.mBytesPerPacket = 4 * channels;
    f.mFramesPerPacket = 1;
    return f;
}

} // namespace

// ---- the hardware's side

OSStatus NullAudioHardware::NewOutputUnit(std::unique_ptr<AudioOutputUnit>& unit)
{
    {
        // The lock is dropped before the unit is made, because its constructor calls back into the
        // hardware: SetCurrentDevice asks for an injected failure, which takes this same mutex.
        LMutexLocker hold(mutex);
        if (unitOpenFailure != kAudioHardwareNoError)
            return unitOpenFailure;
    }
    auto made = std::make_unique<NullAudioOutputUnit>(*this);
    {
        LMutexLocker hold(mutex);
        openUnits.push_back(made.get());
        unitsOpened++;
    }
    // Assigned outside the lock: if the caller's pointer still held a unit, that one is destroyed
    // here, and its destructor takes the hardware's mutex in OutputUnitClosed.
    unit = std::move(made);
    return kAudioHardwareNoError;
}

void NullAudioHardware::FailOutputUnitOpen(OSStatus status)
{
    LMutexLocker hold(mutex);
    unitOpenFailure = status;
}

// An injected failure is not used up by the call it fails. It stays until the same selector is set
// to kAudioHardwareNoError.
void NullAudioHardware::FailOutputUnit(uint32_t selector, OSStatus status)
{
    LMutexLocker hold(mutex);
    if (status == kAudioHardwareNoError)
        unitFailures.erase(selector);
    else
        unitFailures[selector] = status;
}

OSStatus NullAudioHardware::OutputUnitFailure(uint32_t selector)
{
    LMutexLocker hold(mutex);
    auto it = unitFailures.find(selector);
    return it == unitFailures.end() ? kAudioHardwareNoError : it->second;
}

// Units are listed in the order they were opened. The pointer does not own the unit and holds good
// only while that unit stays open.
NullAudioOutputUnit* NullAudioHardware::LastOutputUnit()
{
    LMutexLocker hold(mutex);
    return openUnits.empty() ? nullptr : openUnits.back();
}

int NullAudioHardware::OutputUnitsOpen()
{
    LMutexLocker hold(mutex);
    return int(openUnits.size());
}

int NullAudioHardware::OutputUnitsOpened()
{
    LMutexLocker hold(mutex);
    return unitsOpened;
}

// Samples are appended in the order units close, not the order they opened, and a unit that played
// nothing adds nothing.
void NullAudioHardware::OutputUnitClosed(NullAudioOutputUnit* unit, const std::vector<int32_t>& played)
{
    LMutexLocker hold(mutex);
    for (auto it = openUnits.begin(); it != openUnits.end(); ++it)
        if (*it == unit) {
            openUnits.erase(it);
            break;
        }
    closedPlayed.insert(closedPlayed.end(), played.begin(), played.end());
}

bool NullAudioHardware::PullLastOutputUnit(uint32_t frames)
{
    // Held for the whole pull: the unit's destructor needs it before it can take the unit off the
    // list, so the unit outlives Pull.
    LMutexLocker alive(unitLifetime);
    NullAudioOutputUnit* unit = LastOutputUnit();
    return unit && unit->Pull(frames);
}

std::vector<int32_t> NullAudioHardware::PlayedByClosedUnits()
{
    LMutexLocker hold(mutex);
    return closedPlayed;
}

void NullAudioHardware::LoseOutputUnits()
{
    // Under unitLifetime no unit closes meanwhile.
    LMutexLocker alive(unitLifetime);
    std::vector<NullAudioOutputUnit*> units;
    {
        LMutexLocker hold(mutex);
        units = openUnits;
    }
    for (NullAudioOutputUnit* unit : units)
        unit->Lose();
}

// ---- the unit

NullAudioOutputUnit::NullAudioOutputUnit(NullAudioHardware& hw) : hardware(hw)
{
    // Like the system's unit, a new one plays on the default output.
    AudioDeviceID d = hardware.Default(kAudioObjectPropertyScopeOutput);
    // The result is ignored. With no default output, or one that is refused, the unit is still
    // made and Initialize fails later if no device was set.
    if (d != kAudioObjectUnknown)
        SetCurrentDevice(d);
    inputFormat = FloatFormat(deviceRate, deviceChannels);
    // Started last, when the state the thread reads is already set up.
    io = std::thread([this] { IoThread(); });
}

NullAudioOutputUnit::~NullAudioOutputUnit()
{
    {
        // No pull through the hardware reaches the unit from here on.
        LMutexLocker alive(hardware.unitLifetime);
        // Played returns a copy and lets go of the unit's mutex before OutputUnitClosed takes the
        // hardware's.
        hardware.OutputUnitClosed(this, Played());
    }
    Uninitialize();
    {
        // Setting quit under requestMutex keeps the thread from missing it between testing its
        // condition and going to sleep.
        LMutexLocker hold(requestMutex);
        quit = true;
    }
    requestChanged.notify_all();
    io.join();
}

// Takes the hardware's lock, so callers ask before they lock the unit's own mutex.
OSStatus NullAudioOutputUnit::Injected(uint32_t selector)
{
    return hardware.OutputUnitFailure(selector);
}

// Returns once the unit's thread has finished the request, so the samples are in played by then.
// If the unit stops after the check here, Render finds that out and plays nothing, yet the result
// is still true.
bool NullAudioOutputUnit::Pull(uint32_t frames)
{
    {
        LMutexLocker hold(mutex);
        if (!running)
            return false;
    }
    LMutexLocker hold(requestMutex);
    requestFrames = frames;
    requestPending = true;
    requestChanged.notify_all();
    requestChanged.wait(hold.ForWait(), [this]() REQUIRES(requestMutex) { return !requestPending; });
    return true;
}

void NullAudioOutputUnit::IoThread()
{
    LMutexLocker hold(requestMutex);
    for (;;) {
        requestChanged.wait(hold.ForWait(), [this]() REQUIRES(requestMutex) { return quit || requestPending; });
        if (quit)
            return;
        uint32_t frames = requestFrames;
        // Released so that requestMutex is not held while the callback runs. The request stays
        // pending until Render returns, which keeps Pull waiting.
        hold.UnLock();
        Render(frames);
        hold.Lock();
        requestPending = false;
        requestChanged.notify_all();
    }
}

void NullAudioOutputUnit::Render(uint32_t frames)
{
    // Held across the callback, so a Stop from another thread waits for a render in progress.
    LMutexLocker hold(mutex);
    if (!running || !callback)
        return;
    uint32_t inChannels = inputFormat.mChannelsPerFrame ? inputFormat.mChannelsPerFrame : 1;
    uint32_t bytes = frames * inChannels * 4;
    // The 0x55 fill makes bytes that are counted as rendered but never written show up in played
    // instead of passing for silence.
    scratch.assign(bytes, 0x55);
    lastRendered = PullRenderCallback(callback, refCon, sampleTime, frames, inChannels, scratch.data(), bytes);
    sampleTime += frames;
    // A short render is padded with silence: 512 stereo frames need 4096 bytes, so if 3072 were
    // rendered the last 1024 become zero.
    if (lastRendered < bytes)
        memset(scratch.data() + lastRendered, 0, bytes - lastRendered);
    const int32_t* in = reinterpret_cast<const int32_t*>(scratch.data());
    for (uint32_t f = 0; f < frames; f++)
        for (uint32_t out = 0; out < deviceChannels; out++) {
            // With the map {1, 0, -1}, output 0 plays rendered channel 1, output 1 plays channel 0
            // and output 2 is silent. A source beyond the rendered channels is silent too.
            int32_t source = out < channelMap.size() ? channelMap[out] : -1;
            played.push_back(source >= 0 && uint32_t(source) < inChannels ? in[f * inChannels + source] : 0);
        }
}

std::vector<int32_t> NullAudioOutputUnit::Played()
{
    LMutexLocker hold(mutex);
    return played;
}

void NullAudioOutputUnit::ClearPlayed()
{
    LMutexLocker hold(mutex);
    played.clear();
}

uint32_t NullAudioOutputUnit::LastRenderedBytes()
{
    LMutexLocker hold(mutex);
    return lastRendered;
}

uint32_t NullAudioOutputUnit::DeviceChannels()
{
    LMutexLocker hold(mutex);
    return deviceChannels;
}

bool NullAudioOutputUnit::IsInitialized()
{
    LMutexLocker hold(mutex);
    return initialized;
}

bool NullAudioOutputUnit::IsRunning()
{
    LMutexLocker hold(mutex);
    return running;
}

int NullAudioOutputUnit::ResetCount()
{
    LMutexLocker hold(mutex);
    return resets;
}

int NullAudioOutputUnit::StartCount()
{
    LMutexLocker hold(mutex);
    return starts;
}

OSStatus NullAudioOutputUnit::SetCurrentDevice(AudioDeviceID id)
{
    if (OSStatus status = Injected(kAudioOutputUnitProperty_CurrentDevice))
        return status;
    NullAudioDevice d;
    if (!hardware.GetDevice(id, d) || d.outputStreams == 0)
        return kAudioHardwareBadObjectError;
    uint32_t channels = 0;
    for (uint32_t c : d.outputChannels)
        channels += c;
    LMutexLocker hold(mutex);
    device = id;
    // Streams of 2 and 4 channels give 6 outputs. A sum of zero becomes 1, so a frame has at least
    // one output.
    deviceChannels = channels ? channels : 1;
    deviceRate = d.nominalRate;
    // A new device starts with the plain map: rendered channel n plays on output n.
    channelMap.clear();
    for (uint32_t c = 0; c < deviceChannels; c++)
        channelMap.push_back(int32_t(c));
    return kAudioHardwareNoError;
}

OSStatus NullAudioOutputUnit::GetCurrentDevice(AudioDeviceID& id)
{
    LMutexLocker hold(mutex);
    id = device;
    return kAudioHardwareNoError;
}

OSStatus NullAudioOutputUnit::GetStreamFormat(AudioScope scope, uint32_t, AudioStreamBasicDescription& format)
{
    if (OSStatus status = Injected(kAudioUnitProperty_StreamFormat))
        return status;
    LMutexLocker hold(mutex);
    // The input scope is what the callback renders. Other scopes follow the device, whereas
    // inputFormat stays as it was when the device changes.
    format = scope == kAudioObjectPropertyScopeInput ? inputFormat : FloatFormat(deviceRate, deviceChannels);
    return kAudioHardwareNoError;
}

OSStatus NullAudioOutputUnit::SetStreamFormat(AudioScope scope, uint32_t, const AudioStreamBasicDescription& format)
{
    if (OSStatus status = Injected(kAudioUnitProperty_StreamFormat))
        return status;
    if (scope != kAudioObjectPropertyScopeInput)
        return kAudioUnitErr_InvalidProperty;
    // Render steps through interleaved 4-byte samples, so other widths and separate channel
    // buffers are refused.
    if (format.mFormatID != kAudioFormatLinearPCM || format.mChannelsPerFrame == 0 || format.mSampleRate <= 0 ||
        format.mBitsPerChannel != 32 || (format.mFormatFlags & kAudioFormatFlagIsNonInterleaved))
        return kAudioUnitErr_FormatNotSupported;
    LMutexLocker hold(mutex);
    if (initialized)
        return kAudioUnitErr_CannotDoInCurrentContext;
    inputFormat = format;
    return kAudioHardwareNoError;
}

OSStatus NullAudioOutputUnit::SetRenderCallback(AURenderCallback cb, void* ref)
{
    if (OSStatus status = Injected(kAudioUnitProperty_SetRenderCallback))
        return status;
    LMutexLocker hold(mutex);
    callback = cb;
    refCon = ref;
    return kAudioHardwareNoError;
}

OSStatus NullAudioOutputUnit::GetChannelMap(std::vector<int32_t>& map)
{
    if (OSStatus status = Injected(kAudioOutputUnitProperty_ChannelMap))
        return status;
    LMutexLocker hold(mutex);
    map = channelMap;
    return kAudioHardwareNoError;
}

OSStatus NullAudioOutputUnit::SetChannelMap(const std::vector<int32_t>& map)
{
    if (OSStatus status = Injected(kAudioOutputUnitProperty_ChannelMap))
        return status;
    LMutexLocker hold(mutex);
    channelMap = map;
    // The map is fitted to the device: {1, 0} on four outputs becomes {1, 0, -1, -1}, and surplus
    // entries are cut.
    channelMap.resize(deviceChannels, -1);
    return kAudioHardwareNoError;
}

OSStatus NullAudioOutputUnit::GetMaximumFramesPerSlice(uint32_t& frames)
{
    if (OSStatus status = Injected(kAudioUnitProperty_MaximumFramesPerSlice))
        return status;
    frames = 4096;
    return kAudioHardwareNoError;
}

// A repeated call on an initialised unit succeeds but leaves a lost connection lost. Recovery
// takes Uninitialize, then Initialize, then Start.
OSStatus NullAudioOutputUnit::Initialize()
{
    if (OSStatus status = Injected(kAudioUnitStep_Initialize))
        return status;
    LMutexLocker hold(mutex);
    if (device == kAudioObjectUnknown)
        return kAudioHardwareBadObjectError;
    // Initialising connects afresh.
    if (!initialized)
        lost = false;
    initialized = true;
    return kAudioHardwareNoError;
}

OSStatus NullAudioOutputUnit::Uninitialize()
{
    LMutexLocker hold(mutex);
    running = false;
    initialized = false;
    return kAudioHardwareNoError;
}

OSStatus NullAudioOutputUnit::Reset(AudioScope, uint32_t)
{
    // Counts the call and nothing else: played samples and the sample time carry on.
    LMutexLocker hold(mutex);
    resets++;
    return kAudioHardwareNoError;
}

OSStatus NullAudioOutputUnit::Start()
{
    if (OSStatus status = Injected(kAudioUnitStep_Start))
        return status;
    LMutexLocker hold(mutex);
    if (!initialized)
        return kAudioUnitErr_Uninitialized;
    if (lost)
        return kAudioHardwareNotRunningError;
    running = true;
    starts++;
    return kAudioHardwareNoError;
}

OSStatus NullAudioOutputUnit::Stop()
{
    LMutexLocker hold(mutex);
    running = false;
    return kAudioHardwareNoError;
}

bool NullAudioOutputUnit::IsConnectionLost()
{
    LMutexLocker hold(mutex);
    return initialized && lost;
}

void NullAudioOutputUnit::Lose()
{
    LMutexLocker hold(mutex);
    // The unit stays initialised, which is what lets IsConnectionLost report the loss. Clearing
    // running makes later pulls return false.
    lost = true;
    running = false;
}

} // namespace ca
