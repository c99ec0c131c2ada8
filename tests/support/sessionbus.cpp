#include "support/sessionbus.h"

#include <cstdlib>

#include "support/scratchfiles.h"
#include "support/waithelpers.h"

SessionBus::~SessionBus()
{
    daemon.reset();
    if (address.empty())
        return;
    if (hadAddress)
        setenv("DBUS_SESSION_BUS_ADDRESS", savedAddress.c_str(), 1);
    else
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

bool SessionBus::Start()
{
    const std::string socket = MakeScratchFolder("dbus") + "/bus";
    daemon = std::make_unique<RunningProgram>(std::vector<std::string>{
        "dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=unix:path=" + socket});
    if (!daemon->Started() || !Eventually([&] { return PathExists(socket); }))
        return false;
    if (const char* saved = getenv("DBUS_SESSION_BUS_ADDRESS")) {
        hadAddress = true;
        savedAddress = saved;
    }
    address = "unix:path=" + socket;
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    return true;
}
