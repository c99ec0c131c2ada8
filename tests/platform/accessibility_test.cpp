// The desktop's answer to whether this program may drive others: the accessibility bus is there.
#include <gtest/gtest.h>

#include <QDBusConnection>

#include <cstdlib>
#include <string>

#include "platform/appkit/accessibility.h"
#include "support/sanitizer.h"
#include "support/sessionbus.h"
#include "support/ui.h"

TEST(DesktopAccessibility, TrustedWhileTheAccessibilityBusIsThere)
{
    SKIP_UNDER_THREAD_SANITIZER("the bus library's thread hands over through locks the tool does not see");
    unsetenv("AT_SPI_BUS_ADDRESS");
    // Without a session bus there is no accessibility bus either.
    EXPECT_FALSE(appkit::AccessibilityBusIsThere());

    SessionBus bus;
    ASSERT_TRUE(bus.Start()) << "dbus-daemon did not start";
    if (!ui::Start())
        GTEST_SKIP() << "no window system in this process";
    EXPECT_FALSE(appkit::IsProcessTrustedForAccessibility(true));

    // The bus's launcher takes its name on the session bus.
    QDBusConnection launcher = QDBusConnection::connectToBus(QString::fromStdString(bus.Address()), "a11y launcher");
    ASSERT_TRUE(launcher.isConnected());
    ASSERT_TRUE(launcher.registerService("org.a11y.Bus"));
    EXPECT_TRUE(appkit::IsProcessTrustedForAccessibility(true));
    EXPECT_TRUE(appkit::IsProcessTrustedForAccessibility(false));
    ASSERT_TRUE(launcher.unregisterService("org.a11y.Bus"));
    EXPECT_FALSE(appkit::AccessibilityBusIsThere());
    QDBusConnection::disconnectFromBus("a11y launcher");

    // Its address given to the session's programs.
    setenv("AT_SPI_BUS_ADDRESS", "unix:path=/nowhere", 1);
    EXPECT_TRUE(appkit::AccessibilityBusIsThere());
    unsetenv("AT_SPI_BUS_ADDRESS");
}
