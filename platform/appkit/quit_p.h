#pragma once
// The system's request to quit (a signal, the desktop's log-out): nothing may wait for a click
// once it has come, so every alert and modal run ends at once, and none starts, until the quit
// has reached the application.

namespace appkit {

// True from the request until the application has been asked to quit.
bool QuitRequested();
// Ends the alerts being shown, answered as aborted (alert.cpp).
void AbortShownAlerts();
// Ends every modal run and session, answered as aborted (application.cpp).
void AbortModalRuns();

} // namespace appkit
