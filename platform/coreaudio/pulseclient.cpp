#include "pulseclient.h"

#include <chrono>
#include <cstring>

#include "platform/coreaudio/ownstream.h"

namespace ca::pulse {

namespace {

void OnContextState(pa_context*, void* userdata)
{
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(userdata), 0);
}

} // namespace

void DropContext(pa_context*& context)
{
    if (!context)
        return;
    pa_context_set_state_callback(context, nullptr, nullptr);
    pa_context_disconnect(context);
    pa_context_unref(context);
    context = nullptr;
}

bool Connect(pa_threaded_mainloop* loop, pa_context*& context, const char* name, bool ownStreams)
{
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
    for (;;) {
        pa_context_state_t state = pa_context_get_state(context);
        if (state == PA_CONTEXT_READY)
            return true;
        if (!PA_CONTEXT_IS_GOOD(state)) {
            DropContext(context);
            return false;
        }
        pa_threaded_mainloop_wait(loop);
    }
}

bool Wait(pa_threaded_mainloop* loop, pa_context* context, pa_operation* op)
{
    if (!op)
        return false;
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) {
        if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) {
            pa_operation_cancel(op);
            break;
        }
        pa_threaded_mainloop_wait(loop);
    }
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
        if (pa_operation_get_state(op) == PA_OPERATION_RUNNING)
            pa_operation_cancel(op);
        pa_operation_unref(op);
    }
    if (context) {
        pa_context_disconnect(context);
        pa_context_unref(context);
    }
    pa_mainloop_free(loop);
    if (!answer.given)
        return false;
    sink = answer.sink;
    source = answer.source;
    return true;
}

} // namespace ca::pulse
