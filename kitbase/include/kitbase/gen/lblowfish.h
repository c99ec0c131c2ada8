#pragma once
// The Blowfish block cipher (64-bit blocks, 16 rounds), in electronic-codebook mode.
//
// Byte order: each half of an 8-byte block is read and written as a little-endian 32-bit word
// (bytes 0-3 the left half, 4-7 the right). The published test vectors read the halves
// big-endian, so on bytes this cipher equals the standard one with each half byte-reversed on
// the way in and out. Stored password settings depend on this order.
//
// A plain value: give it a key with SetKey before use; nothing else is kept, not even the key.

#include <cstddef>
#include <cstdint>

#include "kitbase/gen/lstringlong.h"

class LBlowFish {
public:
    // The key is the text's bytes up to the NUL (at most the first 72 count). An empty key is
    // refused with an error line and the tables stay as they were.
    void SetKey(const char* szKey);

    // Enciphers or deciphers every whole 8-byte block in place; the size must be a multiple of 8
    // (a trailing part is reported and left as it is).
    void Encode(void* pData, size_t BufferSize);
    void Decode(void* pData, size_t BufferSize) const;

    void Blowfish_encipher(uint32_t& xl, uint32_t& xr) const;
    void Blowfish_decipher(uint32_t& xl, uint32_t& xr) const;

    // out = Base64 (padded, no line breaks) of the enciphered text: the text, its NUL and
    // padding up to a whole block.
    void StringEncodeBase64(LStringLongTemplate<char>& out, const char* szUTF8);
    // The same into LSTR characters; texts of up to 191 bytes give a complete result.
    void StringEncodeBase64(char* szOut, const char* szUTF8);
    // out = the deciphered text up to its first NUL.
    void StringDecodeBase64(LStringLongTemplate<char>& out, const char* szBase64) const;
    // The same into LSTR characters (at most 259 bytes).
    void StringDecodeBase64(char* szOut, const char* szBase64) const;

private:
    uint32_t F(uint32_t x) const
    {
        return ((S[0][x >> 24] + S[1][(x >> 16) & 0xFF]) ^ S[2][(x >> 8) & 0xFF]) + S[3][x & 0xFF];
    }

    uint32_t P[18];
    uint32_t S[4][256];

    static const uint32_t kInitialP[18];
    static const uint32_t kInitialS[4][256];
};
