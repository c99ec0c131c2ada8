#pragma once
// The track bar: the library's slider, horizontal with ten tick marks, whose position a window
// sets and reads as a whole number by control id. While the knob moves it sends its change
// command, and once the mouse lets go of it its end command; with its value tooltip on, a
// balloon at the knob shows the value while the user drags. A vertical track bar counts
// positions from its top. Main thread only.

#include "platform/appkit/geometry.h"
#include "platform/appkit/slider.h"

class LWindow;
class LCocoaTooltipImpl;
class LCocoaTrackBarImpl;

// Options of AddHTrackBar.
struct LTrackBarFlags {
    // The value balloon while the user drags.
    bool bToolTip = false;
};

// What the track bar's cell keeps: the value balloon, whether the user drags the knob, and
// where the knob was drawn last.
class LCocoaSliderCellImpl {
public:
    LCocoaSliderCellImpl();
    ~LCocoaSliderCellImpl();
    LCocoaSliderCellImpl(const LCocoaSliderCellImpl&) = delete;
    LCocoaSliderCellImpl& operator=(const LCocoaSliderCellImpl&) = delete;

    void drawKnob(const appkit::Rect& knob) { _knobBounds = knob; }
    // In the control's coordinates.
    const appkit::Rect& knobBounds() const { return _knobBounds; }
    void startTracking() { bTracking = true; }
    // The balloon goes with the end of the drag.
    void stopTracking();
    bool isTracking() const { return bTracking; }
    // While the user drags: the balloon shows the control's value, its anchor at the middle of
    // the knob's lower edge.
    void updatetooltip(LCocoaTrackBarImpl& control);
    LCocoaTooltipImpl* valueTooltip() const { return sliderValueTooltip; }

private:
    LCocoaTooltipImpl* sliderValueTooltip;
    bool bTracking = false;
    appkit::Rect _knobBounds{};
};

class LCocoaTrackBarImpl : public appkit::Slider {
public:
    LCocoaTrackBarImpl(const appkit::Rect& rect, LWindow* window);

    void setID(int cid) { SetTag(cid); }
    bool showToolTip() const { return bShowToolTip; }
    void setShowToolTip(bool show) { bShowToolTip = show; }
    LCocoaSliderCellImpl& cell() { return sliderCell; }
    LWindow* kitbaseWindow() const { return pWindow; }

    // The value moved: the balloon follows, and the change command goes to the window.
    void trackBarChanged();

    // A press on a disabled track bar is ignored entirely.
    void MouseDown(const appkit::Event& event) override;
    void RightMouseDown(const appkit::Event& event) override;
    void Action() override { trackBarChanged(); }
    void StartTracking() override { sliderCell.startTracking(); }
    // Then the end command.
    void StopTracking() override;
    void DrawKnob(const appkit::Rect& knob) override { sliderCell.drawKnob(knob); }

protected:
    ~LCocoaTrackBarImpl() override = default;

private:
    LWindow* pWindow;
    bool bShowToolTip = false;
    LCocoaSliderCellImpl sliderCell;
};
