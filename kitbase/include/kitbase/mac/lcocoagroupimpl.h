#pragma once
// The passive boxes of a dialog: a titled group box (shown at half opacity while disabled) and a
// horizontal separator line. Neither sends commands. Main thread only.

#include "platform/appkit/box.h"

class LCocoaGroupImpl : public appkit::Box {
public:
    LCocoaGroupImpl(const appkit::Rect& rect, const char* title);

    // An empty title hides the title.
    void setTitle(const char* title);
    void SetEnabled(bool enabled) override;
    bool IsEnabled() const override { return enabled; }
    bool HasEnabledState() const override { return true; }

protected:
    ~LCocoaGroupImpl() override = default;

private:
    bool enabled = true;
};

class LCocoaSeparatorImpl : public appkit::Box {
public:
    explicit LCocoaSeparatorImpl(const appkit::Rect& rect);

protected:
    ~LCocoaSeparatorImpl() override = default;
};
