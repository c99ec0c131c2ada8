// A foundation file that reaches up into the layers above it.
#include "kitbase/gen/ldebug.h"
#include "kitbase/gui/ldebugliveviewwindow.h"
#include "../snd/lsoundcache.h"
  #  include <kitbase/mac/lprogressdialog.h>
#include "kitbase/mac/lusersettings.h"
#include "kitbase/mac/lmonitorinfo.h"
#include "platform/appkit/alert.h"
#include "platform/iokit/machine.h"
#include "lvadframe.h"
#include <vector>
