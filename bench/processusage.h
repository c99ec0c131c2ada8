#pragma once
// What a running process has used, read from /proc: processor time of all its threads, how often
// they slept and woke again, resident memory, the same thread by thread; and which process of a
// name runs in this run's world. The road benchmarks read them for their own process, the driver
// program and the peer tools alike.

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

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

// One thread's figures at one moment: processor time (clock ticks, and nanoseconds on a processor
// from schedstat, which is exact where the ticks are 10 ms grains) and its sleeps (voluntary
// switches) and preemptions (involuntary).
struct ThreadUsage {
    std::string process; // the caller's label: "program", "driver", "parec", "sox"
    pid_t tid = 0;
    std::string name;
    unsigned long ticks = 0;
    unsigned long long onCpuNs = 0;
    long voluntary = 0;
    long involuntary = 0;
};

inline std::vector<ThreadUsage> ThreadsOf(pid_t pid, const std::string& label)
{
    std::vector<ThreadUsage> threads;
    if (pid <= 0)
        return threads;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        const std::string dir = task.path().string();
        ThreadUsage t;
        t.process = label;
        t.tid = (pid_t)atoi(task.path().filename().c_str());
        t.name = BenchReadFile(dir + "/comm");
        while (!t.name.empty() && (t.name.back() == '\n' || t.name.back() == ' '))
            t.name.pop_back();
        for (char& c : t.name)
            if (c == ' ')
                c = '_';
        if (t.tid == pid)
            t.name += "[main]";
        const std::string stat = BenchReadFile(dir + "/stat");
        const size_t end = stat.rfind(')');
        unsigned long utime = 0, stime = 0;
        if (end != std::string::npos &&
            sscanf(stat.c_str() + end + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) == 2)
            t.ticks = utime + stime;
        t.onCpuNs = strtoull(BenchReadFile(dir + "/schedstat").c_str(), nullptr, 10);
        t.voluntary = StatusField(dir + "/status", "voluntary_ctxt_switches");
        t.involuntary = StatusField(dir + "/status", "nonvoluntary_ctxt_switches");
        threads.push_back(t);
    }
    return threads;
}

// The table of what each thread did between two snapshots, to standard error: processor
// milliseconds per minute recorded (the process's own recorded minutes: ours for the program and
// its driver, the peer's for parec and sox), on-processor milliseconds per minute, wake-ups
// (voluntary switches) and preemptions a second; threads that did nothing are left out, those
// that began meanwhile count from zero. Then a line per process and the totals of ours and the
// peer's.
inline void PrintThreadTable(const std::string& title, const std::vector<ThreadUsage>& before,
                             const std::vector<ThreadUsage>& after, double oursMinutes, double peerMinutes,
                             double wallSeconds)
{
    const double hz = double(sysconf(_SC_CLK_TCK));
    struct Row {
        std::string process, name;
        pid_t tid;
        double msPerMin, onCpuPerMin, wakeups, preempted;
    };
    std::vector<Row> rows;
    for (const ThreadUsage& a : after) {
        ThreadUsage b;
        for (const ThreadUsage& x : before)
            if (x.tid == a.tid && x.process == a.process)
                b = x;
        const bool ours = a.process == "program" || a.process == "driver";
        const double minutes = ours ? oursMinutes : peerMinutes;
        if (minutes <= 0 || wallSeconds <= 0)
            continue;
        Row r{a.process,
              a.name,
              a.tid,
              double(a.ticks - b.ticks) * 1000.0 / hz / minutes,
              double(a.onCpuNs - b.onCpuNs) / 1e6 / minutes,
              double(a.voluntary - b.voluntary) / wallSeconds,
              double(a.involuntary - b.involuntary) / wallSeconds};
        if (r.msPerMin > 0 || r.onCpuPerMin >= 0.05 || r.wakeups > 0)
            rows.push_back(r);
    }
    std::sort(rows.begin(), rows.end(), [](const Row& x, const Row& y) {
        return x.process != y.process ? x.process < y.process : x.onCpuPerMin > y.onCpuPerMin;
    });
    fprintf(stderr, "\n%s\n", title.c_str());
    fprintf(stderr, "%-8s %-8s %-18s %10s %13s %10s %10s\n", "process", "tid", "thread", "ms/min", "oncpu_ms/min",
            "wakeups/s", "preempt/s");
    std::vector<std::pair<std::string, Row>> totals;
    for (const Row& r : rows) {
        fprintf(stderr, "%-8s %-8d %-18s %10.1f %13.1f %10.1f %10.1f\n", r.process.c_str(), (int)r.tid, r.name.c_str(),
                r.msPerMin, r.onCpuPerMin, r.wakeups, r.preempted);
        for (const std::string& group : {r.process, std::string(r.process == "program" || r.process == "driver"
                                                                    ? "ours"
                                                                    : "peer")}) {
            auto it = std::find_if(totals.begin(), totals.end(), [&](const auto& t) { return t.first == group; });
            if (it == totals.end()) {
                totals.push_back({group, Row{group, "", 0, 0, 0, 0, 0}});
                it = totals.end() - 1;
            }
            it->second.msPerMin += r.msPerMin;
            it->second.onCpuPerMin += r.onCpuPerMin;
            it->second.wakeups += r.wakeups;
            it->second.preempted += r.preempted;
        }
    }
    for (const auto& [group, t] : totals)
        fprintf(stderr, "%-8s %-8s %-18s %10.1f %13.1f %10.1f %10.1f\n", "total", "", group.c_str(), t.msPerMin,
                t.onCpuPerMin, t.wakeups, t.preempted);
}
