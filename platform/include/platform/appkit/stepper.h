#pragma once
// A stepper (NSStepper): two small arrow buttons that step a double value by an increment
// between a minimum and a maximum (0, 59 and 1 with the value 0 unless set). Past an end the
// value wraps round to the other end, unless wrapping is off; then it stays at the end. Every
// step of the user's hand (a click on an arrow, and its repeats while the button is held) runs
// Action, also when the value stays at an end. The buttons take no keyboard focus. Main thread
// only.

#include "platform/appkit/view.h"

namespace appkit {

class Stepper : public View {
public:
    explicit Stepper(const Rect& frame);

    double MinValue() const { return minimum; }
    void SetMinValue(double value);
    double MaxValue() const { return maximum; }
    void SetMaxValue(double value);
    double Increment() const { return increment; }
    void SetIncrement(double to) { increment = to; }
    double DoubleValue() const { return value; }
    // Clamped into the range; no action.
    void SetDoubleValue(double value);
    bool ValueWraps() const { return wraps; }
    void SetValueWraps(bool on) { wraps = on; }
    // The stepper's natural size: 13 points wide, and at most 22 points high (a lower frame keeps
    // its height).
    void SizeToFit();

    bool IsEnabled() const override;
    void SetEnabled(bool enabled) override;
    bool HasEnabledState() const override { return true; }

    virtual void Action() {}

protected:
    ~Stepper() override;

private:
    friend struct StepperAccess;
    void Step(int direction);

    double minimum = 0;
    double maximum = 59;
    double increment = 1;
    double value = 0;
    bool wraps = true;
};

} // namespace appkit
