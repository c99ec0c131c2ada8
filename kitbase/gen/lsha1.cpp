#include "kitbase/gen/lsha1.h"

#include <bit>
#include <cstring>

#include "kitbase/gen/ldebug.h"
#include "ldigestbytes.h"

namespace {

// The 80 steps, unrolled: the five working words change places from step to step instead of
// being moved, and the message schedule lives in a ring of 16 words.
#define SHA1_W0(i) (w[i] = LDigestLoadBigEndian32(p + 4 * (i)))
#define SHA1_W(i)                                                                                 \
    (w[(i) & 15] = std::rotl(w[((i) + 13) & 15] ^ w[((i) + 8) & 15] ^ w[((i) + 2) & 15] ^ w[(i) & 15], 1))
#define SHA1_STEP(f, k, wi, a, b, c, d, e)                                                        \
    e += (f) + (wi) + (k) + std::rotl(a, 5);                                                      \
    b = std::rotl(b, 30);
#define SHA1_CH(b, c, d) (((c ^ d) & b) ^ d)
#define SHA1_PARITY(b, c, d) (b ^ c ^ d)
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

const size_t kBlockSize = 64;

} // namespace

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
    if ((uint64_t)bytes >> 61 || bits + added < bits) {
        bOverflow = true;
        return false;
    }
    bits += added;
    uLengthLow = (uint32_t)bits;
    uLengthHigh = (uint32_t)(bits >> 32);
    return true;
}

bool LSha1::Update(const void* data, size_t length)
{
    if (bFinished || bOverflow)
        return false;
    if (length == 0)
        return true;
    if (!AddLength(length))
        return false;
    const uint8_t* p = (const uint8_t*)data;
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
    if (length >= kBlockSize) {
        Sha1Compress(arState, p, length / kBlockSize);
        p += length & ~(kBlockSize - 1);
        length &= kBlockSize - 1;
    }
    memcpy(arMessageBlock, p, length);
    uMessageBlockIndex = (uint16_t)length;
    return true;
}

void LSha1::ProcessMessageBlock()
{
    Sha1Compress(arState, arMessageBlock, 1);
    uMessageBlockIndex = 0;
}

void LSha1::PadMessage()
{
    // The length goes into the last 8 bytes: when they are taken, the padding fills one more
    // block.
    bool oneMore = uMessageBlockIndex >= kBlockSize - 8;
    arMessageBlock[uMessageBlockIndex++] = 0x80;
    if (oneMore) {
        memset(arMessageBlock + uMessageBlockIndex, 0, kBlockSize - uMessageBlockIndex);
        ProcessMessageBlock();
    }
    memset(arMessageBlock + uMessageBlockIndex, 0, kBlockSize - 8 - uMessageBlockIndex);
    LDigestStoreBigEndian32(arMessageBlock + 56, uLengthHigh);
    LDigestStoreBigEndian32(arMessageBlock + 60, uLengthLow);
    ProcessMessageBlock();
}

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

void LSHA1CreateDigest(const void* data, size_t length, char* hex)
{
    LSha1 sha;
    sha.Update(data, length);
    unsigned char digest[20];
    sha.GetDigest(digest);
    LDigestBytesToHex(digest, sizeof(digest), hex);
}

void LHMACSHA(const uint8_t* text, size_t textLength, const uint8_t* key, size_t keyLength, char* hmac)
{
    LTRACEF("LHMACSHA");
    const size_t kDigestSize = 20;
    uint8_t keyDigest[kDigestSize];
    if (keyLength > kBlockSize) {
        LSha1 keySha;
        keySha.Update(key, keyLength);
        keySha.GetDigest(keyDigest);
        key = keyDigest;
        keyLength = kDigestSize;
    }
    uint8_t pad[kBlockSize];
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
    memset(hmac, 0, kDigestSize + 1);
    outer.GetDigest((unsigned char*)hmac);
    LTRACEF("~LHMACSHA");
}
