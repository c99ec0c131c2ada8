#pragma once
// Running the registered self tests: the interface a run reports through, the run itself, the
// optional component installation before it, and the self-test command line.

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lprocessinterface.h"
#include "kitbase/gen/lunittest.h"

// The run's millisecond clock, read from the library's wall clock (lclock.h), so that tests can
// drive time limits without waiting.
utimems_t LUnitTestTickCount();

// A run's interface over T (LProcessInterfaceVoid or LProgressDialog): the errors flag, a total
// time limit and the run's start.
template <class T>
class LUnitTestInterface : public T {
public:
    using T::T;

    bool bErrors = false;
    // 0: no limit.
    utimems_t dwTimeLimitMs = 0;
    utimems_t dwStartMs = 0;

    // T's own stop request, or the time limit passed.
    bool IsToStop() override { return T::IsToStop() || IsOverTimeLimit(); }
    bool IsOverTimeLimit() const
    {
        return dwTimeLimitMs != 0 && (utimems_t)(LUnitTestTickCount() - dwStartMs) > dwTimeLimitMs;
    }
};

// Command-line runs: errors and status lines go to the trace.
class LUnitTestInterfaceCLI : public LUnitTestInterface<LProcessInterfaceVoid> {
public:
    // An error line; it also sets the errors flag, so the run's result tells that a test failed.
    void SetError(const char* text) override;
    // An information line: three blanks per level, then the text.
    void SetStatus(const char* text, int level) override;
    void SetProgress(double) override {}
};

// Runs the tests in list order, each as a sub-job with its share of the progress. Stops when the
// interface asks (LPROCESS_STOPPED) or, past the time limit, skips the remaining tests. Otherwise
// LPROCESS_FAILED when the errors flag is set, else LPROCESS_COMPLETE.
// The run's lines begin with the function's name (a template's own pretty name would name T).
#define LUNITTESTSRUN_TRACE(...) LDebug::LogPrettyFunctionF("LUnitTestsRun()", false, __VA_ARGS__)

template <class T>
lprresult_t LUnitTestsRun(LUnitTestInterface<T>& p, const LUnitTestList& list)
{
    LUNITTESTSRUN_TRACE("%s", "");
    size_t n = 0;
    for (const LUnitTestRef* ref = list.pHead; ref; ref = (const LUnitTestRef*)ref->pNext)
        n++;
    double step = n ? 1.0 / (double)n : 0;
    double progress = 0;
    bool first = true;
    for (const LUnitTestRef* ref = list.pHead; ref; ref = (const LUnitTestRef*)ref->pNext) {
        if (p.IsToStop()) {
            if (!p.IsOverTimeLimit())
                return LPROCESS_STOPPED;
            LUNITTESTSRUN_TRACE("Skipping remaining tests because total elapsed time exceeded %.1f seconds",
                     p.dwTimeLimitMs / 1000.0);
            break;
        }
        const char* name = ref->pTest->GetDisplayName();
        p.SetStatus(name, 0);
        if (first)
            LDebug::Log("--------------------", false);
        first = false;
        LUNITTESTSRUN_TRACE("Starting: %s", name);
        LProcessInterfaceSubProcess sub(p, progress, step);
        utimems_t took = ref->pTest->RunTestWithTiming(sub);
        LUNITTESTSRUN_TRACE("Finished: %s (took %.1f seconds)", name, took / 1000.0);
        LDebug::Log("--------------------", false);
        progress += step;
        p.SetProgress(progress);
    }
    return p.bErrors ? LPROCESS_FAILED : LPROCESS_COMPLETE;
}

// Installs what the listed tests need before a run: LPROCESS_COMPLETE when nothing was to do or
// all went in, LPROCESS_STOPPED on a stop request, or the first failing test's result.
lprresult_t LUnitTestComponentsInstall(LProcessInterface& p, const LUnitTestList& list);
lprresult_t LUnitTestComponentsInstallIfRequired(LProcessInterface& p, const LUnitTestList& list);

// The self-test command line ("-unittest" name, "-unittests", "-unittestoutput" file,
// "-unittestnoalerts", "-unittesttimelimit" seconds). True when it asked for self tests (or was
// wrong about them): the program then ends. exitStatus (when given) receives 0 for a clean run
// and 1 when a test reported an error, a named test was not found, an option lacked its argument
// or the output file could not be made.
bool LUnitTestRun(int argc, const char* const* argv, int* exitStatus = nullptr);

// Makes the file (a copy of the path, at most 259 characters) the trace file and writes the
// trace header into it; the old trace gets a line that says where the trace went.
void LDebugSetFilePath(const char* path);
