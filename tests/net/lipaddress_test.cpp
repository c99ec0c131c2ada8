/*
 * Checks how a host text is split into name and port, how a name becomes a list of addresses, and
 * which local address counts as private. The last part does not depend on the machine's network: a
 * test fills gInterfaces, InjectedList links it into ifaddrs entries, and GetLocalHostPrivateIP
 * gets them through replaced function pointers. The data is global because those plain functions
 * carry no context, so gInterfaces must be set before the call.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>

#include <string>
#include <vector>

#include "kitbase/net/lipaddress.h"
#include "support/scopedoverride.h"
#include "support/tracecapture.h"

namespace {

// No colon gives the default port, but a colon with nothing behind it gives 0, as does a number
// above 65535.
TEST(SplitPortFromAddr, TakesThePortBehindTheFirstColonOrTheDefault)
{
    struct Case {
        const char* text;
        uint16_t defaultPort;
        const char* host;
        uint16_t port;
    };
    const Case cases[] = {
        {"host:8080", 80, "host", 8080},
        {"host", 80, "host", 80},
        {"host:", 80, "host", 0},
        {"10.0.0.7:5000", 4080, "10.0.0.7", 5000},
        {":21", 80, "", 21},
        {"", 80, "", 80},
        // No port wraps around to another one.
        {"host:65536", 80, "host", 0},
        {"host:99999999999999999999", 80, "host", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        char host[LSTR] = "untouched";
        EXPECT_EQ(SplitPortFromAddr(c.text, host, c.defaultPort), c.port);
        EXPECT_STREQ(host, c.host);
    }
    // A host text longer than the buffer is cut to 259 characters.
    std::string longName(400, 'h');
    char host[LSTR];
    // The colon stands at index 400, beyond the characters kept, and the result is the default 80,
    // not 81.
    EXPECT_EQ(SplitPortFromAddr((longName + ":81").c_str(), host, 80), 80);
    EXPECT_EQ(std::string(host), longName.substr(0, 259));
}

TEST(LIPAddressMultiHomed, ADottedAddressIsTheOnlyOneAndAnUnknownNameGivesNone)
{
    LIPAddressMultiHomed dotted;
    dotted.Resolve("192.0.2.33");
    ASSERT_EQ(dotted.GetCount(), 1);
    char text[16];
    EXPECT_STREQ(dotted.GetHost(0).GetText(text), "192.0.2.33");

    LIPAddressMultiHomed local;
    local.Resolve("localhost");
    // The system may list several addresses for localhost, so only the first is pinned.
    ASSERT_GE(local.GetCount(), 1);
    EXPECT_STREQ(local.GetHost(0).GetText(text), "127.0.0.1");

    TraceCapture trace;
    LIPAddressMultiHomed unknown;
    unknown.Resolve("no-such-host.invalid");
    EXPECT_EQ(unknown.GetCount(), 0);
    EXPECT_TRUE(trace.Contains("no-such-host.invalid"));
    // Only four entries exist.
    EXPECT_TRUE(unknown.GetHost(4).IsNone());
    // Index 4 is one past the last entry: the call traces a failed assertion and still returns,
    // with an address that is none.
    EXPECT_TRUE(trace.Contains("ASSERTION FAILED"));
}

// An interface list made by the test, handed to GetLocalHostPrivateIP in place of the system's.
struct Interface {
    const char* name;
    const char* address; // null: an interface without an IPv4 address
    unsigned flags;
};

std::vector<Interface> gInterfaces;
std::vector<ifaddrs> gEntries;
std::vector<sockaddr_in> gAddresses;
bool gListFreed = false;

int InjectedList(ifaddrs** list)
{
    // Both vectors get their full size before the loop takes pointers into them; growing them
    // later could move the elements and leave the pointers dangling. The zeroed entries also keep
    // ifa_addr null for an interface without an address.
    gEntries.assign(gInterfaces.size(), ifaddrs{});
    gAddresses.assign(gInterfaces.size(), sockaddr_in{});
    for (size_t i = 0; i < gInterfaces.size(); i++) {
        ifaddrs& e = gEntries[i];
        e.ifa_name = const_cast<char*>(gInterfaces[i].name);
        e.ifa_flags = gInterfaces[i].flags;
        if (gInterfaces[i].address) {
            gAddresses[i].sin_family = AF_INET;
            inet_pton(AF_INET, gInterfaces[i].address, &gAddresses[i].sin_addr);
            e.ifa_addr = reinterpret_cast<sockaddr*>(&gAddresses[i]);
        }
        e.ifa_next = i + 1 < gInterfaces.size() ? &gEntries[i + 1] : nullptr;
    }
    *list = gEntries.empty() ? nullptr : &gEntries[0];
    return 0;
}

// The vectors own the entries, so nothing is released here; the call is only recorded.
void InjectedFree(ifaddrs*)
{
    gListFreed = true;
}

int FailingList(ifaddrs**)
{
    return -1;
}

TEST(GetLocalHostPrivateIP, AnswersTheFirstPrivateAddressOfAnActiveInterface)
{
    const unsigned kUp = IFF_UP | IFF_RUNNING;
    struct Case {
        const char* name;
        std::vector<Interface> interfaces;
        const char* expected; // null: none
    };
    const Case cases[] = {
        {"loopback and public only",
         {{"lo", "127.0.0.1", kUp | IFF_LOOPBACK}, {"eth0", "203.0.113.9", kUp}},
         nullptr},
        {"the private one after them",
         {{"lo", "127.0.0.1", kUp | IFF_LOOPBACK}, {"eth0", "203.0.113.9", kUp}, {"eth1", "192.168.1.20", kUp}},
         "192.168.1.20"},
        {"down, not running, point-to-point and address-less ones are passed over",
         {{"eth0", "10.1.2.3", IFF_UP},
          {"eth1", "10.1.2.4", IFF_RUNNING},
          {"ppp0", "10.64.0.1", kUp | IFF_POINTOPOINT},
          {"eth2", nullptr, kUp},
          {"eth3", "172.20.0.5", kUp}},
         "172.20.0.5"},
        {"the first of several", {{"eth0", "169.254.7.7", kUp}, {"eth1", "10.0.0.2", kUp}}, "169.254.7.7"},
        {"just outside the private ranges",
         {{"a", "172.32.0.1", kUp}, {"b", "172.15.255.255", kUp}, {"c", "192.169.0.1", kUp}, {"d", "11.0.0.1", kUp}},
         nullptr},
        {"no interface at all", {}, nullptr},
    };
    ScopedOverride<LInterfaceListFunction> list(gpfnLGetInterfaceList, InjectedList);
    // Replaced together with the list function, since the system's release function must not get
    // entries it did not allocate.
    ScopedOverride<LInterfaceListFreeFunction> release(gpfnLFreeInterfaceList, InjectedFree);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gInterfaces = c.interfaces;
        gListFreed = false;
        // Starts non-zero to show that a call without a result clears all four bytes.
        unsigned char address[4] = {1, 2, 3, 4};
        EXPECT_EQ(GetLocalHostPrivateIP(address), c.expected != nullptr);
        char text[16];
        EXPECT_STREQ(inet_ntop(AF_INET, address, text, sizeof text), c.expected ? c.expected : "0.0.0.0");
        // An empty list is a null pointer with nothing to release; the others must be released
        // even when no address fits.
        EXPECT_EQ(gListFreed, !c.interfaces.empty());
    }
}

TEST(GetLocalHostPrivateIP, AListThatCannotBeReadIsTracedAndGivesNone)
{
    ScopedOverride<LInterfaceListFunction> list(gpfnLGetInterfaceList, FailingList);
    TraceCapture trace;
    unsigned char address[4] = {1, 2, 3, 4};
    EXPECT_FALSE(GetLocalHostPrivateIP(address));
    // The OR is 0 only if each of the four bytes is 0.
    EXPECT_EQ(address[0] | address[1] | address[2] | address[3], 0);
    EXPECT_TRUE(trace.Contains("GetLocalHostIP getifaddrs FAILED, returning false"));
}

} // namespace
