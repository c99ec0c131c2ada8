#pragma once
// The volume slider's view: a horizontal slider of whole decibels between an icon of the lowest
// volume on the left and one of the highest on the right. The icons keep their width; the slider
// takes the rest and follows the view's width. The user's moves send the control id to the
// window; the program's levels send nothing. Empty until initializeControl builds it. Main
// thread only.

#include "platform/appkit/view.h"

namespace appkit {
class ImageView;
class Slider;
} // namespace appkit

class LWindow;

class LCocoaVolumeSliderImpl : public appkit::View {
public:
    explicit LCocoaVolumeSliderImpl(const appkit::Rect& rect);

    void setID(int cid) { SetTag(cid); }
    // Builds the content at the view's present width: the icons are the pictures named by the
    // decimal texts of the two resource ids (a missing one is logged and left out).
    void initializeControl(LWindow* window, int iconVolMin, int iconVolMax);

    // Whole decibels: set as given, read truncated toward zero (0 before the content exists).
    void setLevel(int level);
    int level() const;
    void setMinLevel(int level);
    int minLevel() const;
    void setMaxLevel(int level);
    int maxLevel() const;

    // The user moved the slider.
    void valueChanged();

    // The slider and both icons together.
    bool IsEnabled() const override;
    void SetEnabled(bool enabled) override;
    bool HasEnabledState() const override { return true; }
    void MouseDown(const appkit::Event& event) override;
    void RightMouseDown(const appkit::Event& event) override;

    appkit::Slider* slider() const { return sliderView; }
    appkit::ImageView* viewVolMin() const { return minIconView; }
    appkit::ImageView* viewVolMax() const { return maxIconView; }

protected:
    ~LCocoaVolumeSliderImpl() override;

private:
    LWindow* pWindow = nullptr;
    appkit::Slider* sliderView = nullptr;
    appkit::ImageView* minIconView = nullptr;
    appkit::ImageView* maxIconView = nullptr;
};
