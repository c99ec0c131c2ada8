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

#include "benchpeers.h"
#include "kitbase/mac/lsslsocket.h"
#include "kitbase/mac/lusersettings.h"
#include "kitbase/net/lhttp.h"


namespace {

constexpr int kTurns = 5;

void HTTPDownload(benchmark::State& state, bool secure)
{
    const char* mb = getenv("KELVARO_BENCH_HTTP_MB");
    const uint64_t bytes = uint64_t(mb ? atoi(mb) : 200) * 1000 * 1000;
    const char* tmp = getenv("TMPDIR");
    char folderTemplate[4096];
    snprintf(folderTemplate, sizeof folderTemplate, "%s/httpbench.XXXXXX", tmp ? tmp : "/tmp");
    const std::string folder = mkdtemp(folderTemplate);
    BenchCertificates certificates;
    if (!certificates.Make(folder)) {
        state.SkipWithError("the certificates could not be made (openssl)");
        return;
    }
    BenchPeer server;
    server.Start(folder, {KELVARO_NET_PEER, "http", "--cert", certificates.cert, "--key", certificates.key});
    const int plain = server.Port("listening http ");
    const int tls = server.Port("listening https ");
    if (!plain || !tls) {
        state.SkipWithError("the server did not start");
        return;
    }
    LUserSettingSetString(LSSL_SETTINGS_SECTION, LSSL_SETTINGS_EXTRACAFILE, certificates.ca.c_str());
    const std::string path = "/bytes/" + std::to_string(bytes);
    const std::string url = secure ? "https://localhost:" + std::to_string(tls) + path
                                   : "http://127.0.0.1:" + std::to_string(plain) + path;
    char outTemplate[4096];
    snprintf(outTemplate, sizeof outTemplate, "%s/httpbench-out.XXXXXX", BenchFileFolder().c_str());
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

            if (BenchRun({"curl", "-s", "-S", "--cacert", certificates.ca, "-o", theirs, "-w", "%{time_total}", url},
                    timing) != 0 ||
                stat(theirs.c_str(), &st) != 0 || uint64_t(st.st_size) != bytes) {
                state.SkipWithError("curl's download failed (is curl installed?)");
                return;
            }
            curlMBps.push_back(double(bytes) / 1e6 / atof(BenchReadFile(timing).c_str()));
            unlink(theirs.c_str());
        }
    }
    unlink(timing.c_str());
    rmdir(outFolder.c_str());
    const double o = BenchMedian(oursMBps), c = BenchMedian(curlMBps);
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
