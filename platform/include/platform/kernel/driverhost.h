#pragma once
// Loading and unloading the driver program. The driver bundle is a folder holding the program
// (named after the bundle without ".kext"). A loaded driver holds a lock on a file of its own in
// the driver's runtime folder; the loader finds it there.

#include <memory>
#include <string>

#include "platform/kernel/ioaudio.h"

namespace kern {

// Exit statuses of the loader.
constexpr int kLoaderDone = 0;
constexpr int kLoaderFailed = 1;

// The driver program's life: takes the lock (a driver already loaded ends it), publishes the
// device that make() gives through the sound server, tells the loader it has registered, and
// runs until SIGTERM or SIGINT, then stops and frees the device. The exit status.
int RunDriverProgram(IOAudioDevice* (*make)());

// Starts the bundle's program detached and waits until it has registered (a driver loaded
// already counts as loaded). The exit status for the loader.
int LoadDriverBundle(const std::string& bundle);
// Stops the loaded driver (SIGTERM, then waits for its end).
int UnloadDriverBundle(const std::string& bundle);
// The process id of the loaded driver, 0 when none.
long LoadedDriverProcess();
// Whether a process of that id is running (the driver uses it to see its application go).
bool ProcessRunning(int pid);
// The process that ran the loader which started this driver program (the application, when it
// loaded the driver), 0 when unknown.
int LoadingProcess();
// The driver asks to be unloaded: RunDriverProgram stops and frees the device as on SIGTERM.
void RequestDriverUnload();
// What RequestDriverUnload does (tests of a driver in their own process replace it).
extern void (*gpfnRequestDriverUnload)();

// The sound server's system side.
std::unique_ptr<AudioSystem> MakePulseAudioSystem();

} // namespace kern
