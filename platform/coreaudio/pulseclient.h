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

// How long the server is given for one step (a connection, an operation, a stream's start). A
// server that lets it pass (stopped, or hung) does not answer: the step fails, and the caller
// goes on without it rather than waiting for as long as the server stands still.
constexpr int kAnswerMs = 3000;

// The end of a step begun now, on the loop's clock.
pa_usec_t AnswerDeadline(int ms = kAnswerMs);
// With the loop locked: waits for the loop's next signal or the deadline, whichever comes first;
// false, at once, when the deadline has passed.
bool WaitSignal(pa_threaded_mainloop* loop, pa_usec_t deadline);
// The times a step ran out of time in this process, every connection counted.
uint64_t TimesUnanswered();
// A step ran out of time.
void CountUnanswered();

// Disconnects and releases the context (null afterwards).
void DropContext(pa_context*& context);
// True when the context is ready, connecting (again) when needed, within kAnswerMs. Never starts
// a server of its own: no server means no devices. The client is named name; its streams are
// marked as the application's own unless ownStreams is false. A server that does not answer in
// time is given up (the context dropped) and counted.
bool Connect(pa_threaded_mainloop* loop, pa_context*& context, const char* name = "Kelvaro", bool ownStreams = true);
// Waits for the operation, at most kAnswerMs; false when it could not run to the end. A server
// that does not answer in time is given up: the operation is cancelled and the context
// disconnected (its state callback hears of it as of a server that went away), and it is counted.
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
