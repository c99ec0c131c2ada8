// The input unit over the sound server: a record stream on the source that the device id names
// (found by the name the audio hardware gives the device), in the client's format as 32-bit
// native integers; the server converts rate and channels. The stream's read callback runs on
// the unit's own threaded main loop, which is the unit's I/O thread: it gathers the server's
// fragments into buffers of the unit's buffer size and runs the input callback for each full
// one. A callback with no room for a buffer (kAudioUnitErr_NoRoomForInput) has it offered again
// every few milliseconds; meanwhile the unit reads nothing more, and what comes waits at the
// server, in order. The stream is marked as the program's own, so it is never moved or captured.

#include <pulse/pulseaudio.h>
#include <pulse/rtclock.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/coreaudio/inputunit.h"
#include "platform/corefoundation/clock.h"
#include "pulseclient.h"

namespace ca {

namespace {

using pulse::Locked;

// The largest buffer a client may ask for; the server itself has no frame-sized buffer.
constexpr double kMinBufferFrames = 32;
constexpr double kMaxBufferFrames = 16384;

class PulseAudioInputUnit : public InputUnit {
public:
    PulseAudioInputUnit()
    {
        loop = pa_threaded_mainloop_new();
        if (loop && pa_threaded_mainloop_start(loop) == 0)
            started = true;
    }

    ~PulseAudioInputUnit() override
    {
        if (!loop)
            return;
        if (started) {
            {
                Locked lock(loop);
                DropStream();
                DropContext();
            }
            pa_threaded_mainloop_stop(loop);
        }
        pa_threaded_mainloop_free(loop);
    }

    bool Good() const { return started; }

    OSStatus EnableIO(AudioScope scope, uint32_t element, bool enable) override
    {
        bool input = scope == kAudioObjectPropertyScopeInput && element == kInputBus;
        bool output = scope == kAudioObjectPropertyScopeOutput && element == kOutputBus;
        if (!input && !output)
            return kAudioUnitErr_InvalidElement;
        if (initialized)
            return kAudioUnitErr_CannotDoInCurrentContext;
        if (input)
            inputEnabled = enable;
        return kAudioHardwareNoError;
    }

    OSStatus SetCurrentDevice(AudioDeviceID id) override
    {
        std::string name;
        OSStatus status = System().GetDeviceName(id, kAudioObjectPropertyScopeInput, name);
        if (status != kAudioHardwareNoError)
            return status;
        Locked lock(loop);
        if (!Connected())
            return kAudioHardwareNotRunningError;
        Found found{this, name, {}, false, {}};
        if (!Wait(pa_context_get_source_info_list(context, OnSource, &found)) || !found.ok)
            return kAudioHardwareBadObjectError;
        device = id;
        source = found.serverName;
        deviceSampleFormat = found.sampleFormat;
        return kAudioHardwareNoError;
    }

    OSStatus GetStreamFormat(AudioScope scope, uint32_t element, AudioStreamBasicDescription& format) override
    {
        if (element != kInputBus)
            return kAudioUnitErr_InvalidElement;
        if (scope == kAudioObjectPropertyScopeOutput && client.mChannelsPerFrame) {
            format = client;
            return kAudioHardwareNoError;
        }
        if (device == kAudioObjectUnknown)
            return kAudioUnitErr_NoConnection;
        format = AudioStreamBasicDescription{};
        format.mSampleRate = deviceSampleFormat.rate;
        format.mFormatID = kAudioFormatLinearPCM;
        format.mFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
        format.mChannelsPerFrame = deviceSampleFormat.channels;
        format.mBitsPerChannel = uint32_t(pa_sample_size_of_format(deviceSampleFormat.format) * 8);
        format.mBytesPerFrame = format.mBytesPerPacket = uint32_t(pa_frame_size(&deviceSampleFormat));
        format.mFramesPerPacket = 1;
        return kAudioHardwareNoError;
    }

    OSStatus SetStreamFormat(AudioScope scope, uint32_t element, const AudioStreamBasicDescription& format) override
    {
        if (scope != kAudioObjectPropertyScopeOutput || element != kInputBus)
            return kAudioUnitErr_InvalidElement;
        if (initialized)
            return kAudioUnitErr_CannotDoInCurrentContext;
        if (format.mFormatID != kAudioFormatLinearPCM || format.mBitsPerChannel != 32 ||
            !(format.mFormatFlags & kAudioFormatFlagIsSignedInteger) || format.mChannelsPerFrame == 0 ||
            format.mChannelsPerFrame > PA_CHANNELS_MAX || format.mSampleRate < 1 || format.mSampleRate > PA_RATE_MAX)
            return kAudioUnitErr_FormatNotSupported;
        client = format;
        return kAudioHardwareNoError;
    }

    OSStatus GetBufferFrameSizeRange(AudioValueRange& range) override
    {
        if (device == kAudioObjectUnknown)
            return kAudioUnitErr_NoConnection;
        range = AudioValueRange{kMinBufferFrames, kMaxBufferFrames};
        return kAudioHardwareNoError;
    }

    OSStatus SetBufferFrameSize(uint32_t frames) override
    {
        if (device == kAudioObjectUnknown)
            return kAudioUnitErr_NoConnection;
        if (frames < kMinBufferFrames || frames > kMaxBufferFrames)
            return kAudioUnitErr_InvalidParameter;
        if (initialized)
            return kAudioUnitErr_CannotDoInCurrentContext;
        bufferFrames = frames;
        return kAudioHardwareNoError;
    }

    OSStatus GetBufferFrameSize(uint32_t& frames) override
    {
        frames = bufferFrames;
        return kAudioHardwareNoError;
    }

    OSStatus SetInputCallback(AURenderCallback function, void* refCon) override
    {
        if (initialized)
            return kAudioUnitErr_CannotDoInCurrentContext;
        callback = function;
        reference = refCon;
        return kAudioHardwareNoError;
    }

    OSStatus Initialize() override
    {
        if (!inputEnabled || device == kAudioObjectUnknown || !client.mChannelsPerFrame)
            return kAudioUnitErr_NoConnection;
        // Everything the I/O thread touches is made here.
        staging.assign(size_t(bufferFrames) * client.mChannelsPerFrame, 0);
        fill = 0;
        initialized = true;
        return kAudioHardwareNoError;
    }

    OSStatus Uninitialize() override
    {
        Stop();
        initialized = false;
        return kAudioHardwareNoError;
    }

    OSStatus Reset(AudioScope, uint32_t) override
    {
        if (running)
            return kAudioHardwareNoError;
        fill = 0;
        return kAudioHardwareNoError;
    }

    OSStatus Start() override
    {
        if (!initialized)
            return kAudioUnitErr_Uninitialized;
        if (running)
            return kAudioHardwareNoError;
        Locked lock(loop);
        if (!Connected())
            return kAudioHardwareNotRunningError;
        pa_sample_spec sampleFormat{PA_SAMPLE_S32NE, uint32_t(client.mSampleRate), uint8_t(client.mChannelsPerFrame)};
        pa_channel_map map;
        pa_channel_map_init_extend(&map, sampleFormat.channels, PA_CHANNEL_MAP_DEFAULT);
        pa_proplist* props = pa_proplist_new();
        pa_proplist_sets(props, kOwnStreamProperty, "1");
        stream = pa_stream_new_with_proplist(context, "Kelvaro input", &sampleFormat, &map, props);
        pa_proplist_free(props);
        if (!stream)
            return kAudioHardwareUnspecifiedError;
        pa_stream_set_state_callback(stream, OnStreamState, loop);
        pa_stream_set_read_callback(stream, OnRead, this);
        pa_buffer_attr attr;
        memset(&attr, 0xFF, sizeof attr);
        attr.fragsize = uint32_t(bufferFrames * pa_frame_size(&sampleFormat));
        // The timing lets each buffer say when its sound was captured: a source of large latency
        // (one that hands its sound over in blocks) delivers it long after.
        pa_stream_flags_t flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE |
                                                    PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE);
        fill = 0;
        stagingHostNs = 0;
        delivered = 0;
        held = false;
        fragmentDone = 0;
        retry = pa_context_rttime_new(context, PA_USEC_INVALID, OnRetry, this);
        if (pa_stream_connect_record(stream, source.c_str(), &attr, flags) < 0) {
            DropStream();
            return kAudioHardwareUnspecifiedError;
        }
        const pa_usec_t deadline = pulse::AnswerDeadline();
        for (;;) {
            pa_stream_state_t state = pa_stream_get_state(stream);
            if (state == PA_STREAM_READY)
                break;
            if (!PA_STREAM_IS_GOOD(state)) {
                DropStream();
                return kAudioHardwareUnspecifiedError;
            }
            if (!pulse::WaitSignal(loop, deadline)) {
                // The server does not answer: the stream and the connection are given up.
                pulse::CountUnanswered();
                DropStream();
                DropContext();
                return kAudioHardwareNotRunningError;
            }
        }
        running = true;
        return kAudioHardwareNoError;
    }

    OSStatus Stop() override
    {
        if (!running)
            return kAudioHardwareNoError;
        // The read callback runs with the loop locked: once this holds the lock it is not running,
        // and with the stream gone it does not run again.
        Locked lock(loop);
        DropStream();
        running = false;
        return kAudioHardwareNoError;
    }

    uint64_t GetFramesLost() override { return framesLost.load(std::memory_order_relaxed); }

    OSStatus Render(uint32_t*, const AudioTimeStamp*, uint32_t bus, uint32_t frames, ca::AudioBufferList* data) override
    {
        if (bus != kInputBus || !data || data->mNumberBuffers < 1 || !rendering)
            return kAudioUnitErr_CannotDoInCurrentContext;
        size_t bytes = size_t(frames) * client.mChannelsPerFrame * 4;
        if (frames > fill || bytes > data->mBuffers[0].mDataByteSize)
            return kAudioUnitErr_TooManyFramesToProcess;
        memcpy(data->mBuffers[0].mData, staging.data(), bytes);
        return kAudioHardwareNoError;
    }

private:
    struct Found {
        PulseAudioInputUnit* self;
        std::string name;
        std::string serverName;
        bool ok;
        pa_sample_spec sampleFormat;
    };

    static void OnSource(pa_context*, const pa_source_info* info, int eol, void* userdata)
    {
        Found* found = static_cast<Found*>(userdata);
        if (eol) {
            pa_threaded_mainloop_signal(found->self->loop, 0);
            return;
        }
        if (found->ok || info->monitor_of_sink != PA_INVALID_INDEX)
            return;
        const char* description = info->description && info->description[0] ? info->description : info->name;
        if (found->name == description) {
            found->ok = true;
            found->serverName = info->name;
            found->sampleFormat = info->sample_spec;
        }
    }

    static void OnStreamState(pa_stream*, void* userdata)
    {
        pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(userdata), 0);
    }

    // The I/O thread: gathers fragments into whole buffers and hands each to the callback. A
    // buffer the callback had no room for is kept (held) and offered again by the retry timer;
    // until it is taken nothing more is read, and the fragment it came from stays at the server,
    // read up to fragmentDone.
    static void OnRead(pa_stream* s, size_t, void* userdata)
    {
        PulseAudioInputUnit* self = static_cast<PulseAudioInputUnit*>(userdata);
        if (self->held && !self->Hand())
            return;
        const size_t frameBytes = size_t(self->client.mChannelsPerFrame) * 4;
        for (;;) {
            const void* data = nullptr;
            size_t bytes = 0;
            if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0)
                return;
            size_t done = self->fragmentDone;
            size_t frames = bytes / frameBytes > done ? bytes / frameBytes - done : 0;
            const uint8_t* from = data ? static_cast<const uint8_t*>(data) + done * frameBytes : nullptr;
            // Everything not yet read, this fragment first, is the stream's latency old.
            const uint64_t fragmentNs = self->CaptureTimeOfUnread(s);
            while (frames > 0) {
                if (self->fill == 0)
                    self->stagingHostNs =
                        fragmentNs ? fragmentNs + uint64_t(done * 1000000000.0 / self->client.mSampleRate) : 0;
                size_t n = std::min<size_t>(frames, self->bufferFrames - self->fill);
                uint8_t* to = reinterpret_cast<uint8_t*>(self->staging.data()) + self->fill * frameBytes;
                if (from) {
                    memcpy(to, from, n * frameBytes);
                    from += n * frameBytes;
                } else {
                    // A hole in the record (what the server could not keep): silence, counted.
                    memset(to, 0, n * frameBytes);
                    self->framesLost.fetch_add(n, std::memory_order_relaxed);
                }
                self->fill += uint32_t(n);
                frames -= n;
                done += n;
                if (self->fill == self->bufferFrames && !self->Hand()) {
                    self->fragmentDone = done;
                    return;
                }
            }
            self->fragmentDone = 0;
            pa_stream_drop(s);
        }
    }

    // The retry timer: the held buffer is offered again, and the reading goes on when it is taken.
    static void OnRetry(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata)
    {
        PulseAudioInputUnit* self = static_cast<PulseAudioInputUnit*>(userdata);
        self->retryArmed = false;
        if (self->stream && self->held)
            OnRead(self->stream, 0, self);
    }

    // When the first frame not yet read was captured (0: the server has not said yet).
    static uint64_t CaptureTimeOfUnread(pa_stream* s)
    {
        pa_usec_t latency = 0;
        int negative = 0;
        if (pa_stream_get_latency(s, &latency, &negative) != 0 || negative)
            return 0;
        const uint64_t nowNs = cf::MonotonicNanoseconds();
        const uint64_t latencyNs = uint64_t(latency) * 1000u;
        return latencyNs < nowNs ? nowNs - latencyNs : 0;
    }

    // The full buffer to the callback; false when it had no room (the buffer is held, and offered
    // again in kRetryUsec).
    bool Hand()
    {
        if (callback) {
            uint32_t flags = 0;
            AudioTimeStamp stamp;
            stamp.mSampleTime = double(delivered);
            stamp.mHostTime = stagingHostNs;
            rendering = true;
            const OSStatus status = callback(reference, &flags, &stamp, kInputBus, fill, nullptr);
            rendering = false;
            if (status == kAudioUnitErr_NoRoomForInput) {
                held = true;
                if (retry && !retryArmed) {
                    retryArmed = true;
                    pa_context_rttime_restart(context, retry, pa_rtclock_now() + kRetryUsec);
                }
                return false;
            }
        }
        held = false;
        delivered += fill;
        fill = 0;
        return true;
    }

    void DropStream()
    {
        if (retry) {
            pa_threaded_mainloop_get_api(loop)->time_free(retry);
            retry = nullptr;
            retryArmed = false;
        }
        held = false;
        fragmentDone = 0;
        if (!stream)
            return;
        pa_stream_set_read_callback(stream, nullptr, nullptr);
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
        stream = nullptr;
    }

    void DropContext() { pulse::DropContext(context); }

    // With the loop locked: true when the context is ready, connecting (again) when needed.
    bool Connected()
    {
        if (!started)
            return false;
        if (!context || pa_context_get_state(context) != PA_CONTEXT_READY)
            DropStream();
        return pulse::Connect(loop, context);
    }

    bool Wait(pa_operation* op) { return pulse::Wait(loop, context, op); }

    pa_threaded_mainloop* loop = nullptr;
    bool started = false;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;

    bool inputEnabled = false;
    bool initialized = false;
    bool running = false;
    AudioDeviceID device = kAudioObjectUnknown;
    std::string source;
    pa_sample_spec deviceSampleFormat{};
    AudioStreamBasicDescription client{};
    uint32_t bufferFrames = 512;
    AURenderCallback callback = nullptr;
    void* reference = nullptr;

    // The I/O thread's buffer and how many frames it holds.
    std::vector<int32_t> staging;
    uint32_t fill = 0;
    uint64_t delivered = 0;
    // When the buffer's first frame was captured (0: not known).
    uint64_t stagingHostNs = 0;
    bool rendering = false;
    // The full buffer waits for room in the callback; frames of the current fragment already
    // gathered; the timer that offers the buffer again.
    static constexpr pa_usec_t kRetryUsec = 10000;
    bool held = false;
    size_t fragmentDone = 0;
    pa_time_event* retry = nullptr;
    bool retryArmed = false;
    std::atomic<uint64_t> framesLost{0};
};

class PulseAudioInputUnitComponent : public InputUnitComponent {
public:
    std::unique_ptr<InputUnit> NewInstance(OSStatus& status) override
    {
        auto unit = std::make_unique<PulseAudioInputUnit>();
        if (!unit->Good()) {
            status = kAudioHardwareNotRunningError;
            return nullptr;
        }
        status = kAudioHardwareNoError;
        return unit;
    }
};

} // namespace

std::shared_ptr<InputUnitComponent> MakePulseAudioInputUnitComponent()
{
    return std::make_shared<PulseAudioInputUnitComponent>();
}

} // namespace ca
