#pragma once
// G.711 companding between 8-bit code words and sample_t. A-law bytes are stored with their even
// bits inverted, mu-law bytes with all bits inverted; in both a set bit 7 means a positive value.
// The encoders truncate within a segment (a sample maps to the code whose interval starts at or
// below it) and saturate at the largest code of the sample's sign.

#include "kitbase/snd/lsampleformats.h"

struct LSFALAW {
    uint8_t v;
    // Step size per segment, in sample_t units.
    static constexpr sample_t D[8] = {256, 256, 512, 1024, 2048, 4096, 8192, 16384};
};
struct LSFULAW {
    uint8_t v;
};
static_assert(sizeof(LSFALAW) == 1 && sizeof(LSFULAW) == 1, "one byte per G.711 sample");

namespace lg711 {

// Segment start T of the decoder and segment floor L of the encoder, per segment.
inline constexpr sample_t ALawT[8] = {128, 4224, 8448, 16896, 33792, 67584, 135168, 270336};
inline constexpr sample_t ALawL[8] = {0, 4096, 8192, 16384, 32768, 65536, 131072, 262144};
inline constexpr sample_t ULawB[8] = {0, 2112, 6336, 14784, 31680, 65472, 133056, 268224};
inline constexpr sample_t ULawL[8] = {0, 1984, 6080, 14272, 30656, 63424, 128960, 260032};

inline sample_t ALawDecode(uint8_t a)
{
    unsigned x = a ^ 0x55u;
    unsigned s = (x >> 4) & 7;
    sample_t magnitude = (sample_t)(x & 15) * LSFALAW::D[s] + ALawT[s];
    return (a & 0x80) ? magnitude : -magnitude;
}

inline sample_t ULawDecode(uint8_t b)
{
    unsigned y = (uint8_t)~b;
    unsigned e = (y >> 4) & 7;
    sample_t magnitude = (sample_t)(y & 15) * (1 << (e + 7)) + ULawB[e];
    return (b & 0x80) ? magnitude : -magnitude;
}

inline uint8_t ALawEncode(sample_t sample)
{
    unsigned sign = 0x80;
    int64_t v = sample;
    if (v < 0) {
        sign = 0;
        v = -v;
    }
    unsigned s = 0;
    if (v >= 262144)
        s = 7;
    else
        while (s < 6 && v >= ALawL[s + 1])
            s++;
    int64_t m = (v - ALawL[s]) / LSFALAW::D[s];
    if (m > 15)
        m = 15;
    return (uint8_t)((sign | s << 4 | (unsigned)m) ^ 0x55u);
}

inline uint8_t ULawEncode(sample_t sample)
{
    unsigned sign = 0;
    int64_t v = sample;
    if (v < 0) {
        sign = 0x80;
        v = -v;
    }
    unsigned e = 0;
    for (unsigned k = 7; k >= 1; k--)
        if (v >= ULawL[k]) {
            e = k;
            break;
        }
    int64_t m = (v - ULawL[e]) >> (e + 7);
    if (m > 15)
        m = 15;
    return (uint8_t)~(sign | e << 4 | (unsigned)m);
}

} // namespace lg711

// Eight at a time, then the rest.
#define LG711_CONVERT(expr)                                                                       \
    for (samplecount_t blocks = count / 8; blocks > 0; blocks--, in += 8, out += 8)              \
        for (int k = 0; k < 8; k++) {                                                             \
            auto& o = out[k];                                                                     \
            const auto& v = in[k];                                                                \
            expr;                                                                                 \
        }                                                                                         \
    for (samplecount_t rest = count % 8; rest > 0; rest--, in++, out++) {                         \
        auto& o = out[0];                                                                         \
        const auto& v = in[0];                                                                    \
        expr;                                                                                     \
    }

template <>
inline void ConvertSamplesIn<LSFALAW>(sample_t* out, const LSFALAW* in, samplecount_t count)
{
    LG711_CONVERT(o = lg711::ALawDecode(v.v))
}
template <>
inline void ConvertSamplesIn<LSFULAW>(sample_t* out, const LSFULAW* in, samplecount_t count)
{
    LG711_CONVERT(o = lg711::ULawDecode(v.v))
}
template <>
inline void ConvertSamplesOut<LSFALAW>(LSFALAW* out, const sample_t* in, samplecount_t count)
{
    LG711_CONVERT(o.v = lg711::ALawEncode(v))
}
template <>
inline void ConvertSamplesOut<LSFULAW>(LSFULAW* out, const sample_t* in, samplecount_t count)
{
    LG711_CONVERT(o.v = lg711::ULawEncode(v))
}
#undef LG711_CONVERT
