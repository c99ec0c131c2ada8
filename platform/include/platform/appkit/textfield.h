#pragma once
// A one-line text field (NSTextField): an input the user edits, a secure input that shows bullets,
// or a static text (a label) that the user neither edits nor selects.
//
// Inputs: what the user types is the field's live text (Text); it becomes the field's value
// (StringValue) when editing ends (the field loses the focus, Return, or the window takes the
// first responder back), and ControlTextDidEndEditing runs once for that editing. Every edit the
// user proposes is asked of IsPartialStringValid before it takes effect; a refused edit does not
// happen and DidFailToValidate follows on a later pass of the main loop. The first accepted edit
// of an editing runs TextDidBeginEditing, every accepted edit TextDidChange.
//
// A secure field never hands its text to the pasteboard (cut and copy do nothing) and keeps no
// undo steps the user could reach. Main thread only.

#include <string>

#include "platform/appkit/view.h"

namespace appkit {

// A colour by its components from 0 to 1.
struct CalibratedColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;
};

inline bool operator==(const CalibratedColor& a, const CalibratedColor& b)
{
    return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
}

// The system's text colour (the palette's window text) and the colour of a selected text's
// background.
CalibratedColor SystemTextColor();

enum class FieldAlignment { Left, Centre, Right };
// How a static text too long for its rectangle is cut.
enum class FieldLineBreak { Clip, TruncateTail, TruncateMiddle };

class TextField : public View {
public:
    enum Kind { kInput, kSecure, kStatic };
    explicit TextField(const Rect& frame, Kind kind = kInput);

    Kind FieldKind() const { return kind; }

    // The committed value; setting it also replaces the live text and ends no editing.
    std::string StringValue() const { return value; }
    void SetStringValue(const std::string& text);
    // The text shown now (while editing, the live text).
    std::string Text() const;
    // True between the first change the user made and the end of that editing.
    bool IsEditing() const { return editing; }
    // The program changed the text for the user while the field is its window's first responder
    // (a stepper beside it): the field counts as edited from then on, so the end of this editing
    // is reported as after a typed change (the change itself is not reported).
    void NoteTextChangedForUser();

    bool IsEditable() const { return editable; }
    void SetEditable(bool value);
    bool IsSelectable() const { return selectable; }
    void SetSelectable(bool value);
    bool DrawsBackground() const { return drawsBackground; }
    void SetDrawsBackground(bool value);
    void SetBackgroundColor(const CalibratedColor& color);
    CalibratedColor BackgroundColor() const { return background; }
    // An explicit colour, or the system text colour again.
    void SetTextColor(const CalibratedColor& color);
    void SetSystemTextColor();
    CalibratedColor TextColor() const;
    void SetUnderlined(bool value);
    bool IsUnderlined() const { return underlined; }
    FieldAlignment Alignment() const { return alignment; }
    void SetAlignment(FieldAlignment value);
    FieldLineBreak LineBreak() const { return lineBreak; }
    void SetLineBreak(FieldLineBreak value);
    // The grey text an empty input shows.
    void SetPlaceholder(const std::string& text);
    std::string Placeholder() const { return placeholder; }
    // The font's size in points (the label font).
    double FontPointSize() const;
    // The paragraph of a static text: the space added after every line and the most a line may
    // take, in points (0: the font's own line height, no extra space).
    void SetLineSpacing(double spacing, double maximumLineHeight);
    double LineSpacing() const { return lineSpacing; }
    double MaximumLineHeight() const { return maximumLineHeight; }
    // Where a static text draws its text inside the bounds; by default the bounds less 2 points
    // at either side.
    virtual Rect DrawingRectForBounds(const Rect& bounds) const;
    // The pointing hand over the field instead of the arrow.
    void SetPointingHandCursor(bool on);

    bool IsEnabled() const override;
    void SetEnabled(bool enabled) override;
    bool HasEnabledState() const override { return true; }
    // The field's font and its text (the shown text) as a control's.
    bool RespondsToFont() const override { return true; }
    Font GetFont() const override;
    void SetFont(const Font& font) override;
    bool GetOwnText(std::string& text) const override;
    // Underline and strike-out over the whole text; none read back from an empty text.
    bool GetWholeTextAttributes(WholeTextAttributes& attributes) const override;
    bool SetWholeTextAttributes(const WholeTextAttributes& attributes) override;
    bool AcceptsFirstResponder() const override { return kind != kStatic && (editable || selectable); }
    bool ResignFirstResponder() override;
    // Cut, copy, paste, select all, and undo and redo of the field's own undo stack.
    bool RespondsToEditAction(EditAction action) const override;
    bool PerformEditAction(EditAction action) override;

    // Asked before every edit the user makes with the whole text the edit would leave; false
    // refuses it, with an error text for the user (may stay empty).
    virtual bool IsPartialStringValid(const std::string& proposed, std::string& error)
    {
        (void)proposed;
        (void)error;
        return true;
    }
    virtual void DidFailToValidate(const std::string& error) { (void)error; }
    virtual void TextDidBeginEditing() {}
    virtual void TextDidChange() {}
    // The end of one editing, after the value was committed.
    virtual void ControlTextDidEndEditing() {}
    // The field took the keyboard focus.
    virtual void DidBecomeFirstResponder() {}
    // A paste (keys, menu or the selection): false refuses it and nothing is pasted.
    virtual bool ReadSelectionFromPasteboard() { return true; }
    // Tab and Shift-Tab in an input: by default the focus moves along the key-view loop; a tab
    // character is never inserted.
    virtual void InsertTab();
    virtual void InsertBacktab();

protected:
    // An input over a widget of the subclass's own that holds the field's editor
    // (NewFieldEditor).
    TextField(const Rect& frame, NativeWidget* adopt);
    ~TextField() override;

private:
    friend struct TextFieldAccess;
    void UserEdited();
    void EndEditing();
    void Restyle();

    Kind kind;
    std::string value;
    std::string placeholder;
    bool editing = false;
    bool editable = true;
    bool selectable = true;
    bool drawsBackground = true;
    bool underlined = false;
    bool struckOut = false;
    double lineSpacing = 0;
    double maximumLineHeight = 0;
    bool explicitTextColor = false;
    CalibratedColor textColor;
    CalibratedColor background{1, 1, 1, 1};
    FieldAlignment alignment = FieldAlignment::Left;
    FieldLineBreak lineBreak = FieldLineBreak::Clip;
};

} // namespace appkit
