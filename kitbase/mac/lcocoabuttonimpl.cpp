/*
 * Implements the button view and the window methods that create, style and query buttons by
 * control ID. A button's tag is its ID and also its default command, which is sent when the button
 * is clicked. The Add methods create a view, hand it to the window's view and drop their own
 * reference; later calls find it again through ButtonOf. Its kind is kept in _buttonType, which
 * the type queries read, some together with the bezel style. Drawing is left to AppKit unless a
 * container has taken it over through handleCustomDrawWith.
 */
#include "kitbase/mac/lcocoabuttonimpl.h"

#include <cstdio>

#include "kitbase/gen/lcharsets.h"
#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/ltypes.h"
#include "kitbase/mac/lcfstring.h"
#include "kitbase/mac/lcocoaviewbase.h"
#include "kitbase/mac/lcommands.h"
#include "kitbase/mac/lcontrolservices.h"
#include "kitbase/mac/lcoolbuttoncontainer.h"
#include "kitbase/mac/lguiobjects.h"
#include "kitbase/mac/lsystemversion.h"

namespace {

// Where controls wait until the window's layout places them, in points.
const appkit::Rect kPlaceholder = appkit::MakeRect(0, -300, 500, 30);
// Height handed to AddButton, which adds 4, so the OK and Cancel frames are 25 high before
// alignment.
constexpr int kOkHeight = 21;

LCocoaButtonImpl* ButtonOf(const LMacWindow& window, int cid)
{
    // The cast turns a control of another class into null, so callers need a single test for "no
    // such button".
    return dynamic_cast<LCocoaButtonImpl*>(LMacWindow::GetControlHandle(window.hwndDlg, cid));
}

} // namespace

// Snaps the edges to whole device pixels so that they are drawn sharply: at scale 2 an edge at
// 10.3 points is pixel 20.6, which becomes 21, or 10.5 points. Without a view there is no scale to
// use, and the result is an empty rectangle.
appkit::Rect LMacWindowAlignedRect(LWindowHandle windowView, const appkit::Rect& rect)
{
    if (!windowView)
        return appkit::Rect{};
    return appkit::BackingAlignedRect(rect, LMacWindow::GetBackingScaleFactor(windowView),
                                      appkit::kAlignAllEdgesNearest);
}

// ---- the button view

LCocoaButtonImpl::LCocoaButtonImpl(const appkit::Rect& rect, LWindow* window)
    : appkit::Button(rect, ""), pWindow(window)
{
    LDebug::LogPrettyFunctionF("- (id)initWithRect:(NSRect)frameRect kitbaseWindow:(LWindow *)pWin", false, "%s", "");
    updateTrackingAreas();
}

LCocoaButtonImpl::~LCocoaButtonImpl() = default;

// The caller receives its own reference and has to Release it after adding the button to a view,
// as the window methods below do.
LCocoaButtonImpl* LCocoaButtonImpl::coolButtonWithID(int cid, LWindow* window)
{
    auto* button = new LCocoaButtonImpl(kPlaceholder, window);
    button->setID(cid);
    button->setTypeCoolButton();
    return button;
}

LCocoaButtonImpl* LCocoaButtonImpl::checkButtonWithID(int cid, LWindow* window)
{
    auto* button = new LCocoaButtonImpl(kPlaceholder, window);
    button->setID(cid);
    button->setTypeCheckButton();
    return button;
}

LCocoaButtonImpl* LCocoaButtonImpl::radioButtonWithID(int cid, const appkit::Rect& rect, LWindow* window,
                                                      const char* text, LCocoaRadioButtonGroupImpl* group)
{
    auto* button = new LCocoaButtonImpl(rect, window);
    button->setID(cid);
    button->setTypeRadioButton();
    button->setText(text);
    // Without a group the button joins no view, so the caller's reference is the one that keeps
    // it.
    if (group)
        group->AddSubview(button);
    button->setRadioButtonGroup(group);
    button->SetFrame(rect);
    return button;
}

void LCocoaButtonImpl::setID(int cid)
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "ID: %d", cid);
    SetTag(cid);
    // The ID doubles as the command sent on a click. With an ID of -1 the tag is still set but no
    // command is registered.
    setCommandUp(cid);
}

void LCocoaButtonImpl::setCommandUp(int command)
{
    if (command != -1)
        LViewSetCommandId(this, command, keyCmdCoolButtonCommandUp);
}

// setID does not touch this one; a command for the press itself has to be set separately.
void LCocoaButtonImpl::setCommandDown(int command)
{
    LViewSetCommandId(this, command, keyCmdCoolButtonCommandDown);
}

void LCocoaButtonImpl::sendCommandUp()
{
    // The test also covers calls made from code, such as SetButtonUp: a disabled button sends
    // nothing.
    if (IsEnabled())
        LViewSendCommandWithKey(this, keyCmdCoolButtonCommandUp, pWindow);
}

void LCocoaButtonImpl::sendCommandDown()
{
    if (IsEnabled())
        LViewSendCommandWithKey(this, keyCmdCoolButtonCommandDown, pWindow);
}

void LCocoaButtonImpl::MouseDown(const appkit::Event& event)
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "%s", "");
    // An edit field gives up the focus before the command goes out, so the command's handler does
    // not run while the field is still being edited.
    LViewLoseEditControlFocus(this);
    sendCommandDown();
    if (bCustomDraw)
        SetNeedsDisplay();
    // Comes last because AppKit's mouse-down handling tracks the mouse until it is released and
    // reports the click from inside that call. Moved up, it would let the up command overtake the
    // down command.
    appkit::Button::MouseDown(event);
}

void LCocoaButtonImpl::RightMouseDown(const appkit::Event& event)
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "%s", "");
    LViewLoseEditControlFocus(this);
    appkit::Button::RightMouseDown(event);
}

// A custom-drawn button gets its hover look from the container, so movement, entering and leaving
// each ask for a repaint. Ordinary buttons are left to AppKit.
void LCocoaButtonImpl::MouseMoved(const appkit::Event& event)
{
    if (bCustomDraw)
        SetNeedsDisplay();
    appkit::Button::MouseMoved(event);
}

void LCocoaButtonImpl::MouseEntered(const appkit::Event* event)
{
    if (bCustomDraw)
        SetNeedsDisplay();
    appkit::Button::MouseEntered(event);
}

void LCocoaButtonImpl::MouseExited(const appkit::Event* event)
{
    if (bCustomDraw)
        SetNeedsDisplay();
    appkit::Button::MouseExited(event);
}

void LCocoaButtonImpl::DrawRect(cg::Context& context, const appkit::Rect& dirty)
{
    if (!bCustomDraw)
        return;
    if (!pCoolButtonContainer) {
        LDebug::LogPrettyFunctionF("- (void)drawRect:(NSRect)dirtyRect", true, "pCoolButtonContainer is nil. Drawing aborted.");
        return;
    }
    // The tag tells the container which button to paint, so one container can serve several.
    pCoolButtonContainer->EvCoolButtonCustomDraw(Tag(), &context, dirty);
}

void LCocoaButtonImpl::Clicked()
{
    handleClick();
}

void LCocoaButtonImpl::handleClick()
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "%s", "");
    // The command goes first, since its handler may change the state; the colour is then chosen
    // from the state that results.
    sendCommandUp();
    if (isTypeCheckButton())
        updateCheckTypeTextColor();
}

void LCocoaButtonImpl::setText(const char* text)
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "Text: %s", text ? text : "");
    SetTitle(LMacNSStringFromString(text));
}

// The caller's array must hold LSTR bytes, as that is the limit given to the copy; longer titles
// are cut.
void LCocoaButtonImpl::getText(char* text) const
{
    text[0] = 0;
    utf8strlcpy(text, Title().c_str(), LSTR);
}

void LCocoaButtonImpl::setTextAlignmentLeft()
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "%s", "");
    SetAlignment(appkit::TextAlignment::Left);
}

void LCocoaButtonImpl::setTextBelowImage()
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "%s", "");
    SetImagePosition(appkit::kImageAbove);
}

void LCocoaButtonImpl::setTextLeftOfImage()
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "%s", "");
    SetImagePosition(appkit::kImageRight);
}

void LCocoaButtonImpl::setTextColor(double red, double green, double blue, double alpha)
{
    SetTitleColor(red, green, blue, alpha);
}

// Needed after each state change of a check button, since the colour depends on the state. For
// another kind of button the assertion is logged and the method carries on.
void LCocoaButtonImpl::updateCheckTypeTextColor()
{
    if (!isTypeCheckButton())
        LDebug::LogAssertFunction(__PRETTY_FUNCTION__, "[self isTypeCheckButton]", __FILE__, __LINE__);
    if (!LIsSystemVersionAbove10(13))
        return;
    // The system blue while on, the control text colour while off.
    if (State() == appkit::kControlStateOn)
        setTextColor(0, 122 / 255.0, 1, 1);
    else
        setTextColor(0, 0, 0, 0.85);
}

void LCocoaButtonImpl::setImageWithResourceID(int resource)
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "ID: %d", resource);
    LGuiCocoaImage picture;
    picture.LoadFromResourceID(resource);
    SetImage(picture.image);
}

void LCocoaButtonImpl::setImageWithResourceName(const char* name)
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "Resource: %s", name ? name : "");
    LGuiCocoaImage picture;
    // With a null name nothing is loaded, and the button gets whatever image a fresh
    // LGuiCocoaImage holds.
    if (name)
        picture.LoadFromResource(name);
    SetImage(picture.image);
}

void LCocoaButtonImpl::setButtonTypeInt(unsigned type)
{
    // AppKit has no getter for a button's type, so it is remembered here for the isType methods.
    // Calling SetButtonType directly would leave them with the old answer.
    _buttonType = type;
    SetButtonType(type);
}

// Shares its type value with the help button; the bezel style tells the two apart, so both calls
// are needed.
void LCocoaButtonImpl::setTypePushButton()
{
    setButtonTypeInt(appkit::kButtonTypeMomentaryLight);
    SetBezelStyle(appkit::kBezelStyleRounded);
}

void LCocoaButtonImpl::setTypeCheckBox()
{
    setButtonTypeInt(appkit::kButtonTypeSwitch);
}

// This kind stays down until it is clicked again, while a cool button springs back. It is not the
// check box, which uses the switch type.
void LCocoaButtonImpl::setTypeCheckButton()
{
    setButtonTypeInt(appkit::kButtonTypePushOnPushOff);
    SetBezelStyle(appkit::kBezelStyleRegularSquare);
}

void LCocoaButtonImpl::setTypeCoolButton()
{
    setButtonTypeInt(appkit::kButtonTypeMomentaryPushIn);
    SetBezelStyle(appkit::kBezelStyleRegularSquare);
}

void LCocoaButtonImpl::setTypeRadioButton()
{
    setButtonTypeInt(appkit::kButtonTypeRadio);
}

void LCocoaButtonImpl::setTypeHelpButton()
{
    setButtonTypeInt(appkit::kButtonTypeMomentaryLight);
    SetBezelStyle(appkit::kBezelStyleHelpButton);
}

void LCocoaButtonImpl::setTypeDisclosureTriangle()
{
    setButtonTypeInt(appkit::kButtonTypeOnOff);
    SetBezelStyle(appkit::kBezelStyleDisclosure);
}

bool LCocoaButtonImpl::isTypePushButton() const
{
    return _buttonType == appkit::kButtonTypeMomentaryLight && BezelStyle() == appkit::kBezelStyleRounded;
}

bool LCocoaButtonImpl::isTypeCheckBox() const
{
    return _buttonType == appkit::kButtonTypeSwitch;
}

bool LCocoaButtonImpl::isTypeCheckButton() const
{
    return _buttonType == appkit::kButtonTypePushOnPushOff;
}

bool LCocoaButtonImpl::isTypeCoolButton() const
{
    return _buttonType == appkit::kButtonTypeMomentaryPushIn;
}

bool LCocoaButtonImpl::isTypeRadioButton() const
{
    return _buttonType == appkit::kButtonTypeRadio;
}

// Asks for the IDHELP tag as well, so a button given the help style under another ID is not
// reported as a help button.
bool LCocoaButtonImpl::isTypeHelpButton() const
{
    return _buttonType == appkit::kButtonTypeMomentaryLight && BezelStyle() == appkit::kBezelStyleHelpButton &&
           Tag() == IDHELP;
}

bool LCocoaButtonImpl::isTypeDisclosureTriangle() const
{
    return _buttonType == appkit::kButtonTypeOnOff && BezelStyle() == appkit::kBezelStyleDisclosure;
}

// From now on DrawRect leaves the painting to the container, which must therefore still be valid
// whenever the button repaints. The repaint request replaces the standard look at once.
void LCocoaButtonImpl::handleCustomDrawWith(LCoolButtonContainer* container)
{
    pCoolButtonContainer = container;
    bCustomDraw = true;
    SetCustomDrawing(true);
    SetNeedsDisplay();
}

void LCocoaButtonImpl::updateTrackingAreas()
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "%s", "");
    // Entered, exited and moved over the bounds, while the window is key.
    trackingArea = true;
}

// ---- radio-button groups

LCocoaRadioButtonGroupImpl::LCocoaRadioButtonGroupImpl(const appkit::Rect& rect) : LCocoaControlContainer(rect)
{
    // Transparent: clicks beside its buttons reach the controls below.
    SetMouseThroughWhereEmpty();
}

LCocoaRadioButtonGroupImpl::~LCocoaRadioButtonGroupImpl()
{
    LDebug::LogPrettyFunctionF("- (void)dealloc", false, "%s", "");
}

// ---- the window's button operations

LCocoaButtonImpl* LMacWindow::GetCocoaButton(int cid) const
{
    // Same lookup as ButtonOf, but a miss is logged as an error; the setters below use ButtonOf
    // and pass over a miss quietly.
    if (LCocoaButtonImpl* button = ButtonOf(*this, cid))
        return button;
    LDebug::LogPrettyFunctionF("LCocoaButtonImpl *LMacWindow::GetCocoaButton(LCocoaWindow::cid) const", true, "%s %d",
                               "Invalid control type:", cid);
    return nullptr;
}

// Reads the button's tag and title, so both must be set before the call. The IDHELP tag takes
// precedence over bCheckButton.
void LMacWindow::ButtonInit(LCocoaButtonImpl* button, const LButtonFlags& flags)
{
    if (!button)
        return;
    if (button->Tag() == IDHELP)
        button->setTypeHelpButton();
    else if (flags.bCheckButton)
        button->setTypeCheckButton();
    else
        button->setTypeCoolButton();
    // In image mode 1 the title "Abrir" with text position 2 goes below the image, with 0 it is
    // left-aligned beside it, and with other values it sits beside it with the alignment
    // unchanged. An empty title leaves the image alone, whatever the position.
    if (flags.iImageMode == 1 || flags.iImageMode == 2) {
        if (button->Title().empty()) {
            button->SetImagePosition(appkit::kImageOnly);
        } else if (flags.iTextPosition == 0) {
            button->setTextAlignmentLeft();
            button->SetImagePosition(appkit::kImageLeft);
        } else if (flags.iTextPosition == 2) {
            button->setTextBelowImage();
        } else {
            button->SetImagePosition(appkit::kImageLeft);
        }
    } else if (flags.iTextPosition == 0) {
        button->setTextAlignmentLeft();
    } else {
        button->SetImagePosition(appkit::kNoImage);
    }
}

namespace {

LCocoaButtonImpl* AddButtonAt(LMacWindow& window, int cid, const char* text, const LButtonFlags& flags,
                              const appkit::Rect& rect)
{
    auto* button = new LCocoaButtonImpl(rect, static_cast<LWindow*>(&window));
    // ID and text come before ButtonInit, which bases its choices on them.
    button->setID(cid);
    button->setText(text);
    if (window.hwndDlg)
        window.hwndDlg->AddSubview(button);
    LMacWindow::ButtonInit(button, flags);
    // From here the window's view keeps the button alive.
    button->Release();
    return button;
}

} // namespace

void LMacWindow::AddButton(int cid, const char* text)
{
    LDebug::LogPrettyFunctionF("void LMacWindow::AddButton(LCocoaWindow::cid, const tchar *, const LButtonFlags &)",
                               false, "ID: %d, Text: %s", cid, text ? text : "");
    AddButtonAt(*this, cid, text, LButtonFlags(), kPlaceholder);
}

// The frame is larger than the rectangle asked for: x 10, y 20, w 80, h 21 becomes 8, 20, 84, 25
// before alignment. Only x is shifted, so the extra height all lies on one side.
void LMacWindow::AddButton(int cid, const char* text, const LButtonFlags& flags, int x, int y, int w, int h)
{
    LDebug::LogPrettyFunctionF(
        "void LMacWindow::AddButton(LCocoaWindow::cid, const tchar *, const LButtonFlags &, int, int, int, int)", false,
        "ID: %d, Text: %s", cid, text ? text : "");
    // The bezel lies inside the frame: the frame reaches 2 points beyond the rectangle on each side.
    appkit::Rect rect = LMacWindowAlignedRect(hwndDlg, appkit::MakeRect(x - 2, y, w + 4, h + 4));
    AddButtonAt(*this, cid, text, flags, rect);
}

void LMacWindow::AddSpecialButton(int cid, const char* text)
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "ID: %d, Text: %s", cid, text ? text : "");
    double s = GetBackingScaleFactor(hwndDlg);
    // The width grows with the backing scale, 192 at scale 2. Adding 0.5 rounds the height to the
    // nearest whole number: a character height of 16 gives 19.68 and so 20.
    AddButton(cid, text, LButtonFlags(), 0, 0, (int)(96 * s), (int)(charHeightPixels * 1.23f + 0.5f));
    // ButtonInit has just made it a cool button, so the push style has to be applied afterwards.
    if (LCocoaButtonImpl* button = ButtonOf(*this, cid))
        button->setTypePushButton();
}

// The Return key now triggers this button. It also gets the push look, which the AddOkCancel route
// relies on because it sets no type itself.
void LMacWindow::_SetButtonStyleOk(int cid)
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "%s", "");
    if (LCocoaButtonImpl* button = ButtonOf(*this, cid)) {
        button->SetKeyEquivalent("\r");
        button->setTypePushButton();
    }
}

void LMacWindow::_SetButtonStyleCancel(int cid)
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "%s", "");
    if (LCocoaButtonImpl* button = ButtonOf(*this, cid)) {
        // Escape triggers this button.
        button->SetKeyEquivalent("\x1b");
        button->setTypePushButton();
    }
}

void LMacWindow::AddOk(int x, int y, int w)
{
    AddOk(x, y, w, "Aceptar");
}

void LMacWindow::AddOk(int x, int y, int w, const char* text)
{
    LDebug::LogPrettyFunctionF("void LMacWindow::AddPushButton(LCocoaWindow::cid, const tchar *, int, int, int, int)",
                               false, "Text: %s", text ? text : "");
    AddButton(IDOK, text, LButtonFlags(), x, y, w, kOkHeight);
    if (LCocoaButtonImpl* button = ButtonOf(*this, IDOK))
        button->setTypePushButton();
    _SetButtonStyleOk(IDOK);
}

void LMacWindow::AddCancel(int x, int y, int w)
{
    LDebug::LogPrettyFunctionF("void LMacWindow::AddPushButton(LCocoaWindow::cid, const tchar *, int, int, int, int)",
                               false, "Text: %s", "Cancelar");
    AddButton(IDCANCEL, "Cancelar", LButtonFlags(), x, y, w, kOkHeight);
    if (LCocoaButtonImpl* button = ButtonOf(*this, IDCANCEL))
        button->setTypePushButton();
    _SetButtonStyleCancel(IDCANCEL);
}

// The IDHELP tag alone makes ButtonInit pick the round help style, so no type is set here. The
// frame becomes 25 by 25 before alignment.
void LMacWindow::AddHelp(int x, int y)
{
    AddButton(IDHELP, "", LButtonFlags(), x, y, 21, 21);
}

// Unlike AddOk and AddCancel this gives no positions; both buttons wait at the placeholder until
// the layout moves them.
void LMacWindow::AddOkCancel(const char* text)
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "%s", "");
    AddButton(IDOK, text);
    _SetButtonStyleOk(IDOK);
    AddButton(IDCANCEL, "Cancelar");
    _SetButtonStyleCancel(IDCANCEL);
}

void LMacWindow::AddOkCancelHelp()
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "%s", "");
    AddOkCancel("Aceptar");
    AddButton(IDHELP, "");
}

// The factory has already made it a cool button, so ButtonInit is not involved and the image
// position is set directly.
void LMacWindow::AddCoolButtonIconOnly(int cid)
{
    LCocoaButtonImpl* button = LCocoaButtonImpl::coolButtonWithID(cid, static_cast<LWindow*>(this));
    if (!button) {
        LDebug::LogAssertFunction(__PRETTY_FUNCTION__, "btn != nil", __FILE__, __LINE__);
        return;
    }
    button->SetImagePosition(appkit::kImageOnly);
    if (hwndDlg)
        hwndDlg->AddSubview(button);
    button->Release();
}

void LMacWindow::AddCoolButtonBitmapOnly(int cid)
{
    AddCoolButtonIconOnly(cid);
}

void LMacWindow::AddCoolButtonIconText(int cid, const char* text)
{
    LCocoaButtonImpl* button = LCocoaButtonImpl::coolButtonWithID(cid, static_cast<LWindow*>(this));
    if (!button) {
        LDebug::LogAssertFunction(__PRETTY_FUNCTION__, "btn != nil", __FILE__, __LINE__);
        return;
    }
    button->setText(text);
    // Gives the layout that ButtonInit chooses for image mode 1 with text position 0.
    button->setTextAlignmentLeft();
    button->SetImagePosition(appkit::kImageLeft);
    if (LIsSystemVersionAbove10(14))
        button->setTextColor(0, 0, 0, 1);
    if (hwndDlg)
        hwndDlg->AddSubview(button);
    button->Release();
}

namespace {

// Stays clear of ButtonInit, which would turn the check box into a cool button. The rectangle is
// used exactly as given, without the margin or the pixel alignment that AddButton applies.
void AddCheckBoxAt(LMacWindow& window, int cid, const char* text, const appkit::Rect& rect)
{
    auto* button = new LCocoaButtonImpl(rect, static_cast<LWindow*>(&window));
    button->setID(cid);
    button->setText(text);
    button->setTypeCheckBox();
    button->setTextAlignmentLeft();
    if (window.hwndDlg)
        window.hwndDlg->AddSubview(button);
    button->Release();
}

} // namespace

void LMacWindow::AddCheckBox(int cid, const char* text)
{
    LDebug::LogPrettyFunctionF("void LMacWindow::AddCheckBox(LCocoaWindow::cid, const tchar *, int, int, int, int)",
                               false, "ID: %d, Text: %s", cid, text ? text : "");
    AddCheckBoxAt(*this, cid, text, kPlaceholder);
}

void LMacWindow::AddCheckBox(int cid, const char* text, int x, int y, int w, int h)
{
    LDebug::LogPrettyFunctionF("void LMacWindow::AddCheckBox(LCocoaWindow::cid, const tchar *, int, int, int, int)",
                               false, "ID: %d, Text: %s", cid, text ? text : "");
    AddCheckBoxAt(*this, cid, text, appkit::MakeRect(x, y, w, h));
}

void LMacWindow::AddCheckBoxTriState(int cid, const char* text)
{
    AddCheckBox(cid, text);
    LCocoaButtonImpl* button = ButtonOf(*this, cid);
    if (!button) {
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true, "Failed to add button");
        return;
    }
    // Without this the button could not show the middle state that SetCheckTriState sets for 1.
    button->SetAllowsMixedState(true);
}

void LMacWindow::AddRadioButtonGroup()
{
    LDebug::LogPrettyFunctionF("void LMacWindow::AddRadioButtonGroup()", false, "%s", "");
    auto* content = dynamic_cast<LCocoaWindowContentView*>(hwndDlg);
    if (!content)
        return;
    // The group spans the whole content view, so radio buttons inside it can use the same
    // coordinates as controls placed directly in the window.
    auto* group = new LCocoaRadioButtonGroupImpl(content->Bounds());
    content->AddSubview(group);
    // Radio buttons added from now on join this group, until the next call puts a new one in its
    // place.
    content->setCurrentRadioButtonGroup(group);
    group->Release();
}

void LMacWindow::AddRadioButtonGroup(int cid, const char* text)
{
    AddRadioButtonGroup();
    AddRadioButton(cid, text);
}

void LMacWindow::AddRadioButton(int cid, const char* text)
{
    // The same rectangle as kPlaceholder, so the button waits off to the side for the layout.
    AddRadioButton(cid, text, 0, -300, 500, 30);
}

void LMacWindow::AddRadioButton(int cid, const char* text, int x, int y, int w, int h)
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "ID: %d, Text: %s", cid, text ? text : "");
    auto* content = dynamic_cast<LCocoaWindowContentView*>(hwndDlg);
    // The first radio button of a window without a group creates one; the group is then read anew,
    // because that call has changed it. If hwndDlg is not a content view, the button gets no group
    // and is not shown.
    if (content && !content->currentRadioButtonGroup())
        AddRadioButtonGroup();
    auto* group = content ? dynamic_cast<LCocoaRadioButtonGroupImpl*>(content->currentRadioButtonGroup()) : nullptr;
    LCocoaButtonImpl* button = LCocoaButtonImpl::radioButtonWithID(cid, appkit::MakeRect(x, y, w, h),
                                                                   static_cast<LWindow*>(this), text, group);
    button->Release();
}

void LMacWindow::SetCheck(int cid, bool on)
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "ID: %d, On: %d", cid, (int)on);
    LCocoaButtonImpl* button = ButtonOf(*this, cid);
    if (!button)
        return;
    button->SetState(on ? appkit::kControlStateOn : appkit::kControlStateOff);
    // Setting the state from code does not go through Clicked, so the colour has to be refreshed
    // here as well.
    if (button->isTypeCheckButton())
        button->updateCheckTypeTextColor();
}

void LMacWindow::SetRadioCheck(int cid, bool on)
{
    if (LCocoaButtonImpl* button = ButtonOf(*this, cid))
        button->SetState(on ? appkit::kControlStateOn : appkit::kControlStateOff);
}

bool LMacWindow::GetCheck(int cid) const
{
    LDebug::LogPrettyFunctionF("bool LMacWindow::GetCheck(LCocoaWindow::cid) const", false, "%s", "");
    LCocoaButtonImpl* button = ButtonOf(*this, cid);
    if (!button) {
        LDebug::LogPrettyFunctionF("bool LMacWindow::GetCheck(LCocoaWindow::cid) const", true, "Invalid control type");
        return false;
    }
    // The mixed state counts as not checked, so a three-state box set to 1 gives false.
    return button->State() == appkit::kControlStateOn;
}

bool LMacWindow::GetRadioCheck(int cid) const
{
    return GetCheck(cid);
}

// Takes 0 for off, 1 for mixed and 2 for on. This is not AppKit's own numbering, in which 1 means
// on, so the values are translated and not passed through.
void LMacWindow::SetCheckTriState(int cid, int state)
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "ID: %d, State: %d", cid, state);
    LCocoaButtonImpl* button = ButtonOf(*this, cid);
    if (!button)
        return;
    if (!button->isTypeCheckBox())
        LDebug::LogAssertFunction(__PRETTY_FUNCTION__, "[btn isTypeCheckBox]", __FILE__, __LINE__);
    switch (state) {
    case 2:
        button->SetState(appkit::kControlStateOn);
        break;
    case 1:
        button->SetState(appkit::kControlStateMixed);
        break;
    case 0:
        button->SetState(appkit::kControlStateOff);
        break;
    // A value such as 3 is logged and treated as off, so the box does not keep its former state.
    default:
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true, "Unknown button state. Set off state");
        button->SetState(appkit::kControlStateOff);
        break;
    }
}

void LMacWindow::SetButtonText(int cid, const char* text)
{
    if (LCocoaButtonImpl* button = ButtonOf(*this, cid))
        button->setText(text);
}

// Acts like a release of the button from code: the state is already off when the command's handler
// runs. A disabled button is switched off too but sends no command.
void LMacWindow::SetButtonUp(int cid)
{
    if (LCocoaButtonImpl* button = ButtonOf(*this, cid)) {
        button->SetState(appkit::kControlStateOff);
        button->sendCommandUp();
    }
}

void LMacWindow::SetButtonImageIcon(int cid, int resource)
{
    LDebug::LogPrettyFunctionF("void LMacWindow::SetButtonImageIcon(LCocoaWindow::cid, int)", false, "%s", "");
    LDebug::LogPrettyFunctionF("void LMacWindow::SetButtonImage(LCocoaWindow::cid, int)", false, "%s", "");
    // Changes the image but not its position, so a button that ButtonInit set to kNoImage goes on
    // showing just its text.
    if (LCocoaButtonImpl* button = ButtonOf(*this, cid))
        button->setImageWithResourceID(resource);
}
