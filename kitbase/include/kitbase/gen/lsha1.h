#pragma once
// SHA-1 (the 160-bit digest of FIPS 180-4, the same as RFC 3174) and HMAC-SHA1 (RFC 2104) over
// it, as the signing of OAuth 1.0 requests needs it. No allocation anywhere: every work buffer is
// part of the context or on the stack.

#include <cstddef>
#include <cstdint>

class LSha1 {
public:
    LSha1() { Reset(); }

    // Starts a new message: the initial hash value, length 0, both flags cleared.
    void Reset();

    // Feeds bytes in order; whole blocks are compressed straight from data. Refused (false) once
    // the digest has been made or the length has overflowed.
    bool Update(const void* data, size_t length);

    // The 20 digest bytes, each state word most significant byte first. The first call finishes
    // the message; later calls give the same digest. False, with nothing written, after a length
    // overflow.
    bool GetDigest(unsigned char* digest);

    // Finishes the message: 0x80, zeros, the 64-bit bit length; processes the last block(s).
    void PadMessage();
    // Compresses the full message block into the state and resets the fill index to 0.
    void ProcessMessageBlock();

    // The state H0 to H4.
    uint32_t arState[5];
    // The message length in bits.
    uint32_t uLengthLow;
    uint32_t uLengthHigh;
    uint8_t arMessageBlock[64];
    uint16_t uMessageBlockIndex;
    // The padding has been done and the state holds the digest.
    bool bFinished;
    // The length passed 2^64 bits; feeding has stopped.
    bool bOverflow;

private:
    // Adds the length of bytes to the bit count; false (and the overflow flag) when it passes
    // 2^64 bits.
    bool AddLength(size_t bytes);
};

// hex (at least 41 bytes) = the digest of length bytes at data as 40 lower-case hexadecimal
// digits.
void LSHA1CreateDigest(const void* data, size_t length, char* hex);

// hmac (at least 21 bytes) = the 20 bytes of HMAC-SHA1 of text under key, then one zero byte.
// A key longer than the 64-byte block is hashed first; a shorter one is zero-padded.
void LHMACSHA(const uint8_t* text, size_t textLength, const uint8_t* key, size_t keyLength, char* hmac);
