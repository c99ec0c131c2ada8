#include "kitbase/mac/ltoolbar.h"

#include "platform/appkit/view.h"
#include "platform/appkit/window.h"

int LToolBar::GetToolBarHeight(LWindowHandle view)
{
    if (!view)
        return 0;
    appkit::Window* window = view->GetWindow();
    if (!window || window->ContentView() != view || window->ToolbarHeight() <= 0)
        return 0;
    LWindow* owner = LCocoaWindow::GetThisProperty(view);
    double scale = owner ? owner->GetBackingScaleFactor() : window->BackingScaleFactor();
    appkit::Rect content = window->ContentRectForFrameRect(window->Frame());
    return (int)((content.size.height - view->Frame().size.height) * scale);
}
