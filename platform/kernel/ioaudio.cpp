/*
 * Keeps an audio device's engines, streams and controls and moves the system's sound into the
 * engine's sample buffer. Frames fed in go to the cushion; mixBlocksDue takes whole blocks from
 * it, puts them in a ring-shaped mix buffer and passes them to clipOutputSamples. Activation
 * starts an engine, sizes its buffers and attaches it to gAudioSystem, in that order. Starts,
 * drains, stops and control changes coming from the system run on the engine's work loop, between
 * its timer actions, so they share state such as drainTicks without a lock.
 */
#include "platform/kernel/ioaudio.h"

#include <algorithm>
#include <cstring>

#include "platform/kernel/kernlib.h"

namespace kern {

AudioSystem* gAudioSystem = nullptr;

namespace {

bool SameFormat(const IOAudioStreamFormat& a, const IOAudioStreamFormat& b)
{
    return a.numChannels == b.numChannels && a.sampleFormat == b.sampleFormat &&
           a.numericRepresentation == b.numericRepresentation && a.bitDepth == b.bitDepth &&
           a.bitWidth == b.bitWidth && a.alignment == b.alignment && a.byteOrder == b.byteOrder &&
           a.isMixable == b.isMixable && a.driverTag == b.driverTag;
}

} // namespace

// Stream.

bool IOAudioStream::initWithAudioEngine(IOAudioEngine* e, IOAudioStreamDirection d, uint32_t firstChannel)
{
    if (!e)
        return false;
    engine = e;
    direction = d;
    startChannelID = firstChannel;
    return true;
}

void IOAudioStream::setSampleBuffer(void* buffer, uint32_t size)
{
    sampleBuffer = buffer;
    sampleBufferSize = size;
}

void IOAudioStream::addAvailableFormat(const IOAudioStreamFormat& f, const IOAudioSampleRate& minRate,
                                       const IOAudioSampleRate& maxRate)
{
    available.push_back({f, minRate, maxRate});
}

IOReturn IOAudioStream::setFormat(const IOAudioStreamFormat& f)
{
    // Only a format equal in all compared fields is taken; the sample rate range is not looked at,
    // and a refusal leaves the current format as it was.
    for (const Available& a : available)
        if (SameFormat(a.format, f)) {
            format = f;
            return kIOReturnSuccess;
        }
    return kIOReturnBadArgument;
}

// Controls.

IOAudioControl::IOAudioControl(uint32_t t, int32_t initial, uint32_t channel, const char* name, uint32_t id,
                               uint32_t use)
    : type(t), value(initial), channelID(channel), channelName(name ? name : ""), controlID(id), usage(use)
{
}

void IOAudioControl::setValueChangeHandler(IntValueChangeHandler h, OSObject* t)
{
    handler = h;
    target = t;
}

IOReturn IOAudioControl::setValue(int32_t newValue)
{
    const int32_t old = value.load();
    if (newValue == old)
        return kIOReturnSuccess;
    // The handler runs before the new value is stored, so one that returns an error leaves the old
    // value in place. An unchanged value does not reach it.
    IOReturn r = handler ? handler(target, this, old, newValue) : kIOReturnSuccess;
    if (r == kIOReturnSuccess)
        value.store(newValue);
    return r;
}

IOAudioLevelControl* IOAudioLevelControl::createVolumeControl(int32_t initial, int32_t minValue, int32_t maxValue,
                                                              int32_t minDB, int32_t maxDB, uint32_t channelID,
                                                              const char* channelName, uint32_t controlID,
                                                              uint32_t usage)
{
    if (minValue > maxValue || initial < minValue || initial > maxValue)
        return nullptr;
    IOAudioLevelControl* c =
        new IOAudioLevelControl(kAudioControlTypeLevel, initial, channelID, channelName, controlID, usage);
    c->minValue = minValue;
    c->maxValue = maxValue;
    c->minDB = minDB;
    c->maxDB = maxDB;
    return c;
}

IOAudioToggleControl* IOAudioToggleControl::createMuteControl(bool initialMute, uint32_t channelID,
                                                              const char* channelName, uint32_t controlID,
                                                              uint32_t usage)
{
    return new IOAudioToggleControl(kAudioControlTypeToggle, initialMute ? 1 : 0, channelID, channelName, controlID,
                                    usage);
}

// Engine.

IOAudioEngine::IOAudioEngine() = default;
IOAudioEngine::~IOAudioEngine() = default;

bool IOAudioEngine::init(void*)
{
    return true;
}

bool IOAudioEngine::start(IOService* provider)
{
    return initHardware(provider);
}

bool IOAudioEngine::initHardware(IOService*)
{
    return true;
}

void IOAudioEngine::stop(IOService*) {}

void IOAudioEngine::free()
{
    // The loop goes before the streams and controls: dropping its last reference ends its thread,
    // whose timer actions may still use them.
    if (engineWorkLoop) {
        engineWorkLoop->release();
        engineWorkLoop = nullptr;
    }
    for (IOAudioStream* s : streams)
        s->release();
    streams.clear();
    for (IOAudioControl* c : controls)
        c->release();
    controls.clear();
    IOService::free();
}

IOWorkLoop* IOAudioEngine::getWorkLoop()
{
    // Made on first use. Until then the engine has no loop, and systemClientsChanged and
    // systemControlChanged return without doing anything.
    if (!engineWorkLoop) {
        engineWorkLoop = IOWorkLoop::workLoop();
        if (engineWorkLoop)
            engineWorkLoop->setAfterTimerHook([this] { AfterTick(); });
    }
    return engineWorkLoop;
}

void IOAudioEngine::setDescription(const char* text)
{
    description = text ? text : "";
}

void IOAudioEngine::setSampleRate(const IOAudioSampleRate* rate)
{
    if (rate)
        sampleRate = *rate;
}

void IOAudioEngine::setNumSampleFramesPerBuffer(uint32_t frames)
{
    framesPerBuffer = frames;
}

void IOAudioEngine::setSampleOffset(uint32_t frames)
{
    sampleOffset = frames;
}

IOReturn IOAudioEngine::addAudioStream(IOAudioStream* stream)
{
    if (!stream)
        return kIOReturnBadArgument;
    stream->retain();
    streams.push_back(stream);
    return kIOReturnSuccess;
}

IOReturn IOAudioEngine::addDefaultAudioControl(IOAudioControl* control)
{
    if (!control)
        return kIOReturnBadArgument;
    control->retain();
    controls.push_back(control);
    return kIOReturnSuccess;
}

// The sequence is odd while the stamp and the loop count are being changed, which lets
// calculateSampleTimeout read a matching pair without a lock. This relies on there being a single
// writer.
void IOAudioEngine::takeTimeStamp(bool incrementLoopCount)
{
    // One thread takes time stamps (the engine's tick).
    timeStampSequence.fetch_add(1);
    lastTimeStampNs.store(UptimeNanoseconds());
    if (incrementLoopCount)
        loopCount.fetch_add(1);
    timeStampSequence.fetch_add(1);
    timeStamps.fetch_add(1);
}

IOReturn IOAudioEngine::calculateSampleTimeout(uint64_t* sampleIntervalNs, uint32_t numSampleFrames,
                                               IOAudioEnginePosition* startingPosition, uint64_t* wakeupTimeNs)
{
    if (!sampleIntervalNs || !startingPosition || !wakeupTimeNs || timeStamps.load() == 0)
        return kIOReturnBadArgument;
    uint32_t loop = 0;
    uint64_t stamp = 0;
    for (;;) {
        // Reading 4 before and after gives a matching pair; 5, or 4 and then 6, means a stamp was
        // being taken, so it reads again.
        const uint32_t before = timeStampSequence.load();
        loop = loopCount.load();
        stamp = lastTimeStampNs.load();
        if ((before & 1) == 0 && timeStampSequence.load() == before)
            break;
    }
    // Frames from the last time stamp (negative for a place in an earlier loop).
    const int64_t frames = (int64_t(startingPosition->fLoopCount) - int64_t(loop)) * int64_t(framesPerBuffer) +
                           int64_t(startingPosition->fSampleFrame) + int64_t(numSampleFrames);
    // With a stamp at 1000000000 ns in loop 3, 480 frames per buffer and 20833 ns per frame, frame
    // 100 of loop 3 plus 380 frames is 480 frames on, which is 1009999840 ns. The same place in
    // loop 2 gives 0 frames, so the stamp itself.
    const int64_t wakeup = int64_t(stamp) + frames * int64_t(*sampleIntervalNs);
    *wakeupTimeNs = wakeup > 0 ? uint64_t(wakeup) : 0;
    return startingPosition->fLoopCount < loop ? kIOReturnIsoTooOld : kIOReturnSuccess;
}

IOReturn IOAudioEngine::eraseOutputSamples(const void* mixBuf, void* sampleBuf, uint32_t firstSampleFrame,
                                           uint32_t numSampleFrames, const IOAudioStreamFormat* format,
                                           IOAudioStream*)
{
    if (!format)
        return kIOReturnBadArgument;
    const size_t channels = format->numChannels;
    // The mix buffer is offset in floats and the sample buffer in bytes: at frame 10 of 16-bit
    // stereo they start 20 floats and 40 bytes in.
    if (mixBuf)
        memset((float*)mixBuf + size_t(firstSampleFrame) * channels, 0, size_t(numSampleFrames) * channels * sizeof(float));
    if (sampleBuf) {
        const size_t bytes = format->bitWidth / 8;
        memset((uint8_t*)sampleBuf + size_t(firstSampleFrame) * channels * bytes, 0,
               size_t(numSampleFrames) * channels * bytes);
    }
    return kIOReturnSuccess;
}

IOReturn IOAudioEngine::clipOutputSamples(const void*, void*, uint32_t, uint32_t, const IOAudioStreamFormat*,
                                          IOAudioStream*)
{
    // Nothing is converted here; a subclass that has a sample buffer to fill overrides this, and
    // mixBlocksDue calls it for each piece.
    return kIOReturnSuccess;
}

IOReturn IOAudioEngine::convertInputSamples(const void*, void*, uint32_t, uint32_t, const IOAudioStreamFormat*,
                                            IOAudioStream*)
{
    return kIOReturnSuccess;
}

uint32_t IOAudioEngine::Channels() const
{
    return streams.empty() ? 0 : streams[0]->getFormat().numChannels;
}

void IOAudioEngine::systemFeed(const float* frames, uint32_t count)
{
    cushion.Feed(frames, count);
}

void IOAudioEngine::systemFeedPlayedAt(uint64_t ns)
{
    cushion.Stamp(ns, sampleRate.whole);
}

void IOAudioEngine::systemFeedsInPiecesOf(uint32_t frames)
{
    // Rounded up, so a piece of 1024 frames with blocks of 480 counts as 3 blocks. The check above
    // keeps a zero sampleOffset from being divided by.
    if (sampleOffset > 0)
        cushion.SetPieceBlocks((frames + sampleOffset - 1) / sampleOffset);
}

uint32_t IOAudioEngine::mixBlocksDue()
{
    if (!running.load() || streams.empty() || mixBuffer.empty() || !cushion.Configured())
        return 0;
    IOAudioStream* stream = streams[0];
    const IOAudioStreamFormat& format = stream->getFormat();
    const uint32_t channels = format.numChannels;
    const uint32_t frames = sampleOffset;
    uint32_t position = getCurrentSampleFrame();
    if (channels == 0 || framesPerBuffer == 0 || frames == 0 || position >= framesPerBuffer)
        return 0;
    const uint32_t due = cushion.Due();
    for (uint32_t b = 0; b < due; b++) {
        // Blocks past kMaxBlocksPerTick are still mixed, but their play time is not kept.
        if (b < JitterCushion::kMaxBlocksPerTick)
            blockPlayedNs[b] = cushion.NextBlockPlayedNs();
        if (position + frames <= framesPerBuffer) {
            cushion.Take(&mixBuffer[size_t(position) * channels]);
        } else {
            // A block that runs over the end goes through wrapBlock: with 1000 frames in the
            // buffer, position 900 and blocks of 480, the first 100 go to the end and 380 to the
            // start. A block must not be longer than the buffer.
            cushion.Take(wrapBlock.data());
            const uint32_t first = framesPerBuffer - position;
            std::copy_n(wrapBlock.data(), size_t(first) * channels, &mixBuffer[size_t(position) * channels]);
            std::copy_n(wrapBlock.data() + size_t(first) * channels, size_t(frames - first) * channels,
                        mixBuffer.data());
        }
        uint32_t at = position;
        for (uint32_t left = frames; left > 0;) {
            // clipOutputSamples gets ranges that do not wrap; the example above gives 100 frames
            // at 900, then 380 at 0, and the next block starts at 380.
            const uint32_t piece = std::min(left, framesPerBuffer - at);
            clipOutputSamples(mixBuffer.data(), stream->getSampleBuffer(), at, piece, &format, stream);
            left -= piece;
            at = (at + piece) % framesPerBuffer;
        }
        position = at;
    }
    return due;
}

void IOAudioEngine::StartEngine()
{
    // The cushion and the running flag are set first, so that mixBlocksDue is ready if
    // performAudioEngineStart leads to a tick.
    cushion.Start();
    running.store(true);
    performAudioEngineStart();
}

void IOAudioEngine::StopEngine()
{
    // Cleared even when the engine is not running, so no old drain can stop a later start.
    drainTicks = 0;
    if (!running.load())
        return;
    running.store(false);
    cushion.Stop();
    performAudioEngineStop();
}

// Called by the loop after each timer action. With drainTicks at 3 the engine stops after the
// third action from then.
void IOAudioEngine::AfterTick()
{
    // The last tick of a drain has sent what the clients played.
    if (drainTicks > 0 && --drainTicks == 0)
        StopEngine();
}

void IOAudioEngine::systemClientsChanged(bool playing)
{
    IOWorkLoop* loop = engineWorkLoop;
    if (!loop)
        return;
    loop->runCommandAndWait([this, playing] {
        if (playing) {
            // Clients that come back during a drain cancel it, and the engine runs on without a
            // restart.
            drainTicks = 0;
            cushion.Drain(false);
            if (!running.load())
                StartEngine();
        } else if (running.load() && drainTicks == 0) {
            // What they played is still on its way from the system: it goes before the stop (a
            // tick more for every block the cushion grew by for larger pieces).
            drainTicks = kDrainTicks + cushion.Depth() - JitterCushion::kCushionBlocks;
            // A repeated notice finds drainTicks already set and does not lengthen the drain. A
            // cushion 2 blocks deeper than kCushionBlocks gives kDrainTicks + 2 ticks.
            cushion.Drain(true);
        }
    });
}

void IOAudioEngine::systemControlChanged(uint32_t controlType, uint32_t channelID, int32_t value)
{
    IOWorkLoop* loop = engineWorkLoop;
    if (!loop)
        return;
    loop->runCommandAndWait([&] {
        for (IOAudioControl* c : controls)
            if (c->getType() == controlType && c->getChannelID() == channelID)
                c->setValue(value);
    });
}

// Device.

bool IOAudioDevice::start(IOService* provider)
{
    return IOService::start(provider) && initHardware(provider);
}

bool IOAudioDevice::initHardware(IOService*)
{
    return true;
}

IOReturn IOAudioDevice::activateAudioEngine(IOAudioEngine* engine)
{
    if (!engine)
        return kIOReturnBadArgument;
    engine->retain();
    engine->device = this;
    if (!engine->start(this)) {
        IOLog("** IOAudioDevice::activateAudioEngine the engine did not start\n");
        engine->release();
        return kIOReturnError;
    }
    IOAudioStream* stream = engine->getAudioStream(0);
    const uint32_t channels = engine->Channels();
    // Sized after start, when the engine has had the chance to set its streams and frame counts,
    // and before Attach, after which the system may begin to feed. 4096 frames of 2 channels need
    // 8192 floats; without a stream mixBuffer stays empty and mixBlocksDue returns 0.
    if (stream && channels > 0 && engine->framesPerBuffer > 0) {
        engine->mixBuffer.assign(size_t(engine->framesPerBuffer) * channels, 0.0f);
        engine->wrapBlock.assign(size_t(engine->sampleOffset) * channels, 0.0f);
        engine->cushion.Configure(channels, engine->sampleOffset);
    }
    if (!gAudioSystem || !gAudioSystem->Attach(this, engine)) {
        IOLog("** IOAudioDevice::activateAudioEngine the system did not take the device\n");
        engine->stop(this);
        engine->release();
        return kIOReturnError;
    }
    engines.push_back(engine);
    return kIOReturnSuccess;
}

void IOAudioDevice::stop(IOService* provider)
{
    for (IOAudioEngine* engine : engines) {
        // The order goes from the outside in: the system is told to let go, the engine stops on
        // its loop, its own stop runs, and the reference is dropped last.
        if (gAudioSystem)
            gAudioSystem->Detach(engine);
        // Unloading stops at once: nobody is left to take a drain.
        if (IOWorkLoop* loop = engine->engineWorkLoop)
            loop->runCommandAndWait([engine] { engine->StopEngine(); });
        engine->stop(this);
        engine->release();
    }
    // Emptied so that the stop called again from free finds no engines to release twice.
    engines.clear();
    IOService::stop(provider);
}

void IOAudioDevice::free()
{
    // A device freed without stop still lets go of its engines.
    stop(nullptr);
    IOService::free();
}

} // namespace kern
