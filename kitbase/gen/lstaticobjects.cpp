// The library's process-wide objects, built before main in this order and destroyed after it in
// the reverse order. This is the one unit that knows every layer: it registers the window
// layer's steps with the trace before the trace starts. One translation unit keeps the order fixed; the priority builds them before
// every other static object of the program (which may already trace) and destroys them after
// all of those.
//
// Self tests register from their own files; the registry is sorted by name before use, so the
// order of registration does not matter.

#include "kitbase/gen/ldatfilenative.h"
#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/llog.h"
#include "kitbase/gui/ldebugliveviewwindow.h"
#include "kitbase/halvex/lprocessasexe.h"
#include "kitbase/mac/lalert.h"
#include "kitbase/mac/ldebugdiagnostics.h"
#include "kitbase/snd/lsoundcache.h"
#include "kitbase/unix/lsignalobjectnamed.h"

#define LSTATICOBJECT __attribute__((init_priority(1000)))

namespace {

struct LWindowLayerRegistration {
    LWindowLayerRegistration()
    {
        gLDebugHooks.pfnShowAlert = LAlertDisplayYesNoCancel;
        gLDebugHooks.pfnLiveView = LDebugLiveViewLine;
        gLDebugHooks.pfnTraceEnds = LDebugLiveViewTraceEnds;
    }
};

// The worker entries of the library's own self tests.
struct LWorkerEntryRegistration {
    LWorkerEntryRegistration()
    {
        LProcessAsExeInstall<LUnitTestSignalObjectNamedProcessData>("LUnitTestSignalObjectNamedProcess");
    }
};

} // namespace

// The window layer's steps of the trace.
static LWindowLayerRegistration gLWindowLayerRegistration LSTATICOBJECT;
static LWorkerEntryRegistration gLWorkerEntryRegistration LSTATICOBJECT;
// The data-file registry; it saves changed files when destroyed.
LDatFileNativeSystem gLDatFileNativeSystem LSTATICOBJECT;
// The hang detector: unarmed until the main window arms it.
LHangDetector gLHangDetector LSTATICOBJECT;
// Installs the signal handlers before the trace object exists.
static LExceptionHandlerInstaller gLExceptionHandlerInstaller LSTATICOBJECT;
// Starts the trace file (rotation, header) and ends it at exit.
static LDebug gLDebug LSTATICOBJECT;
// The activity log and its folder.
LLog gLLog LSTATICOBJECT;
LSoundCache gLSoundCache LSTATICOBJECT;
LSoundCacheItemAnalyzerManager gLSoundAnalyzerManager LSTATICOBJECT;
