#pragma once
// A scroll bar on its own: reports the user's moves by its change command once it has an id.
// No window operation makes one. Main thread only.

#include <cstdint>

#include "platform/appkit/scroller.h"

class LWindow;

class LCocoaScrollBarImpl : public appkit::Scroller {
public:
    LCocoaScrollBarImpl(const appkit::Rect& rect, LWindow* window);

    // The id, and from then on the change command for the user's moves.
    void setID(int cid);
    void scrollBarChanged();
    void Action() override;

    // Kept for the owner; nothing here reads them.
    int32_t minValue() const { return _minValue; }
    void setMinValue(int32_t to) { _minValue = to; }
    int32_t maxValue() const { return _maxValue; }
    void setMaxValue(int32_t to) { _maxValue = to; }
    int32_t thumbSize() const { return _thumbSize; }
    void setThumbSize(int32_t to) { _thumbSize = to; }

protected:
    ~LCocoaScrollBarImpl() override = default;

private:
    LWindow* pWindow;
    bool hasAction = false;
    int32_t _minValue = 0;
    int32_t _maxValue = 0;
    int32_t _thumbSize = 0;
};
