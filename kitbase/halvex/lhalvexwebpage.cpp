#include "kitbase/halvex/lhalvexwebpage.h"

#include <cstdio>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lproductinfo.h"
#include "kitbase/gen/ltypes.h"
#include "kitbase/mac/lworkspace.h"

void LOpenHalvexWebPage(const char* page)
{
    if (!page || !page[0])
        return;
    char address[LSTR];
    if (page[0] == '+')
        snprintf(address, sizeof(address), "https://" LMAKER_WEBSITE "/%s.html", page + 1);
    else
        snprintf(address, sizeof(address), "https://" LPRODUCT_WEBSITE "/kelvaro/%s.html", page);
    LOpenWebPage(address);
}

void LHalvexSuiteLaunch(LWindowHandle view, const char* tab)
{
    (void)view;
    LTRACEPF("%s", tab ? tab : "");
}
