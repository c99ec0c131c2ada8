/*
 * Splits the protocol off a URL and checks a URL's form by hand, without any network access. The
 * validity check takes the protocol first, then host, optional port and path, and logs the reason
 * at the first part that fails.
 */
#include "kitbase/net/lurl.h"

#include <cstring>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/ltypes.h"

// The buffer must hold LSTR bytes, as a longer protocol is cut to LSTR - 1 plus the terminator.
// Without "://" the whole text is copied.
void LURLGetProtocol(char* protocol, const char* url)
{
    if (!url)
        url = "";
    const char* end = strstr(url, "://");
    size_t n = end ? size_t(end - url) : strlen(url);
    if (n > LSTR - 1)
        n = LSTR - 1;
    memcpy(protocol, url, n);
    protocol[n] = 0;
}

namespace {

bool IsPathCharacter(unsigned char c)
{
    // The range from '(' to ';' also takes in the digits and "*+,-./:". Spaces, quotes, '#' and
    // bytes above 127 are refused.
    return c == '!' || c == '$' || c == '%' || c == '&' || (c >= '(' && c <= ';') || c == '=' || c == '?' ||
           c == '@' || (c >= 'A' && c <= 'Z') || c == '_' || (c >= 'a' && c <= 'z');
}

} // namespace

bool LURLIsValid(const char* url)
{
    if (!url)
        url = "";
    char protocol[LSTR];
    LURLGetProtocol(protocol, url);
    if (!protocol[0]) {
        LDebug::Log("LURLIsValid no protocol: ", url, false);
        return false;
    }
    const char* separator = strstr(url, "://");
    const char* host = separator ? separator + 3 : nullptr;
    size_t hostLength = host ? strcspn(host, "/:") : 0;
    if (hostLength == 0) {
        LDebug::Log("LURLIsValid no host: ", url, false);
        return false;
    }
    const char* after = host + hostLength;
    if (*after == ':') {
        const char* port = after + 1;
        size_t portLength = strcspn(port, "/");
        if (portLength == 0) {
            LDebug::Log("LURLIsValid empty port: ", url, false);
            return false;
        }
        for (size_t i = 0; i < portLength; i++)
            if (port[i] < '0' || port[i] > '9') {
                LDebug::Log("LURLIsValid port not a number: ", url, false);
                return false;
            }
        after = port + portLength;
    }
    if (*after == '/') {
        for (const unsigned char* c = (const unsigned char*)after + 1; *c; c++)
            if (!IsPathCharacter(*c)) {
                LDebug::Log("LURLIsValid invalid character in the path: ", url, false);
                return false;
            }
    }
    return true;
}
