// The audio hardware over the sound server (PulseAudio client library, threaded main loop).
// Output devices are sinks; input devices are sources that are not monitors of a sink. A device
// is named by its description; its transport comes from "device.bus" (on-board PCI audio counts
// as built-in). Ids are kept for the life of the backend, one space across sinks and sources,
// so a device that leaves and comes back under the same server name keeps its id.

#include <pulse/pulseaudio.h>
#include <pulse/rtclock.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "kitbase/gen/lmutex.h"
#include "platform/coreaudio/audiohardware.h"
#include "pulseaudiooutputunit_p.h"
#include "pulseclient.h"

namespace ca {

namespace {

struct PulseDevice {
    AudioDeviceID id = 0;
    bool isSink = false;
    uint32_t index = PA_INVALID_INDEX;
    std::string serverName;
    std::string description;
    std::string bus;
    pa_sample_spec sampleSpec{};
    pa_channel_map map{};
    pa_cvolume volume{};
    bool muted = false;
};

class PulseAudioHardware : public AudioHardware {
public:
    PulseAudioHardware()
    {
        loop = pa_threaded_mainloop_new();
        if (loop && pa_threaded_mainloop_start(loop) == 0)
            started = true;
    }

    ~PulseAudioHardware() override
    {
        if (!loop)
            return;
        {
            LMutexLocker hold(watchMutex);
            quit = true;
            watchWake.notify_all();
        }
        if (watcher.joinable())
            watcher.join();
        if (started) {
            pa_threaded_mainloop_lock(loop);
            StopQueueLooks();
            DropContext();
            pa_threaded_mainloop_unlock(loop);
            pa_threaded_mainloop_stop(loop);
        }
        pa_threaded_mainloop_free(loop);
    }

    OSStatus GetDevices(std::vector<AudioDeviceID>& devices) override
    {
        std::vector<PulseDevice> all;
        OSStatus status = Snapshot(all);
        if (status != kAudioHardwareNoError)
            return status;
        devices.clear();
        for (const PulseDevice& d : all)
            devices.push_back(d.id);
        return kAudioHardwareNoError;
    }

    OSStatus GetDefaultDevice(AudioScope scope, AudioDeviceID& device) override
    {
        if (Silent())
            return kAudioHardwareNotRunningError;
        std::vector<PulseDevice> all;
        OSStatus status = Snapshot(all);
        if (status != kAudioHardwareNoError)
            return status;
        std::string sink, source;
        status = ServerDefaults(sink, source);
        if (status != kAudioHardwareNoError)
            return status;
        bool output = scope != kAudioObjectPropertyScopeInput;
        device = kAudioObjectUnknown;
        for (const PulseDevice& d : all)
            if (d.isSink == output && d.serverName == (output ? sink : source))
                device = d.id;
        return kAudioHardwareNoError;
    }

    OSStatus SetDefaultDevice(AudioScope scope, AudioDeviceID id) override
    {
        PulseDevice d;
        OSStatus status = Find(id, d);
        if (status != kAudioHardwareNoError)
            return status;
        bool output = scope != kAudioObjectPropertyScopeInput;
        if (d.isSink != output)
            return kAudioHardwareIllegalOperationError;
        if (output) {
            if (Silent())
                return kAudioHardwareNotRunningError;
            LRecursiveMutexLocker hold(callMutex);
            Locked lock(loop);
            if (!Connected())
                return kAudioHardwareNotRunningError;
            return Answered(SetDefaultSink(d));
        }
        return Run([&](Result* result) {
            return pa_context_set_default_source(context, d.serverName.c_str(), OnSuccess, result);
        });
    }

    OSStatus GetDeviceName(AudioDeviceID id, AudioScope, std::string& name) override
    {
        PulseDevice d;
        OSStatus status = Find(id, d);
        if (status == kAudioHardwareNoError)
            name = d.description.empty() ? d.serverName : d.description;
        return status;
    }

    OSStatus GetStreamCount(AudioDeviceID id, AudioScope scope, uint32_t& streams) override
    {
        PulseDevice d;
        OSStatus status = Find(id, d);
        if (status == kAudioHardwareNoError)
            streams = HasSide(d, scope) ? 1 : 0;
        return status;
    }

    OSStatus GetTransportType(AudioDeviceID id, AudioScope, uint32_t& transport) override
    {
        PulseDevice d;
        OSStatus status = Find(id, d);
        if (status == kAudioHardwareNoError)
            transport = TransportOf(d);
        return status;
    }

    bool HasVolume(AudioDeviceID id, AudioScope scope, uint32_t element) override
    {
        PulseDevice d;
        return Find(id, d) == kAudioHardwareNoError && HasSide(d, scope) && element <= d.volume.channels;
    }

    OSStatus GetVolumeScalar(AudioDeviceID id, AudioScope scope, uint32_t element, float& scalar) override
    {
        PulseDevice d;
        OSStatus status = Find(id, d);
        if (status != kAudioHardwareNoError)
            return status;
        if (!HasSide(d, scope) || element > d.volume.channels)
            return kAudioHardwareUnknownPropertyError;
        pa_volume_t v = element == 0 ? pa_cvolume_avg(&d.volume) : d.volume.values[element - 1];
        scalar = std::min(1.0f, float(v) / float(PA_VOLUME_NORM));
        return kAudioHardwareNoError;
    }

    OSStatus SetVolumeScalar(AudioDeviceID id, AudioScope scope, uint32_t element, float scalar) override
    {
        PulseDevice d;
        OSStatus status = Find(id, d);
        if (status != kAudioHardwareNoError)
            return status;
        if (!HasSide(d, scope) || element > d.volume.channels)
            return kAudioHardwareUnknownPropertyError;
        pa_volume_t v = pa_volume_t(std::clamp(scalar, 0.0f, 1.0f) * float(PA_VOLUME_NORM) + 0.5f);
        pa_cvolume volume = d.volume;
        if (element == 0)
            pa_cvolume_set(&volume, volume.channels, v);
        else
            volume.values[element - 1] = v;
        return Run([&](Result* result) {
            return d.isSink ? pa_context_set_sink_volume_by_index(context, d.index, &volume, OnSuccess, result)
                            : pa_context_set_source_volume_by_index(context, d.index, &volume, OnSuccess, result);
        });
    }

    OSStatus GetMute(AudioDeviceID id, AudioScope scope, uint32_t element, bool& muted) override
    {
        PulseDevice d;
        OSStatus status = Find(id, d);
        if (status != kAudioHardwareNoError)
            return status;
        // The server mutes a device as a whole.
        if (!HasSide(d, scope) || element != 0)
            return kAudioHardwareUnknownPropertyError;
        muted = d.muted;
        return kAudioHardwareNoError;
    }

    OSStatus SetMute(AudioDeviceID id, AudioScope scope, uint32_t element, bool muted) override
    {
        PulseDevice d;
        OSStatus status = Find(id, d);
        if (status != kAudioHardwareNoError)
            return status;
        if (!HasSide(d, scope) || element != 0)
            return kAudioHardwareUnknownPropertyError;
        return Run([&](Result* result) {
            return d.isSink ? pa_context_set_sink_mute_by_index(context, d.index, muted, OnSuccess, result)
                            : pa_context_set_source_mute_by_index(context, d.index, muted, OnSuccess, result);
        });
    }

    OSStatus GetPreferredChannelLayout(AudioDeviceID id, AudioScope scope, std::vector<uint32_t>& labels) override
    {
        PulseDevice d;
        OSStatus status = Find(id, d);
        if (status != kAudioHardwareNoError)
            return status;
        if (!HasSide(d, scope))
            return kAudioHardwareUnknownPropertyError;
        labels.clear();
        for (unsigned i = 0; i < d.map.channels; i++)
            labels.push_back(uint32_t(d.map.map[i]));
        return kAudioHardwareNoError;
    }

    OSStatus GetNominalSampleRate(AudioDeviceID id, AudioScope, double& rate) override
    {
        PulseDevice d;
        OSStatus status = Find(id, d);
        if (status == kAudioHardwareNoError)
            rate = d.sampleSpec.rate;
        return status;
    }

    // A client cannot change the rate a device runs at; the server converts.
    OSStatus IsNominalSampleRateSettable(AudioDeviceID id, AudioScope, bool& settable) override
    {
        PulseDevice d;
        OSStatus status = Find(id, d);
        if (status == kAudioHardwareNoError)
            settable = false;
        return status;
    }

    OSStatus SetNominalSampleRate(AudioDeviceID id, AudioScope, double) override
    {
        PulseDevice d;
        OSStatus status = Find(id, d);
        return status == kAudioHardwareNoError ? kAudioHardwareIllegalOperationError : status;
    }

    OSStatus GetAvailableNominalSampleRates(AudioDeviceID id, AudioScope, std::vector<AudioValueRange>& ranges) override
    {
        PulseDevice d;
        OSStatus status = Find(id, d);
        if (status == kAudioHardwareNoError)
            ranges = {AudioValueRange{double(d.sampleSpec.rate), double(d.sampleSpec.rate)}};
        return status;
    }

    OSStatus GetStreamConfiguration(AudioDeviceID id, AudioScope scope, std::vector<uint32_t>& channels) override
    {
        PulseDevice d;
        OSStatus status = Find(id, d);
        if (status != kAudioHardwareNoError)
            return status;
        channels.clear();
        if (HasSide(d, scope))
            channels.push_back(d.sampleSpec.channels);
        return kAudioHardwareNoError;
    }

    OSStatus GetElementName(AudioDeviceID id, AudioScope scope, uint32_t element, std::string& name) override
    {
        PulseDevice d;
        OSStatus status = Find(id, d);
        if (status != kAudioHardwareNoError)
            return status;
        name.clear();
        if (HasSide(d, scope) && element >= 1 && element <= d.map.channels) {
            const char* text = pa_channel_position_to_pretty_string(d.map.map[element - 1]);
            if (text)
                name = text;
        }
        return kAudioHardwareNoError;
    }

    // The unit plays on the sink behind the device id; the default output until told otherwise.
    OSStatus NewOutputUnit(std::unique_ptr<AudioOutputUnit>& unit) override
    {
        unit = MakePulseAudioOutputUnit([this](AudioDeviceID id, PulseSinkOfDevice& sink) {
            if (id == kAudioObjectUnknown) {
                OSStatus status = GetDefaultDevice(kAudioObjectPropertyScopeOutput, id);
                if (status != kAudioHardwareNoError)
                    return status;
            }
            PulseDevice d;
            OSStatus status = Find(id, d);
            if (status != kAudioHardwareNoError)
                return status;
            if (!d.isSink)
                return kAudioHardwareBadObjectError;
            sink.id = id;
            sink.serverName = d.serverName;
            sink.channels = d.sampleSpec.channels ? d.sampleSpec.channels : 2;
            sink.rate = d.sampleSpec.rate;
            return kAudioHardwareNoError;
        });
        return kAudioHardwareNoError;
    }

    // Sinks and sources (not monitors) arriving and leaving, told on the loop's thread as the
    // server reports them.
    uint64_t AddDeviceChangeListener(AudioDeviceChangeListener listener) override
    {
        if (Silent())
            return 0;
        LRecursiveMutexLocker hold(callMutex);
        Locked lock(loop);
        if (!Connected() || !Subscribe())
            return 0;
        uint64_t token = nextListener++;
        listeners[token] = std::move(listener);
        // From now on a server that goes away is followed: its devices leave, and they come back
        // with it. The devices there now are not told of.
        if (!watcher.joinable()) {
            for (auto& entry : known)
                told.insert(entry.first);
            watcher = std::thread([this] { Watch(); });
        }
        return token;
    }

    uint64_t GetTimesLost() override { return timesLost.load(); }
    uint64_t GetTimesUnanswered() override { return timesUnanswered.load(); }

    // The looks run on the loop's thread: a timer, then two questions whose answers come there.
    // The caller only takes the loop's lock for a moment.
    void WatchPlaybackQueue(const std::string& deviceName) override
    {
        if (!started)
            return;
        Locked lock(loop);
        queueDevice = deviceName;
        if (queueDevice.empty()) {
            StopQueueLooks();
            queuePreviousNs = 0;
            queuedNowNs.store(0);
            return;
        }
        if (!queueLook)
            queueLook = pa_threaded_mainloop_get_api(loop)->time_new(pa_threaded_mainloop_get_api(loop), nullptr,
                                                                     OnQueueLook, this);
        ArmQueueLook(0);
    }
    uint64_t GetQueuedAtLossNs() override { return queuedAtLossNs.load(); }

    bool IsRunning() override
    {
        if (Silent())
            return false;
        LRecursiveMutexLocker hold(callMutex);
        Locked lock(loop);
        return Connected();
    }

    // Holding the loop's lock waits for a call in progress, which runs with the lock held.
    void RemoveDeviceChangeListener(uint64_t token) override
    {
        if (!started)
            return;
        if (pa_threaded_mainloop_in_thread(loop)) {
            // From a listener: the lock is already this thread's.
            listeners.erase(token);
            return;
        }
        Locked lock(loop);
        listeners.erase(token);
    }

private:
    struct Locked {
        explicit Locked(pa_threaded_mainloop* l) : loop(l) { pa_threaded_mainloop_lock(loop); }
        ~Locked() { pa_threaded_mainloop_unlock(loop); }
        pa_threaded_mainloop* loop;
    };
    struct Result {
        PulseAudioHardware* self;
        bool ok = false;
    };
    // One operation that answers success or failure, started by start(result).
    template <class Start>
    OSStatus Run(Start start)
    {
        if (Silent())
            return kAudioHardwareNotRunningError;
        LRecursiveMutexLocker hold(callMutex);
        Locked lock(loop);
        if (!Connected())
            return kAudioHardwareNotRunningError;
        Result result{this};
        return Answered(Wait(start(&result)) && result.ok ? kAudioHardwareNoError : kAudioHardwareUnspecifiedError);
    }

    struct ListCollect {
        PulseAudioHardware* self;
        std::vector<PulseDevice>* out;
    };

    // The transport from the bus the server names.
    static uint32_t TransportOf(const PulseDevice& d)
    {
        if (d.bus == "pci")
            return kAudioDeviceTransportTypeBuiltIn;
        if (d.bus == "usb")
            return kAudioDeviceTransportTypeUSB;
        if (d.bus == "bluetooth")
            return kAudioDeviceTransportTypeBluetooth;
        if (d.bus == "firewire" || d.bus == "ieee1394")
            return kAudioDeviceTransportTypeFireWire;
        if (d.bus.empty())
            return kAudioDeviceTransportTypeVirtual;
        return kAudioDeviceTransportTypeUnknown;
    }

    static bool HasSide(const PulseDevice& d, AudioScope scope)
    {
        if (scope == kAudioObjectPropertyScopeOutput)
            return d.isSink;
        if (scope == kAudioObjectPropertyScopeInput)
            return !d.isSink;
        return true;
    }

    static void OnSuccess(pa_context*, int success, void* userdata)
    {
        Result* result = static_cast<Result*>(userdata);
        result->ok = success != 0;
        pa_threaded_mainloop_signal(result->self->loop, 0);
    }

    void DropContext()
    {
        if (context)
            pa_context_set_subscribe_callback(context, nullptr, nullptr);
        subscribed = false;
        pulse::DropContext(context);
    }

    // With the loop locked: the next look at the playback queue in ms.
    void ArmQueueLook(int ms)
    {
        if (!queueLook)
            return;
        struct timeval at;
        pa_timeval_add(pa_gettimeofday(&at), pa_usec_t(ms) * PA_USEC_PER_MSEC);
        pa_threaded_mainloop_get_api(loop)->time_restart(queueLook, &at);
    }
    void StopQueueLooks()
    {
        if (queueLook)
            pa_threaded_mainloop_get_api(loop)->time_free(queueLook);
        queueLook = nullptr;
        queueSink = PA_INVALID_INDEX;
    }

    // On the loop's thread: the sinks first (the watched device's index), then the playback
    // streams. Nothing waits for the answers; a server that is away is looked at again later.
    static void OnQueueLook(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata)
    {
        PulseAudioHardware* self = static_cast<PulseAudioHardware*>(userdata);
        self->ArmQueueLook(kQueueLookMs);
        if (!self->context || pa_context_get_state(self->context) != PA_CONTEXT_READY || self->queueDevice.empty())
            return;
        self->queueSink = PA_INVALID_INDEX;
        if (pa_operation* op = pa_context_get_sink_info_list(self->context, OnQueueSink, self))
            pa_operation_unref(op);
    }
    static void OnQueueSink(pa_context* c, const pa_sink_info* info, int eol, void* userdata)
    {
        PulseAudioHardware* self = static_cast<PulseAudioHardware*>(userdata);
        if (!eol && info) {
            const char* name = info->description && info->description[0] ? info->description : info->name;
            if (name && self->queueDevice == name)
                self->queueSink = info->index;
            return;
        }
        if (eol < 0 || self->queueSink == PA_INVALID_INDEX) {
            self->queuePreviousNs = 0;
            self->queuedNowNs.store(0);
            return;
        }
        self->queueLargestNs = 0;
        if (pa_operation* op = pa_context_get_sink_input_info_list(c, OnQueueInput, self))
            pa_operation_unref(op);
    }
    static void OnQueueInput(pa_context*, const pa_sink_input_info* info, int eol, void* userdata)
    {
        PulseAudioHardware* self = static_cast<PulseAudioHardware*>(userdata);
        if (!eol && info) {
            if (info->sink == self->queueSink && !info->corked && !IsOwnStream(info->proplist))
                self->queueLargestNs =
                    std::max<uint64_t>(self->queueLargestNs, (uint64_t(info->buffer_usec) + info->sink_usec) * 1000);
            return;
        }
        if (eol > 0) {
            // The queue rises and falls as the programs refill it: what the server would take
            // with it is at least the smaller of the last two looks (the larger would overstate a
            // loss that comes just after a refill has been played).
            const uint64_t previous = self->queuePreviousNs;
            self->queuePreviousNs = self->queueLargestNs;
            self->queuedNowNs.store(previous ? std::min(previous, self->queueLargestNs) : self->queueLargestNs);
        }
    }

    // A server that did not answer in time is not asked again for a while (the watcher alone
    // tries it): callers fail at once rather than waiting the time out again, one after another.
    bool Silent() const { return pa_rtclock_now() < silentUntil.load(); }
    // With the loop locked: a failure because the server let the call run out of time, or
    // because the connection ended under it (the server went away mid-call), is the server not
    // running.
    OSStatus Answered(OSStatus status) const
    {
        if (status == kAudioHardwareNoError)
            return status;
        const bool gone = !context || !PA_CONTEXT_IS_GOOD(pa_context_get_state(context));
        return Silent() || gone ? kAudioHardwareNotRunningError : status;
    }

    // With the loop locked: the server let a step run out of time.
    void NotAnswered()
    {
        timesUnanswered.fetch_add(1);
        silentUntil.store(pa_rtclock_now() + pa_usec_t(kSilentMs) * PA_USEC_PER_MSEC);
        LMutexLocker hold(watchMutex);
        lost = true;
        watchWake.notify_all();
    }

    // With the loop locked: true when the context is ready, connecting (again) when needed. A
    // server that does not answer within the bound counts as gone for now.
    bool Connected(bool watching = false) REQUIRES(callMutex)
    {
        if (!started)
            return false;
        bool wasReady = context && pa_context_get_state(context) == PA_CONTEXT_READY;
        if (!wasReady && !watching && Silent())
            return false;
        const uint64_t unansweredBefore = pulse::TimesUnanswered();
        if (!pulse::Connect(loop, context)) {
            subscribed = false;
            if (pulse::TimesUnanswered() != unansweredBefore)
                NotAnswered();
            return false;
        }
        silentUntil.store(0);
        if (!wasReady) {
            pa_context_set_state_callback(context, OnContextState, this);
            // A new connection: the listeners hear of changes from here on, and of the devices
            // that came while the server was away.
            subscribed = false;
            if (!listeners.empty() && Subscribe())
                for (auto& entry : known)
                    if (!told.count(entry.first)) {
                        told.insert(entry.first);
                        Tell(entry.second, true);
                    }
        }
        return true;
    }

    // On the loop's thread: the connection failed. Every device the listeners know leaves with
    // the server; the watcher connects again.
    static void OnContextState(pa_context* c, void* userdata)
    {
        PulseAudioHardware* self = static_cast<PulseAudioHardware*>(userdata);
        pa_threaded_mainloop_signal(self->loop, 0);
        if (PA_CONTEXT_IS_GOOD(pa_context_get_state(c)))
            return;
        pa_context_set_state_callback(c, nullptr, nullptr);
        // What the other programs had handed the server goes with it.
        self->queuedAtLossNs.store(self->queuedNowNs.exchange(0));
        std::map<std::pair<bool, uint32_t>, PulseDevice> gone;
        gone.swap(self->known);
        self->told.clear();
        self->subscribed = false;
        for (auto& entry : gone)
            self->Tell(entry.second, false);
        self->timesLost.fetch_add(1);
        LMutexLocker hold(self->watchMutex);
        self->lost = true;
        self->watchWake.notify_all();
    }

    // While the server is away, a try every kRetryMs to connect again.
    void Watch()
    {
        LMutexLocker hold(watchMutex);
        while (!quit) {
            watchWake.wait(hold.ForWait(), [this]() REQUIRES(watchMutex) { return quit || lost; });
            watchWake.wait_for(hold.ForWait(), std::chrono::milliseconds(kRetryMs),
                               [this]() REQUIRES(watchMutex) { return quit; });
            if (quit)
                break;
            hold.UnLock();
            bool back = false;
            {
                LRecursiveMutexLocker call(callMutex);
                Locked lock(loop);
                back = Connected(true);
            }
            hold.Lock();
            if (back)
                lost = false;
        }
    }

    // With the loop locked: waits for the operation; false when it could not run to the end
    // (a server that let it run out of time has been given up: the connection is gone).
    bool Wait(pa_operation* op)
    {
        const uint64_t unansweredBefore = pulse::TimesUnanswered();
        const bool done = pulse::Wait(loop, context, op);
        if (!done && pulse::TimesUnanswered() != unansweredBefore)
            NotAnswered();
        return done;
    }

    AudioDeviceID IdOf(bool isSink, const std::string& serverName)
    {
        std::string key = (isSink ? "sink:" : "source:") + serverName;
        auto it = ids.find(key);
        if (it != ids.end())
            return it->second;
        AudioDeviceID id = nextId++;
        ids[key] = id;
        return id;
    }

    static std::string Prop(pa_proplist* props, const char* key)
    {
        const char* v = props ? pa_proplist_gets(props, key) : nullptr;
        return v ? v : "";
    }

    // A sink's or a source's description.
    template <class Info>
    static PulseDevice FromInfo(const Info* info, bool isSink)
    {
        PulseDevice d;
        d.isSink = isSink;
        d.index = info->index;
        d.serverName = info->name ? info->name : "";
        d.description = info->description ? info->description : "";
        d.bus = Prop(info->proplist, PA_PROP_DEVICE_BUS);
        d.sampleSpec = info->sample_spec;
        d.map = info->channel_map;
        d.volume = info->volume;
        d.muted = info->mute != 0;
        return d;
    }

    static void OnSink(pa_context*, const pa_sink_info* info, int eol, void* userdata)
    {
        ListCollect* c = static_cast<ListCollect*>(userdata);
        if (eol) {
            pa_threaded_mainloop_signal(c->self->loop, 0);
            return;
        }
        c->out->push_back(FromInfo(info, true));
    }

    static void OnSource(pa_context*, const pa_source_info* info, int eol, void* userdata)
    {
        ListCollect* c = static_cast<ListCollect*>(userdata);
        if (eol) {
            pa_threaded_mainloop_signal(c->self->loop, 0);
            return;
        }
        // A monitor carries what a sink plays: it is no input device.
        if (info->monitor_of_sink == PA_INVALID_INDEX)
            c->out->push_back(FromInfo(info, false));
    }

    // Every device as the server has it now: the sinks, then the sources, each in server order.
    OSStatus Snapshot(std::vector<PulseDevice>& out)
    {
        if (Silent())
            return kAudioHardwareNotRunningError;
        LRecursiveMutexLocker hold(callMutex);
        Locked lock(loop);
        if (!Connected())
            return kAudioHardwareNotRunningError;
        return Answered(ListDevices(out));
    }

    // With the loop locked and connected.
    OSStatus ListDevices(std::vector<PulseDevice>& out)
    {
        std::vector<PulseDevice> sinks, sources;
        ListCollect cs{this, &sinks};
        if (!Wait(pa_context_get_sink_info_list(context, OnSink, &cs)))
            return kAudioHardwareUnspecifiedError;
        ListCollect cr{this, &sources};
        if (!Wait(pa_context_get_source_info_list(context, OnSource, &cr)))
            return kAudioHardwareUnspecifiedError;
        auto byIndex = [](const PulseDevice& a, const PulseDevice& b) { return a.index < b.index; };
        std::sort(sinks.begin(), sinks.end(), byIndex);
        std::sort(sources.begin(), sources.end(), byIndex);
        out = std::move(sinks);
        out.insert(out.end(), sources.begin(), sources.end());
        for (PulseDevice& d : out)
            d.id = IdOf(d.isSink, d.serverName);
        return kAudioHardwareNoError;
    }

    OSStatus Find(AudioDeviceID id, PulseDevice& found)
    {
        std::vector<PulseDevice> all;
        OSStatus status = Snapshot(all);
        if (status != kAudioHardwareNoError)
            return status;
        for (const PulseDevice& d : all)
            if (d.id == id) {
                found = d;
                return kAudioHardwareNoError;
            }
        return kAudioHardwareBadObjectError;
    }

    // With the loop locked and connected: the devices known now, and the server telling of
    // sinks and sources that come and go from here on. True when it does.
    bool Subscribe()
    {
        if (subscribed)
            return true;
        std::vector<PulseDevice> all;
        if (ListDevices(all) != kAudioHardwareNoError)
            return false;
        known.clear();
        for (const PulseDevice& d : all)
            known[{d.isSink, d.index}] = d;
        pa_context_set_subscribe_callback(context, OnEvent, this);
        Result result{this};
        auto mask = (pa_subscription_mask_t)(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE);
        if (!Wait(pa_context_subscribe(context, mask, OnSuccess, &result)) || !result.ok) {
            pa_context_set_subscribe_callback(context, nullptr, nullptr);
            return false;
        }
        subscribed = true;
        return true;
    }

    // The devices told to the listeners as there, by side and server index.
    std::set<std::pair<bool, uint32_t>> told;

    // On the loop's thread, the loop locked.
    static void OnEvent(pa_context* c, pa_subscription_event_type_t t, uint32_t index, void* userdata)
    {
        PulseAudioHardware* self = static_cast<PulseAudioHardware*>(userdata);
        unsigned facility = t & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        unsigned type = t & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        bool isSink = facility == PA_SUBSCRIPTION_EVENT_SINK;
        if (!isSink && facility != PA_SUBSCRIPTION_EVENT_SOURCE)
            return;
        if (type == PA_SUBSCRIPTION_EVENT_REMOVE) {
            auto it = self->known.find({isSink, index});
            if (it == self->known.end())
                return; // a monitor, or one never seen
            PulseDevice gone = it->second;
            self->known.erase(it);
            self->told.erase({isSink, index});
            self->Tell(gone, false);
            return;
        }
        if (type != PA_SUBSCRIPTION_EVENT_NEW || self->known.count({isSink, index}))
            return;
        // Its description comes in a later answer.
        pa_operation* op = isSink ? pa_context_get_sink_info_by_index(c, index, OnArrivedSink, self)
                                  : pa_context_get_source_info_by_index(c, index, OnArrivedSource, self);
        if (op)
            pa_operation_unref(op);
    }

    static void OnArrivedSink(pa_context*, const pa_sink_info* info, int eol, void* userdata)
    {
        if (!eol && info)
            static_cast<PulseAudioHardware*>(userdata)->Arrived(FromInfo(info, true));
    }

    static void OnArrivedSource(pa_context*, const pa_source_info* info, int eol, void* userdata)
    {
        if (!eol && info && info->monitor_of_sink == PA_INVALID_INDEX)
            static_cast<PulseAudioHardware*>(userdata)->Arrived(FromInfo(info, false));
    }

    void Arrived(PulseDevice d)
    {
        if (known.count({d.isSink, d.index}))
            return;
        d.id = IdOf(d.isSink, d.serverName);
        known[{d.isSink, d.index}] = d;
        told.insert({d.isSink, d.index});
        Tell(d, true);
    }

    // The loop locked, so a listener being removed waits for this.
    void Tell(const PulseDevice& d, bool arrived)
    {
        AudioDeviceChange change;
        change.device = d.id;
        change.arrived = arrived;
        change.name = d.description.empty() ? d.serverName : d.description;
        change.transport = TransportOf(d);
        // A copy: a listener may remove itself.
        std::map<uint64_t, AudioDeviceChangeListener> now = listeners;
        for (auto& entry : now)
            if (listeners.count(entry.first))
                entry.second(change);
    }

    struct Defaults {
        PulseAudioHardware* self;
        std::string sink;
        std::string source;
        bool pipeWire;
    };

    static void OnServerInfo(pa_context*, const pa_server_info* info, void* userdata)
    {
        Defaults* d = static_cast<Defaults*>(userdata);
        if (info) {
            d->sink = info->default_sink_name ? info->default_sink_name : "";
            d->source = info->default_source_name ? info->default_source_name : "";
            d->pipeWire = pulse::IsPipeWire(info);
        }
        pa_threaded_mainloop_signal(d->self->loop, 0);
    }

    OSStatus ServerDefaults(std::string& sink, std::string& source)
    {
        if (Silent())
            return kAudioHardwareNotRunningError;
        LRecursiveMutexLocker hold(callMutex);
        Defaults d{this, "", "", false};
        {
            Locked lock(loop);
            if (!Connected())
                return kAudioHardwareNotRunningError;
            if (!Wait(pa_context_get_server_info(context, OnServerInfo, &d)))
                return Answered(kAudioHardwareUnspecifiedError);
        }
        // PipeWire's copy of the defaults for this connection may be out of date: a new
        // connection is told the present ones (this one's answer stands when none is given).
        if (d.pipeWire)
            pulse::FreshServerDefaults("Kelvaro", d.sink, d.source);
        sink = d.sink;
        source = d.source;
        return kAudioHardwareNoError;
    }

    struct Inputs {
        PulseAudioHardware* self;
        // Each playback stream's index and sink, and whether it is the program's own.
        std::vector<std::pair<uint32_t, uint32_t>> own;
        std::vector<std::pair<uint32_t, uint32_t>> others;
    };

    static void OnSinkInput(pa_context*, const pa_sink_input_info* info, int eol, void* userdata)
    {
        Inputs* in = static_cast<Inputs*>(userdata);
        if (eol) {
            pa_threaded_mainloop_signal(in->self->loop, 0);
            return;
        }
        (IsOwnStream(info->proplist) ? in->own : in->others).emplace_back(info->index, info->sink);
    }

    // The program's own playback is never moved (or it would be fed back into the recording).
    static bool IsOwnStream(pa_proplist* props)
    {
        if (!Prop(props, kOwnStreamProperty).empty())
            return true;
        std::string pid = Prop(props, PA_PROP_APPLICATION_PROCESS_ID);
        return !pid.empty() && pid == std::to_string(getpid());
    }

    // With the loop locked.
    bool ListPlaybackStreams(Inputs& in) { return Wait(pa_context_get_sink_input_info_list(context, OnSinkInput, &in)); }

    // With the loop locked.
    void Move(uint32_t input, uint32_t sink)
    {
        Result result{this};
        // A stream may end meanwhile, or refuse to move: the others still move.
        Wait(pa_context_move_sink_input_by_index(context, input, sink, OnSuccess, &result));
    }

    // With the loop locked: makes the sink the default output; every other program's playback
    // goes to it, the program's own stays where it plays. The server itself may move streams
    // that follow the default: the program's own are put back where they were.
    OSStatus SetDefaultSink(const PulseDevice& d)
    {
        Inputs before{this, {}, {}};
        if (!ListPlaybackStreams(before))
            return kAudioHardwareUnspecifiedError;
        Result result{this};
        if (!Wait(pa_context_set_default_sink(context, d.serverName.c_str(), OnSuccess, &result)) || !result.ok)
            return kAudioHardwareUnspecifiedError;
        Inputs after{this, {}, {}};
        if (!ListPlaybackStreams(after))
            return kAudioHardwareNoError;
        for (const auto& [input, sink] : after.others)
            if (sink != d.index)
                Move(input, d.index);
        for (const auto& [input, sink] : after.own)
            for (const auto& [earlier, earlierSink] : before.own)
                if (earlier == input && earlierSink != sink)
                    Move(input, earlierSink);
        return kAudioHardwareNoError;
    }

    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    bool started = false;
    // One call at a time talks to the server; the loop lock alone would let two interleave waits.
    // Taken before the loop's lock and watchMutex.
    LRecursiveMutex callMutex ACQUIRED_BEFORE(watchMutex);
    std::map<std::string, AudioDeviceID> ids;
    AudioDeviceID nextId = 1;
    // Change listeners and the devices they were last told of, by side and server index; all
    // touched with the loop locked.
    std::map<uint64_t, AudioDeviceChangeListener> listeners;
    uint64_t nextListener = 1;
    std::map<std::pair<bool, uint32_t>, PulseDevice> known;
    bool subscribed = false;

    // The playback queue of the watched device, looked at every kQueueLookMs (all on the loop's
    // thread, with its lock, but the figures).
    static constexpr int kQueueLookMs = 250;
    std::string queueDevice;
    pa_time_event* queueLook = nullptr;
    uint32_t queueSink = PA_INVALID_INDEX;
    uint64_t queueLargestNs = 0;
    uint64_t queuePreviousNs = 0;
    std::atomic<uint64_t> queuedNowNs{0};
    std::atomic<uint64_t> queuedAtLossNs{0};

    static constexpr int kRetryMs = 500;
    std::thread watcher;
    // Guards lost and quit; taken inside the loop's lock, never the other way round.
    LMutex watchMutex;
    std::condition_variable watchWake;
    bool lost GUARDED_BY(watchMutex) = false;
    bool quit GUARDED_BY(watchMutex) = false;
    std::atomic<uint64_t> timesLost{0};
    std::atomic<uint64_t> timesUnanswered{0};
    // Until when (the loop's clock) calls fail at once: the server did not answer in time.
    static constexpr int kSilentMs = 10000;
    std::atomic<pa_usec_t> silentUntil{0};
};

} // namespace

std::shared_ptr<AudioHardware> MakePulseAudioHardware()
{
    return std::make_shared<PulseAudioHardware>();
}

} // namespace ca
