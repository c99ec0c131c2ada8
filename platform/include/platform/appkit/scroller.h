#pragma once
// A stand-alone scroller (NSScroller): a knob's position from 0 (top or left) to 1 and the part
// of the whole the knob stands for (its proportion, 0 to 1). It lies horizontally when its frame
// is wider than tall. The user's moves of the knob (drags, clicks on the arrows or the track)
// run Action; the program's do not. Main thread only.

#include <cstdint>

#include "platform/appkit/view.h"

namespace appkit {

class Scroller : public View {
public:
    explicit Scroller(const Rect& frame);

    double DoubleValue() const { return value; }
    // Clamped to 0 .. 1; no action.
    void SetDoubleValue(double value);
    double KnobProportion() const { return proportion; }
    void SetKnobProportion(double proportion);

    bool IsEnabled() const override;
    void SetEnabled(bool enabled) override;
    bool HasEnabledState() const override { return true; }
    // The scroller tracks the mouse itself: nothing goes on to the views behind it.
    void MouseDown(const Event& event) override { (void)event; }

    virtual void Action() {}

protected:
    ~Scroller() override;

private:
    friend struct ScrollerAccess;
    void Show();
    void UserMoved(int position);

    double value = 0;
    double proportion = 0;
    uint64_t frameObserver = 0;
};

} // namespace appkit
