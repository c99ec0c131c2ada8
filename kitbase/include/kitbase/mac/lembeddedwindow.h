#pragma once
// A window whose view lives inside another window, its parent, instead of in a platform window of
// its own: the pages of property sheets and wizards. It has its own controls, commands and
// layout, and may sit in a scroll view whose document is its view. The parent's layout moves it
// (MovePixels); the owner calls Destroy before deleting it. Main thread only.

#include "kitbase/mac/ldialog.h"
#include "kitbase/mac/lscrollview.h"

class LEmbeddedWindow : public LDialog {
public:
    // The third flag has no effect.
    LEmbeddedWindow(bool horizontal, bool vertical, bool unused);
    // Leaves the views alone: Destroy tears them down.
    virtual ~LEmbeddedWindow();

    // The scroll view (when scrolling) or the view is enabled or disabled.
    virtual void EnableWindow(bool enable);
    // Places the controls in the rectangle (window pixels); nothing here.
    virtual void LayoutControls(int x, int y, int width, int height);

    // Every embedded window class builds its controls here.
    void InitDialog() override = 0;
    // Help is the parent window's.
    void CmHelp() override;

    // Creates the view inside the parent, the controls from the layout, and lays them out at the
    // layout's size.
    void Init(LWindow& parent, const LDialog::OpenGenData& data);
    // Creates the empty view inside the parent and binds it.
    void EmbeddedWindowInitCommon(LWindow& parent);
    // Moves and sizes the window (the parent's pixels) and lays its controls out in the area the
    // visible scrollers leave free.
    void MovePixels(int x, int y, int width, int height);
    // The size of the scrollable content in pixels (without scrolling: the view's size).
    void SetContentSize(int width, int height);
    // Lays the controls out again for the current size.
    void RelayoutWindow();
    void Destroy();

    LWindow* parentWindow() const { return pParentWindow; }
    LScrollView& scrollView() { return scroll; }

protected:
    LWindow* pParentWindow = nullptr;
    LScrollView scroll;
    bool bHorzScroll;
    bool bVertScroll;
    bool bOpaque = true;

private:
    bool Scrolls() const { return bHorzScroll || bVertScroll; }
    // A scroller of a scrolling direction is shown now.
    bool VerticalScrollerShown() const;
    bool HorizontalScrollerShown() const;
};
