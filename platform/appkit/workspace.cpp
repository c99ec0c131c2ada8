#include "platform/appkit/workspace.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QUrl>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace appkit {

namespace {

std::mutex gHandlerMutex;
OpenHandler gHandler;

bool IsUsable(const std::string& pathOrUrl)
{
    if (pathOrUrl.empty())
        return false;
    if (pathOrUrl[0] == '/')
        return true;
    if (pathOrUrl.find("://") == std::string::npos)
        return false;
    QUrl url(QString::fromUtf8(pathOrUrl.c_str()), QUrl::StrictMode);
    return url.isValid() && !url.scheme().isEmpty();
}

QGuiApplication* GuiApplication()
{
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance());
}

} // namespace

void SetOpenHandler(OpenHandler handler)
{
    std::lock_guard<std::mutex> hold(gHandlerMutex);
    gHandler = std::move(handler);
}

OpenResult OpenWithDefaultApplication(const std::string& pathOrUrl, int* error)
{
    if (error)
        *error = 0;
    if (!IsUsable(pathOrUrl))
        return kOpenInvalid;
    OpenHandler handler;
    {
        std::lock_guard<std::mutex> hold(gHandlerMutex);
        handler = gHandler;
    }
    if (handler)
        return handler(pathOrUrl);
    // Without a desktop session there is nothing to show it on, and the opener would fall back
    // to programs on the terminal.
    const char* x11 = getenv("DISPLAY");
    const char* wayland = getenv("WAYLAND_DISPLAY");
    if ((!x11 || !*x11) && (!wayland || !*wayland)) {
        if (error)
            *error = ENXIO;
        return kOpenRefused;
    }

    // The target is one argument: no shell ever sees it.
    std::string program = "xdg-open";
    char* argv[] = {program.data(), const_cast<char*>(pathOrUrl.c_str()), nullptr};
    pid_t pid = 0;
    int result = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ);
    if (result != 0) {
        if (error)
            *error = result;
        return kOpenRefused;
    }
    // The opener ends on its own; reap it so that it leaves no zombie.
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) == -1 && errno == EINTR) {
        }
    }).detach();
    return kOpenAccepted;
}

int ScreenCount()
{
    if (!GuiApplication())
        return 0;
    return (int)QGuiApplication::screens().size();
}

void PrimaryScreenSize(int& width, int& height)
{
    width = height = 0;
    if (!GuiApplication())
        return;
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QSize size = screen->size() * screen->devicePixelRatio();
        width = size.width();
        height = size.height();
    }
}

void VirtualDesktopSize(int& width, int& height)
{
    width = height = 0;
    if (!GuiApplication())
        return;
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect all = screen->virtualGeometry();
        width = (int)(all.width() * screen->devicePixelRatio());
        height = (int)(all.height() * screen->devicePixelRatio());
    }
}

} // namespace appkit
