#include "kitbase/halvex/lurischemehandler.h"

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lstringlong.h"
#include "kitbase/unix/lunixapp.h"

void LURISchemeHandler::Invoke(const char* url)
{
    LStringLongTemplate<char> shown;
    LUnixAppAppendURLQueryHidden(shown, url ? url : "");
    LDebug::Log("LURISchemeHandler::Invoke ", shown.c_str(), false);
}
