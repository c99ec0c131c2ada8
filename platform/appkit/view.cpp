/*
 * Implements a reference-counted view tree on top of Qt widgets. A plain view gets a ViewWidget,
 * which turns Qt's mouse, key, wheel, paint and drag events into calls on the view; other views
 * adopt a given widget or have none. Frames are kept exactly, with the origin at the superview's
 * top left, and ApplyGeometry() hands Qt the rounded result, while window coordinates run upwards
 * from the bottom. A superview retains its subviews, and GetWindow() finds the window by climbing
 * to the topmost view, whose contentOf is set when it is a content view.
 */
#include "platform/appkit/view.h"

#include <QAbstractScrollArea>
#include <QCursor>
#include <QDrag>
#include <QEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <set>

#include "../coregraphics/context_p.h"
#include "dragging_p.h"
#include "geometry_p.h"
#include "pasteboard_p.h"
#include "nativewidget_p.h"
#include "platform/appkit/window.h"
#include "platform/corefoundation/notificationcenter.h"
#include "window_p.h"

namespace appkit {

const char kViewFrameDidChangeNotification[] = "NSViewFrameDidChangeNotification";

namespace {

// The views the pointer is over, as the events have told so far (main thread).
std::set<View*>& Inside()
{
    // Allocated once and left in place, so that a view destroyed during program exit can still
    // take itself out of the set.
    static std::set<View*>* inside = new std::set<View*>();
    return *inside;
}

// A plain view's widget: forwards the window system's events to the view.
class ViewWidget : public QWidget {
public:
    // Without mouse tracking Qt reports moves only while a button is held, and MouseMoved() would
    // not be reached.
    explicit ViewWidget(View* owner) : view(owner) { setMouseTracking(true); }
    View* view;

protected:
    void mousePressEvent(QMouseEvent* event) override { Press(event, 1); }
    // Qt sends this in place of the second press, so it is delivered as a press with a click count
    // of 2.
    void mouseDoubleClickEvent(QMouseEvent* event) override { Press(event, 2); }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (!view)
            return;
        Event e = MouseEvent(event, event->button() == Qt::RightButton ? kEventRightMouseUp : kEventLeftMouseUp);
        CurrentEventScope current(e);
        Hold hold(view);
        if (event->button() == Qt::RightButton)
            view->RightMouseUp(e);
        else
            view->MouseUp(e);
        UpdateInside(this, event->globalPosition());
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (!view)
            return;
        Hold hold(view);
        // The window system sends no enter and leave while a button is held: they come from
        // the position here, before the move itself.
        UpdateInside(this, event->globalPosition());
        if (!view)
            return;
        // With both buttons held, the move counts as a left drag.
        if (event->buttons() & Qt::LeftButton)
            view->MouseDragged(MouseEvent(event, kEventLeftMouseDragged));
        else if (event->buttons() & Qt::RightButton)
            view->RightMouseDragged(MouseEvent(event, kEventRightMouseDragged));
        else
            view->MouseMoved(MouseEvent(event, kEventMouseMoved));
    }
    void enterEvent(QEnterEvent* event) override { UpdateInside(this, event->globalPosition()); }
    void leaveEvent(QEvent* event) override
    {
        (void)event;
        // Gone from this view and every view inside it.
        std::vector<View*> left;
        for (View* inside : Inside())
            if (inside->IsDescendantOf(view))
                left.push_back(inside);
        // The views were collected first because the set changes during these calls. erase() also
        // tells whether a view is still listed: an earlier handler may have destroyed it, and
        // ~View() takes it out, so it must not be called then.
        for (View* gone : left)
            if (Inside().erase(gone))
                gone->MouseExited(nullptr);
    }
    void wheelEvent(QWheelEvent* event) override
    {
        if (!view)
            return;
        Event e;
        e.type = kEventScrollWheel;
        e.locationInWindow = Location(event->position());
        WheelDeltas(*event, e);
        e.window = view->GetWindow();
        e.modifierFlags = CocoaModifiers(event->modifiers());
        Hold hold(view);
        view->ScrollWheel(e);
    }
    void paintEvent(QPaintEvent* event) override
    {
        if (view && view->DrawsItself())
            PaintThroughDrawRect(this, view, event->rect());
    }
    void keyPressEvent(QKeyEvent* event) override { Key(event, true); }
    void keyReleaseEvent(QKeyEvent* event) override { Key(event, false); }

    // Drags reach a view registered for dragged types (the widget then accepts drops).
    void dragEnterEvent(QDragEnterEvent* event) override
    {
        if (!view) {
            event->ignore();
            return;
        }
        Hold hold(view);
        // Kept because Qt's leave event carries neither position nor data; dragLeaveEvent() passes
        // on this last state.
        lastDrag = DraggingInfoFromQt(this, *event);
        AnswerDrag(*event, view->DraggingEntered(lastDrag));
        // A refused drag is still followed, so that its leaving is told.
        if (!event->isAccepted()) {
            // Qt sends moves and the leave only after an accepted enter, so the refusal is carried
            // by the drop action instead.
            event->setDropAction(Qt::IgnoreAction);
            event->accept();
        }
    }
    void dragMoveEvent(QDragMoveEvent* event) override
    {
        if (!view) {
            event->ignore();
            return;
        }
        Hold hold(view);
        lastDrag = DraggingInfoFromQt(this, *event);
        AnswerDrag(*event, view->DraggingUpdated(lastDrag));
    }
    void dragLeaveEvent(QDragLeaveEvent* event) override
    {
        (void)event;
        if (!view)
            return;
        Hold hold(view);
        view->DraggingExited(lastDrag);
    }
    void dropEvent(QDropEvent* event) override
    {
        if (!view) {
            event->ignore();
            return;
        }
        Hold hold(view);
        DraggingInfo info = DraggingInfoFromQt(this, *event);
        // PerformDragOperation() runs only if the preparation agreed, but DraggingEnded() follows
        // in either case.
        bool taken = view->PrepareForDragOperation(info) && view->PerformDragOperation(info);
        if (taken)
            event->acceptProposedAction();
        else
            event->ignore();
        view->DraggingEnded(info);
    }

private:
    DraggingInfo lastDrag;

    // Keeps the view while its handler runs (it may close the window).
    struct Hold {
        // Needs a view that is not null, which is why the handlers test the pointer before they
        // create one.
        explicit Hold(View* v) : held(v) { held->Retain(); }
        ~Hold() { held->Release(); }
        View* held;
    };

    void Press(QMouseEvent* event, int clicks)
    {
        if (view)
            DeliverMousePress(this, *event, view, clicks);
    }

    void Key(QKeyEvent* event, bool down)
    {
        // An ignored key event moves on to the parent widget in Qt. Otherwise it counts as
        // accepted and stops here, and the view tree carries it further through KeyDown() and
        // KeyUp().
        if (!view || KeyHandedOn()) {
            event->ignore();
            return;
        }
        Event e = KeyEventFromQt(*event);
        e.window = view->GetWindow();
        CurrentEventScope current(e);
        Hold hold(view);
        // The type is tested before the direction, so a change of modifier flags reaches
        // FlagsChanged() whether the key went down or up.
        if (e.type == kEventFlagsChanged)
            view->FlagsChanged(e);
        else if (down)
            view->KeyDown(e);
        else
            view->KeyUp(e);
    }

    Point Location(const QPointF& local) const { return LocationInWindow(this, local); }

    Event MouseEvent(QMouseEvent* event, int type) const { return MouseEventFromQt(this, *event, type, view); }

    // The views under the pointer, from the deepest widget there up to the top-level one.
    static void UpdateInside(QWidget* from, const QPointF& global)
    {
        // The views now under the pointer are compared with the recorded set, and exits are told
        // before entries. Moving from A to its sibling B inside P turns {A, P} into {B, P}: A
        // exits, B enters and P hears nothing. Outside the window's rectangle the new set stays
        // empty, so the recorded views of this window exit.
        QWidget* top = from->window();
        std::set<View*> now;
        QPoint inTop = top->mapFromGlobal(global.toPoint());
        if (top->rect().contains(inTop)) {
            QWidget* at = top->childAt(inTop);
            // Widgets of other classes are climbed over, so a pointer on a native control still
            // counts as inside the plain views around it.
            for (QWidget* w = at; w; w = w->parentWidget()) {
                if (auto* ours = dynamic_cast<ViewWidget*>(w))
                    if (ours->view)
                        now.insert(ours->view);
                if (w == top)
                    break;
            }
        }
        // Only the views of this window change here.
        std::vector<View*> left;
        for (View* inside : Inside()) {
            QWidget* w = WidgetOf(inside);
            if (w && w->window() == top && !now.count(inside))
                left.push_back(inside);
        }
        for (View* gone : left)
            if (Inside().erase(gone))
                gone->MouseExited(nullptr);
        for (View* entered : now)
            if (Inside().insert(entered).second)
                entered->MouseEntered(nullptr);
    }
};

} // namespace

namespace {
const char kViewProperty[] = "appkitView";
} // namespace

Point LocationInWindow(const QWidget* widget, const QPointF& local)
{
    const QWidget* top = widget->window();
    QPointF inTop = widget->mapTo(top, local);
    // Qt measures y from the top and the window from the bottom: a point 30 below the top of a
    // widget 200 high gives 170.
    return Point{inTop.x(), top->height() - inTop.y()};
}

void PaintThroughDrawRect(QWidget* widget, View* view, const QRect& dirty)
{
    Window* window = view->GetWindow();
    double scale = window ? window->BackingScaleFactor() : widget->devicePixelRatioF();
    if (scale < 1)
        scale = 1;
    QPainter painter(widget);
    Rect bounds = view->Bounds();
    // The context is sized in pixels and told the scale: bounds of 100.5 by 40 at scale 2 give 201
    // by 80.
    std::unique_ptr<cg::Context> context = cg::CreateContextOverPainter(
        &painter, (int)std::lround(bounds.size.width * scale), (int)std::lround(bounds.size.height * scale), scale,
        true);
    // Views that draw themselves have no alignment insets: the widget is the frame.
    QRectF area(dirty);
    // DrawRect() may drop the last other reference to the view, so one is held across the call.
    view->Retain();
    view->DrawRect(*context, MakeRect(area.x(), area.y(), area.width(), area.height()));
    view->Release();
}

void DeliverMousePress(const QWidget* widget, const QMouseEvent& event, View* view, int clicks)
{
    bool right = event.button() == Qt::RightButton;
    Event e = MouseEventFromQt(widget, event, right ? kEventRightMouseDown : kEventLeftMouseDown, view);
    // MouseEventFromQt() fills in 1, so the count of a double click has to be set afterwards.
    e.clickCount = clicks;
    CurrentEventScope current(e);
    // The view stays while its handler runs (it may close the window).
    view->Retain();
    if (right)
        view->RightMouseDown(e);
    else
        view->MouseDown(e);
    view->Release();
}

Event MouseEventFromQt(const QWidget* widget, const QMouseEvent& event, int type, View* view)
{
    Event e;
    e.type = type;
    e.locationInWindow = LocationInWindow(widget, event.position());
    e.clickCount = 1;
    e.window = view ? view->GetWindow() : nullptr;
    e.modifierFlags = CocoaModifiers(event.modifiers());
    return e;
}

// Climbs from a widget to the nearest one that carries a view. The property is set by the
// constructors and cleared by ~View(), and it covers adopted widgets too, which a cast to
// ViewWidget would miss.
View* ViewOfWidget(QWidget* widget)
{
    for (QWidget* w = widget; w; w = w->parentWidget())
        if (void* view = w->property(kViewProperty).value<void*>())
            return static_cast<View*>(view);
    return nullptr;
}

// The delegated constructor runs before the widget exists, so the property and the geometry have
// to be set again here.
View::View(const Rect& frameRect) : View(frameRect, nullptr)
{
    native = new NativeWidget(new ViewWidget(this));
    native->widget->setProperty(kViewProperty, QVariant::fromValue<void*>(this));
    ApplyGeometry();
}

void View::SetDrawsItself(bool draws)
{
    drawsItselfFlag = draws;
}

namespace {

// What a widget shows: a widget that scrolls its own content shows it in its viewport.
QWidget* ShownArea(QWidget* widget)
{
    auto* area = qobject_cast<QAbstractScrollArea*>(widget);
    return area ? area->viewport() : widget;
}

} // namespace

void View::SetNeedsDisplay()
{
    // Counted even for a view without a widget, or when no repaint is queued below.
    displayRequests++;
    // A view that marks itself while it draws is being drawn now: Qt would queue a repaint for
    // later, which marks it again, and the view would never stop repainting.
    if (QWidget* widget = WidgetOf(this))
        if (!widget->testAttribute(Qt::WA_WState_InPaintEvent)) {
            widget->update();
            // The viewport is a widget of its own, and updating only the scroll area around it
            // would leave the content as it was.
            if (QWidget* shown = ShownArea(widget); shown != widget && !shown->testAttribute(Qt::WA_WState_InPaintEvent))
                shown->update();
        }
}

// Marks one rectangle of the view and records it. When the list is full, its older half goes in
// one step, so later calls need not shift the whole list each time.
void View::SetNeedsDisplayInRect(const Rect& rect)
{
    displayRequests++;
    // Only the latest are kept: a meter marks a strip 50 times a second for as long as it records.
    if (dirtyRects.size() >= kKeptDirtyRects)
        dirtyRects.erase(dirtyRects.begin(), dirtyRects.begin() + kKeptDirtyRects / 2);
    dirtyRects.push_back(rect);
    if (QWidget* widget = WidgetOf(this)) {
        // The widget starts at the body, so the insets come off: with a left inset of 3, x 10
        // becomes 7 in the widget. toAlignedRect() rounds outwards, so a partly covered pixel is
        // repainted as well.
        QRectF area(rect.origin.x - alignmentInsets.left, rect.origin.y - alignmentInsets.top, rect.size.width,
                    rect.size.height);
        widget->update(area.toAlignedRect());
    }
}

// Paints before returning, as repaint() does not wait for the event loop, whereas
// SetNeedsDisplay() only queues the work.
void View::Display()
{
    displayRequests++;
    if (QWidget* widget = WidgetOf(this)) {
        widget->repaint();
        if (QWidget* shown = ShownArea(widget); shown != widget)
            shown->repaint();
    }
}

void View::ScrollBy(double dx, double dy)
{
    scrolls.push_back(Size{dx, dy});
    // Qt shifts by whole units, so 2.4 moves by 2. The full redraw requested afterwards makes up
    // for the lost fraction and fills the strip that was uncovered.
    if (QWidget* widget = WidgetOf(this))
        widget->scroll((int)std::lround(dx), (int)std::lround(dy));
    SetNeedsDisplay();
}

Rect View::ConvertRectToBase(const Rect& rect) const
{
    // Flipped all the way up: the origins add up to the content view's top-left.
    double x = rect.origin.x;
    double y = rect.origin.y;
    const View* view = this;
    for (; view->superview; view = view->superview) {
        x += view->frame.origin.x;
        y += view->frame.origin.y;
    }
    Window* window = view->contentOf;
    if (!window) {
        // A view shown outside the content view (an item of the toolbar band): where its widget
        // lies in the top-level one.
        QWidget* root = WidgetOf(view);
        QWidget* top = root ? root->window() : nullptr;
        // With no enclosing widget to measure against, the rectangle goes back unconverted.
        if (!top || top == root)
            return rect;
        QPointF p = root->mapTo(top, QPointF(x, y));
        return MakeRect(p.x(), top->height() - p.y() - rect.size.height, rect.size.width, rect.size.height);
    }
    // The content view lies at the bottom of the window's frame, the title and toolbar above it.
    double height = view->frame.size.height;
    // The result's origin is the rectangle's bottom edge: y 30 and height 20 in a content view 200
    // high give 200 - 30 - 20 = 150.
    return MakeRect(x, height - y - rect.size.height, rect.size.width, rect.size.height);
}

Rect View::ConvertRectFromBase(const Rect& rect) const
{
    const View* view = this;
    double x = rect.origin.x;
    double dy = 0;
    // x can be reduced on the way up, but the vertical offsets are gathered in dy, because y is
    // turned over only once the topmost view's height is known.
    for (; view->superview; view = view->superview) {
        x -= view->frame.origin.x;
        dy += view->frame.origin.y;
    }
    if (!view->contentOf) {
        QWidget* root = WidgetOf(view);
        QWidget* top = root ? root->window() : nullptr;
        if (!top || top == root)
            return rect;
        QPointF p = root->mapFrom(top, QPointF(rect.origin.x, top->height() - rect.origin.y - rect.size.height));
        // The point was mapped with the original x, so the horizontal offsets, which are
        // rect.origin.x - x, still have to come off.
        return MakeRect(p.x() - (rect.origin.x - x), p.y() - dy, rect.size.width, rect.size.height);
    }
    double height = view->frame.size.height;
    // Undoes ConvertRectToBase(): 200 - 150 - 20 gives 30, from which the offsets of the enclosing
    // views are taken.
    double y = height - rect.origin.y - rect.size.height - dy;
    return MakeRect(x, y, rect.size.width, rect.size.height);
}

void View::SetToolTip(const char* text)
{
    // Tells a null text from an empty one, as both are stored as the same empty string.
    hasToolTip = text != nullptr;
    toolTip = text ? text : "";
    if (QWidget* widget = WidgetOf(this))
        widget->setToolTip(QString::fromStdString(toolTip));
}

namespace {

// Keeps a widget's mask to the rectangles of its visible children.
class ChildrenMask : public QObject {
public:
    // Being a QObject child of the widget, the filter is deleted along with it.
    explicit ChildrenMask(QWidget* owner) : QObject(owner), widget(owner) { widget->installEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::ChildAdded:
        case QEvent::ChildRemoved:
            if (auto* child = static_cast<QChildEvent*>(event)->child(); child && child->isWidgetType()) {
                if (event->type() == QEvent::ChildAdded)
                    child->installEventFilter(this);
                else
                    child->removeEventFilter(this);
            }
            Update();
            break;
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
            // The mask is relative to the widget itself, so its own move, show or hide leaves it
            // valid. The same events on a child change the covered region.
            if (watched != widget || event->type() == QEvent::Resize)
                Update();
            break;
        default:
            break;
        }
        // The events are only watched: returning false lets them go on to their receiver.
        return false;
    }

private:
    void Update()
    {
        QRegion region;
        // isHidden() asks about the child itself, so children still count while an ancestor of
        // theirs is hidden.
        for (QObject* child : widget->children())
            if (auto* w = qobject_cast<QWidget*>(child); w && !w->isHidden())
                region += w->geometry();
        // An empty mask would be no mask at all: a point outside the widget stands for none.
        widget->setMask(region.isEmpty() ? QRegion(-2, -2, 1, 1) : region);
    }

    QWidget* widget;
};

} // namespace

void View::SetMouseThroughWhereEmpty()
{
    if (QWidget* widget = WidgetOf(this))
        new ChildrenMask(widget);
}

void View::SetAlphaValue(double alpha)
{
    alphaValue = std::clamp(alpha, 0.0, 1.0);
    QWidget* widget = WidgetOf(this);
    if (!widget)
        return;
    if (alphaValue >= 1) {
        // Qt deletes the effect that is replaced, so repeated calls do not pile them up. At full
        // opacity none remains, which spares drawing the widget through an intermediate image.
        widget->setGraphicsEffect(nullptr);
        return;
    }
    auto* effect = new QGraphicsOpacityEffect(widget);
    effect->setOpacity(alphaValue);
    widget->setGraphicsEffect(effect);
}

bool View::IsMouseInside() const
{
    return Inside().count(const_cast<View*>(this)) > 0;
}

void View::RegisterForDraggedTypes(const std::vector<std::string>& types)
{
    draggedTypes = types;
    // Qt has a single switch for drops and no list of types, so this alone turns no type away.
    if (QWidget* widget = WidgetOf(this))
        widget->setAcceptDrops(true);
}

void View::BeginDraggingSession(const std::vector<std::string>& types, PasteboardItemDataProvider* provider)
{
    QWidget* widget = WidgetOf(this);
    if (!widget)
        return;
    // Kept while the drag runs its own loop (the window may close meanwhile).
    Retain();
    PasteboardRef pasteboard = nullptr;
    PasteboardCreate(nullptr, &pasteboard);
    if (provider)
        PasteboardSetItemDataProvider(pasteboard, types, provider);
    // Only copy and move are translated. If the source allows neither, no drag is started and the
    // session ends at once with no operation.
    const unsigned mask = DraggingSourceOperationMask(kDraggingContextOutsideApplication);
    Qt::DropActions actions;
    if (mask & kDragOperationCopy)
        actions |= Qt::CopyAction;
    if (mask & kDragOperationMove)
        actions |= Qt::MoveAction;
    Qt::DropAction done = Qt::IgnoreAction;
    if (actions) {
        // Not deleted here: Qt disposes of the drag object itself once the drag is over.
        auto* drag = new QDrag(widget);
        drag->setMimeData(MimeDataFromPasteboard(pasteboard));
        // exec() blocks until the drop or the cancelling, and proposes copy when both actions are
        // allowed.
        done = drag->exec(actions, (actions & Qt::CopyAction) ? Qt::CopyAction : Qt::MoveAction);
    }
    unsigned operation = done == Qt::CopyAction ? kDragOperationCopy
                         : done == Qt::MoveAction ? kDragOperationMove
                                                  : kDragOperationNone;
    // The pointer's place is wrapped in an empty rectangle so that the rectangle conversion can
    // turn it into Cocoa's screen coordinates.
    Rect ended = CocoaRectFromQt(QRectF(QPointF(QCursor::pos()), QSizeF(0, 0)));
    DraggingSession session;
    DraggingSessionEnded(session, ended.origin, operation);
    PasteboardRelease(pasteboard);
    Release();
}

void View::UnregisterDraggedTypes()
{
    draggedTypes.clear();
    if (QWidget* widget = WidgetOf(this))
        widget->setAcceptDrops(false);
}

// By default mouse events climb to the superview unchanged, with their location still in window
// coordinates, and end at the topmost view. An override that does not call this stops the climb.
void View::MouseDown(const Event& event)
{
    if (superview)
        superview->MouseDown(event);
}

void View::MouseUp(const Event& event)
{
    if (superview)
        superview->MouseUp(event);
}

void View::MouseDragged(const Event& event)
{
    if (superview)
        superview->MouseDragged(event);
}

void View::RightMouseDown(const Event& event)
{
    if (superview)
        superview->RightMouseDown(event);
}

void View::RightMouseUp(const Event& event)
{
    if (superview)
        superview->RightMouseUp(event);
}

void View::RightMouseDragged(const Event& event)
{
    if (superview)
        superview->RightMouseDragged(event);
}

void View::MouseMoved(const Event& event)
{
    if (superview)
        superview->MouseMoved(event);
}

// Cocoa's responder chain: a key the view's own widget leaves goes on to the enclosing view, up
// to the window's content view, where the window's key handling takes it whatever control has
// the focus.
void View::KeyDown(const Event& event)
{
    if (!HandOnKey(WidgetOf(this), event) && superview)
        superview->KeyDown(event);
}

void View::KeyUp(const Event& event)
{
    if (!HandOnKey(WidgetOf(this), event) && superview)
        superview->KeyUp(event);
}

// Unlike KeyDown() and KeyUp(), this does not climb: the answer of HandOnKey() is dropped and the
// superview is not asked.
void View::FlagsChanged(const Event& event)
{
    HandOnKey(WidgetOf(this), event);
}

View::View(const Rect& frameRect, NativeWidget* adopt) : native(adopt), frame(frameRect)
{
    if (QWidget* widget = WidgetOf(this))
        widget->setProperty(kViewProperty, QVariant::fromValue<void*>(this));
    ApplyGeometry();
}

View::~View()
{
    // The set holds plain pointers, so a view left in it would be called after its end at the next
    // pointer move.
    Inside().erase(this);
    if (QWidget* widget = WidgetOf(this))
        widget->setProperty(kViewProperty, QVariant());
    // The widget still exists for a while and may get events as it is taken apart; with a null
    // view its handlers do nothing.
    if (auto* ours = dynamic_cast<ViewWidget*>(WidgetOf(this)))
        ours->view = nullptr;
    // Subviews that others still hold keep their widgets: detach them before this widget goes.
    while (!subviews.empty())
        subviews.back()->RemoveFromSuperview();
    // Done while the members are still whole, because releasing an associated view can run that
    // view's destructor.
    ClearAssociations();
    delete native;
}

void View::Retain()
{
    retainCount++;
}

void View::Release()
{
    if (--retainCount == 0)
        delete this;
}

void View::SetFrame(const Rect& value)
{
    bool changed = !(frame == value);
    // Taken before the frame is overwritten, as the subviews are adjusted by the difference and
    // not from the new size.
    double dw = value.size.width - frame.size.width;
    double dh = value.size.height - frame.size.height;
    frame = value;
    ApplyGeometry();
    if (dw != 0 || dh != 0)
        for (View* sub : subviews) {
            // Origins count from the top left, so a subview with none of these flags keeps its
            // distance to those edges without any change.
            unsigned mask = sub->autoresizingMask;
            if (!(mask & (kViewMinXMargin | kViewWidthSizable | kViewHeightSizable)))
                continue;
            // When the width grows from 100 to 130, a subview at x 60 with a flexible left margin
            // moves to 90, and a width-sizable one of 40 becomes 70. If both flags are set, the
            // width takes all of it.
            Rect grown = sub->frame;
            if ((mask & kViewMinXMargin) && !(mask & kViewWidthSizable))
                grown.origin.x += dw;
            // The clamp loses what went below zero: a width of 40 shrunk by 50 becomes 0, and
            // growing by 50 again gives 50.
            if (mask & kViewWidthSizable)
                grown.size.width = std::max(0.0, grown.size.width + dw);
            if (mask & kViewHeightSizable)
                grown.size.height = std::max(0.0, grown.size.height + dh);
            sub->SetFrame(grown);
        }
    // Posted once the subviews have their new frames, and not when the same frame is set again.
    if (changed)
        cf::NotificationCenter::Default().Post(kViewFrameDidChangeNotification, this);
}

void View::SetAlignmentRectInsets(const EdgeInsets& insets)
{
    alignmentInsets = insets;
    ApplyGeometry();
}

void View::ApplyGeometry()
{
    QWidget* widget = WidgetOf(this);
    // A content view's widget is not placed from its frame here.
    if (!widget || contentOf)
        return;
    // Flipped views: the frame's origin is the top-left corner in the superview. Qt gets the
    // rounded edges of the body (the frame less the alignment insets); the exact frame stays here.
    // The superview's widget itself starts at its body.
    double dx = superview ? superview->alignmentInsets.left : 0;
    double dy = superview ? superview->alignmentInsets.top : 0;
    // Edges are rounded, not sizes, so neighbours meet without a gap. A frame from 10.4 to 30.8
    // becomes 10 to 31, and a view that starts at 30.8 starts at 31 as well.
    int left = (int)std::lround(frame.MinX() + alignmentInsets.left - dx);
    int top = (int)std::lround(frame.MinY() + alignmentInsets.top - dy);
    int right = (int)std::lround(frame.MaxX() - alignmentInsets.right - dx);
    int bottom = (int)std::lround(frame.MaxY() - alignmentInsets.bottom - dy);
    // Insets larger than the frame would give a negative size; the widget becomes empty instead.
    right = std::max(right, left);
    bottom = std::max(bottom, top);
    widget->setGeometry(left, top, right - left, bottom - top);
}

void View::AddSubview(View* view)
{
    if (!view || view == this)
        return;
    // Taken before the old superview gives up its reference, which may be the last one. This
    // reference then belongs to the new superview, and RemoveFromSuperview() gives it back.
    view->Retain();
    view->RemoveFromSuperview();
    subviews.push_back(view);
    // Has to be set before ApplyGeometry() below, which subtracts the superview's insets.
    view->superview = this;
    if (QWidget* child = WidgetOf(view)) {
        // Reparenting hides a widget; show it again unless the view is hidden. A parent without
        // a widget of its own (a table cell, drawn by its outline view) keeps the child's widget
        // hidden: shown, it would become a window of its own.
        QWidget* host = WidgetOf(this);
        child->setParent(host);
        view->ApplyGeometry();
        child->setVisible(host && !view->hidden);
    }
}

void View::AddSubviewAtBack(View* view)
{
    AddSubview(view);
    // AddSubview() turns down null and the view itself, and then there is nothing to reorder.
    if (!view || view->superview != this)
        return;
    // The front of the list stands for the back of the stack, and lower() puts the widget in the
    // same place.
    subviews.erase(std::remove(subviews.begin(), subviews.end(), view), subviews.end());
    subviews.insert(subviews.begin(), view);
    if (QWidget* child = WidgetOf(view))
        child->lower();
}

void View::RemoveFromSuperview()
{
    // Looked up while the view is still linked, since GetWindow() cannot reach the window once
    // superview is null.
    if (Window* window = GetWindow())
        WindowForgetView(*window, this);
    // A content view has no superview to leave, so the window does the detaching.
    if (contentOf) {
        contentOf->SetContentView(nullptr);
        return;
    }
    if (!superview)
        return;
    View* parent = superview;
    parent->subviews.erase(std::remove(parent->subviews.begin(), parent->subviews.end(), this),
                           parent->subviews.end());
    superview = nullptr;
    if (QWidget* widget = WidgetOf(this)) {
        // A widget without a parent is a window of its own in Qt, so it is hidden before it is
        // detached.
        widget->hide();
        widget->setParent(nullptr);
    }
    // May delete this view, so nothing may touch it afterwards.
    Release();
}

Window* View::GetWindow() const
{
    const View* view = this;
    while (view->superview)
        view = view->superview;
    return view->contentOf;
}

bool View::IsInHierarchy() const
{
    return superview != nullptr || contentOf != nullptr;
}

bool View::IsDescendantOf(const View* ancestor) const
{
    for (const View* view = this; view; view = view->superview)
        if (view == ancestor)
            return true;
    return false;
}

void View::SetHidden(bool hide)
{
    bool changed = hidden != hide;
    hidden = hide;
    // A detached view's widget can be hidden but not shown, because it would appear as a separate
    // window. The flag is kept, and AddSubview() applies it later.
    if (QWidget* widget = WidgetOf(this))
        if (!contentOf && (superview || hide))
            widget->setVisible(!hide);
    if (changed) {
        if (hide)
            ViewDidHide();
        else
            ViewDidUnhide();
    }
}

bool View::IsHiddenOrHasHiddenAncestor() const
{
    for (const View* view = this; view; view = view->superview)
        if (view->hidden)
            return true;
    return false;
}

void View::SetAssociatedPointer(const void* key, void* value)
{
    // One key holds one association, be it a plain pointer, a counted view or a shared object.
    // Setting any of them replaces what was there and gives up its reference.
    Associated& slot = associations[key];
    if (slot.view)
        slot.view->Release();
    slot = Associated{value, nullptr, nullptr};
    // Null leaves no entry behind, though the lookup above may just have created one.
    if (!value)
        associations.erase(key);
}

void* View::AssociatedPointer(const void* key) const
{
    auto found = associations.find(key);
    return found == associations.end() ? nullptr : found->second.pointer;
}

void View::SetAssociatedView(const void* key, View* view)
{
    // Retained first, so that setting the same view again cannot destroy it in between.
    if (view)
        view->Retain();
    Associated& slot = associations[key];
    if (slot.view)
        slot.view->Release();
    // Stored in both fields, so AssociatedPointer() finds the view too. AssociatedView() returns
    // null for a key set as a pointer or an object.
    slot = Associated{view, view, nullptr};
    if (!view)
        associations.erase(key);
}

View* View::AssociatedView(const void* key) const
{
    auto found = associations.find(key);
    return found == associations.end() ? nullptr : found->second.view;
}

void View::SetAssociatedObject(const void* key, std::shared_ptr<void> object)
{
    Associated& slot = associations[key];
    if (slot.view)
        slot.view->Release();
    // Read before the move, which leaves the shared pointer empty.
    void* pointer = object.get();
    slot = Associated{pointer, nullptr, std::move(object)};
    if (!pointer)
        associations.erase(key);
}

std::shared_ptr<void> View::AssociatedObject(const void* key) const
{
    auto found = associations.find(key);
    return found == associations.end() ? nullptr : found->second.object;
}

void View::ClearAssociations()
{
    std::map<const void*, Associated> gone;
    // The map is emptied before anything is released, so code run by a release finds no
    // half-cleared entries. The shared objects go when the local map does.
    gone.swap(associations);
    for (auto& entry : gone)
        if (entry.second.view)
            entry.second.view->Release();
}

} // namespace appkit
