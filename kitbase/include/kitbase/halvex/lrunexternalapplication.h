#pragma once
// Starting another program from a command line as a job, and optionally keeping the job until
// the program has ended.
//
// The line is the program's path, in double quotes when it holds blanks, a blank and the
// argument text. An application bundle ("X.app") is launched through the workspace, as a new
// instance when it is one of the maker's; any other program is started directly with an
// argument vector split from the text (blanks separate, double quotes group), never through a
// shell, so a file name in the text stays data whatever characters it holds.

#include <string>
#include <vector>

#include "kitbase/gen/lprocessinterface.h"
#include "kitbase/gen/ltypes.h"

// The limit of a wait for a program that is not a bundle.
#define LRUNEXTERNAL_WAIT_TIMEOUT_MS 7200000u

// One run; the text is not owned.
struct LProcessRunExternalExeData {
    const char* szCommandLine;
    bool bWait;
    // When given, the program's arguments themselves, in place of any text after the program in
    // the line: each reaches the program as one argument, whatever characters it holds.
    const std::vector<std::string>* pArgumentVector = nullptr;
};

// Runs the line. A bundle: "%s no existe" when it is missing, an error when it has no
// identifier; with bWait the job lasts until the bundle's process ends (LPROCESS_COMPLETE) or
// the user cancels (LPROCESS_STOPPED; the program runs on). Any other program: without bWait the
// job completes as soon as it is started; with it, when the program ends, is cancelled (it runs
// on) or after two hours (LPROCESS_FAILED).
lprresult_t Process(LProcessInterface& p, const LProcessRunExternalExeData& data);
// The same with bWait set, and without.
lprresult_t ProcessRunExternalApplicationWaitToFinish(LProcessInterface& p, const char* commandLine);
lprresult_t ProcessRunExternalApplication(LProcessInterface& p, const char* commandLine);
// The same for the program alone on the line, with its arguments apart (see pArgumentVector).
lprresult_t ProcessRunExternalApplicationWaitToFinish(LProcessInterface& p, const char* program,
                                                      const std::vector<std::string>& arguments);
lprresult_t ProcessRunExternalApplication(LProcessInterface& p, const char* program,
                                          const std::vector<std::string>& arguments);

