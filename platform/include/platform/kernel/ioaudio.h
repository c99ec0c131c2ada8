#pragma once
// The kernel audio family in user space: a device that publishes engines, an engine that owns
// streams and controls and plays a ring buffer, and the system side's entry points into it.
// The system (the sound server, or the null system of the tests) mixes what programs play and
// feeds it to the engine as floats; it waits in the engine's jitter cushion until the engine's
// tick asks for the blocks due (mixBlocksDue), which the family then has the engine convert into
// its sample buffer (clipOutputSamples) at the engine's position.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/kernel/iokit.h"
#include "platform/kernel/jittercushion.h"

namespace kern {

enum IOAudioStreamDirection : uint32_t { kIOAudioStreamDirectionOutput = 0, kIOAudioStreamDirectionInput = 1 };

constexpr uint32_t FourCC(const char (&c)[5])
{
    return uint32_t(uint8_t(c[0])) << 24 | uint32_t(uint8_t(c[1])) << 16 | uint32_t(uint8_t(c[2])) << 8 |
           uint32_t(uint8_t(c[3]));
}

constexpr uint32_t kAudioSampleFormatLinearPCM = FourCC("lpcm");
constexpr uint32_t kAudioNumericSignedInt = FourCC("sint");
constexpr uint8_t kAudioAlignmentHighByte = 1;
constexpr uint8_t kAudioByteOrderLittleEndian = 1;
constexpr uint32_t kAudioTransportTypeVirtual = FourCC("virt");
constexpr uint32_t kAudioControlUsageOutput = FourCC("outp");
constexpr uint32_t kAudioControlTypeLevel = FourCC("levl");
constexpr uint32_t kAudioControlTypeToggle = FourCC("togl");
constexpr uint32_t kAudioChannelIDAll = 0;
constexpr uint32_t kAudioChannelIDLeft = 1;
constexpr uint32_t kAudioChannelIDRight = 2;
// May be the default output (2) and the system output (4).
constexpr uint32_t kAudioDeviceCanBeDefaultOutput = 2;
constexpr uint32_t kAudioDeviceCanBeSystemOutput = 4;

struct IOAudioStreamFormat {
    uint32_t numChannels = 0;
    uint32_t sampleFormat = 0;
    uint32_t numericRepresentation = 0;
    uint8_t bitDepth = 0;
    uint8_t bitWidth = 0;
    uint8_t alignment = 0;
    uint8_t byteOrder = 0;
    bool isMixable = false;
    uint32_t driverTag = 0;
};

struct IOAudioSampleRate {
    uint32_t whole = 0;
    uint32_t fraction = 0;
};

// A place in an engine's buffer: the frame, in the loop (how often the position had passed the
// buffer's start then).
struct IOAudioEnginePosition {
    uint32_t fSampleFrame = 0;
    uint32_t fLoopCount = 0;
};

class IOAudioEngine;
class IOAudioDevice;

class IOAudioStream : public OSObject {
public:
    bool initWithAudioEngine(IOAudioEngine* engine, IOAudioStreamDirection direction, uint32_t startChannelID);
    void setSampleBuffer(void* buffer, uint32_t size);
    void addAvailableFormat(const IOAudioStreamFormat& format, const IOAudioSampleRate& minRate,
                            const IOAudioSampleRate& maxRate);
    // Only an available format can be the current one.
    IOReturn setFormat(const IOAudioStreamFormat& format);

    void* getSampleBuffer() const { return sampleBuffer; }
    uint32_t getSampleBufferSize() const { return sampleBufferSize; }
    const IOAudioStreamFormat& getFormat() const { return format; }
    IOAudioStreamDirection getDirection() const { return direction; }
    uint32_t getStartingChannelID() const { return startChannelID; }
    size_t getNumAvailableFormats() const { return available.size(); }

private:
    struct Available {
        IOAudioStreamFormat format;
        IOAudioSampleRate minRate, maxRate;
    };
    IOAudioEngine* engine = nullptr;
    IOAudioStreamDirection direction = kIOAudioStreamDirectionOutput;
    uint32_t startChannelID = 0;
    void* sampleBuffer = nullptr;
    uint32_t sampleBufferSize = 0;
    IOAudioStreamFormat format;
    std::vector<Available> available;
};

class IOAudioControl : public OSObject {
public:
    using IntValueChangeHandler = IOReturn (*)(OSObject* target, IOAudioControl* control, int32_t oldValue,
                                               int32_t newValue);
    void setValueChangeHandler(IntValueChangeHandler handler, OSObject* target);

    // A change from the system side: the handler runs first; the value is kept when it succeeds.
    IOReturn setValue(int32_t value);
    int32_t getIntValue() const { return value.load(); }
    uint32_t getType() const { return type; }
    uint32_t getChannelID() const { return channelID; }
    const std::string& getChannelName() const { return channelName; }
    uint32_t getControlID() const { return controlID; }
    uint32_t getUsage() const { return usage; }

protected:
    IOAudioControl(uint32_t type, int32_t initial, uint32_t channelID, const char* channelName, uint32_t controlID,
                   uint32_t usage);

private:
    uint32_t type;
    std::atomic<int32_t> value;
    uint32_t channelID;
    std::string channelName;
    uint32_t controlID;
    uint32_t usage;
    IntValueChangeHandler handler = nullptr;
    OSObject* target = nullptr;
};

class IOAudioLevelControl : public IOAudioControl {
public:
    // Decibels in 16.16 fixed point.
    static IOAudioLevelControl* createVolumeControl(int32_t initial, int32_t minValue, int32_t maxValue,
                                                    int32_t minDB, int32_t maxDB, uint32_t channelID,
                                                    const char* channelName, uint32_t controlID, uint32_t usage);
    int32_t getMinValue() const { return minValue; }
    int32_t getMaxValue() const { return maxValue; }
    int32_t getMinDB() const { return minDB; }
    int32_t getMaxDB() const { return maxDB; }

private:
    using IOAudioControl::IOAudioControl;
    int32_t minValue = 0, maxValue = 0, minDB = 0, maxDB = 0;
};

class IOAudioToggleControl : public IOAudioControl {
public:
    static IOAudioToggleControl* createMuteControl(bool initialMute, uint32_t channelID, const char* channelName,
                                                   uint32_t controlID, uint32_t usage);

private:
    using IOAudioControl::IOAudioControl;
};

class IOAudioEngine : public IOService {
public:
    IOAudioEngine();

    virtual bool init(void* properties);
    // Started by the device's activateAudioEngine.
    bool start(IOService* provider) override;
    virtual bool initHardware(IOService* provider);
    void stop(IOService* provider) override;

    virtual uint32_t getCurrentSampleFrame() = 0;
    virtual IOReturn performAudioEngineStart() = 0;
    virtual IOReturn performAudioEngineStop() = 0;
    virtual IOReturn eraseOutputSamples(const void* mixBuf, void* sampleBuf, uint32_t firstSampleFrame,
                                        uint32_t numSampleFrames, const IOAudioStreamFormat* format,
                                        IOAudioStream* stream);
    virtual IOReturn clipOutputSamples(const void* mixBuf, void* sampleBuf, uint32_t firstSampleFrame,
                                       uint32_t numSampleFrames, const IOAudioStreamFormat* format,
                                       IOAudioStream* stream);
    virtual IOReturn convertInputSamples(const void* sampleBuf, void* destBuf, uint32_t firstSampleFrame,
                                         uint32_t numSampleFrames, const IOAudioStreamFormat* format,
                                         IOAudioStream* stream);
    // When the engine's position will have passed numSampleFrames frames after a position: the
    // uptime of the last time stamp plus the frames from there, one sample interval (ns) each.
    // kIOReturnIsoTooOld for a position in a loop before the current one (the time given is the
    // one it had, 0 before the uptime's start), kIOReturnBadArgument without the arguments or
    // before the first time stamp. Any thread.
    virtual IOReturn calculateSampleTimeout(uint64_t* sampleIntervalNs, uint32_t numSampleFrames,
                                            IOAudioEnginePosition* startingPosition, uint64_t* wakeupTimeNs);

    // The engine's work loop, made on first use.
    IOWorkLoop* getWorkLoop();
    void setDescription(const char* text);
    void setSampleRate(const IOAudioSampleRate* rate);
    void setNumSampleFramesPerBuffer(uint32_t frames);
    void setSampleOffset(uint32_t frames);
    IOReturn addAudioStream(IOAudioStream* stream);
    IOReturn addDefaultAudioControl(IOAudioControl* control);
    // Marks the moment the engine's position passes the start of its buffer.
    void takeTimeStamp(bool incrementLoopCount = true);

    const std::string& getDescription() const { return description; }
    IOAudioSampleRate getSampleRate() const { return sampleRate; }
    uint32_t getNumSampleFramesPerBuffer() const { return framesPerBuffer; }
    uint32_t getSampleOffset() const { return sampleOffset; }
    IOAudioStream* getAudioStream(size_t i) const { return i < streams.size() ? streams[i] : nullptr; }
    const std::vector<IOAudioControl*>& getDefaultAudioControls() const { return controls; }
    uint32_t getLoopCount() const { return loopCount.load(); }
    uint64_t getTimeStampCount() const { return timeStamps.load(); }
    bool isRunning() const { return running.load(); }
    IOAudioDevice* getAudioDevice() const { return device; }

    // The system side's calls. Clients starting to play start the engine at once; their stopping
    // stops it once what they played has gone (kDrainTicks later). A control's new value runs its
    // handler. Both on the work loop, waiting for the outcome (never call them on the work loop).
    // Feeding passes float frames mixed by the system (real-time safe).
    void systemClientsChanged(bool playing);
    void systemControlChanged(uint32_t controlType, uint32_t channelID, int32_t value);
    void systemFeed(const float* frames, uint32_t count);
    // Before a feed: when its first frame was played into the device (CLOCK_MONOTONIC, ns).
    void systemFeedPlayedAt(uint64_t ns);
    // The system feeds about this many frames at a time: the cushion grows to hold one such
    // piece beyond its usual depth (any thread).
    void systemFeedsInPiecesOf(uint32_t frames);

    // The engine's tick, on the work loop: mixes into the sample buffer, from the engine's
    // position on, the blocks of the sample offset's size that are due now, and answers how many
    // (none while the system's data is late, one on time, more while catching up; see
    // JitterCushion). The engine sends them and moves its position on by as many.
    uint32_t mixBlocksDue();
    // When the block'th of those was played into the device (CLOCK_MONOTONIC, ns; 0 unknown).
    uint64_t mixBlockPlayedNs(uint32_t block) const
    {
        return block < JitterCushion::kMaxBlocksPerTick ? blockPlayedNs[block] : 0;
    }
    // Ticks after the clients stopped before the engine stops (one more for each block the
    // cushion grew by: systemFeedsInPiecesOf).
    static constexpr uint32_t kDrainTicks = 5;
    // Waits, silence and drops between the system's clock and the tick, since the engine was made.
    JitterCushion::Counts getCushionCounts() const { return cushion.GetCounts(); }

protected:
    ~IOAudioEngine() override;
    void free() override;

private:
    friend class IOAudioDevice;
    // After every tick: a drain that has run its course stops the engine.
    void AfterTick();
    void StartEngine();
    void StopEngine();
    uint32_t Channels() const;

    IOAudioDevice* device = nullptr;
    IOWorkLoop* engineWorkLoop = nullptr;
    std::string description;
    IOAudioSampleRate sampleRate;
    uint32_t framesPerBuffer = 0;
    uint32_t sampleOffset = 0;
    std::vector<IOAudioStream*> streams;
    std::vector<IOAudioControl*> controls;
    std::atomic<uint32_t> loopCount{0};
    std::atomic<uint64_t> timeStamps{0};
    // The uptime of the last time stamp, written with the loop count under a sequence number
    // (odd while a time stamp is being taken) so that readers see the two together.
    std::atomic<uint64_t> lastTimeStampNs{0};
    std::atomic<uint32_t> timeStampSequence{0};
    std::atomic<bool> running{false};
    std::vector<float> mixBuffer;
    // One block, for a block that wraps around the end of the buffer.
    std::vector<float> wrapBlock;
    JitterCushion cushion;
    // The tick's: the times of the blocks it mixed last.
    uint64_t blockPlayedNs[JitterCushion::kMaxBlocksPerTick] = {};
    // On the work loop: the ticks left before a stop the clients asked for (0: none pending).
    uint32_t drainTicks = 0;
};

class IOAudioDevice : public IOService {
public:
    bool start(IOService* provider) override;
    // Deactivates the engines: the system lets go of them, running ones stop, each is stopped.
    void stop(IOService* provider) override;
    virtual bool initHardware(IOService* provider);

    void setDeviceName(const char* name) { deviceName = name; }
    void setDeviceShortName(const char* name) { shortName = name; }
    void setManufacturerName(const char* name) { manufacturer = name; }
    void setDeviceCanBeDefault(uint32_t flags) { canBeDefault = flags; }
    void setDeviceTransportType(uint32_t type) { transportType = type; }
    // Starts the engine and publishes it to the system.
    IOReturn activateAudioEngine(IOAudioEngine* engine);

    const std::string& getDeviceName() const { return deviceName; }
    const std::string& getDeviceShortName() const { return shortName; }
    const std::string& getManufacturerName() const { return manufacturer; }
    uint32_t getDeviceCanBeDefault() const { return canBeDefault; }
    uint32_t getDeviceTransportType() const { return transportType; }
    size_t getNumActiveEngines() const { return engines.size(); }

protected:
    void free() override;

private:
    std::string deviceName, shortName, manufacturer;
    uint32_t canBeDefault = 0;
    uint32_t transportType = 0;
    std::vector<IOAudioEngine*> engines;
};

// The system side that publishes engines as devices, mixes into them and starts and stops them.
class AudioSystem {
public:
    virtual ~AudioSystem() = default;
    // Publishes the engine (its description is the device's name); false when refused.
    virtual bool Attach(IOAudioDevice* device, IOAudioEngine* engine) = 0;
    // Takes the device away; no call reaches the engine afterwards.
    virtual void Detach(IOAudioEngine* engine) = 0;
    // When the engine's device is the system's default output, the output that was the default
    // before it (else another one) becomes the default again, with the streams playing into the
    // device. For a driver whose application has gone without giving it back.
    virtual void RestoreDefaultOutput() = 0;
};

// The system side in use; none means engines cannot be published.
extern AudioSystem* gAudioSystem;

} // namespace kern
