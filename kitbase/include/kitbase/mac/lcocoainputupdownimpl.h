#pragma once
// The up-down input: a whole-number text input with a stepper at its right edge, the two kept in
// step. The view carries the control id and its field the id + 1, so the field is reached like
// any text input (the control lookup looks one level inside the view). Typing moves the
// stepper, a click on the stepper writes its value into the field, the up and down arrow keys
// step the value while the field is being edited (without clamping), and leaving the field
// clamps the value into the range. Main thread only.

#include <cstdint>
#include <string>

#include "kitbase/mac/lcocoacontrolcontainer.h"
#include "platform/appkit/stepper.h"

class LWindow;
class LCocoaTextInputImpl;
class LCocoaInputUpDownImpl;

// An observer of an up-down input; nothing in the program installs one.
class LDecimalInputControlNotify {
public:
    virtual ~LDecimalInputControlNotify() = default;
    // Return was pressed in the field while it was being edited.
    virtual void EvDecimalInputReturn() = 0;
    // The value was set (the field's, the stepper's or both).
    virtual void EvDecimalInputValueSet() = 0;
};

// The stepper of an up-down input; its clicks go to the up-down.
class LCocoaStepperImpl : public appkit::Stepper {
public:
    explicit LCocoaStepperImpl(const appkit::Rect& rect) : appkit::Stepper(rect) {}

    // Not retained; cleared by the up-down when it goes.
    void setTarget(LCocoaInputUpDownImpl* upDown) { target = upDown; }
    void Action() override;

protected:
    ~LCocoaStepperImpl() override = default;

private:
    LCocoaInputUpDownImpl* target = nullptr;
};

class LCocoaInputUpDownImpl : public LCocoaControlContainer {
public:
    LCocoaInputUpDownImpl(const appkit::Rect& rect, LWindow* window);

    LCocoaTextInputImpl* textField() const { return field; }
    LCocoaStepperImpl* stepper() const { return stepperView; }
    LDecimalInputControlNotify* notify() const { return pNotify; }
    void setNotify(LDecimalInputControlNotify* observer) { pNotify = observer; }
    LWindow* kitbaseWindow() const { return pWindow; }

    // The view's tag becomes the id, the field's the id + 1.
    void setID(int cid);
    // The stepper's range and increment (the number formatter keeps the range too).
    double min() const;
    void setMin(double value);
    double max() const;
    void setMax(double value);
    double step() const;
    void setStep(double value);
    // The number the field shows now (also while it is being edited); 0 when it shows none.
    double value() const;
    // The field's and the stepper's value; the field sends its id to the window.
    void setValue(double value);
    // The field's value; the field sends its id to the window.
    void setTextFieldValue(double value);
    void setStepperValue(double value);
    // Only the field's text editing: the stepper still steps a read-only up-down.
    void setReadOnly(bool readOnly);
    // Fraction digits the field shows (0: whole numbers).
    void setDecimalPlaces(int places);
    // A new number formatter for decimal numbers with at most that many fraction digits.
    void setFormatDouble(int places);

    bool IsEnabled() const override;
    void SetEnabled(bool enabled) override;
    bool HasEnabledState() const override { return true; }
    // While the field is being edited: Return for the observer, the arrow keys step.
    bool PerformKeyEquivalent(const appkit::Event& event) override;

    // The stepper was clicked.
    void stepperAction();
    // The field's text changed: the stepper follows.
    void handleTextFieldChanged();
    // The field's editing ended: its value is clamped into the range.
    void handleEndEditing();

protected:
    ~LCocoaInputUpDownImpl() override;

private:
    void layOut();
    std::string formatValue(double value) const;
    void showInField(double value);

    LCocoaTextInputImpl* field = nullptr;
    LCocoaStepperImpl* stepperView = nullptr;
    LDecimalInputControlNotify* pNotify = nullptr;
    LWindow* pWindow;
    int fractionDigits = 0;
    uint64_t changedObserver = 0;
    uint64_t endEditingObserver = 0;
    uint64_t frameObserver = 0;
};
