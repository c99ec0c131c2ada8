#include "kitbase/snd/lmp3polyphasesynth.h"

#include <immintrin.h>

#include <cstring>

#include "kitbase/snd/lmp3lookuptables.h"

// The standard's coefficients are multiples of 2^-16.
#define K(n) ((float)(n) / 65536.0f)
const float LMP3PolyphaseSynth::D[512] = {
    K(0), K(-1), K(-1), K(-1), K(-1), K(-1), K(-1), K(-2), K(-2), K(-2), K(-2), K(-3), K(-3), K(-4), K(-4), K(-5),
    K(-5), K(-6), K(-7), K(-7), K(-8), K(-9), K(-10), K(-11), K(-13), K(-14), K(-16), K(-17), K(-19), K(-21),
    K(-24), K(-26), K(-29), K(-31), K(-35), K(-38), K(-41), K(-45), K(-49), K(-53), K(-58), K(-63), K(-68), K(-73),
    K(-79), K(-85), K(-91), K(-97), K(-104), K(-111), K(-117), K(-125), K(-132), K(-139), K(-147), K(-154), K(-161),
    K(-169), K(-176), K(-183), K(-190), K(-196), K(-202), K(-208), K(213), K(218), K(222), K(225), K(227), K(228),
    K(228), K(227), K(224), K(221), K(215), K(208), K(200), K(189), K(177), K(163), K(146), K(127), K(106), K(83),
    K(57), K(29), K(-2), K(-36), K(-72), K(-111), K(-153), K(-197), K(-244), K(-294), K(-347), K(-401), K(-459),
    K(-519), K(-581), K(-645), K(-711), K(-779), K(-848), K(-919), K(-991), K(-1064), K(-1137), K(-1210), K(-1283),
    K(-1356), K(-1428), K(-1498), K(-1567), K(-1634), K(-1698), K(-1759), K(-1817), K(-1870), K(-1919), K(-1962),
    K(-2001), K(-2032), K(-2057), K(-2075), K(-2085), K(-2087), K(-2080), K(-2063), K(2037), K(2000), K(1952),
    K(1893), K(1822), K(1739), K(1644), K(1535), K(1414), K(1280), K(1131), K(970), K(794), K(605), K(402), K(185),
    K(-45), K(-288), K(-545), K(-814), K(-1095), K(-1388), K(-1692), K(-2006), K(-2330), K(-2663), K(-3004),
    K(-3351), K(-3705), K(-4063), K(-4425), K(-4788), K(-5153), K(-5517), K(-5879), K(-6237), K(-6589), K(-6935),
    K(-7271), K(-7597), K(-7910), K(-8209), K(-8491), K(-8755), K(-8998), K(-9219), K(-9416), K(-9585), K(-9727),
    K(-9838), K(-9916), K(-9959), K(-9966), K(-9935), K(-9863), K(-9750), K(-9592), K(-9389), K(-9139), K(-8840),
    K(-8492), K(-8092), K(-7640), K(-7134), K(6574), K(5959), K(5288), K(4561), K(3776), K(2935), K(2037), K(1082),
    K(70), K(-998), K(-2122), K(-3300), K(-4533), K(-5818), K(-7154), K(-8540), K(-9975), K(-11455), K(-12980),
    K(-14548), K(-16155), K(-17799), K(-19478), K(-21189), K(-22929), K(-24694), K(-26482), K(-28289), K(-30112),
    K(-31947), K(-33791), K(-35640), K(-37489), K(-39336), K(-41176), K(-43006), K(-44821), K(-46617), K(-48390),
    K(-50137), K(-51853), K(-53534), K(-55178), K(-56778), K(-58333), K(-59838), K(-61289), K(-62684), K(-64019),
    K(-65290), K(-66494), K(-67629), K(-68692), K(-69679), K(-70590), K(-71420), K(-72169), K(-72835), K(-73415),
    K(-73908), K(-74313), K(-74630), K(-74856), K(-74992), K(75038), K(74992), K(74856), K(74630), K(74313),
    K(73908), K(73415), K(72835), K(72169), K(71420), K(70590), K(69679), K(68692), K(67629), K(66494), K(65290),
    K(64019), K(62684), K(61289), K(59838), K(58333), K(56778), K(55178), K(53534), K(51853), K(50137), K(48390),
    K(46617), K(44821), K(43006), K(41176), K(39336), K(37489), K(35640), K(33791), K(31947), K(30112), K(28289),
    K(26482), K(24694), K(22929), K(21189), K(19478), K(17799), K(16155), K(14548), K(12980), K(11455), K(9975),
    K(8540), K(7154), K(5818), K(4533), K(3300), K(2122), K(998), K(-70), K(-1082), K(-2037), K(-2935), K(-3776),
    K(-4561), K(-5288), K(-5959), K(6574), K(7134), K(7640), K(8092), K(8492), K(8840), K(9139), K(9389), K(9592),
    K(9750), K(9863), K(9935), K(9966), K(9959), K(9916), K(9838), K(9727), K(9585), K(9416), K(9219), K(8998),
    K(8755), K(8491), K(8209), K(7910), K(7597), K(7271), K(6935), K(6589), K(6237), K(5879), K(5517), K(5153),
    K(4788), K(4425), K(4063), K(3705), K(3351), K(3004), K(2663), K(2330), K(2006), K(1692), K(1388), K(1095),
    K(814), K(545), K(288), K(45), K(-185), K(-402), K(-605), K(-794), K(-970), K(-1131), K(-1280), K(-1414),
    K(-1535), K(-1644), K(-1739), K(-1822), K(-1893), K(-1952), K(-2000), K(2037), K(2063), K(2080), K(2087),
    K(2085), K(2075), K(2057), K(2032), K(2001), K(1962), K(1919), K(1870), K(1817), K(1759), K(1698), K(1634),
    K(1567), K(1498), K(1428), K(1356), K(1283), K(1210), K(1137), K(1064), K(991), K(919), K(848), K(779), K(711),
    K(645), K(581), K(519), K(459), K(401), K(347), K(294), K(244), K(197), K(153), K(111), K(72), K(36), K(2),
    K(-29), K(-57), K(-83), K(-106), K(-127), K(-146), K(-163), K(-177), K(-189), K(-200), K(-208), K(-215),
    K(-221), K(-224), K(-227), K(-228), K(-228), K(-227), K(-225), K(-222), K(-218), K(213), K(208), K(202), K(196),
    K(190), K(183), K(176), K(169), K(161), K(154), K(147), K(139), K(132), K(125), K(117), K(111), K(104), K(97),
    K(91), K(85), K(79), K(73), K(68), K(63), K(58), K(53), K(49), K(45), K(41), K(38), K(35), K(31), K(29), K(26),
    K(24), K(21), K(19), K(17), K(16), K(14), K(13), K(11), K(10), K(9), K(8), K(7), K(7), K(6), K(5), K(5), K(4),
    K(4), K(3), K(3), K(2), K(2), K(2), K(2), K(1), K(1), K(1), K(1), K(1), K(1),
};
#undef K

namespace {

typedef float v4sf __attribute__((vector_size(16)));

inline v4sf Load(const float* p)
{
    v4sf v;
    memcpy(&v, p, sizeof(v));
    return v;
}

// A sum far outside the audio range (only corrupt data makes one) still converts to a sample.
inline sample_t ToSample(float v)
{
    v = v < -2147483648.0f ? -2147483648.0f : v;
    v = v > 2147483520.0f ? 2147483520.0f : v;
    return (sample_t)v;
}

// V from the 32-point transform's outputs X: 32 distinct values, mirrored and negated.
inline void SpreadV(const float* X, float* V)
{
    for (int i = 0; i < 16; i++)
        V[i] = X[16 + i];
    V[16] = 0;
    for (int i = 17; i < 48; i++)
        V[i] = -X[48 - i];
    for (int i = 48; i < 64; i++)
        V[i] = -X[i - 48];
}

// The transform folded in two: with a[k] = in[k] + in[31 - k] and b[k] = in[k] - in[31 - k],
// X[2p] is a's 16-point transform and X[2p + 1] b's (E and O, [k][p], in the table after the
// 32 x 32 one's place). Two sets of accumulators halve the chains of dependent sums.
__attribute__((target("avx2,fma"))) void MatrixWide(const float* E, const float* O, const float* in, float* V)
{
    float a[16], b[16];
    for (int k = 0; k < 16; k++) {
        a[k] = in[k] + in[31 - k];
        b[k] = in[k] - in[31 - k];
    }
    __m256 e0 = _mm256_setzero_ps(), e1 = _mm256_setzero_ps(), o0 = _mm256_setzero_ps(), o1 = _mm256_setzero_ps();
    __m256 f0 = _mm256_setzero_ps(), f1 = _mm256_setzero_ps(), q0 = _mm256_setzero_ps(), q1 = _mm256_setzero_ps();
    for (int k = 0; k < 16; k += 2) {
        const __m256 ak = _mm256_set1_ps(a[k]), bk = _mm256_set1_ps(b[k]);
        const __m256 an = _mm256_set1_ps(a[k + 1]), bn = _mm256_set1_ps(b[k + 1]);
        e0 = _mm256_fmadd_ps(_mm256_loadu_ps(E + 16 * k), ak, e0);
        e1 = _mm256_fmadd_ps(_mm256_loadu_ps(E + 16 * k + 8), ak, e1);
        o0 = _mm256_fmadd_ps(_mm256_loadu_ps(O + 16 * k), bk, o0);
        o1 = _mm256_fmadd_ps(_mm256_loadu_ps(O + 16 * k + 8), bk, o1);
        f0 = _mm256_fmadd_ps(_mm256_loadu_ps(E + 16 * k + 16), an, f0);
        f1 = _mm256_fmadd_ps(_mm256_loadu_ps(E + 16 * k + 24), an, f1);
        q0 = _mm256_fmadd_ps(_mm256_loadu_ps(O + 16 * k + 16), bn, q0);
        q1 = _mm256_fmadd_ps(_mm256_loadu_ps(O + 16 * k + 24), bn, q1);
    }
    float even[16], odd[16];
    _mm256_storeu_ps(even, _mm256_add_ps(e0, f0));
    _mm256_storeu_ps(even + 8, _mm256_add_ps(e1, f1));
    _mm256_storeu_ps(odd, _mm256_add_ps(o0, q0));
    _mm256_storeu_ps(odd + 8, _mm256_add_ps(o1, q1));
    float X[32];
    for (int p = 0; p < 16; p++) {
        X[2 * p] = even[p];
        X[2 * p + 1] = odd[p];
    }
    SpreadV(X, V);
}

// The 32 sums of one channel, converted as ToSample does, every `stride`-th sample of out.
__attribute__((target("avx2,fma"))) void WindowSumWide(const float* W, const float* V, sample_t* out, int stride)
{
    __m256 a0 = _mm256_setzero_ps(), a1 = _mm256_setzero_ps(), a2 = _mm256_setzero_ps(), a3 = _mm256_setzero_ps();
    for (int j = 0; j < 8; j++) {
        const float* d0 = W + 64 * j;
        const float* d1 = W + 64 * j + 32;
        const float* v0 = V + 128 * j;
        const float* v1 = V + 128 * j + 96;
        a0 = _mm256_fmadd_ps(_mm256_loadu_ps(d0), _mm256_loadu_ps(v0), a0);
        a1 = _mm256_fmadd_ps(_mm256_loadu_ps(d0 + 8), _mm256_loadu_ps(v0 + 8), a1);
        a2 = _mm256_fmadd_ps(_mm256_loadu_ps(d0 + 16), _mm256_loadu_ps(v0 + 16), a2);
        a3 = _mm256_fmadd_ps(_mm256_loadu_ps(d0 + 24), _mm256_loadu_ps(v0 + 24), a3);
        a0 = _mm256_fmadd_ps(_mm256_loadu_ps(d1), _mm256_loadu_ps(v1), a0);
        a1 = _mm256_fmadd_ps(_mm256_loadu_ps(d1 + 8), _mm256_loadu_ps(v1 + 8), a1);
        a2 = _mm256_fmadd_ps(_mm256_loadu_ps(d1 + 16), _mm256_loadu_ps(v1 + 16), a2);
        a3 = _mm256_fmadd_ps(_mm256_loadu_ps(d1 + 24), _mm256_loadu_ps(v1 + 24), a3);
    }
    const __m256 lo = _mm256_set1_ps(-2147483648.0f), hi = _mm256_set1_ps(2147483520.0f);
    alignas(32) int32_t s[32];
    _mm256_store_si256((__m256i*)s, _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(a0, lo), hi)));
    _mm256_store_si256((__m256i*)(s + 8), _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(a1, lo), hi)));
    _mm256_store_si256((__m256i*)(s + 16), _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(a2, lo), hi)));
    _mm256_store_si256((__m256i*)(s + 24), _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(a3, lo), hi)));
    for (int i = 0; i < 32; i++)
        out[i * stride] = s[i];
}

} // namespace

LMP3PolyphaseSynth::LMP3PolyphaseSynth() : pTables(&GetMp3LookUpTable()) { Reset(); }

void LMP3PolyphaseSynth::Reset()
{
    memset(Buffer, 0, sizeof(Buffer));
    iOffset = 1088;
}

void LMP3PolyphaseSynth::Matrix(const float* in, float* V)
{
    // V[i] = sum of cos((16 + i)(2k + 1) pi / 64) in[k]: 32 distinct values, the outputs X of
    // the 32-point transform X[m] = sum of in[k] cos(m (2k + 1) pi / 64), mirrored and negated.
    if (pTables->bWideVectors) {
        MatrixWide(pTables->Dct32Matrix.get(), pTables->Dct32Matrix.get() + 256, in, V);
        return;
    }
    // The transform folded as on the wide path, on vectors of four.
    const float* E = pTables->Dct32Matrix.get();
    const float* O = E + 256;
    float a[16], b[16];
    for (int k = 0; k < 16; k++) {
        a[k] = in[k] + in[31 - k];
        b[k] = in[k] - in[31 - k];
    }
    v4sf even[4] = {}, odd[4] = {};
    for (int k = 0; k < 16; k++) {
        const v4sf ak = {a[k], a[k], a[k], a[k]};
        const v4sf bk = {b[k], b[k], b[k], b[k]};
        for (int p = 0; p < 4; p++) {
            even[p] += Load(E + 16 * k + 4 * p) * ak;
            odd[p] += Load(O + 16 * k + 4 * p) * bk;
        }
    }
    float e[16], o[16], X[32];
    memcpy(e, even, sizeof(e));
    memcpy(o, odd, sizeof(o));
    for (int p = 0; p < 16; p++) {
        X[2 * p] = e[p];
        X[2 * p + 1] = o[p];
    }
    SpreadV(X, V);
}

void LMP3PolyphaseSynth::WindowSum(const float* V, sample_t* out, int stride)
{
    // The newest V values are at V[0]; the window is scaled to the output. Eight outputs at a
    // time in two vectors of four.
    const float* W = pTables->WindowScaled.get();
    if (pTables->bWideVectors) {
        WindowSumWide(W, V, out, stride);
        return;
    }
    v4sf sum[8] = {};
    for (int j = 0; j < 8; j++) {
        const float* d0 = W + 64 * j;
        const float* d1 = W + 64 * j + 32;
        const float* v0 = V + 128 * j;
        const float* v1 = V + 128 * j + 96;
        for (int i = 0; i < 8; i++)
            sum[i] += Load(d0 + 4 * i) * Load(v0 + 4 * i) + Load(d1 + 4 * i) * Load(v1 + 4 * i);
    }
    float s[32];
    memcpy(s, sum, sizeof(s));
    for (int i = 0; i < 32; i++)
        out[i * stride] = ToSample(s[i]);
}

void LMP3PolyphaseSynth::Synthesize(const float* in, sample_t* out, bool bStereo)
{
    iOffset -= 64;
    if (iOffset < 0) {
        memcpy(Buffer + 1024, Buffer, 1024 * sizeof(float));
        if (bStereo)
            memcpy(Buffer + 2048 + 1024, Buffer + 2048, 1024 * sizeof(float));
        iOffset += 1024;
    }
    Matrix(in, Buffer + iOffset);
    WindowSum(Buffer + iOffset, out, bStereo ? 2 : 1);
    if (bStereo) {
        Matrix(in + 32, Buffer + 2048 + iOffset);
        WindowSum(Buffer + 2048 + iOffset, out + 1, 2);
    }
}

float LMP3PolyphaseSynth::MatrixMultiplyNoOpt(int row, const float* in)
{
    const float* N = GetMp3LookUpTable().SynthesisMatrix.get() + row * 32;
    float sum = 0;
    for (int k = 0; k < 32; k++)
        sum += N[k] * in[k];
    return sum;
}

float LMP3PolyphaseSynth::VectorWindowSumNoOpt(const float* V, int i)
{
    float sum = 0;
    for (int j = 0; j < 8; j++)
        sum += D[64 * j + i] * V[128 * j + i] + D[64 * j + 32 + i] * V[128 * j + 96 + i];
    return sum;
}
