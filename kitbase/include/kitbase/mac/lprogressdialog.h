#pragma once
// The modal progress dialog of long jobs: the job runs on the main thread inside Open, reports
// its status and progress to the dialog and is stopped by the dialog's Cancel.
//
// For now the dialog has no window: Open runs the job on the calling thread at once, Close()
// stands for Cancel, and status lines go to the trace.

#include "kitbase/gen/lprocessinterface.h"

namespace appkit {
class View;
}

class LProgressDialog : public LProcessInterface {
public:
    // The caption is not copied; the caller keeps it alive for the dialog's life.
    explicit LProgressDialog(const char* caption);
    virtual ~LProgressDialog() = default;
    LProgressDialog(const LProgressDialog&) = delete;
    LProgressDialog& operator=(const LProgressDialog&) = delete;

    // Runs the job (MainFunction) and returns what it returned.
    bool Open(appkit::View* parent);
    // Cancel: the next stop check and every later wait see the stop request.
    virtual void Close();
    // The job.
    virtual bool MainFunction() = 0;

    bool IsToStop() override;
    // A stop request ends a wait at once with LPROCESS_STOPPED.
    lprresult_t ProcessWait(utimems_t ms) override;
    lprresult_t ProcessWaitSignal(LSignalObjectRef signal, utimems_t ms) override;
    lprresult_t ProcessWaitSignalObjectGroup(LSignalObjectGroup& group, utimems_t ms) override;
    void SetStatus(const char* text, int level) override;
    void SetProgress(double fraction) override;

    const char* GetCaption() const { return szCaption; }
    double GetProgress() const { return dProgress; }

protected:
    const char* szCaption;
    bool bStop = false;
    double dProgress = 0;
};
