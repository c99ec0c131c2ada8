#include "setdlg.h"

#include "kitbase/gen/ldebug.h"

bool SetDlg(LWindowHandle parent)
{
    (void)parent;
    LTRACEPF("not available yet");
    return false;
}
