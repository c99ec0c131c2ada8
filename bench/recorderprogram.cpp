// The recorder as a person runs it: the program itself, the driver program and the loader,
// recording a tone from a private sound server, beside `parec` piped into `sox` writing a WAV from
// the same sink's monitor at the same time. With and without play-through, and with the main
// window shown on an X server of the run's own (Xvfb, the program on xcb, as on a desktop) or
// drawn offscreen (the window's painting without the X traffic).
//
// Counters, ours being the program and its driver, the peer parec and sox:
// - ours_ms_per_min, peer_ms_per_min, ratio: processor milliseconds per minute recorded;
// - ours_wakeups_per_s, peer_wakeups_per_s: times their threads went to sleep and woke again
//   (voluntary context switches) per second while recording, and the processor time of one
//   wake-up on average (us_per_wakeup);
// - ours_rss_mb, peer_rss_mb: resident memory at the end of the recording;
// - idle_wakeups_per_s, idle_ms_per_min: the program and its driver connected, recording mode on,
//   nothing playing, over 10 s once the start-up's work is over; idle_program_wakeups_per_s: the
//   program's part; settling_wakeups_per_s: the 4 s before, from 1 s after recording mode went on
//   (the device lists read again after the recorder's device came).
// - load1: the machine's load average over the last minute as the recording ended (the figures of
//   a loaded machine are read with it; ours and the peer's are taken in the same minute).
// Each case also writes a table to standard error, thread by thread for the program, its driver,
// parec and sox: processor milliseconds per minute recorded (clock ticks, and time on a processor
// from schedstat), wake-ups and preemptions a second.
// The program's standard error (where every trace line also goes) is /dev/null, as for a program
// started from the desktop; its trace file is written as always.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "processusage.h"
#include "kitbase/mac/lsoundplaydevice.h"
#include "kitbase/mac/lusersettings.h"

namespace {

constexpr int kSeconds = 30;
constexpr int kIdleSeconds = 10;
// From 1 s after recording mode is on: the start-up's last work.
constexpr int kSettleSeconds = 4;
std::string gWorld;
pid_t gServer = -1;
pid_t gXServer = -1;
std::string gDisplay;

pid_t Spawn(const std::vector<std::string>& argv, int in = -1, int out = -1)
{
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in >= 0 ? in : devNull, 0);
        dup2(out >= 0 ? out : devNull, 1);
        dup2(devNull, 2);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(devNull);
    return pid;
}

bool RunToEnd(const std::vector<std::string>& argv)
{
    pid_t pid = Spawn(argv);
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The first file of one of the names under the folder, or "".
std::string FindFile(const std::string& folder, const std::vector<std::string>& names)
{
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         it != std::filesystem::recursive_directory_iterator(); it.increment(error))
        for (const std::string& name : names)
            if (it->path().filename() == name)
                return it->path().string();
    return "";
}

long RecordedBytes(const std::string& folder)
{
    long bytes = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        bytes += (long)entry.file_size(error) - 44;
    return bytes;
}

bool WaitFor(const std::function<bool()>& condition, int seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

struct Sample {
    double cpu = 0;
    long wakeups = 0;
};

Sample Take(pid_t a, pid_t b)
{
    return {ProcessCpu(a) + ProcessCpu(b), Wakeups(a) + Wakeups(b)};
}

std::vector<ThreadUsage> Threads(pid_t recorder, pid_t driver, pid_t parec, pid_t sox)
{
    std::vector<ThreadUsage> all;
    for (const auto& [pid, label] : std::vector<std::pair<pid_t, std::string>>{
             {recorder, "program"}, {driver, "driver"}, {parec, "parec"}, {sox, "sox"}}) {
        const std::vector<ThreadUsage> some = ThreadsOf(pid, label);
        all.insert(all.end(), some.begin(), some.end());
    }
    return all;
}

double LoadAverage()
{
    return atof(BenchReadFile("/proc/loadavg").c_str());
}

void RecorderProgram(benchmark::State& state)
{
    const bool playThrough = state.range(0) != 0;
    const bool shown = state.range(1) != 0;
    const std::string program = KELVARO_PROGRAM;
    if (shown && gDisplay.empty()) {
        state.SkipWithError("no X server (Xvfb) could be started");
        return;
    }
    // The program and the launches that hand it their arguments.
    setenv("QT_QPA_PLATFORM", shown ? "xcb" : "offscreen", 1);
    for (auto _ : state) {
        const std::string tone = gWorld + "/tone.wav";
        const std::string recordings = gWorld + "/recordings-" + std::to_string(playThrough);
        if (!RunToEnd({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", tone, "synth", std::to_string(kSeconds),
                       "sine", "1000", "vol", "0.5"})) {
            state.SkipWithError("sox could not make the tone");
            return;
        }
        // Each repetition counts only its own recording: the folder starts empty every time.
        std::error_code cleared;
        std::filesystem::remove_all(recordings, cleared);
        mkdir(recordings.c_str(), 0700);
        LUserSettingSetString("Settings", "RecordingsFolder", recordings.c_str());
        LUserSettingSetString("Settings", "PlayThrough", playThrough ? "1" : "0");
        LSettingSetSoundPlayDevice("Settings", "PlayThroughDevice",
                                   LSoundPlayDevice(LSoundPlayDevice::GetListDeviceIndex("Speakers")));

        // The last run's trace must not be taken for this one's.
        std::error_code error;
        std::filesystem::remove_all(gWorld + "/data", error);
        mkdir((gWorld + "/data").c_str(), 0700);
        const pid_t recorder = Spawn({program});
        // The engine's thread runs once the driver is connected (the trace is named after the
        // user for root: trace_Kelvaro_root.txt).
        std::string trace;
        const bool connected = WaitFor(
            [&] {
                if (trace.empty())
                    trace = FindFile(gWorld + "/data", {"trace_Kelvaro.txt", "trace_Kelvaro_root.txt"});
                return !trace.empty() && BenchReadFile(trace).find("CTEngine::ThreadFunction\r\n") != std::string::npos;
            },
            60);
        const pid_t driver = FindProcess("KelvaroVirtualA");
        if (!connected || driver <= 0 || !RunToEnd({program, "-start"})) {
            RunToEnd({program, "-shutdown"});
            waitpid(recorder, nullptr, 0);
            state.SkipWithError("the program did not connect to its driver, or did not take -start");
            return;
        }

        // Nothing plays: what the program costs while it waits, once the start-up's last work is
        // done (the device lists are read again a few seconds after the recorder's device came).
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const Sample settlingBefore = Take(recorder, driver);
        std::this_thread::sleep_for(std::chrono::seconds(kSettleSeconds));
        const Sample idleBefore = Take(recorder, driver);
        const long idleProgramBefore = Wakeups(recorder);
        std::this_thread::sleep_for(std::chrono::seconds(kIdleSeconds));
        const Sample idleAfter = Take(recorder, driver);
        const long idleProgramAfter = Wakeups(recorder);

        // The peer: parec | sox from the same monitor.
        int pipeFds[2];
        if (pipe2(pipeFds, O_CLOEXEC) != 0) {
            state.SkipWithError("no pipe");
            return;
        }
        const std::string peerFile = gWorld + "/peer.wav";
        pid_t parec = Spawn({"parec", "--device=@DEFAULT_MONITOR@", "--format=s16le", "--rate=44100", "--channels=2"},
                            -1, pipeFds[1]);
        pid_t sox = Spawn({"sox", "-t", "raw", "-r", "44100", "-e", "signed", "-b", "16", "-c", "2", "-", peerFile},
                          pipeFds[0], -1);
        close(pipeFds[0]);
        close(pipeFds[1]);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));

        const Sample oursBefore = Take(recorder, driver);
        const Sample peerBefore = Take(parec, sox);
        const std::vector<ThreadUsage> threadsBefore = Threads(recorder, driver, parec, sox);
        const auto wallBefore = std::chrono::steady_clock::now();
        RunToEnd({"paplay", tone});
        // What the server still holds reaches both.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const Sample oursAfter = Take(recorder, driver);
        const Sample peerAfter = Take(parec, sox);
        const std::vector<ThreadUsage> threadsAfter = Threads(recorder, driver, parec, sox);
        const double load = LoadAverage();
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
        const double oursRss = RssMb(recorder) + RssMb(driver);
        const double peerRss = RssMb(parec) + RssMb(sox);

        kill(parec, SIGINT);
        waitpid(parec, nullptr, 0);
        waitpid(sox, nullptr, 0);
        RunToEnd({program, "-stop"});
        RunToEnd({program, "-shutdown"});
        int status = 0;
        waitpid(recorder, &status, 0);
        state.SetIterationTime(wall);

        // What each recorded, with the stream's silence before and after (the same for both).
        const double oursMinutes = double(RecordedBytes(recordings)) / 4.0 / 44100.0 / 60.0;
        struct stat st;
        const double peerMinutes =
            stat(peerFile.c_str(), &st) == 0 ? double(st.st_size - 44) / 4.0 / 44100.0 / 60.0 : 0;
        if (oursMinutes <= 0 || peerMinutes <= 0) {
            state.SkipWithError("nothing recorded");
            return;
        }
        char title[160];
        snprintf(title, sizeof title, "RecorderProgram playthrough %s, window %s, load %.2f", playThrough ? "on" : "off",
                 shown ? "on Xvfb" : "offscreen", load);
        PrintThreadTable(title, threadsBefore, threadsAfter, oursMinutes, peerMinutes, wall);
        const double oursPerMin = (oursAfter.cpu - oursBefore.cpu) * 1000 / oursMinutes;
        const double peerPerMin = (peerAfter.cpu - peerBefore.cpu) * 1000 / peerMinutes;
        state.counters["ours_ms_per_min"] = oursPerMin;
        state.counters["peer_ms_per_min"] = peerPerMin;
        state.counters["ratio"] = oursPerMin / peerPerMin;
        state.counters["ours_wakeups_per_s"] = double(oursAfter.wakeups - oursBefore.wakeups) / wall;
        state.counters["peer_wakeups_per_s"] = double(peerAfter.wakeups - peerBefore.wakeups) / wall;
        if (oursAfter.wakeups > oursBefore.wakeups)
            state.counters["ours_us_per_wakeup"] =
                (oursAfter.cpu - oursBefore.cpu) * 1e6 / double(oursAfter.wakeups - oursBefore.wakeups);
        if (peerAfter.wakeups > peerBefore.wakeups)
            state.counters["peer_us_per_wakeup"] =
                (peerAfter.cpu - peerBefore.cpu) * 1e6 / double(peerAfter.wakeups - peerBefore.wakeups);
        state.counters["ours_rss_mb"] = oursRss;
        state.counters["peer_rss_mb"] = peerRss;
        state.counters["recorded_s"] = oursMinutes * 60;
        state.counters["idle_wakeups_per_s"] = double(idleAfter.wakeups - idleBefore.wakeups) / kIdleSeconds;
        state.counters["idle_ms_per_min"] = (idleAfter.cpu - idleBefore.cpu) * 1000 * 60 / kIdleSeconds;
        state.counters["idle_program_wakeups_per_s"] = double(idleProgramAfter - idleProgramBefore) / kIdleSeconds;
        state.counters["settling_wakeups_per_s"] = double(idleBefore.wakeups - settlingBefore.wakeups) / kSettleSeconds;
        state.counters["load1"] = load;
    }
}
BENCHMARK(RecorderProgram)
    ->ArgNames({"playthrough", "window"})
    ->Args({1, 1})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({0, 0})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// An X server of the run's own on the first free display, for the window to be shown on.
bool StartXServer()
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    // The display's number comes on the descriptor given; the child keeps it past exec.
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = dup(fds[1]);
        const int devNull = open("/dev/null", O_RDWR);
        dup2(devNull, 0);
        dup2(devNull, 1);
        dup2(devNull, 2);
        execlp("Xvfb", "Xvfb", "-displayfd", std::to_string(fd).c_str(), "-screen", "0", "1440x900x24", "-nolisten",
               "tcp", (char*)nullptr);
        _exit(127);
    }
    close(fds[1]);
    gXServer = pid;
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    if (pid < 0 || number.empty())
        return false;
    gDisplay = ":" + number;
    setenv("DISPLAY", gDisplay.c_str(), 1);
    return true;
}

// A scratch world for the run (settings, recordings, the sound server's folder) and a sound
// server of its own with speakers; nothing reaches the user's own.
bool StartWorld()
{
    char folder[] = "/tmp/kelvaro-program.XXXXXX";
    if (!mkdtemp(folder))
        return false;
    gWorld = folder;
    for (const char* sub : {"/home", "/config", "/data", "/cache", "/run"})
        mkdir((gWorld + sub).c_str(), 0700);
    setenv("HOME", (gWorld + "/home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (gWorld + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (gWorld + "/data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (gWorld + "/cache").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (gWorld + "/run").c_str(), 1);
    setenv("TMPDIR", gWorld.c_str(), 1);
    setenv("LDEBUGALERTDISABLED", "1", 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const std::string resources = KELVARO_RESOURCES_DIR;
    setenv("KELVARO_BUNDLE_PATH", resources.substr(0, resources.rfind('/')).c_str(), 1);
    setenv("PULSE_SERVER", ("unix:" + gWorld + "/run/pulse/native").c_str(), 1);
    gServer = Spawn({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--system=no", "--use-pid-file=no",
                     "-L", "module-native-protocol-unix", "-L",
                     "module-null-sink sink_name=speakers sink_properties=device.description=Speakers"});
    for (int i = 0; i < 200; i++) {
        if (RunToEnd({"pactl", "info"}))
            return RunToEnd({"pactl", "set-default-sink", "speakers"});
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

void StopWorld()
{
    RunToEnd({KELVARO_RESOURCES_DIR "/loaddriver", "unload",
              KELVARO_RESOURCES_DIR "/driver-10.8-x86_64-signed/KelvaroVirtualAudioDevice.kext"});
    for (pid_t server : {gServer, gXServer})
        if (server > 0) {
            kill(server, SIGTERM);
            waitpid(server, nullptr, 0);
        }
    if (!gWorld.empty())
        RunToEnd({"rm", "-rf", gWorld});
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (!StartWorld()) {
        fprintf(stderr, "recorderprogram: no private sound server could be started\n");
        StopWorld();
        return 1;
    }
    if (!StartXServer())
        fprintf(stderr, "recorderprogram: no X server (Xvfb) could be started: the window is measured offscreen only\n");
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    StopWorld();
    return 0;
}
