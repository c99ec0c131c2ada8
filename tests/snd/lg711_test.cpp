/*
 * Holds the G.711 A-law and mu-law converters to two outside yardsticks, decoders written out as
 * formulas and libsndfile's headerless files, and to a few boundary values worked by hand.
 * Decoding is tried over all 256 codes and encoding over all 65536 16-bit values, with samples
 * carried at sixteen times their 16-bit value. The two peer helpers pass their data through one
 * scratch file, so their calls have to follow one another; each fills the file before it reads it.
 */
#include <gtest/gtest.h>

#include <sndfile.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kitbase/snd/lg711.h"
#include "support/scratchfiles.h"

namespace {

// The G.711 expansion to 16-bit linear values, written from the recommendation's segment rules.
int ItuALaw(uint8_t a)
{
    // The XOR undoes the inversion of alternate bits; a set top bit then means positive. Code 0xD5
    // becomes 0x80: segment 0, step 0, value +8.
    int x = a ^ 0x55;
    int seg = (x >> 4) & 7;
    int t = (x & 15) << 4;
    // The 8 puts the value mid-step, and from segment 1 on 0x100 is the implied leading bit. Code
    // 0xAA gives x = 0xFF, segment 7, t = 240, so (240 + 264) << 6 = 32256.
    t = seg == 0 ? t + 8 : seg == 1 ? t + 0x108 : (t + 0x108) << (seg - 1);
    return (x & 0x80) ? t : -t;
}
int ItuULaw(uint8_t u)
{
    u = (uint8_t)~u;
    // The bias 0x84 goes in before the shift and comes off after it. Code 0x80 complements to
    // 0x7F: (120 + 132) << 7 = 32256, less 132 is 32124.
    int t = (((u & 15) << 3) + 0x84) << ((u >> 4) & 7);
    return (u & 0x80) ? 0x84 - t : t - 0x84;
}

// libsndfile's coding of 16-bit values into headerless G.711 bytes and back.
std::vector<uint8_t> PeerEncode(int format, const std::vector<short>& pcm)
{
    std::string path = ScratchPath("g711peer.raw");
    SF_INFO info{};
    info.samplerate = 8000;
    info.channels = 1;
    info.format = SF_FORMAT_RAW | format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    EXPECT_NE(f, nullptr) << sf_strerror(nullptr);
    // EXPECT does not stop the helper, so it returns empty and the caller's size assertion ends
    // the test.
    if (!f)
        return {};
    sf_write_short(f, pcm.data(), (sf_count_t)pcm.size());
    sf_close(f);
    std::string bytes = ReadWholeFile(path);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}
std::vector<short> PeerDecode(int format, const std::vector<uint8_t>& bytes)
{
    std::string path = ScratchPath("g711peer.raw");
    WriteWholeFile(path, std::string(bytes.begin(), bytes.end()));
    SF_INFO info{};
    info.samplerate = 8000;
    info.channels = 1;
    info.format = SF_FORMAT_RAW | format;
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    EXPECT_NE(f, nullptr) << sf_strerror(nullptr);
    // Zero-filled at full length, so the caller can index it even if the open failed.
    std::vector<short> pcm(bytes.size());
    if (f) {
        sf_read_short(f, pcm.data(), (sf_count_t)pcm.size());
        sf_close(f);
    }
    return pcm;
}

std::vector<uint8_t> AllCodes()
{
    std::vector<uint8_t> codes(256);
    for (int i = 0; i < 256; i++)
        codes[i] = (uint8_t)i;
    return codes;
}

TEST(G711, EveryCodeDecodesToTheRecommendationTimesSixteen)
{
    std::vector<uint8_t> codes = AllCodes();
    std::vector<LSFALAW> a(256);
    std::vector<LSFULAW> u(256);
    for (int i = 0; i < 256; i++)
        a[i].v = u[i].v = (uint8_t)i;
    std::vector<sample_t> outA(256), outU(256);
    ConvertSamplesIn<LSFALAW>(outA.data(), a.data(), 256);
    ConvertSamplesIn<LSFULAW>(outU.data(), u.data(), 256);
    std::vector<short> peerA = PeerDecode(SF_FORMAT_ALAW, codes);
    std::vector<short> peerU = PeerDecode(SF_FORMAT_ULAW, codes);
    for (int i = 0; i < 256; i++) {
        EXPECT_EQ(outA[i], ItuALaw((uint8_t)i) * 16) << "A-law code " << i;
        EXPECT_EQ(outU[i], ItuULaw((uint8_t)i) * 16) << "mu-law code " << i;
        EXPECT_EQ(outA[i], peerA[i] * 16) << "A-law code " << i;
        EXPECT_EQ(outU[i], peerU[i] * 16) << "mu-law code " << i;
    }
}

// Every 16-bit input, as the pipeline carries it, encodes as libsndfile encodes it. The one
// departure is the mu-law bottom segment, where our encoder truncates (no half-step offset):
// there the code may be one step below the peer's, never anywhere else.
TEST(G711, AllSixteenBitInputsEncodeAsLibsndfileDoes)
{
    std::vector<short> pcm(65536);
    std::vector<sample_t> samples(65536);
    for (int i = 0; i < 65536; i++) {
        pcm[i] = (short)(i - 32768);
        samples[i] = pcm[i] * 16;
    }
    std::vector<uint8_t> peerA = PeerEncode(SF_FORMAT_ALAW, pcm);
    std::vector<uint8_t> peerU = PeerEncode(SF_FORMAT_ULAW, pcm);
    ASSERT_EQ(peerA.size(), 65536u);
    ASSERT_EQ(peerU.size(), 65536u);
    std::vector<LSFALAW> a(65536);
    std::vector<LSFULAW> u(65536);
    ConvertSamplesOut<LSFALAW>(a.data(), samples.data(), 65536);
    ConvertSamplesOut<LSFULAW>(u.data(), samples.data(), 65536);
    int muDiffers = 0;
    for (int i = 0; i < 65536; i++) {
        ASSERT_EQ(a[i].v, peerA[i]) << "A-law input " << pcm[i];
        if (u[i].v != peerU[i]) {
            muDiffers++;
            // Complemented, the codes read directly: bit 7 the sign, bits 4 to 6 the segment, bits
            // 0 to 3 the step.
            uint8_t ours = (uint8_t)~u[i].v, theirs = (uint8_t)~peerU[i];
            ASSERT_EQ(ours & 0x70, 0) << "mu-law input " << pcm[i] << " outside the bottom segment";
            ASSERT_EQ(ours & 0x80, theirs & 0x80) << "mu-law input " << pcm[i];
            ASSERT_EQ((theirs & 15) - (ours & 15), 1) << "mu-law input " << pcm[i];
        }
    }
    EXPECT_LT(muDiffers, 1024);
}

struct EdgeCase {
    bool alaw;
    sample_t sample;
    uint8_t code;
};

TEST(G711, EncodesTheBoundaryValues)
{
    // 0x7FFF0 is 32767 * 16, and anything larger must clamp to the same code. The 63424 pair
    // straddles a segment edge: 63424 / 16 + 132 = 4096 opens segment 5, while 63423 truncates to
    // 4095, the last step of segment 4.
    const EdgeCase cases[] = {
        {true, 0, 0xD5},          {true, 0x7FFF0, 0xAA},   {true, -0x7FFF0, 0x2A},  {true, 100000000, 0xAA},
        {true, -100000000, 0x2A}, {false, 0, 0xFF},        {false, -1, 0x7F},       {false, 0x7FFF0, 0x80},
        {false, INT32_MAX, 0x80}, {false, INT32_MIN, 0x00}, {false, 63424, (uint8_t)~(5 << 4)},
        {false, 63423, (uint8_t)~(4 << 4 | 15)},
    };
    for (const EdgeCase& c : cases) {
        uint8_t got = c.alaw ? lg711::ALawEncode(c.sample) : lg711::ULawEncode(c.sample);
        EXPECT_EQ(got, c.code) << (c.alaw ? "A-law " : "mu-law ") << c.sample;
    }
}

TEST(G711, DecodesTheBoundaryCodes)
{
    EXPECT_EQ(lg711::ALawDecode(0xD5), 128);
    EXPECT_EQ(lg711::ALawDecode(0x55), -128);
    EXPECT_EQ(lg711::ALawDecode(0xAA), 516096);
    EXPECT_EQ(lg711::ULawDecode(0xFF), 0);
    EXPECT_EQ(lg711::ULawDecode(0x7F), 0);
    EXPECT_EQ(lg711::ULawDecode(0x80), 32124 * 16);
    EXPECT_EQ(lg711::ULawDecode(0x00), -32124 * 16);
    // (0 + 132) << 5 = 4224, less 132 is 4092, times 16 is 65472.
    EXPECT_EQ(lg711::ULawDecode((uint8_t)~(5 << 4)), 65472);
}

TEST(G711, ACountOfZeroConvertsNothing)
{
    // Distinct nonzero values, so a write despite the zero count would show.
    LSFALAW a{0x11};
    LSFULAW u{0x22};
    sample_t s = 7;
    ConvertSamplesOut<LSFALAW>(&a, &s, 0);
    ConvertSamplesOut<LSFULAW>(&u, &s, 0);
    ConvertSamplesIn<LSFALAW>(&s, &a, 0);
    EXPECT_EQ(a.v, 0x11);
    EXPECT_EQ(u.v, 0x22);
    EXPECT_EQ(s, 7);
}

} // namespace
