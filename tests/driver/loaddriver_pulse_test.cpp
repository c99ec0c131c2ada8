// The loader and the driver program against a sound server the test starts: loading publishes
// "Kelvaro Recorder" and the control variable, a tone played into the device reaches the
// application's socket in 20 ms frames, unloading takes both away.

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <chrono>
#include <thread>
#include <vector>

#include "lvadframe.h"
#include "platform/kernel/driverhost.h"
#include "platform/kernel/sysctl.h"
#include "support/audiofiles.h"
#include "support/childprocess.h"
#include "support/framepeer.h"
#include "support/scratchfiles.h"
#include "support/soundserverrig.h"

namespace {

ChildResult Loader(const char* verb)
{
    return RunProgram({KELVARO_LOADDRIVER, verb, KELVARO_DRIVER_BUNDLE});
}

// The sound server's name of the sink described so, empty when there is none.
std::string SinkNamed(PulseDaemon& daemon, const std::string& description)
{
    std::string out;
    if (!daemon.Run({"pactl", "list", "sinks"}, out))
        return std::string();
    std::istringstream lines(out);
    std::string line, name;
    while (std::getline(lines, line)) {
        size_t at = line.find_first_not_of(" \t");
        if (at == std::string::npos)
            continue;
        line = line.substr(at);
        if (line.rfind("Name: ", 0) == 0)
            name = line.substr(6);
        else if (line == "Description: " + description)
            return name;
    }
    return std::string();
}

// The lines the sound server lists for the named sink, without their indent; none when it
// cannot be asked or has no such sink.
std::vector<std::string> SinkLines(PulseDaemon& daemon, const std::string& sink)
{
    std::vector<std::string> ours;
    std::string out;
    if (!daemon.Run({"pactl", "list", "sinks"}, out))
        return ours;
    std::istringstream lines(out);
    std::string line;
    bool inSink = false;
    while (std::getline(lines, line)) {
        size_t at = line.find_first_not_of(" \t");
        if (at == std::string::npos)
            continue;
        line = line.substr(at);
        if (line.rfind("Name: ", 0) == 0)
            inSink = line.substr(6) == sink;
        if (inSink)
            ours.push_back(line);
    }
    return ours;
}

// The latency the sound server runs a sink at (its "configured" latency), in microseconds; 0
// when it cannot be read.
unsigned long SinkConfiguredLatencyUs(PulseDaemon& daemon, const std::string& sink)
{
    for (const std::string& line : SinkLines(daemon, sink)) {
        size_t configured = line.find("configured ");
        if (line.rfind("Latency: ", 0) == 0 && configured != std::string::npos)
            return std::stoul(line.substr(configured + 11));
    }
    return 0;
}

// A property of the sink, as the server lists it (without its quotes); empty when it has none.
std::string SinkProperty(PulseDaemon& daemon, const std::string& sink, const std::string& key)
{
    const std::string prefix = key + " = \"";
    for (const std::string& line : SinkLines(daemon, sink))
        if (line.rfind(prefix, 0) == 0 && line.size() > prefix.size())
            return line.substr(prefix.size(), line.size() - prefix.size() - 1);
    return std::string();
}

// Whether a thread of the process carries that name.
bool HasThreadNamed(long pid, const std::string& name)
{
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (!dir)
        return false;
    bool found = false;
    while (dirent* e = readdir(dir)) {
        std::ifstream comm(tasks + "/" + e->d_name + "/comm");
        std::string text;
        if (e->d_name[0] != '.' && std::getline(comm, text) && text == name)
            found = true;
    }
    closedir(dir);
    return found;
}

bool Publish(const std::string& path)
{
    int fd = open(kern::SysctlFilePath(LVAD_PIPE_PATH_VARIABLE).c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = write(fd, path.c_str(), path.size() + 1) == ssize_t(path.size() + 1);
    close(fd);
    return ok;
}

// Where the loaded driver looks for the application: its socket in the cache folder.
std::string ApplicationPath()
{
    return std::string(getenv("XDG_CACHE_HOME")) + "/.spipe." LVAD_PIPE_NAME;
}

// The application's side as the recorder opens it: listening where the driver looks, the path
// published, and the driver's first two frames (its hello and the format) read into frames.
testing::AssertionResult ConnectApplication(FramePeer& peer, std::vector<FramePeer::Frame>& frames)
{
    if (!peer.Listening())
        return testing::AssertionFailure() << "the application's socket does not listen";
    if (!Publish(peer.Path()))
        return testing::AssertionFailure() << "the application's path was not published";
    if (!peer.Read(2, frames))
        return testing::AssertionFailure() << "the driver's first two frames did not come";
    return testing::AssertionSuccess();
}

} // namespace

TEST(LoadDriverPulse, LoadPublishesTheRecorderAndUnloadTakesItAway)
{
    SoundServerRig sound;
    if (!sound.Start())
        GTEST_SKIP() << "pulseaudio cannot start here: " << sound.Why();
    PulseDaemon& daemon = sound.Daemon();
    const std::string file = kern::SysctlFilePath(LVAD_PIPE_PATH_VARIABLE);
    ASSERT_FALSE(file.empty());
    EXPECT_FALSE(PathExists(file));
    EXPECT_TRUE(SinkNamed(daemon, "Kelvaro Recorder").empty());

    ChildResult loaded = Loader("load");
    ASSERT_EQ(loaded.ExitCode(), 0) << loaded.stderrText;
    EXPECT_TRUE(PathExists(file));
    EXPECT_EQ(PathMode(file), 0600u);
    const std::string sink = SinkNamed(daemon, "Kelvaro Recorder");
    EXPECT_FALSE(sink.empty());
    // The monitor carries the whole mix whatever the device's volume and mute (PipeWire's server
    // reads this; PulseAudio's keeps it).
    EXPECT_EQ(SinkProperty(daemon, sink, "monitor.channel-volumes"), "false");
    const long driver = kern::LoadedDriverProcess();
    EXPECT_NE(driver, 0);
    // Loaded already: done, and still the one driver.
    EXPECT_EQ(Loader("load").ExitCode(), 0);
    EXPECT_EQ(kern::LoadedDriverProcess(), driver);

    ChildResult unloaded = Loader("unload");
    EXPECT_EQ(unloaded.ExitCode(), 0) << unloaded.stderrText;
    EXPECT_EQ(kern::LoadedDriverProcess(), 0);
    EXPECT_FALSE(PathExists(file));
    EXPECT_TRUE(SinkNamed(daemon, "Kelvaro Recorder").empty());
    EXPECT_FALSE(SinkNamed(daemon, "Speakers").empty());
    // Nothing loaded: nothing to do.
    EXPECT_EQ(Loader("unload").ExitCode(), 0);
}

// A driver killed leaves its sink behind; the next driver unloads it and makes its own under the
// same name (the server unloads a module after answering, so the name must be waited for), a few
// times in a row.
TEST(LoadDriverPulse, ADriverKilledLeavesItsSinkToTheNextWhichKeepsTheName)
{
    SoundServerRig sound;
    if (!sound.Start())
        GTEST_SKIP() << "pulseaudio cannot start here: " << sound.Why();
    PulseDaemon& daemon = sound.Daemon();
    for (int round = 0; round < 4; round++) {
        SCOPED_TRACE(round);
        ChildResult loaded = Loader("load");
        ASSERT_EQ(loaded.ExitCode(), 0) << loaded.stderrText;
        EXPECT_EQ(SinkNamed(daemon, "Kelvaro Recorder"), "kelvaro_recorder");
        const long driver = kern::LoadedDriverProcess();
        ASSERT_GT(driver, 0);
        kill(pid_t(driver), SIGKILL);
        for (int i = 0; i < 500 && kern::LoadedDriverProcess() != 0; i++)
            usleep(10000);
        ASSERT_EQ(kern::LoadedDriverProcess(), 0);
    }
    ChildResult loaded = Loader("load");
    ASSERT_EQ(loaded.ExitCode(), 0) << loaded.stderrText;
    std::string sinks;
    ASSERT_TRUE(daemon.Run({"pactl", "list", "short", "sinks"}, sinks));
    EXPECT_EQ(std::count(sinks.begin(), sinks.end(), '\n'), 2) << sinks;
    EXPECT_EQ(SinkNamed(daemon, "Kelvaro Recorder"), "kelvaro_recorder");
}

TEST(LoadDriverPulse, ABundleWithoutItsProgramDoesNotLoad)
{
    std::string bundle = MakeScratchFolder("Empty") + "/KelvaroVirtualAudioDevice.kext";
    ASSERT_EQ(mkdir(bundle.c_str(), 0700), 0);
    ChildResult r = RunProgram({KELVARO_LOADDRIVER, "load", bundle});
    EXPECT_NE(r.ExitCode(), 0);
    EXPECT_EQ(RunProgram({KELVARO_LOADDRIVER, "reload", KELVARO_DRIVER_BUNDLE}).ExitCode(), 2);
}

TEST(LoadDriverPulse, ATonePlayedIntoTheRecorderReachesThePeerInTwentyMillisecondFrames)
{
    SoundServerRig sound;
    if (!sound.Start())
        GTEST_SKIP() << "pulseaudio cannot start here: " << sound.Why();
    PulseDaemon& daemon = sound.Daemon();
    ChildResult loaded = Loader("load");
    ASSERT_EQ(loaded.ExitCode(), 0) << loaded.stderrText;
    const std::string sink = SinkNamed(daemon, "Kelvaro Recorder");
    ASSERT_FALSE(sink.empty());

    // Before anyone reads (a peer that stops reading is cut off): the server runs the recorder's
    // sink at the monitor's pieces of two blocks (it ran it about every 10 ms for pieces of one),
    // and the driver reads them on its tick's thread: no thread of the sound server library's
    // threaded main loop.
    EXPECT_GE(SinkConfiguredLatencyUs(daemon, sink), 40000ul);
    const long driver = kern::LoadedDriverProcess();
    ASSERT_GT(driver, 0);
    EXPECT_FALSE(HasThreadNamed(driver, "threaded-ml"));

    FramePeer peer(ApplicationPath());
    std::vector<FramePeer::Frame> frames;
    ASSERT_TRUE(ConnectApplication(peer, frames));
    EXPECT_EQ(frames[0].type, LVADFRAMETYPE_INITIALIZE);
    ASSERT_EQ(frames[1].type, LVADFRAMETYPE_AUDIOFORMAT);
    EXPECT_EQ(frames[1].payload, (std::vector<uint8_t>{0x44, 0xAC, 0, 0, 2, 0, 0, 0}));

    // Three seconds of 440 Hz at half scale, the same on both channels.
    PcmAudio tone;
    tone.rate = 44100;
    tone.channels = 2;
    for (int i = 0; i < 3 * 44100; i++) {
        short v = short(std::lround(16383 * std::sin(2 * M_PI * 440 * i / 44100.0)));
        tone.samples.push_back(v);
        tone.samples.push_back(v);
    }
    const std::string wav = ScratchPath("tone.wav");
    ASSERT_TRUE(WritePcmWav(wav, tone));
    ASSERT_GT(daemon.Spawn({"paplay", "-d", sink, wav}), 0);

    // A second of frames carrying sound.
    std::vector<short> heard;
    frames.clear();
    uint16_t lastSequence = 0;
    bool first = true;
    bool timed = false, everTimed = false;
    while (heard.size() < 2 * 44100) {
        ASSERT_TRUE(peer.Read(frames.size() + 1, frames)) << "the stream ended after " << frames.size();
        const FramePeer::Frame& f = frames.back();
        // Each block comes after the time it was played into the device, on the system's
        // monotonic clock (from the server's first word on the timing: blocks of silence sent
        // before the mix came have none).
        if (f.type == LVADFRAMETYPE_AUDIOTIME) {
            ASSERT_EQ(f.payload.size(), size_t(LVADFRAME_AUDIOTIME_LENGTH));
            uint64_t played = 0;
            for (size_t i = 0; i < 8; i++)
                played |= uint64_t(f.payload[i]) << (8 * i);
            struct timespec now;
            clock_gettime(CLOCK_MONOTONIC, &now);
            const int64_t age = int64_t(now.tv_sec) * 1000000000 + now.tv_nsec - int64_t(played);
            EXPECT_LT(std::abs(age), int64_t(3000000000)) << age;
            timed = everTimed = true;
            continue;
        }
        ASSERT_EQ(f.type, LVADFRAMETYPE_AUDIODATA);
        EXPECT_TRUE(timed || !everTimed) << "a block without its time";
        timed = false;
        ASSERT_EQ(f.payload.size(), size_t(LVAD_AUDIODATA_LENGTH));
        if (!first) {
            EXPECT_EQ(f.sequence, uint16_t(lastSequence + 1));
        }
        first = false;
        lastSequence = f.sequence;
        double squares = 0;
        std::vector<short> samples(LVAD_FRAMES_PER_PACKET * 2);
        for (size_t i = 0; i < samples.size(); i++) {
            samples[i] = short(f.payload[2 * i] | f.payload[2 * i + 1] << 8);
            squares += double(samples[i]) * samples[i];
        }
        if (std::sqrt(squares / double(samples.size())) > 5000)
            heard.insert(heard.end(), samples.begin(), samples.end());
    }
    // The tone's pitch from the typical distance between upward zero crossings: a busy machine
    // can make the player underrun, which puts a gap between two crossings now and then but
    // does not change the pitch of what arrives.
    std::vector<size_t> periods;
    size_t lastCrossing = 0;
    for (size_t i = 2; i < heard.size(); i += 2) {
        if (heard[i - 2] < 0 && heard[i] >= 0) {
            if (lastCrossing)
                periods.push_back((i - lastCrossing) / 2);
            lastCrossing = i;
        }
        EXPECT_NEAR(heard[i], heard[i + 1], 2) << i;
    }
    ASSERT_GT(periods.size(), 400u);
    std::nth_element(periods.begin(), periods.begin() + periods.size() / 2, periods.end());
    EXPECT_NEAR(44100.0 / double(periods[periods.size() / 2]), 440, 5);
    short peak = 0;
    for (short s : heard)
        peak = std::max<short>(peak, short(std::abs(s)));
    EXPECT_NEAR(peak, 16383, 200);

    // The device's volume and mute are the sink's; the application hears of their changes.
    // The peer goes on reading meanwhile, as the application's reader does.
    bool changed = false;
    std::thread change([&] {
        std::string out;
        changed = daemon.Run({"pactl", "set-sink-volume", sink, "50%"}, out) &&
                  daemon.Run({"pactl", "set-sink-mute", sink, "1"}, out);
    });
    std::vector<std::pair<uint16_t, std::vector<uint8_t>>> controls;
    while (controls.size() < 2 && peer.Read(frames.size() + 1, frames))
        if (frames.back().type != LVADFRAMETYPE_AUDIODATA && frames.back().type != LVADFRAMETYPE_AUDIOTIME)
            controls.emplace_back(frames.back().type, frames.back().payload);
    change.join();
    ASSERT_TRUE(changed);
    ASSERT_EQ(controls.size(), 2u) << "the stream ended";
    EXPECT_TRUE(everTimed);
    // Half of the server's full volume (65536) is 32768; the control's full scale is 65535.
    EXPECT_EQ(controls[0].first, LVADFRAMETYPE_VOLUMECHANGE);
    EXPECT_EQ(controls[0].second, (std::vector<uint8_t>{0xFF, 0x7F, 0, 0}));
    EXPECT_EQ(controls[1].first, LVADFRAMETYPE_MUTECHANGE);
    EXPECT_EQ(controls[1].second, std::vector<uint8_t>{1});
}

namespace {

// The burst: frame i of it carries kBurstBase + i on the left and the negative on the right, so
// that every frame received tells which of the burst's frames it is.
constexpr int kBurstBase = 4096;
constexpr int kBurstFrames = 11025;

// The burst's frames among interleaved 16-bit stereo samples, in their order.
void CollectBurst(const uint8_t* bytes, size_t size, std::vector<int>& got)
{
    for (size_t i = 0; i + 3 < size; i += 4) {
        const int left = short(bytes[i] | bytes[i + 1] << 8);
        const int right = short(bytes[i + 2] | bytes[i + 3] << 8);
        if (left >= kBurstBase - 2 && left < kBurstBase + kBurstFrames + 2 && std::abs(left + right) <= 4)
            got.push_back(left - kBurstBase);
    }
}

void CollectBurst(const FramePeer::Frame& f, std::vector<int>& got)
{
    if (f.type == LVADFRAMETYPE_AUDIODATA)
        CollectBurst(f.payload.data(), f.payload.size(), got);
}

// The first frame of each burst among the burst's frames received (a burst begins where the
// index falls back).
std::vector<int> BurstStarts(const std::vector<int>& got)
{
    std::vector<int> starts;
    for (size_t i = 0; i < got.size(); i++)
        if (i == 0 || got[i] < got[i - 1])
            starts.push_back(got[i]);
    return starts;
}

// Reads what comes until no audio has come for half a second (the engine sends nothing once it
// has stopped), having waited up to soundWithin for the first audio; the burst's frames among
// what came.
std::vector<int> ReadUntilQuiet(FramePeer& peer, std::chrono::seconds soundWithin = std::chrono::seconds(0))
{
    using Clock = std::chrono::steady_clock;
    std::vector<int> got;
    const Clock::time_point begun = Clock::now();
    Clock::time_point lastAudio = begun + soundWithin;
    bool audio = false;
    // The bound only keeps a broken driver from hanging the test.
    while (Clock::now() - begun < std::chrono::seconds(60) &&
           (audio ? Clock::now() - lastAudio : Clock::now() - begun - soundWithin) < std::chrono::milliseconds(500)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        for (const FramePeer::Frame& f : peer.Drain()) {
            if (f.type == LVADFRAMETYPE_AUDIODATA) {
                audio = true;
                lastAudio = Clock::now();
            }
            CollectBurst(f, got);
        }
    }
    return got;
}

} // namespace

// A program that starts to play into the idle device (nothing played before it, the driver's
// loop looking at the server only now and then) is counted a while after its first sound
// reached the server: that sound still arrives whole, from the first frame the server's monitor
// gave (parec reads the same monitor beside the driver: plain PulseAudio itself leaves out up to
// a piece of the start of a stream that joins an idle null sink) to the last. Several starts,
// each at another moment of the loop's idle wait.
TEST(LoadDriverPulse, AProgramStartingOnTheIdleDeviceArrivesWholeFromItsFirstFrame)
{
    SoundServerRig sound;
    if (!sound.Start())
        GTEST_SKIP() << "pulseaudio cannot start here: " << sound.Why();
    PulseDaemon& daemon = sound.Daemon();
    ChildResult loaded = Loader("load");
    ASSERT_EQ(loaded.ExitCode(), 0) << loaded.stderrText;
    const std::string sink = SinkNamed(daemon, "Kelvaro Recorder");
    ASSERT_FALSE(sink.empty());
    FramePeer peer(ApplicationPath());
    std::vector<FramePeer::Frame> frames;
    ASSERT_TRUE(ConnectApplication(peer, frames));
    const std::string monitorFile = ScratchPath("monitor.raw");
    ASSERT_GT(daemon.Spawn({"parec", "-d", sink + ".monitor", "--format=s16le", "--rate=44100", "--channels=2",
                            "--raw", monitorFile}),
              0);

    PcmAudio burst;
    burst.rate = 44100;
    burst.channels = 2;
    for (int i = 0; i < kBurstFrames; i++) {
        burst.samples.push_back(short(kBurstBase + i));
        burst.samples.push_back(short(-(kBurstBase + i)));
    }
    const std::string wav = ScratchPath("burst.wav");
    ASSERT_TRUE(WritePcmWav(wav, burst));
    constexpr int kStarts = 6;
    std::vector<int> firsts;
    for (int start = 0; start < kStarts; start++) {
        SCOPED_TRACE(start);
        // The device is idle again (the last burst drained and the engine stopped), and stays
        // so for a while that differs from one start to the next.
        ReadUntilQuiet(peer);
        std::this_thread::sleep_for(std::chrono::milliseconds(100 + 37 * start));
        ASSERT_GT(daemon.Spawn({"paplay", "-d", sink, wav}), 0);
        const std::vector<int> got = ReadUntilQuiet(peer, std::chrono::seconds(20));
        ASSERT_FALSE(got.empty());
        firsts.push_back(got.front());
        EXPECT_EQ(got.back(), kBurstFrames - 1);
        EXPECT_EQ(got.size(), size_t(got.back() - got.front() + 1)) << "frames lost or repeated within";
    }
    const std::string monitor = ReadWholeFile(monitorFile);
    std::vector<int> heard;
    CollectBurst(reinterpret_cast<const uint8_t*>(monitor.data()), monitor.size(), heard);
    const std::vector<int> monitorFirsts = BurstStarts(heard);
    ASSERT_EQ(monitorFirsts.size(), size_t(kStarts));
    for (int start = 0; start < kStarts; start++)
        EXPECT_LE(firsts[start], monitorFirsts[start]) << "start " << start;
}

namespace {

// Kills the program (as a crash would) and expects, within 5 s, the speakers to be the default
// output again and the driver to have gone with its device.
void KillAndExpectTheOutputBackAndTheDriverGone(PulseDaemon& daemon, pid_t program, const std::string& log)
{
    kill(program, SIGKILL);
    waitpid(program, nullptr, 0);
    bool back = false;
    for (int i = 0; i < 100 && !back; i++) {
        back = DefaultSink(daemon) == "speakers" && kern::LoadedDriverProcess() == 0;
        if (!back)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(back) << DefaultSink(daemon) << "\n" << ReadWholeFile(log);
    EXPECT_TRUE(SinkNamed(daemon, "Kelvaro Recorder").empty());
}

} // namespace

// An application killed while its device is the default output: the driver gives the output
// back and unloads itself, so nobody is left without sound.
TEST(LoadDriverPulse, AKilledApplicationsOutputIsGivenBackAndTheDriverGoes)
{
    SoundServerRig sound;
    if (!sound.Start())
        GTEST_SKIP() << "pulseaudio cannot start here: " << sound.Why();
    PulseDaemon& daemon = sound.Daemon();
    std::string ignored;
    ASSERT_EQ(Loader("load").ExitCode(), 0);
    const std::string sink = SinkNamed(daemon, "Kelvaro Recorder");
    ASSERT_FALSE(sink.empty());

    // The application: a process of its own that listens, publishes and makes the device the
    // default output, as the recorder does.
    const std::string path = ApplicationPath();
    unlink(path.c_str());
    pid_t app = fork();
    if (app == 0) {
        FramePeer peer(path);
        if (!peer.Listening() || !peer.Accept())
            _exit(1);
        for (;;)
            pause();
    }
    ASSERT_GT(app, 0);
    for (int i = 0; i < 100 && access(path.c_str(), F_OK) != 0; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(Publish(path));
    ASSERT_TRUE(daemon.Run({"pactl", "set-default-sink", sink}, ignored));
    const std::string log = kern::KernelRuntimeFolder(false) + "/KelvaroVirtualAudioDevice.log";
    for (int i = 0; i < 100 && ReadWholeFile(log).find("Pipe opened (application process " + std::to_string(app)) ==
                                   std::string::npos;
         i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_NE(ReadWholeFile(log).find("Pipe opened (application process " + std::to_string(app)), std::string::npos)
        << ReadWholeFile(log);

    KillAndExpectTheOutputBackAndTheDriverGone(daemon, app, log);
}

// The program that loaded the driver ends before anything connected to it, with the device the
// default output already (killed while it waited for the device): the output is given back and
// the driver goes too.
TEST(LoadDriverPulse, AProgramKilledBeforeItConnectedGivesTheOutputBackAndTheDriverGoes)
{
    SoundServerRig sound;
    if (!sound.Start())
        GTEST_SKIP() << "pulseaudio cannot start here: " << sound.Why();
    PulseDaemon& daemon = sound.Daemon();
    // The loader's parent is the shell, which then waits as the program would.
    const std::string command = std::string("'") + KELVARO_LOADDRIVER + "' load '" + KELVARO_DRIVER_BUNDLE +
                                "' && exec sleep 600";
    pid_t program = fork();
    if (program == 0) {
        execl("/bin/sh", "sh", "-c", command.c_str(), (char*)nullptr);
        _exit(127);
    }
    ASSERT_GT(program, 0);
    std::string sink;
    for (int i = 0; i < 200 && sink.empty(); i++) {
        sink = SinkNamed(daemon, "Kelvaro Recorder");
        if (sink.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_FALSE(sink.empty());
    std::string ignored;
    ASSERT_TRUE(daemon.Run({"pactl", "set-default-sink", sink}, ignored));
    // While the program runs, the driver stays.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_NE(kern::LoadedDriverProcess(), 0);
    EXPECT_EQ(DefaultSink(daemon), sink);

    const std::string log = kern::KernelRuntimeFolder(false) + "/KelvaroVirtualAudioDevice.log";
    KillAndExpectTheOutputBackAndTheDriverGone(daemon, program, log);
    EXPECT_NE(ReadWholeFile(log).find("the application (process " + std::to_string(program) + ") has gone"),
              std::string::npos)
        << ReadWholeFile(log);
}

// The sound server restarts: the driver publishes its device on the new one within a few seconds
// and what is played there reaches the application over the connection it kept.
TEST(LoadDriverPulse, TheDeviceComesBackWithItsSoundServer)
{
    SoundServerRig sound;
    if (!sound.Start())
        GTEST_SKIP() << "pulseaudio cannot start here: " << sound.Why();
    PulseDaemon& daemon = sound.Daemon();
    ASSERT_EQ(Loader("load").ExitCode(), 0);
    FramePeer peer(ApplicationPath());
    std::vector<FramePeer::Frame> frames;
    ASSERT_TRUE(ConnectApplication(peer, frames));

    ASSERT_TRUE(daemon.Restart()) << daemon.Why();
    std::string sink;
    for (int i = 0; i < 100 && sink.empty(); i++) {
        sink = SinkNamed(daemon, "Kelvaro Recorder");
        if (sink.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_FALSE(sink.empty()) << "not published again within 5 s";

    PcmAudio tone;
    tone.rate = 44100;
    tone.channels = 2;
    for (int i = 0; i < 44100; i++) {
        short v = short(std::lround(16383 * std::sin(2 * M_PI * 440 * i / 44100.0)));
        tone.samples.push_back(v);
        tone.samples.push_back(v);
    }
    const std::string wav = ScratchPath("tone-after.wav");
    ASSERT_TRUE(WritePcmWav(wav, tone));
    ASSERT_GT(daemon.Spawn({"paplay", "-d", sink, wav}), 0);
    bool heard = false;
    frames.clear();
    while (!heard && peer.Read(frames.size() + 1, frames, 10)) {
        const FramePeer::Frame& f = frames.back();
        if (f.type != LVADFRAMETYPE_AUDIODATA)
            continue;
        double squares = 0;
        for (size_t i = 0; i + 1 < f.payload.size(); i += 2) {
            const short v = short(f.payload[i] | f.payload[i + 1] << 8);
            squares += double(v) * v;
        }
        heard = std::sqrt(squares / double(f.payload.size() / 2)) > 5000;
    }
    EXPECT_TRUE(heard);
}
