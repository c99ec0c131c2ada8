/*
 * Builds native dialog windows from generated descriptions or blank sizes and runs them, modally
 * for LDialog and as floating panels for LModelessDialog. Opening goes through CreateFromLXA,
 * which makes the window, has its controls generated and places the button row, and then through
 * Run. The panel flag set by the LModelessDialog constructor has to be in place before the window
 * is created, since creation reads it. Closing a modeless dialog first switches off its automatic
 * closing.
 */
#include "kitbase/mac/ldialog.h"

#include "kitbase/gen/ldebug.h"
#include "kitbase/mac/lcocoawindowimpl.h"
#include "platform/appkit/window.h"

namespace {

constexpr unsigned kDialogStyleMask = appkit::kWindowStyleTitled | appkit::kWindowStyleClosable;

// Adds a half and truncates, so it rounds to nearest for values from zero up: 19.68 gives 20 and
// 15.04 gives 15.
int Round(double value)
{
    return (int)(value + 0.5);
}

} // namespace

// ---- LDialog

LDialog::LDialog() {}

LDialog::~LDialog()
{
    // This runs after ~LModelessDialog, which may already have closed the window, hence the
    // validity test.
    if (bCreateAsPanel && IsWindowValid())
        DestroyCommon();
}

bool LDialog::Run(LWindow* parent, LCocoaDialogCenterMode mode)
{
    return RunModal(parent, mode);
}

bool LDialog::Open(LWindowHandle parent, const OpenGenData& data)
{
    LTRACEPF("%s", data.szCaption);
    // An open dialog is only brought back: running it again would build its controls twice.
    if (IsWindowValid()) {
        CreateFromLXA(data);
        // False because no new run took place; the window is only centred and shown again.
        return false;
    }
    CreateFromLXA(data);
    return Run(GetThisProperty(parent), LCocoaDialogCenterOnScreen);
}

bool LDialog::CreateFromLXA(const OpenGenData& data)
{
    if (IsWindowValid()) {
        // An existing window keeps its size, caption and controls; data is not read on this path.
        CenterToParent();
        ShowWindow(true);
        return true;
    }
    double scale = GetBackingScaleFactor(hwndDlg);
    int width = (int)(scale * data.width);
    int height = (int)(scale * data.height);
    CreateCocoaWindow(width, height, kDialogStyleMask, bCreateAsPanel, nullptr);
    SetCaption(data.szCaption);
    SetWindowCloseButton(data.bCloseButton);
    if (data.pfnGenerate)
        data.pfnGenerate(*this, 0, 0, true);
    // Comes after pfnGenerate because only buttons that already exist are found and moved.
    LayoutOkCancelHelp(0, 0, width, height);
    return true;
}

bool LDialog::OpenBlankNonResizable(LWindowHandle parent, int width, int height)
{
    LTRACEPF("LDialog::OpenBlankNonResizable");
    // Each unit is two points.
    double scale = GetBackingScaleFactor(hwndDlg);
    // With a scale of 2, a width of 100 units gives 2 * 2 * 100 = 400 pixels.
    return RunBlank(parent, (int)(scale * 2 * width), (int)(scale * 2 * height));
}

bool LDialog::OpenBlankNonResizable(LWindowHandle parent, float width, float height)
{
    // The float overload measures in character cells, not units: 40 cells of 7.5 pixels give 300.
    return RunBlank(parent, (int)(width * charWidthPixels + 0.5f), (int)(height * charHeightPixels + 0.5f));
}

bool LDialog::RunBlank(LWindowHandle parent, int widthPixels, int heightPixels)
{
    CreateCocoaWindow(widthPixels, heightPixels, kDialogStyleMask, bCreateAsPanel, nullptr);
    return Run(GetThisProperty(parent), LCocoaDialogCenterOnScreen);
}

// ---- The standard button row

void LMacWindow::LayoutOkCancelHelp(int x, int y, int width, int height)
{
    float cw = charWidthPixels;
    float ch = charHeightPixels;
    int buttonHeight = Round(1.23 * ch);
    // With ch = 16 and a height of 300 at y = 0, the buttons are 20 high, the bottom margin is 15
    // and the row starts at 265.
    int rowTop = y + height - buttonHeight - Round(0.94 * ch);
    if (GetControlHandle(hwndDlg, IDHELP))
        MoveControlPixels(IDHELP, x + Round(2 * cw), rowTop, buttonHeight, buttonHeight);
    // The right margin is measured from the width alone, whatever x is.
    int right = width - Round(2 * cw);
    if (GetControlHandle(hwndDlg, IDOK)) {
        int okWidth = MeasureOkButtonWidthPixels();
        // The row fills from the right: with width 400, cw = 8 and an OK 80 wide, OK starts at 304
        // and Cancel ends at 294. Without an OK button, Cancel takes the right edge itself.
        right -= okWidth;
        MoveControlPixels(IDOK, right, rowTop, okWidth, buttonHeight);
        right -= Round(1.25 * cw);
    }
    if (GetControlHandle(hwndDlg, IDCANCEL)) {
        int cancelWidth = MeasureCancelButtonWidthPixels();
        MoveControlPixels(IDCANCEL, right - cancelWidth, rowTop, cancelWidth, buttonHeight);
    }
}

// ---- LModelessDialog

LModelessDialog::LModelessDialog()
{
    LTRACEPF("LModelessDialog::LModelessDialog()");
    bCreateAsPanel = true;
}

LModelessDialog::~LModelessDialog()
{
    LDebug::LogPrettyFunctionF("virtual LModelessDialog::~LModelessDialog()", false, "%s", "");
    // In a destructor this reaches the Close of this class, even if a subclass has its own.
    if (IsWindowValid())
        Close(IDOK);
}

void LModelessDialog::SetAutoCloseOnFocusLost(bool autoClose)
{
    LTRACEPF("bAutoClose = %s", autoClose ? "true" : "false");
    bAutoClose = autoClose;
    // The cast gives null when there is no window or it is not a panel; then only the flag is
    // kept.
    if (auto* panel = dynamic_cast<LCocoaPanelImpl*>(wndw)) {
        panel->setWorksWhenModal(autoClose);
        panel->SetLevel(appkit::kFloatingWindowLevel);
        panel->setAutoCloseOnFocusLost(autoClose);
    }
}

void LModelessDialog::Close(int result)
{
    LTRACEPF("Result: %d", result);
    if (!hwndDlg)
        return;
    // Cleared first, so that a deactivation arriving during the close returns early from
    // EvDeactivate and does not close a second time.
    SetAutoCloseOnFocusLost(false);
    LMacWindow::Close(result);
}

void LModelessDialog::Close()
{
    Close(IDCANCEL);
}

void LModelessDialog::EvDeactivate()
{
    LTRACEPF("%s", "");
    if (!bAutoClose)
        return;
    // A field being edited keeps what was typed.
    if (wndw)
        wndw->MakeFirstResponder(nullptr);
    ShowWindow(false);
    Close();
}

bool LModelessDialog::Run(LWindow* parent, LCocoaDialogCenterMode mode)
{
    LTRACEPF("%s", "");
    return RunFloating(parent, mode, bShowOnRun);
}
