#include "support/ui.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

#include "appkit/nativewidget_p.h"
#include "appkit/window_p.h"
#include "platform/appkit/application.h"
#include "platform/appkit/textfield.h"
#include "platform/appkit/window.h"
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

std::string ScreenCasePlatform(const std::string& screenCase)
{
    return "offscreen:configfile=" KELVARO_TEST_SCREENS_DIR "/" + screenCase + ".json";
}

} // namespace ui
