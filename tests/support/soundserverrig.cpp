/*
 * Starts the test's sound server, points the environment at the built program and, on destruction,
 * unloads the driver.
 */
#include "support/soundserverrig.h"

#include <gtest/gtest.h>

#include "support/childprocess.h"

SoundServerRig::~SoundServerRig()
{
    // Members are destroyed after this body, so the server still runs here; the variable is set
    // only once it started.
    if (bundleVariable)
        RunProgram({KELVARO_LOADDRIVER, "unload", KELVARO_DRIVER_BUNDLE});
}

bool SoundServerRig::Start(const std::vector<std::string>& moreModules, const std::string& defaultSink)
{
    std::vector<std::string> modules = {
        "module-null-sink sink_name=speakers sink_properties=device.description=Speakers"};
    modules.insert(modules.end(), moreModules.begin(), moreModules.end());
    if (!daemon.Start(modules))
        return false;
    const std::string resources = KELVARO_RESOURCES_DIR;
    // Cuts the last path component: "/x/Contents/Resources" gives "/x/Contents".
    bundleVariable.emplace("KELVARO_BUNDLE_PATH", resources.substr(0, resources.rfind('/')));
    std::string out;
    if (!daemon.Run({"pactl", "set-default-sink", defaultSink}, out)) {
        ADD_FAILURE() << "the sound server did not take " << defaultSink << " as its default output";
        return false;
    }
    return true;
}
