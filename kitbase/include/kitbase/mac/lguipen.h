#pragma once
// A pen for outlines, the stroking counterpart of LGuiBrush: solid or dashed, a colour and a width
// in device pixels. Main thread only, like the contexts it strokes into.

#include <cstdint>

#include "kitbase/mac/lguiobjects.h"

namespace cg {
class Context;
}

class LGuiPen {
public:
    LGuiPen() = default;
    LGuiPen(bool isDashed, const LGuiColor& colour, int32_t lineWidth) : dashed(isDashed), color(colour), width(lineWidth)
    {
    }

    // The context's stroke colour (opaque) and line width become the pen's. The drawing layer
    // strokes solid lines only, so a dashed pen draws solid there.
    void Apply(cg::Context* context) const;

    bool dashed = false;
    LGuiColor color;
    int32_t width = 1;
};
