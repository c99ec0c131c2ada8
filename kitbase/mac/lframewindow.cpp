/*
 * Provides the common frame of a main window: it creates and runs the window, works out the area
 * left between toolbar and status bar, and carries out the shared menu commands. Open builds the
 * window and then runs it modally. Commands arrive in Command, which opens web pages, trace files
 * or the about box and passes what it does not know to LMacWindow. The feedback and error-report
 * pages get product data in their query.
 */
#include "kitbase/mac/lframewindow.h"

#include <string>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/ldebugbugreport.h"
#include "kitbase/gen/lproductinfo.h"
#include "kitbase/halvex/lhalvexwebpage.h"
#include "kitbase/mac/laboutbox.h"
#include "kitbase/mac/leventqueue.h"
#include "kitbase/mac/lmainwindowutilbase.h"
#include "kitbase/mac/lmousehandler.h"
#include "kitbase/mac/lusersettings.h"
#include "kitbase/mac/lworkspace.h"
#include "platform/appkit/view.h"

namespace {

// The user forum (a deployment value, like the product's site).
#define LFRAMEWINDOW_FORUM_WEBSITE "forum.halvexsoftware.com"

// The error-report address fills a buffer of 2,085 bytes.
constexpr size_t kBugReportAddressMax = 2084;

// One value of a query, percent-encoded.
std::string Encoded(const char* value)
{
    char out[LSTR];
    LURLPercentEncode(out, value);
    return out;
}

} // namespace

LFrameWindow::LFrameWindow()
{
    LDebug::Log("LKeyHandler::LKeyHandler()", false);
    LDebug::Log("LFrameWindow::LFrameWindow", false);
}

LFrameWindow::~LFrameWindow()
{
    LDebug::Log("LFrameWindow::~LFrameWindow", false);
    // Nothing here closes a window that is still valid; its owner has to do that before the object
    // goes.
    if (IsWindowValid()) {
        LDebug::Log("LFrameWindow is falling out of scope before its underlying window has been destroyed.", true);
        LDebug::Log("LFrameWindow ... check you are leaving the modeless dialog as a member of the parent window.",
                    true);
    }
    // Runs even if Open was never called or failed before InitKeyHandler.
    DestroyKeyHandler();
}

void LFrameWindow::Open(LWindowHandle parentView, const char* name, int w, int h, int minWidth, int minHeight,
                        int unused)
{
    (void)unused;
    LTRACEPF("%s", name ? name : "");
    if (IsWindowValid()) {
        LDebug::Log("LFrameWindow::Open called while still open", false);
        return;
    }
    // A failure is only logged, as Open returns no result; the caller has to ask IsWindowValid.
    if (!CreateResizableModalWindow(w, h, parentView) || !hwndDlg) {
        LDebug::Log("LFrameWindow::Open CreateResizableModalWindow FAILED", true);
        return;
    }
    // Name, toolbar, size limits and key handling are all set before RunModal, because the window
    // is in use from then on.
    szName = name ? name : "";
    SetToolBarName(szName);
    ResizableInitCharUnits(*this, szName, w, h, minWidth, minHeight);
    InitKeyHandler(*this);
    hwndDlg->SetAssociatedPointer(kHandleMouseEventsDirectly, (void*)1);
    RunModal(GetThisProperty(parentView), LCocoaDialogCenterNone);
    LTRACEPF("%s", "Returning");
}

void LFrameWindow::SetToolBar(LWindow* window, const ToolBarItem* rows, int count, const LKeyToCommandMap* keys,
                              int keyCount)
{
    LDebug::Log("LFrameWindow::SetToolBar", false);
    SetToolBarWithHelp(window, rows, count, keys, keyCount);
}

// Returns the free area through its arguments. If h is 600 after StatusBarLayout and the toolbar
// is 40 high, the area starts at y 40 and is 560 high. A window lower than its toolbar gives a
// height of 0, not a negative one.
void LFrameWindow::_LayoutBase(int& x, int& y, int& w, int& h)
{
    x = 0;
    y = LToolBar::GetToolBarHeight(hwndDlg);
    GetClientSize(w, h);
    StatusBarLayout(hwndDlg, w, h);
    // The client size counts the toolbar band; the area starts below it.
    h -= y;
    if (h < 0)
        h = 0;
}

void LFrameWindow::Close(int result)
{
    const char* name = result == IDOK ? "IDOK" : result == IDCANCEL ? "IDCANCEL" : "IDUNKNOWN";
    LDebug::Log("iResult=", name, false);
    LMacWindow::Close(result);
}

void LFrameWindow::WindowSizeSettingsStore(const char* name)
{
    LMacWindow::WindowSizeSettingsStore(name);
}

void LFrameWindow::CmHelpSendFeedback()
{
    LDebug::Log("LFrameWindow::CmHelpSendFeedback", false);
    std::string address = "https://" LPRODUCT_WEBSITE "/suggestions/es/index.html?software=" + Encoded(LPRODUCT_NAME) +
                          "&version=" + Encoded(LPRODUCT_VERSION);
    LOpenWebPage(address.c_str());
}

void LFrameWindow::CmHelpSendBugReport()
{
    LDebug::Log("LFrameWindow::CmHelpSendBugReport", false);
    char iid[LSTR] = "";
    LUserSettingGetString("Software", "IID", "", iid);
    // Comes encoded already.
    char data[LDEBUG_BUGREPORT_DATA_SIZE];
    LDebugGetMachineDataForBugReport(data);
    // The installation id comes from the settings file: it may hold anything.
    std::string address = "https://" LPRODUCT_WEBSITE "/software/es/bug.html?software=" + Encoded(LPRODUCT_NAME) +
                          "&version=" + Encoded(LPRODUCT_VERSION) + "&lang=es&iid=" + Encoded(iid) + "&data=" + data;
    // The machine data stands last in the address, so with values of ordinary length the cut
    // shortens it and leaves product, version and installation id whole. The limit is one less
    // than the buffer, for the terminating zero.
    if (address.size() > kBugReportAddressMax)
        address.resize(kBugReportAddressMax);
    LOpenWebPage(address.c_str());
}

void LFrameWindow::CmHelpAbout()
{
    LDebug::Log("LFrameWindow::CmHelpAbout", false);
    // The event loop below keeps delivering commands, so About can be chosen again while this call
    // is still on the stack. A set pAboutBox makes that second call return.
    if (pAboutBox)
        return;
    LAboutBox about;
    // Points at a local object, so it is set before Open and must be cleared before this method
    // returns. The frame object has to outlive the loop, since both the condition and the last
    // line use its members.
    pAboutBox = &about;
    if (about.Open(hwndDlg)) {
        // The box floats over this window; it goes when the user has closed it (or this window).
        LEventQueueRunUntilStopConditionOrTimeout([this, &about] { return !about.IsWindowValid() || !IsWindowValid(); },
                                                  false, 0);
    }
    // Still valid here when the loop ended because the frame window went first; the box is then
    // closed before it leaves scope.
    if (about.IsWindowValid())
        about.Close(IDOK);
    pAboutBox = nullptr;
}

void LFrameWindow::Command(int command, int detail)
{
    switch (command) {
    case kFrameWindowSuiteCommand:
        LHalvexSuiteLaunch(hwndDlg, "Audio");
        break;
    case kFrameWindowCloseCommand:
        LDebug::Log("LFrameWindow::CmClose", false);
        // Closing is asked for as an IDCANCEL command and not by calling Close here.
        PostCommand(IDCANCEL);
        break;
    case kFrameWindowHomePageCommand:
        LDebug::Log("LFrameWindow::CmHelpHomePage", false);
        LOpenWebPage(LPRODUCT_WEBSITE "/kelvaro/es/index.html");
        break;
    case kFrameWindowSupportCommand:
        LDebug::Log("LFrameWindow::CmHelpOnlineSupport", false);
        LOpenWebPage(LPRODUCT_WEBSITE "/kelvaro/es/support.html");
        break;
    case kFrameWindowFeedbackCommand:
        CmHelpSendFeedback();
        break;
    case kFrameWindowBugReportCommand:
        CmHelpSendBugReport();
        break;
    case kFrameWindowCompanyHomePageCommand:
        LDebug::Log("LFrameWindow::CmHelpCompanyHomePage", false);
        LOpenHalvexWebPage("+es/index");
        break;
    case kFrameWindowForumCommand:
        LDebug::Log("void LFrameWindow::CmHelpForum()", false);
        LOpenWebPage(LFRAMEWINDOW_FORUM_WEBSITE "/index.php?/forum/98-espanol/");
        break;
    case kFrameWindowOpenTraceCommand:
        LDebugOpenTraceFile();
        break;
    case kFrameWindowOpenTraceFolderCommand:
        LDebugOpenDiagnosticFolder();
        break;
    case kFrameWindowAboutCommand:
        CmHelpAbout();
        break;
    default:
        // Commands without a case above go to the base class with their detail unchanged; a new
        // command needs its own case to be kept from it.
        LMacWindow::Command(command, detail);
        break;
    }
}
