/*
 * Shows a determinate or indeterminate progress value on a Qt progress bar. The setters and the
 * animation calls store their new state and then call Show(), which rebuilds the bar's range and
 * value from the stored fields, so these calls may come in any order.
 */
#include "platform/appkit/progressindicator.h"

#include <QProgressBar>

#include <cmath>

#include "nativewidget_p.h"

namespace appkit {

namespace {

// The bar's steps: the value in hundredths of the range's unit.
constexpr double kSteps = 100;

NativeWidget* MakeBar(ProgressIndicator* owner)
{
    auto* bar = new PressForwardingWidget<QProgressBar>;
    bar->view = owner;
    bar->setTextVisible(false);
    return new NativeWidget(bar);
}

QProgressBar* BarOf(const View* view)
{
    return static_cast<QProgressBar*>(WidgetOf(view));
}

} // namespace

ProgressIndicator::ProgressIndicator(const Rect& frameRect) : View(frameRect, MakeBar(this))
{
    Show();
}

void ProgressIndicator::SetDoubleValue(double newValue)
{
    value = newValue;
    Show();
}

void ProgressIndicator::SetIndeterminate(bool on)
{
    indeterminate = on;
    Show();
}

void ProgressIndicator::StartAnimation()
{
    animating = true;
    Show();
}

void ProgressIndicator::StopAnimation()
{
    animating = false;
    Show();
}

void ProgressIndicator::Show()
{
    QProgressBar* bar = BarOf(this);
    if (!bar)
        return;
    if (indeterminate) {
        // The toolkit animates a bar whose range is empty; a stopped one shows empty.
        if (animating)
            bar->setRange(0, 0);
        else
            bar->setRange(0, 1), bar->setValue(0);
        return;
    }
    // With minimum 0, maximum 1 and value 0.256 the range becomes 0 to 100 and the bar shows 26.
    // The value is clamped before it is set, because QProgressBar ignores one outside its range.
    bar->setRange((int)std::lround(minimum * kSteps), (int)std::lround(maximum * kSteps));
    double shown = std::fmin(std::fmax(value, minimum), maximum);
    bar->setValue((int)std::lround(shown * kSteps));
}

} // namespace appkit
