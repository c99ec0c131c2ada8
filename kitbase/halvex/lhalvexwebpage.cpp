#include "kitbase/halvex/lhalvexwebpage.h"

#include <cstdio>
#include <cstring>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lproductinfo.h"
#include "kitbase/gen/ltypes.h"
#include "kitbase/halvex/lmakerhosts.h"
#include "kitbase/mac/lworkspace.h"

void LOpenHalvexWebPage(const char* page)
{
    if (!page || !page[0])
        return;
    char address[LSTR];
    if (page[0] == '+')
        snprintf(address, sizeof(address), "https://%s/%s.html", gLMakerHosts.mainSite, page + 1);
    else if (strcmp(page, "es/index") == 0)
        snprintf(address, sizeof(address), "https://%s/es/index.html", gLMakerHosts.mainSite);
    else
        snprintf(address, sizeof(address), "https://%s/%s.html", gLMakerHosts.secondSite, page);
    LOpenWebPage(address);
}

void LHalvexSuiteLaunch(LWindowHandle view, const char* tab)
{
    (void)view;
    LTRACEPF("%s", tab ? tab : "");
}
