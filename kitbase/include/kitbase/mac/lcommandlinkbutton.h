#pragma once
// A command link: a large button the program draws, a small icon, a title in a larger font and an
// optional note below it in a smaller one, inside a rounded frame that lights up under the mouse.
// A click sends the control's id to its window as a posted command. Main thread only.

#include "kitbase/gen/ltypes.h"
#include "kitbase/mac/lcocoapaintcontrolimpl.h"
#include "kitbase/mac/lguiobjects.h"
#include "kitbase/mac/lpaintcontrol.h"

class LWindow;

class LCommandLinkButton : public LPaintControl {
public:
    LCommandLinkButton();
    ~LCommandLinkButton() override;

    // Makes the view with the id in the window, its command link bound to it; title and note
    // lose their mnemonic markers ("&&" stays one "&").
    static void AddCommandLink(LWindow& window, int cid, const char* title, const char* note);
    // The pixel size the button needs for its title and note.
    void MeasureCommandLinkButtonSizePixels(int& width, int& height);
    // The context's font becomes the control's font at 1.25 (title) or 0.85 (note) of its size.
    void SetFontSize(LPaintContext& pd, bool title);

    void EvMouseIn() override;
    void EvMouseOut() override;
    void EvLButtonDown(int x, int y) override;
    void EvLButtonUp(int x, int y) override;
    void Paint(LPaintContext& pd) override;

    bool bHover = false;
    bool bPressed = false;
    char szTitle[LSTR] = "";
    char szNote[LSTR] = "";
    LGuiIcon icon;
};

// The view of a command link; it owns its command link and deletes it before it goes.
class LCocoaCommandLinkButton : public LCocoaPaintControlImpl {
public:
    LCocoaCommandLinkButton(const appkit::Rect& rect, int cid, LWindow* window);

    LCommandLinkButton* cmdLinkBtn() const { return pCmdLinkBtn; }
    void setCmdLinkBtn(LCommandLinkButton* button) { pCmdLinkBtn = button; }

protected:
    ~LCocoaCommandLinkButton() override;

private:
    LCommandLinkButton* pCmdLinkBtn = nullptr;
};
