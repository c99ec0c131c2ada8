/*
 * Builds shell scripts that stand in for companion programs and reads back what they logged, so a
 * launch can be checked from outside. Script and test talk through files in a runs folder: the
 * script logs its run and its end there, CompanionRuns and CompanionReport read the logs, and
 * EndCompanions answers with the quit file a lingering script polls for. PumpingJob stands on the
 * launching side and keeps events going in short slices while a job waits on a signal.
 */
#include "support/companionprograms.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "kitbase/gen/lsignalobject.h"
#include "kitbase/mac/leventqueue.h"
#include "support/childprocess.h"
#include "support/scratchfiles.h"
#include "support/waithelpers.h"

namespace {

// The runs path is pasted between single quotes, so it must hold none itself. The signal traps are
// in double quotes to fix $s at the loop's current signal, whereas the EXIT trap leaves $? to be
// read when it runs. The exit 1 of a signal trap sets off the EXIT trap too: a TERM leaves
// "signal=TERM", then "status=1".
std::string Script(const std::string& runs, bool lingers)
{
    // How the run ends is logged beside it ("end.<pid>"): the signals a program is asked to end
    // with, then the exit status.
    std::string text = "#!/bin/sh\n"
                       "runs='" + runs + "'\n"
                       "trap 'echo \"status=$?\" >> \"$runs/end.$$\"' EXIT\n"
                       "for s in HUP INT TERM; do trap \"echo signal=$s >> '$runs/end.$$'; exit 1\" $s; done\n"
                       "out=\"$runs/run.$$\"\n"
                       // The list after "-list" and every file it names (lines may end in CR LF),
                       // copied before the run is logged: the caller removes its staging after.
                       "prev=\n"
                       "for a in \"$@\"; do\n"
                       "  if [ \"$prev\" = -list ] && [ -f \"$a\" ]; then\n"
                       "    mkdir -p \"$runs/staged.$$\"\n"
                       "    cp \"$a\" \"$runs/staged.$$/\"\n"
                       "    tr -d '\\r' < \"$a\" | while IFS= read -r f; do\n"
                       "      [ -f \"$f\" ] && cp \"$f\" \"$runs/staged.$$/\"\n"
                       "    done\n"
                       "  fi\n"
                       "  prev=$a\n"
                       "done\n"
                       "{ echo \"pid=$$\"; for a in \"$@\"; do printf 'arg=%s\\n' \"$a\"; done; } > \"$out.tmp\"\n"
                       "mv \"$out.tmp\" \"$out\"\n";
    // The shell runs a trap once its current command has ended, so the short sleep also keeps the
    // answer to a signal prompt.
    if (lingers)
        text += "while [ ! -e \"$runs/quit\" ]; do sleep 0.02; done\n";
    return text;
}

void WriteExecutable(const std::string& path, const std::string& text)
{
    WriteWholeFile(path, text);
    // chmod ignores the umask, so the script is executable whatever mask the test runs under.
    chmod(path.c_str(), 0755);
}

} // namespace

// The program is named after the key: folder "/t" and key "enc" give
// "/t/enc.app/Contents/MacOS/enc".
FakeCompanion MakeFakeCompanion(const std::string& folder, const std::string& key, bool lingers,
                                const std::string& identifier, const std::string& runs)
{
    FakeCompanion fake;
    // A folder the caller names must exist already, since the script writes its run log without
    // creating it. Several fakes may share one.
    fake.runs = runs.empty() ? MakeScratchFolder("runs") : runs;
    fake.bundle = folder + "/" + key + ".app";
    std::filesystem::create_directories(fake.bundle + "/Contents/MacOS");
    WriteExecutable(fake.bundle + "/Contents/MacOS/" + key, Script(fake.runs, lingers));
    // The key and the identifier go into the XML unescaped, so they must hold no "&" or "<".
    std::string plist = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                        "\t<key>CFBundleName</key>\n\t<string>" + key + "</string>\n";
    if (!identifier.empty())
        plist += "\t<key>CFBundleIdentifier</key>\n\t<string>" + identifier + "</string>\n";
    plist += "</dict>\n</plist>\n";
    WriteWholeFile(fake.bundle + "/Contents/Info.plist", plist);
    return fake;
}

std::string MakeFakeTool(const std::string& folder, const std::string& name, bool lingers, const std::string& runs)
{
    std::filesystem::create_directories(folder);
    std::string path = folder + "/" + name;
    WriteExecutable(path, Script(runs, lingers));
    return path;
}

// Runs come in directory order, which need not be the order they started in. A folder that cannot
// be opened gives an empty list.
std::vector<CompanionRun> CompanionRuns(const std::string& runs)
{
    std::vector<CompanionRun> found;
    std::error_code error;
    for (auto& entry : std::filesystem::directory_iterator(runs, error)) {
        std::string name = entry.path().filename().string();
        // A log still being written is "run.<pid>.tmp"; skipping it means a run is seen with all
        // its arguments or not at all.
        if (name.rfind("run.", 0) != 0 || name.find(".tmp") != std::string::npos)
            continue;
        CompanionRun run;
        std::istringstream lines(ReadWholeFile(entry.path().string()));
        std::string line;
        while (std::getline(lines, line)) {
            // Both prefixes are four characters long. An argument "pid=7" is logged as
            // "arg=pid=7", so it cannot pass for the pid line.
            if (line.rfind("pid=", 0) == 0)
                run.pid = atoi(line.c_str() + 4);
            else if (line.rfind("arg=", 0) == 0)
                run.arguments.push_back(line.substr(4));
        }
        found.push_back(run);
    }
    return found;
}

std::string CompanionStaged(const std::string& runs, const CompanionRun& run)
{
    return runs + "/staged." + std::to_string(run.pid);
}

// Any pidfd of this process counts, whichever process it refers to, so a test that holds one for
// another reason gets true too early.
bool WatchingAProcessEnd()
{
    std::error_code error;
    for (auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        char target[64] = "";
        // readlink adds no terminating null, so the text is built from the length it returns.
        const ssize_t n = readlink(entry.path().c_str(), target, sizeof target - 1);
        if (n > 0 && std::string(target, (size_t)n) == "anon_inode:[pidfd]")
            return true;
    }
    return false;
}

// Quitting earlier could let the program end before the launch watches it. The quit file is
// written even when the wait runs out, so no lingering program is left behind by a launch that
// failed.
void EndCompanionsOnceWaitedFor(const std::string& runs, const std::atomic<bool>& done)
{
    Eventually([&] { return done || (!CompanionRuns(runs).empty() && WatchingAProcessEnd()); }, 60);
    EndCompanions(runs);
}

// The file's existence is the request, and it stays: a lingering program started later in the same
// folder ends at once.
void EndCompanions(const std::string& runs)
{
    WriteWholeFile(runs + "/quit", "");
}

std::string CompanionReport(const std::string& runs, int pid)
{
    std::ostringstream report;
    report << "runs folder " << runs << ":\n";
    std::error_code error;
    std::vector<std::filesystem::path> entries;
    for (auto& entry : std::filesystem::directory_iterator(runs, error))
        entries.push_back(entry.path());
    if (error)
        report << "  cannot be listed: " << error.message() << "\n";
    std::sort(entries.begin(), entries.end());
    for (const std::filesystem::path& entry : entries) {
        std::string text = ReadWholeFile(entry.string());
        std::replace(text.begin(), text.end(), '\n', ' ');
        report << "  " << entry.filename().string() << ": " << text << "\n";
    }
    if (pid > 0) {
        int alive = kill(pid, 0);
        // Kept right after kill, because reading the stat file below may change errno.
        int reason = errno;
        std::string stat = ReadWholeFile("/proc/" + std::to_string(pid) + "/stat");
        report << "process " << pid << ": "
               << (alive == 0 ? std::string("signals reach it") : std::string("no signal reaches it: ") + strerror(reason))
               << "; stat: " << (stat.empty() ? std::string("none") : stat);
    }
    return report.str();
}

// A pid of 0 or less is refused first, as kill would take it for a process group or for every
// process. Signal 0 also reaches a zombie, so the state letter in /proc decides.
bool ProcessAlive(int pid)
{
    if (pid <= 0 || kill(pid, 0) != 0)
        return false;
    std::string status = ReadWholeFile("/proc/" + std::to_string(pid) + "/stat");
    // The command name stands in parentheses and may itself hold ")", so the last one is sought.
    // In "412 (sh) Z 1" it is at 7 and the state at 9.
    size_t close = status.rfind(')');
    return close != std::string::npos && close + 2 < status.size() && status[close + 2] != 'Z';
}

std::string SquashfsImageOf(const std::string& folder)
{
    std::string image = MakeScratchFolder("image") + "/volume.sqfs";
    if (RunProgram({"mksquashfs", folder, image, "-noappend", "-quiet", "-no-progress"}).ExitCode() != 0)
        return "";
    return ReadWholeFile(image);
}

bool PumpingJob::IsToStop()
{
    return stop;
}

// Waits in slices of at most 20 ms, taking LPROCESS_FAILED from a slice as "nothing yet" and
// returning any other result. onWait runs before each slice, so a stop it sets is there for that
// slice's condition.
lprresult_t PumpingJob::ProcessWaitSignal(LSignalObjectRef signal, utimems_t ms)
{
    auto start = std::chrono::steady_clock::now();
    for (;;) {
        if (onWait)
            onWait(*this, context);
        lprresult_t result =
            LEventQueueRunUntilSignalOrStopConditionOrTimeout(signal, [this] { return IsToStop(); }, true, 20);
        if (result != LPROCESS_FAILED)
            return result;
        auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        // Checked after a slice, so even ms = 0 gets one. With ms = 50, full slices end near 20,
        // 40 and 60 ms, and the third gives up.
        if (ms != LINFINITE && (uint64_t)elapsed >= ms)
            return LPROCESS_FAILED;
    }
}

lprresult_t PumpingJob::ProcessWaitSignalForever(LSignalObjectRef signal)
{
    return ProcessWaitSignal(signal, LINFINITE);
}

void PumpingJob::SetError(const char* text)
{
    errors.push_back(text ? text : "");
}

void PumpingJob::SetStatus(const char* text, int level)
{
    if (level == 0)
        statuses.push_back(text ? text : "");
}

extern char** environ;

// args needs at least the program's path, which is not looked up in PATH. On success the caller
// owns outputFd and has to reap pid; on failure outputFd is left as it was.
int SpawnWithOutputPipe(const std::vector<std::string>& args, pid_t& pid, int& outputFd)
{
    int fds[2];
    // Close-on-exec keeps both pipe ends out of the child; the copy that dup2 makes as its
    // standard output stays open.
    if (pipe2(fds, O_CLOEXEC) != 0)
        return errno;
    std::vector<std::string> copies = args;
    std::vector<char*> argv;
    for (std::string& text : copies)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    int result = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While this process held the write end, a reader would never see the end of the output.
    close(fds[1]);
    if (result != 0) {
        close(fds[0]);
        return result;
    }
    outputFd = fds[0];
    return 0;
}
