// The window layer may include its own kind.
#include "kitbase/gui/ldebugliveviewwindow.h"
#include "kitbase/mac/lalert.h"
