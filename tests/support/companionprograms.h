#pragma once
// Fake companion programs for the launch tests: application bundles "<key>.app" whose program is
// a shell script. Every run writes "<runs>/run.<pid>" (its pid, then each argument on a line of
// its own as "arg=<text>"), whole: written aside, then renamed. Before that, the file named by
// the argument after "-list" is copied into "<runs>/staged.<pid>/" with every file it lists. A
// lingering program then waits until "<runs>/quit" exists. How each run ended goes to
// "<runs>/end.<pid>".

#include <sys/types.h>

#include <atomic>
#include <string>
#include <vector>

#include "kitbase/gen/lprocessinterface.h"

struct FakeCompanion {
    // The bundle's folder ("<folder>/<key>.app").
    std::string bundle;
    // The folder of its run logs.
    std::string runs;
};

// identifier: the bundle's CFBundleIdentifier (empty: the bundle has none). runs: where the runs
// are logged (empty: a new scratch folder).
FakeCompanion MakeFakeCompanion(const std::string& folder, const std::string& key, bool lingers,
                                const std::string& identifier = "zar.urovizuvirired.fake",
                                const std::string& runs = "");
// A program (not a bundle) that logs the same way.
std::string MakeFakeTool(const std::string& folder, const std::string& name, bool lingers, const std::string& runs);

struct CompanionRun {
    int pid = 0;
    std::vector<std::string> arguments;
};
// The runs logged so far.
std::vector<CompanionRun> CompanionRuns(const std::string& runs);
// Lets every lingering program of the runs folder end.
void EndCompanions(const std::string& runs);
// The folder of the files a run copied from its list ("<runs>/staged.<pid>").
std::string CompanionStaged(const std::string& runs, const CompanionRun& run);
// Whether this process watches another one's end (holds a pidfd): a launch waiting for its
// program has found it and waits for it to end.
bool WatchingAProcessEnd();
// Lets the lingering programs of the runs folder end once a run is logged and the launch waits
// for it (or when done is set), from a thread of its own while the main thread runs the job.
void EndCompanionsOnceWaitedFor(const std::string& runs, const std::atomic<bool>& done);
// What a failed check needs to be understood: every file of the runs folder with its text (the
// runs, their ends, the quit request) and, for a pid, whether the process is there and its state.
std::string CompanionReport(const std::string& runs, int pid = 0);
// Whether the process still runs (a zombie does not).
bool ProcessAlive(int pid);

// Starts args with its standard output on a pipe (outputFd), as the privileged start gives a
// program back; 0, or the error number.
int SpawnWithOutputPipe(const std::vector<std::string>& args, pid_t& pid, int& outputFd);

// A squashfs image (made with mksquashfs) whose root holds a copy of what folder holds; its bytes,
// empty when it could not be made.
std::string SquashfsImageOf(const std::string& folder);

// A job on the main thread whose waits keep the events going, as a progress window's do, and
// keeps what the job reports. Every slice (20 ms at most) of a wait on a signal calls onWait,
// on the job's thread; it may ask for the stop by setting stop.
class PumpingJob : public LProcessInterfaceVoid {
public:
    std::vector<std::string> errors;
    std::vector<std::string> statuses;
    void (*onWait)(PumpingJob& job, void* context) = nullptr;
    void* context = nullptr;
    bool stop = false;

    bool IsToStop() override;
    lprresult_t ProcessWaitSignal(LSignalObjectRef signal, utimems_t ms) override;
    lprresult_t ProcessWaitSignalForever(LSignalObjectRef signal) override;
    void SetError(const char* text) override;
    void SetStatus(const char* text, int level) override;
};
