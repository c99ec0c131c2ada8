// The output and input devices over a real sound server that the test starts: null sinks stand
// for the speakers and the recorder's device, a null source for a microphone.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "kitbase/mac/lsoundplaydevice.h"
#include "kitbase/mac/lsoundrecorddevice.h"
#include "support/nullaudio.h"
#include "support/pulsedaemon.h"
#include "support/scopedenv.h"
#include "support/scratchfiles.h"
#include "support/tracecapture.h"
#include "support/waithelpers.h"

namespace {

class PulseDevicesTest : public testing::Test {
protected:
    PulseDaemon daemon;
    std::optional<ScopedAudioSystem> audio;

    void SetUp() override
    {
        if (!daemon.Start({"module-null-sink sink_name=speakers "
                           "sink_properties='device.description=Speakers device.bus=pci'",
                           "module-null-sink sink_name=kelvaro sink_properties=\"device.description='Kelvaro Recorder'\"",
                           "module-null-source source_name=mic description=Microphone"}))
            GTEST_SKIP() << "pulseaudio cannot start here: " << daemon.Why();
        audio.emplace(ca::MakePulseAudioHardware());
    }
    void TearDown() override
    {
        audio.reset();
        daemon.Stop();
    }

    std::string Pactl(const std::vector<std::string>& args)
    {
        std::vector<std::string> argv = {"pactl"};
        argv.insert(argv.end(), args.begin(), args.end());
        std::string out;
        EXPECT_TRUE(daemon.Run(argv, out));
        while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
            out.pop_back();
        return out;
    }

    // The server's index of a sink name.
    std::string SinkIndex(const std::string& name)
    {
        std::istringstream lines(Pactl({"list", "short", "sinks"}));
        std::string line;
        while (std::getline(lines, line)) {
            std::istringstream fields(line);
            std::string index, sink;
            fields >> index >> sink;
            if (sink == name)
                return index;
        }
        return "?";
    }

    // The sink of each playback stream, the program's own marked with a '*', in text order.
    std::vector<std::string> StreamSinks()
    {
        std::vector<std::string> result;
        std::istringstream lines(Pactl({"list", "sink-inputs"}));
        std::string line;
        while (std::getline(lines, line)) {
            if (line.rfind("Sink Input #", 0) == 0)
                result.push_back("");
            else if (!result.empty() && line.find("\tSink: ") == 0)
                result.back() += line.substr(7);
            else if (!result.empty() && line.find(ca::kOwnStreamProperty) != std::string::npos)
                result.back() += "*";
        }
        std::sort(result.begin(), result.end());
        return result;
    }

    static std::vector<std::string> Sorted(std::vector<std::string> v)
    {
        std::sort(v.begin(), v.end());
        return v;
    }

    static std::vector<std::string> PlayNames()
    {
        std::vector<std::string> names;
        int count = LSoundPlayDevice::GetListDeviceCount();
        for (int i = 0; i < count; i++) {
            char name[LSTR];
            LSoundPlayDevice::GetListDeviceName(i, name);
            names.push_back(name);
        }
        return names;
    }
};

} // namespace

TEST_F(PulseDevicesTest, DevicesAsTheProgramSeesThem)
{
    EXPECT_EQ(PlayNames(), (std::vector<std::string>{"Reproductor predeterminado", "Speakers", "Kelvaro Recorder"}));
    char name[LSTR];
    EXPECT_TRUE(LSoundPlayDevice::GetBuiltInSoundPlayDevice(name));
    EXPECT_STREQ(name, "Speakers");
    EXPECT_EQ(LSoundPlayDevice().index, 1);

    // The monitors of the two sinks are no inputs; the sinks themselves have no input side.
    LSoundRecordDeviceList inputs;
    EXPECT_EQ(LSoundRecordDevice::GetSoundRecordDeviceList(inputs), 3u);
    std::vector<std::string> inputNames;
    for (const LSoundRecordDeviceListItem* i = inputs.pHead; i; i = LSoundRecordDeviceList::NextOf(i))
        inputNames.push_back(i->szDisplayName);
    EXPECT_EQ(inputNames, (std::vector<std::string>{"Microphone"}));

    LSoundRecordDevice mic;
    EXPECT_EQ(mic.index, 0);
    EXPECT_EQ(mic.right, 1);
    EXPECT_EQ(LSoundRecordDevice::GetListChannelCount(0), 2);
    EXPECT_EQ(mic.GetSampleRate(), 44100);
    EXPECT_EQ(mic.GetSupportedSampleRate(48000), 44100);
    // The server decides the rate: asking for another leaves the one in force.
    EXPECT_EQ(mic.SetSampleRate(48000), 44100);

    // Ids stay the same from one query to the next, and sinks and sources share one space.
    std::vector<ca::AudioDeviceID> first, second;
    ASSERT_EQ(ca::System().GetDevices(first), ca::kAudioHardwareNoError);
    ASSERT_EQ(ca::System().GetDevices(second), ca::kAudioHardwareNoError);
    EXPECT_EQ(first, second);
    ASSERT_EQ(first.size(), 3u);
    EXPECT_NE(first[0], first[2]);
    EXPECT_NE(first[1], first[2]);
}

TEST_F(PulseDevicesTest, DefaultOutputIsSetAndRestoredMovingOtherProgramsOnly)
{
    std::string speakers = SinkIndex("speakers"), kelvaro = SinkIndex("kelvaro");
    ASSERT_GT(daemon.Spawn({"pacat", "--playback", "--raw", "--client-name=other"}), 0);
    ASSERT_GT(daemon.Spawn({"pacat", "--playback", "--raw", "--client-name=ours",
                            std::string("--property=") + ca::kOwnStreamProperty + "=1"}),
              0);
    ASSERT_TRUE(Eventually([&] { return StreamSinks().size() == 2; }));
    EXPECT_EQ(StreamSinks(), Sorted({speakers, speakers + "*"}));

    LSoundPlayDevice saved;
    ASSERT_EQ(saved.index, 1);
    int recorder = LSoundPlayDevice::GetListDeviceIndex("Kelvaro Recorder");
    ASSERT_EQ(recorder, 2);
    LSoundPlayDevice(recorder).SetAsDefaultOutputDevice();
    EXPECT_EQ(LSoundPlayDevice().index, recorder);
    EXPECT_EQ(Pactl({"get-default-sink"}), "kelvaro");
    EXPECT_EQ(StreamSinks(), Sorted({kelvaro, speakers + "*"}));

    saved.SetAsDefaultOutputDevice();
    EXPECT_EQ(LSoundPlayDevice().index, 1);
    EXPECT_EQ(Pactl({"get-default-sink"}), "speakers");
    EXPECT_EQ(StreamSinks(), Sorted({speakers, speakers + "*"}));
}

TEST_F(PulseDevicesTest, VolumeAndMuteReachTheDevice)
{
    TraceCapture trace;
    LSoundPlayDevice(1).SetVolumeStandard(LdB<signed char>(-127));
    EXPECT_NE(Pactl({"get-sink-volume", "speakers"}).find("/   0% /"), std::string::npos);
    LSoundPlayDevice(1).SetVolumeStandard(LdB<signed char>(127));
    EXPECT_NE(Pactl({"get-sink-volume", "speakers"}).find("/ 100% /"), std::string::npos);
    EXPECT_EQ(Pactl({"get-sink-mute", "speakers"}), "Mute: no");
    LSoundPlayDevice(1).SetMuted(true);
    EXPECT_EQ(Pactl({"get-sink-mute", "speakers"}), "Mute: yes");
    EXPECT_EQ(LSoundPlayDevice(2).GetNumOutputChannels(), 2);
    EXPECT_TRUE(trace.ErrorLines().empty());
}

TEST_F(PulseDevicesTest, DevicesComingAndGoingAreToldWithTheirNamesMonitorsNot)
{
    std::mutex mutex;
    std::vector<ca::AudioDeviceChange> told;
    auto Told = [&] {
        std::lock_guard<std::mutex> hold(mutex);
        return told;
    };
    ca::AudioHardware& hardware = ca::System();
    uint64_t token = hardware.AddDeviceChangeListener([&](const ca::AudioDeviceChange& change) {
        std::lock_guard<std::mutex> hold(mutex);
        told.push_back(change);
    });
    ASSERT_NE(token, 0u);

    // A sink (with its monitor, which is no device) and a source arrive.
    std::string sinkModule = Pactl({"load-module", "module-null-sink", "sink_name=dac",
                                    "sink_properties='device.description=DAC device.bus=usb'"});
    std::string sourceModule = Pactl({"load-module", "module-null-source", "source_name=line", "description=Line"});
    ASSERT_TRUE(Eventually([&] { return Told().size() >= 2; }));
    std::vector<ca::AudioDeviceChange> arrived = Told();
    ASSERT_EQ(arrived.size(), 2u);
    EXPECT_TRUE(arrived[0].arrived && arrived[1].arrived);
    EXPECT_EQ(arrived[0].name, "DAC");
    EXPECT_EQ(arrived[0].transport, ca::kAudioDeviceTransportTypeUSB);
    EXPECT_EQ(arrived[1].name, "Line");
    // The ids are the ones the device list gives.
    std::vector<ca::AudioDeviceID> devices;
    ASSERT_EQ(hardware.GetDevices(devices), ca::kAudioHardwareNoError);
    EXPECT_EQ(devices.size(), 5u);
    for (const ca::AudioDeviceChange& change : arrived) {
        std::string name;
        ASSERT_EQ(hardware.GetDeviceName(change.device, ca::kAudioObjectPropertyScopeGlobal, name),
                  ca::kAudioHardwareNoError);
        EXPECT_EQ(name, change.name);
    }

    // Leaving, named as they were.
    Pactl({"unload-module", sinkModule});
    ASSERT_TRUE(Eventually([&] { return Told().size() >= 3; }));
    ca::AudioDeviceChange gone = Told()[2];
    EXPECT_FALSE(gone.arrived);
    EXPECT_EQ(gone.name, "DAC");
    EXPECT_EQ(gone.device, arrived[0].device);

    // Nothing once the listener is removed.
    hardware.RemoveDeviceChangeListener(token);
    Pactl({"unload-module", sourceModule});
    Pactl({"load-module", "module-null-sink", "sink_name=late"});
    Pactl({"list", "short", "sinks"}); // the server has handled the changes by its answer
    EXPECT_EQ(Told().size(), 3u);
}

TEST(PulseAudioHardwareTest, NoServerMeansNoDevicesAndNoWait)
{
    ScopedEnv noServer("PULSE_SERVER", "unix:" + ScratchPath("no-such-server"));
    std::optional<ScopedAudioSystem> audio(std::in_place, ca::MakePulseAudioHardware());
    {
        TraceCapture trace;
        EXPECT_EQ(LSoundPlayDevice::GetListDeviceCount(), 1);
        EXPECT_TRUE(trace.Contains("LSoundPlayDeviceList::LSoundPlayDeviceList AudioHardwareGetPropertyInfo failed"));
        ca::AudioDeviceID id = 1;
        EXPECT_EQ(ca::System().GetDefaultDevice(ca::kAudioObjectPropertyScopeOutput, id),
                  ca::kAudioHardwareNotRunningError);
    }
    audio.reset();
}

// The server stops answering while the program runs (SIGSTOP, as a hung server): the question in
// progress gives up after its bound and says the server does not answer; the devices leave for
// the listener; the next questions fail at once rather than wait again; once the server answers
// again, the devices are back.
TEST_F(PulseDevicesTest, AServerThatStopsAnsweringIsGivenUpAndComesBack)
{
    std::mutex mutex;
    int left = 0, arrived = 0;
    ca::AudioHardware& hardware = ca::System();
    uint64_t token = hardware.AddDeviceChangeListener([&](const ca::AudioDeviceChange& change) {
        std::lock_guard<std::mutex> hold(mutex);
        (change.arrived ? arrived : left)++;
    });
    ASSERT_NE(token, 0u);
    std::vector<ca::AudioDeviceID> devices;
    ASSERT_EQ(hardware.GetDevices(devices), ca::kAudioHardwareNoError);
    const size_t count = devices.size();
    const uint64_t unanswered = hardware.GetTimesUnanswered();

    daemon.Freeze();
    EXPECT_EQ(hardware.GetDevices(devices), ca::kAudioHardwareNotRunningError);
    EXPECT_EQ(hardware.GetTimesUnanswered(), unanswered + 1);
    {
        std::lock_guard<std::mutex> hold(mutex);
        EXPECT_EQ(left, int(count));
    }
    // Failing at once: nothing more was asked of the server, so nothing more ran out of time.
    ca::AudioDeviceID id = 0;
    EXPECT_EQ(hardware.GetDefaultDevice(ca::kAudioObjectPropertyScopeOutput, id), ca::kAudioHardwareNotRunningError);
    EXPECT_FALSE(hardware.IsRunning());
    EXPECT_EQ(LSoundPlayDevice::GetListDeviceCount(), 1);

    daemon.Thaw();
    ASSERT_TRUE(Eventually([&] { return hardware.IsRunning(); }, 60));
    ASSERT_EQ(hardware.GetDevices(devices), ca::kAudioHardwareNoError);
    EXPECT_EQ(devices.size(), count);
    ASSERT_TRUE(Eventually([&] {
        std::lock_guard<std::mutex> hold(mutex);
        return arrived == int(count);
    }));
    hardware.RemoveDeviceChangeListener(token);
}
