#pragma once
// What a running process has used, read from /proc: processor time of all its threads, how often
// they slept and woke again, resident memory. The road benchmarks read them for their own
// process, the driver program and the peer tools alike.

#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

inline std::string ProcessUsageReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// User and system time of a process, all its threads (fields 14 and 15 of its stat line).
inline double ProcessCpu(pid_t pid)
{
    if (pid <= 0)
        return 0;
    const std::string line = ProcessUsageReadFile("/proc/" + std::to_string(pid) + "/stat");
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
    std::istringstream lines(ProcessUsageReadFile(path));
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
