#pragma once
// A slider (NSSlider): a double value between a minimum and a maximum (0 and 1 with the value 0
// unless set), with optional tick marks. It lies horizontally unless its frame is taller than
// wide; a vertical slider has its minimum at the bottom. The value the program sets is kept
// exactly (clamped into the range); what the user's hand leaves lies anywhere in the range, not
// on whole numbers. A click on the bar moves the knob there and drags it on from there. Main
// thread only.
//
// The user's hand: the mouse going down on an enabled slider reaches MouseDown first; only when
// that calls the base does the slider track the mouse: StartTracking, then Action for every
// move of the value (for a continuous slider; otherwise once, at the release), then
// StopTracking when the button is released. A disabled slider takes no mouse at all. The knob's
// rectangle is told to DrawKnob whenever the knob is drawn, and as the value moves under the
// user's hand before Action runs.

#include <cstdint>

#include "platform/appkit/view.h"

namespace appkit {

class Slider : public View {
public:
    explicit Slider(const Rect& frame);

    double MinValue() const { return minimum; }
    void SetMinValue(double value);
    double MaxValue() const { return maximum; }
    void SetMaxValue(double value);
    double DoubleValue() const { return value; }
    // Clamped into the range; no action.
    void SetDoubleValue(double value);
    // Evenly spaced marks from one end to the other; 0: none.
    int NumberOfTickMarks() const { return tickMarks; }
    void SetNumberOfTickMarks(int count);
    bool IsContinuous() const { return continuous; }
    void SetContinuous(bool on) { continuous = on; }
    // Taller than wide.
    bool IsVertical() const;
    // The knob's rectangle in the view, in points.
    Rect KnobRect() const;

    bool IsEnabled() const override;
    void SetEnabled(bool enabled) override;
    bool HasEnabledState() const override { return true; }
    // The base starts the slider's own tracking of the mouse.
    void MouseDown(const Event& event) override;

    virtual void Action() {}
    virtual void StartTracking() {}
    virtual void StopTracking() {}
    virtual void DrawKnob(const Rect& knob) { (void)knob; }

protected:
    ~Slider() override;

private:
    friend struct SliderAccess;
    void Show();
    void UserMoved(int position);

    double minimum = 0;
    double maximum = 1;
    double value = 0;
    int tickMarks = 0;
    bool continuous = true;
    bool tracking = false;
    bool moved = false;
    uint64_t frameObserver = 0;
};

} // namespace appkit
