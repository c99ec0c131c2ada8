// One instance per user: the launch test, the argument block, its sender and its listener, and
// the hand-over of received arguments on the main thread.
#include <cstdio>
#include <cstring>
#include <memory>

#include "kitbase/gen/lcharsets.h"
#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lstringprimitives.h"
#include "kitbase/halvex/laboutversion.h"
#include "kitbase/mac/lalert.h"
#include "kitbase/mac/lapplication.h"
#include "kitbase/halvex/lurischemehandler.h"
#include "kitbase/mac/lmainwindow.h"
#include "kitbase/mac/lsystemversion.h"
#include "kitbase/mac/lusersettings.h"
#include "kitbase/unix/lunixapp.h"
#include "platform/appkit/application.h"
#include "platform/corefoundation/runloop.h"

bool LApplication::bPrimaryInstance = true;

void LApplication::ShowApplication()
{
    appkit::Application::ActivateIgnoringOtherApps();
}

void CopyData::Fill(int argc, const char* const* arguments)
{
    count = argc < 0 ? 0 : (argc > kMaxArguments ? kMaxArguments : argc);
    for (int i = 0; i < count; i++) {
        const char* argument = arguments && arguments[i] ? arguments[i] : "";
        size_t n = strnlen(argument, kArgumentSize);
        // A longer argument is cut at a whole character, never inside one.
        if (n == kArgumentSize)
            n = LUTF8WholeCharactersLength(argument, kArgumentSize - 1);
        memcpy(argv[i], argument, n);
        argv[i][n] = 0;
    }
}

LMainWindowSendThread::LMainWindowSendThread(LNamedPipeRef connection)
    : LThread("LMainWindowSendThread"), pipe(connection)
{
    LDebug::Log("LMainWindowSendThread::LMainWindowSendThread", false);
}

LMainWindowSendThread::~LMainWindowSendThread()
{
    StopThreadNow();
}

void LMainWindowSendThread::ThreadFunction()
{
    auto data = std::make_unique<CopyData>();
    data->Fill(gargc, gargv);
    LTRACEF("LMainWindowSendThread::ThreadFunction sending %d arguments", data->count);
    if (ProcessSend(*this, pipe, data.get(), sizeof(CopyData), 5000) != LPROCESS_COMPLETE)
        LDebug::Log("LMainWindowSendThread::ThreadFunction sending arguments failed!", true);
}

void LMainWindowPipeListenerThread::ThreadFunction()
{
    auto* data = new CopyData;
    if (ProcessRecvBytes(*this, GetPipe(), data, sizeof(CopyData)) != LPROCESS_COMPLETE) {
        delete data;
        return;
    }
    LTRACEF("Received %d arguments", data->count);
    bool posted = cf::RunLoop::Post([data] {
        LDebug::Log("Calling MainWindowReceivedArguments", false);
        LMainWindow* main = LMainWindow::pInstance;
        if (main && main->IsWindowValid())
            main->MainWindowReceivedArguments(*data);
        delete data;
    });
    if (!posted)
        delete data;
    LDebug::Log("LMainWindowPipeListenerThread::ThreadFunction Returning", false);
}

bool LMainWindow::IsApplicationInstanceAlreadyRunning()
{
    LTRACEPF("%s", "");
    LNamedPipeRef pipe;
    if (!pipe._Open(kMainWindowPipeName, nullptr))
        return false;
    LDebug::Log("found an instance of this application already running. Sending it our command line arguments then "
                "quitting.",
                false);
    LApplication::bPrimaryInstance = false;
    {
        LMainWindowSendThread sender(pipe);
        if (sender.Start(LTHREAD_PRIORITY_NORMAL))
            sender.soFinished.WaitSignal(10000);
    }
    pipe.Close();
    return true;
}

bool LMainWindow::InitApplication()
{
    LDebug::Log("bool LMainWindow::InitApplication()", false);
    if (IsApplicationInstanceAlreadyRunning())
        return false;
    LDebug::Log("No other instances running. Starting a named pipe to listen for arguments from other instances.",
                false);
    listener.Start(kMainWindowPipeName);
    if (!LIsSystemVersionAbove10(8)) {
        LDebug::Log("LMainWindow::InitApplication IsOSMacVersionOrLater FAILED, returning false", false);
        char text[LSTR];
        snprintf(text, sizeof(text), "%s requiere OS X versión %d.%d o posterior.", "Kelvaro", 10, 9);
        LAlertWithButtonText::DisplayOkError(hwndDlg, text, "Versión OS de Mac no admitida", "Salir");
        return false;
    }
    char check[LSTR] = "";
    LUserSettingGetString("Settings", "OSCheckRequired", "", check);
    if (!LAboutCheckOSVersion(check[0] && check[0] != '0'))
        return false;
    LUserSettingDeleteItem("Settings", "OSCheckRequired");
    LApplication::ShowApplication();
    return true;
}

void LMainWindow::MainWindowReceivedArguments(const CopyData& data)
{
    LTRACEPF("%s", "");
    LASSERTTEXT(cf::RunLoop::IsMainThread(), "LIsMainThread()");
    if (!bIsReadyToCallLayoutControls) {
        LTRACEPF("The window is not ready yet: held until it is");
        heldArguments.push_back(std::make_unique<CopyData>(data));
        return;
    }
    int n = data.count < 0 ? 0 : (data.count > CopyData::kMaxArguments ? CopyData::kMaxArguments : data.count);
    // Each slot read as at most 259 characters, whatever the sender left in its last byte.
    auto slots = std::make_unique<char[][CopyData::kArgumentSize]>(CopyData::kMaxArguments);
    const char* argv[CopyData::kMaxArguments + 1] = {};
    for (int i = 0; i < n; i++) {
        memcpy(slots[i], data.argv[i], CopyData::kArgumentSize - 1);
        slots[i][CopyData::kArgumentSize - 1] = 0;
        // A slot filled to its last byte was cut by its sender, which may have cut a character.
        size_t length = strlen(slots[i]);
        if (length == CopyData::kArgumentSize - 1)
            slots[i][LUTF8WholeCharactersLength(slots[i], length)] = 0;
        argv[i] = slots[i];
    }
    if (n == 1)
        CmOpen();
    // A later launch with a lone URL of the scheme (the desktop's handler) goes to the scheme's
    // handler, as the first launch's does.
    if (n == 2 && strncmp(argv[1], kLURIScheme, sizeof(kLURIScheme) - 1) == 0)
        LURISchemeHandler::Invoke(argv[1]);
    else
        EvRunArguments(argv, n);
    LDebug::Log("LMainWindow::MainWindowReceivedArguments Returning", false);
}
