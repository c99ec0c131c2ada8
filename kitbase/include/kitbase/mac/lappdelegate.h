#pragma once
// The application's delegate: the launch order (install step, the single-instance hand-over,
// debug console, the main window object, the event handlers; then the window), the application's
// events handed to the main window, and the end (main window object deleted, console stopped).
// Main thread only.

#include "kitbase/mac/lmainwindow.h"
#include "platform/appkit/application.h"

class LAppDelegate : public appkit::ApplicationDelegate {
public:
    // Makes the application's main window object (new MainDialog).
    typedef LMainWindow* (*CreateMainWindowFunction)();
    explicit LAppDelegate(CreateMainWindowFunction create);

    void ApplicationWillFinishLaunching() override;
    void ApplicationDidFinishLaunching() override;
    bool ApplicationShouldTerminateAfterLastWindowClosed() override;
    void ApplicationWillTerminate() override;
    void ApplicationWillHide() override;
    void ApplicationWillUnhide() override;
    int HandleAppleEvent(const appkit::AppleEvent& event);

    // Owned from creation until the application ends.
    LMainWindow* pMainDialog = nullptr;

private:
    CreateMainWindowFunction pfnCreate;
    bool bConsoleStarted = false;
};
