/*
 * Checks the conversion between stored sample formats and sample_t, where full scale is 0x80000,
 * or 2^19. In and Out pass a single sample through raw bytes, so the tables spell out the byte
 * order and rounding of a format directly. The later tests convert whole arrays out and back in,
 * then run the registered self tests.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kitbase/snd/lsampleformats.h"
#include "support/selftest.h"

namespace {

// The vector must hold at least sizeof(T) bytes, because that many are copied from it whatever its
// length.
template <class T>
sample_t In(std::vector<uint8_t> bytes)
{
    T stored;
    static_assert(sizeof(T) <= 8);
    memcpy(&stored, bytes.data(), sizeof(T));
    // An unlikely start value, so a conversion that writes nothing fails the comparison.
    sample_t s = 12345;
    ConvertSamplesIn<T>(&s, &stored, 1);
    return s;
}

template <class T>
std::vector<uint8_t> Out(sample_t s)
{
    T stored;
    ConvertSamplesOut<T>(&stored, &s, 1);
    std::vector<uint8_t> bytes(sizeof(T));
    memcpy(bytes.data(), &stored, sizeof(T));
    return bytes;
}

// Gives the bytes in the host's order; the FRE cases pass them through Reversed to get the
// opposite order.
std::vector<uint8_t> Float(float f)
{
    std::vector<uint8_t> b(4);
    memcpy(b.data(), &f, 4);
    return b;
}
std::vector<uint8_t> Double(double d)
{
    std::vector<uint8_t> b(8);
    memcpy(b.data(), &d, 8);
    return b;
}
template <class V>
V Reversed(V v)
{
    return V(v.rbegin(), v.rend());
}

} // namespace

TEST(SampleFormats, StoredToSample)
{
    // Integer formats are scaled to 2^19: U8 0xFF gives (255 - 128) * 4096 = 520192. 32-bit values
    // are divided by 4096 with rounding, so 2048 gives 1, 2047 gives 0, and the maximum rounds up
    // to 0x80000. The float scale depends on the format: 1.0 becomes 524288 for F32 but 524272, or
    // 32767 * 16, for F64 and FRE32. NaN reads as 0 and a huge float is clamped to INT32_MAX.
    struct Case {
        const char* name;
        sample_t got;
        sample_t want;
    } cases[] = {
        {"U8 0x80", In<LSFU8>({0x80}), 0},
        {"U8 0xFF", In<LSFU8>({0xFF}), 520192},
        {"U8 0x00", In<LSFU8>({0x00}), -0x80000},
        {"S8 0x40", In<LSFS8>({0x40}), 0x40000},
        {"S8 0xC0", In<LSFS8>({0xC0}), -0x40000},
        {"BE8 0xC0", In<LSFBE8>({0xC0}), -0x40000},
        {"16 0x7FFF", In<LSF16>({0xFF, 0x7F}), 0x7FFF0},
        {"16 0x8000", In<LSF16>({0x00, 0x80}), -0x80000},
        {"BE16 0x7FFF", In<LSFBE16>({0x7F, 0xFF}), 0x7FFF0},
        {"BE16 0x8000", In<LSFBE16>({0x80, 0x00}), -0x80000},
        {"LE24 min", In<LSFLE24>({0x00, 0x00, 0x80}), -0x80000},
        {"LE24 max", In<LSFLE24>({0xFF, 0xFF, 0x7F}), 0x7FFFF},
        {"LE24 -1", In<LSFLE24>({0xFF, 0xFF, 0xFF}), -1},
        {"BE24 min", In<LSFBE24>({0x80, 0x00, 0x00}), -0x80000},
        {"BE24 max", In<LSFBE24>({0x7F, 0xFF, 0xFF}), 0x7FFFF},
        {"32 2048", In<LSF32>({0x00, 0x08, 0, 0}), 1},
        {"32 2047", In<LSF32>({0xFF, 0x07, 0, 0}), 0},
        {"32 max", In<LSF32>({0xFF, 0xFF, 0xFF, 0x7F}), 0x80000},
        {"32 min", In<LSF32>({0, 0, 0, 0x80}), -0x80000},
        {"BE32 2048", In<LSFBE32>({0, 0, 0x08, 0x00}), 1},
        {"F32 1.0", In<LSFF32>(Float(1.0f)), 524288},
        {"F32 -1.0", In<LSFF32>(Float(-1.0f)), -524288},
        {"F32 huge", In<LSFF32>(Float(1e9f)), INT32_MAX},
        {"F32 NaN", In<LSFF32>(Float(NAN)), 0},
        {"F64 1.0", In<LSFF64>(Double(1.0)), 524272},
        {"F64 -1.0", In<LSFF64>(Double(-1.0)), -524272},
        {"F64 0.5", In<LSFF64>(Double(0.5)), 262136},
        {"FRE32 1.0", In<LSFFRE32>(Reversed(Float(1.0f))), 524272},
        {"FRE64 -0.5", In<LSFFRE64>(Reversed(Double(-0.5))), -262136},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.want) << c.name;
}

TEST(SampleFormats, SampleToStored)
{
    using Bytes = std::vector<uint8_t>;
    // Storing rounds first and then clamps. For 16 bits, 524264 / 16 = 32766.5 goes up to 32767.
    // For U8, 0x7FFF0 / 4096 is just under 128 and rounds to 128, which would be byte 256 and is
    // held at 0xFF. Wider formats shift up instead: 1 becomes 4096 in 32 bits, hence the 0x10 in
    // the second byte.
    struct Case {
        const char* name;
        Bytes got;
        Bytes want;
    } cases[] = {
        {"U8 0", Out<LSFU8>(0), {0x80}},
        {"U8 min", Out<LSFU8>(-0x80000), {0x00}},
        {"U8 full scale saturates", Out<LSFU8>(0x7FFF0), {0xFF}},
        {"16 max", Out<LSF16>(0x7FFF0), {0xFF, 0x7F}},
        {"16 rounded", Out<LSF16>(524264), {0xFF, 0x7F}},
        {"16 min", Out<LSF16>(-0x80000), {0x00, 0x80}},
        {"16 past full scale saturates", Out<LSF16>(0x200000), {0xFF, 0x7F}},
        {"16 far below saturates", Out<LSF16>(-0x200000), {0x00, 0x80}},
        {"LE24 max", Out<LSFLE24>(0x7FFF0), {0x00, 0xFF, 0x7F}},
        {"LE24 past saturates", Out<LSFLE24>(0x100000), {0xFF, 0xFF, 0x7F}},
        {"32 1", Out<LSF32>(1), {0x00, 0x10, 0, 0}},
        {"32 past saturates", Out<LSF32>(0x100000), {0xFF, 0xFF, 0xFF, 0x7F}},
        {"F32 2^19", Out<LSFF32>(524288), Float(1.0f)},
        {"F32 full scale", Out<LSFF32>(0x7FFF0), Float(524272.0f / 524288.0f)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.want) << c.name;
}

TEST(SampleFormats, EveryWrittenFormatReadsBack)
{
    // These are all multiples of 16, so even the 16-bit format holds them without rounding; a
    // value such as 5 would not come back from it.
    const sample_t samples[] = {0, 16, -16, 0x7FFF0, -0x80000, 4096 * 5, -4096 * 7};
    const size_t n = sizeof samples / sizeof samples[0];
    // Reused for each format, which works because each conversion in overwrites the elements
    // compared after it.
    sample_t back[n];
    LSF16 s16[n];
    ConvertSamplesOut(s16, samples, n);
    ConvertSamplesIn(back, s16, n);
    EXPECT_EQ(std::vector<sample_t>(back, back + n), std::vector<sample_t>(samples, samples + n));
    LSFLE24 s24[n];
    ConvertSamplesOut(s24, samples, n);
    ConvertSamplesIn(back, s24, n);
    EXPECT_EQ(std::vector<sample_t>(back, back + n), std::vector<sample_t>(samples, samples + n));
    LSF32 s32[n];
    ConvertSamplesOut(s32, samples, n);
    ConvertSamplesIn(back, s32, n);
    EXPECT_EQ(std::vector<sample_t>(back, back + n), std::vector<sample_t>(samples, samples + n));
    // A float has 24 significant bits, enough to hold these samples exactly.
    LSFF32 f32[n];
    ConvertSamplesOut(f32, samples, n);
    ConvertSamplesIn(back, f32, n);
    EXPECT_EQ(std::vector<sample_t>(back, back + n), std::vector<sample_t>(samples, samples + n));
    // 8-bit keeps whole 8-bit steps.
    const sample_t steps[] = {0, 4096 * 5, -4096 * 7, -0x80000};
    // The stored bytes are 128 plus the step: 5 gives 133, -7 gives 121 and -128 gives 0.
    LSFU8 u8[4];
    ConvertSamplesOut(u8, steps, 4);
    ConvertSamplesIn(back, u8, 4);
    EXPECT_EQ(std::vector<sample_t>(back, back + 4), std::vector<sample_t>(steps, steps + 4));
}

TEST(SampleFormats, ACountOfZeroWritesNothing)
{
    // With a count of 0 the pointers are still valid, so a stray write would change 99 here or the
    // 7 below.
    sample_t out = 99;
    LSF16 in16 = {{1, 2}};
    ConvertSamplesIn(&out, &in16, 0);
    EXPECT_EQ(out, 99);
    LSF16 stored = {{7, 7}};
    ConvertSamplesOut(&stored, &out, 0);
    EXPECT_EQ(stored.b[0], 7);
}

TEST(SampleFormats, SelfTestRoundTripsEverySixteenBitValue)
{
    // A self test is looked up by its name string and passes when it returns no messages.
    EXPECT_EQ(RunRegisteredSelfTest("ConvertSamples mapping"), std::vector<std::string>{});
    EXPECT_EQ(RunRegisteredSelfTest("LUnitTestGBMS"), std::vector<std::string>{});
}
