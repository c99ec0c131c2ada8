#pragma once
// The capture engine's world over the null backends, for tests that connect an engine: a scratch
// install whose loader does nothing, the null audio hardware with built-in speakers as the
// default output, the virtual device's driver (its own code) on a stepped clock, and the
// recordings folder. The driver's device appears when the engine's loader waits for it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <functional>

#include "ctengine.h"
#include "kitbase/ios/lioseventhandler.h"
#include "mac/lwindowtestsupport.h"
#include "kitbase/mac/lavcapture.h"
#include "steppeddriver.h"
#include "support/audiofiles.h"
#include "support/nullaudio.h"
#include "support/scopedenv.h"
#include "support/scopedoverride.h"

// The application's resources in a scratch install folder: a loader that succeeds without doing
// anything (the driver runs in the test's own process, or none runs) and the driver bundle's
// folder.
struct ScratchInstall {
    ScratchInstall();
    std::string folder;
    std::optional<ScopedEnv> bundleVariable;
};

// The driver's conversion of the mix to 16 bits.
int16_t DriverSample(float v);
// A 441 Hz sine of a quarter of full scale (0 dB on the engine's meter), the right channel
// inverted unless told otherwise, as the system mix of block k.
std::vector<float> SineBlock(int k, float rightSign = -1.0f);

// A sine at hz of the given amplitude (of full scale), the same on both channels, as the system
// mix of block k.
std::vector<float> ToneBlock(int k, double hz, float amplitude);

// A 441 Hz sine on both channels in phase, the left at kTwoLevelLeft of full scale and the
// right at kTwoLevelRight, as the system mix of block k: a mono recording holds their mean, a
// stereo one each channel as it was.
constexpr double kTwoLevelLeft = 0.25, kTwoLevelRight = 0.125;
std::vector<float> TwoLevelBlock(int k);
// Checks a recording of TwoLevelBlock read back: over its middle half, a mono file at the mean of
// the two levels, a stereo one at each level (8-bit, companding, GSM and MP3 within 0.02).
void ExpectTwoLevelTone(const PcmAudio& audio);

// The names in a folder, its dot entries left out.
std::vector<std::string> FolderFiles(const std::string& folder);

// What the main window is told, as its handler sees it (copies taken while the handler runs).
struct EngineMessage {
    int id = 0;
    long first = 0;
    long second = 0;
    std::string text;
    LDBMC stream;
    LDBMC mic;
};

class EngineWindow : public RecordingWindow, public LInterWinMessageHandler {
public:
    ~EngineWindow() { InterWinMessageHandlerDestroy(); }
    void EvInterWinMessage(int messageId, long first, long second) override
    {
        // A pass tells its levels and time in one message; the tests read them as the two they
        // stand for, in that order.
        if (messageId == CTMSG_PASS) {
            passMessages++;
            const CTEnginePassReport report = CTEngineUnpackPass(first);
            if (report.streamLevels != 0 || report.micLevels != 0)
                EvInterWinMessage(CTMSG_LEVELS, report.streamLevels, report.micLevels);
            if (report.elapsedMs >= 0)
                EvInterWinMessage(CTMSG_ELAPSEDTIME, report.elapsedMs, 0);
            return;
        }
        EngineMessage m;
        m.id = messageId;
        m.first = first;
        m.second = second;
        if ((messageId == CTMSG_NEWOUTPUTFILE || messageId == CTMSG_OUTPUTFILEFAILED) && first)
            m.text = reinterpret_cast<const char*>(first);
        if (messageId == CTMSG_LEVELS) {
            CTEngineUnpackLevels(first, m.stream);
            CTEngineUnpackLevels(second, m.mic);
        }
        messages.push_back(m);
        if (onMessage)
            onMessage(m);
    }
    int Count(int id) const
    {
        int n = 0;
        for (const EngineMessage& m : messages)
            n += m.id == id;
        return n;
    }
    std::vector<EngineMessage> messages;
    // The CTMSG_PASS messages received.
    int passMessages = 0;
    std::function<void(const EngineMessage&)> onMessage;
};

class EngineRig {
public:
    EngineRig() = default;
    EngineRig(const EngineRig&) = delete;
    EngineRig& operator=(const EngineRig&) = delete;

    // The speakers, the recordings folder and the play-through device; the rig answers the
    // loader's device wait until TearDownRig. False when the settings could not be written.
    bool SetUpRig();
    void TearDownRig();

    // Connects the engine to the window while the driver's clock runs on (its send thread looks
    // for the socket's path every 100 ms).
    bool Connect(CTEngine& engine, LWindowHandle window);
    // The system plays blocks into the driver, one tick each, then stops, and the driver sends
    // the rest. Each tick waits until the engine's reader has what was sent, as 20 ms of real
    // time would let it (the driver gives up a connection whose socket is full).
    // With realTime, each tick also takes 20 ms of real time, as the play-through device expects.
    // beforeBlock, when given, runs before each block is fed (with its number).
    bool PlayBlocks(CTEngine& engine, int count, float rightSign = -1.0f, bool realTime = false,
                    const std::function<void(int)>& beforeBlock = nullptr);

    // The system mix of block k; SineBlock (with PlayBlocks' rightSign) when unset.
    std::function<std::vector<float>(int k)> makeBlock;

    ScratchInstall install;
    std::string folder, recordings;
    ScopedNullAudioHardware hw;
    AudioDeviceID speakers = 0, recorder = 0;
    SteppedDriver driver;

private:
    // The loader's device wait: the driver's device is listed once the loader has run.
    static void DeviceWaitStep(unsigned);

    ScopedOverride<LWaitStepSleep> sleep{gpfnLWaitStepSleep, DeviceWaitStep};
    static inline EngineRig* current = nullptr;
};
