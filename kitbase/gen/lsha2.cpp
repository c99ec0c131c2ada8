#include "kitbase/gen/lsha2.h"

#include <bit>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "kitbase/gen/lcpufeatures.h"
#include "kitbase/gen/ldebug.h"
#include "ldigestbytes.h"

namespace {

// The round constants and initial hash values of the standard, per word size.
template <class WordType>
struct LSHA2Constants;

template <>
struct LSHA2Constants<uint32_t> {
    static constexpr unsigned kRounds = 64;
    static constexpr uint32_t K[64] = {
        0x428A2F98u, 0x71374491u, 0xB5C0FBCFu, 0xE9B5DBA5u, 0x3956C25Bu, 0x59F111F1u, 0x923F82A4u, 0xAB1C5ED5u,
        0xD807AA98u, 0x12835B01u, 0x243185BEu, 0x550C7DC3u, 0x72BE5D74u, 0x80DEB1FEu, 0x9BDC06A7u, 0xC19BF174u,
        0xE49B69C1u, 0xEFBE4786u, 0x0FC19DC6u, 0x240CA1CCu, 0x2DE92C6Fu, 0x4A7484AAu, 0x5CB0A9DCu, 0x76F988DAu,
        0x983E5152u, 0xA831C66Du, 0xB00327C8u, 0xBF597FC7u, 0xC6E00BF3u, 0xD5A79147u, 0x06CA6351u, 0x14292967u,
        0x27B70A85u, 0x2E1B2138u, 0x4D2C6DFCu, 0x53380D13u, 0x650A7354u, 0x766A0ABBu, 0x81C2C92Eu, 0x92722C85u,
        0xA2BFE8A1u, 0xA81A664Bu, 0xC24B8B70u, 0xC76C51A3u, 0xD192E819u, 0xD6990624u, 0xF40E3585u, 0x106AA070u,
        0x19A4C116u, 0x1E376C08u, 0x2748774Cu, 0x34B0BCB5u, 0x391C0CB3u, 0x4ED8AA4Au, 0x5B9CCA4Fu, 0x682E6FF3u,
        0x748F82EEu, 0x78A5636Fu, 0x84C87814u, 0x8CC70208u, 0x90BEFFFAu, 0xA4506CEBu, 0xBEF9A3F7u, 0xC67178F2u,
    };
    static uint32_t Load(const uint8_t* p) { return LDigestLoadBigEndian32(p); }
};

template <>
struct LSHA2Constants<uint64_t> {
    static constexpr unsigned kRounds = 80;
    static constexpr uint64_t K[80] = {
        0x428A2F98D728AE22ull, 0x7137449123EF65CDull, 0xB5C0FBCFEC4D3B2Full, 0xE9B5DBA58189DBBCull,
        0x3956C25BF348B538ull, 0x59F111F1B605D019ull, 0x923F82A4AF194F9Bull, 0xAB1C5ED5DA6D8118ull,
        0xD807AA98A3030242ull, 0x12835B0145706FBEull, 0x243185BE4EE4B28Cull, 0x550C7DC3D5FFB4E2ull,
        0x72BE5D74F27B896Full, 0x80DEB1FE3B1696B1ull, 0x9BDC06A725C71235ull, 0xC19BF174CF692694ull,
        0xE49B69C19EF14AD2ull, 0xEFBE4786384F25E3ull, 0x0FC19DC68B8CD5B5ull, 0x240CA1CC77AC9C65ull,
        0x2DE92C6F592B0275ull, 0x4A7484AA6EA6E483ull, 0x5CB0A9DCBD41FBD4ull, 0x76F988DA831153B5ull,
        0x983E5152EE66DFABull, 0xA831C66D2DB43210ull, 0xB00327C898FB213Full, 0xBF597FC7BEEF0EE4ull,
        0xC6E00BF33DA88FC2ull, 0xD5A79147930AA725ull, 0x06CA6351E003826Full, 0x142929670A0E6E70ull,
        0x27B70A8546D22FFCull, 0x2E1B21385C26C926ull, 0x4D2C6DFC5AC42AEDull, 0x53380D139D95B3DFull,
        0x650A73548BAF63DEull, 0x766A0ABB3C77B2A8ull, 0x81C2C92E47EDAEE6ull, 0x92722C851482353Bull,
        0xA2BFE8A14CF10364ull, 0xA81A664BBC423001ull, 0xC24B8B70D0F89791ull, 0xC76C51A30654BE30ull,
        0xD192E819D6EF5218ull, 0xD69906245565A910ull, 0xF40E35855771202Aull, 0x106AA07032BBD1B8ull,
        0x19A4C116B8D2D0C8ull, 0x1E376C085141AB53ull, 0x2748774CDF8EEB99ull, 0x34B0BCB5E19B48A8ull,
        0x391C0CB3C5C95A63ull, 0x4ED8AA4AE3418ACBull, 0x5B9CCA4F7763E373ull, 0x682E6FF3D6B2B8A3ull,
        0x748F82EE5DEFB2FCull, 0x78A5636F43172F60ull, 0x84C87814A1F0AB72ull, 0x8CC702081A6439ECull,
        0x90BEFFFA23631E28ull, 0xA4506CEBDE82BDE9ull, 0xBEF9A3F7B2C67915ull, 0xC67178F2E372532Bull,
        0xCA273ECEEA26619Cull, 0xD186B8C721C0C207ull, 0xEADA7DD6CDE0EB1Eull, 0xF57D4F7FEE6ED178ull,
        0x06F067AA72176FBAull, 0x0A637DC5A2C898A6ull, 0x113F9804BEF90DAEull, 0x1B710B35131C471Bull,
        0x28DB77F523047D84ull, 0x32CAAB7B40C72493ull, 0x3C9EBE0A15C9BEBCull, 0x431D67C49C100D4Cull,
        0x4CC5D4BECB3E42B6ull, 0x597F299CFC657E2Aull, 0x5FCB6FAB3AD6FAECull, 0x6C44198C4A475817ull,
    };
    static uint64_t Load(const uint8_t* p) { return LDigestLoadBigEndian64(p); }
};

const uint32_t kInitial256[8] = {
    0x6A09E667u, 0xBB67AE85u, 0x3C6EF372u, 0xA54FF53Au, 0x510E527Fu, 0x9B05688Cu, 0x1F83D9ABu, 0x5BE0CD19u,
};
const uint64_t kInitial384[8] = {
    0xCBBB9D5DC1059ED8ull, 0x629A292A367CD507ull, 0x9159015A3070DD17ull, 0x152FECD8F70E5939ull,
    0x67332667FFC00B31ull, 0x8EB44A8768581511ull, 0xDB0C2E0D64F98FA7ull, 0x47B5481DBEFA4FA4ull,
};
const uint64_t kInitial512[8] = {
    0x6A09E667F3BCC908ull, 0xBB67AE8584CAA73Bull, 0x3C6EF372FE94F82Bull, 0xA54FF53A5F1D36F1ull,
    0x510E527FADE682D1ull, 0x9B05688C2B3E6C1Full, 0x1F83D9ABFB41BD6Bull, 0x5BE0CD19137E2179ull,
};

template <class WordType>
void StoreBigEndian(unsigned char* p, WordType v)
{
    for (int i = (int)sizeof(WordType) - 1; i >= 0; i--, v >>= 8)
        p[i] = (unsigned char)v;
}

} // namespace

#define LSHA2_TEMPLATE                                                                            \
    template <class WordType, unsigned uDigestBits, unsigned uBlockSize, uint8_t uF11, uint8_t uF12, \
              uint8_t uF13, uint8_t uF21, uint8_t uF22, uint8_t uF23, uint8_t uF31, uint8_t uF32,    \
              uint8_t uF33, uint8_t uF41, uint8_t uF42, uint8_t uF43>
#define LSHA2_CLASS                                                                               \
    LSHA2<WordType, uDigestBits, uBlockSize, uF11, uF12, uF13, uF21, uF22, uF23, uF31, uF32, uF33, uF41, \
          uF42, uF43>

LSHA2_TEMPLATE
void LSHA2_CLASS::Reset()
{
    if constexpr (uDigestBits == 256)
        memcpy(arState, kInitial256, sizeof(arState));
    else if constexpr (uDigestBits == 384)
        memcpy(arState, kInitial384, sizeof(arState));
    else
        memcpy(arState, kInitial512, sizeof(arState));
    uCountLow = 0;
    uCountWraps = 0;
    uMessageBlockIndex = 0;
    bFinished = false;
    bOverflow = false;
}

// One round, unrolled: the eight working words change places from round to round instead of
// being moved. W is the round's message word.
#define LSHA2_ROUND(a, b, c, d, e, f, g, h, j, W)                                                  \
    {                                                                                             \
        WordType t1 = h + (std::rotr(e, uF21) ^ std::rotr(e, uF22) ^ std::rotr(e, uF23)) +          \
                      (((f ^ g) & e) ^ g) + K[r + (j)] + (W);                                       \
        d += t1;                                                                                  \
        h = t1 + (std::rotr(a, uF11) ^ std::rotr(a, uF12) ^ std::rotr(a, uF13)) +                   \
            ((a & b) | ((a | b) & c));                                                            \
    }
// The first sixteen rounds read the block; the later ones extend the schedule in a ring of 16.
#define LSHA2_W_LOAD(j) (w[j] = Constants::Load(p + (j) * sizeof(WordType)))
#define LSHA2_W_NEXT(j)                                                                           \
    (w[(j)&15] += (std::rotr(w[((j) + 14) & 15], uF41) ^ std::rotr(w[((j) + 14) & 15], uF42) ^        \
                   (w[((j) + 14) & 15] >> uF43)) +                                                \
                  w[((j) + 9) & 15] +                                                             \
                  (std::rotr(w[((j) + 1) & 15], uF31) ^ std::rotr(w[((j) + 1) & 15], uF32) ^          \
                   (w[((j) + 1) & 15] >> uF33)))
#define LSHA2_EIGHT(WX, j)                                                                        \
    LSHA2_ROUND(a, b, c, d, e, f, g, h, (j), WX(j))                                                \
    LSHA2_ROUND(h, a, b, c, d, e, f, g, (j) + 1, WX((j) + 1))                                      \
    LSHA2_ROUND(g, h, a, b, c, d, e, f, (j) + 2, WX((j) + 2))                                      \
    LSHA2_ROUND(f, g, h, a, b, c, d, e, (j) + 3, WX((j) + 3))                                      \
    LSHA2_ROUND(e, f, g, h, a, b, c, d, (j) + 4, WX((j) + 4))                                      \
    LSHA2_ROUND(d, e, f, g, h, a, b, c, (j) + 5, WX((j) + 5))                                      \
    LSHA2_ROUND(c, d, e, f, g, h, a, b, (j) + 6, WX((j) + 6))                                      \
    LSHA2_ROUND(b, c, d, e, f, g, h, a, (j) + 7, WX((j) + 7))

#if defined(__x86_64__)
namespace {

// SHA-256 through the processor's SHA extensions (the same rounds, four at a time), used when
// the processor has them.
__attribute__((target("sha,sse4.1"))) void Sha256BlocksShaExtensions(uint32_t state[8], const unsigned char* p,
                                                                      uint32_t blocks, const uint32_t* K)
{
    const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
    __m128i tmp = _mm_shuffle_epi32(_mm_loadu_si128((const __m128i*)&state[0]), 0xB1); // CDAB
    __m128i state1 = _mm_shuffle_epi32(_mm_loadu_si128((const __m128i*)&state[4]), 0x1B); // EFGH
    __m128i state0 = _mm_alignr_epi8(tmp, state1, 8);                                      // ABEF
    state1 = _mm_blend_epi16(state1, tmp, 0xF0);                                           // CDGH
    for (; blocks; blocks--, p += 64) {
        const __m128i savedAbef = state0, savedCdgh = state1;
        __m128i m[4];
        // Unrolled whole, so that m stays in registers and the tests on g vanish.
#pragma GCC unroll 16
        for (int g = 0; g < 16; g++) {
            __m128i& cur = m[g & 3];
            if (g < 4)
                cur = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i*)(p + 16 * g)), byteSwap);
            __m128i msg = _mm_add_epi32(cur, _mm_loadu_si128((const __m128i*)&K[4 * g]));
            state1 = _mm_sha256rnds2_epu32(state1, state0, msg);
            if (g >= 3 && g <= 14) {
                __m128i& next = m[(g + 1) & 3];
                next = _mm_add_epi32(next, _mm_alignr_epi8(cur, m[(g + 3) & 3], 4));
                next = _mm_sha256msg2_epu32(next, cur);
            }
            state0 = _mm_sha256rnds2_epu32(state0, state1, _mm_shuffle_epi32(msg, 0x0E));
            if (g >= 1 && g <= 12)
                m[(g + 3) & 3] = _mm_sha256msg1_epu32(m[(g + 3) & 3], cur);
        }
        state0 = _mm_add_epi32(state0, savedAbef);
        state1 = _mm_add_epi32(state1, savedCdgh);
    }
    tmp = _mm_shuffle_epi32(state0, 0x1B);                                  // FEBA
    state1 = _mm_shuffle_epi32(state1, 0xB1);                               // DCHG
    _mm_storeu_si128((__m128i*)&state[0], _mm_blend_epi16(tmp, state1, 0xF0)); // DCBA
    _mm_storeu_si128((__m128i*)&state[4], _mm_alignr_epi8(state1, tmp, 8)); // HGFE
}

// SHA-512's message schedule for two blocks at once: each 256-bit register holds two
// consecutive words of block a in its low half and the same two of block b in its high half, a
// ring of eight registers the last sixteen words. wk receives each register plus its round
// constants as it is, whole: words t and t + 1 of block a, then the same of block b, four to a
// row (LSHA512_WK gives a word's place). The steps are made during block a's rounds, sixteen
// rounds before their words are read, where they fill the vector units the rounds leave idle;
// block b's rounds then read all of theirs from wk.
#define LSHA512_TARGET __attribute__((target("avx2,bmi,bmi2"), always_inline)) inline

// Where word t of block a is in wk; block b's is two places on.
#define LSHA512_WK(t) (((t) >> 1) * 4 + ((t)&1))

// Words 2j and 2j + 1 of both blocks plus their constants into wk.
LSHA512_TARGET void Sha512StoreStep(__m256i w, const uint64_t* K, uint64_t* wk, int j)
{
    __m256i sum = _mm256_add_epi64(w, _mm256_broadcastsi128_si256(_mm_loadu_si128((const __m128i*)(K + 2 * j))));
    _mm256_store_si256((__m256i*)(wk + 4 * j), sum);
}

// The first sixteen words of blocks a and b, as the message has them.
LSHA512_TARGET void Sha512ScheduleLoad(const unsigned char* a, const unsigned char* b, const uint64_t* K,
                                       __m256i x[8], uint64_t* wk)
{
    // Each 64-bit word's bytes reversed: the message is big-endian.
    const __m256i byteSwap = _mm256_set_epi64x(0x08090a0b0c0d0e0fLL, 0x0001020304050607LL, 0x08090a0b0c0d0e0fLL,
                                               0x0001020304050607LL);
    for (int j = 0; j < 8; j++) {
        __m256i both = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128((const __m128i*)(a + 16 * j))),
                                               _mm_loadu_si128((const __m128i*)(b + 16 * j)), 1);
        x[j] = _mm256_shuffle_epi8(both, byteSwap);
        Sha512StoreStep(x[j], K, wk, j);
    }
}

// Step j (8 to 39, k = j % 8): words 2j and 2j + 1. Words t - 16 and t - 15 are x[k]; t - 15 and
// t - 14 straddle x[k] and x[k + 1]; t - 7 and t - 6 straddle x[k + 4] and x[k + 5]; t - 2 and
// t - 1 are x[k + 7] (ring indices). Kg and wkg are K and wk moved on by the steps of the groups
// before.
#define LSHA512_STEP(k, j, Kg, wkg)                                                               \
    {                                                                                             \
        __m256i w15 = _mm256_alignr_epi8(x[((k) + 1) & 7], x[k], 8);                              \
        __m256i w7 = _mm256_alignr_epi8(x[((k) + 5) & 7], x[((k) + 4) & 7], 8);                   \
        __m256i w2 = x[((k) + 7) & 7];                                                            \
        __m256i s0 = _mm256_xor_si256(                                                            \
            _mm256_xor_si256(_mm256_or_si256(_mm256_srli_epi64(w15, 1), _mm256_slli_epi64(w15, 63)), \
                             _mm256_or_si256(_mm256_srli_epi64(w15, 8), _mm256_slli_epi64(w15, 56))), \
            _mm256_srli_epi64(w15, 7));                                                           \
        __m256i s1 = _mm256_xor_si256(                                                            \
            _mm256_xor_si256(_mm256_or_si256(_mm256_srli_epi64(w2, 19), _mm256_slli_epi64(w2, 45)), \
                             _mm256_or_si256(_mm256_srli_epi64(w2, 61), _mm256_slli_epi64(w2, 3))), \
            _mm256_srli_epi64(w2, 6));                                                            \
        x[k] = _mm256_add_epi64(_mm256_add_epi64(x[k], s0), _mm256_add_epi64(w7, s1));           \
        Sha512StoreStep(x[k], Kg, wkg, j);                                                        \
    }

// SHA-512's rounds with BMI's rotations and and-not, which leave their sources and the flags
// alone. Ch(e, f, g) is taken as (e & f) + (~e & g) (the two never share a bit), Maj(a, b, c)
// as ((a ^ b) & (b ^ c)) ^ b with b ^ c kept from the round before. Sigma-0 of a round's a goes
// into the next round's a at that round's start (carry), off the path from one e to the next.
// w points at the words of the group of sixteen rounds; a round's place in it is constant.
#define LSHA512_ROUND(a, b, c, d, e, f, g, h, i)                                                  \
    {                                                                                             \
        a += carry;                                                                               \
        h += w[LSHA512_WK(i)];                                                                    \
        h += (e & f) + (~e & g);                                                                  \
        h += std::rotr(e, 14) ^ std::rotr(e, 18) ^ std::rotr(e, 41);                              \
        d += h;                                                                                   \
        uint64_t ab = a ^ b;                                                                      \
        h += (ab & bc) ^ b;                                                                       \
        bc = ab;                                                                                  \
        carry = std::rotr(a, 28) ^ std::rotr(a, 34) ^ std::rotr(a, 39);                           \
    }
#define LSHA512_EIGHT(i)                                                                          \
    LSHA512_ROUND(a, b, c, d, e, f, g, h, (i))                                                     \
    LSHA512_ROUND(h, a, b, c, d, e, f, g, (i) + 1)                                                 \
    LSHA512_ROUND(g, h, a, b, c, d, e, f, (i) + 2)                                                 \
    LSHA512_ROUND(f, g, h, a, b, c, d, e, (i) + 3)                                                 \
    LSHA512_ROUND(e, f, g, h, a, b, c, d, (i) + 4)                                                 \
    LSHA512_ROUND(d, e, f, g, h, a, b, c, (i) + 5)                                                 \
    LSHA512_ROUND(c, d, e, f, g, h, a, b, (i) + 6)                                                 \
    LSHA512_ROUND(b, c, d, e, f, g, h, a, (i) + 7)
// Eight rounds with four steps of the schedule between them (ring places k to k + 3).
#define LSHA512_EIGHT_STEPS(i, k)                                                                 \
    LSHA512_ROUND(a, b, c, d, e, f, g, h, (i))                                                     \
    LSHA512_ROUND(h, a, b, c, d, e, f, g, (i) + 1)                                                 \
    LSHA512_STEP((k), 8 + (k), Kg, wkg)                                                            \
    LSHA512_ROUND(g, h, a, b, c, d, e, f, (i) + 2)                                                 \
    LSHA512_ROUND(f, g, h, a, b, c, d, e, (i) + 3)                                                 \
    LSHA512_STEP((k) + 1, 9 + (k), Kg, wkg)                                                        \
    LSHA512_ROUND(e, f, g, h, a, b, c, d, (i) + 4)                                                 \
    LSHA512_ROUND(d, e, f, g, h, a, b, c, (i) + 5)                                                 \
    LSHA512_STEP((k) + 2, 10 + (k), Kg, wkg)                                                       \
    LSHA512_ROUND(c, d, e, f, g, h, a, b, (i) + 6)                                                 \
    LSHA512_ROUND(b, c, d, e, f, g, h, a, (i) + 7)                                                 \
    LSHA512_STEP((k) + 3, 11 + (k), Kg, wkg)

#define LSHA512_STATE_IN                                                                          \
    uint64_t a = state[0], b = state[1], c = state[2], d = state[3];                              \
    uint64_t e = state[4], f = state[5], g = state[6], h = state[7];                              \
    uint64_t bc = b ^ c;                                                                          \
    uint64_t carry = 0;
#define LSHA512_STATE_OUT                                                                         \
    a += carry;                                                                                   \
    state[0] += a;                                                                                \
    state[1] += b;                                                                                \
    state[2] += c;                                                                                \
    state[3] += d;                                                                                \
    state[4] += e;                                                                                \
    state[5] += f;                                                                                \
    state[6] += g;                                                                                \
    state[7] += h;

// The 80 rounds of block a of the pair at pa and pb (pb may be pa when a block is alone), with
// the pair's schedule made into wk during the first 64: its first sixteen words are read before
// the rounds start, the rest made one step every two rounds, sixteen rounds ahead of their use.
// The two kinds of rounds are looped and kept once each, not inlined: copies of 80 unrolled
// rounds outgrew the processor's decoded-instruction cache (shared with the core's other
// thread) and ran about a third slower.
__attribute__((target("avx2,bmi,bmi2"), noinline)) void Sha512RoundsScheduling(uint64_t state[8],
                                                                              const unsigned char* pa,
                                                                              const unsigned char* pb,
                                                                              const uint64_t* K, uint64_t* wk)
{
    __m256i x[8];
    Sha512ScheduleLoad(pa, pb, K, x, wk);
    LSHA512_STATE_IN
    const uint64_t* w = wk;
    const uint64_t* Kg = K;
    uint64_t* wkg = wk;
    const uint64_t* const scheduled = wk + LSHA512_WK(64);
#pragma GCC unroll 1
    for (; w != scheduled; w += LSHA512_WK(16), Kg += 16, wkg += 32) {
        LSHA512_EIGHT_STEPS(0, 0)
        LSHA512_EIGHT_STEPS(8, 4)
    }
    LSHA512_EIGHT(0)
    LSHA512_EIGHT(8)
    LSHA512_STATE_OUT
}

// The 80 rounds of a block whose words plus constants are all in wkRound.
__attribute__((target("avx2,bmi,bmi2"), noinline)) void Sha512Rounds(uint64_t state[8], const uint64_t* wkRound)
{
    LSHA512_STATE_IN
    const uint64_t* w = wkRound;
    const uint64_t* const end = wkRound + LSHA512_WK(80);
#pragma GCC unroll 1
    for (; w != end; w += LSHA512_WK(16)) {
        LSHA512_EIGHT(0)
        LSHA512_EIGHT(8)
    }
    LSHA512_STATE_OUT
}

// SHA-384 and SHA-512 with AVX2 and BMI2: blocks go in pairs, the pair's schedule made during
// the first block's rounds. A last single block is scheduled beside itself.
__attribute__((target("avx2,bmi,bmi2"))) void Sha512BlocksAvx2(uint64_t state[8], const unsigned char* p,
                                                                uint32_t blocks, const uint64_t* K)
{
    alignas(32) uint64_t wk[160];
    for (; blocks >= 2; blocks -= 2, p += 256) {
        Sha512RoundsScheduling(state, p, p + 128, K, wk);
        Sha512Rounds(state, wk + 2);
    }
    if (blocks)
        Sha512RoundsScheduling(state, p, p, K, wk);
}

} // namespace
#endif

LSHA2_TEMPLATE
void LSHA2_CLASS::ProcessBlocks(const unsigned char* p, uint32_t blocks)
{
    typedef LSHA2Constants<WordType> Constants;
#if defined(__x86_64__)
    if (gbLDigestCpuExtensions) {
        if constexpr (sizeof(WordType) == 4) {
            if (LCpuGetFeatures().bShaExtensions) {
                Sha256BlocksShaExtensions(arState, p, blocks, Constants::K);
                return;
            }
        } else {
            if (LCpuGetFeatures().bAvx2Bmi2) {
                Sha512BlocksAvx2(arState, p, blocks, Constants::K);
                return;
            }
        }
    }
#endif
    const WordType* K = Constants::K;
    WordType w[16];
    for (; blocks; blocks--, p += uBlockSize) {
        WordType a = arState[0], b = arState[1], c = arState[2], d = arState[3];
        WordType e = arState[4], f = arState[5], g = arState[6], h = arState[7];
        unsigned r = 0;
        LSHA2_EIGHT(LSHA2_W_LOAD, 0)
        LSHA2_EIGHT(LSHA2_W_LOAD, 8)
        for (r = 16; r < Constants::kRounds; r += 16) {
            LSHA2_EIGHT(LSHA2_W_NEXT, 0)
            LSHA2_EIGHT(LSHA2_W_NEXT, 8)
        }
        arState[0] += a;
        arState[1] += b;
        arState[2] += c;
        arState[3] += d;
        arState[4] += e;
        arState[5] += f;
        arState[6] += g;
        arState[7] += h;
    }
}

LSHA2_TEMPLATE
void LSHA2_CLASS::ProcessMessageBlock(const unsigned char* block)
{
    ProcessBlocks(block, 1);
}

LSHA2_TEMPLATE
bool LSHA2_CLASS::Update(const void* data, uint32_t length)
{
    if (bFinished) {
        LDEBUGPF("Should NOT call this functin after you called GetDigest() unless the function Reset() is "
                 "called");
        return false;
    }
    if (bOverflow)
        return false;
    if (length == 0)
        return true;

    uCountLow += length;
    if (uCountLow < length) {
        // The bit length must fit the length field: 8 * bytes below 2^(2 * word bits).
        const WordType wrapLimit = ((WordType)1 << (sizeof(WordType) * 8 - 3)) - 1;
        if (++uCountWraps > wrapLimit) {
            bOverflow = true;
            return false;
        }
    }

    const unsigned char* p = (const unsigned char*)data;
    uint32_t uDataLen = length;
    if (uMessageBlockIndex) {
        uint32_t take = uBlockSize - uMessageBlockIndex;
        if (take > uDataLen)
            take = uDataLen;
        memcpy(arMessageBlock + uMessageBlockIndex, p, take);
        uMessageBlockIndex += take;
        p += take;
        uDataLen -= take;
        if (uMessageBlockIndex < uBlockSize)
            return true;
        ProcessMessageBlock(arMessageBlock);
        uMessageBlockIndex = 0;
    }
    if (uDataLen >= uBlockSize) {
        LASSERTFUNC(uMessageBlockIndex == 0);
        ProcessBlocks(p, uDataLen / uBlockSize);
        p += uDataLen - uDataLen % uBlockSize;
        uDataLen %= uBlockSize;
    }
    LASSERTFUNC((uMessageBlockIndex == 0) && (uDataLen < uBlockSize));
    memcpy(arMessageBlock, p, uDataLen);
    uMessageBlockIndex = uDataLen;
    return true;
}

LSHA2_TEMPLATE
void LSHA2_CLASS::Finish()
{
    arMessageBlock[uMessageBlockIndex++] = 0x80;
    if (uBlockSize - uMessageBlockIndex < kLengthBytes) {
        memset(arMessageBlock + uMessageBlockIndex, 0, uBlockSize - uMessageBlockIndex);
        ProcessMessageBlock(arMessageBlock);
        uMessageBlockIndex = 0;
        LASSERTFUNC(uMessageBlockIndex == 0);
    }
    memset(arMessageBlock + uMessageBlockIndex, 0, uBlockSize - kLengthBytes - uMessageBlockIndex);
    // The bit length, 8 times the byte count, over two words.
    const unsigned wordBits = sizeof(WordType) * 8;
    WordType high = (WordType)(uCountWraps << 3 | uCountLow >> (wordBits - 3));
    WordType low = (WordType)(uCountLow << 3);
    StoreBigEndian(arMessageBlock + uBlockSize - kLengthBytes, high);
    StoreBigEndian(arMessageBlock + uBlockSize - sizeof(WordType), low);
    ProcessMessageBlock(arMessageBlock);
    uMessageBlockIndex = 0;
    bFinished = true;
}

LSHA2_TEMPLATE
bool LSHA2_CLASS::GetDigest(void* out, uint32_t uBufLen)
{
    if (uBufLen < GetDigestByteCount()) {
        LASSERTFUNC(uBufLen >= GetDigestByteCount());
        return false;
    }
    if (bOverflow)
        return false;
    if (!bFinished)
        Finish();
    memcpy(out, arState, GetDigestByteCount());
    return true;
}

template <class T>
void LSHACreateDigest(T& context, const void* data, unsigned long length, char* hex)
{
    context.Update(data, (uint32_t)length);
    typename T::Word words[T::GetDigestWordCount()];
    hex[0] = 0;
    if (!context.GetDigest(words, sizeof(words)))
        return;
    // Each word printed most significant digit first: the standard's text.
    unsigned char bytes[T::GetDigestByteCount()];
    for (uint32_t i = 0; i < T::GetDigestWordCount(); i++)
        StoreBigEndian(bytes + i * sizeof(words[0]), words[i]);
    LDigestBytesToHex(bytes, sizeof(bytes), hex);
}

template class LSHA2<uint32_t, 256, 64, 2, 13, 22, 6, 11, 25, 7, 18, 3, 17, 19, 10>;
template class LSHA2<uint64_t, 384, 128, 28, 34, 39, 14, 18, 41, 1, 8, 7, 19, 61, 6>;
template class LSHA2<uint64_t, 512, 128, 28, 34, 39, 14, 18, 41, 1, 8, 7, 19, 61, 6>;
template void LSHACreateDigest<LSha256>(LSha256&, const void*, unsigned long, char*);
template void LSHACreateDigest<LSha512>(LSha512&, const void*, unsigned long, char*);
