/*
 * Captures sound from an input device through an audio unit and hands it to a reading thread
 * through a ring of equally sized buffers. Open settles the device, the format and the ring, and
 * Start rewinds the ring and sets the unit going. From then on the unit's callback fills the
 * buffer at uBufferWrite, while WaitForDataAndRead empties the one at uBufferRead into the
 * caller's memory. A buffer changes hands through its atomic frame count, with signals to wake
 * whoever waits. Close undoes Open, down to the device's sample rate.
 */
#include "kitbase/mac/lsoundrecllca.h"

#include <cstring>
#include <new>

#include "kitbase/gen/ldebug.h"
#include "kitbase/snd/lsinkconvert.h"

using namespace ca;

// ---- One capture buffer

bool LSoundRecLLCABuffer::Allocate(int64_t frames, chancount_t channels)
{
    // A repeated Allocate lets go of the earlier memory here, before the pointer to it is
    // overwritten.
    Free();
    nChans = channels;
    sBufFrames = frames;
    samples = frames * channels;
    bufferList = new (std::nothrow) ca::AudioBufferList;
    // Both allocations are nothrow, so a shortage of memory shows as a null pointer. If just one
    // of them succeeded it is deleted below, and deleting the null one does nothing. The trailing
    // () zeroes the samples.
    int32_t* data = new (std::nothrow) int32_t[(size_t)samples]();
    if (!bufferList || !data) {
        delete bufferList;
        delete[] data;
        bufferList = nullptr;
        return false;
    }
    bufferList->mNumberBuffers = 1;
    bufferList->mBuffers[0].mNumberChannels = channels;
    // Sizes are in bytes: 4410 frames of 2 channels are 8820 samples, or 35280 bytes.
    bufferList->mBuffers[0].mDataByteSize = (uint32_t)(samples * 4);
    bufferList->mBuffers[0].mData = data;
    Reset();
    return true;
}

void LSoundRecLLCABuffer::Free()
{
    if (!bufferList)
        return;
    // mData is a void pointer, so it has to be cast back to the type it was allocated as before
    // delete[]. The list itself goes afterwards, since it holds that pointer.
    delete[] static_cast<int32_t*>(bufferList->mBuffers[0].mData);
    delete bufferList;
    bufferList = nullptr;
    // With the count at zero, a later Read returns before it reaches for the list that is gone.
    sFramesAvailable.store(0, std::memory_order_release);
}

// Makes the buffer empty with neither signal set. It takes no lock, so the callback must not be
// running: Start calls it before the unit is started.
void LSoundRecLLCABuffer::Reset()
{
    soRead.Reset();
    soWritten.Reset();
    sFramesAvailable.store(0, std::memory_order_release);
}

OSStatus LSoundRecLLCABuffer::Write(InputUnit* unit, uint32_t* ioActionFlags, const AudioTimeStamp* inTimeStamp,
                                    uint32_t inBusNumber, uint32_t inNumberFrames)
{
    // The list says how much room there is; a render of more frames is refused by the unit.
    bufferList->mBuffers[0].mDataByteSize = (uint32_t)(samples * 4);
    OSStatus status = unit->Render(ioActionFlags, inTimeStamp, inBusNumber, inNumberFrames, bufferList);
    if (status == kAudioUnitErr_TooManyFramesToProcess) {
        // Logged as a plain line, where other failures count as faults. The frame count printed is
        // the one from before this write, as the new one is stored further down.
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false,
                                   "LSoundRecLLCABuffer::Write AudioUnitRender failed with error 'too many frames to "
                                   "process'. inNumberFrames = %d, sFramesAvailable = %d",
                                   (int)inNumberFrames, (int)sFramesAvailable.load(std::memory_order_relaxed));
    } else if (status != kAudioHardwareNoError)
        LDebug::Log("LSoundRecLLCABuffer::Write AudioUnitRender FAILED err = ", (int)status, true);
    // Without a time stamp the host time is 0.
    hostTime = inTimeStamp ? inTimeStamp->mHostTime : 0;
    // Never more than the buffer holds, whatever the callback claimed.
    int64_t frames = inNumberFrames < (uint32_t)sBufFrames ? (int64_t)inNumberFrames : sBufFrames;
    // Stored after the samples and the host time, with release order, so that a reader who sees
    // the count through Read's acquire also sees them. With room for 4410 frames, a callback of
    // 512 stores 512 and one of 5000 stores 4410. The signal follows, so a woken reader finds the
    // count in place.
    sFramesAvailable.store(frames, std::memory_order_release);
    soRead.Reset();
    soWritten.Signal();
    return status;
}

// Converts the device's samples into `out`, applies the gain and gives the buffer back to the
// writer. `out` needs room for a full buffer, that is sBufFrames times nChans samples, but the
// result counts frames. An empty buffer gives 0 and leaves both signals alone.
samplecount_t LSoundRecLLCABuffer::Read(sample_t* out, sndgainquick_t gain, bool bMonoToStereo)
{
    int64_t frames = sFramesAvailable.load(std::memory_order_acquire);
    if (frames == 0)
        return 0;
    const int32_t* in = static_cast<const int32_t*>(bufferList->mBuffers[0].mData);
    int64_t n = frames * nChans;
    for (int64_t i = 0; i < n; i++)
        out[i] = LSoundRecLLCASampleFromDevice(in[i]);
    // The gain comes before the copy to the second channel, so the copied samples carry it too.
    // The copy turns L0 R0 L1 R1 into L0 L0 L1 L1, and is done for exactly two channels.
    GainAudioBufferQuick(gain, out, n);
    if (bMonoToStereo && nChans == 2)
        for (int64_t f = 0; f < frames; f++)
            out[2 * f + 1] = out[2 * f];
    // The written signal goes first, so that it is never cleared after the writer has filled the
    // buffer again.
    soWritten.Reset();
    // From here the callback may overwrite the samples, so this has to stay after the last use of
    // `in`.
    sFramesAvailable.store(0, std::memory_order_release);
    soRead.Signal();
    return frames;
}

// ---- The recorder

LSoundRecLLCA::LSoundRecLLCA() = default;

LSoundRecLLCA::~LSoundRecLLCA()
{
    LDebug::Log("LSoundRecLLCA::~LSoundRecLLCA", false);
    Close();
}

// Only notes the choice; an open unit keeps its device until the next Open. If the lookup fails
// the index becomes -1, which Open refuses.
void LSoundRecLLCA::SetDevice(const LSoundRecordDevice& d)
{
    UInt32 id = 0;
    char name[LSTR];
    if (LSoundRecordDevice::FindDeviceByIndex(d.index, id, name)) {
        LDebug::Log("Device Name:", name, false);
        device = d;
    } else {
        LDebug::Log("Failed to get device name for device ID", d.index, false);
        device.index = -1;
        device.left = 0;
        device.right = 0;
    }
}

// The volume in decibels becomes a linear factor, shifted down to the scale of the quick gain. It
// is worked out anew for each buffer read, so a volume change takes effect from the next buffer.
sndgainquick_t LSoundRecLLCA::GetGain() const
{
    return LSoundRecordDevice::_GetVolume(device).ToLinear() >> 15;
}

// The do-while makes the macro a single statement, so it can follow an `if` without braces. It
// returns from the function that uses it; whatever was opened by then stays in the members until
// Close, which the next Open calls first.
#define OPEN_FAILED(...)                                                                          \
    do {                                                                                          \
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true, __VA_ARGS__);                       \
        return false;                                                                             \
    } while (0)

bool LSoundRecLLCA::Open(LSoundSink& sink, LThread*)
{
    // This must come before savedRate is set below, or the rate still to be restored from an
    // earlier Open would be lost.
    Close();
    if (device.index < 0 || (size_t)device.index >= LSoundRecordDevice::GetListDeviceCount())
        OPEN_FAILED("Invalid device");
    UInt32 deviceId = 0;
    char name[LSTR];
    LSoundRecordDevice::FindDeviceByIndex(device.index, deviceId, name);

    InputUnitComponent* component = FindInputUnitComponent();
    if (!component)
        OPEN_FAILED("unable to obtain a HAL output sound component");
    OSStatus err = kAudioHardwareNoError;
    unit = component->NewInstance(err);
    if (!unit)
        OPEN_FAILED("unable to open HAL sound component");
    // The unit is set up while uninitialised, and Initialize comes at the end, once format, buffer
    // size and callback are settled. A failure here is only logged.
    err = unit->Uninitialize();
    if (err)
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "AudioUnitUninitialize err=%d", (int)err);
    // The callback's trace lines go through the real-time queue; its writer starts here, not on
    // the I/O thread.
    { LDebugRealTimeThread startWriter; }

    // Kept so that Close can put the device back to the rate it had.
    savedRate = device.GetSampleRate();
    samplerate_t sr = device.GetSupportedSampleRate(sink.GetSampleRate());
    device.SetSampleRate(sr);

    // A HAL unit starts out set for playing, with output on and input off, so recording needs both
    // switched. Without input there is nothing to record and Open fails; output left on is merely
    // logged.
    err = unit->EnableIO(kAudioObjectPropertyScopeInput, kInputBus, true);
    if (err)
        OPEN_FAILED("unable to enable input on audio unit err=%d", (int)err);
    err = unit->EnableIO(kAudioObjectPropertyScopeOutput, kOutputBus, false);
    if (err)
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true, "unable to disable output on audio unit err=%d", (int)err);
    err = unit->SetCurrentDevice(deviceId);
    if (err)
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true, "unable to set the current device err=%d", (int)err);

    // On the input bus, the input scope is the device's side and the output scope is what the unit
    // delivers to the program. The device's format is read here, and the wanted one is set on the
    // output scope below.
    AudioStreamBasicDescription format{};
    unit->GetStreamFormat(kAudioObjectPropertyScopeInput, kInputBus, format);
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false,
                               "sound recorder supports %d channels, defaults to a sample rate of %d, with %d bits "
                               "per channel",
                               (int)format.mChannelsPerFrame, (int)format.mSampleRate, (int)format.mBitsPerChannel);
    const chancount_t channels = sink.GetChannels();
    format.mSampleRate = sr;
    format.mFormatID = kAudioFormatLinearPCM;
    format.mFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
    format.mChannelsPerFrame = channels;
    format.mBitsPerChannel = 32;
    format.mBytesPerFrame = format.mBytesPerPacket = 4u * channels;
    format.mFramesPerPacket = 1;
    err = unit->SetStreamFormat(kAudioObjectPropertyScopeOutput, kInputBus, format);
    if (err)
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true, "unable to set the desired input format. err = %d",
                                   (int)err);
    // The unit may settle on something other than what was asked, so the format is read back. The
    // buffer sizes and the sink's conversion follow the rate it reports, or the requested one if
    // it reports none.
    AudioStreamBasicDescription actual = format;
    unit->GetStreamFormat(kAudioObjectPropertyScopeOutput, kInputBus, actual);
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false,
                               "sound recorder set to %d channels, sample rate of %d, with %d bits per channel",
                               (int)actual.mChannelsPerFrame, (int)actual.mSampleRate, (int)actual.mBitsPerChannel);
    const samplerate_t rate = actual.mSampleRate > 0 ? (samplerate_t)actual.mSampleRate : sr;

    // Equal left and right mean that both sides come from the same device channel, so Read copies
    // the first channel over the second.
    bMonoToStereo = device.left == device.right && channels > 1;
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "%sconverting mono to stereo", bMonoToStereo ? "" : "not ");

    LSinkConvertRateChannels(rate, channels, sink);

    // A tenth of a second per buffer: 44100 gives 4410 frames, while 4000 gives 400, raised to
    // 512. The device's own range is applied last and so has the final say.
    int64_t f = rate / 10;
    if (f < 512)
        f = 512;
    if (f > LS_MAXAUDBUF)
        f = LS_MAXAUDBUF;
    AudioValueRange range;
    if (unit->GetBufferFrameSizeRange(range) == kAudioHardwareNoError) {
        if (f < (int64_t)range.mMinimum)
            f = (int64_t)range.mMinimum;
        if (f > (int64_t)range.mMaximum)
            f = (int64_t)range.mMaximum;
    }
    err = unit->SetBufferFrameSize((uint32_t)f);
    if (err)
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true, "unable to set buffer frame size to %d err=%d", (int)f,
                                   (int)err);
    uint32_t frames = (uint32_t)f;
    unit->GetBufferFrameSize(frames);
    // The size the unit reports is the one the ring is built with. Zero becomes 1, because it is a
    // divisor below.
    sBufFrames = frames ? frames : 1;
    sBufSamples = sBufFrames * channels;
    // ceil(seconds / (frames / rate)), in integers.
    const int64_t total = (int64_t)LSOUNDRECLLCA_SECONDS_TO_BUFFER * (rate > 0 ? rate : 1);
    // Adding sBufFrames - 1 rounds the division up: at 4410 frames per buffer, 44100 frames need
    // 10 buffers and 44101 need 11.
    uBuffers = (uint32_t)((total + sBufFrames - 1) / sBufFrames);
    const double seconds = (double)sBufFrames / (rate > 0 ? rate : 1);
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false,
                               "using %d buffers of %d frames (which at %d samples per second makes %f seconds per "
                               "buffer) for a total buffer capacity of %f seconds (%fkB)",
                               (int)uBuffers, (int)sBufFrames, (int)rate, seconds, seconds * uBuffers,
                               (double)uBuffers * sBufSamples * 4 / 1024);
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "Allocating buffers to fit %d frames (%d samples) (%d bytes)",
                               (int)sBufFrames, (int)sBufSamples, (int)(sBufSamples * 4));
    buffers.reset(new (std::nothrow) LSoundRecLLCABuffer[uBuffers]);
    if (!buffers)
        OPEN_FAILED("unable to allocate the buffers");
    for (uint32_t i = 0; i < uBuffers; i++)
        if (!buffers[i].Allocate(sBufFrames, channels))
            OPEN_FAILED("unable to allocate the buffers");

    // The callback indexes the ring and wraps by uBuffers, so it is installed only once the
    // buffers exist.
    err = unit->SetInputCallback(AudioUnitInputCallback, this);
    if (err)
        OPEN_FAILED("unable to set input callback componentErr=%d", (int)err);
    err = unit->Initialize();
    if (err)
        OPEN_FAILED("audio unit initialisation failed componentErr=%d", (int)err);
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "returns success");
    return true;
}

void LSoundRecLLCA::Start()
{
    if (!unit)
        return;
    // The rewind has to be finished before the unit starts, since from then on the callback uses
    // uBufferWrite and the buffers on its own thread.
    uBufferRead = 0;
    uBufferWrite = 0;
    for (uint32_t i = 0; i < uBuffers; i++)
        buffers[i].Reset();
    unit->Reset(kAudioObjectPropertyScopeGlobal, 0);
    unit->Reset(kAudioObjectPropertyScopeInput, 0);
    OSStatus err = unit->Start();
    if (err) {
        LDebug::Log("LSoundRecLLCA::Start AudioOutputUnitStart FAILED err=", (int)err, true);
        return;
    }
    running = true;
}

// The buffers stay as they are, so what was captured but not yet read can still be fetched with
// FlushData.
void LSoundRecLLCA::Stop()
{
    if (unit) {
        OSStatus err = unit->Stop();
        if (err)
            LDebug::Log("LSoundRecLLCA::Stop AudioOutputUnitStop FAILED err=", (int)err, true);
    }
    running = false;
}

void LSoundRecLLCA::Close()
{
    running = false;
    if (unit) {
        // The unit's count of lost frames goes with the unit, so it is added to the running total
        // first. If one unit lost 100 frames and the next 20, the total is 120.
        uFramesLostBefore += unit->GetFramesLost();
        uFramesDropped.store(uFramesLostBefore, std::memory_order_relaxed);
        unit->Stop();
        unit->Uninitialize();
        unit.reset();
    }
    // The ring goes after the unit, whose callback writes into it.
    buffers.reset();
    uBuffers = 0;
    uBufferRead = uBufferWrite = 0;
    // A rate above zero means that Open saved one. Clearing it makes a second Close, such as the
    // destructor's, leave the device alone.
    if (savedRate > 0) {
        device.SetSampleRate(savedRate);
        savedRate = 0;
    }
}

OSStatus LSoundRecLLCA::AudioUnitInputCallback(void* inRefCon, uint32_t* ioActionFlags,
                                               const AudioTimeStamp* inTimeStamp, uint32_t inBusNumber,
                                               uint32_t inNumberFrames, ca::AudioBufferList*)
{
    // The sound server's thread: its trace lines are queued, never written here.
    LDebugRealTimeThread realTime;
    LSoundRecLLCA* self = static_cast<LSoundRecLLCA*>(inRefCon);
    LSoundRecLLCABuffer& buffer = self->buffers[self->uBufferWrite];
    if (!buffer.IsEmpty()) {
        // The reader is a whole ring behind (a burst the sound server handed over at once, or a
        // reader held up): this thread is the sound server's and never waits for it. The unit
        // keeps the frames and offers them again; what comes meanwhile waits at the server.
        return kAudioUnitErr_NoRoomForInput;
    }
    OSStatus status = buffer.Write(self->unit.get(), ioActionFlags, inTimeStamp, inBusNumber, inNumberFrames);
    if (status != kAudioHardwareNoError)
        LDebug::Log("LSoundRecLLCA::AudioUnitInputCallback write failed! err = ", (int)status, true);
    else
        self->uBufferWrite = (self->uBufferWrite + 1) % self->uBuffers;
    return status;
}

// Waits up to 3000 ms for the next buffer and copies it to `out`. False means no ring, a timeout
// or a thread told to stop; framesRead is then 0, and on a stop the buffer keeps its frames.
bool LSoundRecLLCA::WaitForDataAndRead(LThread& thread, int* out, samplecount_t* framesRead)
{
    if (framesRead)
        *framesRead = 0;
    if (!buffers || !uBuffers)
        return false;
    LSoundRecLLCABuffer& b = buffers[uBufferRead];
    if (b.IsEmpty() && thread.ProcessWaitSignal(b.soWritten, 3000) != LPROCESS_COMPLETE && !thread.IsToStop()) {
        LDebug::Log("LSoundRecLLCABuffer::WaitForData wait timed out!", false);
        return false;
    }
    if (thread.IsToStop())
        return false;
    // Taken before Read, which gives the buffer back: after that the callback may already have
    // stored a newer time.
    readHostTime = b.hostTime;
    samplecount_t n = b.Read(out, GetGain(), bMonoToStereo);
    if (framesRead)
        *framesRead = n;
    // The reader goes round in the same order as the callback: with 10 buffers, 9 is followed by
    // 0.
    uBufferRead = (uBufferRead + 1) % uBuffers;
    uFramesDropped.store(uFramesLostBefore + unit->GetFramesLost(), std::memory_order_relaxed);
    return true;
}

// Takes one buffer per call without waiting, and returns 0 if it is empty. The index moves on even
// then, so call this once the unit has stopped, when no callback depends on the two indices
// keeping step; Start sets both back to 0.
samplecount_t LSoundRecLLCA::FlushData(int* out)
{
    if (!buffers || !uBuffers)
        return 0;
    readHostTime = buffers[uBufferRead].hostTime;
    samplecount_t n = buffers[uBufferRead].Read(out, GetGain(), bMonoToStereo);
    uBufferRead = (uBufferRead + 1) % uBuffers;
    return n;
}
