#pragma once
// The desktop's workspace: hands a file, a folder or a web address to the user's default
// application (xdg-open, started with an argument vector, never through a shell).

#include <functional>
#include <string>
#include <vector>

namespace appkit {

enum OpenResult {
    kOpenAccepted = 0,
    // The text is not a usable address or path.
    kOpenInvalid = 1,
    // The opener could not be started; the error is the system's errno.
    kOpenRefused = 2,
};

// Opens an absolute path or an address ("scheme://..."). Returns at once; error receives the
// system error of a refused open (may be null). Without a desktop session (neither DISPLAY nor
// WAYLAND_DISPLAY) the open is refused with ENXIO.
OpenResult OpenWithDefaultApplication(const std::string& pathOrUrl, int* error);

// The text is a whole web address: a scheme, "://" and the rest, well-formed throughout.
bool IsWebAddress(const std::string& text);

// Tests: the handler receives what would be opened in place of the desktop. An empty function
// restores the real opener.
using OpenHandler = std::function<OpenResult(const std::string& pathOrUrl)>;
void SetOpenHandler(OpenHandler handler);

// Posted on the main thread through the default notification centre when an application has
// started; the object is the bundle's path (const char*).
extern const char* const kWorkspaceDidLaunchApplicationNotification;

// Launches an application bundle ("<name>.app", its executable the one file in Contents/MacOS)
// with the arguments as an argument vector, detached in a session of its own. Without
// newInstance an application already running (by its executable's short name) is not started
// again. Returns 0 when the launch was accepted (the notification follows on the main thread),
// else the system error (ENOENT: no executable). Returns at once.
int LaunchApplication(const std::string& bundlePath, const std::vector<std::string>& arguments, bool newInstance);
// What the library calls: LaunchApplication unless a test put another in its place.
using ApplicationLauncher =
    std::function<int(const std::string& bundlePath, const std::vector<std::string>& arguments, bool newInstance)>;
extern ApplicationLauncher gLaunchApplication;

} // namespace appkit
