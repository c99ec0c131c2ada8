// The player the program uses: one instantiation, compiled here once so that its errors show
// with the library.
#include "kitbase/mac/lsoundplayer.h"

template class LSoundPlayerTemplate<LSoundPlayerLLCA>;
