#pragma once
// A sound server of the test's own for tests that run the whole program: the null sink
// "Speakers" is the default output, as on a person's machine; the program loads its driver into
// it. Whatever happened, the driver does not outlive the test.

#include <string>

#include "support/childprocess.h"
#include "support/pulsedaemon.h"

class RecorderSoundServer {
public:
    // False, with the reason in Why(), when the server cannot start here.
    bool Start()
    {
        if (!daemon.Start({"module-null-sink sink_name=speakers sink_properties=device.description=Speakers"}))
            return false;
        std::string out;
        return daemon.Run({"pactl", "set-default-sink", "speakers"}, out);
    }
    const std::string& Why() const { return daemon.Why(); }
    PulseDaemon& Daemon() { return daemon; }

    ~RecorderSoundServer() { RunProgram({KELVARO_LOADDRIVER, "unload", KELVARO_DRIVER_BUNDLE}); }

private:
    PulseDaemon daemon;
};
