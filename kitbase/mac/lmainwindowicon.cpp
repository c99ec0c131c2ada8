// The program's icon and its state badge.
#include <cstdio>

#include "kitbase/gen/ldebug.h"
#include "kitbase/mac/lmainwindow.h"

void LMainWindow::SetIconState(int state)
{
    char text[260];
    snprintf(text, sizeof text, "%d", state);
    SetDockIconBadgeBottomRight(text);
}

void LMainWindow::SetDockIconBadgeBottomRight(const char* image)
{
    LTRACEPF("%s", image ? image : "");
}
