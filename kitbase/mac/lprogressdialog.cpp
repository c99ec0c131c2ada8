/*
 * Runs a modal progress window around a long job and lets that job stay responsive. Open builds
 * the window, begins a modal session, calls MainFunction and tears everything down; DirectOpen and
 * DirectClose split this so that the caller's own code is the job. The job must keep coming back
 * through IsToStop or one of the ProcessWait methods, since those handle the events that repaint
 * the window and deliver Cancel. Closing the dialog raises bStop, which the job sees at its next
 * check or wait. LProcessDialogRunInterface ties the split form to a C++ scope.
 */
#include "kitbase/mac/lprogressdialog.h"

#include "kitbase/gen/lclock.h"
#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lproductinfo.h"
#include "kitbase/gen/lsignalobject.h"
#include "kitbase/mac/lalert.h"
#include "kitbase/mac/lapplication.h"
#include "kitbase/mac/leventqueue.h"
#include "kitbase/unix/lthreadidentity.h"
#include "platform/appkit/application.h"
#include "platform/appkit/screen.h"
#include "platform/appkit/view.h"
#include "platform/appkit/window.h"

namespace {

constexpr unsigned kProgressStyleMask = appkit::kWindowStyleTitled | appkit::kWindowStyleClosable;
// The one line naming the product and its maker; short, as it shares the bottom row with Cancel.
constexpr char kNameLine[] = LPRODUCT_NAME " - " LMAKER_NAME;

// A dialog measure: computed in single precision, then rounded half up.
int R(float value)
{
    // The cast drops the fraction, so 9.44 gives 9 and 9.5 gives 10. This holds for non-negative
    // measures, as the cast cuts towards zero.
    return (int)(value + 0.5f);
}

// Above this a stop check's own pump is worth a line in the trace.
constexpr uint32_t kPumpTimeNoteMs = 1000;

} // namespace

LProgressDialog::LProgressDialog(const char* caption) : szCaption(caption ? caption : "") {}

// Takes down a window that is still up, such as one from DirectOpen that had no matching
// DirectClose.
LProgressDialog::~LProgressDialog()
{
    if (hwndDlg || wndw)
        CloseModalWindow();
}

// The count is cut to 32 bits and wraps after about 49.7 days. Unsigned subtraction still gives
// the right gap across the wrap: 5 - 4294967290 is 11.
uint32_t LProgressDialog::NowMs()
{
    return (uint32_t)(LClockMonotonicNs() / 1000000);
}

// ---- Opening and closing

bool LProgressDialog::Open(LWindowHandle parent)
{
    // A refused parent ends here, before MainFunction has run.
    if (!_Open(parent, false))
        return false;
    return RunModally();
}

// Settles the parent, then builds the window without starting the modal session. With no parent
// given, the dialog goes on top of whichever window is modal now. The result tells whether the
// parent allowed a dialog; the steps that follow test the window handles themselves.
bool LProgressDialog::_Open(LWindowHandle parent, bool extraLine)
{
    LTRACEPF("%s", szCaption);
    bExtraLine = extraLine;
    hwndParent = parent;
    if (!hwndParent) {
        appkit::Window* modal = appkit::Application::ModalWindow();
        hwndParent = modal ? modal->ContentView() : nullptr;
    }
    pParentWindow = GetThisProperty(hwndParent);
    if (pParentWindow && !pParentWindow->bTopLevel) {
        // An embedded window's dialogs belong to the window it lies in.
        appkit::Window* holder = GetCocoaWindow(hwndParent);
        if (LWindow* top = holder ? GetThisProperty(holder->ContentView()) : nullptr)
            pParentWindow = top;
    }
    // LResizable::RelayoutControls lowers this flag during a layout, which keeps a dialog from
    // opening in the middle of it. Both parent fields are cleared so that a later close does not
    // touch the refused parent.
    if (pParentWindow && !pParentWindow->bCanLaunchModal) {
        LDEBUGPF("Parent window can't launch modal dialogs");
        pParentWindow = nullptr;
        hwndParent = nullptr;
        return false;
    }
    CreateProgressDialog();
    return true;
}

void LProgressDialog::CreateProgressDialog()
{
    // The 1 by 1 size is a placeholder; SizeDialogPixels sets the real one from the character
    // measures.
    CreateCocoaWindow(1, 1, kProgressStyleMask, false, hwndParent);
    // No close button: Cancel is the one way out.
    SetWindowCloseButton(false);
    if (!hwndDlg) {
        LDebug::LogAssertFunction(__PRETTY_FUNCTION__, "hwndDlg != NULL", __FILE__, __LINE__);
        // The job may still run without a window, so its stop-check clock has to start here too.
        dwLastStopCheck = NowMs();
        return;
    }
    const float X = charWidthPixels;
    const float Y = charHeightPixels;
    // With characters of 8 by 16 pixels the dialog is 440 by 120. The extra line adds 9 + 20,
    // giving 149; the two parts are rounded apart so that they equal my and lh below.
    const int W = R(55 * X);
    int H = R(7.5f * Y);
    if (bExtraLine)
        H += R(0.59f * Y) + R(1.23f * Y);
    SizeDialogPixels(W, H);
    SetCaption(szCaption);

    const int mx = R(1.25f * X);
    const int my = R(0.59f * Y);
    const int ix = R(2 * X);
    const int top = R(0.94f * Y);
    const int lh = R(1.23f * Y);
    double s = 1;
    appkit::Screen screen;
    if (GetScreen(wndw, screen))
        s = screen.backingScaleFactor;
    if (s < 1) {
        LDEBUGPF("Invalid scale factor");
        s = 1;
    }
    // The icon is 64 units scaled to the screen. At scale 1 with 8-pixel characters, the text
    // starts at 64 + 10 + 16 = 90 and is 440 - 10 - 32 - 64 = 334 wide, so it ends at 424, one ix
    // short of the right edge.
    const int I = (int)(s * 64);
    const int tx = I + mx + ix;
    const int tw = W - mx - 2 * ix - I;

    AddIcon(kProgressDialogIconId, iIcon, ix, top, I, I);
    AddStatic(kProgressDialogStatusId, "");
    MoveControlPixels(kProgressDialogStatusId, tx, top, tw, lh);
    AddStatic(kProgressDialogStatus2Id, "");
    MoveControlPixels(kProgressDialogStatus2Id, tx, top + lh, tw, lh);
    // The bar lies below both status lines: with 16-pixel characters, 15 + 2 * 20 + 9 = 64.
    const int barTop = top + 2 * lh + my;
    const int barHeight = R(0.35f * Y);
    AddProgressBar(kProgressDialogBarId);
    MoveControlPixels(kProgressDialogBarId, tx, barTop, tw, barHeight);
    if (bExtraLine) {
        AddStatic(kProgressDialogExtraLineId, "");
        MoveControlPixels(kProgressDialogExtraLineId, tx, barTop + my + barHeight, tw, lh);
    }
    AddButton(IDCANCEL, "Cancelar");
    _SetButtonStyleCancel(IDCANCEL);
    LayoutOkCancelHelp(0, 0, W, H);
    AddStatic(kProgressDialogNameLineId, kNameLine);
    MoveControlPixels(kProgressDialogNameLineId, tx, H - top - lh, MeasureStaticTextWidthPixels(kNameLine), lh);

    wndw->SetLevel(appkit::kModalPanelWindowLevel);
    wndw->SetEnabled(true);
    // bInitialised is raised after InitDialog, and the window is shown after it has been centred,
    // so it appears complete and in place.
    InitDialog();
    bInitialised = true;
    if (pParentWindow)
        CenterToParent();
    else
        CenterDialog();
    ShowWindow(true);
    EnableControls();
    // Started last, so that the time spent building the window does not count as a delay by the
    // job.
    dwLastStopCheck = NowMs();
}

bool LProgressDialog::RunModally()
{
    OpenModalWindow();
    bool result = MainFunction();
    CloseModalWindow();
    LTRACEPF("Returning: %s", result ? "true" : "false");
    return result;
}

bool LProgressDialog::DirectOpen(LWindowHandle parent)
{
    if (!_Open(parent, false))
        return false;
    OpenModalWindow();
    return true;
}

// The argument is ignored: the parent found by _Open is the one to detach from. It is cleared last
// because CloseModalWindow needs it.
void LProgressDialog::DirectClose(LWindowHandle)
{
    CloseModalWindow();
    pParentWindow = nullptr;
}

void LProgressDialog::OpenModalWindow()
{
    // Clears a stop left by an earlier close, which would otherwise end the new run at its first
    // check.
    bStop = false;
    if (pParentWindow && wndw) {
        pParentWindow->ShowIfNotUsableAsParent();
        if (appkit::Window* parentWindow = GetCocoaWindow(pParentWindow->hwndDlg))
            parentWindow->AddChildWindow(wndw);
    }
    if (hwndDlg)
        LApplication::ModalSessionBegin(hwndDlg);
}

// Undoes OpenModalWindow in reverse: detach from the parent, stop the session, then destroy. The
// session lookup needs the view, so it must come before DestroyCommon.
void LProgressDialog::CloseModalWindow()
{
    if (pParentWindow && wndw && pParentWindow->hwndDlg)
        if (appkit::Window* parentWindow = GetCocoaWindow(pParentWindow->hwndDlg))
            parentWindow->RemoveChildWindow(wndw);
    if (!hwndDlg) {
        if (wndw)
            DestroyCommon();
        return;
    }
    if (hwndDlg->AssociatedPointer(kLModalSessionKey))
        LApplication::ModalSessionStop(hwndDlg);
    DestroyCommon();
    bStop = true;
}

// Asks the job to stop but leaves the window up; CloseModalWindow removes it once the job has
// returned. Greying Cancel shows the user that the request was taken.
void LProgressDialog::Close()
{
    LTRACEPF("%s", "");
    if (LWindowHandle cancel = GetControlHandle(hwndDlg, IDCANCEL)) {
        EnableControl(cancel, false);
        cancel->SetNeedsDisplay();
    }
    bStop = true;
}

void LProgressDialog::Close(int)
{
    Close();
}

// ---- The process interface

bool LProgressDialog::IsToStop()
{
    const uint32_t now = NowMs();
    const uint32_t gap = now - dwLastStopCheck;
    if (nIsToStopRefCount == 0 && gap > kProgressDialogStopCheckIntervalMs)
        LDEBUGPF("Process should call IsToStop at least once every 3000 milliseconds. It has been %d ms since the "
                 "last call.",
                 (int)gap);
    // Handling events can lead back into IsToStop. The count marks such inner calls, and the delay
    // note is kept for the outermost one.
    nIsToStopRefCount++;
    if (!LIsMainThread())
        LDebug::LogPrettyFunctionF("void LEventQueueProcessEvents()", true, "Called on a background thread!");
    // Events are handled before bStop is read, so a Cancel click already waiting in the queue
    // takes effect in this same call.
    LMacDispatchEvents();
    // The clock restarts after the pump, so slow event handlers are not blamed on the job at the
    // next check.
    dwLastStopCheck = NowMs();
    const uint32_t pump = dwLastStopCheck - now;
    if (pump > kPumpTimeNoteMs)
        LTRACEPF("Consumed much time itself: %d ms", (int)pump);
    if (nIsToStopRefCount <= 0)
        LDebug::LogAssertFunction(__PRETTY_FUNCTION__, "nIsToStopRefCount > 0", __FILE__, __LINE__);
    else
        nIsToStopRefCount--;
    return bStop;
}

// Callers pass their own __PRETTY_FUNCTION__, so the trace names the wait that ended and not this
// helper.
lprresult_t LProgressDialog::RunWait(const char* name, lprresult_t result)
{
    LDebug::LogPrettyFunctionF(name, false, "Returning: %s", LProcessResultName(result));
    return result;
}

// Running out the time is the normal end of a plain wait, so everything but a stop becomes
// LPROCESS_COMPLETE. LINFINITE switches the time limit off.
lprresult_t LProgressDialog::ProcessWait(utimems_t ms)
{
    LTRACEPF("%u", ms);
    lprresult_t wait = LEventQueueRunUntilStopConditionOrTimeout([this] { return bStop; }, ms != LINFINITE, ms);
    return RunWait(__PRETTY_FUNCTION__, wait == LPROCESS_STOPPED ? LPROCESS_STOPPED : LPROCESS_COMPLETE);
}

// Unlike ProcessWait, this hands the queue's result on unchanged, so the caller can tell how the
// wait ended.
lprresult_t LProgressDialog::ProcessWaitSignal(LSignalObjectRef signal, utimems_t ms)
{
    LTRACEPF("%u", ms);
    return RunWait(__PRETTY_FUNCTION__, LEventQueueRunUntilSignalOrStopConditionOrTimeout(
                                            signal, [this] { return bStop; }, ms != LINFINITE, ms));
}

lprresult_t LProgressDialog::ProcessWaitSignalObjectGroup(LSignalObjectGroup& group, utimems_t ms)
{
    LTRACEPF("%u", ms);
    return RunWait(__PRETTY_FUNCTION__, LEventQueueRunUntilGroupSignalledOrStopConditionOrTimeout(
                                            group, [this] { return bStop; }, ms != LINFINITE, ms));
}

lprresult_t LProgressDialog::ProcessWaitUntilStopped()
{
    LTRACEPF("%s", "");
    LEventQueueRunUntilStopConditionOrTimeout([this] { return bStop; }, false, 0);
    return RunWait(__PRETTY_FUNCTION__, LPROCESS_STOPPED);
}

lprresult_t LProgressDialog::ProcessWaitSignalForever(LSignalObjectRef signal)
{
    LTRACEPF("%s", "");
    return RunWait(__PRETTY_FUNCTION__,
                   LEventQueueRunUntilSignalOrStopConditionOrTimeout(signal, [this] { return bStop; }, false, 0));
}

lprresult_t LProgressDialog::ProcessWaitSignalObjectGroupForever(LSignalObjectGroup& group)
{
    LTRACEPF("%s", "");
    return RunWait(__PRETTY_FUNCTION__, LEventQueueRunUntilGroupSignalledOrStopConditionOrTimeout(
                                            group, [this] { return bStop; }, false, 0));
}

void LProgressDialog::SetError(const char* text)
{
    LAlertWithButtonText::DisplayOkError(hwndDlg, text, szCaption, "Continuar");
    // The time the user took to answer the alert must not count as a late stop check.
    ResetDelayWarningTimer();
}

void LProgressDialog::SetStatus(const char* text, int level)
{
    LTRACEPF("%s", text ? text : "");
    if (level < 0) {
        LDebug::LogAssertFunction(__PRETTY_FUNCTION__, "iLevel >= 0", __FILE__, __LINE__);
        return;
    }
    // There are two status lines, for levels 0 and 1; higher levels are dropped silently.
    // SetStatus(nullptr, 1) empties the second line.
    if (level > 1)
        return;
    const int cid = level == 0 ? kProgressDialogStatusId : kProgressDialogStatus2Id;
    LWindowHandle line = GetControlHandle(hwndDlg, cid);
    if (!line)
        return;
    SetStaticText(cid, text ? text : "");
    EnableControl(line, true);
    line->SetNeedsDisplay();
}

void LProgressDialog::SetProgress(double fraction)
{
    PBSetProgress(kProgressDialogBarId, fraction);
}

void LProgressDialog::SetProgressIndeterminateOn()
{
    PBSetProgressIndeterminateOn(kProgressDialogBarId);
}

void LProgressDialog::SetProgressIndeterminateOff()
{
    PBSetProgressIndeterminateOff(kProgressDialogBarId);
}

// Lets a job excuse a long step without handling events; a pending Cancel is not noticed here.
void LProgressDialog::ResetDelayWarningTimer()
{
    dwLastStopCheck = NowMs();
}

// ---- The queue's alerts

void LProcessQueueDialogError(LWindowHandle view, const char* text, bool continueAfterError, bool lastItem,
                              bool& continueFlag)
{
    // continueFlag is written in the last case alone, where the user chooses; otherwise the
    // caller's value stands, so it must be set beforehand.
    if (!continueAfterError)
        LAlert::DisplayOkError(view, text, "Error");
    else if (lastItem)
        LAlert::DisplayOkWarning(view, text, "Advertencia");
    else
        continueFlag = LAlertWithButtonText::DisplayYesNoWarning(view, text, "Advertencia", "Continuar", "Cancelar");
}

// ---- The scoped window

LProcessDialogRunInterface::LProcessDialogRunInterface(LWindowHandle parent, const char* caption)
    : LProgressDialog(caption), hwndRunParent(parent)
{
    LDebug::Log("LProcessDialogRunInterface::LProcessDialogRunInterface: ", caption ? caption : "", false);
    DirectOpen(parent);
}

LProcessDialogRunInterface::~LProcessDialogRunInterface()
{
    LDebug::LogPrettyFunctionF("LProcessDialogInterface::~LProcessDialogInterface", false, "%s", "");
    // After an explicit Close, pParentWindow is already null, so no second detaching is tried.
    DirectClose(hwndRunParent);
}

// Takes the window down at once, where the base Close would just raise bStop and wait for the job.
void LProcessDialogRunInterface::Close()
{
    LDebug::LogPrettyFunctionF("LProcessDialogRunInterface::Close", false, "%s", "");
    DirectClose(hwndRunParent);
}
