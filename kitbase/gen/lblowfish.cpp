/*
 * Encrypts and decrypts data in place with Blowfish, eight bytes at a time, and carries text
 * through that cipher as Base64. SetKey has to run first, because it fills the P and S tables that
 * the block functions read. Encoding text goes from padding through Encode to Base64; decoding
 * runs that path backwards and ends the text at its first NUL. Blocks are processed independently,
 * with no chaining between them.
 */
#include "kitbase/gen/lblowfish.h"

#include <cstring>

#include "kitbase/gen/larray.h"
#include "kitbase/gen/lcharsets.h"
#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lstringprimitives.h"
#include "kitbase/gen/lunittest.h"
#include "kitbase/net/lbase64.h"

namespace {

uint32_t LoadLittleEndian(const unsigned char* p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

void StoreLittleEndian(unsigned char* p, uint32_t v)
{
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
    p[2] = (unsigned char)(v >> 16);
    p[3] = (unsigned char)(v >> 24);
}

// The text's bytes, its NUL and zero padding up to a whole block: between one and eight bytes
// follow the text.
size_t BlockBufferSize(size_t textLength)
{
    // Length 7 gives 15 & ~7 = 8, while length 8 gives 16, so the NUL has room even when the text
    // fills its last block.
    return (textLength + 8) & ~(size_t)7;
}

} // namespace

#include "lblowfish_tables.inc"

void LBlowFish::SetKey(const char* szKey)
{
    const unsigned char* key = (const unsigned char*)szKey;
    size_t n = key ? strlen(szKey) : 0;
    // An empty or null key is reported and leaves P and S as they were, so an earlier key stays in
    // force.
    if (n == 0) {
        LDebug::Log("LBlowFish::SetKey key length is zero", true);
        return;
    }
    memcpy(P, kInitialP, sizeof(P));
    memcpy(S, kInitialS, sizeof(S));
    size_t j = 0;
    for (int i = 0; i < 18; i++) {
        uint32_t word = 0;
        for (int b = 0; b < 4; b++) {
            // Key bytes enter high byte first and wrap around: with an eight-byte key, P[0] takes
            // bytes 0 to 3, P[1] bytes 4 to 7, and P[2] starts again at byte 0.
            word = word << 8 | key[j];
            j = j + 1 < n ? j + 1 : 0;
        }
        P[i] ^= word;
    }
    // Each result replaces two table entries and is also the input of the next call, which already
    // reads the replaced entries. Filling P before S, in ascending order, is therefore part of the
    // key schedule.
    uint32_t l = 0, r = 0;
    for (int i = 0; i < 18; i += 2) {
        Blowfish_encipher(l, r);
        P[i] = l;
        P[i + 1] = r;
    }
    for (int box = 0; box < 4; box++) {
        for (int i = 0; i < 256; i += 2) {
            Blowfish_encipher(l, r);
            S[box][i] = l;
            S[box][i + 1] = r;
        }
    }
}

void LBlowFish::Blowfish_encipher(uint32_t& xl, uint32_t& xr) const
{
    uint32_t l = xl, r = xr;
    // Two rounds per pass with the halves trading roles, so nothing is swapped inside the loop;
    // the crossed assignment at the end puts the halves in output order.
    for (int i = 0; i < 16; i += 2) {
        l ^= P[i];
        r ^= F(l);
        r ^= P[i + 1];
        l ^= F(r);
    }
    xl = r ^ P[17];
    xr = l ^ P[16];
}

void LBlowFish::Blowfish_decipher(uint32_t& xl, uint32_t& xr) const
{
    uint32_t l = xl, r = xr;
    // Taking the P entries from 17 down to 0 undoes Blowfish_encipher under the same tables.
    for (int i = 17; i > 1; i -= 2) {
        l ^= P[i];
        r ^= F(l);
        r ^= P[i - 1];
        l ^= F(r);
    }
    xl = r ^ P[0];
    xr = l ^ P[1];
}

namespace {

// Applies the block operation to every whole block in place, halves little-endian.
template <class Operation>
void ForEachBlock(void* pData, size_t BufferSize, Operation operation)
{
    unsigned char* p = (unsigned char*)pData;
    // A tail shorter than eight bytes would stay unchanged, hence the multiple of eight asserted
    // by Encode and Decode.
    for (size_t i = 0; i + 8 <= BufferSize; i += 8) {
        uint32_t l = LoadLittleEndian(p + i), r = LoadLittleEndian(p + i + 4);
        operation(l, r);
        StoreLittleEndian(p + i, l);
        StoreLittleEndian(p + i + 4, r);
    }
}

} // namespace

void LBlowFish::Encode(void* pData, size_t BufferSize)
{
    LASSERTFUNC((BufferSize & 7) == 0);
    ForEachBlock(pData, BufferSize, [this](uint32_t& l, uint32_t& r) { Blowfish_encipher(l, r); });
}

void LBlowFish::Decode(void* pData, size_t BufferSize) const
{
    LASSERTFUNC((BufferSize & 7) == 0);
    ForEachBlock(pData, BufferSize, [this](uint32_t& l, uint32_t& r) { Blowfish_decipher(l, r); });
}

void LBlowFish::StringEncodeBase64(LStringLongTemplate<char>& out, const char* szUTF8)
{
    if (!szUTF8)
        szUTF8 = "";
    LASSERTFUNC(LIsValidUTF8(szUTF8));
    size_t length = strlen(szUTF8);
    size_t n = BlockBufferSize(length);
    // The ordinary allocation reports a buffer beyond the standard limit and still makes it.
    LSizedArray<unsigned char> buffer(n);
    memcpy(buffer.get(), szUTF8, length);
    Encode(buffer.get(), n);
    LBase64Encode(buffer.get(), n, out, BASE64_FLAG_NOCRLF);
}

void LBlowFish::StringEncodeBase64(char* szOut, const char* szUTF8)
{
    if (!szUTF8)
        szUTF8 = "";
    unsigned char buffer[264] = {};
    // At most 263 bytes are taken: BlockBufferSize(263) is 264, exactly the buffer, and the zeroed
    // array supplies the NUL and padding.
    size_t length = strnlen(szUTF8, sizeof(buffer) - 1);
    memcpy(buffer, szUTF8, length);
    size_t n = BlockBufferSize(length);
    Encode(buffer, n);
    LBase64Encode(buffer, n, szOut, BASE64_FLAG_NOCRLF);
}

void LBlowFish::StringDecodeBase64(LStringLongTemplate<char>& out, const char* szBase64) const
{
    out.Clear();
    if (!szBase64)
        return;
    LSizedArray<unsigned char> buffer;
    LBase64Decode(szBase64, strlen(szBase64) + 1, buffer);
    size_t BufferSize = buffer.Size;
    Decode(buffer.get(), BufferSize);
    const unsigned char* p = buffer.get();
    // The padding is dropped at the first NUL; data without one is kept whole, and an empty array
    // is not searched.
    const void* nul = BufferSize ? memchr(p, 0, BufferSize) : nullptr;
    out.Append((const char*)p, nul ? (size_t)((const unsigned char*)nul - p) : BufferSize);
}

void LBlowFish::StringDecodeBase64(char* szOut, const char* szBase64) const
{
    LStringLongTemplate<char> slDecoded;
    StringDecodeBase64(slDecoded, szBase64);
    size_t n = slDecoded.GetLength() < LSTR - 1 ? slDecoded.GetLength() : LSTR - 1;
    memcpy(szOut, slDecoded.c_str(), n);
    szOut[n] = 0;
    const char* szBuffer = szOut;
    LASSERTFUNC(LIsValidUTF8(szBuffer));
}

class LUnitTestBlowFish : public LUnitTest {
public:
    const char* GetDisplayName() const override { return "LUnitTestBlowFish"; }
    int GetTestSpeed() const override { return 0; }
    void RunTest(LUTInterface& p) override
    {
        p.SetStatusF(0, "Running %s", "LUnitTestBlowFish");
        p.SetStatusF(0, "Testing LBlowFish::StringEncodeBase64() / StringDecodeBase64()");
        const char* szKey = "k7bf2x9q";
        LBlowFish bf;
        bf.SetKey(szKey);
        {
            LStringLongTemplate<char> slPlain;
            // Eight times 36 characters is 288, more than the 264-byte buffer of the char*
            // overload, so this exercises the growing one.
            for (int i = 0; i < 8; i++)
                slPlain.Append("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ");
            const char* szPlain = slPlain.c_str();
            LStringLongTemplate<char> slEncrypted, slDecrypted;
            bf.StringEncodeBase64(slEncrypted, szPlain);
            bf.SetKey(szKey);
            bf.StringDecodeBase64(slDecrypted, slEncrypted.c_str());
            LUTCHECK(p, strcmp(slDecrypted.c_str(), szPlain) == 0);
        }
        {
            const char* szPlain = "0123456789ABCDEFGHIJ";
            char szEncrypted[LSTR], szDecrypted[LSTR];
            bf.SetKey(szKey);
            bf.StringEncodeBase64(szEncrypted, szPlain);
            bf.SetKey(szKey);
            bf.StringDecodeBase64(szDecrypted, szEncrypted);
            LUTCHECK(p, tstrcmp(szDecrypted, szPlain) == 0);
        }
    }
};

static LUnitTestBlowFish gLUnitTestBlowFish;
