#pragma once
// The views an outline view shows its rows with: a row view per shown row (NSTableRowView) and,
// inside it, a cell view per column (NSTableCellView, or any view the delegate makes), with the
// text fields and image views inside cells. They are views of the program, not of the window
// system: the outline view draws them, and opens a line editor over a cell's text field only
// while the field is being edited. They are made for the rows in sight and handed back for reuse
// by identifier when their rows scroll away. Main thread only.

#include <memory>
#include <string>

#include "platform/appkit/font.h"
#include "platform/appkit/textfield.h"
#include "platform/appkit/view.h"

class QPainter;

namespace appkit {

class Image;
class OutlineView;
class TreeNode;

// Posted with the field as object: the user's first change of an editing, and the end of an
// editing (the field gave up the focus; its value is the edited text).
constexpr const char kControlTextDidBeginEditingNotification[] = "NSControlTextDidBeginEditingNotification";
constexpr const char kControlTextDidEndEditingNotification[] = "NSControlTextDidEndEditingNotification";

// How a cell shows against its row: plainly, or on a selected row's highlight.
enum class BackgroundStyle { Normal, Emphasized };

class TableRowView : public View {
public:
    explicit TableRowView(const Rect& frame);

    bool IsSelected() const { return selected; }
    // The background filled behind the row, when one is set.
    bool HasBackgroundColor() const { return hasBackground; }
    const CalibratedColor& BackgroundColor() const { return background; }
    void SetBackgroundColor(const CalibratedColor& color);
    // The item shown in the row.
    TreeNode* Item() const { return item; }

    // The selection's highlight over the rectangle (row points), as the window system draws a
    // selected row: the highlight colour, paler while the view does not have the focus.
    virtual void DrawSelectionInRect(cg::Context& context, const Rect& dirty);

    bool DrawsItself() const override { return true; }
    void DrawRect(cg::Context& context, const Rect& dirty) override;

protected:
    ~TableRowView() override = default;

private:
    friend struct OutlineViewAccess;
    bool selected = false;
    bool emphasized = false;
    bool hasBackground = false;
    CalibratedColor background;
    TreeNode* item = nullptr;
};

class CellTextField;
class CellImageView;

class TableCellView : public View {
public:
    explicit TableCellView(const Rect& frame);

    // The cell's text field and image view: subviews of the cell set as such (not counted here).
    CellTextField* TextField() const { return textField; }
    void SetTextField(CellTextField* field) { textField = field; }
    CellImageView* ImageView() const { return imageView; }
    void SetImageView(CellImageView* view) { imageView = view; }

protected:
    ~TableCellView() override = default;

private:
    CellTextField* textField = nullptr;
    CellImageView* imageView = nullptr;
};

// A text field inside a cell: drawn by the outline view; while it is first responder a line
// editor lies over it, and what the user types there becomes the value when the editing ends.
class CellTextField : public View {
public:
    explicit CellTextField(const Rect& frame);

    const std::string& StringValue() const { return value; }
    // Also replaces the text of an editing in progress.
    void SetStringValue(const std::string& text);
    // The text shown now: while editing, the editor's.
    std::string Text() const;
    bool IsEditing() const;

    bool IsEditable() const { return editable; }
    void SetEditable(bool on) { editable = on; }
    bool IsSelectable() const { return selectable || editable; }
    void SetSelectable(bool on) { selectable = on; }
    bool IsBordered() const { return bordered; }
    void SetBordered(bool on);
    bool DrawsBackground() const { return drawsBackground; }
    void SetDrawsBackground(bool on);
    FieldAlignment Alignment() const { return alignment; }
    void SetAlignment(FieldAlignment on);
    FieldLineBreak LineBreak() const { return lineBreak; }
    void SetLineBreak(FieldLineBreak on);
    // Over a text cut to fit, the whole text shows in a tip.
    bool AllowsExpansionToolTips() const { return expansionToolTips; }
    void SetAllowsExpansionToolTips(bool on) { expansionToolTips = on; }
    // True when the text does not fit the field and is drawn cut.
    bool IsTruncated() const;
    // The text as drawn now (cut to fit when it must be).
    std::string DisplayedText() const;
    // How the cell is shown against its row (set by the outline view before drawing).
    BackgroundStyle GetBackgroundStyle() const { return backgroundStyle; }
    void SetBackgroundStyle(BackgroundStyle style) { backgroundStyle = style; }

    bool IsEnabled() const override { return enabled; }
    void SetEnabled(bool on) override;
    bool HasEnabledState() const override { return true; }
    bool RespondsToFont() const override { return true; }
    Font GetFont() const override { return font; }
    void SetFont(const Font& on) override;
    bool GetOwnText(std::string& text) const override;

    // A field that is edited or selected takes the focus (the editor then opens over it); it is
    // not a stop of the window's key-view loop.
    bool AcceptsFirstResponder() const override { return IsSelectable(); }
    bool CanBecomeKeyView() const override { return false; }
    bool BecomeFirstResponder() override;
    // Ends the editing: the editor's text becomes the value and the end is posted.
    bool ResignFirstResponder() override;
    // Ends an editing without taking what was typed (Escape, a press elsewhere in its outline
    // view, its window losing the focus or closing): the value stays and no end is posted; the
    // enclosing outline view (or, outside one, the window itself) becomes first responder.
    void AbortEditing();
    NativeWidget* FocusNative() const override;
    // A press on an editable, enabled field outside an outline view starts editing. Inside one,
    // a plain single press on the field of the row selected alone, when the press before it was
    // one on that row too, starts editing once the double-click interval has passed without
    // another press, as file managers open a name on a slow second click (a double click is the
    // row's; a first click on a row the program selected only selects it); the press itself, and
    // any other, goes on to the superview.
    void MouseDown(const Event& event) override;

    bool DrawsItself() const override { return true; }
    void DrawRect(cg::Context& context, const Rect& dirty) override;

protected:
    ~CellTextField() override;

private:
    friend struct OutlineViewAccess;
    struct Editor;
    struct Shaped;
    void EndEditing(bool commit);
    void PlaceEditorNow();
    // The value shaped once for the painter's font and direction and the text's width, kept
    // until one of them changes; null when the toolkit's text box must draw it.
    Shaped* ShapedFor(const QPainter& painter, double width);

    std::string value;
    bool editable = false;
    bool selectable = false;
    bool enabled = true;
    bool bordered = false;
    bool drawsBackground = false;
    bool expansionToolTips = false;
    FieldAlignment alignment = FieldAlignment::Left;
    FieldLineBreak lineBreak = FieldLineBreak::Clip;
    BackgroundStyle backgroundStyle = BackgroundStyle::Normal;
    Font font;
    std::unique_ptr<Editor> editor;
    std::unique_ptr<Shaped> shaped;
};

// An image inside a cell, centred and scaled down proportionally to fit, drawn by the outline view.
class CellImageView : public View {
public:
    explicit CellImageView(const Rect& frame);

    // Retained; null clears.
    void SetImage(Image* image);
    Image* GetImage() const { return image; }
    // Where the picture is drawn inside the bounds, in points.
    Rect ImageRect() const;

    bool DrawsItself() const override { return true; }
    void DrawRect(cg::Context& context, const Rect& dirty) override;

protected:
    ~CellImageView() override;

private:
    Image* image = nullptr;
};

} // namespace appkit
