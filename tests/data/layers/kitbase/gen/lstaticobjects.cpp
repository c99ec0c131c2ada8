// The one unit that may know every layer.
#include "kitbase/gui/ldebugliveviewwindow.h"
#include "kitbase/mac/lalert.h"
