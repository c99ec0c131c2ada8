// The application's run, its events and its end.
#include <QApplication>
#include <QGuiApplication>
#include <QSessionManager>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/appkit/application.h"
#include "platform/appkit/window.h"
#include "platform/corefoundation/runloop.h"
#include "quit_p.h"
#include "window_p.h"

namespace appkit {

namespace {

ApplicationDelegate* gDelegate = nullptr;
std::map<std::pair<uint32_t, uint32_t>, AppleEventHandler> gHandlers;
bool gLastWindowCheckPending = false;
bool gTerminating = false;
bool gQuitRequested = false;

// A stop of the run loop is the system asking to quit: whatever waits for a person ends now,
// so that the loop gets back to the application's level and the quit reaches the application.
void QuitRequestedBySystem()
{
    gQuitRequested = true;
    AbortShownAlerts();
    AbortModalRuns();
}

void SendQuit()
{
    AppleEvent quit;
    quit.eventClass = kCoreEventClass;
    quit.eventId = kAEQuitApplication;
    Application::SendAppleEvent(quit);
}

} // namespace

bool QuitRequested()
{
    return gQuitRequested;
}

int AppleEvent::ParamSize(uint32_t key, size_t& size, uint32_t* actualType) const
{
    auto found = params.find(key);
    size = found == params.end() ? 0 : found->second.size();
    if (actualType) {
        auto type = paramTypes.find(key);
        *actualType = found == params.end() ? 0 : type == paramTypes.end() ? typeUTF8Text : type->second;
    }
    return found == params.end() ? errAEDescNotFound : 0;
}

int AppleEvent::ParamText(uint32_t key, std::string& text, uint32_t* actualType) const
{
    text.clear();
    uint32_t type = 0;
    size_t size = 0;
    int error = ParamSize(key, size, &type);
    if (actualType)
        *actualType = type;
    if (error)
        return error;
    // Text comes as text; other data cannot be read as text.
    if (type != typeUTF8Text && type != typeChar && type != typeUnicodeText)
        return errAECoercionFail;
    text = params.find(key)->second;
    return 0;
}

void Application::SetDelegate(ApplicationDelegate* delegate)
{
    gDelegate = delegate;
}

ApplicationDelegate* Application::Delegate()
{
    return gDelegate;
}

void Application::Run()
{
    if (!gDelegate || !cf::RunLoop::IsReady())
        return;
    // The desktop's log-out asks the application to quit, as SIGTERM does.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QObject::connect(app, &QGuiApplication::commitDataRequest, app, [](QSessionManager&) {
            cf::RunLoop::Stop();
        });
    cf::RunLoop::SetStopHandler(QuitRequestedBySystem);
    gDelegate->ApplicationWillFinishLaunching();
    AppleEvent open;
    open.eventClass = kCoreEventClass;
    open.eventId = kAEOpenApplication;
    SendAppleEvent(open);
    gDelegate->ApplicationDidFinishLaunching();
    for (;;) {
        cf::RunLoop::Run();
        // Only a signal stops the application's loop: it asks to quit, and a refusal goes on.
        SendQuit();
        gQuitRequested = false;
    }
}

void Application::Terminate()
{
    if (gTerminating)
        return;
    gTerminating = true;
    if (gDelegate)
        gDelegate->ApplicationWillTerminate();
    fflush(nullptr);
    std::exit(0);
}

void Application::SetAppleEventHandler(uint32_t eventClass, uint32_t eventId, AppleEventHandler handler)
{
    if (handler)
        gHandlers[{eventClass, eventId}] = std::move(handler);
    else
        gHandlers.erase({eventClass, eventId});
}

int Application::SendAppleEvent(const AppleEvent& event)
{
    auto found = gHandlers.find({event.eventClass, event.eventId});
    if (found == gHandlers.end())
        return errAEEventNotHandled;
    // A copy: the handler may replace itself.
    AppleEventHandler handler = found->second;
    return handler(event);
}

std::vector<Window*> Application::Windows()
{
    std::vector<Window*> windows;
    if (!Exists())
        return windows;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (Window* window = WindowOfWidget(widget))
            windows.push_back(window);
    return windows;
}

namespace {

// The windows that hiding minimised (retained), to restore when unhiding.
std::vector<Window*> gHiddenWindows;
bool gHidden = false;

// A window a person sees as one of the application's: shown and not a tip.
bool IsOrdinaryVisibleWindow(const Window* window)
{
    bool tip = window->IsPanel() && (window->StyleMask() & kWindowStyleNonactivatingPanel);
    return !tip && window->IsVisible() && !window->IsMiniaturized();
}

} // namespace

void Application::Hide()
{
    if (gHidden)
        return;
    if (gDelegate)
        gDelegate->ApplicationWillHide();
    gHidden = true;
    for (Window* window : Windows())
        if (IsOrdinaryVisibleWindow(window)) {
            window->Retain();
            gHiddenWindows.push_back(window);
            window->Miniaturize();
        }
}

void Application::UnhideAllApplications()
{
    if (!gHidden)
        return;
    if (gDelegate)
        gDelegate->ApplicationWillUnhide();
    gHidden = false;
    std::vector<Window*> windows;
    windows.swap(gHiddenWindows);
    for (Window* window : windows) {
        // A window closed meanwhile stays closed.
        if (WindowWidgetOf(*window) && window->IsMiniaturized())
            window->Deminiaturize();
        window->Release();
    }
}

void Application::HideOtherApplications()
{
}

bool Application::IsHidden()
{
    return gHidden;
}

void Application::MiniaturizeAll()
{
    for (Window* window : Windows())
        if (IsOrdinaryVisibleWindow(window))
            window->Miniaturize();
}

void Application::ActivateIgnoringOtherApps()
{
    Window* front = KeyWindow();
    if (!front)
        for (Window* window : Windows())
            if (window->IsVisible()) {
                front = window;
                break;
            }
    if (!front)
        return;
    if (QWidget* widget = WindowWidgetOf(*front)) {
        widget->raise();
        widget->activateWindow();
    }
}

void Application::WindowDidClose()
{
    if (!gDelegate || gLastWindowCheckPending)
        return;
    gLastWindowCheckPending = true;
    cf::RunLoop::Post([] {
        gLastWindowCheckPending = false;
        if (!gDelegate)
            return;
        for (Window* window : Windows())
            if (window->IsVisible())
                return;
        if (gDelegate->ApplicationShouldTerminateAfterLastWindowClosed())
            Terminate();
    });
}

} // namespace appkit
