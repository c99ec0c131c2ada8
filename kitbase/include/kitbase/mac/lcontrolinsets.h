#pragma once
// Where a control's frame goes for a layout rectangle in window pixels: a control draws its body
// inside its frame, so the frame is moved outward by the class's inset to put the body on the
// rectangle.

namespace appkit {
class View;
}

// The rows of the insets table, in the order they are tested.
enum LControlInsetKind {
    kInsetButtonPlain,  // custom-drawn, radio, or shadowless square button
    kInsetCoolButton,
    kInsetCheckButton,  // check button or check box
    kInsetPushButton,   // push, help, disclosure
    kInsetComboBox,
    kInsetPullDownList,
    kInsetVolumeSlider,
    kInsetTabView,
    kInsetGroup,
    kInsetScrollBar,
    kInsetNone,
};

struct LControlInset {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
};

// The adjustment of a layout rectangle of size w x h for a control kind at scale s. cy is the
// window's character height in pixels (volume sliders); scrollerWidth the system scroller's
// width in points (scroll bars).
LControlInset LControlInsetPixels(LControlInsetKind kind, double s, float cy, int w, int h, double scrollerWidth);
// The row of the view's class.
LControlInsetKind LControlInsetKindOf(const appkit::View* view);
