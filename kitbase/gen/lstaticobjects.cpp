// The library's process-wide objects, built before main in this order and destroyed after it in
// the reverse order. One translation unit keeps the order fixed.

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/llog.h"
#include "kitbase/mac/ldebugdiagnostics.h"
#include "kitbase/unix/llockobject.h"

// The hang detector: unarmed until the main window arms it.
LHangDetector gLHangDetector;
// The lock of the trace's thread table.
LLockObject loDebugThreads;
// Installs the signal handlers before the trace object exists.
static LExceptionHandlerInstaller gLExceptionHandlerInstaller;
// Starts the trace file (rotation, header) and ends it at exit.
static LDebug gLDebug;
// The activity log and its folder.
LLog gLLog;
