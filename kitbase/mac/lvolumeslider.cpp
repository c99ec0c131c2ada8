/*
 * Connects a slider control of a dialog to a range of volume levels, which may be set before or
 * after Init: the object keeps the range and passes it on once it has a control.
 */
#include "kitbase/mac/lvolumeslider.h"

#include "kitbase/gen/ldebug.h"
#include "kitbase/mac/lcocoavolumesliderimpl.h"
#include "kitbase/mac/lcocoawindow.h"

namespace {

// The pictures of the lowest and the highest volume among the resources.
constexpr int kIconVolMin = 342;
constexpr int kIconVolMax = 343;

} // namespace

LVolumeSlider::LVolumeSlider()
{
    LTRACEPF("%s", "");
}

void LVolumeSlider::Init(LWindow& owner, int cid)
{
    LTRACEPF("%s", "");
    window = &owner;
    auto* view = dynamic_cast<LCocoaVolumeSliderImpl*>(LMacWindow::GetControlHandle(owner.hwndDlg, cid));
    // A control of another class fails the cast and is not attached.
    if (!view) {
        LDebug::Log("Invalid control type:", cid, true);
        return;
    }
    control = view;
    control->initializeControl(&owner, kIconVolMin, kIconVolMax);
    control->setMinLevel(minLevelDb);
    control->setMaxLevel(maxLevelDb);
}

void LVolumeSlider::SetLevelRange(int8_t minimum, int8_t maximum)
{
    LTRACEPF("%s", "");
    minLevelDb = minimum;
    maxLevelDb = maximum;
    // Needs more than 8 bits: -100 to 100 spans 200, above the int8_t maximum of 127.
    range = (int32_t)maximum - (int32_t)minimum;
    if (!control)
        return;
    control->setMaxLevel(maxLevelDb);
    control->setMinLevel(minLevelDb);
}

void LVolumeSlider::SetBackgroundColor(LGuiColorRef color)
{
    (void)color;
    LTRACEPF("not yet implemented on Mac");
}
