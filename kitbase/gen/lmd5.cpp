/*
 * Computes MD5 digests of memory or files and writes them as hexadecimal text. Update takes data
 * in pieces of any length, hashes whole 64-byte blocks through TransformBlocks and keeps the rest
 * in arBuffer; Final pads the message, adds its length and writes out the digest. uState carries
 * the result from block to block, and uBits counts the message bits, which also tells how many
 * bytes wait in arBuffer. An object serves one message: Final leaves the state changed and nothing
 * but the constructor resets it.
 */
#include "kitbase/gen/lmd5.h"

#include <bit>
#include <cstring>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lfile.h"
#include "ldigestbytes.h"

namespace {

// The four rounds of sixteen steps, unrolled; the words change places instead of being moved.
// Each step waits for b, the step before's result: the message word, the constant and whatever
// does not need b go into a first, so that only f's last operations lie on the path from one
// step to the next. G is taken as (b & d) + (c & ~d) (the two never share a bit), of which only
// the first half needs b.
#define MD5_F(x, y, z) (z ^ (x & (y ^ z)))
// Takes the parity of the three bits in each position: 1, 1 and 0 give 0, while 1, 1 and 1 give 1.
#define MD5_H(x, y, z) (x ^ y ^ z)
#define MD5_I(x, y, z) (y ^ (x | ~z))
// Expands to bare statements, so it needs braces under an if or a loop. The state words go in
// without brackets and a is assigned to, so they must be plain variables.
#define MD5_STEP(f, a, b, c, d, x, t, s)                                                          \
    a += (x) + (t);                                                                               \
    a += f(b, c, d);                                                                              \
    a = std::rotl(a, s) + b;
#define MD5_STEP_G(a, b, c, d, x, t, s)                                                           \
    a += (x) + (t) + (c & ~d);                                                                    \
    a += b & d;                                                                                   \
    a = std::rotl(a, s) + b;

} // namespace

LMD5::LMD5()
{
    // The count is kept as two 32-bit halves, low half first, the order in which Final appends
    // them.
    uBits[0] = 0;
    uBits[1] = 0;
    // The starting state that the MD5 standard prescribes; other values would give digests no
    // other implementation agrees with.
    uState[0] = 0x67452301u;
    uState[1] = 0xEFCDAB89u;
    uState[2] = 0x98BADCFEu;
    uState[3] = 0x10325476u;
}

void LMD5::Transform(const unsigned char* block)
{
    TransformBlocks(block, 1);
}

void LMD5::TransformBlocks(const unsigned char* p, size_t blocks)
{
    for (; blocks; blocks--, p += 64) {
        uint32_t x[16];
        // MD5 reads its message words with the low byte first, so the bytes 01 00 00 00 load as 1
        // on any machine.
        for (int i = 0; i < 16; i++)
            x[i] = LDigestLoadLittleEndian32(p + 4 * i);
        // The steps work on copies, which are added to uState after the last one; that sum is the
        // starting state of the next block.
        uint32_t a = uState[0], b = uState[1], c = uState[2], d = uState[3];

        // The names shift by one place per step and are back in order after four, so each round of
        // sixteen ends with a, b, c and d in their own roles. The rounds take the message words in
        // different orders: the first in sequence, the others starting at 1, 5 and 0 and advancing
        // by 5, 3 and 7 modulo 16.
        MD5_STEP(MD5_F, a, b, c, d, x[0], 0xd76aa478u, 7)
        MD5_STEP(MD5_F, d, a, b, c, x[1], 0xe8c7b756u, 12)
        MD5_STEP(MD5_F, c, d, a, b, x[2], 0x242070dbu, 17)
        MD5_STEP(MD5_F, b, c, d, a, x[3], 0xc1bdceeeu, 22)
        MD5_STEP(MD5_F, a, b, c, d, x[4], 0xf57c0fafu, 7)
        MD5_STEP(MD5_F, d, a, b, c, x[5], 0x4787c62au, 12)
        MD5_STEP(MD5_F, c, d, a, b, x[6], 0xa8304613u, 17)
        MD5_STEP(MD5_F, b, c, d, a, x[7], 0xfd469501u, 22)
        MD5_STEP(MD5_F, a, b, c, d, x[8], 0x698098d8u, 7)
        MD5_STEP(MD5_F, d, a, b, c, x[9], 0x8b44f7afu, 12)
        MD5_STEP(MD5_F, c, d, a, b, x[10], 0xffff5bb1u, 17)
        MD5_STEP(MD5_F, b, c, d, a, x[11], 0x895cd7beu, 22)
        MD5_STEP(MD5_F, a, b, c, d, x[12], 0x6b901122u, 7)
        MD5_STEP(MD5_F, d, a, b, c, x[13], 0xfd987193u, 12)
        MD5_STEP(MD5_F, c, d, a, b, x[14], 0xa679438eu, 17)
        MD5_STEP(MD5_F, b, c, d, a, x[15], 0x49b40821u, 22)

        MD5_STEP_G(a, b, c, d, x[1], 0xf61e2562u, 5)
        MD5_STEP_G(d, a, b, c, x[6], 0xc040b340u, 9)
        MD5_STEP_G(c, d, a, b, x[11], 0x265e5a51u, 14)
        MD5_STEP_G(b, c, d, a, x[0], 0xe9b6c7aau, 20)
        MD5_STEP_G(a, b, c, d, x[5], 0xd62f105du, 5)
        MD5_STEP_G(d, a, b, c, x[10], 0x02441453u, 9)
        MD5_STEP_G(c, d, a, b, x[15], 0xd8a1e681u, 14)
        MD5_STEP_G(b, c, d, a, x[4], 0xe7d3fbc8u, 20)
        MD5_STEP_G(a, b, c, d, x[9], 0x21e1cde6u, 5)
        MD5_STEP_G(d, a, b, c, x[14], 0xc33707d6u, 9)
        MD5_STEP_G(c, d, a, b, x[3], 0xf4d50d87u, 14)
        MD5_STEP_G(b, c, d, a, x[8], 0x455a14edu, 20)
        MD5_STEP_G(a, b, c, d, x[13], 0xa9e3e905u, 5)
        MD5_STEP_G(d, a, b, c, x[2], 0xfcefa3f8u, 9)
        MD5_STEP_G(c, d, a, b, x[7], 0x676f02d9u, 14)
        MD5_STEP_G(b, c, d, a, x[12], 0x8d2a4c8au, 20)

        MD5_STEP(MD5_H, a, b, c, d, x[5], 0xfffa3942u, 4)
        MD5_STEP(MD5_H, d, a, b, c, x[8], 0x8771f681u, 11)
        MD5_STEP(MD5_H, c, d, a, b, x[11], 0x6d9d6122u, 16)
        MD5_STEP(MD5_H, b, c, d, a, x[14], 0xfde5380cu, 23)
        MD5_STEP(MD5_H, a, b, c, d, x[1], 0xa4beea44u, 4)
        MD5_STEP(MD5_H, d, a, b, c, x[4], 0x4bdecfa9u, 11)
        MD5_STEP(MD5_H, c, d, a, b, x[7], 0xf6bb4b60u, 16)
        MD5_STEP(MD5_H, b, c, d, a, x[10], 0xbebfbc70u, 23)
        MD5_STEP(MD5_H, a, b, c, d, x[13], 0x289b7ec6u, 4)
        MD5_STEP(MD5_H, d, a, b, c, x[0], 0xeaa127fau, 11)
        MD5_STEP(MD5_H, c, d, a, b, x[3], 0xd4ef3085u, 16)
        MD5_STEP(MD5_H, b, c, d, a, x[6], 0x04881d05u, 23)
        MD5_STEP(MD5_H, a, b, c, d, x[9], 0xd9d4d039u, 4)
        MD5_STEP(MD5_H, d, a, b, c, x[12], 0xe6db99e5u, 11)
        MD5_STEP(MD5_H, c, d, a, b, x[15], 0x1fa27cf8u, 16)
        MD5_STEP(MD5_H, b, c, d, a, x[2], 0xc4ac5665u, 23)

        MD5_STEP(MD5_I, a, b, c, d, x[0], 0xf4292244u, 6)
        MD5_STEP(MD5_I, d, a, b, c, x[7], 0x432aff97u, 10)
        MD5_STEP(MD5_I, c, d, a, b, x[14], 0xab9423a7u, 15)
        MD5_STEP(MD5_I, b, c, d, a, x[5], 0xfc93a039u, 21)
        MD5_STEP(MD5_I, a, b, c, d, x[12], 0x655b59c3u, 6)
        MD5_STEP(MD5_I, d, a, b, c, x[3], 0x8f0ccc92u, 10)
        MD5_STEP(MD5_I, c, d, a, b, x[10], 0xffeff47du, 15)
        MD5_STEP(MD5_I, b, c, d, a, x[1], 0x85845dd1u, 21)
        MD5_STEP(MD5_I, a, b, c, d, x[8], 0x6fa87e4fu, 6)
        MD5_STEP(MD5_I, d, a, b, c, x[15], 0xfe2ce6e0u, 10)
        MD5_STEP(MD5_I, c, d, a, b, x[6], 0xa3014314u, 15)
        MD5_STEP(MD5_I, b, c, d, a, x[13], 0x4e0811a1u, 21)
        MD5_STEP(MD5_I, a, b, c, d, x[4], 0xf7537e82u, 6)
        MD5_STEP(MD5_I, d, a, b, c, x[11], 0xbd3af235u, 10)
        MD5_STEP(MD5_I, c, d, a, b, x[2], 0x2ad7d2bbu, 15)
        MD5_STEP(MD5_I, b, c, d, a, x[9], 0xeb86d391u, 21)

        uState[0] += a;
        uState[1] += b;
        uState[2] += c;
        uState[3] += d;
    }
}

void LMD5::Update(const unsigned char* data, size_t length)
{
    // The bit count gives the fill of arBuffer: after 70 bytes it is 560, 560 >> 3 is 70, and 70 &
    // 63 leaves 6 bytes waiting. The low half is enough, as only its lowest nine bits matter.
    size_t index = (uBits[0] >> 3) & 63;
    // Added in 64 bits so that the low half carries into the high one: 0xFFFFFFF8 plus one byte
    // gives low 0 and high 1.
    uint64_t bits = ((uint64_t)uBits[1] << 32 | uBits[0]) + ((uint64_t)length << 3);
    uBits[0] = (uint32_t)bits;
    uBits[1] = (uint32_t)(bits >> 32);
    if (index) {
        size_t take = 64 - index;
        // With 60 bytes waiting, 3 more are only stored, while 4 fill the block exactly and have
        // it hashed below.
        if (take > length) {
            memcpy(arBuffer + index, data, length);
            return;
        }
        memcpy(arBuffer + index, data, take);
        Transform(arBuffer);
        data += take;
        length -= take;
    }
    if (length >= 64) {
        // Whole blocks are hashed where they lie, without a copy. Of 130 bytes, two blocks are
        // hashed, data moves on by 128 and 2 bytes go to arBuffer.
        TransformBlocks(data, length / 64);
        data += length & ~(size_t)63;
        length &= 63;
    }
    memcpy(arBuffer, data, length);
}

void LMD5::Final(char* hex)
{
    // The length is saved first because the padding goes through Update, which counts it into
    // uBits as well.
    unsigned char length[8];
    LDigestStoreLittleEndian32(length, uBits[0]);
    LDigestStoreLittleEndian32(length + 4, uBits[1]);
    // 0x80, then zeros up to byte 56 of a block (of the next one when 56 or more bytes wait).
    static const unsigned char kPadding[64] = {0x80};
    size_t index = (uBits[0] >> 3) & 63;
    // With 3 bytes waiting, 53 of padding reach byte 56; with 56 waiting, all 64 bytes of kPadding
    // are needed to reach byte 56 of the next block.
    Update(kPadding, index < 56 ? 56 - index : 120 - index);
    // These eight bytes complete the block, so Update hashes it and leaves uState final before it
    // is read.
    Update(length, 8);
    unsigned char digest[16];
    for (int i = 0; i < 4; i++)
        LDigestStoreLittleEndian32(digest + 4 * i, uState[i]);
    // The caller's hex must hold 33 characters: 32 digits and the terminator.
    LDigestBytesToHex(digest, sizeof(digest), hex);
}

void LMD5::GetMD5(const void* Buffer, uint32_t length, char* hex)
{
    LMD5 md5;
    // A null Buffer is reported, then treated as an empty message whatever length says, so hex
    // still receives a digest.
    LASSERTFUNC(Buffer != nullptr);
    if (Buffer)
        md5.Update((const unsigned char*)Buffer, length);
    md5.Final(hex);
}

// Continues from the current state, so bytes given to Update earlier count as the start of the
// message. Short reads do no harm, as Update accepts any length.
void LMD5::FileGetMD5(LReadFileRef file, char* hex)
{
    unsigned char chunk[1024];
    for (;;) {
        // A failed read is traced by the file and counts as the end.
        size_t got = file.Read(chunk, sizeof(chunk));
        if (got == 0)
            break;
        Update(chunk, got);
    }
    Final(hex);
}

void LMD5::GetMD5FromFile(const char* path, char* hex)
{
    // Set first, so that a file that cannot be opened leaves an empty string instead of a digest.
    hex[0] = 0;
    LMD5 md5;
    int fd = path ? LFile::_OpenRead(path, 5000) : -1;
    if (fd == -1) {
        LTRACE("LMD5::GetMD5FromFile unable to open file: ", path ? path : "!!! NULL !!!");
        return;
    }
    md5.FileGetMD5(LReadFileRef(fd), hex);
    LFileCloseHandle(fd);
}
