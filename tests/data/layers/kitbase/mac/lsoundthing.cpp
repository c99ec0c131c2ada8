// An audio file of kitbase/mac: it may use the wire contract, not the windows.
#include "kitbase/mac/lcocoawindow.h"
#include "kitbase/halvex/lcomponent.h"
#include "lvadframe.h"
#include "lsoundthing.h"
