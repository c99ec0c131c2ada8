/*
 * Runs a dbus-daemon on a socket in a new scratch folder and points the session bus variable at
 * it.
 */
#include "support/sessionbus.h"

#include "support/scratchfiles.h"
#include "support/waithelpers.h"

SessionBus::~SessionBus()
{
    daemon.reset();
    addressVariable.reset();
}

bool SessionBus::Start()
{
    const std::string socket = MakeScratchFolder("dbus") + "/bus";
    daemon = std::make_unique<RunningProgram>(std::vector<std::string>{
        "dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=unix:path=" + socket});
    // The socket's appearance is the sign that the daemon is up. The variable is set only after
    // it, so a failed start leaves the environment alone.
    if (!daemon->Started() || !Eventually([&] { return PathExists(socket); }))
        return false;
    address = "unix:path=" + socket;
    addressVariable.emplace("DBUS_SESSION_BUS_ADDRESS", address);
    return true;
}
