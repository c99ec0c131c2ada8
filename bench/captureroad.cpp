// The capture road's processor time per minute of recorded 44.1 kHz stereo: the driver program
// (its tick and socket), the stream reader, the engine, the WAV writer and the play-through,
// beside `parec` piped into `sox` writing a WAV from the same sink's monitor, both recording the
// same tone in the same run on a private sound server.
//
// Arguments: playthrough (1: the engine also plays the stream on to the speakers, as the program
// does by default; 0: it only records, as the peer does) and peer_latency_ms (0: parec asks for no
// latency of its own and reads the monitor at the pace the server already runs it for our driver,
// about 40 ms; 20: parec asks for 20 ms, the pace at which our driver sends blocks and our engine
// passes, so both roads hop at the same rate).
//
// Counters: ours_ms_per_min and peer_ms_per_min (processor milliseconds per minute recorded),
// ratio (ours / peer) and ours_core_pct (percent of one core while recording); ours_wakeups_per_s
// and peer_wakeups_per_s (times their threads slept and woke again, per second while recording)
// and what each wake-up cost on average (us_per_wakeup: a machine whose system calls and context
// switches are dear shows it here); ours_rss_mb (this process and the driver program) and
// peer_rss_mb at the end of the recording.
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
#include <string>
#include <thread>
#include <vector>

#include "ctengine.h"
#include "processusage.h"
#include "kitbase/mac/lusersettings.h"
#include "platform/corefoundation/runloop.h"

namespace {

constexpr int kSeconds = 30;
std::string gWorld;
std::string gServer;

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

double Seconds(const struct timeval& t)
{
    return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}

double SelfCpu()
{
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}

long FileSize(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (long)st.st_size : 0;
}

void CaptureRoad(benchmark::State& state)
{
    const bool playThrough = state.range(0) != 0;
    const long peerLatencyMs = state.range(1);
    for (auto _ : state) {
        const std::string tone = gWorld + "/tone.wav";
        if (!RunToEnd({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", tone, "synth", std::to_string(kSeconds),
                       "sine", "1000", "vol", "0.5"})) {
            state.SkipWithError("sox could not make the tone");
            return;
        }
        const int speakers = LSoundPlayDevice::GetListDeviceIndex("Speakers");
        LSettingSetSoundPlayDevice("Settings", "PlayThroughDevice", LSoundPlayDevice(speakers));
        LUserSettingSetString("Settings", "RecordingsFolder", (gWorld + "/recordings").c_str());

        CTEngine engine;
        if (!engine.Connect(nullptr)) {
            state.SkipWithError("the engine did not connect");
            return;
        }
        engine.SetPlayThrough(playThrough);
        engine.Record();
        const pid_t driver = FindProcess("KelvaroVirtualA");

        // The peer: parec | sox from the same monitor.
        int pipeFds[2];
        if (pipe2(pipeFds, O_CLOEXEC) != 0) {
            state.SkipWithError("no pipe");
            return;
        }
        const std::string peerFile = gWorld + "/peer.wav";
        std::vector<std::string> parecArgs = {"parec", "--device=@DEFAULT_MONITOR@", "--format=s16le",
                                              "--rate=44100", "--channels=2"};
        if (peerLatencyMs > 0)
            parecArgs.push_back("--latency-msec=" + std::to_string(peerLatencyMs));
        pid_t parec = Spawn(parecArgs, -1, pipeFds[1]);
        pid_t sox = Spawn({"sox", "-t", "raw", "-r", "44100", "-e", "signed", "-b", "16", "-c", "2", "-", peerFile},
                          pipeFds[0], -1);
        close(pipeFds[0]);
        close(pipeFds[1]);

        const double selfBefore = SelfCpu();
        const double driverBefore = driver > 0 ? ProcessCpu(driver) : 0;
        const long oursWakeupsBefore = Wakeups(getpid()) + Wakeups(driver);
        const long peerWakeupsBefore = Wakeups(parec) + Wakeups(sox);
        const auto wallBefore = std::chrono::steady_clock::now();
        RunToEnd({"paplay", tone});
        // What the server still holds reaches both.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const double app = SelfCpu() - selfBefore;
        const double driverCpu = driver > 0 ? ProcessCpu(driver) - driverBefore : 0;
        const double ours = app + driverCpu;
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
        const long oursWakeups = Wakeups(getpid()) + Wakeups(driver) - oursWakeupsBefore;
        const long peerWakeups = Wakeups(parec) + Wakeups(sox) - peerWakeupsBefore;
        const double oursRss = RssMb(getpid()) + RssMb(driver);
        const double peerRss = RssMb(parec) + RssMb(sox);

        kill(parec, SIGINT);
        struct rusage parecUsage = {}, soxUsage = {};
        int status = 0;
        wait4(parec, &status, 0, &parecUsage);
        wait4(sox, &status, 0, &soxUsage);
        const double peer = Seconds(parecUsage.ru_utime) + Seconds(parecUsage.ru_stime) + Seconds(soxUsage.ru_utime) +
                            Seconds(soxUsage.ru_stime);
        const double oursMinutes = double(engine.GetRecordedFrames()) / 44100.0 / 60.0;
        const double peerMinutes = double(FileSize(peerFile) - 44) / 4.0 / 44100.0 / 60.0;
        engine.Stop();
        engine.Disconnect();
        state.SetIterationTime(wall);
        if (oursMinutes <= 0 || peerMinutes <= 0 || driver <= 0) {
            state.SkipWithError("nothing recorded, or the driver program was not found");
            return;
        }
        const double oursPerMin = ours * 1000 / oursMinutes;
        const double peerPerMin = peer * 1000 / peerMinutes;
        state.counters["ours_ms_per_min"] = oursPerMin;
        state.counters["peer_ms_per_min"] = peerPerMin;
        state.counters["ratio"] = oursPerMin / peerPerMin;
        state.counters["ours_core_pct"] = ours / wall * 100;
        state.counters["recorded_s"] = oursMinutes * 60;
        state.counters["driver_ms_per_min"] = driverCpu * 1000 / oursMinutes;
        state.counters["app_ms_per_min"] = app * 1000 / oursMinutes;
        state.counters["ours_wakeups_per_s"] = double(oursWakeups) / wall;
        state.counters["peer_wakeups_per_s"] = double(peerWakeups) / wall;
        if (oursWakeups > 0)
            state.counters["ours_us_per_wakeup"] = ours * 1e6 / double(oursWakeups);
        if (peerWakeups > 0)
            state.counters["peer_us_per_wakeup"] = peer * 1e6 / double(peerWakeups);
        state.counters["ours_rss_mb"] = oursRss;
        state.counters["peer_rss_mb"] = peerRss;
    }
}
BENCHMARK(CaptureRoad)
    ->ArgNames({"playthrough", "peer_latency_ms"})
    ->Args({1, 0})
    ->Args({0, 0})
    ->Args({1, 20})
    ->Args({0, 20})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// A scratch world for the run (settings, recordings, the sound server's folder) and a sound
// server of its own with speakers; nothing reaches the user's own.
bool StartWorld()
{
    char folder[] = "/tmp/kelvaro-road.XXXXXX";
    if (!mkdtemp(folder))
        return false;
    gWorld = folder;
    for (const char* sub : {"/home", "/config", "/data", "/cache", "/run", "/recordings"})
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
    pid_t server = Spawn({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--system=no",
                          "--use-pid-file=no", "-L", "module-native-protocol-unix", "-L",
                          "module-null-sink sink_name=speakers sink_properties=device.description=Speakers"});
    gServer = std::to_string(server);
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
    if (!gServer.empty()) {
        pid_t server = (pid_t)atoi(gServer.c_str());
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
        fprintf(stderr, "captureroad: no private sound server could be started\n");
        StopWorld();
        return 1;
    }
    cf::RunLoop::Prepare();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    StopWorld();
    return 0;
}
