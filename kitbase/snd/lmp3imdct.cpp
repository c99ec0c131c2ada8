// The inverse MDCT of the MP3 decoder: each subband's 18 lines become 18 samples, windowed by
// the block type and overlap-added with the second half of the subband's previous transform.
#include <immintrin.h>

#include <cstring>

#include "kitbase/snd/lmp3source.h"

namespace {

typedef float v4sf __attribute__((vector_size(16)));

// out[j] = sum of in[k] cos(pi (2j + 1)(2k + 1) / 72): row k of the matrix times line k, four
// outputs at a time.
__attribute__((target("avx2,fma"))) void Fdct18Wide(const float* M, float* out, const float* in)
{
    // Even and odd lines in separate sums: shorter chains of dependent additions.
    constexpr int stride = LMP3LookupTables::kDct4Stride;
    __m256 s0 = _mm256_setzero_ps(), s1 = _mm256_setzero_ps(), s2 = _mm256_setzero_ps();
    __m256 t0 = _mm256_setzero_ps(), t1 = _mm256_setzero_ps(), t2 = _mm256_setzero_ps();
    for (int k = 0; k < 18; k += 2) {
        const __m256 x = _mm256_set1_ps(in[k]), y = _mm256_set1_ps(in[k + 1]);
        const float* row = M + k * stride;
        s0 = _mm256_fmadd_ps(_mm256_loadu_ps(row), x, s0);
        s1 = _mm256_fmadd_ps(_mm256_loadu_ps(row + 8), x, s1);
        s2 = _mm256_fmadd_ps(_mm256_loadu_ps(row + 16), x, s2);
        t0 = _mm256_fmadd_ps(_mm256_loadu_ps(row + stride), y, t0);
        t1 = _mm256_fmadd_ps(_mm256_loadu_ps(row + stride + 8), y, t1);
        t2 = _mm256_fmadd_ps(_mm256_loadu_ps(row + stride + 16), y, t2);
    }
    float sum[24];
    _mm256_storeu_ps(sum, _mm256_add_ps(s0, t0));
    _mm256_storeu_ps(sum + 8, _mm256_add_ps(s1, t1));
    _mm256_storeu_ps(sum + 16, _mm256_add_ps(s2, t2));
    memcpy(out, sum, 18 * sizeof(float));
}

void Fdct18(const LMP3LookupTables& tables, float* out, const float* in)
{
    constexpr int stride = LMP3LookupTables::kDct4Stride;
    const float* M = tables.Dct4Matrix.get();
    if (tables.bWideVectors) {
        Fdct18Wide(M, out, in);
        return;
    }
    // Five vectors of four (outputs 0 to 19), even and odd lines in separate sums.
    v4sf sum[5] = {}, odd[5] = {};
    for (int k = 0; k < 18; k += 2) {
        const v4sf x = {in[k], in[k], in[k], in[k]};
        const v4sf y = {in[k + 1], in[k + 1], in[k + 1], in[k + 1]};
        const float* row = M + k * stride;
        for (int j = 0; j < 5; j++) {
            v4sf m, n;
            memcpy(&m, row + 4 * j, sizeof(m));
            memcpy(&n, row + stride + 4 * j, sizeof(n));
            sum[j] += m * x;
            odd[j] += n * y;
        }
    }
    for (int j = 0; j < 5; j++)
        sum[j] += odd[j];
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
