#include "support/ui.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabBar>
#include <QTimer>
#include <QTest>
#include <QWidget>

#include "appkit/nativewidget_p.h"
#include "appkit/window_p.h"
#include "platform/appkit/application.h"
#include "platform/appkit/popupbutton.h"
#include "platform/appkit/tabview.h"
#include "platform/appkit/textfield.h"
#include "platform/appkit/window.h"
#include "platform/appkit/event.h"
#include "platform/appkit/view.h"
#include "platform/corefoundation/runloop.h"

namespace ui {

bool Start()
{
    if (appkit::Application::Exists())
        return true;
    static int argc = 1;
    static char name[] = "kelvaro-test";
    static char* argv[] = {name, nullptr};
    return appkit::Application::Create(argc, argv);
}

void RunPending()
{
    // Work posted by what runs is run too; deferred deletions need their own pass.
    for (int pass = 0; pass < 8; pass++) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

bool WaitExposed(appkit::Window& window)
{
    QWidget* widget = appkit::WindowWidgetOf(window);
    return widget && QTest::qWaitForWindowExposed(widget);
}

void TypeText(appkit::TextField& field, const std::string& text)
{
    auto* edit = static_cast<QLineEdit*>(appkit::WidgetOf(&field));
    if (appkit::Window* window = field.GetWindow())
        window->MakeFirstResponder(&field);
    edit->setFocus(Qt::MouseFocusReason);
    QTest::keyClicks(edit, QString::fromStdString(text));
}

std::string ShownText(appkit::TextField& field)
{
    auto* edit = static_cast<QLineEdit*>(appkit::WidgetOf(&field));
    return edit ? edit->text().toStdString() : std::string();
}

void ClientGeometry(appkit::Window& window, int& x, int& y, int& width, int& height)
{
    QRect client = appkit::WindowWidgetOf(window)->geometry();
    x = client.x();
    y = client.y();
    width = client.width();
    height = client.height();
}

namespace {

QPoint InWindow(appkit::View& view, double x, double y)
{
    QWidget* widget = appkit::WidgetOf(&view);
    return widget->mapTo(widget->window(), QPoint((int)x, (int)y));
}

QWindow* HandleOf(appkit::View& view)
{
    return appkit::WidgetOf(&view)->window()->windowHandle();
}

} // namespace

void MousePress(appkit::View& view, double x, double y)
{
    QTest::mousePress(HandleOf(view), Qt::LeftButton, Qt::KeyboardModifiers(), InWindow(view, x, y));
    RunPending();
}

void MouseRelease(appkit::View& view, double x, double y)
{
    QTest::mouseRelease(HandleOf(view), Qt::LeftButton, Qt::KeyboardModifiers(), InWindow(view, x, y));
    RunPending();
}

void MouseMove(appkit::View& view, double x, double y)
{
    QTest::mouseMove(HandleOf(view), InWindow(view, x, y));
    RunPending();
}

void DoubleClick(appkit::View& view, double x, double y)
{
    QTest::mouseDClick(HandleOf(view), Qt::LeftButton, Qt::KeyboardModifiers(), InWindow(view, x, y));
    RunPending();
}

void RightClick(appkit::View& view, double x, double y)
{
    QTest::mouseClick(HandleOf(view), Qt::RightButton, Qt::KeyboardModifiers(), InWindow(view, x, y));
    RunPending();
}

void KeyClick(appkit::Window& window, unsigned short keyCode, unsigned modifierFlags)
{
    struct {
        unsigned short code;
        Qt::Key key;
        char text;
    } const keys[] = {
        {appkit::kKeyCodeA, Qt::Key_A, 'a'},          {appkit::kKeyCodeZ, Qt::Key_Z, 'z'},
        {appkit::kKeyCodeX, Qt::Key_X, 'x'},          {appkit::kKeyCodeC, Qt::Key_C, 'c'},
        {appkit::kKeyCodeV, Qt::Key_V, 'v'},          {appkit::kKeyCodeQ, Qt::Key_Q, 'q'},
        {appkit::kKeyCodeReturn, Qt::Key_Return, '\r'}, {appkit::kKeyCodeTab, Qt::Key_Tab, '\t'},
        {appkit::kKeyCodeSpace, Qt::Key_Space, ' '},  {appkit::kKeyCodeEscape, Qt::Key_Escape, 0x1b},
        {appkit::kKeyCodeDelete, Qt::Key_Backspace, 0x08}, {appkit::kKeyCodeHome, Qt::Key_Home, 0},
        {appkit::kKeyCodeLeftArrow, Qt::Key_Left, 0},  {appkit::kKeyCodeRightArrow, Qt::Key_Right, 0},
    };
    Qt::Key key = Qt::Key_unknown;
    char text = 0;
    for (const auto& entry : keys)
        if (entry.code == keyCode) {
            key = entry.key;
            text = entry.text;
        }
    Qt::KeyboardModifiers modifiers;
    if (modifierFlags & appkit::kEventModifierShift)
        modifiers |= Qt::ShiftModifier;
    if (modifierFlags & appkit::kEventModifierCommand)
        modifiers |= Qt::ControlModifier;
    if (modifierFlags & appkit::kEventModifierOption)
        modifiers |= Qt::AltModifier;
    if (modifierFlags & appkit::kEventModifierControl)
        modifiers |= Qt::MetaModifier;
    QWidget* top = appkit::WindowWidgetOf(window);
    QWidget* focus = top->focusWidget() ? top->focusWidget() : top;
    QString typed;
    if (text && !(modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
        typed = (modifiers & Qt::ShiftModifier) ? QString(QChar(text)).toUpper() : QString(QChar(text));
    QTest::sendKeyEvent(QTest::KeyAction::Click, focus, key, typed, modifiers);
    RunPending();
}

void PickPullDownItem(appkit::PopUpButton& button, int position)
{
    auto* push = static_cast<QPushButton*>(appkit::WidgetOf(&button));
    QMenu* menu = push->menu();
    // The menu runs its own loop once shown: the pick is made from inside it.
    QTimer::singleShot(0, menu, [menu, position] {
        if (position < 0 || position >= menu->actions().size()) {
            QTest::keyClick(menu, Qt::Key_Escape);
            return;
        }
        QRect item = menu->actionGeometry(menu->actions().at(position));
        QTest::mouseClick(menu, Qt::LeftButton, Qt::KeyboardModifiers(), item.center());
    });
    QTest::mouseClick(push, Qt::LeftButton, Qt::KeyboardModifiers(), push->rect().center());
    RunPending();
}

void ClickTab(appkit::TabView& tabView, int index)
{
    QTabBar* bar = appkit::WidgetOf(&tabView)->findChild<QTabBar*>();
    QTest::mouseClick(bar, Qt::LeftButton, Qt::KeyboardModifiers(), bar->tabRect(index).center());
    RunPending();
}

void SetApplicationActive(bool active)
{
    // The window system's word that the application's state changed.
    emit qApp->applicationStateChanged(active ? Qt::ApplicationActive : Qt::ApplicationInactive);
    RunPending();
}

std::string ScreenCasePlatform(const std::string& screenCase)
{
    return "offscreen:configfile=" KELVARO_TEST_SCREENS_DIR "/" + screenCase + ".json";
}

Picture GrabView(appkit::View& view)
{
    Picture picture;
    QWidget* widget = appkit::WidgetOf(&view);
    if (!widget)
        return picture;
    RunPending();
    QImage image = widget->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    picture.width = image.width();
    picture.height = image.height();
    picture.pixels.reserve((size_t)picture.width * picture.height);
    for (int y = 0; y < picture.height; y++)
        for (int x = 0; x < picture.width; x++)
            picture.pixels.push_back(image.pixel(x, y));
    return picture;
}

} // namespace ui
