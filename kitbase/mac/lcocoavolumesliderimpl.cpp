/*
 * Shows a volume control made of a slider with an icon at each end and reports its moves to a
 * window. Until initializeControl has built the parts, the level getters answer 0 and the setters
 * do nothing. A move goes from the slider's Action to valueChanged, which sends a command under
 * this view's tag. The slider points back to its owner without a reference, so that link is cut
 * before the owner lets go of it.
 */
#include "kitbase/mac/lcocoavolumesliderimpl.h"

#include <cstdio>

#include "kitbase/gen/ldebug.h"
#include "kitbase/mac/lcocoaviewbase.h"
#include "kitbase/mac/lcocoawindow.h"
#include "kitbase/mac/lcommands.h"
#include "kitbase/mac/lguiobjects.h"
#include "platform/appkit/image.h"
#include "platform/appkit/imageview.h"
#include "platform/appkit/slider.h"

namespace {

// The icons' side and the gap between an icon and the slider, in points.
constexpr double kIconSide = 17;
constexpr double kGap = 5;

// The slider of the view: its moves go to the view.
class VolumeSlider : public appkit::Slider {
public:
    // The owner holds a reference to the slider; a counted one back would keep both alive for
    // good.
    VolumeSlider(const appkit::Rect& rect, LCocoaVolumeSliderImpl* owner) : appkit::Slider(rect), target(owner) {}

    void Action() override
    {
        // Null once the owner is gone or has been rebuilt, in case something else still holds the
        // slider.
        if (target)
            target->valueChanged();
    }

    LCocoaVolumeSliderImpl* target;

protected:
    ~VolumeSlider() override = default;
};

// The icon view showing the picture (none when it could not be loaded).
appkit::ImageView* MakeIconView(const LGuiCocoaImage& icon)
{
    // A missing picture gives a view of size zero, not a null pointer, so the layout code needs no
    // special case.
    appkit::Size size{};
    if (icon.image)
        size = icon.image->GetSize();
    auto* view = new appkit::ImageView(appkit::MakeRect(0, 0, size.width, size.height));
    view->SetImage(icon.image);
    return view;
}

// Removing the view drops the parent's reference and Release drops the one from creation. The
// pointer is taken by reference so that it can be nulled, which makes a second call harmless.
template <class ViewKind>
void Discard(ViewKind*& view)
{
    if (!view)
        return;
    view->RemoveFromSuperview();
    view->Release();
    view = nullptr;
}

} // namespace

LCocoaVolumeSliderImpl::LCocoaVolumeSliderImpl(const appkit::Rect& rect) : appkit::View(rect)
{
    LTRACEPF("%s", "");
}

LCocoaVolumeSliderImpl::~LCocoaVolumeSliderImpl()
{
    if (auto* slider = static_cast<VolumeSlider*>(sliderView))
        slider->target = nullptr;
    // The casts give the three pointers one common type, as the braced list requires.
    for (appkit::View* view : {(appkit::View*)sliderView, (appkit::View*)minIconView, (appkit::View*)maxIconView})
        if (view)
            view->Release();
}

void LCocoaVolumeSliderImpl::initializeControl(LWindow* window, int iconVolMin, int iconVolMax)
{
    LTRACEPF("%s", "");
    pWindow = window;
    // Built again: what an earlier build made goes.
    if (auto* slider = static_cast<VolumeSlider*>(sliderView))
        slider->target = nullptr;
    Discard(sliderView);
    Discard(minIconView);
    Discard(maxIconView);

    const double width = Frame().size.width;
    LGuiCocoaImage imageVolMin;
    LGuiCocoaImage imageVolMax;
    // A picture that fails to load is only asserted; the control is still built, with an empty
    // icon.
    if (!imageVolMin.LoadFromResourceID(iconVolMin))
        LASSERTTEXT(false, "imageVolMin != nil");
    if (!imageVolMax.LoadFromResourceID(iconVolMax))
        LASSERTTEXT(false, "imageVolMax != nil");

    auto* slider = new VolumeSlider(appkit::MakeRect(0, -300, 500, kIconSide), this);
    // Starting range, which setMinLevel and setMaxLevel can replace after the build.
    slider->SetMinValue(-48);
    slider->SetMaxValue(0);
    // Moves are reported during the drag and not just at its end, so valueChanged can run many
    // times for one drag.
    slider->SetContinuous(true);
    sliderView = slider;
    minIconView = MakeIconView(imageVolMin);
    maxIconView = MakeIconView(imageVolMax);

    // The slider takes what the view's width gains or loses; the right icon keeps its distance
    // to the right edge.
    sliderView->SetAutoresizingMask(appkit::kViewWidthSizable);
    maxIconView->SetAutoresizingMask(appkit::kViewMinXMargin);

    AddSubview(minIconView);
    minIconView->SetFrame(appkit::MakeRect(0, 0, kIconSide, kIconSide));
    // Read after the icon got its final frame. Before that it would be the picture's own width: a
    // 32 point picture would give 37 instead of 22.
    const double sliderX = minIconView->Frame().size.width + kGap;
    // For a width of 200 the slider starts at 22 and is 200 - 34 - 5 = 161 wide, so the right icon
    // starts at 183 and ends at 200. The cast drops a fraction of a point.
    const double sliderWidth = (double)(int)(width - 2 * kIconSide - kGap);
    AddSubview(sliderView);
    sliderView->SetFrame(appkit::MakeRect(sliderX, 0, sliderWidth, kIconSide));
    AddSubview(maxIconView);
    maxIconView->SetFrame(appkit::MakeRect(sliderWidth + sliderX, 0, kIconSide, kIconSide));
}

void LCocoaVolumeSliderImpl::setLevel(int level)
{
    LTRACEPF("%d", level);
    if (sliderView)
        sliderView->SetDoubleValue(level);
}

int LCocoaVolumeSliderImpl::level() const
{
    // The cast cuts toward zero, so a slider at -12.7 reports -12.
    return sliderView ? (int)sliderView->DoubleValue() : 0;
}

void LCocoaVolumeSliderImpl::setMinLevel(int level)
{
    LTRACEPF("%d", level);
    if (sliderView)
        sliderView->SetMinValue(level);
}

int LCocoaVolumeSliderImpl::minLevel() const
{
    return sliderView ? (int)sliderView->MinValue() : 0;
}

void LCocoaVolumeSliderImpl::setMaxLevel(int level)
{
    LTRACEPF("%d", level);
    if (sliderView)
        sliderView->SetMaxValue(level);
}

int LCocoaVolumeSliderImpl::maxLevel() const
{
    return sliderView ? (int)sliderView->MaxValue() : 0;
}

void LCocoaVolumeSliderImpl::valueChanged()
{
    // The command does not carry the level; its receiver has to ask level() for it.
    LViewSendControlCommand(Tag(), 0, pWindow);
}

bool LCocoaVolumeSliderImpl::IsEnabled() const
{
    // The state is the slider's own, with no copy kept here; before the build the answer is true.
    return sliderView ? sliderView->IsEnabled() : true;
}

void LCocoaVolumeSliderImpl::SetEnabled(bool enabled)
{
    LTRACEPF("%d", enabled ? 1 : 0);
    for (appkit::View* view : {(appkit::View*)sliderView, (appkit::View*)minIconView, (appkit::View*)maxIconView})
        if (view)
            view->SetEnabled(enabled);
}

void LCocoaVolumeSliderImpl::MouseDown(const appkit::Event& event)
{
    // Editing ends before the base class handles the click, which may pass it on to views that
    // make the same call.
    LViewLoseEditControlFocus(this);
    appkit::View::MouseDown(event);
}

void LCocoaVolumeSliderImpl::RightMouseDown(const appkit::Event& event)
{
    LViewLoseEditControlFocus(this);
    appkit::View::RightMouseDown(event);
}

// ---- the window's operation

void LMacWindow::AddVolumeSlider(int cid)
{
    LTRACEPF("%s", "");
    // The frame is provisional. The parts do not exist yet either: initializeControl still has to
    // be called on the view.
    auto* view = new LCocoaVolumeSliderImpl(appkit::MakeRect(0, -300, 500, 30));
    if (hwndDlg)
        hwndDlg->AddSubview(view);
    view->setID(cid);
    // Gives up the creator's reference, leaving the view to its parent, so the tag has to be set
    // before this.
    view->Release();
}
