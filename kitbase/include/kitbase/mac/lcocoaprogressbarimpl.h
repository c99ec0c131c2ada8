#pragma once
// The progress bar of a dialog: a value from 0 to 100, or an indeterminate, animated bar. It
// sends no commands. Main thread only.

#include "platform/appkit/progressindicator.h"

class LCocoaProgressBarImpl : public appkit::ProgressIndicator {
public:
    explicit LCocoaProgressBarImpl(const appkit::Rect& rect);

    // Indeterminate and animated, or determinate and still.
    void enableIndeterminate(bool on);

    void MouseDown(const appkit::Event& event) override;
    void RightMouseDown(const appkit::Event& event) override;

protected:
    ~LCocoaProgressBarImpl() override = default;
};
