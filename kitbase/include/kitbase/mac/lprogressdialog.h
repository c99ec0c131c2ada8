#pragma once
// The modal progress window of long jobs. A job runs on the main thread as a blocking function;
// the window is its process interface: every stop check pumps the pending events once, so the
// application stays responsive, two status lines and a bar show how far it got, and Cancel
// becomes the stop request. Waits run the main run loop until a signal, the stop request or a
// time-out. There is no worker thread. Main thread only.
//
// Four ways to use it: ProcessRunAsDialog (a job function over its data), ProcessQueueRunAsDialog
// (a queue of items in one window, each with an equal share of the bar), LProcessDialogRunInterface
// (a scoped window the caller does its steps under), and DirectOpen / DirectClose.

#include <cstdint>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/llist.h"
#include "kitbase/gen/lprocessinterface.h"
#include "kitbase/mac/ldialog.h"

// Control ids of the window.
constexpr int kProgressDialogStatusId = 101;
constexpr int kProgressDialogStatus2Id = 102;
constexpr int kProgressDialogBarId = 104;
constexpr int kProgressDialogExtraLineId = 106;
constexpr int kProgressDialogNameLineId = 107;
constexpr int kProgressDialogIconId = 110;

// A job must check for a stop at least this often; a longer gap is traced as an error.
constexpr uint32_t kProgressDialogStopCheckIntervalMs = 3000;

class LProgressDialog : public LProcessInterface, public LDialog {
public:
    // The caption is not copied; the caller keeps it alive for the dialog's life. Nothing is shown.
    explicit LProgressDialog(const char* caption);
    // A window still up is torn down.
    virtual ~LProgressDialog();
    LProgressDialog(const LProgressDialog&) = delete;
    LProgressDialog& operator=(const LProgressDialog&) = delete;

    // Shows the window over the parent view (null: over the front modal window, if any) and runs
    // the job in it; returns what the job returned, false when the window could not be opened.
    bool Open(LWindowHandle parent);
    // Resolves the parent and creates and shows the window; false (nothing created) when the
    // parent's window does not allow modal dialogs.
    bool _Open(LWindowHandle parent, bool extraLine);
    // Opens the modal session, runs the job, closes the window; returns the job's answer.
    bool RunModally();
    // Shows the window and opens its modal session; the caller then works through this interface
    // and must call DirectClose.
    bool DirectOpen(LWindowHandle parent);
    void DirectClose(LWindowHandle parent);

    // Cancel: the button greys out and the stop flag is set; the window stays until the job
    // returns.
    void Close() override;
    void Close(int result) override;
    // The job.
    virtual bool MainFunction() = 0;

    bool IsToStop() override;
    lprresult_t ProcessWait(utimems_t ms) override;
    lprresult_t ProcessWaitSignal(LSignalObjectRef signal, utimems_t ms) override;
    lprresult_t ProcessWaitSignalObjectGroup(LSignalObjectGroup& group, utimems_t ms) override;
    lprresult_t ProcessWaitUntilStopped() override;
    lprresult_t ProcessWaitSignalForever(LSignalObjectRef signal) override;
    lprresult_t ProcessWaitSignalObjectGroupForever(LSignalObjectGroup& group) override;
    // An error alert with the one button "Continuar" over the window; the time spent reading it
    // does not count as a missing stop check.
    void SetError(const char* text) override;
    // Level 0 and 1 fill the two status lines; higher levels are ignored.
    void SetStatus(const char* text, int level) override;
    // 0 to 1.
    void SetProgress(double fraction) override;
    void SetProgressIndeterminateOn() override;
    void SetProgressIndeterminateOff() override;
    void ResetDelayWarningTimer() override;

    const char* GetCaption() const { return szCaption; }
    bool IsStopRequested() const { return bStop; }

protected:
    void CreateProgressDialog();
    void OpenModalWindow();
    void CloseModalWindow();
    // The stop checks' clock in milliseconds (monotonic, so a step of the time of day is no gap).
    static uint32_t NowMs();

    // Resolved at open time.
    LWindow* pParentWindow = nullptr;
    LWindowHandle hwndParent = nullptr;
    bool bExtraLine = false;
    // Set by Cancel, by Close and when the window closes; cleared when the modal session opens.
    bool bStop = false;
    const char* szCaption;
    uint32_t dwLastStopCheck = 0;
    // Nesting depth of stop checks: one can run inside another's event pump.
    int64_t nIsToStopRefCount = 0;
    int iIcon = 300;

private:
    lprresult_t RunWait(const char* name, lprresult_t result);
};

// A job function over its data: Process(LProcessInterface&, T&) returning an lprresult_t.
template <class T>
class LProcessDialog : public LProgressDialog {
public:
    LProcessDialog(const char* caption, T& data) : LProgressDialog(caption), pData(&data) {}
    ~LProcessDialog() override = default;

    bool MainFunction() override
    {
        result = Process(*this, *pData);
        return true;
    }

    LProcessResult result = LPROCESS_FAILED;
    T* pData;
};

// Runs Process(dialog, data) in a progress window; LPROCESS_FAILED when the window could not open.
template <class T>
LProcessResult ProcessRunAsDialog(LWindowHandle parent, const char* caption, T& data)
{
    LProcessDialog<T> dialog(caption, data);
    if (dialog._Open(parent, false))
        dialog.RunModally();
    return dialog.result;
}

// A queue of items run one after the other: each item has RunTest(LProcessInterface&).
template <class T>
class LProcessQueue : public LList<T> {};

template <class T>
class LProcessQueueDialog : public LProgressDialog {
public:
    LProcessQueueDialog(const char* caption, LProcessQueue<T>& queue, bool continueAfterError, uint64_t& errorCount)
        : LProgressDialog(caption), pQueue(&queue), bContinueAfterError(continueAfterError),
          bContinue(continueAfterError), pErrorCount(&errorCount)
    {
    }
    ~LProcessQueueDialog() override = default;

    bool MainFunction() override
    {
        LDebug::LogPrettyFunctionF("LProcessQueueDialog::MainFunction", false, "%s", "");
        bLastItem = false;
        bContinue = bContinueAfterError;
        *pErrorCount = 0;
        result = LPROCESS_COMPLETE;
        size_t n = 0;
        for (T* item = pQueue->pHead; item; item = LList<T>::NextOf(item))
            n++;
        if (n == 0)
            return true;
        const double step = 1.0 / (double)n;
        double position = 0.0;
        size_t index = 0;
        for (T* item = pQueue->pHead; item; item = LList<T>::NextOf(item), index++) {
            if (IsToStop()) {
                result = LPROCESS_STOPPED;
                return false;
            }
            double end = position + step;
            // By index: n additions of 1/n need not reach 1.0 exactly.
            bLastItem = index + 1 == n;
            bContinue = true;
            LProcessInterfaceQueueItem sub(*this, position, step);
            result = item->RunTest(sub);
            if (result == LPROCESS_STOPPED)
                return true;
            if (result == LPROCESS_FAILED) {
                (*pErrorCount)++;
                if (!bContinueAfterError)
                    return true;
                if (!bContinue) {
                    result = LPROCESS_STOPPED;
                    return true;
                }
                if (!bLastItem) {
                    LDebug::LogPrettyFunctionF("LProcessQueueDialog::MainFunction", false, " Continuing after error");
                    result = LPROCESS_COMPLETE;
                }
            }
            SetProgress(end);
            position = end;
        }
        return true;
    }

    // Without the continue option a plain error; the last item's a plain warning; otherwise the
    // question whether to go on ("Continuar" / "Cancelar"), whose answer is kept.
    void SetError(const char* text) override { QueueError(text); }

    LProcessQueue<T>* pQueue;
    bool bContinueAfterError;
    LProcessResult result = LPROCESS_COMPLETE;
    bool bLastItem = false;
    bool bContinue;
    uint64_t* pErrorCount;

private:
    void QueueError(const char* text);
};

// Shared by every queue dialog: the alert of a failed item.
void LProcessQueueDialogError(LWindowHandle view, const char* text, bool continueAfterError, bool lastItem,
                              bool& continueFlag);

template <class T>
void LProcessQueueDialog<T>::QueueError(const char* text)
{
    LProcessQueueDialogError(hwndDlg, text, bContinueAfterError, bLastItem, bContinue);
}

// Runs the queue in one progress window. errorCount receives the number of failed items (left
// untouched when the window could not open, which answers LPROCESS_COMPLETE).
template <class T>
LProcessResult ProcessQueueRunAsDialog(LWindowHandle parent, const char* caption, LProcessQueue<T>& queue,
                                       bool continueAfterError, uint64_t& errorCount)
{
    LDebug::LogPrettyFunctionF("ProcessQueueRunAsDialog", false, "%s", "");
    LProcessQueueDialog<T> dialog(caption, queue, continueAfterError, errorCount);
    dialog.Open(parent);
    return dialog.result;
}

// A progress window open for the object's life: the caller does its steps in between and hands
// the object on as the process interface. Its Cancel closes the window at once; the caller sees
// the stop on its next check, and later status and progress calls change nothing.
class LProcessDialogRunInterface : public LProgressDialog {
public:
    LProcessDialogRunInterface(LWindowHandle parent, const char* caption);
    ~LProcessDialogRunInterface() override;

    void Close() override;
    bool MainFunction() override { return false; }

    LWindowHandle hwndRunParent;
};
