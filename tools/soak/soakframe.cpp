#include "soakframe.h"

namespace {

constexpr uint32_t kWordMask = (1u << 30) - 1;
constexpr int kCheckBits = 4;
constexpr uint32_t kCheckMask = (1u << kCheckBits) - 1;
// Odd multipliers: each is a bijection of the 30-bit words.
constexpr uint32_t kMixA = 0x2C1B3C6Du & kWordMask;
constexpr uint32_t kMixB = 0x297A2D39u & kWordMask;

// The inverse of an odd number modulo 2^32 (Newton's iteration doubles the good bits each step).
constexpr uint32_t Inverse(uint32_t a)
{
    uint32_t x = a;
    for (int i = 0; i < 5; i++)
        x *= 2 - a * x;
    return x;
}
static_assert(((kMixA * Inverse(kMixA)) & kWordMask) == 1);
static_assert(((kMixB * Inverse(kMixB)) & kWordMask) == 1);

// CRC-4 (x^4 + x + 1) of the index's 26 bits, so any change of up to four neighbouring bits of
// the word is seen.
uint32_t Check(uint32_t index)
{
    uint32_t crc = 0;
    for (int bit = kSoakIndexBits - 1; bit >= 0; bit--) {
        uint32_t top = ((crc >> 3) ^ (index >> bit)) & 1;
        crc = (crc << 1) & kCheckMask;
        if (top)
            crc ^= 0x3;
    }
    return crc;
}

// x ^= x >> 15 undoes itself on 30 bits.
uint32_t Scramble(uint32_t word)
{
    word = (word * kMixA) & kWordMask;
    word ^= word >> 15;
    word = (word * kMixB) & kWordMask;
    word ^= word >> 15;
    return word;
}

uint32_t Unscramble(uint32_t word)
{
    word ^= word >> 15;
    word = (word * Inverse(kMixB)) & kWordMask;
    word ^= word >> 15;
    word = (word * Inverse(kMixA)) & kWordMask;
    return word;
}

} // namespace

SoakFrame SoakEncodeFrame(uint32_t index)
{
    index &= uint32_t(kSoakMaxFrames - 1);
    uint32_t word = Scramble(index << kCheckBits | Check(index));
    return SoakFrame{int16_t(int(word & 0x7FFF) + kSoakSampleLowest), int16_t(int(word >> 15) + kSoakSampleLowest)};
}

int64_t SoakDecodeFrame(int16_t left, int16_t right)
{
    int l = left - kSoakSampleLowest;
    int r = right - kSoakSampleLowest;
    if (l < 0 || l > 0x7FFF || r < 0 || r > 0x7FFF)
        return -1;
    uint32_t word = Unscramble(uint32_t(r) << 15 | uint32_t(l));
    uint32_t index = word >> kCheckBits;
    if ((word & kCheckMask) != Check(index))
        return -1;
    return index;
}
