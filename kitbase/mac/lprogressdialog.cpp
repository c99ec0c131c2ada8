#include "kitbase/mac/lprogressdialog.h"

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lsignalobject.h"

LProgressDialog::LProgressDialog(const char* caption) : szCaption(caption ? caption : "") {}

bool LProgressDialog::Open(appkit::View*)
{
    bStop = false;
    bool result = MainFunction();
    bStop = true;
    LTRACEPF("returning %d", (int)result);
    return result;
}

void LProgressDialog::Close()
{
    bStop = true;
}

bool LProgressDialog::IsToStop()
{
    return bStop;
}

lprresult_t LProgressDialog::ProcessWait(utimems_t ms)
{
    LProcessInterfaceVoid waiter;
    return bStop ? LPROCESS_STOPPED : waiter.ProcessWait(ms);
}

lprresult_t LProgressDialog::ProcessWaitSignal(LSignalObjectRef signal, utimems_t ms)
{
    LProcessInterfaceVoid waiter;
    return bStop ? LPROCESS_STOPPED : waiter.ProcessWaitSignal(signal, ms);
}

lprresult_t LProgressDialog::ProcessWaitSignalObjectGroup(LSignalObjectGroup& group, utimems_t ms)
{
    LProcessInterfaceVoid waiter;
    return bStop ? LPROCESS_STOPPED : waiter.ProcessWaitSignalObjectGroup(group, ms);
}

void LProgressDialog::SetStatus(const char* text, int iLevel)
{
    LTRACEPF("%s", text ? text : "");
    LASSERTFUNC(iLevel >= 0);
}

void LProgressDialog::SetProgress(double fraction)
{
    dProgress = fraction;
}
