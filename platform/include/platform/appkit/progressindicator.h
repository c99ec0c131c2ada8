#pragma once
// A bar progress indicator (NSProgressIndicator): a value between a minimum and a maximum (0
// and 100 unless set), or an indeterminate, animated bar. Main thread only.

#include "platform/appkit/view.h"

namespace appkit {

class ProgressIndicator : public View {
public:
    explicit ProgressIndicator(const Rect& frame);

    double DoubleValue() const { return value; }
    void SetDoubleValue(double value);
    double MinValue() const { return minimum; }
    double MaxValue() const { return maximum; }
    bool IsIndeterminate() const { return indeterminate; }
    void SetIndeterminate(bool on);
    bool IsAnimating() const { return animating; }
    void StartAnimation();
    void StopAnimation();

protected:
    ~ProgressIndicator() override = default;

private:
    void Show();

    double value = 0;
    double minimum = 0;
    double maximum = 100;
    bool indeterminate = false;
    bool animating = false;
};

} // namespace appkit
