/*
 * Works out how far a control's frame is shifted and enlarged for its kind, in pixels.
 * LControlInsetKindOf sorts a view into a kind by its class and, for buttons, by type and bezel;
 * LControlInsetPixels turns that kind and the scale into offsets.
 */
#include "kitbase/mac/lcontrolinsets.h"

#include "kitbase/mac/lcocoabuttonimpl.h"
#include "kitbase/mac/lcocoacomboboximpl.h"
#include "kitbase/mac/lcocoagroupimpl.h"
#include "kitbase/mac/lcocoapulldownlistimpl.h"
#include "kitbase/mac/lcocoascrollbarimpl.h"
#include "kitbase/mac/lcocoatabviewimpl.h"
#include "kitbase/mac/lcocoavolumesliderimpl.h"

namespace {

// Each product of the scale and a number of points is truncated on its own.
int Times(double s, int points)
{
    // The cast cuts toward zero: at scale 1.5, 3 points are 4.5 and become 4.
    return (int)(s * points);
}

} // namespace

LControlInset LControlInsetPixels(LControlInsetKind kind, double s, float cy, int w, int h, double scrollerWidth)
{
    LControlInset inset;
    switch (kind) {
    case kInsetButtonPlain:
    case kInsetNone:
        break;
    case kInsetCoolButton:
        inset = {-Times(s, 2), -Times(s, 2), Times(s, 4), Times(s, 4)};
        break;
    case kInsetCheckButton:
        inset = {-Times(s, 2), -Times(s, 1), Times(s, 4), Times(s, 3)};
        break;
    case kInsetPushButton:
        inset = {-Times(s, 6), -Times(s, 1), Times(s, 12), Times(s, 3)};
        break;
    case kInsetComboBox:
        inset = {0, 0, Times(s, 3), Times(s, 3)};
        break;
    case kInsetPullDownList:
        inset = {-Times(s, 3), 0, Times(s, 6), Times(s, 3)};
        break;
    case kInsetVolumeSlider:
        // Half the height, rounded to the nearest pixel: a cy of 5 gives 3.
        inset.y = (int)(cy * 0.5f + 0.5f);
        break;
    case kInsetTabView:
        inset = {-Times(s, 7), -Times(s, 6), Times(s, 14), Times(s, 16)};
        break;
    case kInsetGroup:
        inset = {-(Times(s, 6) / 2), 0, Times(s, 6), 0};
        break;
    case kInsetScrollBar: {
        // The scroller's thickness is rounded, not truncated. A bar wider than tall is centred
        // across its height: with h 21 and t 15, y is -3. Other bars, square ones included, are
        // centred across their width, and a bar no thicker than t is not shifted.
        int t = (int)(scrollerWidth * s + 0.5);
        if (w > h) {
            if (h > t)
                inset.y = -((h - t) / 2);
        } else if (w > t) {
            inset.x = -((w - t) / 2);
        }
        break;
    }
    }
    return inset;
}

LControlInsetKind LControlInsetKindOf(const appkit::View* view)
{
    // The order decides: a custom-drawn, radio or shadowless square button counts as plain even if
    // it is also a cool or check button.
    if (auto* button = dynamic_cast<const LCocoaButtonImpl*>(view)) {
        if (button->isCustomDraw() || button->isTypeRadioButton() ||
            button->BezelStyle() == appkit::kBezelStyleShadowlessSquare)
            return kInsetButtonPlain;
        if (button->isTypeCoolButton())
            return kInsetCoolButton;
        if (button->isTypeCheckButton() || button->isTypeCheckBox())
            return kInsetCheckButton;
        return kInsetPushButton;
    }
    if (dynamic_cast<const LCocoaComboBoxImpl*>(view))
        return kInsetComboBox;
    if (dynamic_cast<const LCocoaPullDownListImpl*>(view))
        return kInsetPullDownList;
    if (dynamic_cast<const LCocoaVolumeSliderImpl*>(view))
        return kInsetVolumeSlider;
    if (dynamic_cast<const LCocoaTabViewImpl*>(view))
        return kInsetTabView;
    if (dynamic_cast<const LCocoaGroupImpl*>(view))
        return kInsetGroup;
    if (dynamic_cast<const LCocoaScrollBarImpl*>(view))
        return kInsetScrollBar;
    // A null view ends here too, since each cast of null yields null.
    return kInsetNone;
}
