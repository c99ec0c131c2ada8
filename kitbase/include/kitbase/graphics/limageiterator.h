#pragma once
// Pixel iterators over a rectangle of an image buffer, in one of eight scan orders, reading and
// writing pixels as LPixelColour through the reader and writer of the buffer's format. Each
// step is one addition of a precomputed byte step and one comparison.

#include <cstdint>

#include "kitbase/graphics/limagebuffer.h"
#include "kitbase/graphics/limageformat.h"

// Top, bottom, left and right are the picture's. A run is the stretch visited before a jump.
enum LImageScanOrder : int32_t {
    isoTopLeftRowsDown = 0,        // runs left to right, rows top to bottom
    isoTopRightColumnsLeft = 1,    // runs top to bottom, columns right to left
    isoBottomRightRowsUp = 2,      // runs right to left, rows bottom to top
    isoBottomLeftColumnsRight = 3, // runs bottom to top, columns left to right
    isoTopLeftColumnsRight = 4,    // runs top to bottom, columns left to right
    isoBottomLeftRowsUp = 5,       // runs left to right, rows bottom to top
    isoBottomRightColumnsLeft = 6, // runs bottom to top, columns right to left
    isoTopRightRowsDown = 7,       // runs right to left, rows top to bottom
};

class LImageConstIterator {
public:
    typedef LPixelColour (*ReadFunction)(const LImageConstIterator&);

    // The rectangle (left, top, width, height) of the buffer in the given order. A refused
    // iterator (with an error line) is at its end at once.
    LImageConstIterator(const LImageBuffer& buffer, int left, int top, int width, int height,
                        LImageScanOrder order = isoTopLeftRowsDown);

    // data: the rectangle's top-left pixel in storage; the order in storage terms. Expects an
    // iterator whose index, position and steps are still 0.
    void Init(const uint8_t* data, pixelformat_t pf, int rowBytes, int width, int height, LImageScanOrder order);
    void SetPixelAccessorFunctionsForFormat(pixelformat_t pf);
    static LImageScanOrder GetScanOrderReversedVertically(LImageScanOrder order);
    static int GetPixelSizeForFormat(pixelformat_t pf);

    bool IsAtEnd() const { return iIndex < 0 || iIndex >= nPixels; }
    void Next()
    {
        if (iIndex < nPixels) {
            pCurrent += iInnerStep;
            ++iIndex;
            if (++iPosition == iRunLength) {
                iPosition = 0;
                pCurrent += iSkip;
            }
        }
    }
    LPixelColour Read() const { return pfnRead(*this); }
    const uint8_t* GetPixelPointer() const { return pCurrent; }
    int GetPixelCount() const { return nPixels; }
    int GetIndex() const { return iIndex; }

    // The readers, each on the pixel the iterator is on.
    static LPixelColour ReadB8G8R8A8(const LImageConstIterator& it);
    static LPixelColour ReadR8G8B8A8(const LImageConstIterator& it);
    static LPixelColour ReadB8G8R8(const LImageConstIterator& it);
    static LPixelColour ReadR8G8B8(const LImageConstIterator& it);
    static LPixelColour ReadB5G6R5(const LImageConstIterator& it);
    static LPixelColour ReadB5G5R5A1(const LImageConstIterator& it);
    static LPixelColour ReadB5G5R5X1(const LImageConstIterator& it);
    static LPixelColour ReadI8(const LImageConstIterator& it);
    static LPixelColour ReadInvalid(const LImageConstIterator& it);

protected:
    // A refused iterator, for the writing iterator's own set-up.
    LImageConstIterator() = default;

    int nPixels = 0;
    int iRunLength = 0;
    int iSkip = 0;
    int iInnerStep = 0;
    int iOuterStep = 0;
    int iIndex = 0;
    const uint8_t* pCurrent = nullptr;
    int iPosition = 0;
    ReadFunction pfnRead = ReadInvalid;
    const uint8_t* pFirst = nullptr;
};

class LImageIterator : public LImageConstIterator {
public:
    typedef void (*WriteFunction)(LImageIterator&, const LPixelColour&);

    LImageIterator(LImageBuffer& buffer, int left, int top, int width, int height,
                   LImageScanOrder order = isoTopLeftRowsDown);
    // Over stored memory directly (data: the top-left pixel, order in storage terms).
    LImageIterator(uint8_t* data, pixelformat_t pf, int rowBytes, int width, int height,
                   LImageScanOrder order = isoTopLeftRowsDown);

    void SetPixelAccessorFunctionsForFormat(pixelformat_t pf);
    void Write(const LPixelColour& colour) { pfnWrite(*this, colour); }

    static void WriteB8G8R8A8(LImageIterator& it, const LPixelColour& c);
    static void WriteR8G8B8A8(LImageIterator& it, const LPixelColour& c);
    static void WriteB8G8R8(LImageIterator& it, const LPixelColour& c);
    static void WriteR8G8B8(LImageIterator& it, const LPixelColour& c);
    static void WriteB5G6R5(LImageIterator& it, const LPixelColour& c);
    static void WriteB5G5R5A1(LImageIterator& it, const LPixelColour& c);
    static void WriteB5G5R5X1(LImageIterator& it, const LPixelColour& c);
    static void WriteI8(LImageIterator& it, const LPixelColour& c);
    static void WriteInvalid(LImageIterator& it, const LPixelColour& c);

private:
    uint8_t* WritablePixel() { return const_cast<uint8_t*>(pCurrent); }

    WriteFunction pfnWrite = WriteInvalid;
    uint8_t* pFirstWritable = nullptr;
};

// A 5-bit and a 6-bit channel value widened to 8 bits (round(v x 255 / 31), round(v x 255 / 63)).
uint8_t LImageExpand5(unsigned v);
uint8_t LImageExpand6(unsigned v);
