#pragma once
// The sound-server connection that the audio hardware, the input unit and the driver's system side
// share: each holds its own threaded main loop and context; these are the steps they take on
// them, always with the loop locked.

#include <pulse/pulseaudio.h>

#include <string>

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

// Whether the server is PipeWire's pulse server (by the name it gives).
bool IsPipeWire(const pa_server_info* info);

// The default sink and source as a client that connects now is told them, asked on a main loop
// and a connection of their own (the caller waits for the round trip, never longer than
// timeoutMs); false when no server answers in time. PipeWire's pulse server keeps a copy of the
// defaults for each client, and a client connected for long has been seen (0.3.65) to be told
// the old default output for good after it had changed: a new client is told the present one.
bool FreshServerDefaults(const char* name, std::string& sink, std::string& source, int timeoutMs = 2000);

} // namespace ca::pulse
