#pragma once
// The view of a paint control: it draws by handing the paint control its context and dirty
// rectangle, keeps the control's pixel size in step with its frame, and passes visibility and
// keys on. It carries the control id as its tag. Main thread only.

#include "kitbase/mac/lcocoaviewbase.h"

class LPaintControl;

class LCocoaPaintControlImpl : public LCocoaViewBase {
public:
    LCocoaPaintControlImpl(const appkit::Rect& rect, int cid, LWindow* window);

    LPaintControl* paintControl() const { return pPaintControl; }
    void setPaintControl(LPaintControl* control) { pPaintControl = control; }
    bool IsEnabled() const override { return enabled; }
    void SetEnabled(bool value) override;
    bool HasEnabledState() const override { return true; }

    bool DrawsItself() const override { return true; }
    void DrawRect(cg::Context& context, const appkit::Rect& dirty) override;
    // The control's pixel size from the frame (the enclosing scroll view's for a document view),
    // rounded; EvSize when it changed.
    void updatePaintControlSize();
    void handleFrameChange();
    void viewDidEndLiveResize();
    void ViewDidHide() override;
    void ViewDidUnhide() override;
    void KeyDown(const appkit::Event& event) override;
    void KeyUp(const appkit::Event& event) override;

protected:
    ~LCocoaPaintControlImpl() override;

private:
    LPaintControl* pPaintControl = nullptr;
    bool enabled = true;
    uint64_t frameObserver = 0;
};

// A view's timer handler (an LTimerHandlerBase).
extern const char kTimerHandlerKey[];
