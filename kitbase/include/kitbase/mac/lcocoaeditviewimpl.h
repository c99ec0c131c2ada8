#pragma once
// The multi-line edit control: a text view inside the scroll view that carries the control id.
// Plain or rich text, optionally single-line, read-only, upper-case, lower-case or digits-only,
// with a maximum length (32767 UTF-16 units by default; the text holds at most one less, and
// while a longer text set by the program stands only edits that lengthen it are refused), a grey
// prompt while empty, and commands for changes, focus, clicks, double clicks, selection changes,
// right clicks and refused over-long edits. Main thread only.

#include <cstdint>
#include <memory>
#include <string>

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
