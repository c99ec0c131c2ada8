/*
 * Checks how sound inputs are listed, named, looked up, read from settings and set to a sample
 * rate, against a fixture of five inputs and one output. Tests arrange a device or a fault on the
 * fake hardware, call the static lookups or build a record from a name and channel, then compare
 * the record and the trace. Indexes count the inputs in the order they were added, while ids are
 * the system's own, so the two are not interchangeable. An arranged fault stays until it is lifted
 * with kAudioHardwareNoError. User settings and the volume table are shared state outside the
 * fixture.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kitbase/mac/lsoundrecorddevice.h"
#include "kitbase/mac/lusersettings.h"
#include "support/nullaudio.h"
#include "support/tracecapture.h"

using namespace ca;

namespace {

class RecordDeviceTest : public testing::Test {
protected:
    ScopedNullAudioHardware hw;
    // List indexes follow from SetUp: builtIn 0, usbA 1, usbB 2, mono 3, virt 4. The speakers have
    // none, as they are no input.
    AudioDeviceID builtIn = 0, speakers = 0, usbA = 0, usbB = 0, mono = 0, virt = 0;

    // The speakers are a USB device added ahead of the USB inputs, yet Interface is expected as
    // [USB 0]: outputs use up neither an index nor a prefix number. The default is the second
    // input, so a lookup that merely returned index 0 would be noticed.
    void SetUp() override
    {
        NullAudioDevice b = NullAudioDevice::Input("Built-in Microphone", kAudioDeviceTransportTypeBuiltIn, 1);
        b.inputElementNames = {"Front"};
        builtIn = hw->AddDevice(b);
        speakers = hw->AddDevice(NullAudioDevice::Output("Speakers", kAudioDeviceTransportTypeUSB));
        usbA = hw->AddDevice(NullAudioDevice::Input("Interface", kAudioDeviceTransportTypeUSB, 2));
        NullAudioDevice named = NullAudioDevice::Input("Named", kAudioDeviceTransportTypeUSB, 2);
        named.inputElementNames = {"Left", "Right"};
        usbB = hw->AddDevice(named);
        mono = hw->AddDevice(NullAudioDevice::Input("Headset", kAudioDeviceTransportTypeBluetooth, 1));
        virt = hw->AddDevice(NullAudioDevice::Input("Loopback", kAudioDeviceTransportTypeVirtual, 2));
        hw->SetDefault(kAudioObjectPropertyScopeInput, usbA);
    }

    // Turns the channel list of a device into "id:name" strings and checks on the way that the
    // returned count matches the items linked in the list, including the empty list after a
    // failure.
    static std::vector<std::string> Channels(AudioDeviceID id)
    {
        LSoundRecordDeviceChannelList list;
        chancount_t n = LSoundRecordDevice::GetSoundRecordDeviceChannelsById(id, list);
        std::vector<std::string> names;
        for (const LSoundRecordDeviceListItem* i = list.pHead; i; i = LSoundRecordDeviceChannelList::NextOf(i))
            names.push_back(std::to_string(i->id) + ":" + i->szName);
        EXPECT_EQ(size_t(n), names.size());
        return names;
    }
    // In these tests 0/1 is a pair in device order, 1/0 the pair led by the second channel, and
    // 0/0 either a one-channel device or, with index -1, no device.
    static void ExpectRecord(const LSoundRecordDevice& r, int index, int left, int right)
    {
        EXPECT_EQ(r.index, index);
        EXPECT_EQ(r.left, left);
        EXPECT_EQ(r.right, right);
    }
};

} // namespace

TEST_F(RecordDeviceTest, ListHoldsInputsWithDisplayPrefixes)
{
    LSoundRecordDeviceList list;
    // Every device the system reports counts, outputs included.
    EXPECT_EQ(LSoundRecordDevice::GetSoundRecordDeviceList(list), 6u);
    // The count is one more than the five items listed, so it does not serve as the list's length
    // or as a bound for an index.
    EXPECT_EQ(LSoundRecordDevice::GetListDeviceCount(), 6u);
    std::vector<std::string> names, display;
    for (const LSoundRecordDeviceListItem* i = list.pHead; i; i = LSoundRecordDeviceList::NextOf(i)) {
        names.push_back(i->szName);
        display.push_back(i->szDisplayName);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Built-in Microphone", "Interface", "Named", "Headset", "Loopback"}));
    EXPECT_EQ(display, (std::vector<std::string>{"Built-in Microphone", "[USB 0] Interface", "[USB 1] Named",
                                                 "[Bluetooth 0] Headset", "Loopback"}));
    char name[LSTR];
    // The lookup by index gives the plain name without the display prefix. Index 5 is one past the
    // last input and gives an empty name, although the device count is 6.
    LSoundRecordDevice::GetListDeviceName(2, name);
    EXPECT_STREQ(name, "Named");
    LSoundRecordDevice::GetListDeviceName(5, name);
    EXPECT_STREQ(name, "");
}

TEST_F(RecordDeviceTest, EnumerationFailuresAreTracedAndGiveZero)
{
    TraceCapture trace;
    hw->Fail(kAudioObjectUnknown, kAudioHardwarePropertyDevices, kAudioObjectPropertyScopeGlobal,
             kAudioHardwareUnknownPropertyError);
    LSoundRecordDeviceList list;
    EXPECT_EQ(LSoundRecordDevice::GetSoundRecordDeviceList(list), 0u);
    EXPECT_TRUE(trace.Contains("kAudioHardwarePropertyDevices FAILED error=" +
                               std::to_string(kAudioHardwareUnknownPropertyError) +
                               ", \"Unknown property for this device\""));
    hw->Fail(kAudioObjectUnknown, kAudioHardwarePropertyDevices, kAudioObjectPropertyScopeGlobal, kAudioHardwareNoError);

    // A name that cannot be read ends the enumeration; what was listed stays.
    hw->Fail(usbB, kAudioDevicePropertyDeviceName, kAudioObjectPropertyScopeInput, kAudioHardwareUnspecifiedError);
    // A result of 0 does not mean an empty list: the two inputs ahead of the failing one, Built-in
    // Microphone and Interface, are still in it.
    EXPECT_EQ(LSoundRecordDevice::GetSoundRecordDeviceList(list), 0u);
    int n = 0;
    for (const LSoundRecordDeviceListItem* i = list.pHead; i; i = LSoundRecordDeviceList::NextOf(i))
        n++;
    EXPECT_EQ(n, 2);
    EXPECT_TRUE(trace.Contains("AudioObjectGetPropertyData kAudioDevicePropertyDeviceName FAILED error=" +
                               std::to_string(kAudioHardwareUnspecifiedError) + ", \"Unknown error\""));
    // Has to be lifted first, or the enumeration would end at index 2 and not reach the fault set
    // on index 3.
    hw->Fail(usbB, kAudioDevicePropertyDeviceName, kAudioObjectPropertyScopeInput, kAudioHardwareNoError);
    hw->Fail(mono, kAudioDevicePropertyStreams, kAudioObjectPropertyScopeInput, kAudioHardwareUnspecifiedError);
    EXPECT_EQ(LSoundRecordDevice::GetSoundRecordDeviceList(list), 0u);
    EXPECT_TRUE(trace.Contains(" AudioObjectGetPropertyDataSize kAudioDevicePropertyStreams FAILED error="));
}

// A device with one channel shows the channel's own name, or Predeterminado when it has none. With
// more channels each gets a number, put in brackets behind a name where there is one. Ids count
// from 0 and the numbers shown from 1, so id 0 is Canal 1.
TEST_F(RecordDeviceTest, ChannelNames)
{
    EXPECT_EQ(Channels(builtIn), (std::vector<std::string>{"0:Front"}));
    EXPECT_EQ(Channels(mono), (std::vector<std::string>{"0:Predeterminado"}));
    EXPECT_EQ(Channels(usbA), (std::vector<std::string>{"0:Canal 1", "1:Canal 2"}));
    EXPECT_EQ(Channels(usbB), (std::vector<std::string>{"0:Left (Canal 1)", "1:Right (Canal 2)"}));
    // Two streams: the channels of each count from 0 again.
    hw->UpdateDevice(virt, [](NullAudioDevice& d) { d.inputChannels = {1, 2}; });
    // The one-channel stream is named like a one-channel device, and the second stream starts
    // again at id 0. An id is therefore not unique across a device with several streams.
    EXPECT_EQ(Channels(virt), (std::vector<std::string>{"0:Predeterminado", "0:Canal 1", "1:Canal 2"}));
    // Takes a list index, not a device id: 4 is the Loopback input, whose streams add up to 1 + 2
    // = 3 channels.
    EXPECT_EQ(LSoundRecordDevice::GetListChannelCount(4), 3);
    hw->Fail(usbA, kAudioDevicePropertyStreamConfiguration, kAudioObjectPropertyScopeInput,
             kAudioHardwareUnspecifiedError);
    EXPECT_EQ(Channels(usbA), (std::vector<std::string>{}));
    EXPECT_EQ(LSoundRecordDevice::GetListChannelCount(1), 0);
}

TEST_F(RecordDeviceTest, Lookups)
{
    int index = -5;
    UInt32 id = 0;
    EXPECT_TRUE(LSoundRecordDevice::FindDeviceByName("Interface", index, id));
    EXPECT_EQ(index, 1);
    EXPECT_EQ(id, usbA);
    // Reset so that the 1 left by the first lookup cannot pass for the result of the second, which
    // uses the display name with its prefix.
    index = -5;
    EXPECT_TRUE(LSoundRecordDevice::FindDeviceByName("[USB 0] Interface", index, id));
    EXPECT_EQ(index, 1);
    TraceCapture trace;
    // The comparison minds the case of letters: "interface" does not match Interface.
    EXPECT_FALSE(LSoundRecordDevice::FindDeviceByName("interface", index, id));
    EXPECT_TRUE(trace.Contains("LSoundRecordDevice::FindDeviceByName FAILED, returning false"));

    char name[LSTR];
    EXPECT_TRUE(LSoundRecordDevice::FindDeviceByIndex(3, id, name));
    EXPECT_EQ(id, mono);
    EXPECT_STREQ(name, "Headset");
    // A negative index and one past the end both fail but trace different lines, so the log tells
    // which of the two it was.
    EXPECT_FALSE(LSoundRecordDevice::FindDeviceByIndex(-1, id, name));
    EXPECT_TRUE(trace.Contains("LSoundRecordDevice::FindDeviceByIndex no device has index -1"));
    EXPECT_FALSE(LSoundRecordDevice::FindDeviceByIndex(5, id, name));
    EXPECT_TRUE(trace.Contains("LSoundRecordDevice::FindDeviceByIndex FAILED!  deviceIndex = 5"));

    EXPECT_TRUE(LSoundRecordDevice::FindDeviceById(virt, index, name));
    EXPECT_EQ(index, 4);
    // The speakers exist but are not an input. A failed lookup overwrites both results, with -1
    // and an empty name, so a caller is not left with the values of the lookup before.
    EXPECT_FALSE(LSoundRecordDevice::FindDeviceById(speakers, index, name));
    EXPECT_EQ(index, -1);
    EXPECT_STREQ(name, "");
    EXPECT_TRUE(trace.Contains("LSoundRecordDevice::FindDeviceById FAILED! deviceId = " + std::to_string(speakers)));
}

TEST_F(RecordDeviceTest, DefaultInput)
{
    int index = -5;
    char name[LSTR];
    EXPECT_TRUE(LSoundRecordDevice::GetDefaultSoundRecordDevice(index, name));
    EXPECT_EQ(index, 1);
    EXPECT_STREQ(name, "Interface");
    // A record built without arguments takes the default input of that moment: two channels give
    // the pair 0/1, and after the switch to the one-channel headset both sides are channel 0.
    ExpectRecord(LSoundRecordDevice(), 1, 0, 1);
    hw->SetDefault(kAudioObjectPropertyScopeInput, mono);
    ExpectRecord(LSoundRecordDevice(), 3, 0, 0);

    TraceCapture trace;
    hw->Fail(kAudioObjectUnknown, kAudioHardwarePropertyDefaultInputDevice, kAudioObjectPropertyScopeGlobal,
             kAudioHardwareUnspecifiedError);
    EXPECT_FALSE(LSoundRecordDevice::GetDefaultSoundRecordDevice(index, name));
    EXPECT_EQ(index, -1);
    EXPECT_STREQ(name, "");
    EXPECT_TRUE(trace.Contains("AudioObjectGetPropertyData kAudioHardwarePropertyDefaultInputDevice FAILED status="));
    ExpectRecord(LSoundRecordDevice(), -1, 0, 0);
}

TEST_F(RecordDeviceTest, RecordFromNameAndChannel)
{
    // The channel asked for becomes the left side and the other one of the pair the right, so
    // channel 1 gives 1/0.
    ExpectRecord(LSoundRecordDevice("Interface", 0), 1, 0, 1);
    ExpectRecord(LSoundRecordDevice("Interface", 1), 1, 1, 0);
    // A channel the device does not have: channel 0 as a pair.
    ExpectRecord(LSoundRecordDevice("[USB 1] Named", 7), 2, 0, 1);
    ExpectRecord(LSoundRecordDevice("Headset", 0), 3, 0, 0);
    ExpectRecord(LSoundRecordDevice("", 1), -1, 0, 0);
    TraceCapture trace;
    // An unknown name gives a record without a device and a trace line; the default input is not
    // put in its place here, unlike when the name comes from a setting.
    ExpectRecord(LSoundRecordDevice("Gone", 1), -1, 0, 0);
    EXPECT_TRUE(trace.Contains("LSoundRecordDevice::LSoundRecordDevice device not found! szDeviceName=\"Gone\""));
}

// The channel is stored under the name of the device setting with "Channel" added, so "Mic" goes
// with "MicChannel".
TEST_F(RecordDeviceTest, SettingReadsNameAndChannel)
{
    LUserSettingSetString("Settings", "Mic", "[USB 1] Named");
    LUserSettingSetString("Settings", "MicChannel", "1");
    ExpectRecord(LSettingGetSoundRecordDevice("Settings", "Mic"), 2, 1, 0);
    LUserSettingSetString("Settings", "MicChannel", "");
    ExpectRecord(LSettingGetSoundRecordDevice("Settings", "Mic"), 2, 0, 1);
    // Nothing stored: the default input.
    ExpectRecord(LSettingGetSoundRecordDevice("Settings", "NeverStored"), 1, 0, 1);

    TraceCapture trace;
    LUserSettingSetString("Settings", "Mic", "Unplugged");
    LUserSettingSetString("Settings", "MicChannel", "1");
    // Falling back to the default device also drops the stored channel: the result is 0/1, where
    // channel 1 on the same device would give 1/0.
    ExpectRecord(LSettingGetSoundRecordDevice("Settings", "Mic"), 1, 0, 1);
    EXPECT_TRUE(trace.Contains("Device 'Unplugged' is invalid. Using default device"));
}

// A wanted rate that is offered is taken. Otherwise the cases give the next one up, 44100 to
// 48000, or the highest when all are lower, 44100 to 16000. Without a usable range the answer is
// 44100, whatever was wanted. The record is built once, so the ranges are read from the device at
// each call.
TEST_F(RecordDeviceTest, SupportedSampleRate)
{
    LSoundRecordDevice r("Interface", 0);
    struct Case {
        std::vector<AudioValueRange> ranges;
        int wanted;
        int expected;
    } cases[] = {
        {{{48000, 48000}, {96000, 96000}}, 44100, 48000},
        {{{8000, 8000}, {16000, 16000}}, 44100, 16000},
        {{{8000, 8000}, {16000, 16000}}, 8000, 8000},
        {{{12345, 12345}}, 8000, 12345},
        {{{0, 0}}, 8000, 44100},
        {{}, 8000, 44100},
    };
    for (const Case& c : cases) {
        hw->UpdateDevice(usbA, [&](NullAudioDevice& d) { d.availableRates = c.ranges; });
        EXPECT_EQ(r.GetSupportedSampleRate(c.wanted), c.expected) << c.wanted;
    }
    TraceCapture trace;
    hw->UpdateDevice(usbA, [&](NullAudioDevice& d) { d.availableRates = {{12345, 12345}}; });
    r.GetSupportedSampleRate(8000);
    EXPECT_TRUE(trace.Contains("Unsupported samplerate returned 12345"));
    hw->Fail(usbA, kAudioDevicePropertyAvailableNominalSampleRates, kAudioObjectPropertyScopeInput,
             kAudioHardwareUnknownPropertyError);
    EXPECT_EQ(r.GetSupportedSampleRate(8000), 44100);
    EXPECT_TRUE(trace.Contains("Unable to determine the supported samplerates"));
    // No current rate: the wanted one.
    hw->Fail(usbA, kAudioDevicePropertyNominalSampleRate, kAudioObjectPropertyScopeInput, kAudioHardwareUnspecifiedError);
    EXPECT_EQ(r.GetSampleRate(), 0);
    // The fault on the available rates is still in force and would by itself give 44100. The
    // answer 8000 shows that an unreadable current rate takes precedence.
    EXPECT_EQ(r.GetSupportedSampleRate(8000), 8000);
    EXPECT_TRUE(trace.Contains("AudioObjectGetPropertyData kAudioDevicePropertyNominalSampleRate failed err="));
}

// The return value is the rate the device ends up with, not the one requested, so a caller has to
// go on with that value: asking for 96000 after a refused write gives 48000.
TEST_F(RecordDeviceTest, SetSampleRateGivesTheRateInForce)
{
    LSoundRecordDevice r("Interface", 0);
    TraceCapture trace;
    EXPECT_EQ(r.SetSampleRate(44100), 44100);
    EXPECT_TRUE(trace.Contains("Preferred samplerate is already set"));
    EXPECT_EQ(r.SetSampleRate(48000), 48000);
    EXPECT_EQ(r.GetSampleRate(), 48000);

    // A refused write leaves the device at its rate, and that is what the caller is told.
    hw->FailWrites(usbA, kAudioDevicePropertyNominalSampleRate, kAudioObjectPropertyScopeInput,
                   kAudioHardwareIllegalOperationError);
    EXPECT_EQ(r.SetSampleRate(96000), 48000);
    EXPECT_TRUE(trace.Contains("AudioObjectSetPropertyData kAudioDevicePropertyNominalSampleRate failed err="));

    hw->UpdateDevice(usbA, [](NullAudioDevice& d) { d.rateSettable = false; });
    // The refused write is still arranged, but the line traced now is that the property is not
    // writable, so the settable flag is looked at as well as the result of a write.
    EXPECT_EQ(r.SetSampleRate(96000), 48000);
    EXPECT_TRUE(trace.Contains("Property kAudioDevicePropertyNominalSampleRate is not writable"));
}

// Entries are found by device name and channel together, and a record without an entry gets 0 dB.
// The entry for channel 1 must therefore leave channel 0 of the same device at 0.
TEST_F(RecordDeviceTest, InputVolumeTable)
{
    LSoundRecordDevice r("Interface", 1);
    EXPECT_EQ(LSoundRecordDevice::_GetVolume(r).Get(), 0);
    {
        // The table is shared, so the entry is added under its mutex. The block ends the lock
        // before _GetVolume is called below.
        LLockObjectScope hold(LSoundRecordDevice::mtxVolumeEntries);
        LSoundRecordDeviceVolumeEntry* e = new LSoundRecordDeviceVolumeEntry;
        strcpy(e->szName, "Interface");
        e->channel = 1;
        e->dB = LdB<signed char>(-6);
        LSoundRecordDevice::volumeEntries.AddTop(e);
    }
    EXPECT_EQ(LSoundRecordDevice::_GetVolume(r).Get(), -6);
    EXPECT_EQ(LSoundRecordDevice::_GetVolume(LSoundRecordDevice("Interface", 0)).Get(), 0);
    LLockObjectScope hold(LSoundRecordDevice::mtxVolumeEntries);
    // The table is static and outlives the fixture; without this the -6 dB entry would still be
    // there for later tests in the same process. The checks above are EXPECTs, so a failed one
    // does not skip the clearing.
    LSoundRecordDevice::volumeEntries.Clear();
}
