/*
 * Computes SHA-1 digests and builds HMAC-SHA1 on them. LSha1 takes data in pieces: Update counts
 * the bits, compresses whole blocks and keeps the rest in arMessageBlock, and GetDigest pads and
 * writes the state out. Compression goes through Sha1Blocks, which chooses between two
 * implementations that must give equal results. Once GetDigest has finished the hash or the length
 * has overflowed, Update refuses data until Reset.
 */
#include "kitbase/gen/lsha1.h"

#include <bit>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "kitbase/gen/lcpufeatures.h"
#include "kitbase/gen/ldebug.h"
#include "ldigestbytes.h"

namespace {

// The 80 steps, unrolled: the five working words change places from step to step instead of
// being moved, and the message schedule lives in a ring of 16 words.
#define SHA1_W0(i) (w[i] = LDigestLoadBigEndian32(p + 4 * (i)))
// The word for step i comes from those 3, 8, 14 and 16 steps back, which modulo 16 are i + 13, i +
// 8, i + 2 and i. Step 16 reads slots 13, 8, 2 and 0 and overwrites slot 0, whose old word is not
// needed again. The steps must therefore run strictly in order.
#define SHA1_W(i)                                                                                 \
    (w[(i) & 15] = std::rotl(w[((i) + 13) & 15] ^ w[((i) + 8) & 15] ^ w[((i) + 2) & 15] ^ w[(i) & 15], 1))
// Expands to two bare statements, so it cannot stand under an if without braces. Only e and b
// change; the callers pass the names rotated by one place for the next step.
#define SHA1_STEP(f, k, wi, a, b, c, d, e)                                                        \
    e += (f) + (wi) + (k) + std::rotl(a, 5);                                                      \
    b = std::rotl(b, 30);
// Takes the bit of c where b is 1 and the bit of d where b is 0, without needing a NOT.
#define SHA1_CH(b, c, d) (((c ^ d) & b) ^ d)
#define SHA1_PARITY(b, c, d) (b ^ c ^ d)
// Each result bit is the value that at least two of the three inputs have.
#define SHA1_MAJ(b, c, d) ((b & c) | ((b | c) & d))
#define SHA1_R0(a, b, c, d, e, i) SHA1_STEP(SHA1_CH(b, c, d), 0x5A827999u, SHA1_W0(i), a, b, c, d, e)
#define SHA1_R1(a, b, c, d, e, i) SHA1_STEP(SHA1_CH(b, c, d), 0x5A827999u, SHA1_W(i), a, b, c, d, e)
#define SHA1_R2(a, b, c, d, e, i) SHA1_STEP(SHA1_PARITY(b, c, d), 0x6ED9EBA1u, SHA1_W(i), a, b, c, d, e)
#define SHA1_R3(a, b, c, d, e, i) SHA1_STEP(SHA1_MAJ(b, c, d), 0x8F1BBCDCu, SHA1_W(i), a, b, c, d, e)
#define SHA1_R4(a, b, c, d, e, i) SHA1_STEP(SHA1_PARITY(b, c, d), 0xCA62C1D6u, SHA1_W(i), a, b, c, d, e)
// Five steps from step i (a multiple of 5), after which the words are back in their places.
#define SHA1_FIVE(R, i)                                                                           \
    R(a, b, c, d, e, (i)) R(e, a, b, c, d, (i) + 1) R(d, e, a, b, c, (i) + 2)                     \
        R(c, d, e, a, b, (i) + 3) R(b, c, d, e, a, (i) + 4)

// Compresses blocks 64-byte blocks at p into the state.
void Sha1Compress(uint32_t* state, const uint8_t* p, size_t blocks)
{
    uint32_t w[16];
    for (; blocks; blocks--, p += 64) {
        uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
        // Steps 0 to 15 load the message words, and from 16 on they come from the ring. The change
        // falls inside a group of five, so steps 15 to 19 are written out: they keep the first
        // function and constant but switch from SHA1_R0 to SHA1_R1. After step 79 the names are
        // back in place, and the sums below match each word to its own state entry.
        SHA1_FIVE(SHA1_R0, 0)
        SHA1_FIVE(SHA1_R0, 5)
        SHA1_FIVE(SHA1_R0, 10)
        SHA1_R0(a, b, c, d, e, 15)
        SHA1_R1(e, a, b, c, d, 16)
        SHA1_R1(d, e, a, b, c, 17)
        SHA1_R1(c, d, e, a, b, 18)
        SHA1_R1(b, c, d, e, a, 19)
        SHA1_FIVE(SHA1_R2, 20)
        SHA1_FIVE(SHA1_R2, 25)
        SHA1_FIVE(SHA1_R2, 30)
        SHA1_FIVE(SHA1_R2, 35)
        SHA1_FIVE(SHA1_R3, 40)
        SHA1_FIVE(SHA1_R3, 45)
        SHA1_FIVE(SHA1_R3, 50)
        SHA1_FIVE(SHA1_R3, 55)
        SHA1_FIVE(SHA1_R4, 60)
        SHA1_FIVE(SHA1_R4, 65)
        SHA1_FIVE(SHA1_R4, 70)
        SHA1_FIVE(SHA1_R4, 75)
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
    }
}

#if defined(__x86_64__)
// Group g of four steps through the processor's SHA extensions, with its message m[g & 3] in
// hand and e0 and e1 taking turns (one carries the group's e, the other saves abcd). The
// schedule runs three groups ahead: sha1msg1 starts m[g + 3], the exclusive-or adds m[g] to
// m[g + 2], sha1msg2 finishes m[g + 1].
#define SHA1_NI_GROUP(g, e, other)                                                                \
    e = (g) == 0 ? _mm_add_epi32(e, m[0]) : _mm_sha1nexte_epu32(e, m[(g) & 3]);                 \
    other = abcd;                                                                                 \
    if ((g) >= 3 && (g) <= 18)                                                                    \
        m[((g) + 1) & 3] = _mm_sha1msg2_epu32(m[((g) + 1) & 3], m[(g) & 3]);                      \
    abcd = _mm_sha1rnds4_epu32(abcd, e, (g) / 5);                                                 \
    if ((g) >= 1 && (g) <= 16)                                                                    \
        m[((g) + 3) & 3] = _mm_sha1msg1_epu32(m[((g) + 3) & 3], m[(g) & 3]);                      \
    if ((g) >= 2 && (g) <= 17)                                                                    \
        m[((g) + 2) & 3] = _mm_xor_si128(m[((g) + 2) & 3], m[(g) & 3]);
// Two groups per use let e0 and e1 swap roles, so g must be even. It must also be a constant,
// because sha1rnds4 takes its function number, g / 5, as an immediate: groups 0 to 4 use 0, groups
// 5 to 9 use 1.
#define SHA1_NI_TWO(g) SHA1_NI_GROUP(g, e0, e1) SHA1_NI_GROUP((g) + 1, e1, e0)

// The same compression as Sha1Compress through the processor's SHA extensions.
__attribute__((target("sha,sse4.1"))) void Sha1CompressShaExtensions(uint32_t* state, const uint8_t* p,
                                                                     size_t blocks)
{
    // Big-endian words, the first in the highest lane.
    const __m128i byteSwap = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
    // The SHA instructions expect a in the highest lane, while the load puts state[0] in the
    // lowest; 0x1B reverses the four lanes. The same shuffle undoes this before the store.
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128((const __m128i*)state), 0x1B);
    __m128i e0 = _mm_set_epi32((int)state[4], 0, 0, 0);
    for (; blocks; blocks--, p += 64) {
        const __m128i savedAbcd = abcd, savedE = e0;
        __m128i m[4];
        for (int i = 0; i < 4; i++)
            m[i] = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i*)(p + 16 * i)), byteSwap);
        // Needs no start value: group 0 saves abcd in it before group 1 reads it. Group 19
        // likewise leaves in e0 the abcd from before the last four steps, from which the closing
        // sha1nexte derives the final e and adds savedE.
        __m128i e1;
        SHA1_NI_TWO(0)
        SHA1_NI_TWO(2)
        SHA1_NI_TWO(4)
        SHA1_NI_TWO(6)
        SHA1_NI_TWO(8)
        SHA1_NI_TWO(10)
        SHA1_NI_TWO(12)
        SHA1_NI_TWO(14)
        SHA1_NI_TWO(16)
        SHA1_NI_TWO(18)
        e0 = _mm_sha1nexte_epu32(e0, savedE);
        abcd = _mm_add_epi32(abcd, savedAbcd);
    }
    _mm_storeu_si128((__m128i*)state, _mm_shuffle_epi32(abcd, 0x1B));
    state[4] = (uint32_t)_mm_extract_epi32(e0, 3);
}
#endif

// The processor's rounds when it has them, the portable ones otherwise.
void Sha1Blocks(uint32_t* state, const uint8_t* p, size_t blocks)
{
#if defined(__x86_64__)
    // Both the switch and the processor's feature bit must be set, since running the SHA
    // instructions on a processor without them raises an illegal instruction fault.
    if (gbLDigestCpuExtensions && LCpuGetFeatures().bShaExtensions) {
        Sha1CompressShaExtensions(state, p, blocks);
        return;
    }
#endif
    Sha1Compress(state, p, blocks);
}

// Must stay a power of two, as Update uses kBlockSize - 1 as a mask.
const size_t kBlockSize = 64;

} // namespace

// Loads the standard SHA-1 start values and clears the count, the buffer index and both flags, so
// a finished or overflowed object can be used again.
void LSha1::Reset()
{
    arState[0] = 0x67452301u;
    arState[1] = 0xEFCDAB89u;
    arState[2] = 0x98BADCFEu;
    arState[3] = 0x10325476u;
    arState[4] = 0xC3D2E1F0u;
    uLengthLow = 0;
    uLengthHigh = 0;
    uMessageBlockIndex = 0;
    bFinished = false;
    bOverflow = false;
}

bool LSha1::AddLength(size_t bytes)
{
    uint64_t bits = (uint64_t)uLengthHigh << 32 | uLengthLow;
    uint64_t added = (uint64_t)bytes << 3;
    // From 2^61 bytes on, the shift by 3 would lose high bits, and a sum smaller than its start
    // has wrapped. In both cases the stored length stays as it was and bOverflow blocks further
    // use.
    if ((uint64_t)bytes >> 61 || bits + added < bits) {
        bOverflow = true;
        return false;
    }
    bits += added;
    uLengthLow = (uint32_t)bits;
    uLengthHigh = (uint32_t)(bits >> 32);
    return true;
}

// An empty piece succeeds without data being read, but only while the object still accepts input.
// The length is added first, so a refused piece leaves the buffer and state untouched.
bool LSha1::Update(const void* data, size_t length)
{
    if (bFinished || bOverflow)
        return false;
    if (length == 0)
        return true;
    if (!AddLength(length))
        return false;
    const uint8_t* p = (const uint8_t*)data;
    // A partly filled buffer must be completed first to keep the bytes in order. With 50 bytes
    // waiting and 100 arriving, 14 complete the block, 64 of the remaining 86 are compressed
    // directly and 22 are kept.
    if (uMessageBlockIndex) {
        size_t take = kBlockSize - uMessageBlockIndex;
        if (take > length)
            take = length;
        memcpy(arMessageBlock + uMessageBlockIndex, p, take);
        uMessageBlockIndex = (uint16_t)(uMessageBlockIndex + take);
        p += take;
        length -= take;
        if (uMessageBlockIndex < kBlockSize)
            return true;
        ProcessMessageBlock();
    }
    // Whole blocks are read straight from the caller's memory without a copy.
    if (length >= kBlockSize) {
        Sha1Blocks(arState, p, length / kBlockSize);
        p += length & ~(kBlockSize - 1);
        length &= kBlockSize - 1;
    }
    // Fewer than 64 bytes remain here, so between calls the index is always below 64 and
    // PadMessage has room for its 0x80 byte.
    memcpy(arMessageBlock, p, length);
    uMessageBlockIndex = (uint16_t)length;
    return true;
}

void LSha1::ProcessMessageBlock()
{
    Sha1Blocks(arState, arMessageBlock, 1);
    uMessageBlockIndex = 0;
}

void LSha1::PadMessage()
{
    // The length goes into the last 8 bytes: when they are taken, the padding fills one more
    // block.
    bool oneMore = uMessageBlockIndex >= kBlockSize - 8;
    // With 55 bytes waiting, 0x80 lands at index 55 and the length fits right behind it. With 56,
    // it lands at 56, the block is filled with zeros and compressed, and the length goes into a
    // second block.
    arMessageBlock[uMessageBlockIndex++] = 0x80;
    if (oneMore) {
        memset(arMessageBlock + uMessageBlockIndex, 0, kBlockSize - uMessageBlockIndex);
        ProcessMessageBlock();
    }
    memset(arMessageBlock + uMessageBlockIndex, 0, kBlockSize - 8 - uMessageBlockIndex);
    // The length is the message's bits, high half first; padding bypasses AddLength and so is not
    // counted.
    LDigestStoreBigEndian32(arMessageBlock + 56, uLengthHigh);
    LDigestStoreBigEndian32(arMessageBlock + 60, uLengthLow);
    ProcessMessageBlock();
}

// Writes 20 bytes, or returns false and leaves digest alone after an overflow. Padding changes the
// state, so bFinished makes sure it happens once, and repeated calls give the same digest.
bool LSha1::GetDigest(unsigned char* digest)
{
    if (bOverflow)
        return false;
    if (!bFinished) {
        PadMessage();
        bFinished = true;
    }
    for (int i = 0; i < 5; i++)
        LDigestStoreBigEndian32(digest + 4 * i, arState[i]);
    return true;
}

// The 20 bytes become 40 hex digits, so hex needs 41 bytes with the terminator.
void LSHA1CreateDigest(const void* data, size_t length, char* hex)
{
    LSha1 sha;
    sha.Update(data, length);
    unsigned char digest[20];
    sha.GetDigest(digest);
    LDigestBytesToHex(digest, sizeof(digest), hex);
}

// Hashes the key block xored with 0x36 followed by the text, then the key block xored with 0x5C
// followed by that first digest. The result is raw bytes, not hex, and hmac must have room for 21.
void LHMACSHA(const uint8_t* text, size_t textLength, const uint8_t* key, size_t keyLength, char* hmac)
{
    LTRACEF("LHMACSHA");
    const size_t kDigestSize = 20;
    // Declared outside the if because key may point to it until the second fillPad.
    uint8_t keyDigest[kDigestSize];
    // Only keys longer than a block are replaced by their digest: 64 bytes are used as they are,
    // 65 become 20.
    if (keyLength > kBlockSize) {
        LSha1 keySha;
        keySha.Update(key, keyLength);
        keySha.GetDigest(keyDigest);
        key = keyDigest;
        keyLength = kDigestSize;
    }
    uint8_t pad[kBlockSize];
    // Key bytes past keyLength count as zero, so there the pad holds just the value. The buffer
    // can be refilled for the outer hash because inner has already consumed it.
    auto fillPad = [&](uint8_t value) {
        for (size_t i = 0; i < kBlockSize; i++)
            pad[i] = (uint8_t)(value ^ (i < keyLength ? key[i] : 0));
    };

    // The text is hashed as it comes, so a text of any length counts whole.
    LSha1 inner;
    fillPad(0x36);
    inner.Update(pad, kBlockSize);
    inner.Update(text, textLength);
    uint8_t innerDigest[kDigestSize];
    inner.GetDigest(innerDigest);

    LSha1 outer;
    fillPad(0x5C);
    outer.Update(pad, kBlockSize);
    outer.Update(innerDigest, kDigestSize);
    // Clears 21 bytes of which the digest overwrites 20, leaving a zero at the end. The digest
    // itself may contain zero bytes, so its length must not be taken with strlen.
    memset(hmac, 0, kDigestSize + 1);
    outer.GetDigest((unsigned char*)hmac);
    LTRACEF("~LHMACSHA");
}
