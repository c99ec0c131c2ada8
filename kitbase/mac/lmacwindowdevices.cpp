// Device arrival and removal for a window: the registry's notifications on the main run loop
// deliver a command to the window, then the names of the devices concerned.

#include <cstdint>

#include "kitbase/gen/ldebug.h"
#include "kitbase/mac/lcocoawindow.h"
#include "kitbase/mac/lcommands.h"
#include "kitbase/mac/ldevicename.h"
#include "kitbase/mac/lmachineinfo.h"
#include "kitbase/mac/lsoundplaydevice.h"
#include "platform/appkit/view.h"
#include "platform/iokit/notifications.h"

// The commands, on the window's content view.
const char kLHandleCommandWindowDevicesAdded[] = "";
const char kLHandleCommandWindowDevicesRemoved[] = "";

namespace {


iokit::NotificationPort* PortOf(LMacWindow& window)
{
    if (!window.notifyPort)
        window.notifyPort = iokit::IONotificationPortCreate();
    return static_cast<iokit::NotificationPort*>(window.notifyPort);
}

int StoredCommand(LWindowHandle view, const void* key)
{
    return view ? (int)(intptr_t)view->AssociatedPointer(key) : 0;
}

void Deliver(void* refCon, uint32_t iterator, bool arrivals)
{
    const void* key = arrivals ? kLHandleCommandWindowDevicesAdded : kLHandleCommandWindowDevicesRemoved;
    auto* window = static_cast<LMacWindow*>(refCon);
    bool valid = window && window->IsWindowValid();
    LStringListTemplate<char> names;
    while (iokit::io_service_t service = iokit::IOIteratorNext(iterator)) {
        if (valid) {
            char name[LSTR];
            LGetDeviceName(name, service);
            if (name[0])
                names.Add(name);
        }
        iokit::IOObjectRelease(service);
    }
    if (!valid)
        return;
    int command = StoredCommand(window->hwndDlg, key);
    if (!command)
        return;
    LDebug::Log("Running command:", command, false);
    LWindow* target = LCocoaWindow::GetThisProperty(window->hwndDlg);
    if (!target) {
        LDebug::Log("Window is invalid", false);
        return;
    }
    LViewSendCommandToWindow(command, 0, target);
    // The command may have closed the window.
    if (!target->IsWindowValid())
        return;
    if (arrivals) {
        target->EvDevicesAdded(names);
        LDebug::Log("Done", false);
    } else {
        target->EvDevicesRemoved(names);
    }
}

} // namespace

namespace {

// Watches every device class in one direction; only when all of them are watched is the command
// stored.
void HandleDevices(LMacWindow& window, int command, bool arrivals)
{
    LDebug::Log("Command = ", command, false);
    PortOf(window);
    bool all = true;
    // The USB device class of this system, then FireWire.
    const char* const deviceClasses[] = {LUSBDeviceClassName(), "IOFireWireUnit"};
    for (const char* deviceClass : deviceClasses)
        all = (arrivals ? window.HandleDevicesAdded(deviceClass) : window.HandleDevicesRemoved(deviceClass)) && all;
    if (all && window.hwndDlg)
        window.hwndDlg->SetAssociatedPointer(arrivals ? kLHandleCommandWindowDevicesAdded
                                                      : kLHandleCommandWindowDevicesRemoved,
                                             (void*)(intptr_t)command);
}

} // namespace

void LMacWindow::HandleDevicesAdded(int command)
{
    HandleDevices(*this, command, true);
}

void LMacWindow::HandleDevicesRemoved(int command)
{
    HandleDevices(*this, command, false);
}

namespace {

bool AddNotification(LMacWindow& window, const char* deviceClass, bool arrivals, uint32_t& iterator)
{
    std::unique_ptr<iokit::MatchingDictionary> matching = iokit::IOServiceMatching(deviceClass);
    if (!matching) {
        LDebug::Log("IOServiceMatching FAILED, returning", true);
        return false;
    }
    iokit::io_iterator_t added = 0;
    iokit::kern_return_t status = iokit::IOServiceAddMatchingNotification(
        PortOf(window), arrivals ? iokit::kIOFirstMatchNotification : iokit::kIOTerminatedNotification,
        std::move(matching), arrivals ? &LMacWindow::EvDeviceAdded : &LMacWindow::EvDeviceRemoved, &window, &added);
    if (status != iokit::KERN_SUCCESS) {
        // A sound server that is away cannot tell of devices: ordinary trouble the window tells.
        LDebug::Log("IOServiceAddMatchingNotification FAILED, error =", status,
                    status != iokit::kIOReturnUnsupported || LSoundPlayDevice::IsSoundSystemRunning());
        return false;
    }
    iterator = added;
    // Empties the new iterator without reporting: devices present now are not announced.
    if (arrivals)
        LMacWindow::EvDeviceAdded(nullptr, added);
    else
        LMacWindow::EvDeviceRemoved(nullptr, added);
    return true;
}

} // namespace

bool LMacWindow::HandleDevicesAdded(const char* deviceClass)
{
    return AddNotification(*this, deviceClass, true, iterDevicesAdded);
}

bool LMacWindow::HandleDevicesRemoved(const char* deviceClass)
{
    return AddNotification(*this, deviceClass, false, iterDevicesRemoved);
}

void LMacWindow::EvDeviceAdded(void* refCon, uint32_t iterator)
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "%s", "");
    Deliver(refCon, iterator, true);
}

void LMacWindow::EvDeviceRemoved(void* refCon, uint32_t iterator)
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "%s", "");
    Deliver(refCon, iterator, false);
}

void LMacWindow::UninstallDeviceAddedAndRemoveEventHandler()
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "%s", "");
    if (!notifyPort)
        return;
    // Destroying the port ends every notification on it, the earlier classes' included.
    iokit::IONotificationPortDestroy(static_cast<iokit::NotificationPort*>(notifyPort));
    notifyPort = nullptr;
    iterDevicesAdded = 0;
    iterDevicesRemoved = 0;
}
