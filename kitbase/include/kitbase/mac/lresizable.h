#pragma once
// The resize handler of a window whose controls are laid out for its client size: bound to the
// window, it lays the controls out again whenever the window's delegate asks (after the window's
// first run and after a scale change). Main thread only.

#include <cstdint>

class LWindow;

class LResizable {
public:
    LResizable();
    virtual ~LResizable() = default;
    LResizable(const LResizable&) = delete;
    LResizable& operator=(const LResizable&) = delete;

    // Places the controls for a client size in pixels.
    virtual void LayoutControls(int width, int height) = 0;
    virtual void EvBoundsChanged() {}

    // Binds the handler to the window, sets its minimum size and restores its size from the
    // settings under name; all sizes in the window's character units.
    void ResizableInitCharUnits(LWindow& window, const char* name, int width, int height, int minWidth,
                                int minHeight);
    // Lays the controls out now for the window's client size (once the window's run has
    // initialised it). No modal window may be opened from inside the layout meanwhile.
    void RelayoutControls(LWindow& window);

    // The window whose controls this lays out.
    LWindow* pThis = nullptr;
    // The window size of the last relayout.
    int32_t iLastWidth = 0;
    int32_t iLastHeight = 0;
    // The message sent while resizing, the commands sent instead of zooming, restoring and
    // miniaturising (below 0, or below 1 for the commands: none).
    int32_t msgResizing = -1;
    int32_t cmdMaximize = -1;
    int32_t cmdRestore = -1;
    int32_t cmdMinimize = -1;
};
