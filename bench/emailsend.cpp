// Sending a 50 MB recording (KELVARO_BENCH_EMAIL_MB changes it) as an e-mail attachment to one
// local server (the tests' aiosmtpd peer, taking and dropping each message), by our SMTP send
// job and by swaks --attach, in turns, in the same run. Plain SMTP on 127.0.0.1, no
// authentication: both sides do the same work (read the file, Base64 lines, the socket).
//
// Counters: ours_cpu_s and swaks_cpu_s (the median of the turns: our process's CPU time over the
// send; swaks's user and system time from its exit), ratio (ours / swaks; the target is at most
// 1), and the wall times beside them.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kitbase/net/lemailsmtp.h"

// EmailSend writes a file of repeatable pseudo-random bytes, starts Server, then alternates an
// in-process send with a Run of swaks, keeping one CPU and one wall figure per side and turn. The
// server child reports back through a text file that receives its stderr: Start polls it for the
// port, and Messages counts deliveries in it. Start has to succeed before the port is used.
// Failures are reported through SkipWithError, and Server's destructor stops the child on the
// early returns too.
extern char** environ;

namespace {

// Odd, so that Median has a true middle value to pick.
constexpr int kTurns = 5;

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The process clock sums all threads, so work the send hands to a helper thread is counted, while
// child processes such as the server are not.
double ProcessCPUSeconds()
{
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

// Runs a program with its output going nowhere; its exit status and CPU seconds.
int Run(const std::vector<std::string>& args, double& cpuSeconds)
{
    // The pointers refer to the strings in args, which outlive the spawn; the null entry ends the
    // list.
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
    // A signal can interrupt the wait, which is then repeated; otherwise status and usage would
    // still be zero and look like a free success.
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    cpuSeconds = (double)usage.ru_utime.tv_sec + (double)usage.ru_utime.tv_usec / 1e6 +
                 (double)usage.ru_stime.tv_sec + (double)usage.ru_stime.tv_usec / 1e6;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class Server {
public:
    bool Start(const std::string& folder)
    {
        errPath = folder + "/server.txt";
        // The peer wants a certificate for STARTTLS even when nobody asks for it.
        const std::string key = folder + "/key.pem", cert = folder + "/cert.pem";
        double unused = 0;
        if (Run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                 "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=localhost"},
                unused) != 0)
            return false;
        // The child's stderr becomes the file that the parent polls below.
        pid = fork();
        if (pid == 0) {
            const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(err, 2);
            execl("/usr/bin/python3", "python3", KELVARO_SMTP_PEER, "aiosmtpd", "--cert", cert.c_str(), "--key",
                  key.c_str(), "--discard", (char*)nullptr);
            // Reached only if execl fails. _exit skips the exit handlers and stdio buffers
            // inherited from the benchmark.
            _exit(127);
        }
        // Waits at most 3000 x 10 ms = 30 s and stops once a port is known. The prefix is 19
        // characters long, so "listening aiosmtpd 40123" gives 40123.
        for (int i = 0; i < 3000 && !port; i++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            std::istringstream lines(ReadFile(errPath));
            for (std::string line; std::getline(lines, line);)
                if (line.rfind("listening aiosmtpd ", 0) == 0)
                    port = atoi(line.c_str() + 19);
        }
        return port > 0;
    }
    // Reads the whole file again on each call, so the count follows what the server has written so
    // far.
    int Messages() const
    {
        std::istringstream lines(ReadFile(errPath));
        int n = 0;
        for (std::string line; std::getline(lines, line);)
            n += line.rfind("message ", 0) == 0;
        return n;
    }
    ~Server()
    {
        // The guard matters: after a failed fork pid is -1, and kill(-1) would signal every
        // process this user may signal.
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }

    pid_t pid = -1;
    std::string errPath;
    // 0 means not yet known, which keeps the loop in Start going.
    int port = 0;
};

// Takes a copy because it sorts, and needs at least one value. {3, 1, 2, 5, 4} gives v[2] = 3.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void EmailSend(benchmark::State& state)
{
    const char* mb = getenv("KELVARO_BENCH_EMAIL_MB");
    // Decimal megabytes: 50 gives 50,000,000 bytes.
    const size_t bytes = size_t(mb ? atoi(mb) : 50) * 1000 * 1000;
    const char* tmp = getenv("TMPDIR");
    char folderTemplate[4096];
    snprintf(folderTemplate, sizeof folderTemplate, "%s/emailbench.XXXXXX", tmp ? tmp : "/tmp");
    const std::string folder = mkdtemp(folderTemplate);
    const std::string recording = folder + "/recording.wav";
    {
        std::string data(bytes, '\0');
        // The fixed seed makes the same bytes on every run. The arithmetic wraps at 32 bits, and
        // the top byte is taken because the low bits of such a generator repeat quickly.
        uint32_t x = 89;
        for (size_t i = 0; i < bytes; i++) {
            x = x * 1664525u + 1013904223u;
            data[i] = (char)(x >> 24);
        }
        // The temporary stream closes at the end of the statement, so the file is complete before
        // anything reads it.
        std::ofstream(recording, std::ios::binary).write(data.data(), (std::streamsize)data.size());
    }
    Server server;
    if (!server.Start(folder)) {
        state.SkipWithError("the aiosmtpd peer did not start (python3-aiosmtpd, openssl)");
        return;
    }
    const std::string host = "127.0.0.1:" + std::to_string(server.port);
    const char* files[] = {recording.c_str()};
    std::vector<double> oursCPU, swaksCPU, oursWall, swaksWall;
    int sent = 0;
    for (auto _ : state) {
        for (int turn = 0; turn < kTurns; turn++) {
            EmailSMTPSendProcess d;
            d.szEmailTo = "to@example.com";
            d.szEmailFrom = "from@example.com";
            d.szSubject = "Recording";
            d.szMessage = "Recording attached";
            d.szAttachFiles = files;
            d.nFiles = 1;
            d.szMailHost = host.c_str();
            LProcessInterfaceVoid p;
            // The CPU readings enclose the wall readings. The server is a separate process, so its
            // work stays out of our figure.
            const double cpu0 = ProcessCPUSeconds();
            const auto start = std::chrono::steady_clock::now();
            const lprresult_t result = Process(p, d);
            oursWall.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            oursCPU.push_back(ProcessCPUSeconds() - cpu0);
            if (result != LPROCESS_COMPLETE) {
                state.SkipWithError("our send failed");
                return;
            }
            sent++;

            double cpu = 0;
            const auto swaksStart = std::chrono::steady_clock::now();
            // Here the figures cover the program's whole life, its start-up included.
            if (Run({"swaks", "--server", "127.0.0.1", "--port", std::to_string(server.port), "--to",
                     "to@example.com", "--from", "from@example.com", "--header", "Subject: Recording", "--body",
                     "Recording attached", "--attach-type", "audio/wav", "--attach", recording, "--suppress-data",
                     "--silent", "2", "--timeout", "120"},
                    cpu) != 0) {
                state.SkipWithError("swaks's send failed (is swaks installed?)");
                return;
            }
            swaksWall.push_back(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - swaksStart).count());
            swaksCPU.push_back(cpu);
            sent++;
        }
    }
    // Every message reached the server.
    for (int i = 0; i < 500 && server.Messages() < sent; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The server's lines may appear after the sends return, hence the wait of up to 5 s. Five
    // turns make sent 10.
    if (server.Messages() < sent)
        state.SkipWithError("the server did not take every message");
    unlink(recording.c_str());
    state.counters["ours_cpu_s"] = Median(oursCPU);
    state.counters["swaks_cpu_s"] = Median(swaksCPU);
    // A ratio of medians, not a median of per-turn ratios: 0.08 s against 0.10 s gives 0.8.
    state.counters["ratio"] = Median(oursCPU) / Median(swaksCPU);
    state.counters["ours_wall_s"] = Median(oursWall);
    state.counters["swaks_wall_s"] = Median(swaksWall);
}

} // namespace

// One iteration, as the turns repeat inside it. The reported time is wall time over both senders'
// turns; creating the recording and starting the server fall outside the loop.
BENCHMARK(EmailSend)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

BENCHMARK_MAIN();
