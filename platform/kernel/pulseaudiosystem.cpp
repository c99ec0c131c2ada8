// The system side over the sound server: the engine is published as a null sink described by
// the engine's description; what programs play into it comes back from the sink's monitor and
// is fed to the engine; the engine runs while a playback stream other than the application's own
// is connected to the sink; the sink's volume and mute become the engine's controls.

#include <poll.h>
#include <pulse/pulseaudio.h>
#include <pulse/rtclock.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <thread>
#include <string>
#include <vector>

#include "kitbase/gen/lmutex.h"
#include "platform/coreaudio/ownstream.h"
#include "platform/kernel/driverhost.h"
#include "platform/kernel/ioaudio.h"
#include "platform/kernel/kernlib.h"
#include "pulseclient.h"

namespace kern {

namespace {

constexpr const char* kSinkName = "kelvaro_recorder";
// The application's own streams (marked with ca::kOwnStreamProperty) are never counted as the
// sink's clients.
using ca::kOwnStreamProperty;

// A value for the sound server's module arguments: quoted, with its quotes and backslashes escaped.
std::string Quoted(const std::string& text, char quote)
{
    std::string out(1, quote);
    for (char c : text) {
        if (c == quote || c == '\\')
            out += '\\';
        out += c;
    }
    return out + quote;
}

// Everything of the sound server's connection happens on the engine's work loop thread: the tick
// thread waits in a plain main loop up to its next deadline, so the monitor's data is read there
// (no second thread, no lock handed over per piece), and the public calls run as the loop's
// commands, iterating the main loop themselves while they wait for the server's answers.
class PulseAudioSystem : public AudioSystem, private IOWaitSource {
public:
    ~PulseAudioSystem() override
    {
        StopWatching();
        LMutexLocker hold(callMutex);
        Shut();
    }

    bool Attach(IOAudioDevice* device, IOAudioEngine* engine) override
    {
        LMutexLocker hold(callMutex);
        if (workLoop || !engine)
            return false;
        IOWorkLoop* engineLoop = engine->getWorkLoop();
        if (!engineLoop)
            return false;
        loop = pa_mainloop_new();
        if (loop) {
            wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
            if (wakeFd >= 0)
                wakeEvent = pa_mainloop_get_api(loop)->io_new(pa_mainloop_get_api(loop), wakeFd, PA_IO_EVENT_INPUT,
                                                              OnWoken, this);
        }
        if (!loop || !wakeEvent) {
            IOLog("** sound server: no main loop\n");
            FreeLoop();
            return false;
        }
        engineLoop->retain();
        workLoop = engineLoop;
        bool published = false;
        workLoop->runCommandAndWait([&] {
            workLoop->setWaitSource(this);
            published = PublishOnLoop(device, engine);
        });
        if (!published) {
            Shut();
            return false;
        }
        watcher = std::thread([this] { Watch(); });
        return true;
    }

    void Detach(IOAudioEngine* engine) override
    {
        StopWatching();
        LMutexLocker hold(callMutex);
        if (!workLoop)
            return;
        bool ours = false;
        workLoop->runCommandAndWait([&] {
            ours = target == engine;
            if (!ours)
                return;
            target = nullptr;
            UnloadOnLoop();
        });
        if (ours)
            Shut();
    }

    void RestoreDefaultOutput() override
    {
        LMutexLocker hold(callMutex);
        if (workLoop)
            workLoop->runCommandAndWait([this] { RestoreDefaultOutputOnLoop(); });
    }

private:
    // The wait of the work loop's thread. With a deadline close ahead (the engine's tick while it
    // runs) the server's descriptors are not watched: the thread sleeps until the deadline, woken
    // only by Wake, and then takes in one non-blocking pass whatever the server sent meanwhile
    // (the monitor's data, state changes, replies), right before the tick that reads it. One
    // wake-up a tick instead of one for every piece and every notification of the server; the
    // data reaches the cushion at most a tick later, still before the tick that sends it, and
    // waits that long in the server's record buffer (maxlength is left to the server: its
    // largest, seconds of the mix). The main loop's timers (time events) may then fire up to a
    // tick late, and the server's events are followed a tick or two later than before.
    // With no deadline or a far one (the engine stopped: nothing plays into the device), the
    // monitor's pieces (silence, kept for the cushion's pre-roll) are taken the same way, a nap
    // of kIdleNapNs at a time, rather than one wake-up for every piece the server sends (plain
    // PulseAudio sends the piece asked for, two blocks; PipeWire's server one a quantum, about
    // every 21 ms): the pieces wait in the server's record buffer meanwhile. A program that
    // starts to play is counted up to a nap later, its first sound still within the pre-roll
    // (see kIdleNapNs); while an answer of the server is awaited (a count of the playing
    // streams, the device's controls) the loop polls as before.
    // Starting or stopping: one pass of the main loop, its poll ending at the deadline at the
    // latest.
    void Wait(uint64_t deadlineNs) override
    {
        const uint64_t now = UptimeNanoseconds();
        if (deadlineNs != UINT64_MAX && deadlineNs <= now + kNearDeadlineNs) {
            if (deadlineNs > now)
                SleepUntil(deadlineNs - now);
            TakeWhatCame();
            return;
        }
        if (record && answersAwaited == 0) {
            SleepUntil(deadlineNs == UINT64_MAX ? kIdleNapNs : std::min<uint64_t>(deadlineNs - now, kIdleNapNs));
            TakeWhatCame();
            return;
        }
        int timeoutUs = -1;
        if (deadlineNs != UINT64_MAX) {
            const uint64_t us = deadlineNs > now ? (deadlineNs - now + 999) / 1000 : 0;
            timeoutUs = int(std::min<uint64_t>(us, uint64_t(INT32_MAX)));
        }
        if (pa_mainloop_prepare(loop, timeoutUs) < 0 || pa_mainloop_poll(loop) < 0) {
            // Never expected (nothing asks the loop to quit); a pass that cannot poll still
            // keeps the tick's time rather than spinning.
            if (timeoutUs != 0)
                IOSleep(1);
            return;
        }
        pa_mainloop_dispatch(loop);
    }

    // Wakes either wait: the sleep polls the descriptor itself, the main loop has it among its
    // own (a count kept until it is read, so a wake given before the wait begins is not lost, as
    // it would be with the main loop's own wake-up pipe, which every pass empties first).
    void Wake() override
    {
        const uint64_t one = 1;
        (void)!write(wakeFd, &one, sizeof one);
    }

    // The sleep toward a close deadline, over the wake descriptor alone.
    void SleepUntil(uint64_t ns)
    {
        struct pollfd woken = {wakeFd, POLLIN, 0};
        const struct timespec timeout = {time_t(ns / 1000000000u), long(ns % 1000000000u)};
        if (ppoll(&woken, 1, &timeout, nullptr) > 0)
            DrainWakes();
    }

    // Non-blocking passes of the main loop while they handle something: a pass with a deferred
    // event pending runs only that (as the connection's reading does between its packets), so
    // one pass may not reach all that came. Bounded, should something stay pending every pass.
    void TakeWhatCame()
    {
        for (int pass = 0; pass < kMaxTakePasses; pass++) {
            if (pa_mainloop_prepare(loop, 0) < 0 || pa_mainloop_poll(loop) < 0)
                return;
            if (pa_mainloop_dispatch(loop) <= 0)
                return;
        }
    }

    void DrainWakes()
    {
        uint64_t count;
        (void)!read(wakeFd, &count, sizeof count);
    }

    // On the work loop, from the main loop: a wake while it polled.
    static void OnWoken(pa_mainloop_api*, pa_io_event*, int, pa_io_event_flags_t, void* p)
    {
        static_cast<PulseAudioSystem*>(p)->DrainWakes();
    }

    void FreeLoop()
    {
        if (wakeEvent) {
            pa_mainloop_get_api(loop)->io_free(wakeEvent);
            wakeEvent = nullptr;
        }
        if (loop) {
            pa_mainloop_free(loop);
            loop = nullptr;
        }
        if (wakeFd >= 0) {
            close(wakeFd);
            wakeFd = -1;
        }
    }

    // On the work loop: one pass of the main loop that waits no longer than the deadline; false
    // when it cannot run or the deadline has passed (a server that does not answer is given up
    // rather than waited for as long as it stands still).
    bool Iterate(pa_usec_t deadline)
    {
        const pa_usec_t now = pa_rtclock_now();
        if (now >= deadline)
            return false;
        return pa_mainloop_prepare(loop, int(std::min<pa_usec_t>(deadline - now, 1000000))) >= 0 &&
               pa_mainloop_poll(loop) >= 0 && pa_mainloop_dispatch(loop) >= 0;
    }

    void RestoreDefaultOutputOnLoop()
    {
        if (!context || pa_context_get_state(context) != PA_CONTEXT_READY)
            return;
        serverDefault.clear();
        WaitFor(pa_context_get_server_info(context, OnServerInfo, this));
        // A new connection is told the present default (PipeWire's copy for a connection as old
        // as this one may be out of date); asked once, as the output is given back.
        std::string sink, source;
        if (ca::pulse::FreshServerDefaults("KelvaroVirtualAudioDevice", sink, source))
            serverDefault = sink;
        if (serverDefault != kSinkName)
            return;
        // The one before, while it is there; else any other output.
        std::vector<std::string> names;
        WaitFor(pa_context_get_sink_info_list(
            context,
            [](pa_context*, const pa_sink_info* info, int eol, void* p) {
                if (!eol && info && strcmp(info->name, kSinkName) != 0)
                    static_cast<std::vector<std::string>*>(p)->push_back(info->name);
            },
            &names));
        std::string to;
        for (const std::string& n : names)
            if (n == previousDefault || to.empty())
                to = n;
        if (to.empty()) {
            IOLog("** sound server: no other output to give the default back to\n");
            return;
        }
        WaitFor(pa_context_set_default_sink(context, to.c_str(), OnSuccess, this));
        struct Inputs {
            uint32_t sink;
            std::vector<uint32_t> indices;
        } inputs{sinkIndex, {}};
        WaitFor(pa_context_get_sink_input_info_list(
            context,
            [](pa_context*, const pa_sink_input_info* info, int eol, void* p) {
                Inputs* in = static_cast<Inputs*>(p);
                if (!eol && info && info->sink == in->sink)
                    in->indices.push_back(info->index);
            },
            &inputs));
        for (uint32_t index : inputs.indices)
            WaitFor(pa_context_move_sink_input_by_name(context, index, to.c_str(), OnSuccess, this));
        IOLog("sound server: the default output is \"%s\" again\n", to.c_str());
    }

    // On the work loop: connects, makes the sink, reads its monitor and follows its clients and
    // controls. False (with nothing left behind) when the server does not take it.
    bool PublishOnLoop(IOAudioDevice* device, IOAudioEngine* engine)
    {
        if (!ConnectOnLoop() || !LoadSinkOnLoop(device, engine) || !RecordOnLoop()) {
            UnloadOnLoop();
            return false;
        }
        publishedDevice = device;
        target = engine;
        // The cushion holds one of the server's pieces on top of its depth.
        if (const pa_buffer_attr* granted = pa_stream_get_buffer_attr(record))
            if (granted->fragsize != uint32_t(-1))
                engine->systemFeedsInPiecesOf(uint32_t(granted->fragsize / (channelCount * sizeof(float))));
        // A server that goes away is followed from here on.
        pa_context_set_state_callback(context, OnContextState, this);
        pa_context_set_subscribe_callback(context, OnEvent, this);
        WaitFor(pa_context_subscribe(context,
                                     pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SINK_INPUT |
                                                            PA_SUBSCRIPTION_MASK_SERVER),
                                     OnSuccess, this));
        WaitFor(pa_context_get_server_info(context, OnServerInfo, this));
        Recount();
        Refresh();
        IOLog("sound server: published \"%s\" (sink %u)\n", engine->getDescription().c_str(), sinkIndex);
        return true;
    }

    // On the work loop: the connection failed (the server ended or restarts). The engine stops
    // as if its clients had; the watcher connects again. A plain line: a server that ends or
    // restarts is no fault of the driver.
    static void OnContextState(pa_context* c, void* p)
    {
        PulseAudioSystem* self = static_cast<PulseAudioSystem*>(p);
        if (PA_CONTEXT_IS_GOOD(pa_context_get_state(c)))
            return;
        LMutexLocker hold(self->watchMutex);
        if (self->lost)
            return;
        self->lost = true;
        IOLog("sound server: the connection is lost; trying again every %d ms\n", kRetryMs);
        self->watchWake.notify_all();
    }

    // The watcher thread: while the server is lost, has the work loop try every kRetryMs to
    // publish the device again on whatever server answers now.
    void Watch()
    {
        LMutexLocker hold(watchMutex);
        while (!quit) {
            // Asleep while the server is there; a try every kRetryMs while it is not.
            watchWake.wait(hold.ForWait(), [this]() REQUIRES(watchMutex) { return quit || lost; });
            watchWake.wait_for(hold.ForWait(), std::chrono::milliseconds(kRetryMs),
                               [this]() REQUIRES(watchMutex) { return quit; });
            if (quit)
                break;
            hold.UnLock();
            bool back = false;
            workLoop->runCommandAndWait([&] { back = ReconnectOnLoop(); });
            hold.Lock();
            if (back) {
                lost = false;
                IOLog("sound server: connected again\n");
            }
        }
    }

    // On the work loop: what was left of the old connection goes, the engine stops as if its
    // clients had, and the device is published again if the server answers.
    bool ReconnectOnLoop()
    {
        IOAudioEngine* engine = target;
        if (record) {
            pa_stream_set_read_callback(record, nullptr, nullptr);
            pa_stream_set_state_callback(record, nullptr, nullptr);
            pa_stream_unref(record);
            record = nullptr;
        }
        if (context) {
            pa_context_set_subscribe_callback(context, nullptr, nullptr);
            pa_context_set_state_callback(context, nullptr, nullptr);
        }
        moduleIndex = PA_INVALID_INDEX;
        sinkIndex = PA_INVALID_INDEX;
        // The old connection's answers never come.
        answersAwaited = 0;
        // Nothing plays into a device that is gone.
        if (engine)
            engine->systemClientsChanged(false);
        ca::pulse::DropContext(context);
        const bool back = engine && PublishOnLoop(publishedDevice, engine);
        if (!back)
            target = engine;
        return back;
    }

    void StopWatching()
    {
        {
            LMutexLocker hold(watchMutex);
            quit = true;
            watchWake.notify_all();
        }
        if (watcher.joinable())
            watcher.join();
    }

    // How long a new sink waits for the name of one that is being unloaded: 2 s at most.
    static constexpr int kStaleSinkTries = 100;
    static constexpr std::chrono::milliseconds kStaleSinkPause{20};

    struct Result {
        bool ok = false;
        uint32_t index = PA_INVALID_INDEX;
        uint32_t owner = PA_INVALID_INDEX;
        // A sink's format and description.
        pa_sample_spec format = {};
        std::string description;
    };

    static void OnSuccess(pa_context*, int, void*) {}
    static void OnIndex(pa_context*, uint32_t index, void* p)
    {
        Result* r = static_cast<Result*>(p);
        r->index = index;
        r->ok = index != PA_INVALID_INDEX;
    }
    static void OnSinkByName(pa_context*, const pa_sink_info* info, int eol, void* p)
    {
        if (eol || !info)
            return;
        Result* r = static_cast<Result*>(p);
        r->ok = true;
        r->index = info->index;
        r->owner = info->owner_module;
        r->format = info->sample_spec;
        if (const char* d = pa_proplist_gets(info->proplist, PA_PROP_DEVICE_DESCRIPTION))
            r->description = d;
    }

    // On the work loop: waits for the operation, iterating the main loop; false when it could
    // not run to the end.
    bool WaitFor(pa_operation* op)
    {
        if (!op)
            return false;
        const pa_usec_t deadline = ca::pulse::AnswerDeadline();
        while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) {
            if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context)) || !Iterate(deadline)) {
                pa_operation_cancel(op);
                break;
            }
        }
        const bool done = pa_operation_get_state(op) == PA_OPERATION_DONE;
        pa_operation_unref(op);
        return done;
    }

    bool ConnectOnLoop()
    {
        if (context && pa_context_get_state(context) == PA_CONTEXT_READY)
            return true;
        ca::pulse::DropContext(context);
        pa_proplist* props = pa_proplist_new();
        pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "KelvaroVirtualAudioDevice");
        context = pa_context_new_with_proplist(pa_mainloop_get_api(loop), "KelvaroVirtualAudioDevice", props);
        pa_proplist_free(props);
        // Never a server of its own: no server means no device.
        if (context && pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
            const pa_usec_t deadline = ca::pulse::AnswerDeadline();
            for (;;) {
                const pa_context_state_t state = pa_context_get_state(context);
                if (state == PA_CONTEXT_READY)
                    return true;
                if (!PA_CONTEXT_IS_GOOD(state) || !Iterate(deadline))
                    break;
            }
        }
        ca::pulse::DropContext(context);
        IOLog("** sound server: cannot connect\n");
        return false;
    }

    bool LoadSinkOnLoop(IOAudioDevice* device, IOAudioEngine* engine)
    {
        IOAudioStream* stream = engine->getAudioStream(0);
        const uint32_t channels = stream ? stream->getFormat().numChannels : 2;
        rate = engine->getSampleRate().whole ? engine->getSampleRate().whole : 44100;
        channelCount = channels ? channels : 2;
        blockFrames = engine->getSampleOffset() ? engine->getSampleOffset() : rate / 50;

        // A sink left by a driver that ended without unloading (killed): one made as this one
        // would be is taken over as it is, with the programs playing into it, so that what they
        // play reaches the recording again as soon as the mix is read. Another goes first, and
        // what played into it is moved to the new sink as soon as that is there.
        Result stale;
        WaitFor(pa_context_get_sink_info_by_name(context, kSinkName, OnSinkByName, &stale));
        if (stale.ok && stale.owner != PA_INVALID_INDEX && stale.format.format == PA_SAMPLE_FLOAT32LE &&
            stale.format.rate == rate && stale.format.channels == channelCount &&
            stale.description == engine->getDescription()) {
            moduleIndex = stale.owner;
            sinkIndex = stale.index;
            IOLog("sound server: the sink left behind (sink %u) is taken over\n", sinkIndex);
            return true;
        }
        std::vector<uint32_t> strays;
        if (stale.ok)
            strays = ClientsOf(stale.index);
        if (stale.ok && stale.owner != PA_INVALID_INDEX) {
            WaitFor(pa_context_unload_module(context, stale.owner, OnSuccess, this));
            // The server answers before the sink has gone: a sink made while the name is still
            // taken would get another name. The name is waited for, a bounded time.
            for (int tries = 0; tries < kStaleSinkTries; tries++) {
                Result still;
                WaitFor(pa_context_get_sink_info_by_name(context, kSinkName, OnSinkByName, &still));
                if (!still.ok)
                    break;
                std::this_thread::sleep_for(kStaleSinkPause);
            }
        }

        // The device's volume and mute are a control the application carries over to the device
        // it plays through: the mix taken from the monitor is the whole one, as played into the
        // device. PipeWire's server applies a sink's volume and mute to its monitor unless told
        // not to; plain PulseAudio keeps the property and has no such switch.
        std::string properties = "device.description=" + Quoted(engine->getDescription(), '"') +
                                 " device.product.name=" + Quoted(device->getDeviceName(), '"') +
                                 " device.vendor.name=" + Quoted(device->getManufacturerName(), '"') +
                                 " monitor.channel-volumes=false";
        std::string args = std::string("sink_name=") + kSinkName + " format=float32le rate=" + std::to_string(rate) +
                           " channels=" + std::to_string(channelCount) +
                           " sink_properties=" + Quoted(properties, '\'');
        Result loaded;
        WaitFor(pa_context_load_module(context, "module-null-sink", args.c_str(), OnIndex, &loaded));
        if (!loaded.ok) {
            IOLog("** sound server: the sink was not made: %s\n", pa_strerror(pa_context_errno(context)));
            return false;
        }
        moduleIndex = loaded.index;
        Result sink;
        WaitFor(pa_context_get_sink_info_by_name(context, kSinkName, OnSinkByName, &sink));
        if (!sink.ok || sink.owner != moduleIndex) {
            // The name belongs to a sink that is not ours (one that would not go): ours went by
            // another name, which nobody looks for.
            IOLog("** sound server: the sink's name is taken by another sink\n");
            WaitFor(pa_context_unload_module(context, moduleIndex, OnSuccess, this));
            moduleIndex = PA_INVALID_INDEX;
            return false;
        }
        sinkIndex = sink.index;
        for (uint32_t input : strays)
            WaitFor(pa_context_move_sink_input_by_index(context, input, sinkIndex, OnSuccess, this));
        if (!strays.empty())
            IOLog("sound server: %zu stream(s) of the sink left behind moved to the new one\n", strays.size());
        return true;
    }

    // On the work loop: the playback streams on a sink, the application's own left out.
    std::vector<uint32_t> ClientsOf(uint32_t sink)
    {
        struct Inputs {
            uint32_t sink;
            std::vector<uint32_t> indices;
        } inputs{sink, {}};
        WaitFor(pa_context_get_sink_input_info_list(
            context,
            [](pa_context*, const pa_sink_input_info* info, int eol, void* p) {
                Inputs* in = static_cast<Inputs*>(p);
                if (!eol && info && info->sink == in->sink && !pa_proplist_gets(info->proplist, kOwnStreamProperty))
                    in->indices.push_back(info->index);
            },
            &inputs));
        return inputs.indices;
    }

    bool RecordOnLoop()
    {
        pa_sample_spec sampleFormat;
        sampleFormat.format = PA_SAMPLE_FLOAT32LE;
        sampleFormat.rate = rate;
        sampleFormat.channels = uint8_t(channelCount);
        record = pa_stream_new(context, "Kelvaro Recorder mix", &sampleFormat, nullptr);
        if (!record)
            return false;
        pa_stream_set_read_callback(record, OnRead, this);
        pa_buffer_attr attr;
        attr.maxlength = uint32_t(-1);
        attr.tlength = uint32_t(-1);
        attr.prebuf = uint32_t(-1);
        attr.minreq = uint32_t(-1);
        attr.fragsize = MonitorFragmentBytes();
        std::string monitor = std::string(kSinkName) + ".monitor";
        // The timing, kept up to date and carried on between updates, places each piece read in
        // time: the application tells what a gap in the stream cost by it.
        const pa_stream_flags_t flags =
            pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_INTERPOLATE_TIMING);
        if (pa_stream_connect_record(record, monitor.c_str(), &attr, flags) < 0)
            return false;
        const pa_usec_t deadline = ca::pulse::AnswerDeadline();
        for (;;) {
            pa_stream_state_t state = pa_stream_get_state(record);
            if (state == PA_STREAM_READY)
                return true;
            if (!PA_STREAM_IS_GOOD(state) || !Iterate(deadline)) {
                IOLog("** sound server: the mix cannot be read: %s\n", pa_strerror(pa_context_errno(context)));
                return false;
            }
        }
    }

    // The monitor's pieces, in bytes: two of the engine's blocks. The server runs the null sink
    // at the latency its monitor asks for, so a larger piece means fewer passes of the sink and of
    // the server's sending (at one block a piece it ran the sink about every 10 ms); the engine's
    // cushion grows by the piece's second block, so one piece lasts until the next comes and a
    // piece one tick late still finds a block waiting. Larger pieces would add latency and hold
    // the end of a sound back for longer after the clients stopped.
    uint32_t MonitorFragmentBytes() const
    {
        return uint32_t(uint64_t(blockFrames) * kMonitorFragmentBlocks * channelCount * sizeof(float));
    }


    void UnloadOnLoop()
    {
        if (record) {
            pa_stream_set_read_callback(record, nullptr, nullptr);
            pa_stream_set_state_callback(record, nullptr, nullptr);
            pa_stream_disconnect(record);
            pa_stream_unref(record);
            record = nullptr;
        }
        if (context && moduleIndex != PA_INVALID_INDEX && PA_CONTEXT_IS_GOOD(pa_context_get_state(context)))
            WaitFor(pa_context_unload_module(context, moduleIndex, OnSuccess, this));
        moduleIndex = PA_INVALID_INDEX;
        sinkIndex = PA_INVALID_INDEX;
    }

    // The connection goes (on the work loop, which then waits on the clock again), then the
    // main loop.
    void Shut() REQUIRES(callMutex)
    {
        if (!workLoop)
            return;
        workLoop->runCommandAndWait([this] {
            UnloadOnLoop();
            if (context) {
                pa_context_set_subscribe_callback(context, nullptr, nullptr);
                pa_context_set_state_callback(context, nullptr, nullptr);
            }
            ca::pulse::DropContext(context);
            workLoop->setWaitSource(nullptr);
        });
        FreeLoop();
        workLoop->release();
        workLoop = nullptr;
    }

    // On the work loop: the mix, a fragment at a time.
    static void OnRead(pa_stream* s, size_t, void* p)
    {
        PulseAudioSystem* self = static_cast<PulseAudioSystem*>(p);
        const void* data = nullptr;
        size_t bytes = 0;
        while (pa_stream_readable_size(s) > 0 && pa_stream_peek(s, &data, &bytes) == 0 && bytes > 0) {
            if (data && self->target) {
                // The oldest frame not read yet was played this long ago (the server's clock is
                // the system's monotonic one).
                pa_usec_t age = 0;
                int negative = 0;
                if (pa_stream_get_latency(s, &age, &negative) == 0) {
                    const pa_usec_t now = pa_rtclock_now();
                    const pa_usec_t at = negative ? now + age : (now > age ? now - age : 1);
                    self->target->systemFeedPlayedAt(uint64_t(at) * 1000);
                }
                self->target->systemFeed(static_cast<const float*>(data),
                                         uint32_t(bytes / (self->channelCount * sizeof(float))));
            }
            pa_stream_drop(s);
        }
    }

    // The server's default output, and the last one that was not this device (given back when
    // the application has gone without doing it).
    static void OnServerInfo(pa_context*, const pa_server_info* info, void* p)
    {
        PulseAudioSystem* self = static_cast<PulseAudioSystem*>(p);
        if (info && info->default_sink_name) {
            self->serverDefault = info->default_sink_name;
            if (self->serverDefault != kSinkName)
                self->previousDefault = self->serverDefault;
        }
    }

    static void OnEvent(pa_context*, pa_subscription_event_type_t t, uint32_t index, void* p)
    {
        PulseAudioSystem* self = static_cast<PulseAudioSystem*>(p);
        const unsigned facility = t & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        if (facility == PA_SUBSCRIPTION_EVENT_SERVER) {
            if (pa_operation* op = pa_context_get_server_info(self->context, OnServerInfo, self))
                pa_operation_unref(op);
            return;
        }
        if (facility == PA_SUBSCRIPTION_EVENT_SINK_INPUT)
            self->Recount();
        else if (facility == PA_SUBSCRIPTION_EVENT_SINK && index == self->sinkIndex)
            self->Refresh();
    }

    // Counts the playback streams on the sink; the answer comes on the loop's thread.
    void Recount()
    {
        struct Count {
            PulseAudioSystem* self;
            int playing = 0;
        };
        Count* count = new Count{this};
        pa_operation* op = pa_context_get_sink_input_info_list(
            context,
            [](pa_context*, const pa_sink_input_info* info, int eol, void* p) {
                Count* c = static_cast<Count*>(p);
                if (eol) {
                    c->self->answersAwaited--;
                    if (eol > 0 && c->self->target)
                        c->self->target->systemClientsChanged(c->playing > 0);
                    delete c;
                    return;
                }
                if (info->sink == c->self->sinkIndex && !pa_proplist_gets(info->proplist, kOwnStreamProperty))
                    c->playing++;
            },
            count);
        if (op) {
            answersAwaited++;
            pa_operation_unref(op);
        } else {
            delete count;
        }
    }

    // The sink's volume and mute, handed to the engine's controls.
    void Refresh()
    {
        pa_operation* op = pa_context_get_sink_info_by_index(
            context, sinkIndex,
            [](pa_context*, const pa_sink_info* info, int eol, void* p) {
                PulseAudioSystem* self = static_cast<PulseAudioSystem*>(p);
                if (eol)
                    self->answersAwaited--;
                if (eol || !info || !self->target)
                    return;
                for (uint8_t c = 0; c < info->volume.channels && c < 2; c++) {
                    uint64_t v = uint64_t(info->volume.values[c]) * 65535 / PA_VOLUME_NORM;
                    self->target->systemControlChanged(kAudioControlTypeLevel, c + 1,
                                                       int32_t(std::min<uint64_t>(v, 65535)));
                }
                self->target->systemControlChanged(kAudioControlTypeToggle, kAudioChannelIDAll, info->mute ? 1 : 0);
            },
            this);
        if (op) {
            answersAwaited++;
            pa_operation_unref(op);
        }
    }

    pa_mainloop* loop = nullptr;
    // Wakes the work loop's thread in either of its waits (see Wake).
    int wakeFd = -1;
    pa_io_event* wakeEvent = nullptr;
    // The engine's work loop, kept while the connection is served on its thread.
    IOWorkLoop* workLoop = nullptr;
    // The public calls one at a time: held through each; never taken on the work loop, and taken
    // before its mutex (the calls' commands).
    LMutex callMutex;
    pa_context* context = nullptr;
    pa_stream* record = nullptr;
    IOAudioEngine* target = nullptr;
    uint32_t moduleIndex = PA_INVALID_INDEX;
    uint32_t sinkIndex = PA_INVALID_INDEX;
    uint32_t rate = 44100;
    uint32_t channelCount = 2;
    uint32_t blockFrames = 882;
    std::string serverDefault;
    std::string previousDefault;
    IOAudioDevice* publishedDevice = nullptr;
    // Answers of the server asked for on the loop (counts of the playing streams, the device's
    // controls) and not come yet; on the work loop only.
    int answersAwaited = 0;

    static constexpr int kRetryMs = 500;
    // A deadline this close (two and a half of the engine's 20 ms ticks) is slept toward (see Wait).
    static constexpr uint64_t kNearDeadlineNs = 50000000;
    // The nap of an idle loop between its looks at what the server sent (see Wait). The first
    // sound of a program that starts during a nap waits in the server's buffer until the nap
    // ends; its stream is counted, and the engine started, once the server has answered the
    // count asked for then. The cushion's pre-roll keeps what came before the start: a nap and
    // that answer's wait, with two of the engine's 20 ms blocks to spare, fit within it.
    static constexpr uint64_t kIdleNapNs = 80000000;
    static_assert(kIdleNapNs + 2 * 20000000 <= uint64_t(JitterCushion::kPrerollBlocks) * 20000000,
                  "an idle nap outlasts the cushion's pre-roll");
    static constexpr int kMaxTakePasses = 64;
    // The monitor's pieces, in the engine's blocks (see MonitorFragmentBytes).
    static constexpr uint32_t kMonitorFragmentBlocks = 2;
    std::thread watcher;
    // Guards lost and quit; never held while the loop's lock is taken.
    LMutex watchMutex;
    std::condition_variable watchWake;
    bool lost GUARDED_BY(watchMutex) = false;
    bool quit GUARDED_BY(watchMutex) = false;
};

} // namespace

std::unique_ptr<AudioSystem> MakePulseAudioSystem()
{
    return std::make_unique<PulseAudioSystem>();
}

} // namespace kern
