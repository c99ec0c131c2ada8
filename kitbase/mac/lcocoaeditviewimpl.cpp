/*
 * Runs a text edit control as a text view inside a custom scroll view and reports what happens in
 * it to its LWindow as key commands. AddEdit builds the pair: the scroll view is the handle and
 * carries the id, and LEditViewOfControl leads from it back to the text view. Edits pass through
 * ShouldChangeText, which applies the length limit and the case or digit filter, and changes are
 * announced by textDidChange. Losing focus saves the selection and regaining it restores it;
 * WillChangeSelection then guards it until a mouse release, right click or key release ends the
 * guard.
 */
#include "kitbase/mac/lcocoaeditviewimpl.h"

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include "kitbase/gen/lcharsets.h"
#include "kitbase/gen/ldebug.h"
#include "kitbase/mac/lcfstring.h"
#include "kitbase/mac/lcocoatextinputimpl.h"
#include "kitbase/mac/lcocoaviewbase.h"
#include "kitbase/mac/lcocoawindow.h"
#include "kitbase/mac/lcommands.h"
#include "kitbase/mac/lcustomcocoascrollview.h"
#include "platform/appkit/color.h"
#include "platform/appkit/window.h"
#include "platform/corefoundation/runloop.h"

// The text colour of a disabled control.
constexpr appkit::CalibratedColor kEditDisabledTextColor{0.5, 0.5, 0.5, 1};

// The flags for AddEditReadOnly; those not set here keep the defaults of LEditFlags.
LEditFlags LEditFlags::ReadOnlyPreset()
{
    LEditFlags flags;
    flags.bAutoResize = true;
    flags.bReadOnly = true;
    flags.bBorder = true;
    flags.bVertScroll = true;
    flags.bLinkDetection = true;
    return flags;
}

namespace {

// Upper or lower case by the user's locale, in pieces the case functions take whole.
std::string ChangeCase(const std::string& text, bool upper)
{
    std::string out;
    const char* at = text.c_str();
    while (*at) {
        char piece[LSTR];
        // Only half the buffer is filled, because a change of case can make a letter longer in
        // UTF-8 and the result is written back into the same piece.
        size_t taken = utf8strlcpy(piece, at, LSTR / 2);
        // Nothing taken means no progress, so the loop must end here or it would run for ever.
        if (taken == 0)
            break;
        if (upper)
            LCharsetsUpperCase(piece);
        else
            LCharsetsLowerCase(piece);
        out += piece;
        at += taken;
    }
    return out;
}

bool IsDecimalDigit(char32_t c)
{
    // The decimal digits of the scripts a user may type them in (each block runs 0 to 9).
    static const char32_t zeros[] = {U'0', 0x0660, 0x06F0, 0x07C0, 0x0966, 0x09E6, 0x0A66, 0x0AE6, 0x0B66,
                                     0x0BE6, 0x0C66, 0x0CE6, 0x0D66, 0x0E50, 0x0ED0, 0x0F20, 0x1040, 0xFF10};
    for (char32_t zero : zeros)
        if (c >= zero && c <= zero + 9)
            return true;
    return false;
}

// Keeps the decimal digits of the text in their own script and drops the rest. The bytes D9 A3,
// for example, decode to 0x19 << 6 | 0x23 = 0x663, which lies in the block from 0x0660, so both
// bytes are copied unchanged.
std::string DigitsOnly(const std::string& text)
{
    std::string out;
    for (size_t at = 0; at < text.size();) {
        unsigned char lead = (unsigned char)text[at];
        size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // A sequence cut off at the end of the text is shortened to the bytes that are there, so
        // the loop below does not read past the end.
        length = std::min(length, text.size() - at);
        char32_t c = lead < 0x80 ? lead : lead < 0xE0 ? lead & 0x1F : lead < 0xF0 ? lead & 0x0F : lead & 0x07;
        for (size_t i = 1; i < length; i++)
            c = (c << 6) | ((unsigned char)text[at + i] & 0x3F);
        if (IsDecimalDigit(c))
            out.append(text, at, length);
        at += length;
    }
    return out;
}

// The whole file as bytes; false, with the error under the caller's name, when it cannot be read.
bool ReadFileBytes(const char* function, const char* path, std::string& bytes)
{
    std::ifstream file;
    if (path && *path)
        file.open(path, std::ios::binary);
    std::ostringstream read;
    if (file)
        read << file.rdbuf();
    // A null or empty path is never opened and so fails here as well. An empty file succeeds:
    // copying nothing sets the fail bit on the string stream, not on the file, and the result is
    // empty bytes.
    if (!file.is_open() || file.bad()) {
        LDebug::LogPrettyFunctionF(function, true, "Cannot read file %s", path ? path : "");
        return false;
    }
    bytes = read.str();
    return true;
}

} // namespace

// An alignment other than 0, 1 or 2 leaves the text view's own setting. The case and digit flags
// are only stored here and take effect in ShouldChangeText.
LCocoaEditViewImpl::LCocoaEditViewImpl(const appkit::Rect& rect, int cid, LWindow* window, const LEditFlags& flags)
    : appkit::TextView(rect), pWindow(window)
{
    // The scroll view carries the control id.
    (void)cid;
    LTRACEPF("%s", "");
    SetRichText(flags.bRichText);
    if (flags.alignment == 2)
        SetAlignment(appkit::FieldAlignment::Right);
    else if (flags.alignment == 1)
        SetAlignment(appkit::FieldAlignment::Centre);
    else if (flags.alignment == 0)
        SetAlignment(appkit::FieldAlignment::Left);
    bIsSingleline = flags.bSingleLine;
    bIsUppercase = flags.bUpperCase;
    bIsLowercase = flags.bLowerCase;
    bIsNumber = flags.bNumber;
    setReadonly(flags.bReadOnly);
    // Not yet in its scroll view: the scroll bars a single-line control goes without are left
    // to AddEdit.
    SetWrapsLines(!flags.bHorzScroll);
    SetScrollers(!flags.bSingleLine && flags.bHorzScroll, !flags.bSingleLine && flags.bVertScroll);
}

namespace {

appkit::CalibratedColor Calibrated(appkit::SystemColor color)
{
    appkit::RGBAColor rgba = appkit::SystemColorRGBA(color);
    return appkit::CalibratedColor{rgba.red, rgba.green, rgba.blue, rgba.alpha};
}

} // namespace

// The setting is kept in two places, the text view and the scroll view around it. Before the view
// is placed in an LCustomCocoaScrollView the cast gives null and only the view's own setting
// changes.
void LCocoaEditViewImpl::setVerticalScroll(bool on)
{
    SetScrollers(HasHorizontalScroller(), on);
    if (auto* scroll = dynamic_cast<LCustomCocoaScrollView*>(Superview()))
        scroll->SetHasVerticalScroller(on);
}

void LCocoaEditViewImpl::setHorizontalScroll(bool on)
{
    // Wrapping and horizontal scrolling exclude each other: wrapped lines end at the view's width
    // and leave nothing to scroll to.
    SetWrapsLines(!on);
    SetScrollers(on, HasVerticalScroller());
    if (auto* scroll = dynamic_cast<LCustomCocoaScrollView*>(Superview()))
        scroll->SetHasHorizontalScroller(on);
}

// Hides the selection by giving it a fully transparent background and no text colour of its own. A
// shown selection has the system's background colour with focus and light grey without it.
void LCocoaEditViewImpl::showSelection(bool show, bool withFocus)
{
    if (!show) {
        SetSelectedTextColors(appkit::CalibratedColor{0, 0, 0, 0}, nullptr);
        return;
    }
    const appkit::CalibratedColor text = Calibrated(appkit::SystemColor::SelectedText);
    SetSelectedTextColors(withFocus ? Calibrated(appkit::SystemColor::SelectedTextBackground)
                                    : Calibrated(appkit::SystemColor::LightGray),
                          &text);
}

LCocoaEditViewImpl::~LCocoaEditViewImpl() = default;

// Null is accepted. The call to textDidChange reports the new text only if the control has the
// focus or holds rich text, so filling an unfocused plain control sends no command.
void LCocoaEditViewImpl::setText(const char* text)
{
    SetString(LMacNSStringFromString(text ? text : ""));
    textDidChange();
}

void LCocoaEditViewImpl::setInt(int32_t value)
{
    // The longest value, -2147483648, needs 11 characters and the terminator, so 16 bytes are
    // enough.
    char text[16];
    snprintf(text, sizeof(text), "%d", value);
    setText(text);
}

int LCocoaEditViewImpl::getInt() const
{
    // Reading stops at the first character that does not belong to the number: "12ab" gives 12,
    // and a text that does not start with a number gives 0.
    return (int)strtol(String().c_str(), nullptr, 10);
}

// The size is that of the whole buffer in bytes; with a null buffer or size 0 nothing is written.
void LCocoaEditViewImpl::getText(char* buffer, size_t size) const
{
    if (buffer && size > 0)
        utf8strlcpy(buffer, String().c_str(), size);
}

void LCocoaEditViewImpl::getTextLong(LStringLongTemplate<char>& out) const
{
    out = String().c_str();
}

// The length is passed on explicitly, so the data needs no terminator. On failure false is
// returned and no change is reported.
bool LCocoaEditViewImpl::setRTFText(const char* data, size_t length)
{
    std::string reason;
    if (!data || !SetRTFData(std::string(data, length), &reason)) {
        LDEBUGPF("RTF data could not be loaded");
        if (!reason.empty())
            LTRACEPF("%s", reason.c_str());
        return false;
    }
    textDidChange();
    return true;
}

bool LCocoaEditViewImpl::setTextFromFile(const char* path)
{
    std::string bytes;
    if (!ReadFileBytes(__PRETTY_FUNCTION__, path, bytes))
        return false;
    // The zero byte must be looked for in the whole file first: the UTF-8 check and setText both
    // take a C string and would see only the part before it.
    if (bytes.find('\0') != std::string::npos || !LIsValidUTF8(bytes.c_str())) {
        LDEBUGPF("File %s is not UTF-8 text", path);
        return false;
    }
    setText(bytes.c_str());
    return true;
}

bool LCocoaEditViewImpl::setRTFTextFromFile(const char* path)
{
    std::string bytes;
    if (!ReadFileBytes(__PRETTY_FUNCTION__, path, bytes))
        return false;
    return setRTFText(bytes.data(), bytes.size());
}

// On failure the caller's string is left as it was; on success its old content is replaced.
bool LCocoaEditViewImpl::getRTFTextLong(LStringLongTemplate<char>& out) const
{
    std::string rtf;
    if (!RTFData(rtf) || rtf.empty()) {
        LDEBUGPF("There is not RTF data in editView");
        return false;
    }
    out.Clear();
    out.Append(rtf.data(), rtf.size());
    return true;
}

// For a mere caret this gives the one UTF-16 unit before it, so that callers have a character to
// look at. A caret at 5 gives location 4, length 1; a caret at 0 gives the first unit. An empty
// text returns its empty range.
appkit::TextRange LCocoaEditViewImpl::getSelectionRange() const
{
    appkit::TextRange range = SelectedRange();
    if (range.length > 0 || Length() == 0)
        return range;
    return appkit::TextRange{range.location > 0 ? range.location - 1 : 0, 1};
}

void LCocoaEditViewImpl::setPrompt(const char* text)
{
    _prompt = LMacNSStringFromString(text);
    SetPlaceholderColor(Calibrated(appkit::SystemColor::LightGray));
    SetPlaceholder(_prompt);
}

// Sends keyCmdTextChanged for a focused control or for rich text. A handler may set the text
// again, which leads back here; bHandlingTextChange makes that inner call return at once, so the
// command does not recurse and the inner change is not reported separately.
void LCocoaEditViewImpl::textDidChange()
{
    if (bHandlingTextChange)
        return;
    appkit::Window* window = GetWindow();
    bool focused = window && window->FirstResponder() == this;
    if (!focused && !IsRichText())
        return;
    bIsTextChanged = true;
    bHandlingTextChange = true;
    LViewSendCommandWithKey(this, keyCmdTextChanged, pWindow);
    bHandlingTextChange = false;
}

// Besides the colour, bEnabled decides whether ShouldChangeText lets an edit through.
void LCocoaEditViewImpl::SetEnabled(bool enabled)
{
    if (enabled == bEnabled)
        return;
    bEnabled = enabled;
    SetTextColor(enabled ? appkit::SystemTextColor() : kEditDisabledTextColor);
    SetNeedsDisplay();
}

// The shared key handling goes first; the text view sees the event only if that did not take it.
bool LCocoaEditViewImpl::PerformKeyEquivalent(const appkit::Event& event)
{
    return LViewPerformKeyEquivalentCommon(this, event) || appkit::TextView::PerformKeyEquivalent(event);
}

// Returns true to let the text view make the edit itself. False means the edit was refused or that
// the filtered text has already been written here. If several filters are set, upper case wins
// over lower case, and lower case over digits.
bool LCocoaEditViewImpl::ShouldChangeText(const appkit::TextRange& range, const std::string& replacement)
{
    if (!bEnabled)
        return false;
    size_t length = Length();
    size_t replaced = std::min(range.length, length);
    // Lengths count UTF-16 units. With a limit of 10 and a text of 9, replacing 2 units by 3 gives
    // 9 - 2 + 3 = 10 and is refused, while replacing 2 by 2 stays at 9 and passes.
    size_t newLength = length - replaced + LUTF16Length(replacement);
    // Only an edit that lengthens the text is refused at the limit: deleting from a text set
    // longer by the program stays possible.
    if (newLength >= uTextMaximumLength && newLength > length) {
        LViewSendCommandWithKey(this, keyCmdTextMaximumLength, pWindow);
        return false;
    }
    std::string written;
    if (bIsUppercase)
        written = ChangeCase(replacement, true);
    else if (bIsLowercase)
        written = ChangeCase(replacement, false);
    else if (bIsNumber)
        written = DigitsOnly(replacement);
    else
        return true;
    // Written straight into the text: neither reported as a change nor kept for undo.
    ReplaceCharacters(range, written);
    // Returning true would make the text view insert the unfiltered replacement as well.
    return false;
}

// Returning true marks the command as handled, so a single-line control gets no line break or tab.
// Other commands, such as moving the caret, go on to the text view.
bool LCocoaEditViewImpl::DoCommandBySelector(const char* selector)
{
    if (!bIsSingleline)
        return false;
    static const char* const consumed[] = {"insertNewline:", "insertLineBreak:", "insertTab:", "insertContainerBreak:",
                                           "insertNewlineIgnoringFieldEditor:", "insertTabIgnoringFieldEditor:"};
    for (const char* name : consumed)
        if (strcmp(selector, name) == 0)
            return true;
    return false;
}

// Keeps the selection saved at focus loss from being collapsed by the click that brings the focus
// back. With 3 to 7 saved and still selected, a proposal starting at 5 is turned down and one
// starting at 9 is accepted.
appkit::TextRange LCocoaEditViewImpl::WillChangeSelection(const appkit::TextRange& old,
                                                          const appkit::TextRange& proposed)
{
    if (!bValidSavedSelectionRange)
        return proposed;
    const appkit::TextRange& saved = savedSelectionRange;
    if (saved.length > 0) {
        if (old == saved && proposed.location >= old.location && proposed.location <= old.End())
            return old;
    } else if (proposed.length == 0 && proposed.location == saved.location) {
        return old;
    }
    return proposed;
}

void LCocoaEditViewImpl::DidChangeSelection()
{
    LViewSendCommandWithKey(this, keyCmdTextSelectionChanged, pWindow);
}

// The selection is restored before the command goes out, so a handler already finds it in place.
void LCocoaEditViewImpl::DidBecomeFirstResponder()
{
    SetSelectedRange(savedSelectionRange);
    LViewSendCommandWithKey(this, keyCmdTextFocusSet, pWindow);
}

// Saves the selection and starts the guard in WillChangeSelection. This precedes the command,
// whose handler may change the selection.
void LCocoaEditViewImpl::WillResignFirstResponder()
{
    savedSelectionRange = SelectedRange();
    bValidSavedSelectionRange = true;
    LViewSendCommandWithKey(this, keyCmdTextFocusLost, pWindow);
}

// Clears the flags that singleClick tests, so an earlier double click does not suppress this
// click.
void LCocoaEditViewImpl::MouseDown(const appkit::Event& event)
{
    (void)event;
    bIsDoubleClick = false;
    bIsSelection = false;
}

// A first click is held back for the double-click interval, since a second may follow. If it does,
// bIsDoubleClick is set and singleClick does nothing when the timer runs out. The timer is created
// once and restarted after that.
void LCocoaEditViewImpl::MouseUp(const appkit::Event& event)
{
    bValidSavedSelectionRange = false;
    if (event.clickCount == 1) {
        if (!clickTimer)
            clickTimer = std::make_unique<cf::Timer>([this] { singleClick(); });
        clickTimer->Start(appkit::DoubleClickIntervalMs());
    } else if (event.clickCount == 2) {
        bIsDoubleClick = true;
        LViewSendCommandWithKey(this, keyCmdTextDoubleClick, pWindow);
    }
}

// Runs from the timer, when the view may no longer be in a window; then nothing is sent.
void LCocoaEditViewImpl::singleClick()
{
    if (bIsDoubleClick || bIsSelection)
        return;
    appkit::Window* window = GetWindow();
    if (!window)
        return;
    if (window->FirstResponder() != this)
        window->MakeFirstResponder(this);
    LViewSendCommandWithKey(this, keyCmdTextClick, pWindow);
}

void LCocoaEditViewImpl::RightMouseDown(const appkit::Event& event)
{
    (void)event;
    bRightClickSent = LViewSendCommandWithKey(this, keyCmdCtrlRightClick, pWindow);
    bValidSavedSelectionRange = false;
}

void LCocoaEditViewImpl::KeyUp(const appkit::Event& event)
{
    (void)event;
    bValidSavedSelectionRange = false;
}

// Gives null for a control that is not a custom scroll view or whose document view is not an edit
// view.
LCocoaEditViewImpl* LEditViewOfControl(appkit::View* control)
{
    auto* scroll = dynamic_cast<LCustomCocoaScrollView*>(control);
    return scroll ? dynamic_cast<LCocoaEditViewImpl*>(scroll->DocumentView()) : nullptr;
}

// ---- the window's operations

LWindowHandle LMacWindow::AddEdit(int cid, const LEditFlags& flags)
{
    LTRACEPF("%s", "");
    auto* scroll = new LCustomCocoaScrollView(appkit::MakeRect(0, -300, 500, 30), cid);
    scroll->SetDocumentFollowsSize(true);
    auto* view = new LCocoaEditViewImpl(appkit::MakeRect(0, 0, 500, 30), -1, static_cast<LWindow*>(this), flags);
    scroll->setSubView(view);
    // The scroll view holds the text view from here on, so the creator's reference is given up.
    view->Release();
    if (hwndDlg)
        hwndDlg->AddSubview(scroll);
    scroll->Release();
    // Without a dialog the Release above dropped the last reference, so null is returned and not a
    // dead pointer.
    return hwndDlg ? scroll : nullptr;
}

LWindowHandle LMacWindow::AddEditReadOnly(int cid)
{
    return AddEdit(cid, LEditFlags::ReadOnlyPreset());
}

void LMacWindow::SetEditText(int cid, const LStringLongTemplate<char>& text)
{
    SetText(cid, text.c_str());
}

void LMacWindow::EditTextClear(int cid)
{
    SetText(cid, "");
}
