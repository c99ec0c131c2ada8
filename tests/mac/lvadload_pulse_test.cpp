// The loader with the real loader program and driver against a sound server the test starts:
// loading brings "Kelvaro Recorder", makes it the default output and hands the driver the
// socket's path; unloading takes the device and the control variable away.

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "kitbase/mac/lsoundplaydevice.h"
#include "kitbase/mac/lvadload.h"
#include "kitbase/unix/lnamedpipe.h"
#include "platform/security/authorization.h"
#include "support/nullaudio.h"
#include "support/scopedoverride.h"
#include "support/scratchfiles.h"
#include "support/soundserverrig.h"
#include "support/tracecapture.h"

namespace {

TEST(VirtualDeviceLoaderPulse, LoadMakesTheRecorderTheDefaultAndUnloadTakesItAway)
{
    SoundServerRig sound;
    if (!sound.Start())
        GTEST_SKIP() << "pulseaudio cannot start here: " << sound.Why();
    ScopedAudioSystem audio(ca::MakePulseAudioHardware());

    // The plain run suffices here; the administrator prompt is never reached.
    ScopedOverride<sec::PrivilegedExecutor> noPrompt{
        sec::gExecuteWithPrivileges, [](const std::string&, const std::vector<std::string>&, pid_t&, int&) {
            ADD_FAILURE() << "administrator rights asked for";
            return ENOENT;
        }};

    const std::string variable =
        std::string(getenv("XDG_RUNTIME_DIR")) + "/kelvaro/" LVAD_PIPE_PATH_VARIABLE;
    const ca::AudioDeviceID speakers = LSoundPlayDevice::GetListDeviceIDAtIndex(0);
    ASSERT_EQ(LSoundPlayDevice::GetListDeviceIndex(LVAD_DEVICE_NAME), 0);

    TraceCapture trace;
    LVADLoad(nullptr);
    int index = LSoundPlayDevice::GetListDeviceIndex(LVAD_DEVICE_NAME);
    ASSERT_GT(index, 0) << trace.Text();
    EXPECT_EQ(LSoundPlayDevice::GetListDeviceIDAtIndex(0), LSoundPlayDevice::GetListDeviceIDAtIndex(index));
    char socket[LSTR];
    LNamedPipeRef::MakeFilePath(socket, LVAD_PIPE_NAME, nullptr);
    EXPECT_EQ(ReadWholeFile(variable), std::string(socket) + std::string(1, '\0'));
    EXPECT_TRUE(trace.ErrorLines().empty()) << trace.Text();

    LVADUnload();
    EXPECT_EQ(LSoundPlayDevice::GetListDeviceIndex(LVAD_DEVICE_NAME), 0);
    EXPECT_FALSE(PathExists(variable));
    EXPECT_EQ(LSoundPlayDevice::GetListDeviceIDAtIndex(0), speakers);
}

} // namespace
