#pragma once
// The application's modal sessions and its one dispatch pass. A modal session lets a long job on
// the main thread keep its window working: the window goes on the modal stack and each run of
// the session is one pass that never waits. Main thread only.

#include "kitbase/mac/lcocoawindow.h"

// Key of a window content view's modal session.
extern const char kLModalSessionKey[];

class LApplication {
public:
    // The view must be its window's content view; the menu bar is disabled and the session run
    // once. False (reported) for any other view.
    static bool ModalSessionBegin(LWindowHandle view);
    // Runs the session once more, ends it and enables the menu bar; false (reported) when the
    // view has no session.
    static bool ModalSessionStop(LWindowHandle view);
    // False while a dispatch pass takes the pending events, true when it is done.
    static bool KitbaseEventLoopDone() { return bKitbaseEventLoop; }

private:
    friend void LMacDispatchEvents();
    static bool bKitbaseEventLoop;
};

// One dispatch pass: one run of the front modal session, or the pending events; while a window is
// modal, the input of other windows is dropped, not kept for later.
void LMacDispatchEvents();
