/*
 * Turns PulseAudio's asynchronous calls into steps that block for a bounded time. Connect and Wait
 * read a state and, while it is undecided, sleep in WaitSignal until a callback signals the loop
 * or the deadline alarm goes off, then read it again. The caller keeps the loop locked throughout;
 * the sleep itself gives up the lock, which lets the callbacks run. FreshServerDefaults stands
 * apart: it turns a plain main loop in the calling thread and leaves the count of unanswered steps
 * alone.
 */
#include "pulseclient.h"

#include <pulse/rtclock.h>

#include <atomic>
#include <chrono>
#include <cstring>

#include "platform/coreaudio/ownstream.h"

namespace ca::pulse {

namespace {

// Atomic because each connection has its own loop and lock, so no single lock covers the count.
std::atomic<uint64_t> unanswered{0};

void OnContextState(pa_context*, void* userdata)
{
    // Only wakes the waiter, which reads the state for itself; the 0 means the loop's thread does
    // not wait for the waiter to take notice.
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(userdata), 0);
}

void OnAlarm(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata)
{
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(userdata), 0);
}

} // namespace

pa_usec_t AnswerDeadline(int ms)
{
    return pa_rtclock_now() + pa_usec_t(ms) * PA_USEC_PER_MSEC;
}

// True means only that something woke the wait, so callers must test their condition again. With a
// deadline 3 s away and a signal after 1 s, the next call sets its alarm for 2 s; after that alarm
// the caller gets one more look before the following call returns false.
bool WaitSignal(pa_threaded_mainloop* loop, pa_usec_t deadline)
{
    const pa_usec_t now = pa_rtclock_now();
    if (now >= deadline)
        return false;
    // The loop's own timer wakes the wait at the deadline: nothing else may, when the server is
    // silent. (The loop's timers take the time of day; the deadline is kept on the monotonic
    // clock, so a change of the time of day cannot stretch the wait past a wake-up.)
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop);
    struct timeval at;
    pa_timeval_add(pa_gettimeofday(&at), deadline - now);
    pa_time_event* alarm = api->time_new(api, &at, OnAlarm, loop);
    pa_threaded_mainloop_wait(loop);
    // An alarm that has gone off still has to be freed, and one that has not would otherwise wake
    // some later wait.
    if (alarm)
        api->time_free(alarm);
    return true;
}

uint64_t TimesUnanswered()
{
    return unanswered.load();
}

void CountUnanswered()
{
    unanswered.fetch_add(1);
}

void DropContext(pa_context*& context)
{
    if (!context)
        return;
    // Cleared first, because disconnecting changes the state and would call back into the loop's
    // signal.
    pa_context_set_state_callback(context, nullptr, nullptr);
    pa_context_disconnect(context);
    pa_context_unref(context);
    context = nullptr;
}

bool Connect(pa_threaded_mainloop* loop, pa_context*& context, const char* name, bool ownStreams)
{
    // A ready context is reused as it is: name and ownStreams take effect only when a new one is
    // made.
    if (context && pa_context_get_state(context) == PA_CONTEXT_READY)
        return true;
    DropContext(context);
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, name);
    if (ownStreams)
        pa_proplist_sets(props, kOwnStreamProperty, "1");
    context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop), name, props);
    pa_proplist_free(props);
    if (!context)
        return false;
    pa_context_set_state_callback(context, OnContextState, loop);
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        DropContext(context);
        return false;
    }
    // One deadline for the whole connection: passing from one intermediate state to the next does
    // not renew it.
    const pa_usec_t deadline = AnswerDeadline();
    for (;;) {
        pa_context_state_t state = pa_context_get_state(context);
        if (state == PA_CONTEXT_READY)
            return true;
        // Failed or terminated is an answer of a kind, so it is not counted as unanswered.
        if (!PA_CONTEXT_IS_GOOD(state)) {
            DropContext(context);
            return false;
        }
        if (!WaitSignal(loop, deadline)) {
            CountUnanswered();
            DropContext(context);
            return false;
        }
    }
}

// Takes over the caller's reference to op, and a null op counts as failed. The operation's own
// callback should signal the loop: without that, its end is noticed only at the next wake-up, at
// the latest when the deadline alarm goes off.
bool Wait(pa_threaded_mainloop* loop, pa_context* context, pa_operation* op)
{
    if (!op)
        return false;
    const pa_usec_t deadline = AnswerDeadline();
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) {
        if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) {
            pa_operation_cancel(op);
            break;
        }
        if (!WaitSignal(loop, deadline)) {
            CountUnanswered();
            pa_operation_cancel(op);
            // Whatever it would still say comes too late: the connection is given up.
            pa_context_disconnect(context);
            break;
        }
    }
    // Read before the reference is dropped, which may free the operation; a cancelled one gives
    // false.
    bool done = pa_operation_get_state(op) == PA_OPERATION_DONE;
    pa_operation_unref(op);
    return done;
}

bool IsPipeWire(const pa_server_info* info)
{
    return info && info->server_name && strstr(info->server_name, "PipeWire");
}

bool FreshServerDefaults(const char* name, std::string& sink, std::string& source, int timeoutMs)
{
    pa_mainloop* loop = pa_mainloop_new();
    if (!loop)
        return false;
    struct Answer {
        bool given = false;
        std::string sink;
        std::string source;
    } answer;
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), name);
    pa_operation* op = nullptr;
    // Covers connecting and asking together; sink and source keep their old values unless an
    // answer arrives.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // One turn of the loop, never past the deadline; false when the time is up or the loop fails.
    auto turn = [&] {
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || pa_mainloop_prepare(loop, int(left.count())) < 0)
            return false;
        return pa_mainloop_poll(loop) >= 0 && pa_mainloop_dispatch(loop) >= 0;
    };
    if (context && pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        while (PA_CONTEXT_IS_GOOD(pa_context_get_state(context)) &&
               pa_context_get_state(context) != PA_CONTEXT_READY && turn()) {
        }
        if (pa_context_get_state(context) == PA_CONTEXT_READY)
            op = pa_context_get_server_info(
                context,
                [](pa_context*, const pa_server_info* info, void* p) {
                    Answer* a = static_cast<Answer*>(p);
                    // Null info is a failed query. Leaving given false keeps it apart from a
                    // server that answers but names no default, which gives empty strings and
                    // true.
                    if (!info)
                        return;
                    a->given = true;
                    a->sink = info->default_sink_name ? info->default_sink_name : "";
                    a->source = info->default_source_name ? info->default_source_name : "";
                },
                &answer);
        while (op && pa_operation_get_state(op) == PA_OPERATION_RUNNING &&
               PA_CONTEXT_IS_GOOD(pa_context_get_state(context)) && turn()) {
        }
    }
    if (op) {
        // A cancelled operation no longer calls back, so nothing writes to the local answer while
        // the context is taken down.
        if (pa_operation_get_state(op) == PA_OPERATION_RUNNING)
            pa_operation_cancel(op);
        pa_operation_unref(op);
    }
    if (context) {
        pa_context_disconnect(context);
        pa_context_unref(context);
    }
    // Freed last, since the context works through this loop's API.
    pa_mainloop_free(loop);
    if (!answer.given)
        return false;
    sink = answer.sink;
    source = answer.source;
    return true;
}

} // namespace ca::pulse
