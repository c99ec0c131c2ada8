#pragma once
// Identity of the calling thread, as the trace and the thread classes see it.

#include <cstdint>

// The kernel's id of the calling thread (what the trace's thread column shows).
int32_t LGetCurrentThreadId();

// True on the process's main thread (the one that runs the windows and the run loop).
bool LIsMainThread();
