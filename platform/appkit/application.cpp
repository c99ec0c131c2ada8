#include "platform/appkit/application.h"

#include <QApplication>
#include <QEventLoop>
#include <QFont>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QLocale>
#include <QStyleFactory>
#include <QTranslator>
#include <QWidget>
#include <cstdlib>
#include <unistd.h>
#include <vector>

#include "platform/appkit/window.h"
#include "platform/corefoundation/notificationcenter.h"
#include "platform/corefoundation/runloop.h"
#include "window_p.h"

namespace appkit {

namespace {

bool gTranslationLoaded = false;

// The window's key equivalents come before the focused widget, for every key of the application.
class KeyFilter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* target, QEvent* event) override { return WindowFilterKey(target, event); }
};

// The application's activity, told to the notification centre once per change.
void WatchActivity(QApplication* app)
{
    static bool active = false;
    QObject::connect(app, &QGuiApplication::applicationStateChanged, app, [](Qt::ApplicationState state) {
        bool now = state == Qt::ApplicationActive;
        if (now == active)
            return;
        active = now;
        cf::NotificationCenter& centre = cf::NotificationCenter::Default();
        if (now) {
            centre.Post(kApplicationWillBecomeActiveNotification, nullptr);
            centre.Post(kApplicationDidBecomeActiveNotification, nullptr);
        } else {
            centre.Post(kApplicationWillResignActiveNotification, nullptr);
            centre.Post(kApplicationDidResignActiveNotification, nullptr);
        }
    });
}

struct ModalRun {
    Window* window;
    QEventLoop* loop;
};
std::vector<ModalRun> gModalStack;

bool Named(const char* variable)
{
    const char* value = getenv(variable);
    return value && *value;
}

// The window system when the environment does not name one. Without a display the X11 plugin
// would end the process, so offscreen is the fallback.
const char* ChoosePlatform(bool offscreen)
{
    if (offscreen)
        return "offscreen";
    if (Named("QT_QPA_PLATFORM"))
        return nullptr;
    if (Named("DISPLAY"))
        return "xcb";
    if (Named("WAYLAND_DISPLAY"))
        return "wayland";
    return "offscreen";
}

} // namespace

bool Application::Create(int& argc, char** argv, bool offscreen)
{
    if (QCoreApplication::instance() || gettid() != getpid())
        return false;
    if (const char* platform = ChoosePlatform(offscreen))
        setenv("QT_QPA_PLATFORM", platform, 1);
    auto* app = new QApplication(argc, argv);
    app->setQuitOnLastWindowClosed(false);
    if (QStyle* fusion = QStyleFactory::create("Fusion"))
        QApplication::setStyle(fusion);
    // The desktop's interface font at the system size of 13 points (pixels here).
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(13);
    QApplication::setFont(font);
    auto* translator = new QTranslator(app);
    if (translator->load(QLocale(QLocale::Spanish), "qtbase", "_",
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(translator);
        gTranslationLoaded = true;
    }
    app->installEventFilter(new KeyFilter(app));
    WatchActivity(app);
    cf::RunLoop::Prepare();
    return true;
}

bool Application::Exists()
{
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

bool Application::IsTranslationLoaded()
{
    return gTranslationLoaded;
}

long Application::RunModalForWindow(Window& window)
{
    if (!Exists())
        return kModalAbort;
    QWidget* widget = WindowWidgetOf(window);
    bool wasVisible = widget->isVisible();
    if (wasVisible)
        widget->hide();
    widget->setWindowModality(Qt::ApplicationModal);
    window.MakeKeyAndOrderFront();
    QEventLoop loop;
    gModalStack.push_back(ModalRun{&window, &loop});
    window.Retain();
    long code = loop.exec();
    gModalStack.pop_back();
    // The window may have been closed meanwhile; its widget lives on while retained here.
    QWidget* after = WindowWidgetOf(window);
    if (after)
        after->setWindowModality(Qt::NonModal);
    window.Release();
    return code;
}

void Application::StopModalWithCode(long code)
{
    if (!gModalStack.empty())
        gModalStack.back().loop->exit((int)code);
}

void Application::AbortModal()
{
    StopModalWithCode(kModalAbort);
}

Window* Application::ModalWindow()
{
    return gModalStack.empty() ? nullptr : gModalStack.back().window;
}

int Application::ModalDepth()
{
    return (int)gModalStack.size();
}

} // namespace appkit
