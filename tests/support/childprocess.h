#pragma once
// Runs one test of this test program in a new process of its own, so that what happens at the
// process's start and end (static objects, signals, exit codes) can be tested. The test named
// is usually a DISABLED_ one, which only runs this way.

#include <sys/resource.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/scratchfiles.h"

struct ChildResult {
    // As waitpid gives it.
    int status = -1;
    std::string stderrText;
};

// Starts this program with argsBefore (put before the test filter, as a worker's "-exe" would
// be), the filter for testName, and the environment changed by env (an empty value removes a
// variable); waits for it to end.
ChildResult RunTestInChild(const std::string& testName, const std::map<std::string, std::string>& env = {},
                           const std::vector<std::string>& argsBefore = {});

// True when this process runs as such a child.
bool IsTestChild();

// Runs body in a forked child of this process and gives its result as the child's exit status
// (200 when the child did not exit). The child's files may not grow past fileSizeLimit bytes
// (SIGXFSZ ignored, so such a write fails with EFBIG).
int RunInForkedChild(const std::function<int()>& body, rlim_t fileSizeLimit = RLIM_INFINITY);
int RunWithFileSizeLimit(rlim_t limit, const std::function<int()>& body);
