/*
 * Starts applications from their bundles and hands paths and addresses to the desktop's default
 * program. A launch finds the bundle's executable, starts it in a session of its own unless it
 * already runs, and posts the launch notification. An open goes to the installed handler if there
 * is one, else to xdg-open. Started processes are reaped in the background, so no caller waits for
 * one to end.
 */
#include "platform/appkit/workspace.h"

#include <QCoreApplication>
#include <QRect>
#include <QUrl>
#include <dirent.h>

#include <cerrno>
#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "kitbase/gen/lmutex.h"
#include "platform/corefoundation/notificationcenter.h"
#include "platform/corefoundation/runloop.h"
#include "platform/iokit/process.h"
#include "platform/security/authorization.h"

extern char** environ;

namespace appkit {

namespace {

// Guards the handler; taken alone, never while the handler runs.
LMutex gHandlerMutex;
OpenHandler gHandler GUARDED_BY(gHandlerMutex);

// Relative paths are refused: only an absolute path or a full address goes on to the handler or
// the opener.
bool IsUsable(const std::string& pathOrUrl)
{
    if (pathOrUrl.empty())
        return false;
    return pathOrUrl[0] == '/' || IsWebAddress(pathOrUrl);
}

} // namespace

bool IsWebAddress(const std::string& text)
{
    size_t separator = text.find("://");
    if (separator == std::string::npos || separator == 0)
        return false;
    QUrl url(QString::fromUtf8(text.c_str()), QUrl::StrictMode);
    return url.isValid() && !url.scheme().isEmpty() && url.scheme().size() == (qsizetype)separator;
}

const char* const kWorkspaceDidLaunchApplicationNotification = "NSWorkspaceDidLaunchApplicationNotification";
ApplicationLauncher gLaunchApplication = LaunchApplication;

namespace {

// The one entry of the bundle's Contents/MacOS; empty when there is none.
std::string BundleExecutable(const std::string& bundlePath)
{
    std::string folder = bundlePath + "/Contents/MacOS";
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return std::string();
    std::string found;
    while (struct dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        // Archives made on macOS can leave __MACOSX entries beside the real one. The first other
        // entry is taken, in whatever order the folder lists them.
        if (name == "." || name == ".." || name.rfind("__MACOSX", 0) == 0)
            continue;
        found = folder + "/" + name;
        break;
    }
    closedir(dir);
    return found;
}

bool IsRunning(const std::string& executable)
{
    // The name is cut as the list's short names are, since a longer one could not match. An
    // unreadable list counts as not running, so the launch goes ahead.
    std::string name = executable.substr(executable.rfind('/') + 1).substr(0, iokit::kProcessShortNameLength);
    std::vector<std::string> names;
    if (!iokit::ProcessListShortNames(names))
        return false;
    for (const std::string& running : names)
        if (running == name)
            return true;
    return false;
}

void PostLaunched(const std::string& bundlePath)
{
    // The path is copied into the closure because the run loop may call it after the caller's
    // string is gone. If the loop does not take it, it runs at once on this thread.
    auto notify = [bundlePath] {
        cf::NotificationCenter::Default().Post(kWorkspaceDidLaunchApplicationNotification, bundlePath.c_str());
    };
    if (!cf::RunLoop::Post(notify))
        notify();
}

} // namespace

// Returns 0 or an errno value. A bundle that already runs is not started again unless newInstance
// is set, yet the notification is still posted, so observers see the same outcome either way.
int LaunchApplication(const std::string& bundlePath, const std::vector<std::string>& arguments, bool newInstance)
{
    std::string executable = BundleExecutable(bundlePath);
    if (executable.empty())
        return ENOENT;
    if (!newInstance && IsRunning(executable)) {
        PostLaunched(bundlePath);
        return 0;
    }
    std::vector<std::string> texts;
    texts.push_back(executable);
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    // The pointers are taken only once texts is complete, because growing that vector would move
    // the strings they point into.
    std::vector<char*> argv;
    for (std::string& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    // posix_spawn returns its error number instead of setting errno, so the result can be passed
    // on as it is.
    int result = posix_spawn(&pid, executable.c_str(), nullptr, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    if (result != 0)
        return result;
    // The application runs on by itself; its end is only reaped.
    sec::ReapInBackground(pid);
    PostLaunched(bundlePath);
    return 0;
}

// An empty handler brings back the desktop's opener.
void SetOpenHandler(OpenHandler handler)
{
    LMutexLocker hold(gHandlerMutex);
    gHandler = std::move(handler);
}

OpenResult OpenWithDefaultApplication(const std::string& pathOrUrl, int* error)
{
    if (error)
        *error = 0;
    if (!IsUsable(pathOrUrl))
        return kOpenInvalid;
    // Calling a copy outside the lock lets the handler call SetOpenHandler itself. A handler just
    // replaced may still be running on another thread.
    OpenHandler handler;
    {
        LMutexLocker hold(gHandlerMutex);
        handler = gHandler;
    }
    if (handler)
        return handler(pathOrUrl);
    // Without a desktop session there is nothing to show it on, and the opener would fall back
    // to programs on the terminal.
    const char* x11 = getenv("DISPLAY");
    const char* wayland = getenv("WAYLAND_DISPLAY");
    // A variable that is set but empty counts as missing.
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
    sec::ReapInBackground(pid);
    // Accepted means that the opener was started, not that it managed to show the target.
    return kOpenAccepted;
}

} // namespace appkit
