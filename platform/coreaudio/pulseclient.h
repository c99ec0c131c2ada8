#pragma once
// The sound-server connection that the audio hardware, the input unit and the driver's system side
// share: each holds its own threaded main loop and context; these are the steps they take on
// them, always with the loop locked.

#include <pulse/pulseaudio.h>

namespace ca::pulse {

// Holds the loop's lock for the life of the object.
class Locked {
public:
    explicit Locked(pa_threaded_mainloop* l) : loop(l) { pa_threaded_mainloop_lock(loop); }
    ~Locked() { pa_threaded_mainloop_unlock(loop); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    pa_threaded_mainloop* loop;
};

// Disconnects and releases the context (null afterwards).
void DropContext(pa_context*& context);
// True when the context is ready, connecting (again) when needed. Never starts a server of its
// own: no server means no devices. The client is named name; its streams are marked as the
// application's own unless ownStreams is false.
bool Connect(pa_threaded_mainloop* loop, pa_context*& context, const char* name = "Kelvaro", bool ownStreams = true);
// Waits for the operation; false when it could not run to the end.
bool Wait(pa_threaded_mainloop* loop, pa_context* context, pa_operation* op);

} // namespace ca::pulse
