#include "kitbase/mac/ltoolbarsharelink.h"

#include <cstdio>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/ltypes.h"
#include "kitbase/halvex/lhalvexwebpage.h"
#include "kitbase/mac/lmainwindow.h"
#include "kitbase/mac/lworkspace.h"

bool LToolBarShareLinkBarOrButton::HandleCommand(LMainWindow& window, int command)
{
    const char* format = nullptr;
    switch (command) {
    case kShareMenuCommand:
        window.ShowShareLinkButtonMenu();
        return true;
    case kShareFacebookCommand:
        format = "https://www.facebook.com/sharer/sharer.php?u=%s";
        break;
    case kShareTwitterCommand:
        format = "https://twitter.com/intent/tweet?url=%s";
        break;
    case kShareLinkedInCommand:
        format = "https://www.linkedin.com/shareArticle?mini=true&url=%s&title=Halvex+Software";
        break;
    case kShareLikeMakerCommand:
        LOpenWebPage(LMAKER_FACEBOOK_PAGE);
        return true;
    default:
        return false;
    }
    char address[LSTR];
    snprintf(address, sizeof(address), format, window.EncodedProductAddress());
    LOpenWebPage(address);
    return true;
}
