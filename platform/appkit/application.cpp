#include "platform/appkit/application.h"

#include <QApplication>
#include <QEventLoop>
#include <QFont>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QLocale>
#include <QPalette>
#include <QStyleFactory>
#include <QTranslator>
#include <QWidget>
#include <cstdlib>
#include <unistd.h>
#include <algorithm>
#include <vector>

#include "platform/appkit/keyboardlayout.h"
#include "platform/appkit/menu.h"
#include "platform/appkit/window.h"
#include "platform/corefoundation/notificationcenter.h"
#include "platform/corefoundation/runloop.h"
#include "quit_p.h"
#include "window_p.h"

namespace appkit {

namespace {

// Paint events being delivered, the innermost last (a paint may make another widget paint).
int gPaintDepth = 0;

// Counts the paint events while they are delivered, whatever widget they go to.
class NativeApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override
    {
        if (event->type() != QEvent::Paint)
            return QApplication::notify(receiver, event);
        gPaintDepth++;
        struct Leave {
            ~Leave() { gPaintDepth--; }
        } leave;
        return QApplication::notify(receiver, event);
    }
};

bool gTranslationLoaded = false;

// The window's key equivalents come before the focused widget, for every key of the application.
// A change of the keyboard layout (sent to many objects at once) is told once.
class KeyFilter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* target, QEvent* event) override
    {
        if (event->type() == QEvent::KeyboardLayoutChange) {
            if (!layoutChangePending) {
                layoutChangePending = true;
                cf::RunLoop::Post([this] {
                    layoutChangePending = false;
                    cf::NotificationCenter::Default().Post(kSelectedKeyboardInputSourceChangedNotification, nullptr);
                });
            }
            return false;
        }
        return WindowFilterKey(target, event);
    }

private:
    bool layoutChangePending = false;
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

// One entry of the modal stack: a run's nested loop, or a session (no loop) with its code once
// stopped.
struct ModalRun {
    Window* window;
    QEventLoop* loop;
    bool stopped = false;
    long code = 0;
};
std::vector<ModalRun*> gModalStack;

Menu* gMainMenu = nullptr;
const Event* gCurrentEvent = nullptr;

// Shows the window application-modal and makes it key. A modal panel shown already is modal
// since its showing; another shown window must be hidden first for the modality to take.
void ShowModal(Window& window)
{
    QWidget* widget = WindowWidgetOf(window);
    if (widget->windowModality() != Qt::ApplicationModal) {
        if (widget->isVisible())
            widget->hide();
        widget->setWindowModality(Qt::ApplicationModal);
    }
    window.MakeKeyAndOrderFront();
}

// The window system lets the other windows take input again only when a modal window is hidden
// while still modal: a window still shown when its run ends (a run stops before its window
// closes) leaves the modality hidden, then comes back as an ordinary window. Changing the
// modality of a shown window would leave every other window blocked for good.
void EndModality(Window& window)
{
    QWidget* widget = WindowWidgetOf(window);
    if (!widget || widget->windowModality() == Qt::NonModal)
        return;
    bool shown = widget->isVisible();
    if (shown)
        widget->hide();
    widget->setWindowModality(Qt::NonModal);
    if (!shown)
        return;
    // Back without taking the focus: the window it ran over has it again.
    bool quiet = widget->testAttribute(Qt::WA_ShowWithoutActivating);
    widget->setAttribute(Qt::WA_ShowWithoutActivating, true);
    widget->show();
    widget->setAttribute(Qt::WA_ShowWithoutActivating, quiet);
}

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
    // On X the window's repaints are small (the meters, the elapsed time ten times a second):
    // sent over the connection, they cost less than through shared memory, whose every flush
    // waits for the server's round trip (two wake-ups, of this thread and of the X event
    // thread). A value the environment gives is kept.
    setenv("QT_XCB_NO_MITSHM", "1", 0);
    auto* app = new NativeApplication(argc, argv);
    app->setQuitOnLastWindowClosed(false);
    if (QStyle* fusion = QStyleFactory::create("Fusion"))
        QApplication::setStyle(fusion);
    // Without a desktop theme a disabled field keeps the base colour of an enabled one and looks
    // as if it took typing: it gets the window's colour, as the desktop themes give it.
    QPalette palette = QApplication::palette();
    if (palette.color(QPalette::Disabled, QPalette::Base) == palette.color(QPalette::Active, QPalette::Base)) {
        palette.setColor(QPalette::Disabled, QPalette::Base, palette.color(QPalette::Active, QPalette::Window));
        QApplication::setPalette(palette);
    }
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

bool Application::IsDrawing()
{
    return gPaintDepth > 0;
}

bool Application::Exists()
{
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

bool Application::IsTranslationLoaded()
{
    return gTranslationLoaded;
}

void Application::SetName(const char* name)
{
    if (QCoreApplication::instance() && name && name[0])
        QCoreApplication::setApplicationName(QString::fromUtf8(name));
}

std::string Application::Name()
{
    return QCoreApplication::instance() ? QCoreApplication::applicationName().toStdString() : std::string();
}

void AbortModalRuns()
{
    for (auto it = gModalStack.rbegin(); it != gModalStack.rend(); ++it) {
        ModalRun* run = *it;
        if (run->loop) {
            run->loop->exit((int)Application::kModalAbort);
        } else {
            run->stopped = true;
            run->code = Application::kModalAbort;
        }
    }
}

long Application::RunModalForWindow(Window& window)
{
    // Nothing waits for a person once the system asked to quit.
    if (!Exists() || QuitRequested())
        return kModalAbort;
    window.Retain();
    ShowModal(window);
    QEventLoop loop;
    ModalRun run{&window, &loop};
    gModalStack.push_back(&run);
    long code = loop.exec();
    gModalStack.erase(std::find(gModalStack.begin(), gModalStack.end(), &run));
    // The window may have been closed meanwhile; its widget lives on while retained here.
    EndModality(window);
    window.Release();
    return code;
}

void Application::StopModalWithCode(long code)
{
    if (gModalStack.empty())
        return;
    ModalRun* top = gModalStack.back();
    if (top->loop) {
        top->loop->exit((int)code);
        return;
    }
    top->stopped = true;
    top->code = code;
}

void Application::AbortModal()
{
    StopModalWithCode(kModalAbort);
}

Window* Application::ModalWindow()
{
    return gModalStack.empty() ? nullptr : gModalStack.back()->window;
}

int Application::ModalDepth()
{
    return (int)gModalStack.size();
}

Application::ModalSession Application::BeginModalSession(Window& window)
{
    if (!Exists())
        return nullptr;
    window.Retain();
    ShowModal(window);
    auto* run = new ModalRun{&window, nullptr};
    if (QuitRequested()) {
        run->stopped = true;
        run->code = kModalAbort;
    }
    gModalStack.push_back(run);
    return run;
}

long Application::RunModalSession(ModalSession session)
{
    auto* run = static_cast<ModalRun*>(session);
    if (!run || std::find(gModalStack.begin(), gModalStack.end(), run) == gModalStack.end())
        return kModalAbort;
    if (!run->stopped) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        // A handler of that pass may have ended the session: the run is gone then.
        if (std::find(gModalStack.begin(), gModalStack.end(), run) == gModalStack.end())
            return kModalAbort;
    }
    return run->stopped ? run->code : kModalContinue;
}

void Application::EndModalSession(ModalSession session)
{
    auto* run = static_cast<ModalRun*>(session);
    auto found = std::find(gModalStack.begin(), gModalStack.end(), run);
    if (!run || found == gModalStack.end())
        return;
    gModalStack.erase(found);
    EndModality(*run->window);
    run->window->Release();
    delete run;
}

namespace {

Menu* gServicesMenu = nullptr;
Menu* gWindowsMenu = nullptr;
Menu* gHelpMenu = nullptr;

// The slot retains the menu and releases the one it held.
void Hold(Menu*& slot, Menu* menu)
{
    if (menu == slot)
        return;
    if (menu)
        menu->Retain();
    if (slot)
        slot->Release();
    slot = menu;
}

// The item that holds the menu shows or hides by what the menu is now.
void RefreshHolder(Menu* menu)
{
    Menu* above = menu ? menu->Supermenu() : nullptr;
    if (MenuItem* holder = above ? above->ItemAt(above->IndexOfItemWithSubmenu(menu)) : nullptr)
        holder->SetHidden(holder->IsHidden());
}

} // namespace

void Application::SetMainMenu(Menu* menu)
{
    Hold(gMainMenu, menu);
}

Menu* Application::MainMenu()
{
    return gMainMenu;
}

void Application::SetServicesMenu(Menu* menu)
{
    Menu* before = gServicesMenu;
    if (before)
        before->Retain();
    Hold(gServicesMenu, menu);
    RefreshHolder(before);
    RefreshHolder(menu);
    if (before)
        before->Release();
}

Menu* Application::ServicesMenu()
{
    return gServicesMenu;
}

void Application::SetWindowsMenu(Menu* menu)
{
    Hold(gWindowsMenu, menu);
}

Menu* Application::WindowsMenu()
{
    return gWindowsMenu;
}

void Application::SetHelpMenu(Menu* menu)
{
    Hold(gHelpMenu, menu);
}

Menu* Application::HelpMenu()
{
    return gHelpMenu;
}

const Event* Application::CurrentEvent()
{
    return gCurrentEvent;
}

Window* Application::KeyWindow()
{
    QWidget* active = QApplication::activeWindow();
    return active ? WindowOfWidget(active) : nullptr;
}

CurrentEventScope::CurrentEventScope(const Event& event) : before(gCurrentEvent)
{
    gCurrentEvent = &event;
}

CurrentEventScope::~CurrentEventScope()
{
    gCurrentEvent = before;
}

} // namespace appkit
