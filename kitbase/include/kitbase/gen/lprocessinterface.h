#pragma once
// The interface of every long or blocking job: stop test, waits that a stop request can end,
// and error, status and progress reports.

#include <cstdarg>
#include <cstddef>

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

// Never stops: waits sleep or poll for their whole time; reports go nowhere.
class LProcessInterfaceVoid : public LProcessInterface {
public:
    bool IsToStop() override;
    lprresult_t ProcessWait(utimems_t ms) override;
    lprresult_t ProcessWaitSignal(LSignalObjectRef signal, utimems_t ms) override;
    lprresult_t ProcessWaitSignalObjectGroup(LSignalObjectGroup& group, utimems_t ms) override;
};

// Forwards everything to the runner's interface, except indeterminate progress.
class LProcessInterfaceNested : public LProcessInterface {
public:
    explicit LProcessInterfaceNested(LProcessInterface& runner) : parent(runner) {}

    bool IsToStop() override;
    lprresult_t ProcessWait(utimems_t ms) override;
    lprresult_t ProcessWaitSignal(LSignalObjectRef signal, utimems_t ms) override;
    lprresult_t ProcessWaitSignalObjectGroup(LSignalObjectGroup& group, utimems_t ms) override;
    lprresult_t ProcessWaitUntilStopped() override;
    lprresult_t ProcessWaitSignalForever(LSignalObjectRef signal) override;
    lprresult_t ProcessWaitSignalObjectGroupForever(LSignalObjectGroup& group) override;
    void SetError(const char* text) override;
    void SetStatus(const char* text, int level) override;
    void SetProgress(double fraction) override;
    void ResetDelayWarningTimer() override;

protected:
    LProcessInterface& parent;
};

// A sub-job: its progress 0 to 1 fills [offset, offset + scale] of the parent's, and its status
// lines sit one level deeper.
class LProcessInterfaceSubProcess : public LProcessInterfaceNested {
public:
    LProcessInterfaceSubProcess(LProcessInterface& runner, double start, double share)
        : LProcessInterfaceNested(runner), offset(start), scale(share)
    {
    }

    void SetStatus(const char* text, int level) override;
    void SetProgress(double fraction) override;
    void SetProgressIndeterminateOn() override {}
    void SetProgressIndeterminateOff() override {}

protected:
    double offset;
    double scale;
};

// One item of a processing queue: reports status at the queue's own level.
class LProcessInterfaceQueueItem : public LProcessInterfaceSubProcess {
public:
    using LProcessInterfaceSubProcess::LProcessInterfaceSubProcess;

    void SetStatus(const char* text, int level) override;
};

// Runs a worker entry of this program, registered under name, in a worker process with a copy
// of the data block, and returns the worker's result. The application services install it at
// start-up; null before (and in programs without them).
typedef lprresult_t (*LProcessAsExeFunction)(LProcessInterface& p, void* data, size_t size, const char* name,
                                             bool unused);
extern LProcessAsExeFunction gpfnLProcessAsExeImpl;

// "LPROCESS_COMPLETE", "LPROCESS_STOPPED" or "LPROCESS_FAILED" (any other value), for trace lines.
const char* LProcessResultName(lprresult_t result);
