#pragma once
// The MD5 message digest (RFC 1321), given as text: 32 lower-case hexadecimal digits of the 16
// digest bytes and a NUL (the caller provides at least 33 bytes). No allocation.

#include <cstddef>
#include <cstdint>

#include "kitbase/unix/lfileref.h"

class LMD5 {
public:
    LMD5();

    // hex = the digest of length bytes at data (which must not be null).
    static void GetMD5(const void* data, uint32_t length, char* hex);
    // hex = the digest of the whole file at path; the empty text when it cannot be opened.
    static void GetMD5FromFile(const char* path, char* hex);

    // Feeds this context with everything that can be read from the file, then finishes into hex.
    // A read error ends the input (the trace has the line).
    void FileGetMD5(LReadFileRef file, char* hex);
    // Finishes the message (padding and length) and writes the digest text.
    void Final(char* hex);
    // The compression of one 64-byte block into the state.
    void Transform(const unsigned char* block);

    unsigned char arBuffer[64];
    // The message length in bits (low, high).
    uint32_t uBits[2];
    // A, B, C, D.
    uint32_t uState[4];

private:
    // Feeds bytes; whole blocks are transformed straight from data.
    void Update(const unsigned char* data, size_t length);
    void TransformBlocks(const unsigned char* data, size_t blocks);
};
