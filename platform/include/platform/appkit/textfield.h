#pragma once
// An editable one-line text field. What the user types is the field's live text; it becomes the
// field's value when editing ends (the field loses the focus, Return, or the window takes the
// first responder back), and ControlTextDidEndEditing runs once for that editing.

#include <string>

#include "platform/appkit/view.h"

namespace appkit {

class TextField : public View {
public:
    explicit TextField(const Rect& frame);

    // The committed value; setting it also replaces the live text and ends no editing.
    std::string StringValue() const { return value; }
    void SetStringValue(const std::string& text);
    // True between the first change the user made and the end of that editing.
    bool IsEditing() const { return editing; }

    bool AcceptsFirstResponder() const override { return true; }
    bool ResignFirstResponder() override;
    // Cut, copy, paste, select all, and undo and redo of the field's own undo stack.
    bool RespondsToEditAction(EditAction action) const override;
    bool PerformEditAction(EditAction action) override;

    // The end of one editing, after the value was committed.
    virtual void ControlTextDidEndEditing() {}

protected:
    ~TextField() override = default;

private:
    friend struct TextFieldAccess;
    void UserEdited();
    void EndEditing();

    std::string value;
    bool editing = false;
};

} // namespace appkit
