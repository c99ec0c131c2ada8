/*
 * Tells whether the process may use accessibility: before macOS 10.14 the answer is yes without
 * asking, later the system's trust check decides.
 */
#include "kitbase/mac/laccessibility.h"

#include "kitbase/gen/ldebug.h"
#include "kitbase/mac/lsystemversion.h"
#include "platform/appkit/accessibility.h"

// The answer is for the whole process, so the view plays no part.
bool LTurnOnAssistiveDevices(LWindowHandle view)
{
    (void)view;
    return appkit::IsProcessTrustedForAccessibility(true);
}

bool IsAccessibilityAllowed(LWindowHandle view)
{
    if (!LIsSystemVersion1014OrLater())
        return true;
    if (LTurnOnAssistiveDevices(view)) {
        LDebug::Log("AssistiveDevices is allowed", false);
        return true;
    }
    LDebug::Log("Accessibility is not allowed", false);
    return false;
}
