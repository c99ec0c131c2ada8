#pragma once
// The multi-line edit control: a text view inside the scroll view that carries the control id.
// Plain or rich text, optionally single-line, read-only, upper-case, lower-case or digits-only,
// with a maximum length (32767 UTF-16 units by default; the text holds at most one less, and
// while a longer text set by the program stands only edits that lengthen it are refused), a grey
// prompt while empty, and commands for changes, focus, clicks, double clicks, selection changes,
// right clicks and refused over-long edits. Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kitbase/gen/lstringlong.h"
#include "platform/appkit/textview.h"

class LWindow;

namespace cf {
class Timer;
}

struct LEditFlags {
    bool bAutoResize = false;
    bool bLowerCase = false;
    // Wins over lower case.
    bool bUpperCase = false;
    // Only decimal digits of typed and pasted text stay.
    bool bNumber = false;
    bool bReadOnly = false;
    bool bBorder = false;
    bool bHorzScroll = false;
    bool bVertScroll = false;
    // No scroll bars; line breaks and tabs cannot be typed.
    bool bSingleLine = false;
    bool bRichText = false;
    // Only together with rich text.
    bool bLinkDetection = false;
    // 0 left, 1 centre, 2 right; other values leave the default.
    int32_t alignment = 0;

    // The read-only text areas (status list, about box): auto-resize, read-only, border,
    // vertical scroll and link detection.
    static LEditFlags ReadOnlyPreset();
};

class LCocoaEditViewImpl : public appkit::TextView {
public:
    static constexpr uint32_t kDefaultMaximumLength = 0x7FFF;

    LCocoaEditViewImpl(const appkit::Rect& rect, int cid, LWindow* window, const LEditFlags& flags);

    LWindow* kitbaseWindow() const { return pWindow; }
    // Replaces the whole text, then reports it as a change (see textDidChange).
    void setText(const char* text);
    void setInt(int32_t value);
    int getInt() const;
    // At most size - 1 bytes and a terminator, cut after the last whole UTF-8 character.
    void getText(char* buffer, size_t size = 260) const;
    void getTextLong(LStringLongTemplate<char>& out) const;
    // Replaces the whole text with the RTF document in the bytes, then reports the change. Bytes
    // that are not a whole RTF document: the error "RTF data could not be loaded", false, and the
    // text stays as it was.
    bool setRTFText(const char* data, size_t length);
    // The whole text becomes the file read as UTF-8 text, or the RTF document the file holds,
    // then the change is reported. A file that cannot be read (or is not UTF-8 text, or not RTF)
    // changes nothing: an error and false.
    bool setTextFromFile(const char* path);
    bool setRTFTextFromFile(const char* path);
    // The whole text as an RTF document: out is emptied and the document appended. Without one:
    // the error "There is not RTF data in editView", false, and out stays as it was.
    bool getRTFTextLong(LStringLongTemplate<char>& out) const;
    uint32_t maximumTextLength() const { return uTextMaximumLength; }
    void setMaximumTextLength(uint32_t length) { uTextMaximumLength = length; }
    void setReadonly(bool readOnly) { SetEditable(!readOnly); }
    // Scroll bars at run time. Vertical: the view grows with its text. Horizontal: lines no
    // longer wrap at the view's width.
    void setVerticalScroll(bool on);
    void setHorizontalScroll(bool on);
    // The selection's look: the system's selected-text colours with the focus, light grey behind
    // the selected-text colour without it, and only a clear background when it is not shown.
    void showSelection(bool show, bool withFocus);
    // The selected range; for a caret in a non-empty text the character before it (the first
    // at the start); in an empty text the empty range at the caret.
    appkit::TextRange getSelectionRange() const;
    bool isTextChanged() const { return bIsTextChanged; }
    void setTextChanged(bool changed) { bIsTextChanged = changed; }
    const std::string& prompt() const { return _prompt; }
    void setPrompt(const char* text);
    // The change report: only while the view has the focus, or always for rich text.
    void textDidChange();

    // Character attributes (lcocoaeditviewattributes.cpp). A range of length 0 means the typing
    // attributes; any other range must lie within the text. Each change to a range is one undo
    // step whose undo applies the opposite change (setBold YES is undone by setBold NO over the
    // same range). Sizes are in points.
    void setBold(bool bold, appkit::TextRange range);
    void setItalic(bool italic, appkit::TextRange range);
    void setUnderline(bool underline, appkit::TextRange range);
    void setStrikeOut(bool strikeOut, appkit::TextRange range);
    void setFontSize(double size, appkit::TextRange range);
    void setFont(const char* family, appkit::TextRange range);
    // Null: black (for a range) or no typing colour. A new colour is reported as a change.
    void setFontColor(const appkit::CalibratedColor* color, appkit::TextRange range);
    // Null removes the background.
    void setBackColor(const appkit::CalibratedColor* color, appkit::TextRange range);
    bool getBoldForRange(appkit::TextRange range) const;
    bool getItalicForRange(appkit::TextRange range) const;
    bool getUnderlineForRange(appkit::TextRange range) const;
    bool getStrikeOutForRange(appkit::TextRange range) const;
    double getFontSizeForRange(appkit::TextRange range) const;
    std::optional<appkit::CalibratedColor> getFontColorForRange(appkit::TextRange range) const;
    std::optional<appkit::CalibratedColor> getBackColorForRange(appkit::TextRange range) const;
    // True and the family (into a buffer of LSTR) when the whole range has one; false and "".
    bool getFontForRange(appkit::TextRange range, char* fontFamily) const;
    bool isSelectionSameCharProperties() const;

    // Paragraphs: each works on the whole paragraphs the range touches.
    void setFirstLineHeadIndent(float indent, appkit::TextRange range);
    void setParagraphSpaceBefore(float space, appkit::TextRange range);
    void setParagraphSpaceAfter(float space, appkit::TextRange range);
    // 0 left, 1 centre, 2 right; other values left.
    void setAlignmentX(int alignment, appkit::TextRange range);
    float getFirstLineHeadIndent(appkit::TextRange range) const;
    float getParagraphSpaceBefore(appkit::TextRange range) const;
    float getParagraphSpaceAfter(appkit::TextRange range) const;
    // 2 right, 1 centre, 0 any other alignment.
    int getAlignmentX(appkit::TextRange range) const;

    // Lines as separated by line breaks (a final break starts no further line), and as laid out.
    uint64_t getNumberOfLinesBasedOnLineBreaks() const;
    uint64_t getNumberOfLinesWrappedText() const;
    // The first character of line n; past the last line the error "Index not found" and 0.
    uint64_t getCharIndexOfLine(uint64_t line) const;
    // The length of the line holding the character, its line break included.
    uint64_t getLineLength(uint64_t index) const;
    // The line holding the character; 0 when none holds it.
    uint64_t getLineFromCharIndex(uint64_t index) const;
    // The text's room narrows by left + right and the text moves right by left; calls add up.
    void setLeftMargin(double left, double right);

    bool IsEnabled() const override { return bEnabled; }
    void SetEnabled(bool enabled) override;
    bool HasEnabledState() const override { return true; }
    bool PerformKeyEquivalent(const appkit::Event& event) override;
    bool ShouldChangeText(const appkit::TextRange& range, const std::string& replacement) override;
    bool DoCommandBySelector(const char* selector) override;
    void DidChangeText() override { textDidChange(); }
    appkit::TextRange WillChangeSelection(const appkit::TextRange& old, const appkit::TextRange& proposed) override;
    void DidChangeSelection() override;
    void DidBecomeFirstResponder() override;
    void WillResignFirstResponder() override;
    void MouseDown(const appkit::Event& event) override;
    void MouseUp(const appkit::Event& event) override;
    void RightMouseDown(const appkit::Event& event) override;
    void KeyUp(const appkit::Event& event) override;
    bool WantsStandardContextMenu() override { return !bRightClickSent; }

protected:
    ~LCocoaEditViewImpl() override;

private:
    void singleClick();
    // One undo step around a change to a range; none while an undo runs.
    template <class Change>
    void undoableChange(std::function<void()> undo, Change change);
    // Over the range, or as the typing attributes for an empty one.
    void setCharacterAttribute(const appkit::TextAttributes& values, unsigned which, appkit::TextRange range);
    void setParagraphAttribute(appkit::TextRange range, const std::function<void(appkit::ParagraphStyle&)>& change);
    // The ranges of the text's lines, in order.
    std::vector<appkit::TextRange> lineRanges() const;
    bool bUndoing = false;

    LWindow* pWindow;
    bool bIsUppercase = false;
    bool bIsLowercase = false;
    bool bIsNumber = false;
    bool bIsSingleline = false;
    bool bIsTextChanged = false;
    bool bIsDoubleClick = false;
    bool bIsSelection = false;
    uint32_t uTextMaximumLength = kDefaultMaximumLength;
    bool bEnabled = true;
    appkit::TextRange savedSelectionRange;
    bool bValidSavedSelectionRange = false;
    bool bHandlingTextChange = false;
    bool bRightClickSent = false;
    std::string _prompt;
    std::unique_ptr<cf::Timer> clickTimer;
};

// The edit view behind a control handle (the scroll view that carries the id), or null.
LCocoaEditViewImpl* LEditViewOfControl(appkit::View* control);
