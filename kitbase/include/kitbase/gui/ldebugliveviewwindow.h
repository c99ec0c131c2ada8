#pragma once
// The trace's live view: a window that shows trace lines as they are written. At most one is
// attached (LSingleton<LDebugLiveViewWindow>::pInstance); without one the calls return at once.

#include <cstdint>

#include "kitbase/gen/lsingleton.h"
#include "kitbase/gen/ltypes.h"
#include "kitbase/mac/lstatuswindow.h"

class LDebugLiveViewWindow {
public:
    LDebugLiveViewWindow();
    virtual ~LDebugLiveViewWindow();
    LDebugLiveViewWindow(const LDebugLiveViewWindow&) = delete;
    LDebugLiveViewWindow& operator=(const LDebugLiveViewWindow&) = delete;

    // The trace hands over each finished line (with its CR LF): error lines and information
    // lines.
    static void LiveViewDisplayWarning(const char* line);
    static void LiveViewDisplayStatus(const char* line);

    // Makes this window the live view, or detaches it.
    void Attach();
    void Detach();
    // The window closes and frees itself; the trace's end asks for it.
    virtual void DestroyWindow() { delete this; }

    // Lines are shown while bShow is set and bPaused is clear, and only those that contain
    // szFilter (ignoring case) when it is not empty.
    bool bShow = true;
    bool bPaused = false;
    tchar szFilter[LSTR] = "";
    LStatusWindow wStatus;

private:
    void DisplayLine(const char* line, uint8_t level, const char* prettyFunction);
};

// The trace's window-layer steps (registered at start-up): each finished line, and the trace's
// end, which closes the attached live view.
void LDebugLiveViewLine(const char* line, bool error);
void LDebugLiveViewTraceEnds();
