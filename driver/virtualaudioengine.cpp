/*
 * Offers the audio family a ring buffer as a 44,100 Hz output stream and sends what is mixed into
 * it to the application, block by block. The timer calls interruptOccured on a fixed grid;
 * handleAudioInterrupt has the due blocks mixed, and SendBlock writes each to the pipe and moves
 * uTickCount on, from which getCurrentSampleFrame derives the position. The pipe is shared with
 * the send thread, so a tick uses it under lock. At the end the timer leaves the work loop and the
 * thread ends before the socket, the lock and the ring go.
 */
#include "virtualaudioengine.h"

#include <endian.h>

#include <cmath>
#include <cstring>

#include "ke/ldebug.h"
#include "lvadframe.h"
#include "platform/kernel/sysctl.h"
#include "virtualaudiosendthread.h"

namespace kvad {

char LKelvaroVirtualAudioEngine::szNamedPipeOutLocation[256];
uint32_t LKelvaroVirtualAudioEngine::uPackageSequence = 0;

namespace {

kern::SysctlString gPipePathVariable = {LVAD_PIPE_PATH_VARIABLE, LKelvaroVirtualAudioEngine::szNamedPipeOutLocation,
                                        sizeof LKelvaroVirtualAudioEngine::szNamedPipeOutLocation, "A",
                                        "Halvex Software Kelvaro Named Pipe Path"};

// The same layout as an audio frame's payload, signed 16-bit little-endian samples, so SendBlock
// can send a block straight from the ring.
kern::IOAudioStreamFormat StreamFormat()
{
    kern::IOAudioStreamFormat f;
    f.numChannels = kEngineChannels;
    f.sampleFormat = kern::kAudioSampleFormatLinearPCM;
    f.numericRepresentation = kern::kAudioNumericSignedInt;
    f.bitDepth = 16;
    f.bitWidth = 16;
    f.alignment = kern::kAudioAlignmentHighByte;
    f.byteOrder = kern::kAudioByteOrderLittleEndian;
    f.isMixable = true;
    f.driverTag = 0;
    return f;
}

} // namespace

kern::SysctlString* LKelvaroVirtualAudioEngine::GetPipePathVariable()
{
    return &gPipePathVariable;
}

LKelvaroVirtualAudioEngine::~LKelvaroVirtualAudioEngine()
{
    pipe.Close();
}

bool LKelvaroVirtualAudioEngine::init(void* properties)
{
    LTRACEF("LVirtualAudioEngine::init");
    if (!IOAudioEngine::init(properties)) {
        LDEBUGF("LVirtualAudioEngine::init super::init failed");
        return false;
    }
    // Emptied before the variable is registered, so a path from an earlier engine is not used
    // again and one written after registering is not wiped.
    szNamedPipeOutLocation[0] = 0;
    // Without its variable the driver could never learn where to send.
    if (!kern::sysctl_register_string(&gPipePathVariable)) {
        LDEBUGF("LVirtualAudioEngine::init registering " LVAD_PIPE_PATH_VARIABLE " failed");
        return false;
    }
    pSendThread = nullptr;
    return true;
}

// A failure returns at once and undoes nothing: free checks each member and releases what had been
// made.
bool LKelvaroVirtualAudioEngine::initHardware(kern::IOService* provider)
{
    LTRACEF("LVirtualAudioEngine::initHardware");
    if (!IOAudioEngine::initHardware(provider)) {
        LDEBUGF("LVirtualAudioEngine::initHardware super::initHardware failed");
        return false;
    }
    timer = kern::IOTimerEventSource::timerEventSource(this, interruptOccured);
    if (!timer) {
        LDEBUGF("LVirtualAudioEngine::initHardware IOTimerEventSource::timerEventSource failed");
        return false;
    }
    kern::IOWorkLoop* workLoop = getWorkLoop();
    if (!workLoop) {
        LDEBUGF("LVirtualAudioEngine::initHardware getWorkLoop failed");
        return false;
    }
    if (workLoop->addEventSource(timer) != kern::kIOReturnSuccess) {
        LDEBUGF("LVirtualAudioEngine::initHardware workLoop->addEventSource failed");
        return false;
    }
    setDescription(LVAD_DEVICE_NAME);
    kern::IOAudioSampleRate rate{44100, 0};
    setSampleRate(&rate);
    setNumSampleFramesPerBuffer(kEngineRingFrames);
    outputBuffer = static_cast<uint8_t*>(kern::IOMalloc(kEngineBufferBytes));
    if (!outputBuffer) {
        LDEBUGF("LVirtualAudioEngine::initHardware outputBuffer IOMalloc failed");
        return false;
    }
    memset(outputBuffer, 0, kEngineBufferBytes);
    kern::IOAudioStream* stream =
        createNewAudioStream(kern::kIOAudioStreamDirectionOutput, outputBuffer, kEngineBufferBytes);
    if (!stream) {
        LDEBUGF("LVirtualAudioEngine::initHardware createNewAudioStream failed");
        return false;
    }
    addAudioStream(stream);
    stream->release();
    setSampleOffset(kEngineFramesPerBlock);
    lock = kern::IOLockAlloc();
    pSendThread = new LVirtualAudioSendThread(this, &pipe);
    // LThread only keeps the 91; the thread runs at the default priority.
    pSendThread->Start(91);
    LTRACEF("LVirtualAudioEngine::initHardware Done");
    return true;
}

// Returns the stream with one reference for the caller, or null. 44,100 Hz is both the lowest and
// the highest rate offered.
kern::IOAudioStream* LKelvaroVirtualAudioEngine::createNewAudioStream(kern::IOAudioStreamDirection direction,
                                                                      void* buffer, uint32_t size)
{
    LTRACEF("LVirtualAudioEngine::createNewAudioStream");
    kern::IOAudioStream* stream = new kern::IOAudioStream;
    if (!stream->initWithAudioEngine(this, direction, 1)) {
        stream->release();
        return nullptr;
    }
    stream->setSampleBuffer(buffer, size);
    kern::IOAudioStreamFormat format = StreamFormat();
    kern::IOAudioSampleRate rate{44100, 0};
    stream->addAvailableFormat(format, rate, rate);
    stream->setFormat(format);
    return stream;
}

kern::IOReturn LKelvaroVirtualAudioEngine::performAudioEngineStart()
{
    LTRACEF("LVirtualAudioEngine::performAudioEngineStart");
    _startAudioEngine();
    return kern::kIOReturnSuccess;
}

void LKelvaroVirtualAudioEngine::_startAudioEngine()
{
    LTRACEF("LVirtualAudioEngine::_startAudioEngine");
    // Tick 0 puts the position at the ring's start and makes SendBlock take the first time stamp
    // without counting a loop.
    uTickCount.store(0);
    const uint64_t now = kern::UptimeNanoseconds();
    // Stored before the timer is armed, because interruptOccured counts on from this deadline and
    // not from the time it runs.
    uDeadline.store(now + kEngineTickNs);
    if (timer)
        timer->wakeAtTimeNs(now + kEngineTickNs);
}

void LKelvaroVirtualAudioEngine::SetRequestedVolume(int32_t volume)
{
    // exchange gives the old value, so only a change wakes the thread: with left and right both
    // moved to 30000, the second call finds 30000 and lets it sleep.
    if (iVolumeRequested.exchange(volume) != volume)
        sendThreadSleep.Wake();
}

void LKelvaroVirtualAudioEngine::SetRequestedMute(bool muted)
{
    if (bMuteRequested.exchange(muted) != muted)
        sendThreadSleep.Wake();
}

kern::IOReturn LKelvaroVirtualAudioEngine::performAudioEngineStop()
{
    LTRACEF("LVirtualAudioEngine::performAudioEngineStop");
    _stopAudioEngine();
    return kern::kIOReturnSuccess;
}

void LKelvaroVirtualAudioEngine::_stopAudioEngine()
{
    LTRACEF("LVirtualAudioEngine::_stopAudioEngine");
    if (timer)
        timer->cancelTimeout();
}

// The position moves in whole blocks: with 4 blocks to the ring, tick 6 gives the start of block
// 2.
uint32_t LKelvaroVirtualAudioEngine::getCurrentSampleFrame()
{
    return uint32_t(uTickCount.load() % kEngineBlocksPerRing) * kEngineFramesPerBlock;
}

kern::IOReturn LKelvaroVirtualAudioEngine::clipOutputSamples(const void* mixBuf, void* sampleBuf,
                                                             uint32_t firstSampleFrame, uint32_t numSampleFrames,
                                                             const kern::IOAudioStreamFormat* format,
                                                             kern::IOAudioStream*)
{
    const float* in = static_cast<const float*>(mixBuf);
    int16_t* out = static_cast<int16_t*>(sampleBuf);
    const uint32_t channels = format->numChannels;
    // One index serves the mix and the ring, both counted from their first sample: 10 stereo
    // frames from frame 20 are samples 40 to 59.
    const uint32_t end = (firstSampleFrame + numSampleFrames) * channels;
    // Every tick, every sample: written without branches, so that the compiler does several
    // samples at once.
    for (uint32_t i = firstSampleFrame * channels; i < end; i++) {
        // Within full scale before converting: a larger value (or a NaN) would not fit an int.
        float v = in[i];
        // Tested first, as a NaN fails both comparisons below and would pass through them.
        v = v == v ? v : 0.0f;
        v = v > 1.0f ? 1.0f : v;
        v = v < -1.0f ? -1.0f : v;
        // Rounded half away from zero; full scale is +-32767 (never -32768).
        const float scaled = v * 32767.0f;
        // The cast cuts towards zero, so the half is added on the sample's own side: 0.5 gives
        // 16383.5, then 16384, and -0.5 gives -16384. Zero takes the -0.5 branch and still becomes
        // 0.
        out[i] = int16_t(int32_t(scaled + (scaled > 0.0f ? 0.5f : -0.5f)));
    }
    return kern::kIOReturnSuccess;
}

kern::IOReturn LKelvaroVirtualAudioEngine::convertInputSamples(const void* sampleBuf, void* destBuf,
                                                               uint32_t firstSampleFrame, uint32_t numSampleFrames,
                                                               const kern::IOAudioStreamFormat* format,
                                                               kern::IOAudioStream*)
{
    const int16_t* in = static_cast<const int16_t*>(sampleBuf);
    float* out = static_cast<float*>(destBuf);
    const uint32_t channels = format->numChannels;
    // Unlike in clipOutputSamples, the offset applies to the source only; destBuf is filled from
    // its start. Dividing by 32768 maps -32768 to -1.0 and 16384 to 0.5.
    const uint32_t first = firstSampleFrame * channels;
    for (uint32_t i = 0; i < numSampleFrames * channels; i++)
        out[i] = float(in[first + i]) / 32768.0f;
    return kern::kIOReturnSuccess;
}

kern::IOReturn LKelvaroVirtualAudioEngine::eraseOutputSamples(const void* mixBuf, void* sampleBuf,
                                                              uint32_t firstSampleFrame, uint32_t numSampleFrames,
                                                              const kern::IOAudioStreamFormat* format,
                                                              kern::IOAudioStream* stream)
{
    return IOAudioEngine::eraseOutputSamples(mixBuf, sampleBuf, firstSampleFrame, numSampleFrames, format, stream);
}

void LKelvaroVirtualAudioEngine::interruptOccured(kern::OSObject* owner, kern::IOTimerEventSource* sender)
{
    if (!owner || !sender)
        return;
    LKelvaroVirtualAudioEngine* engine = static_cast<LKelvaroVirtualAudioEngine*>(owner);
    engine->handleAudioInterrupt();
    // The next tick on the grid of the start time: a tick handled late leaves a next deadline
    // that has passed already, and the timer fires at once.
    const uint64_t next = engine->uDeadline.load() + kEngineTickNs;
    // Taking a tick of 20 ms as an example, a deadline of 100 ms handled at 130 ms arms 120 ms,
    // which fires at once, then 140 ms, so lateness does not shift the grid.
    sender->wakeAtTimeNs(next);
    engine->uDeadline.store(next);
}

kern::IOReturn LKelvaroVirtualAudioEngine::calculateSampleTimeout(uint64_t* sampleIntervalNs, uint32_t numSampleFrames,
                                                                  kern::IOAudioEnginePosition* startingPosition,
                                                                  uint64_t* wakeupTimeNs)
{
    const kern::IOReturn result =
        kern::IOAudioEngine::calculateSampleTimeout(sampleIntervalNs, numSampleFrames, startingPosition, wakeupTimeNs);
    if (result == kern::kIOReturnIsoTooOld)
        LTRACEF("LVirtualAudioEngine::calculateSampleTimeout TooOld %lld %d (%d, %d) %lld %lld",
                (long long)*sampleIntervalNs, (int)numSampleFrames, (int)startingPosition->fLoopCount,
                (int)startingPosition->fSampleFrame, (long long)*wakeupTimeNs, (long long)uTickCount.load());
    return result;
}

void LKelvaroVirtualAudioEngine::handleAudioInterrupt()
{
    // The blocks due now, mixed at the position: one on time, none while the system's data is
    // late (it is waited for, not replaced by silence), more while catching up after a stall.
    const uint32_t due = mixBlocksDue();
    // Each SendBlock moves the position one block on, so the blocks' times must be asked for in
    // the same rising order.
    for (uint32_t i = 0; i < due; i++)
        SendBlock(mixBlockPlayedNs(i));
}

void LKelvaroVirtualAudioEngine::SendBlock(uint64_t playedNs)
{
    const uint64_t tick = uTickCount.load();
    const uint32_t block = uint32_t(tick % kEngineBlocksPerRing);
    // The ring's start is stamped once per round. The very first stamp has no finished round
    // behind it and passes false; with 4 blocks to the ring, ticks 4 and 8 pass true.
    if (tick == 0)
        takeTimeStamp(false);
    else if (block == 0)
        takeTimeStamp(true);

    kern::IOLockLock(lock);
    // Without a connection the block is dropped, yet the tick count below still moves on: the
    // device's clock does not depend on a listener.
    if (pipe.IsConnected() && outputBuffer) {
        // With this a send is not broken off by a stop request between two parts of a frame.
        LProcessInterfaceVoid never;
        // The block's time goes first, the block right after it, in one send: the application
        // wakes once for both.
        LVADFRAMEHEADER timeHeader;
        timeHeader.uType = htole16(LVADFRAMETYPE_AUDIOTIME);
        timeHeader.uSequence = 0;
        timeHeader.uFrameLength = htole32(LVADFRAME_AUDIOTIME_LENGTH);
        const uint64_t time = htole64(playedNs);
        LVADFRAMEHEADER header;
        header.uType = htole16(LVADFRAMETYPE_AUDIODATA);
        // Only the low 16 bits travel: package 65537 goes out as 1.
        header.uSequence = htole16(uint16_t(uPackageSequence & 0xFFFF));
        header.uFrameLength = htole32(kEngineBlockBytes);
        kern::SockPiece pieces[4] = {{&timeHeader, sizeof timeHeader},
                                     {&time, sizeof time},
                                     {&header, sizeof header},
                                     {outputBuffer + size_t(block) * kEngineBlockBytes, kEngineBlockBytes}};
        // With a playedNs of 0 the first two pieces are left out, and the block goes without a
        // time frame.
        const LProcessResult r = playedNs != 0 ? ProcessSendPieces(never, pipe, pieces, 4)
                                               : ProcessSendPieces(never, pipe, pieces + 2, 2);
        // Counted for a failed send too, so the numbers show the gap. Blocks that find no
        // connection take no number.
        uPackageSequence++;
        if (r != LPROCESS_COMPLETE) {
            uFailedSends.fetch_add(1, std::memory_order_relaxed);
            // Part of the frame may be out already; a new frame on this connection would be read
            // as the rest of it.
            pipe.Close();
            // The send thread connects again in its next cycle, not after a long sleep.
            sendThreadSleep.Wake();
        }
    }
    kern::IOLockUnlock(lock);
    // Done after the send, so the position does not leave the block while it is still being read
    // from the ring.
    uTickCount.store(tick + 1);
}

LVADDATAPATH LKelvaroVirtualAudioEngine::GetDataPathCounts() const
{
    const kern::JitterCushion::Counts c = getCushionCounts();
    LVADDATAPATH d;
    // The cast keeps the low 32 bits, so 2^32 + 5 late ticks are reported as 5. The values are in
    // the machine's own byte order.
    d.uLateTicks = uint32_t(c.lateTicks);
    d.uSilenceFrames = uint32_t(c.silenceFrames);
    d.uDroppedFrames = uint32_t(c.droppedFrames);
    d.uFailedSends = uFailedSends.load(std::memory_order_relaxed);
    return d;
}

void LKelvaroVirtualAudioEngine::stop(kern::IOService* provider)
{
    LTRACEF("LVirtualAudioEngine::stop");
    // The timer first: once it is out of the work loop no tick sends, so the send thread's last
    // close of the socket (under the engine lock) is the last use of it.
    if (timer) {
        timer->cancelTimeout();
        if (kern::IOWorkLoop* workLoop = timer->getWorkLoop())
            workLoop->removeEventSource(timer);
    }
    if (pSendThread)
        pSendThread->StopThreadTimed(50);
    IOAudioEngine::stop(provider);
}

// Without the engine lock: the send thread has ended and the timer is out of the work loop before
// the connection is closed, so nothing else reaches it (nor, when the engine never started, the
// lock itself).
void LKelvaroVirtualAudioEngine::free() NO_THREAD_SAFETY_ANALYSIS
{
    LTRACEF("LVirtualAudioEngine::free");
    // stop may have ended and joined the thread already; both calls then return at once and only
    // the object is left to delete.
    if (pSendThread) {
        pSendThread->StopThreadTimed(100);
        // Whatever the waits saw, the thread is gone before anything it uses is freed.
        pSendThread->Join();
        delete pSendThread;
        pSendThread = nullptr;
    }
    if (timer) {
        if (kern::IOWorkLoop* workLoop = timer->getWorkLoop())
            workLoop->removeEventSource(timer);
        timer->release();
        timer = nullptr;
    }
    pipe.Close();
    // With the thread and the timer gone, no send takes the lock or reads the ring.
    if (lock) {
        kern::IOLockFree(lock);
        lock = nullptr;
    }
    if (outputBuffer) {
        kern::IOFree(outputBuffer, kEngineBufferBytes);
        outputBuffer = nullptr;
    }
    kern::sysctl_unregister(&gPipePathVariable);
    IOAudioEngine::free();
}

} // namespace kvad
