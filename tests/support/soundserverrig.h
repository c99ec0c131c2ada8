#pragma once
// A sound server of the test's own, set up as on a person's machine, for tests that load the
// recorder's driver into it: the null sink "Speakers" (sink speakers) is the default output, and
// KELVARO_BUNDLE_PATH names the program the build made, with its real loader and driver. Whatever
// happened, the driver does not outlive the rig.

#include <optional>
#include <string>
#include <vector>

#include "support/pulsedaemon.h"
#include "support/scopedenv.h"

class SoundServerRig {
public:
    SoundServerRig() = default;
    ~SoundServerRig();
    SoundServerRig(const SoundServerRig&) = delete;
    SoundServerRig& operator=(const SoundServerRig&) = delete;

    // Starts the server with the speakers and the further modules, and makes defaultSink the
    // default output. False, with the reason in Why(), when the server cannot start here; a server
    // that starts but refuses the default output is a failure of the test as well.
    bool Start(const std::vector<std::string>& moreModules = {}, const std::string& defaultSink = "speakers");
    const std::string& Why() const { return daemon.Why(); }
    PulseDaemon& Daemon() { return daemon; }

private:
    PulseDaemon daemon;
    std::optional<ScopedEnv> bundleVariable;
};
