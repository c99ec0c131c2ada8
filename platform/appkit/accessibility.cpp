#include "platform/appkit/accessibility.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include <cstdlib>

#include "sessionbus_p.h"

namespace appkit {

namespace {

// The accessibility bus's launcher, which owns this name on the session bus while it runs.
const char kAccessibilityBusService[] = "org.a11y.Bus";

} // namespace

bool AccessibilityBusIsThere()
{
    // Programs that use the bus look for its address here first.
    const char* address = getenv("AT_SPI_BUS_ADDRESS");
    if (address && address[0])
        return true;
    if (!SessionBusMayExist())
        return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusConnectionInterface* names = bus.isConnected() ? bus.interface() : nullptr;
    if (!names)
        return false;
    QDBusReply<bool> registered = names->isServiceRegistered(kAccessibilityBusService);
    return registered.isValid() && registered.value();
}

AccessibilityTrustQuery gIsProcessTrustedForAccessibility = [](bool) { return AccessibilityBusIsThere(); };

bool IsProcessTrustedForAccessibility(bool prompt)
{
    return gIsProcessTrustedForAccessibility ? gIsProcessTrustedForAccessibility(prompt) : false;
}

MailProgramPermissionQuery gMayDriveMailProgram = [] { return true; };

bool MayDriveMailProgram()
{
    return gMayDriveMailProgram ? gMayDriveMailProgram() : false;
}

} // namespace appkit
