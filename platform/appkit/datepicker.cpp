/*
 * Presents a Qt date and time editor as a view whose value is in seconds since the epoch. Values
 * and element sets from code reach the widget through Show, with the programmatic flag up so that
 * the widget's change signal is ignored. Edits by the person take the other way: the signal calls
 * UserChanged, which validates the proposal, stores it and then runs the action.
 */
#include "platform/appkit/datepicker.h"

#include <QDateTime>
#include <QDateTimeEdit>

#include <cmath>

#include "nativewidget_p.h"

namespace appkit {

struct DatePickerAccess {
    static void Changed(DatePicker* picker, double proposed)
    {
        // The extra count keeps the picker alive until UserChanged returns, even if the action
        // gives up the last other reference.
        picker->Retain();
        picker->UserChanged(proposed);
        picker->Release();
    }
};

namespace {

class DatePickerWidget : public PressForwardingWidget<QDateTimeEdit> {
public:
    explicit DatePickerWidget(DatePicker* owner)
    {
        view = owner;
        setCalendarPopup(false);
        connect(this, &QDateTimeEdit::dateTimeChanged, this, [this](const QDateTime& shown) {
            if (view && !programmatic)
                DatePickerAccess::Changed(static_cast<DatePicker*>(view), shown.toMSecsSinceEpoch() / 1000.0);
        });
    }

    // True while code changes the widget; without it each value set by code would come back as an
    // edit and run the action.
    bool programmatic = false;
};

DatePickerWidget* PickerOf(const View* view)
{
    return static_cast<DatePickerWidget*>(WidgetOf(view));
}

bool ShowsDate(unsigned elements)
{
    return (elements & kDatePickerElementFlagYearMonthDay) != 0;
}

bool ShowsTime(unsigned elements)
{
    return (elements & kDatePickerElementFlagHourMinute) != 0;
}

// One display format per element set, as the program's Spanish texts write dates and times.
QString DisplayFormat(unsigned elements)
{
    // All bits of the seconds mask must be set; a partial match shows hours and minutes only.
    QString time = (elements & kDatePickerElementFlagHourMinuteSecond) == kDatePickerElementFlagHourMinuteSecond
                       ? "HH:mm:ss"
                       : "HH:mm";
    if (ShowsDate(elements) && ShowsTime(elements))
        return "dd/MM/yyyy " + time;
    if (ShowsTime(elements))
        return time;
    return "dd/MM/yyyy";
}

} // namespace

DatePicker::DatePicker(const Rect& frameRect) : View(frameRect, new NativeWidget(new DatePickerWidget(this)))
{
    value = QDateTime::currentMSecsSinceEpoch() / 1000.0;
    SetElementFlags(elements);
}

DatePicker::~DatePicker()
{
    // With view cleared, a signal from a widget that outlives the picker does nothing.
    if (DatePickerWidget* widget = PickerOf(this))
        widget->view = nullptr;
}

void DatePicker::SetDateValue(double seconds)
{
    value = seconds;
    Show();
}

void DatePicker::SetElementFlags(unsigned flags)
{
    elements = flags;
    if (DatePickerWidget* widget = PickerOf(this)) {
        widget->programmatic = true;
        widget->setDisplayFormat(DisplayFormat(elements));
        widget->programmatic = false;
    }
    Show();
}

std::string DatePicker::ShownText() const
{
    DatePickerWidget* widget = PickerOf(this);
    return widget ? widget->text().toStdString() : std::string();
}

bool DatePicker::IsEnabled() const
{
    QWidget* widget = WidgetOf(this);
    return widget && widget->isEnabled();
}

void DatePicker::SetEnabled(bool enabled)
{
    if (QWidget* widget = WidgetOf(this))
        widget->setEnabled(enabled);
}

void DatePicker::Show()
{
    DatePickerWidget* widget = PickerOf(this);
    if (!widget)
        return;
    // Rounds down to whole milliseconds, before the epoch too: 1.2345 seconds gives 1234, and
    // -0.0005 gives -1.
    QDateTime shown = QDateTime::fromMSecsSinceEpoch((qint64)std::floor(value * 1000), Qt::LocalTime);
    widget->programmatic = true;
    // The editor keeps its value inside its range: a picker without a date is held to the day of
    // its value, one with a date may show any day the editor can.
    if (ShowsDate(elements))
        widget->setDateRange(QDate(100, 1, 1), QDate(9999, 12, 31));
    else
        widget->setDateRange(shown.date(), shown.date());
    // Set after the range, because the editor would bound the new value by the old range.
    widget->setDateTime(shown);
    widget->programmatic = false;
}

void DatePicker::UserChanged(double proposed)
{
    ValidateProposedDateValue(proposed);
    value = proposed;
    // A replaced proposal is what the picker shows.
    DatePickerWidget* widget = PickerOf(this);
    // Compared in the whole milliseconds the editor holds. Show runs under the flag, so the
    // correction does not come back as another edit.
    if (widget && (qint64)std::floor(value * 1000) != widget->dateTime().toMSecsSinceEpoch())
        Show();
    // Last, so that the action reads the accepted value.
    Action();
}

} // namespace appkit
