#pragma once
// IPv4 addresses: one address, an address with a port (the system's socket address), the
// addresses a host name resolves to, and the address utilities built on them. Only IPv4 is used.

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>

#include "kitbase/gen/ltypes.h"

struct ifaddrs;

// All ones: "no address".
#define LIPADDRESS_NONE 0xFFFFFFFFu
// The most addresses a look-up keeps.
#define LIPADDRESS_MAXHOSTS 4

class LIPAddress {
public:
    LIPAddress() = default;
    explicit LIPAddress(uint32_t networkOrder) : addr(networkOrder) {}

    bool IsNone() const { return addr == LIPADDRESS_NONE; }
    // Dotted text into a buffer of at least 16 bytes.
    const char* GetText(char* text) const;

    // Network byte order.
    uint32_t addr = LIPADDRESS_NONE;
};

// The system's socket address: family AF_INET, the port and the address in network order.
class LIPAddressWithPort : public sockaddr_in {
public:
    LIPAddressWithPort();
    LIPAddressWithPort(LIPAddress address, uint16_t port);

    LIPAddress GetAddress() const { return LIPAddress(sin_addr.s_addr); }
    uint16_t GetPort() const { return ntohs(sin_port); }

    // The mail exchanger of a domain for direct sending, port 25: the exchange of the MX record
    // with the lowest preference (the first of equals), else the domain itself; "name:port" is
    // taken as it stands. The name goes to exchange (LSTR bytes) when it is not null. An address
    // that cannot be found is 0.0.0.0, which no connect reaches.
    void EmailMXLookup(const char* domain, char* exchange = nullptr);
};

// The result of a look-up: up to four addresses in the order the resolver gave them.
class LIPAddressMultiHomed {
public:
    // Dotted text gives that one address without asking the resolver; a name gives the
    // resolver's IPv4 addresses (getaddrinfo, safe on any thread). Nothing known: count 0 and a
    // trace line naming the host.
    void Resolve(const char* host);

    int GetCount() const { return nCount; }
    // Entry i; an index of 4 or more is reported as an assertion failure and gives no address.
    LIPAddress GetHost(int i) const;

    int nCount = 0;
    LIPAddress hosts[LIPADDRESS_MAXHOSTS];
};

// Copies text into host (LSTR bytes) cut at its first ':' and returns the number behind the
// colon (a bare colon gives 0), or defaultPort without a colon. A number that is no port (above
// 65535) is traced and gives 0, which no connect reaches.
uint16_t SplitPortFromAddr(const char* text, char* host, uint16_t defaultPort);

// The first private IPv4 address (10/8, 169.254/16, 172.16/12, 192.168/16) of an interface that
// is up and running and neither loopback nor point-to-point, as four bytes in network order;
// false and 0.0.0.0 when there is none or the list cannot be read.
bool GetLocalHostPrivateIP(unsigned char* address);

// Where the interface list comes from (getifaddrs and freeifaddrs); tests hand in their own.
typedef int (*LInterfaceListFunction)(struct ifaddrs** list);
typedef void (*LInterfaceListFreeFunction)(struct ifaddrs* list);
extern LInterfaceListFunction gpfnLGetInterfaceList;
extern LInterfaceListFreeFunction gpfnLFreeInterfaceList;
