#pragma once
// A playback level in decibels on a window's volume slider: binds the slider view by control id,
// gives it its icons and its range (-60 to 0 dB unless set). Main thread only.

#include <cstdint>

#include "kitbase/mac/lguiobjects.h"

class LWindow;
class LCocoaVolumeSliderImpl;

class LVolumeSlider {
public:
    LVolumeSlider();

    // Binds the window's volume slider with the id; any other control: the error
    // "Invalid control type:" with the id, and nothing is bound.
    void Init(LWindow& window, int cid);
    // Kept, and given to a bound slider.
    void SetLevelRange(int8_t minimum, int8_t maximum);
    // No background of its own on this system.
    void SetBackgroundColor(LGuiColorRef color);

    int8_t MinLevel() const { return minLevelDb; }
    int8_t MaxLevel() const { return maxLevelDb; }
    LCocoaVolumeSliderImpl* Control() const { return control; }

private:
    int8_t maxLevelDb = 0;
    int8_t minLevelDb = -60;
    int32_t range = 60;
    LWindow* window = nullptr;
    LCocoaVolumeSliderImpl* control = nullptr;
};
