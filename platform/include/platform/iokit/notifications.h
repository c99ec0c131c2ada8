#pragma once
// Device arrival and removal notifications in the registry's terms. The devices are the sound
// server's sinks and sources (monitors are no devices), as the audio hardware service lists them
// (coreaudio/audiohardware.h). The USB device classes ("IOUSBHostDevice", "IOUSBDevice") match
// every such device that is not attached by FireWire, "IOFireWireUnit" those that are; other
// classes match nothing and cannot be asked for.
//
// A device's registry entry is named by its class (the one its notification matched), and its
// description is the entry's product name property ("USB Product Name" of a USB class,
// "FireWire Product Name" of a FireWire unit). A device the sound server describes with no text
// has an entry without a name.
//
// A notification port delivers its callbacks on the main run loop; destroying the port ends its
// notifications, and callbacks already queued for it never run. Main thread only, except that the
// devices may come and go on any thread.

#include <cstdint>
#include <memory>
#include <string>

namespace iokit {

typedef int kern_return_t;
constexpr kern_return_t KERN_SUCCESS = 0;
constexpr kern_return_t kIOReturnBadArgument = (kern_return_t)0xe00002c2;
constexpr kern_return_t kIOReturnUnsupported = (kern_return_t)0xe00002c7;
constexpr kern_return_t kIOReturnNotFound = (kern_return_t)0xe00002f0;

typedef uint32_t io_object_t;
typedef io_object_t io_iterator_t;
typedef io_object_t io_service_t;
typedef io_object_t io_registry_entry_t;

// Notification types.
constexpr const char kIOFirstMatchNotification[] = "IOServiceFirstMatch";
constexpr const char kIOTerminatedNotification[] = "IOServiceTerminate";

// What a notification matches: one device class.
struct MatchingDictionary {
    std::string className;
};

// The matching of a class; null for a class this system has no devices of.
std::unique_ptr<MatchingDictionary> IOServiceMatching(const char* className);

class NotificationPort;
NotificationPort* IONotificationPortCreate();
void IONotificationPortDestroy(NotificationPort* port);

typedef void (*IOServiceMatchingCallback)(void* refCon, io_iterator_t iterator);

// Adds a notification on the port: the callback runs with refCon and the iterator when matching
// devices arrived (first match) or left (terminated) and the iterator holds them. A first-match
// iterator starts with the matching devices present now; the caller empties it. Fails with
// kIOReturnBadArgument for a missing port, matching or type, kIOReturnUnsupported when the audio
// hardware cannot tell of changes.
kern_return_t IOServiceAddMatchingNotification(NotificationPort* port, const char* notificationType,
                                               std::unique_ptr<MatchingDictionary> matching,
                                               IOServiceMatchingCallback callback, void* refCon,
                                               io_iterator_t* notification);

// The next device of the iterator (0 when it is empty); the caller releases it.
io_service_t IOIteratorNext(io_iterator_t iterator);
// Releases a device, or an iterator with its notification.
kern_return_t IOObjectRelease(io_object_t object);
// The entry's registry name: the device's class. kIOReturnNotFound for a device without a name,
// kIOReturnBadArgument for an object that is no entry.
kern_return_t IORegistryEntryGetName(io_registry_entry_t entry, std::string& name);
// The entry's text property under the key (its product name, above); false when it has none.
bool IORegistryEntryStringProperty(io_registry_entry_t entry, const char* key, std::string& value);

} // namespace iokit
