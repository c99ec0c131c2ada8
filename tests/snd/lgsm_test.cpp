/*
 * Compares the GSM 06.10 encoder, decoder and two frame packings with libgsm. The packings are
 * held to exact equality, of parameters and of bytes, while audio is judged mostly by
 * signal-to-noise ratio, since the two implementations need not agree to the last bit. Encoders
 * and decoders carry history from one frame to the next, so a stream goes through one object in
 * order. Our samples are sixteen times the 16-bit values libgsm takes.
 */
#include <gtest/gtest.h>

extern "C" {
#include <gsm.h>
}

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "kitbase/snd/lgsm.h"

namespace {

// Speech-like test audio at 8000 Hz: a gliding voiced tone with harmonics, bursts of noise and
// pauses, 16-bit values.
std::vector<short> SpeechLike(int samples)
{
    std::vector<short> out(samples);
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0, 1);
    double phase = 0;
    for (int i = 0; i < samples; i++) {
        double t = i / 8000.0;
        double f0 = 120 + 60 * sin(2 * M_PI * 0.7 * t);
        // Phase is summed step by step; f0 * t would let the change in f0 swing the phase more and
        // more as t grows.
        phase += 2 * M_PI * f0 / 8000;
        double env = 0.5 + 0.5 * sin(2 * M_PI * 1.3 * t);
        double v = 0;
        for (int h = 1; h <= 8; h++)
            v += sin(h * phase) / h;
        v *= 5000 * env;
        if (fmod(t, 1.0) > 0.8)
            v = 1500 * noise(rng);
        // Tested after the noise, so the last tenth of a second in each two-second stretch is
        // silent although noise was chosen for it.
        if (fmod(t, 2.0) > 1.9)
            v = 0;
        out[i] = (short)std::lround(std::clamp(v, -32768.0, 32767.0));
    }
    return out;
}

// libgsm lists a frame as 76 values: 8 LARs, then four subframes of 17 (lag, gain, grid, block
// maximum and 13 pulses), 8 + 4 * 17. The reads must keep that order.
LGSMFrame FromPeerParameters(const gsm_signal* p)
{
    LGSMFrame f;
    int k = 0;
    for (int i = 0; i < 8; i++)
        f.LARc[i] = p[k++];
    for (auto& s : f.sub) {
        s.Nc = p[k++];
        s.bc = p[k++];
        s.Mc = p[k++];
        s.xmaxc = p[k++];
        for (int i = 0; i < 13; i++)
            s.xMc[i] = p[k++];
    }
    return f;
}

bool SameParameters(const LGSMFrame& a, const LGSMFrame& b)
{
    if (memcmp(a.LARc, b.LARc, sizeof a.LARc))
        return false;
    for (int s = 0; s < 4; s++) {
        const LGSMSubFrame &x = a.sub[s], &y = b.sub[s];
        if (x.Nc != y.Nc || x.bc != y.bc || x.Mc != y.Mc || x.xmaxc != y.xmaxc || memcmp(x.xMc, y.xMc, sizeof x.xMc))
            return false;
    }
    return true;
}

LGSMFrame RandomFrame(std::mt19937& rng)
{
    // Bits each LAR takes in a packed frame, 36 in sum. With 56 for each of four subframes that
    // makes 260 bits; a 4-bit signature fills it up to 33 bytes, and two frames without one fill
    // 65.
    static const int widths[8] = {6, 6, 5, 5, 4, 4, 3, 3};
    LGSMFrame f;
    for (int i = 0; i < 8; i++)
        f.LARc[i] = (int16_t)(rng() & ((1u << widths[i]) - 1));
    for (auto& s : f.sub) {
        // Any 7-bit value, including lags outside the valid 40 to 120, because packing must keep
        // whatever the field can hold.
        s.Nc = (int16_t)(rng() & 127);
        s.bc = (int16_t)(rng() & 3);
        s.Mc = (int16_t)(rng() & 3);
        s.xmaxc = (int16_t)(rng() & 63);
        for (auto& x : s.xMc)
            x = (int16_t)(rng() & 7);
    }
    return f;
}

// Ratio in dB of the reference's energy to that of the error, over the shorter length. The skip
// leaves out the first samples, where the codec is still settling; the 1e-9 keeps identical
// signals from dividing by zero.
double SnrDb(const std::vector<short>& ref, const std::vector<double>& got, size_t skip)
{
    double sig = 0, err = 0;
    for (size_t i = skip; i < ref.size() && i < got.size(); i++) {
        sig += (double)ref[i] * ref[i];
        err += (ref[i] - got[i]) * (ref[i] - got[i]);
    }
    return 10 * log10(sig / (err + 1e-9));
}

TEST(GSMCodec, SilenceFromAZeroStateCodesTheEmptyFrame)
{
    LGSMEncoder enc;
    sample_t zeros[160] = {};
    LGSMFrame f;
    // 99 does not fit the 6-bit field, so it would show if the encoder left the value untouched.
    f.LARc[0] = 99;
    enc.EncodeFrame(zeros, f);
    for (int s = 0; s < 4; s++) {
        EXPECT_EQ(f.sub[s].Nc, 40);
        EXPECT_EQ(f.sub[s].bc, 0);
        EXPECT_EQ(f.sub[s].Mc, 0);
        EXPECT_EQ(f.sub[s].xmaxc, 0);
        // Pulse codes run from 0 to 7 with 4 standing for a zero input.
        for (int i = 0; i < 13; i++)
            EXPECT_EQ(f.sub[s].xMc[i], 4);
    }
    // All reflection coefficients 0: every LAR codes as its zero level.
    gsm g = gsm_create();
    gsm_signal pcm[160] = {};
    gsm_frame bytes;
    gsm_encode(g, pcm, bytes);
    gsm_signal params[76];
    gsm_explode(g, bytes, params);
    gsm_destroy(g);
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(f.LARc[i], params[i]) << i;
}

TEST(GSMCodec, BothLayoutsGiveBackEveryParameter)
{
    std::mt19937 rng(11);
    for (int n = 0; n < 500; n++) {
        LGSMFrame a = RandomFrame(rng), b = RandomFrame(rng);
        unsigned char normal[33];
        a.EncodeNormal(normal);
        EXPECT_EQ(normal[0] >> 4, 0xD);
        normal[0] = (unsigned char)((normal[0] & 0x0F) | 0x30); // another signature decodes the same
        LGSMFrame back;
        back.DecodeNormal(normal);
        ASSERT_TRUE(SameParameters(a, back));

        unsigned char block[65];
        memset(block, 0xEE, sizeof block);
        a.EncodeWave1(block);
        // The first frame ends halfway through byte 32. Its packer must clear the upper half over
        // the junk, and the second packer must then keep the lower half, so the order is first,
        // then second.
        EXPECT_EQ(block[32] >> 4, 0);
        b.EncodeWave2(block + 32);
        LGSMFrame a2, b2;
        a2.DecodeWave1(block);
        b2.DecodeWave2(block + 32);
        ASSERT_TRUE(SameParameters(a, a2));
        ASSERT_TRUE(SameParameters(b, b2));
    }
    LGSMFrame zero;
    // Not cleared, so the zero nibble checked below has to come from the packers.
    unsigned char block[65];
    LGSMFrame first = RandomFrame(rng);
    first.EncodeWave1(block);
    zero.EncodeWave2(block + 32);
    EXPECT_EQ(block[32] >> 4, 0);
}

// The bytes of both layouts are libgsm's, bit for bit: libgsm's frames of real audio unpack to
// its own parameters and pack again to its bytes; the same parameters in pairs pack to what
// libgsm writes with its WAV49 option.
TEST(GSMCodec, LayoutsAreBitExactWithLibgsm)
{
    std::vector<short> pcm = SpeechLike(160 * 200);
    // Two encoders fed the same audio reach the same parameters; only the packing differs. The
    // WAV49 one alternates between first and second half on successive calls, so each block needs
    // both calls, in order.
    gsm normal = gsm_create(), wav = gsm_create();
    int one = 1;
    gsm_option(wav, GSM_OPT_WAV49, &one);
    for (int fr = 0; fr < 200; fr += 2) {
        gsm_frame bytes[2];
        unsigned char peerBlock[65];
        gsm_encode(normal, pcm.data() + fr * 160, bytes[0]);
        gsm_encode(normal, pcm.data() + fr * 160 + 160, bytes[1]);
        gsm_encode(wav, pcm.data() + fr * 160, peerBlock);
        gsm_encode(wav, pcm.data() + fr * 160 + 160, peerBlock + 32);
        LGSMFrame f[2];
        for (int k = 0; k < 2; k++) {
            gsm_signal params[76];
            // Unpacked with the handle that lacks the WAV49 option, since the option changes how
            // the bytes are read.
            gsm_explode(normal, bytes[k], params);
            f[k].DecodeNormal(bytes[k]);
            ASSERT_TRUE(SameParameters(f[k], FromPeerParameters(params))) << "frame " << fr + k;
            unsigned char again[33];
            f[k].EncodeNormal(again);
            ASSERT_EQ(memcmp(again, bytes[k], 33), 0) << "frame " << fr + k;
        }
        unsigned char block[65];
        f[0].EncodeWave1(block);
        f[1].EncodeWave2(block + 32);
        ASSERT_EQ(memcmp(block, peerBlock, 65), 0) << "block " << fr / 2;
        LGSMFrame w1, w2;
        w1.DecodeWave1(peerBlock);
        w2.DecodeWave2(peerBlock + 32);
        ASSERT_TRUE(SameParameters(w1, f[0]));
        ASSERT_TRUE(SameParameters(w2, f[1]));
    }
    gsm_destroy(normal);
    gsm_destroy(wav);
}

// Our encoder's frames decoded by libgsm, and libgsm's frames decoded by us, give back the audio
// with the quality of the codec; our decoder stays close to libgsm's on the same frames.
TEST(GSMCodec, InteroperatesWithLibgsm)
{
    const int frames = 400;
    std::vector<short> pcm = SpeechLike(160 * frames);
    LGSMEncoder enc;
    LGSMDecoder dec;
    // Two libgsm decoders, because one decodes our frames and the other libgsm's, and a shared one
    // would mix their histories.
    gsm peerEnc = gsm_create(), peerDec = gsm_create(), peerDec2 = gsm_create();
    std::vector<double> oursThenPeer, peerThenOurs, peerThenPeer;
    for (int fr = 0; fr < frames; fr++) {
        sample_t in[160];
        for (int i = 0; i < 160; i++)
            in[i] = pcm[fr * 160 + i] * 16;
        LGSMFrame f;
        enc.EncodeFrame(in, f);
        unsigned char bytes[33];
        f.EncodeNormal(bytes);
        gsm_signal out[160];
        gsm_decode(peerDec, bytes, out);
        for (short v : out)
            oursThenPeer.push_back(v);

        gsm_frame pb;
        gsm_encode(peerEnc, pcm.data() + fr * 160, pb);
        LGSMFrame pf;
        pf.DecodeNormal(pb);
        sample_t ours[160];
        dec.DecodeFrame(pf, ours);
        // Divided as a double, so the four bits below a 16-bit step still count.
        for (sample_t v : ours)
            peerThenOurs.push_back(v / 16.0);
        gsm_decode(peerDec2, pb, out);
        for (short v : out)
            peerThenPeer.push_back(v);
    }
    gsm_destroy(peerEnc);
    gsm_destroy(peerDec);
    gsm_destroy(peerDec2);
    double snrPeer = SnrDb(pcm, peerThenPeer, 320);
    double snrOursEnc = SnrDb(pcm, oursThenPeer, 320);
    double snrOursDec = SnrDb(pcm, peerThenOurs, 320);
    std::vector<short> peerRef(peerThenPeer.begin(), peerThenPeer.end());
    double decoderAgreement = SnrDb(peerRef, peerThenOurs, 320);
    RecordProperty("snr_libgsm", std::to_string(snrPeer));
    printf("SNR dB: libgsm %.2f, our encoder %.2f, our decoder %.2f, decoders agree %.2f\n", snrPeer, snrOursEnc,
           snrOursDec, decoderAgreement);
    // Limits relative to libgsm's own result, so they follow what the codec can do with this
    // signal.
    EXPECT_GT(snrOursEnc, snrPeer - 1.5);
    EXPECT_GT(snrOursDec, snrPeer - 1.5);
    EXPECT_GT(decoderAgreement, 25.0);
}

// Long runs of tonal audio wear the recursion's energy down to zero in some frames; the encoder
// must code them without a division trap.
TEST(GSMCodec, EncodesTenMinutesOfTonalAudio)
{
    // One encoder for the whole run, since the condition sought builds up over many frames: 10 *
    // 60 * 8000 / 160 = 30000 of them.
    LGSMEncoder enc;
    sample_t in[160];
    int frames = 10 * 60 * 8000 / 160;
    for (int f = 0; f < frames; f++) {
        for (int k = 0; k < 160; k++) {
            size_t i = (size_t)f * 160 + k;
            in[k] = 16 * (short)(6000 * sin(i * 0.031) * sin(i * 0.0007) + 2000 * sin(i * 0.27));
        }
        LGSMFrame frame;
        enc.EncodeFrame(in, frame);
        for (int s = 0; s < 4; s++)
            ASSERT_TRUE(frame.sub[s].xmaxc >= 0 && frame.sub[s].xmaxc < 64) << f;
    }
}

TEST(GSMCodec, DecoderReusesTheLastValidLagAndDoesNotClip)
{
    LGSMFrame f;
    for (int i = 0; i < 8; i++)
        f.LARc[i] = (int16_t)-LGSMBase::MIC[i]; // LAR 0
    for (auto& s : f.sub) {
        // 20 lies under the smallest valid lag, 40, and the 121 set below lies over the largest,
        // 120. A new decoder has no earlier lag to reuse, so it must start from 40, which the
        // second frame states outright.
        s.Nc = 20;
        s.bc = 3;
        s.Mc = 0;
        s.xmaxc = 63;
        for (auto& x : s.xMc)
            x = 7;
    }
    f.sub[1].Nc = 121;
    LGSMDecoder a, b;
    LGSMFrame g = f;
    for (auto& s : g.sub)
        s.Nc = 40;
    sample_t outA[160], outB[160];
    a.DecodeFrame(f, outA);
    b.DecodeFrame(g, outB);
    EXPECT_EQ(memcmp(outA, outB, sizeof outA), 0);
    sample_t peak = 0;
    // Repeating the frame feeds the largest gain and pulses back through the long-term filter,
    // which drives the output past 32767 * 16.
    for (int n = 0; n < 4; n++) {
        a.DecodeFrame(f, outA);
        for (sample_t v : outA)
            peak = std::max(peak, std::abs(v));
    }
    EXPECT_GT(peak, 0x7FFF0);
}

} // namespace
