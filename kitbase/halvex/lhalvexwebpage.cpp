/*
 * Builds an https address from a short page name and opens it; a leading "+" or the name
 * "es/index" selects the main site, other names the second site.
 */
#include "kitbase/halvex/lhalvexwebpage.h"

#include <cstdio>
#include <cstring>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lprintf.h"
#include "kitbase/gen/lproductinfo.h"
#include "kitbase/gen/ltypes.h"
#include "kitbase/halvex/lmakerhosts.h"
#include "kitbase/mac/lworkspace.h"

void LOpenHalvexWebPage(const char* page)
{
    if (!page || !page[0])
        return;
    char site[LSTR];
    char address[LSTR];
    // The "+" is only a marker: "+news" becomes "/news.html" on the main site.
    if (page[0] == '+') {
        LMakerGetMainSite(site);
        tplsnprintf(address, sizeof(address), "https://%s/%s.html", site, page + 1);
    } else if (strcmp(page, "es/index") == 0) {
        LMakerGetMainSite(site);
        tplsnprintf(address, sizeof(address), "https://%s/es/index.html", site);
    } else {
        LMakerGetSecondSite(site);
        tplsnprintf(address, sizeof(address), "https://%s/%s.html", site, page);
    }
    LOpenWebPage(address);
}
