// The window layer may include its own kind and everything below it.
#include "kitbase/gui/ldebugliveviewwindow.h"
#include "kitbase/mac/lalert.h"
#include "kitbase/mac/lsoundrecorddevice.h"
#include "kitbase/snd/lsamples.h"
#include "platform/appkit/window.h"
