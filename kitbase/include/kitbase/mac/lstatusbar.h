#pragma once
// The status bar at the bottom of a window: a strip 30 points high of up to eight parts, each
// with a text and optionally an image, a tooltip and a command sent on a click. It is the
// window's owner-drawn control 800, painted by LStatusBarPainter; the window's layout places
// it with StatusBarLayout and takes its height off the client area. Main thread only.

#include <cstdint>

#include "kitbase/mac/lcocoawindow.h"
#include "kitbase/mac/lguiobjects.h"
#include "kitbase/mac/lpaintcontrol.h"

constexpr int LSTATUSBAR_MAX_PARTS = 8;

struct LStatusBarPart {
    char szText[260] = "";
    char szTip[260] = "";
    // Pixels.
    int32_t iWidth = 2000;
    LGuiImage image;
    // Sent to the window on a click; -1: none.
    int32_t iCommand = -1;
};

class LStatusBar;

// The bar's paint control: paints the parts and turns the mouse over it into tooltips and
// commands. Coordinates are control pixels (points times the backing scale factor, from the top
// left).
class LStatusBarPainter : public LPaintControl {
public:
    explicit LStatusBarPainter(LStatusBar* parent);
    ~LStatusBarPainter() override;

    // Binds the painter to the window's control and takes the window's dialog font.
    void PainterInit(LWindow* window, int cid);

    void EvMouseOut() override;
    void EvMouseMove(int x, int y) override;
    void EvLButtonDown(int x, int y) override;
    void EvLButtonUp(int x, int y) override;
    void Paint(LPaintContext& pd) override;

    LWindow* GetWindow() const { return pWindow; }
    appkit::View* GetView() const { return hControl; }
    // The control's size in pixels.
    void GetSizePixels(int& width, int& height) const;

    LStatusBar* pThisParent;
    LGuiFont font;
    float fFontPointSize = 0;
};

class LStatusBar {
public:
    LStatusBar();
    virtual ~LStatusBar();
    LStatusBar(const LStatusBar&) = delete;
    LStatusBar& operator=(const LStatusBar&) = delete;

    // Creates control 800 on the window of the content view (cid is not used), one part as wide
    // as the client area, and lays it out.
    void StatusBarInit(LWindowHandle parent, int cid);
    void StatusBarSetText(const char* text, int index);
    // n parts with the right edges in pixels from the bar's left end; -1 is the bar's right end.
    void StatusBarSetParts(int n, const int* edges);
    // Places control 800 at the bottom of the client area, width wide, and takes its height off
    // height while it is shown.
    static void StatusBarLayout(LWindowHandle view, int& width, int& height);

    // Tooltips, images and commands of the parts (the window's own choice).
    void StatusBarSetTip(const char* tip, int index);
    void StatusBarSetImage(const LGuiImage& image, int index);
    void StatusBarSetCommand(int command, int index);

    // The part holding the x position, or -1 past all parts.
    int GetPartAtX(int x) const;
    void OnPainterMouseMove(int x, int y);
    void OnPainterMouseOut();
    void OnPainterLButtonUp(int x, int y);

    // The window object of the control's parent.
    static LWindow* StatusBarGetParentThisProperty(LWindowHandle view);
    static int StatusBarGetHeight(LWindowHandle view);
    static bool StatusBarIsVisible(LWindowHandle view);

    LStatusBarPainter painter;
    // The content view the bar was created on (retained).
    LWindowHandle parent = nullptr;
    LStatusBarPart parts[LSTATUSBAR_MAX_PARTS];
    int nParts = 1;
    bool bTooltipShown = false;
    bool bCheckUsefulText = true;

private:
    // The part index is valid and the bar exists; traces otherwise.
    bool CanSetPart(int index, const char* caller) const;
};
