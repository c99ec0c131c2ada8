/*
 * Runs the main window from creation to quit and feeds it start arguments. MainWindowInitCommon
 * builds the window, sets the ready flags and then releases work that arrived too early. Arguments
 * come from the command line, from held blocks or from Apple events; those in an open event wait
 * in slPendingLaunch until MainWindowPostInit runs them. Quitting goes from CmExit to Close, which
 * cancels modal windows through posted commands before MainWindowDestroy takes the window down.
 * Queued work finds the window through pInstance, so it must be checked when that work runs.
 */
#include "kitbase/mac/lmainwindow.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kitbase/gen/lcommandlineargumentstringexpander.h"
#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lstringprimitives.h"
#include "kitbase/halvex/lurischemehandler.h"
#include "kitbase/mac/lapplication.h"
#include "kitbase/mac/lcommands.h"
#include "kitbase/mac/lkeyhandler.h"
#include "kitbase/mac/ldebugdiagnostics.h"
#include "kitbase/mac/lmonitorinfo.h"
#include "kitbase/mac/lmousehandler.h"
#include "kitbase/mac/lusernotificationmanager.h"
#include "kitbase/mac/lusersettings.h"
#include "kitbase/unix/lunixapp.h"
#include "platform/appkit/application.h"
#include "platform/appkit/eventmonitor.h"
#include "platform/appkit/screen.h"
#include "platform/appkit/textfield.h"
#include "platform/appkit/textview.h"
#include "platform/appkit/view.h"
#include "platform/appkit/window.h"
#include "platform/corefoundation/runloop.h"

namespace {

} // namespace

// The highest byte comes first: 0x54455854 reads "TEXT". Zero bytes would end the string early, so
// they become blanks, and a code of 0 gives four blanks.
std::string LFourCharCodeText(uint32_t code)
{
    char text[5] = {(char)(code >> 24), (char)(code >> 16), (char)(code >> 8), (char)code, 0};
    if (!text[0] || !text[1] || !text[2] || !text[3]) {
        text[0] = ' ';
        for (int i = 1; i < 4; i++)
            if (!text[i])
                text[i] = ' ';
    }
    return text;
}

namespace {

// The default is an empty string, so a setting that was never stored counts as not zero. That is
// why the main window is shown unless the setting says otherwise.
bool SettingStartsWithZero(const char* section, const char* item)
{
    char value[LSTR] = "";
    LUserSettingGetString(section, item, "", value);
    return value[0] == '0';
}

} // namespace

// Set by the constructor and cleared by the destructor. Work queued on the run loop reads it when
// it runs, so null has to be expected there.
LMainWindow* LMainWindow::pInstance = nullptr;

// Keeps the query part of a URL out of the trace. The first test catches addresses of any scheme,
// the second the program's own scheme in any letter case, even without "://".
void LMainWindowTraceArgument(LStringLongTemplate<char>& out, const char* argument)
{
    if (strstr(argument, "://") || strncasecmp(argument, kLURIScheme, sizeof(kLURIScheme) - 1) == 0)
        LUnixAppAppendURLQueryHidden(out, argument);
    else
        out.Append(argument);
}

// Prepares the object without opening a window; MainWindowInitCommon does that later.
LMainWindow::LMainWindow()
{
    SetToolBarName("Main");
    // A helper the program started with administrator rights may hand arguments over too.
    listener.bAcceptRootPeer = true;
    LDebug::Log("LMainWindow::LMainWindow", false);
    if (pInstance != nullptr)
        LDebug::LogAssertFunction(__PRETTY_FUNCTION__, "pInstance == nullptr", __FILE__, __LINE__);
    pInstance = this;
}

// The window itself must already be gone, normally through MainWindowDestroy. What is undone here
// are the links from outside that still point to this object.
LMainWindow::~LMainWindow()
{
    LDebug::Log("virtual LMainWindow::~LMainWindow()", false);
    if (IsWindowValid())
        LDebug::LogAssertFunction(__PRETTY_FUNCTION__, "!IsWindowValid()", __FILE__, __LINE__);
    // The monitor's function holds this pointer, so a key event after destruction would reach a
    // dead object if it stayed installed.
    if (keyEventMonitor) {
        appkit::RemoveMonitor(keyEventMonitor);
        keyEventMonitor = 0;
    }
    // Another instance may have taken the pointer over, and then it must keep it.
    if (pInstance == this)
        pInstance = nullptr;
    listener.Stop();
    // The menu bar sends its choices to this window: it goes with it.
    if (LMainMenu::theMainMenu.GetParentWindow() == this) {
        // The application's references to its special menus are cleared before the menu bar that
        // contains them is released.
        appkit::Application::SetServicesMenu(nullptr);
        appkit::Application::SetWindowsMenu(nullptr);
        appkit::Application::SetHelpMenu(nullptr);
        LMainMenu::theMainMenu.Release();
        LMainMenu::theMainMenu.SetParentWindow(nullptr);
    }
}

// The order matters: the view must exist before bars and controls are added, and the ready flags
// are set before held work is released.
void LMainWindow::MainWindowInitCommon()
{
    LTRACEPF("%s", "");
    if (IsWindowValid())
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true, "Window is already open - run twice error");
    LRectangle monitor;
    LMonitorInfo::GetMonitorRect(1, monitor);
    LTRACEPF("width=%d, height=%d", monitor.Width(), monitor.Height());
    CreateCocoaWindow(monitor.Width(), monitor.Height(),
                      appkit::kWindowStyleTitled | appkit::kWindowStyleClosable | appkit::kWindowStyleMiniaturizable |
                          appkit::kWindowStyleResizable,
                      false, nullptr);
    // Returning here leaves the ready flags untouched, so start arguments go on being held instead
    // of reaching a window that isn't there.
    if (!wndw || !hwndDlg) {
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true, "The window could not be created");
        return;
    }
    // A normal modeless window that follows the user to the active workspace.
    wndw->SetLevel(appkit::kNormalWindowLevel);
    wndw->SetCollectionBehavior(wndw->CollectionBehavior() | 2);
    wndw->SetCollectionBehavior(wndw->CollectionBehavior() | 4);
    // Code that starts from a view, such as CloseTopModalWindow, finds its window object through
    // this property.
    LASSERTTEXT(GetThisProperty(hwndDlg) == static_cast<LWindow*>(this), "GetThisProperty(hwndDlg) == this");
    SetCaptionDefaultDocument("", false);
    AddApplicationMenuItems();
    StatusBarInit(hwndDlg, kStatusBarControlId);
    // The info bar's control, hidden until the bar has something to say.
    AddPaintControl(kMainWindowInfoBarId);
    infoBar.Init(*this, kMainWindowInfoBarId);
    ShowControl(kMainWindowInfoBarId, false);
    LDebugHangDetectorInit();
    // Posted and not called, so that it runs on a later pass of the run loop. Should that pass
    // come before the ready flag is set, MainWindowPostInit notes it and waits.
    PostCommand(kMainWindowPostInitCommand);
    hwndDlg->SetAssociatedPointer(kHandleMouseEventsDirectly, (void*)1);
    LDebug::Log("Calling InitDialog", false);
    InitDialog();
    ResizableInitCharUnits(*this, "MainWindow", 56, 21, 56, 21);
    LUserSettingSetString("Settings", "FirstRun", "1");
    // SetCaptionDefaultDocument has set a title above, so this placeholder shows up here just if
    // that title did not take or was replaced.
    if (wndw->Title() == "NO CAPTION") {
        LDebug::Log("LMainWindow::MainWindowInitCommon Caption has not been set for this window yet", true);
        LDebug::LogAssertFunction(__PRETTY_FUNCTION__, "Caption set", __FILE__, __LINE__);
    }
    LDebug::Log("LMainWindow::MainWindowInitCommon EnableControls", false);
    EnableControls();
    InitKeyHandler(*this);
    // The test prevents a second monitor, which would handle each key twice. The destructor
    // removes the one installed here.
    if (!keyEventMonitor)
        keyEventMonitor = appkit::AddLocalMonitorForEvents(
            appkit::EventMaskFor(appkit::kEventKeyDown) | appkit::EventMaskFor(appkit::kEventKeyUp),
            [this](const appkit::Event& event, appkit::View*) { return KeyMonitor(event); });
    LDebug::Log("LMainWindow::MainWindowInitCommon ActivateWindow", false);
    wndw->SetEnabled(true);
    // Must precede HandOnHeldStart: with the flag still false, a released MainWindowPostInit would
    // put itself on hold again.
    bIsReadyToCallLayoutControls = true;
    bInitialised = true;
    HandOnHeldStart();
    RelayoutControls(*this);
    // The item names what choosing it will do, so a visible toolbar gets the text for hiding it.
    SetMenuItemText(IDTOOLBARTOGGLE, wndw->HasVisibleToolbar() ? "Ocultar barra de herramientas"
                                                                : "Mostrar barra de herramientas");
    if (!SettingStartsWithZero("Settings", "MainWindowShownAtStartup")) {
        LDebug::Log("LMainWindow::MainWindowInitCommon ShowWindow", false);
        ShowWindow(true);
    }
    notificationManager = std::make_unique<LUserNotificationManager>(this);
    LDebug::Log("LMainWindow::MainWindowInitCommon Returning", false);
}

// Sees key events of the whole program before they are dispatched. False leaves the event to its
// normal course; otherwise the shortcut handler decides.
bool LMainWindow::KeyMonitor(const appkit::Event& event)
{
    // A modal window's keys are its own; a window gone has no shortcuts left.
    if (appkit::Application::ModalWindow() || !pKeyWindow || !IsWindowValid())
        return false;
    // The keys a text control moves and edits with stay with it.
    appkit::Window* keyWindow = appkit::Application::KeyWindow();
    appkit::View* responder = keyWindow ? keyWindow->FirstResponder() : nullptr;
    // Typing can happen in a text view or directly in a text field, so both classes are tested.
    if (dynamic_cast<appkit::TextView*>(responder) || dynamic_cast<appkit::TextField*>(responder)) {
        static const uint32_t kTextKeys[] = {36, 51, 117, 123, 124, 125, 126};
        const LKey key = LKeyFromRawKeyEvent(event);
        // The listed codes are converted by LKey before the comparison, so both sides have the
        // same form. Presses and releases are filtered alike, and the shortcut handler doesn't get
        // a release without its press.
        for (uint32_t code : kTextKeys)
            if (key.uKey == LKey::FromKeyCode(code).uKey)
                return false;
    }
    if (event.type == appkit::kEventKeyDown)
        return LKeyHandler::EvKeyDown(event);
    return LKeyHandler::EvKeyUp(event);
}

// Releases what came in before the window was ready. The post-init command is queued before the
// held arguments, so the start-up command line takes its turn first.
void LMainWindow::HandOnHeldStart()
{
    // Queued, so that each runs on a later pass of the run loop as it would have.
    if (bPostInitHeld) {
        // Cleared before posting, so that the command can be held again if need be.
        bPostInitHeld = false;
        PostCommand(kMainWindowPostInitCommand);
    }
    for (std::unique_ptr<CopyDataReceived>& held : heldArguments) {
        // Ownership passes from the list to the queued function, which deletes the data after use.
        // If queueing fails, the function will not run and the data is deleted here instead.
        CopyDataReceived* data = held.release();
        // As the listener hands them on: to the main window that is there when they run.
        if (!cf::RunLoop::Post([data] {
                // Looked up at run time and not captured, because the window may be destroyed
                // while the function waits.
                LMainWindow* main = LMainWindow::pInstance;
                if (main && main->IsWindowValid())
                    main->MainWindowReceivedArguments(data->block, &data->whole);
                // Deleted whether or not a window was there to receive it.
                delete data;
            }))
            delete data;
    }
    // The entries are already empty after release; clearing the list keeps a later call from
    // meeting them again.
    heldArguments.clear();
}

// Runs the arguments left by an open event if there are some, and otherwise the process's own
// command line. Called too early, it records that and returns; HandOnHeldStart then posts it
// again.
void LMainWindow::MainWindowPostInit()
{
    LTRACEPF("%s", "");
    if (!bIsReadyToCallLayoutControls) {
        LTRACEPF("The window is not ready yet: held until it is");
        bPostInitHeld = true;
        return;
    }
    if (bPendingLaunch && slPendingLaunch.c_str()[0]) {
        // Works on a copy, so an event arriving while the arguments run can't change the text
        // being read.
        LStringLongTemplate<char> line;
        line = slPendingLaunch.c_str();
        EvRunArguments(line.c_str());
        slPendingLaunch.Clear();
        // The process's command line and the IDWINDOWREADY command belong to the other path and
        // are skipped here.
        return;
    }
    auto data = std::make_unique<CopyDataReceived>();
    data->block.Fill(gargc, gargv);
    data->whole.Take(data->block, gargc, gargv);
    LTRACEPF("Handling command line arguments with %d args", data->block.count);
    MainWindowReceivedArguments(data->block, &data->whole);
    // The argument data is freed before the ready command goes out, as nothing below needs it.
    data.reset();
    LDebug::Log("Calling EvWindowReady", false);
    LViewSendCommandToWindow(IDWINDOWREADY, 0, this);
    LDebug::Log("LMainWindow::MainWindowPostInit Returning", false);
}

// Splits a line into arguments and drops empty ones, so positions count just those with text. A
// null line counts as empty.
void LMainWindow::EvRunArguments(const char* line)
{
    LTRACEPF("%s", "");
    LASSERTTEXT(bIsReadyToCallLayoutControls, "bIsReadyToCallLayoutControls");
    std::vector<std::string> arguments;
    LCommandLineArgumentStringExpander expander(line ? line : "");
    while (expander.NextArgument())
        if (expander.current.c_str()[0])
            arguments.emplace_back(expander.current.c_str());
    RunArgumentList(arguments);
}

// Takes arguments already split, which lets a URL arrive whole whatever characters it contains.
void LMainWindow::RunArgumentList(const std::vector<std::string>& arguments)
{
    for (size_t i = 0; i < arguments.size(); i++) {
        LStringLongTemplate<char> shown;
        LMainWindowTraceArgument(shown, arguments[i].c_str());
        LTRACEF("LMainWindow::EvRunArguments argument=\"%s\" index=%d", shown.c_str(), (int)i);
    }
    // Cleared even for an empty list, so a launch without usable arguments doesn't stay pending.
    bPendingLaunch = false;
    if (!arguments.empty()) {
        // Exactly two arguments, the program's name and a URL of its own scheme, go to the scheme
        // handler. The comparison here respects letter case, unlike the one in the trace helper.
        if (arguments.size() == 2 && strncmp(arguments[1].c_str(), kLURIScheme, sizeof(kLURIScheme) - 1) == 0) {
            LURISchemeHandler::Invoke(arguments[1].c_str());
        } else {
            // The pointers lead into the strings of the list, so they are valid just for the
            // duration of this call.
            std::vector<const char*> argv;
            for (const std::string& argument : arguments)
                argv.push_back(argument.c_str());
            LTRACEF("LMainWindow::EvRunArguments Calling EvRunArguments(argv, argc), argument count = %d",
                    (int)argv.size());
            EvRunArguments(argv.data(), (int)argv.size());
        }
    }
    LDebug::Log("LMainWindow::EvRunArguments Returning", false);
}

// Returns 0 when an event was dealt with or is of no interest, and an error code otherwise.
int LMainWindow::EvAppleEvent(const appkit::AppleEvent& event)
{
    LTRACEPF("%s", "");
    switch (event.eventId) {
    case appkit::kAEOpenApplication:
    case appkit::kAEReopenApplication: {
        LDebug::Log("kAEOpenApplication", false);
        // A start setting of zero keeps the window hidden, but a window already miniaturized is
        // brought back in either case.
        if (!SettingStartsWithZero("Settings", "MainWindowShownAtStartup") || (wndw && wndw->IsMiniaturized()))
            CmOpen();
        size_t size = 0;
        uint32_t actual = 0;
        // The size is asked first to tell the cases apart: no parameter is an ordinary launch and
        // returns 0, any other failure is reported, and a size of 0 means nothing to run.
        int error = event.ParamSize(appkit::keyAEPropData, size, &actual);
        if (error == appkit::errAEDescNotFound) {
            LDebug::Log("kAEOpenApplication errAEDescNotFound", false);
            return 0;
        }
        if (error != 0) {
            LDEBUGF("kAEOpenApplication, AEGetParamPtr FAILED (1), actual code = %s, error = %d",
                    LFourCharCodeText(actual).c_str(), error);
            return error;
        }
        if (size == 0)
            return 0;
        std::string text;
        error = event.ParamText(appkit::keyAEPropData, text, &actual);
        if (error != 0) {
            LDEBUGF("kAEOpenApplication, AEGetParamPtr FAILED (2), actual code = %s, error = %d",
                    LFourCharCodeText(actual).c_str(), error);
            return error;
        }
        LStringLongTemplate<char> shown;
        LMainWindowTraceArgument(shown, text.c_str());
        LTRACEF("Argument string = \"%s\" length = %ld", shown.c_str(), (long)text.size());
        // Stored and not run, since the window may not be ready; MainWindowPostInit picks it up.
        slPendingLaunch = text.c_str();
        bPendingLaunch = true;
        return 0;
    }
    case appkit::kAEGetURL: {
        LDebug::Log("kAEGetURL", false);
        std::string url;
        uint32_t actual = 0;
        int error = event.ParamText(appkit::keyDirectObject, url, &actual);
        LStringLongTemplate<char> shown;
        LMainWindowTraceArgument(shown, url.c_str());
        LTRACEF("Argument string = \"%s\" length = %ld", shown.c_str(), (long)url.size());
        if (error != 0) {
            LDEBUGF("kAEGetURL, AEGetParamPtr FAILED (2), actual code = %s, error = %d",
                    LFourCharCodeText(actual).c_str(), error);
            return error;
        }
        // The program's name and the URL as one argument, whatever blanks or quotes it holds.
        RunArgumentList({"Kelvaro", url});
        return 0;
    }
    case appkit::kAEQuitApplication:
        // Brings the windows forward before asking, so that any question about quitting can be
        // seen. A refusal is reported to the sender as cancelled by the user.
        CmOpen();
        return CmExit() ? 0 : appkit::userCanceledErr;
    default:
        return 0;
    }
}

// Brings back the main window first, then other miniaturized windows, and shows the application
// last.
void LMainWindow::CmOpen()
{
    LTRACEPF("%s", "");
    if (wndw) {
        // A miniaturized window is restored from the Dock; one that is merely hidden is ordered to
        // the front. A window already visible is left where it is.
        if (wndw->IsMiniaturized())
            wndw->Deminiaturize();
        else if (!wndw->IsVisible())
            wndw->OrderFrontRegardless();
    }
    for (appkit::Window* window : appkit::Application::Windows())
        if (window != wndw && window->IsMiniaturized())
            window->Deminiaturize();
    LApplication::ShowApplication();
}

// Closing just hides the window; the object and the program live on, and CmOpen shows it again.
void LMainWindow::CmClose()
{
    LDebug::Log("LMainWindowUtilBase::EvMainWindowUtilBaseClose", false);
    ShowWindow(false);
}

// True means that quitting has begun, not that the window is gone: Close may still be waiting for
// a modal window.
bool LMainWindow::CmExit()
{
    LTRACEPF("%s", "");
    // Another window's modal session blocks the quit outright, before CmCancel is asked.
    appkit::Window* modal = appkit::Application::ModalWindow();
    if (modal && modal->ContentView() != hwndDlg) {
        LDebug::Log("A modal window is open", false);
        return false;
    }
    if (!CmCancel()) {
        LDebug::Log("Application and/or user canceled exit", false);
        return false;
    }
    if (wndw && wndw->IsMiniaturized())
        ShowWindow(true);
    // A new quit starts with a fresh count, independent of an earlier one that was abandoned.
    iModalCancels = 0;
    Close();
    LDebug::Log("LMainWindow::CmExit Returning true", false);
    return true;
}

// One pass of quitting. While a modal window is in the way, it posts kMainWindowRetryQuitCommand
// and returns, so that the modal loop can unwind in the meantime.
void LMainWindow::Close()
{
    LDebug::Log("LMainWindow::Close", false);
    LUserSettingSetString("ToolBarState", GetToolBarName(), wndw && wndw->HasVisibleToolbar() ? "1" : "0");
    appkit::Window* modal = appkit::Application::ModalWindow();
    // Stays null when there is no modal window or when the modal one is this window itself.
    LWindow* modalWindow = modal && modal->ContentView() != hwndDlg ? GetThisProperty(modal->ContentView()) : nullptr;
    // A modal window already on its way out is waited for; one still there after its Cancel
    // refused it, and the quit ends rather than asking it for ever.
    if (modalWindow && modalWindow->IsWindowValid() && iModalCancels >= 2) {
        // Traced with a stubborn window: the first pass cancels it and counts 1, the second counts
        // 2, and the third ends here. The count is reset so that a later quit can try again.
        LDebug::Log("LMainWindow::Close a modal window refused to close: quitting abandoned", true);
        iModalCancels = 0;
        return;
    }
    if (modalWindow && !modalWindow->IsWindowValid()) {
        // This wait isn't counted, because the modal window has already gone invalid and just its
        // session has to end.
        PostCommand(kMainWindowRetryQuitCommand);
        LDebug::Log("LMainWindow::Close returning", false);
        return;
    }
    if (CloseTopModalWindow()) {
        // The window's Cancel was posted before this retry, so it is queued ahead of it.
        iModalCancels++;
        PostCommand(kMainWindowRetryQuitCommand);
        LDebug::Log("LMainWindow::Close returning", false);
        return;
    }
    iModalCancels = 0;
    // Pending events are dispatched just on the main thread, while the window still exists to
    // receive them.
    if (!cf::RunLoop::IsMainThread())
        LDebug::Log("Called on a background thread!", true);
    else
        LMacDispatchEvents();
    MainWindowDestroy();
}

// True means a Cancel was posted, not that the window has closed. False lets Close go on to
// destroy the main window.
bool LMainWindow::CloseTopModalWindow()
{
    LTRACEPF("%s", "");
    appkit::Window* modal = appkit::Application::ModalWindow();
    if (!modal || modal->ContentView() == hwndDlg) {
        LDebug::Log("No modal window", false);
        return false;
    }
    LWindow* window = GetThisProperty(modal->ContentView());
    if (!window) {
        LDebug::Log("Invalid window", true);
        return false;
    }
    char title[LSTR];
    tstrlcpy(title, modal->Title().c_str(), sizeof(title));
    LTRACEF("Closing this window: \"%s\"", title);
    LASSERTTEXT(window->IsWindowValid(), "pWindow->IsWindowValid()");
    // Posted, so the modal window handles it in its own loop after this call has returned.
    window->PostCommand(IDCANCEL);
    return true;
}

// Anything that reads the window, such as storing its size, must come before DestroyCommon.
void LMainWindow::MainWindowDestroy()
{
    LTRACEPF("%s", "");
    // The About box is closed first, so it doesn't outlive the main window.
    if (AboutBox.IsWindowValid()) {
        AboutBox.Close(IDOK);
        LASSERTTEXT(!AboutBox.IsWindowValid(), "!AboutBox.IsWindowValid()");
    }
    ShowWindow(false);
    ResizableHandlerSet(nullptr);
    WindowSizeSettingsStore("MainWindow");
    DestroyKeyHandler();
    LWindowHandle view = hwndDlg;
    // The extra reference keeps the view alive through DestroyCommon, because
    // EvMainWindowUtilBaseDestroy still receives it afterwards.
    if (view)
        view->Retain();
    DestroyCommon();
    EvMainWindowUtilBaseDestroy(view);
    if (view)
        view->Release();
    LDebug::Log("LPipeListener::Stop", false);
    // Ends the intake of arguments from other processes; the destructor stops the listener again
    // for windows that never got here.
    listener.Stop();
    notificationManager.reset();
    LDebugHangDetectorDestroy();
}

// Positions the bars at the window's edges. GetLayoutClientRect computes the space between them,
// so a change to a bar's place must be made in both.
void LMainWindow::LayoutControls(int width, int height)
{
    // The info bar across the top of the client area, below the toolbar.
    if (infoBar.bVisible)
        MoveControlPixels(LMacWindow::GetControlHandle(hwndDlg, kMainWindowInfoBarId), 0,
                          LToolBar::GetToolBarHeight(hwndDlg), width, infoBar.BarHeightPixels());
    StatusBarLayout(hwndDlg, width, height);
}

// With a height of 600, a toolbar of 50, an info bar of 64 and a status bar of 44, the area runs
// from 114 to 556.
void LMainWindow::GetLayoutClientRect(LRectangle& rect) const
{
    int width = 0, height = 0;
    GetClientSize(width, height);
    int top = LToolBar::GetToolBarHeight(hwndDlg);
    if (infoBar.bVisible)
        top += infoBar.BarHeightPixels();
    int bottom = height;
    if (LStatusBar::StatusBarIsVisible(hwndDlg))
        bottom -= LStatusBar::StatusBarGetHeight(hwndDlg);
    // In a very low window the bars can overlap. At height 100 the example's bottom would be 56,
    // above top at 114, so it is raised to 114 and the area is empty but not negative.
    rect = LRectangle{0, top, width, bottom < top ? top : bottom};
}

// Leaves the info bar's share out of the stored size while the bar is visible: 32 points, which
// are 64 pixels at scale 2.
void LMainWindow::WindowSizeSettingsStore(const char* name)
{
    int excluded = 0;
    if (infoBar.bVisible) {
        appkit::Screen screen;
        // Prefers the screen the window is on, then the main screen, and assumes a scale of 1 if
        // neither is available.
        bool haveScreen = (wndw && wndw->GetScreen(screen)) || appkit::MainScreen(screen);
        double scale = haveScreen ? screen.backingScaleFactor : 1;
        if (scale < 1) {
            LDebug::Log("Invalid scale factor", true);
            scale = 1;
        }
        excluded = (int)(32 * scale);
    }
    WindowSizeSettingsStoreExcluding(name, excluded);
}

// Builds the title from the document's last path component: "/docs/a.txt" adds " - a.txt", a bare
// "a.txt" adds the same. A null or empty document adds nothing.
void LMainWindow::SetCaptionDefaultDocument(const char* document, bool)
{
    char suffix[LSTR] = "";
    const char* name = "";
    if (document && document[0]) {
        const char* slash = strrchr(document, '/');
        name = slash ? slash + 1 : document;
        snprintf(suffix, sizeof(suffix), " - %s", name);
    }
    char caption[LSTR];
    // A long document name is cut to the buffer's size, terminator included.
    snprintf(caption, sizeof(caption), "%s de Halvex Software%s%s", "Kelvaro", suffix, "");
    LDebug::Log("Caption:", caption, false);
    // Without a window the caption is traced and then dropped.
    if (!wndw)
        return;
    wndw->SetTitle(caption);
    // A path (not a bare name) makes the window stand for that file.
    if (document && document[0] && strcmp(document, name) != 0)
        wndw->SetTitleWithRepresentedFilename(document);
}
