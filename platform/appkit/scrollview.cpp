#include "platform/appkit/scrollview.h"

#include <QCoreApplication>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

#include "nativewidget_p.h"
#include "platform/appkit/plaintextview.h"
#include "platform/corefoundation/notificationcenter.h"

namespace appkit {

namespace {

// The legacy scroller's thickness, which the layouts count on.
constexpr int kScrollerWidth = 15;

QScrollArea* AreaOf(const View* view)
{
    return static_cast<QScrollArea*>(WidgetOf(view));
}

// The area shows or hides its bars on a queued call once their ranges change; the window system
// answers at once when the document or the frame changes size, so both happen now.
void Settle(QScrollArea* area)
{
    // An area too small for its bars settles in the event loop: showing one there takes the room
    // the other needs, over and over.
    if (!area || area->widgetResizable() || area->width() <= 2 * kScrollerWidth ||
        area->height() <= 2 * kScrollerWidth)
        return;
    // Brings the ranges up to date (also while a resize of the document is still pending).
    area->setWidgetResizable(false);
    QCoreApplication::sendPostedEvents(area, QEvent::MetaCall);
}

} // namespace

// A text that is only shown follows the visible width, as a text view sized with its scroll view
// does: whenever the visible area takes its size (shown, or the scroll view resized).
class VisibleAreaWatch : public QObject {
public:
    static constexpr const char* kName = "visibleAreaWatch";
    VisibleAreaWatch(ScrollView* owner, QObject* parent) : QObject(parent), view(owner) { setObjectName(kName); }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Resize)
            if (auto* text = dynamic_cast<PlainTextView*>(view->DocumentView()))
                text->SizeToFitText();
        return false;
    }

private:
    ScrollView* view;
};

struct ScrollViewAccess {
    static void Connect(ScrollView* view, QScrollArea* area)
    {
        auto moved = [view] { view->BoundsDidChange(); };
        QObject::connect(area->verticalScrollBar(), &QScrollBar::valueChanged, area, moved);
        QObject::connect(area->horizontalScrollBar(), &QScrollBar::valueChanged, area, moved);
    }
};

ScrollView::ScrollView(const Rect& frameRect) : View(frameRect, new NativeWidget(new QScrollArea()))
{
    QScrollArea* area = AreaOf(this);
    area->setWidgetResizable(false);
    area->setFrameShape(QFrame::NoFrame);
    area->verticalScrollBar()->setFixedWidth(kScrollerWidth);
    area->horizontalScrollBar()->setFixedHeight(kScrollerWidth);
    ScrollViewAccess::Connect(this, area);
    ApplyPolicies();
    frameObserver = cf::NotificationCenter::Default().AddObserver(
        kViewFrameDidChangeNotification, this, [this](const std::string&, const void*) {
            FollowSize();
            Settle(AreaOf(this));
        });
    area->viewport()->installEventFilter(new VisibleAreaWatch(this, area->viewport()));
}

ScrollView::~ScrollView()
{
    cf::NotificationCenter::Default().RemoveObserver(frameObserver);
    cf::NotificationCenter::Default().RemoveObserver(documentObserver);
    // The document's widget belongs to its view, never to the area.
    if (QScrollArea* area = AreaOf(this)) {
        if (area->widget())
            area->takeWidget();
        // The area's widget may outlive this view a little: nothing of it calls back here.
        delete area->viewport()->findChild<QObject*>(VisibleAreaWatch::kName, Qt::FindDirectChildrenOnly);
    }
    if (documentView)
        documentView->Release();
}

void ScrollView::SetDocumentView(View* view)
{
    if (view == documentView)
        return;
    QScrollArea* area = AreaOf(this);
    if (View* old = documentView) {
        documentView = nullptr;
        if (area && area->widget())
            area->takeWidget();
        old->RemoveFromSuperview();
        old->Release();
    }
    cf::NotificationCenter::Default().RemoveObserver(documentObserver);
    documentObserver = 0;
    if (!view)
        return;
    view->Retain();
    documentView = view;
    AddSubview(view);
    if (QWidget* widget = WidgetOf(view); widget && area) {
        area->setWidget(widget);
        widget->show();
    }
    documentObserver = cf::NotificationCenter::Default().AddObserver(
        kViewFrameDidChangeNotification, view, [this](const std::string&, const void*) { Settle(AreaOf(this)); });
    FollowSize();
    Settle(area);
}

void ScrollView::SetHasVerticalScroller(bool has)
{
    vertical = has;
    ApplyPolicies();
}

void ScrollView::SetHasHorizontalScroller(bool has)
{
    horizontal = has;
    ApplyPolicies();
}

void ScrollView::ApplyPolicies()
{
    QScrollArea* area = AreaOf(this);
    if (!area)
        return;
    area->setVerticalScrollBarPolicy(vertical ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    area->setHorizontalScrollBarPolicy(horizontal ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

void ScrollView::SetDocumentFollowsSize(bool value)
{
    follows = value;
    if (QScrollArea* area = AreaOf(this))
        area->setWidgetResizable(value);
    FollowSize();
}

void ScrollView::FollowSize()
{
    // The toolkit sizes the document's widget itself (later, while hidden); the frame the program
    // reads is the same size at once.
    if (!follows || !documentView)
        return;
    const EdgeInsets& insets = AlignmentRectInsets();
    Rect bounds = Bounds();
    documentView->SetFrame(MakeRect(0, 0, std::max(0.0, bounds.size.width - insets.left - insets.right),
                                    std::max(0.0, bounds.size.height - insets.top - insets.bottom)));
}

void ScrollView::SetScrollersEnabled(bool enabled)
{
    if (QScrollArea* area = AreaOf(this)) {
        area->verticalScrollBar()->setEnabled(enabled);
        area->horizontalScrollBar()->setEnabled(enabled);
    }
}

bool ScrollView::IsVerticalScrollerVisible() const
{
    QScrollArea* area = AreaOf(this);
    return area && area->verticalScrollBar()->isVisibleTo(area);
}

bool ScrollView::IsHorizontalScrollerVisible() const
{
    QScrollArea* area = AreaOf(this);
    return area && area->horizontalScrollBar()->isVisibleTo(area);
}

Rect ScrollView::DocumentVisibleRect() const
{
    QScrollArea* area = AreaOf(this);
    if (!area)
        return Rect{};
    QSize size = area->viewport()->size();
    return MakeRect(area->horizontalScrollBar()->value(), area->verticalScrollBar()->value(), size.width(),
                    size.height());
}

Size ScrollView::ContentSize() const
{
    QScrollArea* area = AreaOf(this);
    if (!area)
        return Size{};
    QSize size = area->viewport()->size();
    return Size{(double)size.width(), (double)size.height()};
}

void ScrollView::ScrollPoint(const Point& point)
{
    QScrollArea* area = AreaOf(this);
    if (!area)
        return;
    // The scroll bars learn the document's new size when its widget is resized, which a hidden
    // area defers: bring their ranges up to date first.
    if (QWidget* document = area->widget()) {
        QSize visible = area->maximumViewportSize();
        area->horizontalScrollBar()->setRange(0, std::max(0, document->width() - visible.width()));
        area->verticalScrollBar()->setRange(0, std::max(0, document->height() - visible.height()));
    }
    area->horizontalScrollBar()->setValue((int)std::lround(point.x));
    area->verticalScrollBar()->setValue((int)std::lround(point.y));
}

double ScrollView::ScrollerWidth()
{
    return kScrollerWidth;
}

} // namespace appkit
