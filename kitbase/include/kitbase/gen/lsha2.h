#pragma once
// SHA-256, SHA-384 and SHA-512 (FIPS 180-4): one class template over the word type, the digest
// size, the block size and the rotation and shift amounts of the four mixing functions:
//   uF11-uF13  the rotations of Sigma-0 (upper case)
//   uF21-uF23  the rotations of Sigma-1 (upper case)
//   uF31-uF32  the rotations of sigma-0 (lower case), uF33 its right shift
//   uF41-uF42  the rotations of sigma-1 (lower case), uF43 its right shift
// No allocation: whole blocks are compressed straight from the caller's data.

#include <cstdint>

template <class WordType, unsigned uDigestBits, unsigned uBlockSize, uint8_t uF11, uint8_t uF12, uint8_t uF13,
          uint8_t uF21, uint8_t uF22, uint8_t uF23, uint8_t uF31, uint8_t uF32, uint8_t uF33, uint8_t uF41,
          uint8_t uF42, uint8_t uF43>
class LSHA2 {
public:
    typedef WordType Word;

    LSHA2() { Reset(); }

    // Starts a new message: the initial hash value of this size, counts, index and flags cleared.
    void Reset();

    // Feeds length bytes. False, with the data ignored, after the digest was made (an error line
    // in the trace: Reset first) or once the length no longer fits the length field.
    bool Update(const void* data, uint32_t length);

    // Finishes the message on the first call (later calls give the same digest) and copies the
    // first GetDigestWordCount() state words into out, each in the machine's byte order. False,
    // with out untouched, when uBufLen is smaller than the digest or after a length overflow.
    bool GetDigest(void* out, uint32_t uBufLen);

    static constexpr uint32_t GetDigestByteCount() { return uDigestBits / 8; }
    static constexpr uint32_t GetDigestWordCount() { return uDigestBits / 8 / sizeof(WordType); }

    // The compression function on one block (words read most significant byte first), added
    // into the state.
    void ProcessMessageBlock(const unsigned char* block);

    WordType arState[8];
    // Bytes fed so far: the low count and how many times it wrapped.
    WordType uCountLow;
    WordType uCountWraps;
    unsigned char arMessageBlock[uBlockSize];
    uint32_t uMessageBlockIndex;
    // The digest has been made.
    bool bFinished;
    // The bit length no longer fits the length field.
    bool bOverflow;

private:
    static constexpr unsigned kLengthBytes = 2 * sizeof(WordType);

    void ProcessBlocks(const unsigned char* data, uint32_t blocks);
    void Finish();
};

typedef LSHA2<uint32_t, 256, 64, 2, 13, 22, 6, 11, 25, 7, 18, 3, 17, 19, 10> LSha256;
typedef LSHA2<uint64_t, 384, 128, 28, 34, 39, 14, 18, 41, 1, 8, 7, 19, 61, 6> LSha384;
typedef LSHA2<uint64_t, 512, 128, 28, 34, 39, 14, 18, 41, 1, 8, 7, 19, 61, 6> LSha512;

extern template class LSHA2<uint32_t, 256, 64, 2, 13, 22, 6, 11, 25, 7, 18, 3, 17, 19, 10>;
extern template class LSHA2<uint64_t, 384, 128, 28, 34, 39, 14, 18, 41, 1, 8, 7, 19, 61, 6>;
extern template class LSHA2<uint64_t, 512, 128, 28, 34, 39, 14, 18, 41, 1, 8, 7, 19, 61, 6>;

// hex = the digest of length bytes at data, fed into context (which should be fresh), as
// lower-case hexadecimal text: 64 characters for LSha256, 128 for LSha512, and the NUL. Update
// takes a 32-bit count: inputs must be shorter than 4 GiB.
template <class T>
void LSHACreateDigest(T& context, const void* data, unsigned long length, char* hex);

extern template void LSHACreateDigest<LSha256>(LSha256&, const void*, unsigned long, char*);
extern template void LSHACreateDigest<LSha512>(LSha512&, const void*, unsigned long, char*);
