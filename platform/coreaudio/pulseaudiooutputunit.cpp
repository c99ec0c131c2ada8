// The HAL output unit over the sound server: one playback stream on the chosen sink, on a
// threaded main loop of the unit's own, whose thread is the unit's I/O thread; or, for an owner
// that services the unit itself, on a plain main loop that only the owner's calls turn (no
// thread, no wake-up of its own: the server's messages wait in the socket until the owner's
// next call). The stream takes
// 32-bit integer samples at the rendered rate with the device's channel count; the server
// converts the rate. Each request of the server is rendered in slices of at most 4096 frames,
// through the channel map, straight into the stream's write buffer; a slice rendered short ends
// the request (the server asks again as it plays). The server's requests drive the unit: only
// while the server waits for its start-up fill (at the start and after running dry) does the
// unit offer it more on a short timer of its own. Owner-serviced, the server's requests are
// not answered by themselves: each Service hands it what the owner has ready, as far as it has
// room. The stream is the program's own (never moved when the default output changes).

#include <pulse/pulseaudio.h>
#include <pulse/rtclock.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "kitbase/gen/lmutex.h"
#include "pulseaudiooutputunit_p.h"
#include "pulseclient.h"

namespace ca {

namespace {

constexpr uint32_t kMaxFramesPerSlice = 4096;

class PulseAudioOutputUnit : public AudioOutputUnit {
public:
    explicit PulseAudioOutputUnit(PulseSinkResolver r) : resolver(std::move(r))
    {
        PulseSinkOfDevice d;
        if (resolver(kAudioObjectUnknown, d) == kAudioHardwareNoError && d.id != kAudioObjectUnknown)
            sink = d;
        input.mSampleRate = sink.rate;
        input.mFormatID = kAudioFormatLinearPCM;
        input.mFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
        input.mBitsPerChannel = 32;
        input.mChannelsPerFrame = sink.channels;
        input.mBytesPerFrame = input.mBytesPerPacket = 4 * sink.channels;
        input.mFramesPerPacket = 1;
        PlainMap();
    }

    ~PulseAudioOutputUnit() override { Uninitialize(); }

    OSStatus SetCurrentDevice(AudioDeviceID device) override
    {
        LMutexLocker hold(mutex);
        if (Up())
            return kAudioUnitErr_CannotDoInCurrentContext;
        PulseSinkOfDevice d;
        if (device == kAudioObjectUnknown)
            return kAudioHardwareBadObjectError;
        OSStatus status = resolver(device, d);
        if (status != kAudioHardwareNoError)
            return status;
        sink = d;
        PlainMap();
        return kAudioHardwareNoError;
    }

    OSStatus GetCurrentDevice(AudioDeviceID& device) override
    {
        LMutexLocker hold(mutex);
        device = sink.id;
        return kAudioHardwareNoError;
    }

    OSStatus GetStreamFormat(AudioScope scope, uint32_t, AudioStreamBasicDescription& format) override
    {
        LMutexLocker hold(mutex);
        if (scope == kAudioObjectPropertyScopeInput) {
            format = input;
            return kAudioHardwareNoError;
        }
        format = AudioStreamBasicDescription();
        format.mSampleRate = sink.rate;
        format.mFormatID = kAudioFormatLinearPCM;
        format.mFormatFlags = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked;
        format.mBitsPerChannel = 32;
        format.mChannelsPerFrame = sink.channels;
        format.mBytesPerFrame = format.mBytesPerPacket = 4 * sink.channels;
        format.mFramesPerPacket = 1;
        return kAudioHardwareNoError;
    }

    OSStatus SetStreamFormat(AudioScope scope, uint32_t, const AudioStreamBasicDescription& format) override
    {
        if (scope != kAudioObjectPropertyScopeInput)
            return kAudioUnitErr_InvalidProperty;
        // The unit renders 32-bit interleaved integers (the player's only format).
        if (format.mFormatID != kAudioFormatLinearPCM || format.mBitsPerChannel != 32 ||
            !(format.mFormatFlags & kAudioFormatFlagIsSignedInteger) ||
            (format.mFormatFlags & kAudioFormatFlagIsNonInterleaved) || format.mChannelsPerFrame == 0 ||
            format.mChannelsPerFrame > PA_CHANNELS_MAX || format.mSampleRate < 1 || format.mSampleRate > PA_RATE_MAX)
            return kAudioUnitErr_FormatNotSupported;
        LMutexLocker hold(mutex);
        if (Up())
            return kAudioUnitErr_CannotDoInCurrentContext;
        input = format;
        return kAudioHardwareNoError;
    }

    OSStatus SetRenderCallback(AURenderCallback cb, void* ref) override
    {
        LMutexLocker hold(mutex);
        if (Up())
            return kAudioUnitErr_CannotDoInCurrentContext;
        callback = cb;
        refCon = ref;
        return kAudioHardwareNoError;
    }

    OSStatus GetChannelMap(std::vector<int32_t>& map) override
    {
        LMutexLocker hold(mutex);
        map = channelMap;
        return kAudioHardwareNoError;
    }

    OSStatus SetChannelMap(const std::vector<int32_t>& map) override
    {
        LMutexLocker hold(mutex);
        if (Up())
            return kAudioUnitErr_CannotDoInCurrentContext;
        channelMap = map;
        channelMap.resize(sink.channels, -1);
        return kAudioHardwareNoError;
    }

    OSStatus GetMaximumFramesPerSlice(uint32_t& frames) override
    {
        frames = kMaxFramesPerSlice;
        return kAudioHardwareNoError;
    }

    OSStatus SetOwnerServiced(bool on) override
    {
        LMutexLocker hold(mutex);
        if (Up())
            return kAudioUnitErr_CannotDoInCurrentContext;
        ownerServiced = on;
        return kAudioHardwareNoError;
    }

    OSStatus Initialize() override
    {
        LMutexLocker hold(mutex);
        if (Up())
            return kAudioHardwareNoError;
        if (sink.id == kAudioObjectUnknown)
            return kAudioHardwareBadObjectError;
        inChannels = input.mChannelsPerFrame;
        outChannels = sink.channels;
        render.assign(size_t(kMaxFramesPerSlice) * inChannels, 0);
        if (ownerServiced) {
            plain = pa_mainloop_new();
            if (!plain)
                return kAudioHardwareNotRunningError;
        } else {
            loop = pa_threaded_mainloop_new();
            if (!loop || pa_threaded_mainloop_start(loop) < 0) {
                Drop();
                return kAudioHardwareNotRunningError;
            }
        }
        LockLoop();
        OSStatus status = Connect();
        UnlockLoop();
        if (status != kAudioHardwareNoError)
            Drop();
        return status;
    }

    OSStatus Uninitialize() override
    {
        LMutexLocker hold(mutex);
        Drop();
        return kAudioHardwareNoError;
    }

    OSStatus Reset(AudioScope, uint32_t) override
    {
        LMutexLocker hold(mutex);
        if (!Up())
            return kAudioHardwareNoError;
        LockLoop();
        TurnLoop();
        if (stream && pa_stream_get_state(stream) == PA_STREAM_READY)
            Wait(pa_stream_flush(stream, OnSuccess, this));
        UnlockLoop();
        return kAudioHardwareNoError;
    }

    OSStatus Start() override
    {
        LMutexLocker hold(mutex);
        if (!Up() || !stream)
            return kAudioUnitErr_Uninitialized;
        LockLoop();
        // Owner-serviced, what the server said meanwhile (it may have gone) is heard first.
        TurnLoop();
        OSStatus status = kAudioHardwareNoError;
        if (pa_stream_get_state(stream) != PA_STREAM_READY) {
            status = kAudioHardwareNotRunningError;
        } else {
            running = true;
            serverPlaying = false;
            // What the server asked for while the unit stood still is rendered on the I/O
            // thread, before the stream plays (owner-serviced, by the owner's next Service).
            if (loop)
                pa_mainloop_api_once(Api(), OnStartFill, this);
            Wait(pa_stream_cork(stream, 0, OnSuccess, this));
            if (pa_stream_get_state(stream) != PA_STREAM_READY) {
                running = false;
                status = kAudioHardwareNotRunningError;
            }
        }
        UnlockLoop();
        return status;
    }

    OSStatus Stop() override
    {
        LMutexLocker hold(mutex);
        if (!Up())
            return kAudioHardwareNoError;
        LockLoop();
        // Callbacks run with the loop locked: none runs once this is false.
        running = false;
        Retry(false);
        TurnLoop();
        if (stream && pa_stream_get_state(stream) == PA_STREAM_READY) {
            Wait(pa_stream_cork(stream, 1, OnSuccess, this));
            Wait(pa_stream_flush(stream, OnSuccess, this));
        }
        UnlockLoop();
        return kAudioHardwareNoError;
    }

    void Service(uint32_t frames) override
    {
        LMutexLocker hold(mutex);
        if (!plain)
            return;
        TurnLoop();
        if (!running || !stream || pa_stream_get_state(stream) != PA_STREAM_READY)
            return;
        const size_t writable = pa_stream_writable_size(stream);
        if (writable == size_t(-1))
            return;
        // What was written leaves for the server now, not at the next call; a call that wrote
        // nothing has nothing to send.
        if (FillSlices(std::min(writable, size_t(frames) * outChannels * 4)))
            TurnLoop();
    }

    bool IsConnectionLost() override
    {
        LMutexLocker hold(mutex);
        if (!Up())
            return false;
        LockLoop();
        // Owner-serviced, what the server said (or its closing) is heard first.
        TurnLoop();
        const bool lost = !context || !PA_CONTEXT_IS_GOOD(pa_context_get_state(context)) || !stream ||
                          !PA_STREAM_IS_GOOD(pa_stream_get_state(stream));
        UnlockLoop();
        return lost;
    }

private:
    bool Up() const { return loop || plain; }
    pa_mainloop_api* Api() { return loop ? pa_threaded_mainloop_get_api(loop) : pa_mainloop_get_api(plain); }
    // The threaded loop's lock; the plain loop is only turned under the unit's mutex.
    void LockLoop()
    {
        if (loop)
            pa_threaded_mainloop_lock(loop);
    }
    void UnlockLoop()
    {
        if (loop)
            pa_threaded_mainloop_unlock(loop);
    }
    // Until something happens or the deadline passes: the I/O thread's signal, or one turn of
    // the plain loop that waits no longer than the deadline. False once it has passed.
    bool WaitLoop(pa_usec_t deadline)
    {
        if (loop)
            return pulse::WaitSignal(loop, deadline);
        const pa_usec_t now = pa_rtclock_now();
        if (now >= deadline)
            return false;
        if (pa_mainloop_prepare(plain, int(std::min<pa_usec_t>(deadline - now, 1000000))) < 0 ||
            pa_mainloop_poll(plain) < 0 || pa_mainloop_dispatch(plain) < 0)
            Fail();
        return true;
    }
    // A step ran out of time: the server does not answer, and the connection is given up (the
    // next Initialize connects afresh).
    void NotAnswered()
    {
        pulse::CountUnanswered();
        Fail();
    }
    void SignalLoop()
    {
        if (loop)
            pa_threaded_mainloop_signal(loop, 0);
    }
    // The plain loop: everything the server has said so far is dispatched, without waiting.
    void TurnLoop()
    {
        if (!plain)
            return;
        // Each turn reads what came; a few turns take in a backlog of messages.
        for (int turn = 0; turn < 16; turn++) {
            const int dispatched = pa_mainloop_iterate(plain, 0, nullptr);
            if (dispatched < 0) {
                Fail();
                return;
            }
            if (dispatched == 0)
                return;
        }
    }
    // The plain loop cannot turn any more: the connection is as good as gone.
    void Fail()
    {
        if (context && PA_CONTEXT_IS_GOOD(pa_context_get_state(context)))
            pa_context_disconnect(context);
    }

    void PlainMap() REQUIRES(mutex)
    {
        channelMap.clear();
        for (uint32_t c = 0; c < sink.channels; c++)
            channelMap.push_back(int32_t(c));
    }

    static void OnContextState(pa_context*, void* self) { static_cast<PulseAudioOutputUnit*>(self)->SignalLoop(); }
    static void OnStreamState(pa_stream*, void* self) { static_cast<PulseAudioOutputUnit*>(self)->SignalLoop(); }
    static void OnSuccess(pa_stream*, int, void* self) { static_cast<PulseAudioOutputUnit*>(self)->SignalLoop(); }
    static void OnWrite(pa_stream*, size_t bytes, void* self)
    {
        static_cast<PulseAudioOutputUnit*>(self)->Fill(bytes);
    }
    static void OnStarted(pa_stream*, void* self)
    {
        PulseAudioOutputUnit* unit = static_cast<PulseAudioOutputUnit*>(self);
        unit->serverPlaying = true;
        unit->Retry(false);
    }
    static void OnUnderflow(pa_stream*, void* self)
    {
        // The server stopped and waits for its start-up fill again.
        PulseAudioOutputUnit* unit = static_cast<PulseAudioOutputUnit*>(self);
        unit->serverPlaying = false;
        if (unit->loop)
            OnStartFill(nullptr, self);
    }
    static void OnRetry(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self)
    {
        PulseAudioOutputUnit* unit = static_cast<PulseAudioOutputUnit*>(self);
        unit->retryArmed = false;
        OnStartFill(nullptr, self);
    }
    static void OnStartFill(pa_mainloop_api*, void* self)
    {
        PulseAudioOutputUnit* unit = static_cast<PulseAudioOutputUnit*>(self);
        if (unit->stream) {
            size_t writable = pa_stream_writable_size(unit->stream);
            if (writable != size_t(-1))
                unit->Fill(writable);
        }
    }

    // With the loop locked: arms or clears the one-shot offer of what the server still wants.
    void Retry(bool arm)
    {
        if (!retry || arm == retryArmed)
            return;
        retryArmed = arm;
        pa_context_rttime_restart(context, retry, arm ? pa_rtclock_now() + kRetryUsec : PA_USEC_INVALID);
    }

    // With the loop locked.
    void Wait(pa_operation* op)
    {
        if (!op)
            return;
        const pa_usec_t deadline = pulse::AnswerDeadline();
        while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) {
            if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context)) ||
                !PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) {
                pa_operation_cancel(op);
                break;
            }
            if (!WaitLoop(deadline)) {
                pa_operation_cancel(op);
                NotAnswered();
                break;
            }
        }
        pa_operation_unref(op);
    }

    // With the loop locked: the connection and the stream, corked until Start.
    OSStatus Connect() REQUIRES(mutex)
    {
        pa_proplist* props = pa_proplist_new();
        pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Kelvaro");
        pa_proplist_sets(props, kOwnStreamProperty, "1");
        context = pa_context_new_with_proplist(Api(), "Kelvaro", props);
        if (!context) {
            pa_proplist_free(props);
            return kAudioHardwareNotRunningError;
        }
        pa_context_set_state_callback(context, OnContextState, this);
        if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            pa_proplist_free(props);
            return kAudioHardwareNotRunningError;
        }
        const pa_usec_t deadline = pulse::AnswerDeadline();
        for (;;) {
            pa_context_state_t state = pa_context_get_state(context);
            if (state == PA_CONTEXT_READY)
                break;
            if (!PA_CONTEXT_IS_GOOD(state)) {
                pa_proplist_free(props);
                return kAudioHardwareNotRunningError;
            }
            if (!WaitLoop(deadline)) {
                pa_proplist_free(props);
                pulse::CountUnanswered();
                return kAudioHardwareNotRunningError;
            }
        }
        pa_sample_spec sampleFormat;
        sampleFormat.format = PA_SAMPLE_S32NE;
        sampleFormat.rate = uint32_t(input.mSampleRate + 0.5);
        sampleFormat.channels = uint8_t(outChannels);
        pa_channel_map map;
        pa_channel_map_init_extend(&map, sampleFormat.channels, PA_CHANNEL_MAP_DEFAULT);
        stream = pa_stream_new_with_proplist(context, "Kelvaro playback", &sampleFormat, &map, props);
        pa_proplist_free(props);
        if (!stream)
            return kAudioUnitErr_FormatNotSupported;
        pa_stream_set_state_callback(stream, OnStreamState, this);
        // Owner-serviced, the owner's Service answers what the server wants.
        if (loop)
            pa_stream_set_write_callback(stream, OnWrite, this);
        pa_stream_set_started_callback(stream, OnStarted, this);
        pa_stream_set_underflow_callback(stream, OnUnderflow, this);
        // About 200 ms queued at the server (a busy machine must not starve the device: the
        // sound is heard a little later, but it starts with room to spare rather than running
        // dry in its first seconds), asked for in pieces of about 20 ms.
        pa_buffer_attr attr;
        attr.maxlength = uint32_t(-1);
        attr.tlength = uint32_t(pa_usec_to_bytes(200000, &sampleFormat));
        // The stream starts once this much is queued (see Fill).
        attr.prebuf = attr.tlength;
        attr.minreq = uint32_t(pa_usec_to_bytes(20000, &sampleFormat));
        attr.fragsize = uint32_t(-1);
        pa_stream_flags_t flags =
            pa_stream_flags_t(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE);
        if (pa_stream_connect_playback(stream, sink.serverName.c_str(), &attr, flags, nullptr, nullptr) < 0)
            return kAudioHardwareBadObjectError;
        for (;;) {
            pa_stream_state_t state = pa_stream_get_state(stream);
            if (state == PA_STREAM_READY) {
                if (loop)
                    retry = pa_context_rttime_new(context, PA_USEC_INVALID, OnRetry, this);
                retryArmed = false;
                return kAudioHardwareNoError;
            }
            if (!PA_STREAM_IS_GOOD(state))
                return kAudioHardwareBadObjectError;
            if (!WaitLoop(deadline)) {
                pulse::CountUnanswered();
                return kAudioHardwareNotRunningError;
            }
        }
    }

    // Ends the loop and frees the stream and the connection (the mutex held, the loop unlocked).
    void Drop()
    {
        if (!Up())
            return;
        LockLoop();
        running = false;
        if (retry) {
            Api()->time_free(retry);
            retry = nullptr;
            retryArmed = false;
        }
        if (stream) {
            pa_stream_set_write_callback(stream, nullptr, nullptr);
            pa_stream_set_started_callback(stream, nullptr, nullptr);
            pa_stream_set_underflow_callback(stream, nullptr, nullptr);
            pa_stream_set_state_callback(stream, nullptr, nullptr);
            pa_stream_disconnect(stream);
            pa_stream_unref(stream);
            stream = nullptr;
        }
        if (context) {
            pa_context_set_state_callback(context, nullptr, nullptr);
            pa_context_disconnect(context);
            pa_context_unref(context);
            context = nullptr;
        }
        UnlockLoop();
        if (loop) {
            pa_threaded_mainloop_stop(loop);
            pa_threaded_mainloop_free(loop);
            loop = nullptr;
        } else {
            pa_mainloop_free(plain);
            plain = nullptr;
        }
    }

    // On the I/O thread, the loop locked (or owner-serviced, on the owner's thread): renders what
    // the server asks for. Allocates nothing. The I/O thread reads the settings without the mutex,
    // which the analysis cannot follow: they change only while the loop is down, and the I/O
    // thread runs only while it is up.
    void Fill(size_t bytes) NO_THREAD_SAFETY_ANALYSIS
    {
        if (!running || !callback || !stream)
            return;
        FillSlices(bytes);
        // While the server waits for its start-up fill it asks for nothing more: what a short
        // render left open is offered again shortly. Once it plays, its requests drive the unit.
        if (!serverPlaying) {
            size_t writable = pa_stream_writable_size(stream);
            Retry(writable != size_t(-1) && writable >= size_t(outChannels) * 4);
        }
    }

    // As Fill; whether it wrote anything.
    bool FillSlices(size_t bytes) NO_THREAD_SAFETY_ANALYSIS
    {
        bool wrote = false;
        const size_t outFrameBytes = size_t(outChannels) * 4;
        // Before the server plays, a little at a time (10 ms): a ring that is empty for a
        // moment costs a few milliseconds of silence, not the server's whole start-up fill. (An
        // owner that services the unit is asked only for what it has.)
        if (!serverPlaying && loop)
            bytes = std::min(bytes, size_t(std::max(1.0, input.mSampleRate / 100)) * outFrameBytes);
        while (bytes >= outFrameBytes) {
            uint32_t frames = uint32_t(std::min<size_t>(bytes / outFrameBytes, kMaxFramesPerSlice));
            void* data = nullptr;
            size_t size = size_t(frames) * outFrameBytes;
            if (pa_stream_begin_write(stream, &data, &size) < 0 || !data)
                return wrote;
            frames = uint32_t(std::min<size_t>(size / outFrameBytes, frames));
            if (frames == 0) {
                pa_stream_cancel_write(stream);
                return wrote;
            }
            const uint32_t inBytes = frames * inChannels * 4;
            uint32_t filled = PullRenderCallback(callback, refCon, sampleTime, frames, inChannels, render.data(), inBytes);
            sampleTime += frames;
            // A short render is written as it is: the unit's tick offers the server the rest
            // as soon as the ring has it.
            uint32_t rendered = filled / (inChannels * 4);
            if (rendered == 0) {
                pa_stream_cancel_write(stream);
                return wrote;
            }
            int32_t* out = static_cast<int32_t*>(data);
            for (uint32_t f = 0; f < rendered; f++)
                for (uint32_t c = 0; c < outChannels; c++) {
                    int32_t s = channelMap[c];
                    out[f * outChannels + c] = s >= 0 && uint32_t(s) < inChannels ? render[f * inChannels + s] : 0;
                }
            if (pa_stream_write(stream, data, size_t(rendered) * outFrameBytes, nullptr, 0, PA_SEEK_RELATIVE) < 0)
                return wrote;
            wrote = true;
            if (rendered < frames)
                return wrote;
            bytes -= size_t(frames) * outFrameBytes;
        }
        return wrote;
    }

    PulseSinkResolver resolver;
    // Guards the settings against the owner's calls; the I/O thread reads them only while the
    // loop is up, when they do not change. Taken before the loop's lock.
    LMutex mutex;
    PulseSinkOfDevice sink GUARDED_BY(mutex);
    AudioStreamBasicDescription input GUARDED_BY(mutex);
    std::vector<int32_t> channelMap GUARDED_BY(mutex);
    AURenderCallback callback GUARDED_BY(mutex) = nullptr;
    void* refCon GUARDED_BY(mutex) = nullptr;

    // Owner-serviced: the plain loop instead of the threaded one (a setting kept across
    // Uninitialize).
    bool ownerServiced = false;
    pa_threaded_mainloop* loop = nullptr;
    pa_mainloop* plain = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    bool running = false;
    // The server plays (it has had its start-up fill and has not run dry since).
    bool serverPlaying = false;
    // While it does not, the server's own requests are not repeated when a render came short:
    // this one-shot timer offers it the rest.
    static constexpr pa_usec_t kRetryUsec = 10000;
    pa_time_event* retry = nullptr;
    bool retryArmed = false;
    uint32_t inChannels = 2;
    uint32_t outChannels = 2;
    double sampleTime = 0;
    std::vector<int32_t> render;
};

} // namespace

std::unique_ptr<AudioOutputUnit> MakePulseAudioOutputUnit(PulseSinkResolver resolver)
{
    return std::make_unique<PulseAudioOutputUnit>(std::move(resolver));
}

} // namespace ca
