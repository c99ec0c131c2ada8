#pragma once
// A date picker (NSDatePicker) in its text-field-with-stepper style: a date and time in the local
// time zone, of which it shows the elements asked for (year, month and day; hours, minutes and
// seconds; or both). Its value is a time in seconds since 1970-01-01 00:00 UTC, kept exactly as
// set (also the parts it does not show); a new picker holds the time it was made. The user
// changes one element at a time: the changed value is first proposed to
// ValidateProposedDateValue, which may replace it, then taken, then Action runs. The program's
// values run neither. Main thread only.

#include "platform/appkit/view.h"

namespace appkit {

// Cocoa's element flags.
enum : unsigned {
    kDatePickerElementFlagHourMinute = 0x0C,
    kDatePickerElementFlagHourMinuteSecond = 0x0E,
    kDatePickerElementFlagYearMonthDay = 0xE0,
};
enum : unsigned { kDatePickerStyleTextFieldAndStepper = 0 };

class DatePicker : public View {
public:
    explicit DatePicker(const Rect& frame);

    double DateValue() const { return value; }
    void SetDateValue(double seconds);
    unsigned ElementFlags() const { return elements; }
    void SetElementFlags(unsigned flags);
    unsigned Style() const { return style; }
    // Only the text field with stepper exists here.
    void SetStyle(unsigned to) { style = to; }
    // The text the picker shows now.
    std::string ShownText() const;

    bool IsEnabled() const override;
    void SetEnabled(bool enabled) override;
    bool HasEnabledState() const override { return true; }
    bool AcceptsFirstResponder() const override { return true; }
    // The picker takes the click itself: nothing goes on to the views behind it.
    void MouseDown(const Event& event) override { (void)event; }

    virtual void ValidateProposedDateValue(double& proposed) { (void)proposed; }
    virtual void Action() {}

protected:
    ~DatePicker() override;

private:
    friend struct DatePickerAccess;
    void Show();
    void UserChanged(double proposed);

    double value = 0;
    unsigned elements = kDatePickerElementFlagYearMonthDay | kDatePickerElementFlagHourMinuteSecond;
    unsigned style = kDatePickerStyleTextFieldAndStepper;
};

} // namespace appkit
