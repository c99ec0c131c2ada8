/*
 * Answers the application's callbacks from launch to exit. Before launching finishes it checks the
 * installation, ends if another instance has taken the arguments, and otherwise starts the debug
 * console, creates the main dialog and registers for Apple events. Once launching has finished it
 * asks for the microphone, initialises the dialog and shows it. The callbacks share the dialog
 * pointer, which stays null when a launch ended early or no creator was given, so they test it
 * before use; termination deletes the dialog.
 */
#include "kitbase/mac/lappdelegate.h"

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/ldebugbugreport.h"
#include "kitbase/halvex/linstaller.h"
#include "kitbase/mac/lavcapture.h"
#include "kitbase/mac/lusersettings.h"


LAppDelegate::LAppDelegate(CreateMainWindowFunction create) : pfnCreate(create) {}

void LAppDelegate::ApplicationWillFinishLaunching()
{
    LDebug::Log("LAppDelegate applicationWillFinishLaunching", false);
    if (!Install()) {
        LDebug::Log("Install returned false. Terminate this instance", false);
        // The return must follow, or the console and the main dialog would still be started for a
        // launch that is meant to end.
        appkit::Application::Terminate();
        return;
    }
    // A later launch hands its arguments to the instance that runs, and ends, before anything is
    // made: the main window object asks the sound server, which may not answer for a long time.
    if (LMainWindow::IsApplicationInstanceAlreadyRunning()) {
        LDebug::Log("LAppDelegate the running instance has the arguments: this launch ends", false);
        appkit::Application::Terminate();
        return;
    }
    LDebugPipeConsoleStart();
    bConsoleStarted = true;
    pMainDialog = pfnCreate ? pfnCreate() : nullptr;
    const std::pair<uint32_t, uint32_t> events[] = {
        {appkit::kCoreEventClass, appkit::kAEOpenApplication},
        {appkit::kCoreEventClass, appkit::kAEReopenApplication},
        {appkit::kCoreEventClass, appkit::kAEOpenDocuments},
        {appkit::kCoreEventClass, appkit::kAEQuitApplication},
        {appkit::kInternetEventClass, appkit::kAEGetURL},
    };
    // The handlers hold a bare this pointer, so the delegate has to outlive their registration.
    for (const auto& event : events)
        appkit::Application::SetAppleEventHandler(event.first, event.second,
                                                  [this](const appkit::AppleEvent& e) { return HandleAppleEvent(e); });
}

void LAppDelegate::ApplicationDidFinishLaunching()
{
    LDebug::Log("LAppDelegate applicationDidFinishLaunching", false);
    if (!pMainDialog) {
        LDebug::Log("Invalid main dialog", true);
        return;
    }
    // This call waits until access is granted, refused or skipped, so the window does not open
    // before the question is settled.
    LAVCaptureRequestPermission(LAVMediaTypeAudio, nullptr);
    LDebug::Log("bool LMainWindow::MainWindowInit()", false);
    if (!pMainDialog->InitApplication()) {
        LDebug::Log("Main dialog didn't open", false);
        appkit::Application::Terminate();
        return;
    }
    pMainDialog->MainWindowInitCommon();
    pMainDialog->DebugCheckCommandCallsSuper();
    pMainDialog->ShowWindow(true);
}

bool LAppDelegate::ApplicationShouldTerminateAfterLastWindowClosed()
{
    LDebug::Log("LAppDelegate applicationShouldTerminateAfterLastWindowClosed", false);
    // Without a valid window nothing is left to keep the program alive; with one, the dialog's own
    // closing flag decides.
    if (!pMainDialog || !pMainDialog->IsWindowValid())
        return true;
    return pMainDialog->bClosing;
}

void LAppDelegate::ApplicationWillTerminate()
{
    LDebug::Log("LAppDelegate applicationWillTerminate", false);
    char value[LSTR] = "";
    LUserSettingGetString("Settings", "ContinueInstallAtExit", "", value);
    // An empty value or one that starts with '0' means no; "1" adds the bundle to the Dock, and
    // the reset to "0" keeps the next exit from doing it again.
    if (value[0] && value[0] != '0') {
        LInstaller::AddToDock(LInstaller::szBundlePath);
        LUserSettingSetString("Settings", "ContinueInstallAtExit", "0");
    }
    // The delegate owns what pfnCreate returned. The pointer is cleared because the hide, unhide
    // and Apple event callbacks test it.
    delete pMainDialog;
    pMainDialog = nullptr;
    // A launch that ended before the window (install refused, arguments handed over) never
    // started the console.
    if (bConsoleStarted)
        LDebugPipeConsoleStop();
    bConsoleStarted = false;
    LDebug::Log("LAppDelegate applicationWillTerminate Returning", false);
}

void LAppDelegate::ApplicationWillHide()
{
    if (!pMainDialog)
        return;
    // The tip is hidden first, and only if it was ever built; EvHide runs even when the window is
    // not valid.
    if (pMainDialog->IsWindowValid() && pMainDialog->bubbleTip.cocoaTipImpl)
        pMainDialog->BubbleTipHide(pMainDialog->bubbleTip);
    pMainDialog->EvHide();
}

void LAppDelegate::ApplicationWillUnhide()
{
    if (pMainDialog)
        pMainDialog->EvShow();
}

int LAppDelegate::HandleAppleEvent(const appkit::AppleEvent& event)
{
    LDebug::Log("Event:", LFourCharCodeText(event.eventId).c_str(), false);
    return pMainDialog ? pMainDialog->EvAppleEvent(event) : 0;
}
