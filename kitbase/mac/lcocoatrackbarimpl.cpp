/*
 * Connects a native slider and its value tooltip to the window that owns them. A change of the
 * slider arrives in trackBarChanged, which refreshes the tooltip and sends keyCmdTrackBarChanged;
 * the end of tracking hides the tooltip and sends keyCmdTrackBarEnd. The window's own operations
 * look the bar up by control ID and do nothing, or answer 0, when that ID is not a track bar.
 * Positions of a vertical bar are mirrored on the way in and on the way out, so both directions
 * must stay in step.
 */
#include "kitbase/mac/lcocoatrackbarimpl.h"

#include <cstdio>

#include "kitbase/gen/ldebug.h"
#include "kitbase/mac/lcocoaviewbase.h"
#include "kitbase/mac/lcocoawindow.h"
#include "kitbase/mac/lcommands.h"
#include "kitbase/mac/ltooltip.h"
#include "platform/appkit/window.h"

// ---- the cell

LCocoaSliderCellImpl::LCocoaSliderCellImpl() : sliderValueTooltip(new LCocoaTooltipImpl("", true)) {}

LCocoaSliderCellImpl::~LCocoaSliderCellImpl()
{
    // Release gives up only this cell's reference, so the tooltip is hidden first in case another
    // reference keeps it alive.
    sliderValueTooltip->hide();
    sliderValueTooltip->Release();
}

void LCocoaSliderCellImpl::stopTracking()
{
    // With the flag cleared, a later updatetooltip returns at once and cannot bring the tooltip
    // back.
    bTracking = false;
    sliderValueTooltip->hide();
}

void LCocoaSliderCellImpl::updatetooltip(LCocoaTrackBarImpl& control)
{
    if (!bTracking)
        return;
    appkit::Window* window = control.GetWindow();
    sliderValueTooltip->setParentWindow(window);
    // Hidden before the text and place change, which also leaves it hidden when the bar has no
    // window.
    sliderValueTooltip->hide();
    char text[32];
    // The cast drops the fraction, so 7.9 reads "7", the same truncation as in TBGetPosition.
    snprintf(text, sizeof text, "%ld", (long)control.DoubleValue());
    sliderValueTooltip->setText(text);
    if (!window)
        return;
    // Screen coordinates, origin at the bottom left: the knob's lower edge, centred.
    appkit::Rect onScreen = window->ConvertRectToScreen(control.ConvertRectToBase(_knobBounds));
    sliderValueTooltip->moveToPoint(appkit::Point{onScreen.origin.x + onScreen.size.width / 2, onScreen.origin.y},
                                    false);
    sliderValueTooltip->show();
}

// ---- the track bar

LCocoaTrackBarImpl::LCocoaTrackBarImpl(const appkit::Rect& rect, LWindow* window)
    : appkit::Slider(rect), pWindow(window)
{
    LTRACEPF("%s", "");
    SetNumberOfTickMarks(10);
}

void LCocoaTrackBarImpl::trackBarChanged()
{
    if (bShowToolTip)
        sliderCell.updatetooltip(*this);
    LViewSendCommandWithKey(this, keyCmdTrackBarChanged, pWindow);
}

void LCocoaTrackBarImpl::MouseDown(const appkit::Event& event)
{
    // On a disabled bar a click stops here, so an edit control keeps its focus.
    if (!IsEnabled())
        return;
    LViewLoseEditControlFocus(this);
    appkit::Slider::MouseDown(event);
}

void LCocoaTrackBarImpl::RightMouseDown(const appkit::Event& event)
{
    LViewLoseEditControlFocus(this);
    appkit::Slider::RightMouseDown(event);
}

void LCocoaTrackBarImpl::StopTracking()
{
    sliderCell.stopTracking();
    // The tracking of an enabled track bar ended: the mouse let go.
    LViewSendCommandWithKey(this, keyCmdTrackBarEnd, pWindow);
}

// ---- the window's operations

namespace {

LCocoaTrackBarImpl* TrackBarOf(const LMacWindow& window, int cid)
{
    return dynamic_cast<LCocoaTrackBarImpl*>(LMacWindow::GetControlHandle(window.hwndDlg, cid));
}

} // namespace

void LMacWindow::AddHTrackBar(int cid, const LTrackBarFlags& flags)
{
    LTRACEPF("%s", "");
    auto* trackBar = new LCocoaTrackBarImpl(appkit::MakeRect(0, -300, 500, 20), static_cast<LWindow*>(this));
    trackBar->setID(cid);
    if (flags.bToolTip)
        trackBar->setShowToolTip(true);
    if (hwndDlg)
        hwndDlg->AddSubview(trackBar);
    // Gives up the reference from new; from here on the superview keeps the bar alive.
    trackBar->Release();
}

void LMacWindow::TBSetRange(int cid, int min, int max)
{
    LTRACEPF("%s", "");
    if (LCocoaTrackBarImpl* trackBar = TrackBarOf(*this, cid)) {
        trackBar->SetMinValue(min);
        trackBar->SetMaxValue(max);
    }
}

// With a range of 0 to 100, position 30 on a vertical bar is stored as 0 + 100 - 30 = 70. The
// range enters the sum, so TBSetRange has to come before this call.
void LMacWindow::TBSetPosition(int cid, int pos)
{
    LTRACEPF("%s", "");
    LCocoaTrackBarImpl* trackBar = TrackBarOf(*this, cid);
    if (!trackBar)
        return;
    // A vertical bar counts from its top, where its maximum lies.
    if (trackBar->IsVertical())
        trackBar->SetDoubleValue((double)(long)(trackBar->MinValue() + trackBar->MaxValue() - pos));
    else
        trackBar->SetDoubleValue(pos);
}

int LMacWindow::TBGetPosition(int cid) const
{
    LTRACEPF("%s", "");
    LCocoaTrackBarImpl* trackBar = TrackBarOf(*this, cid);
    if (!trackBar)
        return 0;
    // Truncated before mirroring: on a vertical bar from 0 to 100, a value of 70.6 becomes 70 and
    // is reported as 30.
    const long value = (long)trackBar->DoubleValue();
    if (trackBar->IsVertical())
        return (int)(long)(trackBar->MinValue() + trackBar->MaxValue() - value);
    return (int)value;
}

// Stores the command under the key that trackBarChanged sends with.
void LMacWindow::HandleHTBChange(int cid, int command)
{
    LTRACEPF("%s", "");
    if (LCocoaTrackBarImpl* trackBar = TrackBarOf(*this, cid))
        LViewSetCommandId(trackBar, command, keyCmdTrackBarChanged);
}
