/*
 * Supplies the maker's host names and tells whether an https address leads to one of them. The
 * test asks the same getters for their current answers, so a host changed in the settings changes
 * the test too.
 */
#include "kitbase/halvex/lmakerhosts.h"

#include <cstring>
#include <strings.h>

#include "kitbase/gen/lproductinfo.h"
#include "kitbase/gen/ltypes.h"
#include "kitbase/halvex/lcomponentinstall.h"
#include "kitbase/mac/lusersettings.h"

void LMakerGetVersionHost(char* host)
{
    LComponentGetVersionHost(host);
}

void LMakerGetHelpHost(char* host)
{
    LUserSettingGetString(LMAKER_HOST_SECTION, LMAKER_HELP_HOST_ITEM, "www.halvexsoftware.com", host);
}

void LMakerGetMainSite(char* host)
{
    LUserSettingGetString(LMAKER_HOST_SECTION, LMAKER_MAIN_SITE_ITEM, "www.halvexsoftware.com", host);
}

void LMakerGetSecondSite(char* host)
{
    LUserSettingGetString(LMAKER_HOST_SECTION, LMAKER_SECOND_SITE_ITEM, LPRODUCT_WEBSITE, host);
}

bool LMakerHostsIsMakerAddress(const char* url)
{
    static const char kScheme[] = "https://";
    if (!url || strncasecmp(url, kScheme, sizeof(kScheme) - 1) != 0)
        return false;
    for (const char* c = url; *c; c++)
        if ((unsigned char)*c <= ' ' || *c == 0x7f || *c == '\\')
            return false;
    const char* host = url + sizeof(kScheme) - 1;
    // The host ends at the first slash, question mark or number sign, so a port or user name
    // counts as part of it in the comparison.
    const size_t length = strcspn(host, "/?#");
    void (*const getters[])(char*) = {LMakerGetVersionHost, LMakerGetHelpHost, LMakerGetMainSite, LMakerGetSecondSite};
    for (auto get : getters) {
        char known[LSTR] = "";
        get(known);
        // Without the equal lengths, a host that is only the beginning of a known one would match.
        if (known[0] && strlen(known) == length && strncasecmp(host, known, length) == 0)
            return true;
    }
    return false;
}
