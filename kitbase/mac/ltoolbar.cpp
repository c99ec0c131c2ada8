#include "kitbase/mac/ltoolbar.h"

#include "platform/appkit/view.h"
#include "platform/appkit/window.h"

int LToolBar::GetToolBarHeight(LWindowHandle view)
{
    appkit::Window* window = view ? view->GetWindow() : nullptr;
    if (!window || window->ContentView() != view || !window->HasVisibleToolbar())
        return 0;
    double content = window->ContentRectForFrameRect(window->Frame()).size.height;
    return (int)((content - view->Frame().size.height) * LMacWindow::GetBackingScaleFactor(view));
}
