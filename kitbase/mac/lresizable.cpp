#include "kitbase/mac/lresizable.h"

#include "kitbase/gen/ldebug.h"
#include "kitbase/mac/lcocoawindow.h"
#include "platform/appkit/screen.h"
#include "platform/appkit/window.h"

namespace {

int Round(double value)
{
    return (int)(value + 0.5);
}

} // namespace

LResizable::LResizable()
{
    LDebug::Log("LResizable::LResizable()", false);
}

void LResizable::ResizableInitCharUnits(LWindow& window, const char* name, int width, int height, int minWidth,
                                        int minHeight)
{
    LDebug::Log("LResizable::ResizableInitCharUnits", false);
    LDebug::Log("LResizable::ResizableInitCommon", false);
    float cw = window.charWidthPixels;
    float ch = window.charHeightPixels;
    pThis = LCocoaWindow::GetThisProperty(window.hwndDlg);
    if (pThis) {
        pThis->ResizableHandlerSet(this);
        pThis->MinimumSizeSet(Round(cw * minWidth), Round(ch * minHeight));
    } else {
        LDebug::Log("LResizable::ResizableInitCommon this property has not been set for resizable window", true);
    }
    window.WindowSizeSettingsRestore(name, Round(width * cw), Round(height * ch), Round(minWidth * cw),
                                     Round(minHeight * ch), false);
}

void LResizable::RelayoutControls(LWindow& window)
{
    LTRACEPF("%s", "");
    if (!window.bInitialised || !window.IsWindowValid())
        return;
    if (appkit::Window* cocoa = window.wndw) {
        appkit::Rect frame = cocoa->Frame();
        appkit::Screen screen;
        if (cocoa->GetScreen(screen))
            frame = appkit::Window::ConstrainFrameRect(frame, screen);
        double scale = cocoa->BackingScaleFactor();
        cocoa->SetFrame(appkit::BackingAlignedRect(frame, scale < 1 ? 1 : scale, appkit::kAlignAllEdgesInward), true);
    }
    int width = 0;
    int height = 0;
    window.GetClientSize(width, height);
    window.bCanLaunchModal = false;
    LayoutControls(width, height);
    window.bCanLaunchModal = true;
}
