#pragma once
// The "Program Error" alert. An error line arms it on any thread; the next trace call made on
// the main thread shows it with the last error lines of the trace file, and offers to open the
// trace or to report the problem on the maker's bug tracker. Never shown while the environment
// variable LDEBUGALERTDISABLED holds a value, nor in a worker process.

#include <cstdint>

#include "kitbase/gen/lstringlong.h"

struct LDebugReportAssertData {
    int32_t nAlertsShown = 0;
    // The alert's "Don't show this again" box.
    bool bDontShowAgain = false;
    // An alert is being prepared or shown.
    bool bShowing = false;
    // Armed and not shown yet.
    bool bPending = false;
    // Size of the trace file right after the arming error line.
    int64_t nTraceSizeAtArming = 0;
    // The 32-bit millisecond clock at the last arming.
    uint32_t dwTimeOfArming = 0;
};
extern LDebugReportAssertData gDebugReportAssertData;

// The window layer's answer, registered at start-up: true while no modal run may start (a window
// is drawing). The alert then stays armed and the window layer runs LDebugAlertShowPending again
// once it may. Null: never held.
extern bool (*pfnLDebugAlertHold)();

// Set while this thread runs a signal handler: the show step waits for a call made outside it,
// so a crash never opens a window.
extern thread_local bool tlsLDebugAlertHeld;

// The address of the bug report for an alert text: the first error line as summary, the whole
// text as description, secrets hidden, both URI-encoded; at most LURL_LENGTH_MAX characters.
// Empty when the text holds no error line.
void LDebugMakeBugReportURL(const char* alertText, LStringLongTemplate<char>& url);
// Replaces the values of passwords, tokens, keys, cookies and credentials in addresses by
// "[hidden]": trace text that leaves the machine carries none of them.
void LDebugHideSecrets(LStringLongTemplate<char>& text);
