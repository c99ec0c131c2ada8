#include "kitbase/net/lipaddress.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lstringprimitives.h"

LInterfaceListFunction gpfnLGetInterfaceList = getifaddrs;
LInterfaceListFreeFunction gpfnLFreeInterfaceList = freeifaddrs;

const char* LIPAddress::GetText(char* text) const
{
    struct in_addr in;
    in.s_addr = addr;
    if (!inet_ntop(AF_INET, &in, text, INET_ADDRSTRLEN))
        text[0] = 0;
    return text;
}

LIPAddressWithPort::LIPAddressWithPort() : LIPAddressWithPort(LIPAddress(), 0) {}

LIPAddressWithPort::LIPAddressWithPort(LIPAddress address, uint16_t port)
{
    memset(static_cast<sockaddr_in*>(this), 0, sizeof(sockaddr_in));
    sin_family = AF_INET;
    sin_port = htons(port);
    sin_addr.s_addr = address.addr;
}

void LIPAddressMultiHomed::Resolve(const char* host)
{
    nCount = 0;
    if (!host) {
        LDebug::Log("LIPAddressMultiHomed::Resolve no host", false);
        return;
    }
    struct in_addr dotted;
    if (inet_pton(AF_INET, host, &dotted) == 1) {
        hosts[0] = LIPAddress(dotted.s_addr);
        nCount = 1;
        return;
    }
    struct addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    // One entry per address, not one per socket type.
    hints.ai_socktype = SOCK_STREAM;
    struct addrinfo* list = nullptr;
    int error = host[0] ? getaddrinfo(host, nullptr, &hints, &list) : EAI_NONAME;
    if (error != 0) {
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "cannot resolve host \"%s\": %s", host,
                                   gai_strerror(error));
        return;
    }
    for (struct addrinfo* a = list; a && nCount < LIPADDRESS_MAXHOSTS; a = a->ai_next) {
        if (a->ai_family != AF_INET || !a->ai_addr || a->ai_addrlen < sizeof(sockaddr_in))
            continue;
        hosts[nCount++] = LIPAddress(reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr);
    }
    freeaddrinfo(list);
    if (nCount == 0)
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "no IPv4 address for host \"%s\"", host);
}

LIPAddress LIPAddressMultiHomed::GetHost(int i) const
{
    if (i < 0 || i >= LIPADDRESS_MAXHOSTS) {
        LDebug::LogAssertFunction(__PRETTY_FUNCTION__, "i < 4", __FILE__, __LINE__);
        return LIPAddress();
    }
    return hosts[i];
}

uint16_t SplitPortFromAddr(const char* text, char* host, uint16_t defaultPort)
{
    tstrlcpy(host, text ? text : "", LSTR);
    char* colon = strchr(host, ':');
    if (!colon)
        return defaultPort;
    *colon = 0;
    const char* digits = colon + 1;
    errno = 0;
    char* end = nullptr;
    unsigned long port = strtoul(digits, &end, 10);
    if (errno != 0 || port > 65535) {
        // A wrapped number would dial another port; 0 is refused.
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "\"%s\" is no port", digits);
        return 0;
    }
    return (uint16_t)port;
}

namespace {

bool IsPrivate(uint32_t hostOrder)
{
    return (hostOrder >> 24) == 10 || (hostOrder >> 16) == 0xA9FE || (hostOrder >> 20) == 0xAC1 ||
           (hostOrder >> 16) == 0xC0A8;
}

} // namespace

bool GetLocalHostPrivateIP(unsigned char* address)
{
    memset(address, 0, 4);
    struct ifaddrs* list = nullptr;
    if (gpfnLGetInterfaceList(&list) != 0) {
        LDebug::Log("GetLocalHostIP getifaddrs FAILED, returning false", false);
        return false;
    }
    bool found = false;
    for (struct ifaddrs* i = list; i && !found; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET)
            continue;
        const unsigned flags = i->ifa_flags;
        if (!(flags & IFF_UP) || !(flags & IFF_RUNNING) || (flags & IFF_LOOPBACK) || (flags & IFF_POINTOPOINT))
            continue;
        const uint32_t a = reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr;
        if (IsPrivate(ntohl(a))) {
            memcpy(address, &a, 4);
            found = true;
        }
    }
    if (list)
        gpfnLFreeInterfaceList(list);
    return found;
}
