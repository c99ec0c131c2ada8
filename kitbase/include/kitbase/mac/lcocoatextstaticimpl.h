#pragma once
// Labels: one-line or wrapped text the user cannot edit or select, with alignment, end or middle
// ellipsis, an optional colour and background, grey while disabled. Its cell places the text as
// the dialogs expect (also for hyperlinks). Main thread only.

#include "platform/appkit/textfield.h"

class LWindow;

// Ellipsis 0 none, 1 middle, 2 end (other values: none); alignment 0 left, 1 centre, 2 right
// (other values leave the label left-aligned).
struct LStaticFlags {
    LStaticFlags() = default;
    LStaticFlags(int ellipsisStyle, int alignmentStyle) : ellipsis(ellipsisStyle), alignment(alignmentStyle) {}
    // An alignment style alone; a style other than 0, 1 or 2 is traced as an error and means left.
    explicit LStaticFlags(int style);

    int ellipsis = 0;
    int alignment = 0;
};

// The grey of a disabled label's text.
constexpr appkit::CalibratedColor kStaticDisabledTextColor{160.0 / 255.0, 160.0 / 255.0, 160.0 / 255.0, 1.0};

// Where the label's text lies in its bounds: the platform's rectangle widened (by 8 points when
// centred, else by 4), and in a band of 21 points or more the line sits in the top 21 points.
appkit::Rect LCocoaTextStaticCellDrawingRect(const appkit::TextField& field, const appkit::Rect& platformRect);

class LCocoaTextStaticImpl : public appkit::TextField {
public:
    LCocoaTextStaticImpl(const appkit::Rect& rect, LWindow* window);

    LWindow* kitbaseWindow() const { return pWindow; }
    // The state, then the text colour: the system's when enabled, grey when disabled.
    void SetEnabled(bool enabled) override;
    appkit::Rect DrawingRectForBounds(const appkit::Rect& bounds) const override;

protected:
    ~LCocoaTextStaticImpl() override = default;

private:
    LWindow* pWindow;
};
