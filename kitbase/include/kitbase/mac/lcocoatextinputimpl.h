#pragma once
// Single-line text fields: the text input, the password input and the number-only input, the
// formatters that vet every keystroke, and the text operations shared by every text-field-based
// control (inputs, static texts, hyperlinks). Texts cross as zero-terminated UTF-8; lengths inside
// the controls count UTF-16 units. Main thread only.
//
// A password's text never reaches the trace, the pasteboard or an undo step: its cut and copy do
// nothing, and setting it traces only its length.

#include <cstdint>
#include <memory>
#include <string>

#include "kitbase/gen/lstringlong.h"
#include "platform/appkit/textfield.h"

class LWindow;

// The options of AddInput, in order. The unnamed flags are not read by the inputs; callers set
// the first and the seventh and clear the others.
struct LInputFlags {
    bool bFlag1 = true;
    bool bPassword = false;
    bool bFlag3 = false;
    bool bFlag4 = false;
    bool bNumberOnly = false;
    bool bReadOnly = false;
    bool bFlag7 = true;
    bool bFlag8 = false;
    bool bFlag9 = false;
    // 0 left, 1 centre, 2 right; any other value leaves the field left-aligned.
    int32_t alignment = 0;
};

// The window's filter of an input's text: true lets the whole proposed text stand.
typedef bool HandleEditControlFunction(LWindow& window, const char* text);

// Vets the text a keystroke would leave; a refusal may carry an error text for the user.
class LFormatter {
public:
    virtual ~LFormatter() = default;
    virtual bool isPartialStringValid(const std::string& proposed, std::string& error) = 0;
};

// Any text up to the maximum length (0: no limit).
class LCocoaTextFieldFormatter : public LFormatter {
public:
    uint64_t maximumTextLength() const { return uMaximumTextLength; }
    void setMaximumTextLength(uint64_t length) { uMaximumTextLength = length; }
    bool isPartialStringValid(const std::string& proposed, std::string& error) override;

private:
    uint64_t uMaximumTextLength = 0;
};

// Whole numbers only: optional blanks, an optional sign, at least one digit, optional blanks.
class LNumberValueFormatter : public LFormatter {
public:
    int32_t minimumValue() const { return _minimumValue; }
    void setMinimumValue(int32_t value) { _minimumValue = value; }
    int32_t maximumValue() const { return _maximumValue; }
    void setMaximumValue(int32_t value) { _maximumValue = value; }
    uint64_t maximumTextLength() const { return _maximumTextLength; }
    void setMaximumTextLength(uint64_t length) { _maximumTextLength = length; }
    // On: any text is taken (decimal numbers are the reader's business).
    void setDecimalFormat(bool on) { bDecimal = on; }
    bool isPartialStringValid(const std::string& proposed, std::string& error) override;

private:
    // Kept for the callers; no check reads them (an up-down clamps its value itself).
    int32_t _minimumValue = 0;
    int32_t _maximumValue = 0;
    uint64_t _maximumTextLength = 0;
    bool bDecimal = false;
};

// Hands the proposed text to a filter function of the window.
class LEditControlFormatter : public LFormatter {
public:
    HandleEditControlFunction* filterFunction() const { return pFunc; }
    void setFilterFunction(HandleEditControlFunction* function) { pFunc = function; }
    LWindow* kitbaseWindow() const { return pWindow; }
    void setKitbaseWindow(LWindow* window) { pWindow = window; }
    bool isPartialStringValid(const std::string& proposed, std::string& error) override;

private:
    HandleEditControlFunction* pFunc = nullptr;
    LWindow* pWindow = nullptr;
};

// The message the number-only inputs show in the balloon tip when a keystroke is refused.
extern const char kNumberOnlyMessage[];

// What the text and password inputs share: the window, the formatter, and the editing behaviour
// of the field editor (Tab moves the focus, pastes may be refused, clicks and focus are reported).
class LCocoaTextInputBase : public appkit::TextField {
public:
    LWindow* kitbaseWindow() const { return pWindow; }
    LFormatter* formatter() const { return pFormatter.get(); }
    void setFormatter(std::unique_ptr<LFormatter> formatter) { pFormatter = std::move(formatter); }
    // Passes the limit to a length or number formatter; any other: the error "Invalid formatter class".
    void setMaximumTextLength(uint32_t length);

    bool IsPartialStringValid(const std::string& proposed, std::string& error) override;
    bool ReadSelectionFromPasteboard() override;
    bool PerformKeyEquivalent(const appkit::Event& event) override;
    void RightMouseDown(const appkit::Event& event) override;

protected:
    LCocoaTextInputBase(const appkit::Rect& rect, LWindow* window, Kind fieldKind);
    ~LCocoaTextInputBase() override = default;

    LWindow* pWindow;
    std::unique_ptr<LFormatter> pFormatter;
};

class LCocoaTextInputImpl : public LCocoaTextInputBase {
public:
    LCocoaTextInputImpl(const appkit::Rect& rect, LWindow* window);

    bool textChanged() const { return _textChanged; }
    void setTextChanged(bool changed) { _textChanged = changed; }
    const std::string& prompt() const { return _prompt; }
    void setPrompt(const char* text);

    // The change report of the field, also for a text set by the program.
    void textDidChange();
    void textDidBeginEditing();
    void textDidEndEditing();

    void TextDidBeginEditing() override { textDidBeginEditing(); }
    void TextDidChange() override { textDidChange(); }
    void ControlTextDidEndEditing() override { textDidEndEditing(); }
    void DidBecomeFirstResponder() override;
    void MouseDown(const appkit::Event& event) override;
    void DidFailToValidate(const std::string& error) override;

protected:
    ~LCocoaTextInputImpl() override;

private:
    bool _textChanged = false;
    std::string _prompt;
    uint64_t setTextObserver = 0;
};

class LCocoaTextInputPasswdImpl : public LCocoaTextInputBase {
public:
    LCocoaTextInputPasswdImpl(const appkit::Rect& rect, LWindow* window);

    void TextDidChange() override;
    void ControlTextDidEndEditing() override;

protected:
    ~LCocoaTextInputPasswdImpl() override = default;
};

// The text-field operations shared by inputs, static texts and hyperlinks.
// Left aligned, not editable, not selectable, no background.
void LTextFieldSetStatic(appkit::TextField* field);
// Left aligned, editable, selectable, draws its background.
void LTextFieldSetInput(appkit::TextField* field);
void LTextFieldSetID(appkit::TextField* field, int cid);
// Traces the text (a password only by its length), sets it, and reports it as a change of a text
// input.
void LTextFieldSetText(appkit::TextField* field, const char* text);
// At most size - 1 bytes and a terminator, cut after the last whole UTF-8 character.
void LTextFieldGetText(const appkit::TextField* field, char* buffer, size_t size = 260);
void LTextFieldGetTextLong(const appkit::TextField* field, LStringLongTemplate<char>& out);
size_t LTextFieldGetTextLength(const appkit::TextField* field);
void LTextFieldSetTextAlignment(appkit::TextField* field, appkit::FieldAlignment alignment);
// A number formatter takes over the limit of the formatter it replaces.
void LTextFieldSetNumberOnly(appkit::TextField* field);
void LTextFieldSetReadOnly(appkit::TextField* field);
int LTextFieldGetInt(const appkit::TextField* field);

// Length of a UTF-8 text in UTF-16 units.
size_t LUTF16Length(const std::string& text);
