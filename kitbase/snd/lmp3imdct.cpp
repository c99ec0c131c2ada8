// The inverse MDCT of the MP3 decoder: each subband's 18 lines become 18 samples, windowed by
// the block type and overlap-added with the second half of the subband's previous transform.
#include <cstring>

#include "kitbase/snd/lmp3source.h"

namespace {

typedef float v4sf __attribute__((vector_size(16)));

// out[j] = sum of in[k] cos(pi (2j + 1)(2k + 1) / 72): row k of the matrix times line k, four
// outputs at a time.
void Fdct18(const LMP3LookupTables& tables, float* out, const float* in)
{
    constexpr int stride = LMP3LookupTables::kDct4Stride;
    v4sf sum[stride / 4] = {};
    const float* M = tables.Dct4Matrix.get();
    for (int k = 0; k < 18; k++) {
        const float x = in[k];
        if (x == 0)
            continue;
        const v4sf xv = {x, x, x, x};
        const float* row = M + k * stride;
        for (int j = 0; j < stride / 4; j++) {
            v4sf m;
            memcpy(&m, row + 4 * j, sizeof(m));
            sum[j] += m * xv;
        }
    }
    memcpy(out, sum, 18 * sizeof(float));
}

void Imdct(const LMP3LookupTables& tables, float* out, const float* in, float* overlap, int blockType)
{
    if (blockType == 2) {
        // Three 12-point transforms of the interleaved windows (line 3k + w is window w's line
        // k), windowed and placed at 6, 12 and 18 of the 36 samples; 0 to 5 and 30 to 35 stay 0.
        const float* S = tables.ImdctShort.get();
        float z[36] = {};
        for (int w = 0; w < 3; w++) {
            float* at = z + 6 + 6 * w;
            for (int k = 0; k < 6; k++) {
                const float x = in[3 * k + w];
                if (x == 0)
                    continue;
                for (int i = 0; i < 12; i++)
                    at[i] += S[k * 12 + i] * x;
            }
        }
        for (int i = 0; i < 18; i++) {
            out[i] = z[i] + overlap[i];
            overlap[i] = z[18 + i];
        }
        return;
    }
    // The 36 samples of the long transform are the 18 outputs y of the type-IV transform, each
    // twice: x[i] = y[i + 9] and x[17 - i] = -y[i + 9] for i = 0..8 (the first half), and
    // x[26 - i] = x[27 + i] = -y[i] (the second).
    float y[18];
    Fdct18(tables, y, in);
    const float* w = tables.ImdctWindows.get() + 36 * blockType;
    for (int t = 0; t < 9; t++) {
        const float a = y[9 + t];
        out[t] = w[t] * a + overlap[t];
        out[17 - t] = -w[17 - t] * a + overlap[17 - t];
    }
    for (int s = 0; s < 9; s++) {
        const float b = y[s];
        overlap[8 - s] = -w[26 - s] * b;
        overlap[9 + s] = -w[27 + s] * b;
    }
}

} // namespace

void LMP3Source::FDCT18(float* out, const float* in) { Fdct18(GetMp3LookUpTable(), out, in); }

void LMP3Source::IMDCT(float* out, const float* in, float* overlap, int blockType)
{
    Imdct(GetMp3LookUpTable(), out, in, overlap, blockType);
}

void LMP3Source::IMDCTSynthesize(const LMP3SideInfo& si, const float* xr, float (*block)[2][32])
{
    const int ch = si.channel & 1;
    // Subbands above the last nonzero line only pass their overlap on.
    int last = 575;
    while (last >= 0 && xr[last] == 0)
        last--;
    const int active = (last + 18) / 18;
    // A mixed block's lowest subbands are long blocks.
    const int longSubbands =
        si.block_type == 2 ? (si.mixed_block_flag ? sfb_start_short[iBandRow][3] / 18 : 0) : 32;
    const int longType = si.block_type == 2 ? 0 : si.block_type;
    for (int sb = 0; sb < 32; sb++) {
        float out[18];
        float* overlap = Overlap[ch][sb];
        if (sb >= active) {
            memcpy(out, overlap, sizeof(out));
            memset(overlap, 0, 18 * sizeof(float));
        } else {
            Imdct(*pTables, out, xr + 18 * sb, overlap, sb < longSubbands ? longType : 2);
        }
        // Frequency inversion: odd samples of odd subbands change sign.
        if (sb & 1)
            for (int t = 1; t < 18; t += 2)
                out[t] = -out[t];
        for (int t = 0; t < 18; t++)
            block[t][ch][sb] = out[t];
    }
}
