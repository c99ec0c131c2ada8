#pragma once
// What a running process has used, read from /proc: processor time of all its threads, how often
// they slept and woke again, resident memory; and which process of a name runs in this run's
// world. The road benchmarks read them for their own process, the driver program and the peer
// tools alike.

#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>

#include "benchpeers.h"

// User and system time of a process, all its threads (fields 14 and 15 of its stat line).
inline double ProcessCpu(pid_t pid)
{
    if (pid <= 0)
        return 0;
    const std::string line = BenchReadFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t end = line.rfind(')');
    unsigned long utime = 0, stime = 0;
    if (end == std::string::npos ||
        sscanf(line.c_str() + end + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) != 2)
        return 0;
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// A number after "key:" in a status file; 0 when missing.
inline long StatusField(const std::string& path, const char* key)
{
    std::istringstream lines(BenchReadFile(path));
    std::string line;
    while (std::getline(lines, line))
        if (line.compare(0, strlen(key), key) == 0 && line.size() > strlen(key) && line[strlen(key)] == ':')
            return atol(line.c_str() + strlen(key) + 1);
    return 0;
}

// Voluntary context switches of all the process's threads: each is a sleep and a wake-up.
inline long Wakeups(pid_t pid)
{
    if (pid <= 0)
        return 0;
    long sum = 0;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error))
        sum += StatusField(task.path().string() + "/status", "voluntary_ctxt_switches");
    return sum;
}

inline double RssMb(pid_t pid)
{
    return pid > 0 ? double(StatusField("/proc/" + std::to_string(pid) + "/status", "VmRSS")) / 1024.0 : 0;
}

// The first process whose name begins so and that runs in this world, its XDG_RUNTIME_DIR being
// ours (other programs' drivers may run on the machine at the same time); -1 when none does.
inline pid_t FindProcess(const char* prefix)
{
    const std::string runtime = std::string("XDG_RUNTIME_DIR=") + getenv("XDG_RUNTIME_DIR");
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name[0] < '0' || name[0] > '9')
            continue;
        if (BenchReadFile(entry.path().string() + "/comm").compare(0, strlen(prefix), prefix) != 0)
            continue;
        // Every variable of the environment between two terminators, the first one too.
        std::string environment(1, '\0');
        environment += BenchReadFile(entry.path().string() + "/environ");
        if (environment.find('\0' + runtime + '\0') != std::string::npos)
            return (pid_t)atoi(name.c_str());
    }
    return -1;
}
