#pragma once
// Reading and writing the stored bytes of image buffers in tests.

#include <cstdint>
#include <cstring>
#include <vector>

#include "kitbase/graphics/limagebuffer.h"
#include "kitbase/graphics/limageiterator.h"

// The bytes of stored pixel (x, row) of a valid buffer.
inline std::vector<uint8_t> StoredPixel(const LImageBuffer& buffer, int x, int row)
{
    const int n = LImageConstIterator::GetPixelSizeForFormat(buffer.GetFormat().pf);
    const uint8_t* p = buffer.GetData() + (size_t)row * buffer.GetFormat().GetWidthBytes() + (size_t)x * n;
    return std::vector<uint8_t>(p, p + n);
}

// Gives stored pixel i (counting rows first) the bytes 16 x (i + 1) + k, k the byte's index, so
// that every pixel and every byte of it can be told apart.
inline void FillDistinct(LImageBuffer& buffer)
{
    const LImageFormat& f = buffer.GetFormat();
    const int n = LImageConstIterator::GetPixelSizeForFormat(f.pf);
    for (int row = 0; row < f.iHeight; row++)
        for (int x = 0; x < f.iWidth; x++) {
            uint8_t* p = buffer.GetData() + (size_t)row * f.GetWidthBytes() + (size_t)x * n;
            for (int k = 0; k < n; k++)
                p[k] = (uint8_t)(16 * (row * f.iWidth + x + 1) + k);
        }
}

// The whole memory of a valid buffer.
inline std::vector<uint8_t> BufferBytes(const LImageBuffer& buffer)
{
    return std::vector<uint8_t>(buffer.GetData(), buffer.GetData() + buffer.CalculateBufferSize());
}

// Answers true to every stop question and counts them.
class AlwaysStop : public LProcessInterfaceVoid {
public:
    int polls = 0;
    bool IsToStop() override
    {
        polls++;
        return true;
    }
};
