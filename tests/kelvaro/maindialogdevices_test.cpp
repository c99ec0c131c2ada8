// The main window's play-through and microphone device lists over the scriptable audio hardware:
// what they offer, what a choice does to the engine, and how they follow devices coming and going.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kitbase/mac/lcocoapulldownlistimpl.h"
#include "kitbase/mac/lsoundplaydevice.h"
#include "kitbase/mac/lusersettings.h"
#include "lvadframe.h"
#include "maindialog.h"
#include "mac/lwindowtestsupport.h"
#include "support/logcapture.h"
#include "support/nullaudio.h"
#include "support/tracecapture.h"
#include "support/ui.h"
#include "support/virtualtime.h"

using namespace ca;
using testing::ElementsAre;
using testing::ElementsAreArray;

namespace {

constexpr int kPlayList = kMainPlayDeviceList;
constexpr int kMicList = kMainRecordDeviceList;

// The engine stays unconnected: virtual time never lets the driver's loader give up.
class UnconnectedMainDialog : public MainDialog {
public:
    void ConnectEngine() override {}
};

// A main window built over null audio hardware in virtual time; the engine stays unconnected.
class DeviceListTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        if (IsSkipped())
            return;
        speakers = hw->AddDevice(NullAudioDevice::Output("Speakers", kAudioDeviceTransportTypeBuiltIn));
        recorder = hw->AddDevice(NullAudioDevice::Output(LVAD_DEVICE_NAME, kAudioDeviceTransportTypeVirtual));
        // While the engine runs, the virtual device is the system's default output.
        hw->SetDefault(kAudioObjectPropertyScopeOutput, recorder);
    }
    void TearDown() override
    {
        if (dialog && dialog->IsWindowValid())
            dialog->MainWindowDestroy();
        dialog.reset();
        WindowTest::TearDown();
    }

    void Build()
    {
        dialog = std::make_unique<UnconnectedMainDialog>();
        dialog->MainWindowInitCommon();
        ASSERT_TRUE(dialog->IsWindowValid());
        ui::RunPending();
    }

    LCocoaPullDownListImpl& List(int id)
    {
        return *static_cast<LCocoaPullDownListImpl*>(LMacWindow::GetControlHandle(dialog->hwndDlg, id));
    }
    std::vector<std::string> Entries(int id)
    {
        std::vector<std::string> out;
        for (int i = 0; i < List(id).getItemCount(); i++)
            out.push_back(List(id).getItemTitleAtIndex(i));
        return out;
    }
    std::string Shown(int id)
    {
        char text[LSTR];
        return dialog->PDLGetText(id, text);
    }
    // The user picks the entry with that title.
    void Pick(int id, const std::string& title)
    {
        int index = List(id).findItem(title.c_str());
        ASSERT_GE(index, 0) << title;
        ui::PickPullDownItem(List(id), List(id).positionOfIndex(index));
    }
    AudioDeviceID PlayerDevice()
    {
        return LSoundPlayDevice::GetListDeviceIDAtIndex(dialog->engine.GetPlayThroughDevice().index);
    }
    static std::string Setting(const char* key)
    {
        char value[LSTR];
        LUserSettingGetString("Settings", key, "", value);
        return value;
    }

    ScopedNullAudioHardware hw;
    VirtualTime time;
    AudioDeviceID speakers = 0, recorder = 0;
    std::unique_ptr<MainDialog> dialog;
};

} // namespace

// Only named real outputs are offered, in the system's order, and a position names the same
// device however many unnamed or virtual devices lie before it.
TEST_F(DeviceListTest, PlayThroughListOffersNamedRealOutputsAndAPickNamesTheDeviceShown)
{
    struct Case {
        std::vector<NullAudioDevice> more;
        std::vector<std::string> entries;
        std::string pick;
    };
    const Case cases[] = {
        {{}, {"Speakers"}, "Speakers"},
        {{NullAudioDevice::Output("", kAudioDeviceTransportTypeBuiltIn),
          NullAudioDevice::Input("Microphone", kAudioDeviceTransportTypeBuiltIn, 1),
          NullAudioDevice::Output("Headphones", kAudioDeviceTransportTypeUSB),
          NullAudioDevice::Output("Phones", kAudioDeviceTransportTypeBluetooth)},
         {"Speakers", "[USB 0] Headphones", "[Bluetooth 0] Phones"},
         "[Bluetooth 0] Phones"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pick);
        std::vector<AudioDeviceID> added;
        for (const NullAudioDevice& d : c.more)
            added.push_back(hw->AddDevice(d));
        Build();
        EXPECT_THAT(Entries(kPlayList), ElementsAreArray(c.entries));

        Pick(kPlayList, c.pick);
        EXPECT_EQ(Shown(kPlayList), c.pick);
        char name[LSTR];
        LSoundPlayDevice::GetListDeviceName(LSoundPlayDevice::GetDeviceIndexById(PlayerDevice()), name);
        EXPECT_EQ(name, c.pick);
        EXPECT_EQ(Setting("PlayThroughDevice"), c.pick);

        TearDown();
        for (AudioDeviceID id : added)
            hw->RemoveDevice(id);
        LUserSettingSetString("Settings", "PlayThroughDevice", "");
    }
}

// At start the list shows the stored device. Without one, or with one that is gone (both read as
// the system's default output, the virtual device once the engine connects), the device that was
// the default output before the engine connected (where the user listened) is applied and stored.
TEST_F(DeviceListTest, AtStartTheListShowsTheDeviceTheEngineUses)
{
    AudioDeviceID headphones = hw->AddDevice(NullAudioDevice::Output("Headphones", kAudioDeviceTransportTypeUSB));
    struct Case {
        const char* stored;
        AudioDeviceID defaultBefore;
        AudioDeviceID used;
        const char* shown;
    };
    const Case cases[] = {
        {"[USB 0] Headphones", speakers, headphones, "[USB 0] Headphones"},
        {"Speakers", headphones, speakers, "Speakers"},
        {"", speakers, speakers, "Speakers"},
        {"", headphones, headphones, "[USB 0] Headphones"},
        {"[USB 1] Gone", speakers, speakers, "Speakers"},
        {"[USB 1] Gone", headphones, headphones, "[USB 0] Headphones"},
        {"Reproductor predeterminado", headphones, headphones, "[USB 0] Headphones"},
        // A virtual device left as the default (a run that never gave it back): the first entry.
        {"", recorder, speakers, "Speakers"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.stored) + " / default " + std::to_string(c.defaultBefore));
        LUserSettingSetString("Settings", "PlayThroughDevice", c.stored);
        hw->SetDefault(kAudioObjectPropertyScopeOutput, c.defaultBefore);
        Build();
        hw->SetDefault(kAudioObjectPropertyScopeOutput, recorder);
        EXPECT_EQ(Shown(kPlayList), c.shown);
        EXPECT_EQ(PlayerDevice(), c.used);
        EXPECT_EQ(Setting("PlayThroughDevice"), c.shown);
        // The virtual device arriving (the engine connecting) keeps the choice.
        dialog->CmAudioDeviceChanged();
        EXPECT_EQ(Shown(kPlayList), c.shown);
        EXPECT_EQ(PlayerDevice(), c.used);
        TearDown();
    }
}

// Unplugging the device in use rebuilds the list at once and shows the device the engine falls
// back to; a device leaving before it in the system's order leaves the choice alone.
TEST_F(DeviceListTest, ADeviceLeavingRebuildsTheListAtOnce)
{
    AudioDeviceID headphones = hw->AddDevice(NullAudioDevice::Output("Headphones", kAudioDeviceTransportTypeUSB));
    AudioDeviceID phones = hw->AddDevice(NullAudioDevice::Output("Phones", kAudioDeviceTransportTypeBluetooth));
    Build();
    Pick(kPlayList, "[USB 0] Headphones");
    ASSERT_EQ(PlayerDevice(), headphones);
    Pick(kPlayList, "[Bluetooth 0] Phones");
    ASSERT_EQ(PlayerDevice(), phones);

    hw->RemoveDevice(headphones);
    ui::RunPending();
    EXPECT_THAT(Entries(kPlayList), ElementsAre("Speakers", "[Bluetooth 0] Phones"));
    EXPECT_EQ(Shown(kPlayList), "[Bluetooth 0] Phones");
    EXPECT_EQ(PlayerDevice(), phones);
    EXPECT_EQ(Setting("PlayThroughDevice"), "[Bluetooth 0] Phones");

    hw->RemoveDevice(phones);
    ui::RunPending();
    EXPECT_THAT(Entries(kPlayList), ElementsAre("Speakers"));
    EXPECT_EQ(Shown(kPlayList), "Speakers");
    EXPECT_EQ(PlayerDevice(), speakers);
    EXPECT_EQ(Setting("PlayThroughDevice"), "Speakers");
}

// A device arriving is taken into the list 3 seconds later, not at once; the choice stays.
TEST_F(DeviceListTest, ADeviceArrivingIsListedThreeSecondsLater)
{
    Build();
    hw->AddDevice(NullAudioDevice::Output("Headphones", kAudioDeviceTransportTypeUSB));
    ui::RunPending();
    EXPECT_THAT(Entries(kPlayList), ElementsAre("Speakers"));
    time.AdvanceMs(2999);
    ui::RunPending();
    EXPECT_THAT(Entries(kPlayList), ElementsAre("Speakers"));
    time.AdvanceMs(1);
    ui::RunPending();
    EXPECT_THAT(Entries(kPlayList), ElementsAre("Speakers", "[USB 0] Headphones"));
    EXPECT_EQ(Shown(kPlayList), "Speakers");
    EXPECT_EQ(PlayerDevice(), speakers);
}

// A choice the engine refuses (the default entry that is now the virtual device, or an entry
// whose device is gone) leaves the list showing the device really in use.
TEST_F(DeviceListTest, ARefusedChoiceLeavesTheListShowingTheDeviceInUse)
{
    AudioDeviceID headphones = hw->AddDevice(NullAudioDevice::Output("Headphones", kAudioDeviceTransportTypeUSB));
    Build();
    ASSERT_EQ(PlayerDevice(), speakers);

    // Nothing chosen: the system's default output, which is the virtual device.
    dialog->PDLSetCurSel(kPlayList, -1);
    dialog->Command(kPlayList, 0);
    EXPECT_EQ(Shown(kPlayList), "Speakers");
    EXPECT_EQ(PlayerDevice(), speakers);

    // The entry's device left and the list has not heard of it yet.
    dialog->PDLSetCurSel(kPlayList, "[USB 0] Headphones");
    hw->RemoveDevice(headphones);
    dialog->Command(kPlayList, 0);
    EXPECT_EQ(Shown(kPlayList), "Speakers");
    EXPECT_EQ(PlayerDevice(), speakers);
    EXPECT_EQ(Setting("PlayThroughDevice"), "Speakers");
    ui::RunPending();
    EXPECT_THAT(Entries(kPlayList), ElementsAre("Speakers"));
}

// The microphone list starts on the stored device; a pick is traced and stored with its channel,
// and a rebuild keeps it.
TEST_F(DeviceListTest, AMicrophoneChoiceIsStoredAndSurvivesARebuild)
{
    hw->AddDevice(NullAudioDevice::Input("Built-in Microphone", kAudioDeviceTransportTypeBuiltIn, 1));
    AudioDeviceID interface = hw->AddDevice(NullAudioDevice::Input("Interface", kAudioDeviceTransportTypeUSB, 2));
    hw->AddDevice(NullAudioDevice::Input("Headset", kAudioDeviceTransportTypeBluetooth, 1));
    hw->SetDefault(kAudioObjectPropertyScopeInput, interface);
    LUserSettingSetString("Settings", "SoundInDevice", "Headset");
    Build();
    EXPECT_THAT(Entries(kMicList), ElementsAre("Built-in Microphone", "[USB 0] Interface", "[Bluetooth 0] Headset"));
    EXPECT_EQ(Shown(kMicList), "[Bluetooth 0] Headset");

    TraceCapture trace;
    Pick(kMicList, "[USB 0] Interface");
    EXPECT_TRUE(trace.Contains("void MainDialog::CmUpdateRecordDevice()[USB 0] Interface"));
    EXPECT_TRUE(trace.Contains("LSoundRecordDevice::LSoundRecordDevice 2 left: 0, right: 1"));
    EXPECT_EQ(Setting("SoundInDevice"), "Interface");
    EXPECT_EQ(Setting("SoundInDeviceChannel"), "0");
    EXPECT_EQ(dialog->engine.GetRecordDevice().index, 1);

    hw->AddDevice(NullAudioDevice::Input("Webcam", kAudioDeviceTransportTypeUSB, 1));
    ui::RunPending();
    time.AdvanceMs(3000);
    ui::RunPending();
    EXPECT_THAT(Entries(kMicList),
                ElementsAre("Built-in Microphone", "[USB 0] Interface", "[Bluetooth 0] Headset", "[USB 1] Webcam"));
    EXPECT_EQ(Shown(kMicList), "[USB 0] Interface");
    EXPECT_EQ(Setting("SoundInDevice"), "Interface");
}

// A sound server that did not answer in time (its devices leave with it) is said once in the
// activity log, however many changes follow, and said again when it happens again.
TEST_F(DeviceListTest, ASoundServerThatDoesNotAnswerIsSaidOnceInTheLog)
{
    AudioDeviceID headphones = hw->AddDevice(NullAudioDevice::Output("Headphones", kAudioDeviceTransportTypeUSB));
    AudioDeviceID phones = hw->AddDevice(NullAudioDevice::Output("Phones", kAudioDeviceTransportTypeBluetooth));
    Build();
    LogCapture log;
    auto said = [&] {
        int n = 0;
        for (const LogCapture::Line& line : log.Lines())
            n += line.message == "El servidor de sonido no responde.";
        return n;
    };
    hw->timesUnanswered++;
    hw->RemoveDevice(headphones);
    ui::RunPending();
    EXPECT_EQ(said(), 1);
    hw->RemoveDevice(phones);
    ui::RunPending();
    EXPECT_EQ(said(), 1);
    hw->timesUnanswered++;
    hw->AddDevice(NullAudioDevice::Output("Headphones", kAudioDeviceTransportTypeUSB));
    ui::RunPending();
    time.AdvanceMs(3000);
    ui::RunPending();
    EXPECT_EQ(said(), 2);
}

// The person's play-through choice survives a sound server that is not there: at the window's
// start (nothing is listed yet), or away and back (its devices leave, and come back one by one
// in an order of their own). Until the chosen device is listed the engine plays on what the
// list offers, and the stored choice stays; once it is listed it is used again.
TEST_F(DeviceListTest, ThePlayThroughChoiceOutlivesASoundServerThatIsAwayAndIsUsedOnceItsDeviceIsBack)
{
    struct Case {
        const char* name;
        bool atStart;
    };
    for (const Case& c : {Case{"a start without a sound server", true}, Case{"a sound server restart", false}}) {
        SCOPED_TRACE(c.name);
        AudioDeviceID headphones = hw->AddDevice(NullAudioDevice::Output("Headphones", kAudioDeviceTransportTypeUSB));
        LUserSettingSetString("Settings", "PlayThroughDevice", "[USB 0] Headphones");
        auto serverGoes = [&] {
            hw->running = false;
            hw->timesLost++;
            for (AudioDeviceID d : {speakers, recorder, headphones})
                hw->RemoveDevice(d);
        };
        if (c.atStart)
            serverGoes();
        Build();
        if (!c.atStart) {
            ASSERT_EQ(PlayerDevice(), headphones);
            serverGoes();
            ui::RunPending();
        }
        EXPECT_EQ(Setting("PlayThroughDevice"), "[USB 0] Headphones");

        // The server answers with the speakers first.
        hw->running = true;
        speakers = hw->AddDevice(NullAudioDevice::Output("Speakers", kAudioDeviceTransportTypeBuiltIn));
        hw->SetDefault(kAudioObjectPropertyScopeOutput, speakers);
        ui::RunPending();
        time.AdvanceMs(3000);
        ui::RunPending();
        EXPECT_THAT(Entries(kPlayList), ElementsAre("Speakers"));
        EXPECT_EQ(PlayerDevice(), speakers);
        EXPECT_EQ(Setting("PlayThroughDevice"), "[USB 0] Headphones");

        // The virtual device and the headphones follow.
        recorder = hw->AddDevice(NullAudioDevice::Output(LVAD_DEVICE_NAME, kAudioDeviceTransportTypeVirtual));
        hw->SetDefault(kAudioObjectPropertyScopeOutput, recorder);
        headphones = hw->AddDevice(NullAudioDevice::Output("Headphones", kAudioDeviceTransportTypeUSB));
        ui::RunPending();
        time.AdvanceMs(3000);
        ui::RunPending();
        EXPECT_EQ(Shown(kPlayList), "[USB 0] Headphones");
        EXPECT_EQ(PlayerDevice(), headphones);
        EXPECT_EQ(Setting("PlayThroughDevice"), "[USB 0] Headphones");

        // From then on a choice is the person's again: unplugging gives way, as always.
        hw->RemoveDevice(headphones);
        ui::RunPending();
        EXPECT_EQ(PlayerDevice(), speakers);
        EXPECT_EQ(Setting("PlayThroughDevice"), "Speakers");
        TearDown();
    }
}
