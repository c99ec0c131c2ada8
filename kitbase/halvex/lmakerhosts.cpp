#include "kitbase/halvex/lmakerhosts.h"

#include <cstring>
#include <initializer_list>
#include <strings.h>

LMakerHosts gLMakerHosts = {
    "www.halvexsoftware.com",
    "www.halvexsoftware.com",
    "www.halvexsoftware.com",
    LPRODUCT_WEBSITE,
};

bool LMakerHostsIsMakerAddress(const char* url)
{
    static const char kScheme[] = "https://";
    if (!url || strncasecmp(url, kScheme, sizeof(kScheme) - 1) != 0)
        return false;
    for (const char* c = url; *c; c++)
        if ((unsigned char)*c <= ' ' || *c == 0x7f || *c == '\\')
            return false;
    const char* host = url + sizeof(kScheme) - 1;
    const size_t length = strcspn(host, "/?#");
    for (const char* known : {gLMakerHosts.versionHost, gLMakerHosts.helpHost, gLMakerHosts.mainSite,
                              gLMakerHosts.secondSite}) {
        if (known && strlen(known) == length && strncasecmp(host, known, length) == 0)
            return true;
    }
    return false;
}
