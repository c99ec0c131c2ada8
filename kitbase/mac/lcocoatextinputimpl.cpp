/*
 * Provides the single-line text field, its password variant and the LMacWindow functions that set,
 * read and watch text by control ID. The shared base class asks one formatter whether proposed
 * text is allowed, by length, as a number or through a filter function, so setting a new formatter
 * replaces the earlier rule. Events leave as commands that the HandleEdit functions store on the
 * view under keys such as keyCmdTextChanged. Text set by the program posts a notification, which
 * takes the plain input through textDidChange as typing does. The text functions of the window
 * also serve multi-line edit controls.
 */
#include "kitbase/mac/lcocoatextinputimpl.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "kitbase/gen/lcharsets.h"
#include "kitbase/gen/ldebug.h"
#include "kitbase/mac/lcfstring.h"
#include "kitbase/mac/lcocoabuttonimpl.h"
#include "kitbase/mac/lcocoaeditviewimpl.h"
#include "kitbase/mac/lcocoalistviewimpl.h"
#include "kitbase/mac/lcocoaviewbase.h"
#include "kitbase/mac/lcocoawindow.h"
#include "kitbase/mac/lcommands.h"
#include "platform/corefoundation/notificationcenter.h"

const char kNumberOnlyMessage[] = "Aquí solo puede introducir un número.";

namespace {

const char kSetTextNotification[] = "LCocoaTextInputSetText";
const char kChangedNotification[] = "LCocoaTextInputChanged";
const char kEndEditingNotification[] = "NSTextDidEndEditingNotification";

bool IsBlank(char c)
{
    // isspace is undefined for negative values, which bytes of UTF-8 text can have as plain char;
    // hence the cast.
    return std::isspace((unsigned char)c) != 0;
}

} // namespace

// Counts in UTF-16 units, as NSString does, without converting. A letter a, a two-byte é and a
// four-byte emoji are 7 bytes and give 1 + 1 + 2 = 4 units. The text must be valid UTF-8.
size_t LUTF16Length(const std::string& text)
{
    size_t units = 0;
    for (unsigned char c : text) {
        // Every lead byte starts a character; four-byte ones need a surrogate pair.
        if ((c & 0xC0) != 0x80)
            units++;
        if (c >= 0xF0)
            units++;
    }
    return units;
}

// ---- formatters

bool LCocoaTextFieldFormatter::isPartialStringValid(const std::string& proposed, std::string& error)
{
    (void)error;
    // A limit of 0 means no limit. The whole proposed text is measured, not just the typed part.
    return uMaximumTextLength == 0 || LUTF16Length(proposed) <= uMaximumTextLength;
}

// Unless bDecimal is set, allows blanks, one sign, at least one digit and blanks again. For " -12
// " the position goes 1, 2, 4 and 5, the end, so it passes; "12a" stops at 2 and sets the message.
// Text over the limit is refused without one.
bool LNumberValueFormatter::isPartialStringValid(const std::string& proposed, std::string& error)
{
    if (_maximumTextLength != 0 && LUTF16Length(proposed) > _maximumTextLength)
        return false;
    if (bDecimal)
        return true;
    size_t at = 0;
    while (at < proposed.size() && IsBlank(proposed[at]))
        at++;
    if (at < proposed.size() && (proposed[at] == '+' || proposed[at] == '-'))
        at++;
    size_t digits = at;
    while (at < proposed.size() && proposed[at] >= '0' && proposed[at] <= '9')
        at++;
    bool valid = at > digits;
    while (valid && at < proposed.size() && IsBlank(proposed[at]))
        at++;
    if (valid && at == proposed.size())
        return true;
    error = kNumberOnlyMessage;
    return false;
}

bool LEditControlFormatter::isPartialStringValid(const std::string& proposed, std::string& error)
{
    (void)error;
    // Without a function and a window nothing can be judged, so each text is refused;
    // HandleEditControlFilter sets both.
    if (!pFunc || !pWindow) {
        LDEBUGPF("Invalid filter function");
        return false;
    }
    return pFunc(*pWindow, proposed.c_str());
}

// ---- what both inputs share

LCocoaTextInputBase::LCocoaTextInputBase(const appkit::Rect& rect, LWindow* window, Kind fieldKind)
    : appkit::TextField(rect, fieldKind), pWindow(window), pFormatter(std::make_unique<LCocoaTextFieldFormatter>())
{
    LTextFieldSetInput(this);
}

// The limit lives in the formatter, not in the field. A filter formatter has no place for it: the
// call then just logs and no limit applies.
void LCocoaTextInputBase::setMaximumTextLength(uint32_t length)
{
    if (auto* plain = dynamic_cast<LCocoaTextFieldFormatter*>(pFormatter.get()))
        plain->setMaximumTextLength(length);
    else if (auto* number = dynamic_cast<LNumberValueFormatter*>(pFormatter.get()))
        number->setMaximumTextLength(length);
    else
        LDEBUGPF("Invalid formatter class");
}

bool LCocoaTextInputBase::IsPartialStringValid(const std::string& proposed, std::string& error)
{
    return !pFormatter || pFormatter->isPartialStringValid(proposed, error);
}

bool LCocoaTextInputBase::ReadSelectionFromPasteboard()
{
    int command = LViewGetCommandId(this, keyCmdTextPaste);
    if (command < 0)
        return true;
    // A paste command registered: the paste is refused and the command goes to the window.
    if (!pWindow) {
        LDEBUGPF("Invalid window");
        return false;
    }
    LViewSendControlCommand(command, 0, pWindow);
    return false;
}

bool LCocoaTextInputBase::PerformKeyEquivalent(const appkit::Event& event)
{
    return LViewPerformKeyEquivalentCommon(this, event) || appkit::TextField::PerformKeyEquivalent(event);
}

// The base class isn't called, so the window's command is what answers a right click.
void LCocoaTextInputBase::RightMouseDown(const appkit::Event& event)
{
    (void)event;
    LTRACEPF("%s", "");
    LViewSendCommandWithKey(this, keyCmdCtrlRightClick, pWindow);
}

// ---- the text input

LCocoaTextInputImpl::LCocoaTextInputImpl(const appkit::Rect& rect, LWindow* window)
    : LCocoaTextInputBase(rect, window, kInput)
{
    LTRACEPF("%s", "");
    // A text set by the program is reported as typed text is.
    setTextObserver = cf::NotificationCenter::Default().AddObserver(
        kSetTextNotification, this, [this](const std::string&, const void*) { textDidChange(); });
}

LCocoaTextInputImpl::~LCocoaTextInputImpl()
{
    // The observer's lambda holds this object's address, so it must be gone before the object is.
    cf::NotificationCenter::Default().RemoveObserver(setTextObserver);
}

void LCocoaTextInputImpl::setPrompt(const char* text)
{
    _prompt = LMacNSStringFromString(text);
    SetPlaceholder(_prompt);
}

void LCocoaTextInputImpl::textDidBeginEditing()
{
    LTRACEPF("%s", "");
    LViewSendCommandWithKey(this, keyCmdTextChanged, pWindow);
}

void LCocoaTextInputImpl::textDidChange()
{
    LTRACEPF("%s", "");
    _textChanged = true;
    int command = LViewGetCommandId(this, keyCmdTextChanged);
    // With no command registered, the control ID is sent: control 105 reports 105. The test is >=
    // 0, so 0 counts as a registered command.
    LViewSendControlCommand(command >= 0 ? command : Tag(), 0, pWindow);
    cf::NotificationCenter::Default().Post(kChangedNotification, this);
}

void LCocoaTextInputImpl::textDidEndEditing()
{
    LTRACEPF("%s", "");
    int command = LViewGetCommandId(this, keyCmdTextFocusLost);
    // The same fallback as in textDidChange, so without registered commands the window gets the
    // same ID for a change and for the end of editing.
    LViewSendControlCommand(command >= 0 ? command : Tag(), 0, pWindow);
    cf::NotificationCenter::Default().Post(kEndEditingNotification, this);
}

void LCocoaTextInputImpl::DidBecomeFirstResponder()
{
    LViewSendCommandWithKey(this, keyCmdTextFocusSet, pWindow);
}

void LCocoaTextInputImpl::MouseDown(const appkit::Event& event)
{
    (void)event;
    LViewSendCommandWithKey(this, keyCmdTextClick, pWindow);
}

// Shows why the text was refused, in a bubble tip at the field. A refusal that comes without a
// message, as for excess length, shows nothing.
void LCocoaTextInputImpl::DidFailToValidate(const std::string& error)
{
    // Only while the field still lies in its window (the window object may be gone otherwise).
    if (!pWindow || error.empty() || !GetWindow())
        return;
    pWindow->BubbleTipShow(pWindow->bubbleTip, Tag(), error.c_str(), 0, "");
}

// ---- the password input

LCocoaTextInputPasswdImpl::LCocoaTextInputPasswdImpl(const appkit::Rect& rect, LWindow* window)
    : LCocoaTextInputBase(rect, window, kSecure)
{
    LTRACEPF("%s", "");
}

void LCocoaTextInputPasswdImpl::TextDidChange()
{
    LViewSendCommandWithKey(this, keyCmdTextChanged, pWindow);
}

void LCocoaTextInputPasswdImpl::ControlTextDidEndEditing()
{
    LViewSendCommandWithKey(this, keyCmdTextFocusLost, pWindow);
}

// ---- the shared text-field operations

void LTextFieldSetStatic(appkit::TextField* field)
{
    field->SetAlignment(appkit::FieldAlignment::Left);
    field->SetDrawsBackground(false);
    field->SetEditable(false);
    field->SetSelectable(false);
}

void LTextFieldSetInput(appkit::TextField* field)
{
    field->SetAlignment(appkit::FieldAlignment::Left);
    field->SetDrawsBackground(true);
    field->SetEditable(true);
    field->SetSelectable(true);
}

void LTextFieldSetID(appkit::TextField* field, int cid)
{
    field->SetTag(cid);
}

void LTextFieldSetText(appkit::TextField* field, const char* text)
{
    // A password is never written out, only its length.
    if (field->FieldKind() == appkit::TextField::kSecure)
        LTRACEPF("Text: (%zu bytes, not shown)", text ? strlen(text) : (size_t)0);
    else
        LTRACEPF("Text: %s", text ? text : "");
    field->SetStringValue(LMacNSStringFromString(text ? text : ""));
    // The plain input listens for this and runs textDidChange, so handlers must expect it from
    // SetText as well. Password inputs and other text fields get no such notification.
    if (auto* input = dynamic_cast<LCocoaTextInputImpl*>(field))
        cf::NotificationCenter::Default().Post(kSetTextNotification, input);
}

void LTextFieldGetText(const appkit::TextField* field, char* buffer, size_t size)
{
    if (!buffer || size == 0)
        return;
    utf8strlcpy(buffer, field->Text().c_str(), size);
}

void LTextFieldGetTextLong(const appkit::TextField* field, LStringLongTemplate<char>& out)
{
    out = field->Text().c_str();
}

size_t LTextFieldGetTextLength(const appkit::TextField* field)
{
    // Bytes of UTF-8 without the terminator, not the units a length limit counts: é is 2 here and
    // 1 there.
    return field->Text().size();
}

void LTextFieldSetTextAlignment(appkit::TextField* field, appkit::FieldAlignment alignment)
{
    field->SetAlignment(alignment);
}

void LTextFieldSetNumberOnly(appkit::TextField* field)
{
    auto* input = dynamic_cast<LCocoaTextInputBase*>(field);
    if (!input)
        return;
    // Setting the new formatter discards the old one and its limit, so the limit is carried over
    // first; 0, no limit, stays if the old one was a filter. The filter itself is lost.
    uint64_t limit = 0;
    if (auto* plain = dynamic_cast<LCocoaTextFieldFormatter*>(input->formatter()))
        limit = plain->maximumTextLength();
    else if (auto* number = dynamic_cast<LNumberValueFormatter*>(input->formatter()))
        limit = number->maximumTextLength();
    auto formatter = std::make_unique<LNumberValueFormatter>();
    formatter->setMaximumTextLength(limit);
    input->setFormatter(std::move(formatter));
}

void LTextFieldSetReadOnly(appkit::TextField* field)
{
    field->SetEditable(false);
}

int LTextFieldGetInt(const appkit::TextField* field)
{
    return (int)strtol(field->Text().c_str(), nullptr, 10);
}

// ---- the window's operations

namespace {

// The multi-line edit control behind a scroll view, when the view is one.
LWindowHandle EditDocument(LWindowHandle view)
{
    return LEditViewOfControl(view);
}

appkit::TextField* TextFieldOf(const LMacWindow& window, int cid)
{
    return dynamic_cast<appkit::TextField*>(LMacWindow::GetControlHandle(window.hwndDlg, cid));
}

// The control that keeps the commands: an edit control's or a list's document view, else the
// control.
LWindowHandle CommandHolder(const LMacWindow& window, int cid)
{
    LWindowHandle view = LMacWindow::GetControlHandle(window.hwndDlg, cid);
    if (LWindowHandle document = EditDocument(view))
        return document;
    if (LWindowHandle list = LListViewOfControl(view))
        return list;
    return view;
}

// Removes spaces at both ends in place; tabs and line breaks stay. For "  ab " the length drops
// from 5 to 4, start is 2, and 4 - 2 + 1 = 3 bytes move, terminator included. A text of spaces is
// empty after the first loop.
void TrimBlanks(char* text)
{
    size_t length = strlen(text);
    while (length > 0 && text[length - 1] == ' ')
        text[--length] = 0;
    size_t start = 0;
    while (text[start] == ' ')
        start++;
    if (start > 0)
        memmove(text, text + start, length - start + 1);
}

} // namespace

void LMacWindow::AddInput(int cid, const LInputFlags& flags)
{
    LTRACEPF("%s", "");
    appkit::TextField* field = nullptr;
    appkit::Rect rect = appkit::MakeRect(0, -300, 500, 21);
    if (flags.bPassword)
        field = new LCocoaTextInputPasswdImpl(rect, static_cast<LWindow*>(this));
    else
        field = new LCocoaTextInputImpl(rect, static_cast<LWindow*>(this));
    LTextFieldSetID(field, cid);
    if (flags.alignment == 0)
        LTextFieldSetTextAlignment(field, appkit::FieldAlignment::Left);
    else if (flags.alignment == 1)
        LTextFieldSetTextAlignment(field, appkit::FieldAlignment::Centre);
    else if (flags.alignment == 2)
        LTextFieldSetTextAlignment(field, appkit::FieldAlignment::Right);
    if (flags.bNumberOnly)
        LTextFieldSetNumberOnly(field);
    if (flags.bReadOnly)
        field->SetEditable(false);
    if (hwndDlg)
        hwndDlg->AddSubview(field);
    field->Release();
}

void LMacWindow::AddInput(int cid, const LInputFlags& flags, int x, int y, int w)
{
    LTRACEPF("%s", "");
    AddInput(cid, flags);
    // The shorter form gives up its reference and returns nothing, so the field is looked up by
    // its ID.
    appkit::TextField* field = TextFieldOf(*this, cid);
    if (!field)
        return;
    appkit::Rect rect{};
    if (hwndDlg)
        rect = appkit::BackingAlignedRect(appkit::MakeRect(x, y, w, 21), GetBackingScaleFactor(hwndDlg),
                                          appkit::kAlignAllEdgesNearest);
    field->SetFrame(rect);
    if (flags.bReadOnly)
        LTextFieldSetReadOnly(field);
}

void LMacWindow::SetText(int cid, const char* text)
{
    LTRACEPF("%s", "");
    LASSERTTEXT(text != nullptr, "sz != nullptr");
    if (!text)
        text = "";
    LWindowHandle view = GetControlHandle(hwndDlg, cid);
    // A multi-line editor sits behind a scroll view, so it is looked for first; the cast below
    // wouldn't find it.
    if (LCocoaEditViewImpl* edit = LEditViewOfControl(view)) {
        edit->setText(text);
        return;
    }
    if (auto* field = dynamic_cast<appkit::TextField*>(view)) {
        LTextFieldSetText(field, text);
        return;
    }
    LDEBUGPF("Invalid text control");
}

void LMacWindow::SetPasswordText(int cid, const char* text)
{
    SetText(cid, text);
}

// Without a size argument the buffer must hold 260 bytes.
char* LMacWindow::GetText(int cid, char* text) const
{
    return GetText(cid, text, 260);
}

// Null means no usable buffer or no text control. In the second case text has already been
// emptied, which GetInt and GetTextAndTrim depend on when they go on regardless.
char* LMacWindow::GetText(int cid, char* text, size_t size) const
{
    LASSERTTEXT(text != nullptr, "szText != nullptr");
    if (!text || size == 0)
        return nullptr;
    text[0] = 0;
    LWindowHandle view = GetControlHandle(hwndDlg, cid);
    if (LCocoaEditViewImpl* edit = LEditViewOfControl(view)) {
        edit->getText(text, size);
        return text;
    }
    if (auto* field = dynamic_cast<appkit::TextField*>(view)) {
        LTextFieldGetText(field, text, size);
        return text;
    }
    return nullptr;
}

char* LMacWindow::GetTextAndTrim(int cid, char* text) const
{
    char* result = GetText(cid, text, 260);
    if (text)
        TrimBlanks(text);
    return result;
}

// Works on the full text, without the 260-byte buffer of the other form. A missing control gives
// an empty string.
std::string LMacWindow::GetTextAndTrim(int cid) const
{
    std::string text;
    LWindowHandle view = GetControlHandle(hwndDlg, cid);
    if (LCocoaEditViewImpl* edit = LEditViewOfControl(view))
        text = edit->String();
    else if (auto* field = dynamic_cast<appkit::TextField*>(view))
        text = field->Text();
    const size_t end = text.find_last_not_of(' ');
    // Empty text or nothing but spaces. Otherwise "  ab " has end 3 and start 2, which gives 3 + 1
    // - 2 = 2 characters.
    if (end == std::string::npos)
        return "";
    return text.substr(text.find_first_not_of(' '), end + 1 - text.find_first_not_of(' '));
}

char* LMacWindow::GetPasswordText(int cid, char* text) const
{
    return GetText(cid, text, 260);
}

char* LMacWindow::GetPasswordTextAndTrim(int cid, char* text) const
{
    return GetTextAndTrim(cid, text);
}

// Counts bytes of UTF-8, not characters. Text fields outside LCocoaTextInputBase, which GetText
// does read, log a message and give 0 here.
int LMacWindow::GetTextLength(int cid) const
{
    LWindowHandle view = GetControlHandle(hwndDlg, cid);
    if (!view) {
        LDEBUGPF("Control with ID %d not found", cid);
        return 0;
    }
    std::string text;
    bool found = false;
    // A button's string value is its state as a number.
    if (auto* button = dynamic_cast<LCocoaButtonImpl*>(view)) {
        text = std::to_string(button->State());
        found = true;
    } else if (auto* field = dynamic_cast<LCocoaTextInputBase*>(view)) {
        text = field->Text();
        found = true;
    } else if (LCocoaEditViewImpl* edit = LEditViewOfControl(view)) {
        text = edit->String();
        found = true;
    }
    if (!found) {
        LDEBUGPF("Control with ID %d is not a control type with text content", cid);
        return 0;
    }
    return (int)text.size();
}

void LMacWindow::SetInt(int cid, int n)
{
    char text[32];
    snprintf(text, sizeof(text), "%d", n);
    // Goes through SetText, so a plain input reports the number as a text change.
    SetText(cid, text);
}

int LMacWindow::GetInt(int cid) const
{
    char text[260];
    GetText(cid, text, sizeof(text));
    // Text without a leading number, an empty field and a missing control give 0.
    return (int)strtol(text, nullptr, 10);
}

void LMacWindow::TextPromptSet(int cid, const char* text)
{
    if (auto* input = dynamic_cast<LCocoaTextInputImpl*>(GetControlHandle(hwndDlg, cid)))
        input->setPrompt(text);
}

// The command is stored on the view, so the control must have been added before. For a plain
// input, textDidChange looks it up and uses it in place of the control ID.
void LMacWindow::HandleEditTextChange(int cid, int command)
{
    LWindowHandle view = CommandHolder(*this, cid);
    LASSERTTEXT(view != nullptr, "handle != nil");
    if (view)
        LViewSetCommandId(view, command, keyCmdTextChanged);
}

void LMacWindow::HandleEditTextFocusSet(int cid, int command)
{
    LWindowHandle view = CommandHolder(*this, cid);
    LASSERTTEXT(view != nullptr, "handle != nil");
    if (view)
        LViewSetCommandId(view, command, keyCmdTextFocusSet);
}

void LMacWindow::HandleEditTextFocusLost(int cid, int command)
{
    LWindowHandle view = CommandHolder(*this, cid);
    LASSERTTEXT(view != nullptr, "handle != nil");
    if (view)
        LViewSetCommandId(view, command, keyCmdTextFocusLost);
}

// For an input, registering a command here turns off the field's own paste:
// ReadSelectionFromPasteboard then refuses it and sends the command, so the window's handler has
// to put the text in.
void LMacWindow::HandleEditRightClickMenuPaste(int cid, int command)
{
    if (LWindowHandle view = CommandHolder(*this, cid))
        LViewSetCommandId(view, command, keyCmdTextPaste);
}

void LMacWindow::HandleEditControlFilter(int cid, HandleEditControlFunction* function)
{
    LWindowHandle view = GetControlHandle(hwndDlg, cid);
    if (!view)
        return;
    auto* input = dynamic_cast<LCocoaTextInputBase*>(view);
    if (!input) {
        LDEBUGPF("Not implemented for other controls like a multiple line editor");
        return;
    }
    // A number rule set earlier wins and the filter is dropped. In the other order
    // LTextFieldSetNumberOnly replaces the filter, so number-only holds either way.
    if (dynamic_cast<LNumberValueFormatter*>(input->formatter())) {
        LTRACEPF("A formatter is already set");
        return;
    }
    // Takes the place of the plain formatter, whose length limit goes with it. A null function
    // makes the formatter refuse each text.
    auto formatter = std::make_unique<LEditControlFormatter>();
    formatter->setFilterFunction(function);
    formatter->setKitbaseWindow(static_cast<LWindow*>(this));
    input->setFormatter(std::move(formatter));
}
