#pragma once
// The date and time picker: a text field with a stepper for a calendar date, a time of day or
// both, in the user's calendar and the local time zone. A window sets and reads its value in
// seconds since 1970 by control id; every change the user makes sends the change command (at
// times more than once for one change: receivers read it as "the value may have changed").
// Values the program sets send none. Main thread only.

#include <cstdint>

#include "platform/appkit/datepicker.h"

class LWindow;

// Options of AddDateTime: which elements the picker shows.
struct LDateTimeFlags {
    // flags & 0xE: 8 the time only, 0xA, 0xC or 0xE the date and the time, anything else the
    // date only. Bit 0 and the bits above 3 mean nothing.
    uint32_t flags = 0;
};

class LCocoaDateTimeImpl : public appkit::DatePicker {
public:
    LCocoaDateTimeImpl(const appkit::Rect& rect, LWindow* window);

    void setID(int cid) { SetTag(cid); }
    // Shows the time (seconds since 1970-01-01 00:00 UTC) without a change command.
    void setDateTime(double seconds);
    // The user changed the value.
    void handleDatePickerChanged();
    bool changedCommandsDisabled() const { return bDisableChangedCmd; }

    // Every value the user proposes is taken as it is, and reported.
    void ValidateProposedDateValue(double& proposed) override;
    void Action() override { handleDatePickerChanged(); }
    void MouseDown(const appkit::Event& event) override;
    void RightMouseDown(const appkit::Event& event) override;

protected:
    ~LCocoaDateTimeImpl() override = default;

private:
    LWindow* pWindow;
    bool bDisableChangedCmd = false;
};

// The elements a picker shows for the options (Cocoa's element flags).
unsigned LDateTimeElementsOfFlags(const LDateTimeFlags& flags);
