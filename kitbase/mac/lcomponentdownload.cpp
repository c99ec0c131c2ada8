/*
 * Looks up an installed component's path and, if that fails, runs a download and install job in a
 * progress dialog, returning true only if it completes.
 */
#include "kitbase/mac/lcomponentdownload.h"

#include "kitbase/gen/ldebug.h"
#include "kitbase/halvex/lcomponent.h"
#include "kitbase/halvex/lcomponentinstall.h"
#include "kitbase/mac/lprogressdialog.h"

bool LComponentGetPathDownload(const char* key, char* path, LWindowHandle parent)
{
    if (LComponentIsComponentInstalled(key, path))
        return true;
    path[0] = 0;
    LProcessDownloadAndInstallComponent job{key, path};
    return ProcessRunAsDialog(parent, "Instalación bajo demanda", job) == LPROCESS_COMPLETE;
}
