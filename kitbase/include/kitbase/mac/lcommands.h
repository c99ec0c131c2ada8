#pragma once
// Commands: a command id and a detail value run as the window's Command(id, detail), followed,
// while the window is visible, by its EnableControls(). Sent commands run inside the caller;
// queued ones run later on the main thread, in posting order (also inside nested loops), and only
// if their window is still valid then. Queuing works from any thread; sending is main-thread only.

#include "kitbase/mac/lcocoawindow.h"

// Run a command on a window now, then update its controls (nothing when the window is null or
// not valid).
void LViewSendCommandToWindow(int command, int detail, LWindow* window);
// Queue a command for a window object; it never runs inside the caller.
void LViewPostCommandToWindow(int command, int detail, LWindow* window);
// From a view: queue the sender's tag (detail 0), or the given command, to the window above the
// view. A command of 0 does nothing. The delayed forms are the same.
void LViewPostCommand(LWindowHandle view, LWindowHandle sender);
void LViewPostCommandWithId(LWindowHandle view, LWindowHandle sender, int command, int detail);
inline void LViewPostCommandDelayed(LWindowHandle view, LWindowHandle sender) { LViewPostCommand(view, sender); }
// A view marked as a window view stops the upward search.
bool LViewIsWindowView(LWindowHandle view);
void LViewSetIsWindowView(LWindowHandle view, bool isWindowView);

// The keys under which a control keeps the command of each kind of event (unique by address).
extern const char keyCmdCoolButtonCommandUp[];
extern const char keyCmdCoolButtonCommandDown[];
extern const char keyCmdTextChanged[];
extern const char keyCmdTextFocusLost[];
extern const char keyCmdTextFocusSet[];
extern const char keyCmdTextPaste[];
extern const char keyCmdTextClick[];
extern const char keyCmdTextDoubleClick[];
extern const char keyCmdTextSelectionChanged[];
extern const char keyCmdTextMaximumLength[];
extern const char keyCmdPDLDropDown[];
extern const char keyCmdPDLDropDownClosed[];
extern const char keyCmdTrackBarChanged[];
extern const char keyCmdTrackBarEnd[];
extern const char keyCmdScrollBarChanged[];
extern const char keyCmdCtrlRightClick[];
extern const char keyCmdDTPChanged[];
extern const char keyCmdTVFocusSet[];

// Controls: one command id per event kind (key: the address of a one-byte static).
void LViewSetCommandId(LWindowHandle view, int command, const void* key);
// -1 when none is registered.
int LViewGetCommandId(LWindowHandle view, const void* key);
// Sends the command kept under the key; true when a command ran.
bool LViewSendCommandWithKey(LWindowHandle view, const void* key, LWindow* window);
// Run a control's command now; a command below 0 only updates the controls. True when a command ran.
bool LViewSendControlCommand(int command, int detail, LWindow* window);
// Queue a control's command (detail 0). False for a window that is null or not valid, or a
// command below 0.
bool LViewPostControlCommand(int command, LWindow* window);
