/*
 * Presents arrivals and removals of audio devices as iterators of numbered service objects, with a
 * callback to say that an iterator has something new. The hardware's listener calls Changed on any
 * thread, which queues a service on each matching notification and posts Deliver to the main run
 * loop. Deliver calls the client, who takes services with IOIteratorNext, asks for their names and
 * gives them back with IOObjectRelease. Ports, notifications and services sit in shared tables
 * under one mutex, and clients hold only numbers for the latter two. A port must outlive the use
 * of its notifications, since destroying it removes them.
 */
#include "platform/iokit/notifications.h"

#include <deque>
#include <map>
#include <set>
#include <vector>

#include "kitbase/gen/lmutex.h"

#include "platform/coreaudio/audiohardware.h"
#include "platform/corefoundation/runloop.h"

namespace iokit {

class NotificationPort {
public:
    // Null until the first notification is added to the port; set together with listener and kept
    // so that the listener can be removed from the same object.
    std::shared_ptr<ca::AudioHardware> hardware;
    // The token of the port's one listener, which serves all its notifications; 0 while there is
    // none.
    uint64_t listener = 0;
};

namespace {

struct Notification {
    // Not owned. Destroying the port erases the notifications that point to it.
    NotificationPort* port;
    // True for a first-match notification, false for a terminated one.
    bool arrivals;
    // The class asked for, which names the entries it finds.
    std::string className;
    bool fireWire;
    IOServiceMatchingCallback callback;
    void* refCon;
    // Services made but not yet taken by IOIteratorNext. They belong to the notification and are
    // erased with it; once taken, a service is the client's to release.
    std::deque<io_service_t> pending;
    // A delivery is queued on the main run loop.
    bool queued = false;
};

// Guards the tables (T); taken before the run loop's lock (a delivery is posted under it), never
// held while a callback runs. Never destroyed: deliveries may be queued until the very end.
LMutex& Mutex()
{
    static LMutex* mutex = new LMutex();
    return *mutex;
}
struct Tables {
    // The ports that exist. Changed looks its port up here and drops the report if it is gone.
    std::set<NotificationPort*> ports;
    std::map<io_iterator_t, Notification> notifications;
    // Each entry's class and the device's description.
    struct Entry {
        std::string className;
        std::string productName;
    };
    std::map<io_service_t, Entry> services;
    // Iterators and services draw from the same counter, so a number names one or the other and
    // IOObjectRelease can look in both tables. It starts at 1 because IOIteratorNext answers 0 for
    // "no more".
    io_object_t nextObject = 1;
};
Tables& T() REQUIRES(Mutex())
{
    static Tables* tables = new Tables();
    return *tables;
}

bool IsFireWire(uint32_t transport)
{
    // There are just two groups, FireWire and everything else, so a device of unknown transport is
    // found through the USB classes.
    return transport == ca::kAudioDeviceTransportTypeFireWire;
}

// Each call makes a new number, even for a device seen before: its arrival and its later removal
// are separate services.
io_service_t MakeService(const std::string& className, const std::string& name) REQUIRES(Mutex())
{
    io_service_t service = T().nextObject++;
    T().services[service] = Tables::Entry{className, name};
    return service;
}

void Deliver(io_iterator_t iterator)
{
    IOServiceMatchingCallback callback = nullptr;
    void* refCon = nullptr;
    {
        LMutexLocker hold(Mutex());
        // Looked up again by number, since the iterator may have been released between the post
        // and this call.
        auto found = T().notifications.find(iterator);
        if (found == T().notifications.end())
            return;
        // Cleared before the callback runs, so that a change coming in during the callback posts a
        // delivery of its own.
        found->second.queued = false;
        if (found->second.pending.empty())
            return;
        // Copied out so that the callback runs without the lock, which the iterator and release
        // functions take themselves.
        callback = found->second.callback;
        refCon = found->second.refCon;
    }
    if (callback)
        callback(refCon, iterator);
}

// Any thread.
void Changed(NotificationPort* port, const ca::AudioDeviceChange& change)
{
    LMutexLocker hold(Mutex());
    if (!T().ports.count(port))
        return;
    for (auto& entry : T().notifications) {
        Notification& n = entry.second;
        // A change concerns a notification only if the port, the direction (arrival or removal)
        // and the transport group all agree.
        if (n.port != port || n.arrivals != change.arrived || n.fireWire != IsFireWire(change.transport))
            continue;
        n.pending.push_back(MakeService(n.className, change.name));
        // One delivery covers all that gathers before it runs: three quick arrivals give three
        // pending services and one callback. The callback should therefore take services until it
        // gets 0, as what it leaves behind causes no further call by itself.
        if (!n.queued) {
            n.queued = true;
            io_iterator_t iterator = entry.first;
            // Carries the number, not a pointer to the notification, which may be erased before
            // the run loop gets here.
            cf::RunLoop::Post([iterator] { Deliver(iterator); });
        }
    }
}

} // namespace

// Null for any class but these three. IOServiceAddMatchingNotification refuses a null dictionary,
// so the result can be handed on unchecked.
std::unique_ptr<MatchingDictionary> IOServiceMatching(const char* className)
{
    if (!className)
        return nullptr;
    std::string name = className;
    if (name != "IOUSBHostDevice" && name != "IOUSBDevice" && name != "IOFireWireUnit")
        return nullptr;
    return std::make_unique<MatchingDictionary>(MatchingDictionary{name});
}

// The port listens to nothing yet; the first notification added to it registers the listener.
NotificationPort* IONotificationPortCreate()
{
    auto* port = new NotificationPort();
    LMutexLocker hold(Mutex());
    T().ports.insert(port);
    return port;
}

void IONotificationPortDestroy(NotificationPort* port)
{
    if (!port)
        return;
    // Stops the calls first (waiting for one in progress), outside the lock those calls take.
    if (port->hardware && port->listener)
        port->hardware->RemoveDeviceChangeListener(port->listener);
    {
        LMutexLocker hold(Mutex());
        T().ports.erase(port);
        for (auto it = T().notifications.begin(); it != T().notifications.end();) {
            if (it->second.port == port) {
                // Only services still pending go with the notification. Those already taken stay
                // in the table until the client releases them.
                for (io_service_t service : it->second.pending)
                    T().services.erase(service);
                it = T().notifications.erase(it);
            } else {
                ++it;
            }
        }
    }
    delete port;
}

kern_return_t IOServiceAddMatchingNotification(NotificationPort* port, const char* notificationType,
                                               std::unique_ptr<MatchingDictionary> matching,
                                               IOServiceMatchingCallback callback, void* refCon,
                                               io_iterator_t* notification)
{
    if (!port || !matching || !notificationType || !notification)
        return kIOReturnBadArgument;
    std::string type = notificationType;
    bool arrivals = type == kIOFirstMatchNotification;
    if (!arrivals && type != kIOTerminatedNotification)
        return kIOReturnBadArgument;
    // Done once per port. If the listener is refused, both fields stay unset, so a later call
    // tries again.
    if (!port->hardware) {
        std::shared_ptr<ca::AudioHardware> hardware = ca::SharedSystem();
        // The listener holds the bare port pointer, which is why destroying the port removes the
        // listener before deleting the port.
        uint64_t token = hardware->AddDeviceChangeListener(
            [port](const ca::AudioDeviceChange& change) { Changed(port, change); });
        if (!token)
            return kIOReturnUnsupported;
        port->hardware = hardware;
        port->listener = token;
    }
    bool fireWire = matching->className == "IOFireWireUnit";
    // The devices present now, for a first-match iterator.
    std::vector<std::string> present;
    // A terminated iterator starts empty; a first-match one starts with the devices already there.
    // The hardware is asked before the tables' lock is taken.
    if (arrivals) {
        std::vector<ca::AudioDeviceID> devices;
        if (port->hardware->GetDevices(devices) == ca::kAudioHardwareNoError)
            for (ca::AudioDeviceID device : devices) {
                uint32_t transport = ca::kAudioDeviceTransportTypeUnknown;
                port->hardware->GetTransportType(device, ca::kAudioObjectPropertyScopeGlobal, transport);
                if (IsFireWire(transport) != fireWire)
                    continue;
                std::string name;
                port->hardware->GetDeviceName(device, ca::kAudioObjectPropertyScopeGlobal, name);
                present.push_back(name);
            }
    }
    LMutexLocker hold(Mutex());
    io_iterator_t iterator = T().nextObject++;
    Notification& n = T().notifications[iterator];
    n = Notification{port, arrivals, matching->className, fireWire, callback, refCon, {}, false};
    // No delivery is posted for these. The client must take them from the iterator after this
    // call, or they wait until a later change brings a callback.
    for (const std::string& name : present)
        n.pending.push_back(MakeService(n.className, name));
    *notification = iterator;
    return KERN_SUCCESS;
}

// Gives 0 for an unknown iterator as well as for an empty one. The service leaves the queue but
// stays in the table, so its name can be read until it is released.
io_service_t IOIteratorNext(io_iterator_t iterator)
{
    LMutexLocker hold(Mutex());
    auto found = T().notifications.find(iterator);
    if (found == T().notifications.end() || found->second.pending.empty())
        return 0;
    io_service_t service = found->second.pending.front();
    found->second.pending.pop_front();
    return service;
}

// Takes a service or an iterator. Releasing an iterator ends its notification and drops its
// pending services; a delivery already posted then finds nothing and returns. A second release of
// the same number is a bad argument.
kern_return_t IOObjectRelease(io_object_t object)
{
    LMutexLocker hold(Mutex());
    if (T().services.erase(object))
        return KERN_SUCCESS;
    auto found = T().notifications.find(object);
    if (found == T().notifications.end())
        return kIOReturnBadArgument;
    for (io_service_t service : found->second.pending)
        T().services.erase(service);
    T().notifications.erase(found);
    return KERN_SUCCESS;
}

kern_return_t IORegistryEntryGetName(io_registry_entry_t entry, std::string& name)
{
    name.clear();
    LMutexLocker hold(Mutex());
    auto found = T().services.find(entry);
    if (found == T().services.end())
        return kIOReturnBadArgument;
    if (found->second.productName.empty())
        return kIOReturnNotFound;
    // The entry's name is the class asked for, not the product; the product comes from
    // IORegistryEntryStringProperty. An entry without a product name has neither.
    name = found->second.className;
    return KERN_SUCCESS;
}

bool IORegistryEntryStringProperty(io_registry_entry_t entry, const char* key, std::string& value)
{
    value.clear();
    LMutexLocker hold(Mutex());
    auto found = T().services.find(entry);
    if (!key || found == T().services.end() || found->second.productName.empty())
        return false;
    // The key depends on the class, so asking a USB entry for the FireWire key fails.
    const char* productKey = found->second.className == "IOFireWireUnit" ? "FireWire Product Name" : "USB Product Name";
    if (std::string(key) != productKey)
        return false;
    value = found->second.productName;
    return true;
}

} // namespace iokit
