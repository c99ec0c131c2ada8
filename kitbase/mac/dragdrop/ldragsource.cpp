#include "kitbase/mac/ldragsource.h"

#include "kitbase/gen/ldebug.h"

void LDragSource::EvDraggingEnded(appkit::DraggingSession* ended)
{
    if (session && ended != session) {
        LDEBUGPF("Different drag session");
        return;
    }
    session = nullptr;
}
