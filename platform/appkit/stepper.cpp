/*
 * Holds a value that two stacked arrow buttons move up and down between limits. The buttons keep
 * no state: a press goes through StepperAccess to Stepper::Step, which changes the value and fires
 * Action. The setters clamp the value without firing it.
 */
#include "platform/appkit/stepper.h"

#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

#include "nativewidget_p.h"

namespace appkit {

namespace {

constexpr double kNaturalWidth = 13;
constexpr double kNaturalHeight = 22;

} // namespace

struct StepperAccess {
    static void Step(Stepper* stepper, int direction)
    {
        // The action may drop the last other reference to the stepper, so it is held until Step
        // has returned.
        stepper->Retain();
        stepper->Step(direction);
        stepper->Release();
    }
};

namespace {

// Two arrow buttons stacked, each half the height; a held button repeats its step.
class StepperWidget : public QWidget {
public:
    explicit StepperWidget(Stepper* owner) : view(owner)
    {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        // The layout fills from the top, so the up arrow has to come first.
        for (int direction : {1, -1}) {
            auto* button = new QToolButton(this);
            button->setArrowType(direction > 0 ? Qt::UpArrow : Qt::DownArrow);
            button->setAutoRepeat(true);
            button->setFocusPolicy(Qt::NoFocus);
            // With their size hints ignored, the buttons share the height evenly even when it is
            // less than they would ask for.
            button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
            // The first press and every repeat while held.
            connect(button, &QToolButton::pressed, this, [this, direction] {
                if (view)
                    StepperAccess::Step(view, direction);
            });
            column->addWidget(button);
        }
    }

    Stepper* view;
};

} // namespace

Stepper::Stepper(const Rect& frameRect) : View(frameRect, new NativeWidget(new StepperWidget(this))) {}

Stepper::~Stepper()
{
    if (auto* widget = static_cast<StepperWidget*>(WidgetOf(this)))
        widget->view = nullptr;
}

void Stepper::SetMinValue(double to)
{
    minimum = to;
    // Clamps the stored value to the new limit: a value of 2 becomes 5 when the minimum is set to
    // 5.
    SetDoubleValue(value);
}

void Stepper::SetMaxValue(double to)
{
    maximum = to;
    SetDoubleValue(value);
}

void Stepper::SetDoubleValue(double to)
{
    value = to;
    if (value < minimum)
        value = minimum;
    // Tested last, so the maximum wins if the limits are crossed.
    if (value > maximum)
        value = maximum;
}

void Stepper::SizeToFit()
{
    const Rect now = Frame();
    // The height only shrinks: 30 becomes 22, while 18 stays 18.
    SetFrame(MakeRect(now.origin.x, now.origin.y, kNaturalWidth, std::min(now.size.height, kNaturalHeight)));
}

bool Stepper::IsEnabled() const
{
    QWidget* widget = WidgetOf(this);
    return widget && widget->isEnabled();
}

void Stepper::SetEnabled(bool enabled)
{
    if (QWidget* widget = WidgetOf(this))
        widget->setEnabled(enabled);
}

void Stepper::Step(int direction)
{
    // With a maximum of 10 and an increment of 2, a step up from 9 reaches 11 and goes to the
    // minimum if the stepper wraps, else to 10. Landing exactly on a limit does not wrap.
    double next = value + direction * increment;
    if (next > maximum)
        next = wraps ? minimum : maximum;
    else if (next < minimum)
        next = wraps ? maximum : minimum;
    value = next;
    Action();
}

} // namespace appkit
