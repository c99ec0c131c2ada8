/*
 * Joins a number field and a stepper into one control and keeps the two in step. The field's text
 * is the value: value() parses it anew at each call, while the stepper holds the range and the
 * step. Typing reaches the stepper through handleTextFieldChanged, a press on the stepper reaches
 * the field through stepperAction, and the end of editing brings the number back into the range.
 * The window finds the control by its id, and the field inside it has that id plus one.
 */
#include "kitbase/mac/lcocoainputupdownimpl.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "kitbase/gen/ldebug.h"
#include "kitbase/mac/lcocoatextinputimpl.h"
#include "kitbase/mac/lcocoawindow.h"
#include "kitbase/mac/lcommands.h"
#include "kitbase/mac/lkey.h"
#include "platform/appkit/window.h"
#include "platform/corefoundation/notificationcenter.h"

namespace {

// Posted by the text input (lcocoatextinputimpl.cpp).
const char kChangedNotification[] = "LCocoaTextInputChanged";
const char kEndEditingNotification[] = "NSTextDidEndEditingNotification";

// The gap between the field and the stepper, in points.
constexpr double kStepperGap = 3;

// The stepper before it is shrunk to its natural size.
constexpr double kStepperWidth = 13;

// A number as the field's text reads: optional blanks, a sign, digits with a point and fraction
// digits; 0 for a text that is no number (the empty text too).
double ParseNumber(const std::string& text)
{
    // Text after the number is ignored, so "12abc" reads as 12 and " -3.5" as -3.5.
    const char* at = text.c_str();
    // The cast matters: isspace is undefined for the negative char values that bytes above 127 can
    // have.
    while (*at && std::isspace((unsigned char)*at))
        at++;
    double sign = 1;
    if (*at == '+' || *at == '-') {
        sign = *at == '-' ? -1 : 1;
        at++;
    }
    double whole = 0;
    bool digits = false;
    for (; *at >= '0' && *at <= '9'; at++, digits = true)
        whole = whole * 10 + (*at - '0');
    if (*at == '.') {
        double scale = 0.1;
        for (at++; *at >= '0' && *at <= '9'; at++, digits = true, scale /= 10)
            whole += (*at - '0') * scale;
    }
    // Without the digits flag a lone "-" or "." could not be told from a number; both give 0.
    return digits ? sign * whole : 0;
}

} // namespace

// ---- the stepper

void LCocoaStepperImpl::Action()
{
    // The up-down clears the target in its destructor, so a stepper that outlives it does nothing
    // here.
    if (target)
        target->stepperAction();
}

// ---- the up-down

LCocoaInputUpDownImpl::LCocoaInputUpDownImpl(const appkit::Rect& rect, LWindow* window)
    : LCocoaControlContainer(rect), pWindow(window)
{
    LTRACEPF("%s", "");
    // Both children keep the reference of their creation until the destructor releases it, besides
    // whatever the view tree holds.
    field = new LCocoaTextInputImpl(rect, window);
    stepperView = new LCocoaStepperImpl(rect);
    layOut();
    cf::NotificationCenter& centre = cf::NotificationCenter::Default();
    // Naming the field as the sender keeps the changes of other text inputs out. The callbacks
    // capture this, so the destructor has to remove all three observers.
    changedObserver = centre.AddObserver(kChangedNotification, field,
                                         [this](const std::string&, const void*) { handleTextFieldChanged(); });
    endEditingObserver = centre.AddObserver(kEndEditingNotification, field,
                                            [this](const std::string&, const void*) { handleEndEditing(); });
    // The view's frame lays the field and the stepper out again.
    frameObserver = centre.AddObserver(appkit::kViewFrameDidChangeNotification, this,
                                       [this](const std::string&, const void*) { layOut(); });
    stepperView->setTarget(this);
    stepperView->SetValueWraps(false);
    // setMin, setMax and setDecimalPlaces look for this formatter with a cast, so it must be in
    // place before they are called.
    field->setFormatter(std::make_unique<LNumberValueFormatter>());
    showInField(0);
    AddSubview(field);
    AddSubview(stepperView);
}

LCocoaInputUpDownImpl::~LCocoaInputUpDownImpl()
{
    // The observers go first, so that no notification can call into a control that is being taken
    // apart.
    cf::NotificationCenter& centre = cf::NotificationCenter::Default();
    centre.RemoveObserver(changedObserver);
    centre.RemoveObserver(endEditingObserver);
    centre.RemoveObserver(frameObserver);
    stepperView->setTarget(nullptr);
    field->Release();
    stepperView->Release();
}

// The stepper is measured before the field gets its final width, because that width is what the
// stepper leaves over. In a 100 by 26 control with a stepper of 13 by 22, the field is 100 - (13 +
// 3) = 84 wide and the stepper sits at x 87, y (26 - 22) * 0.5 = 2.
void LCocoaInputUpDownImpl::layOut()
{
    const appkit::Size size = Frame().size;
    const double w = size.width;
    const double h = size.height;
    field->SetFrame(appkit::MakeRect(0, 0, w, h));
    stepperView->SetFrame(appkit::MakeRect(0, 0, kStepperWidth, h));
    stepperView->SizeToFit();
    const appkit::Size stepperSize = stepperView->Frame().size;
    const double fieldWidth = w - (stepperSize.width + kStepperGap);
    field->SetFrame(appkit::MakeRect(0, 0, fieldWidth, h));
    stepperView->SetFrame(appkit::MakeRect(fieldWidth + kStepperGap, (h - stepperSize.height) * 0.5,
                                           stepperSize.width, stepperSize.height));
    SetNeedsDisplay();
}

// Takes up two ids, cid for the whole control and cid + 1 for its field, so the next id must be
// left free by other controls.
void LCocoaInputUpDownImpl::setID(int cid)
{
    SetTag(cid);
    LTextFieldSetID(field, cid + 1);
}

double LCocoaInputUpDownImpl::min() const
{
    return stepperView->MinValue();
}

void LCocoaInputUpDownImpl::setMin(double value)
{
    // The limit is kept twice: in full by the stepper, which min() reads back, and as a whole
    // number by the formatter, where 2.7 arrives as 2.
    stepperView->SetMinValue(value);
    if (auto* number = dynamic_cast<LNumberValueFormatter*>(field->formatter()))
        number->setMinimumValue((int32_t)value);
}

double LCocoaInputUpDownImpl::max() const
{
    return stepperView->MaxValue();
}

void LCocoaInputUpDownImpl::setMax(double value)
{
    stepperView->SetMaxValue(value);
    if (auto* number = dynamic_cast<LNumberValueFormatter*>(field->formatter()))
        number->setMaximumValue((int32_t)value);
}

double LCocoaInputUpDownImpl::step() const
{
    return stepperView->Increment();
}

void LCocoaInputUpDownImpl::setStep(double value)
{
    stepperView->SetIncrement(value);
}

// Not held to the range: while the user is typing, the result can lie outside min() and max().
double LCocoaInputUpDownImpl::value() const
{
    return ParseNumber(field->Text());
}

std::string LCocoaInputUpDownImpl::formatValue(double value) const
{
    // With two fraction digits 1.5 is printed as "1.50" and cut to "1.5", and 2 goes from "2.00"
    // to "2". With none, no zeros are cut, so 100 stays "100". A value of -0.001 goes from "-0.00"
    // to "-0" and is returned as "0".
    char text[64];
    snprintf(text, sizeof text, "%.*f", fractionDigits, value);
    if (fractionDigits > 0 && strchr(text, '.')) {
        // At most that many fraction digits: trailing zeros and a bare point go.
        size_t length = strlen(text);
        // No length test is needed, since the point found above stops the loop.
        while (text[length - 1] == '0')
            text[--length] = 0;
        if (text[length - 1] == '.')
            text[--length] = 0;
    }
    // A value rounded to zero from below is no negative number.
    if (strcmp(text, "-0") == 0)
        return "0";
    return text;
}

void LCocoaInputUpDownImpl::showInField(double value)
{
    // The committed value, without the change report of a text set by the program: only the
    // field's own id goes to the window.
    field->SetStringValue(formatValue(value));
}

// Sets both halves, without a clamp. The text changes before the command goes out, so a handler
// that asks for value() gets the new number; the stepper follows after the command.
void LCocoaInputUpDownImpl::setValue(double value)
{
    showInField(value);
    LViewSendControlCommand(field->Tag(), 0, pWindow);
    stepperView->SetDoubleValue(value);
    if (pNotify)
        pNotify->EvDecimalInputValueSet();
}

// Leaves the stepper alone, because stepperAction calls this with the number the stepper already
// has.
void LCocoaInputUpDownImpl::setTextFieldValue(double value)
{
    showInField(value);
    LViewSendControlCommand(field->Tag(), 0, pWindow);
    if (pNotify)
        pNotify->EvDecimalInputValueSet();
}

// Leaves the text alone, so that the number is not rewritten under the user's hands while it is
// being typed.
void LCocoaInputUpDownImpl::setStepperValue(double value)
{
    stepperView->SetDoubleValue(value);
    if (pNotify)
        pNotify->EvDecimalInputValueSet();
}

void LCocoaInputUpDownImpl::setReadOnly(bool readOnly)
{
    field->SetEditable(!readOnly);
}

void LCocoaInputUpDownImpl::setDecimalPlaces(int places)
{
    // A negative count becomes 0. The text on show keeps its form until the next showInField.
    fractionDigits = places > 0 ? places : 0;
    if (auto* number = dynamic_cast<LNumberValueFormatter*>(field->formatter()))
        number->setDecimalFormat(fractionDigits > 0);
}

void LCocoaInputUpDownImpl::setFormatDouble(int places)
{
    auto formatter = std::make_unique<LNumberValueFormatter>();
    formatter->setDecimalFormat(true);
    // The new formatter knows no limits, so they are carried over from the stepper.
    formatter->setMinimumValue((int32_t)min());
    formatter->setMaximumValue((int32_t)max());
    field->setFormatter(std::move(formatter));
    fractionDigits = places > 0 ? places : 0;
}

bool LCocoaInputUpDownImpl::IsEnabled() const
{
    return field->IsEnabled();
}

void LCocoaInputUpDownImpl::SetEnabled(bool enabled)
{
    field->SetEnabled(enabled);
    stepperView->SetEnabled(enabled);
}

bool LCocoaInputUpDownImpl::PerformKeyEquivalent(const appkit::Event& event)
{
    // Return and the arrows belong to this control while its field has the focus; otherwise the
    // base class gets the key.
    appkit::Window* window = GetWindow();
    if (!window || window->FirstResponder() != field)
        return LCocoaControlContainer::PerformKeyEquivalent(event);
    // Plain keys only: a word with modifier bits is none of these.
    const uint32_t word = LKeyFromRawKeyEvent(event).uKey;
    // Return is taken when somebody listens for it, and is otherwise passed on so that the window
    // can still use it.
    if (word == LKey::kReturnWord) {
        if (!pNotify)
            return LCocoaControlContainer::PerformKeyEquivalent(event);
        pNotify->EvDecimalInputReturn();
        return true;
    }
    int direction = 0;
    if (word == LKey::FromKeyCode(appkit::kKeyCodeDownArrow).uKey)
        direction = -1;
    else if (word == LKey::FromKeyCode(appkit::kKeyCodeUpArrow).uKey)
        direction = 1;
    if (!direction)
        return LCocoaControlContainer::PerformKeyEquivalent(event);
    // No clamp here: the value may step out of the range until the editing ends.
    Retain();
    // With value 5 and step 2 the down arrow gives 3. The command and the listener run foreign
    // code, so the control holds a reference to itself until the last use of its members.
    setValue(value() + direction * step());
    field->NoteTextChangedForUser();
    Release();
    return true;
}

void LCocoaInputUpDownImpl::stepperAction()
{
    LTRACEPF("%s", "");
    Retain();
    // The focus moves to the field, which PerformKeyEquivalent requires before it takes the arrow
    // keys.
    appkit::Window* window = GetWindow();
    if (window && window->FirstResponder() != field)
        window->MakeFirstResponder(field);
    // The text is set before the change is reported, so handlers read the new number.
    setTextFieldValue(stepperView->DoubleValue());
    field->NoteTextChangedForUser();
    field->setTextChanged(true);
    LViewSendCommandWithKey(field, keyCmdTextChanged, pWindow);
    Release();
}

// Half-typed text is left as it is: a lone "-" sets the stepper to 0 and stays in the field.
void LCocoaInputUpDownImpl::handleTextFieldChanged()
{
    setStepperValue(value());
}

void LCocoaInputUpDownImpl::handleEndEditing()
{
    const double v = value();
    const double lo = min();
    const double hi = max();
    // Starts from the lower limit and moves off it when the value is above. In a range of 0 to
    // 100, -5 gives 0, 42 stays 42 and 150 gives 100.
    double clamped = lo;
    if (lo < v && v < hi)
        clamped = v;
    else if (v >= hi && lo < v)
        clamped = hi;
    // The text is rewritten even for a value inside the range: "007" becomes "7", without a
    // command, since the number is the same.
    showInField(clamped);
    // A value that was not a number counts as changed.
    if (!(clamped == v))
        LViewSendCommandWithKey(field, keyCmdTextChanged, pWindow);
}

// ---- the window's operations

namespace {

LCocoaInputUpDownImpl* UpDownOf(const LMacWindow& window, int cid)
{
    return dynamic_cast<LCocoaInputUpDownImpl*>(LMacWindow::GetControlHandle(window.hwndDlg, cid));
}

} // namespace

void LMacWindow::AddInputUpDown(int cid, const LInputFlags& flags)
{
    LTRACEPF("%s", "");
    // Adding 0.5 before the cast rounds to the nearest pixel: a character height of 20 gives 25.8
    // and so 26.
    const int height = (int)(charHeightPixels * 1.29f + 0.5f);
    auto* upDown = new LCocoaInputUpDownImpl(appkit::MakeRect(0, -300, 13, height), static_cast<LWindow*>(this));
    if (flags.bReadOnly)
        upDown->setReadOnly(true);
    if (hwndDlg)
        hwndDlg->AddSubview(upDown);
    upDown->setID(cid);
    upDown->Release();
    // Typing and the stepper report the up-down's own id, as a change command of its field.
    HandleEditTextChange(cid + 1, cid);
}

void LMacWindow::UDInit(int cid, int min, int max, int step)
{
    LTRACEPF("%s", "");
    // Changing the limits does not touch the number in the field. UDGetInt applies them when it
    // reads, and handleEndEditing when editing ends.
    if (LCocoaInputUpDownImpl* upDown = UpDownOf(*this, cid)) {
        upDown->setMin(min);
        upDown->setMax(max);
        upDown->setStep(step);
    }
}

void LMacWindow::UDSetInt(int cid, int n)
{
    LTRACEPF("%s", "");
    if (LCocoaInputUpDownImpl* upDown = UpDownOf(*this, cid))
        upDown->setValue(n);
}

int LMacWindow::UDGetInt(int cid) const
{
    LTRACEPF("%s", "");
    LCocoaInputUpDownImpl* upDown = UpDownOf(*this, cid);
    if (!upDown)
        return 0;
    // Inside the range even while the field still shows a number outside it.
    const double v = upDown->value();
    const double lo = upDown->min();
    // The cast then drops the fraction: in a range of 0 to 100 a field showing 150 gives 100, and
    // one showing 7.9 gives 7.
    const double clamped = v <= lo ? lo : std::fmin(v, upDown->max());
    return (int)clamped;
}
