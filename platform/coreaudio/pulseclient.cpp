#include "pulseclient.h"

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

} // namespace ca::pulse
