/*
 * Opens a resizable dialog whose size arrives in character units, either modally or as a floating
 * panel. Both openers first look for a live window, then build a new one through Create, and only
 * then enter the run call, which needs the finished window. OpenModeless sets bCreateAsPanel on
 * its way, and Close reads that flag to pick the result code.
 */
#include "kitbase/mac/lresizabledialog.h"

#include "kitbase/gen/ldebug.h"
#include "platform/appkit/window.h"

namespace {

// Adding 0.5 before truncation rounds non-negative sizes to the nearest pixel: 412.4 gives 412 and
// 412.5 gives 413.
int Round(double value)
{
    return (int)(value + 0.5);
}

constexpr unsigned kModalStyle =
    appkit::kWindowStyleTitled | appkit::kWindowStyleClosable | appkit::kWindowStyleResizable;
constexpr unsigned kModelessStyle = kModalStyle | appkit::kWindowStyleMiniaturizable;

} // namespace

LResizableDialog::LResizableDialog()
{
    LDebug::Log("LResizableDialog::LResizableDialog", false);
}

void LResizableDialog::Close()
{
    LMacWindow::Close(bCreateAsPanel ? IDOK : IDCANCEL);
}

bool LResizableDialog::Create(const char* name, int width, int height, int minWidth, int minHeight,
                              unsigned styleMask, bool panel)
{
    if (!CreateCocoaWindow(Round(width * charWidthPixels), Round(height * charHeightPixels), styleMask, panel,
                           nullptr))
        return false;
    // The key handler and the character units are set up on a window that exists; when creation
    // fails, neither is touched.
    InitKeyHandler(*this);
    ResizableInitCharUnits(*this, name, width, height, minWidth, minHeight);
    return true;
}

bool LResizableDialog::Open(LWindowHandle parent, const char* name, int width, int height, int minWidth,
                            int minHeight, int unused1, int unused2)
{
    (void)unused1;
    (void)unused2;
    LDebug::Log("LResizableDialog::Open", false);
    // A second run would build the controls twice.
    if (IsWindowValid()) {
        ShowWindow(true);
        // False here means that no new run was started; the existing window is just shown again.
        return false;
    }
    if (!Create(name, width, height, minWidth, minHeight, kModalStyle, false))
        return false;
    return RunModal(GetThisProperty(parent), LCocoaDialogCenterOnScreen);
}

bool LResizableDialog::OpenModeless(LWindowHandle parent, const char* name, int width, int height, int minWidth,
                                    int minHeight, int unused)
{
    (void)unused;
    LDebug::Log("LResizableDialog::OpenModeless", false);
    if (IsWindowValid()) {
        ShowWindow(true);
        return false;
    }
    // Set before Create, so that a Close during the build already reports the panel's result.
    bCreateAsPanel = true;
    if (!Create(name, width, height, minWidth, minHeight, kModelessStyle, true))
        return false;
    return RunFloating(GetThisProperty(parent), LCocoaDialogCenterOnScreen, true);
}
