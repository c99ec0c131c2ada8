/*
 * Converts between blocks of 160 samples, the parameters of a GSM full rate frame, and the packed
 * byte layouts of such frames. The encoder filters the samples down to a residual, predicts each
 * quarter of it from earlier residual, and codes what is left as 13 pulses; the decoder runs these
 * steps backwards. Both carry filter memory, the last log-area ratios and 120 residual values from
 * one frame to the next, so frames must pass through one object in order. The encoder rebuilds its
 * residual from the coded values through the shared LGSMBase procedures, so that its predictions
 * rest on what a decoder will have.
 */
#include <cstring>

#include "kitbase/gen/ldebug.h"
#include "kitbase/snd/lgsm.h"

const int16_t LGSMBase::MIC[8] = {-32, -32, -16, -16, -8, -8, -4, -4};
const int16_t LGSMBase::MAC[8] = {31, 31, 15, 15, 7, 7, 3, 3};
const int16_t LGSMBase::A[8] = {20480, 20480, 20480, 20480, 13964, 15360, 8534, 9036};
const int16_t LGSMBase::B[8] = {0, 0, 2048, -2560, 94, -1792, -341, -1144};
const int16_t LGSMBase::QLB[4] = {3277, 11469, 21299, 32767};
const int32_t LGSMBase::FAC[8] = {18432, 20480, 22528, 24576, 26624, 28672, 30720, 32768};
// Pulse code c stands for (2c - 7) * 4096, so the levels are 8192 apart and none of them is zero.
const int16_t LGSMBase::XMCD[8] = {-28672, -20480, -12288, -4096, 4096, 12288, 20480, 28672};
const int16_t LGSMEncoder::NRFAC[8] = {29128, 26215, 23832, 21846, 20165, 18725, 17476, 16384};

namespace {

// The rounded product without saturation, kept in 16 bits.
inline int16_t MultR(int32_t a, int32_t b) { return (int16_t)((a * b + 16384) >> 15); }
inline int16_t Add16(int32_t a, int32_t b) { return (int16_t)(a + b); }

const int kLARBits[8] = {6, 6, 5, 5, 4, 4, 3, 3};

// Parameters in stream order, each with its width.
template <class Visit>
void ForEachParameter(Visit visit, const LGSMFrame& f)
{
    // The ratios take 36 bits and each of the four subframes 56, which makes 260 bits a frame.
    for (int i = 0; i < 8; i++)
        visit(f.LARc[i], kLARBits[i]);
    for (const LGSMSubFrame& s : f.sub) {
        visit(s.Nc, 7);
        visit(s.bc, 2);
        visit(s.Mc, 2);
        visit(s.xmaxc, 6);
        for (int i = 0; i < 13; i++)
            visit(s.xMc[i], 3);
    }
}
// Writable twin for unpacking. Its order and widths must match the const version, or frames would
// not survive a round trip.
template <class Visit>
void ForEachParameter(Visit visit, LGSMFrame& f)
{
    for (int i = 0; i < 8; i++)
        visit(f.LARc[i], kLARBits[i]);
    for (LGSMSubFrame& s : f.sub) {
        visit(s.Nc, 7);
        visit(s.bc, 2);
        visit(s.Mc, 2);
        visit(s.xmaxc, 6);
        for (int i = 0; i < 13; i++)
            visit(s.xMc[i], 3);
    }
}

// Most significant bit first from the top of byte 0.
struct BitWriterMSB {
    unsigned char* p;
    unsigned bit = 0;
    void Put(unsigned value, int width)
    {
        // Only sets bits and never clears them, so the target bits must be zero beforehand.
        // Putting 0xD in 4 bits at the start gives a first byte of 0xD0.
        for (int b = width - 1; b >= 0; b--, bit++)
            if ((value >> b) & 1)
                p[bit >> 3] |= (unsigned char)(0x80 >> (bit & 7));
    }
};
struct BitReaderMSB {
    const unsigned char* p;
    unsigned bit = 0;
    int16_t Get(int width)
    {
        unsigned v = 0;
        for (int b = 0; b < width; b++, bit++)
            v = v << 1 | ((p[bit >> 3] >> (7 - (bit & 7))) & 1);
        return (int16_t)v;
    }
};
// Least significant bit first from the bottom of byte 0.
struct BitWriterLSB {
    unsigned char* p;
    unsigned bit = 0;
    void Put(unsigned value, int width)
    {
        // Like the other writer, this one needs zeroed target bits. The lowest bit of the value
        // goes first, so a field crossing a byte boundary continues in the low bits of the next
        // byte.
        for (int b = 0; b < width; b++, bit++)
            if ((value >> b) & 1)
                p[bit >> 3] |= (unsigned char)(1u << (bit & 7));
    }
};
struct BitReaderLSB {
    const unsigned char* p;
    unsigned bit = 0;
    int16_t Get(int width)
    {
        unsigned v = 0;
        for (int b = 0; b < width; b++, bit++)
            v |= ((p[bit >> 3] >> (bit & 7)) & 1u) << b;
        return (int16_t)v;
    }
};

} // namespace

// ---- Frame layouts

void LGSMFrame::EncodeNormal(unsigned char* out) const
{
    LDebug::Log("LGSMFrame::EncodeNormal", false);
    memset(out, 0, LGSM_FRAMEBYTES);
    BitWriterMSB w{out};
    // The 4 marker bits bring the 260 parameter bits up to 264, exactly 33 bytes.
    w.Put(0xD, 4);
    ForEachParameter([&](int16_t v, int width) { w.Put((unsigned)v & ((1u << width) - 1), width); }, *this);
}

void LGSMFrame::DecodeNormal(const unsigned char* in)
{
    LDebug::Log("LGSMFrame::DecodeNormal", false);
    // Starts at bit 4, past the marker.
    BitReaderMSB r{in, 4};
    for (int i = 0; i < 8; i++)
        LARc[i] = r.Get(kLARBits[i]);
    // Marker and ratios fill 40 bits, and a subframe is 56 bits, so each subframe starts on a byte
    // boundary: at bytes 5, 12, 19 and 26.
    for (int s = 0; s < 4; s++)
        sub[s].DecodeNormal(in + 5 + 7 * s);
}

void LGSMSubFrame::DecodeNormal(const unsigned char* in)
{
    BitReaderMSB r{in};
    Nc = r.Get(7);
    bc = r.Get(2);
    Mc = r.Get(2);
    xmaxc = r.Get(6);
    for (int i = 0; i < 13; i++)
        xMc[i] = r.Get(3);
}

void LGSMFrame::EncodeWave1(unsigned char* block) const
{
    // Without a marker the frame ends halfway through byte 32. Clearing all 33 bytes also wipes
    // the upper half of that byte, so this must run before EncodeWave2 on the same block.
    memset(block, 0, 33);
    BitWriterLSB w{block};
    ForEachParameter([&](int16_t v, int width) { w.Put((unsigned)v & ((1u << width) - 1), width); }, *this);
}

void LGSMFrame::EncodeWave2(unsigned char* blockPlus32) const
{
    // The low half of this byte holds the last 4 bits of the first frame and must survive. The
    // second frame starts at bit 4, and the pair fills 65 bytes.
    blockPlus32[0] &= 0x0F;
    memset(blockPlus32 + 1, 0, 32);
    BitWriterLSB w{blockPlus32, 4};
    ForEachParameter([&](int16_t v, int width) { w.Put((unsigned)v & ((1u << width) - 1), width); }, *this);
}

void LGSMFrame::DecodeWave1(const unsigned char* block)
{
    BitReaderLSB r{block};
    ForEachParameter([&](int16_t& v, int width) { v = r.Get(width); }, *this);
}

void LGSMFrame::DecodeWave2(const unsigned char* blockPlus32)
{
    BitReaderLSB r{blockPlus32, 4};
    ForEachParameter([&](int16_t& v, int width) { v = r.Get(width); }, *this);
}

// ---- Shared procedures

void LGSMBase::ReflectionCoefficientsFromLAR(const short* LARp, short* rp)
{
    // Undoes the three-piece curve with which EncodeFrame turns reflection coefficients into
    // log-area ratios, working on the magnitude and restoring the sign at the end. For example,
    // 10000 becomes 20000 and 20000 becomes 31059. Decoded ratios reach at most 26214 in
    // magnitude, which maps to 32665 and still fits in 16 bits.
    for (int i = 0; i < 8; i++) {
        int32_t temp = LARp[i] < 0 ? -(int32_t)LARp[i] : LARp[i];
        if (temp < 11059)
            temp <<= 1;
        else if (temp < 20070)
            temp += 11059;
        else
            temp = (temp >> 2) + 26112;
        rp[i] = (int16_t)(LARp[i] < 0 ? -temp : temp);
    }
}

void LGSMBase::ExpMant(int xmaxc, int& exp, int& mant)
{
    // Splits the 6-bit block amplitude into an exponent from -4 to 6 and a mantissa from 0 to 7.
    // Code 23 gives exp 1 and 23 - 8 = 15, hence mant 7. Small codes are shifted up until they
    // exceed 7: 5 becomes 11 with exp -1, hence mant 3. Zero would never get there by shifting, so
    // it has fixed values.
    exp = 0;
    if (xmaxc > 15)
        exp = (xmaxc >> 3) - 1;
    mant = xmaxc - (exp << 3);
    if (mant == 0) {
        exp = -4;
        mant = 7;
    } else {
        while (mant <= 7) {
            mant = mant << 1 | 1;
            exp--;
        }
        mant -= 8;
    }
}

void LGSMBase::RPEGridReconstruction(short xmaxc, short Mc, const short* xMc, short* out)
{
    int exp, mant;
    ExpMant(xmaxc, exp, mant);
    LASSERT(mant >= 0, "mant >= 0");
    LASSERT(mant <= 7, "mant <= 7");
    if (mant > 7 || mant < 0) {
        LDEBUGF("mant is %d. FAC only defined for %d items. This shouldn't happen.", mant, 8);
        return;
    }
    int shift = 6 - exp;
    // The 1 taken off keeps the largest factor, 32768 for mant 7 and exp 6, at 32767.
    int32_t factor = (shift >= 0 ? FAC[mant] >> shift : FAC[mant] << -shift) - 1;
    for (int i = 0; i < 13; i++) {
        LASSERT(xMc[i] >= 0, "xMc[i] >= 0");
        LASSERT(xMc[i] < 8, "xMc[i] < 8");
        int16_t level = XMCD[xMc[i] & 7];
        // Adds the pulse to what out already holds, so the caller must have stored the long-term
        // prediction there first. With Mc at most 3, the last index is 3 + 36 = 39, the end of the
        // subframe.
        out[Mc + 3 * i] = Add16(out[Mc + 3 * i], MultR(factor, level));
    }
}

void LGSMBase::LARppFromLARc(const int16_t* LARc, int16_t* LARpp)
{
    // Reverses the ratio coding in EncodeFrame. For i = 0 a code of 44 stands for 44 - 32 = 12,
    // and 12 * 512 * 32768 / 20480 gives 9830. The encoder calls this on its own codes too, so
    // that it filters with the quantised ratios.
    for (int i = 0; i < 8; i++)
        LARpp[i] = (int16_t)((((int32_t)(LARc[i] + MIC[i]) * 512 - B[i]) * 32768) / A[i]);
}

void LGSMBase::InterpolateLARp(const int16_t* o, const int16_t* n, int segment, int16_t* LARp)
{
    // Moves from the old frame's ratios to the new ones in steps, to avoid a jump at the frame
    // boundary. With o = 100 and n = 200 the segments use 125, 150, 175 and 200.
    for (int i = 0; i < 8; i++) {
        int32_t v;
        switch (segment) {
        case 0: v = (o[i] >> 1) + ((o[i] + n[i]) >> 2); break;
        case 1: v = (o[i] >> 1) + (n[i] >> 1); break;
        case 2: v = (n[i] >> 1) + ((o[i] + n[i]) >> 2); break;
        default: v = n[i]; break;
        }
        LARp[i] = (int16_t)v;
    }
}

namespace {

// Sample ranges of the four interpolation segments.
const int kSegmentStart[5] = {0, 13, 27, 40, 160};

// Reflection coefficients from the autocorrelation (Schur recursion).
void Reflection(const int32_t* L_ACF, int16_t* r)
{
    // Silence has no coefficients to find, and the normalising loop below would never end on a
    // zero.
    if (L_ACF[0] == 0) {
        memset(r, 0, 8 * sizeof(int16_t));
        return;
    }
    int shift = 0;
    // Brings the energy up to at least 2^30 so that the upper 16 bits taken below keep as much
    // precision as possible. All nine values get the same shift, since only their ratios matter.
    while (((int64_t)L_ACF[0] << shift) < (1 << 30))
        shift++;
    int16_t ACF[9], P[9], K[9];
    for (int i = 0; i <= 8; i++)
        ACF[i] = (int16_t)((int32_t)((uint32_t)L_ACF[i] << shift) >> 16);
    for (int i = 1; i <= 7; i++)
        K[i] = ACF[i];
    for (int i = 0; i <= 8; i++)
        P[i] = ACF[i];
    for (int n = 1; n <= 8; n++) {
        int32_t absP1 = P[1] < 0 ? -(int32_t)P[1] : P[1];
        // A coefficient above 1 in magnitude would make the synthesis filter unstable, so the
        // recursion stops here and zeroes the remaining ones. r has already moved on to entry n -
        // 1, so the loop fills exactly the rest.
        if (P[0] < absP1) {
            for (int i = n; i <= 8; i++)
                *r++ = 0;
            return;
        }
        // P0 can have worn down to 0 with P1 0 as well: the quotient is then 0, not a trap.
        int32_t q = P[0] == 0 ? 0 : -(int32_t)(((int64_t)P[1] * 32768) / P[0]);
        // When P[1] equals -P[0] the quotient is 32768, one more than 16 bits can hold.
        if (q == 32768)
            q = 32767;
        *r = (int16_t)q;
        if (n == 8)
            return;
        P[0] = Add16(P[0], MultR(P[1], *r));
        for (int m = 1; m <= 8 - n; m++) {
            P[m] = Add16(P[m + 1], MultR(K[m], *r));
            K[m] = Add16(K[m], MultR(P[m + 1], *r));
        }
        r++;
    }
}

} // namespace

// ---- Encoder

void LGSMEncoder::EncodeFrame(const sample_t* samples, LGSMFrame& frame)
{
    int16_t s[160];
    // Offset compensation and pre-emphasis on the sample_t scale, then down to 16 bits.
    for (int k = 0; k < 160; k++) {
        // 64-bit so that samples far past full scale cannot overflow; the state stays 32-bit.
        int32_t x = samples[k];
        // Removes a constant offset with a slowly leaking sum. A steady input of 1000 first gives
        // o = 1000 and leaves 1023000 in the accumulator; the next sample gives 999, and the
        // output keeps decaying.
        int64_t a = ((int64_t)x - PrevInput) * 1024 + Accumulator;
        int64_t o = (a + 512) >> 10;
        Accumulator = (int32_t)(a - o);
        PrevInput = x;
        // Subtracts 880/1024 of the previous value to lift the high frequencies, which the decoder
        // reverses with the same factor. The shift by 5 rounds to 16 bits and is matched by the
        // decoder's multiplication by 32.
        s[k] = (int16_t)((o - (((int64_t)PrevCompensated * 880 + 512) >> 10) + 16) >> 5);
        PrevCompensated = (int32_t)o;
    }

    // Autocorrelation, halving the sums when they grow too large.
    int32_t L_ACF[9];
    // With this shift a product is at most 2^28, so four of them add at most 2^30 to a sum no
    // larger than 0x3FFFFFFE and stay within 32 bits. That is why checking after every fourth
    // product is enough.
    int sh = 2;
    for (int j = 0; j <= 8; j++) {
        int32_t sum = 0;
        int k = 0;
        for (; k + 3 <= 159 - j; k += 4) {
            for (int g = 0; g < 4; g++)
                sum += ((int32_t)s[k + g] * s[k + g + j]) >> sh;
            if (sum > 0x3FFFFFFE) {
                sum >>= 1;
                // The lags already finished are halved as well, and sh grows for the products to
                // come, so that all nine sums keep one common scale.
                for (int done = 0; done < j; done++)
                    L_ACF[done] >>= 1;
                sh++;
            }
        }
        for (; k <= 159 - j; k++)
            sum += ((int32_t)s[k] * s[k + j]) >> sh;
        L_ACF[j] = sum;
    }

    int16_t r[8];
    Reflection(L_ACF, r);

    // Log-area ratios, quantised and coded.
    for (int i = 0; i < 8; i++) {
        int32_t temp = r[i] < 0 ? -(int32_t)r[i] : r[i];
        if (temp < 22118)
            temp >>= 1;
        else if (temp < 31130)
            temp -= 11059;
        else
            temp = (temp - 26112) << 2;
        int32_t lar = r[i] < 0 ? -temp : temp;
        // Scales, offsets and rounds the ratio to a step of 512. For i = 0, r = 20000 gives lar =
        // 10000, then 6250 + 256 = 6506 and c = 12, stored as 12 + 32 = 44. Subtracting MIC makes
        // the stored code non-negative so that it fits its bit width.
        int32_t c = ((((int32_t)A[i] * lar) >> 15) + B[i] + 256) >> 9;
        if (c > MAC[i])
            c = MAC[i];
        if (c < MIC[i])
            c = MIC[i];
        frame.LARc[i] = (int16_t)(c - MIC[i]);
    }

    // Short-term analysis filtering into the residual buffer.
    int16_t newLARpp[8];
    LARppFromLARc(frame.LARc, newLARpp);
    // The first 120 entries of Residual are history from the previous frame; the current frame
    // occupies the 160 after them.
    int16_t* d = Residual + 120;
    for (int seg = 0; seg < 4; seg++) {
        int16_t LARp[8], rp[8];
        InterpolateLARp(LARpp, newLARpp, seg, LARp);
        ReflectionCoefficientsFromLAR(LARp, rp);
        for (int k = kSegmentStart[seg]; k < kSegmentStart[seg + 1]; k++) {
            int16_t di = s[k], sav = s[k];
            // Lattice filter: each stage combines the running value with the one delayed by a
            // sample in u. The old u[i] must be read before sav replaces it, because both updates
            // need the delayed value.
            for (int i = 0; i < 8; i++) {
                int16_t ui = u[i];
                u[i] = sav;
                sav = Add16(ui, MultR(rp[i], di));
                di = Add16(di, MultR(rp[i], ui));
            }
            d[k] = di;
        }
    }
    memcpy(LARpp, newLARpp, sizeof(LARpp));

    for (int m = 0; m < 4; m++) {
        LGSMSubFrame& sf = frame.sub[m];
        int16_t* dk = Residual + 120 + 40 * m;

        // Long-term parameters.
        int32_t largest = 0, smallest = 0;
        for (int k = 0; k < 40; k++) {
            if (dk[k] > largest)
                largest = dk[k];
            if (dk[k] < smallest)
                smallest = dk[k];
        }
        int32_t dmax = largest > -smallest ? largest : -smallest;
        int g = 0;
        // Scales the subframe so that wt stays around 546 at most, which keeps the 40-term sums
        // below within 32 bits. Even dmax = 32768 needs only g = 6, so the later shift by 6 - g is
        // never negative.
        while (((dmax * 120) >> g) > 65535)
            g++;
        int16_t wt[40];
        for (int k = 0; k < 40; k++)
            wt[k] = (int16_t)(dk[k] >> g);
        int32_t best = 0;
        int Nc = 40;
        // Lags start at 40, the subframe length, so the prediction reads only entries already
        // rebuilt, and end at 120, the length of the history. If no lag correlates positively, Nc
        // stays 40 and the gain code becomes 0.
        for (int lambda = 40; lambda <= 120; lambda++) {
            int32_t corr = 0;
            for (int k = 0; k < 40; k++)
                corr += (int32_t)wt[k] * dk[k - lambda];
            if (corr > best) {
                best = corr;
                Nc = lambda;
            }
        }
        // Brings the correlation to the same scale as Lpower, whose factors are each shifted by 3.
        // Their ratio is the ideal gain, and the limits 0.2, 0.5 and 0.8 choose among the gains in
        // QLB, about 0.1, 0.35, 0.65 and 1.
        int32_t Lmax = best >> (6 - g);
        int32_t Lpower = 0;
        for (int k = 0; k < 40; k++) {
            int32_t t = dk[k - Nc] >> 3;
            Lpower += t * t;
        }
        int bc;
        if (Lmax <= Lpower / 5)
            bc = 0;
        else if (Lmax <= Lpower >> 1)
            bc = 1;
        else if (Lmax <= Lpower - Lpower / 5)
            bc = 2;
        else
            bc = 3;
        sf.Nc = (int16_t)Nc;
        sf.bc = (int16_t)bc;

        // Long-term analysis filter: e is what the prediction misses; d's entries keep the prediction.
        int16_t e[40];
        for (int k = 0; k < 40; k++) {
            int16_t dpp = MultR(QLB[bc], dk[k - Nc]);
            e[k] = (int16_t)(dk[k] - dpp);
            dk[k] = dpp;
        }

        // Weighting filter.
        static const int16_t H[11] = {-134, -374, 0, 2054, 5741, 8192, 5741, 2054, 0, -374, -134};
        int16_t x[40];
        for (int k = 0; k < 40; k++) {
            // The centre weight 8192 stands for 1 after the shift by 13, and 4096 rounds.
            // Positions outside the subframe count as zero.
            int32_t sum = 4096;
            for (int i = 0; i < 11; i++) {
                int idx = k + i - 5;
                if (idx >= 0 && idx < 40)
                    sum += (int32_t)H[i] * e[idx];
            }
            sum >>= 13;
            x[k] = (int16_t)(sum > 32767 ? 32767 : (sum < -32768 ? -32768 : sum));
        }

        // Grid selection.
        int64_t bestEnergy = -1;
        int Mc = 0;
        for (int grid = 0; grid < 4; grid++) {
            int64_t energy = 0;
            for (int i = 0; i < 13; i++) {
                int idx = grid + 3 * i;
                if (idx < 40)
                    energy += ((int64_t)x[idx] * x[idx]) >> 2;
            }
            if (energy > bestEnergy) {
                bestEnergy = energy;
                Mc = grid;
            }
        }

        // Block amplitude and pulses. The magnitude is held at 32767 so that the largest
        // negative pulse codes like the largest positive one.
        int16_t xM[13];
        int32_t hi = 0, lo = 0;
        for (int i = 0; i < 13; i++) {
            int idx = Mc + 3 * i;
            xM[i] = idx < 40 ? x[idx] : 0;
            if (xM[i] > hi)
                hi = xM[i];
            if (xM[i] < lo)
                lo = xM[i];
        }
        int32_t xmax = hi > -lo ? hi : -lo;
        if (xmax > 32767)
            xmax = 32767;
        int exponent = xmax < 512 ? 0 : xmax < 1024 ? 1 : xmax < 2048 ? 2 : xmax < 4096 ? 3 : xmax < 8192 ? 4 : xmax < 16384 ? 5 : 6;
        // For xmax = 1000 the exponent is 1 and the code 8 + (1000 >> 6) = 23; the top value 32767
        // gives 48 + 15 = 63, the last 6-bit code.
        sf.xmaxc = (int16_t)(exponent * 8 + (xmax >> (exponent + 5)));
        sf.Mc = (int16_t)Mc;
        int exp, mant;
        ExpMant(sf.xmaxc, exp, mant);
        if (mant > 7 || mant < 0) {
            LDEBUGF("mant is %d. NRFAC only defined for %d items. This shouldn't happen.", mant, 8);
            mant = 7;
        }
        // Multiplies by a reciprocal of the coded amplitude instead of dividing. With code 23 the
        // scale is 16384 << 5, so a pulse of 1000 gives 3 and is stored as 7, while -1000 gives -4
        // and is stored as 0. Decoding the 7 yields 895.
        int64_t scale = (int64_t)NRFAC[mant] << (6 - exp);
        for (int i = 0; i < 13; i++) {
            int64_t q = (scale * xM[i]) >> 27;
            sf.xMc[i] = (int16_t)(q + 4);
        }

        // dk holds the prediction at this point, so adding the decoded pulses leaves the same
        // residual a decoder would build, ready for the next subframe to predict from.
        RPEGridReconstruction(sf.xmaxc, sf.Mc, sf.xMc, dk);
    }
    memmove(Residual, Residual + 160, 120 * sizeof(int16_t));
}

// ---- Decoder

void LGSMDecoder::DecodeFrame(const LGSMFrame& frame, sample_t* samples)
{
    int16_t* drp = Residual + 120;
    for (int m = 0; m < 4; m++) {
        const LGSMSubFrame& sf = frame.sub[m];
        int16_t Nr = sf.Nc;
        // The 7-bit field can hold values outside 40 to 120. Those fall back to the last usable
        // lag, so that the read below stays within the history and behind the current subframe.
        if (Nr < 40 || Nr > 120)
            Nr = PrevLag;
        PrevLag = Nr;
        int16_t* cur = drp + 40 * m;
        int16_t q = QLB[sf.bc & 3];
        // Writes the prediction first, since the grid reconstruction adds its pulses on top.
        for (int k = 0; k < 40; k++)
            cur[k] = MultR(q, cur[k - Nr]);
        RPEGridReconstruction(sf.xmaxc, sf.Mc & 3, sf.xMc, cur);
    }

    int16_t newLARpp[8];
    LARppFromLARc(frame.LARc, newLARpp);
    for (int seg = 0; seg < 4; seg++) {
        int16_t LARp[8], rrp[8];
        InterpolateLARp(LARpp, newLARpp, seg, LARp);
        ReflectionCoefficientsFromLAR(LARp, rrp);
        for (int k = kSegmentStart[seg]; k < kSegmentStart[seg + 1]; k++) {
            int16_t sri = drp[k];
            // Runs the encoder's lattice in reverse, last stage first. Going downwards means v[i]
            // is still the old value when v[i + 1] is computed from it; the first pass writes
            // v[8].
            for (int i = 7; i >= 0; i--) {
                sri = Add16(sri, -MultR(rrp[i], v[i]));
                v[i + 1] = Add16(v[i], MultR(rrp[i], sri));
            }
            v[0] = sri;
            int32_t out = (int32_t)((int64_t)sri * 32 + (((int64_t)PrevOutput * 880 + 512) >> 10));
            PrevOutput = out;
            samples[k] = out;
        }
    }
    // The next frame interpolates from these ratios and predicts from the last 120 residual
    // values, so both are saved only once the whole frame is done.
    memcpy(LARpp, newLARpp, sizeof(LARpp));
    memmove(Residual, Residual + 160, 120 * sizeof(int16_t));
}
