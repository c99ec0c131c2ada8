// The library's process-wide objects, built before main in the order of lstaticobjects.h and
// destroyed after it in the reverse order. This is the one unit that knows every layer: it
// registers the window layer's steps and answers (the live view, the alert, the screens, the
// desktop) with the trace before the trace starts.
//
// Self tests register from their own files; the registry is sorted by name before use, so the
// order of registration does not matter.

#include "kitbase/gen/ldatfilenative.h"
#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/ldebugalert.h"
#include "kitbase/gen/llog.h"
#include "kitbase/gen/lstaticobjects.h"
#include "kitbase/gui/ldebugliveviewwindow.h"
#include "kitbase/halvex/lprocessasexe.h"
#include "kitbase/mac/lalert.h"
#include "kitbase/mac/lapplication.h"
#include "kitbase/mac/ldebugdiagnostics.h"
#include "kitbase/mac/lmonitorinfo.h"
#include "kitbase/mac/lworkspace.h"
#include "kitbase/snd/lsoundcache.h"
#include "kitbase/unix/lsignalobjectnamed.h"

namespace {

struct LWindowLayerRegistration {
    LWindowLayerRegistration()
    {
        gLDebugHooks.pfnShowAlert = LAlertDisplayYesNoCancel;
        pfnLDebugAlertHold = LAlertHoldWhileDrawing;
        gLDebugHooks.pfnLiveView = LDebugLiveViewLine;
        gLDebugHooks.pfnTraceEnds = LDebugLiveViewTraceEnds;
        gLDebugHooks.pfnMonitorCount = LMonitorInfo::GetMonitorCount;
        gLDebugHooks.pfnMonitorResolution = LMonitorInfo::GetMonitorResolution;
        gLDebugHooks.pfnOpenFile = LOpenFile;
        gLDebugHooks.pfnRevealInFinder = LRevealInFinder;
        gLDebugHooks.pfnOpenWebPage = LOpenWebPage;
        // The cache traces the items still referenced at exit only in the first running instance.
        LSoundCache::SetPrimaryInstanceFlag(&LApplication::bPrimaryInstance);
    }
};

// The worker entries of the library's own self tests.
struct LWorkerEntryRegistration {
    LWorkerEntryRegistration()
    {
        LProcessAsExeInstall<LUnitTestSignalObjectNamedProcessData>("LUnitTestSignalObjectNamedProcess");
        LProcessAsExeInstall<LUnitTestProcessAsExeData>("UnitTestProcessAsExe");
    }
};

} // namespace

// The window layer's steps and answers of the trace.
static LWindowLayerRegistration gLWindowLayerRegistration LSTATICOBJECT(LSTATICOBJECT_REGISTRATIONS);
static LWorkerEntryRegistration gLWorkerEntryRegistration LSTATICOBJECT(LSTATICOBJECT_REGISTRATIONS);
LDatFileNativeSystem gLDatFileNativeSystem LSTATICOBJECT(LSTATICOBJECT_DATFILES);
static LExceptionHandlerInstaller gLExceptionHandlerInstaller LSTATICOBJECT(LSTATICOBJECT_SIGNALHANDLERS);
static LDebug gLDebug LSTATICOBJECT(LSTATICOBJECT_TRACE);
