// The mail exchanger of a domain, through the resolver library (res_nquery on a private resolver
// state, so that the optional test resolver setting touches no other thread's look-ups).
#include <arpa/inet.h>
#include <arpa/nameser.h>
#include <netinet/in.h>
#include <resolv.h>

#include <cstring>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lstringprimitives.h"
#include "kitbase/mac/lusersettings.h"
#include "kitbase/net/lemailsmtp.h"
#include "kitbase/net/lipaddress.h"

namespace {

// Points the state at the resolver of the setting, when one is set and valid.
void UseResolverSetting(struct __res_state& state)
{
    char setting[LSTR] = "";
    LUserSettingGetString(EMAIL_MX_SETTINGS_SECTION, EMAIL_MX_SETTINGS_RESOLVER, "", setting);
    if (!setting[0])
        return;
    char host[LSTR];
    const uint16_t port = SplitPortFromAddr(setting, host, 53);
    in_addr address{};
    if (port == 0 || inet_pton(AF_INET, host, &address) != 1) {
        LTRACEPF("resolver setting \"%s\" is no address, using the system's", setting);
        return;
    }
    state.nscount = 1;
    state.nsaddr_list[0].sin_family = AF_INET;
    state.nsaddr_list[0].sin_port = htons(port);
    state.nsaddr_list[0].sin_addr = address;
}

// The exchange of the MX record of lowest preference into name; false without one.
bool LowestPreferenceExchange(const char* domain, char* name)
{
    struct __res_state state;
    memset(&state, 0, sizeof state);
    if (res_ninit(&state) != 0) {
        LDebug::Log("LIPAddressWithPort::EmailMXLookup res_ninit failed", true);
        return false;
    }
    UseResolverSetting(state);
    unsigned char answer[512];
    const int length = res_nquery(&state, domain, ns_c_in, ns_t_mx, answer, sizeof answer);
    res_nclose(&state);
    if (length < 0) {
        LDebug::Log("LIPAddressWithPort::EmailMXLookup res_query failed", false);
        return false;
    }
    ns_msg message;
    if (ns_initparse(answer, length, &message) != 0) {
        LDebug::Log("LIPAddressWithPort::EmailMXLookup answer could not be parsed", true);
        return false;
    }
    bool found = false;
    unsigned best = 0;
    const int count = ns_msg_count(message, ns_s_an);
    for (int i = 0; i < count; i++) {
        ns_rr record;
        if (ns_parserr(&message, ns_s_an, i, &record) != 0)
            break;
        if (ns_rr_type(record) != ns_t_mx || ns_rr_rdlen(record) < 3) {
            LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true,
                                       "LIPAddressWithPort::EmailMXLookup unexpected RR type %d, size %d",
                                       (int)ns_rr_type(record), (int)ns_rr_rdlen(record));
            continue;
        }
        const unsigned char* data = ns_rr_rdata(record);
        const unsigned preference = ns_get16(data);
        char exchange[NS_MAXDNAME];
        if (dn_expand(ns_msg_base(message), ns_msg_end(message), data + 2, exchange, sizeof exchange) < 0)
            continue;
        // Equal preferences keep the first in the answer.
        if (!found || preference < best) {
            found = true;
            best = preference;
            tstrlcpy(name, exchange, LSTR);
        }
    }
    return found;
}

} // namespace

void LIPAddressWithPort::EmailMXLookup(const char* domain, char* exchange)
{
    char name[LSTR];
    tstrlcpy(name, domain ? domain : "", LSTR);
    uint16_t port = 25;
    char host[LSTR];
    const uint16_t given = SplitPortFromAddr(name, host, 0);
    if (strchr(name, ':') && given != 0) {
        tstrlcpy(name, host, LSTR);
        port = given;
    } else {
        // Without a record the domain itself is the exchanger.
        char query[LSTR];
        tstrlcpy(query, name, LSTR);
        LowestPreferenceExchange(query, name);
    }
    LIPAddressMultiHomed addresses;
    addresses.Resolve(name);
    const LIPAddress address = addresses.GetCount() > 0 ? addresses.GetHost(0) : LIPAddress(0);
    *this = LIPAddressWithPort(address, port);
    if (exchange)
        tstrlcpy(exchange, name, LSTR);
    char text[16];
    LTRACEPF("%s -> %s %s:%u", domain ? domain : "", name, address.GetText(text), (unsigned)port);
}
