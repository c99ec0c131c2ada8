// A Google Drive upload of 400 MiB (KELVARO_BENCH_UPLOAD_MIB changes it) over loopback TLS to the
// tests' stand-in of Drive (googlepeer.py: it reads, parses and hashes every multipart body), by
// our client (LGoogleDrive::UploadFile: one multipart request streamed from the file) and by curl
// --data-binary with the same multipart framing, in turns, in the same run. The file lies in /dev/shm when there
// is one, so the disk is out of it. The certificates are made with the openssl command.
//
// Counters: ours_MBps and curl_MBps (the median of the turns; curl's own transfer time, without
// its start-up), ratio (ours / curl; the target is at least 0.8), and rss_growth_MB: how much
// this process's peak resident memory grew over our uploads (the file is streamed, so it stays
// flat whatever the file's size).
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
#include "kitbase/mac/lsettingspassword.h"
#include "kitbase/mac/lsslsocket.h"
#include "kitbase/mac/lusersettings.h"
#include "kitbase/gen/lclock.h"
#include "kitbase/mac/lsettingsrecord.h"
#include "kitbase/net/lgoogleauth.h"
#include "kitbase/net/lgoogledrive.h"


namespace {

constexpr int kTurns = 3;
constexpr char kToken[] = "ya29.bench-token";
constexpr char kBoundary[] = "VzjdxnJajhypEvxbsYvjttibuYMWKPU997099";

void GoogleDriveUpload(benchmark::State& state)
{
    const char* mib = getenv("KELVARO_BENCH_UPLOAD_MIB");
    const uint64_t bytes = uint64_t(mib ? atoi(mib) : 400) << 20;
    const char* tmp = getenv("TMPDIR");
    char folderTemplate[4096];
    snprintf(folderTemplate, sizeof folderTemplate, "%s/uploadbench.XXXXXX", tmp ? tmp : "/tmp");
    const std::string folder = mkdtemp(folderTemplate);
    BenchCertificates certificates;
    if (!certificates.Make(folder)) {
        state.SkipWithError("the certificates could not be made (openssl)");
        return;
    }
    std::ofstream(folder + "/world.json") << "{\"access_tokens\": [\"" << kToken << "\"]}";
    BenchPeer server;
    server.Start(folder, {KELVARO_GOOGLE_PEER, "--cert", certificates.cert, "--key", certificates.key, "--world",
                          folder + "/world.json"});
    const int port = server.Port("listening ");
    if (!port) {
        state.SkipWithError("the server did not start");
        return;
    }
    const std::string host = "localhost:" + std::to_string(port);
    LUserSettingSetString(LSSL_SETTINGS_SECTION, LSSL_SETTINGS_EXTRACAFILE, certificates.ca.c_str());
    LUserSettingSetString(LGOOGLE_SETTINGS_SECTION, LGOOGLE_API_HOST_ITEM, host.c_str());
    LUserSettingSetPassword(LGOOGLEAUTH_CACHE_SECTION, "AccessToken", kToken);
    LUserSettingSetString(LGOOGLEAUTH_CACHE_SECTION, "AccessTokenExpires",
                          std::to_string(LClockWallTime().tv_sec + 3600).c_str());

    char fileTemplate[4096];
    snprintf(fileTemplate, sizeof fileTemplate, "%s/uploadbench-file.XXXXXX", BenchFileFolder().c_str());
    const int fd = mkstemp(fileTemplate);
    const std::string file = fileTemplate;
    {
        std::vector<unsigned char> block(1 << 20);
        for (size_t i = 0; i < block.size(); i++)
            block[i] = (unsigned char)(i * 2654435761u >> 24);
        for (uint64_t left = bytes; left > 0;) {
            const size_t n = left < block.size() ? (size_t)left : block.size();
            if (write(fd, block.data(), n) != (ssize_t)n) {
                state.SkipWithError("the file could not be written");
                close(fd);
                return;
            }
            left -= n;
        }
        close(fd);
    }
    // curl's body: the same framing around the same bytes.
    const std::string body = file + ".body";
    {
        const std::string type = "Content-Type: application/octet-stream";
        std::ofstream out(body, std::ios::binary);
        out << "--" << kBoundary << "\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n"
            << "{\"title\":\"bench.wav\",\"parents\":[{\"id\":\"root\"}]}\r\n\r\n--" << kBoundary << "\r\n"
            << type << "\r\n\r\n";
        std::ifstream in(file, std::ios::binary);
        out << in.rdbuf();
        out << "\r\n--" << kBoundary << "--";
    }
    const std::string timing = folder + "/timing";
    std::vector<double> oursMBps, curlMBps;
    const uint64_t peakBefore = BenchPeakResident();
    for (auto _ : state) {
        for (int turn = 0; turn < kTurns; turn++) {
            LGoogleDrive drive;
            LProcessInterfaceVoid p;
            const auto start = std::chrono::steady_clock::now();
            const lprresult_t result = drive.UploadFile(p, "/bench.wav", file.c_str(), nullptr, true, nullptr);
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (result != LPROCESS_COMPLETE) {
                state.SkipWithError("our upload failed");
                return;
            }
            oursMBps.push_back(double(bytes) / 1e6 / seconds);

            const std::string url = "https://" + host + "/upload/drive/v2/files?uploadType=multipart";
            if (BenchRun({"curl", "-s", "-S", "-f", "--cacert", certificates.ca, "--data-binary", "@" + body, "-H",
                     std::string("Authorization: Bearer ") + kToken, "-H",
                     std::string("Content-Type: multipart/related; boundary=\"") + kBoundary + "\"", "-H",
                     "Expect:", "-o", "/dev/null", "-w", "%{time_total}", url},
                    timing) != 0) {
                state.SkipWithError("curl's upload failed (is curl installed?)");
                return;
            }
            curlMBps.push_back(double(bytes) / 1e6 / atof(BenchReadFile(timing).c_str()));
        }
    }
    const uint64_t peakAfter = BenchPeakResident();
    unlink(file.c_str());
    unlink(body.c_str());
    const double o = BenchMedian(oursMBps), c = BenchMedian(curlMBps);
    state.counters["ours_MBps"] = o;
    state.counters["curl_MBps"] = c;
    state.counters["ratio"] = o / c;
    state.counters["rss_growth_MB"] = double(peakAfter - peakBefore) / 1e6;
}

} // namespace

BENCHMARK(GoogleDriveUpload)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
