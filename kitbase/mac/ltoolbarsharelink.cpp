/*
 * Carries out the share menu's commands by showing the menu or opening a web page, and reports
 * whether the command was one of its own. Facebook and LinkedIn sharing only choose a format,
 * which the common end fills in; the other cases finish by themselves.
 */
#include "kitbase/mac/ltoolbarsharelink.h"

#include <cstdio>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lprintf.h"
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
    case kShareTwitterCommand: {
        // The message and the address make one status text.
        char status[2048];
        // Here %U takes a string, which standard printf does not do, so snprintf cannot replace
        // this call.
        tplsnprintf(status, sizeof(status), "https://twitter.com/intent/tweet?text=%U%s",
                    "Acabo de descargar Kelvaro, grabadora de audio del sistema. Pruébelo aquí: ",
                    window.EncodedProductAddress());
        LOpenWebPage(status);
        return true;
    }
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
    // Exactly one argument is passed, so each format above must hold a single %s.
    snprintf(address, sizeof(address), format, window.EncodedProductAddress());
    LOpenWebPage(address);
    return true;
}
