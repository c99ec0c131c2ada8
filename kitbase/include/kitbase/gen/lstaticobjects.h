#pragma once
// The order in which the library's process-wide objects are built before main; they are destroyed
// after it in the reverse order. GCC builds the objects of a lower priority first, across units,
// and all of these before every object without a priority (which may already trace). The
// static-objects unit (lstaticobjects.cpp), the one unit that knows every layer, defines them,
// except those that the lower layers name themselves: they are defined beside their classes, so
// that each layer links without the layers above it.

// A program's hold on the trace's copy on standard error (LDebugHoldStandardError), taken before
// anything traces.
#define LSTATICOBJECT_STANDARDERROR 999
// The upper layers' hooks and the worker entries, registered before the trace starts.
#define LSTATICOBJECT_REGISTRATIONS 1000
// The data-file registry; it saves changed files when destroyed.
#define LSTATICOBJECT_DATFILES 1001
// The hang detector (ldebugdiagnostics.cpp).
#define LSTATICOBJECT_HANGDETECTOR 1002
// The signal handlers, installed before the trace object exists.
#define LSTATICOBJECT_SIGNALHANDLERS 1003
// The trace file (rotation, header) and its end at exit.
#define LSTATICOBJECT_TRACE 1004
// The activity log (llog.cpp).
#define LSTATICOBJECT_LOG 1005
// The sound cache and its analysers.
#define LSTATICOBJECT_SOUNDCACHE 1006

#define LSTATICOBJECT(priority) __attribute__((init_priority(priority)))
