/*
 * Keeps a value and a knob share, both from 0 to 1, and mirrors them on a QScrollBar. The setters
 * clamp, store and call Show, which writes the state to the bar. A move by the user travels the
 * other way, from valueChanged through ScrollerAccess to UserMoved, which stores the value and
 * fires Action.
 */
#include "platform/appkit/scroller.h"

#include <QScrollBar>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "nativewidget_p.h"
#include "platform/corefoundation/notificationcenter.h"

namespace appkit {

namespace {

// The toolkit's bar counts whole positions: this many span the knob's way.
constexpr int kPositions = 100000;

} // namespace

struct ScrollerAccess {
    static void Moved(Scroller* scroller, int position)
    {
        // The action may drop the last other reference to the scroller, so it is held until
        // UserMoved has returned.
        scroller->Retain();
        scroller->UserMoved(position);
        scroller->Release();
    }
};

namespace {

class ScrollerWidget : public PressForwardingWidget<QScrollBar> {
public:
    explicit ScrollerWidget(Scroller* owner)
    {
        view = owner;
        setRange(0, kPositions);
        setFocusPolicy(Qt::NoFocus);
        connect(this, &QScrollBar::valueChanged, this, [this](int position) {
            if (view && !programmatic)
                ScrollerAccess::Moved(static_cast<Scroller*>(view), position);
        });
    }

    bool programmatic = false;
};

ScrollerWidget* ScrollerOf(const View* view)
{
    return static_cast<ScrollerWidget*>(WidgetOf(view));
}

} // namespace

Scroller::Scroller(const Rect& frameRect) : View(frameRect, new NativeWidget(new ScrollerWidget(this)))
{
    // The orientation comes from the frame, so each frame change runs Show again.
    frameObserver = cf::NotificationCenter::Default().AddObserver(
        kViewFrameDidChangeNotification, this, [this](const std::string&, const void*) { Show(); });
    Show();
}

Scroller::~Scroller()
{
    cf::NotificationCenter::Default().RemoveObserver(frameObserver);
    // The widget may outlive the view; with a null pointer its handler does nothing.
    if (ScrollerWidget* widget = ScrollerOf(this))
        widget->view = nullptr;
}

void Scroller::SetDoubleValue(double to)
{
    value = std::clamp(to, 0.0, 1.0);
    Show();
}

void Scroller::SetKnobProportion(double to)
{
    proportion = std::clamp(to, 0.0, 1.0);
    Show();
}

bool Scroller::IsEnabled() const
{
    QWidget* widget = WidgetOf(this);
    return widget && widget->isEnabled();
}

void Scroller::SetEnabled(bool enabled)
{
    if (QWidget* widget = WidgetOf(this))
        widget->setEnabled(enabled);
}

void Scroller::Show()
{
    ScrollerWidget* widget = ScrollerOf(this);
    if (!widget)
        return;
    // The calls below can emit valueChanged, which must not count as a move by the user.
    widget->programmatic = true;
    widget->setOrientation(Frame().size.width > Frame().size.height ? Qt::Horizontal : Qt::Vertical);
    // The page is the knob's share of the whole: page / (range + page) = proportion.
    double page = proportion < 1 ? proportion * kPositions / (1 - proportion) : (double)kPositions * 1000;
    // A proportion of 0.25 gives a page of 33333, and 33333 / 133333 is 0.25 again. A proportion
    // of 1 would divide by zero and takes a fixed large page instead; the cap keeps values just
    // below 1 within an int.
    widget->setPageStep((int)std::min(std::lround(page), (long)INT32_MAX));
    widget->setValue((int)std::lround(value * kPositions));
    widget->programmatic = false;
}

void Scroller::UserMoved(int position)
{
    value = (double)position / kPositions;
    Action();
}

} // namespace appkit
