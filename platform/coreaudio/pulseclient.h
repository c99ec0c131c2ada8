#pragma once
// The sound-server connection that the audio hardware and the input unit share: each holds its
// own threaded main loop and context; these are the steps they take on them, always with the
// loop locked.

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
// own: no server means no devices. Streams made on the connection are the program's own.
bool Connect(pa_threaded_mainloop* loop, pa_context*& context);
// Waits for the operation; false when it could not run to the end.
bool Wait(pa_threaded_mainloop* loop, pa_context* context, pa_operation* op);

} // namespace ca::pulse
