/*
 * Shows a date and time picker in a window and reports its changes. The window finds a picker by
 * control id, sets or reads its value in seconds, and names the command to send on a change;
 * reading from a missing picker gives a default LDateTime. While setDateTime runs, a flag holds
 * the changed command back, so a value set by the program is not reported as a change.
 */
#include "kitbase/mac/lcocoadatetimeimpl.h"

#include <ctime>

#include "kitbase/gen/ldebug.h"
#include "kitbase/mac/lcocoaviewbase.h"
#include "kitbase/mac/lcocoawindow.h"
#include "kitbase/mac/lcommands.h"
#include "kitbase/mac/lcustomcocoascrollview.h"
#include "platform/appkit/window.h"
#include "platform/corefoundation/calendar.h"

unsigned LDateTimeElementsOfFlags(const LDateTimeFlags& flags)
{
    const uint32_t elements = flags.flags & 0xE;
    // The value 8 asks for the time and either bit of 6 for the date, so 0xA gives both and 8 the
    // time alone. With none of them set, the date is shown.
    if (elements & 8) {
        if (elements & 6)
            return appkit::kDatePickerElementFlagYearMonthDay | appkit::kDatePickerElementFlagHourMinuteSecond;
        return appkit::kDatePickerElementFlagHourMinuteSecond;
    }
    return appkit::kDatePickerElementFlagYearMonthDay;
}

LCocoaDateTimeImpl::LCocoaDateTimeImpl(const appkit::Rect& rect, LWindow* window)
    : appkit::DatePicker(rect), pWindow(window)
{
    LTRACEPF("%s", "");
}

void LCocoaDateTimeImpl::setDateTime(double seconds)
{
    bDisableChangedCmd = true;
    SetDateValue(seconds);
    bDisableChangedCmd = false;
}

void LCocoaDateTimeImpl::handleDatePickerChanged()
{
    if (!bDisableChangedCmd)
        LViewSendCommandWithKey(this, keyCmdDTPChanged, pWindow);
}

void LCocoaDateTimeImpl::ValidateProposedDateValue(double& proposed)
{
    (void)proposed;
    // The proposed value is taken as it is; the method serves only to report it.
    if (!bDisableChangedCmd)
        LViewSendCommandWithKey(this, keyCmdDTPChanged, pWindow);
}

void LCocoaDateTimeImpl::MouseDown(const appkit::Event& event)
{
    LViewLoseEditControlFocus(this);
    // The picker takes the focus before the click is handled, unless it has it already or is in no
    // window.
    if (appkit::Window* window = GetWindow(); window && window->FirstResponder() != this)
        window->MakeFirstResponder(this);
    appkit::DatePicker::MouseDown(event);
}

void LCocoaDateTimeImpl::RightMouseDown(const appkit::Event& event)
{
    LViewLoseEditControlFocus(this);
    appkit::DatePicker::RightMouseDown(event);
}

// ---- the window's operations

namespace {

LCocoaDateTimeImpl* PickerOf(const LMacWindow& window, int cid)
{
    return dynamic_cast<LCocoaDateTimeImpl*>(LMacWindow::GetControlHandle(window.hwndDlg, cid));
}

} // namespace

void LMacWindow::AddDateTime(int cid, const LDateTimeFlags& flags)
{
    LDebug::LogPrettyFunctionF("void LMacWindow::_AddDateTime(LCocoaWindow::cid, const LDateTimeFlags &, NSRect)",
                               false, "%s", "");
    auto* picker = new LCocoaDateTimeImpl(appkit::MakeRect(0, -300, 500, 24), static_cast<LWindow*>(this));
    picker->setID(cid);
    picker->SetElementFlags(LDateTimeElementsOfFlags(flags));
    picker->SetStyle(appkit::kDatePickerStyleTextFieldAndStepper);
    if (hwndDlg)
        hwndDlg->AddSubview(picker);
    // The dialog it was added to holds the picker by now; this gives up the reference from new.
    picker->Release();
}

void LMacWindow::DTPInitDateOnly(int cid)
{
    LTRACEPF("%s", "");
    if (LCocoaDateTimeImpl* picker = PickerOf(*this, cid))
        picker->SetElementFlags(appkit::kDatePickerElementFlagYearMonthDay);
}

void LMacWindow::DTPSetDateTime(int cid, const LDateTime& dt)
{
    LTRACEPF("%s", "");
    // Logged, and shown all the same.
    LASSERTTEXT(dt.IsValid(), "dt.IsValid()");
    if (LCocoaDateTimeImpl* picker = PickerOf(*this, cid))
        picker->setDateTime((double)dt.ttTime);
}

LDateTime LMacWindow::DTPGetDateTime(int cid) const
{
    LTRACEPF("%s", "");
    LCocoaDateTimeImpl* picker = PickerOf(*this, cid);
    if (!picker)
        return LDateTime();
    // The cast drops fractions of a second.
    return LDateTime((time_t)picker->DateValue());
}

LDateTime LMacWindow::DTPGetDateTime(int cid, const LDayTime& dayTime) const
{
    LTRACEPF("%s", "");
    // The picker's own time of day is ignored: for 09:00 dayTime holds 32400 seconds, which are
    // added to the start of its day.
    LCocoaDateTimeImpl* picker = PickerOf(*this, cid);
    if (!picker)
        return LDateTime();
    // The day as the picker's calendar cuts it, then the seconds: on a day with a clock change
    // the sum is not that time of day on the clock.
    return LDateTime((time_t)(cf::StartOfLocalDay(picker->DateValue()) + dayTime.iSeconds));
}

void LMacWindow::HandleDTPChange(int cid, int command)
{
    LTRACEPF("%s", "");
    LWindowHandle view = GetControlHandle(hwndDlg, cid);
    // The view found by the id may be a scroll view around the picker; the command belongs to the
    // picker, since that is the view the change is sent from.
    if (auto* scroll = dynamic_cast<LCustomCocoaScrollView*>(view))
        view = scroll->DocumentView();
    LASSERTTEXT(view != nullptr, "handle != nil");
    if (view)
        LViewSetCommandId(view, command, keyCmdDTPChanged);
}
