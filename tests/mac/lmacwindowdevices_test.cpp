/*
 * Checks that a window learns of audio devices that come and go, and how a device gets its display
 * name. A fixture puts one output device into a null audio system, then shows a window that writes
 * its commands and device lists into a single log, so the order between them can be compared.
 * Tests change the null system, let the run loop turn with `ui::RunPending`, and read the log,
 * since a change is delivered by the loop and not by the call that makes it. The last test goes
 * below the window: it walks matching registry entries itself and asks `LGetDeviceName` about
 * them.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kitbase/mac/lcommands.h"
#include "kitbase/mac/ldevicename.h"
#include "kitbase/mac/lmachineinfo.h"
#include "kitbase/mac/lsystemversion.h"
#include "lwindowtestsupport.h"
#include "platform/iokit/notifications.h"
#include "support/nullaudio.h"
#include "support/scopedoverride.h"
#include "support/tracecapture.h"

using testing::ElementsAre;
using testing::IsEmpty;

namespace {

constexpr int kCmDevicesAdded = 6001;
constexpr int kCmDevicesRemoved = 6002;

// The comma goes in front of every name but the first, so two names give "Headset,Headset" with no
// trailing comma, and a list with a count of zero gives an empty string.
std::string Joined(const LStringListTemplate<char>& names)
{
    std::string out;
    for (size_t i = 0; i < names.count; i++)
        out += (i ? "," : "") + std::string(names.list[i]);
    return out;
}

// Both overrides write into the log that the base class uses for commands, which lets one
// `ElementsAre` check that the command comes before its names.
class DeviceWindow : public RecordingWindow {
public:
    void EvDevicesAdded(const LStringListTemplate<char>& names) override { log.push_back("Added " + Joined(names)); }
    void EvDevicesRemoved(const LStringListTemplate<char>& names) override
    {
        log.push_back("Removed " + Joined(names));
    }
};

class DeviceTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // A skip raised in the base `SetUp` only leaves that function, so without this return the
        // fixture would go on to create a window in a run already marked as skipped.
        if (IsSkipped())
            return;
        // Added before the window exists, so it is already present when a test asks for
        // notifications.
        speakers = audio->AddDevice(ca::NullAudioDevice::Output("Speakers", ca::kAudioDeviceTransportTypeBuiltIn));
        ASSERT_TRUE(window.Create());
        window.InitCommon(LCocoaDialogCenterOnScreen, true);
        // Whatever showing the window has queued must run before the log is cleared; otherwise it
        // would turn up in the first comparison of a test.
        ui::RunPending();
        window.log.clear();
    }

    // Declared before the window and therefore destroyed after it, so the null hardware still
    // stands while the window is torn down.
    ScopedNullAudioHardware audio;
    ca::AudioDeviceID speakers = 0;
    DeviceWindow window;
};

} // namespace

TEST_F(DeviceTest, AnArrivalDeliversTheCommandThenTheNamesAndDevicesPresentBeforeAreNotReported)
{
    window.HandleDevicesAdded(kCmDevicesAdded);
    window.HandleDevicesRemoved(kCmDevicesRemoved);
    ui::RunPending();
    // "Speakers" was there before: nothing.
    EXPECT_THAT(window.log, IsEmpty());

    audio->AddDevice(ca::NullAudioDevice::Input("USB Microphone", ca::kAudioDeviceTransportTypeUSB));
    audio->AddDevice(ca::NullAudioDevice::Output("Studio Interface", ca::kAudioDeviceTransportTypeFireWire));
    // Delivered on the main run loop, not inside the change.
    EXPECT_THAT(window.log, IsEmpty());
    ui::RunPending();
    // The command runs as any command does (the window's own update, then the sender's).
    EXPECT_THAT(window.log, ElementsAre("Command 6001", "EnableControls", "EnableControls", "Added USB Microphone",
                                        "Command 6001", "EnableControls", "EnableControls", "Added Studio Interface"));

    window.log.clear();
    // This device was never announced as an arrival, yet its removal is reported: being present
    // beforehand silences only the arrival.
    audio->RemoveDevice(speakers);
    ui::RunPending();
    EXPECT_THAT(window.log, ElementsAre("Command 6002", "EnableControls", "EnableControls", "Removed Speakers"));
}

TEST_F(DeviceTest, SeveralArrivalsBeforeTheLoopRunsComeAsOneList)
{
    window.HandleDevicesAdded(kCmDevicesAdded);
    audio->AddDevice(ca::NullAudioDevice::Input("Headset", ca::kAudioDeviceTransportTypeUSB));
    audio->AddDevice(ca::NullAudioDevice::Output("Headset", ca::kAudioDeviceTransportTypeUSB));
    // A device without a name still delivers the command, and is left out of the list.
    audio->AddDevice(ca::NullAudioDevice::Output("", ca::kAudioDeviceTransportTypeUSB));
    // Three arrivals wait here. They make one command and one list of two entries: equal names are
    // both kept, and the nameless device adds nothing, not even a comma.
    ui::RunPending();
    EXPECT_THAT(window.log, ElementsAre("Command 6001", "EnableControls", "EnableControls", "Added Headset,Headset"));
}

TEST_F(DeviceTest, AWindowThatAskedOnlyForArrivalsGetsNothingOnRemovals)
{
    window.HandleDevicesAdded(kCmDevicesAdded);
    audio->RemoveDevice(speakers);
    ui::RunPending();
    EXPECT_THAT(window.log, IsEmpty());
}

TEST_F(DeviceTest, NothingReachesAWindowAfterItClosed)
{
    window.HandleDevicesAdded(kCmDevicesAdded);
    window.HandleDevicesRemoved(kCmDevicesRemoved);
    // The change comes before the close, its delivery after it.
    audio->AddDevice(ca::NullAudioDevice::Input("USB Microphone", ca::kAudioDeviceTransportTypeUSB));
    // The microphone's arrival is still undelivered at this point, so the close has to cancel a
    // pending delivery as well as end later ones.
    LViewSendCommandToWindow(IDCANCEL, 0, &window);
    EXPECT_EQ(window.notifyPort, nullptr);
    EXPECT_EQ(window.iterDevicesAdded, 0u);
    // Drops what the close itself logged, so anything found below can only come from a device
    // change.
    window.log.clear();
    audio->RemoveDevice(speakers);
    ui::RunPending();
    EXPECT_THAT(window.log, IsEmpty());
}

TEST_F(DeviceTest, AClassWithoutDevicesIsRefusedAndTheCommandIsNotStored)
{
    TraceCapture trace;
    EXPECT_FALSE(window.HandleDevicesAdded("IOPCIDevice"));
    EXPECT_TRUE(trace.Contains("IOServiceMatching FAILED, returning"));
}

TEST_F(DeviceTest, AnAudioServiceThatCannotTellOfChangesIsReported)
{
    // The base service tells of no changes.
    class Silent : public ca::NullAudioHardware {
    public:
        // Zero in place of a listener id stands for a failed registration, which the window must
        // turn into the traced error.
        uint64_t AddDeviceChangeListener(ca::AudioDeviceChangeListener) override { return 0; }
    };
    std::shared_ptr<ca::AudioHardware> before = ca::SetSystem(std::make_shared<Silent>());
    TraceCapture trace;
    window.HandleDevicesAdded(kCmDevicesAdded);
    // The earlier system is put back before the next device is added. The window stays silent
    // although this system does report changes, because its registration had already failed.
    ca::SetSystem(before);
    EXPECT_TRUE(trace.Contains("IOServiceAddMatchingNotification FAILED, error ="));
    audio->AddDevice(ca::NullAudioDevice::Input("USB Microphone", ca::kAudioDeviceTransportTypeUSB));
    ui::RunPending();
    EXPECT_THAT(window.log, IsEmpty());
}

namespace {

void Release10_10(unsigned& major, unsigned& minor)
{
    major = 10;
    minor = 10;
}

void Release10_14(unsigned& major, unsigned& minor)
{
    major = 10;
    minor = 14;
}

} // namespace

// A device's display name from its registry entry: the product name of a FireWire unit or of a
// USB device of this system's USB class, else the entry's registry name (its class); nothing for
// an entry without a name.
TEST_F(DeviceTest, ADevicesNameIsItsProductNameOrElseItsRegistryName)
{
    audio->AddDevice(ca::NullAudioDevice::Input("USB Microphone", ca::kAudioDeviceTransportTypeUSB));
    audio->AddDevice(ca::NullAudioDevice::Output("Studio Interface", ca::kAudioDeviceTransportTypeFireWire));
    audio->AddDevice(ca::NullAudioDevice::Output("", ca::kAudioDeviceTransportTypeUSB));
    struct Case {
        const char* name;
        const char* deviceClass;
        unsigned minor;
        std::vector<std::string> names;
        const char* traced;
    };
    // The USB rows differ in class and system release. `IOUSBDevice` yields product names under
    // 10.10 but only the class name under 10.14, where it appears twice, once for each named
    // device. The nameless device matches too but adds no entry to the expected list.
    const Case cases[] = {
        {"this system's USB class", "IOUSBHostDevice", 14, {"Speakers", "USB Microphone"},
         "USB (IOUSBHostDevice) Device = \"USB Microphone\""},
        {"a FireWire unit", "IOFireWireUnit", 14, {"Studio Interface"}, "FireWire Device = \"Studio Interface\""},
        {"the other USB class", "IOUSBDevice", 14, {"IOUSBDevice", "IOUSBDevice"}, "Device = \"IOUSBDevice\""},
        {"the USB class of 10.10", "IOUSBDevice", 10, {"Speakers", "USB Microphone"},
         "USB (IOUSBDevice) Device = \"Speakers\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Lives for one pass of the loop, so the replaced release function is back before the next
        // case sets its own.
        ScopedOverride<LSystemReleaseFunction> release(gpfnLSystemRelease,
                                                       c.minor == 10 ? Release10_10 : Release10_14);
        iokit::NotificationPort* port = iokit::IONotificationPortCreate();
        iokit::io_iterator_t iterator = 0;
        // Registration also fills the iterator with the entries that already match. The loop below
        // drains them directly, which is why the callback can be empty.
        ASSERT_EQ(iokit::IOServiceAddMatchingNotification(port, iokit::kIOFirstMatchNotification,
                                                          iokit::IOServiceMatching(c.deviceClass),
                                                          [](void*, iokit::io_iterator_t) {}, nullptr, &iterator),
                  iokit::KERN_SUCCESS);
        TraceCapture trace;
        std::vector<std::string> names;
        while (iokit::io_service_t service = iokit::IOIteratorNext(iterator)) {
            // Filled beforehand so that a call which leaves the buffer untouched on failure would
            // show up as the name "earlier".
            char name[LSTR] = "earlier";
            LGetDeviceName(name, service);
            if (name[0])
                names.push_back(name);
            iokit::IOObjectRelease(service);
            // A released entry is no entry any more.
            LGetDeviceName(name, service);
            EXPECT_STREQ(name, "");
        }
        EXPECT_EQ(names, c.names);
        EXPECT_TRUE(trace.Contains(c.traced)) << trace.Text();
        // The device without a name is left out, with a trace line.
        if (std::string(c.deviceClass) != "IOFireWireUnit") {
            EXPECT_TRUE(trace.Contains("IORegistryEntryGetName Failed, Error = " +
                                       std::to_string((int)iokit::kIOReturnNotFound)));
        }
        iokit::IONotificationPortDestroy(port);
    }
}
