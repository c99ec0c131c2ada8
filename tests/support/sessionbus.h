#pragma once
// A private session bus for tests of desktop services: a `dbus-daemon` of its own, listening in
// the scratch world. While it runs, this process's DBUS_SESSION_BUS_ADDRESS names it (set it up
// before the first use of the session bus: a process connects to it once).

#include <memory>
#include <optional>
#include <string>

#include "support/childprocess.h"
#include "support/scopedenv.h"

class SessionBus {
public:
    SessionBus() = default;
    ~SessionBus();
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    // Starts the bus and waits until it takes connections; false when it cannot start.
    bool Start();
    const std::string& Address() const { return address; }

private:
    std::unique_ptr<RunningProgram> daemon;
    std::string address;
    std::optional<ScopedEnv> addressVariable;
};
