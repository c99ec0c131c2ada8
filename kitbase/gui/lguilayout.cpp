#include "kitbase/gui/lguilayout.h"

#include "kitbase/mac/lcocoawindow.h"

// The library's one instance, compiled once here.
template class LGUILayoutControlTemplate<LWindow>;
template class LGUILayoutSpacerTemplate<LWindow>;
template class LGUILayoutHorizontalTemplate<LWindow>;
template class LGUILayoutTableTemplate<LWindow>;
