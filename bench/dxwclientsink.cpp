// The DXW sink's Write on a thread of the capture engine's priority (91: real-time scheduling
// where the system grants it) while the sink's own thread connects to a server that answers
// slowly and then streams to it, at the engine's real-time rate (160 samples every 20 ms) for ten
// minutes (KELVARO_BENCH_DXW_SECONDS changes the length). Beside it, in the same loop on the same
// samples, the peer: what a write must at least cost, a copy into a ring of the same size and a
// one-byte pipe write.
//
// Counters: ours_mean_us, ours_max_us, ours_p999_us (the sink's Write), peer_mean_us, peer_max_us,
// ratio (ours_mean / peer_mean), writes_over_50us, frames_written, frames_received (by the
// server), bytes_dropped (by the sink's full ring), realtime (1 when the writer's priority was
// granted).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kitbase/interapp/ldxwclientsink.h"

namespace {

constexpr int kReplyDelayMs = 3000;
constexpr int kSamplesPerTick = 160;

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The fake server of the tests, answering every login after kReplyDelayMs.
pid_t StartServer(const std::string& folder, const std::string& errPath)
{
    pid_t pid = fork();
    if (pid == 0) {
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(err, 2);
        const std::string delay = std::to_string(kReplyDelayMs);
        execl("/usr/bin/python3", "python3", KELVARO_FAKE_DXW_SERVER, "--out", folder.c_str(), "--reply-delay-ms",
              delay.c_str(), (char*)nullptr);
        _exit(127);
    }
    return pid;
}

// The number after "key " or "key=" on the first line of the server's output that starts with
// prefix; -1 until there is one.
long ServerCount(const std::string& errPath, const std::string& prefix, const std::string& key)
{
    std::istringstream lines(ReadFile(errPath));
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(prefix, 0) != 0)
            continue;
        size_t at = line.find(key);
        return at == std::string::npos ? -1 : atol(line.c_str() + at + key.size());
    }
    return -1;
}

template <class F>
bool WaitFor(F condition, int seconds)
{
    for (int i = 0; i < seconds * 100; i++) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The peer: a plain ring of the sink's size and the wake-up byte.
struct PeerRing {
    std::vector<unsigned char> bytes = std::vector<unsigned char>(LDXW_RING_BYTES + 1);
    size_t write = 0;
    int pipe[2] = {-1, -1};

    PeerRing() { pipe2(pipe, O_NONBLOCK | O_CLOEXEC); }
    ~PeerRing()
    {
        close(pipe[0]);
        close(pipe[1]);
    }
    void Write(const void* data, size_t n)
    {
        const size_t first = std::min(n, bytes.size() - write);
        memcpy(bytes.data() + write, data, first);
        memcpy(bytes.data(), static_cast<const unsigned char*>(data) + first, n - first);
        write = (write + n) % bytes.size();
        const char one = 1;
        if (::write(pipe[1], &one, 1) != 1) {
        }
    }
    // The reader's side, outside the measured time.
    void Drain()
    {
        char sink[256];
        while (read(pipe[0], sink, sizeof sink) > 0) {
        }
    }
};

double Micros(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double, std::micro>(d).count();
}

// Runs the measured loop at the engine thread's priority.
class WriterThread : public LThread {
public:
    template <class F>
    explicit WriterThread(F f) : LThread("Writer"), loop(f)
    {
    }
    ~WriterThread() override { StopThreadNow(); }
    void ThreadFunction() override
    {
        loop();
        // Start applies the priority once the thread runs: asked at the end.
        granted = LThread::IsPriorityApplied(pthread_self()) && LThread::GetPriority(pthread_self()) == LTHREAD_PRIORITY_REALTIME;
    }
    std::function<void()> loop;
    bool granted = false;
};

void DXWSinkWriteWhileConnectingAndStreaming(benchmark::State& state)
{
    const char* seconds = getenv("KELVARO_BENCH_DXW_SECONDS");
    const int ticks = (seconds ? atoi(seconds) : 600) * 50;
    const char* tmp = getenv("TMPDIR");
    char folderTemplate[4096];
    snprintf(folderTemplate, sizeof folderTemplate, "%s/dxwbench.XXXXXX", tmp ? tmp : "/tmp");
    const std::string folder = mkdtemp(folderTemplate);
    const std::string errPath = folder + "/server.txt";

    for (auto _ : state) {
        pid_t server = StartServer(folder, errPath);
        long port = -1;
        if (!WaitFor([&] { return (port = ServerCount(errPath, "listening", "listening ")) > 0; }, 30)) {
            state.SkipWithError("the fake server did not start");
            kill(server, SIGKILL);
            waitpid(server, nullptr, 0);
            return;
        }
        const std::string address = "127.0.0.1:" + std::to_string(port);
        std::vector<double> ours, peer;
        ours.reserve(size_t(ticks));
        peer.reserve(size_t(ticks));
        PeerRing ring;
        uint64_t dropped = 0;
        const auto began = std::chrono::steady_clock::now();
        bool realtime = false;
        {
            LSoundSink sink = LOpenDXWClientRecordSink(address.c_str(), "bench-code", "bench");
            LSoundSinkBase* base = sink.get();
            WriterThread writer([&] {
                std::vector<sample_t> samples(kSamplesPerTick);
                struct timespec next;
                clock_gettime(CLOCK_MONOTONIC, &next);
                for (int t = 0; t < ticks; t++) {
                    for (int i = 0; i < kSamplesPerTick; i++)
                        samples[size_t(i)] =
                            sample_t(std::lround(8000 * std::sin(2 * M_PI * 1000 * double(t * kSamplesPerTick + i) /
                                                                 8000))) *
                            16;
                    auto a = std::chrono::steady_clock::now();
                    base->Write(samples.data(), kSamplesPerTick);
                    auto b = std::chrono::steady_clock::now();
                    ring.Write(samples.data(), samples.size() * sizeof(sample_t));
                    auto c = std::chrono::steady_clock::now();
                    ours.push_back(Micros(b - a));
                    peer.push_back(Micros(c - b));
                    ring.Drain();
                    next.tv_nsec += 20000000;
                    if (next.tv_nsec >= 1000000000) {
                        next.tv_nsec -= 1000000000;
                        next.tv_sec++;
                    }
                    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
                }
            });
            writer.Start(LTHREAD_PRIORITY_REALTIME);
            writer.soFinished.WaitSignal(LINFINITE);
            realtime = writer.granted;
            dropped = static_cast<LDXWClientSinkBase*>(base)->GetBytesDropped();
        }
        const auto ended = std::chrono::steady_clock::now();
        long frames = -1;
        WaitFor([&] { return (frames = ServerCount(errPath, "closed 1 ", "frames=")) >= 0; }, 60);
        kill(server, SIGKILL);
        waitpid(server, nullptr, 0);
        state.SetIterationTime(std::chrono::duration<double>(ended - began).count());

        auto mean = [](const std::vector<double>& v) {
            double s = 0;
            for (double x : v)
                s += x;
            return v.empty() ? 0 : s / double(v.size());
        };
        std::vector<double> sorted = ours;
        std::sort(sorted.begin(), sorted.end());
        state.counters["ours_mean_us"] = mean(ours);
        state.counters["ours_max_us"] = sorted.empty() ? 0 : sorted.back();
        state.counters["ours_p999_us"] = sorted.empty() ? 0 : sorted[size_t(double(sorted.size() - 1) * 0.999)];
        state.counters["peer_mean_us"] = mean(peer);
        state.counters["peer_max_us"] = peer.empty() ? 0 : *std::max_element(peer.begin(), peer.end());
        state.counters["ratio"] = mean(ours) / std::max(mean(peer), 1e-9);
        state.counters["writes_over_50us"] = double(std::count_if(ours.begin(), ours.end(), [](double x) { return x > 50; }));
        state.counters["frames_written"] = double(ticks);
        state.counters["frames_received"] = double(frames);
        state.counters["bytes_dropped"] = double(dropped);
        state.counters["realtime"] = realtime ? 1 : 0;
    }
}

} // namespace

BENCHMARK(DXWSinkWriteWhileConnectingAndStreaming)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
