/*
 * Puts an AppKit progress indicator into a window as a control and gives LMacWindow the operations
 * that drive it. AddProgressBar stores the control ID as the view's tag, the later calls look the
 * bar up by that ID through BarOf, and they do nothing when it yields null.
 */
#include "kitbase/mac/lcocoaprogressbarimpl.h"

#include "kitbase/gen/ldebug.h"
#include "kitbase/mac/lcocoaviewbase.h"
#include "kitbase/mac/lcocoawindow.h"

LCocoaProgressBarImpl::LCocoaProgressBarImpl(const appkit::Rect& rect) : appkit::ProgressIndicator(rect)
{
    SetIndeterminate(false);
}

void LCocoaProgressBarImpl::enableIndeterminate(bool on)
{
    SetIndeterminate(on);
    if (on)
        StartAnimation();
    else
        StopAnimation();
}

void LCocoaProgressBarImpl::MouseDown(const appkit::Event& event)
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "%s", "");
    // A press on the bar first takes the focus from an edit control, then goes on to the
    // indicator.
    LViewLoseEditControlFocus(this);
    appkit::ProgressIndicator::MouseDown(event);
}

void LCocoaProgressBarImpl::RightMouseDown(const appkit::Event& event)
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "%s", "");
    LViewLoseEditControlFocus(this);
    appkit::ProgressIndicator::RightMouseDown(event);
}

// ---- the window's operations

namespace {

LCocoaProgressBarImpl* BarOf(const LMacWindow& window, int cid)
{
    return dynamic_cast<LCocoaProgressBarImpl*>(LMacWindow::GetControlHandle(window.hwndDlg, cid));
}

} // namespace

void LMacWindow::AddProgressBar(int cid)
{
    LDebug::LogPrettyFunctionF("void LMacWindow::AddProgressBar(LCocoaWindow::cid)", false, "%s", "");
    auto* bar = new LCocoaProgressBarImpl(appkit::MakeRect(0, -300, 500, 30));
    bar->SetTag(cid);
    if (hwndDlg)
        hwndDlg->AddSubview(bar);
    // The dialog keeps its own reference to a subview, so this gives up the one from new; without
    // hwndDlg the bar is freed here.
    bar->Release();
}

void LMacWindow::PBSetProgress(int cid, double fraction)
{
    // Callers pass 0 to 1, while the indicator's default range is 0 to 100: 0.25 is set as 25.
    if (LCocoaProgressBarImpl* bar = BarOf(*this, cid))
        bar->SetDoubleValue(fraction * 100);
}

void LMacWindow::PBSetProgressIndeterminateOn(int cid)
{
    LDebug::LogPrettyFunctionF("void LMacWindow::PBSetProgressIndeterminateOn(LCocoaWindow::cid)", false, "%s", "");
    if (LCocoaProgressBarImpl* bar = BarOf(*this, cid))
        bar->enableIndeterminate(true);
}

void LMacWindow::PBSetProgressIndeterminateOff(int cid)
{
    LDebug::LogPrettyFunctionF("void LMacWindow::PBSetProgressIndeterminateOff(LCocoaWindow::cid)", false, "%s", "");
    if (LCocoaProgressBarImpl* bar = BarOf(*this, cid))
        bar->enableIndeterminate(false);
}
