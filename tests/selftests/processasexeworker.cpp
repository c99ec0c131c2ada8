// A program of worker jobs for the worker-process tests: "processasexeworker -exe WorkerScript"
// runs one scripted behaviour, chosen by the data block, as a worker of the class library.
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <poll.h>
#include <string>

#include "kitbase/halvex/lprocessasexe.h"
#include "processasexeworker.h"

namespace {

void RawOutput(const std::string& bytes)
{
    if (write(STDOUT_FILENO, bytes.data(), bytes.size()) != (ssize_t)bytes.size())
        _exit(3);
}

} // namespace

lprresult_t Process(LProcessInterface& p, WorkerScript& script)
{
    switch (script.behaviour) {
    case WorkerScript::kReports:
        p.SetStatus(std::string(70000, 'a').c_str(), 0);
        p.SetStatus(std::string(65536, 'b').c_str(), 1);
        p.SetStatus("level two", 2);
        p.SetStatus("level three is not sent", 3);
        p.SetError("an error of the worker");
        p.SetProgressIndeterminateOn();
        p.SetProgressIndeterminateOff();
        // Within a few microseconds: only the first goes out, and the end always does.
        p.SetProgress(0.1);
        p.SetProgress(0.2);
        p.SetProgress(0.3);
        p.SetProgress(1.0);
        script.answer = 42;
        return LPROCESS_COMPLETE;
    case WorkerScript::kUnknownCodes:
        // Codes the parent does not know, one of them with a text, between known ones.
        RawOutput(std::string("\x05\x14\x7f", 3) + std::string("\x90\x03\x00xyz", 6));
        p.SetStatus("after the unknown codes", 0);
        script.answer = 7;
        return LPROCESS_FAILED;
    case WorkerScript::kCutText:
        RawOutput(std::string("\x81\x0a\x00" "abc", 6));
        _exit(0);
    case WorkerScript::kCrash:
        p.SetStatus("about to crash", 0);
        raise(SIGSEGV);
        return LPROCESS_COMPLETE;
    case WorkerScript::kSilent:
        // Never asks whether to stop, so sends no heartbeat.
        for (;;)
            poll(nullptr, 0, 1000);
    case WorkerScript::kStallsInMessage:
        RawOutput(std::string("\x81\x0a\x00" "abc", 6));
        for (;;)
            poll(nullptr, 0, 1000);
    case WorkerScript::kUntilStopped:
        p.SetStatus("waiting for the stop", 0);
        while (p.ProcessWait(50) != LPROCESS_STOPPED) {
        }
        return LPROCESS_STOPPED;
    }
    return LPROCESS_FAILED;
}

int main(int argc, char** argv)
{
    LProcessAsExeInstall<WorkerScript>("WorkerScript");
    if (argc >= 3 && strcmp(argv[1], "-exe") == 0)
        return LProcessAsExeRun(argv[2]) == LPROCESS_COMPLETE ? 0 : 1;
    return 2;
}
