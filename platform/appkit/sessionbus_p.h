#pragma once
// Whether a session bus may be there to connect to, asked before the first connection: without
// an address, a bus in the runtime folder or a display, the bus library would try to start one.

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace appkit {

inline bool SessionBusMayExist()
{
    const char* address = getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && address[0])
        return true;
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] && access((std::string(runtime) + "/bus").c_str(), F_OK) == 0)
        return true;
    const char* display = getenv("DISPLAY");
    return display && display[0];
}

} // namespace appkit
