#pragma once
// The interface of every long or blocking job: stop test, waits that a stop request can end,
// and error, status and progress reports.

#include <cstdarg>

#include "kitbase/gen/ltypes.h"

typedef int lprresult_t;
typedef lprresult_t LProcessResult;
#define LPROCESS_COMPLETE 0
#define LPROCESS_STOPPED 1
#define LPROCESS_FAILED 2

class LSignalObjectRef;
class LSignalObjectGroup;

class LProcessInterface {
public:
    virtual bool IsToStop() = 0;
    virtual lprresult_t ProcessWait(utimems_t ms) = 0;
    virtual lprresult_t ProcessWaitSignal(LSignalObjectRef signal, utimems_t ms) = 0;
    virtual lprresult_t ProcessWaitSignalObjectGroup(LSignalObjectGroup& group, utimems_t ms) = 0;
    virtual lprresult_t ProcessWaitUntilStopped();
    virtual lprresult_t ProcessWaitSignalForever(LSignalObjectRef signal);
    virtual lprresult_t ProcessWaitSignalObjectGroupForever(LSignalObjectGroup& group);
    virtual void SetError(const char* text);
    virtual void SetStatus(const char* text, int level);
    virtual void SetProgress(double fraction);
    virtual void SetProgressIndeterminateOn();
    virtual void SetProgressIndeterminateOff();
    virtual void ResetDelayWarningTimer();

    // Formatted forms (8192-byte buffer, longer text is cut).
    void SetErrorF(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void SetStatusF(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));

protected:
    ~LProcessInterface() = default;
};

// The name the self tests use for the interface.
typedef LProcessInterface LUTInterface;
