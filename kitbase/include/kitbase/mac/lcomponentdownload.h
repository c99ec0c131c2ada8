#pragma once
// Getting an on-demand component for a window: the installed one, or one downloaded and installed
// now under a progress window ("Instalación bajo demanda") over the parent.

#include "kitbase/mac/lcocoawindow.h"

// True with path (LSTR) = the component's path when it is available afterwards.
bool LComponentGetPathDownload(const char* key, char* path, LWindowHandle parent);
