/*
 * Plays a synthetic system mix through the stepped driver into a capture engine and checks what
 * comes out. Setting up the rig must come first, since it registers the speakers and makes the rig
 * the one that the static wait hook serves. Connecting then runs the driver's clock on a second
 * thread, and playing steps it on the caller's thread, pacing each block by the engine reader's
 * sample count. The block generators are pure functions of the block number, so a test can
 * recompute what it fed.
 */
#include "enginerig.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "kitbase/mac/lsoundplaydevice.h"
#include "kitbase/mac/lusersettings.h"
#include "lvadframe.h"
#include "support/ctengineprobe.h"
#include "support/scratchfiles.h"
#include "support/waithelpers.h"

using namespace ca;

ScratchInstall::ScratchInstall()
{
    folder = MakeScratchFolder("engine");
    const std::string kext = folder + "/resources/driver-10.8-x86_64-signed/KelvaroVirtualAudioDevice.kext";
    // Parents come before children, because mkdir creates a single level.
    for (const std::string& f : {folder + "/resources", folder + "/resources/driver-10.8-x86_64-signed", kext})
        mkdir(f.c_str(), 0700);
    // Each run appends its first argument to a "runs" file beside the script, so runs can be
    // counted afterwards.
    WriteWholeFile(folder + "/resources/loaddriver", "#!/bin/sh\necho \"$1\" >> \"$(dirname \"$0\")/runs\"\nexit 0\n");
    chmod((folder + "/resources/loaddriver").c_str(), 0700);
    bundleVariable.emplace("KELVARO_BUNDLE_PATH", folder);
}

int16_t DriverSample(float v)
{
    // Rounds half away from zero, then clamps symmetrically, so -32768 never results: 0.25 gives
    // 8191.75 + 0.5, cut to 8192, and -0.25 gives -8192.
    int32_t t = v >= 0 ? int32_t(v * 32767.0f + 0.5f) : int32_t(v * 32767.0f - 0.5f);
    return int16_t(t > 32767 ? 32767 : t < -32767 ? -32767 : t);
}

std::vector<float> SineBlock(int k, float rightSign)
{
    std::vector<float> block(LVAD_FRAMES_PER_PACKET * 2);
    for (int i = 0; i < LVAD_FRAMES_PER_PACKET; i++) {
        // The phase comes from the frame's position in the whole stream, so consecutive blocks
        // join without a jump. One cycle is 44100 / 441 = 100 frames.
        float v = 0.25f * float(std::sin(2 * M_PI * 441.0 * double(k * LVAD_FRAMES_PER_PACKET + i) / 44100.0));
        block[2 * i] = v;
        block[2 * i + 1] = rightSign * v;
    }
    return block;
}

std::vector<float> ToneBlock(int k, double hz, float amplitude)
{
    std::vector<float> block(LVAD_FRAMES_PER_PACKET * 2);
    for (int i = 0; i < LVAD_FRAMES_PER_PACKET; i++)
        block[2 * i] = block[2 * i + 1] =
            amplitude * float(std::sin(2 * M_PI * hz * double(k * LVAD_FRAMES_PER_PACKET + i) / 44100.0));
    return block;
}

std::vector<float> TwoLevelBlock(int k)
{
    std::vector<float> block(LVAD_FRAMES_PER_PACKET * 2);
    for (int i = 0; i < LVAD_FRAMES_PER_PACKET; i++) {
        const double v = std::sin(2 * M_PI * 441.0 * double(k * LVAD_FRAMES_PER_PACKET + i) / 44100.0);
        block[2 * i] = float(kTwoLevelLeft * v);
        block[2 * i + 1] = float(kTwoLevelRight * v);
    }
    return block;
}

void ExpectTwoLevelTone(const PcmAudio& audio)
{
    // Skips the first and last quarters, so silence or partial blocks at the ends don't pull the
    // amplitude down. The mono mean is (0.25 + 0.125) / 2 = 0.1875.
    const size_t middle = audio.Frames() / 4, span = audio.Frames() / 2;
    if (audio.channels == 1) {
        EXPECT_NEAR(ToneAmplitude(audio, 0, middle, span, 441.0), (kTwoLevelLeft + kTwoLevelRight) / 2, 0.02);
    } else {
        EXPECT_EQ(audio.channels, 2);
        EXPECT_NEAR(ToneAmplitude(audio, 0, middle, span, 441.0), kTwoLevelLeft, 0.02);
        EXPECT_NEAR(ToneAmplitude(audio, 1, middle, span, 441.0), kTwoLevelRight, 0.02);
    }
}

std::vector<std::string> FolderFiles(const std::string& folder)
{
    std::vector<std::string> names;
    // A folder that can't be opened gives an empty list, just like an empty one. Names come in
    // readdir's order, unsorted.
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.')
                names.push_back(entry->d_name);
        closedir(dir);
    }
    return names;
}

bool EngineRig::SetUpRig()
{
    folder = install.folder;
    speakers = hw->AddDevice(NullAudioDevice::Output("Speakers", kAudioDeviceTransportTypeBuiltIn));
    hw->SetDefault(kAudioObjectPropertyScopeOutput, speakers);
    recordings = folder + "/recordings";
    current = this;
    if (!LUserSettingSetString("Settings", "RecordingsFolder", recordings.c_str()))
        return false;
    LSettingSetSoundPlayDevice("Settings", "PlayThroughDevice",
                               LSoundPlayDevice(LSoundPlayDevice::GetListDeviceIndex("Speakers")));
    return true;
}

void EngineRig::TearDownRig()
{
    current = nullptr;
}

void EngineRig::DeviceWaitStep(unsigned)
{
    // The wait step may run many times; the recorder check keeps it from adding a second device.
    if (current && !current->recorder)
        current->recorder =
            current->hw->AddDevice(NullAudioDevice::Output(LVAD_DEVICE_NAME, kAudioDeviceTransportTypeVirtual));
}

bool EngineRig::Connect(CTEngine& engine, LWindowHandle window)
{
    std::atomic<bool> done{false};
    std::thread ticker([&] {
        while (!done.load()) {
            driver.AdvanceMs(100);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    bool connected = engine.Connect(window);
    done = true;
    // The join must precede the return: the thread uses the local flag by reference, and
    // PlayBlocks steps the same driver from the caller's thread.
    ticker.join();
    return connected;
}

bool EngineRig::PlayBlocks(CTEngine& engine, int count, float rightSign, bool realTime,
                           const std::function<void(int)>& beforeBlock)
{
    driver.Play(true);
    // Counting starts from what the reader already has, so repeated calls work on one connection.
    // The count is of single samples, hence two per frame.
    const uint64_t before = CTEngineProbe::Reader(engine).GetSamplesReceived();
    auto received = [&](int blocks) {
        const uint64_t expected = before + uint64_t(blocks) * LVAD_FRAMES_PER_PACKET * 2;
        return Eventually([&] { return CTEngineProbe::Reader(engine).GetSamplesReceived() >= expected; });
    };
    // A block a tick; the driver keeps a block in hand, so each goes a tick later.
    for (int k = 0; k < count; k++) {
        if (beforeBlock)
            beforeBlock(k);
        std::vector<float> block = makeBlock ? makeBlock(k) : SineBlock(k, rightSign);
        driver.Feed(block.data(), LVAD_FRAMES_PER_PACKET);
        driver.AdvanceMs(20);
        // After block k is fed, only the k blocks before it are due, so the first pass waits for
        // nothing new.
        if (!received(k))
            return false;
        if (realTime)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The clients stop; the driver runs on a few ticks and sends the rest.
    driver.Play(false);
    for (int t = 0; t < 10; t++)
        driver.AdvanceMs(20);
    // Now the held block is due too: with count 3 the loop waited for 0, 1 and 2 blocks, and this
    // waits for 3.
    return received(count);
}
