// The recordings browser's scan: a folder of 1,000 WAV and 1,000 MP3 recordings (made here with
// sox and lame) listed by the browser's SetupList, which opens each recording to read its
// length, beside "soxi -D" reading the lengths of the same files in one run. Both are measured
// in processor seconds (ours: this process during the scan; the peer: the child's user and
// system time), reported as manual time; the ratio is per scan of the whole folder.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "findplay.h"
#include "kitbase/mac/lusersettings.h"
#include "platform/appkit/application.h"
#include "platform/appkit/window.h"

extern char** environ;

namespace {

constexpr int kEach = 1000;

double ProcessCPUSeconds()
{
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

// Runs a program with its output going nowhere; its exit status and CPU seconds.
int Run(const std::vector<std::string>& args, double& cpuSeconds)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0)
        return -1;
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    cpuSeconds = (double)usage.ru_utime.tv_sec + (double)usage.ru_utime.tv_usec / 1e6 +
                 (double)usage.ru_stime.tv_sec + (double)usage.ru_stime.tv_usec / 1e6;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The folder of recordings, made once: one WAV by sox and its MP3 by lame, each under 1,000
// names (hard links: the scan opens every name on its own, and the folder takes the room of two).
struct Folder {
    std::string path;
    std::vector<std::string> files;
    bool ok = false;

    Folder()
    {
        char pattern[] = "/tmp/bench-findplay.XXXXXX";
        if (!mkdtemp(pattern))
            return;
        path = pattern;
        const std::string wav = path + "/source.wav";
        const std::string mp3 = path + "/source.mp3";
        double unused = 0;
        // 30 seconds of a tone at 44.1 kHz, stereo: a short recording.
        if (Run({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "30", "sine", "440"}, unused) != 0 ||
            Run({"lame", "--quiet", "-b", "128", wav, mp3}, unused) != 0)
            return;
        for (int i = 0; i < kEach; i++) {
            char name[64];
            snprintf(name, sizeof name, "/%04d.wav", i);
            files.push_back(path + name);
            if (link(wav.c_str(), (path + name).c_str()) != 0)
                return;
            snprintf(name, sizeof name, "/%04d.mp3", i);
            files.push_back(path + name);
            if (link(mp3.c_str(), (path + name).c_str()) != 0)
                return;
        }
        unlink(wav.c_str());
        unlink(mp3.c_str());
        ok = true;
    }
    ~Folder()
    {
        double unused = 0;
        if (!path.empty())
            Run({"rm", "-rf", path}, unused);
    }
};

Folder& TheFolder()
{
    static Folder folder;
    return folder;
}

bool StartApplication()
{
    if (appkit::Application::Exists())
        return true;
    static int argc = 1;
    static char name[] = "bench-findplay";
    static char* argv[] = {name, nullptr};
    return appkit::Application::Create(argc, argv, true);
}

void BM_Scan_Ours(benchmark::State& state)
{
    Folder& folder = TheFolder();
    if (!folder.ok || !StartApplication()) {
        state.SkipWithError("no folder of recordings (sox and lame) or no application");
        return;
    }
    LUserSettingSetString("FindPlay", "UseRecordFolder", "0");
    LUserSettingSetString("FindPlay", "DefaultRecordFolder", folder.path.c_str());
    KelvaroFindPlayDlg browser;
    browser.CreateCocoaWindow(1136, 750, appkit::kWindowStyleTitled | appkit::kWindowStyleResizable, false, nullptr);
    browser.InitCommon(LCocoaDialogCenterOnScreen, true);
    for (auto _ : state) {
        const double start = ProcessCPUSeconds();
        browser.SetupList();
        state.SetIterationTime(ProcessCPUSeconds() - start);
    }
    if (browser.LVGetCount(kFindPlayList) != 2 * kEach)
        state.SkipWithError("the scan did not list every recording");
    state.counters["files"] = (double)browser.LVGetCount(kFindPlayList);
    browser.DestroyCommon();
}

void BM_Scan_Soxi(benchmark::State& state)
{
    Folder& folder = TheFolder();
    if (!folder.ok) {
        state.SkipWithError("no folder of recordings (sox and lame)");
        return;
    }
    std::vector<std::string> args = {"soxi", "-D"};
    args.insert(args.end(), folder.files.begin(), folder.files.end());
    for (auto _ : state) {
        double seconds = 0;
        if (Run(args, seconds) != 0) {
            state.SkipWithError("soxi failed (libsox-fmt-mp3 missing?)");
            return;
        }
        state.SetIterationTime(seconds);
    }
    state.counters["files"] = (double)folder.files.size();
}

} // namespace

BENCHMARK(BM_Scan_Ours)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_Scan_Soxi)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK_MAIN();
