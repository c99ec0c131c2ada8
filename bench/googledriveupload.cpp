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

#include "kitbase/mac/lsettingspassword.h"
#include "kitbase/mac/lsslsocket.h"
#include "kitbase/mac/lusersettings.h"
#include "kitbase/gen/lclock.h"
#include "kitbase/mac/lsettingsrecord.h"
#include "kitbase/net/lgoogleauth.h"
#include "kitbase/net/lgoogledrive.h"

extern char** environ;

namespace {

constexpr int kTurns = 3;
constexpr char kToken[] = "ya29.bench-token";
constexpr char kBoundary[] = "VzjdxnJajhypEvxbsYvjttibuYMWKPU997099";

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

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
        const std::string world = folder + "/world.json";
        std::ofstream(world) << "{\"access_tokens\": [\"" << kToken << "\"]}";
        pid = fork();
        if (pid == 0) {
            int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(err, 2);
            execl("/usr/bin/python3", "python3", KELVARO_GOOGLE_PEER, "--cert", c.cert.c_str(), "--key",
                  c.key.c_str(), "--world", world.c_str(), (char*)nullptr);
            _exit(127);
        }
        const std::string announce = "listening ";
        for (int i = 0; i < 3000 && !port; i++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            std::istringstream lines(ReadFile(errPath));
            for (std::string line; std::getline(lines, line);)
                if (line.rfind(announce, 0) == 0)
                    port = atoi(line.c_str() + announce.size());
        }
        return port != 0;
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
    int port = 0;
};

std::string FileFolder()
{
    struct stat st;
    if (stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) && access("/dev/shm", W_OK) == 0)
        return "/dev/shm";
    const char* tmp = getenv("TMPDIR");
    return tmp ? tmp : "/tmp";
}

// The peak resident memory of this process in bytes.
uint64_t PeakResident()
{
    std::istringstream lines(ReadFile("/proc/self/status"));
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::strtoull(line.c_str() + 6, nullptr, 10) * 1024;
    return 0;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void GoogleDriveUpload(benchmark::State& state)
{
    const char* mib = getenv("KELVARO_BENCH_UPLOAD_MIB");
    const uint64_t bytes = uint64_t(mib ? atoi(mib) : 400) << 20;
    const char* tmp = getenv("TMPDIR");
    char folderTemplate[4096];
    snprintf(folderTemplate, sizeof folderTemplate, "%s/uploadbench.XXXXXX", tmp ? tmp : "/tmp");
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
    const std::string host = "localhost:" + std::to_string(server.port);
    LUserSettingSetString(LSSL_SETTINGS_SECTION, LSSL_SETTINGS_EXTRACAFILE, certificates.ca.c_str());
    LUserSettingSetString(LGOOGLE_SETTINGS_SECTION, LGOOGLE_API_HOST_ITEM, host.c_str());
    LUserSettingSetPassword(LGOOGLEAUTH_CACHE_SECTION, "AccessToken", kToken);
    LUserSettingSetString(LGOOGLEAUTH_CACHE_SECTION, "AccessTokenExpires",
                          std::to_string(LClockWallTime().tv_sec + 3600).c_str());

    char fileTemplate[4096];
    snprintf(fileTemplate, sizeof fileTemplate, "%s/uploadbench-file.XXXXXX", FileFolder().c_str());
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
    const uint64_t peakBefore = PeakResident();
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
            if (Run({"curl", "-s", "-S", "-f", "--cacert", certificates.ca, "--data-binary", "@" + body, "-H",
                     std::string("Authorization: Bearer ") + kToken, "-H",
                     std::string("Content-Type: multipart/related; boundary=\"") + kBoundary + "\"", "-H",
                     "Expect:", "-o", "/dev/null", "-w", "%{time_total}", url},
                    timing) != 0) {
                state.SkipWithError("curl's upload failed (is curl installed?)");
                return;
            }
            curlMBps.push_back(double(bytes) / 1e6 / atof(ReadFile(timing).c_str()));
        }
    }
    const uint64_t peakAfter = PeakResident();
    unlink(file.c_str());
    unlink(body.c_str());
    const double o = Median(oursMBps), c = Median(curlMBps);
    state.counters["ours_MBps"] = o;
    state.counters["curl_MBps"] = c;
    state.counters["ratio"] = o / c;
    state.counters["rss_growth_MB"] = double(peakAfter - peakBefore) / 1e6;
}

} // namespace

BENCHMARK(GoogleDriveUpload)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
