#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "kitbase/gen/lcpufeatures.h"
#include "kitbase/gen/lunittest.h"
#include "kitbase/mac/lusersettings.h"
#include "kitbase/snd/audiounittest.h"
#include "kitbase/snd/lmp3encodesink.h"
#include "kitbase/snd/lmp3lookuptables.h"
#include "kitbase/snd/lmp3polyphasesynth.h"
#include "kitbase/snd/lmp3source.h"
#include "kitbase/snd/lsourcetosink.h"
#include "kitbase/snd/lwavefile.h"
#include "support/audiofiles.h"
#include "support/childprocess.h"
#include "support/mp3frames.h"
#include "support/randombytes.h"
#include "support/scopedoverride.h"
#include "support/scratchfiles.h"
#include "support/selftest.h"
#include "support/tracecapture.h"

// Allocations made by this thread while counting: decoding must make none.
namespace {
thread_local bool tCountAllocations = false;
thread_local long tAllocations = 0;
} // namespace

void* operator new(std::size_t size)
{
    if (tCountAllocations)
        tAllocations++;
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

// The no-throw form too: every form of new that one of these deletes frees must come from
// malloc (the standard library's temporary buffers use it, and a sanitizer checks the pairing).
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    if (tCountAllocations)
        tAllocations++;
    return std::malloc(size ? size : 1);
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

const double kPi = 3.14159265358979323846;

std::string Path(const std::string& name) { return ScratchPath("mp3d-" + name); }

LMP3Source* Mp3(const LSoundSource& source) { return dynamic_cast<LMP3Source*>(source.get()); }

std::string Write(const std::string& name, const std::string& bytes)
{
    std::string path = Path(name);
    WriteWholeFile(path, bytes);
    return path;
}

// A source over a few silent frames with these fields: a decoder set up for that stream, for calling
// its steps one by one.
LSoundSource Stream(const Mp3FrameFields& fields, const std::string& name)
{
    LSoundSource source(new LMP3Source(Write(name, Mp3SilentFrames(fields, 30)).c_str(), false, true));
    EXPECT_EQ(source.GetErrorCode(), 0);
    return source;
}

const Mp3FrameFields kMpeg1;                     // 44,100 Hz joint stereo
const Mp3FrameFields kMpeg2 = {2, 8, 0, 1};      // 22,050 Hz joint stereo
const Mp3FrameFields kMpeg25At8k = {0, 8, 2, 1}; // 8,000 Hz joint stereo

std::vector<sample_t> ReadAll(LSoundSource& source)
{
    return ReadSourceFrames(source, source.GetEndSample(), 8192);
}

sample_t Peak(const std::vector<sample_t>& s)
{
    sample_t peak = 0;
    for (sample_t v : s)
        peak = std::max(peak, (sample_t)std::abs(v));
    return peak;
}

// A recording whose loudness moves: chords that swell and fade a few times a second, a pause
// and a tail of noise bursts, at most of its energy below 2 kHz (the lowest bit rates keep
// little above it).
PcmAudio Shimmer(double seconds, int channels = 2)
{
    PcmAudio a;
    a.rate = 44100;
    a.channels = channels;
    const size_t frames = (size_t)(seconds * a.rate);
    a.samples.resize(frames * (size_t)channels);
    std::mt19937 random(7);
    std::uniform_real_distribution<double> noise(-1, 1);
    for (size_t i = 0; i < frames; i++) {
        const double t = (double)i / a.rate;
        double envelope = 0.55 + 0.4 * std::sin(2 * kPi * 2.3 * t) * std::sin(2 * kPi * 0.37 * t);
        if (t > 1.5 && t < 1.9)
            envelope = 0;
        for (int c = 0; c < channels; c++) {
            double v = 0.5 * std::sin(2 * kPi * (c ? 330.0 : 220.0) * t) + 0.3 * std::sin(2 * kPi * 554.4 * t) +
                       0.15 * std::sin(2 * kPi * (c ? 1318.5 : 880.0) * t);
            if (t > 3.0 && std::fmod(t, 0.25) < 0.06)
                v += 0.3 * noise(random);
            a.samples[i * (size_t)channels + (size_t)c] = (short)std::lround(envelope * v * 26000);
        }
    }
    return a;
}

// A stereo sine at the amplitude (1.0 is full scale).
PcmAudio Sine(double hz, double seconds, double amplitude)
{
    PcmAudio a;
    a.rate = 44100;
    a.channels = 2;
    const size_t frames = (size_t)(seconds * a.rate);
    for (size_t i = 0; i < frames; i++) {
        short v = (short)std::lround(amplitude * 32767 * std::sin(2 * kPi * hz * (double)i / a.rate));
        a.samples.push_back(v);
        a.samples.push_back(v);
    }
    return a;
}

// The lame program's encoding of a WAV file.
std::string Lame(const std::string& wav, const std::string& name, std::vector<std::string> options)
{
    std::string out = Path(name);
    std::vector<std::string> args = {"lame", "--quiet"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(wav);
    args.push_back(out);
    ChildResult r = RunProgram(args);
    EXPECT_EQ(r.ExitCode(), 0) << r.stderrText;
    return out;
}

std::string WavOf(const PcmAudio& audio, const std::string& name)
{
    std::string path = Path(name);
    EXPECT_TRUE(WritePcmWav(path, audio));
    return path;
}

// mpg123's decoding of a file, as 16-bit samples.
PcmAudio Mpg123Decode(const std::string& mp3)
{
    PcmAudio out;
    std::string wav = mp3 + ".mpg123.wav";
    ChildResult r = RunProgram({"mpg123", "-q", "-w", wav, mp3});
    EXPECT_EQ(r.ExitCode(), 0) << r.stderrText;
    EXPECT_TRUE(ReadPcmWav(wav, out));
    return out;
}

// mpg123's decoding lined up with our source's positions: without a LAME tag mpg123 writes
// every decoded sample, where position 0 is the decoder's 529th.
PcmAudio Mpg123Aligned(const std::string& mp3, const LSoundSource& ours)
{
    PcmAudio peer = Mpg123Decode(mp3);
    const LMP3Source* source = Mp3(ours);
    if (source && source->LameInfo.szVersion[0] == 0 && peer.samples.size() >= 529 * (size_t)peer.channels)
        peer.samples.erase(peer.samples.begin(), peer.samples.begin() + 529 * peer.channels);
    return peer;
}

// The largest difference between our samples (2^19 for 1.0) and a peer's 16-bit ones, leaving
// out the samples the peer had to clip.
long LargestDifference(const std::vector<sample_t>& ours, const PcmAudio& peer)
{
    long largest = 0;
    for (size_t i = 0; i < ours.size() && i < peer.samples.size(); i++) {
        if (std::abs(peer.samples[i]) >= 32767)
            continue;
        long d = std::lround(ours[i] / 16.0) - peer.samples[i];
        largest = std::max(largest, std::abs(d));
    }
    return largest;
}

// The transforms' paths this processor can take: four floats at a time, and eight with fused
// multiply-add when it has them.
std::vector<bool> WidePaths()
{
    if (LCpuGetFeatures().bAvx2Fma)
        return {false, true};
    return {false};
}

// ---- Direct formulas, in double precision

double Window(int type, int i)
{
    const double normal = std::sin(kPi / 36 * (i + 0.5));
    switch (type) {
    case 1: return i < 18 ? normal : i < 24 ? 1 : i < 30 ? std::sin(kPi / 12 * (i - 18 + 0.5)) : 0;
    case 3: return i < 6 ? 0 : i < 12 ? std::sin(kPi / 12 * (i - 6 + 0.5)) : i < 18 ? 1 : normal;
    default: return normal;
    }
}

// The 36 windowed samples of the standard's inverse MDCT of one subband.
std::vector<double> DirectImdct(const float* in, int type)
{
    std::vector<double> z(36, 0.0);
    if (type == 2) {
        for (int w = 0; w < 3; w++)
            for (int i = 0; i < 12; i++) {
                double y = 0;
                for (int k = 0; k < 6; k++)
                    y += in[3 * k + w] * std::cos(kPi / 24 * (2 * i + 7) * (2 * k + 1));
                z[6 + 6 * w + i] += y * std::sin(kPi / 12 * (i + 0.5));
            }
        return z;
    }
    for (int i = 0; i < 36; i++) {
        double x = 0;
        for (int k = 0; k < 18; k++)
            x += in[k] * std::cos(kPi / 72 * (2 * i + 19) * (2 * k + 1));
        z[i] = x * Window(type, i);
    }
    return z;
}

// The standard's filter bank: V shifted by 64 each slot, matrixing, then U, W and the sums.
class ReferenceSynthesis {
public:
    void Slot(const float* in, double* out)
    {
        memmove(V + 64, V, 960 * sizeof(double));
        for (int i = 0; i < 64; i++) {
            double v = 0;
            for (int k = 0; k < 32; k++)
                v += std::cos((16 + i) * (2 * k + 1) * kPi / 64) * in[k];
            V[i] = v;
        }
        double W[512];
        for (int i = 0; i < 8; i++)
            for (int j = 0; j < 32; j++) {
                W[i * 64 + j] = V[i * 128 + j] * LMP3PolyphaseSynth::D[i * 64 + j];
                W[i * 64 + 32 + j] = V[i * 128 + 96 + j] * LMP3PolyphaseSynth::D[i * 64 + 32 + j];
            }
        for (int j = 0; j < 32; j++) {
            double sum = 0;
            for (int i = 0; i < 16; i++)
                sum += W[j + 32 * i];
            out[j] = sum;
        }
    }

private:
    double V[1024] = {};
};

// Bits written one after another into the main data, which then holds nothing else.
void SetMainData(LMP3MainData& md, const std::string& bits)
{
    md.Empty();
    for (size_t i = 0; i < bits.size(); i++)
        if (bits[i] == '1')
            md.Buffer[i / 8] |= (uint8_t)(0x80 >> (i % 8));
    md.iBuffered = (int16_t)((bits.size() + 7) / 8);
    md.uBitPosition = 0;
}

LMP3SideInfo LongBlock(int granule, int channel)
{
    LMP3SideInfo si;
    si.granule = granule;
    si.channel = channel;
    return si;
}

} // namespace

// ---- The transforms

TEST(Mp3Imdct, EveryBlockTypeEqualsTheDirectFormula)
{
    for (bool wide : WidePaths()) {
        SCOPED_TRACE(wide ? "eight wide" : "four wide");
        ScopedOverride path(GetMp3LookUpTable().bWideVectors, wide);
        std::mt19937 random(11);
        std::uniform_real_distribution<float> value(-1, 1);
        for (int type = 0; type < 4; type++) {
            SCOPED_TRACE(type);
            float in1[18], in2[18], overlap[18], first[18];
            for (int i = 0; i < 18; i++) {
                in1[i] = value(random);
                in2[i] = value(random);
                first[i] = overlap[i] = value(random);
            }
            float out1[18], out2[18];
            LMP3Source::IMDCT(out1, in1, overlap, type);
            LMP3Source::IMDCT(out2, in2, overlap, type);
            std::vector<double> z1 = DirectImdct(in1, type), z2 = DirectImdct(in2, type);
            for (int i = 0; i < 18; i++) {
                EXPECT_NEAR(out1[i], z1[i] + first[i], 2e-5) << i;
                EXPECT_NEAR(out2[i], z2[i] + z1[18 + i], 2e-5) << i;
                EXPECT_NEAR(overlap[i], z2[18 + i], 2e-5) << i;
            }
        }
        // The transform the long blocks are built on.
        float in[18], out[18];
        for (float& v : in)
            v = value(random);
        LMP3Source::FDCT18(out, in);
        for (int j = 0; j < 18; j++) {
            double y = 0;
            for (int k = 0; k < 18; k++)
                y += in[k] * std::cos(kPi * (2 * j + 1) * (2 * k + 1) / 72);
            EXPECT_NEAR(out[j], y, 2e-5) << j;
        }
    }
}

TEST(Mp3Synthesis, EqualsTheStandardsMatrixingAndWindowing)
{
    std::mt19937 random(5);
    std::uniform_real_distribution<float> value(-0.5f, 0.5f);
    for (int run = 0; run < 2 * (int)WidePaths().size(); run++) {
        const bool wide = run >= 2, stereo = run % 2;
        SCOPED_TRACE(testing::Message() << (wide ? "eight wide" : "four wide") << (stereo ? ", stereo" : ", mono"));
        ScopedOverride path(GetMp3LookUpTable().bWideVectors, wide);
        auto synth = std::make_unique<LMP3PolyphaseSynth>();
        ReferenceSynthesis reference[2];
        const int channels = stereo ? 2 : 1;
        long largest = 0;
        // Past 16 slots the history is copied back: 40 slots cross that twice.
        for (int slot = 0; slot < 40; slot++) {
            float in[64];
            for (float& v : in)
                v = value(random);
            sample_t out[64];
            synth->Synthesize(in, out, stereo);
            for (int ch = 0; ch < channels; ch++) {
                double expected[32];
                reference[ch].Slot(in + 32 * ch, expected);
                for (int i = 0; i < 32; i++) {
                    const double scaled = expected[i] * 524288.0;
                    largest = std::max(largest, std::lround(std::fabs(out[i * channels + ch] - scaled)));
                }
            }
        }
        // Single precision against double: a few units in 2^19.
        EXPECT_LE(largest, 8);
    }
}

// The one-output forms of the matrixing (with the output scale) and of the window sum.
TEST(Mp3Synthesis, SingleOutputFormsFollowTheStandard)
{
    std::mt19937 random(8);
    std::uniform_real_distribution<float> value(-1, 1);
    float in[32], V[1024];
    for (float& v : in)
        v = value(random);
    for (float& v : V)
        v = value(random);
    for (int i = 0; i < 64; i++) {
        double expected = 0;
        for (int k = 0; k < 32; k++)
            expected += std::cos((16 + i) * (2 * k + 1) * kPi / 64) * in[k];
        EXPECT_NEAR(LMP3PolyphaseSynth::MatrixMultiplyNoOpt(i, in), expected * 524288.0, 4) << i;
    }
    for (int i = 0; i < 32; i++) {
        double expected = 0;
        for (int j = 0; j < 8; j++)
            expected += (double)LMP3PolyphaseSynth::D[64 * j + i] * V[128 * j + i] +
                        (double)LMP3PolyphaseSynth::D[64 * j + 32 + i] * V[128 * j + 96 + i];
        EXPECT_NEAR(LMP3PolyphaseSynth::VectorWindowSumNoOpt(V, i), expected, 1e-5) << i;
    }
}

TEST(Mp3Synthesis, LoudOutputIsNotClamped)
{
    for (bool wide : WidePaths()) {
        SCOPED_TRACE(wide ? "eight wide" : "four wide");
        ScopedOverride path(GetMp3LookUpTable().bWideVectors, wide);
        // Subband 0 held at 1.5 settles well past 16-bit full scale (0x7FFF0).
        auto synth = std::make_unique<LMP3PolyphaseSynth>();
        ReferenceSynthesis reference;
        float in[64] = {};
        in[0] = 1.5f;
        sample_t out[32] = {};
        double expected[32];
        for (int slot = 0; slot < 40; slot++) {
            synth->Synthesize(in, out, false);
            reference.Slot(in, expected);
        }
        for (int i = 0; i < 32; i++) {
            EXPECT_GT(out[i], 0x7FFF0);
            EXPECT_NEAR(out[i], expected[i] * 524288.0, 8);
        }
    }
}

// ---- Layer III steps on hand-made data

TEST(Mp3Layer3, Count1ValuesAreSignedOnesAndAQuadruplePastTheGranuleIsDropped)
{
    LSoundSource source = Stream(kMpeg1, "count1.mp3");
    LMP3Source* mp3 = Mp3(source);
    LMP3SharedData* d = mp3->pSharedData.get();
    LMP3SideInfo si = LongBlock(0, 0);
    si.count1table_select = 1; // table B: 4 bits, 15 - vwxy
    // v = 1 with sign +, then w = 1 with sign -: 5 bits each.
    const std::string bits = "01110" "10111";
    struct Case {
        uint32_t end;
        float second;
    } cases[] = {{10, -1.0f}, {7, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.end);
        SetMainData(d->MainData, bits);
        float xr[576];
        std::fill(std::begin(xr), std::end(xr), 99.0f);
        mp3->DecodeHuffmanData(si, xr, c.end, d);
        EXPECT_EQ(xr[0], 1.0f);
        EXPECT_EQ(xr[5], c.second);
        for (int l = 0; l < 576; l++) {
            if (l != 0 && l != 5) {
                EXPECT_EQ(xr[l], 0.0f) << l;
            }
        }
    }
}

TEST(Mp3Layer3, BigValuesAbove288DecodeAllLinesAndTraceTheOverflow)
{
    LSoundSource source = Stream(kMpeg1, "bigvalues.mp3");
    LMP3Source* mp3 = Mp3(source);
    LMP3SharedData* d = mp3->pSharedData.get();
    LMP3SideInfo si = LongBlock(0, 0);
    si.big_values = 289;
    si.table_select[0] = si.table_select[1] = si.table_select[2] = 1;
    // Table 1's code 000 is x = 1, y = 1; two sign bits 0 follow: +1, +1 in 5 bits.
    SetMainData(d->MainData, std::string(1500, '0'));
    float xr[576];
    TraceCapture trace;
    mp3->DecodeHuffmanData(si, xr, 4000, d);
    EXPECT_TRUE(trace.Contains("LMP3Source::DecodeHuffmanData (si.big_values << 1) > 576"));
    EXPECT_EQ(d->MainData.uBitPosition, 288u * 5);
    // Up to the last line (the top lines of a short block's last window among them).
    for (int l = 0; l < 576; l++)
        EXPECT_EQ(xr[l], 1.0f) << l;
}

TEST(Mp3Layer3, MidSideGivesSumAndDifferenceOverRootTwoOnEveryLine)
{
    LSoundSource source = Stream(kMpeg1, "midside.mp3");
    LMP3Source* mp3 = Mp3(source);
    LMP3SharedData* d = mp3->pSharedData.get();
    d->hdr.mode = 1;
    d->hdr.mode_extension = 2;
    std::mt19937 random(3);
    std::uniform_real_distribution<float> value(-1000, 1000);
    float xr[2][576], m[576], s[576];
    for (int l = 0; l < 576; l++) {
        m[l] = xr[0][l] = value(random);
        s[l] = xr[1][l] = value(random);
    }
    LMP3SideInfo si = LongBlock(0, 1);
    int32_t scalefac[39] = {};
    mp3->JointStereoProcessing(si, xr, scalefac, d);
    for (int l = 0; l < 576; l++) {
        EXPECT_EQ(xr[0][l], (float)(((double)m[l] + s[l]) / std::sqrt(2.0))) << l;
        EXPECT_EQ(xr[1][l], (float)(((double)m[l] - s[l]) / std::sqrt(2.0))) << l;
    }
}

// MPEG-2 intensity stereo: above the right channel's last nonzero line, each band's right scale
// factor is a position p (7: not intensity-coded); the left values are shared out by i0^k, with
// i0 = 2^-1/4 for intensity_scale 0 and 2^-1/2 for 1.
TEST(Mp3Layer3, Mpeg2IntensityStereoFollowsItsScale)
{
    LSoundSource source = Stream(kMpeg2, "intensity.mp3");
    LMP3Source* mp3 = Mp3(source);
    LMP3SharedData* d = mp3->pSharedData.get();
    const uint16_t* bands = LMP3Source::sfb_start_long[3]; // MPEG-2, 22,050 Hz
    std::mt19937 random(9);
    std::uniform_real_distribution<float> value(-1000, 1000);
    for (int extension : {1, 3}) {
        for (int scale : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "mode_extension " << extension << ", intensity_scale " << scale);
            d->hdr.mode = 1;
            d->hdr.mode_extension = extension;
            float xr[2][576] = {}, left[576], right[576];
            for (int l = 0; l < 576; l++)
                xr[0][l] = value(random);
            // The right channel's last nonzero line lies in band 3: bands 4 to 21 are coded.
            for (int l = 0; l < 20; l++)
                xr[1][l] = value(random);
            memcpy(left, xr[0], sizeof(left));
            memcpy(right, xr[1], sizeof(right));
            int32_t scalefac[39] = {};
            for (int b = 0; b < 21; b++)
                scalefac[b] = (b * 5) % 9; // positions 0 to 8, 7 among them
            LMP3SideInfo si = LongBlock(0, 1);
            si.intensity_scale = scale;
            mp3->JointStereoProcessing(si, xr, scalefac, d);

            const double i0 = scale == 0 ? std::pow(2.0, -0.25) : std::pow(2.0, -0.5);
            for (int b = 0; b < 22; b++) {
                const int p = b < 4 ? 7 : scalefac[b < 21 ? b : 20];
                for (int l = bands[b]; l < bands[b + 1]; l++) {
                    SCOPED_TRACE(l);
                    double kl = 1, kr = 1;
                    if (p % 2)
                        kl = std::pow(i0, (p + 1) / 2);
                    else
                        kr = std::pow(i0, p / 2);
                    if (p != 7) {
                        EXPECT_NEAR(xr[0][l], left[l] * kl, 1e-3);
                        EXPECT_NEAR(xr[1][l], left[l] * kr, 1e-3);
                    } else if (extension == 3) {
                        EXPECT_NEAR(xr[0][l], (left[l] + right[l]) / std::sqrt(2.0), 1e-3);
                        EXPECT_NEAR(xr[1][l], (left[l] - right[l]) / std::sqrt(2.0), 1e-3);
                    } else {
                        EXPECT_EQ(xr[0][l], left[l]);
                        EXPECT_EQ(xr[1][l], right[l]);
                    }
                }
            }
        }
    }
}

// A mixed block transforms its lowest subbands (those of the first short band 3 onwards lie
// above: 2 subbands, 4 at 8,000 Hz) as a long block with the normal window.
TEST(Mp3Layer3, MixedBlockUsesTheLongWindowBelowItsShortBands)
{
    struct Case {
        Mp3FrameFields fields;
        int longSubbands;
    } cases[] = {{kMpeg1, 2}, {kMpeg2, 2}, {kMpeg25At8k, 4}};
    std::mt19937 random(4);
    std::uniform_real_distribution<float> value(-1, 1);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.longSubbands);
        LSoundSource source = Stream(c.fields, "mixed" + std::to_string(n++) + ".mp3");
        LMP3Source* mp3 = Mp3(source);
        float xr[576];
        for (float& v : xr)
            v = value(random);
        LMP3SideInfo si = LongBlock(0, 0);
        si.block_type = 2;
        si.mixed_block_flag = 1;
        memset(mp3->Overlap, 0, sizeof(mp3->Overlap));
        float block[18][2][32];
        mp3->IMDCTSynthesize(si, xr, block);
        for (int sb = 0; sb < 32; sb++) {
            float overlap[18] = {}, out[18];
            LMP3Source::IMDCT(out, xr + 18 * sb, overlap, sb < c.longSubbands ? 0 : 2);
            for (int t = 0; t < 18; t++)
                EXPECT_EQ(block[t][0][sb], (sb & 1) && (t & 1) ? -out[t] : out[t]) << sb << " " << t;
        }
    }
}

// ---- Whole files

TEST(Mp3Decode, DigitalSilenceDecodesToExactZeros)
{
    LSoundSource frames = LMP3File::OpenSource(Write("silent.mp3", Mp3SilentFrames(kMpeg1, 40)).c_str(), false);
    std::vector<sample_t> s = ReadAll(frames);
    EXPECT_EQ(s.size(), (size_t)frames.GetEndSample() * 2);
    EXPECT_EQ(Peak(s), 0);

    std::string wav = WavOf(Sine(440, 2.0, 0), "zeros.wav");
    for (const char* rate : {"128", "32"}) {
        SCOPED_TRACE(rate);
        LSoundSource lame = LMP3File::OpenSource(Lame(wav, std::string("zeros") + rate + ".mp3", {"-b", rate}).c_str(),
                                                 false);
        s = ReadAll(lame);
        EXPECT_GE((long)s.size(), 2 * 2 * lame.GetSampleRate());
        EXPECT_EQ(Peak(s), 0);
    }
}

TEST(Mp3Decode, FullScaleSinePeaksAtTwoToTheNineteenUnclamped)
{
    std::string mp3 = Lame(WavOf(Sine(1000, 2.0, 1.0), "fullscale.wav"), "fullscale.mp3", {"-b", "320", "-m", "s"});
    LSoundSource source = LMP3File::OpenSource(mp3.c_str(), false);
    std::vector<sample_t> s = ReadAll(source);
    const sample_t peak = Peak(s);
    EXPECT_GT(peak, 0x7FFF0);
    EXPECT_LT(peak, 524288 * 1.05);
    // mpg123 clips there; elsewhere the two agree.
    EXPECT_LE(LargestDifference(s, Mpg123Aligned(mp3, source)), 2);
}

// Both paths of the transforms decode a file as mpg123 does.
TEST(Mp3Decode, EveryTransformPathDecodesLikeMpg123)
{
    std::string mp3 = Lame(WavOf(Shimmer(4.0), "paths.wav"), "paths.mp3", {"-V", "2"});
    for (bool wide : WidePaths()) {
        SCOPED_TRACE(wide ? "eight wide" : "four wide");
        ScopedOverride path(GetMp3LookUpTable().bWideVectors, wide);
        LSoundSource source = LMP3File::OpenSource(mp3.c_str(), false);
        std::vector<sample_t> s = ReadAll(source);
        EXPECT_GT(Peak(s), 100000);
        EXPECT_LE(LargestDifference(s, Mpg123Aligned(mp3, source)), 3);
    }
}

TEST(Mp3Decode, DecodingTwiceFromTheStartIsBitIdentical)
{
    std::string wav = WavOf(Shimmer(3.0), "twice.wav");
    for (const char* options : {"-V2", "-b64"}) {
        SCOPED_TRACE(options);
        std::string mp3 = Lame(wav, "twice.mp3", {options});
        LSoundSource first = LMP3File::OpenSource(mp3.c_str(), false);
        std::vector<sample_t> once = ReadAll(first);
        EXPECT_GT(Peak(once), 100000);
        first.Seek(0);
        EXPECT_EQ(ReadAll(first), once);
        LSoundSource second = LMP3File::OpenSource(mp3.c_str(), true);
        EXPECT_EQ(ReadAll(second), once);
        // A seek into the middle continues as reading on from the start does.
        const sampleposition_t middle = first.GetEndSample() / 2 + 333;
        first.Seek(middle);
        std::vector<sample_t> rest = ReadSourceFrames(first, first.GetEndSample() - middle, 5000);
        EXPECT_TRUE(std::equal(rest.begin(), rest.end(), once.begin() + middle * 2));
    }
}

// Frames whose reservoir lies before the file (a stream cut out of a longer one) cannot be
// decoded: they are taken off the timeline, and what follows decodes as in the whole stream.
TEST(Mp3Decode, FramesReferringToBytesBeforeTheFileLeaveTheTimeline)
{
    std::string whole = ReadWholeFile(Lame(WavOf(Shimmer(4.0), "cut.wav"), "cut.mp3", {"-t", "-b", "128"}));
    // The frames: 417 or 418 bytes each; find a frame far in whose main data begins before it.
    std::vector<size_t> starts;
    for (size_t at = 0; at + 4 < whole.size();) {
        starts.push_back(at);
        at += 417 + (((uint8_t)whole[at + 2] >> 1) & 1);
    }
    size_t cut = 0;
    int skipped = 0;
    for (size_t f = 100; f < starts.size() - 20 && !cut; f++) {
        int mainDataBegin = ((uint8_t)whole[starts[f] + 4] << 1) | ((uint8_t)whole[starts[f] + 5] >> 7);
        if (mainDataBegin > 0) {
            cut = f;
            // Frames until one needs no more than the frames of the cut file give.
            size_t have = 0;
            for (size_t g = f; g < starts.size(); g++) {
                int begin = ((uint8_t)whole[starts[g] + 4] << 1) | ((uint8_t)whole[starts[g] + 5] >> 7);
                if ((size_t)begin <= have)
                    break;
                skipped++;
                have += starts[g + 1] - starts[g] - 4 - 32;
            }
        }
    }
    ASSERT_GT(cut, 0u);
    ASSERT_GT(skipped, 0);
    LSoundSource full = LMP3File::OpenSource(Write("whole.mp3", whole).c_str(), false);
    LSoundSource part = LMP3File::OpenSource(Write("part.mp3", whole.substr(starts[cut])).c_str(), false);
    EXPECT_EQ(Mp3(part)->iLeadingEmptyFrames, skipped);
    EXPECT_EQ(Mp3(part)->nFrames - Mp3(part)->iLeadingEmptyFrames, (long)(starts.size() - cut) - skipped);
    // Without a tag, position 0 is 529 samples into the first decoded frame, frame cut +
    // skipped of the whole stream. From the second decoded frame on the two are the same.
    const long firstFrame = (long)(cut + skipped);
    std::vector<sample_t> a = ReadAll(full), b = ReadAll(part);
    const long offset = firstFrame * 1152;
    ASSERT_GT((long)a.size() / 2, offset + 1152 * 10);
    for (long i = 1152 - 529; i < 1152 * 10; i++) {
        ASSERT_EQ(b[2 * i], a[2 * (offset + i)]) << i;
        ASSERT_EQ(b[2 * i + 1], a[2 * (offset + i) + 1]) << i;
    }
}

// Corrupt frames must never take the bit reader out of the main data, whatever their side
// information claims (lengths, big values, tables, reservoir); the stream reads to its end.
TEST(Mp3Decode, DamagedFramesDecodeToTheEndWithoutFault)
{
    std::string whole = ReadWholeFile(Lame(WavOf(Shimmer(3.0), "damage.wav"), "damage.mp3", {"-b", "128"}));
    std::mt19937 random(77);
    for (int round = 0; round < 6; round++) {
        SCOPED_TRACE(round);
        std::string damaged = whole;
        // Whole frames after their header turned to noise, and bytes anywhere.
        for (int k = 0; k < 40; k++) {
            size_t at = 500 + random() % (damaged.size() - 1000);
            for (size_t i = 0; i < 400 && at + i < damaged.size(); i++)
                damaged[at + i] = (char)random();
        }
        for (int k = 0; k < 200; k++)
            damaged[random() % damaged.size()] = (char)random();
        // Headers kept, everything after them random: side information of any kind.
        if (round >= 3) {
            damaged = whole;
            for (size_t at = 0; at + 417 < damaged.size(); at += 417 + (((uint8_t)damaged[at + 2] >> 1) & 1))
                for (size_t i = 4; i < 417; i++)
                    damaged[at + i] = (char)random();
        }
        LSoundSource source = LMP3File::OpenSource(Write("damaged.mp3", damaged).c_str(), false);
        if (source.Error())
            continue;
        const sampleposition_t length = source.GetEndSample() + 2000;
        ReadSourceFrames(source, length, 8192);
        EXPECT_EQ(source.GetPositionSample(), length);
    }
}

// A frame in the middle whose reservoir cannot be had is passed over: it reads as silence in
// its place, the frames after it keep theirs, and reading moves the position by what it reads.
TEST(Mp3Decode, FramePassedOverInTheMiddleReadsAsSilenceInItsPlace)
{
    std::string whole = ReadWholeFile(Lame(WavOf(Shimmer(4.0), "passed.wav"), "passed.mp3", {"-t", "-b", "128"}));
    std::vector<size_t> starts;
    for (size_t at = 0; at + 4 < whole.size(); at += 417 + (((uint8_t)whole[at + 2] >> 1) & 1))
        starts.push_back(at);
    auto mainDataBegin = [&](size_t f) {
        return ((uint8_t)whole[starts[f] + 4] << 1) | ((uint8_t)whole[starts[f] + 5] >> 7);
    };
    // A frame after one that leaves less than 511 bytes buffered; it is made to ask for 511.
    size_t k = 60;
    while (k < starts.size() - 20 && mainDataBegin(k - 1) >= 120)
        k++;
    ASSERT_LT(k, starts.size() - 20);
    std::string damaged = whole;
    damaged[starts[k] + 4] = (char)0xFF;
    damaged[starts[k] + 5] = (char)(damaged[starts[k] + 5] | 0x80);

    LSoundSource intact = LMP3File::OpenSource(Write("intact.mp3", whole).c_str(), false);
    LSoundSource source = LMP3File::OpenSource(Write("passedover.mp3", damaged).c_str(), false);
    const sampleposition_t end = source.GetEndSample();
    EXPECT_EQ(end, intact.GetEndSample());
    std::vector<sample_t> a = ReadAll(intact), b;
    // In blocks of every size, so that frames are read whole into the caller's buffer and in
    // pieces from the frame buffer.
    for (samplecount_t block : {8192, 1000, 1152}) {
        SCOPED_TRACE(block);
        source.Seek(0);
        b = ReadSourceFrames(source, end, block);
        EXPECT_EQ(source.GetPositionSample(), end);
        EXPECT_EQ(source.GetEndSample(), end);
        // Without a tag position p is the decoder's sample p + 529.
        const long gapStart = (long)k * 1152 - 529, gapEnd = gapStart + 1152;
        for (long i = gapStart; i < gapEnd; i++)
            ASSERT_EQ(b[2 * i], 0) << i;
        for (long i = 0; i < gapStart; i++)
            ASSERT_EQ(b[2 * i], a[2 * i]) << i;
        for (long i = gapEnd + 2304; i < end; i++)
            ASSERT_EQ(b[2 * i], a[2 * i]) << i;
    }
}

TEST(Mp3Decode, DecodingFramesAllocatesNothing)
{
    std::string mp3 = Lame(WavOf(Shimmer(4.0), "alloc.wav"), "alloc.mp3", {"-V2"});
    LSoundSource source = LMP3File::OpenSource(mp3.c_str(), false);
    std::vector<sample_t> buffer(8192 * 2);
    source.Read(buffer.data(), 100);
    tAllocations = 0;
    tCountAllocations = true;
    for (int i = 0; i < 15; i++)
        source.Read(buffer.data(), i % 2 ? 8192 : 777);
    source.Seek(44100);
    source.Read(buffer.data(), 8192);
    tCountAllocations = false;
    EXPECT_EQ(tAllocations, 0);
    EXPECT_GT(Peak(buffer), 1000);
}

// The shared tables are built once, whichever source comes first, on whatever thread: a fresh
// process builds two sources at once (the thread sanitizer's lane watches it).
TEST(Mp3LookupTables, DISABLED_TwoSourcesBuiltAtOnce)
{
    const std::string path = Write("atonce.mp3", Mp3SilentFrames(kMpeg1, 40));
    std::atomic<int> ready{0};
    auto open = [&] {
        ready++;
        while (ready < 2) {
        }
        LSoundSource source = LMP3File::OpenSource(path.c_str(), false);
        std::vector<sample_t> s = ReadSourceFrames(source, 20000, 8192);
        if (source.Error() || Peak(s) != 0)
            std::abort();
    };
    std::thread a(open), b(open);
    a.join();
    b.join();
    const LMP3LookupTables& tables = GetMp3LookUpTable();
    EXPECT_TRUE(tables.IsBuilt());
    EXPECT_FLOAT_EQ(tables.Power43[8], 16.0f);
    EXPECT_FLOAT_EQ(tables.GlobalGain[210], 1.0f);
}

TEST(Mp3LookupTables, TwoSourcesBuiltAtOnceInAFreshProcess)
{
    ChildResult r = RunTestInChild("Mp3LookupTables.DISABLED_TwoSourcesBuiltAtOnce");
    EXPECT_EQ(r.ExitCode(), 0) << r.stderrText;
}

TEST(Mp3LookupTables, HuffmanTreesAreCompleteCodes)
{
    // Every tree is a complete prefix code: leaves weigh 2^-depth, and the weights make 1; each
    // big-value table holds every pair of its range once.
    struct Table {
        const uint16_t* tree;
        int entries;
        int range; // x and y from 0 to range - 1; 0 for a count1 table
    } tables[] = {
        {LMP3Source::HuffmanCodeTable1, 7, 2},     {LMP3Source::HuffmanCodeTable2, 17, 3},
        {LMP3Source::HuffmanCodeTable3, 17, 3},    {LMP3Source::HuffmanCodeTable5, 31, 4},
        {LMP3Source::HuffmanCodeTable6, 31, 4},    {LMP3Source::HuffmanCodeTable7, 71, 6},
        {LMP3Source::HuffmanCodeTable8, 71, 6},    {LMP3Source::HuffmanCodeTable9, 71, 6},
        {LMP3Source::HuffmanCodeTable10, 127, 8},  {LMP3Source::HuffmanCodeTable11, 127, 8},
        {LMP3Source::HuffmanCodeTable12, 127, 8},  {LMP3Source::HuffmanCodeTable13, 511, 16},
        {LMP3Source::HuffmanCodeTable15, 511, 16}, {LMP3Source::HuffmanCodeTable16, 511, 16},
        {LMP3Source::HuffmanCodeTable24, 511, 16}, {LMP3Source::HuffmanCodeTableA, 31, 0},
        {LMP3Source::HuffmanCodeTableB, 31, 0},
    };
    for (const Table& t : tables) {
        SCOPED_TRACE(t.entries);
        double weight = 0;
        std::vector<int> seen(256, 0);
        std::function<void(int, int)> walk = [&](int at, int depth) {
            ASSERT_LT(at, t.entries);
            ASSERT_LE(depth, 19);
            const uint16_t e = t.tree[at];
            if (e & 0x8000) {
                walk(at + 1, depth + 1);
                walk(at + 1 - (int16_t)e, depth + 1);
                return;
            }
            weight += std::ldexp(1.0, -depth);
            seen[e & 255]++;
        };
        walk(0, 0);
        EXPECT_DOUBLE_EQ(weight, 1.0);
        for (int v = 0; v < 256; v++) {
            const bool inRange = t.range ? (v >> 4) < t.range && (v & 15) < t.range : v < 16;
            EXPECT_EQ(seen[v], inRange ? 1 : 0) << v;
        }
    }
}

// ---- Beside the recording and beside mpg123

namespace {

struct TableEntry {
    std::string name;
    std::vector<std::string> options;
};

// lame's options for a file name of the self test's table: "shimmer-CBR<kb/s>" or
// "shimmer-VBR-<min>-<max>-<quality>", then "high" or "low" (-q 2 or 7), the stereo mode and
// "crc".
std::vector<std::string> OptionsOf(const std::string& name)
{
    std::vector<std::string> parts;
    std::string stem = name.substr(strlen("shimmer-"), name.size() - strlen("shimmer-") - strlen(".mp3"));
    for (size_t at = 0;;) {
        size_t dash = stem.find('-', at);
        parts.push_back(stem.substr(at, dash == std::string::npos ? std::string::npos : dash - at));
        if (dash == std::string::npos)
            break;
        at = dash + 1;
    }
    std::vector<std::string> options;
    size_t i = 0;
    if (parts[0] == "VBR") {
        options = {"-V", parts[3], "-b", parts[1], "-B", parts[2]};
        i = 4;
    } else {
        // Rates at which the files end within the table's length tolerances: whole frames
        // large enough for the LAME tag (the exact length), or frames short enough that the
        // untrimmed encoder delay and padding stay inside it.
        const std::string rate = parts[0].substr(3);
        options = {"--cbr", "-b", rate};
        const char* resample = rate == "8" || rate == "16"                   ? "22.05"
                               : rate == "24"                                ? "8"
                               : rate == "40"                                ? "16"
                               : rate == "32" || rate == "48" || rate == "56" ? "44.1"
                                                                              : nullptr;
        if (resample)
            options.insert(options.end(), {"--resample", resample});
        i = 1;
    }
    for (; i < parts.size(); i++) {
        const std::string& p = parts[i];
        if (p == "high")
            options.insert(options.end(), {"-q", "2"});
        else if (p == "low")
            options.insert(options.end(), {"-q", "7"});
        else if (p == "stereo")
            options.insert(options.end(), {"-m", "s"});
        else if (p == "joint")
            options.insert(options.end(), {"-m", "j"});
        else if (p == "force")
            options.insert(options.end(), {"-m", "f"});
        else if (p == "mono")
            options.insert(options.end(), {"-m", "m"});
        else if (p == "crc")
            options.push_back("-p");
        else
            ADD_FAILURE() << "unknown part " << p << " of " << name;
    }
    return options;
}

// The self test's names, tolerances and length tolerances, as it lists them.
struct Expected {
    const char* name;
    double tolerance;
    int lengthMs;
};

} // namespace

// The self test's table made from a recording: every encoding decodes to the recording's length
// and envelope within the entry's tolerances, and to mpg123's output sample by sample.
TEST(Mp3Peers, TableOfLameEncodingsDecodesLikeMpg123AndTheRecording)
{
    const std::string root = MakeScratchFolder("mp3-unittesting");
    const std::string base = root + "/kitbase/snd/testaudioprocesses/mp3";
    ASSERT_EQ(RunProgram({"mkdir", "-p", base + "/original", base + "/decode"}).ExitCode(), 0);
    const PcmAudio recording = Shimmer(4.0);
    const std::string reference = base + "/original/shimmer-trimmed.wav";
    ASSERT_TRUE(WritePcmWav(reference, recording));

    // The names the self test lists, from its own status lines.
    CapturingProcessInterface listing;
    ASSERT_TRUE(LUserSettingSetString(LUNITTEST_DATA_SECTION, LUNITTEST_DATA_ITEM, "/nonexistent/"));
    for (LUnitTestRef* ref = LUnitTestList::Singleton().pHead; ref; ref = (LUnitTestRef*)ref->pNext)
        if (strcmp(ref->pTest->GetDisplayName(), "MP3 Decode") == 0)
            ref->pTest->RunTest(listing);
    std::vector<std::string> names;
    for (const auto& line : listing.statusLines)
        if (line.text.rfind("Testing ", 0) == 0)
            names.push_back(line.text.substr(8));
    ASSERT_EQ(names.size(), 73u);

    // Encoded four at a time.
    std::vector<std::string> unique;
    for (const std::string& n : names)
        if (std::find(unique.begin(), unique.end(), n) == unique.end())
            unique.push_back(n);
    EXPECT_EQ(unique.size(), 72u);
    for (size_t i = 0; i < unique.size(); i += 4) {
        std::vector<std::unique_ptr<RunningProgram>> running;
        for (size_t k = i; k < i + 4 && k < unique.size(); k++) {
            std::vector<std::string> args = {"lame", "--quiet"};
            std::vector<std::string> options = OptionsOf(unique[k]);
            args.insert(args.end(), options.begin(), options.end());
            args.push_back(reference);
            args.push_back(base + "/decode/" + unique[k]);
            running.push_back(std::make_unique<RunningProgram>(args));
        }
        for (auto& r : running) {
            ChildResult result = r->Wait();
            ASSERT_EQ(result.ExitCode(), 0) << result.stderrText;
        }
    }

    // The self test, here and through the program.
    ASSERT_TRUE(LUserSettingSetString(LUNITTEST_DATA_SECTION, LUNITTEST_DATA_ITEM, (root + "/").c_str()));
    EXPECT_THAT(RunRegisteredSelfTest("MP3 Decode"), testing::IsEmpty());
    ChildResult program = RunProgram({KELVARO_BINARY_DIR "/kelvaro/kelvaro", "-unittest", "MP3 Decode", "-unittestnoalerts"});
    EXPECT_EQ(program.ExitCode(), 0) << program.stderrText;

    // Beside mpg123: the same samples within a few 16-bit steps (mpg123 rounds where we
    // truncate, and its float arithmetic is ordered otherwise), the same envelope and length.
    for (const std::string& name : unique) {
        SCOPED_TRACE(name);
        const std::string path = base + "/decode/" + name;
        LSoundSource ours = LMP3File::OpenSource(path.c_str(), false);
        ASSERT_EQ(ours.GetErrorCode(), 0);
        std::vector<sample_t> decoded = ReadAll(ours);
        PcmAudio peer = Mpg123Aligned(path, ours);
        EXPECT_EQ(peer.rate, ours.GetSampleRate());
        EXPECT_EQ(peer.channels, ours.GetChannels());
        // Without a tag our stream ends with its last frame, 529 samples after mpg123's.
        const long untrimmed = Mp3(ours)->LameInfo.szVersion[0] ? 0 : 529;
        EXPECT_EQ((long)peer.Frames() + untrimmed, (long)ours.GetEndSample());
        EXPECT_LE(LargestDifference(decoded, peer), 3);
        CapturingProcessInterface p;
        LAudioUnitTest::CompareFiles(p, path.c_str(), "mpg123", LMP3File::OpenSource(path.c_str(), false),
                                     MemorySource(peer), false, true, 0, 0.01);
        EXPECT_THAT(p.errors, testing::IsEmpty());
    }
}

// ---- Other ways in

TEST(Mp3Decode, ToneWrittenThroughTheMp3SinkDecodesBackToIt)
{
    PcmAudio tone = Shimmer(4.0);
    for (int channels : {2, 1}) {
        SCOPED_TRACE(channels);
        PcmAudio original = tone;
        if (channels == 1) {
            original.channels = 1;
            original.samples.clear();
            for (size_t i = 0; i < tone.samples.size(); i += 2)
                original.samples.push_back(tone.samples[i]);
        }
        std::string path = Path("sink" + std::to_string(channels) + ".mp3");
        LMp3EncodeSettings settings;
        settings.ConstantBitRate = true;
        settings.CBRBitRate = 128;
        LPRSourceToSink job;
        job.szStatus = "Codificando mp3";
        job.lssSource = MemorySource(original);
        job.lsnkSink = OpenMp3Sink(path.c_str(), settings, 44100, (unsigned char)channels);
        CapturingProcessInterface p;
        ASSERT_EQ(Process(p, job), LPROCESS_COMPLETE);
        job.lsnkSink.Close();
        job.lssSource.Close();

        LSoundSource decoded = LMP3File::OpenSource(path.c_str(), false);
        ASSERT_EQ(decoded.GetErrorCode(), 0);
        EXPECT_EQ(decoded.GetChannels(), channels);
        CapturingProcessInterface compare;
        LAudioUnitTest::CompareFiles(compare, "tone", path.c_str(), MemorySource(original), decoded, true, true, 200,
                                     0.07);
        EXPECT_THAT(compare.errors, testing::IsEmpty());
        decoded.Seek(0);
        EXPECT_LE(LargestDifference(ReadAll(decoded), Mpg123Aligned(path, decoded)), 3);
    }
}

TEST(Mp3Decode, WaveFileOfMp3DataReadsAsItsAudio)
{
    std::string mp3 = Lame(WavOf(Shimmer(3.0), "inwave.wav"), "inwave.mp3", {"-V", "4"});
    const std::string bytes = ReadWholeFile(mp3);
    std::string fmt = Le16(85) + Le16(2) + Le32(44100) + Le32(16000) + Le16(1) + Le16(0) + Le16(12) + Le16(1) +
                      Le32(2) + Le16(417) + Le16(1) + Le16(1393);
    std::string data = ChunkLe("fmt ", fmt) + ChunkLe("fact", Le32(88200)) + ChunkLe("data", bytes);
    std::string wave = Write("mp3data.wav", "RIFF" + Le32((uint32_t)(4 + data.size())) + "WAVE" + data);

    LSoundSource inWave = LWaveFile::OpenSource(wave.c_str());
    ASSERT_NE(Mp3(inWave), nullptr);
    LSoundSource plain = LMP3File::OpenSource(mp3.c_str(), true);
    std::vector<sample_t> a = ReadAll(inWave);
    EXPECT_GT(Peak(a), 100000);
    EXPECT_EQ(a, ReadAll(plain));
    EXPECT_LE(LargestDifference(a, Mpg123Aligned(mp3, plain)), 3);
}
