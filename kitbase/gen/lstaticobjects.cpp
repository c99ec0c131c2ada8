// The library's process-wide objects that depend on one another, in the one order in which they
// are built. They are built before every other static object of the program (which may already
// trace) and destroyed after all of them, in the reverse order.
//
// Self tests register from their own files; the registry is sorted by name before use, so the
// order of registration does not matter.

#include "kitbase/gen/ldatfilenative.h"
#include "kitbase/gen/ldebug.h"
#include "kitbase/snd/lsoundcache.h"
#include "kitbase/unix/llockobject.h"

#define LSTATICOBJECT __attribute__((init_priority(1000)))

// The data-file registry; it saves changed files when destroyed.
LDatFileNativeSystem gLDatFileNativeSystem LSTATICOBJECT;
// The trace's thread table.
LLockObject loDebugThreads LSTATICOBJECT;
// The trace: it takes the run's start.
LDebug gLDebug LSTATICOBJECT;
LSoundCache gLSoundCache LSTATICOBJECT;
LSoundCacheItemAnalyzerManager gLSoundAnalyzerManager LSTATICOBJECT;
