#include "platform/appkit/window.h"

#include <QCloseEvent>
#include <QEvent>
#include <QWidget>
#include <functional>

#include "geometry_p.h"
#include "nativewidget_p.h"
#include "platform/appkit/view.h"
#include "window_p.h"

namespace appkit {

namespace {

double gTitleBandHeight = 0;

} // namespace

// Forwards the window system's events to the window; nothing more.
class Window::Widget : public QWidget {
public:
    Widget(Window* window, Qt::WindowFlags flags) : QWidget(nullptr, flags), owner(window) {}
    Window* owner;

protected:
    void closeEvent(QCloseEvent* event) override
    {
        if (owner && owner->delegate && !owner->delegate->WindowShouldClose(*owner)) {
            event->ignore();
            return;
        }
        event->accept();
    }
    void changeEvent(QEvent* event) override
    {
        if (owner && owner->delegate && event->type() == QEvent::ActivationChange) {
            if (isActiveWindow())
                owner->delegate->WindowDidBecomeKey(*owner);
            else
                owner->delegate->WindowDidResignKey(*owner);
        }
        QWidget::changeEvent(event);
    }
};

struct WindowWidgetAccess {
    static QWidget* Get(const Window& window) { return window.widget; }
};

QWidget* WindowWidgetOf(const Window& window)
{
    return WindowWidgetAccess::Get(window);
}

void WindowForgetView(Window& window, View* view)
{
    if (window.firstResponder && window.firstResponder->IsDescendantOf(view))
        window.firstResponder = nullptr;
}

namespace {

Qt::WindowFlags FlagsFor(unsigned mask, bool panel)
{
    Qt::WindowFlags flags = panel ? Qt::Tool : Qt::Window;
    if (!(mask & kWindowStyleTitled))
        flags |= Qt::FramelessWindowHint;
    flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (mask & kWindowStyleClosable)
        flags |= Qt::WindowCloseButtonHint;
    if (mask & kWindowStyleMiniaturizable)
        flags |= Qt::WindowMinimizeButtonHint;
    if (mask & kWindowStyleResizable)
        flags |= Qt::WindowMaximizeButtonHint;
    return flags;
}

} // namespace

Window::Window(const Rect& contentRect, unsigned mask, bool isPanel)
    : widget(new Widget(this, FlagsFor(mask, isPanel))), styleMask(mask), panel(isPanel)
{
    frame = FrameRectForContentRect(contentRect);
    widget->setFocusPolicy(Qt::StrongFocus);
    ApplyGeometry();
}

Window::~Window()
{
    SetContentView(nullptr);
    widget->owner = nullptr;
    widget->hide();
    // Never deleted inside its own event handler: the loop deletes it later.
    widget->deleteLater();
}

void Window::Retain()
{
    retainCount++;
}

void Window::Release()
{
    if (--retainCount == 0)
        delete this;
}

void Window::SetStyleMask(unsigned mask)
{
    styleMask = mask;
    bool wasVisible = widget->isVisible();
    widget->setWindowFlags(FlagsFor(mask, panel));
    ApplyGeometry();
    if (wasVisible)
        widget->show();
}

std::string Window::Title() const
{
    return widget->windowTitle().toStdString();
}

void Window::SetTitle(const std::string& title)
{
    widget->setWindowTitle(QString::fromStdString(title));
}

double Window::TitleBandHeight()
{
    return gTitleBandHeight;
}

void Window::SetTitleBandHeight(double points)
{
    gTitleBandHeight = points;
}

Rect Window::ContentRectForFrameRect(const Rect& frameRect) const
{
    double band = (styleMask & kWindowStyleTitled) ? gTitleBandHeight : 0;
    return MakeRect(frameRect.origin.x, frameRect.origin.y, frameRect.size.width, frameRect.size.height - band);
}

Rect Window::FrameRectForContentRect(const Rect& contentRect) const
{
    double band = (styleMask & kWindowStyleTitled) ? gTitleBandHeight : 0;
    return MakeRect(contentRect.origin.x, contentRect.origin.y, contentRect.size.width, contentRect.size.height + band);
}

void Window::ApplyGeometry()
{
    QRect client = QtRectFromCocoa(ContentRectForFrameRect(frame));
    widget->setGeometry(client);
    if (!(styleMask & kWindowStyleResizable)) {
        widget->setFixedSize(client.size());
    } else {
        widget->setMinimumSize(0, 0);
        widget->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
    if (contentView) {
        Rect content = ContentRectForFrameRect(frame);
        contentView->frame = MakeRect(0, 0, content.size.width, content.size.height);
        if (QWidget* inner = WidgetOf(contentView))
            inner->setGeometry(0, 0, client.width(), client.height());
    }
}

void Window::SetFrame(const Rect& value, bool display)
{
    frame = value;
    ApplyGeometry();
    if (display && widget->isVisible())
        widget->update();
}

void Window::SetFrameOrigin(const Point& origin)
{
    frame.origin = origin;
    ApplyGeometry();
}

bool Window::GetScreen(Screen& screen) const
{
    return ScreenForRect(frame, screen);
}

double Window::BackingScaleFactor() const
{
    Screen screen;
    return GetScreen(screen) ? screen.backingScaleFactor : 1;
}

void Window::SetContentView(View* view)
{
    if (view == contentView)
        return;
    if (view)
        view->Retain();
    if (View* old = contentView) {
        WindowForgetView(*this, old);
        contentView = nullptr;
        old->contentOf = nullptr;
        if (QWidget* inner = WidgetOf(old)) {
            inner->hide();
            inner->setParent(nullptr);
        }
        old->Release();
    }
    if (!view)
        return;
    view->RemoveFromSuperview();
    contentView = view;
    view->contentOf = this;
    Rect content = ContentRectForFrameRect(frame);
    view->frame = MakeRect(0, 0, content.size.width, content.size.height);
    if (QWidget* inner = WidgetOf(view)) {
        inner->setParent(widget);
        inner->setGeometry(0, 0, widget->width(), widget->height());
        inner->setVisible(!view->hidden);
    }
}

bool Window::IsVisible() const
{
    return widget->isVisible();
}

bool Window::IsKeyWindow() const
{
    return widget->isActiveWindow();
}

void Window::MakeKeyAndOrderFront()
{
    widget->show();
    widget->raise();
    widget->activateWindow();
}

void Window::OrderOut()
{
    widget->hide();
}

void Window::Close()
{
    widget->hide();
    if (releasedWhenClosed) {
        releasedWhenClosed = false;
        Release();
    }
}

bool Window::IsEnabled() const
{
    return widget->isEnabled();
}

void Window::SetEnabled(bool enabled)
{
    widget->setEnabled(enabled);
}

bool Window::MakeFirstResponder(View* view)
{
    if (view == firstResponder)
        return true;
    if (view && (!view->AcceptsFirstResponder() || view->GetWindow() != this))
        return false;
    if (firstResponder && !firstResponder->ResignFirstResponder())
        return false;
    firstResponder = view;
    if (QWidget* inner = WidgetOf(view))
        inner->setFocus(Qt::OtherFocusReason);
    else
        widget->setFocus(Qt::OtherFocusReason);
    return true;
}

void Window::SelectNextKeyView()
{
    std::function<View*(View*)> first = [&](View* view) -> View* {
        if (!view || view->IsHidden())
            return nullptr;
        if (view->AcceptsFirstResponder())
            return view;
        for (View* sub : view->Subviews())
            if (View* found = first(sub))
                return found;
        return nullptr;
    };
    if (View* next = first(contentView))
        MakeFirstResponder(next);
}

} // namespace appkit
