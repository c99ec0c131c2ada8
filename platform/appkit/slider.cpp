#include "platform/appkit/slider.h"

#include <QMouseEvent>
#include <QProxyStyle>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyleOptionSlider>
#include <QWheelEvent>

#include <cmath>

#include "applicationstyle_p.h"
#include "nativewidget_p.h"
#include "platform/corefoundation/notificationcenter.h"

namespace appkit {

namespace {

// The toolkit's slider counts whole positions: this many span the range, so that a value the
// hand leaves is as fine as a point of the bar allows.
constexpr int kPositions = 1000000;

// Cocoa's slider jumps to a click on its bar and drags on from there; it has no page steps.
class SliderStyle : public QProxyStyle {
public:
    SliderStyle() : QProxyStyle(QApplication::style()->name()) {}

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == SH_Slider_AbsoluteSetButtons)
            return Qt::LeftButton;
        if (hint == SH_Slider_PageSetButtons)
            return Qt::NoButton;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

struct SliderAccess {
    static bool& Tracking(Slider* slider) { return slider->tracking; }
    static void Moved(Slider* slider, int position) { slider->UserMoved(position); }
    static void Released(Slider* slider)
    {
        // A slider that is not continuous tells the move once, when the hand lets go.
        if (!slider->continuous && slider->moved)
            slider->Action();
        slider->moved = false;
        slider->StopTracking();
    }
};

namespace {

class SliderWidget : public QSlider {
public:
    explicit SliderWidget(Slider* owner) : view(owner)
    {
        setStyle(ApplicationOwnedStyle<SliderStyle>());
        setRange(0, kPositions);
        // A Cocoa slider takes no keyboard focus from a click.
        setFocusPolicy(Qt::NoFocus);
        // Connected last: nothing above is the user's.
        connect(this, &QSlider::valueChanged, this, [this](int position) {
            if (view && !programmatic)
                Held([position](Slider* s) { SliderAccess::Moved(s, position); });
        });
    }

    Slider* view;
    bool programmatic = false;

    QRect HandleRect() const
    {
        QStyleOptionSlider option;
        initStyleOption(&option);
        return style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        if (!view) {
            QSlider::mousePressEvent(event);
            return;
        }
        Slider* held = view;
        held->Retain();
        SliderAccess::Tracking(held) = false;
        DeliverMousePress(this, *event, held, 1);
        // The slider tracks the mouse only when the view's handling asked for it.
        bool track = view && SliderAccess::Tracking(held) && event->button() == Qt::LeftButton;
        SliderAccess::Tracking(held) = false;
        if (track) {
            held->StartTracking();
            QSlider::mousePressEvent(event);
            // A press the slider did not take as a drag ends the tracking at once.
            if (view && !isSliderDown())
                SliderAccess::Released(held);
        } else {
            event->accept();
        }
        held->Release();
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        bool down = isSliderDown();
        QSlider::mouseReleaseEvent(event);
        if (down && view)
            Held([](Slider* s) { SliderAccess::Released(s); });
    }
    // Cocoa's slider does not follow the wheel: the window behind it gets it.
    void wheelEvent(QWheelEvent* event) override { event->ignore(); }
    void paintEvent(QPaintEvent* event) override
    {
        QSlider::paintEvent(event);
        if (view) {
            QRect knob = HandleRect();
            Held([&knob](Slider* s) { s->DrawKnob(MakeRect(knob.x(), knob.y(), knob.width(), knob.height())); });
        }
    }

private:
    template <class F>
    void Held(F f)
    {
        Slider* held = view;
        held->Retain();
        f(held);
        held->Release();
    }
};

SliderWidget* SliderOf(const View* view)
{
    return static_cast<SliderWidget*>(WidgetOf(view));
}

} // namespace

Slider::Slider(const Rect& frameRect) : View(frameRect, new NativeWidget(new SliderWidget(this)))
{
    // The frame decides the direction.
    frameObserver = cf::NotificationCenter::Default().AddObserver(
        kViewFrameDidChangeNotification, this, [this](const std::string&, const void*) { Show(); });
    Show();
}

Slider::~Slider()
{
    cf::NotificationCenter::Default().RemoveObserver(frameObserver);
    if (SliderWidget* widget = SliderOf(this))
        widget->view = nullptr;
}

void Slider::SetMinValue(double to)
{
    minimum = to;
    SetDoubleValue(value);
}

void Slider::SetMaxValue(double to)
{
    maximum = to;
    SetDoubleValue(value);
}

void Slider::SetDoubleValue(double to)
{
    value = to;
    if (value < minimum)
        value = minimum;
    if (value > maximum)
        value = maximum;
    Show();
}

void Slider::SetNumberOfTickMarks(int count)
{
    tickMarks = count > 0 ? count : 0;
    Show();
}

bool Slider::IsVertical() const
{
    return Frame().size.height > Frame().size.width;
}

Rect Slider::KnobRect() const
{
    SliderWidget* widget = SliderOf(this);
    if (!widget)
        return Rect{};
    QRect knob = widget->HandleRect();
    return MakeRect(knob.x(), knob.y(), knob.width(), knob.height());
}

bool Slider::IsEnabled() const
{
    QWidget* widget = WidgetOf(this);
    return widget && widget->isEnabled();
}

void Slider::SetEnabled(bool enabled)
{
    if (QWidget* widget = WidgetOf(this))
        widget->setEnabled(enabled);
}

void Slider::MouseDown(const Event& event)
{
    (void)event;
    tracking = true;
}

void Slider::Show()
{
    SliderWidget* widget = SliderOf(this);
    if (!widget)
        return;
    widget->programmatic = true;
    widget->setOrientation(IsVertical() ? Qt::Vertical : Qt::Horizontal);
    if (tickMarks > 0) {
        widget->setTickPosition(QSlider::TicksBelow);
        widget->setTickInterval(tickMarks > 1 ? kPositions / (tickMarks - 1) : 2 * kPositions);
    } else {
        widget->setTickPosition(QSlider::NoTicks);
    }
    double span = maximum - minimum;
    int position = span > 0 ? (int)std::lround((value - minimum) / span * kPositions) : 0;
    widget->setValue(position);
    widget->programmatic = false;
}

void Slider::UserMoved(int position)
{
    double span = maximum - minimum;
    value = span > 0 ? minimum + span * position / kPositions : minimum;
    if (!continuous && SliderOf(this) && SliderOf(this)->isSliderDown()) {
        moved = true;
        return;
    }
    DrawKnob(KnobRect());
    Action();
}

} // namespace appkit
