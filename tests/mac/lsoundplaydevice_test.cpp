/*
 * These tests run the playback-device list, its records, the stored settings and the volume, mute
 * and default-output calls against simulated audio hardware. Each fixture test begins with the
 * same eight devices, then breaks, changes or removes some and calls again; the results follow the
 * hardware as it stands at that moment. Index 0 is an entry for the default output, and it is also
 * the answer when a name or ID is not found, so a 0 alone does not tell the two apart. Failures
 * show up as fallback values plus trace lines, which a TraceCapture created before the call
 * collects.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kitbase/mac/lsoundplaydevice.h"
#include "kitbase/mac/lusersettings.h"
#include "support/nullaudio.h"
#include "support/tracecapture.h"

using namespace ca;

namespace {

// A system with outputs of every transport, and an input-only USB device among them.
class PlayDeviceTest : public testing::Test {
protected:
    ScopedNullAudioHardware hw;
    AudioDeviceID alpha = 0, mic = 0, internal = 0, beta = 0, card = 0, phones = 0, fw = 0, recorder = 0;

    void SetUp() override
    {
        // The order of these calls fixes the list indices used throughout: Alpha 1, Internal
        // Speakers 2, Beta 3, Card 4, Phones 5, FW 6, Kelvaro Recorder 7. The microphone takes no
        // index, so adding or moving an output here shifts the numbers in the other tests.
        alpha = hw->AddDevice(NullAudioDevice::Output("Alpha", kAudioDeviceTransportTypeUSB));
        mic = hw->AddDevice(NullAudioDevice::Input("USB Mic", kAudioDeviceTransportTypeUSB));
        internal = hw->AddDevice(NullAudioDevice::Output("Internal Speakers", kAudioDeviceTransportTypeBuiltIn));
        beta = hw->AddDevice(NullAudioDevice::Output("Beta", kAudioDeviceTransportTypeUSB));
        card = hw->AddDevice(NullAudioDevice::Output("Card", kAudioDeviceTransportTypePCI));
        phones = hw->AddDevice(NullAudioDevice::Output("Phones", kAudioDeviceTransportTypeBluetooth));
        fw = hw->AddDevice(NullAudioDevice::Output("FW", kAudioDeviceTransportTypeFireWire));
        recorder = hw->AddDevice(NullAudioDevice::Output("Kelvaro Recorder", kAudioDeviceTransportTypeVirtual));
        hw->SetDefault(kAudioObjectPropertyScopeOutput, internal);
    }

    static std::string Name(int index)
    {
        // The buffer starts with text so that an empty result proves the call cleared it; an index
        // outside the list must write an empty string, not leave the buffer alone.
        char name[LSTR] = "untouched";
        LSoundPlayDevice::GetListDeviceName(index, name);
        return name;
    }
    // Returns -1 when the device has no stored volume for the element, which cannot be confused
    // with a real scalar from 0 to 1. Elements 1 and 2 are the left and right channels.
    float Volume(AudioDeviceID id, uint32_t element)
    {
        NullAudioDevice d;
        EXPECT_TRUE(hw->GetDevice(id, d));
        auto v = d.volume.find({uint32_t(kAudioObjectPropertyScopeOutput), element});
        return v == d.volume.end() ? -1.0f : v->second;
    }
};

} // namespace

TEST_F(PlayDeviceTest, ListNamesCarryTransportPrefixesCountedPerTransport)
{
    // Each transport has its own counter starting at 0, and the built-in and virtual devices get
    // no prefix. The USB microphone sits between Alpha and Beta but uses up no number, so Beta is
    // USB 1 and not USB 2.
    const std::vector<std::string> expected = {"Reproductor predeterminado",
                                               "[USB 0] Alpha",
                                               "Internal Speakers",
                                               "[USB 1] Beta",
                                               "[PCI 0] Card",
                                               "[Bluetooth 0] Phones",
                                               "[FireWire 0] FW",
                                               "Kelvaro Recorder"};
    EXPECT_EQ(LSoundPlayDevice::GetListDeviceCount(), int(expected.size()));
    for (size_t i = 0; i < expected.size(); i++)
        EXPECT_EQ(Name(int(i)), expected[i]) << i;
    EXPECT_EQ(Name(int(expected.size())), "");
    EXPECT_EQ(Name(-1), "");
}

TEST_F(PlayDeviceTest, IndexAndIdLookups)
{
    // A match ignores case but needs the whole list name, prefix included: "[usb 1] beta" finds 3
    // while plain "Beta" finds nothing and gives 0.
    struct Case {
        const char* name;
        int index;
    } cases[] = {
        {"Reproductor predeterminado", 0},
        {"reproductor PREDETERMINADO", 0}, // not the default by the exact test, matches no entry
        {"[usb 1] beta", 3},
        {"[USB 1] Beta", 3},
        {"Beta", 0},
        {"Kelvaro Recorder", 7},
        {"USB Mic", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LSoundPlayDevice::GetListDeviceIndex(c.name), c.index) << c.name;

    // Index 0 resolves to the device that is the system default now, not to an ID of its own.
    EXPECT_EQ(LSoundPlayDevice::GetListDeviceIDAtIndex(0), internal);
    EXPECT_EQ(LSoundPlayDevice::GetListDeviceIDAtIndex(3), beta);
    // The last valid index is 7, so 8 gives the invalid ID with all bits set.
    EXPECT_EQ(LSoundPlayDevice::GetListDeviceIDAtIndex(8), 0xFFFFFFFFu);
    EXPECT_EQ(LSoundPlayDevice::GetDeviceIndexById(fw), 6);
    EXPECT_EQ(LSoundPlayDevice::GetDeviceIndexById(mic), 0);
}

TEST_F(PlayDeviceTest, DeviceWithoutOutputIsSkippedWithATraceLine)
{
    TraceCapture trace;
    EXPECT_EQ(LSoundPlayDevice::GetListDeviceCount(), 8);
    EXPECT_TRUE(trace.Contains("LSoundPlayDeviceList::LSoundPlayDeviceList device USB Mic has 0 streams, not using."));
    // Skipping an input-only device is normal, so its line must not count as an error.
    EXPECT_TRUE(trace.ErrorLines().empty());
}

TEST_F(PlayDeviceTest, EnumerationFailuresKeepWhatWasListed)
{
    {
        TraceCapture trace;
        // A scripted failure stays in force until the same property is set back to
        // kAudioHardwareNoError. With the device query failing, only the default entry is left.
        hw->Fail(kAudioObjectUnknown, kAudioHardwarePropertyDevices, kAudioObjectPropertyScopeGlobal,
                 kAudioHardwareUnspecifiedError);
        EXPECT_EQ(LSoundPlayDevice::GetListDeviceCount(), 1);
        EXPECT_TRUE(trace.Contains("LSoundPlayDeviceList::LSoundPlayDeviceList AudioHardwareGetPropertyInfo failed"));
        hw->Fail(kAudioObjectUnknown, kAudioHardwarePropertyDevices, kAudioObjectPropertyScopeGlobal,
                 kAudioHardwareNoError);
    }
    // The name of the fourth device fails: the three before it stay, nothing after it is listed.
    hw->Fail(beta, kAudioDevicePropertyDeviceName, kAudioObjectPropertyScopeGlobal, kAudioHardwareUnspecifiedError);
    EXPECT_EQ(LSoundPlayDevice::GetListDeviceCount(), 3);
    // Beta has to work again before Card is broken, or the listing would still end at Beta. With
    // Card failing, the count is 4: the default entry, Alpha, Internal Speakers and Beta.
    hw->Fail(beta, kAudioDevicePropertyDeviceName, kAudioObjectPropertyScopeGlobal, kAudioHardwareNoError);
    hw->Fail(card, kAudioDevicePropertyStreams, kAudioObjectPropertyScopeGlobal, kAudioHardwareUnspecifiedError);
    EXPECT_EQ(LSoundPlayDevice::GetListDeviceCount(), 4);
    hw->Fail(card, kAudioDevicePropertyStreams, kAudioObjectPropertyScopeGlobal, kAudioHardwareNoError);
    // A failed transport read lists the device without a prefix and does not advance a counter.
    hw->Fail(alpha, kAudioDevicePropertyTransportType, kAudioObjectPropertyScopeGlobal, kAudioHardwareUnspecifiedError);
    EXPECT_EQ(Name(1), "Alpha");
    // Beta keeps index 3, but its name changes from USB 1 to USB 0 because Alpha no longer counts
    // as a USB device.
    EXPECT_EQ(Name(3), "[USB 0] Beta");
}

TEST_F(PlayDeviceTest, DefaultRecordFollowsTheSystemDefault)
{
    hw->SetDefault(kAudioObjectPropertyScopeOutput, beta);
    // A record built without arguments takes the index of the current default output at once,
    // whereas one built with 0 stays at 0 until GetRealDevice resolves it. A record for a specific
    // device resolves to itself.
    EXPECT_EQ(LSoundPlayDevice().index, 3);
    EXPECT_EQ(LSoundPlayDevice(0).GetRealDevice().index, 3);
    EXPECT_EQ(LSoundPlayDevice(5).GetRealDevice().index, 5);

    // A default output that is not in the list (here a device with no output side).
    hw->SetDefault(kAudioObjectPropertyScopeOutput, mic);
    EXPECT_EQ(LSoundPlayDevice().index, 0);
    EXPECT_EQ(LSoundPlayDevice(0).GetRealDevice().index, 0);

    TraceCapture trace;
    hw->SetDefault(kAudioObjectPropertyScopeOutput, kAudioObjectUnknown);
    EXPECT_EQ(LSoundPlayDevice().index, 0);
    EXPECT_TRUE(trace.Contains("Invalid device ID"));
    hw->Fail(kAudioObjectUnknown, kAudioHardwarePropertyDefaultOutputDevice, kAudioObjectPropertyScopeGlobal,
             kAudioHardwareUnspecifiedError);
    EXPECT_EQ(LSoundPlayDevice().index, 0);
    EXPECT_TRUE(trace.Contains("AudioObjectGetPropertyData failed, error ="));
    // A failed read of the default output gives ID 0, unlike the 0xFFFFFFFF for an index outside
    // the list.
    EXPECT_EQ(LSoundPlayDevice::GetListDeviceIDAtIndex(0), 0u);
    EXPECT_TRUE(trace.Contains("LSoundPlayDevice::GetDefaultOutputDeviceID AudioHardwareGetProperty failed"));
}

TEST_F(PlayDeviceTest, RecordsFromNames)
{
    EXPECT_EQ(LSoundPlayDevice("").index, 0);
    EXPECT_EQ(LSoundPlayDevice("[PCI 0] Card").index, 4);
    EXPECT_EQ(LSoundPlayDevice("No such device").index, 0);
    LSoundPlayDevice copy(LSoundPlayDevice(4));
    EXPECT_TRUE(copy == LSoundPlayDevice(4));
    // Equality covers the channel sources as well as the index, so changing one source is enough
    // to make two records for the same device differ.
    copy.output1Source = 1;
    EXPECT_FALSE(copy == LSoundPlayDevice(4));
}

TEST_F(PlayDeviceTest, SettingsStoreTheListNameAndFindItAgain)
{
    LSettingSetSoundPlayDevice("Devices", "Output", LSoundPlayDevice(3));
    char stored[LSTR];
    LUserSettingGetString("Devices", "Output", "", stored);
    // The setting holds the list name, not the index, so finding the device again depends on its
    // prefix and number still being the same.
    EXPECT_STREQ(stored, "[USB 1] Beta");
    EXPECT_EQ(LSettingGetSoundPlayDevice("Devices", "Output").index, 3);

    LSettingSetSoundPlayDevice("Devices", "Output", LSoundPlayDevice(0));
    LUserSettingGetString("Devices", "Output", "", stored);
    EXPECT_STREQ(stored, "Reproductor predeterminado");

    struct Case {
        const char* stored;
        int index;
    } cases[] = {
        {"[Salida predeterminada sonido]", 0},
        {"Reproductor predeterminado", 0},
        {"", 0},
        {"[FireWire 0] FW", 6},
        {"[FireWire 3] FW", 0}, // its transport number changed
    };
    for (const Case& c : cases) {
        LUserSettingSetString("Devices", "Stored", c.stored);
        EXPECT_EQ(LSettingGetSoundPlayDevice("Devices", "Stored").index, c.index) << c.stored;
    }
    // A device that went away: its name now means the default output.
    LSettingSetSoundPlayDevice("Devices", "Gone", LSoundPlayDevice(3));
    hw->RemoveDevice(beta);
    EXPECT_EQ(LSettingGetSoundPlayDevice("Devices", "Gone").index, 0);
}

TEST_F(PlayDeviceTest, StoringChannelsFailsTheCheckButStoresTheName)
{
    LSoundPlayDevice spd(4);
    // The stored name has no room for channel sources, so the record read back for the check
    // differs from the one given. The failed check is only traced, and the name is stored all the
    // same.
    spd.output0Source = 1;
    TraceCapture trace;
    LSettingSetSoundPlayDevice("Devices", "Mapped", spd);
    EXPECT_TRUE(trace.Contains("ASSERTION FAILED spdTest == spd"));
    char stored[LSTR];
    LUserSettingGetString("Devices", "Mapped", "", stored);
    EXPECT_STREQ(stored, "[PCI 0] Card");
}

TEST_F(PlayDeviceTest, VolumeMapsStandardDecibelsOntoTheScalar)
{
    EXPECT_EQ(LSoundPlayDevice::VolumeScalarFromStandard(-127), 0.0f);
    EXPECT_EQ(LSoundPlayDevice::VolumeScalarFromStandard(127), 1.0f);
    // The scalar is 10^((dB - 127) / 20). For -20 dB that is 10^(-1) / 10^(6.35), or 0.1 /
    // 2238721.1; 127 gives exactly 1. At -127 the formula alone would leave about 2e-13, but the
    // result must be exactly 0.
    EXPECT_NEAR(LSoundPlayDevice::VolumeScalarFromStandard(-20), 0.1 / 2238721.1385678914, 1e-12);

    LSoundPlayDevice(4).SetVolumeStandard(LdB<signed char>(-127));
    EXPECT_EQ(Volume(card, 1), 0.0f);
    EXPECT_EQ(Volume(card, 2), 0.0f);
    // Going from one end of the range to the other shows that both channels are really written,
    // whatever volume the device started with.
    LSoundPlayDevice(4).SetVolumeStandard(LdB<signed char>(127));
    EXPECT_EQ(Volume(card, 1), 1.0f);
    EXPECT_EQ(Volume(card, 2), 1.0f);
    // The default entry sets the default output's volume.
    LSoundPlayDevice(0).SetVolumeStandard(LdB<signed char>(127));
    EXPECT_EQ(Volume(internal, 2), 1.0f);
}

TEST_F(PlayDeviceTest, VolumeFailuresAreTraced)
{
    TraceCapture trace;
    LSoundPlayDevice(8).SetVolumeStandard(LdB<signed char>(0));
    EXPECT_TRUE(trace.Contains("LSoundPlayDevice::SetVolumeStandard device ID is not valid!"));

    // Mono: the left element is set, the missing right one is an information line.
    hw->UpdateDevice(phones, [](NullAudioDevice& d) { d.outputVolumeElements = {1}; });
    LSoundPlayDevice(5).SetVolumeStandard(LdB<signed char>(127));
    EXPECT_EQ(Volume(phones, 1), 1.0f);
    EXPECT_TRUE(trace.Contains("LSoundPlayDevice::SetVolumeStandard right channel volume property not present."));
    // The single error comes from the invalid index 8 above; the missing right channel must not
    // add another.
    EXPECT_TRUE(trace.ErrorLines().size() == 1);

    hw->UpdateDevice(fw, [](NullAudioDevice& d) { d.outputVolumeElements = {}; });
    LSoundPlayDevice(6).SetVolumeStandard(LdB<signed char>(127));
    // With no volume elements nothing may be stored, so the helper reports -1.
    EXPECT_EQ(Volume(fw, 1), -1.0f);
    EXPECT_TRUE(trace.Contains("LSoundPlayDevice::SetVolumeStandard property not present."));

    hw->FailWrites(card, kAudioDevicePropertyVolumeScalar, kAudioObjectPropertyScopeOutput,
                   kAudioHardwareIllegalOperationError);
    LSoundPlayDevice(4).SetVolumeStandard(LdB<signed char>(127));
    // The status is traced as its four characters, here "nope".
    EXPECT_TRUE(trace.Contains("LSoundPlayDevice::SetVolumeStandard AudioObjectSetPropertyData failed. err = nope"));
}

TEST(AudioStatusText, FourCharactersWithABlankFirstWhenAByteIsZero)
{
    char text[5];
    EXPECT_STREQ(LAudioStatusText(kAudioHardwareUnknownPropertyError, text), "who?");
    EXPECT_STREQ(LAudioStatusText(OSStatus(0x00414243), text), " ABC");
    // The bytes are A, B, 0, C. The zero byte turns the first character into a blank but itself
    // stays in place, so it ends the string after " B".
    EXPECT_STREQ(LAudioStatusText(OSStatus(0x41420043), text), " B");
}

TEST_F(PlayDeviceTest, MuteDefaultOutputAndChannels)
{
    LSoundPlayDevice(3).SetMuted(true);
    NullAudioDevice d;
    ASSERT_TRUE(hw->GetDevice(beta, d));
    // Mute is set once on element 0, the whole device, not per channel as volume is. The inner
    // parentheses keep the comma in the key from splitting the macro's argument.
    EXPECT_TRUE((d.mute[{uint32_t(kAudioObjectPropertyScopeOutput), 0u}]));
    TraceCapture trace;
    LSoundPlayDevice(9).SetMuted(true);
    EXPECT_TRUE(trace.Contains("LSoundPlayDevice::SetMuted device ID is not valid!"));

    LSoundPlayDevice(3).SetAsDefaultOutputDevice();
    EXPECT_EQ(hw->Default(kAudioObjectPropertyScopeOutput), beta);
    // Making the default entry the default changes nothing: Beta stays.
    LSoundPlayDevice(0).SetAsDefaultOutputDevice();
    EXPECT_EQ(hw->Default(kAudioObjectPropertyScopeOutput), beta);
    hw->FailWrites(kAudioObjectUnknown, kAudioHardwarePropertyDefaultOutputDevice, kAudioObjectPropertyScopeGlobal,
                   kAudioHardwareIllegalOperationError);
    LSoundPlayDevice(4).SetAsDefaultOutputDevice();
    EXPECT_EQ(hw->Default(kAudioObjectPropertyScopeOutput), beta);
    EXPECT_TRUE(trace.Contains("LSoundPlayDevice::SetDefaultOutputDevice AudioHardwareSetProperty failed"));

    hw->UpdateDevice(card, [](NullAudioDevice& dev) { dev.layout = {1, 2, 3, 4, 5, 6}; });
    EXPECT_EQ(LSoundPlayDevice(4).GetNumOutputChannels(), 6);
    hw->Fail(card, kAudioDevicePropertyPreferredChannelLayout, kAudioObjectPropertyScopeOutput,
             kAudioHardwareUnknownPropertyError);
    // Without a readable channel layout the count falls back to stereo.
    EXPECT_EQ(LSoundPlayDevice(4).GetNumOutputChannels(), 2);
    EXPECT_TRUE(trace.Contains("kAudioDevicePropertyPreferredChannelLayout failed when getting size of layout err = who?"));
}

TEST_F(PlayDeviceTest, BuiltInDevice)
{
    char name[LSTR] = "old";
    EXPECT_TRUE(LSoundPlayDevice::GetBuiltInSoundPlayDevice(name));
    EXPECT_STREQ(name, "Internal Speakers");

    TraceCapture trace;
    // The built-in device is recognised by its transport type, so when that read fails none is
    // found and the caller's name is emptied instead of keeping its old text.
    hw->Fail(internal, kAudioDevicePropertyTransportType, kAudioObjectPropertyScopeGlobal, kAudioHardwareUnspecifiedError);
    EXPECT_FALSE(LSoundPlayDevice::GetBuiltInSoundPlayDevice(name));
    EXPECT_STREQ(name, "");
    EXPECT_TRUE(trace.Contains("AudioObjectGetPropertyData failed err = "));
    EXPECT_TRUE(trace.Contains("No built-in output device found"));
}
