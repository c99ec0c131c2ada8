#pragma once
// Mirrors an image buffer left-right, top-bottom or both, from an input into an output of the
// same size and pixel format, or in place. pfB8G8R8A8 goes to the image library's mirroring
// calls; the other formats are mirrored by loops that move whole pixels of the tag's size.
// Flips work on stored rows: the orientation flag is not looked at.

#include "kitbase/gen/lprocessinterface.h"
#include "kitbase/graphics/limagebuffer.h"
#include "kitbase/graphics/limageformat.h"

class LImgProFlip {
public:
    enum : unsigned { kFlipNone = 0, kFlipHorizontal = 1, kFlipVertical = 2, kFlipBoth = 3 };

    explicit LImgProFlip(unsigned direction) : dwDirection(direction) {}

    // Asks the process once whether to stop before anything is touched.
    lprresult_t ProcessImage(LProcessInterface& process, LImageBuffer& out, const LImageBuffer& in);
    // out and in may be the same buffer: the flip then happens in place.
    lprresult_t ProcessImage(LImageBuffer& out, const LImageBuffer& in);
    template <class PF>
    lprresult_t ProcessImage(LImageBuffer& out, const LImageBuffer& in);

    unsigned GetDirection() const { return dwDirection; }

private:
    unsigned dwDirection;
};

// Each copying function refuses an output that is not valid (LPROCESS_FAILED), completes
// without writing for an input that is not valid, and refuses buffers of different size or
// pixel format (LPROCESS_FAILED).
class LImgProFlipHorizontal {
public:
    template <class PF>
    static lprresult_t ProcessImage(LImageBuffer& out, const LImageBuffer& in);
    template <class PF>
    static lprresult_t ProcessImage(LImageBuffer& buffer);
};

class LImgProFlipVertical {
public:
    template <class PF>
    static lprresult_t ProcessImage(LImageBuffer& out, const LImageBuffer& in);
    template <class PF>
    static lprresult_t ProcessImage(LImageBuffer& buffer);
};

class LImgProFlipHorizontalAndVertical {
public:
    template <class PF>
    static lprresult_t ProcessImage(LImageBuffer& out, const LImageBuffer& in);
    template <class PF>
    static lprresult_t ProcessImage(LImageBuffer& buffer);
};

// Instantiated for the six format tags in limgproflip.cpp.
