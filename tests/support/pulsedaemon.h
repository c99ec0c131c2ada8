#pragma once
// A private sound server for integration tests: a user-mode `pulseaudio` with the modules the
// test names, in a runtime folder of its own. While it runs, this process's PULSE_SERVER names
// it, so nothing the test does can reach another sound server.

#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "support/scopedenv.h"

class PulseDaemon {
public:
    PulseDaemon() = default;
    ~PulseDaemon() { Stop(); }
    PulseDaemon(const PulseDaemon&) = delete;
    PulseDaemon& operator=(const PulseDaemon&) = delete;

    // Starts the server with the native protocol and each of the modules ("module-null-sink
    // sink_name=..."), and waits until it answers. False, with Why() telling the reason, when it
    // cannot start.
    bool Start(const std::vector<std::string>& modules);
    void Stop();
    // Kills the server at once, as a crash would (or ends it with another signal, SIGTERM as a
    // session's shutdown does), and waits for it; it stays away until Restart.
    void Kill(int signal = SIGKILL);
    // Stops the server where it stands (SIGSTOP), as a hung server: it takes connections and
    // answers nothing until Thaw. Stop and Kill thaw it first.
    void Freeze();
    void Thaw();
    // Kills the server if it runs and starts it again with the same modules in the same folder;
    // false when it does not answer again.
    bool Restart();
    const std::string& Why() const { return why; }
    // What the server has logged so far, of every start.
    std::string Log() const;

    // Runs a client program (pactl, pacat...) against this server and gives its standard output;
    // false when it cannot run, ends with a failure or has not ended after kClientLimit (it is
    // killed then).
    bool Run(const std::vector<std::string>& argv, std::string& output);
    // Starts a client program in the background with standard input from /dev/zero (a player
    // that never ends); its process id, or -1.
    pid_t Spawn(const std::vector<std::string>& argv);

    static constexpr std::chrono::seconds kClientLimit{20};

private:
    // Starts the server with the modules and waits until it answers.
    bool Launch();

    pid_t daemon = -1;
    std::vector<pid_t> children;
    std::string runtimeDir;
    std::string logPath;
    std::optional<ScopedEnv> serverVariable;
    std::string why;
    std::vector<std::string> modules;
};

// What the server answers of its outputs, asked through pactl; empty when it does not answer.
// The default output's name; the index of the sink of that name; the index of the sink the
// playback stream of that media name plays on.
std::string DefaultSink(PulseDaemon& daemon);
std::string SinkIndex(PulseDaemon& daemon, const std::string& name);
std::string SinkOfStream(PulseDaemon& daemon, const std::string& mediaName);
