#pragma once
// The info bar: a yellow strip across the top of a window's client area with one message, up to
// three command buttons and a close mark. Showing it makes the window taller by the bar's height;
// a click on a button or the close mark hides it, makes the window shorter again and sends the
// button's command to the window. The owner is a window with a resizable layout (an LWindow that
// is also an LResizable) that places control kInfoBarControlId across its top while the bar is
// visible. Main thread only.

#include <cstring>

#include "kitbase/gen/lcharsets.h"
#include "kitbase/gen/ldebug.h"
#include "kitbase/mac/lcommands.h"
#include "kitbase/mac/lguiobjects.h"
#include "kitbase/mac/lmonitorinfo.h"
#include "kitbase/mac/lpaintcontrolprepaint.h"
#include "platform/appkit/window.h"

constexpr int kInfoBarControlId = 9599;

struct LInfoBarButton {
    // Empty: no button.
    char szText[260] = {0};
    int command = -1;
    LRectangle rect;
};

struct LInfoBarCloseButton {
    // 0: none.
    int command = 0;
    LRectangle rect;
};

// The bar's colours and the drawing of its buttons.
class LInfoBarPainter {
public:
    LGuiColor background1{255, 245, 131};
    LGuiColor background2{250, 235, 62};
    LGuiColor buttonBorder{155, 138, 50};
    LGuiColor buttonFace{245, 245, 245};
    LGuiColor buttonText{0, 0, 0};

    // A button of width w at x on a bar of height barHeight, m high, pushed one pixel down and
    // right when pushed; its hit rectangle is written.
    void DrawButton(LPaintContext& pd, LInfoBarButton& button, int x, int w, int m, int barHeight, bool pushed) const;
    // The close mark ending r(2 x cw) before the right edge, with the unit g.
    void DrawCloseButton(LPaintContext& pd, LInfoBarCloseButton& button, int barWidth, int barHeight, int margin,
                         int g, bool pushed) const;
};

// The geometry and the painting shared by every info bar, whatever its owner's type.
class LInfoBarBase : public LPaintControlPrePaint {
public:
    explicit LInfoBarBase(LWindow& window) : pOwner(&window) {}

    // The bar's height: 32 points in the pixels of the window's scale.
    int BarHeightPixels() const;
    int MeasureCommandButtonWidth(LPaintContext& pd, const char* text) const;
    void Prepaint(LPaintContext& pd) override;
    void EvMouseMove(int x, int y) override;
    void EvMouseOut() override;
    void EvLButtonDown(int x, int y) override;
    void EvLButtonUp(int x, int y) override;
    // Fills the content; false when the bar was already visible (nothing else to do).
    bool SetContent(const char* message, const char* text1, int command1, const char* text2, int command2,
                    const char* text3, int command3, int closeCommand);
    // Whether the window may change its height for the bar: not zoomed, not in full screen, and
    // its height (plus the extra) below the work area's.
    bool CanResizeWindow(int extra) const;
    void Hide();
    virtual void RelayoutOwner() = 0;
    // The width the bar needs to show its message and buttons whole, measured in the window's
    // font: the window is made at least that wide while the bar shows, rather than cutting them.
    int WidthNeededPixels() const;
    // Widens the client width to the bar's need (within the window's screen) and keeps the
    // window from being made narrower than that while the bar shows.
    void KeepWidthForContent(int& width);
    // The window's own minimum size, given back when the bar hides; width -1 while unchanged.
    int savedMinWidth = -1;
    int savedMinHeight = 0;

    LWindow* pOwner;
    LMacWindow::LToolTip tooltip;
    bool bVisible = false;
    char szMessage[260] = {0};
    LInfoBarButton buttons[3];
    LInfoBarCloseButton closeButton;
    int hot = -1;
    int pressed = -1;
    bool bBorderDashed = false;
    LGuiColor borderColour{145, 145, 145};
    int borderWidth = 1;
    LGuiFont font;
    LInfoBarPainter painter;

private:
    // The command of the button or close mark under the point; -1 for none.
    int CommandAt(int x, int y) const;
    int CharPixelsX(float units) const;
};

template <class T>
class LInfoBar : public LInfoBarBase {
public:
    explicit LInfoBar(T& window) : LInfoBarBase(window), owner(window) {}

    void Show(const char* message, const char* text1, int command1, const char* text2, int command2,
              const char* text3, int command3, int closeCommand)
    {
        const bool shown = SetContent(message, text1, command1, text2, command2, text3, command3, closeCommand);
        int width = 0, height = 0;
        owner.GetClientSize(width, height);
        const int before = width;
        KeepWidthForContent(width);
        if (!shown && width == before)
            return;
        if (shown && CanResizeWindow(BarHeightPixels()))
            height += BarHeightPixels();
        owner.SizeWindowPixels(width, height);
        RelayoutOwner();
    }
    void RelayoutOwner() override { owner.RelayoutControls(owner); }

    T& owner;
};
