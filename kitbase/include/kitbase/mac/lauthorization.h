#pragma once
// Running a command-line tool with administrator rights behind the system's authorisation
// prompt. The program is given by its absolute path and its arguments as a vector; a relative
// name is refused (a search of $PATH would let whoever controls it choose the tool).

#include "kitbase/gen/lprocessinterface.h"

class LAuthorization {
public:
    LAuthorization();
    ~LAuthorization();
    LAuthorization(const LAuthorization&) = delete;
    LAuthorization& operator=(const LAuthorization&) = delete;

    // The command line is split (blanks separate, double quotes group, "\ " is a blank); its
    // first argument is the program.
    lprresult_t RunCommandWithPrivilege(LProcessInterface& p, const char* commandLine, bool bBlock,
                                        const char* prompt, int& status);
    // arguments: null-terminated, without the program. With bBlock the tool's output is copied to
    // standard output and the tool is waited for (status = its exit status); otherwise status
    // stays -1. A cancelled prompt is LPROCESS_STOPPED with status -1.
    lprresult_t RunCommandWithPrivilege(LProcessInterface& p, const char* szExecutableRelative,
                                        char* const* arguments, bool bBlock, const char* prompt, int& status);
};

// The same with a temporary authorisation and no prompt text; the exit status is not returned.
lprresult_t LRunCommandWithPrivilege(LProcessInterface& p, const char* commandLine, bool bBlock);
