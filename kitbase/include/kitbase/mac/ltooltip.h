#pragma once
// Balloon tips and trackable tips: a borderless floating panel whose view draws a rounded
// balloon, with an arrow that points at a control (balloon) or without one (trackable tip),
// placed around its anchor so that it fits on the main screen. A shown tip hides itself after
// 10 seconds, at any mouse click, and when its parent window stops being key. Main thread only.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/appkit/balloonview.h"
#include "platform/appkit/window.h"

namespace cf {
class Timer;
}

// Where the arrow sits on the balloon.
enum LTooltipArrowSide {
    kArrowNone = 0,
    kArrowTop = 1,
    kArrowTopRight = 2,
    kArrowTopLeft = 3,
    kArrowBottom = 4,
    kArrowBottomRight = 5,
    kArrowBottomLeft = 6,
    kArrowLeft = 7,
    kArrowRight = 8,
};

// The balloon's view: lays the text out and draws the balloon around it. Flipped.
class LCocoaTooltipView : public appkit::BalloonView {
public:
    // A null text is no text: every size is then zero.
    LCocoaTooltipView(const appkit::Rect& frameRect, const char* tipText, bool bubbleTipShape);

    void setText(const char* text);
    void setArrowSide(int side);
    int getArrowSide() const { return arrowSide; }
    void relayout();
    appkit::Size sizeText() const;
    appkit::Size sizeTextContainer() const;
    appkit::Size getSize() const;
    appkit::Size getSizeWithArrow(int side) const;
    appkit::Size sizeWithTopArrow() const { return getSizeWithArrow(kArrowTop); }
    appkit::Size sizeWithTopLeftArrow() const { return getSizeWithArrow(kArrowTopLeft); }
    appkit::Size sizeWithTopRightArrow() const { return getSizeWithArrow(kArrowTopRight); }
    appkit::Size sizeWithBottomArrow() const { return getSizeWithArrow(kArrowBottom); }
    appkit::Size sizeWithBottomLeftArrow() const { return getSizeWithArrow(kArrowBottomLeft); }
    appkit::Size sizeWithBottomRightArrow() const { return getSizeWithArrow(kArrowBottomRight); }
    appkit::Size sizeWithLeftArrow() const { return getSizeWithArrow(kArrowLeft); }
    appkit::Size sizeWithRightArrow() const { return getSizeWithArrow(kArrowRight); }
    // The outline the view draws in the rectangle being drawn (its bounds).
    appkit::BalloonShape balloonShape(const appkit::Rect& drawn) const;
    // The text view's frame in the view.
    const appkit::Rect& textViewFrame() const { return textFrame; }
    bool hasText() const { return bHasText; }

    int arrowSide = kArrowNone;
    bool bBubbletip = false;
    float fArrowSize = 0;
    float fTextMargin = 2;
    float fCornerRadius = 0;

protected:
    ~LCocoaTooltipView() override = default;

private:
    std::string nszText;
    bool bHasText = false;
    appkit::Rect textFrame;
};

// The tip's panel.
class LCocoaTooltipImpl : public appkit::Window {
public:
    LCocoaTooltipImpl(const char* text, bool bubbleTipShape);

    void setParentWindow(appkit::Window* window);
    appkit::Window* parentWindow() const { return parent; }
    void setText(const char* text);
    const std::string& text() const { return nszText; }
    void setTooltipPlace(int place) { tooltipPlace = place; }
    int getTooltipPlace() const { return tooltipPlace; }
    void moveToControl(appkit::View* control);
    void moveToPoint(appkit::Point point, bool topLeftOrigin);
    // The point in the control's coordinates.
    void moveToPoint(appkit::Point point, appkit::View* atControl);
    void updateTooltip();
    int getArrowSideFor(int place) const;
    appkit::Rect offsetTooltipRect(const appkit::Rect& rect) const;
    bool isTooltipFit() const;
    void resizeContent();
    void show();
    void hide();
    bool isShown() const { return bIsShown; }
    void invalidateTimer();

    LCocoaTooltipView* tooltipView() const { return view; }
    appkit::View* control() const { return hwndControl; }
    appkit::Point anchor() const { return nsPoint; }

protected:
    ~LCocoaTooltipImpl() override;

private:
    void removeMonitors();
    void removeParentObserver();

    std::string nszText;
    LCocoaTooltipView* view = nullptr;
    appkit::View* hwndControl = nullptr;
    std::unique_ptr<cf::Timer> timer;
    uint64_t localEventMonitor = 0;
    uint64_t globalEventMonitor = 0;
    uint64_t parentWindowObserver = 0;
    bool bIsShown = true;
    [[maybe_unused]] bool bBubbletip = false;
    appkit::Point nsPoint;
    int tooltipPlace = 0;
    // Kept (retained) while it is the parent.
    appkit::Window* parent = nullptr;
};
