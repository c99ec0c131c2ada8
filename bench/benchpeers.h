#pragma once
// What the network benchmarks share: running a peer tool, certificates for a local TLS server, a
// python stand-in server on 127.0.0.1 announcing its port, a folder for big scratch files, this
// process's peak memory and the median of the turns.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

inline std::string BenchReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs a program found on PATH, its output into outPath; its exit status, -1 when it did not run.
inline int BenchRun(const std::vector<std::string>& args, const std::string& outPath = "/dev/null")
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

// A CA and a certificate for "localhost" signed by it, made with openssl in the folder.
struct BenchCertificates {
    std::string ca, cert, key;
    bool Make(const std::string& folder)
    {
        ca = folder + "/ca.pem";
        cert = folder + "/server.pem";
        key = folder + "/server.key";
        const std::string ext = folder + "/server.ext";
        std::ofstream(ext) << "subjectAltName=DNS:localhost\n";
        return BenchRun({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                         "-keyout", folder + "/ca.key", "-out", ca, "-days", "2", "-subj", "/CN=Bench CA"}) == 0 &&
               BenchRun({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                         "-keyout", key, "-out", folder + "/server.csr", "-subj", "/CN=localhost"}) == 0 &&
               BenchRun({"openssl", "x509", "-req", "-in", folder + "/server.csr", "-CA", ca, "-CAkey",
                         folder + "/ca.key", "-CAcreateserial", "-days", "2", "-extfile", ext, "-out", cert}) == 0;
    }
};

// A python stand-in server, its standard error in "<folder>/server.txt", ended with the object.
class BenchPeer {
public:
    BenchPeer() = default;
    BenchPeer(const BenchPeer&) = delete;
    BenchPeer& operator=(const BenchPeer&) = delete;
    ~BenchPeer()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    // Starts python3 with the arguments.
    void Start(const std::string& folder, const std::vector<std::string>& arguments)
    {
        errPath = folder + "/server.txt";
        std::vector<char*> argv = {const_cast<char*>("python3")};
        for (const std::string& a : arguments)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        pid = fork();
        if (pid == 0) {
            int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(err, 2);
            execv("/usr/bin/python3", argv.data());
            _exit(127);
        }
    }
    // The port of the first line starting with the announcement, waited for up to 30 s; 0 when
    // none came.
    int Port(const std::string& announce) const
    {
        for (int i = 0; i < 3000; i++) {
            std::istringstream lines(BenchReadFile(errPath));
            for (std::string line; std::getline(lines, line);)
                if (line.rfind(announce, 0) == 0)
                    return atoi(line.c_str() + announce.size());
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return 0;
    }

private:
    pid_t pid = -1;
    std::string errPath;
};

// Where big scratch files go: memory when the system offers it, so the disk is not measured.
inline std::string BenchFileFolder()
{
    struct stat st;
    if (stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) && access("/dev/shm", W_OK) == 0)
        return "/dev/shm";
    const char* tmp = getenv("TMPDIR");
    return tmp ? tmp : "/tmp";
}

// The peak resident memory of this process in bytes.
inline uint64_t BenchPeakResident()
{
    std::istringstream lines(BenchReadFile("/proc/self/status"));
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::strtoull(line.c_str() + 6, nullptr, 10) * 1024;
    return 0;
}

inline double BenchMedian(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
