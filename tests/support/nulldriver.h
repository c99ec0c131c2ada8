#pragma once
// The virtual device's driver loaded over the null system side: the test plays into it, steps
// its clock (optionally), publishes a socket path as the application does and reads the
// driver's log lines.

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "lvadframe.h"
#include "platform/kernel/kernlib.h"
#include "platform/kernel/manualclock.h"
#include "platform/kernel/nullaudiosystem.h"
#include "platform/kernel/sysctl.h"
#include "support/scopedoverride.h"
#include "virtualaudiodevice.h"
#include "virtualaudioengine.h"

// The driver's log lines while the object lives.
class DriverLog {
public:
    DriverLog()
        : sink(kern::gLogSink, [this](const char* text) {
              std::lock_guard<std::mutex> lock(mutex);
              std::string line = text;
              if (!line.empty() && line.back() == '\n')
                  line.pop_back();
              lines.push_back(line);
          })
    {
    }
    std::vector<std::string> Lines()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return lines;
    }
    int Count(const std::string& text)
    {
        int n = 0;
        for (const std::string& line : Lines())
            n += line.find(text) != std::string::npos;
        return n;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(mutex);
        lines.clear();
    }

private:
    std::mutex mutex;
    std::vector<std::string> lines;
    ScopedOverride<std::function<void(const char*)>> sink;
};

class NullDriver {
public:
    NullDriver() : installed(kern::gAudioSystem, &system) {}
    ~NullDriver() { Unload(); }

    // A clock the test steps from now on (before Load, so the engine starts on it).
    kern::ManualClock& UseManualClock()
    {
        clock.emplace();
        return *clock;
    }
    kern::ManualClock* Clock() { return clock ? &*clock : nullptr; }

    bool Load()
    {
        device = new kvad::LKelvaroVirtualAudioDevice;
        return device->start(nullptr);
    }
    // Clients stop, the clock goes (the threads then finish their waits in real time), and the
    // device is stopped and freed.
    void Unload()
    {
        if (!device)
            return;
        system.Play(false);
        clock.reset();
        device->stop(nullptr);
        device->release();
        device = nullptr;
    }

    kvad::LKelvaroVirtualAudioEngine* Engine() { return device ? device->GetEngine() : nullptr; }

    // What the application's loader does: writes the path and its NUL into the variable's file,
    // which it never creates.
    static bool Publish(const std::string& path)
    {
        std::string file = kern::SysctlFilePath(LVAD_PIPE_PATH_VARIABLE);
        int fd = open(file.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd < 0)
            return false;
        bool ok = write(fd, path.c_str(), path.size() + 1) == ssize_t(path.size() + 1);
        close(fd);
        return ok;
    }
    // The application's socket path in the user's caches folder.
    static std::string SocketPath()
    {
        const char* cache = getenv("XDG_CACHE_HOME");
        return std::string(cache ? cache : "/tmp") + "/.spipe." LVAD_PIPE_NAME;
    }

    kern::NullAudioSystem system;
    DriverLog log;

private:
    ScopedOverride<kern::AudioSystem*> installed;
    std::optional<kern::ManualClock> clock;
    kvad::LKelvaroVirtualAudioDevice* device = nullptr;
};
