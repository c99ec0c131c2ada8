#include "kitbase/halvex/lhelppage.h"

#include <cctype>
#include <cstring>

#include "kitbase/gen/ldebug.h"

void LOpenHelpPage(LWindowHandle view, const char* page)
{
    (void)view;
    if (!page)
        return;
    bool lowerCase = true;
    for (const char* c = page; *c; c++)
        if (isupper((unsigned char)*c))
            lowerCase = false;
    if (strstr(page, ".html") || !lowerCase)
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true, "Invalid help page name: %s", page);
    // The help files ship with the application's resources, which are not assembled yet.
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "%s", page);
}
