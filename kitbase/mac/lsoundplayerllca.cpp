#include "kitbase/mac/lsoundplayerllca.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "kitbase/gen/lclock.h"
#include "kitbase/gen/ldebug.h"

using namespace ca;

namespace {

// The format the player renders: signed, packed, native-endian, interleaved 32-bit integers.
constexpr uint32_t kPlayerFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;

// A rounded decibel value (halves away from zero) as a level: at most 127, -127 at or below.
signed char LevelFromDecibels(double dB)
{
    double r = std::round(dB);
    if (r >= 127)
        return 127;
    if (!(r > -127))
        return -127;
    return (signed char)r;
}

} // namespace

// ---- LCARingBuffer

LCARingBuffer::LCARingBuffer(samplerate_t rate, chancount_t chans, int64_t nItems, samplecount_t transfer)
    : LRingBuffer<int32_t>(size_t(nItems)), channels(chans ? chans : 1), items(nItems), transferFrames(transfer)
{
    sBufferFrames = items / channels;
    readScratch.assign(size_t(channels) * size_t(transferFrames), 0);
    writeScratch.assign(size_t(channels) * size_t(transferFrames), 0);
    TraceSize("LCARingBuffer::LCARingBuffer ", rate);
}

void LCARingBuffer::TraceSize(const char* prefix, samplerate_t rate)
{
    LTRACEF("%ssBufferFrames = %d, chans = %d, %d byte buffer can fit %fs of audio", prefix, int(sBufferFrames),
            int(channels), int(items * int64_t(sizeof(int32_t))),
            rate > 0 ? double(sBufferFrames) / double(rate) : 0.0);
}

void LCARingBuffer::ReInit(samplerate_t rate, chancount_t chans)
{
    channels = chans ? chans : 1;
    sBufferFrames = items / channels;
    readScratch.assign(size_t(channels) * size_t(transferFrames), 0);
    writeScratch.assign(size_t(channels) * size_t(transferFrames), 0);
    TraceSize("", rate);
}

void LCARingBuffer::Write(LSoundSource& source, samplecount_t frames)
{
    samplecount_t left = source.GetEndSample() - source.GetPositionSample();
    if (left <= 0)
        return;
    frames = std::min(frames, left);
    while (frames > 0) {
        samplecount_t n = std::min(frames, transferFrames);
        source.Read(writeScratch.data(), n);
        LRingBuffer<int32_t>::Write(writeScratch.data(), size_t(n) * channels);
        frames -= n;
    }
}

void LCARingBuffer::WriteFrames(const sample_t* frames, samplecount_t count)
{
    if (count > 0)
        LRingBuffer<int32_t>::Write(frames, size_t(count) * channels);
}

int32_t LSoundPlayerOutputSample(sample_t s, sndgainquick_t gain)
{
    // In 64 bits, so that a loud sample at a high gain saturates rather than wrapping into noise.
    int64_t v = ((int64_t)s * (int64_t)gain) >> 9;
    if (v > (int64_t)(INT32_MAX >> 12))
        return INT32_MAX;
    if (v < (int64_t)(INT32_MIN >> 12))
        return INT32_MIN;
    return (int32_t)(v * 4096);
}

void LCARingBuffer::Read(void* out, uint32_t* byteCount, samplecount_t frames, sndgainquick_t gain, LDBMC& levels)
{
    int32_t* dest = static_cast<int32_t*>(out);
    uint32_t bytes = 0;
    while (frames > 0) {
        samplecount_t n = std::min(frames, transferFrames);
        size_t samples = size_t(n) * channels;
        LRingBuffer<int32_t>::Read(readScratch.data(), samples);
        for (chancount_t c = 0; c < channels; c++)
            levels[c] = LdB<signed char>::FromMeanSquare(GetBufferMeanSquareChan(c, readScratch.data(), n, channels));
        for (size_t i = 0; i < samples; i++)
            dest[i] = LSoundPlayerOutputSample(readScratch[i], gain);
        dest += samples;
        bytes += uint32_t(samples * sizeof(int32_t));
        frames -= n;
    }
    *byteCount = bytes;
}

// ---- LSoundPlayerLLCA

LSoundPlayerLLCA::LSoundPlayerLLCA(LSignalObject& first, LSignalObject& ended)
    : firstBuffer(first), feederEnded(ended), ring(44100, 2, 262144, LS_MAXAUDBUF), levels(1)
{
    // The system default output of this moment.
    device = LSoundPlayDevice();
}

LSoundPlayerLLCA::~LSoundPlayerLLCA()
{
    Stop();
    source.Close();
    CloseAudioUnit();
}

bool LSoundPlayerLLCA::Init(LSoundSource& newSource, uint16_t flags, LThread* feederThread)
{
    return InitUnit(newSource, flags, feederThread, false);
}

bool LSoundPlayerLLCA::InitUnit(LSoundSource& newSource, uint16_t flags, LThread* feederThread, bool direct)
{
    ownerRenders.store(direct, std::memory_order_relaxed);
    LTRACEF("Sound source sample rate: %d, channels: %d, output channels: %u", int(newSource.GetSampleRate()),
            int(newSource.GetChannels()), unsigned(device.GetNumOutputChannels()));
    playFlags = flags;
    if (!OpenAudioUnit())
        return false;
    position.store(newSource.GetPositionSample(), std::memory_order_release);
    SetSoundSource(newSource);
    feeder = feederThread;
    bDirect = false;
    bMeterWaited.store(feederThread != nullptr, std::memory_order_release);
    return true;
}

bool LSoundPlayerLLCA::InitDirect(LSoundSource& format)
{
    if (!InitUnit(format, 0, nullptr, true))
        return false;
    bDirect = true;
    return true;
}

samplecount_t LSoundPlayerLLCA::WriteDirect(const sample_t* frames, samplecount_t count)
{
    const samplecount_t n = std::min(count, ring.GetFramesFree());
    ring.WriteFrames(frames, n);
    ServiceDirect();
    return n > 0 ? n : 0;
}

void LSoundPlayerLLCA::ServiceDirect()
{
    // The device takes what it has room for now, on this thread: the unit has no thread of its
    // own asking for it.
    if (unit && GetState() != 0)
        unit->Service(uint32_t(ring.GetFramesAvailable()));
}

bool LSoundPlayerLLCA::OpenAudioUnit()
{
    const bool direct = ownerRenders.load(std::memory_order_relaxed);
    if (unit && unitOwnerServiced != direct) {
        // Who services the unit is chosen before it is initialised: a unit of the other kind
        // goes, and one of the kind wanted is opened.
        LTRACEF("LSoundPlayerLLCA::OpenAudioUnit the audio unit is reopened for %s",
                direct ? "frames written directly" : "a feeder");
        CloseAudioUnit();
    }
    if (unit && unit->IsConnectionLost()) {
        // Its sound server went away (it ended, or was restarted) since the unit was opened: the
        // unit would never play again, and a new one reaches the server that is there now.
        LTRACEF("LSoundPlayerLLCA::OpenAudioUnit the audio unit's connection has gone: it is opened anew");
        CloseAudioUnit();
    }
    if (unit) {
        unit->Reset(kAudioObjectPropertyScopeOutput, 0);
        LTRACEF("LSoundPlayerLLCA::OpenAudioUnit audio unit already open, returning");
        return true;
    }
    // The render callback's trace lines go through the real-time queue; its writer starts here,
    // on an ordinary thread, rather than inside the first callback. (Frames written directly
    // are rendered on the writer's thread, which writes its lines itself.)
    if (!direct && !LDebugIsThreadRealTime()) {
        LDebugMarkThreadRealTime();
        LDebugUnmarkThreadRealTime();
    }
    std::unique_ptr<AudioOutputUnit> opened;
    OSStatus status = OpenOutputUnit(opened);
    if (status == kAudioUnitErr_NoComponent || (status == kAudioHardwareNoError && !opened)) {
        LDebug::Log("LSoundPlayerLLCA::OpenAudioUnit unable to obtain a HAL output sound component", true);
        return false;
    }
    if (status != kAudioHardwareNoError) {
        LDebug::Log("LSoundPlayerLLCA::OpenAudioUnit unable to open HAL sound component",
                    status != kAudioHardwareNotRunningError);
        return false;
    }
    // A unit that fails half-way is closed here (it goes with `opened`), so the next Init opens
    // it afresh rather than finding a half-made unit and only resetting it. A sound server that
    // is away (or went away meanwhile) is ordinary trouble, not a fault of the program: its
    // failures are plain lines.
    status = opened->SetCurrentDevice(LSoundPlayDevice::GetListDeviceIDAtIndex(device.index));
    if (status != kAudioHardwareNoError) {
        LDebug::Log("LSoundPlayerLLCA::OpenAudioUnit unable to set the audio unit device",
                    status != kAudioHardwareNotRunningError);
        return false;
    }
    // Frames written directly are handed to the device as they are written, on the writer's
    // thread (WriteDirect); a feeder's ring is emptied by the unit's own I/O thread.
    if (opened->SetOwnerServiced(direct) != kAudioHardwareNoError) {
        LDebug::Log("LSoundPlayerLLCA::OpenAudioUnit unable to choose who services the audio unit", true);
        return false;
    }
    unitOwnerServiced = direct;
    unit = std::move(opened);
    if (!source.Error())
        SetFormat();
    if (unit->SetRenderCallback(RenderData_, this) != kAudioHardwareNoError)
        LDebug::Log("LSoundPlayerLLCA::OpenAudioUnit failed to set the render callback", true);
    status = unit->Initialize();
    if (status != kAudioHardwareNoError) {
        LDebug::Log("LSoundPlayerLLCA::OpenAudioUnit unable to initialize the audio unit",
                    status != kAudioHardwareNotRunningError);
        CloseAudioUnit();
        return false;
    }
    return true;
}

void LSoundPlayerLLCA::CloseAudioUnit()
{
    if (!unit)
        return;
    LTRACEF("LSoundPlayerLLCA::CloseAudioUnit");
    unit->Uninitialize();
    unit.reset();
}

void LSoundPlayerLLCA::SetFormat()
{
    AudioStreamBasicDescription format;
    if (unit->GetStreamFormat(kAudioObjectPropertyScopeOutput, 0, format) != kAudioHardwareNoError)
        LDebug::Log("LSoundPlayerLLCA::SetFormat unable to obtain the audio unit output format", true);
    format.mSampleRate = rate;
    format.mFormatID = kAudioFormatLinearPCM;
    format.mFormatFlags = kPlayerFormatFlags;
    format.mBitsPerChannel = 32;
    format.mChannelsPerFrame = channels;
    format.mBytesPerFrame = format.mBytesPerPacket = 4u * channels;
    format.mFramesPerPacket = 1;
    if (unit->SetStreamFormat(kAudioObjectPropertyScopeInput, 0, format) != kAudioHardwareNoError)
        LDebug::Log("LSoundPlayerLLCA::SetFormat unable to set the audio unit input format", true);
    AudioStreamBasicDescription set;
    if (unit->GetStreamFormat(kAudioObjectPropertyScopeInput, 0, set) == kAudioHardwareNoError &&
        set.mSampleRate != double(rate))
        LTRACEF("LSoundPlayerLLCA::SetFormat couldn't set the sample rate to %d, it stayed at %lf", int(rate),
                set.mSampleRate);
}

void LSoundPlayerLLCA::MapChannels()
{
    std::vector<int32_t> map;
    if (unit->GetChannelMap(map) != kAudioHardwareNoError) {
        LDebug::Log("LSoundPlayerLLCA::MapChannels unable to retrieve channel map", true);
        return;
    }
    if (map.empty())
        return;
    map[0] = device.output0Source;
    if (map.size() > 1) {
        int32_t second = map[0];
        if (channels >= 2) {
            second = device.output1Source;
            if (second == map[0])
                second = map[0] == 0 ? 1 : map[0] - 1;
        }
        map[1] = second;
        device.output1Source = second;
    }
    if (unit->SetChannelMap(map) != kAudioHardwareNoError)
        LDebug::Log("LSoundPlayerLLCA::MapChannels failed", true);
}

void LSoundPlayerLLCA::SetSoundSource(LSoundSource& newSource)
{
    if (newSource.Error()) {
        LDebug::Log("Sound source error. Aborting", true);
        return;
    }
    bool same = newSource.GetChannels() == channels && newSource.GetSampleRate() == rate;
    if (same && unit) {
        // The unit must also render our format, not merely the same rate and channels.
        AudioStreamBasicDescription f;
        same = unit->GetStreamFormat(kAudioObjectPropertyScopeInput, 0, f) == kAudioHardwareNoError &&
               f.mSampleRate == double(rate) && f.mChannelsPerFrame == channels &&
               f.mFormatFlags == kPlayerFormatFlags && f.mBitsPerChannel == 32;
    }
    if (same) {
        LTRACEF("LSoundPlayerLLCA::SetSoundSource bInit=false");
        source = newSource;
        return;
    }
    LTRACEF("LSoundPlayerLLCA::SetSoundSource bInit=true");
    if (unit) {
        unit->Stop();
        unit->Uninitialize();
    }
    {
        LLockObjectScope hold(lock);
        ring.ReInit(newSource.GetSampleRate(), newSource.GetChannels());
        levels.SetChannels(newSource.GetChannels());
        for (chancount_t c = 0; c < newSource.GetChannels(); c++)
            levels[c] = LdB<signed char>(LdB<signed char>::Silence);
    }
    source = newSource;
    rate = newSource.GetSampleRate();
    channels = newSource.GetChannels();
    if (!unit) {
        LDebug::Log("LSoundPlayerLLCA::SetSoundSource audio unit has not been opened!", true);
        return;
    }
    SetFormat();
    MapChannels();
    uint32_t maxFrames = 0;
    if (unit->GetMaximumFramesPerSlice(maxFrames) == kAudioHardwareNoError)
        LTRACEF("LSoundPlayerLLCA::SetSoundSource kAudioUnitProperty_MaximumFramesPerSlice = %u", maxFrames);
    if (unit->Initialize() != kAudioHardwareNoError)
        LDebug::Log("LSoundPlayerLLCA::SetSoundSource unable to initialize the audio unit", true);
    unit->Reset(kAudioObjectPropertyScopeOutput, 0);
    unit->Reset(kAudioObjectPropertyScopeGlobal, 0);
    if (ring.GetFramesFree() >= LS_MAXAUDBUF) {
        samplecount_t left = source.GetEndSample() - source.GetPositionSample();
        ring.Write(source, std::min<samplecount_t>({left, LS_MAXAUDBUF, rate / 30}));
        RecomputePosition();
    }
    if (GetState() != 0)
        unit->Start();
}

bool LSoundPlayerLLCA::Start()
{
    bool started = Play();
    playFlags = 0;
    return started;
}

bool LSoundPlayerLLCA::Play()
{
    if (unit) {
        if (ring.GetFramesAvailable() == 0 && !bDirect) {
            // Waited in short slices against the library's clock, so that a test can step the
            // 5000 ms in virtual time.
            const int64_t deadline = LClockMonotonicNs() + int64_t(5000) * 1000000;
            for (;;) {
                if (firstBuffer.WaitSignalDual(feederEnded, 20))
                    break;
                if (LClockMonotonicNs() >= deadline) {
                    LDebug::Log("The buffer filling thread failed to start in time. Aborting playback.", true);
                    return false;
                }
            }
            if (feederEnded.IsSignaled() && ring.GetFramesAvailable() == 0) {
                LDebug::Log("Fill thread terminated before filling started.", true);
                return false;
            }
        }
        unit->Reset(kAudioObjectPropertyScopeGlobal, 0);
        unit->Reset(kAudioObjectPropertyScopeOutput, 0);
        const OSStatus status = unit->Start();
        if (status != kAudioHardwareNoError) {
            // A unit whose sound server went away meanwhile never starts: it goes, and the next
            // Init opens a new one. That is ordinary trouble; any other refusal is a fault.
            const bool lost = status == kAudioHardwareNotRunningError || unit->IsConnectionLost();
            LDebug::Log("LSoundPlayerLLCA::Play unable to start the audio unit", !lost);
            if (lost)
                CloseAudioUnit();
            return false;
        }
    }
    state.store(1, std::memory_order_release);
    // Frames written before the start go to the device now rather than with the next ones.
    if (bDirect)
        ServiceDirect();
    return true;
}

void LSoundPlayerLLCA::Stop()
{
    _Stop();
    source.Close();
}

void LSoundPlayerLLCA::_Stop()
{
    if (unit)
        unit->Stop();
    LLockObjectScope hold(lock);
    ring.Empty();
    state.store(0, std::memory_order_release);
}

bool LSoundPlayerLLCA::IsNextBufferReady() const
{
    return ring.GetFramesFree() > LS_MAXAUDBUF - 1;
}

void LSoundPlayerLLCA::WriteBuffer(samplecount_t frames)
{
    LASSERT(frames <= LS_MAXAUDBUF, "frames <= LS_MAXAUDBUF");
    ring.Write(source, std::min<samplecount_t>({frames, LS_MAXAUDBUF, rate / 30}));
    RecomputePosition();
}

bool LSoundPlayerLLCA::PlayRemainingBuffer()
{
    RecomputePosition();
    if (ring.GetFramesAvailable() > 0)
        return true;
    LTRACEF("LSoundPlayerLLCA::PlayRemainingBuffer no frames available.");
    return false;
}

bool LSoundPlayerLLCA::WaitForEmptyBuffer()
{
    for (;;) {
        if (!feeder || feeder->IsToStop()) {
            LTRACEF("LSoundPlayerLLCA::WaitForEmptyBuffer returning false");
            return false;
        }
        feeder->ProcessWaitSignal(meterSignal, 1000);
        if (meterSignal.IsSignaled()) {
            meterSignal.Reset();
            return true;
        }
        if (!feeder->IsToStop())
            LTRACEF("LSoundPlayerLLCA::WaitForEmptyBuffer wait timed out!");
    }
}

void LSoundPlayerLLCA::Seek(sampleposition_t)
{
    {
        LLockObjectScope hold(lock);
        ring.Empty();
    }
    samplecount_t left = source.GetEndSample() - source.GetPositionSample();
    ring.Write(source, std::min<samplecount_t>({left, LS_MAXAUDBUF, rate / 30}));
    RecomputePosition();
}

sampleposition_t LSoundPlayerLLCA::_GetPositionSample()
{
    sampleposition_t p = source.GetPositionSample();
    if (GetState() == 0)
        return p;
    intptr_t offset = -intptr_t(ring.GetFramesAvailable());
    source.ControlMessage(LSOUNDCONTROL_TRANSLATEOFFSET, &offset);
    return std::max<sampleposition_t>(0, p + offset);
}

void LSoundPlayerLLCA::SetDevice(const LSoundPlayDevice& newDevice)
{
    if (newDevice == device)
        return;
    if (newDevice.index != device.index) {
        device = newDevice;
        CloseAudioUnit();
        if (!source.Error() && OpenAudioUnit())
            MapChannels();
        return;
    }
    device = newDevice;
    if (!unit)
        return;
    unit->Uninitialize();
    if (!source.Error())
        MapChannels();
    unit->Initialize();
}

void LSoundPlayerLLCA::SetPlayVolumeStandard(const LdB<signed char>& dB)
{
    if (dB.Get() == -128)
        LTRACEF("LSoundPlayerLLCA::SetPlayVolumeStandard setting volume to --dB");
    else
        LTRACEF("LSoundPlayerLLCA::SetPlayVolumeStandard setting volume to %ddB", int(dB.Get()));
    volume = dB;
    gain.store(dB.ToLinear() >> 15, std::memory_order_relaxed);
}

samplecount_t LSoundPlayerLLCA::DropQueuedBeyond(samplecount_t keep)
{
    // Under the lock the render callback holds, so no read is under way while the read
    // position moves.
    LLockObjectScope hold(lock);
    const samplecount_t queued = ring.GetFramesAvailable();
    if (queued <= keep)
        return 0;
    return samplecount_t(ring.Skip(size_t(queued - keep) * ring.channels) / ring.channels);
}

samplecount_t LSoundPlayerLLCA::GetBufferedFrames()
{
    LLockObjectScope hold(lock);
    return ring.GetFramesAvailable();
}

void LSoundPlayerLLCA::GetLevels(LDBMC& out)
{
    LLockObjectScope hold(lock);
    out = levels;
}

OSStatus LSoundPlayerLLCA::RenderData_(void* refCon, AudioUnitRenderActionFlags*, const AudioTimeStamp*, uint32_t,
                                       uint32_t frames, AudioBufferList* data)
{
    static_cast<LSoundPlayerLLCA*>(refCon)->RenderData(frames, data);
    return kAudioHardwareNoError;
}

void LSoundPlayerLLCA::RenderData(uint32_t frames, AudioBufferList* data)
{
    // The unit's I/O thread is a real-time one; the thread that writes frames directly renders
    // them itself, as the ordinary thread it is.
    if (!ownerRenders.load(std::memory_order_relaxed) && !LDebugIsThreadRealTime())
        LDebugMarkThreadRealTime();
    lock.Lock();
    AudioBuffer& buffer = data->mBuffers[0];
    const uint32_t expected = buffer.mDataByteSize;
    LDBMC callbackLevels(channels);
    samplecount_t available = std::min<samplecount_t>(frames, ring.GetFramesAvailable());
    if (available > 0) {
        ring.Read(buffer.mData, &buffer.mDataByteSize, available, gain.load(std::memory_order_relaxed),
                  callbackLevels);
    } else {
        memset(buffer.mData, 0, expected);
        for (chancount_t c = 0; c < channels; c++)
            callbackLevels[c] = LdB<signed char>(LdB<signed char>::Silence);
    }
    meterFrames += frames;
    meterCount++;
    for (chancount_t c = 0; c < channels; c++)
        meterSums[c] += std::pow(10.0, callbackLevels[c].Get() / 20.0);
    if (meterFrames >= rate / 30 || buffer.mDataByteSize < expected) {
        for (chancount_t c = 0; c < channels; c++) {
            double mean = meterSums[c] / meterCount;
            levels[c] = LdB<signed char>(mean > 0 ? LevelFromDecibels(20.0 * std::log10(mean)) : -127);
            meterSums[c] = 0;
        }
        // Only a done handler waits for it (a player fed directly has none).
        if (bMeterWaited.load(std::memory_order_relaxed))
            meterSignal.Signal();
        meterFrames = 0;
        meterCount = 0;
    }
    if (buffer.mDataByteSize < expected)
        LTRACEF("LSoundPlayerLLCA::RenderData rendered %d bytes, but %d bytes were expected", int(buffer.mDataByteSize),
                int(expected));
    else if (buffer.mDataByteSize > expected)
        LDEBUGPF("LSoundPlayerLLCA::RenderData rendered too much data! requested %d bytes, rendered %d bytes",
                 int(expected), int(buffer.mDataByteSize));
    lock.UnLock();
}
