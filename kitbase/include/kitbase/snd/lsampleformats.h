/*
 * Turns packed byte records into the pipeline's 32-bit samples and back, with the format picked at
 * compile time by the record type. On the way in, small byte readers assemble an integer or a
 * float's bit pattern, which is then scaled; floating-point input also passes through
 * TruncToSample so that no value overflows. On the way out, integer formats are scaled in 64 bits,
 * held by Clamp and stored low byte first. Every record type declared here has an input
 * conversion, but only LSFU8, LSF16, LSFLE24, LSF32 and LSFF32 have an output one.
 */
#pragma once
// Stored-sample types (one small type per format, laid out as the bytes of a file or stream) and
// the conversions between them and sample_t. ConvertSamplesIn<T> reads stored samples into
// sample_t, ConvertSamplesOut<T> writes sample_t as stored samples; both take a count of samples
// (frames x channels), keep no state and allocate nothing.
//
// Every integer format keeps the 16-bit scale of sample_t (an 8-bit step is 4,096, a 16-bit step
// 16). Floats map 1.0 to 524,272 (0x7FFF0), except little-endian singles (LSFF32), which map 1.0
// to 2^19 both ways so that a written single reads back unchanged. Out conversions saturate at
// the format's limits.

#include <cmath>
#include <cstdint>
#include <cstring>

#include "kitbase/snd/lsamples.h"

struct LSFU8 {
    uint8_t v;
};
struct LSFS8 {
    int8_t v;
};
struct LSFBE8 {
    int8_t v;
};
// Multi-byte formats are byte arrays rather than integers, so they have no padding and an
// alignment of 1, and a record may start at any offset of a buffer.
struct LSF16 {
    uint8_t b[2];
};
struct LSFBE16 {
    uint8_t b[2];
};
struct LSFLE24 {
    uint8_t b[3];
};
struct LSFBE24 {
    uint8_t b[3];
};
struct LSF32 {
    uint8_t b[4];
};
struct LSFBE32 {
    uint8_t b[4];
};
struct LSFF32 {
    uint8_t b[4];
};
struct LSFF64 {
    uint8_t b[8];
};
// Same width as LSFF32 but read high byte first, and scaled by 524,272 instead of 524,288.
struct LSFFRE32 {
    uint8_t b[4];
};
struct LSFFRE64 {
    uint8_t b[8];
};
// Arrays of these types are walked as raw file bytes, so any padding would shift every sample
// after the first.
static_assert(sizeof(LSF16) == 2 && sizeof(LSFLE24) == 3 && sizeof(LSFF64) == 8, "packed stored samples");

namespace lsampleformat {

inline uint16_t Le16(const uint8_t* b) { return (uint16_t)(b[0] | (b[1] << 8)); }
inline uint16_t Be16(const uint8_t* b) { return (uint16_t)((b[0] << 8) | b[1]); }
// memcpy avoids the alignment and aliasing trouble of reading through a cast pointer.
inline uint32_t Le32(const uint8_t* b)
{
    uint32_t v;
    memcpy(&v, b, 4);
    return v; // the build is little-endian (static_assert below)
}
inline uint32_t Be32(const uint8_t* b) { return __builtin_bswap32(Le32(b)); }
inline uint64_t Le64(const uint8_t* b)
{
    uint64_t v;
    memcpy(&v, b, 8);
    return v;
}
inline uint64_t Be64(const uint8_t* b) { return __builtin_bswap64(Le64(b)); }
// The three bytes go into the top of the word so that the arithmetic shift down by 8 extends the
// sign: FF FF FF becomes 0xFFFFFF00, then -1.
inline int32_t Le24(const uint8_t* b) { return (int32_t)((uint32_t)b[0] << 8 | (uint32_t)b[1] << 16 | (uint32_t)b[2] << 24) >> 8; }
inline int32_t Be24(const uint8_t* b) { return (int32_t)((uint32_t)b[2] << 8 | (uint32_t)b[1] << 16 | (uint32_t)b[0] << 24) >> 8; }

// A double made into a sample: truncated, held inside 32 bits.
inline sample_t TruncToSample(double d)
{
    // The negated test catches NaN, for which every ordered comparison is false; NaN becomes 0.
    // Converting an out-of-range double to an integer is undefined, so both limits are tested
    // before the cast.
    if (!(d > -2147483648.0)) // also NaN
        return d != d ? 0 : INT32_MIN;
    if (d >= 2147483647.0)
        return INT32_MAX;
    return (sample_t)d;
}
inline int32_t Clamp(int64_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : (int32_t)v); }

} // namespace lsampleformat

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "stored-sample conversions assume a little-endian machine");

// Declared without a body: using a format that has no specialization compiles but fails at link
// time.
template <class T>
void ConvertSamplesIn(sample_t* out, const T* in, samplecount_t count);
template <class T>
void ConvertSamplesOut(T* out, const sample_t* in, samplecount_t count);

// ---- In

template <>
inline void ConvertSamplesIn<LSFU8>(sample_t* out, const LSFU8* in, samplecount_t count)
{
    // Unsigned bytes are centred on 128: 0 gives -524,288, 128 gives 0 and 255 gives 520,192.
    for (samplecount_t i = 0; i < count; i++)
        out[i] = ((int32_t)in[i].v - 128) * 4096;
}
template <>
inline void ConvertSamplesIn<LSFS8>(sample_t* out, const LSFS8* in, samplecount_t count)
{
    for (samplecount_t i = 0; i < count; i++)
        out[i] = (int32_t)in[i].v * 4096;
}
template <>
inline void ConvertSamplesIn<LSFBE8>(sample_t* out, const LSFBE8* in, samplecount_t count)
{
    for (samplecount_t i = 0; i < count; i++)
        out[i] = (int32_t)in[i].v * 4096;
}
template <>
inline void ConvertSamplesIn<LSF16>(sample_t* out, const LSF16* in, samplecount_t count)
{
    // The cast through int16_t restores the sign that Le16 drops: bytes 00 80 give -32,768, then
    // -524,288.
    for (samplecount_t i = 0; i < count; i++)
        out[i] = (int32_t)(int16_t)lsampleformat::Le16(in[i].b) * 16;
}
template <>
inline void ConvertSamplesIn<LSFBE16>(sample_t* out, const LSFBE16* in, samplecount_t count)
{
    for (samplecount_t i = 0; i < count; i++)
        out[i] = (int32_t)(int16_t)lsampleformat::Be16(in[i].b) * 16;
}
template <>
inline void ConvertSamplesIn<LSFLE24>(sample_t* out, const LSFLE24* in, samplecount_t count)
{
    // 24-bit values carry four more low bits than sample_t; the shift drops them, rounding towards
    // minus infinity, so -1 stays -1.
    for (samplecount_t i = 0; i < count; i++)
        out[i] = lsampleformat::Le24(in[i].b) >> 4;
}
template <>
inline void ConvertSamplesIn<LSFBE24>(sample_t* out, const LSFBE24* in, samplecount_t count)
{
    for (samplecount_t i = 0; i < count; i++)
        out[i] = lsampleformat::Be24(in[i].b) >> 4;
}
template <>
inline void ConvertSamplesIn<LSF32>(sample_t* out, const LSF32* in, samplecount_t count)
{
    // 64-bit so that values within 2,048 of the maximum do not wrap.
    for (samplecount_t i = 0; i < count; i++)
        out[i] = (sample_t)(((int64_t)(int32_t)lsampleformat::Le32(in[i].b) + 2048) >> 12);
}
template <>
inline void ConvertSamplesIn<LSFBE32>(sample_t* out, const LSFBE32* in, samplecount_t count)
{
    // Adding 2,048, half of 4,096, rounds to the nearest step; 0x7FFFFFFF gives 524,288.
    for (samplecount_t i = 0; i < count; i++)
        out[i] = (sample_t)(((int64_t)(int32_t)lsampleformat::Be32(in[i].b) + 2048) >> 12);
}
template <>
inline void ConvertSamplesIn<LSFF32>(sample_t* out, const LSFF32* in, samplecount_t count)
{
    for (samplecount_t i = 0; i < count; i++) {
        uint32_t bits = lsampleformat::Le32(in[i].b);
        float f;
        memcpy(&f, &bits, 4);
        // A product beyond 32 bits is held at the limit, and NaN becomes silence.
        out[i] = lsampleformat::TruncToSample((double)f * 524288.0);
    }
}
template <>
inline void ConvertSamplesIn<LSFF64>(sample_t* out, const LSFF64* in, samplecount_t count)
{
    for (samplecount_t i = 0; i < count; i++) {
        uint64_t bits = lsampleformat::Le64(in[i].b);
        double d;
        memcpy(&d, &bits, 8);
        out[i] = lsampleformat::TruncToSample(d * 524272.0);
    }
}
template <>
inline void ConvertSamplesIn<LSFFRE32>(sample_t* out, const LSFFRE32* in, samplecount_t count)
{
    for (samplecount_t i = 0; i < count; i++) {
        uint32_t bits = lsampleformat::Be32(in[i].b);
        float f;
        memcpy(&f, &bits, 4);
        out[i] = lsampleformat::TruncToSample((double)f * 524272.0);
    }
}
template <>
inline void ConvertSamplesIn<LSFFRE64>(sample_t* out, const LSFFRE64* in, samplecount_t count)
{
    for (samplecount_t i = 0; i < count; i++) {
        uint64_t bits = lsampleformat::Be64(in[i].b);
        double d;
        memcpy(&d, &bits, 8);
        out[i] = lsampleformat::TruncToSample(d * 524272.0);
    }
}

// ---- Out (saturating at the format's limits)

template <>
inline void ConvertSamplesOut<LSFU8>(LSFU8* out, const sample_t* in, samplecount_t count)
{
    // Rounds to the nearest step, clamps while still signed, then moves the centre to 128: 524,272
    // rounds to 128, is held at 127 and is stored as 255.
    for (samplecount_t i = 0; i < count; i++)
        out[i].v = (uint8_t)(lsampleformat::Clamp(((int64_t)in[i] + 2048) >> 12, -128, 127) + 128);
}
template <>
inline void ConvertSamplesOut<LSF16>(LSF16* out, const sample_t* in, samplecount_t count)
{
    for (samplecount_t i = 0; i < count; i++) {
        // Adding 8 rounds to the nearest 16-bit step, and values read from LSF16 come back
        // exactly. The clamp must precede the narrowing: 524,288 would give 32,768, which wraps to
        // -32,768.
        uint16_t v = (uint16_t)lsampleformat::Clamp(((int64_t)in[i] + 8) >> 4, -32768, 32767);
        out[i].b[0] = (uint8_t)v;
        out[i].b[1] = (uint8_t)(v >> 8);
    }
}
template <>
inline void ConvertSamplesOut<LSFLE24>(LSFLE24* out, const sample_t* in, samplecount_t count)
{
    for (samplecount_t i = 0; i < count; i++) {
        // Multiplying by 16 undoes the input shift, so samples from -524,288 to 524,287 survive a
        // round trip; 524,288 is held at 0x7FFFFF and reads back as 524,287.
        uint32_t v = (uint32_t)lsampleformat::Clamp((int64_t)in[i] * 16, -0x800000, 0x7FFFFF);
        out[i].b[0] = (uint8_t)v;
        out[i].b[1] = (uint8_t)(v >> 8);
        out[i].b[2] = (uint8_t)(v >> 16);
    }
}
template <>
inline void ConvertSamplesOut<LSF32>(LSF32* out, const sample_t* in, samplecount_t count)
{
    for (samplecount_t i = 0; i < count; i++) {
        // The product needs 64 bits: 524,288 * 4,096 is 2^31, one above the maximum, and is held
        // there.
        uint32_t v = (uint32_t)lsampleformat::Clamp((int64_t)in[i] * 4096, INT32_MIN, INT32_MAX);
        memcpy(out[i].b, &v, 4);
    }
}
template <>
inline void ConvertSamplesOut<LSFF32>(LSFF32* out, const sample_t* in, samplecount_t count)
{
    for (samplecount_t i = 0; i < count; i++) {
        // No clamp here: samples above full scale are stored as floats beyond 1.0, so 1,048,576
        // becomes 2.0. The factor is a power of two and scales exactly; only samples beyond 2^24
        // in magnitude can lose low bits in the cast to float.
        float f = (float)in[i] * (1.0f / 524288.0f);
        memcpy(out[i].b, &f, 4);
    }
}
