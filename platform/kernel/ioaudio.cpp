#include "platform/kernel/ioaudio.h"

#include <algorithm>
#include <cstring>

#include "platform/kernel/kernlib.h"

namespace kern {

AudioSystem* gAudioSystem = nullptr;

namespace {

// The ring between the system's clock and the engine's, in frames.
constexpr uint64_t kElasticFrames = 16384;
// Above this much waiting (100 ms at 44,100 Hz) the oldest frames are dropped.
constexpr uint64_t kElasticMaxFrames = 4410;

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
    if (!engineWorkLoop) {
        engineWorkLoop = IOWorkLoop::workLoop();
        if (engineWorkLoop)
            engineWorkLoop->setAfterTimerHook([this] { Mix(); });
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

void IOAudioEngine::takeTimeStamp(bool incrementLoopCount)
{
    if (incrementLoopCount)
        loopCount.fetch_add(1);
    timeStamps.fetch_add(1);
}

IOReturn IOAudioEngine::eraseOutputSamples(const void* mixBuf, void* sampleBuf, uint32_t firstSampleFrame,
                                           uint32_t numSampleFrames, const IOAudioStreamFormat* format,
                                           IOAudioStream*)
{
    if (!format)
        return kIOReturnBadArgument;
    const size_t channels = format->numChannels;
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
    const uint32_t channels = Channels();
    if (channels == 0 || elastic.empty())
        return;
    const uint64_t written = elasticWritten.load(std::memory_order_relaxed);
    const uint64_t read = elasticRead.load(std::memory_order_acquire);
    uint64_t room = kElasticFrames - (written - read);
    if (count > room) {
        overflowFrames.fetch_add(count - room, std::memory_order_relaxed);
        count = uint32_t(room);
    }
    for (uint32_t i = 0; i < count; i++) {
        const size_t at = size_t((written + i) % kElasticFrames) * channels;
        memcpy(&elastic[at], frames + size_t(i) * channels, channels * sizeof(float));
    }
    elasticWritten.store(written + count, std::memory_order_release);
}

// On the work loop: the block one sample offset ahead of the engine's position takes what the
// system has mixed, silence where it has not caught up.
void IOAudioEngine::Mix()
{
    if (!running.load() || streams.empty() || mixBuffer.empty())
        return;
    IOAudioStream* stream = streams[0];
    const IOAudioStreamFormat& format = stream->getFormat();
    const uint32_t channels = format.numChannels;
    const uint32_t frames = sampleOffset;
    uint32_t position = getCurrentSampleFrame();
    if (channels == 0 || framesPerBuffer == 0 || frames == 0 || position >= framesPerBuffer)
        return;

    const uint64_t written = elasticWritten.load(std::memory_order_acquire);
    uint64_t read = elasticRead.load(std::memory_order_relaxed);
    if (written - read > kElasticMaxFrames) {
        overflowFrames.fetch_add(written - read - kElasticMaxFrames, std::memory_order_relaxed);
        read = written - kElasticMaxFrames;
    }
    uint32_t left = frames;
    while (left > 0) {
        const uint32_t piece = std::min(left, framesPerBuffer - position);
        eraseOutputSamples(mixBuffer.data(), nullptr, position, piece, &format, stream);
        for (uint32_t i = 0; i < piece; i++) {
            if (read == written) {
                underflowFrames.fetch_add(piece - i, std::memory_order_relaxed);
                break;
            }
            const size_t from = size_t(read % kElasticFrames) * channels;
            memcpy(&mixBuffer[size_t(position + i) * channels], &elastic[from], channels * sizeof(float));
            read++;
        }
        clipOutputSamples(mixBuffer.data(), stream->getSampleBuffer(), position, piece, &format, stream);
        left -= piece;
        position = (position + piece) % framesPerBuffer;
    }
    elasticRead.store(read, std::memory_order_release);
}

void IOAudioEngine::systemClientsChanged(bool playing)
{
    IOWorkLoop* loop = engineWorkLoop;
    if (!loop)
        return;
    loop->runCommandAndWait([this, playing] {
        if (playing == running.load())
            return;
        if (playing) {
            // What waited while nobody played is not played now.
            elasticRead.store(elasticWritten.load(std::memory_order_acquire), std::memory_order_release);
            running.store(true);
            performAudioEngineStart();
            Mix();
        } else {
            running.store(false);
            performAudioEngineStop();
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
    if (stream && channels > 0 && engine->framesPerBuffer > 0) {
        engine->mixBuffer.assign(size_t(engine->framesPerBuffer) * channels, 0.0f);
        engine->elastic.assign(kElasticFrames * channels, 0.0f);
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
        if (gAudioSystem)
            gAudioSystem->Detach(engine);
        engine->systemClientsChanged(false);
        engine->stop(this);
        engine->release();
    }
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
