#pragma once
// Every clickable button of the windows: push buttons, the standard OK, Cancel and Help buttons,
// check boxes (two- and three-state), latching check buttons, radio buttons in their groups and
// the square cool buttons. A click sends the button's control id to its window; a mouse down can
// send a second command. Main thread only.

#include "kitbase/mac/lcocoacontrolcontainer.h"
#include "kitbase/mac/lcocoawindow.h"
#include "platform/appkit/button.h"

class LCoolButtonContainer;
class LCocoaRadioButtonGroupImpl;

class LCocoaButtonImpl : public appkit::Button {
public:
    // window may be null (a button only measured).
    LCocoaButtonImpl(const appkit::Rect& rect, LWindow* window);

    // A cool or a check button with the id at the placeholder.
    static LCocoaButtonImpl* coolButtonWithID(int cid, LWindow* window);
    static LCocoaButtonImpl* checkButtonWithID(int cid, LWindow* window);
    // A radio button at the rectangle (points), added to the group.
    static LCocoaButtonImpl* radioButtonWithID(int cid, const appkit::Rect& rect, LWindow* window, const char* text,
                                               LCocoaRadioButtonGroupImpl* group);

    LWindow* kitbaseWindow() const { return pWindow; }

    // The control id as tag and click command.
    void setID(int cid);
    // -1 keeps the stored click command.
    void setCommandUp(int command);
    // Any id, -1 included.
    void setCommandDown(int command);
    // Only while enabled.
    void sendCommandUp();
    void sendCommandDown();
    void handleClick();

    void setText(const char* text);
    // Into a buffer of 260 characters, cut after the last whole character that fits.
    void getText(char* text) const;
    void setTextAlignmentLeft();
    void setTextBelowImage();
    void setTextLeftOfImage();
    void setTextColor(double red, double green, double blue, double alpha);
    void updateCheckTypeTextColor();
    void setImageWithResourceID(int resource);
    void setImageWithResourceName(const char* name);

    void setButtonTypeInt(unsigned type);
    unsigned buttonType() const { return _buttonType; }
    void setTypePushButton();
    void setTypeCheckBox();
    void setTypeCheckButton();
    void setTypeCoolButton();
    void setTypeRadioButton();
    void setTypeHelpButton();
    void setTypeDisclosureTriangle();
    bool isTypePushButton() const;
    bool isTypeCheckBox() const;
    bool isTypeCheckButton() const;
    bool isTypeCoolButton() const;
    bool isTypeRadioButton() const;
    bool isTypeHelpButton() const;
    bool isTypeDisclosureTriangle() const;

    // The latched-down state: only a check button is ever down.
    void setDown(bool down) { _down = down; }
    bool isDown() const { return _down && isTypeCheckButton(); }
    LCocoaRadioButtonGroupImpl* radioButtonGroup() const { return _radioButtonGroup; }
    void setRadioButtonGroup(LCocoaRadioButtonGroupImpl* group) { _radioButtonGroup = group; }
    bool isCustomDraw() const { return bCustomDraw; }
    void handleCustomDrawWith(LCoolButtonContainer* container);
    LCoolButtonContainer* coolButtonContainer() const { return pCoolButtonContainer; }
    void updateTrackingAreas();
    bool hasTrackingArea() const { return trackingArea; }

    void MouseDown(const appkit::Event& event) override;
    void RightMouseDown(const appkit::Event& event) override;
    void MouseMoved(const appkit::Event& event) override;
    void MouseEntered(const appkit::Event* event) override;
    void MouseExited(const appkit::Event* event) override;
    // With custom drawing the container draws the dirty rectangle; else the platform draws.
    void DrawRect(cg::Context& context, const appkit::Rect& dirty) override;
    void Clicked() override;

protected:
    ~LCocoaButtonImpl() override;

private:
    LWindow* pWindow;
    LCoolButtonContainer* pCoolButtonContainer = nullptr;
    bool bCustomDraw = false;
    bool trackingArea = false;
    bool _down = false;
    LCocoaRadioButtonGroupImpl* _radioButtonGroup = nullptr;
    unsigned _buttonType = appkit::kButtonTypeMomentaryLight;
};

// A transparent container over the whole window view whose radio buttons are exclusive among
// themselves.
class LCocoaRadioButtonGroupImpl : public LCocoaControlContainer {
public:
    explicit LCocoaRadioButtonGroupImpl(const appkit::Rect& rect);

protected:
    ~LCocoaRadioButtonGroupImpl() override;
};
