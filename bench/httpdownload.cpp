// Downloads of 200 MB (KELVARO_BENCH_HTTP_MB changes it) over loopback from one local server
// (the tests' netpeer.py: http.server, plain and wrapped in TLS), by our client
// (ProcessHTTPDownloadFile, ProcessHTTPSDownloadFile) and by curl, in turns, in the same run.
// Both write the file to the same folder (/dev/shm when there is one, so the disk is out of it).
// The certificate authority and the server's certificate are made with the openssl command.
//
// Counters: ours_MBps and curl_MBps (the median of the turns; curl's own transfer time, without
// its start-up), ratio (ours / curl; the target is at least 0.8).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kitbase/mac/lsslsocket.h"
#include "kitbase/mac/lusersettings.h"
#include "kitbase/net/lhttp.h"

extern char** environ;

namespace {

constexpr int kTurns = 5;

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs a program with its standard output into outPath (or nowhere); its exit status.
int Run(const std::vector<std::string>& args, const std::string& outPath = "/dev/null")
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    int started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0)
        return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Certificates {
    std::string ca, cert, key;
    bool Make(const std::string& folder)
    {
        ca = folder + "/ca.pem";
        cert = folder + "/server.pem";
        key = folder + "/server.key";
        const std::string ext = folder + "/server.ext";
        std::ofstream(ext) << "subjectAltName=DNS:localhost\n";
        return Run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                    "-keyout", folder + "/ca.key", "-out", ca, "-days", "2", "-subj", "/CN=Bench CA"}) == 0 &&
               Run({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout",
                    key, "-out", folder + "/server.csr", "-subj", "/CN=localhost"}) == 0 &&
               Run({"openssl", "x509", "-req", "-in", folder + "/server.csr", "-CA", ca, "-CAkey", folder + "/ca.key",
                    "-CAcreateserial", "-days", "2", "-extfile", ext, "-out", cert}) == 0;
    }
};

class Server {
public:
    bool Start(const Certificates& c, const std::string& folder)
    {
        errPath = folder + "/server.txt";
        pid = fork();
        if (pid == 0) {
            int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(err, 2);
            execl("/usr/bin/python3", "python3", KELVARO_NET_PEER, "http", "--cert", c.cert.c_str(), "--key",
                  c.key.c_str(), (char*)nullptr);
            _exit(127);
        }
        for (int i = 0; i < 3000 && (!plain || !tls); i++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            std::istringstream lines(ReadFile(errPath));
            for (std::string line; std::getline(lines, line);) {
                if (line.rfind("listening http ", 0) == 0)
                    plain = atoi(line.c_str() + 15);
                if (line.rfind("listening https ", 0) == 0)
                    tls = atoi(line.c_str() + 16);
            }
        }
        return plain && tls;
    }
    ~Server()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }

    pid_t pid = -1;
    std::string errPath;
    int plain = 0;
    int tls = 0;
};

std::string OutputFolder()
{
    struct stat st;
    if (stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) && access("/dev/shm", W_OK) == 0)
        return "/dev/shm";
    const char* tmp = getenv("TMPDIR");
    return tmp ? tmp : "/tmp";
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void HTTPDownload(benchmark::State& state, bool secure)
{
    const char* mb = getenv("KELVARO_BENCH_HTTP_MB");
    const uint64_t bytes = uint64_t(mb ? atoi(mb) : 200) * 1000 * 1000;
    const char* tmp = getenv("TMPDIR");
    char folderTemplate[4096];
    snprintf(folderTemplate, sizeof folderTemplate, "%s/httpbench.XXXXXX", tmp ? tmp : "/tmp");
    const std::string folder = mkdtemp(folderTemplate);
    Certificates certificates;
    if (!certificates.Make(folder)) {
        state.SkipWithError("the certificates could not be made (openssl)");
        return;
    }
    Server server;
    if (!server.Start(certificates, folder)) {
        state.SkipWithError("the server did not start");
        return;
    }
    LUserSettingSetString(LSSL_SETTINGS_SECTION, LSSL_SETTINGS_EXTRACAFILE, certificates.ca.c_str());
    const std::string path = "/bytes/" + std::to_string(bytes);
    const std::string url = secure ? "https://localhost:" + std::to_string(server.tls) + path
                                   : "http://127.0.0.1:" + std::to_string(server.plain) + path;
    char outTemplate[4096];
    snprintf(outTemplate, sizeof outTemplate, "%s/httpbench-out.XXXXXX", OutputFolder().c_str());
    const std::string outFolder = mkdtemp(outTemplate);
    const std::string ours = outFolder + "/ours", theirs = outFolder + "/curl", timing = outFolder + "/timing";
    std::vector<double> oursMBps, curlMBps;
    for (auto _ : state) {
        for (int turn = 0; turn < kTurns; turn++) {
            LProcessInterfaceVoid p;
            const auto start = std::chrono::steady_clock::now();
            lprresult_t result = secure ? ProcessHTTPSDownloadFile(p, url.c_str(), ours.c_str(), false)
                                        : ProcessHTTPDownloadFile(p, url.c_str(), ours.c_str(), false);
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            struct stat st;
            if (result != LPROCESS_COMPLETE || stat(ours.c_str(), &st) != 0 || uint64_t(st.st_size) != bytes) {
                state.SkipWithError("our download failed");
                return;
            }
            oursMBps.push_back(double(bytes) / 1e6 / seconds);
            unlink(ours.c_str());

            if (Run({"curl", "-s", "-S", "--cacert", certificates.ca, "-o", theirs, "-w", "%{time_total}", url},
                    timing) != 0 ||
                stat(theirs.c_str(), &st) != 0 || uint64_t(st.st_size) != bytes) {
                state.SkipWithError("curl's download failed (is curl installed?)");
                return;
            }
            curlMBps.push_back(double(bytes) / 1e6 / atof(ReadFile(timing).c_str()));
            unlink(theirs.c_str());
        }
    }
    unlink(timing.c_str());
    rmdir(outFolder.c_str());
    const double o = Median(oursMBps), c = Median(curlMBps);
    state.counters["ours_MBps"] = o;
    state.counters["curl_MBps"] = c;
    state.counters["ratio"] = o / c;
}

void HTTPDownloadPlain(benchmark::State& state)
{
    HTTPDownload(state, false);
}
void HTTPDownloadTLS(benchmark::State& state)
{
    HTTPDownload(state, true);
}

} // namespace

BENCHMARK(HTTPDownloadPlain)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(HTTPDownloadTLS)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
