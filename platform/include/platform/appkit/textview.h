#pragma once
// A multi-line text view (NSTextView), plain or rich. Every edit the user makes (typed keys,
// Return and Tab, deletions, pastes and drops, input-method text) is first asked of
// ShouldChangeText with the range it replaces and the text it puts there; a refused edit does not
// happen. Return and Tab are first offered to DoCommandBySelector ("insertNewline:",
// "insertTab:"). Accepted user edits run DidChangeText; text set by the program does not.
// Ranges and lengths count UTF-16 units. Main thread only.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "platform/appkit/textfield.h"
#include "platform/appkit/view.h"

namespace appkit {

struct TextRange {
    size_t location = 0;
    size_t length = 0;
    size_t End() const { return location + length; }
};

inline bool operator==(const TextRange& a, const TextRange& b)
{
    return a.location == b.location && a.length == b.length;
}

// The longest time between the clicks of a double click, in milliseconds.
unsigned DoubleClickIntervalMs();

// The attributes of characters as they show: the font (its family, its size in points, bold,
// italic), underline and strike-through styles (0 none, 1 single), and the text and background
// colours when set.
struct TextAttributes {
    std::string family;
    double size = 0;
    bool bold = false;
    bool italic = false;
    int underline = 0;
    int strikethrough = 0;
    std::optional<CalibratedColor> color;
    std::optional<CalibratedColor> background;
};

// Which attributes a change writes.
enum TextAttribute : unsigned {
    kTextAttributeFamily = 1u << 0,
    kTextAttributeSize = 1u << 1,
    kTextAttributeBold = 1u << 2,
    kTextAttributeItalic = 1u << 3,
    kTextAttributeUnderline = 1u << 4,
    kTextAttributeStrikethrough = 1u << 5,
    kTextAttributeColor = 1u << 6,
    kTextAttributeBackground = 1u << 7,
};

enum class ParagraphAlignment { Natural, Left, Centre, Right, Justified };

// A paragraph's style: the first line's indent and the space before and after it, in points,
// and its alignment.
struct ParagraphStyle {
    double firstLineHeadIndent = 0;
    double spaceBefore = 0;
    double spaceAfter = 0;
    ParagraphAlignment alignment = ParagraphAlignment::Natural;
};

class TextView : public View {
public:
    explicit TextView(const Rect& frame);

    std::string String() const;
    // Replaces the whole text; no change is reported.
    void SetString(const std::string& text);
    size_t Length() const;
    // Writes into the text directly: no question, no report.
    void ReplaceCharacters(const TextRange& range, const std::string& text);
    // Replaces the whole text with the RTF document in the bytes; no change is reported. False,
    // with the reason and the text as it was, when the bytes are not a whole RTF document.
    bool SetRTFData(const std::string& rtf, std::string* reason = nullptr);
    // The whole text, with its fonts, colours and paragraph alignment, as an RTF document; false
    // when the view has no text to give.
    bool RTFData(std::string& rtf) const;
    TextRange SelectedRange() const;
    void SetSelectedRange(const TextRange& range);
    // The text as UTF-16 units, the units ranges count.
    std::u16string Characters() const;

    // Character attributes. The run at an index is the longest stretch around it, within the
    // limit, whose characters have the same attributes; its attributes are returned and its end
    // written to runEnd. Changes by the program are not reported as the user's.
    TextAttributes AttributesAtIndex(size_t index, const TextRange& limit, size_t* runEnd = nullptr) const;
    // Writes the chosen attributes over the range (each run keeps the others).
    void SetAttributes(const TextRange& range, const TextAttributes& values, unsigned which);
    // What the next typed characters take.
    TextAttributes TypingAttributes() const;
    void SetTypingAttributes(const TextAttributes& values, unsigned which);

    // Paragraphs: the whole paragraphs a range touches (their line breaks included); the style
    // of the paragraph holding the index; a style written over every paragraph of the range.
    TextRange ParagraphRange(const TextRange& range) const;
    ParagraphStyle ParagraphStyleAtIndex(size_t index) const;
    void SetParagraphStyle(const TextRange& range, const ParagraphStyle& style);

    // The changes made between Begin and End are one step of the view's undo: undoing it takes
    // them back and then runs undo (whose own changes are not recorded). Steps may not nest.
    void BeginUndoGroup(std::function<void()> undo);
    void EndUndoGroup();

    // The lines as laid out now (wrapping included); 0 before the text was laid out.
    size_t NumberOfLaidOutLines() const;
    // Margins inside the view at the left and right of the text, in points; the text is laid
    // out in what is left of the view's width.
    void SetHorizontalTextMargins(double left, double right);
    double LeftTextMargin() const;
    double RightTextMargin() const;

    bool IsEditable() const { return editable; }
    void SetEditable(bool value);
    bool IsRichText() const { return richText; }
    void SetRichText(bool value);
    void SetAlignment(FieldAlignment alignment);
    // Lines wrap at the view's width (else they run on and scroll sideways).
    void SetWrapsLines(bool wraps);
    bool WrapsLines() const;
    // The view's own scroll bars, shown when the text needs them.
    void SetScrollers(bool horizontal, bool vertical);
    bool HasHorizontalScroller() const;
    bool HasVerticalScroller() const;
    void SetTextColor(const CalibratedColor& color);
    CalibratedColor TextColor() const { return textColor; }
    // How selected text is drawn, with the focus and without: its background, and its
    // characters' colour (null: the text's own colour).
    void SetSelectedTextColors(const CalibratedColor& background, const CalibratedColor* foreground);
    // Drawn where typed text would start while the view holds no text.
    void SetPlaceholder(const std::string& text);
    void SetPlaceholderColor(const CalibratedColor& color);
    // How often the standard context menu was opened.
    int ContextMenusShown() const { return contextMenus; }

    bool AcceptsFirstResponder() const override { return true; }
    bool ResignFirstResponder() override;
    bool RespondsToEditAction(EditAction action) const override;
    bool PerformEditAction(EditAction action) override;

    virtual bool ShouldChangeText(const TextRange& range, const std::string& replacement)
    {
        (void)range;
        (void)replacement;
        return true;
    }
    // True when the command was handled (the key then does nothing more).
    virtual bool DoCommandBySelector(const char* selector)
    {
        (void)selector;
        return false;
    }
    virtual void DidChangeText() {}
    // The selection the view will take instead of proposed (by default proposed).
    virtual TextRange WillChangeSelection(const TextRange& old, const TextRange& proposed)
    {
        (void)old;
        return proposed;
    }
    virtual void DidChangeSelection() {}
    virtual void DidBecomeFirstResponder() {}
    virtual void WillResignFirstResponder() {}
    // Asked after a right mouse down: whether the standard context menu opens.
    virtual bool WantsStandardContextMenu() { return true; }

protected:
    ~TextView() override;

private:
    friend struct TextViewAccess;
    bool editable = true;
    bool richText = false;
    int contextMenus = 0;
    CalibratedColor textColor;
};

} // namespace appkit
