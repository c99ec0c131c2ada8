#include "platform/appkit/window.h"

#include <QApplication>
#include <QComboBox>
#include <QCloseEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMoveEvent>
#include <QResizeEvent>
#include <QLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QPointer>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QTextEdit>
#include <QScreen>
#include <QToolBar>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "applicationstyle_p.h"
#include "geometry_p.h"
#include "nativewidget_p.h"
#include "platform/appkit/application.h"
#include "platform/appkit/button.h"
#include "platform/appkit/menu.h"
#include "platform/appkit/toolbar.h"
#include "platform/appkit/view.h"
#include "platform/corefoundation/notificationcenter.h"
#include "platform/corefoundation/runloop.h"
#include "keycodes_p.h"
#include "menu_p.h"
#include "window_p.h"

namespace appkit {

namespace {

double gTitleBandHeight = 0;

} // namespace

Event KeyEventFromQt(const QKeyEvent& key);

// Forwards the window system's events to the window; nothing more.
namespace {

// The first shown, enabled button under the view (the view included) whose key equivalent the
// key is clicks; whether one did. Only buttons are asked: a view that took the key as an
// equivalent might hand it on to the window again.
bool PressDefaultButton(View* view, const Event& key)
{
    if (!view || view->IsHidden())
        return false;
    if (auto* button = dynamic_cast<Button*>(view))
        if (button->PerformKeyEquivalent(key))
            return true;
    // A copy: the click may change the tree.
    std::vector<View*> subviews = view->Subviews();
    for (View* sub : subviews)
        if (PressDefaultButton(sub, key))
            return true;
    return false;
}

} // namespace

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
        if (owner && event->type() == QEvent::ActivationChange) {
            Window* held = owner;
            held->Retain();
            bool key = isActiveWindow();
            if (held->delegate) {
                if (key)
                    held->delegate->WindowDidBecomeKey(*held);
                else
                    held->delegate->WindowDidResignKey(*held);
            }
            cf::NotificationCenter::Default().Post(key ? kWindowDidBecomeKeyNotification : kWindowDidResignKeyNotification,
                                                   held);
            held->Release();
        }
        if (owner && event->type() == QEvent::WindowStateChange) {
            auto* change = static_cast<QWindowStateChangeEvent*>(event);
            bool was = change->oldState() & Qt::WindowMinimized;
            bool now = windowState() & Qt::WindowMinimized;
            if (owner->delegate && !was && now)
                owner->delegate->WindowWillMiniaturize(*owner);
            if (owner->delegate && was && !now)
                owner->delegate->WindowDidDeminiaturize(*owner);
            // The window system's maximise button zooms the window the program's way.
            if (!(change->oldState() & Qt::WindowMaximized) && (windowState() & Qt::WindowMaximized))
                owner->OutsideGeometryChanged();
        }
        QWidget::changeEvent(event);
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        // Escape that the focused widget did not use ends at the delegate.
        if (owner && owner->delegate && event->key() == Qt::Key_Escape) {
            Window* held = owner;
            held->Retain();
            held->delegate->CancelOperation(*held, KeyEventFromQt(*event));
            held->Release();
            return;
        }
        // Return or Enter that the focused view did not use (a one-line field passes them on once
        // its editing ends) presses the default button, the button whose key equivalent is Return.
        if (owner && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
            !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
            Event key = KeyEventFromQt(*event);
            key.window = owner;
            key.charactersIgnoringModifiers.assign(1, '\r');
            Window* held = owner;
            held->Retain();
            const bool pressed = PressDefaultButton(held->ContentView(), key);
            held->Release();
            if (pressed)
                return;
        }
        QWidget::keyPressEvent(event);
    }
    // Geometry the window system changed (the user dragged an edge or moved the window); the
    // program's own changes are not spontaneous.
    void resizeEvent(QResizeEvent* event) override
    {
        if (owner && event->spontaneous())
            owner->OutsideGeometryChanged();
        QWidget::resizeEvent(event);
    }
    void moveEvent(QMoveEvent* event) override
    {
        if (owner && event->spontaneous())
            owner->OutsideGeometryChanged();
        QWidget::moveEvent(event);
    }
    void showEvent(QShowEvent* event) override
    {
        WatchScreen();
        QWidget::showEvent(event);
    }
    bool event(QEvent* event) override
    {
        if (owner && event->type() == QEvent::Expose) {
            bool exposed = windowHandle() && windowHandle()->isExposed();
            if (exposed != wasExposed) {
                wasExposed = exposed;
                cf::NotificationCenter::Default().Post(kWindowDidChangeOcclusionStateNotification, owner);
            }
        }
        return QWidget::event(event);
    }

    // A move to a screen of another scale changes the backing properties.
    void WatchScreen()
    {
        QWindow* handle = windowHandle();
        if (!handle || watching == handle)
            return;
        watching = handle;
        lastRatio = devicePixelRatioF();
        QObject::connect(handle, &QWindow::screenChanged, this, [this](QScreen* screen) {
            double ratio = screen ? screen->devicePixelRatio() : lastRatio;
            if (ratio != lastRatio && owner) {
                lastRatio = ratio;
                cf::NotificationCenter::Default().Post(kWindowDidChangeBackingPropertiesNotification, owner);
            }
        });
    }
    QWindow* watching = nullptr;
    double lastRatio = 1;
    bool wasExposed = false;
};

struct WindowWidgetAccess {
    static QWidget* Get(const Window& window) { return window.widget; }
    // The window of a top-level widget of ours; null for any other widget.
    static Window* Owner(QWidget* top)
    {
        auto* ours = dynamic_cast<Window::Widget*>(top);
        return ours ? ours->owner : nullptr;
    }
};

namespace {

// The macOS key code of a key: from the window system's physical key where it is known, else
// from the key itself (synthetic events carry no physical key).
unsigned short KeyCodeOf(const QKeyEvent& key)
{
    if (key.nativeScanCode()) {
        unsigned short code = KeyCodeOfXkb(key.nativeScanCode());
        if (code != kKeyCodeUnknown)
            return code;
    }
    return KeyCodeOfQtKey(key.key());
}

// The window system's Caps Lock bit in a key's native modifier state (X11 and xkb alike).
constexpr unsigned kNativeLockMask = 0x2;

// Set while a key is handed on to a widget unchanged, so that the filter lets it pass.
bool gHandingOn = false;

} // namespace

Event KeyEventFromQt(const QKeyEvent& key)
{
    Event event;
    bool release = key.type() == QEvent::KeyRelease;
    event.type = release ? kEventKeyUp : kEventKeyDown;
    event.modifierFlags = CocoaModifiers(key.modifiers());
    if (key.nativeModifiers() & kNativeLockMask)
        event.modifierFlags |= kEventModifierCapsLock;
    event.keyCode = KeyCodeOf(key);
    // A modifier key going down or up changes the flags; they tell the state after the change.
    if (unsigned own = ModifierFlagOfQtKey(key.key())) {
        event.type = kEventFlagsChanged;
        if (own != kEventModifierCapsLock) {
            if (release)
                event.modifierFlags &= ~own;
            else
                event.modifierFlags |= own;
        }
    }
    event.characters = key.text().toStdString();
    // The key's own character with Shift alone, as Cocoa gives it with Command held: letters
    // in lower case unless Shift is held, '?' for Shift and the '/' key. With a shortcut modifier
    // the typed text may be a control character; the toolkit's key names the character.
    QString plain = key.text();
    if (plain.isEmpty() || (key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        int k = key.key();
        if (k >= Qt::Key_Space && k <= 0xFFFF && QChar(k).isPrint()) {
            QChar c(k);
            plain = c.isLetter() && !(key.modifiers() & Qt::ShiftModifier) ? c.toLower() : c;
        }
    }
    event.charactersIgnoringModifiers = plain.toStdString();
    event.isARepeat = key.isAutoRepeat();
    event.native.key = key.key();
    event.native.modifiers = (unsigned)key.modifiers();
    event.native.text = key.text().toStdString();
    event.native.scanCode = key.nativeScanCode();
    event.native.virtualKey = key.nativeVirtualKey();
    event.native.nativeModifiers = key.nativeModifiers();
    event.native.autoRepeat = key.isAutoRepeat();
    event.native.release = release;
    return event;
}

unsigned CocoaModifiers(Qt::KeyboardModifiers modifiers)
{
    unsigned flags = 0;
    if (modifiers & Qt::ShiftModifier)
        flags |= kEventModifierShift;
    if (modifiers & Qt::ControlModifier)
        flags |= kEventModifierCommand;
    if (modifiers & Qt::AltModifier)
        flags |= kEventModifierOption;
    if (modifiers & Qt::MetaModifier)
        flags |= kEventModifierControl;
    return flags;
}

int QtModifiers(unsigned flags)
{
    int modifiers = 0;
    if (flags & kEventModifierCommand)
        modifiers |= Qt::CTRL;
    if (flags & kEventModifierOption)
        modifiers |= Qt::ALT;
    if (flags & kEventModifierControl)
        modifiers |= Qt::META;
    if (flags & kEventModifierShift)
        modifiers |= Qt::SHIFT;
    return modifiers;
}

bool KeyHandedOn()
{
    return gHandingOn;
}

bool HandOnKey(QWidget* target, const Event& event)
{
    if (!target)
        return false;
    QKeyEvent key(event.native.release ? QEvent::KeyRelease : QEvent::KeyPress, event.native.key,
                  Qt::KeyboardModifiers(event.native.modifiers), event.native.scanCode, event.native.virtualKey,
                  event.native.nativeModifiers, QString::fromStdString(event.native.text), event.native.autoRepeat);
    bool before = gHandingOn;
    gHandingOn = true;
    QCoreApplication::sendEvent(target, &key);
    gHandingOn = before;
    return key.isAccepted();
}

namespace {

// The views around the view, from the outermost inwards (the view itself left out), until one
// takes the key.
bool OfferToEnclosingViews(View* view, const Event& event)
{
    std::vector<View*> enclosing;
    for (View* up = view ? view->Superview() : nullptr; up; up = up->Superview()) {
        up->Retain();
        enclosing.push_back(up);
    }
    bool used = false;
    for (auto at = enclosing.rbegin(); at != enclosing.rend() && !used; ++at)
        used = !(*at)->IsHidden() && (*at)->PerformKeyEquivalent(event);
    for (View* up : enclosing)
        up->Release();
    return used;
}

} // namespace

bool WindowFilterKey(QObject* target, QEvent* event)
{
    if (gHandingOn || (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride))
        return false;
    auto* widget = qobject_cast<QWidget*>(target);
    QWidget* top = widget ? widget->window() : nullptr;
    Window* owner = WindowWidgetAccess::Owner(top);
    if (!owner)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // A modifier key alone is no key equivalent: it goes to the view as a change of the flags.
    if (ModifierFlagOfQtKey(key->key()))
        return false;
    if (event->type() == QEvent::ShortcutOverride) {
        // The window's own order runs on the key press: the toolkit's shortcuts never fire.
        event->accept();
        return true;
    }
    // Only the first stop of the key's way through the widgets asks.
    if (widget != QApplication::focusWidget() && widget != top && QApplication::focusWidget())
        return false;
    auto* combo = qobject_cast<QComboBox*>(widget);
    bool textInput = qobject_cast<QLineEdit*>(widget) || qobject_cast<QTextEdit*>(widget) ||
                     qobject_cast<QPlainTextEdit*>(widget) || (combo && combo->isEditable());
    Event cocoa = KeyEventFromQt(*key);
    cocoa.window = owner;
    CurrentEventScope current(cocoa);
    // Text being typed goes straight to the text: only keys with Command, Option or Control are
    // key equivalents there. The views that enclose the text still see its other keys first, as
    // Cocoa offers a key to a view before its subviews (an up-down input steps on the arrow keys
    // of its field).
    if (textInput && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
        return OfferToEnclosingViews(ViewOfWidget(widget), cocoa);
    owner->Retain();
    bool used = owner->PerformKeyEquivalent(cocoa);
    owner->Release();
    // Then the menu bar's key equivalents.
    if (!used)
        if (Menu* bar = Application::MainMenu()) {
            bar->Retain();
            used = bar->PerformKeyEquivalent(cocoa);
            bar->Release();
        }
    return used;
}


Window* WindowOfWidget(QWidget* top)
{
    return WindowWidgetAccess::Owner(top);
}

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
    // Tips: never activated, so showing one leaves the key window key.
    if (panel && (mask & kWindowStyleNonactivatingPanel))
        return Qt::ToolTip | Qt::FramelessWindowHint;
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

namespace {

// Changing a widget's flags hides it: show it again. A shown window that keeps its parent and
// its kind (only its buttons or its staying on top change) takes the new hints where it is: hiding
// and showing it again at once can lose it on screen, where a busy window manager still handles
// the hiding when the new showing arrives.
void SetWidgetFlags(QWidget* widget, Qt::WindowFlags flags, QWidget* parent)
{
    if (flags == widget->windowFlags() && parent == widget->parentWidget())
        return;
    bool wasVisible = widget->isVisible();
    QWindow* handle = widget->windowHandle();
    if (wasVisible && handle && widget->isWindow() && parent == widget->parentWidget() &&
        (flags & Qt::WindowType_Mask) == (widget->windowFlags() & Qt::WindowType_Mask)) {
        widget->overrideWindowFlags(flags);
        handle->setFlags(flags);
        return;
    }
    widget->setParent(parent, flags);
    if (wasVisible)
        widget->show();
}

} // namespace

Window::Window(const Rect& contentRect, unsigned mask, bool isPanel)
    : widget(new Widget(this, FlagsFor(mask, isPanel))), styleMask(mask), panel(isPanel)
{
    frame = FrameRectForContentRect(contentRect);
    widget->setFocusPolicy(Qt::StrongFocus);
    if (isPanel && (mask & kWindowStyleNonactivatingPanel))
        widget->setAttribute(Qt::WA_ShowWithoutActivating);
    ApplyGeometry();
}

Window::~Window()
{
    // Child windows live on: their widgets must not go with this one.
    while (!children.empty())
        RemoveChildWindow(children.back());
    if (parentWindow)
        parentWindow->RemoveChildWindow(this);
    SetToolbar(nullptr);
    SetMenuBar(nullptr, "");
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
    Qt::WindowFlags flags = FlagsFor(mask, panel);
    if (level > kNormalWindowLevel)
        flags |= Qt::WindowStaysOnTopHint;
    SetWidgetFlags(widget, flags, widget->parentWidget());
    ApplyParentWindow();
    ApplyGeometry();
}

std::string Window::Title() const
{
    return widget->windowTitle().toStdString();
}

void Window::SetTitle(const std::string& title)
{
    widget->setWindowTitle(QString::fromStdString(title));
}

void Window::SetTitleWithRepresentedFilename(const std::string& path)
{
    const QString file = QString::fromStdString(path);
    widget->setWindowFilePath(file);
    QString name = file;
    while (name.size() > 1 && name.endsWith('/'))
        name.chop(1);
    const qsizetype slash = name.lastIndexOf('/');
    if (slash >= 0 && name.size() > 1)
        name = name.mid(slash + 1);
    widget->setWindowTitle(name);
}

std::string Window::RepresentedFilename() const
{
    return widget->windowFilePath().toStdString();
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
    return ContentRectForFrameRect(frameRect, styleMask);
}

Rect Window::ContentRectForFrameRect(const Rect& frameRect, unsigned mask)
{
    double band = (mask & kWindowStyleTitled) ? gTitleBandHeight : 0;
    return MakeRect(frameRect.origin.x, frameRect.origin.y, frameRect.size.width, frameRect.size.height - band);
}

Rect Window::FrameRectForContentRect(const Rect& contentRect) const
{
    double band = (styleMask & kWindowStyleTitled) ? gTitleBandHeight : 0;
    return MakeRect(contentRect.origin.x, contentRect.origin.y, contentRect.size.width, contentRect.size.height + band);
}

namespace {

// The band's spacing is the toolbar's own, not the desktop style's: the tool bar takes its margins
// and item spacing from its style (margins set on it directly are reset), so the style answers
// them. Margin: frame width plus item margin.
class ToolbarBandStyle : public QProxyStyle {
public:
    ToolbarBandStyle() : QProxyStyle(QApplication::style()->name()) {}
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
    {
        switch (metric) {
        case PM_ToolBarFrameWidth:
            return 0;
        case PM_ToolBarItemMargin:
            return (int)Window::kToolbarMarginY;
        case PM_ToolBarItemSpacing:
            return (int)Window::kToolbarItemSpacing;
        default:
            return QProxyStyle::pixelMetric(metric, option, widget);
        }
    }
};

} // namespace

// The band of a toolbar at the top of the client area.
class Window::ToolbarBand : public QToolBar {
public:
    explicit ToolbarBand(QWidget* parent) : QToolBar(parent)
    {
        setMovable(false);
        setFloatable(false);
        setStyle(ApplicationOwnedStyle<ToolbarBandStyle>());
    }

    // Takes the item views out (they belong to their items), then every place of the band.
    void Empty()
    {
        for (auto& place : places)
            if (place.view)
                if (QWidget* inner = WidgetOf(place.view)) {
                    inner->hide();
                    inner->setParent(nullptr);
                }
        const QList<QAction*> held = actions();
        for (QAction* action : held) {
            removeAction(action);
            delete action; // with the holder widget it shows
        }
        places.clear();
    }

    struct Place {
        const ToolbarItem* item;
        View* view;
        QWidget* holder;
    };
    std::vector<Place> places;
};

// The menu bar inside the window: it shows the top-level items of the menu bar's menu and follows
// the items added to it or taken out of it.
class Window::MenuBarBand : public QMenuBar {
public:
    MenuBarBand(QWidget* parent, QMenu* menu, const QString& firstTitle)
        : QMenuBar(parent), source(menu), first(new QAction(firstTitle, this))
    {
        setNativeMenuBar(false);
        menu->installEventFilter(this);
        Sync();
    }
    ~MenuBarBand() override
    {
        if (source)
            source->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == source && (event->type() == QEvent::ActionAdded || event->type() == QEvent::ActionRemoved ||
                                  event->type() == QEvent::ActionChanged))
            QMetaObject::invokeMethod(this, [this] { Sync(); }, Qt::QueuedConnection);
        return QMenuBar::eventFilter(watched, event);
    }

public:
    // The bar holds the source's actions, the first one under the application's title.
    void Sync()
    {
        if (!source)
            return;
        const QList<QAction*> wanted = source->actions();
        QList<QAction*> shown;
        for (int i = 0; i < wanted.size(); i++) {
            if (i == 0) {
                first->setMenu(wanted[0]->menu());
                first->setVisible(wanted[0]->isVisible());
                first->setEnabled(wanted[0]->isEnabled());
                shown.append(first);
            } else {
                shown.append(wanted[i]);
            }
        }
        if (shown == actions())
            return;
        for (QAction* action : actions())
            removeAction(action);
        addActions(shown);
    }

    QPointer<QMenu> source;
    QAction* first;
};

void Window::SetMenuBar(Menu* menu, const std::string& firstTitle)
{
    if (menu)
        menu->Retain();
    delete menuBar;
    menuBar = nullptr;
    if (menuBarModel)
        menuBarModel->Release();
    menuBarModel = menu;
    if (menu)
        if (QMenu* source = MenuWidgetOf(*menu)) {
            menuBar = new MenuBarBand(widget, source, QString::fromStdString(MenuItem::WidgetTitle(firstTitle)));
            menuBar->show();
        }
    ApplyGeometry();
}

std::vector<std::string> Window::MenuBarTitles() const
{
    std::vector<std::string> titles;
    if (!menuBar)
        return titles;
    menuBar->Sync();
    for (QAction* action : menuBar->actions())
        if (action->isVisible())
            titles.push_back(action->text().toStdString());
    return titles;
}

int Window::MenuBarPixels() const
{
    return menuBar ? menuBar->sizeHint().height() : 0;
}

void Window::SetToolbarHeight(double points)
{
    toolbarHeight = points > 0 ? points : 0;
    if (toolbarHeight > 0 && !toolbar)
        toolbar = new ToolbarBand(widget);
    if (toolbar)
        toolbar->setVisible(toolbarHeight > 0);
    PlaceContentView();
}

void Window::SetToolbar(Toolbar* value)
{
    if (value == toolbarModel)
        return;
    if (value)
        value->Retain();
    if (toolbarModel) {
        if (toolbar)
            toolbar->Empty();
        toolbarModel->window = nullptr;
        toolbarModel->Release();
    }
    toolbarModel = value;
    if (toolbarModel) {
        if (Window* earlier = toolbarModel->window)
            earlier->SetToolbar(nullptr);
        toolbarModel->window = this;
        if (toolbarModel->items.empty() && toolbarModel->delegate) {
            std::vector<std::string> identifiers = toolbarModel->delegate->DefaultItemIdentifiers(*toolbarModel);
            for (size_t i = 0; i < identifiers.size(); i++)
                toolbarModel->InsertItemWithItemIdentifier(identifiers[i], (int)i);
        }
    }
    ToolbarChanged();
}

void Window::ToolbarChanged()
{
    if (!toolbarModel) {
        SetToolbarHeight(0);
        return;
    }
    if (!toolbar)
        toolbar = new ToolbarBand(widget);
    toolbar->Empty();
    double tallest = 0;
    for (ToolbarItem* item : toolbarModel->Items()) {
        const std::string& id = item->ItemIdentifier();
        if (id == kToolbarSeparatorItemIdentifier) {
            toolbar->addSeparator();
            continue;
        }
        QWidget* holder = new QWidget;
        if (id == kToolbarFlexibleSpaceItemIdentifier) {
            holder->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        } else {
            Size size = item->MaxSize();
            holder->setFixedSize((int)std::lround(size.width), (int)std::lround(size.height));
            tallest = std::max(tallest, size.height);
            if (QWidget* inner = WidgetOf(item->GetView())) {
                inner->setParent(holder);
                inner->move(0, 0);
                inner->setVisible(!item->GetView()->IsHidden());
            }
        }
        toolbar->addWidget(holder);
        toolbar->places.push_back(ToolbarBand::Place{item, item->GetView(), holder});
    }
    double band = toolbarModel->IsVisible() ? tallest + 2 * kToolbarMarginY : 0;
    toolbarHeight = band;
    toolbar->setVisible(band > 0);
    PlaceContentView();
}

Rect Window::ToolbarItemFrame(const ToolbarItem* item) const
{
    if (!toolbar || !toolbarModel || !toolbarModel->IsVisible())
        return Rect{};
    toolbar->layout()->activate();
    for (const auto& place : toolbar->places)
        if (place.item == item && !place.holder->isHidden()) {
            QRect r = place.holder->geometry();
            return MakeRect(r.x(), r.y(), r.width(), r.height());
        }
    return Rect{};
}

void Window::ApplyGeometry()
{
    QRect client = QtRectFromCocoa(ContentRectForFrameRect(frame));
    // The menu bar lies above the frame's client part, as a title bar would.
    const int menuBand = MenuBarPixels();
    client.adjust(0, -menuBand, 0, 0);
    widget->setGeometry(client);
    if (!(styleMask & kWindowStyleResizable)) {
        widget->setFixedSize(client.size());
    } else {
        double band = (styleMask & kWindowStyleTitled) ? gTitleBandHeight : 0;
        widget->setMinimumSize((int)std::ceil(minSize.width),
                               std::max(0, (int)std::ceil(minSize.height - band)) + menuBand);
        widget->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
    PlaceContentView();
}

void Window::PlaceContentView()
{
    QRect client = widget->geometry();
    const int menuBand = MenuBarPixels();
    if (menuBar)
        menuBar->setGeometry(0, 0, client.width(), menuBand);
    client.adjust(0, menuBand, 0, 0);
    int band = toolbar ? (int)std::lround(toolbarHeight) : 0;
    if (toolbar)
        toolbar->setGeometry(0, menuBand, client.width(), band);
    if (!contentView)
        return;
    Rect content = ContentRectForFrameRect(frame);
    Rect placed = MakeRect(0, 0, content.size.width, std::max(0.0, content.size.height - toolbarHeight));
    bool changed = !(contentView->frame == placed);
    contentView->frame = placed;
    if (QWidget* inner = WidgetOf(contentView))
        inner->setGeometry(0, menuBand + band, client.width(), std::max(0, client.height() - band));
    if (changed)
        cf::NotificationCenter::Default().Post(kViewFrameDidChangeNotification, contentView);
}

Rect Window::ConvertRectToScreen(const Rect& rect) const
{
    return MakeRect(rect.origin.x + frame.origin.x, rect.origin.y + frame.origin.y, rect.size.width, rect.size.height);
}

Rect Window::ConvertRectFromScreen(const Rect& rect) const
{
    return MakeRect(rect.origin.x - frame.origin.x, rect.origin.y - frame.origin.y, rect.size.width, rect.size.height);
}

Rect Window::ConstrainFrameRect(const Rect& frameRect, const Screen& screen)
{
    Rect out = frameRect;
    const Rect& visible = screen.visibleFrame;
    if (out.size.height > visible.size.height) {
        out.size.height = visible.size.height;
        out.origin.y = visible.origin.y;
    }
    if (out.MaxY() > visible.MaxY())
        out.origin.y = visible.MaxY() - out.size.height;
    return out;
}

void Window::SetMinSize(const Size& size)
{
    minSize = size;
    ApplyGeometry();
}

unsigned Window::OcclusionState() const
{
    QWindow* handle = widget->windowHandle();
    return handle && handle->isExposed() ? kWindowOcclusionStateVisible : 0;
}

void Window::SetIgnoresMouseEvents(bool ignore)
{
    widget->setAttribute(Qt::WA_TransparentForMouseEvents, ignore);
}

void Window::SetFrame(const Rect& value, bool display)
{
    bool resized = value.size.width != frame.size.width || value.size.height != frame.size.height;
    frame = value;
    ApplyGeometry();
    if (display && widget->isVisible())
        widget->update();
    if (resized && delegate) {
        Retain();
        delegate->WindowDidResize(*this);
        Release();
    }
}

void Window::OutsideGeometryChanged()
{
    if (outsideGeometryPending)
        return;
    outsideGeometryPending = true;
    Retain();
    cf::RunLoop::Post([this] {
        outsideGeometryPending = false;
        TakeOutsideGeometry();
        Release();
    });
}

void Window::TakeOutsideGeometry()
{
    if (!widget->isVisible())
        return;
    if (widget->windowState() & Qt::WindowMaximized) {
        // Zoomed here, or refused: the frame is the program's either way.
        widget->setWindowState(widget->windowState() & ~Qt::WindowMaximized);
        Zoom();
        ApplyGeometry();
        return;
    }
    QRect now = widget->geometry().adjusted(0, MenuBarPixels(), 0, 0);
    QRect before = QtRectFromCocoa(ContentRectForFrameRect(frame));
    if (now == before)
        return;
    Rect proposed = FrameRectForContentRect(CocoaRectFromQt(QRectF(now)));
    // Never below the smallest size: the edge the user holds gives way, the other stays.
    bool clamped = false;
    if (proposed.size.width < minSize.width) {
        if (now.left() != before.left())
            proposed.origin.x = proposed.MaxX() - minSize.width;
        proposed.size.width = minSize.width;
        clamped = true;
    }
    if (proposed.size.height < minSize.height) {
        if (now.bottom() != before.bottom())
            proposed.origin.y = proposed.MaxY() - minSize.height;
        proposed.size.height = minSize.height;
        clamped = true;
    }
    if (proposed.size.width == frame.size.width && proposed.size.height == frame.size.height) {
        // A move only.
        frame.origin = proposed.origin;
        if (clamped)
            ApplyGeometry();
        return;
    }
    Retain();
    if (delegate) {
        Size size = delegate->WindowWillResize(*this, proposed.size);
        // The top edge stays where the user left it.
        proposed.origin.y += proposed.size.height - size.height;
        proposed.size = size;
    }
    frame = proposed;
    ApplyGeometry();
    if (delegate)
        delegate->WindowDidResize(*this);
    Release();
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
    if (QWidget* inner = WidgetOf(view)) {
        inner->setParent(widget);
        inner->setVisible(!view->hidden);
    }
    PlaceContentView();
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

void Window::OrderFrontRegardless()
{
    widget->show();
    widget->raise();
}

void Window::SetLevel(int value)
{
    if (value == level)
        return;
    level = value;
    Qt::WindowFlags flags = widget->windowFlags();
    if (level > kNormalWindowLevel)
        flags |= Qt::WindowStaysOnTopHint;
    else
        flags &= ~Qt::WindowStaysOnTopHint;
    SetWidgetFlags(widget, flags, widget->parentWidget());
    ApplyParentWindow();
    // A modal panel is modal from its first showing on: the window system only takes a
    // window's modality when it shows it, and hiding and showing a shown window again at once
    // can lose it on screen.
    if (!widget->isVisible())
        widget->setWindowModality(level == kModalPanelWindowLevel ? Qt::ApplicationModal : Qt::NonModal);
}

void Window::AddChildWindow(Window* child)
{
    if (!child || child == this || child->parentWindow == this)
        return;
    if (child->parentWindow)
        child->parentWindow->RemoveChildWindow(child);
    children.push_back(child);
    child->parentWindow = this;
    child->ApplyParentWindow();
}

void Window::RemoveChildWindow(Window* child)
{
    auto found = std::find(children.begin(), children.end(), child);
    if (found == children.end())
        return;
    children.erase(found);
    child->parentWindow = nullptr;
    child->ApplyParentWindow();
}

void Window::ApplyParentWindow()
{
    QWidget* wanted = parentWindow ? parentWindow->widget : nullptr;
    QWindow* handle = widget->windowHandle();
    QWindow* wantedHandle = wanted ? wanted->windowHandle() : nullptr;
    if (widget->parentWidget() == wanted) {
        if (handle && (wantedHandle || !wanted))
            handle->setTransientParent(wantedHandle);
        return;
    }
    // A transient child of the parent's widget stays above it. Giving a shown widget a parent
    // would hide and show it at once, which the window system can lose: a shown window only
    // takes the parent as its transient one (the window system's hint follows at its next
    // showing).
    if (widget->isVisible() && wanted && !widget->parentWidget() && handle) {
        handle->setTransientParent(wantedHandle);
        return;
    }
    SetWidgetFlags(widget, widget->windowFlags(), wanted);
}

bool Window::IsMiniaturized() const
{
    return widget->isMinimized();
}

void Window::Miniaturize()
{
    widget->setWindowState(widget->windowState() | Qt::WindowMinimized);
    if (!widget->isVisible())
        return;
    widget->showMinimized();
}

void Window::Deminiaturize()
{
    widget->setWindowState(widget->windowState() & ~Qt::WindowMinimized);
}

bool Window::IsZoomed() const
{
    return zoomed;
}

void Window::Zoom()
{
    Rect target = frameBeforeZoom;
    if (!zoomed) {
        Screen screen;
        if (!GetScreen(screen))
            return;
        target = screen.visibleFrame;
    }
    if (delegate && !delegate->WindowShouldZoom(*this, target))
        return;
    if (!zoomed)
        frameBeforeZoom = frame;
    zoomed = !zoomed;
    SetFrame(target, true);
}

void Window::ToggleFullScreen()
{
    if (styleMask & kWindowStyleFullScreen) {
        if (delegate)
            delegate->WindowWillExitFullScreen(*this);
        styleMask &= ~kWindowStyleFullScreen;
        widget->setWindowState(widget->windowState() & ~Qt::WindowFullScreen);
        SetFrame(frameBeforeFullScreen, true);
        if (delegate)
            delegate->WindowDidExitFullScreen(*this);
        return;
    }
    Screen screen;
    if (!GetScreen(screen))
        return;
    if (delegate)
        delegate->WindowWillEnterFullScreen(*this);
    frameBeforeFullScreen = frame;
    styleMask |= kWindowStyleFullScreen;
    SetFrame(screen.frame, true);
    widget->setWindowState(widget->windowState() | Qt::WindowFullScreen);
    if (delegate)
        delegate->WindowDidEnterFullScreen(*this);
}

void Window::PerformClose()
{
    // As the close box: the window system's close request, which asks the delegate.
    widget->close();
}

bool Window::PerformKeyEquivalent(const Event& event)
{
    std::function<bool(View*)> offer = [&](View* view) -> bool {
        if (!view || view->IsHidden())
            return false;
        if (view->PerformKeyEquivalent(event))
            return true;
        // A copy: a view that takes the key may change the tree.
        std::vector<View*> subviews = view->Subviews();
        for (View* sub : subviews)
            if (offer(sub))
                return true;
        return false;
    };
    return offer(contentView);
}

void Window::Close()
{
    widget->hide();
    if (releasedWhenClosed) {
        releasedWhenClosed = false;
        Release();
    }
    Application::WindowDidClose();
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
    // A view that refuses leaves the window itself first responder.
    if (view && !view->BecomeFirstResponder())
        firstResponder = nullptr;
    NativeWidget* focus = firstResponder ? firstResponder->FocusNative() : nullptr;
    if (QWidget* inner = focus ? focus->widget.data() : nullptr)
        inner->setFocus(Qt::OtherFocusReason);
    else
        widget->setFocus(Qt::OtherFocusReason);
    return firstResponder == view;
}

void Window::SelectNextKeyView()
{
    std::function<View*(View*)> first = [&](View* view) -> View* {
        if (!view || view->IsHidden())
            return nullptr;
        if (view->CanBecomeKeyView())
            return view;
        for (View* sub : view->Subviews())
            if (View* found = first(sub))
                return found;
        return nullptr;
    };
    // The loop is that of the controls inside the content view: the content view itself (which
    // takes the focus when it carries key handling of its own) only for a window without them.
    View* next = nullptr;
    if (contentView && !contentView->IsHidden())
        for (View* sub : contentView->Subviews())
            if ((next = first(sub)))
                break;
    if (!next)
        next = first(contentView);
    if (next)
        MakeFirstResponder(next);
}

void Window::SelectKeyViewFollowingView(View* view)
{
    SelectKeyViewBeside(view, 1);
}

void Window::SelectKeyViewPrecedingView(View* view)
{
    SelectKeyViewBeside(view, -1);
}

void Window::SelectKeyViewBeside(View* view, int step)
{
    std::vector<View*> loop;
    std::function<void(View*)> walk = [&](View* at) {
        if (!at || at->IsHidden())
            return;
        if (at == view || (at->CanBecomeKeyView() && (!at->HasEnabledState() || at->IsEnabled())))
            loop.push_back(at);
        for (View* sub : at->Subviews())
            walk(sub);
    };
    walk(contentView);
    auto found = std::find(loop.begin(), loop.end(), view);
    if (found == loop.end() || loop.size() < 2)
        return;
    size_t count = loop.size();
    size_t at = (size_t)(found - loop.begin());
    MakeFirstResponder(loop[(at + count + (size_t)(step > 0 ? 1 : count - 1)) % count]);
}

} // namespace appkit
