// Modal and floating runs of a window, modal sessions and the dispatch pass; running
// applications and their end.

#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kitbase/gen/ldebug.h"
#include "kitbase/mac/lapplication.h"
#include "kitbase/mac/lcocoamenu.h"
#include "kitbase/mac/lcocoawindowimpl.h"
#include "kitbase/mac/lmacwindowmanager.h"
#include "kitbase/unix/lthreadidentity.h"
#include "platform/appkit/application.h"
#include "platform/appkit/window.h"
#include "platform/corefoundation/runloop.h"
#include "platform/iokit/process.h"

const char kLModalSessionKey[] = "";
bool LApplication::bKitbaseEventLoop = true;

namespace {

void StoreParent(LMacWindow& window, LWindow* parent)
{
    // The parent is kept on the content view, so without one there is nowhere to store it.
    // WindowDidBecomeKey reads it back to see whether the parent is in full screen.
    if (!window.hwndDlg)
        return;
    window.hwndDlg->SetAssociatedPointer(kAssociatedParentLWindowKey, parent);
    window.hwndDlg->SetAssociatedView(kAssociatedParentWindowHandleKey, parent ? parent->hwndDlg : nullptr);
}

// The main thread's assertion, under the name the caller gives.
void AssertMainThread(const char* name)
{
    // The check only logs; the caller carries on even on another thread.
    if (!LIsMainThread())
        LDebug::LogAssertFunction(name, "LIsMainThread()", __FILE__, __LINE__);
}

} // namespace

// Runs the window until its modal loop ends, then destroys what is left of it, and returns true
// only for IDOK. Members are read after the loop, so the object itself must outlive this call even
// if the window is closed inside it.
bool LMacWindow::RunModal(LWindow* parent, LCocoaDialogCenterMode mode)
{
    StoreParent(*this, parent);
    LDebug::LogPrettyFunctionF("void LMacWindow::SetModal()", false, "%s", "");
    if (wndw)
        wndw->SetLevel(appkit::kModalPanelWindowLevel);
    InitCommon(mode, true);

    appkit::Window* parentWindow = nullptr;
    if (parent && wndw) {
        parent->ShowIfNotUsableAsParent();
        parentWindow = GetCocoaWindow(parent->hwndDlg);
        if (parentWindow)
            parentWindow->AddChildWindow(wndw);
    }
    if (wndwMgr)
        wndwMgr->setCloseWindowByEsc(true);

    // The result when no loop runs: a window closed while starting counts as cancelled, and the
    // call returns false.
    long code = IDCANCEL;
    // A window closed while it started is gone already: there is no loop to run.
    if (!bClosing && wndw) {
        LTRACEPF("Modal loop starting");
        bInModalLoop = true;
        LMainMenu::DisableMenus();
        appkit::Window* running = wndw;
        // The window may be closed inside the loop, which can clear wndw. The extra reference
        // keeps the platform window alive until it has been taken off its parent.
        running->Retain();
        code = appkit::Application::RunModalForWindow(*running);
        LMainMenu::EnableMenus();
        LTRACEPF("Modal loop ended");
        // The parent may have closed or changed its window during the loop, so the child is
        // removed only if the parent still has the window it was attached to.
        if (parentWindow && parent->wndw == parentWindow)
            parentWindow->RemoveChildWindow(running);
        running->Release();
        // Marks the detaching as done, so that the removal below is left for the case where no
        // loop was run.
        parentWindow = nullptr;
    }
    if (parentWindow && wndw && parent->wndw == parentWindow)
        parentWindow->RemoveChildWindow(wndw);
    bInModalLoop = false;
    // Skipped when closing the window has already cleared both handles.
    if (hwndDlg || wndw)
        DestroyCommon();
    LTRACEPF("Returning: %ld", code);
    return code == IDOK;
}

// A top-level window has to be enabled, key and visible, so one that is visible but not key is
// shown again. An embedded one has to be visible, and must not be disabled if its view has an
// enabled state at all.
void LMacWindow::ShowIfNotUsableAsParent()
{
    bool usable;
    if (bTopLevel) {
        usable = wndw && wndw->IsEnabled() && wndw->IsKeyWindow() && wndw->IsVisible();
    } else {
        LWindowHandle shown = pEmbeddedScrollContainer ? pEmbeddedScrollContainer : hwndDlg;
        usable = !(shown && shown->HasEnabledState() && !shown->IsEnabled()) && IsWindowVisible();
    }
    if (usable)
        return;
    LTRACEPF("Showing parent window");
    ShowWindow(true);
}

// Unlike RunModal this returns as soon as the window is set up, and the caller's event loop goes
// on serving it. The result is false if there is no window or it was closed while starting. A
// window that is not a panel is logged but still run.
bool LMacWindow::RunFloating(LWindow* parent, LCocoaDialogCenterMode mode, bool show)
{
    if (!bPanel)
        LDebug::LogAssertFunction(__PRETTY_FUNCTION__, "bPanel", __FILE__, __LINE__);
    StoreParent(*this, parent);
    LDebug::LogPrettyFunctionF("void LMacWindow::SetFloating()", false, "%s", "");
    if (auto* panel = dynamic_cast<LCocoaPanelImpl*>(wndw))
        panel->setFloatingPanel(true);
    else
        LDebug::LogPrettyFunctionF("void LMacWindow::SetFloating()", true, "Windows is not a panel");
    // Attached before it is first shown: the window system takes the parent that keeps a child
    // above it only when the child shows, so one attached afterwards would stand on its own and
    // go behind its parent at the parent's first click.
    appkit::Window* parentWindow = parent ? GetCocoaWindow(parent->hwndDlg) : nullptr;
    // Only a parent at the modal level gets the panel as a child. The panel must also work when
    // modal, since otherwise the parent's modal loop would hold back its input.
    if (wndw && parentWindow && parentWindow->Level() == appkit::kModalPanelWindowLevel) {
        LTRACEPF("Modal parent");
        if (auto* panel = dynamic_cast<LCocoaPanelImpl*>(wndw))
            panel->setWorksWhenModal(true);
        parentWindow->AddChildWindow(wndw);
    }
    InitCommon(mode, show);
    if (wndwMgr)
        wndwMgr->setCloseWindowByEsc(true);
    return wndw != nullptr && !bClosing;
}

bool LApplication::ModalSessionBegin(LWindowHandle view)
{
    AssertMainThread(__PRETTY_FUNCTION__);
    appkit::Window* window = view ? view->GetWindow() : nullptr;
    // The view has to be its window's content view, because LMacDispatchEvents looks for the
    // session on the content view of the modal window.
    if (!window || window->ContentView() != view) {
        LDEBUGPF("Not a real window");
        return false;
    }
    // The menus stay disabled until ModalSessionStop, so each successful begin needs its stop.
    LMainMenu::DisableMenus();
    appkit::Application::ModalSession session = appkit::Application::BeginModalSession(*window);
    view->SetAssociatedPointer(kLModalSessionKey, session);
    // A first pass right away; after this the session advances only when LMacDispatchEvents or
    // ModalSessionStop runs it.
    appkit::Application::RunModalSession(session);
    return true;
}

bool LApplication::ModalSessionStop(LWindowHandle view)
{
    AssertMainThread(__PRETTY_FUNCTION__);
    void* session = view ? view->AssociatedPointer(kLModalSessionKey) : nullptr;
    if (!session) {
        LDEBUGPF("Window has no modal session");
        return false;
    }
    // One last pass before the session ends; the pointer must not be used after EndModalSession.
    appkit::Application::RunModalSession(session);
    appkit::Application::EndModalSession(session);
    LMainMenu::EnableMenus();
    // With the key cleared, a second stop returns false and LMacDispatchEvents no longer finds the
    // ended session.
    view->SetAssociatedPointer(kLModalSessionKey, nullptr);
    return true;
}

// Makes one pass over the events. If the modal window carries a session, that session is run; a
// window run by RunModal has none stored, so it takes the run loop branch below.
void LMacDispatchEvents()
{
    AssertMainThread("static bool LApplication::ModalSessionRun()");
    appkit::Window* modal = appkit::Application::ModalWindow();
    appkit::View* content = modal ? modal->ContentView() : nullptr;
    if (void* session = content ? content->AssociatedPointer(kLModalSessionKey) : nullptr) {
        appkit::Application::RunModalSession(session);
        return;
    }
    // The flag is false just for the time of this pass. The timeout of 0 means the pass handles
    // what is ready and does not wait for more.
    LApplication::bKitbaseEventLoop = false;
    // The window system drops the input of windows that a modal window blocks as it arrives.
    cf::RunLoop::RunOnce(0);
    LApplication::bKitbaseEventLoop = true;
}

// ---- Running applications

bool LGetProcessSerialNumber(LProcessInterface& process, LProcessSerialNumber& psn, const char* bundlePath)
{
    LTRACEPF("%s", bundlePath ? bundlePath : "");
    // Cleared first, so a stop request or a failed search leaves no old number behind.
    psn = LProcessSerialNumber{};
    if (process.IsToStop())
        return false;
    std::vector<iokit::RunningProcess> running;
    iokit::RunningProcesses(running);
    for (const iokit::RunningProcess& candidate : running) {
        std::string path = candidate.path.substr(0, 259);
        // The match is exact, including case, and the first process found wins. A null path
        // matches nothing.
        if (bundlePath && path == bundlePath) {
            // The process id goes in the low half and the high half stays 0, which is how
            // LMacApplicationObserver recognises a number that holds an id: id 512 is stored as 0
            // and 512.
            psn.lowLongOfPSN = (uint32_t)candidate.pid;
            return true;
        }
    }
    LTRACEPF("Failed to find running process");
    return false;
}

LMacApplicationObserver::LMacApplicationObserver(LProcessInterface& process, const char* applicationPath,
                                                 LProcessSerialNumber number)
    : processInterface(process)
{
    const char* path = applicationPath ? applicationPath : "";
    LTRACEPF("%s %u %u", path, number.highLongOfPSN, number.lowLongOfPSN);
    // Takes what follows the last slash, so "/Applications/Sample" gives "Sample"; a path without
    // a slash is used whole.
    const char* slash = strrchr(path, '/');
    snprintf(szAppName, sizeof(szAppName), "%s", slash ? slash + 1 : path);
    std::string szProcess;
    int pid = number.highLongOfPSN == 0 ? (int)number.lowLongOfPSN : 0;
    if (!iokit::ProcessShortName(pid, szProcess)) {
        LTRACEPF("%s is not running", szAppName);
        processInterface.SetErrorF("%s no se está ejecutando.", szAppName);
        // Makes WaitForeverForApplicationToExit fail at once instead of waiting for an end that
        // will not be reported.
        bNotRunning = true;
        return;
    }
    // The system keeps only a short name: compare what it keeps.
    if (strncasecmp(szProcess.c_str(), szAppName, iokit::kProcessShortNameLength) != 0)
        LDebug::LogAssertFunction(__PRETTY_FUNCTION__, "tstricmp(szProcess, szAppName) == 0", __FILE__, __LINE__);
    handler.reset();
    psn = number;
    endDescriptor = iokit::OpenProcessEndDescriptor(pid);
    if (endDescriptor == -1) {
        LDEBUGPF("InstallEventHandler FAILED, error = %d", errno);
        return;
    }
    // The source calls back into this object, so it must not outlive it. The number stored above
    // has to be set first, as the callback compares against it.
    handler = std::make_unique<cf::DescriptorSource>(endDescriptor, [this] { EvApplicationTerminated(psn); });
}

LMacApplicationObserver::~LMacApplicationObserver()
{
    // The source goes before the descriptor is closed, so that it never watches a closed
    // descriptor or one reused for something else.
    handler.reset();
    if (endDescriptor != -1)
        close(endDescriptor);
    bNotRunning = false;
}

void LMacApplicationObserver::EvApplicationTerminated(LProcessSerialNumber ended)
{
    // Both halves must match the observed number; the end of another process does not release the
    // waiter.
    if (ended.highLongOfPSN != psn.highLongOfPSN || ended.lowLongOfPSN != psn.lowLongOfPSN)
        return;
    LTRACEPF("%s terminated", szAppName);
    signal.Signal();
}

lprresult_t LMacApplicationObserver::WaitForeverForApplicationToExit()
{
    if (bNotRunning)
        return LPROCESS_FAILED;
    // Blocks until EvApplicationTerminated signals or the process interface ends the wait for a
    // reason of its own; the caller has to look at the result.
    lprresult_t result = processInterface.ProcessWaitSignalForever(signal);
    LTRACEPF("Returning %s", LProcessResultName(result));
    return result;
}
