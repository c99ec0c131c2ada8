// The system-log relay: a thread that follows the system log through a child program and copies
// into the trace every line that mentions the program, except the program's own trace lines
// (which reached the system log through standard error). The child runs in a process group of
// its own; stopping the relay ends the whole group, so nothing it started outlives the program.

#include <poll.h>
#include <signal.h>

#include <cstring>
#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>
#include <strings.h>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/ldebugbugreport.h"
#include "kitbase/gen/lthread.h"
#include "kitbase/unix/lpipeinout.h"
#include "kitbase/unix/lthreadidentity.h"
#include "platform/coreservices/systemlog.h"

std::vector<std::string> gLDebugPipeConsoleSource;

namespace {

const char* const kFunction = "virtual void LDebugPipeConsoleThread::ThreadFunction()";
const char* const kProductName = "Kelvaro";
const char* const kIdentifier = "kelvaro";

std::atomic<int> gChildPid{-1};

bool MentionsProduct(const char* line)
{
    size_t n = strlen(kProductName);
    for (const char* p = line; *p; p++)
        if (strncasecmp(p, kProductName, n) == 0)
            return true;
    return false;
}

// A line in which some ": " is followed by one of the program's own trace times.
bool IsOwnTraceLine(const char* line)
{
    for (const char* p = strstr(line, ": "); p; p = strstr(p + 1, ": "))
        if (LDebugStringMatchTimeHHCMMCSSDMMM(p + 2))
            return true;
    return false;
}

void RelayLine(const char* line)
{
    if (!*line || !MentionsProduct(line) || IsOwnTraceLine(line))
        return;
    char text[512];
    snprintf(text, sizeof(text), "Console /var/log/system.log: \"%s\"", line);
    if (strstr(line, "error"))
        LDEBUGF("%s", text);
    else
        LTRACEF("%s", text);
}

class LDebugPipeConsoleThread : public LThread {
public:
    LDebugPipeConsoleThread() : LThread("Console") {}
    ~LDebugPipeConsoleThread() { StopThreadNow(); }

    void ThreadFunction() override
    {
        LDebug::LogPrettyFunctionF(kFunction, false, "%s", "");
        std::vector<std::string> source =
            gLDebugPipeConsoleSource.empty() ? cs::SystemLogFollowCommand(kIdentifier) : gLDebugPipeConsoleSource;
        std::vector<const char*> argv;
        for (const std::string& argument : source)
            argv.push_back(argument.c_str());
        argv.push_back(nullptr);

        LPipeInOut pipe;
        pipe.bOwnProcessGroup = true;
        int group = -1;
        if (pipe._Open(argv.data())) {
            group = pipe.pid;
            gChildPid = group;
        }
        ProcessWait(100);
        std::string collected;
        while (!IsToStop() && pipe.infp >= 0) {
            while (!IsToStop() && pipe.infp >= 0) {
                struct pollfd record = {pipe.infp, POLLIN, 0};
                if (poll(&record, 1, 0) <= 0)
                    break;
                char buffer[LSTR];
                size_t got = pipe.Read(buffer, LSTR - 1);
                collected.append(buffer, got);
            }
            size_t start = 0;
            while (start < collected.size()) {
                size_t end = collected.find('\n', start);
                if (end == std::string::npos)
                    end = collected.size();
                RelayLine(collected.substr(start, end - start).c_str());
                start = end + 1;
            }
            collected.clear();
            ProcessWait(100);
        }
        // The child and whatever it started: one group, ended together.
        if (group > 0)
            kill(-group, SIGKILL);
        gChildPid = -1;
        LDebug::LogPrettyFunctionF(kFunction, false, "%s", "returning");
        pipe._Close();
    }
};

LDebugPipeConsoleThread* pDebugPipeConsoleThread = nullptr;

} // namespace

void LDebugPipeConsoleStart()
{
    LASSERTFUNC(LIsMainThread());
    LASSERTFUNC(pDebugPipeConsoleThread == nullptr);
    if (pDebugPipeConsoleThread)
        return;
    pDebugPipeConsoleThread = new LDebugPipeConsoleThread;
    pDebugPipeConsoleThread->Start(20);
}

void LDebugPipeConsoleStop()
{
    LASSERTFUNC(LIsMainThread());
    LASSERTFUNC(pDebugPipeConsoleThread != nullptr);
    delete pDebugPipeConsoleThread;
    pDebugPipeConsoleThread = nullptr;
}

int LDebugPipeConsoleChildPid()
{
    return gChildPid.load();
}
